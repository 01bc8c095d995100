; Palette step requests: set_palette posts one request into a slot's
; PaletteStepRecord; the two loaders post slots 1-7 and 8-15 from
; slot_palette_table with the step parameter from palette_step_mask.

.p816
.smart +
.include "wram.inc"

.segment "AT_C62436"

; set_palette: slot A AND $0F gets palette (dp $40), step parameter Y's low
; byte, mark $20 and state 1, or state 3 (change at once) when the step
; parameter is 0. Returns with an 8-bit accumulator, X and Y as on entry.
        .a8
        .i16
set_palette_TK:
        phx
        rep #$20
        and #$000F                      ; the slot, whatever A's high bits
        asl a
        asl a
        asl a
        clc
        adc #palette_step_records
        tax                             ; the slot's record
        sep #$20
        lda arg_words                   ; palette number
        sta palette_step_palette,x
        tya
        sta palette_step_param,x
        lda #$20
        sta palette_step_mark,x
        lda #$01
        sta palette_step_state,x        ; a stepped change
        tya
        cmp #$00
        bne @done
        lda #$03
        sta palette_step_state,x        ; step parameter 0: change at once
@done:  plx
        rtl

.segment "AT_C4757D"

; sub_C4757D: requests slots 1-7, each stepped when its bit of
; palette_step_mask is set. far_ptr_53 walks slot_palette_table, the slot
; is in $42, the end slot in $46 and the mask, shifted right as the slots
; go, in $44. Returns with 16-bit registers, X kept.
        .a8
        .i16
sub_C4757D_TK:
        rep #$20
        lda #.loword(slot_palette_table)
        sta far_ptr_53
        inc far_ptr_53                  ; slot 1's entry
        lda palette_step_mask
        sta arg_words+4
        lsr arg_words+4                 ; bit 1 drops out first
        lda #$0001
        sta arg_words+2                 ; first slot
        lda #$0008
        sta arg_words+6                 ; end slot
        sep #$20
        lda #^slot_palette_table
        sta far_ptr_53+2
        rep #$20
        bra slot_loop

; sub_C475A1: the same for slots 8-15, from the mask word at $0D1D.
        .a16
        .i16
sub_C475A1_TK:
        rep #$20
        lda #$0008
        sta arg_words+2                 ; first slot
        lda #.loword(slot_palette_table)
        sta far_ptr_53
        lda #.loword(slot_palette_table)
        clc
        adc #$0008                      ; slot 8's entry
        sta far_ptr_53
        lda palette_step_mask+1
        sta arg_words+4                 ; bit 8 of the mask drops out first
        lda #$0010
        sta arg_words+6                 ; end slot
        sep #$20
        lda #^slot_palette_table
        sta far_ptr_53+2
        rep #$20

; The loop both share: one request per slot.
slot_loop:
        rep #$20
        ldy #$0006                      ; stepped
        ror arg_words+4
        bcs @post
        ldy #$0000                      ; at once
@post:  sep #$20
        lda [far_ptr_53]                ; the slot's palette number
        sta arg_words
        lda arg_words+2                 ; the slot
        jsl set_palette_TK
        rep #$20
        inc far_ptr_53                  ; the bank byte stays
        inc arg_words+2
        lda arg_words+2
        cmp arg_words+6
        bne slot_loop
        rtl
