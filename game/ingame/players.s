; The players at a new game and joining in (bank $C4): the new-game fields
; of the four player records; in game mode 2 the idle one of players 1 and
; 2 joins by a face button or Start while exactly one player is in play,
; taking lives from the partner; in game mode 3 a player whose entry mode
; still has bit 1 is brought in once by a face button.

.p816
.smart +
.include "wram.inc"

init_player_handler = $C411BE     ; the first handler of a player who comes into play
join_hud_label_upper = $C192DE    ; 11 tile words: the joiner's HUD label, upper row
join_hud_label_lower = $C1931E    ; 11 tile words: lower row
hud_icon_offsets  = $C3092C       ; 4 bytes by player number: HUD offset of the icon
hud_icon_tiles    = $C30930       ; 4 words by player number: the icon's first tile word
label_words       = 11
label_left_place  = $0046         ; HUD offset for player number 0
label_right_place = $0068         ; every other player number
next_row_skip     = $002A         ; from the end of a row's 11 words to the next row's start
first_extra_life  = $5000         ; BCD 0000:5000, the first extra-life threshold
entry_mode_bring_in = $02         ; entry-mode bit: the player may be brought in
player_record_size = $40
player_1 = player_records
player_2 = player_records + player_record_size
player_3 = player_records + 2 * player_record_size
player_4 = player_records + 3 * player_record_size
players_end = player_aux_records
aux = aux_record_offset           ; from a PlayerRecord field to its PlayerAuxRecord field

.segment "AT_C462BA"

; sub_C462BA: the new-game fields of the four player records and the first
; extra-life threshold of players 1 and 2. Lives and the active flag are
; left as they are. Returns with the 16-bit accumulator, X kept.
        .a8
        .i16
sub_C462BA_TK:
        rep #$20
        lda #first_extra_life
        sta player_1+aux+aux_next_extra_life_score+2
        sta player_2+aux+aux_next_extra_life_score+2
        stz player_1+aux+aux_next_extra_life_score
        stz player_2+aux+aux_next_extra_life_score
        sep #$20
        phx
        ldx #player_1
        stz player_count_digit,x
        stz player_game_controlled,x
        stz player_number,x
        lda #$20
        sta obj_sprite_params,x
        stz obj_saved_attr,x
        rep #$20
        stz player_score,x
        stz player_score+2,x
        jsl sub_C4774A_TK
        ldx #player_2
        sep #$20
        stz player_count_digit,x
        stz player_game_controlled,x
        lda #$01
        sta player_number,x
        lda #$20
        sta obj_sprite_params,x
        lda #$02
        sta obj_saved_attr,x
        rep #$20
        stz player_score,x
        stz player_score+2,x
        jsl sub_C4774A_TK
        ldx #player_3                   ; players 3 and 4 keep +$07, score and threshold
        sep #$20
        stz player_count_digit,x
        lda #$02
        sta player_number,x
        lda #$20
        sta obj_sprite_params,x
        lda #$0A
        sta obj_saved_attr,x
        jsl sub_C4774A_TK
        ldx #player_4
        sep #$20
        stz player_count_digit,x
        lda #$03
        sta player_number,x
        lda #$20
        sta obj_sprite_params,x
        lda #$08
        sta obj_saved_attr,x
        jsl sub_C4774A_TK
        plx
        rtl
        .assert * <= $C4633F, error, "overlap"

.segment "AT_C466D8"

; sub_C466D8: the join check. Game mode 3 goes on into the bring-in; any
; mode but 2 and 3 does nothing. In game mode 2, with exactly one player in
; play, the idle one of players 1 and 2 (the candidate, in Y) joins when it
; holds A, X, B or Y, or presses Start (the press is taken out of the pad
; cells), and the partner (in X) has lives: the partner keeps L - t of its
; L lives, t from the cartridge's table by L, and the joiner gets t - 1.
; Leaves X = $0D00.
        .a8
        .i16
sub_C466D8_TK:
        lda game_mode
        cmp #$03
        bne :+
        jml bank_C4_67EE                ; game mode 3: the bring-in
:       cmp #$02
        beq :+
        jml bank_C4_67DF
:       lda players_in_play
        cmp #$01
        beq :+
        jml bank_C4_67DF
:       lda player_1+player_active
        bne :+
        ldy #player_1                   ; player 1 idle: it is the candidate
        ldx #player_2
        bra @pads
:       ldy #player_2
        ldx #player_1
@pads:  lda a:player_pad,y
        ora a:player_pad+1,y
        and #>pad_face_buttons          ; A, X (low byte) or B, Y (high byte)
        bne @lives
        lda a:player_pad+1,y
        and #>pad_start
        bne :+
        jml bank_C4_67DF
:       cpy #player_1                   ; take the Start press out of the pad cells
        bne @start_2
        lda #>pad_start
        sta joypad_second+1
        lda #$00
        sta joypad_pressed
        sta joypad_pressed+1
        bra @lives
