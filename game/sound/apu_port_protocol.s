; The game's side of the APU port protocol: every write and read of
; $2140-$2143 the sound driver makes. Near subroutines of bank $C4, run with
; D = sound_work_page (direct-page operands written `<name`); each saves P on
; entry and restores it before its RTS.
;
; Port 0 carries messages and the handshake of every word sent on ports 2-3:
; bit 7 of each value written is the inverse of bit 7 of the port-0 read
; before it, bit 6 marks a header word, and the sound program answers by
; writing the same value back (the echo). Port 1 carries sound-effect
; messages without a handshake. Ports 2-3 carry the words.
;
; The routines that poll a port yield at their entry while a scheduled slice
; runs, so that their loops run on the interpreter.

.p816
.smart +
.include "wram.inc"
.include "sound/apu_ports.inc"

.segment "AT_C481B1"

; sub_C481B1: one data word (A) at apu_upload_address: the address as a
; header word, A as a data word; apu_upload_address += 2.
        .a16
        .i16
sub_C481B1_TK:
        php
        rep #$30
        pha
        lda <apu_upload_address
        jsr .loword(send_command_on_apu_io_2_3_TK)
        pla
        jsr .loword(send_command_on_apu_io_2_3_part_2_TK)
        inc <apu_upload_address
        inc <apu_upload_address
        plp                             ; @mx M0X0
        rts

; dboot_send_4_byte_command: a section header, the word at upload_source_ptr
; as a header word and the word at upload_length as a data word.
dboot_send_4_byte_command_TK:
        php
        rep #$30
        lda <upload_source_ptr
        jsr .loword(send_command_on_apu_io_2_3_TK)
        lda <upload_length
        jsr .loword(send_command_on_apu_io_2_3_part_2_TK)
        plp                             ; @mx M0X0
        rts

; sub_C481D3: a block upload from the cartridge. apu_upload_address goes as
; a header word, then (upload_length + 1) >> 1 data words (65536 when that
; count is 0: the count is tested after each word) read with [dp],Y from the
; bank of upload_source_ptr, whose address word becomes 0 and whose address
; goes into Y. When Y wraps past $FFFF the bank word steps and Y goes on at
; $8000: the next 32 KiB window of the sound data. Returns A = the new
; apu_upload_address, (apu_upload_address + upload_length + 1) AND $FFFE.
sub_C481D3_TK:                          ; @yield_at_entry
        php
        rep #$30
        lda <apu_upload_address
        jsr .loword(send_command_on_apu_io_2_3_TK)
        ldy <upload_source_ptr
        stz <upload_source_ptr
        lda <upload_length
        inc a
        and #$FFFE
        lsr a
        tax                             ; words to send
rom_upload_word:
        lda [<upload_source_ptr],y      ; the byte at bank:Y and the one after it
        sta f:apu_port2
        sep #$20
        lda f:apu_port0
        eor #$80
        and #$80
        sta f:apu_port0                 ; a data word
rom_upload_echo:
        cmp f:apu_port0
        bne rom_upload_echo
        rep #$20
        iny
        iny
        bpl rom_upload_bank_step        ; Y has wrapped past $FFFF
; bank_C4_8207: the loop's count step, also entered on its own after a bank
; step (the JML below), with the frame of the routine that stepped.
bank_C4_8207:                           ; @yield_at_entry
        dex
        bne rom_upload_word
        lda <apu_upload_address
        clc
        adc <upload_length
        inc a
        and #$FFFE
        sta <apu_upload_address
        plp                             ; @mx M0X0
        rts
rom_upload_bank_step:
        inc <upload_source_ptr+2        ; 16 bits: the bank byte and the byte after it
        ldy #$8000
        jml bank_C4_8207                ; @tail

; sub_C48220: a block upload as sub_C481D3 without the bank step: Y wraps
; from $FFFE to $0000 of the same bank (the slot tables in work RAM).
sub_C48220_TK:                          ; @yield_at_entry
        php
        rep #$30
        lda <apu_upload_address
        jsr .loword(send_command_on_apu_io_2_3_TK)
        ldy <upload_source_ptr
        stz <upload_source_ptr
        lda <upload_length
        inc a
        and #$FFFE
        lsr a
        tax
