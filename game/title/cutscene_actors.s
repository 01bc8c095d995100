; Scripted cut-scene actors: an actor plays an actor_script of 32-byte records
; (start place, hidden frames, shown frames, then a walk to the target or a
; stand), then takes the last target and a final pose, is deleted, or after
; level $68 goes to one of two ending handlers. Player actors (sprite byte
; +$0F = 0) belong to player 1 or 2, vanish when that player is absent and
; are shifted 8 pixels apart when two players play.

.p816
.smart +
.include "wram.inc"

; Routines of the object area; each returns with a 16-bit accumulator.
delete_object          = $C60B0B        ; delete_object_TK
render_sprite          = $C6256D        ; render_sprite_TK
render_sprite_animated = $C62576        ; render_sprite_animated_TK
start_animation        = $C62814        ; start_animation_TK

; The endings after level $68 (cartridge code).
player_ending_handler  = $C57D02
other_ending_handler   = $C57DF7

; Hardware divider: dividend low/high, divisor (starts the division), quotient.
divide_dividend_lo     = $4204
divide_dividend_hi     = $4205
divide_divisor         = $4206
divide_quotient        = $4214

; Fills the bytes up to pc24 addr of the segment that starts at sub_C57B47
; (code of the cartridge's own that no routine here reaches).
.macro pad_to addr
        .res (addr - $C57B47) - (* - sub_C57B47_TK), $00
.endmacro

.segment "AT_C57ABF"

; sub_C57ABF: the player check (X = the actor). A player actor whose player
; is absent is deleted (the caller goes on with the released record); with
; more or fewer than one player in play and not after level $68 it is moved
; 8 pixels: player 1's actor right, player 2's left.
        .a16
        .i16
sub_C57ABF_TK:
        rep #$20
        stz actor_check_cleared,x
        lda obj_sprite_params,x
        and #$FF00                      ; +$0F
        bne @return                     ; not a player actor
        lda #$FFF8
        sta actor_shift
        lda #player_records + $40       ; player 2
        sta actor_player_ptr
        lda obj_attr,x
        and #$00FF
        bne @check
        lda #$0008
        sta actor_shift
        lda #player_records             ; player 1
        sta actor_player_ptr
@check: ldy #player_active
        lda (actor_player_ptr),y
        and #$00FF
        bne @present
        jmp sub_C57CBE_TK               ; absent: the actor goes
@present:
        lda players_in_play
        and #$00FF
        cmp #$0001
        beq @return
        lda previous_level
        and #$00FF
        cmp #$0068
        beq @return
        clc
        lda obj_x_pixel,x
        adc actor_shift
        sta obj_x_pixel,x
@return:
        rtl

.segment "AT_C57B47"

; sub_C57B47: the record start (X = the actor): copies the current record
; into the actor, starts the animation of code 4, makes the player check and
; runs the hidden phase, then in the same frame whatever phases follow.
        .a16
        .i16
sub_C57B47_TK:
        rep #$20
        lda actor_script_ptr,x
        sta far_ptr_50
        lda actor_script_ptr+1,x
        sta far_ptr_50+1
        lda #$0030
        sta obj_sprite_params,x
        ldy #script_sprite_byte
        lda [far_ptr_50],y
        sta obj_sprite_params+1,x
        ldy #script_attr
        lda [far_ptr_50],y
        sta obj_attr,x
        lda #$0000
        sta obj_x,x
        sta obj_y,x
        ldy #script_start_x
        lda [far_ptr_50],y
        sta obj_x_pixel,x
        ldy #script_start_y
        lda [far_ptr_50],y
        sta obj_y_pixel,x
        ldy #script_anim_table
        lda [far_ptr_50],y
        sta actor_anim_table,x
        ldy #script_anim_bank
        lda [far_ptr_50],y
        sta actor_anim_bank,x
        ldy #script_hidden
        lda [far_ptr_50],y
        sta actor_hidden_frames,x
        ldy #script_shown
        lda [far_ptr_50],y
        sta actor_shown_frames,x
        ldy #script_motion
        lda [far_ptr_50],y
        sta actor_motion_frames,x
        ldy #script_continuation
        lda [far_ptr_50],y
        sta actor_continuation,x
        lda #$0000
        sta actor_blink_count,x
        lda #$0004                      ; facing down
        sta actor_direction
        jsl sub_C57F9F_TK
        jsl sub_C57ABF_TK
        lda #.loword(actor_hidden)
        sta obj_handler,x
        sep #$20
        lda #^actor_hidden
        sta obj_handler+2,x
        rep #$20

; The hidden phase, the handler of its later frames (the cartridge's code
; runs it then): not drawn until the counter goes negative.
actor_hidden:
        rep #$20
        dec actor_hidden_frames,x
        bmi @shown
        jml bank_C5_7C52
@shown: lda #.loword(actor_shown)
        sta obj_handler,x
        sep #$20
        lda #^actor_shown
        sta obj_handler+2,x
        rep #$20

; The shown phase (also the cartridge's handler of its later frames): drawn
; animated in place until the counter goes negative; then the walk's
; velocities and facing, unless the record stands.
actor_shown:
        rep #$20
        dec actor_shown_frames,x
        bmi @motion
        jml bank_C5_7C4E
@motion:
        lda actor_script_ptr,x
        sta far_ptr_50
        lda actor_script_ptr+1,x
        sta far_ptr_50+1
        ldy #script_flags
        lda [far_ptr_50],y
        and #$0002
        bne @stand
        jsl sub_C57EF3_TK
@stand: lda #.loword(bank_C5_7C06)
        sta obj_handler,x
        sep #$20
        lda #^bank_C5_7C06
        sta obj_handler+2,x
        rep #$20

; bank_C5_7C06: the motion phase, every frame: walks (adds the velocities to
; the sub-pixel words) or stands for the motion frames; then the next record
; starts in the same frame, or the script ends.
bank_C5_7C06:
        rep #$20
        lda actor_script_ptr,x
        sta far_ptr_50
        lda actor_script_ptr+1,x
        sta far_ptr_50+1
        ldy #script_flags
        lda [far_ptr_50],y
        and #$0002
        bne @stand
        clc
        lda obj_x,x
        adc actor_x_velocity,x
        sta obj_x,x
        clc
        lda obj_y,x
        adc actor_y_velocity,x
        sta obj_y,x
        dec actor_motion_frames,x
        bne bank_C5_7C4E
        bra @record_end
@stand: dec actor_motion_frames,x
        bne bank_C5_7C9C
@record_end:
        dec actor_continuation,x
        bmi script_end
        lda actor_script_ptr,x
        clc
        adc #script_record_size         ; the bank byte stays
        sta actor_script_ptr,x
        jml sub_C57B47_TK

        .assert actor_hidden = $C57BC2, error, "the hidden phase moved"
        .assert actor_shown = $C57BD9, error, "the shown phase moved"
        .assert bank_C5_7C06 = $C57C06, error, "the motion phase moved"

        pad_to $C57C4E

; bank_C5_7C4E: draws the actor animated and returns through bank_C5_7C52,
; the lone return that the phases not drawing use.
        .a16
        .i16
bank_C5_7C4E:
        jsl render_sprite_animated
bank_C5_7C52:
        rtl

        pad_to $C57C5D

; The end of the script: the actor takes the last record's target, is
; checked once more and then handed to an ending after level $68, deleted,
; or put in its final pose.
        .a16
        .i16
script_end:
        rep #$20
        ldy #script_target_x
        lda [far_ptr_50],y
        sta obj_x_pixel,x
        ldy #script_target_y
        lda [far_ptr_50],y
        sta obj_y_pixel,x
        jsl sub_C57ABF_TK
        lda previous_level
        and #$00FF
        cmp #$0068
        beq ending_after_level_68
        ldy #script_flags
        lda [far_ptr_50],y
        and #$0001
        bne sub_C57CBE_TK
        lda #$0004                      ; facing down
        sta actor_direction
        jsl sub_C57F9F_TK
        lda #.loword(bank_C5_7C9C)
        sta obj_handler,x
        sep #$20
        lda #^bank_C5_7C9C
        sta obj_handler+2,x
        rep #$20

; bank_C5_7C9C: the final pose, every frame (also the standing phase's
; drawing): drawn frozen, or with the blink flag only while bit 5 of the
; counter is set after its increment.
bank_C5_7C9C:
        rep #$20
        lda actor_script_ptr,x
        sta far_ptr_50
        lda actor_script_ptr+1,x
        sta far_ptr_50+1
        ldy #script_flags
        lda [far_ptr_50],y
        and #$0004
        beq @draw
        inc actor_blink_count,x
        lda actor_blink_count,x
        and #$0020
        beq bank_C5_7C52
@draw:  jsl render_sprite
        rtl

; sub_C57CBE: deletes the actor and returns.
sub_C57CBE_TK:
        jsl delete_object
        rtl

; After level $68: the player actors' ending, or the others'; drawn once
; here, the cartridge's handler runs from the next frame on.
ending_after_level_68:
        lda obj_sprite_params,x
        and #$FF00                      ; +$0F
        bne @other
        lda #.loword(player_ending_handler)
        bra @store
@other: lda #.loword(other_ending_handler)
@store: sta obj_handler,x
        sep #$20
        lda #^player_ending_handler
        sta obj_handler+2,x
        jsl render_sprite
        rtl

        .assert bank_C5_7C9C = $C57C9C, error, "the final pose moved"
        .assert sub_C57CBE_TK = $C57CBE, error, "the delete tail moved"

.segment "AT_C57EF3"

; sub_C57EF3: the walk's velocities (1/256 pixel a frame) from the record's
; distances and the motion frames, and the facing: the larger velocity as
; unsigned numbers picks right (1) or left (2), else down (4) or up (8).
        .a16
        .i16
sub_C57EF3_TK:
        rep #$20
        lda actor_script_ptr,x
        sta far_ptr_50
        lda actor_script_ptr+1,x
        sta far_ptr_50+1
        ldy #script_target_x
        lda [far_ptr_50],y
        sec
        ldy #script_start_x
        sbc [far_ptr_50],y
        sta actor_distance
        jsl sub_C57F51_TK
        lda actor_distance
        sta actor_x_velocity,x
        ldy #script_target_y
        lda [far_ptr_50],y
        sec
        ldy #script_start_y
        sbc [far_ptr_50],y
        sta actor_distance
        jsl sub_C57F51_TK
        lda actor_distance
        sta actor_y_velocity,x
        lda actor_x_velocity,x
        sec
        sbc actor_y_velocity,x
        bcc @vertical
        lda actor_x_velocity,x
        bmi @left
        lda #$0001
        bra @face
@left:  lda #$0002
        bra @face
@vertical:
        lda actor_y_velocity,x
        bmi @up
        lda #$0004
        bra @face
@up:    lda #$0008
@face:  sta actor_direction
        jsl sub_C57F9F_TK
        rtl

.segment "AT_C57F51"

; sub_C57F51: dp $40 := dp $40 * 256 / (+$34 low byte), signed, with the
; console's divider: the dividend is the distance's low byte magnitude times
; 256 plus the byte at $0000; the quotient is negated when the word dp $44
; is not 0.
        .a16
        .i16
sub_C57F51_TK:
        sep #$20
        stz actor_divide_sign
        lda actor_distance+1
        bmi @negative
        lda $00
        sta divide_dividend_lo
        lda actor_distance
        sta divide_dividend_hi
        bra @divide
@negative:
        lda actor_distance
        eor #$FF
        inc a
        sta divide_dividend_hi
        lda $00
        sta divide_dividend_lo
        lda #$01
        sta actor_divide_sign
@divide:
        lda actor_motion_frames,x
        sta divide_divisor
        rep #$20
        nop                             ; the divider's time
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        lda divide_quotient
        sta actor_distance
        lda actor_divide_sign
        beq @done
        lda actor_distance
        eor #$FFFF
        inc a
        sta actor_distance
@done:  rtl

; sub_C57F9F: starts the animation of entry dp $40 (a direction code) of the
; actor's animation table.
        .a16
        .i16
sub_C57F9F_TK:
        rep #$20
        lda actor_anim_bank,x
        sta far_ptr_50+2
        lda actor_direction
        and #$00FF
        asl a
        clc
        adc actor_anim_table,x
        sta far_ptr_50
        lda [far_ptr_50]
        sta far_ptr_50
        jsl start_animation
        rtl

        .assert sub_C57F9F_TK = $C57F9F, error, "the animation start moved"
