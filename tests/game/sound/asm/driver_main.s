; A main program that drives the sound driver through its interface, as the
; game does: assembled at $C4:F000 and entered from the reset entry
; $00:FF81 by the scheduler. It resets the driver, sends a sound effect and
; two messages, makes an upload of its own through the driver's port
; routines (upload mode, a section header, a block from the cartridge, one
; word, the end message and the ready wait), sends one more message and
; marks $7E:2000 with $A5 when done.
.p816
.smart +

init_dboot      = $C30000
play_sound      = $C30042
fade_out_music  = $C30058
dboot_command   = $C48000
; Near routines of bank $C4, called from this bank.
upload_mode     = $84C3
section_header  = $81C4
rom_block       = $81D3
one_word        = $81B1
ready_wait      = $84D1
upload_source   = $F800             ; 9 bytes at $C4:F800, planted by the test

main:
        clc
        xce
        rep #$30
        ldx #$1FFF
        txs
        lda #$0000
        tcd
        sep #$20
        pha
        plb
        rep #$30
        jsl init_dboot              ; command 0
        ldy #$0012
        jsl play_sound              ; port 1: $92
        lda #$0003
        ldy #$0005
        jsl dboot_command           ; command 3: port 0, payload 5
        jsl fade_out_music          ; port 0, payload $3B
        jsl upload
        lda #$0017
        jsl dboot_command           ; command 23: port 0, payload $39
        sep #$20
        lda #$A5
        sta f:$7E2000
done:   bra done

; The upload, with the driver's direct page and data bank.
upload:
        php
        phb
        phd
        rep #$30
        lda #$0100
        tcd
        phk
        plb
        jsr upload_mode
        lda #$0800
        sta $64                     ; section code
        lda #$3000
        sta $68                     ; its address
        jsr section_header
        lda #$3000
        sta $1C                     ; apu_upload_address
        lda #upload_source
        sta $64
        lda #$00C4
        sta $66
        lda #$0009
        sta $68
        jsr rom_block
        lda #$BEEF
        jsr one_word
        sep #$20
        lda f:$002140
        eor #$80
        ora #$01
        sta f:$002140               ; the end of the upload
        jsr ready_wait              ; entered with an 8-bit accumulator
        pld
        plb
        plp
        rtl
