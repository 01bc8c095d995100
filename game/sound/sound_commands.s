; The sound command dispatcher in bank $C4, its shared exit, the table of
; command handlers and the handlers, and the reset of the driver's memory.
;
; The caller passes the command in A (low byte) and its argument in Y (X too
; for command 5) and calls the dispatcher with JSL. The dispatcher saves the
; caller's registers (P, DB, D, A, X, Y, then X again), sets D to
; sound_work_page and DB to $C4 and jumps through the table; each handler
; pulls the second X copy, does its work with 16-bit registers and leaves by
; the shared exit, which restores the caller's registers and returns.
; Direct-page operands are cells of sound_work_page, written `<name`.

.p816
.smart +
.include "wram.inc"

.import send_7_bit_data_on_apu_io_0_TK, send_7_bit_data_on_apu_io_1_TK

; Routines of the driver written elsewhere, called by address.
init_music_pointers  = $82C4            ; init_array_of_music_related_pointers: sound_table_ptrs from the cartridge
load_music_bank      = $829C            ; uploads the bank current_music_bank, then waits for ready
boot_sound_cpu       = $840E            ; sub_C4840E: uploads the sound program, then waits for ready
play_music_handler   = $80DE            ; play_music_internal: command $13

.segment "AT_C48000"

; dboot_command: the dispatcher's entry.
        .a16
        .i16
dboot_command_TK:
        jmp .loword(dispatch_command)

.segment "AT_C48012"

dispatch_command:
        php
        phb
        phd
        rep #$30
        pha
        phx
        phy
        phx                             ; X twice: the handler pulls this copy
        ldx #sound_work_page
        phx
        pld
        phk
        plb
        and #$00FF                      ; only the low byte is the command
        asl a
        tax
        jmp (.loword(sound_command_table),x) ; @jump table 27

; sub_C4802A: the shared exit, reached by a JML from every handler with the
; second X copy already pulled.
sub_C4802A_TK:
        ply
        plx
        pla
        pld
        plb
        plp                             ; @mx M0X0
        rtl

; Commands 0-26; any other is abandoned where the jump stands.
sound_command_table:
        .word .loword(dboot_init_internal_TK)   ; 0: reset the driver state
        .word .loword(sub_C48076_TK)            ; 1: boot the sound CPU
        .word .loword(sub_C48085_TK)            ; 2: upload music bank Y
        .word .loword(sub_C48099_TK)            ; 3: port-0 message Y
        .word .loword(sub_C480A6_TK)            ; 4: port-1 message Y
        .word .loword(sub_C480B3_TK)            ; 5: upload the bank at X:Y
        .repeat 10
        .word .loword(dboot_init_internal_TK)   ; 6-15: as command 0
        .endrepeat
        .word .loword(sub_C480CC_TK)            ; 16: reset, then boot
        .word .loword(sub_C480CC_TK)            ; 17
        .word .loword(sub_C480CC_TK)            ; 18
        .word play_music_handler                ; 19: play song Y
        .word .loword(play_sound_internal_TK)   ; 20: sound effect Y on port 1
        .word .loword(fade_out_music_internal_TK) ; 21: port-0 message $3B
        .word .loword(sub_C48114_TK)            ; 22: port-0 message $3A
        .word .loword(sub_C48123_TK)            ; 23: port-0 message $39
        .word .loword(sub_C48132_TK)            ; 24: port-0 message $38
        .word .loword(sub_C48141_TK)            ; 25: section_0810_word := Y AND $FF
        .word .loword(sub_C48150_TK)            ; 26: port-0 message $3F

.segment "AT_C48067"

