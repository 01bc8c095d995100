; Enemy death: kill_enemy turns a hit enemy into a dying object that blinks
; for 32 counted frames; on the last it is scored, replaced by an explosion
; that carries the score, leaves a bonus item on an empty square, marks its
; describing record, lowers enemies_left and deletes itself. Also the
; scoring, the explosion and bonus objects, the square under an object and
; a living enemy's next-square test.

.p816
.smart +
.include "wram.inc"

handler_early_exit   = $C30015          ; a bare RTL of the sound driver's bank
explosion_handler    = $C63361          ; the explosion's handler (cartridge code)
bonus_handler        = $C424D3          ; the bonus item's handler (cartridge code)
bonus_tile_table     = $C30870          ; BG1 tile word per bonus kind
next_square_tests    = $C634B5          ; test address in bank $C6 per next-square index

; Routines of the object pool and the draw list; each returns with a 16-bit
; accumulator.
create_object        = $C60A57          ; create_object_TK
delete_object        = $C60B0B          ; delete_object_TK
render_sprite        = $C6256D          ; render_sprite_TK

.segment "AT_C60BB5"

; get_object_square_index: the collision_map offset of the square under
; record X, ((y AND $F0) x 4) + ((x AND $F0) / 8) for the pixel bytes
; +$11 and +$14. Returns it in A with a 16-bit accumulator; word $40 holds
; the column part.
        .a16
        .i16
get_object_square_index_TK:
        rep #$20
        lda obj_x_pixel,x
        and #$00F0
        lsr a
        lsr a
        lsr a
        sta arg_words                   ; the column part
        lda obj_y_pixel,x
        and #$00F0
        asl a
        asl a                           ; the row part; the carry stays clear
        adc arg_words
        rtl

.segment "AT_C42483"

; create_bonus_object: a bonus item of kind A (16 bits) on square Y. On
; success the square's collision_map word becomes kind OR $0200, its BG1
; tile the kind's tile T from bonus_tile_table, the new slot gets T at
; +$20 (and T OR $20 at +$21), the square at +$12 and 0 at +$14, and
; bonus_item_count counts it: carry clear, Y = the slot, A = 0. No free
; slot: carry set, Y = $1C40, A = the kind. X is kept either way.
        .a16
        .i16
create_bonus_object_TK:
        rep #$20
        pha                             ; the kind
        sty bonus_square
        sep #$20
        lda #<bonus_handler
        sta new_object_handler
        lda #>bonus_handler
        sta new_object_handler+1
        lda #^bonus_handler
        sta new_object_handler+2
        lda #$80
        sta new_object_order
        jsl create_object               ; @mx M0X0
        rep #$20
        pla
        bcs @done                       ; no free slot
        phy                             ; the new slot
        ldy bonus_square
        ora #$0200
        sta collision_map,y
        and #$001F
        asl a
        phx
        tax
        lda f:bonus_tile_table,x
        plx
        sta bg1_tilemap_buffer,y
        ply
        sta a:bonus_item_tile,y
        ora #$0020
        sta a:bonus_item_tile+1,y
        lda bonus_square
        sta a:bonus_item_square,y
        lda #$0000
        sta a:obj_y_pixel,y
        inc bonus_item_count
@done:  rtl

.segment "AT_C6332C"

; create_enemy_explosion: an explosion object for enemy X carrying the score
; index word $46: it takes the enemy's pixel x and y words and score flags.
; Success: carry clear, Y = the explosion, 8-bit accumulator. No free slot:
; carry set, Y = $1C40, 16-bit accumulator.
        .a8
        .i16
create_enemy_explosion_TK:
        sep #$20
        lda #<explosion_handler
        sta new_object_handler
        lda #>explosion_handler
        sta new_object_handler+1
        lda #^explosion_handler
        sta new_object_handler+2
        lda #$80
        sta new_object_order
        jsl create_object               ; @mx M0X0
        bcc @made
        jml bank_C6_31D6                ; no free slot
@made:  rep #$20
        lda obj_x_pixel,x
        sta a:obj_x_pixel,y
        lda obj_y_pixel,x
        sta a:obj_y_pixel,y
        lda score_index
        sta a:explosion_score,y
        sep #$20
        lda enemy_score_flags,x
        sta a:enemy_score_flags,y
        rtl

.segment "AT_C633C0"

; kill_enemy: enemy X was hit on the square whose collision_map offset is Y.
; It becomes a dying object: death timer $20, blink phase 0, score flags from
; the high byte of the hit square's word, handler dying_enemy, which this
; first call runs at once.
        .a8
        .i16
