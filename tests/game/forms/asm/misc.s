; Stack forms, decimal arithmetic, read-modify-writes, transfers and flags,
; block moves, I/O register writes, an operand read from the image, a
; routine that yields at entry and a check the bytes do not hold.

.p816
.smart +

.segment "AT_C16000"

        .a16
        .i16
ex_stack_TK:
        pea $1234
        pei ($10)
        per ex_stack_TK
        lda $01,s                       ; stack relative: PER's word
        sta $0300
        lda $03,s                       ; PEI's word
        sta $0302
        ldy #$0002
        lda ($05,s),y                   ; through PEA's word
        sta $0304
        pla
        pla
        pla
        phd
        lda #$0040
        tcd
        lda $00                         ; dp with D = $0040
        sta $0306
        pld
        phb
        phk
        plb
        lda .loword(ex_stack_data)      ; through DB = PB
        plb
        sta $0308
        tsc
        sta $030A
        tsx
        txs
        tcs
        rtl
ex_stack_data:
        .word $BEEF

; BCD arithmetic, 16- and 8-bit, on $40 and $42.
ex_decimal_TK:
        sed
        lda $40
        clc
        adc $42
        sta $0300
        lda $40
        sec
        sbc $42
        sta $0302
        sep #$20
        lda $40
        clc
        adc $42
        sta $0304
        lda $40
        sec
        sbc $42
        sta $0305
        rep #$20
        cld
        rtl

; Shifts, rotates, increments and bit sets in memory and on A.
ex_rmw_TK:
        ldx #$0004
        asl $10
        lsr $12
        rol $14
        ror $16
        inc $18
        dec $1A
        asl $0320
        lsr $0322,x
        rol $10,x
        ror $0324
        inc $0326,x
        dec $0328
        lda #$00F0
        tsb $1C
        trb $0330
        asl a
        lsr a
        rol a
        ror a
        inc a
        dec a
        sta $0332
        sep #$20
        asl $1E
        inc $0334
        tsb $1F
        trb $0335
        ror a
        rep #$20
        rtl

; Transfers, index steps and flags.
ex_transfers_TK:
        lda $40
        tax
        tay
        inx
        iny
        iny
        dex
        dey
        txy
        tyx
        txa
        xba
        sta $0300
        tya
        tcd
        tdc
        sta $0302
        lda #$0000
        tcd
        clc
        sec
        clv
        sei
        cli
        sep #$10                        ; the index registers' high bytes clear
        ldx #$FF
        inx
        stx $0304
        rep #$10
        sep #$20
        lda #$80
        tax                             ; 16-bit X takes all of A
        stx $0306
        txy
        rep #$20
        tya
        sta $0308
        rtl

; MVN and MVP, 8 bytes up to bank $7F, 4 bytes down within bank $7E.
ex_block_move_TK:
        phb
        lda #$0007
        ldx #$0500
        ldy #$0600
        mvn #$7E, #$7F
        lda #$0003
        ldx #$0513
        ldy #$0523
        mvp #$7E, #$7E
        plb
        rtl

; Writes to the PPU's and DMA's registers in order; a 16-bit read-modify-
; write of one.
ex_io_TK:
        sep #$20
        lda #$80
        sta $2100
        lda #$09
        sta $2105
        rep #$20
        lda #$1234
        sta $2116
        lda #$5601
        sta $4300
        inc $4300
        lda $4300
        sta $0300
        rtl

; Immediate operands that the routine reads from the image at run time.
ex_operand_image_TK:
        lda #$0000                      ; @operand_from_image
        sta $0300
        sep #$20
        lda #$00                        ; @operand_from_image
        sta $0302
        rep #$20
        rtl

; Yields at its entry while a scheduled slice runs.
ex_yield_entry_TK:                      ; @yield_at_entry
        inc $0300
        rtl

; Leaves for ex_lone_rtl_TK after the load when the words at $0302 + X and
; at flag_word hold $1234 and 0; else counts $0300 up.
flag_word = $0306
ex_leave_if_TK:
        lda $0300                       ; @leave_if $0302,x = $1234 and flag_word = 0 to ex_lone_rtl_TK
        inc a
        sta $0300
        rtl
