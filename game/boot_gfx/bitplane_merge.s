; The bitplane merge (bank $C4): a repeating 2 x 2 block of four 4-bit pattern
; tiles laid under the 160 tiles at $7E:3400-$7E:47FF. Every pixel of colour 0
; takes the pattern pixel's colour; every other pixel keeps its own.

.p816
.smart +
.include "wram.inc"

; Four words in the cartridge (at +0, +2, +$20 and +$22): the offsets in
; decompression_buffer of the pattern tiles for the even and odd columns of
; the even and odd rows of a sheet 16 tiles wide.
merge_pattern_offsets = $C47F9E

.segment "AT_C47C58"

; sub_C47C58: far_ptr_50 walks planes 0/1 and far_ptr_53 planes 2/3 of the
; destination (Y = 32 x tile + 2 x row); X = the pattern tile's offset +
; 2 x row. far_ptr_50 is saved on the stack and put back; far_ptr_53 is left
; at $7E:3410. Returns with an 8-bit accumulator, Y = $13F0.
        .a16
        .i16
sub_C47C58_TK:
        sep #$20
        lda far_ptr_50+2
        pha
        lda #$7E
        sta far_ptr_50+2
        sta far_ptr_53+2
        lda #$60                        ; 160 tiles until the count wraps to 0
        sta merge_tile_counter
        rep #$20
        lda far_ptr_50
        pha
        lda #$3400
        sta far_ptr_50
        lda #$3410
        sta far_ptr_53
        ldy #$FFF0                      ; the first tile starts at Y = 0
@tile:  rep #$20
        tya
        clc
        adc #$0010                      ; past the previous tile's planes 2/3
        tay
        lda merge_tile_counter          ; bits 0 and 4: column and row parity
        and #$0011
        asl a
        tax
        lda f:merge_pattern_offsets,x
        tax
        sep #$20
        lda #$07
        sta merge_row_counter
@row:   lda [far_ptr_50],y              ; planes 0 and 2, then 1 and 3
        ora [far_ptr_53],y
        iny
        ora [far_ptr_50],y
        ora [far_ptr_53],y
        eor #$FF                        ; set where the pixel has colour 0
        sta merge_row_mask
        sta merge_row_mask+1
        dey
        rep #$20
        lda f:decompression_buffer,x    ; pattern planes 0/1 under the mask
        and merge_row_mask
        ora [far_ptr_50],y
        sta [far_ptr_50],y
        lda f:decompression_buffer+$10,x ; pattern planes 2/3
        and merge_row_mask
        ora [far_ptr_53],y
        sta [far_ptr_53],y
        sep #$20
        iny
        iny
        inx
        inx
        dec merge_row_counter
        bpl @row
        inc merge_tile_counter
        bne @tile
        rep #$20
        pla
        sta far_ptr_50
        sep #$20
        pla
        sta far_ptr_50+2
        rtl
