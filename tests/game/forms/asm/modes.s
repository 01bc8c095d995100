; Addressing modes and instruction groups, at both widths: each routine
; reads its operands from cells the test prepares (D and DB from the call)
; and leaves its results in $0300 onwards.

.p816
.smart +

.segment "AT_C15000"

; Every data addressing mode with 16-bit registers. Cells at D + $10: data
; words; D + $20 and D + $22: pointers into DB; D + $24: a long pointer.
        .a16
        .i16
ex_modes16_TK:
        lda $10                         ; dp
        sta $7E0300                     ; long
        ldx #$0002
        lda $10,x                       ; dp,X
        sta $0302,x                     ; abs,X
        ldy #$0004
        ldx $10,y                       ; dp,Y
        stx $0306                       ; abs
        lda ($20)                       ; (dp)
        sta $0308
        ldx #$0002
        lda ($20,x)                     ; (dp,X)
        sta $030A
        ldy #$0006
        lda ($20),y                     ; (dp),Y
        sta $030C
        lda [$24]                       ; [dp]
        sta $030E
        lda [$24],y                     ; [dp],Y
        sta ($20),y
        ldx #$0004
        lda $7E0010,x                   ; long,X
        sta $7E0312,x                   ; long,X store
        lda $0300,y                     ; abs,Y
        sta $0318
        ldy $12                         ; index loads and stores
        sty $031A
        ldx $0330
        stx $031C
        ldy $10,x
        sty $10,x
        lda $10
        clc
        adc $12                         ; arithmetic and logic on memory
        sbc $14
        and $16
        ora $18
        eor $1A
        cmp $1C
        bit $1E
        bit #$8000
        sta $031E
        cpx $10
        cpy $0302
        cpx #$1234
        cpy #$0005
        stz $0320
        stz $10,x
        stz $0322,x
        rtl

; The same with 8-bit registers.
        .a8
        .i8
ex_modes8_TK:
        lda $10
        sta $7E0300
        ldx #$02
        lda $10,x
        sta $0302,x
        ldy #$04
        ldx $10,y
        stx $0306
        lda ($20)
        sta $0308
        ldx #$02
        lda ($20,x)
        sta $030A
        ldy #$06
        lda ($20),y
        sta $030C
        lda [$24]
        sta $030E
        lda [$24],y
        sta ($20),y
        lda $10
        clc
        adc $12
        sbc $14
        and #$7F
        ora #$01
        eor #$FF
        cmp #$40
        bit $1E
        bit #$80
        sta $0310
        cpx #$02
        cpy $12
        stz $0311
        rtl

; An indexed read whose address leaves the base's page (one cycle more) and
; a store in the same mode (none). DB and X from the call.
        .a16
        .i16
ex_page_cross_TK:
        lda $FFF0,x
        inc a
        sta $FFF0,x
        rtl
