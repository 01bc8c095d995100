; The players at a stage start (bank $C4): the per-stage fields of the four
; player records; in game mode 2 nothing more, in game mode 3 the number of
; opponents, each player's start position from a list in the cartridge,
; handler and lives for the players the game controls, and the zone values.
; The loops' back edges and the skip of a player waiting to be brought in
; are long jumps to entries of their own, so each such step nests one more
; routine; all of them end at the one RTL.

.p816
.smart +
.include "wram.inc"

player_start_list_a     = $C47820  ; four 8-byte entries: x word, y word, 4 bytes unread
player_start_list_b     = $C47840  ; the same, when zone_flags AND $0208 is not 0
start_lives_table       = $C478A0  ; 10 rows of 4 lives bytes
computer_player_handler = $C42DA0  ; the handler of a player that the game controls
start_entry_size        = 8
player_record_size      = $40
entry_mode_waiting      = 2        ; placed after the others, out of play

player_1 = player_records
player_2 = player_records + player_record_size
player_3 = player_records + 2 * player_record_size
player_4 = player_records + 3 * player_record_size

.segment "AT_C47770"

; sub_C47770: the zone values of the player record in X, by zone_flags: bit
; $0010, else bit $0100, else the default. Returns with X kept.
        .a16
        .i16
sub_C47770_TK:
        lda zone_flags
        bit #$0010
        bne @zone_0010
        bit #$0100
        bne @zone_0100
        lda #$0100
        sta player_zone_values,x
        lda #$0001
        sta player_zone_values+2,x
        stz player_zone_values+4,x
        stz player_zone_values+6,x
        stz player_zone_values+8,x
        stz player_zone_values+10,x
        stz player_zone_values+11,x
        stz a:aux_record_offset+aux_zone_values,x
        stz a:aux_record_offset+aux_zone_values+2,x
        stz a:aux_record_offset+aux_zone_values+4,x
        rtl
@zone_0010:
        lda #$0100
        sta player_zone_values,x
        lda #$0006
        sta player_zone_values+2,x
        stz player_zone_values+4,x
        stz player_zone_values+6,x
        stz player_zone_values+8,x
        stz player_zone_values+10,x
        stz player_zone_values+11,x
        stz a:aux_record_offset+aux_zone_values,x
        stz a:aux_record_offset+aux_zone_values+2,x
        stz a:aux_record_offset+aux_zone_values+4,x
        rtl
@zone_0100:
        lda #$0905
        sta player_zone_values,x
        lda #$0003
        sta player_zone_values+2,x
        stz player_zone_values+4,x
        stz player_zone_values+6,x
        lda #$0300
        sta player_zone_values+8,x
        stz player_zone_values+10,x
        stz player_zone_values+11,x
        stz a:aux_record_offset+aux_zone_values,x
        stz a:aux_record_offset+aux_zone_values+2,x
        stz a:aux_record_offset+aux_zone_values+4,x
        rtl

.segment "AT_C478C8"

; level_initialization_related: entered with the 8-bit accumulator.
        .a8
        .i16
level_initialization_related_TK:
        lda #$00
        sta enemies_left
        lda #$00
        sta player_1+player_game_controlled
        sta player_2+player_game_controlled
        sta player_3+player_game_controlled
        sta player_4+player_game_controlled
        lda #$20
        sta player_1+obj_sprite_params
        sta player_2+obj_sprite_params
        sta player_3+obj_sprite_params
        sta player_4+obj_sprite_params
        lda #$00
        sta player_1+obj_sprite_params+1
        sta player_2+obj_sprite_params+1
        sta player_3+obj_sprite_params+1
        sta player_4+obj_sprite_params+1
        sta player_1+obj_saved_attr
        lda #$02
        sta player_2+obj_saved_attr
        lda #$0A
        sta player_3+obj_saved_attr
        lda #$08
        sta player_4+obj_saved_attr
        lda game_mode
        cmp #$03
        beq :+
        jml bank_C4_7A28                ; not game mode 3: that is all
