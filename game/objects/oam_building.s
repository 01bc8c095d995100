; Sprite building: load_animation_frame turns the pieces of an object's
; current animation frame into four-byte entries of oam_buffer at
; oam_write_ptr, then runs the animation step (bank_C6_2731), whose RTL
; returns to the caller. sub_C625D3 draws with a draw flag: 0 draws and
; steps, any other value draws and puts the frame index and timer back.
;
; Frame data: a piece count, then 5 bytes a piece: signed x offset, signed
; y offset, tile-group selector, tile-number bits, attribute bits. For a
; piece the entry gets
;   x     (x word - 8 + x offset) mod 256, bit 8 into the high-bits byte
;   y     (y word + $18 + y offset) mod 256; the piece is skipped unless that
;         16-bit sum is below $00F0 or at least $FFE0
;   tile  sprite_bits_table[g] OR the tile bits, g = (selector + +$0F) mod 16
;   attr  ((attribute AND $CF) OR +$0E OR (1 when g >= 8)) + +$1E
; and the byte $200 above the attribute byte gets the high bits
; sprite_bits_table[attribute AND $20] OR bit 8 of x. When the low byte of
; oam_write_ptr wraps while bit 0 of its middle byte is set, the image is
; full: oam_build_flags bit 7 is set and the remaining pieces are dropped.
;
; The code that other routines jump into has entries of its own: the skip
; of a piece (bank_C6_2712), the full image (bank_C6_2729) and the step.

.p816
.smart +
.include "wram.inc"

sprite_bits_table = $C3082F             ; tile bits by group; high bits at 0 and $20

.segment "AT_C625D3"

; sub_C625D3: draws object X with the draw flag at Y + 5 (a DrawEntry's
; flag). Flag 0: load_animation_frame draws and steps. Otherwise the word
; +$0C/+$0D (frame index and timer) is kept across the drawing, and the
; routine returns with a 16-bit accumulator and the carry clear.
        .a16
        .i16
sub_C625D3_TK:
        sep #$20
        lda a:draw_entry_flag,y
        beq load_animation_frame_TK     ; draw and step
        rep #$20
        lda obj_anim_index,x            ; frame index and timer
        pha
        jsl load_animation_frame_TK
        rep #$20                        ; either width comes back
        pla
        sta obj_anim_index,x            ; the step's changes undone
        clc
        rtl

; load_animation_frame: draws object X's current frame, then steps its
; animation (the step's RTL ends the call: 16-bit accumulator, carry set
; when the animation wrapped). With oam_build_flags bit 7 set nothing is
; drawn but the animation steps; with only bit 6 set bit 0 toggles and the
; routine returns at once with an 8-bit accumulator.
        .a8
        .i16
load_animation_frame_TK:
        sep #$20
        lda a:oam_build_flags
        bit #$C0
        beq @frame
        bit #$80
        beq @toggle
        jml bank_C6_2729                ; the image is full: step only
@toggle:
        eor #$01
        sta a:oam_build_flags
        rtl
@frame:
        lda obj_anim_index,x            ; the current frame's record:
        asl a                           ; +$08-$0A + (4 x index) mod 256,
        asl a                           ; no carry into the bank
        clc
        adc obj_anim_frames,x
        sta far_ptr_50
        lda obj_anim_frames+1,x
        adc #$00
        sta far_ptr_50+1
        lda obj_anim_frames+2,x
        sta far_ptr_50+2
        lda [far_ptr_50]                ; far_ptr_53 := the frame's pieces
        sta far_ptr_53
        ldy #$0001
        lda [far_ptr_50],y
        sta far_ptr_53+1
        iny
        lda [far_ptr_50],y
        sta far_ptr_53+2
        lda [far_ptr_53]                ; piece count
        bne @pieces
        jml bank_C6_2731                ; nothing to draw: step
@pieces:
        sta sprite_pieces_left
        inc far_ptr_53                  ; the first piece (no carry into
        bne @copy                       ; the bank)
        inc far_ptr_53+1
