; The players' first handler: waits while a scene switch runs or in
; game_mode 1, then in one pass puts the player on its start square with its
; start direction and animation (chosen by the zone), writes its HUD strip and
; hands the record over to the next handler. change_direction_and_start_animation
; is the small service it uses.

.p816
.smart +
.include "wram.inc"

; Cartridge tables and code the handler reads or stores.
player_start_table_ptrs = $C308DA      ; words: bank-$C3 address of 8-byte start entries, by zone
player_start_directions = $C30916      ; words: start direction, by zone
mode3_player_directions = $C30924      ; words: direction, by PlayerAuxRecord +$3E
direction_animation_table = $C42901    ; words: bank-$C4 AnimationScript, by direction
player_hud_tiles        = $C1935A      ; 14 BG3 tilemap words
player_next_handler     = $C412A2      ; the player's handler after the set-up

.segment "AT_C411BE"

; init_player_handler: object handler of PlayerRecord X (16-bit registers).
        .a16
        .i16
init_player_handler_TK:
        sep #$20
        lda game_state_flags
        and #$80
        beq @no_switch
        jml bank_C4_12A1                ; a scene switch runs: wait, no write
@no_switch:
        stz aux_hit_flag,x
        lda game_mode
        cmp #$01
        bne @set_up
        jml bank_C4_12A1                ; game_mode 1: wait
@set_up:
        lda obj_saved_attr,x
        sta obj_attr,x
        stz obj_x_pixel+1,x
        stz a:player_hit_flag,x
        rep #$20
        lda #$0000
        sta aux_word_3a,x
        sta aux_word_3c,x
        ldy #$0006
        lda game_mode                   ; the word $0C3C-$0C3D
        cmp #$0003
        beq @mode3

        ; Normal set-up. p := the player number.
        lda player_number,x
        and #$00FF
        asl a
        tay
        lda #$0000
        sta hurry_up_state,y            ; the word $0CAA + 2p
        ldy #$00C2                      ; player 1's HUD strip
        lda player_number,x
        and #$00FF
        beq @hud
        ldy #$00E2                      ; every other player's
@hud:   rep #$20
        lda #$000E
        sta arg_words
        lda #.loword(player_hud_tiles)
        sta far_ptr_50
        sep #$20
        lda #^player_hud_tiles
        sta far_ptr_50+2
        jsl copy_to_bg3_tilemap_TK
        .a16                            ; it returns with a 16-bit accumulator
        phx
        lda zone_flags
        and #$000E                      ; the zone's entry
        tax
        lda f:player_start_table_ptrs,x
        sta far_ptr_53
        sep #$20
        lda #^player_start_table_ptrs
        sta far_ptr_53+2
        rep #$20
        lda f:player_start_directions,x
        sta arg_words
        plx
        jsl change_direction_and_start_animation_TK
        rep #$20
        lda #$02A0
        sta player_word_36,x
        lda player_number,x
        and #$00FF
        asl a
        asl a
        asl a
        tay                             ; 8p: the player's start entry
        lda [far_ptr_53],y
        sta obj_x_pixel,x
        iny
        iny
        lda [far_ptr_53],y
        sta obj_y_pixel,x
        rep #$20
        lda #.loword(player_next_handler)
        sta obj_handler,x
        sep #$20
        lda #^player_next_handler
        sta obj_handler+2,x
        rtl

        ; Game-mode-3 set-up: direction 4, or one from the player's entry in
        ; mode3_player_directions when the zone asks for it.
        .a16
@mode3: rep #$20
        lda #$0004
        sta arg_words
        lda zone_flags
        and #$0208
        beq @start
        lda aux_mode3_index,x
        and #$00FF                      ; a byte
        asl a
        phx
        tax
        lda f:mode3_player_directions,x
        sta arg_words
        plx
@start: jsl change_direction_and_start_animation_TK
        rep #$20
        lda #.loword(player_next_handler)
        sta obj_handler,x
        sep #$20
        lda #^player_next_handler
        sta obj_handler+2,x
; bank_C4_12A1: the handler's last byte, where its waits leave.
bank_C4_12A1:
        rtl

.segment "AT_C41A69"

; change_direction_and_start_animation: object X takes direction d, the low
; byte of arg_words, into +$20 and starts the AnimationScript of that
; direction (bank $C4, from direction_animation_table). Returns with what
; start_animation leaves: 16-bit accumulator, Y = 3.
        .a16
        .i16
change_direction_and_start_animation_TK:
        sep #$20
        lda arg_words
        sta player_direction,x
        rep #$20
        and #$00FF
        asl a
        phx
        tax
        lda f:direction_animation_table,x
        sta far_ptr_50
        plx
        sep #$20
        phk
        pla
        sta far_ptr_50+2                ; the script's bank: this code's own
        jsl start_animation_TK
        rtl
