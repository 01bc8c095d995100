; Jumps that leave a routine (tail jumps) and computed jumps.

.p816
.smart +
.include "wram.inc"

.segment "AT_C13000"

        .a16
        .i16
; JML to a routine with a body: it returns to our caller.
ex_tail_body_TK:
        inc $0300
        jml ex_body_target_TK

ex_body_target_TK:
        inc $0302
        rtl

; JMP to a row without a body: the interpreter runs it.
ex_tail_interp_TK:
        inc $0300
        jmp ex_no_body_target_TK

ex_no_body_target_TK:
        inc $0304
        rtl

; A conditional branch to another routine's entry, taken when $40 is 0.
ex_branch_out_TK:
        lda arg_words
        beq ex_body_target_TK
        inc $0306
        rtl

; A jump to code without a row, marked as leaving the routine.
ex_tail_forced_TK:
        inc $0300
        jmp ex_plain_code               ; @tail

ex_plain_code:
        inc $0308
        rtl

; JML [$0050] with the targets the game stores there.
ex_listed_TK:
        jml [far_ptr_50]                ; @jump listed ex_body_target_TK, ex_no_body_target_TK, ex_plain_code

; JMP (table,X) with a fixed table of three targets.
ex_table_TK:
        jmp (.loword(ex_table),x)                ; @jump table 3
ex_table:
        .word .loword(ex_body_target_TK), .loword(ex_plain_code), .loword(ex_no_body_target_TK)

; JMP ($0050): no list known, the interpreter executes the jump.
ex_unknown_TK:
        jmp ($0050)                     ; @jump unknown

; JSR (table,X) calls: with a fixed table, with a list, unknown.
ex_call_table_TK:
        jsr (.loword(ex_near_table),x)           ; @jump table 2
        inc $030C
        rtl

ex_call_listed_TK:
        jsr (.loword(ex_near_table),x)           ; @jump listed ex_near_target_TK
        inc $030C
        rtl

ex_call_unknown_TK:
        jsr (.loword(ex_near_table),x)           ; @jump unknown
        inc $030C
        rtl

ex_near_table:
        .word .loword(ex_near_target_TK), .loword(ex_near_plain)

ex_near_target_TK:
        inc $030A
        rts

ex_near_plain:
        inc $030E
        rts
