; The input test that the title screen and the cut-scene screen share: has
; any of the four players newly pressed a button of the pad word's high
; byte (B, Y, Select, Start, Up, Down, Left, Right from bit 7)?

.p816
.smart +
.include "wram.inc"

.segment "AT_C5395A"

; any_player_button_pressed_high: A's low byte := the OR of the high bytes
; of the four joypad_pressed words, N and Z from it. Returns with an 8-bit
; accumulator whatever the width it was entered with (A's high byte stays),
; Y = the address of player 1's high byte, X and DB as they were. The
; M0X0 and M1X0 variants are the same code.
        .a16
        .i16
any_player_button_pressed_high_TK:
        ldy #joypad_pressed+1
        sep #$20
        lda a:$0000,y                   ; player 1
        ora a:$0002,y                   ; player 2
        ora a:$0004,y                   ; player 3
        ora a:$0006,y                   ; player 4
        rtl
