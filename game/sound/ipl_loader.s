; The boot of the sound CPU: the sound program's block list, found through
; sound_program_list_ptr, goes to the SPC700's IPL boot program over the four
; APU ports, block by block and byte by byte, and the IPL then starts the
; program at the address of the list's end record. Near subroutines of bank
; $C4, run with D = sound_work_page (direct-page operands written `<name`).
;
; A record of the list: a length word (0 ends the list), the sound-CPU
; address word, then that many data bytes. The list is read with
; [sound_program_ptr],Y: the address word of the pointer goes into Y and the
; pointer's own address word becomes 0. When Y wraps past $FFFF the bank
; steps and Y goes on at $8000, in the next 32 KiB window of the sound data;
; the code after each such step is entered by a long jump, so that each of
; those four places is the entry of a routine of its own (bank_C4_844E,
; bank_C4_8459, bank_C4_847F, bank_C4_8486) that runs the rest of the list.
;
; The IPL's exchange: ports 0-1 show $BBAA when it is ready; a record header
; is the address on ports 2-3, 1 (data follows) or 0 (start the program) on
; port 1 and a kick on port 0 ($CC first, then the last byte counter + 4,
; never 0), echoed on port 0; each data byte goes on port 1 with its counter
; (0, 1, ...) on port 0 in one 16-bit write, and the counter is echoed. The
; routines that poll the ports yield at their entry while a scheduled slice
; runs, so that their loops run on the interpreter.

.p816
.smart +
.include "wram.inc"
.include "sound/apu_ports.inc"

; The ready wait of the port protocol (sub_C484D1), called by address.
ready_wait_routine   = $84D1

.segment "AT_C4840E"

; sub_C4840E: the boot. sound_program_ptr := sound_program_list_ptr, the
; transfer, then the wait until the program reports it is ready. Returns
; with P as at entry and A = the ready word.
        .a16
        .i16
sub_C4840E_TK:
        php
        rep #$20
        lda <sound_program_list_ptr
        sta <sound_program_ptr
        lda <(sound_program_list_ptr + 2)
        sta <(sound_program_ptr + 2)
        jsr .loword(dboot_load_spc_program_TK)
        jsr ready_wait_routine
        plp                             ; @mx M0X0
        rts

; dboot_load_spc_program: the whole transfer. Returns with P as at entry,
; X = 0, Y = the list offset after the end record, A = the last kick (low
; byte) and the high byte of the start address.
dboot_load_spc_program_TK:              ; @yield_at_entry
        php
        rep #$30
        ldy <sound_program_ptr
        stz <sound_program_ptr
        lda #$BBAA
ipl_ready_wait:
        cmp f:apu_port0                 ; ports 0 and 1 in one read
        bne ipl_ready_wait
        sep #$20
        lda #$CC                        ; the first kick
        bra send_record_header

; The bank steps of a data byte: Y := $8000 in the next bank.
first_byte_bank_step:
        ldy #$8000
        inc <(sound_program_ptr + 2)
        jml bank_C4_844E                ; @tail
next_byte_bank_step:
        ldy #$8000
        inc <(sound_program_ptr + 2)
        jml bank_C4_8459                ; @tail

; A data record: its first byte goes with counter 0.
send_block_data:
        lda [<sound_program_ptr],y
        iny
        beq first_byte_bank_step
        .a8
        .i16
bank_C4_844E:                           ; @yield_at_entry
        xba
        lda #$00
        bra send_data_byte

; Each further byte is fetched before the previous counter's echo is seen.
fetch_next_byte:
        xba
        lda [<sound_program_ptr],y
        iny
        beq next_byte_bank_step
bank_C4_8459:                           ; @yield_at_entry
        xba                             ; the byte high, the counter low
counter_echo:
        cmp f:apu_port0
        bne counter_echo
        inc a
send_data_byte:
        rep #$20
        sta f:apu_port0                 ; port 1 := the byte, port 0 := the counter
        sep #$20
        dex
        bne fetch_next_byte
last_counter_echo:
        cmp f:apu_port0
        bne last_counter_echo
kick_after_block:
        adc #$03                        ; carry 1 after the compare: counter + 4
        beq kick_after_block            ; a sum of 0 becomes 4

; A record header: length, then address; ports 2-3 := the address, port 1
; := 1 for data or 0 for the end record, port 0 := the kick.
send_record_header:
        pha                             ; the kick
        rep #$20
        lda [<sound_program_ptr],y      ; the length
        iny
        iny
        bpl length_bank_step
        .a16
        .i16
bank_C4_847F:                           ; @yield_at_entry
        tax
        lda [<sound_program_ptr],y      ; the address
        iny
        iny
        bpl address_bank_step
bank_C4_8486:                           ; @yield_at_entry
        sta f:apu_port2                 ; port 3, then port 2
        sep #$20
        cpx #$0001
        lda #$00
        rol a                           ; 1 for a length of 1 or more; carry 0
        sta f:apu_port1
        adc #$7F                        ; overflow exactly when A was 1
        pla
        sta f:apu_port0
kick_echo:
        cmp f:apu_port0
        bne kick_echo
        bvs send_block_data
        plp                             ; @mx M0X0
        rts                             ; the IPL now starts the sound program

; The bank steps of a word: Y keeps its lowest bit.
length_bank_step:
        jsr .loword(sub_C484B5_TK)
        jml bank_C4_847F                ; @tail
address_bank_step:
        jsr .loword(sub_C484B5_TK)
        jml bank_C4_8486                ; @tail

; sub_C484B5: Y := Y OR $8000 and the bank word of sound_program_ptr + 1.
        .a16
        .i16
sub_C484B5_TK:
        php
        rep #$30
        pha
        tya
        ora #$8000
        tay
        inc <(sound_program_ptr + 2)
        pla
        plp                             ; @mx M0X0
        rts
