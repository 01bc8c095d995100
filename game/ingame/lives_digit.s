; The lives digit in the HUD (bank $C4): one digit, two tiles high, beside
; the player's score; and the shared exit that the digit and the score
; routine leave through when they have nothing to draw.

.p816
.smart +
.include "wram.inc"

hud_digit_tiles  = $C41C8B        ; 10 words: upper tile word of each digit 0-9
lives_left_place = $0046          ; HUD offset of player number 0's digit (row 1, column 3)
lives_right_place = $0068         ; every other player number (row 1, column 20)
hud_row          = $0040          ; bytes from one HUD row to the next
lower_half_tile  = $0010          ; the lower half's tile word is the upper one + $10

.segment "AT_C41AA7"

; draw_number_of_lives: the lives of the player record in X as one digit.
; Nothing in game mode 3. The lives byte indexes the digit table as it
; stands: lives above 9 read the words that follow the table. Returns with
; the 16-bit accumulator, X kept.
        .a16
        .i16
draw_number_of_lives_TK:
        sep #$20
        lda game_mode
        cmp #$03
        bne :+
        jml locret_TK                   ; game mode 3: no lives digit
:       ldy #lives_left_place
        lda player_number,x
        beq :+
        ldy #lives_right_place
:       rep #$20
        lda player_lives,x              ; the word: the lives and the byte after them
        and #$00FF
        asl a
        phx
        tax
        lda f:hud_digit_tiles,x
        plx
        sta bg3_tilemap_buffer,y
        clc
        adc #lower_half_tile
        sta bg3_tilemap_buffer+hud_row,y
        rtl
        .assert * <= $C41AD8, error, "the lives digit runs into the score routine"

.segment "AT_C41C88"

; locret: the 16-bit accumulator again, and return.
        .a8
        .i16
locret_TK:
        rep #$20
        rtl
        .assert * = hud_digit_tiles, error, "the digit table follows the exit"