; Every handler: PLX (the caller's X), PHP, REP #$30, its work, PLP and the
; jump to the shared exit.

; dboot_init_internal (commands 0, 6-15): driver state reset, pointers rebuilt.
        .a16
        .i16
dboot_init_internal_TK:
        plx
        php
        rep #$30
        jsr .loword(clear_dboot_data_TK)
        jsr init_music_pointers
        plp                             ; @mx M0X0
        jml sub_C4802A_TK

; sub_C48076 (command 1): pointers rebuilt, sound CPU booted.
sub_C48076_TK:
        plx
        php
        rep #$30
        jsr init_music_pointers
        jsr boot_sound_cpu
        plp                             ; @mx M0X0
        jml sub_C4802A_TK

; sub_C48085 (command 2): current_music_bank := Y, that bank uploaded.
sub_C48085_TK:
        plx
        php
        rep #$30
        tya
        pha
        jsr init_music_pointers
        pla
        sta <current_music_bank
        jsr load_music_bank
        plp                             ; @mx M0X0
        jml sub_C4802A_TK

; sub_C48099 (command 3): Y's low byte as a port-0 message.
sub_C48099_TK:
        plx
        php
        rep #$30
        tya
        jsr .loword(send_7_bit_data_on_apu_io_0_TK)
        plp                             ; @mx M0X0
        jml sub_C4802A_TK

; sub_C480A6 (command 4): Y's low byte as a port-1 message.
sub_C480A6_TK:
        plx
        php
        rep #$30
        tya
        jsr .loword(send_7_bit_data_on_apu_io_1_TK)
        plp                             ; @mx M0X0
        jml sub_C4802A_TK

; sub_C480B3 (command 5): the bank whose header lies at X:Y uploaded as
; bank 0.
sub_C480B3_TK:
        plx
        php
        rep #$30
        phx
        phy
        jsr init_music_pointers
        stz <current_music_bank
        ply
        plx
        sty <music_bank_ptr
        stx <music_bank_ptr+2
        jsr load_music_bank
        plp                             ; @mx M0X0
        jml sub_C4802A_TK

; sub_C480CC (commands 16-18): driver state reset, pointers rebuilt, sound
; CPU booted.
sub_C480CC_TK:
        plx
        php
        rep #$30
        jsr .loword(clear_dboot_data_TK)
        jsr init_music_pointers
        jsr boot_sound_cpu
        plp                             ; @mx M0X0
        jml sub_C4802A_TK

.segment "AT_C480F8"

; play_sound_internal (command 20): Y's low byte as a port-1 message.
        .a16
        .i16
play_sound_internal_TK:
        plx
        php
        rep #$30
        tya
        jsr .loword(send_7_bit_data_on_apu_io_1_TK)
        plp                             ; @mx M0X0
        jml sub_C4802A_TK

; fade_out_music_internal (command 21): port-0 message $3B.
fade_out_music_internal_TK:
        plx
        php
        rep #$30
        lda #$003B
        jsr .loword(send_7_bit_data_on_apu_io_0_TK)
        plp                             ; @mx M0X0
        jml sub_C4802A_TK

; sub_C48114 (command 22): port-0 message $3A.
sub_C48114_TK:
        plx
        php
        rep #$30
        lda #$003A
        jsr .loword(send_7_bit_data_on_apu_io_0_TK)
        plp                             ; @mx M0X0
        jml sub_C4802A_TK

; sub_C48123 (command 23): port-0 message $39.
sub_C48123_TK:
        plx
        php
        rep #$30
        lda #$0039
        jsr .loword(send_7_bit_data_on_apu_io_0_TK)
        plp                             ; @mx M0X0
        jml sub_C4802A_TK

; sub_C48132 (command 24): port-0 message $38.
sub_C48132_TK:
        plx
        php
        rep #$30
        lda #$0038
        jsr .loword(send_7_bit_data_on_apu_io_0_TK)
        plp                             ; @mx M0X0
        jml sub_C4802A_TK

; sub_C48141 (command 25): section_0810_word := Y AND $00FF; nothing sent.
sub_C48141_TK:
        plx
        php
        rep #$30
        tya
        and #$00FF
        sta <section_0810_word
        plp                             ; @mx M0X0
        jml sub_C4802A_TK

; sub_C48150 (command 26): port-0 message $3F.
sub_C48150_TK:
        plx
        php
        rep #$30
        lda #$003F
        jsr .loword(send_7_bit_data_on_apu_io_0_TK)
        plp                             ; @mx M0X0
        jml sub_C4802A_TK

.segment "AT_C483ED"

; clear_dboot_data: sound_work_page $0100-$017F := 0, the 640 bytes of
; sound_slot_tables := 0, then current_music_bank := $FFFF (no bank
; resident). Returns with A = X = $FFFF and the caller's P.
        .a16
        .i16
clear_dboot_data_TK:
        php
        sep #$30
        ldx #sound_work_clear_size-1
clear_work_page:
        stz $00,x                       ; sound_work_page + X
        dex
        bpl clear_work_page
        rep #$10
        ldx #sound_slot_tables_size-1
        lda #$00
clear_slot_tables:
        sta f:sound_slot_tables,x
        dex
        bpl clear_slot_tables           ; X ends at $FFFF
        rep #$20
        lda #$FFFF
        sta <current_music_bank
        plp                             ; @mx M0X0
        rts
