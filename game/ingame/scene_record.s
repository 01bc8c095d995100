; The scene record's handlers (bank $C4): a new game, the per-frame watcher
; that ends play by game mode, lets a player join and switches scenes when
; next_scene differs from current_scene, the fade-out that follows a switch
; and ends in the scene reset, the fade-in that precedes the watcher, and
; the two small routines they use. Handlers without a routine of their own
; ($C4:6406, $C4:667D, $C4:6937) are the cartridge's code, run interpreted.

.p816
.smart +
.include "wram.inc"

stage_related_init = $C475ED      ; rebuilds the object pools; returns with the 8-bit accumulator
game_over_mode3    = $C46406      ; scene handler after a game-mode-3 ending
game_over_mode2    = $C4667D      ; scene handler after a game-mode-2 ending
scene_setup        = $C46937      ; the game's own set-up of the next scene
opening_scene      = $31
switch_flags       = $80          ; game_state_flags after a switch
hold_flags         = $41          ; game_state_flags bits that hold the watcher
ending_flag        = $04          ; game_state_flags bit: a game-mode-3 ending with a living player
fade_levels        = $0F
ending_timer       = $02A0        ; +$36 of the living player at a game-mode-3 ending
first_player       = player_records
players_end        = player_aux_records

.segment "AT_C4633F"

; sub_C4633F: a new game. The object pools and the players are set up, the
; opening scene requested and entered, and the scene reset follows.
        .a16
        .i16
sub_C4633F_TK:
        jsl stage_related_init          ; @mx M1X0
        jsl sub_C462BA_TK
        sep #$20
        lda #opening_scene
        sta next_scene
        sta current_scene
        lda #$00
        sta game_state_flags
        jml scene_reset

; sub_C46359: the watcher, once a frame while a scene runs (X = $0D00).
        .a16
        .i16
sub_C46359_TK:
        .assert * = $C46359, error, "the new game ends where the watcher starts"
        sep #$20
        lda game_state_flags
        bit #hold_flags
        bne null_versus_initializer_TK  ; held: nothing this frame
        lda current_scene               ; no game-mode-3 ending in scenes $34-$36
        cmp #$34
        beq @mode2
        cmp #$35
        beq @mode2
        cmp #$36
        beq @mode2
        lda game_mode
        cmp #$03
        bne @mode2
        lda enemies_left
        cmp #$02
        bcs @mode2
        lda #$00
        sta scene_record_35
        bra mode3_ending
@mode2: lda game_mode                   ; game mode 2 ends when nobody is in play
        cmp #$02
        bne @join
        lda players_in_play
        bne @join
        lda #$00
        sta scene_record_35
        rep #$20
        lda #.loword(game_over_mode2)
        sta obj_handler,x
        sep #$20
        lda #^game_over_mode2
        sta obj_handler+2,x
        rtl
@join:  jsl sub_C466D8_TK
        ldx #scene_record               ; the join check may leave another X
        sep #$20
        lda next_scene
        cmp current_scene
        beq null_versus_initializer_TK  ; no scene requested
        lda current_scene               ; the switch
        sta previous_scene
        lda level_number
        sta previous_level
        lda next_scene
        sta current_scene
        lda #switch_flags
        sta game_state_flags
        lda #fade_levels
        sta scene_chain_counter
        rep #$20
        lda #.loword(sub_C46872_TK)
        sta obj_handler,x
        sep #$20
        lda #^sub_C46872_TK
        sta obj_handler+2,x

; null_versus_initializer: a lone return; the watcher's own return, and the
; end of the fade-in and of the stage intro movers while they go on.
        .a8
        .i16
null_versus_initializer_TK:
        .assert * = $C463DD, error, "the watcher's return"
        rtl

; The game-mode-3 ending: the scene handler $C4:6406 and, with a living
; active player, +$36 of that player and the ending flag.
mode3_ending:
        rep #$20
        lda #.loword(game_over_mode3)
        sta obj_handler,x
        sep #$20
        lda #^game_over_mode3
        sta obj_handler+2,x
        jsl sub_C4669F_TK
        .assert * = $C463EF, error, "the return point of the living-player search"
        .a16
        bcs null_versus_initializer_TK  ; nobody left: 16-bit, so the interpreter returns
        lda #ending_timer
        sta player_zone_values+6,x
        sep #$20
        lda game_state_flags
        ora #ending_flag
        sta game_state_flags
        lda #$00
        sta scene_record_35
        rtl
        .assert * <= game_over_mode3, error, "overlap"

