; The players' scores (banks $C4 and $C6): eight packed BCD digits in the
; player record, added to in decimal mode and held at 99,999,999; their
; digits drawn into the HUD without leading zeros; and the extra lives the
; score has reached, the threshold doubling with each award.

.p816
.smart +
.include "wram.inc"

locret               = $C41C88  ; the shared exit: the 16-bit accumulator again, and RTL
draw_number_of_lives = $C41AA7  ; the lives digit of the player record in X
play_sound           = $C30042  ; sound number in Y
hud_digit_tiles      = $C41C8B  ; 10 words: upper tile word of each digit 0-9
score_hi             = player_score      ; +$1A: digits 1-4
score_lo             = player_score + 2  ; +$1C: digits 5-8
threshold_hi         = aux_record_offset + aux_next_extra_life_score      ; +$11A
threshold_lo         = aux_record_offset + aux_next_extra_life_score + 2  ; +$11C
amount_lo            = arg_words         ; dp $40
amount_hi            = arg_words + 2     ; dp $42
leading_zero         = arg_words + 4     ; dp $44: 1 while only leading zeros have come
left_score_place     = $004C    ; HUD offset of player number 0's first digit (row 1, column 6)
right_score_place    = $006E    ; every other player number (row 1, column 23)
lower_half_tile      = $0010
hud_row              = $40
extra_life_sound     = $0003
threshold_cap_hi     = $1000    ; 10,000,000

; One digit: A holds 2 x the digit, Z set when it is 0. A leading zero is
; skipped; otherwise the digit's two tile words are written at Y. Y then
; moves to the next digit's place.
.macro draw_digit
.local skip, write
        bne write
        lda leading_zero
        bne skip                        ; a leading zero (A is 0 when it is not)
write:  stz leading_zero
        phx
        tax
        lda f:hud_digit_tiles,x
        plx
        sta bg3_tilemap_buffer,y
        clc
        adc #lower_half_tile
        sta bg3_tilemap_buffer+hud_row,y
skip:   iny
        iny
.endmacro

; The high digit of the byte at +offset of X, as 2 x digit.
.macro high_digit offset
        lda a:offset,x
        and #$00F0
        lsr a
        lsr a
        lsr a
.endmacro

; The low digit of the byte at +offset of X, as 2 x digit.
.macro low_digit offset
        lda a:offset,x
        and #$000F
        asl a
.endmacro

.segment "AT_C41AD8"

; add_to_score_if_allowed: adds dp $42:$40 to the score of the player record
; in X, draws the score and awards the extra lives it has reached. Nothing in
; game mode 3, for an inactive player or one the game controls. The body ends
; the extra-life loop once the threshold is held at 10,000,000, where this
; code goes on for ever (the check added to the loop below).
        .a16
        .i16
add_to_score_if_allowed_TK:
        sep #$20
        lda a:game_mode
        cmp #$03
        bne :+
        jml locret
:       lda a:player_active,x
        bne :+
        jml locret
:       lda a:player_game_controlled,x
        beq :+
        jml locret
:       ldy #left_score_place
        lda a:player_number,x
        beq :+
        ldy #right_score_place
:       rep #$20
        sed
        clc
        lda a:score_lo,x
        adc amount_lo
        sta a:score_lo,x
        lda a:score_hi,x
        adc amount_hi
        sta a:score_hi,x
        cld
        bcc :+
        lda #$9999                      ; 100,000,000 or more: held at 99,999,999
        sta a:score_lo,x
        lda #$9999
        sta a:score_hi,x
:       lda #$0001
        sta a:leading_zero
        high_digit score_hi+1
        draw_digit
        low_digit score_hi+1
        draw_digit
        high_digit score_hi
        draw_digit
        low_digit score_hi
        draw_digit
        high_digit score_lo+1
        draw_digit
        low_digit score_lo+1
        draw_digit
        high_digit score_lo
        draw_digit
        low_digit score_lo
        draw_digit
        .assert * = $C41C43, error, "the extra-life loop lies at $C4:1C43"

; The extra-life loop: one life for every threshold the score has passed.
@extra_life:
        rep #$20
        lda a:score_lo,x                ; score - threshold, as 32-bit numbers
        sec
        sbc a:threshold_lo,x
        lda a:score_hi,x
        sbc a:threshold_hi,x
        ; Reached, with the threshold held at 10,000,000: the cartridge's code
        ; goes on to award, double and hold the threshold again, and meets it
        ; again, for ever. The body leaves at the shared exit instead, without
        ; an award.
        ; @leave_if threshold_hi,x = threshold_cap_hi and threshold_lo,x = $0000 to locret
        bcc shared_exit                 ; below the threshold: done
        sed
        lda a:threshold_lo,x            ; the threshold doubled, in BCD
        clc
        adc a:threshold_lo,x
        sta a:threshold_lo,x
        lda a:threshold_hi,x
        adc a:threshold_hi,x
        sta a:threshold_hi,x
        cld
        jsl add_extra_life_TK
        lda a:threshold_lo,x            ; 10,000,000 or more: held there
        sec
        sbc #$0000
        lda a:threshold_hi,x
        sbc #threshold_cap_hi
        bcc @extra_life
        stz a:threshold_lo,x
        lda #threshold_cap_hi
        sta a:threshold_hi,x
        jmp @extra_life                 ; with a score of 10,000,000 or more: met again
shared_exit:                            ; locret, the next routine
        .assert * = locret, error, "the loop ends at the shared exit"

.segment "AT_C60E48"

; add_extra_life: one more life unless there are 9, the lives digit redrawn
; and sound 3. Returns in the widths play_sound leaves: 16-bit accumulator.
        .a16
        .i16
add_extra_life_TK:
        sep #$20
        lda a:player_lives,x
        cmp #$09
        beq :+
        inc a:player_lives,x
:       jsl draw_number_of_lives        ; @mx M0X0
        sep #$20                        ; the sound request of the 8-bit accumulator
        ldy #extra_life_sound
        jsl play_sound                  ; @mx M0X0
        rtl
