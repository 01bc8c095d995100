; Tilemap decompression into tilemap_buffer and the loaders that send a map
; to VRAM on DMA channel 4 (bank $C4).
;
; A packed map is 32 groups of 16 tilemap word pairs. Each group is a control
; word whose bits, from bit 15 down, say per pair: 1 = the next two words of
; the stream are the pair, 0 = the current pair again. The current pair is
; (0, 0) at the start of every group. The stream is read through DB:Y with a
; 16-bit Y, so it never leaves its bank.

.p816
.smart +
.include "wram.inc"

VMADDL  = $2116
A1T4L   = $4342
A1B4    = $4344
DAS4L   = $4345

group_control = arg_words       ; control word, shifted left once a pair
group_left    = arg_words+4     ; pairs left in the group
pair_first    = arg_words+6     ; the current pair
pair_second   = arg_words+8   ; ($48)

.segment "AT_C47A29"

; sub_C47A29: the packed map at far_ptr_53 to VRAM $5000-$53FF. Returns
; with an 8-bit accumulator and DB = $00.
        .a16
        .i16
sub_C47A29_TK:
        rep #$20
        jsl tilemap_decompression_TK
        lda #$5000
        sta VMADDL
        lda #$0800                      ; 1024 words
        sta DAS4L
        rep #$20
        lda #.loword(tilemap_buffer)
        sta A1T4L
        sep #$20
        lda #^tilemap_buffer
        sta A1B4
        jsl start_dma_TK
        rtl

; sub_C47A4F: the same, and the first 802 bytes of the map (rows 0-11 and 17
; words of row 12) also into bg1_tilemap_buffer. Returns with a 16-bit
; accumulator, X = Y = $0322.
        .a16
        .i16
sub_C47A4F_TK:
        rep #$20
        jsl tilemap_decompression_TK
        lda #$5000
        sta VMADDL
        lda #$0800
        sta DAS4L
        rep #$20
        lda #.loword(tilemap_buffer)
        sta A1T4L
        sep #$20
        lda #^tilemap_buffer
        sta A1B4
        jsl start_dma_TK
        rep #$20
        ldx #$0000
        ldy #$0000
@copy:  lda f:tilemap_buffer,x
        sta bg1_tilemap_buffer,y
        inx
        inx
        iny
        iny
        cpy #$0322
        bne @copy
        rtl

; sub_C47A8D: the packed map at far_ptr_53 to VRAM $5400-$57FF.
        .a16
        .i16
sub_C47A8D_TK:
        rep #$20
        jsl tilemap_decompression_TK
        lda #$5400
        sta VMADDL
        lda #$0800
        sta DAS4L
        rep #$20
        lda #.loword(tilemap_buffer)
        sta A1T4L
        sep #$20
        lda #^tilemap_buffer
        sta A1B4
        jsl start_dma_TK
        rtl

; tilemap_decompression: expands the packed map at far_ptr_53 into
; tilemap_buffer (all 1024 words). Returns with a 16-bit accumulator, X as
; on entry, Y one past the last word read, DB = $00.
        .a16
        .i16
tilemap_decompression_TK:
        sep #$20
        lda far_ptr_53+2
        pha
        plb                             ; DB := the stream's bank
        rep #$20
        ldy far_ptr_53
        phx
        ldx #$0000                      ; output offset
        lda #$0001
        sta group_left                  ; the first pair starts a group
@pair:  dec group_left
        bne @step
        lda #$0010
        sta group_left
        lda #$0000
        sta pair_first
        lda #$0000
        sta pair_second
        lda a:$0000,y
        sta group_control
        iny
        iny
@step:  asl group_control
        bcc @store
        lda a:$0000,y
        sta pair_first
        iny
        iny
        lda a:$0000,y
        sta pair_second
        iny
        iny
@store: lda pair_first
        sta f:tilemap_buffer,x
        lda pair_second
        sta f:tilemap_buffer+2,x
        inx
        inx
        inx
        inx
        cpx #$0800
        bne @pair
        plx
        sep #$20
        lda #$00
        pha
        plb                             ; DB := $00
        rep #$20
        rtl

; sub_C47B11: the map image at $7E:6800 to VRAM $5000-$53FF; DB must reach
; the I/O registers. Returns with an 8-bit accumulator.
        .a8
        .i16
sub_C47B11_TK:
        rep #$20
        lda #$5000
        sta VMADDL
        lda #$0800
        sta DAS4L
        rep #$20
        lda #.loword(map_image)
        sta A1T4L
        sep #$20
        lda #^map_image
        sta A1B4
        jsl start_dma_TK
        rtl
