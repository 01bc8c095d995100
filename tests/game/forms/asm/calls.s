; Calls: JSL and JSR to bodies, to a row without a body, to code without a
; row; a callee with two variants called in both; a callee that leaves by
; its caller's return address.

.p816
.smart +
.include "wram.inc"

.segment "AT_C12000"

        .a16
        .i16
ex_calls_TK:
        jsl ex_body_callee_TK           ; a body
        jsr ex_near_callee_TK           ; a body entered by JSR, left by RTS
        jsl ex_interpreted_TK           ; a row whose body is not written
        jsl ex_no_row                   ; code without a row
        jsr ex_no_row_near
        sep #$20
        jsl ex_two_variants_TK          ; its M1X0 body
        rep #$20
        jsl ex_two_variants_TK          ; its M0X0 body
        rtl

ex_body_callee_TK:
        inc $0300
        rtl

ex_near_callee_TK:
        inc $0302
        rts

ex_interpreted_TK:
        inc $0304
        rtl

ex_no_row:
        inc $0306
        rtl

ex_no_row_near:
        inc $0308
        rts

; INC $030A at the width it is entered with.
ex_two_variants_TK:
        inc $030A
        rtl

; The callee pulls its own return address and returns to its caller's
; caller: the INC after the call never runs.
ex_unwind_caller_TK:
        jsl ex_unwinder_TK
        inc $0300
        rtl

ex_unwinder_TK:
        sep #$20
        pla
        pla
        pla
        rep #$20
        rtl
