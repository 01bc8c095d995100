; The tail sentinel of the object list (bank $C4): in game mode 2 the HUD
; emblem, the two time bars and the hurry-up; in game mode 3 it hands the
; frame to the stage clock (stage_clock.s); otherwise it does nothing.
; Tiles go into the low byte of a HUD tile word, with the 8-bit accumulator,
; and keep the palette byte that the HUD image holds.

.p816
.smart +
.include "wram.inc"

handler_early_exit = $C30015    ; a bare RTL of the sound driver's code
play_sound         = $C30042    ; sound number in Y
time_out_handler   = $C41992    ; a human player's handler when time runs out
emblem_place       = $005E      ; HUD offset of the emblem's upper-left tile (row 1, column 15)
flash_place        = $00DE      ; HUD offset of the flashing pair (row 3, columns 15-16)
bar_tile           = $A7
bar_full           = $1C        ; 2 x 14 tiles
hurry_up_frames    = $0100
hud_row            = $40
player_1           = player_records
player_2           = player_records + object_slot_size
p1_bar             = hud_bar_counts
p2_bar             = hud_bar_counts + 2

.segment "AT_C406A5"

; hud_related_handler: the sentinel's first handler. Clears the counters,
; stores the per-frame handler and runs its first frame at once.
        .a16
        .i16
hud_related_handler_TK:
        rep #$20
        stz a:sentinel_count,x
        stz a:sentinel_frames,x
        lda #.loword(bank_C4_06BC)
        sta a:obj_handler,x
        sep #$20
        lda #^bank_C4_06BC
        sta a:obj_handler+2,x
        rep #$20

; bank_C4_06BC: the per-frame handler.
bank_C4_06BC:
        sep #$20
        lda a:game_mode
        cmp #$02
        beq @mode_2
        cmp #$03
        beq :+
@return:
        jml nullsub_C40768_TK           ; any other game mode: nothing
:       jml sub_C407C9_TK               ; game mode 3: the stage clock
@mode_2:
        sep #$20
        lda a:game_state_flags
        bit #$90
        beq :+
        jml handler_early_exit
:       bit #$41
        bne @return
        rep #$20
        lda a:game_state_flags
        bit #$000C
        bne @return
        inc a:sentinel_frames,x
        lda a:sentinel_frames,x
        cmp a:stage_clock               ; frames per emblem step
        beq :+
        jml nullsub_C40768_TK
:       stz a:sentinel_frames,x
        sep #$20
        ldy #emblem_place
        lda a:sentinel_count,x
        inc a
        and #$07
        sta a:sentinel_count,x
        asl a
        clc
        adc #$C0
        sta bg3_tilemap_buffer,y
        inc a
        sta bg3_tilemap_buffer+2,y
        clc
        adc #$0F
        sta bg3_tilemap_buffer+hud_row,y
        inc a
        sta bg3_tilemap_buffer+hud_row+2,y
        lda a:sentinel_count,x
        beq :+
        jml nullsub_C40768_TK           ; the bars move on every eighth step only
:       lda a:player_1+player_active
        beq @player_2
        ldy p1_bar
        cpy #bar_full
        bne :+
        .assert * = $C40737, error, "the first jump to the hurry-up lies at $C4:0737"
        jml hurry_up_TK                 ; player 2 is not looked at on this frame
:       lda #bar_tile
        sta bg3_tilemap_buffer+$C2,y
        inc p1_bar
        inc p1_bar
@player_2:
        lda a:player_2+player_active
        beq nullsub_C40768_TK
        lda p2_bar
        cmp #bar_full
        bne :+
        .assert * = $C40752, error, "the second jump to the hurry-up lies at $C4:0752"
        jml hurry_up_TK
:       sec                             ; $BC - count; the high byte of Y is the
        sbc #$BC                        ; accumulator's, the period word's high byte
        eor #$FF
        inc a
        tay
        lda #bar_tile
        sta bg3_tilemap_buffer+hud_row,y
        inc p2_bar
        inc p2_bar

; nullsub_C40768: the return that ends the sentinel's code.
nullsub_C40768_TK:
        rtl

.segment "AT_C40888"

; hurry_up: sound 5, 256 frames, and the hurry-up handler, whose first frame
; runs at once.
        .a8
        .i16
hurry_up_TK:
        rep #$20
        lda #hurry_up_frames
        sta a:sentinel_frames,x
        ldy #$0005
        jsl play_sound
        rep #$20
        lda #.loword(hurry_up_frame)
        sta a:obj_handler,x
        sep #$20
        lda #^hurry_up_frame
        sta a:obj_handler+2,x
        .assert * = $C408A6, error, "the hurry-up frame lies at $C4:08A6"

; The hurry-up frame: the sentinel's handler while the hurry-up lasts (runs
; on the interpreter from its second frame). The pair flashes and the emblem
; runs fast while a bar is full; after the last frame the players whose bar
; is still full and who were not hit are timed out.
hurry_up_frame:
        sep #$20
        lda a:game_state_flags
        bit #$90
        beq :+
        jml handler_early_exit
:       bit #$41
        bne @quit
        sep #$20
        lda a:game_state_flags
        bit #$0C
        beq @bars
@quit:  rtl                             ; held: nothing counts, nothing flashes
@bars:  lda p1_bar
        cmp #bar_full
        beq @flash
        lda p2_bar
        cmp #bar_full
        bne @over                       ; no bar is full any more
@flash:
        ldy #flash_place
        inc a:sentinel_count,x
        lda a:sentinel_count,x
        lsr a
        lda #$AC
        bcc :+
        lda #$BC                        ; odd frames
:       sta bg3_tilemap_buffer,y
        inc a
        sta bg3_tilemap_buffer+2,y
        ldy #emblem_place
        lda a:sentinel_count,x
        and #$03
        sta a:sentinel_count,x
        asl a
        clc
        adc #$E0
        sta bg3_tilemap_buffer,y
        inc a
        sta bg3_tilemap_buffer+2,y
        clc
        adc #$0F
        sta bg3_tilemap_buffer+hud_row,y
        inc a
        sta bg3_tilemap_buffer+hud_row+2,y
        rep #$20
        dec a:sentinel_frames,x
        bne @return
        lda p1_bar
        cmp #bar_full
        bne @second
        lda a:player_1+player_hit_flag
        bit #$0001
        bne @second
        lda #.loword(time_out_handler)
        sta a:player_1+obj_handler
        sep #$20
        lda #^time_out_handler
        sta a:player_1+obj_handler+2
@second:
        rep #$20
        lda p2_bar
        cmp #bar_full
        bne @over
        lda a:player_2+player_hit_flag
        bit #$0001
        bne @over
        lda #.loword(time_out_handler)
        sta a:player_2+obj_handler
        sep #$20
        lda #^time_out_handler
        sta a:player_2+obj_handler+2
@over:
        rep #$20
        lda #.loword(hud_related_handler_TK)
        sta a:obj_handler,x
        sep #$20
        lda #^hud_related_handler_TK
        sta a:obj_handler+2,x
@return:
        rtl
