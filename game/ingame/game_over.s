; The game-over check (bank $C4): the handlers of the head sentinel of
; object_list, the first record the object loop runs each frame. In game
; mode 2 it counts the frames and writes, over the HUD place of each of
; players 1 and 2 who is out of play, the join-in text while a player is in
; play and the partner has lives, else the game-over text. Both texts are
; two rows of 11 tile words in the cartridge, the lower row right behind
; the upper one.

.p816
.smart +
.include "wram.inc"

gameover_text    = $C30AFE        ; 22 tile words: the game-over text
join_in_text     = $C30B2A        ; 22 tile words: the join-in text
text_words       = 11             ; tile words in each row of a text
text_left_place  = $0046          ; HUD offset for player number 0 (row 1, column 3)
text_right_place = $0068          ; every other player number (row 1, column 20)
next_row_skip    = $002A          ; from the end of a row's 11 words to the next row's start
partner_flip     = $00C0          ; player 1's record XOR this is player 2's, and back
player_1         = player_records
player_2         = player_records + $40

.segment "AT_C4057E"

; gameover_related_handler: the head sentinel's first handler, for one
; frame: hands the sentinel to the per-frame handler, zeroes the frame count
; and runs on into that handler's code.
        .a16
        .i16
gameover_related_handler_TK:
        rep #$20
        lda #.loword(bank_C4_0592)
        sta obj_handler,x
        sep #$20
        lda #^bank_C4_0592
        sta obj_handler+2,x
        rep #$20
        lda #$0000
        sta head_frame_count,x
        .assert * = bank_C4_0592, error, "the first handler runs on into the per-frame one"

; bank_C4_0592: in game mode 2 the frame count rises (and is copied to
; $0048) and players 1 and 2 are checked; otherwise nothing.
        .a16
        .i16
bank_C4_0592:
        sep #$20
        lda game_mode
        cmp #$02
        beq :+
        jml nullsub_2_TK
:       rep #$20
        inc head_frame_count,x
        lda head_frame_count,x
        sta a:head_frame_copy
        phx
        ldx #player_1
        jsl write_gameover_for_player_if_needed_TK
        ldx #player_2
        jsl write_gameover_for_player_if_needed_TK
        plx
        rtl
        .assert * <= write_gameover_for_player_if_needed_TK, error, "overlap"

.segment "AT_C405BB"

; write_gameover_for_player_if_needed: the player record in X. Nothing
; while the player is in play; else the join-in text, or the game-over text
; when no player is in play or the partner has no lives. Keeps X; returns
; with the 16-bit accumulator.
        .a16
        .i16
write_gameover_for_player_if_needed_TK:
        rep #$20
        lda player_active,x
        and #$00FF
        beq :+
        jml nullsub_2_TK                ; in play: nothing to write
:       txa
        eor #partner_flip
        tay                             ; the partner's record
        lda #text_left_place
        sta arg_words
        lda player_number,x
        and #$00FF
        beq :+
        lda #text_right_place
        sta arg_words
:       lda players_in_play
        and #$00FF
        bne :+
        jml write_gameover_TK           ; nobody in play
:       lda a:player_lives,y
        and #$00FF
        bne :+
        jml write_gameover_TK           ; the partner has no lives to share
:       ldy arg_words
        lda #text_words
        sta arg_words
        lda #.loword(join_in_text)
        sta far_ptr_50
        sep #$20
        lda #^join_in_text
        sta far_ptr_50+2
        jsl copy_to_bg3_tilemap_TK      ; the upper row
        rep #$20
        tya
        clc
        adc #next_row_skip
        tay
        lda #text_words
        sta arg_words
        jsl copy_to_bg3_tilemap_TK      ; the lower row, where the upper one ended
        rtl
        .assert * <= write_gameover_TK, error, "overlap"

.segment "AT_C40672"

; write_gameover: the game-over text at the HUD offset in dp $40, then the
; return instruction that ends it.
        .a16
        .i16
write_gameover_TK:
        rep #$20
        ldy arg_words
        lda #text_words
        sta arg_words
        lda #.loword(gameover_text)
        sta far_ptr_50
        sep #$20
        lda #^gameover_text
        sta far_ptr_50+2
        jsl copy_to_bg3_tilemap_TK      ; the upper row
        rep #$20
        tya
        clc
        adc #next_row_skip
        tay
        lda #text_words
        sta arg_words
        jsl copy_to_bg3_tilemap_TK      ; the lower row
        jmp nullsub_2_TK

.segment "AT_C406A2"

; nullsub_2: a lone return, the end of write_gameover and of the checks
; that have nothing to write.
nullsub_2_TK:
        rtl