@start_2:
        lda #>pad_start
        sta joypad_second+3
        lda #$00
        sta joypad_pressed+2
        sta joypad_pressed+3
@lives: lda player_lives,x
        bne :+
        jml bank_C4_67DF                ; the partner has no lives to share
:       rep #$20
        lda player_lives,x
        and #$00FF
        phx
        tax                             ; L, with the high byte 0
        sep #$20
        lda f:join_lives_table,x
        plx
        sta arg_words
        lda player_lives,x
        sec
        sbc arg_words
        sta player_lives,x
        lda arg_words
        dec a
        sta a:player_lives,y
        lda #$FF
        sta a:player_active,y
        rep #$20
        lda #$0000
        sta a:player_score,y
        sta a:player_score+2,y
        lda #first_extra_life
        sta a:aux+aux_next_extra_life_score+2,y
        lda #$0000
        sta a:aux+aux_next_extra_life_score,y
        phy                             ; the candidate, while its label is drawn
        sep #$20
        lda a:player_number,y
        ldy #label_left_place
        cmp #$00
        beq :+
        ldy #label_right_place
:       rep #$20
        lda #label_words
        sta arg_words
        lda #.loword(join_hud_label_upper)
        sta far_ptr_50
        sep #$20
        lda #^join_hud_label_upper
        sta far_ptr_50+2
        jsl copy_to_bg3_tilemap_TK
        rep #$20
        tya
        clc
        adc #next_row_skip
        tay
        lda #label_words
        sta arg_words
        lda #.loword(join_hud_label_lower)
        sta far_ptr_50
        sep #$20
        lda #^join_hud_label_lower
        sta far_ptr_50+2
        jsl copy_to_bg3_tilemap_TK
        jsl draw_number_of_lives_TK     ; the partner's lives
        plx                             ; the candidate
        .a16
        lda #.loword(init_player_handler)
        sta obj_handler,x
        sep #$20
        lda #^init_player_handler
        sta obj_handler+2,x
        lda #$00
        sta player_game_controlled,x
        jsl draw_number_of_lives_TK     ; over the first tile of both label rows
        .a16
        inc players_in_play             ; the word: 16-bit after the lives digit
        .assert * = bank_C4_67DF, error, "the join runs on into the common exit"

.segment "AT_C467DF"

; bank_C4_67DF: the join check's common exit.
        .a8
        .i16
bank_C4_67DF:
        ldx #scene_record
        rtl

; join_lives_table: by the partner's lives, the lives a join moves.
join_lives_table = $C467E3
        .assert * = join_lives_table, error, "the lives table follows the exit"

.segment "AT_C467EE"

; bank_C4_67EE: the game-mode-3 bring-in. Each record whose player holds A,
; X, B or Y and whose entry mode has bit 1 comes into play: its entry mode
; becomes 0, its HUD icon (2 x 2 tiles) is drawn and players_in_play,
; enemies_left and $0D36 rise. Leaves X = $0E40 and the 16-bit accumulator.
        .a8
        .i16
bank_C4_67EE:
        ldx #player_1
@record:
        rep #$20
        lda player_number,x
        and #$00FF
        tay                             ; the player number n
        asl a
        phx
        tax
        lda joypad_second,x
        and #pad_face_buttons
        beq @skip
        tyx
        lda f:hud_icon_offsets,x
        and #$00FF
        sta arg_words                   ; the icon's HUD offset o
        sep #$20
        lda player_entry_modes,y
        and #entry_mode_bring_in
        beq @skip
        lda #$00
        sta player_entry_modes,y        ; brought in once only
        rep #$20
        tya
        asl a
        tax
        lda f:hud_icon_tiles,x          ; the icon's first tile word w
        ldx arg_words
        sta bg3_tilemap_buffer,x
        inc a
        sta bg3_tilemap_buffer+2,x
        clc
        adc #$000F
        sta bg3_tilemap_buffer+$40,x
        inc a
        sta bg3_tilemap_buffer+$42,x
        plx
        lda #.loword(init_player_handler)
        sta obj_handler,x
        sep #$20
        lda #^init_player_handler
        sta obj_handler+2,x
        lda #$FF
        sta player_active,x
        inc players_in_play
        inc enemies_left
        inc stage_start_players
        bra @next
@skip:  plx
@next:  rep #$20
        txa
        clc
        adc #player_record_size
        tax
        cpx #players_end
        bne @record
        rtl
        .assert * <= $C46872, error, "overlap"

.segment "AT_C4774A"

; sub_C4774A: zeroes the zone-value fields +$30 to +$3C of the player record
; in X (the lives at +$3D stay). Returns with the 16-bit accumulator.
        .i16
sub_C4774A_TK:
        rep #$20
        stz player_zone_values,x
        stz player_zone_values+2,x
        stz player_zone_values+4,x
        stz player_zone_values+6,x
        stz player_zone_values+8,x
        stz player_zone_values+10,x
        stz player_zone_values+11,x
        rtl
