; Register initialisation from the cartridge's register-pair tables, and the
; DMA services that send work-RAM images to video, sprite and colour memory.
; Every register store goes through DB (absolute addressing); each DMA runs
; whole inside its write to MDMAEN.

.p816
.smart +
.include "wram.inc"

INIDISP = $2100
OAMADDL = $2102
OAMDATA = $2104
VMAIN   = $2115
VMADDL  = $2116
VMADDH  = $2117
VMDATAL = $2118
CGADD   = $2121
CGDATA  = $2122
NMITIMEN = $4200
MDMAEN  = $420B
DMAP4   = $4340
BBAD4   = $4341
A1T4L   = $4342
A1T4H   = $4343
A1B4    = $4344
DAS4L   = $4345
DAS4H   = $4346
DMAP5   = $4350
BBAD5   = $4351
A1T5L   = $4352
A1T5H   = $4353
A1B5    = $4354
DAS5L   = $4355
DAS5H   = $4356
DMAP6   = $4360
BBAD6   = $4361
A1T6L   = $4362
A1T6H   = $4363
A1B6    = $4364
DAS6L   = $4365
DAS6H   = $4366

cpu_register_table = $C309ED   ; pairs {n, value} for $4200 + n, $FF ends
ppu_register_table = $C30970   ; pairs {n, value} for $2100 + n, $FF ends

.segment "AT_C30C84"

; transfer_oam: oam_buffer (544 bytes) to OAM from address 0 on channel 6.
; OAMADDH is left as it is. Returns with an 8-bit accumulator, A = $40.
        .a8
        .i16
transfer_oam_TK:
        sep #$20
        lda #$00
        sta OAMADDL
        lda #$00
        sta DMAP6                       ; one register, source address counts up
        lda #<oam_buffer
        sta A1T6L
        lda #>oam_buffer
        sta A1T6H
        lda #^oam_buffer
        sta A1B6
        lda #<OAMDATA
        sta BBAD6
        lda #$20
        sta DAS6L
        lda #$02
        sta DAS6H
        lda #$40
        sta MDMAEN
        rtl

; interrupt_register_init: writes each pair of the CPU register table to
; $4200 + n. Returns with 16-bit registers, A low byte $FF, X the
; terminator's offset, Y the last register offset written.
        .a16
        .i16
interrupt_register_init_TK:
        sep #$30
        ldx #$00
@pair:  lda f:cpu_register_table,x
        cmp #$FF
        beq @done
        tay
        inx
        lda f:cpu_register_table,x
        inx
        sta NMITIMEN,y
        bra @pair
@done:  rep #$30
        rtl

; gpu_registers_init: the same for the PPU register table and $2100 + n.
        .a16
        .i16
gpu_registers_init_TK:
        sep #$30
        ldx #$00
@pair:  lda f:ppu_register_table,x
        cmp #$FF
        beq @done
        tay
        inx
        lda f:ppu_register_table,x
        inx
        sta INIDISP,y
        bra @pair
@done:  rep #$30
        rtl

.segment "AT_C40486"

; transfer_bg1_bg3_tilemaps: bg1_tilemap_buffer to VRAM $5000 (channel 5),
; then bg3_tilemap_buffer to VRAM $5800 (channel 6), in the VRAM increment
; mode already set; nothing at all in scene $30. Returns with an 8-bit
; accumulator.
        .a8
        .i16
transfer_bg1_bg3_tilemaps_TK:
        sep #$20
        lda current_scene
        cmp #$30
        beq @done
        lda #$01                        ; two registers, source counts up
        sta DMAP5
        sta DMAP6
        lda #<VMDATAL
        sta BBAD5
        sta BBAD6
        rep #$20
        lda #$5000
        sta VMADDL
        lda #$0322
        sta DAS5L
        lda #bg1_tilemap_buffer
        sta A1T5L
        sep #$20
        lda #$00
        sta A1B5
        lda #$20
        sta MDMAEN
        rep #$20
        lda #$5800
        sta VMADDL
        lda #$0100
        sta DAS6L
        lda #bg3_tilemap_buffer
        sta A1T6L
        sep #$20
        lda #$00
        sta A1B6
        lda #$40
        sta MDMAEN
@done:  rtl

.segment "AT_C40B58"

; start_dma: starts channel 4 to the VRAM data port (two registers, source
; counting up, VRAM address stepping after the high byte). The caller has
; written VMADD, the byte count and the source address and bank. Returns
; with an 8-bit accumulator, A = $10.
        .a8
        .i16
start_dma_TK:
        sep #$20
        lda #$80
        sta VMAIN
        lda #$01
        sta DMAP4
        lda #<VMDATAL
        sta BBAD4
        lda #$10
        sta MDMAEN
        rtl

.segment "AT_C40BB6"

; dma_reset: clears all of VRAM: the zero word at $0040 is sent 65536 times
; (a byte count of 0) from a fixed source address. Returns with an 8-bit
; accumulator, A = $0010.
        .a16
        .i16
dma_reset_TK:
        rep #$20
        lda #$0000
        sta a:arg_words
        sep #$20
        sta VMADDL
        sta VMADDH
        lda #$80
        sta VMAIN
        lda #$09                        ; two registers, fixed source address
        sta DMAP4
        lda #<VMDATAL
        sta BBAD4
        lda #<arg_words
        sta A1T4L
        lda #>arg_words
        sta A1T4H
        lda #$00                        ; bank $00
        sta A1B4
        lda #$00
        sta DAS4L
        lda #$00
        sta DAS4H
        lda #$10
        sta MDMAEN
        rtl

.segment "AT_C624AF"

; transfer_palettes: palette_buffer (512 bytes) becomes all of CGRAM, on
; channel 5. Returns with an 8-bit accumulator, A = $20.
        .a16
        .i16
transfer_palettes_TK:
        sep #$20
        lda #$00
        sta CGADD
        lda #$00
        sta DMAP5                       ; one register, source counts up
        lda #<CGDATA
        sta BBAD5
        lda #<palette_buffer
        sta A1T5L
        lda #>palette_buffer
        sta A1T5H
        lda #^palette_buffer
        sta A1B5
        lda #$00
        sta DAS5L
        lda #$02
        sta DAS5H
        lda #$20
        sta MDMAEN
        rtl
