; Stand-in for create_object ($C6:0A57) in the sprite and enemy tests, planted
; only while no game source holds that routine: takes the slot at the head of
; free_slot_ring and gives it the handler new_object_handler. The key $FF and
; an empty ring are refused (Y = $1C40, carry set). It does not link the
; slot into object_list. Entered with an 8-bit accumulator; returns with a
; 16-bit one and X as on entry.

.p816
.smart +
.include "../game/wram.inc"

.segment "CODE"
        .a8
        .i16
        phx
        lda new_object_order
        cmp #$FF
        rep #$20
        beq @refused
        ldx a:free_slot_ring_head
        cpx a:free_slot_ring_tail
        beq @refused
        txa
        inc a
        inc a
        cmp #free_slot_ring_size
        bne @head
        lda #$0000
@head:  sta a:free_slot_ring_head
        ldy free_slot_ring,x
        lda new_object_handler
        sta a:obj_handler,y
        lda new_object_handler+1
        sta a:obj_handler+1,y
        tya
        plx
        clc
        rtl
@refused:
        ldy #overflow_slot
        plx
        sec
        rtl