@copy:
        lda a:oam_write_ptr             ; the entry to write
        sta oam_entry_ptr
        lda a:oam_write_ptr+1
        sta oam_entry_ptr+1
        lda a:oam_write_ptr+2
        sta oam_entry_ptr+2
        rep #$20
        lda obj_x_pixel,x
        sec
        sbc #$0008
        sta sprite_x_base
        lda obj_y_pixel,x
        clc
        adc #$0018
        sta sprite_y_base
        sep #$20

; One piece a pass: far_ptr_53 points at it, oam_entry_ptr at its entry.
piece_loop:
        stz sprite_offset_sign
        lda [far_ptr_53]                ; x offset
        bpl @x_sign
        dec sprite_offset_sign
@x_sign:
        clc
        adc sprite_x_base
        sta [oam_entry_ptr]             ; entry byte 0: x
        inc oam_entry_ptr
        lda sprite_offset_sign
        adc sprite_x_base+1
        and #$01
        sta sprite_x_bit8               ; bit 8 of the piece's x
        ldy #$0001
        lda [far_ptr_53],y              ; y offset
        clc
        adc sprite_y_base
        sta [oam_entry_ptr]             ; entry byte 1: y
        inc oam_entry_ptr
        stz sprite_offset_sign
        lda [far_ptr_53],y
        sta sprite_y_offset
        bpl @y_sign
        dec sprite_offset_sign
@y_sign:
        rep #$20
        lda sprite_y_base               ; the piece's 16-bit y
        clc
        adc sprite_y_offset
        bpl @below
        cmp #$FFE0                      ; negative: drawn from -32 up
        bcs @above
        jml bank_C6_2712
@above:
        bra @visible
@below:
        cmp #$00F0                      ; drawn below 240
        bcc @visible
        jml bank_C6_2712
@visible:
        sep #$20
        lda #$00
        xba                             ; X takes the group as a word
        iny
        lda [far_ptr_53],y              ; tile-group selector
        clc
        adc obj_sprite_params+1,x
        and #$0F
        phx
        tax                             ; g
        stz sprite_high_group
        bit #$08
        beq @group
        inc sprite_high_group           ; groups 8-15
@group:
        lda f:sprite_bits_table,x
        plx
        ldy #$0003
        ora [far_ptr_53],y              ; tile-number bits
        sta [oam_entry_ptr]             ; entry byte 2: tile
        inc oam_entry_ptr
        iny
        lda [far_ptr_53],y              ; attribute bits
        and #$CF
        ora obj_sprite_params,x
        ora sprite_high_group
        clc
        adc obj_attr,x                  ; a sum, not an OR
        sta [oam_entry_ptr]             ; entry byte 3: attributes
        lda [far_ptr_53],y
        and #$20                        ; the size's entry, 0 or $20
        phx
        tax
        lda f:sprite_bits_table,x
        plx
        ora sprite_x_bit8
        ldy #$0200
        sta [oam_entry_ptr],y           ; the entry's high-bits byte
        inc oam_entry_ptr
        lda a:oam_write_ptr
        clc
        adc #$04
        sta a:oam_write_ptr
        bne @next_piece
        lda a:oam_write_ptr+1           ; the low byte wrapped: full when
        and #$01                        ; the middle byte is odd
        bne bank_C6_2729
        inc a:oam_write_ptr+1
        inc oam_entry_ptr+1
@next_piece:
        rep #$20
        lda far_ptr_53
        clc
        adc #$0005
        sta far_ptr_53
        sep #$20
        dec sprite_pieces_left
        beq animation_step              ; the last piece: step
        jmp piece_loop

; bank_C6_2712: a piece outside the picture's rows (16-bit accumulator): its
; x and y bytes stay at the write position, which goes back over them.
        .a16
        .i16
bank_C6_2712:
        rep #$20
        dec oam_entry_ptr
        dec oam_entry_ptr
        lda far_ptr_53
        clc
        adc #$0005
        sta far_ptr_53
        sep #$20
        dec sprite_pieces_left
        beq animation_step              ; the last piece: step
        jmp piece_loop

; bank_C6_2729: the image is full (8-bit accumulator): oam_build_flags bit 7,
; then the step, which follows at $C6:2731.
        .a8
        .i16
bank_C6_2729:
        lda a:oam_build_flags
        ora #$80
        sta a:oam_build_flags
; The animation step (bank_C6_2731) follows here.
animation_step:
