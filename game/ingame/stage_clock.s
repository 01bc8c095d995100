; The stage clock of game mode 3 (banks $C4 and $C5): minutes and seconds in
; packed BCD, stepped once every 60 frames of the tail sentinel; its three
; lower digits in the HUD; an object when it steps onto 1:00; at 0:00 the
; time-out, which creates a second object, hands the active, unhit players
; to their time-out handlers and stops the clock.

.p816
.smart +
.include "wram.inc"

handler_early_exit = $C30015    ; a bare RTL of the sound driver's code
create_object      = $C60A57    ; handler in new_object_handler, order in new_object_order
hud_digit_tiles    = $C41C8B    ; 10 words: upper tile word of each digit 0-9
human_time_out     = $C41992    ; handler of a human player when time runs out
computer_time_out  = $C430B6    ; handler of a player that the game controls
one_minute_object  = $C53B7C    ; handler of the object made at 1:00
time_out_object    = $C53C16    ; handler of the object made at 0:00
clock_frames       = sentinel_count ; the tail sentinel's frames 0-59
frames_per_second  = 60
lower_half_tile    = $0010      ; the lower half's tile word is the upper one + $10
hud_row            = $40
seconds_units_place = $62       ; HUD offsets (row 1; the lower halves in row 2)
seconds_tens_place = $60
minutes_place      = $5C
new_object_order_at_clock = $80
player_record_end  = player_records + 4 * object_slot_size

.segment "AT_C40769"

; sub_C40769: the time-out. The sentinel's handler becomes the RTL at the end
; of this routine, so the clock never runs again.
        .a16
        .i16
sub_C40769_TK:
        rep #$20
        lda #.loword(clock_stopped)
        sta a:obj_handler,x
        sep #$20
        lda #^clock_stopped
        sta a:obj_handler+2,x
        cld
        .assert * = $C40779, error, "the time-out's object is made from $C4:0779"
        jsl sub_C53BF7_TK
        rep #$20
        phx
        ldx #player_records
@player:
        lda a:player_active,x
        and #$00FF
        beq @next                       ; not in play
        lda a:player_hit_flag,x
        bit #$0001
        bne @next                       ; already hit
        lda a:player_game_controlled,x
        bit #$0001
        beq @human
        lda #.loword(computer_time_out)
        sta a:obj_handler,x
        sep #$20
        lda #^computer_time_out
        sta a:obj_handler+2,x
        bra @next
@human:
        .a16
        lda #.loword(human_time_out)
        sta a:obj_handler,x
        sep #$20
        lda #^human_time_out
        sta a:obj_handler+2,x
@next:
        rep #$20
        txa
        clc
        adc #object_slot_size
        tax
        cpx #player_record_end
        beq @done
        jmp @player
@done:
        plx
clock_stopped:
        rtl
        .assert * = $C407C9, error, "the clock follows the time-out"

; sub_C407C9: the clock, entered with the 8-bit accumulator.
        .a8
        .i16
sub_C407C9_TK:
        sep #$20
        lda a:game_state_flags
        bit #$90
        beq :+
        jml handler_early_exit          ; nothing at all
:       bit #$41
        beq :+
        .assert * = $C407DA, error, "the paused clock is redrawn from $C4:07DA"
        jml sub_C40816_TK               ; held: redrawn, not counted
:       sep #$20
        lda a:game_state_flags
        bit #$0C
        beq :+
        .assert * = $C407E7, error, "the held clock is redrawn from $C4:07E7"
        jml sub_C40816_TK
:       rep #$20
        inc a:clock_frames,x
        lda a:clock_frames,x
        cmp #frames_per_second
        beq :+
        .assert * = $C407F8, error, "a frame without a step leaves from $C4:07F8"
        jml bank_C4_0887                ; nothing drawn on such a frame
:       stz a:clock_frames,x
        sed
        lda a:stage_clock
        sec
        sbc #$0001                      ; BCD on all four digits: 5:00 -> 4:99
        sta a:stage_clock
        cld
        sep #$20
        cmp #$60
        bcc sub_C40816_TK
        lda #$59                        ; 4:99 -> 4:59
        sta a:stage_clock

; sub_C40816: the redraw of the three lower digits, then the checks.
sub_C40816_TK:
        rep #$20
        phx
        lda a:stage_clock
        and #$000F
        asl a
        tax
        lda f:hud_digit_tiles,x
        sta bg3_tilemap_buffer+seconds_units_place
        clc
        adc #lower_half_tile
        sta bg3_tilemap_buffer+seconds_units_place+hud_row
        lda a:stage_clock
        and #$00F0
        lsr a
        lsr a
        lsr a
        tax
        lda f:hud_digit_tiles,x
        sta bg3_tilemap_buffer+seconds_tens_place
        clc
        adc #lower_half_tile
        sta bg3_tilemap_buffer+seconds_tens_place+hud_row
        lda a:stage_clock+1
        and #$000F
        asl a
        tax
        lda f:hud_digit_tiles,x
        sta bg3_tilemap_buffer+minutes_place
        clc
        adc #lower_half_tile
        sta bg3_tilemap_buffer+minutes_place+hud_row
        plx
        sep #$20
        lda a:game_state_flags
        bit #$90
        beq :+
        jml handler_early_exit
:       bit #$41
        beq :+
        .assert * = $C4086F, error, "the paused redraw leaves from $C4:086F"
        jml bank_C4_0887
:       rep #$20
        lda a:stage_clock
        bne :+
        .assert * = $C4087A, error, "the time-out is entered from $C4:087A"
        jml sub_C40769_TK
:       cmp #$0100
        bne bank_C4_0887
        .assert * = $C40883, error, "the 1:00 object is made from $C4:0883"
        jsl sub_C53B5D_TK

; bank_C4_0887: the return that ends the clock.
bank_C4_0887:
        rtl

.segment "AT_C53B5D"

; sub_C53B5D: the object of 1:00, at order $80.
        .a16
        .i16
sub_C53B5D_TK:
        sep #$20
        lda #<one_minute_object
        sta new_object_handler
        lda #>one_minute_object
        sta new_object_handler+1
        lda #^one_minute_object
        sta new_object_handler+2
        lda #new_object_order_at_clock
        sta new_object_order
        jsl create_object
        rep #$20
        bcs :+
        rtl
:       jml sub_C55264_TK               ; no slot was free
        .assert * = one_minute_object, error, "the 1:00 object's handler follows its creator"

.segment "AT_C53BF7"

; sub_C53BF7: the object of the time-out, at order $80.
        .a8
        .i16
sub_C53BF7_TK:
        sep #$20
        lda #<time_out_object
        sta new_object_handler
        lda #>time_out_object
        sta new_object_handler+1
        lda #^time_out_object
        sta new_object_handler+2
        lda #new_object_order_at_clock
        sta new_object_order
        jsl create_object
        rep #$20
        bcs :+
        rtl
:       jml sub_C55264_TK
        .assert * = time_out_object, error, "the time-out object's handler follows its creator"

.segment "AT_C55264"

; sub_C55264: an object could not be made: count it in the low word of
; far_ptr_50, and return to the creator's caller.
        .a16
        .i16
sub_C55264_TK:
        inc far_ptr_50
        rtl
