; Stand-ins for four entries of the object core that the sprite and enemy
; routines run into or leave through, until the object core's own sources
; are in: three lone RTLs and the animation step, with bodies of their own so
; that the routines reaching them by a tail jump stay native. Remove this file
; when the object core's sources define these entries.

.p816
.smart +
.include "wram.inc"

.segment "AT_C631D6"
        .a16
        .i16
bank_C6_31D6:                           ; create_enemy_explosion's failure exit
        rtl

.segment "AT_C63455"
        .a8
        .i16
bank_C6_3455:                           ; end of the dying-enemy code and its blink
        rtl

.segment "AT_C7720B"
        .a16
        .i16
bank_C7_720B:                           ; create_crumble_sound_loop's failure exit
        rtl

.segment "AT_C62731"

; bank_C6_2731: one animation step of object X, frozen while any of
; game_state_flags $C1 is set. Returns with a 16-bit accumulator and the
; carry set when the animation wrapped to frame 0; when the frame changed,
; far_ptr_50 is its record and Y = 3.
        .a8
        .i16
bank_C6_2731:
        lda a:game_state_flags
        and #$C1
        bne @stay
        lda obj_anim_timer,x
        dec a
        beq @advance
        sta obj_anim_timer,x
@stay:  clc
        rep #$20
        rtl
        .a8
@advance:
        lda obj_anim_index,x
        inc a
        cmp obj_anim_count,x
        bcc @next
        stz obj_anim_index,x            ; back to frame 0
        lda obj_anim_frames,x
        sta far_ptr_50
        lda obj_anim_frames+1,x
        sta far_ptr_50+1
        lda obj_anim_frames+2,x
        sta far_ptr_50+2
        ldy #$0003
        lda [far_ptr_50],y
        sta obj_anim_timer,x
        sec
        rep #$20
        rtl
        .a8
@next:  sta obj_anim_index,x
        asl a
        asl a
        clc
        adc obj_anim_frames,x
        sta far_ptr_50
        lda obj_anim_frames+1,x
        adc #$00
        sta far_ptr_50+1
        lda obj_anim_frames+2,x
        sta far_ptr_50+2
        ldy #$0003
        lda [far_ptr_50],y
        sta obj_anim_timer,x
        clc
        rep #$20
        rtl
