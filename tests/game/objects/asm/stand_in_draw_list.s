; Stand-in for render_sprite ($C6:256D, flag $FF) and render_sprite_animated
; ($C6:2576, flag $00) in the sprite and enemy tests, planted only while no
; game source holds them: object X's DrawEntry goes at draw_list_next_free,
; right behind the entry the head names (where the y-sorted insertion puts
; it when that entry is the list's only one and its key is not below X's y
; word), with the same writes in the same order. Returns with a 16-bit
; accumulator, Y = the entry and the carry set when the object's animation
; wraps at its next step.

.p816
.smart +
.include "../game/wram.inc"

.segment "CODE"
        .i16
render_sprite:
        rep #$20
        lda #$00FF
        bra insert
        .res 2                          ; render_sprite_animated is 9 bytes on
render_sprite_animated:
        rep #$20
        lda #$0000
insert: sta arg_words
        lda a:draw_list
        sta oam_entry_ptr               ; the entry the new one follows
        ldy a:draw_list_next_free
        lda (oam_entry_ptr)
        sta a:draw_entry_next,y
        tya
        sta (oam_entry_ptr)
        lda obj_y_pixel,x
        sta a:draw_entry_key,y
        txa
        sta a:draw_entry_object,y
        lda a:draw_list_next_free
        clc
        adc #$0040
        sta a:draw_list_next_free
        sep #$20
        lda arg_words
        sta a:draw_entry_flag,y
        lda obj_anim_timer,x
        dec a
        bne @stays
        lda obj_anim_index,x
        inc a
        cmp obj_anim_count,x
        bcc @stays
        rep #$20
        sec
        rtl
        .a8
@stays: rep #$20
        clc
        rtl