.segment "AT_C4669F"

; sub_C4669F: the first player record that is active (bit 0 of +$04) and
; not hit (+$2F = 0), with the carry clear; else the carry set and X =
; $0E40. Returns with the 16-bit accumulator.
        .a8
        .i16
sub_C4669F_TK:
        rep #$20
        ldx #first_player
@player:
        lda player_active,x
        and #$0001
        beq @next
        lda player_hit_flag,x
        and #$00FF
        bne @next
        clc
        rtl
@next:  txa
        clc
        adc #$0040
        tax
        cpx #players_end
        bne @player
        sec
        rtl
        .assert * <= sub_C466C1_TK, error, "overlap"

; sub_C466C1: one step of the fade level. dp $40 = the step (a signed
; byte); dp $42 := the limit (NOT (step >> 1)) AND $0F; scene_chain_counter
; += step (ADC, decimal if the caller left the flag set); returns A = the
; new level, compared with the limit.
        .a8
        .i16
sub_C466C1_TK:
        lda arg_words
        lsr a
        eor #$FF
        and #$0F
        sta arg_words+2
        lda arg_words
        clc
        adc scene_chain_counter
        sta scene_chain_counter
        cmp arg_words+2
        rtl
        .assert * <= $C466D8, error, "overlap"

.segment "AT_C46872"

; sub_C46872: the fade-out, one level a frame after a switch (X = $0D00);
; in a zone whose flags' low byte is not 0 it also writes $0CA9. At level 0
; it goes on into the scene reset.
        .a16
        .i16
sub_C46872_TK:
        sep #$20
        lda #$FF
        sta arg_words
        jsl sub_C466C1_TK
        lda zone_flags-scene_record,x
        beq @level
        lda scene_chain_counter
        and #$0F
        asl a
        asl a
        asl a
        asl a
        eor #$FF
        sta scene_fade_byte
@level: lda scene_chain_counter
        bne @done
        bra scene_reset
@done:  .assert * = $C46895, error, "the fade-out's return"
        rtl

; The scene reset, the end of a new game and of a fade-out: the handler
; $C4:6937, the object pools rebuilt, the cells of a new scene and all 16
; palette slots set to palette $0F at once.
        .a8
        .i16
scene_reset:
        .assert * = $C46896, error, "the scene reset"
        rep #$20
        lda #.loword(scene_setup)
        sta scene_handler_ptr
        sep #$20
        lda #^scene_setup
        sta scene_handler_ptr+2
        rep #$20
        lda #$03FF
        sta scene_reset_word
        stz bonus_item_count
        jsl stage_related_init          ; @mx M1X0
        sep #$20
        lda #$00
        sta scene_fade_byte
        sta scene_reset_byte
        lda #$08
        sta title_slide_pos_b
        lda #$00
        sta title_slide_pos_b+1
        sta scene_chain_counter
        ldy #$0000                      ; step parameter 0: at once
        lda #$0F
        sta arg_words
        .repeat 8, slot
        lda #slot
        jsl set_palette_TK
        .endrepeat
        lda #$0F
        sta arg_words
        .repeat 8, slot
        lda #slot + 8
        jsl set_palette_TK
        .endrepeat
        .assert * = $C46936, error, "the scene reset's return"
        rtl
        .assert * = scene_setup, error, "the reset ends where the set-up starts"

.segment "AT_C472EF"

; sub_C472EF: the fade-in, one level a frame (X = $0D00); at level $0F the
; watcher takes over from the next frame.
        .a16
        .i16
sub_C472EF_TK:
        sep #$20
        lda #$01
        sta arg_words
        jsl sub_C466C1_TK
        beq :+
        jml null_versus_initializer_TK  ; not yet at $0F
:       rep #$20
        lda #.loword(sub_C46359_TK)
        sta obj_handler,x
        sep #$20
        lda #^sub_C46359_TK
        sta obj_handler+2,x
        rtl
