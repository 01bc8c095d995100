; Assembled at $00:8000 by the build (asm_blob "busy_cart"); busy_cart.cpp
; places it with its generated data (addresses below, HiROM) and jumps here
; from the scheduler's fixed entries: main at +0, NMI at +3, IRQ at +6.
;
; Main sets up the scene chosen by the byte at SCENE, uploads the sound
; program through the APU boot ROM, turns the screen and the NMI on and then
; works without ever waiting. The NMI handler copies the sprites to OAM,
; moves the scroll registers and tells the sound program the frame number.
.p816

TILES_8BPP  = $C10000
TILES_4BPP  = $C14000
TILES_2BPP  = $C15000
MAP_BG1     = $C16000
MAP_BG2     = $C17000
MAP_BG3     = $C17800
TILES_OBJ   = $C18000
PALETTE     = $C1C000
OAM_INIT    = $C1C200
VELOCITY    = $C1C500
HDMA_WAVE   = $C1D000
HDMA_GRAD   = $C1D400
HDMA_WINDOW = $C1D600
HDMA_BRIGHT = $C1DA00
HDMA_MOSAIC = $C1DB00
HDMA_MATRIX = $C1DC00
MODE7_DATA  = $C20000
SPC_BLOB    = $C30000
SCENE       = $C3F000

SPC_LOAD    = $0200
SPC_SIZE    = $0300
SPC_ENTRY   = $0480

