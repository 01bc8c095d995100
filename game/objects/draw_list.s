; The y-sorted draw list: render_sprite and render_sprite_animated insert a
; DrawEntry for object X into draw_list, in order of the objects' y, largest
; first (ties behind). The entry goes at draw_list_next_free, which advances
; by $40 a call; game code resets and walks the list. The walk reads the key
; of the entry the head names first: the list must not be empty.

.p816
.smart +
.include "wram.inc"

.segment "AT_C6256D"

; render_sprite: the entry's flag $FF (drawn frozen).
        .i16
render_sprite_TK:
        rep #$20
        lda #$00FF
        sta arg_words
        bra draw_list_insert

; render_sprite_animated: the entry's flag $00 (drawn and animated).
; Both return with a 16-bit accumulator, Y = the new entry, X unchanged, and
; the carry set when the object's animation wraps at its next step (frame
; timer 1 on the last frame).
        .i16
render_sprite_animated_TK:
        rep #$20
        lda #$0000
        sta arg_words
draw_list_insert:
        lda #draw_list
        sta draw_link_ptr               ; the link word to patch: the head
        lda draw_list
@walk:  tay
        lda draw_entry_key,y
        and #$00FF
        cmp obj_y_pixel,x
        bcc @insert                     ; key below the object's y word
        sty draw_link_ptr
        lda draw_entry_next,y
        cmp #$FFFF
        bne @walk                       ; else the object goes last
@insert:
        ldy a:draw_list_next_free
        lda (draw_link_ptr)
        sta draw_entry_next,y
        tya
        sta (draw_link_ptr)
        lda obj_y_pixel,x
        sta draw_entry_key,y            ; the key (its high byte is the flag's place)
        txa
        sta draw_entry_object,y
        lda a:draw_list_next_free
        clc
        adc #$0040
        sta a:draw_list_next_free
        sep #$20
        lda arg_words
        sta draw_entry_flag,y
        lda obj_anim_timer,x
        dec a
        bne @stays
        lda obj_anim_index,x
        inc a
        cmp obj_anim_count,x
        bcc @stays
        rep #$20
        sec                             ; the next step wraps the animation
        rtl
        .a8
@stays: rep #$20
        clc
        rtl
