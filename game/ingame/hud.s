; The HUD rebuild (bank $C4): one of three 256-byte HUD images copied into
; bg3_tilemap_buffer by the scene-mode word, then the players' fields: in
; scene mode 3 an icon and a count digit for each of the four players; in
; scene mode 1 nothing more; otherwise the scores and lives of players 1
; and 2, redrawn through the score routine with an amount of 0.

.p816
.smart +
.include "wram.inc"

draw_number_of_lives = $C41AA7  ; the lives digit of the player record in X
hud_image_players    = $C19298  ; HUD of every scene mode but 1 and 3
hud_image_icons      = $C19398  ; HUD of scene mode 3
hud_image_work_ram   = map_image ; $7E:6800: HUD of scene mode 1, built by game code
hud_icon_offsets     = $C3092C  ; byte per player number: HUD offset of its icon
hud_rebuild_icon_tiles = $C30940 ; word per player number: upper-left tile of its icon
hud_digit_tiles      = $C41C8B  ; 10 words: upper tile word of each digit 0-9
entry_mode_drawn     = $0002    ; player_entry_modes bit: the icon is drawn
icon_flags           = arg_words      ; dp $40: the player's entry-mode byte (scene mode 3)
icon_place           = arg_words + 2  ; dp $42: the icon's HUD offset (scene mode 3)
lower_half_tile      = $0010
hud_row              = $40
hud_image_bytes      = $0100
player_1             = player_records
player_2             = player_records + object_slot_size
player_record_end    = player_records + 4 * object_slot_size

.segment "AT_C46EF7"

; hud_related_0: the whole HUD, by the scene-mode word. Entered with either
; accumulator width; leaves with the 16-bit one.
        .a16
        .i16
hud_related_0_TK:
        rep #$20
        lda a:scene_mode
        cmp #$0003
        beq @icons
        cmp #$0001
        beq @work_ram_image
        lda #.loword(hud_image_players)
        sta far_ptr_53
        sep #$20
        lda #^hud_image_players
        sta far_ptr_53+2
        jsl sub_C46FC9_TK
        ldx #player_1
        rep #$20
        lda #$0000                      ; amount 0: the score redrawn, lives due awarded
        sta arg_words
        sta arg_words+2
        jsl add_to_score_if_allowed_TK
        jsl draw_number_of_lives
        ldx #player_2
        rep #$20
        lda #$0000
        sta arg_words
        sta arg_words+2
        jsl add_to_score_if_allowed_TK
        jsl draw_number_of_lives
        rtl
@work_ram_image:
        .a16
        lda #.loword(hud_image_work_ram)
        sta far_ptr_53
        sep #$20
        lda #^hud_image_work_ram
        sta far_ptr_53+2
        jsl sub_C46FC9_TK
        rtl
@icons:
        .a16
        lda #.loword(hud_image_icons)
        sta far_ptr_53
        sep #$20
        lda #^hud_image_icons
        sta far_ptr_53+2
        jsl sub_C46FC9_TK
        rep #$20
        ldx #player_1
@player:
        lda a:player_number,x
        and #$00FF
        tay
        lda player_entry_modes,y
        sta a:icon_flags
        phx
        tyx
        lda f:hud_icon_offsets,x
        and #$00FF
        sta a:icon_place
        lda icon_flags
        bit #entry_mode_drawn
        beq @count
        txa
        asl a
        tax
        lda f:hud_rebuild_icon_tiles,x
        ldy icon_place
        sta bg3_tilemap_buffer,y
        inc a
        sta bg3_tilemap_buffer+2,y
        clc
        adc #$000F
        sta bg3_tilemap_buffer+hud_row,y
        inc a
        sta bg3_tilemap_buffer+hud_row+2,y
@count:
        plx
        lda icon_place
        clc
        adc #$0004                      ; two columns to the icon's right
        tay
        lda a:player_hud_count,x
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
        txa
        clc
        adc #object_slot_size
        tax
        cpx #player_record_end
        bne @player
        rtl
        .assert * = $C46FC9, error, "the image copy follows the rebuild"

; sub_C46FC9: 128 words from far_ptr_53 into bg3_tilemap_buffer, from the
; last down to the first.
        .a8
        .i16
sub_C46FC9_TK:
        rep #$20
        ldy #hud_image_bytes - 2
:       lda [far_ptr_53],y
        sta bg3_tilemap_buffer,y
        dey
        dey
        bpl :-
        rtl
        .assert * = $C46FD8, error, "the image copy ends before $C4:6FD8"