; Work RAM (direct page 0 and bank $00's mirror of the first 8 KiB).
frame       = $00     ; 16-bit NMI count
seed        = $02
product     = $04
quotient    = $06
sum         = $08
loops       = $0A     ; passes of the main loop
apu_tick    = $0C     ; APU port 1 at the last pass
ptr         = $10     ; 16-bit pointer to TABLE_A
lptr        = $12     ; 24-bit pointer to TABLE_B
OAM_COPY    = $0400   ; 544 bytes
TABLE_A     = $1000   ; 64 words
TABLE_B     = $7F2000 ; 256 words
MOVED       = $7E3000 ; 512 bytes, the block move's target

; General DMA on channel 0 (8-bit A, 16-bit index).
.macro DMA0 dmap, breg, source, size
  lda #dmap
  sta $4300
  lda #breg
  sta $4301
  ldx #.loword(source)
  stx $4302
  lda #^source
  sta $4304
  ldx #size
  stx $4305
  lda #$01
  sta $420B
.endmacro

; Words to VRAM from a ROM address.
.macro VRAM_DMA vaddr, source, size
  ldx #vaddr
  stx $2116
  DMA0 $01, $18, source, size
.endmacro

; HDMA channel set-up (the indirect bank is the table's bank).
.macro HDMA ch, dmap, breg, table
  lda #dmap
  sta $4300 + ch * 16
  lda #breg
  sta $4301 + ch * 16
  ldx #.loword(table)
  stx $4302 + ch * 16
  lda #^table
  sta $4304 + ch * 16
  sta $4307 + ch * 16
.endmacro

.macro SET reg, value
  lda #value
  sta reg
.endmacro

.macro SET2 reg, value
  lda #<(value)
  sta reg
  lda #>(value)
  sta reg
.endmacro

.segment "CODE"

  jmp main              ; +0
  jmp nmi               ; +3
  jmp irq               ; +6

main:
  rep #$30
.a16
.i16
  ldx #$1FFF
  txs
  lda #$0000
  tcd
  sep #$20
.a8
  phk
  plb
  SET $2100, $80        ; forced blank while setting up
  stz $4200
  stz $420C

  ldx #$0000
@clear:
  stz a:$0000,x
  inx
  cpx #$0100
  bne @clear
  ldx #$021F
@oam:
  lda f:OAM_INIT,x
  sta a:OAM_COPY,x
  dex
  bpl @oam

  stz $2121
  DMA0 $00, $22, PALETTE, $0200
  SET $2115, $80        ; VRAM steps after the high byte
  VRAM_DMA $4000, TILES_OBJ, $4000

  lda f:SCENE
  beq scene_mode3
  cmp #1
  bne :+
  jmp scene_mode1
: jmp scene_mode7

scene_mode3:
  VRAM_DMA $0000, TILES_8BPP, $4000
  VRAM_DMA $2000, TILES_4BPP, $1000
  VRAM_DMA $6000, MAP_BG1, $1000
  VRAM_DMA $6800, MAP_BG2, $0800
  SET $2105, $03        ; mode 3: BG1 8 bits, BG2 4 bits
  SET $2107, $61        ; BG1 map $6000, 64 x 32
  SET $2108, $68        ; BG2 map $6800
  SET $210B, $20        ; BG1 tiles $0000, BG2 $2000
  SET $2101, $62        ; sprites 16 and 32, tiles $4000
  SET $212C, $11        ; main: BG1, sprites
  SET $212D, $02        ; sub: BG2
  SET $2123, $02        ; BG1 in window 1
  SET $2125, $83        ; sprites outside window 1; colour window = window 2
  SET $2126, 24
  SET $2127, 72
  SET $212E, $11        ; windows mask BG1 and sprites on the main screen
  SET $2130, $22        ; math outside the colour window, with the sub screen
  SET $2131, $71        ; half add: BG1, sprites 4-7, backdrop
  HDMA 1, $02, $0D, HDMA_WAVE     ; BG1HOFS wave
  HDMA 2, $00, $32, HDMA_GRAD     ; fixed-colour gradient
  HDMA 3, $01, $28, HDMA_WINDOW   ; window 2 diamond
  HDMA 4, $40, $00, HDMA_BRIGHT   ; brightness dip, indirect
  jmp scene_done

scene_mode1:
  VRAM_DMA $2000, TILES_4BPP, $1000
  VRAM_DMA $3000, TILES_2BPP, $0800
  VRAM_DMA $6000, MAP_BG1, $1000
  VRAM_DMA $6800, MAP_BG2, $0800
  VRAM_DMA $6C00, MAP_BG3, $0800
  SET $2105, $09        ; mode 1, BG3 in front
  SET $2107, $61
  SET $2108, $68
  SET $2109, $6C
  SET $210B, $22        ; BG1 and BG2 tiles $2000
  SET $210C, $03        ; BG3 tiles $3000
  SET $2101, $02        ; sprites 8 and 16, tiles $4000
  SET $212C, $15        ; main: BG1, BG3, sprites
  SET $212D, $02        ; sub: BG2
  SET $2123, $20        ; BG2 in window 1
  SET $2124, $0A        ; BG3 in windows 1 and 2
  SET $2125, $28        ; sprites in window 2; colour window = window 1
  SET $2128, 100
  SET $2129, 180
  SET $212E, $14        ; windows mask BG3 and sprites on the main screen
  SET $212F, $02        ; and BG2 on the sub screen
  SET $2130, $92        ; inside the colour window: black, then math
  SET $2131, $D3        ; half subtract: BG1, BG2, sprites 4-7
  HDMA 1, $02, $0F, HDMA_WAVE     ; BG2HOFS wave
  HDMA 2, $00, $32, HDMA_GRAD
  HDMA 3, $01, $26, HDMA_WINDOW   ; window 1 diamond
  HDMA 4, $40, $06, HDMA_MOSAIC   ; mosaic blocks, indirect
  jmp scene_done

scene_mode7:
  VRAM_DMA $0000, MODE7_DATA, $8000
  SET $2105, $07
  SET $211A, $C0        ; outside the map: tile 0
  SET2 $211C, $0000     ; M7B
  SET2 $211D, $0000     ; M7C
  SET2 $211F, $0080     ; M7X
  SET2 $2120, $0070     ; M7Y
  SET $2101, $A2        ; sprites 32 and 64, tiles $4000
  SET $212C, $11
  stz $212D
  SET $2123, $03        ; BG1 outside window 1
  SET $2126, 16
  SET $2127, 239
  SET $212E, $01
  stz $2130             ; math with the fixed colour
  SET $2131, $A1        ; subtract: BG1, backdrop
  HDMA 1, $02, $1B, HDMA_MATRIX   ; M7A per line
  HDMA 2, $00, $32, HDMA_GRAD
  HDMA 3, $02, $1E, HDMA_MATRIX   ; M7D per line
  HDMA 4, $40, $00, HDMA_BRIGHT

scene_done:
  SET $420C, $1E        ; HDMA on channels 1-4

  ; The sound program through the boot ROM.
@ipl_wait:
  lda $2140
  cmp #$AA
  bne @ipl_wait
  lda $2141
  cmp #$BB
  bne @ipl_wait
  ldx #SPC_LOAD
  stx $2142
  SET $2141, $01
  SET $2140, $CC
@cc_wait:
  cmp $2140
  bne @cc_wait
  ldx #$0000
@send:
  lda f:SPC_BLOB,x
  sta $2141
  txa
  sta $2140
@ack:
  cmp $2140
  bne @ack
  inx
  cpx #SPC_SIZE
  bne @send
  ldy #SPC_ENTRY
  sty $2142
  stz $2141
  inc a
  inc a
  sta $2140
@kick:
  cmp $2140
  bne @kick

  rep #$20
.a16
  lda #TABLE_A
  sta ptr
  lda #.loword(TABLE_B)
  sta lptr
  sep #$20
.a8
  lda #^TABLE_B
  sta lptr + 2
  SET $2100, $0F        ; screen on
  SET $4200, $81        ; NMI and auto-joypad on

busy:
  ; A 16-bit mix of TABLE_B, long indexed.
  rep #$30
.a16
.i16
  ldx #$01FE
@mix:
  lda f:TABLE_B,x
  asl a
  bcc @no_carry
  eor #$B400
@no_carry:
  clc
  adc seed
  sta f:TABLE_B,x
  sta seed
  dex
  dex
  bpl @mix

  ; The multiplier and the divider.
  sep #$20
.a8
  lda seed
  sta $4202
  lda seed + 1
  sta $4203
  nop
  nop
  nop
  nop
  rep #$20
.a16
  lda $4216
  sta product
  sta $4204
  sep #$20
.a8
  lda seed
  ora #$01
  sta $4206
  nop
  nop
  nop
  nop
  nop
  nop
  nop
  nop
  rep #$20
.a16
  lda $4214
  sta quotient

  ; Sums through (dp),Y and [dp],Y, results back into TABLE_A.
  ldy #$007E
@sum:
  lda (ptr),y
  clc
  adc [lptr],y
  adc quotient
  sta (ptr),y
  sta sum
  dey
  dey
  bpl @sum

  ; The sprites move (8-bit): x += vx, y += vy.
  sep #$20
.a8
  ldx #$0000
  ldy #$0000
@sprites:
  lda a:OAM_COPY,y
  clc
  adc f:VELOCITY,x
  sta a:OAM_COPY,y
  inx
  lda a:OAM_COPY + 1,y
  clc
  adc f:VELOCITY,x
  sta a:OAM_COPY + 1,y
  inx
  iny
  iny
  iny
  iny
  cpy #$0200
  bne @sprites

  ; A block move of TABLE_B into bank $7E.
  rep #$30
.a16
  lda #$01FF
  ldx #.loword(TABLE_B)
  ldy #.loword(MOVED)
  .byte $54, ^MOVED, ^TABLE_B   ; MVN: target bank, source bank
  phk
  plb

  ; What the sound program reports.
  sep #$20
.a8
  lda $2141
  sta apu_tick
  rep #$20
.a16
  inc loops
  jmp busy

nmi:
  rep #$30
.a16
.i16
  pha
  phx
  phy
  phb
  phd
  lda #$0000
  tcd
  sep #$20
.a8
  phk
  plb
  stz $2102
  stz $2103
  DMA0 $00, $04, OAM_COPY, $0220
  rep #$20
.a16
  inc frame
  lda frame
  sep #$20
.a8
  sta $210D             ; BG1HOFS (and M7HOFS) := frame
  xba
  and #$03
  sta $210D
  lda frame
  lsr a
  sta $210E             ; BG1VOFS (and M7VOFS) := frame / 2
  stz $210E
  lda frame
  asl a
  sta $2110             ; BG2VOFS := 2 x frame
  stz $2110
  lda frame
  eor #$FF
  sta $2112             ; BG3VOFS := -frame
  lda #$03
  sta $2112
  lda frame
  sta $2140             ; the frame number for the sound program
  lda $4210             ; acknowledge
  rep #$30
.a16
.i16
  pld
  plb
  ply
  plx
  pla
  rti

irq:
  sep #$20
.a8
  bit $4211
  rti
