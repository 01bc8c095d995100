; Widths: a block reached with both accumulator widths (two copies), a
; callee that returns with either width, PLP with its widths annotated, an
; extra block head.

.p816
.smart +
.include "wram.inc"

.segment "AT_C14000"

        .a16
        .i16
ex_join_TK:
        lda arg_words
        beq @both
        sep #$20
@both:  inc $0300                       ; 8 or 16 bits, by the copy
        jsl ex_widths_callee_TK         ; the callee's variant for the copy
        rep #$20
        rtl

; INC $0302 at the width it is entered with.
ex_widths_callee_TK:
        inc $0302
        rtl

; Returns with an 8-bit accumulator when $40 is 0.
ex_two_exits_TK:
        lda arg_words
        bne @wide
        sep #$20
        rtl
@wide:  rtl

ex_after_two_TK:
        jsl ex_two_exits_TK
        inc $0304                       ; at the width the callee returned with
        rep #$20
        rtl

ex_plp_TK:
        php
        sep #$30
        ldx #$12
        stx $0306
        plp                             ; @mx M0X0
        .a16
        .i16
        ldx #$3456
        stx $0308
        rtl

ex_head_TK:
        inc $0300
        inc $0302                       ; @head
        rtl

; The entry block runs through the loop's head, which only the branch back
; starts as a block of its own.
ex_joined_TK:
        ldx #$0003
@loop:  dex                             ; @join
        bne @loop
        rtl