kill_enemy_TK:
        sep #$20
        lda #$20
        sta enemy_death_timer,x
        stz enemy_blink_phase,x
        lda collision_map+1,y
        sta enemy_score_flags,x
        rep #$20
        lda #.loword(dying_enemy)
        sta a:obj_handler,x
        sep #$20
        lda #^dying_enemy
        sta a:obj_handler+2,x

; The dying enemy's handler, each frame: nothing while game_state_flags has
; $80 or $10; else it is drawn, then counted unless $41 is set (paused),
; and it blinks; in the frame its timer reaches 0 it dies.
dying_enemy:
        sep #$20
        lda a:game_state_flags
        bit #$90
        beq @draw
        jml bank_C6_3455
@draw:  jsl render_sprite               ; @mx M0X0
        sep #$20
        lda a:game_state_flags
        bit #$90
        beq @running
        jml handler_early_exit
@running:
        bit #$41
        beq @count
        jml bank_C6_3406                ; paused: blink without counting
@count: dec enemy_death_timer,x
        beq enemy_dies

; bank_C6_3406: the blink. The attribute byte is $0E on the frames the
; phase turns to 1 and the saved attribute on those it turns to 0.
bank_C6_3406:
        lda #$0E
        sta obj_attr,x
        lda enemy_blink_phase,x
        eor #$01
        sta enemy_blink_phase,x
        bne dying_code_end              ; @inside kill_enemy_TK
        lda obj_saved_attr,x
        sta obj_attr,x
        rtl

; The death, in the frame the timer reaches 0 (drawn first).
enemy_dies:
        jsl calculate_score_for_enemy_TK
        jsl create_enemy_explosion_TK   ; its failure does not stop the death
        rep #$20
        jsl get_object_square_index_TK
        tay                             ; the square under the enemy
        lda collision_map,y
        and #$01FF
        bne @mark                       ; not empty: no bonus
        lda enemy_bonus_kind,x
        and #$001F
        beq @mark                       ; no bonus kind
        jsl create_bonus_object_TK
@mark:  rep #$20
        lda enemy_record_ptr,x          ; far_ptr_50 := the describing
        sta far_ptr_50                  ; record + 2, no carry into the bank
        lda enemy_record_ptr+1,x
        sta far_ptr_50+1
        inc far_ptr_50
        inc far_ptr_50
        lda [far_ptr_50]
        ora #$0010                      ; dead
        sta [far_ptr_50]
        dec a:enemies_left              ; a word with the byte above it
        jsl delete_object               ; @mx M0X0
; The lone RTL that ends the dying code (bank_C6_3455) follows here.
dying_code_end:

.segment "AT_C63456"

; calculate_score_for_enemy: counts the kill of enemy X and gives its score
; index. Score flags (+$3F) bit 2: no score (16-bit accumulator, word $40 =
; 0, word $46 untouched). Otherwise counter (flags AND $F0) / 16, plus 16
; when bit 1 is set: c = the counter, at most 4; the counter becomes c + 1;
; word $46 := base score index +$3D + c. Returns with an 8-bit accumulator
; and Y = the counter's index.
        .a8
        .i16
calculate_score_for_enemy_TK:
        rep #$20
        lda #$0000
        sta kill_group
        lda enemy_score_flags,x         ; read as a word
        bit #$0004
        bne @no_score
        bit #$0002
        beq @counter
        lda #$0010                      ; the second group of counters
        sta kill_group
@counter:
        lda enemy_score_flags,x
        and #$00F0
        lsr a
        lsr a
        lsr a
        lsr a
        ora kill_group
        tay
        sep #$20
        lda kill_counter_table,y
        cmp #$04
        bcc @count
        lda #$04
@count: sta score_index
        inc a
        sta kill_counter_table,y        ; stops at 5
        lda enemy_score_index,x
        clc
        adc score_index
        sta score_index
        stz score_index+1
@no_score:
        rtl

.segment "AT_C63495"

; test_collision_mask_for_enemy_next_square: enemy X's next-square test, the
; routine in bank $C6 whose address next_square_tests holds at +$20 x 2. It
; returns to this routine's caller.
        .a16
        .i16
test_collision_mask_for_enemy_next_square_TK:
        sep #$20
        lda #^next_square_tests
        sta far_ptr_50+2
        lda #^next_square_tests
        sta far_ptr_53+2
        rep #$20
        lda enemy_next_square,x
        and #$00FF
        asl a
        clc
        adc #.loword(next_square_tests)
        sta far_ptr_50
        lda [far_ptr_50]
        sta far_ptr_53
        jml [far_ptr_53]                ; @jump unknown
