; Enemy contact with the players, an enemy's per-frame step that tests it and
; draws the enemy, and the crumble-sound object.

.p816
.smart +
.include "wram.inc"

crumble_handler        = $C77277        ; the crumble-sound loop (cartridge code)

; Routines of the object pool and the draw list; each returns with a 16-bit
; accumulator.
create_object          = $C60A57        ; create_object_TK
render_sprite_animated = $C62576        ; render_sprite_animated_TK

.segment "AT_C634FC"

; enemy_hit_players_in_centered_range: players 1 and 2, when active, are hit
; (+$2F := 1) when |player x - enemy X's x| < byte $41 and |player y - enemy
; y| < byte $40, on the pixel bytes. Returns with a 16-bit accumulator and
; Y = $0DC0.
        .a16
        .i16
enemy_hit_players_in_centered_range_TK:
        rep #$20
        ldy #player_records
@player:
        sep #$20
        lda a:player_active,y
        and #$01
        beq @next                       ; not taking part
        lda a:obj_x_pixel,y
        sec
        sbc obj_x_pixel,x
        bcs @dx
        eor #$FF                        ; |dx|
        inc a
@dx:    cmp contact_x_range
        bcs @next
        lda a:obj_y_pixel,y
        sec
        sbc obj_y_pixel,x
        bcs @dy
        eor #$FF                        ; |dy|
        inc a
@dy:    cmp contact_y_range
        bcs @next
        sep #$20
        lda #$01
        sta a:player_hit_flag,y
@next:  rep #$20
        tya
        clc
        adc #object_slot_size
        tay
        cpy #player_records + 2 * object_slot_size
        bne @player                     ; players 3 and 4 are not tested
        rtl

.segment "AT_C6611B"

; __Plus_Label_1_165: an enemy's step: players within 12 pixels both ways
; are hit, then the enemy is drawn and animated through the draw list.
; Returns what render_sprite_animated returns.
        .a8
        .i16
__Plus_Label_1_165_TK:
        rep #$20
        lda #$0C0C                      ; both ranges 12
        sta contact_y_range
        jsl enemy_hit_players_in_centered_range_TK
        jsl render_sprite_animated      ; @mx M0X0
        rtl

.segment "AT_C7724D"

; create_crumble_sound_loop: an object running the crumble-sound loop, with
; +$10 = 1 and +$12 = word $40. Returns with a 16-bit accumulator; success:
; carry clear, Y = the object; no free slot: carry set, Y = $1C40.
        .a16
        .i16
create_crumble_sound_loop_TK:
        sep #$20
        lda #<crumble_handler
        sta new_object_handler
        lda #>crumble_handler
        sta new_object_handler+1
        lda #^crumble_handler
        sta new_object_handler+2
        lda #$80
        sta new_object_order
        jsl create_object               ; @mx M0X0
        rep #$20
        bcc @made
        jml bank_C7_720B                ; no free slot
@made:  lda #$0001
        sta a:crumble_start,y
        lda arg_words
        sta a:crumble_argument,y
        rtl
