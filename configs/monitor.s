; zv monitor: the system ROM of the demo machine, a 1801VM1 on an MS1201 board.
;
; The processor starts at 160000. While it runs, the board shows only 160000-163777 of the ROM,
; so the monitor fits in those 2 KB. It keeps its stack and line buffer at the top of RAM and
; writes nothing below 6000 but the vectors it serves (4, 10, 60, 64, 100): the boot block and the
; booter's date words there stay as they are.
;
; Input comes by the console's receive interrupt, with WAIT between characters, so an idle
; machine sleeps; output polls the transmitter, whose interrupt is off (one turned on by hand
; is taken and ignored until the next restart turns it off).
;
; The command loop keeps the line buffer's address in R4; the stack grows down from it.

RCSR    = 177560                ; console receiver: status (bit 7 done, bit 6 interrupt enable)
RBUF    = 177562                ;   and the character
XCSR    = 177564                ; console transmitter: status (bit 7 ready)
XBUF    = 177566                ;   and the character
HDCMD   = 177720                ; HD: the command (bit 15 set when it failed)
HDPAR   = 177722                ;   and its parameter
SAVEPC  = 177674                ; where HALT mode keeps the PC
SAVEPS  = 177676                ;   and the PSW
BOOTSP  = 177670                ; a stack in the board's boot RAM, which is always there
RAMEND  = 160000                ; RAM ends here at the latest
LINSIZ  = 80.                   ; line buffer bytes
LINMAX  = 72.                   ; characters a line takes

        . = 160000
        BR    start             ; the processor starts here
        .word hltent, 2340      ; HALT mode: the HALT instruction or the HALT line
        .word dblent, 2340      ;   a bus error while trapping
        .word tmoent, 2340      ;   an interrupt that was not answered

start:  MOV   #greet, R3
; Sets the machine up (R3: a text to print first, or 0) and enters the command loop.
restart:
        MTPS  #340
        MOV   #BOOTSP, SP
        MOV   #probe, @#4       ; the top of RAM: the highest 4 KB step whose last word is RAM
        MOV   #340, @#6
        MOV   #RAMEND+10000, R0
ramtop: SUB   #10000, R0
        MOV   -2(R0), -2(R0)    ; traps unless there is RAM
        MOV   R0, SP
        SUB   #LINSIZ, SP
        MOV   SP, R4
        MOV   #buserr, @#4
        MOV   #resins, @#10
        MOV   #340, @#12
        MOV   #rcvint, @#60
        MOV   #340, @#62
        MOV   #clkint, @#64
        MOV   #340, @#66
        MOV   #clkint, @#100
        MOV   #340, @#102
        MOV   #100, @#RCSR      ; receive interrupt on
        CLR   @#XCSR            ; transmitter interrupt off
        MTPS  #0
        TST   R3
        BEQ   prompt
        MOV   R3, R0
        CALL  puts
        BR    prompt
probe:  CMP   (SP)+, (SP)+      ; no RAM there: drop the trap's PC and PSW, try lower
        BR    ramtop

; The command loop.
prompt: MOV   R4, SP
        MOV   #msgprm, R0
        CALL  puts
        CALL  getlin
        MOV   R4, R1
        CALL  blanks
        MOVB  (R1)+, R0
        BEQ   prompt            ; an empty line
        CALL  upper
1$:     MOVB  (R1), R2          ; the rest of the command's word
        BICB  #40, R2
        CMPB  R2, #'A
        BCS   2$                ; below A
        CMPB  R2, #'Z
        BHI   2$
        INC   R1
        BR    1$
2$:     MOV   #cmds, R2
3$:     TST   (R2)
        BEQ   bad
        CMP   R0, (R2)+
        BEQ   4$
        TST   (R2)+
        BR    3$
4$:     CALL  @(R2)+
        BR    prompt
bad:    MOV   #msgbad, R0
        CALL  puts
        BR    prompt

cmds:   .word '?, help, 'H, help, 'E, exam, 'D, depo, 'G, go, 'B, boot, 0

; ? and H: the help.
help:   CALL  endlin
        MOV   #msghlp, R0
        JMP   puts

; E a: the word at a.
exam:   CALL  getadr
        CALL  endlin
        BR    show

; D a v: v into the word at a, then the word as E shows it.
depo:   CALL  getadr
        CALL  getnum
        MOV   R0, R3
        CALL  endlin
        MOV   R3, (R2)
show:   MOV   (R2), R3          ; first the read, which may trap
        MOV   R2, R0
        CALL  putoct
        MOV   #msgsla, R0
        CALL  puts
        MOV   R3, R0
        CALL  putoct
        JMP   crlf

; G a: the receive interrupt off, a fresh stack, PSW 0, and on to a.
go:     CALL  getadr
        CALL  endlin
        MTPS  #340              ; so that no interrupt is half taken when it goes
        CLR   @#RCSR
        MOV   R4, SP
        ADD   #LINSIZ, SP
        CLR   -(SP)
        MOV   R2, -(SP)
        RTI

; B: block 0 of HD unit 0 into memory at 0, then start it there with R0 the unit and PSW 340,
; as the booter does.
boot:   CALL  endlin
        MOV   #hdboot, R1
1$:     MOV   (R1)+, @#HDPAR
        MOV   (R1)+, @#HDCMD
        TST   @#HDCMD
        BMI   2$
        CMP   R1, #hdend
        BCS   1$                ; more commands
        MOV   R4, SP
        ADD   #LINSIZ, SP
        MOV   #340, -(SP)
        CLR   -(SP)
        CLR   R0
        RTI
2$:     MOV   #msgdsk, R0
        JMP   puts

