; The sound data of the cartridge as the driver reads it: the pointers of
; its six tables, resolved from the big-endian offsets at the head of
; sound_data_blob, and the walk along the music-bank list to one bank's
; header. Near subroutines of bank $C4, run with D = sound_work_page
; (direct-page operands written `<name`).
;
; The blob fills the upper halves of banks $C4, $C5, ... from $C4:89C8 on:
; its byte k lies at bank $C4 + ((k + $09C8) >> 15), address
; $8000 OR ((k + $09C8) AND $7FFF). Every addition to a pointer after that
; carries into the bank word; an address past $FFFF goes on at $0000 of the
; next bank, which shows the same 32 KiB as its upper half.
;
; The music-bank list: the bank count (big-endian word), then the bank
; headers back to back. A header: L (little-endian word, the bytes that
; follow it), the instrument count and ids, the item count and ids, the song
; count and ids, one byte each.

.p816
.smart +
.include "wram.inc"

sound_data_blob      = $C489C8          ; six big-endian offsets, then the tables

.segment "AT_C482C4"

; init_array_of_music_related_pointers: sound_table_ptrs from the blob's six
; offsets; music_bank_count := the list's first word read high byte first,
; and music_bank_ptr moved past it to bank header 0. Returns X = $18, Y = 0,
; P as at entry.
        .a16
        .i16
init_array_of_music_related_pointers_TK:
        php
        rep #$20
        sep #$10
        ldx #$00
resolve_offset:
        lda f:sound_data_blob,x         ; offset bits 16-31
        xba
        sta <(upload_source_ptr + 2)
        lda f:sound_data_blob + 2,x     ; offset bits 0-15
        xba
        sta <upload_source_ptr
        asl a                           ; bits 15-30: the 32 KiB window
        rol <(upload_source_ptr + 2)
        lda <upload_source_ptr
        and #$7FFF
        clc
        adc #$89C8
        ora #$8000
        sta <music_bank_ptr,x
        lda <(upload_source_ptr + 2)
        adc #$00C4                      ; with the carry past $FFFF
        sta <(music_bank_ptr + 2),x
        txa
        clc
        adc #$0004
        tax
        cpx #$18
        bne resolve_offset
        ldy #$00
        lda [<music_bank_ptr],y
        xba
        sta <music_bank_count
        lda <music_bank_ptr
        clc
        adc #$0002
        sta <music_bank_ptr
        lda <(music_bank_ptr + 2)
        adc #$0000
        sta <(music_bank_ptr + 2)
        plp                             ; @mx M0X0
        rts

; parse_music_bank: the header of bank current_music_bank (bank 0, stored
; back, when that is music_bank_count or more), passing each header before
; it by its length word + 2; then its counts and id lists. Leaves
; music_bank_ptr after the selected header, bank_walk_counter = its index,
; Y = 0, X as it was, P as at entry.
        .a16
        .i16
parse_music_bank_TK:
        php
        rep #$30
        lda #$0000
        tay
        sta <bank_walk_counter
        lda <current_music_bank
        cmp <music_bank_count
        bcc bank_C4_8324                ; @inside
        stz <current_music_bank
bank_C4_8324:
        lda <bank_walk_counter
        cmp <current_music_bank
        beq header_found
        lda [<music_bank_ptr],y         ; L
        inc a
        clc
        adc <music_bank_ptr
        sta <music_bank_ptr
        lda <(music_bank_ptr + 2)
        adc #$0000
        sta <(music_bank_ptr + 2)
        tya
        inc a
        clc
        adc <music_bank_ptr
        sta <music_bank_ptr
        lda <(music_bank_ptr + 2)
        adc #$0000
        sta <(music_bank_ptr + 2)
        inc <bank_walk_counter
        jml bank_C4_8324                ; @tail
header_found:
        iny
        iny
        jsr .loword(save_pointers_for_current_sound_bank_TK)
        plp                             ; @mx M0X0
        rts

; save_pointers_for_current_sound_bank: from the header at music_bank_ptr
; (its instrument count at + Y, Y = 2), for the instrument, item and song
; lists in turn: the count, zero-extended, then the pointer to the list's
; ids, then music_bank_ptr moved past them (after the songs, to the byte
; after the header). Returns Y = 0, X as it was, P as at entry.
; Each move past a list adds with the carry that the bank word's addition
; before it left: clear, since that addition carries out only from $FFFF.
        .a16
        .i16
save_pointers_for_current_sound_bank_TK:
        php
        lda #$0000
        sep #$20
        lda [<music_bank_ptr],y         ; the instrument count
        rep #$20
        sta <bank_instrument_count
        tya                             ; its ids: music_bank_ptr + Y + 1
        sec
        adc <music_bank_ptr
        sta <bank_instrument_ids
        lda <(music_bank_ptr + 2)
        adc #$0000
        sta <(bank_instrument_ids + 2)
        lda <bank_instrument_count      ; past the ids, the carry clear
        adc <bank_instrument_ids
        sta <music_bank_ptr
        lda <(bank_instrument_ids + 2)
        adc #$0000
        sta <(music_bank_ptr + 2)
        ldy #$0000
        lda #$0000
        sep #$20
        lda [<music_bank_ptr],y         ; the item count
        rep #$20
        sta <bank_item_count
        tya                             ; its ids: music_bank_ptr + Y + 1
        sec
        adc <music_bank_ptr
        sta <bank_item_ids
        lda <(music_bank_ptr + 2)
        adc #$0000
        sta <(bank_item_ids + 2)
        lda <bank_item_count            ; past the ids, the carry clear
        adc <bank_item_ids
        sta <music_bank_ptr
        lda <(bank_item_ids + 2)
        adc #$0000
        sta <(music_bank_ptr + 2)
        ldy #$0000
        lda #$0000
        sep #$20
        lda [<music_bank_ptr],y         ; the song count
        rep #$20
        sta <bank_song_count
        tya                             ; its ids: music_bank_ptr + Y + 1
        sec
        adc <music_bank_ptr
        sta <bank_song_ids
        lda <(music_bank_ptr + 2)
        adc #$0000
        sta <(bank_song_ids + 2)
        lda <bank_song_count            ; past the ids, the carry clear
        adc <bank_song_ids
        sta <music_bank_ptr
        lda <(bank_song_ids + 2)
        adc #$0000
        sta <(music_bank_ptr + 2)
        plp                             ; @mx M0X0
        rts
