; Assembled at $00:8000 by the build (bench/CMakeLists.txt); interp_real_bench
; places it in a HiROM image, where the same bytes also show at $C0:8000,
; with a 256-byte data table at $C1:0000.
;
; A main loop in the shape of a game's: per pass it moves 16 objects through
; jump-table handlers (16-bit abs,X, JSR (abs,X)), walks pointers ((dp),Y,
; [dp],Y, (dp,X), (sr,S),Y), calls a far routine with JSL that reads ROM with
; long,X and abs,X under its own data bank, works the hardware multiplier,
; VRAM, CGRAM, the work-RAM port, HVBJOY and the joypad registers (8- and
; 16-bit stores and loads of I/O), runs an 8-bit section of shifts, rotates,
; read-modify-writes, TSB/TRB/BIT and decimal arithmetic, and copies 16 bytes
; with MVN. No branch depends on data that changes, so every pass runs the
; same instructions; the pass count is kept at PASSES.
.p816
.smart -

ROM_TABLE   = $C10000   ; 256 bytes of data in ROM
OBJECTS     = $0400     ; 16 objects of 16 bytes
WORDS       = $0600     ; 16 words reached through PTR
LONG_TABLE  = $7F2000   ; 16 words reached through LPTR, the MVN source
FAR_TABLE   = $7E3000   ; written by the far routine
MOVED       = $7E4000   ; the MVN target

PASSES      = $00       ; 16-bit pass count
SUM         = $02
PRODUCT     = $04
SCRATCH     = $06
PTR         = $08       ; 16-bit pointer to WORDS
LPTR        = $0A       ; 24-bit pointer to LONG_TABLE
PTRS        = $10       ; four 16-bit pointers for (dp,X)
PAD         = $18
BYTES       = $20       ; 8 bytes for the 8-bit section
ROLLS       = $28       ; 8 bytes
BCD         = $30
FLAGS       = $31
ACC         = $32
HV          = $34

.segment "CODE"

main:
  clc
  xce                   ; native mode
  rep #$30
.a16
.i16
  ldx #$1FFF
  txs
  lda #$0000
  tcd
  phk
  plb                   ; DB = $00
  ; Objects: x, x speed, y, y speed, handler index, the rest zero.
  ldx #$0000
@init:
  txa
  sta OBJECTS,x         ; x
  lsr a
  lsr a
  lsr a
  lsr a
  inc a
  sta OBJECTS + 2,x     ; x speed 1..16
  sta OBJECTS + 4,x     ; y
  eor #$0003
  sta OBJECTS + 6,x     ; y speed
  and #$0003
  asl a
  sta OBJECTS + 8,x     ; handler index 0, 2, 4, 6
  stz OBJECTS + 10,x
  stz OBJECTS + 12,x
  stz OBJECTS + 14,x
  txa
  clc
  adc #$0010
  tax
  cpx #$0100
  bne @init
  lda #WORDS
  sta PTR
  lda #.loword(LONG_TABLE)
  sta LPTR
  lda #WORDS
  sta PTRS
  lda #WORDS + 8
  sta PTRS + 2
  lda #OBJECTS
  sta PTRS + 4
  lda #OBJECTS + 32
  sta PTRS + 6
  sep #$20
.a8
  lda #^LONG_TABLE
  sta LPTR + 2
  rep #$20
.a16
  stz PASSES

loop:
  jsr objects
  jsr pointers
  jsl $C00000 | far_work
  jsr io_work
  jsr bits8
  jsr block_move
  inc PASSES
  jmp loop

; ---- 16 objects, 16-bit, handlers through a jump table ----
objects:
  ldx #$0000
@obj:
  lda OBJECTS,x
  clc
  adc OBJECTS + 2,x
  sta OBJECTS,x
  lda OBJECTS + 4,x
  sec
  sbc OBJECTS + 6,x
  sta OBJECTS + 4,x
  phx
  lda OBJECTS + 8,x
  tax
  jsr (handlers,x)
  plx
  txa
  clc
  adc #$0010
  tax
  cpx #$0100
  bne @obj
  rts

handlers:
  .word handler0, handler1, handler2, handler3

handler0:
  lda SUM
  clc
  adc #$0003
  sta SUM
  rts
handler1:
  lda SUM
  eor #$5A5A
  sta SUM
  rts
handler2:
  sep #$20
.a8
  lda SUM + 1
  inc a
  sta SUM + 1
  rep #$20
.a16
  rts
handler3:
  php
  lda SUM
  asl a
  adc #$0001
  sta SUM
  plp
  rts

; ---- pointers ----
pointers:
  ldy #$000E
@p:
  lda (PTR),y
  clc
  adc [LPTR],y
  sta [LPTR],y
  adc SUM
  sta (PTR),y
  dey
  dey
  bpl @p
  ldx #$0004
  lda (PTRS,x)
  sta SCRATCH
  pea WORDS
  ldy #$0002
  lda (1,s),y
  sta SCRATCH
  ply
  pei (PTR)
  pla
  rts

; ---- a far routine under its own data bank ----
far_work:
  phb
  phk
  plb                   ; DB = $C0
  ldx #$000E
@f:
  lda f:ROM_TABLE,x
  eor handlers,x        ; abs,X in bank $C0: ROM
  sta f:FAR_TABLE,x
  dex
  dex
  bpl @f
  plb
  rtl

; ---- I/O ----
io_work:
  sep #$20
.a8
  lda SUM
  sta $4202             ; multiplicand
  lda SUM + 1
  sta $4203             ; multiply
  nop
  nop
  rep #$20
.a16
  lda $4216             ; 16-bit product
  sta PRODUCT
  ldx #$6000
  stx $2116             ; VRAM address, 16-bit store
  sta $2118             ; VRAM data, 16-bit store
  sep #$20
.a8
  stz $2121
  lda PRODUCT
  sta $2122
  lda PRODUCT + 1
  sta $2122
  lda $4212             ; HVBJOY
  sta HV
  ldx #$5000
  stx $2181             ; work-RAM port address, 16-bit store
  stz $2183
  lda PRODUCT
  sta $2180
  rep #$20
.a16
  lda $4218             ; joypad 1, 16-bit
  sta PAD
  rts

; ---- 8-bit section ----
bits8:
  sep #$30
.a8
.i8
  ldx #$07
@b:
  lda BYTES,x
  asl a
  rol ROLLS,x
  lsr FLAGS
  ror a
  sta BYTES,x
  inc ACC
  dec a:OBJECTS + 12,x
  tsb FLAGS
  trb ACC
  bit ACC
  cmp #$80
  dex
  bpl @b
  sed
  lda BCD
  clc
  adc #$01
  sta BCD
  cld
  xba
  xba
  rep #$30
.a16
.i16
  rts

; ---- MVN ----
block_move:
  phb
  lda #$000F
  ldx #.loword(LONG_TABLE)
  ldy #.loword(MOVED)
  .byte $54, ^MOVED, ^LONG_TABLE   ; MVN: target bank, source bank
  plb
  rts
