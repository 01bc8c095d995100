; Assembled at $00:8000 by the build (tests/CMakeLists.txt); hv_timing_digest_test
; plants it in a HiROM image and enters it from the scheduler's fixed entries:
; main at +0, NMI at +4, IRQ at +8.
;
; Everything it does leaves a mark in work RAM that depends on where the beam
; is when the CPU looks: the main loop latches the H/V counter ($2137) and
; keeps $213C/$213D, polls HVBJOY ($4212) for the horizontal blank and counts
; the polls, works the multiplier, and then waits for the next NMI in a loop
; that only reads work RAM (an idle loop for the scheduler). The H/V
; interrupt is on all the time; the NMI handler moves its position every
; frame and switches between the H+V, V-only and H-only forms, and the IRQ
; handler keeps the counter where each interrupt came in.
.p816
.smart -

RING        = $0400     ; 1 KiB of counter readings, 4 bytes each
IRQ_RING    = $0800     ; 1 KiB, 4 bytes each

RING_POS    = $00       ; 16-bit
IRQ_POS     = $02       ; 16-bit
NMI_COUNT   = $04       ; 16-bit
SEEN        = $06       ; 16-bit, NMI_COUNT at the start of the wait
POLLS       = $08       ; 16-bit
IRQ_COUNT   = $0A       ; 16-bit
PASSES      = $0C       ; 16-bit
JOY         = $0E
MODE        = $10       ; IRQ form: 0 H+V, 1 V only, 2 H only
PRODUCT     = $12

.segment "CODE"

  jml main              ; +0
  jml nmi               ; +4
  jml irq               ; +8

main:
  clc
  xce
  rep #$30
.a16
.i16
  ldx #$1FFF
  txs
  lda #$0000
  tcd
  ldx #$0000
@clear:
  stz $00,x
  inx
  inx
  cpx #$0C00
  bne @clear
  sep #$20
.a8
  phk
  plb
  lda #$0F
  sta $2100
  lda #$40              ; H position $040 (256 master cycles)
  sta $4207
  stz $4208
  lda #$30              ; line $30
  sta $4209
  stz $420A
  lda #$B1              ; NMI, H and V IRQ, auto-joypad
  sta $4200
  cli

loop:
  ; The counter where the main program stands.
  lda $2137
  ldx RING_POS
  lda $213C
  sta RING,x
  lda $213C
  sta RING + 1,x
  lda $213D
  sta RING + 2,x
  lda $213D
  sta RING + 3,x
  lda $213F             ; resets the counter's byte order
  rep #$20
.a16
  txa
  clc
  adc #$0004
  and #$03FC
  sta RING_POS
  sep #$20
.a8
  ; HVBJOY: wait for the horizontal blank, counting the polls.
@hblank:
  rep #$20
.a16
  inc POLLS
  sep #$20
.a8
  lda $4212
  and #$40
  beq @hblank
  lda $4212
  sta JOY
  ; The multiplier.
  lda POLLS
  sta $4202
  lda RING_POS
  sta $4203
  nop
  nop
  nop
  nop
  rep #$20
.a16
  lda $4216
  sta PRODUCT
  inc PASSES
  ; Every 256th pass waits for the next NMI (work RAM only: idle), so
  ; that some frames end at an idle loop and others at their deadline.
  lda PASSES
  and #$00FF
  bne loop
  lda NMI_COUNT
  sta SEEN
@wait:
  lda NMI_COUNT
  cmp SEEN
  beq @wait
  sep #$20
.a8
  jmp loop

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
  lda $4210
  inc NMI_COUNT
  ; A new H/V position every frame: H = 32 + 37 x n, V = 16 + 23 x n (mod 200).
  lda NMI_COUNT
  sta $4202
  lda #37
  sta $4203
  nop
  nop
  nop
  nop
  lda $4216
  clc
  adc #32
  sta $4207
  lda $4217
  and #$01
  sta $4208
  lda NMI_COUNT
  sta $4202
  lda #23
  sta $4203
  nop
  nop
  nop
  nop
  lda $4216
  clc
  adc #16
  cmp #200
  bcc :+
  sbc #200
: sta $4209
  stz $420A
  ; The form: frames 0-3 H and V, 4-5 V only, 6-7 H only, then again.
  lda NMI_COUNT
  and #$07
  cmp #$04
  bcc @hv
  cmp #$06
  bcc @v
  lda #$91              ; NMI, H IRQ, auto-joypad
  bra @set
@v:
  lda #$A1              ; NMI, V IRQ, auto-joypad
  bra @set
@hv:
  lda #$B1
@set:
  sta $4200
  ; Where the beam is at the NMI.
  lda $2137
  rep #$30
.a16
.i16
  ldx IRQ_POS
  sep #$20
.a8
  lda $213C
  sta IRQ_RING,x
  lda $213C
  sta IRQ_RING + 1,x
  lda $213D
  sta IRQ_RING + 2,x
  lda #$FF
  sta IRQ_RING + 3,x
  lda $213F
  rep #$30
.a16
.i16
  txa
  clc
  adc #$0004
  and #$03FC
  sta IRQ_POS
  pld
  plb
  ply
  plx
  pla
  rti

irq:
  rep #$30
.a16
.i16
  pha
  phx
  sep #$20
.a8
  lda $4211             ; acknowledge
  lda $2137
  rep #$20
.a16
  ldx IRQ_POS
  sep #$20
.a8
  lda $213C
  sta f:$000000 + IRQ_RING,x
  lda $213C
  sta f:$000000 + IRQ_RING + 1,x
  lda $213D
  sta f:$000000 + IRQ_RING + 2,x
  lda $213D
  sta f:$000000 + IRQ_RING + 3,x
  lda $213F
  rep #$30
.a16
.i16
  inc IRQ_COUNT
  txa
  clc
  adc #$0004
  and #$03FC
  sta IRQ_POS
  plx
  pla
  rti
