; Pause (bank $C6): the handler of the pause object, once a frame with X =
; the object's record. Start or Select of a player in play toggles bit 6 of
; game_state_flags; a pause that begins plays sound $0E and scrolls the
; overlay (its text is in the BG3 tilemap) into view, play that resumes
; scrolls it back out. The vblank handler writes pause_bg3_scroll to the BG3
; vertical scroll.

.p816
.smart +
.include "wram.inc"

play_sound          = $C30042
paused_flag         = $40
idle_flags          = $98         ; the object does nothing while one is set
no_toggle_flag      = $04
pause_sound         = $0E
pause_buttons       = $30         ; Select and Start, high byte of a pad word
scroll_step         = $0005
scroll_open         = $0428
scroll_closed       = $03FF

.segment "AT_C60000"

; handle_pause: idles on a bit of $98; animates while the overlay moves;
; otherwise toggles the pause when a player asks for it.
        .a16
        .i16
handle_pause_TK:
        sep #$20
        lda game_state_flags
        and #idle_flags
        bne bank_C6_0044
        lda pause_state,x
        bne animate_pause_TK            ; the overlay moves: no toggle
        jsl should_toggle_pause_TK
        bcc bank_C6_0044
        lda game_state_flags
        eor #paused_flag
        sta game_state_flags
        and #paused_flag
        beq @resume
        ldy #pause_sound                ; the pause begins
        jsl play_sound                  ; @mx M0X0
        sep #$20
        lda #$01
        sta pause_state,x
        stz pause_state+1,x
        lda #<scroll_closed
        sta pause_scroll,x
        lda #>scroll_closed
        sta pause_scroll+1,x
        rtl
@resume:
        lda #$02                        ; play resumes: the overlay closes
        sta pause_state,x
        rtl
        .res 8                          ; bytes of the cartridge that no routine here reaches

; bank_C6_0044: the handler's return when there is nothing to do.
        .a8
        .i16
bank_C6_0044:
        .assert * = $C60044, error, "the handler's return"
        rtl

; animate_pause: one step of the overlay scroll, 5 a frame, up to $0428
; while it opens, down to $03FF while it closes; at the end the state word
; is cleared. pause_bg3_scroll gets the value. Returns with the 16-bit
; accumulator.
        .a8
        .i16
animate_pause_TK:
        .assert * = $C60045, error, "the scroll step"
        rep #$20
        lda pause_state,x
        lsr a
        bcc @close
        lda pause_scroll,x
        clc
        adc #scroll_step
        sta pause_scroll,x
        cmp #scroll_open
        bcc @show
        lda #scroll_open
        sta pause_scroll,x
        stz pause_state,x
        bra @show
@close: lda pause_scroll,x
        sec
        sbc #scroll_step
        sta pause_scroll,x
        cmp #scroll_closed
        bcs @show
        lda #scroll_closed
        sta pause_scroll,x
        stz pause_state,x
@show:  lda pause_scroll,x
        sta pause_bg3_scroll
        rtl
        .res 5                          ; bytes of the cartridge that no routine here reaches

; should_toggle_pause: the carry set when a toggle is asked for now: not
; refused by game_state_flags bit 2, game mode 2 or 3, not scenes $34-$36,
; and a player slot in play (+$07 or else +$04 non-zero) whose newly
; pressed buttons hold Start or Select; the lowest such slot answers. dp $40
; counts the slots passed over (4 when none asked). Returns with the 8-bit
; accumulator.
        .a8
        .i16
should_toggle_pause_TK:
        .assert * = $C60081, error, "the toggle test"
        sep #$20
        lda game_state_flags
        and #no_toggle_flag
        bne @no
        lda game_mode
        cmp #$03
        beq @mode
        cmp #$02
        bne @no
@mode:  lda current_scene
        cmp #$34
        beq @no
        cmp #$35
        beq @no
        cmp #$36
        beq @no
        lda #$00                        ; both bytes: Y is made from A
        xba
        lda #$00
        sta pause_slots_passed
        tay
@slot:  lda player_records+7,y          ; the game controls this slot
        bne @takes
        lda player_records+4,y          ; in play
        beq @next
@takes: phy
        tya
        lsr a
        lsr a
        lsr a
        lsr a
        lsr a
        tay
        lda joypad_pressed+1,y          ; high byte of the slot's pad word
        ply
        and #pause_buttons
        beq @next
        sec
        rtl
@next:  inc pause_slots_passed
        tya
        clc
        adc #$40
        tay
        bne @slot
@no:    clc
        rtl
