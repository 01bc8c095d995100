; The title menu's actions: the game start, the password screen and scene
; $32 (Start on entries 0, 2 and 1), the sound test, the attract demo, and
; the players' set-up at a new game. Each action requests its scene in
; next_scene and leaves the cursor object (X) drawing only ($C5:4FBD).

.p816
.smart +
.include "wram.inc"

play_sound_TK               = $C30042
fade_out_music_TK           = $C30058
sub_C462BA_TK               = $C462BA   ; new-game values of the player records
demo_scene_list             = $C55158   ; scene numbers, ended by a 0 byte

scene_start_game            = $39
scene_entry_1               = $32
scene_password              = $38
scene_sound_test            = $3C
sound_choice                = $0001

player_1                    = player_records
player_2                    = player_records+object_slot_size
player_3                    = player_records+2*object_slot_size
player_4                    = player_records+3*object_slot_size
player_2_pressed_high       = joypad_pressed+3

.segment "AT_C54FEA"

; enter_sound_test: scene $3C, sound 1 (the music plays on).
        .a16
        .i16
enter_sound_test_TK:
        sep #$20
        lda #scene_sound_test
        sta a:next_scene
        ldy #sound_choice
        jsl play_sound_TK               ; @mx M0X0
        rep #$20
        lda #.loword(bank_C5_4FBD)
        sta obj_handler,x
        sep #$20
        lda #^bank_C5_4FBD
        sta obj_handler+2,x
        rtl

.segment "AT_C55006"

title_start_code:                       ; $C5:5006, for the gap below

; handle_title_start_button: sound 1, music faded out; entry 1: scene $32;
; entry 2: the password screen; any other entry: a new game (scene $39, the
; players at title start, the new-game player set-up).
        .a16
        .i16
handle_title_start_button_TK:
        ldy #sound_choice
        jsl play_sound_TK               ; @mx M0X0
        jsl fade_out_music_TK           ; @mx M0X0
        sep #$20
        lda cursor_index,x
        cmp #$01
        bne @not_1
        lda #scene_entry_1
        sta a:next_scene
        bra @chosen
@not_1: cmp #$02
        beq enter_password_screen_TK
        lda #scene_start_game
        sta a:next_scene
        jsl sub_C550AF_TK
        jsl sub_C462BA_TK               ; @mx M0X0
@chosen:
        rep #$20
        lda #.loword(bank_C5_4FBD)
        sta obj_handler,x
        sep #$20
        lda #^bank_C5_4FBD
        sta obj_handler+2,x
        rtl

        .res $C55051 - $C55006 - (* - title_start_code)

; enter_demo_screen: the demo's player settings (no player of its own in
; play, four players under the game's control with the lives of row 9),
; then the next entry of demo_scene_list; a 0 byte (the list's end) starts
; again at its first entry. A list whose first byte is 0 never ends this
; walk.
        .a16
        .i16
enter_demo_screen_TK:
        sep #$20
        lda #$00
        sta players_in_play
        lda #$04
        sta scene_record+$33
        lda #$01
        sta player_entry_modes
        lda #$01
        sta player_entry_modes+1
        lda #$01
        sta player_entry_modes+2
        lda #$01
        sta player_entry_modes+3
        lda #$09
        sta entry_lives_row
        lda #$00                        ; B := 0: X takes the whole accumulator
        xba
        phx
        lda demo_index
        inc a                           ; $FF: the first entry

; $C5:507E: the list walk.
demo_next:
        sta demo_index
        tax
        lda f:demo_scene_list,x
        beq demo_next                   ; the end: the first entry
        sta a:next_scene
        plx
        rep #$20
        lda #.loword(bank_C5_4FBD)
        sta obj_handler,x
        sep #$20
        lda #^bank_C5_4FBD
        sta obj_handler+2,x
        rtl

; enter_password_screen: scene $38.
        .a8
        .i16
enter_password_screen_TK:
        sep #$20
        lda #scene_password
        sta a:next_scene
        rep #$20
        lda #.loword(bank_C5_4FBD)
        sta obj_handler,x
        sep #$20
        lda #^bank_C5_4FBD
        sta obj_handler+2,x
        rtl

.segment "AT_C550AF"

; sub_C550AF: the players at title start. Player 1 in play with 5 lives (9
; when nine_lives_flag is set, which it consumes), player 2 out with none;
; the other way round when player 2 newly pressed Start. Players 3 and 4
; out; one player in play. Leaves the lives in dp $40 and returns with an
; 8-bit accumulator.
        .a8
        .i16
sub_C550AF_TK:
        sep #$20
        lda #$05
        sta arg_words
        lda nine_lives_flag
        beq @lives
        lda #$09
        sta arg_words
        lda #$00
        sta nine_lives_flag
@lives: lda #$FF
        sta player_1+player_active
        lda arg_words
        sta player_1+player_lives
        lda #$00
        sta player_2+player_active
        sta player_2+player_lives
        lda player_2_pressed_high
        and #$10                        ; Start
        beq @others
        lda #$00
        sta player_1+player_active
        sta player_1+player_lives
        lda #$FF
        sta player_2+player_active
        lda arg_words
        sta player_2+player_lives
@others:
        lda #$00
        sta player_3+player_active
        sta player_4+player_active
        lda #$01
        sta players_in_play
        rtl
