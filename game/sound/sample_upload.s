; The sample section ($0802) of a music-bank upload: a sample directory in
; the S-DSP's format on the next 256-byte page of sound-CPU RAM, one entry
; (data address, loop address) per used sample slot, then each used
; sample's data from the cartridge. Near subroutine of bank $C4, run with
; D = sound_work_page.
;
; A sample record (sample_table_ptr + 8r for sample number r), big-endian:
; +0 the data's position in ROM-window bytes from the table's first byte
; (32 bits), +4 the length, +6 the loop offset. Both passes loop back by a
; JML to their head, a routine of its own.

.p816
.smart +
.include "wram.inc"

.segment "AT_C4863B"

        .a16
        .i16
sub_C4863B_TK:
        php
        rep #$30
        lda <apu_upload_address         ; up to the next multiple of 256
        and #$00FF
        eor #$FFFF
        inc a
        clc
        adc #$0100
        and #$00FF
        clc
        adc <apu_upload_address
        sta <apu_upload_address
        sep #$30
        ldx #$7F
        stz <sound_scratch
count_used_slot:
        lda f:slot_sample_table,x
        cmp #$FF
        beq count_next_slot
        inc <sound_scratch
count_next_slot:
        dex
        bpl count_used_slot
        rep #$30
        lda <sound_scratch
        and #$00FF
        asl a
        asl a
        clc
        adc <apu_upload_address
        sta <sound_scratch              ; the first sample's data, behind the directory
        lda #$0802
        sta <upload_source_ptr
        lda <apu_upload_address
        sta <upload_length
        jsr .loword(dboot_send_4_byte_command_TK)
        lda <sample_table_ptr
        sta <sound_program_ptr
        lda <sample_table_ptr+2
        sta <sound_program_ptr+2
        lda #$0080
        sta <section_loop_counter
        ldx #$0000
; bank_C4_8690: one slot of the directory pass, entered on its own by the
; JML at the end of each slot with the frame of the routine that jumped.
bank_C4_8690:
        lda f:slot_sample_table,x
        inx
        and #$00FF
        cmp #$00FF
        beq directory_next_slot
        asl a
        asl a
        asl a
        clc
        adc #$0006
        tay
        lda [<sound_program_ptr],y      ; the loop offset
        xba
        clc
        adc <sound_scratch
        sta <slot_counter               ; the loop address
        lda <sound_scratch
        jsr .loword(sub_C481B1_TK)
        lda <slot_counter
        jsr .loword(sub_C481B1_TK)
        dey
        dey
        lda [<sound_program_ptr],y      ; the length
        xba
        clc
        adc <sound_scratch
        inc a
        and #$FFFE
        sta <sound_scratch
directory_next_slot:
        dec <section_loop_counter
        beq data_pass
; the loop back: the head again, as a nested call of its own
        jml bank_C4_8690                ; @tail
data_pass:
        lda <sample_table_ptr
        sta <sound_program_ptr
        lda <sample_table_ptr+2
        sta <sound_program_ptr+2
        lda #$0080
        sta <section_loop_counter
        ldx #$0000
; bank_C4_86DD: one slot of the data pass, entered on its own likewise.
bank_C4_86DD:
        lda f:slot_sample_table,x
        inx
        and #$00FF
        cmp #$00FF
        beq data_next_slot
        asl a
        asl a
        asl a
        tay
        lda [<sound_program_ptr],y      ; position, bits 31-16
        xba
        sta <upload_source_ptr+2
        iny
        iny
        lda [<sound_program_ptr],y      ; position, bits 15-0
        xba
        sta <upload_source_ptr
        cmp #$8000                      ; bits 30-15: the windows to step over
        rol <upload_source_ptr+2
        clc
        lda <upload_source_ptr
        and #$7FFF
        adc <sound_program_ptr
        ora #$8000
        sta <upload_source_ptr
        lda <upload_source_ptr+2
        adc <sound_program_ptr+2
        sta <upload_source_ptr+2
        iny
        iny
        lda [<sound_program_ptr],y      ; the length
        xba
        sta <upload_length
        phx
        jsr .loword(sub_C481D3_TK)
        plx
data_next_slot:
        dec <section_loop_counter
        beq sample_section_done
        jml bank_C4_86DD                ; @tail
sample_section_done:
        plp                             ; @mx entry
        rts
