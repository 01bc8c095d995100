; The pause overlay's text (bank $C6): two rows of eight BG3 tiles written
; into the tilemap once at a scene's set-up, and the same words cleared by
; the game's own code. The pause only scrolls BG3 to show them.

.p816
.smart +
.include "wram.inc"

VMAIN   = $2115
VMADD   = $2116
VMDATA  = $2118

.segment "AT_C61F91"

; write_paused_text: the pause overlay's two rows of eight tiles into the
; BG3 tilemap at word $58CC (tiles $0E8-$0EF) and one row below at $58EC
; (tiles $0F8-$0FF), palette 1. Returns with the 16-bit accumulator.
        .a8
        .i16
write_paused_text_TK:
        sep #$20
        lda #$80
        sta VMAIN
        rep #$20
        lda #$58CC
        sta VMADD
        .repeat 8, i
        lda #$04E8 + i
        sta VMDATA
        .endrepeat
        lda #$58EC
        sta VMADD
        .repeat 8, i
        lda #$04F8 + i
        sta VMDATA
        .endrepeat
        rtl

; clear_paused_text: the same sixteen tilemap words set to 0.
        .a8
        .i16
clear_paused_text_TK:
        .assert * = $C62007, error, "the text's blanking"
        sep #$20
        lda #$80
        sta VMAIN
        rep #$20
        lda #$58CC
        sta VMADD
        .repeat 8
        lda #$0000
        sta VMDATA
        .endrepeat
        lda #$58EC
        sta VMADD
        .repeat 8
        lda #$0000
        sta VMDATA
        .endrepeat
        rtl