ram_upload_word:
        lda [<upload_source_ptr],y
        sta f:apu_port2
        sep #$20
        lda f:apu_port0
        eor #$80
        and #$80
        sta f:apu_port0
ram_upload_echo:
        cmp f:apu_port0
        bne ram_upload_echo
        rep #$20
        iny
        iny
        dex
        bne ram_upload_word
        lda <apu_upload_address
        clc
        adc <upload_length
        inc a
        and #$FFFE
        sta <apu_upload_address
        plp                             ; @mx M0X0
        rts

; send_command_on_apu_io_2_3: A as a header word: A on ports 3 and 2, then
; port 0 := (port 0 XOR $80) OR $40, and the wait for its echo.
send_command_on_apu_io_2_3_TK:          ; @yield_at_entry
        php
        rep #$20
        sta f:apu_port2
        sep #$20
        lda f:apu_port0
        eor #$80
        ora #$40
        sta f:apu_port0
header_echo:
        cmp f:apu_port0
        bne header_echo
        plp                             ; @mx M0X0
        rts

; send_command_on_apu_io_2_3_part_2: A as a data word: port 0 :=
; (port 0 XOR $80) AND $80, and the wait for its echo.
send_command_on_apu_io_2_3_part_2_TK:   ; @yield_at_entry
        php
        rep #$20
        sta f:apu_port2
        sep #$20
        lda f:apu_port0
        eor #$80
        and #$80
        sta f:apu_port0
data_echo:
        cmp f:apu_port0
        bne data_echo
        plp                             ; @mx M0X0
        rts

.segment "AT_C484C3"

; send_apu_command_3e: upload mode, message $3E on port 0 and the
; acknowledgement exchange on ports 2-3.
        .a16
        .i16
send_apu_command_3e_TK:
        php
        rep #$20
        lda #$003E
        jsr .loword(send_7_bit_data_on_apu_io_0_TK)
        jsr .loword(apu_io2_related_TK)
        plp                             ; @mx M0X0
        rts

; sub_C484D1: the ready wait, until ports 2-3 read sound_ready_word; then
; apu_port0_shadow and the byte after it := 0. Entered with several widths;
; the REP makes A 16 bits wide. Returns A = sound_ready_word.
sub_C484D1_TK:                          ; @yield_at_entry
        php
        rep #$20
        lda #$5AA5                      ; sound_ready_word, the cartridge's own @operand_from_image
ready_wait:
        cmp f:apu_port2
        bne ready_wait
        stz <apu_port0_shadow
        plp                             ; @mx entry
        rts

; apu_io2_related: ports 3 and 2 := 0, the wait until they read
; upload_ack_word, then ports 1 and 0 := 0 and the word written back on
; ports 3 and 2. Returns A = upload_ack_word.
apu_io2_related_TK:                     ; @yield_at_entry
        php
        rep #$20
        lda #$0000
        sta f:apu_port2
        lda #$A55A                      ; upload_ack_word, the cartridge's own @operand_from_image
ack_wait:
        cmp f:apu_port2
        bne ack_wait
        pha
        lda #$0000
        sta f:apu_port0
        pla
        sta f:apu_port2
        plp                             ; @mx M0X0
        rts

; send_7_bit_data_on_apu_io_0: A's low byte as a port-0 message, written
; once port 0 reads back the previous message (apu_port0_shadow): port 0 :=
; ((port 0 XOR $80) AND $80) OR payload, also kept in apu_port0_shadow.
send_7_bit_data_on_apu_io_0_TK:         ; @yield_at_entry
        php
        sep #$20
        sta <sound_scratch
        lda <apu_port0_shadow
message_echo:
        cmp f:apu_port0
        bne message_echo
        lda f:apu_port0
        eor #$80
        and #$80
        ora <sound_scratch
        sta f:apu_port0
        sta <apu_port0_shadow
        plp                             ; @mx M0X0
        rts

; send_7_bit_data_on_apu_io_1: A's low byte as a port-1 message, no wait, no
; shadow: port 1 := ((port 1 XOR $80) AND $80) OR payload.
send_7_bit_data_on_apu_io_1_TK:
        php
        sep #$20
        sta <sound_scratch
        lda f:apu_port1
        eor #$80
        and #$80
        ora <sound_scratch
        sta f:apu_port1
        plp                             ; @mx M0X0
        rts
