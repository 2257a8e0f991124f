; Every instruction form, one a line, written as the 1801VM1 disassembler writes it back.
; Assembled at 1000; branch targets are absolute addresses of this layout.
        . = 1000
        BR    001000
        BNE   001010
        BEQ   001002
        BGE   001000
        BLT   001000
        BGT   001000
        BLE   001000
        BPL   001000
        BMI   001000
        BHI   001000
        BLOS  001000
        BVC   001000
        BVS   001000
        BCC   001000
        BCS   001000
        SOB   R1, 001000
        HALT
        WAIT
        RTI
        BPT
        IOT
        RESET
        RTT
        NOP
        CLC
        SEC
        SCC
        CCC
        EMT   7
        TRAP  200
        MARK  3
        RETURN
        RTS   R5
        CALL  002000
        JSR   R5, @#160000
        JMP   (R1)
        JMP   @#160000
        XOR   R2, (R3)+
        SWAB  R1
        SXT   R4
        MTPS  #340
        MFPS  R0
        CLR   R3
        CLRB  (R1)
        COM   -(R2)
        INC   @(R1)+
        DEC   @-(SP)
        NEG   2(R1)
        ADC   @4(R5)
        SBC   @(R1)
        TST   @#177560
        TSTB  @#177560
        ROR   R0
        ROL   R0
        ASR   (R1)+
        ASL   R2
        ROLB  R3
        MOV   #-1, R0
        MOV   #7, R0
        MOV   #1000, SP
        MOVB  @#177562, R0
        MOVB  R0, @#177566
        CMP   (R1)+, (R1)+
        CMPB  R0, #15
        BIT   #100, @#177564
        BITB  (SP)+, (SP)+
        BIC   R1, R2
        BICB  #40, R0
        BIS   (R0), 4(R1)
        BISB  R2, -(R3)
        ADD   4(R1), -10(R2)
        SUB   @(R1)+, R0
        MOV   001000, R0
        MOV   R0, @177500(PC)
        ADD   R1, R2
        ADD   (R1)+, R0
        ADD   #60, R0
        ASR   R0
        BIC   #177770, R4
        BIS   #4, @#177716
        BIT   #1, R2
        CLR   @#177560
        CLR   -(SP)
        CMP   R3, R2
        CMP   R1, (R2)+
        CMP   R1, #7
        CMP   (SP), #161100
        CMPB  (R1), #40
        DEC   R1
        INC   R1
        JMP   001000
        CALL  @(R2)+
        MOV   R1, R2
        MOV   R0, (R1)
        MOV   R5, -(SP)
        MOV   (R1), R0
        MOV   (SP)+, R1
        MOV   (R1)+, @#177722
        MOV   #340, (SP)
        MOV   #4, @#6
        MOV   #340, -(SP)
        MOV   @#5004, R5
        MOV   -2(R0), -2(R0)
        MOVB  R0, (R1)+
        MOVB  (R1), R3
        MOVB  (R1)+, R0
        START
        SUB   R2, R3
        SUB   (R1), R3
        SUB   #10000, R0
        TST   R3
        TST   (R2)
        TST   (R2)+
        TSTB  (R1)
