; The object pool: stage_related_init builds the pool of 50 ObjectSlots with
; its free ring, the object list with its two sentinels, the pause object,
; the small pool, the palette-step slots and the players' first handlers;
; create_object takes the slot at the head of the ring and links it into the
; list by an order key; delete_object gives a slot back. Also the game's lone
; RTLs that other routines leave through.

.p816
.smart +
.include "wram.inc"

; Handlers the set-up stores (code of other areas).
head_sentinel_handler = $C4057E        ; gameover_related_handler
tail_sentinel_handler = $C406A5        ; hud_related_handler
pause_handler         = $C60000        ; handle_pause
player_first_handler  = $C411BE        ; init_player_handler

; ---------------------------------------------------------------------------
.segment "AT_C4757C"

; small_object_nop_handler: the handler word of the small list's head
; sentinel; does nothing.
        .a16
        .i16
small_object_nop_handler_TK:
        rtl

; ---------------------------------------------------------------------------
.segment "AT_C475ED"

; stage_related_init: rebuilds everything from nothing (objects alive before
; are forgotten, not deleted). Entered with 16-bit registers; returns with an
; 8-bit accumulator, X = $2000 and Y = 0. Each field of the sentinels is set
; by a store of its own width.
        .a16
        .i16
stage_related_init_TK:
        rep #$20
        stz a:free_slot_ring_head
        lda #object_slot_count*2
        sta a:free_slot_ring_tail       ; the 50 slots, in address order
        ldy #$0000
        ldx #object_slots
@slot:  txa
        sta free_slot_ring,y
        stz obj_handler,x               ; handler and order byte 0
        stz obj_handler+2,x
        iny
        iny
        txa
        clc
        adc #object_slot_size
        tax
        cpx #overflow_slot
        bne @slot

        ; Head sentinel: order 0, prev 0, next the tail sentinel.
        stz head_sentinel+obj_prev
        rep #$20
        stz head_sentinel+obj_order     ; the word $0F43: order byte and prev's low byte
        rep #$20
        lda #tail_sentinel
        sta head_sentinel+obj_next
        rep #$20
        lda #.loword(head_sentinel_handler)
        sta head_sentinel+obj_handler
        sep #$20
        lda #^head_sentinel_handler
        sta head_sentinel+obj_handler+2
        ; Tail sentinel: prev the head sentinel, next $FFFF, order $FE.
        rep #$20
        lda #head_sentinel
        sta tail_sentinel+obj_prev
        rep #$20
        lda #$FFFF
        sta tail_sentinel+obj_next
        rep #$20
        lda #.loword(tail_sentinel_handler)
        sta tail_sentinel+obj_handler
        sep #$20
        lda #^tail_sentinel_handler
        sta tail_sentinel+obj_handler+2
        sep #$20
        lda #$FE
        sta tail_sentinel+obj_order
        ; The pause object: the first slot of the ring, between the sentinels.
        rep #$20
        stz new_object_handler
        sep #$20
        lda #^pause_handler
        sta new_object_handler+2
        sep #$20
        lda #$80
        sta new_object_order
        ldx #scene_record
        jsl create_object_TK            ; the result is not tested

        ; The small pool: 22 slots in the small ring, handler words 0.
        rep #$20
        stz a:small_free_ring_head
        lda #small_slot_count*2
        sta a:small_free_ring_tail
        ldy #$0000
        ldx #small_object_slots
@small: txa
        sta small_free_ring,y
        stz obj_handler,x
        iny
        iny
        txa
        clc
        adc #small_object_slot_size
        tax
        cpx #palette_step_records
        bne @small

        ; The small list's sentinels (their bank bytes are not written).
        ldx #small_object_list
        lda #.loword(small_object_nop_handler_TK)
        sta obj_handler,x
        lda #$0000
        sta obj_prev,x
        lda #small_list_tail
        sta obj_next,x
        lda #$0000
        sta small_object_slot_size+obj_handler,x
        lda #small_object_list
        sta small_object_slot_size+obj_prev,x
        lda #$FFFF
        sta small_object_slot_size+obj_next,x

        ; The 16 palette-step slots: no palette, offset $20 x n.
        lda #$0000
        sta arg_words
        ldx #palette_step_records
        ldy #$0010
