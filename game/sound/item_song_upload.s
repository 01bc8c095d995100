; The last sections of a music-bank upload: the bank's items ($0804) and
; songs ($0806), the four slot tables ($0808-$080E), the header $0810, and
; the port-0 message that ends the upload. Near subroutines of bank $C4, run
; with D = sound_work_page.
;
; An item or song record (table + 2 + 8n for id n), big-endian: +0 the
; data's position in ROM-window bytes from the table's first byte (32
; bits), +4 two bytes read by nothing, +6 the length. A section sends the
; count (bytes exchanged), an address word per listed id, then each listed
; id's data, its length made even; the id's slot byte is its place in the
; list. Pointers into the table step in window arithmetic: the address word
; ORed with $8000 and the carry into the bank word.

.p816
.smart +
.include "wram.inc"
.include "sound/apu_ports.inc"

; One item or song section: the section code, the count, the id list, the
; table pointer, the slot table, and the PLP; RTS that ends an empty list.
.macro list_section code, count, ids, table, slots, empty_exit
        .local address_word, address_id_read, data_element, data_id_read
        php
        rep #$30
        lda #code
        sta <upload_source_ptr
        lda <apu_upload_address
        sta <upload_length
        jsr .loword(dboot_send_4_byte_command_TK)
        lda <count
        bne :+
        jml empty_exit
:       sta <section_loop_counter
        inc a
        asl a
        clc
        adc <apu_upload_address
        sta <sound_scratch              ; behind the count and the address words
        lda <section_loop_counter
        xba
        jsr .loword(sub_C481B1_TK)
        lda <ids
        sta <sound_program_ptr
        lda <ids+2
        sta <sound_program_ptr+2
        lda <table
        sta <sound_table_copy
        lda <table+2
        sta <sound_table_copy+2
        stz <slot_counter
address_word:
        lda <sound_scratch
        jsr .loword(sub_C481B1_TK)
        lda [<sound_program_ptr]
        inc <sound_program_ptr
        bne address_id_read
        inc <sound_program_ptr+2
address_id_read:
        and #$00FF
        tax
        sep #$20
        lda <slot_counter
        sta f:slots,x
        inc <slot_counter
        rep #$20
        txa
        asl a
        asl a
        asl a
        clc
        adc #$0008
        clc
        adc <sound_table_copy
        ora #$8000
        sta <sound_field_ptr
        lda #$0000
        adc <sound_table_copy+2
        sta <sound_field_ptr+2
        lda [<sound_field_ptr]          ; the length
        xba
        clc
        adc <sound_scratch
        inc a
        and #$FFFE
        sta <sound_scratch
        dec <section_loop_counter
        bne address_word
        lda <ids
        sta <sound_program_ptr
        lda <ids+2
        sta <sound_program_ptr+2
        lda <count
        sta <section_loop_counter
        lda <table
        sta <sound_table_copy
        lda <table+2
        sta <sound_table_copy+2
data_element:
        lda [<sound_program_ptr]
        inc <sound_program_ptr
        bne data_id_read
        inc <sound_program_ptr+2
data_id_read:
        and #$00FF
        asl a
        asl a
        asl a
        inc a
        inc a
        clc
        adc <sound_table_copy
        ora #$8000
        sta <sound_field_ptr
        lda #$0000
        adc <sound_table_copy+2
        sta <sound_field_ptr+2
        lda [<sound_field_ptr]          ; position, bits 31-16
        xba
        sta <upload_source_ptr+2
        lda <sound_field_ptr
        clc
        adc #$0002
        ora #$8000
        sta <sound_field_ptr
        lda <sound_field_ptr+2
        adc #$0000
        sta <sound_field_ptr+2
        lda [<sound_field_ptr]          ; position, bits 15-0
        xba
        sta <upload_source_ptr
        cmp #$8000                      ; bits 30-15: the windows to step over
        rol <upload_source_ptr+2
        clc
        lda <upload_source_ptr
        and #$7FFF
        adc <sound_table_copy
        ora #$8000
        sta <upload_source_ptr
        lda <upload_source_ptr+2
        adc <sound_table_copy+2
        sta <upload_source_ptr+2
        lda <sound_field_ptr
        clc
        adc #$0004
        ora #$8000
        sta <sound_field_ptr
        lda <sound_field_ptr+2
        adc #$0000
        sta <sound_field_ptr+2
        lda [<sound_field_ptr]          ; the length
        xba
        sta <upload_length
        jsr .loword(sub_C481D3_TK)
        dec <section_loop_counter
        bne data_element
.endmacro

.segment "AT_C48728"

; sub_C48728: the item section; item_slot_table[id] := its place in the list.
        .a16
        .i16
sub_C48728_TK:
        list_section $0804, bank_item_count, bank_item_ids, item_table_ptr, item_slot_table, bank_C4_8829
; bank_C4_8829: the end of the item section, also reached by the JML of an
; empty list with the frame of the routine that jumped.
bank_C4_8829:
        plp                             ; @mx entry
        rts

; sub_C4882B: the song section; song_slot_table[id] := its place in the list.
        .a16
        .i16
sub_C4882B_TK:
        list_section $0806, bank_song_count, bank_song_ids, song_table_ptr, song_slot_table, bank_C4_892C
bank_C4_892C:
        plp                             ; @mx entry
        rts

; One slot-table section: its header (the code and apu_upload_address), then
; the 128 bytes of the table from work RAM.
.macro slot_table_section code, table
        lda #code
        sta <upload_source_ptr
        lda <apu_upload_address
        sta <upload_length
        jsr .loword(dboot_send_4_byte_command_TK)
        lda #.loword(table)
        sta <upload_source_ptr
        lda #.bankbyte(table)
        sta <upload_source_ptr+2
        lda #$0080
        sta <upload_length
        jsr .loword(sub_C48220_TK)
.endmacro

; sub_C4892E: the four slot tables the sound program reads, then the header
; $0810 with the command-25 value and no data.
        .a16
        .i16
sub_C4892E_TK:
        php
        rep #$30
        slot_table_section $0808, song_slot_table
        slot_table_section $080A, item_slot_table
        slot_table_section $080C, instrument_slot_table
        slot_table_section $080E, sample_slot_table
        lda #$0810
        sta <upload_source_ptr
        lda <section_0810_word
        sta <upload_length
        jsr .loword(dboot_send_4_byte_command_TK)
        plp                             ; @mx entry
        rts

; sub_C489B7: the end of the upload: port 0 := the sound CPU's last echo
; with bit 7 inverted and bit 0 set. Nothing waits for an answer here.
        .a16
        .i16
sub_C489B7_TK:
        php
        sep #$20
        lda f:apu_port0
        eor #$80
        ora #$01
        sta f:apu_port0
        plp                             ; @mx entry
        rts
