; Console output by polling the transmitter, shared by the monitor and the boot program.
; The including source defines XCSR and XBUF.

; A new line.
crlf:   MOV   #msgnl, R0
; The zero-ended text at R0.
puts:   MOV   R1, -(SP)
        MOV   R0, R1
1$:     MOVB  (R1)+, R0
        BEQ   2$
        CALL  putc
        BR    1$
2$:     MOV   (SP)+, R1
        RETURN

; R0's character out on the console.
putc:   TSTB  @#XCSR
        BPL   putc
        MOVB  R0, @#XBUF
        RETURN

msgnl:  .asciz <15><12>
        .even
