; Sends DSP-1 commands through the data register ($6000) and the status
; register ($7000) and stores every answer byte in work RAM from $0200 on;
; $0100 becomes $A5 when the script is done. Entered as an interrupt handler
; (native mode) and left with RTI.
;
; A script entry: command byte, count of input bytes, count of answer bytes,
; count of bytes written after the answers (a line command ends when the host
; writes), then the input bytes. $FF ends the script. Before every byte the
; program waits for RQM (status bit 7); the wait is a macro, not a
; subroutine, so the program makes no calls.

.p816
.smart

DSP_DR       = $6000
DSP_SR       = $7000
ANSWERS      = $0200
DONE         = $0100
inputs_left  = $10
answers_left = $11
ending_left  = $12

.macro wait_rqm
.local poll
poll:
        bit DSP_SR
        bpl poll
.endmacro

.segment "CODE"

        sep #$20
        rep #$10
        ldx #$0000              ; answer offset
        ldy #$0000              ; script offset
command:
        lda script,y
        cmp #$FF
        beq finished
        wait_rqm
        sta DSP_DR
        lda script+1,y
        sta inputs_left
        lda script+2,y
        sta answers_left
        lda script+3,y
        sta ending_left
        iny
        iny
        iny
        iny
send:
        lda inputs_left
        beq receive
        wait_rqm
        lda script,y
        sta DSP_DR
        iny
        dec inputs_left
        bra send
receive:
        lda answers_left
        beq end_lines
        wait_rqm
        lda DSP_DR
        sta ANSWERS,x
        inx
        dec answers_left
        bra receive
end_lines:
        lda ending_left
        beq command
        wait_rqm
        stz DSP_DR
        dec ending_left
        bra end_lines
finished:
        lda #$A5
        sta DONE
        rti

.segment "RODATA"

script:
        .byte $00, 4, 2, 0              ; multiply
        .word $4000, $4000
        .byte $20, 4, 2, 0              ; multiply, odd result
        .word $4000, $4000
        .byte $04, 4, 4, 0              ; sine and cosine of 45 degrees
        .word $2000, $7FFF
        .byte $08, 6, 4, 0              ; squares
        .word $0001, $0002, $0003
        .byte $0C, 6, 4, 0              ; rotate by 90 degrees
        .word $4000, $1000, $2000
        .byte $10, 4, 4, 0              ; inverse of 0.75
        .word $6000, $0000
        .byte $18, 8, 2, 0              ; squares less a square
        .word $4000, $0000, $0000, $2000
        .byte $28, 6, 2, 0              ; distance
        .word $3000, $4000, $0000
        .byte $80, 0, 0, 0              ; no data
        .byte $02, 14, 8, 0             ; view straight down from $100
        .word $0000, $0000, $0100, $0000, $0100, $0000, $0000
        .byte $06, 6, 6, 0              ; project a point
        .word $0040, $0020, $0000
        .byte $0A, 2, 16, 8             ; two lines, then end them
        .word $0000
        .byte $02, 14, 8, 0             ; view at 45 degrees
        .word $0000, $0000, $0100, $0000, $0100, $0000, $2000
        .byte $0A, 2, 16, 8             ; lines 1 and 2
        .word $0001
        .byte $28, 6, 2, 0              ; distance
        .word $4000, $0000, $0000
        .byte $FF
