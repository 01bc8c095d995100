; The level reset and the stage map set-up (banks $C6 and $C4): the
; per-level tables back to their start values, and a stage layout from the
; cartridge expanded into the BG1 tilemap image and the collision map, with
; the two zone tile words beside the playfield. The game's interpreted stage
; set-up code far-calls both.

.p816
.smart +
.include "wram.inc"

; The compressed-tilemap loaders that scenes $30 and $39 hand the job to.
tilemap_to_vram          = $7A29   ; sub_C47A29 (bank $C4)
tilemap_to_vram_and_bg1  = $7A4F   ; sub_C47A4F (bank $C4)

; Layout geometry: 13 rows of 17 squares, 64 bytes a row.
stage_rows      = 13
stage_columns   = 17
row_gap         = $1E              ; from the end of a row's 17 words to the next row
second_copy     = $20              ; columns 16 on: the second store of each tile word

.segment "AT_C61690"

; level_reset: the per-level graphics table to 0, the palette selections and
; the rest of that area to $FFFF, the first 16 kill counters to 0. Leaves
; A = 0 and X = $0010.
        .a16
        .i16
level_reset_TK:
        rep #$20
        lda #$0000
        ldx #$0000
@graphics:
        sta f:level_graphics_table,x
        inx
        inx
        cpx #$0060
        bne @graphics
        lda #$FFFF
        ldx #$0000
@palettes:
        sta f:slot_palette_table,x
        inx
        inx
        cpx #$0010
        bne @palettes
        lda #$FFFF
        ldx #$0000
@rest:
        sta f:level_table_rest,x
        inx
        inx
        cpx #$0040
        bne @rest
        lda #$0000
        ldx #$0000
@kills:
        sta f:kill_counter_table,x      ; a long store into bank $00
        inx
        inx
        cpx #$0010
        bne @kills
        rtl

.segment "AT_C47B33"

; sub_C47B33, the stage map set-up: far_ptr_53 = the stage's layout. Scenes
; $30 and $39 load a compressed tilemap instead (tail jumps). Otherwise the
; solidity part (14 control words, a bit a square) and the tile part (7
; control words, each bit a literal pair or a repeat of the current pair)
; are expanded into tilemap_buffer, copied into bg1_tilemap_buffer (each
; tile word stored twice, 32 bytes apart) and collision_map, and the zone
; tile words set from zone_flags bit 15 and the scene. X is kept.
        .a16
        .i16
sub_C47B33_TK:
        rep #$20
        lda current_scene
        and #$00FF
        cmp #$0030
        bne @not_30
        jmp tilemap_to_vram
@not_30:
        cmp #$0039
        bne @expand
        jmp tilemap_to_vram_and_bg1

@expand:
        phx
        lda #$0001
        sta layout_bit_counter
        ldx #$0000
@solidity:
        dec layout_bit_counter
        bne @solidity_bit
        lda #$0010
        sta layout_bit_counter
        lda [far_ptr_53]                ; the next control word
        sta layout_control_word
        inc far_ptr_53                  ; the bank byte never changes
        inc far_ptr_53
@solidity_bit:
        stz layout_square_word
        asl layout_control_word
        bcc @free
        lda #$0080                      ; solid
        sta layout_square_word
@free:
        lda layout_square_word
        sta f:stage_solidity_words,x
        inx
        inx
        cpx #$01C0                      ; 224 squares' bits (221 used)
        bne @solidity

        lda #$0001
        sta layout_bit_counter
        stz layout_pair_first
        stz layout_pair_second
        ldx #$0000
@pairs:
        dec layout_bit_counter
        bne @pair_bit
        lda #$0010
        sta layout_bit_counter
        lda [far_ptr_53]                ; the next control word
        sta layout_control_word
        inc far_ptr_53
        inc far_ptr_53
@pair_bit:
        asl layout_control_word
        bcc @repeat
        lda [far_ptr_53]                ; a literal pair becomes the current one
        sta layout_pair_first
        inc far_ptr_53
        inc far_ptr_53
        lda [far_ptr_53]
        sta layout_pair_second
        inc far_ptr_53
        inc far_ptr_53
@repeat:
        lda layout_pair_first
        sta f:stage_tile_pairs,x
        lda layout_pair_second
        sta f:stage_tile_pairs+2,x
        inx
        inx
        inx
        inx
        cpx #$01BC                      ; 111 pairs
        bne @pairs

        ldx #$0000                      ; source offset
        ldy #$0000                      ; offset in both images
        lda #stage_rows
        sta layout_bit_counter
@row:
        lda #stage_columns
        sta layout_square_word
@column:
        lda f:stage_tile_pairs,x
        sta bg1_tilemap_buffer,y
        sta bg1_tilemap_buffer+second_copy,y
        lda f:stage_solidity_words,x
        sta collision_map,y
        inx
        inx
        iny
        iny
        dec layout_square_word
        bne @column
        tya
        clc
        adc #row_gap
        tay
        dec layout_bit_counter
        bne @row
        plx

        lda zone_flags
        and #$8000
        bne @zone_tiles
        lda #$0804
        sta block_tile_word
        lda #$0808
        sta aux_tile_word
        rtl
@zone_tiles:
        sep #$20
        lda current_scene
        cmp #$31
        beq @clear_second_copies
        rep #$20
        lda bg1_tilemap_buffer+$86      ; the tile of square row 2, column 3
        sta block_tile_word
        lda bg1_tilemap_buffer+$44      ; the palette bits of square row 1, column 2
        and #$1C00
        sta aux_tile_word
        rtl
@clear_second_copies:
        rep #$20
        ldy #$0000
        lda #stage_rows
        sta layout_bit_counter
@clear_row:
        lda #stage_columns
        sta layout_square_word
@clear_column:
        lda #$0000
        sta bg1_tilemap_buffer+second_copy,y
        iny
        iny
        dec layout_square_word
        bne @clear_column
        tya
        clc
        adc #row_gap
        tay
        dec layout_bit_counter
        bne @clear_row
        rtl
