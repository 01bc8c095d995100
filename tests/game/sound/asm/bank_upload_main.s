; A main program that uploads one music bank the way the driver's command
; handlers do: assembled at $C4:F000 and entered from the reset entry
; $00:FF81 by the scheduler. The work page is prepared by the test (the bank
; selected, the table pointers in place); the program calls
; load_music_bank with the driver's direct page and data bank and marks
; $7E:2000 with $A5 when it returns.
.p816
.smart +

load_music_bank = $829C             ; near routine of bank $C4

main:
        clc
        xce
        rep #$30
        ldx #$1FFF
        txs
        lda #$0100
        tcd
        phk
        plb
        jsr load_music_bank
        sep #$20
        lda #$A5
        sta f:$7E2000
done:   bra done
