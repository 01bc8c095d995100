; The upload of a whole music bank to the sound CPU: the sequence of its
; sections, the emptying of the slot tables before it, and the first section
; ($0800), the bank's instruments. Near subroutines of bank $C4, run with
; D = sound_work_page (direct-page operands written `<name`).
;
; The instrument table (found through instrument_table_ptr): for id n, at
; +2 + 4n the offset of the instrument's first 16-byte record from the
; table's first byte and at +4 + 4n the length of its records in bytes, both
; big-endian. Byte 12 of a record is the sample number the record uses.

.p816
.smart +
.include "wram.inc"

.segment "AT_C4829C"

; load_music_bank: the bank current_music_bank, section by section, from
; sound-CPU address $2200 on; returns once the sound CPU reports ready.
; Every callee saves and restores P, so each call runs with M = 0, X = 0.
        .a16
        .i16
load_music_bank_TK:
        php
        rep #$20
        lda #$2200
        sta <apu_upload_address
        jsr .loword(parse_music_bank_TK)
        jsr .loword(clear_sound_related_buffer_TK)
        jsr .loword(send_apu_command_3e_TK)
        jsr .loword(load_instruments_TK)
        jsr .loword(sub_C4863B_TK)      ; samples, $0802
        jsr .loword(sub_C48728_TK)      ; items, $0804
        jsr .loword(sub_C4882B_TK)      ; songs, $0806
        jsr .loword(sub_C4892E_TK)      ; slot tables $0808-$080E, then $0810
        jsr .loword(sub_C489B7_TK)      ; end of the upload
        jsr .loword(sub_C484D1_TK)      ; the ready wait
        plp                             ; @mx M0X0
        rts

.segment "AT_C483CD"

; clear_sound_related_buffer: all five slot tables := $FF ("none"). Returns
; A's low byte $FF, X = $00FF.
        .a16
        .i16
clear_sound_related_buffer_TK:
        php
        sep #$30
        ldx #$7F
        lda #$FF
clear_slot_byte:
        sta f:song_slot_table,x
        sta f:item_slot_table,x
        sta f:instrument_slot_table,x
        sta f:sample_slot_table,x
        sta f:slot_sample_table,x
        dex
        bpl clear_slot_byte
        plp                             ; @mx M0X0
        rts

.segment "AT_C48537"

; load_instruments: section $0800 at $2200. First pass: one address word per
; listed instrument (where its records will lie) and instrument_slot_table
; [id] := its place in the list. Second pass: every record of every listed
; instrument as a 16-byte block, giving out sample slots in the order the
; records first use each sample number (sample_slot_table). Last, the
; inverse table slot_sample_table. Both passes and the record loop handle
; one element before they test their count.
        .a16
        .i16
load_instruments_TK:
        php
        rep #$30
        lda #$0800
        sta <upload_source_ptr
        lda <apu_upload_address
        sta <upload_length
        jsr .loword(dboot_send_4_byte_command_TK)
        lda <bank_instrument_count
        sta <section_loop_counter
        asl a
        clc
        adc <apu_upload_address
        sta <sound_scratch              ; behind the n address words
        lda <bank_instrument_ids
        sta <sound_program_ptr
        lda <bank_instrument_ids+2
        sta <sound_program_ptr+2
        lda <instrument_table_ptr
        sta <sound_table_copy
        lda <instrument_table_ptr+2
        sta <sound_table_copy+2
        ldy #$0002
        stz <slot_counter
instrument_address_word:
        lda <sound_scratch
        jsr .loword(sub_C481B1_TK)
        lda #$0000
        sep #$20
        lda [<sound_program_ptr]        ; the id, high byte clear
        tax
        lda <slot_counter
        sta f:instrument_slot_table,x
        inc <slot_counter
        rep #$20
        inc <sound_program_ptr
        bne instrument_id_read
        inc <sound_program_ptr+2
instrument_id_read:
        txa
        asl a
        asl a
        clc
        adc #$0004
        tay
        lda [<sound_table_copy],y       ; the length, big-endian
        xba
        clc
        adc <sound_scratch
        sta <sound_scratch
        dec <section_loop_counter
        bne instrument_address_word
        lda <bank_instrument_ids
        sta <sound_program_ptr
        lda <bank_instrument_ids+2
        sta <sound_program_ptr+2
        lda <bank_instrument_count
        sta <section_loop_counter
        lda <instrument_table_ptr
        sta <sound_table_copy
        lda <instrument_table_ptr+2
        sta <sound_table_copy+2
        stz <slot_counter
; bank_C4_85AC: one instrument of the second pass, entered on its own by the
; JML at the end of each instrument, with the frame of the routine that jumped.
bank_C4_85AC:
        lda #$0000
        sep #$20
        lda [<sound_program_ptr]
        rep #$20
        inc <sound_program_ptr
        bne instrument_records
        inc <sound_program_ptr+2
instrument_records:
        asl a
        asl a
        clc
        adc #$0002
        tay
        lda [<sound_table_copy],y       ; the offset, big-endian
        xba
        sta <instrument_record_offset
        iny
        iny
        lda [<sound_table_copy],y       ; the length, big-endian
        xba
        lsr a
        lsr a
        lsr a
        lsr a
        sta <instrument_records_left
; bank_C4_85D2: one record, entered on its own by the JML at the end of each
; record but the last of an instrument.
bank_C4_85D2:
        lda <instrument_record_offset
        clc
        adc #$000C
        tay
        lda [<sound_table_copy],y
        and #$00FF                      ; the record's sample number
        tax
        sep #$20
        lda f:sample_slot_table,x
        cmp #$FF
        bne instrument_record_send
        lda <slot_counter               ; its first use: the next slot
        sta f:sample_slot_table,x
        inc <slot_counter
instrument_record_send:
        rep #$20
        lda <sound_table_copy
        clc
        adc <instrument_record_offset
        sta <upload_source_ptr
        lda <sound_table_copy+2
        adc #$0000
        sta <upload_source_ptr+2
        lda #$0010
        sta <upload_length
        jsr .loword(sub_C481D3_TK)
        lda <instrument_record_offset
        clc
        adc #$0010
        sta <instrument_record_offset
        dec <instrument_records_left
        beq instrument_done
; the loop back: the head again, as a nested call of its own
        jml bank_C4_85D2                ; @tail
instrument_done:
        dec <section_loop_counter
        beq sample_slots_inverse
        jml bank_C4_85AC                ; @tail
sample_slots_inverse:
        sep #$30
        ldx #$00
sample_slot_owner:
        lda f:sample_slot_table,x
        cmp #$FF
        beq sample_slot_next
        tay                             ; the slot
        txa                             ; the sample number
        tyx
        sta f:slot_sample_table,x
        tax
sample_slot_next:
        inx
        bpl sample_slot_owner
        plp                             ; @mx M0X0
        rts