@palette:
        lda #$00FF
        sta palette_step_palette,x
        lda arg_words
        sta palette_step_offset,x
        inx
        inx
        inx
        inx
        inx
        inx
        inx
        inx
        lda arg_words
        clc
        adc #$0020
        sta arg_words
        dey
        bne @palette

        ; The players' first handler.
        rep #$20
        lda #.loword(player_first_handler)
        sta player_records+obj_handler
        sep #$20
        lda #^player_first_handler
        sta player_records+obj_handler+2
        rep #$20
        lda #.loword(player_first_handler)
        sta player_records+$40+obj_handler
        sep #$20
        lda #^player_first_handler
        sta player_records+$40+obj_handler+2
        rep #$20
        lda #.loword(player_first_handler)
        sta player_records+$80+obj_handler
        sep #$20
        lda #^player_first_handler
        sta player_records+$80+obj_handler+2
        rep #$20
        lda #.loword(player_first_handler)
        sta player_records+$C0+obj_handler
        sep #$20
        lda #^player_first_handler
        sta player_records+$C0+obj_handler+2
        ; Byte clears: +$24 of the players, +$08 of their companion records,
        ; and the active flags of players 3 and 4.
        lda #$00
        sta player_records+player_cleared_24
        lda #$00
        sta player_records+$40+player_cleared_24
        lda #$00
        sta player_records+$80+player_cleared_24
        lda #$00
        sta player_records+$C0+player_cleared_24
        lda #$00
        sta player_aux_records+aux_cleared_08
        lda #$00
        sta player_aux_records+$40+aux_cleared_08
        lda #$00
        sta player_aux_records+$80+aux_cleared_08
        lda #$00
        sta player_aux_records+$C0+aux_cleared_08
        lda #$00
        sta player_records+$80+player_active
        lda #$00
        sta player_records+$C0+player_active
        rtl

; ---------------------------------------------------------------------------
.segment "AT_C60A57"

; create_object: takes the slot at the head of free_slot_ring, gives it the
; first handler new_object_handler and links it in front of the first record,
; counted from the head sentinel, whose order byte is greater than the key
; new_object_order (ties go behind; the slot's own order byte is not
; written). Entered with an 8-bit accumulator and 16-bit index registers;
; returns with a 16-bit accumulator and X as on entry: carry clear and
; Y = A = the slot, or carry set and Y = overflow_slot (key $FF, ring empty,
; or a key that passes the tail sentinel: then the slot has already left the
; ring).
        .a8
        .i16
create_object_TK:
        phx
        sep #$20
        lda new_object_order
        cmp #$FF
        rep #$20
        bne @ring
        jml bank_C6_0ABA                ; key $FF: refused
@ring:  ldx a:free_slot_ring_head
        cpx a:free_slot_ring_tail
        bne @take
        jml bank_C6_0ABA                ; no free slot
@take:  txa
        inc a
        inc a
        cmp #free_slot_ring_size
        bne @head
        lda #$0000
@head:  sta a:free_slot_ring_head
        ldy free_slot_ring,x            ; the new slot
        lda new_object_handler
        sta obj_handler,y
        lda new_object_handler+1
        sta obj_handler+1,y             ; +$00-$02 := the handler
        ldx #head_sentinel
@walk:  sep #$20
        lda obj_order,x
        cmp new_object_order
        rep #$20
        beq @next
        bcc @next
        ; Insert the new slot Y in front of record X.
        lda obj_prev,x
        pha                             ; P, the record in front of X
        sta obj_prev,y
        tya
        sta obj_prev,x
        txa
        sta obj_next,y
        plx
        tya
        sta obj_next,x
        plx
        clc
        rtl
@next:  lda obj_next,x
        tax
        cpx #$FFFF
        beq bank_C6_0ABA                ; passed the tail sentinel
        bra @walk

; bank_C6_0ABA: create_object's failure tail, with the caller's X pushed.
        .a16
        .i16
bank_C6_0ABA:
        ldy #overflow_slot
        plx
        sec
        rtl

; ---------------------------------------------------------------------------
.segment "AT_C60B0B"

; delete_object: slot X goes back to the tail of free_slot_ring and out of
; the list; its handler and order byte become 0, its own links stay. Either
; accumulator width, 16-bit index registers; returns with a 16-bit
; accumulator, X unchanged, A = the slot's former prev, Y = its former next.
; Nothing is checked: X must be a live pooled slot.
        .i16
delete_object_TK:
        rep #$20
        ldy a:free_slot_ring_tail
        tya
        inc a
        inc a
        cmp #free_slot_ring_size
        bne @tail
        lda #$0000
@tail:  sta a:free_slot_ring_tail
        txa
        sta free_slot_ring,y
        ldy obj_prev,x                  ; P
        lda obj_next,x                  ; N
        sta obj_next,y                  ; P.next := N
        pha
        phy
        pla                             ; A := P
        ply                             ; Y := N
        sta obj_prev,y                  ; N.prev := P
        stz obj_handler,x
        stz obj_handler+2,x
        rtl

; ---------------------------------------------------------------------------
; Lone returns that other routines leave through.

.segment "AT_C631D6"
        .a16
        .i16
bank_C6_31D6:                           ; failure exit of create_enemy_explosion
        rtl

.segment "AT_C63455"
        .a8
        .i16
bank_C6_3455:                           ; end of the dying-enemy code and its blink
        rtl

.segment "AT_C7720B"
        .a16
        .i16
bank_C7_720B:                           ; failure exit of create_crumble_sound_loop
        rtl
