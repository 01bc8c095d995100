; Branches inside a routine: every condition, taken and not, BRA, BRL, JMP
; and JML to its own code.

.p816
.smart +
.include "wram.inc"

.segment "AT_C11000"

; Counts in $0300-$030E which of the conditions hold for $40 and $40 + $42.
        .a16
        .i16
ex_branches_TK:
        lda arg_words
        bne :+
        inc $0300                       ; zero
:       bpl :+
        inc $0302                       ; negative
:       cmp #$8000
        bcc :+
        inc $0304                       ; $8000 or more
:       bcs :+
        inc $0306                       ; below $8000
:       clc
        adc arg_words+2
        bvc :+
        inc $0308                       ; signed overflow
:       bvs :+
        inc $030A
:       bmi :+
        inc $030C
:       beq @jumps
        inc $030E
@jumps: brl @long
        inc $0310                       ; never
@long:  jmp @far
        inc $0312                       ; never
@far:   jml @loop
@loop:  dec arg_words+4                 ; a loop back to a block above
        bne @loop
        rtl
