; Random numbers and the shift-and-add multiplications they use (bank $C6).
; Neither multiplication touches the CPU's multiply registers: both work on
; direct-page words only.

.p816
.smart +
.include "wram.inc"

.segment "AT_C61F13"

; random: rng_seed := ((rng_seed OR 1) x $0383) mod $10000, also left in $42;
; A = $40 := (new seed x (X AND $FF)) >> 16, a number below the range in X's
; low byte (0 for a range of 0). $44 and the word at $DB are overwritten.
; Entered with 16-bit registers.
        .a16
        .i16
random_TK:
        rep #$20
        lda rng_seed
        ora #$0001                      ; an odd seed never reaches 0
        sta arg_words                   ; multiplier
        lda #$0383
        sta arg_words+2                 ; multiplicand
        jsl multiply_TK                 ; $44 := seed x $0383
        lda arg_words+4
        sta arg_words+2
        sta rng_seed
        txa
        xba                             ; the range's low byte into the high byte
        sta new_object_handler          ; the multiplier byte of the next routine
        jsl multiply_and_divide_by_0x10000_TK
        lda arg_words                   ; bits 16-23 of seed x range
        rtl

; multiply_and_divide_by_0x10000: $40:$44 := $42 x (the high byte of the word
; at $DB), a 24-bit product; the word at $DB is shifted left by 8. Y = 0.
multiply_and_divide_by_0x10000_TK:
        stz arg_words+4
        stz arg_words
        ldy #$0008
@bit:   asl arg_words+4                 ; $40:$44 <<= 1
        rol arg_words
        asl new_object_handler          ; the next multiplier bit
        bcc @next
        lda arg_words+4
        clc
        adc arg_words+2
        sta arg_words+4
        bcc @next
        inc arg_words                   ; the carry into the high word
@next:  dey
        bne @bit
        rtl

; multiply: $44 := ($40 x $42) mod $10000; $40 ends 0, $42 is kept, Y = 0.
multiply_TK:
        ldy #$0010
@bit:   asl arg_words+4
        asl arg_words                   ; the next multiplier bit
        bcc @next
        lda arg_words+4
        clc
        adc arg_words+2                 ; the carry out is dropped
        sta arg_words+4
@next:  dey
        bne @bit
        rtl
