; Graphics decompression (bank $C6): packed tile graphics expanded into
; decompression_buffer, one byte in every two, so that an even pass and an
; odd pass interleave two bitplanes.
;
; The packed form is a run of groups of eight output bytes. A group starts
; with a flag byte whose bits, from bit 7 down, say for each output byte
; whether a new byte is read from the stream (1) or the current byte is
; output again (0). The current byte is $00 at the start of every group.
; The stream is read at DB:Y (Y wraps inside its bank); output byte k of a
; pass goes to decompression_buffer + X + 2k.
;
; Direct-page cells: decomp_limit ($40), decomp_byte ($42), decomp_flags
; ($43), decomp_bits_left ($44), decomp_groups_left ($46),
; decomp_part_number ($48), decomp_stream_bank ($52, far_ptr_50's bank).

.p816
.smart +
.include "wram.inc"

; Sixteen words in the cartridge: the output offset of each part number.
graphics_part_offsets = $C62A7F

.segment "AT_C62968"

; graphics_decompression_8192_bytes: four parts of 1024 bytes, the streams
; named by the next four 3-byte pointers at far_ptr_53 (address low, high,
; bank). far_ptr_53's address word moves on by 12; $48 ends 4, $52 holds the
; fourth stream's bank. Returns with DB = $00 and a 16-bit accumulator.
        .a16
        .i16
graphics_decompression_8192_bytes_TK:
        rep #$20
        lda #$0000
        sta decomp_part_number
@part:  lda [far_ptr_53]                ; the stream's address
        tay
        inc far_ptr_53
        inc far_ptr_53
        sep #$20
        lda [far_ptr_53]                ; its bank
        sta decomp_stream_bank
        rep #$20
        inc far_ptr_53                  ; the next pointer, inside the list's bank
        jsl graphics_decompression_1024_bytes_TK
        rep #$20
        inc decomp_part_number
        lda decomp_part_number
        cmp #$0004
        bne @part
        rtl

.segment "AT_C629AD"

; graphics_decompression_1024_bytes: one part from the stream at $52:Y, at
; the offset the part-offset table gives for the low four bits of $48: four
; even passes over the areas X, X + $200, X + $400 and X + $600, then four
; odd passes over the same areas, the stream read straight through. Returns
; with DB = $00, a 16-bit accumulator and X = the part's offset + $0801.
        .a16
        .i16
graphics_decompression_1024_bytes_TK:
        rep #$20
        lda decomp_part_number
        and #$000F
        asl a
        tax
        lda f:graphics_part_offsets,x
        tax
        sep #$20
        lda decomp_stream_bank
        pha
        plb                             ; the stream's bank
        phx
        jsl graphics_decompression_128_bytes_TK
        jsl graphics_decompression_128_bytes_TK
        jsl graphics_decompression_128_bytes_TK
        jsl graphics_decompression_128_bytes_TK
        plx
        inx                             ; the odd bytes
        jsl graphics_decompression_128_bytes_TK
        jsl graphics_decompression_128_bytes_TK
        jsl graphics_decompression_128_bytes_TK
        jsl graphics_decompression_128_bytes_TK
        sep #$20
        lda #$00
        pha
        plb
        rep #$20
        rtl

; graphics_decompression_128_bytes: sixteen groups from DB:Y, 128 bytes at
; stride 2 from X. X moves on by $0200 in all: $0100 for the stores and
; $0100 added at the end. Returns with a 16-bit accumulator.
        .a16
        .i16
graphics_decompression_128_bytes_TK:
        sep #$20
        lda #$10
        sta decomp_groups_left
@group: lda #$08
        sta decomp_bits_left
        stz decomp_byte                 ; every group starts from $00
        lda a:$0000,y
        sta decomp_flags
        iny
@bit:   asl decomp_flags
        bcs @literal
        lda decomp_byte                 ; the current byte again
        bra @store
@literal:
        lda a:$0000,y
        sta decomp_byte
        iny
@store: sta f:decompression_buffer,x
        inx
        inx
        dec decomp_bits_left
        bne @bit
        dec decomp_groups_left
        bne @group
        rep #$20
        txa
        clc
        adc #$0100
        tax
        rtl

; graphics_decompression_81aa_terminated_interleaved: the stream at
; far_ptr_53 decoded twice under the one limit in $40: an even pass from X,
; then an odd pass from X + 1 that reads on where the even pass stopped.
; Returns with DB = $00 and a 16-bit accumulator; far_ptr_53 is kept.
        .a16
        .i16
graphics_decompression_81aa_terminated_interleaved_TK:
        rep #$20
        ldy far_ptr_53
        sep #$20
        lda far_ptr_53+2
        pha
        plb                             ; the stream's bank
        phx
        jsl graphics_decompression_81aa_terminated_TK
        plx
        inx                             ; the odd bytes
        jsl graphics_decompression_81aa_terminated_TK
        sep #$20
        lda #$00
        pha
        plb
        rep #$20
        rtl

; graphics_decompression_81aa_terminated: groups from DB:Y until a group
; starts with the bytes $81 $AA (Y then left three bytes past the $81, an
; 8-bit accumulator holding $AA) or, after a whole group, X is at or beyond
; the word in $40 (a 16-bit accumulator holding X). A flag byte $81 followed
; by any other byte is an ordinary group.
        .a16
        .i16
graphics_decompression_81aa_terminated_TK:
@group: sep #$20
        lda #$08
        sta decomp_bits_left
        stz decomp_byte
        lda a:$0000,y
        sta decomp_flags
        iny
        cmp #$81
        bne @bit
        lda a:$0000,y                   ; looked at, not consumed
        cmp #$AA
        bne @bit
        iny                             ; the $AA and the byte after it
        iny
        bra @done
@bit:   asl decomp_flags
        bcs @literal
        lda decomp_byte
        bra @store
@literal:
        lda a:$0000,y
        sta decomp_byte
        iny
@store: sta f:decompression_buffer,x
        inx
        inx
        dec decomp_bits_left
        bne @bit
        rep #$20
        txa
        cmp decomp_limit
        bcc @group
@done:  rtl
