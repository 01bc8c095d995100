; The reset, IRQ and NMI vectors (bank $00) and the vblank handler that the
; NMI vector leads to (bank $C4).

.p816
.smart +
.include "wram.inc"

RDNMI   = $4210
BG3VOFS = $2112
TM      = $212C
TS      = $212D
CGWSEL  = $2130
CGADSUB = $2131

.segment "AT_00FF81"

; I_RESET: the processor starts in emulation mode; native mode (the carry
; takes the old E), interrupts off, then the start-up code in bank $C4, which
; always runs on the interpreter.
        .a8
        .i8
I_RESET:
        sei
        clc
        xce
        jml $C4018E

; I_IRQ: the raster interrupt handler in bank $C4 (interpreted).
I_IRQ:
        jml $C4052F

; I_NMI: the vblank handler.
I_NMI:
        jml vblank_TK

.segment "AT_C404E0"

; vblank: entered with the interrupt frame on the stack, in whatever widths
; the interrupted code had. Saves DB, A, X and Y (16 bits each), acknowledges
; the NMI, sets vblank_flag bit 0 (no write when it is already set), in the
; pause overlay's game mode puts BG3 alone on the screen at the overlay's
; scroll, counts the frame and returns with RTI.
vblank_TK:
        rep #$30
        phb
        pha
        phx
        phy
        sep #$30
        lda #$00                        ; the high byte of A stays
        pha
        plb                             ; DB := $00
        cmp f:RDNMI                     ; the read acknowledges the NMI
        lda f:vblank_flag
        bit #$01
        bne @flag_set
        ora #$01
        sta f:vblank_flag
@flag_set:
        lda game_mode
        bit #$02
        beq @count
        lda #$04                        ; BG3 alone on the main screen
        sta TM
        lda #$00
        sta TS
        lda #$00
        sta CGWSEL
        lda #$00
        sta CGADSUB
        lda pause_bg3_scroll            ; low byte, then high byte
        sta BG3VOFS
        lda pause_bg3_scroll+1
        sta BG3VOFS
@count:
        rep #$30
        inc frame_counter
        ply
        plx
        pla
        plb
        rti