; The HD's commands of a boot, each with its parameter.
hdboot: .word 0, 1              ; unit 0
        .word 0, 2              ; block 0
        .word 0, 3              ; memory address 0
        .word 256., 4           ; 256 words
        .word 0, 5              ; read
hdend:

; An address into R2: a number that must be even.
getadr: CALL  getnum
        MOV   R0, R2
        BIT   #1, R2
        BNE   1$
        RETURN
1$:     JMP   buserr

; An octal number from the line at R1 into R0; anything else is a bad command.
getnum: CALL  blanks
        CLR   R0
        MOVB  (R1), R3
        BEQ   9$                ; the number is missing
1$:     MOVB  (R1), R3
        SUB   #'0, R3
        CMP   R3, #7
        BHI   2$                ; not a digit (unsigned: below '0 too)
        BIT   #160000, R0
        BNE   9$                ; more than 16 bits
        ASL   R0
        ASL   R0
        ASL   R0
        ADD   R3, R0
        INC   R1
        BR    1$
2$:     MOVB  (R1), R3          ; a number ends at a blank or the end of the line
        BEQ   3$
        CMPB  R3, #40
        BNE   9$
3$:     RETURN
9$:     JMP   bad

; Nothing but blanks may follow.
endlin: CALL  blanks
        TSTB  (R1)
        BNE   9$
        RETURN
9$:     JMP   bad

; R1 past the blanks.
blanks: CMPB  (R1), #40
        BNE   1$
        INC   R1
        BR    blanks
1$:     RETURN

; R0 in upper case when it is a letter.
upper:  CMPB  R0, #'a
        BCS   1$                ; below a
        CMPB  R0, #'z
        BHI   1$
        SUB   #40, R0
1$:     RETURN

; A line into the buffer at R4, ended by a zero: echo, Backspace and DEL erase, CR ends it,
; other control characters are ignored, a full buffer rings the bell.
getlin: MOV   R4, R1
1$:     CALL  getc
        CMPB  R0, #15
        BEQ   4$
        CMPB  R0, #10
        BEQ   3$
        CMPB  R0, #177
        BEQ   3$
        CMPB  R0, #40
        BCS   1$                ; a control character
        MOV   R4, R2
        ADD   #LINMAX, R2
        CMP   R1, R2
        BCC   2$                ; the buffer is full
        MOVB  R0, (R1)+
        CALL  putc
        BR    1$
2$:     MOV   #7, R0
        CALL  putc
        BR    1$
3$:     CMP   R1, R4
        BEQ   1$
        DEC   R1
        MOV   #msgera, R0
        CALL  puts
        BR    1$
4$:     CLRB  (R1)
        JMP   crlf

; The next received character into R0, waiting for it. The line holds the characters that
; follow until this one is read, so none is lost while the monitor is busy.
getc:   TSTB  @#RCSR
        BMI   gotc
idle:   WAIT
        BR    getc
gotc:   MOVB  @#RBUF, R0
        BIC   #177400, R0
        RETURN

; Receive interrupt: it only ends the WAIT. Taken after getc found nothing but before its WAIT,
; it returns to the test, or the WAIT would sleep with the character there.
rcvint: CMP   (SP), #idle
        BHI   clkint
        CMP   (SP), #getc
        BLOS  clkint
        MOV   #getc, (SP)
clkint: RTI                     ; the board's line clock and the transmitter need nothing

; R0 as six octal digits.
putoct: MOV   R1, -(SP)
        MOV   R2, -(SP)
        MOV   R0, R1
        MOV   #6, R2
        CLR   R0
        BR    2$                ; the first digit has one bit
1$:     CLR   R0
        ASL   R1
        ROL   R0
        ASL   R1
        ROL   R0
2$:     ASL   R1
        ROL   R0
        ADD   #'0, R0
        CALL  putc
        SOB   R2, 1$
        MOV   (SP)+, R2
        MOV   (SP)+, R1
        RETURN

        .include /console-output.s/

; Traps: back to the prompt with a message.
buserr: MOV   #msgbus, R3
        JMP   restart
resins: MOV   #msgins, R3
        JMP   restart

; HALT mode: report, then leave it by START into the restart.
hltent: MOV   #BOOTSP, SP       ; the program's SP may point anywhere
        MOV   #msghlt, R0
        CALL  puts
        MOV   @#SAVEPC, R0
        CALL  putoct
        CALL  crlf
        CLR   R3
        BR    leave
dblent: MOV   #BOOTSP, SP
        MOV   #msgdbl, R3
        BR    leave
tmoent: MOV   #BOOTSP, SP
        MOV   #msgtmo, R3
leave:  MOV   #restart, @#SAVEPC
        MOV   #340, @#SAVEPS
        START

greet:  .ascii <15><12>/zv monitor for the 1801VM1 - type ? for help/<15><12><0>
msgprm: .asciz /@ /
msgbad: .asciz /?/<15><12>
msgbus: .asciz /? bus error/<15><12>
msgins: .asciz /? reserved instruction/<15><12>
msgdbl: .asciz /? double bus error/<15><12>
msgtmo: .asciz /? interrupt not answered/<15><12>
msgdsk: .asciz /? no boot disk/<15><12>
msghlt: .asciz /halted at PC /
msgsla: .asciz <'/>/ /
msgera: .asciz <10>/ /<10>
msghlp: .ascii /?, H     this help/<15><12>
        .ascii /E a      examine: show the word at octal address a/<15><12>
        .ascii /D a v    deposit the octal word v at a and show it/<15><12>
        .ascii /G a      go: start the program at a/<15><12>
        .asciz /B        boot from HD unit 0/<15><12>
