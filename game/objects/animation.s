; Animation scripts: start_animation attaches a script to an object and
; makes its first frame current; the animation step (the tail of
; load_animation_frame) counts the frame timer down and moves to the next
; frame, wrapping to frame 0 after the last.
;
; An AnimationScript is a frame count byte followed by 4-byte AnimationFrames
; (24-bit address of the frame's sprite pieces, then its duration in steps,
; 0 counting as 256). The object keeps the address of frame 0's record at
; +$08-$0A, the count at +$0B, the current frame at +$0C and the steps left
; at +$0D.

.p816
.smart +
.include "wram.inc"

.segment "AT_C62731"

; bank_C6_2731: one animation step of object X. Frozen while any of
; game_state_flags $C1 is set. Returns with a 16-bit accumulator and the
; carry set when the animation wrapped back to frame 0; when the frame
; changed, far_ptr_50 is the new frame's record and Y = 3. The record of
; frame k lies at +$08-$09 + (4k AND $FF) in bank +$0A.
        .a8
        .i16
bank_C6_2731:
        lda game_state_flags
        and #$C1
        bne @stay
        lda obj_anim_timer,x
        dec a
        beq @advance
        sta obj_anim_timer,x            ; the frame stays
@stay:  clc
        rep #$20
        rtl
        .a8
@advance:
        lda obj_anim_index,x
        inc a
        cmp obj_anim_count,x
        bcc @next
        stz obj_anim_index,x            ; past the last frame: back to frame 0
        lda obj_anim_frames,x
        sta far_ptr_50
        lda obj_anim_frames+1,x
        sta far_ptr_50+1
        lda obj_anim_frames+2,x
        sta far_ptr_50+2
        ldy #$0003
        lda [far_ptr_50],y
        sta obj_anim_timer,x            ; frame 0's duration
        sec
        rep #$20
        rtl
        .a8
@next:  sta obj_anim_index,x
        asl a
        asl a                           ; 4 x index, in 8 bits
        clc
        adc obj_anim_frames,x
        sta far_ptr_50
        lda obj_anim_frames+1,x
        adc #$00                        ; the carry reaches the middle byte only
        sta far_ptr_50+1
        lda obj_anim_frames+2,x
        sta far_ptr_50+2
        ldy #$0003
        lda [far_ptr_50],y
        sta obj_anim_timer,x            ; the new frame's duration
        clc
        rep #$20
        rtl

.segment "AT_C62814"

; start_animation: object X takes the AnimationScript at far_ptr_50. Returns
; with a 16-bit accumulator (frame 0's duration in its low byte), Y = 3 and
; far_ptr_50 = frame 0's record (its address word + 1, the bank byte kept);
; X, the carry and the overflow flag as on entry.
        .i16
start_animation_TK:
        sep #$20
        lda [far_ptr_50]
        sta obj_anim_count,x
        stz obj_anim_index,x
        rep #$20
        inc far_ptr_50                  ; frame 0's record
        lda far_ptr_50
        sta obj_anim_frames,x
        sep #$20
        lda far_ptr_50+2
        sta obj_anim_frames+2,x
        ldy #$0003
        lda [far_ptr_50],y
        sta obj_anim_timer,x
        rep #$20
        rtl
