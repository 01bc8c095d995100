; The title menu's cursor object: set-up, the wait for the slid-in
; background, the first-show wait, and the menu loop (cursor drawn, random
; seed stirred, idle timer towards the attract demo, the sound-test
; combination, Start, and the cursor moves with Select, Down and Up).
;
; Handlers run with X = the record and 16-bit registers, and leave X as it
; was. The menu loop proper at $C5:4F42 is the handler from the frame after
; the first button press on; no routine starts there: the object loop runs
; it on the interpreter, and here it is reached only from $C5:4F22.

.p816
.smart +
.include "wram.inc"

start_animation_TK          = $C62814
render_sprite_animated_TK   = $C62576
play_sound_TK               = $C30042
title_menu_items            = $C54FC2   ; rows of 8 bytes: script, x, y, (unused)
cursor_animation            = $C51749

cursor_params               = $0030     ; +$0E/+$0F
cursor_attr                 = $0008     ; +$1E (+$1F = 0)
cursor_start_y              = $0087
cursor_x_offset             = $0048     ; left of entry 0's text
first_show_frames           = $0100
idle_frames                 = $0460     ; menu frames before the attract demo
first_press_bonus           = $0140

; Bits of a pad word's high byte (B, Y, Select, Start, Up, Down, Left,
; Right from bit 7), read as a word.
high_start                   = $0010
high_select_up_down          = $002C
high_select_down             = $0024
high_low_five                = $001F     ; Start, Up, Down, Left, Right
high_right                   = $0001

.segment "AT_C54E77"

title_cursor_code:                      ; $C5:4E77, for the gap below

; title_selection_cursor: set-up. level_number 0; demo_index and
; nine_lives_flag reset unless the title follows one of the scenes $33-$36;
; the cursor's fields (x from entry 0's text, y $87, index 0, timers) and
; its animation; then the first slide-wait test.
        .a16
        .i16
title_selection_cursor_TK:
        sep #$20
        lda #$00
        sta level_number
        lda previous_scene
        cmp #$33
        beq @keep
        cmp #$34
        beq @keep
        cmp #$35
        beq @keep
        cmp #$36
        beq @keep
        lda #$FF                        ; the next demo takes the list's first entry
        sta demo_index
        stz nine_lives_flag
@keep:  rep #$20
        lda #cursor_params
        sta obj_sprite_params,x
        lda #cursor_attr
        sta obj_attr,x
        lda #cursor_start_y
        sta obj_y_pixel,x
        lda #$0000
        sta cursor_index,x
        sta cursor_idle_timer,x
        lda #first_show_frames
        sta cursor_show_timer,x
        sec
        lda f:title_menu_items+2        ; entry 0's x
        sbc #cursor_x_offset
        sta obj_x_pixel,x
        lda #.loword(cursor_animation)
        sta far_ptr_50
        sep #$20
        phk
        pla
        sta far_ptr_50+2
        jsl start_animation_TK          ; @mx M0X0
        rep #$20
        lda #.loword(bank_C5_4EDC)
        sta obj_handler,x
        sep #$20
        lda #^bank_C5_4EDC
        sta obj_handler+2,x

; bank_C5_4EDC: the slide wait, cursor hidden. When title_slide_pos_b is
; 0: on the first title since power-on title_seen_flag is raised and the
; first-show wait follows; otherwise the menu loop is next.
        .a16
        .i16
bank_C5_4EDC:
        rep #$20
        inc cursor_idle_timer,x         ; replaced before the menu reads it
        lda title_slide_pos_b
        beq @slid
        jml bank_C5_4E49
@slid:  sep #$20
        lda title_seen_flag
        bne title_menu_ready
        inc title_seen_flag
        rep #$20
        lda #.loword(bank_C5_4F01)
        sta obj_handler,x
        sep #$20
        lda #^bank_C5_4F01
        sta obj_handler+2,x
        rtl

; bank_C5_4F01: the first-show wait, 256 runs, cursor hidden.
        .a16
        .i16
bank_C5_4F01:
        rep #$20
        inc cursor_idle_timer,x
        dec cursor_show_timer,x
        beq title_menu_ready
        jml bank_C5_4E49

; $C5:4F0D: the idle timer starts and the menu loop is next.
title_menu_ready:
        rep #$20
        lda #idle_frames
        sta cursor_idle_timer,x
        lda #.loword(bank_C5_4F22)
        sta obj_handler,x
        sep #$20
        lda #^bank_C5_4F22
        sta obj_handler+2,x
        rtl

        .res $C54F22 - $C54E77 - (* - title_cursor_code)

; bank_C5_4F22: the menu loop before the first press. The first newly
; pressed high-byte button of any player adds the bonus to the idle timer
; and makes $C5:4F42 the handler (so it is added once); the loop proper
; follows in the same run, with the accumulator as wide as that left it.
        .a16
        .i16
bank_C5_4F22:
        jsl any_player_button_pressed_high_TK
        rep #$20
        and #$00FF
        bne @pressed
        bra title_menu_loop
@pressed:
        clc
        lda cursor_idle_timer,x
        adc #first_press_bonus
        sta cursor_idle_timer,x
        lda #.loword(title_menu_loop)
        sta obj_handler,x
        sep #$20
        lda #^title_menu_loop
        sta obj_handler+2,x

; $C5:4F42: the menu loop proper. Cursor drawn, rng_seed + 1, idle timer
; - 1 (0: the attract demo); then the sound-test combination (Right alone
; among Start, Up, Down, Left, Right in player 4's held high byte, and
; Start held by player 1); then Start (chooses), Select or Down (next
; entry), Up (previous entry).
title_menu_loop:
        jsl render_sprite_animated_TK   ; @mx M0X0
        rep #$20
        inc rng_seed
        dec cursor_idle_timer,x
        bne @awake
        jml enter_demo_screen_TK
@awake: lda joypad_block+7              ; player 4's held high byte (and $0CF0)
        and #high_low_five
        cmp #high_right
        bne @pressed
        lda joypad_block+1              ; player 1's held high byte (and $0CEA)
        and #high_start
        beq @pressed
        jml enter_sound_test_TK
@pressed:
        jsl any_player_button_pressed_high_TK
        rep #$20
        bit #high_start
        beq @move
        jml handle_title_start_button_TK
@move:  bit #high_select_up_down
        beq @done
        bit #high_select_down
        beq @up
        lda cursor_index,x              ; next entry, after 2 entry 0
        inc a
        cmp #$0003
        bne @set
        lda #$0000
        bra @set
@up:    lda cursor_index,x              ; previous entry, before 0 entry 2
        dec a
        bpl @set
        lda #$0002
@set:   sta cursor_index,x
        lda #.loword(title_menu_items+4)
        sta new_object_handler          ; long pointer to entry 0's y
        sep #$20
        lda #^title_menu_items
        sta new_object_handler+2
        rep #$20
        lda cursor_index,x
        asl a
        asl a
        asl a
        tay
        sec
        lda [new_object_handler],y      ; the entry's y
        sbc #$0003
        sta obj_y_pixel,x
        ldy #$0000
        jsl play_sound_TK               ; @mx M0X0
@done:  rtl

.segment "AT_C54FBD"

; bank_C5_4FBD: after a choice: the cursor is only drawn.
        .a16
        .i16
bank_C5_4FBD:
        jsl render_sprite_animated_TK   ; @mx M0X0
        rtl
