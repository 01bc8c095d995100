; The cut-scene screen: the cut-scene actor (one animated sprite at a fixed
; place; after level $68 an alternative sequence with its own song, a timed
; first animation, a second one and the crumble sound) and the screen timer
; that ends the screen after its length, or on Start once 128 frames passed.

.p816
.smart +
.include "wram.inc"

; Routines of other areas; the object services return with a 16-bit
; accumulator.
create_object             = $C60A57     ; create_object_TK
delete_object             = $C60B0B     ; delete_object_TK
start_animation           = $C62814     ; start_animation_TK
render_sprite_animated    = $C62576     ; render_sprite_animated_TK
create_crumble_sound_loop = $C7724D     ; create_crumble_sound_loop_TK
play_music                = $C3002C     ; play_music_TK: song in Y
fade_out_music            = $C30058     ; fade_out_music_TK
any_player_button_pressed_high = $C5395A ; returns with an 8-bit accumulator

; Animation scripts of the actor (cartridge data, bank $C5 like the code).
actor_animation           = $C519CC     ; the ordinary sequence
actor_first_animation     = $C51A17     ; alternative sequence, first
actor_second_animation    = $C519D1     ; alternative sequence, second
cutscene_song             = $001B

.segment "AT_C56E91"

; bank_C5_6E91: a lone return, the failure exit of sub_C573EA.
        .a16
        .i16
bank_C5_6E91:
        rtl

.segment "AT_C573EA"

; sub_C573EA: creates the cut-scene actor (first handler sub_C57409, order
; $80). Returns with a 16-bit accumulator, Y and the carry as create_object
; left them: carry clear and Y = the actor, or carry set and Y = $1C40.
        .a16
        .i16
sub_C573EA_TK:
        sep #$20
        lda #<sub_C57409_TK
        sta new_object_handler
        lda #>sub_C57409_TK
        sta new_object_handler+1
        lda #^sub_C57409_TK
        sta new_object_handler+2
        lda #$80
        sta new_object_order
        jsl create_object               ; @mx M0X0
        rep #$20
        bcs @full
        rtl
@full:  jml bank_C5_6E91                ; no free slot

; sub_C57409: the actor's first frame (X = its record). Sets its sprite bytes,
; attribute and place, starts its animation, and either hands over to the
; steady handler bank_C5_7444 (drawing at once) or, after level $68, starts
; the alternative sequence.
        .a16
        .i16
sub_C57409_TK:
        rep #$20
        lda #$0C30
        sta obj_sprite_params,x
        lda #$0008
        sta obj_attr,x
        lda #$007C
        sta obj_x_pixel,x
        lda #$0059
        sta obj_y_pixel,x
        lda #.loword(actor_animation)
        sta far_ptr_50
        sep #$20
        phk
        pla
        sta far_ptr_50+2
        jsl start_animation
        sep #$20
        lda previous_level
        cmp #$68
        beq actor_alternative
        rep #$20
        lda #.loword(bank_C5_7444)
        sta obj_handler,x
        sep #$20
        lda #^bank_C5_7444
        sta obj_handler+2,x
        ; runs into the steady handler's code with the 8-bit accumulator

; bank_C5_7444: the actor's steady handler: draws it animated.
bank_C5_7444:
        jsl render_sprite_animated
        rtl

actor_alternative:
        .a8
        ldy #cutscene_song
        jsl play_music
        rep #$20
        lda #$0180
        sta cutscene_first_frames,x
        lda #.loword(actor_first_animation)
        sta far_ptr_50
        sep #$20
        phk
        pla
        sta far_ptr_50+2
        jsl start_animation
        rep #$20
        lda #.loword(actor_countdown)
        sta obj_handler,x
        sep #$20
        lda #^actor_countdown
        sta obj_handler+2,x
        ; runs into the countdown handler's code

; The alternative sequence's handler of every later frame (the cartridge's
; code runs it then): counts the first animation's frames; at 0 starts the
; second animation, hands over to the handler after it and creates the
; crumble-sound object; draws the actor every frame.
actor_countdown:
        rep #$20
        dec cutscene_first_frames,x
        bne @draw
        lda #.loword(actor_second_animation)
        sta far_ptr_50
        sep #$20
        phk
        pla
        sta far_ptr_50+2
        jsl start_animation
        rep #$20
        lda #.loword(actor_crumbling)
        sta obj_handler,x
        sep #$20
        lda #^actor_crumbling
        sta obj_handler+2,x
        rep #$20
        lda #$0090
        sta arg_words
        jsl create_crumble_sound_loop
@draw:  jsl render_sprite_animated
        rtl
actor_crumbling:                        ; the next handler (cartridge code)

        .assert actor_countdown = $C57473, error, "the countdown handler moved"
        .assert actor_crumbling = $C574A5, error, "the crumbling handler moved"

.segment "AT_C5767D"

; bank_C5_767D: the screen timer (X = its record). Counts the frame; at the
; screen's length, or on a newly pressed Start from the 128th frame on (not
; for the length $0500), asks for the scene after the one shown before the
; cut-scene, deletes itself and fades the music out.
        .a16
        .i16
bank_C5_767D:
        rep #$20
        lda screen_timer_length,x
        inc screen_timer_count,x
        cmp screen_timer_count,x
        beq @end
        cmp #$0500
        beq @return                     ; only the count ends such a screen
        lda screen_timer_count,x
        cmp #$0080
        bcc @return
        jsl any_player_button_pressed_high ; @mx M1X0
        sep #$20
        and #$10                        ; Start
        bne @end
@return:
        rtl
@end:   sep #$20
        lda previous_scene
        cmp #$31
        bne @next
        lda #$FF
@next:  inc a
        sta next_scene
        jsl delete_object               ; @mx M0X0
        jsl fade_out_music
        rtl