:       lda #$00
        sta player_1+player_active
        sta player_2+player_active
        sta player_3+player_active
        sta player_4+player_active
        lda players_in_play
        clc
        adc scene_record_33
        sta enemies_left
        lda players_in_play
        sta stage_start_players
        lda scene_record_33
        sta stage_start_byte_33
        rep #$20
        lda #.loword(player_start_list_a)
        sta start_list_ptr
        lda zone_flags
        and #$0208
        beq :+
        lda #.loword(player_start_list_b)
        sta start_list_ptr
:       sep #$20
        lda #^player_start_list_a
        sta start_list_ptr+2
        rep #$20
        lda entry_mode_ptr              ; dp $53-$54, $50-$51 and $51-$52 kept
        pha
        lda far_ptr_50
        pha
        lda far_ptr_50+1
        pha
        lda #player_entry_modes
        sta entry_mode_ptr
        ldx #player_records
        ldy #$0000                      ; offset into the start list, on through both passes

; The first pass: every player but those waiting to be brought in.
bank_C4_7968:
        sep #$20
        lda (entry_mode_ptr)
        cmp #entry_mode_waiting
        bne :+
        jml bank_C4_79CC
:       cmp #$00
        beq @in_play
        rep #$20                        ; a player that the game controls
        lda #.loword(computer_player_handler)
        sta obj_handler,x
        sep #$20
        lda #^computer_player_handler
        sta obj_handler+2,x
        lda #$01
        sta player_game_controlled,x
        lda #$00
        xba                             ; the index's high byte is 0
        lda player_number,x
        sec
        sbc players_in_play
        sec
        sbc #$03
        eor #$FF
        inc a                           ; d = players_in_play + 3 - number
        sta arg_words
        lda entry_lives_row
        asl a
        asl a
        ora arg_words
        phx
        tax
        lda f:start_lives_table,x
        plx
        sta player_lives,x
@in_play:
        lda #$FF
        sta player_active,x
        rep #$20
        lda [start_list_ptr],y
        sta obj_x_pixel,x
        iny
        iny
        lda [start_list_ptr],y
        sta obj_y_pixel,x
        iny
        iny
        iny
        iny
        iny
        iny
        tya
        lsr a
        lsr a
        lsr a
        dec a                           ; the number of the entry just taken
        sta a:aux_record_offset+aux_start_entry,x
        jsl sub_C47770_TK

; The next record; after the fourth, the second pass.
bank_C4_79CC:
        rep #$20
        txa
        clc
        adc #player_record_size
        tax
        inc entry_mode_ptr
        lda entry_mode_ptr
        cmp #player_entry_modes+4
        beq :+
        ; each pass nests one more routine, from that routine's own body too
        jml bank_C4_7968                ; @tail
:       ldx #player_records
        lda #player_entry_modes
        sta entry_mode_ptr

; The second pass: every player whose entry mode has bit 1 set takes the
; next entry, without becoming active.
bank_C4_79E9:
        lda (entry_mode_ptr)
        and #$0002
        beq @next
        lda [start_list_ptr],y
        sta obj_x_pixel,x
        iny
        iny
        lda [start_list_ptr],y
        sta obj_y_pixel,x
        iny
        iny
        iny
        iny
        iny
        iny
        tya
        lsr a
        lsr a
        lsr a
        dec a
        sta a:aux_record_offset+aux_start_entry,x
        jsl sub_C47770_TK
@next:
        txa
        clc
        adc #player_record_size
        tax
        inc entry_mode_ptr
        lda entry_mode_ptr
        cmp #player_entry_modes+4
        beq :+
        jml bank_C4_79E9                ; @tail
:       pla
        sta far_ptr_50+1
        pla
        sta far_ptr_50
        pla
        sta entry_mode_ptr
bank_C4_7A28:
        rtl
