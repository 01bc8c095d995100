; Squares reserved by zone (bank $C6): from the scene mode, the level number
; and the zone bits, the lists of collision-map offsets whose squares get a
; reservation mark before the hard blocks are scattered. The lists are
; cartridge data at $C6:1BA5-$C6:1C7A, read through the bus; each mark is
; stored whole into the square's collision word.

.p816
.smart +
.include "wram.inc"

; The lists of squares (16-bit collision-map offsets) and their lengths.
list_tunnel     = $C61BA5          ; 25 squares
list_second     = $C61BD7          ; 14 squares, marked $2000 by default
list_belt       = $C61BF3          ; 20 squares
list_common     = $C61C1B          ; 12 squares
list_western    = $C61C33          ; 13 squares
list_warp       = $C61C4D          ; 23 squares

mark_reserved   = $4000            ; never given a random block
mark_second     = $2000            ; a reservation the block generator does not test
mark_both       = $6000

.segment "AT_C61C7B"

; reserve_free_level_tiles, the selector: no marks in scene mode 2 on a
; level whose low four bits are 8, nor with zone_flags bit 2; else the
; first set zone bit of $0008, $0020, $1000, $0800 picks its zone's lists;
; without one, scene mode word 3 marks the 12 common squares $4000, any
; other the first 6 of them $6000 and 14 more $2000.
        .a16
        .i16
reserve_free_level_tiles_TK:
        rep #$20
        lda scene_mode
        and #$00FF
        cmp #$0002
        bne @zones
        lda level_number
        and #$000F
        cmp #$0008
        bne @zones
        jml bank_C6_1D1F                ; no marks
@zones:
        lda zone_flags
        bit #$0004
        beq :+
        jml bank_C6_1D1F                ; no marks
:       bit #$0008
        beq :+
        jml western_zone_reserve_free_level_tiles_TK
:       bit #$0020
        beq :+
        jml warp_zone_reserve_free_level_tiles_TK
:       bit #$1000
        beq :+
        jml belt_zone_reserve_free_level_tiles_TK
:       bit #$0800
        beq :+
        jml tunnel_zone_reserve_free_level_tiles_TK
:       rep #$20
        lda #.loword(list_common)
        sta reserve_list_ptr
        sep #$20
        lda #^list_common
        sta reserve_list_ptr+2
        rep #$20
        lda #mark_reserved
        sta reserve_mark
        lda #12
        sta reserve_count
        lda scene_mode                  ; the word: scene mode and the byte after it
        cmp #$0003
        beq set_collision_mask_for_tiles_TK
        lda #6
        sta reserve_count
        lda #mark_both
        sta reserve_mark
        jsl set_collision_mask_for_tiles_TK
        rep #$20
        lda #.loword(list_second)
        sta reserve_list_ptr
        sep #$20
        lda #^list_second
        sta reserve_list_ptr+2
        rep #$20
        lda #14
        sta reserve_count
        lda #mark_second
        sta reserve_mark
        ; runs on into the marking of the list

; set_collision_mask_for_tiles: for each of reserve_count entries of the
; list at reserve_list_ptr, the collision word at the entry's offset :=
; reserve_mark. The count is tested after each entry.
set_collision_mask_for_tiles_TK:
        lda [reserve_list_ptr]
        tay
        lda reserve_mark
        sta collision_map,y
        inc reserve_list_ptr            ; within the list's bank
        inc reserve_list_ptr
        dec reserve_count
        bne set_collision_mask_for_tiles_TK
bank_C6_1D1F:
        rtl

; The zone variants: each sets the list pointer, the mark and the count of
; its lists and marks them.
western_zone_reserve_free_level_tiles_TK:
        rep #$20
        lda #.loword(list_western)
        sta reserve_list_ptr
        sep #$20
        lda #^list_western
        sta reserve_list_ptr+2
        rep #$20
        lda #mark_reserved
        sta reserve_mark
        lda #13
        sta reserve_count
        bra set_collision_mask_for_tiles_TK

warp_zone_reserve_free_level_tiles_TK:
        rep #$20
        lda #.loword(list_warp)
        sta reserve_list_ptr
        sep #$20
        lda #^list_warp
        sta reserve_list_ptr+2
        rep #$20
        lda #mark_reserved
        sta reserve_mark
        lda #23
        sta reserve_count
        jsl set_collision_mask_for_tiles_TK
        rep #$20
        lda #.loword(list_common)
        sta reserve_list_ptr
        sep #$20
        lda #^list_common
        sta reserve_list_ptr+2
        rep #$20
        lda #mark_reserved
        sta reserve_mark
        lda #12
        sta reserve_count
        bra set_collision_mask_for_tiles_TK

belt_zone_reserve_free_level_tiles_TK:
        rep #$20
        lda #.loword(list_belt)
        sta reserve_list_ptr
        sep #$20
        lda #^list_belt
        sta reserve_list_ptr+2
        rep #$20
        lda #mark_reserved
        sta reserve_mark
        lda #20
        sta reserve_count
        bra set_collision_mask_for_tiles_TK

tunnel_zone_reserve_free_level_tiles_TK:
        rep #$20
        lda #.loword(list_tunnel)
        sta reserve_list_ptr
        sep #$20
        lda #^list_tunnel
        sta reserve_list_ptr+2
        rep #$20
        lda #mark_reserved
        sta reserve_mark
        lda #25
        sta reserve_count
        jsl set_collision_mask_for_tiles_TK
        rep #$20
        lda #.loword(list_common)
        sta reserve_list_ptr
        sep #$20
        lda #^list_common
        sta reserve_list_ptr+2
        rep #$20
        lda #mark_reserved
        sta reserve_mark
        lda #12
        sta reserve_count
        jmp set_collision_mask_for_tiles_TK
