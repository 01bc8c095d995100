; Tile animation: the object handler that steps an animated object's frame
; and queues a vblank job, and the job that copies the frame's graphics from
; bank $C1 into VRAM (bank $C5).

.p816
.smart +
.include "wram.inc"

VMAIN   = $2115
VMADDL  = $2116
VMDATAL = $2118
MDMAEN  = $420B
DMAP4   = $4340
BBAD4   = $4341
A1T4L   = $4342
A1B4    = $4344
DAS4L   = $4345

tile_graphics_bank = $C1

.segment "AT_C551B7"

; tile_animator: object handler, X = the object's record. The bank byte of
; far_ptr_50 becomes $C5 (and far_ptr_53's low byte $00) on every run. While
; game_state_flags bit 7 is clear: the frame index steps (wrapping at the
; frame count) and a job is queued that sends the frame's graphics (the
; frame table entry) to the object's VRAM address. Returns with a 16-bit
; accumulator.
        .a16
        .i16
tile_animator_TK:
        lda #$00C5
        sta far_ptr_50+2                ; a word: far_ptr_53's low byte becomes $00
        sep #$20
        lda f:game_state_flags
        rep #$20
        bmi @done                       ; a scene switch: no step, no job
        inc anim_frame_index,x
        lda anim_frame_index,x
        cmp anim_frame_total,x
        bne @entry
        lda #$0000
        sta anim_frame_index,x
@entry: rep #$20
        asl a                           ; bit 15 of the index goes to the carry
        adc anim_frame_table,x
        inc a                           ; the entry's address in bank $C5
        sta far_ptr_50
        lda [far_ptr_50]
        sta arg_words+2                 ; job word 1: the graphics' offset in bank $C1
        lda anim_vram_word,x
        sta arg_words                   ; job word 0: the VRAM word address
        lda #.loword(dma_animated_tile_TK)
        sta far_ptr_50
        sep #$20
        lda #^dma_animated_tile_TK
        sta far_ptr_50+2
        jsl schedule_vblank_function_TK
@done:  rtl

; dma_animated_tile: the job. Sends 64 bytes from $C1:(word $42) to VRAM word
; address (word $40), then 64 bytes from $C1:(word $42 OR $0200) to (word $40
; OR $0100): two tiles side by side and the two below them in a sheet 16 tiles
; wide. Channel 4. Returns with an 8-bit accumulator.
        .a16
        .i16
dma_animated_tile_TK:
        rep #$20
        lda arg_words
        sta VMADDL
        lda #$0040
        sta DAS4L
        lda arg_words+2
        sta A1T4L
        sep #$20
        lda #$80                        ; step after the high byte, one word
        sta VMAIN
        lda #$01                        ; two registers, source counts up
        sta DMAP4
        lda #<VMDATAL
        sta BBAD4
        lda #tile_graphics_bank
        sta A1B4
        lda #$10
        sta MDMAEN
        rep #$20
        lda arg_words
        ora #$0100
        sta VMADDL
        lda arg_words+2
        ora #$0200
        sta A1T4L
        lda #$0040
        sta DAS4L
        sep #$20
        lda #$10
        sta MDMAEN
        rtl
