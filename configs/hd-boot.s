; zv boot disk: block 0 of the demo's HD image.
;
; The booter (or the monitor's B command) reads it to 0 and starts it there with R0 the unit and
; PSW 340. It greets, tells the date (and the time of day) that the booter left at 5000-5004,
; and goes on to the monitor.

XCSR    = 177564                ; console transmitter: status (bit 7 ready)
XBUF    = 177566                ;   and the character
SEL1    = 177716                ; the board's system register: bit 2 shows 160000-163777 of the ROM
TICKHI  = 5000                  ; the booter's time of day in line-clock ticks, high word
TICKLO  = 5002                  ;   low word
DATE    = 5004                  ; the booter's date, in RT-11's form
MONITR  = 160000                ; the monitor in the ROM
TICKS   = 3000.                 ; ticks a minute at the booter's 50 Hz

        . = 0
        NOP                     ; started here
        MOV   #2000, SP         ; the stack below 2000, past this block
        MOV   R0, R4
        BIC   #177770, R4       ; the unit, 0 to 7
        MOV   #hello, R0
        CALL  puts
        MOV   R4, R0
        ADD   #'0, R0
        CALL  putc
        CALL  crlf

; The date word: bits 15-14 the age (32-year steps), 13-10 the month, 9-5 the day,
; 4-0 the year since 1972 within the age.
        MOV   @#DATE, R5
        MOV   R5, R4            ; the month
        SWAB  R4
        ASR   R4
        ASR   R4
        BIC   #177760, R4
        BEQ   nodate
        CMP   R4, #12.
        BHI   nodate
        MOV   R5, R0            ; the day
        ASR   R0
        ASR   R0
        ASR   R0
        ASR   R0
        ASR   R0
        BIC   #177740, R0
        BEQ   nodate
        MOV   R0, -(SP)
        MOV   #today, R0
        CALL  puts
        MOV   (SP)+, R0
        CALL  put2
        MOV   #'-, R0
        CALL  putc
        ASL   R4                ; the month's name: four bytes each
        ASL   R4
        ADD   #months-4, R4
        MOV   R4, R0
        CALL  puts
        MOV   #'-, R0
        CALL  putc
        MOV   R5, R0            ; the age into bits 1-0 ...
        ROL   R0
        ROL   R0
        ROL   R0
        BIC   #177774, R0
        ASL   R0                ; ... times 32
        ASL   R0
        ASL   R0
        ASL   R0
        ASL   R0
        BIC   #177740, R5
        ADD   R5, R0
        ADD   #1972., R0
        MOV   #pow1k, R1
        CALL  putdec

; The time of day, unless the booter left none.
        MOV   @#TICKHI, R0
        MOV   @#TICKLO, R1
        BNE   1$
        TST   R0
        BEQ   2$
1$:     MOV   #TICKS, R2
        CALL  div32             ; R1 the minute of the day, R3 the ticks since
        MOV   R3, R5
        CLR   R0
        MOV   #60., R2
        CALL  div32             ; R1 the hour, R3 the minute
        MOV   R3, -(SP)
        MOV   #comma, R0
        CALL  puts
        MOV   R1, R0
        CALL  put2
        MOV   (SP)+, R0
        CALL  put2c
        CLR   R0
        MOV   R5, R1
        MOV   #50., R2
        CALL  div32             ; R1 the second
        MOV   R1, R0
        CALL  put2c
2$:     CALL  crlf
        BR    done
nodate: MOV   #nodmsg, R0
        CALL  puts
; Started by the booter, the processor has left the board's ROM unmapped: map it again.
done:   BIS   #4, @#SEL1
        JMP   @#MONITR

; R0 as ':' and two decimal digits.
put2c:  MOV   R0, -(SP)
        MOV   #':, R0
        CALL  putc
        MOV   (SP)+, R0
; R0 as two decimal digits.
put2:   MOV   #pow10, R1
; R0 in decimal, one digit for each power of ten from R1 on (R1 and R3 are used).
putdec: MOV   R0, R3
1$:     MOV   #'0-1, R0
2$:     INC   R0
        SUB   (R1), R3
        BCC   2$                ; no borrow: one more
        ADD   (R1)+, R3
        CALL  putc
        TST   (R1)
        BNE   1$
        RETURN
pow1k:  .word 1000., 100.
pow10:  .word 10., 1, 0

; Divides R0:R1 (the high word in R0) by R2, below 100000: the quotient in R0:R1, the remainder
; in R3.
div32:  MOV   R4, -(SP)
        CLR   R3
        MOV   #32., R4
1$:     ASL   R1
        ROL   R0
        ROL   R3
        CMP   R3, R2
        BCS   2$                ; below the divisor
        SUB   R2, R3
        INC   R1
2$:     SOB   R4, 1$
        MOV   (SP)+, R4
        RETURN

        .include /console-output.s/

hello:  .asciz <15><12>/zv boot disk: hello from HD unit /
today:  .asciz /Today is /
comma:  .asciz /, /
nodmsg: .asciz /No date was left by the booter/<15><12>
months: .asciz /Jan/
        .asciz /Feb/
        .asciz /Mar/
        .asciz /Apr/
        .asciz /May/
        .asciz /Jun/
        .asciz /Jul/
        .asciz /Aug/
        .asciz /Sep/
        .asciz /Oct/
        .asciz /Nov/
        .asciz /Dec/
