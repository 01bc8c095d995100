; The sound driver's long-call entry points in bank $C3: each pushes X, loads
; its fixed command into a 16-bit A and calls the command dispatcher with the
; caller's Y as the argument. On return A = $0000, DB = $00 (the PLB sets
; Z), 16-bit registers; X, Y, D and the other flags are the caller's.

.p816
.smart +
.include "wram.inc"

.import dboot_command_TK

.segment "AT_C30000"

; init_dboot: command 0, reset the driver state.
        .a16
        .i16
init_dboot_TK:
        phx
        rep #$20
        lda #$0000
        jsl dboot_command_TK
        rep #$10
        plx
        sep #$20
        lda #$00                        ; A's high byte is the command's, 0
        pha
        plb
        rep #$20
; handler_early_exit: the entry point's RTL, also the early return that
; object handlers jump to with their own frame.
        .a8
handler_early_exit_TK:
        rtl

; dboot_related_: command 1, boot the sound CPU.
        .a16
dboot_related__TK:
        phx
        rep #$20
        lda #$0001
        jsl dboot_command_TK
        rep #$10
        plx
        sep #$20
        lda #$00
        pha
        plb
        rep #$20
        rtl

; play_music: command $13, play song Y (entered with either accumulator
; width: the REP makes A 16-bit before the command is loaded).
play_music_TK:
        phx
        rep #$20
        lda #$0013
        jsl dboot_command_TK
        rep #$10
        plx
        sep #$20
        lda #$00
        pha
        plb
        rep #$20
        rtl

; play_sound: command $14, sound effect Y on port 1.
play_sound_TK:
        phx
        rep #$20
        lda #$0014
        jsl dboot_command_TK
        rep #$10
        plx
        sep #$20
        lda #$00
        pha
        plb
        rep #$20
        rtl

; fade_out_music: command $15.
fade_out_music_TK:
        phx
        rep #$20
        lda #$0015
        jsl dboot_command_TK
        rep #$10
        plx
        sep #$20
        lda #$00
        pha
        plb
        rep #$20
        rtl

.segment "AT_C300B0"

; dboot_19: command $19, the value of the last upload section := Y's low byte.
        .a16
        .i16
dboot_19_TK:
        phx
        rep #$20
        lda #$0019
        jsl dboot_command_TK
        rep #$10
        plx
        sep #$20
        lda #$00
        pha
        plb
        rep #$20
        rtl
