; Blocks whose charges are counted by hand by the routine form's rules,
; made from source: 18, 29, 16, 13 (14 with D's low byte set) and 37 cycles.

.p816
.smart +
.include "wram.inc"

.segment "AT_C10000"

; The 18-cycle block (REP #$20; PHX with 16-bit X; LDA #$0013; JSL) and the
; 29-cycle block at the call's return point.
        .a8
        .i16
ex_push_call_pull_TK:
        rep #$20
        phx
        lda #$0013
        jsl ex_lone_rtl_TK
        rep #$10
        plx
        sep #$20
        lda #$00
        pha
        plb
        rep #$20
        rtl

; A lone RTL, the callee above.
        .a16
        .i16
ex_lone_rtl_TK:
        rtl

; The 16-cycle block: a failure tail, entered by a tail jump with X pushed.
ex_failure_TK:
        phx
        bra ex_failure_tail_TK
ex_failure_tail_TK:
        ldy #$1C40
        plx
        sec
        rtl

; 13 cycles: INC $50 (16-bit, direct page) and RTL; 14 with D's low byte set.
ex_inc_dp_TK:
        inc $50
        rtl

; 37 cycles: the end of an interrupt handler (16-bit registers).
ex_interrupt_TK:
        phb
        pha
        phx
        phy
        jsl ex_lone_rtl_TK
        rep #$30
        inc $0300
        ply
        plx
        pla
        plb
        rti
