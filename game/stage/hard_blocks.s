; Random hard blocks, the exit and the reachability test (bank $C6). In
; game mode 2 the generator puts hard_block_count + 1 blocks on random free
; squares of the playfield (13 columns by 11 rows), the last of them the
; exit; a block stays only while a flood fill from the top-left playfield
; square still reaches free_square_count squares. There is no limit on the
; attempts: a count the layout cannot hold, a free_square_count above the
; free squares or a layout without border walls keeps it drawing for ever,
; as the game's own code does.

.p816
.smart +
.include "wram.inc"

neighbour_offsets = $C61F0B        ; four words of the cartridge, read index 3 down to 0
start_square      = $0044          ; row 1, column 2: the top-left playfield square
block_square      = $0080
exit_square       = $0050
exit_tile         = $0806
flood_mark        = $8000

.segment "AT_C60B9B"

; get_collision_mask_for_position: pixel x in $40, y in $42 (bits 4-7 of
; each count). $44 := twice the column, Y := the collision-map offset, A :=
; the square's collision word (N and Z from it).
        .a16
        .i16
get_collision_mask_for_position_TK:
        rep #$20
        lda arg_words
        and #$00F0
        lsr a
        lsr a
        lsr a
        sta arg_words+4
        lda arg_words+2
        and #$00F0
        asl a
        asl a                           ; the bits shifted out are 0: the carry is clear
        adc arg_words+4
        tay
        lda collision_map,y
        rtl

.segment "AT_C61DC7"

; generate_hard_blocks_and_exit: only while the word at game_mode is 2 and
; zone_flags has neither bit 1 nor bit 2. Leaves free_square_count = 112
; less the squares placed, Y = the exit's offset and A = the exit tile.
        .a16
        .i16
generate_hard_blocks_and_exit_TK:
        rep #$20
        lda game_mode                   ; the word: game_mode and the byte after it
        cmp #$0002
        bne @done
        lda zone_flags
        and #$0006
        bne @done
        lda #$0070
        sta free_square_count
@attempt:
        jsl generate_random_position_TK
        jsl get_collision_mask_for_position_TK
        and #$40F0                      ; solid, the exit, or reserved with $4000
        bne @attempt
        lda #block_square
        sta collision_map,y
        phy
        jsl is_map_non_continuous_TK
        ply
        bcc @keep
        lda #$0000                      ; cut off part of the playfield: drawn again
        sta collision_map,y
        bra @attempt
@keep:
        lda block_tile_word
        sta bg1_tilemap_buffer,y
        dec free_square_count
        dec hard_block_count
        bpl @attempt
        lda #exit_square                ; the last square placed is the exit
        sta collision_map,y
        lda #exit_tile
        sta bg1_tilemap_buffer,y
@done:
        rtl

.segment "AT_C61E20"

; generate_random_position: the low byte of $40 := a column's pixel x (32 to
; 224), the low byte of $42 := a row's pixel y (16 to 176); two draws, x
; first.
        .a16
        .i16
generate_random_position_TK:
        rep #$20
        ldx #13
        jsl random_TK
        sep #$20
        clc
        adc #$02
        asl a
        asl a
        asl a
        asl a
        sta arg_words
        rep #$20
        ldx #11
        pei (arg_words)                 ; random overwrites $40
        jsl random_TK
        sep #$20
        inc a
        asl a
        asl a
        asl a
        asl a
        sta arg_words+2
        rep #$20
        pla
        sta arg_words
        rtl

.segment "AT_C61E4E"

; is_map_non_continuous: a depth-first flood fill from the top-left
; playfield square over the squares whose collision word has low byte 0.
; Carry clear when it reaches free_square_count squares, set when it runs
; out first; the flood marks are cleared on both ways out.
        .a16
        .i16
is_map_non_continuous_TK:
        rep #$20
        lda #^flood_stack
        sta flood_stack_pointer+2       ; the bank byte, and 0 above it
        ldy #start_square
        stz flood_stack_depth
        stz reached_square_count
@step:
        jsl add_unprocessed_neighbor_tiles_to_stack_TK
        lda arg_words+4                 ; new neighbours found
        beq @back
        lda reached_square_count
        cmp free_square_count
        beq @connected
        bra @step                       ; on from the first new neighbour
@back:
        lda flood_stack_depth
        beq @cut_off
        sec
        sbc #$0002
        sta flood_stack_depth
        clc
        adc #.loword(flood_stack)
        sta flood_stack_pointer
        lda [flood_stack_pointer]       ; the square pushed last
        tay
        bra @step
@connected:
        lda #.loword(~flood_mark)
        jsl apply_mask_to_collision_map_TK
        clc
        rtl
@cut_off:
        lda #.loword(~flood_mark)
        jsl apply_mask_to_collision_map_TK
        sec
        rtl

.segment "AT_C61E93"

; add_unprocessed_neighbor_tiles_to_stack: Y = a square. Marks each of its
; four neighbours (index 3 down to 0) that is unmarked with low byte 0 and
; counts it; the first one found becomes the next square (Y on return), the
; others go on flood_stack. $44 := the number found.
        .a16
        .i16
add_unprocessed_neighbor_tiles_to_stack_TK:
        rep #$20
        stz arg_words+4
        lda #$0003
        sta arg_words+6
        sty flood_next_square
@neighbour:
        phy
        lda arg_words+6
        asl a
        tax
        tya
        clc
        adc f:neighbour_offsets,x
        tay
        lda collision_map,y
        bmi @next                       ; marked already
        and #$00FF
        bne @next                       ; blocked
        inc arg_words+4
        lda arg_words+4
        cmp #$0001
        bne @push
        sty flood_next_square
        lda collision_map,y
        ora #flood_mark
        sta collision_map,y
        inc reached_square_count
        bra @next
@push:
        lda flood_stack_depth
        clc
        adc #.loword(flood_stack)
        sta flood_stack_pointer
        tya
        sta [flood_stack_pointer]
        lda flood_stack_depth
        clc
        adc #$0002
        sta flood_stack_depth
        lda collision_map,y
        ora #flood_mark
        sta collision_map,y
        inc reached_square_count
@next:
        ply
        dec arg_words+6
        bpl @neighbour
        ldy flood_next_square
        rtl

.segment "AT_C61EF7"

; apply_mask_to_collision_map: every word of collision_map := word AND A;
; the mask stays in $40.
        .a16
        .i16
apply_mask_to_collision_map_TK:
        rep #$20
        sta arg_words
        ldy #$0320
@word:
        lda collision_map,y
        and arg_words
        sta collision_map,y
        dey
        dey
        bpl @word
        rtl
