; SA-1 test programs, assembled at $00:8000 and planted at ROM offset 0 by
; tests/coproc/sa1_test_chip.h. The address table at the start gives each
; entry in the order of the Sa1Program enumeration there. Every program runs
; on the SA-1: I-RAM at $3000-$37FF (and $0000-$07FF), its registers at
; $2209-$225B (writes) and $2301-$230D (reads).
.p816
.smart +

SCNT = $2209
CIE  = $220A
CIC  = $220B
TMC  = $2210
CTR  = $2211
HCNT = $2212
CIWP = $222A
DCNT = $2230
SDA  = $2232
DDA  = $2235
DTC  = $2238
MCNT = $2250
MA   = $2251
MB   = $2253
CFR  = $2301
HCR  = $2302
MR   = $2306

table:
  .addr ciwp_restart
  .addr multiply
  .addr emulation_main
  .addr count_irq
  .addr count_nmi
  .addr keep_nmi
  .addr after_wai
  .addr native_main
  .addr native_after_wai
  .addr timing
  .addr timer_main
  .addr timer_irq
  .addr dma_main
  .addr dma_irq
  .addr message
  .addr brk_main
  .addr brk_handler
  .addr dma_source

; After the restart the SA-1 may not write I-RAM until it writes CIWP.
ciwp_restart:
  lda #$11
  sta $3000         ; dropped
  lda #$ff
  sta CIWP
  lda #$22
  sta $3001         ; stored
  sta $0002         ; the same I-RAM at $0000-$07FF
  stp

; MA = $FFFF times MB = 2; the five result bytes go to I-RAM $3000-$3004.
multiply:
  lda #$ff
  sta CIWP
  stz MCNT
  sta MA
  sta MA+1
  lda #$02
  sta MB
  stz MB+1
  ldx #0
@copy:
  lda MR,x
  sta $3000,x
  inx
  cpx #5
  bne @copy
  stp

; Emulation mode: the IRQ and NMI from the S-CPU enabled, then waiting.
emulation_main:
  ldx #$ff
  txs
  lda #$ff
  sta CIWP
  lda #$90
  sta CIE
  cli
emulation_loop:
  wai
after_wai:
  bra emulation_loop

; IRQ handler: counts at $3010, keeps S at $3011, clears the IRQ flag.
count_irq:
  inc $3010
  tsx
  stx $3011
  lda #$80
  sta CIC
  rti

; NMI handler: counts at $3020, keeps S at $3021, clears the NMI flag.
count_nmi:
  inc $3020
  tsx
  stx $3021
  lda #$10
  sta CIC
  rti

; NMI handler that leaves the NMI flag set.
keep_nmi:
  inc $3020
  tsx
  stx $3021
  rti

; Native mode, 8-bit registers, S = $01FF; the same enables and wait.
native_main:
  clc
  xce
  rep #$10
  ldx #$01ff
  txs
  sep #$30
  lda #$ff
  sta CIWP
  lda #$90
  sta CIE
  cli
native_loop:
  wai
native_after_wai:
  bra native_loop

; Bus waits: a BW-RAM read, an I-RAM read, a write to ROM, a long ROM read.
timing:
  lda $6000
  lda $3000
  sta $8000
  lda f:$c00000
  nop
  stp

; Timer IRQ on H = 100 (H/V mode); the handler counts at $3030 and keeps
; the latched H counter at $3031-$3032.
timer_main:
  ldx #$ff
  txs
  lda #$ff
  sta CIWP
  lda #100
  sta HCNT
  stz HCNT+1
  lda #$01
  sta TMC
  stz CTR
  lda #$40
  sta CIE
  cli
@loop:
  wai
  bra @loop

timer_irq:
  inc $3030
  lda HCR
  sta $3031
  lda HCR+1
  sta $3032
  lda #$40
  sta CIC
  rti

; ROM to I-RAM DMA of 16 bytes from dma_source to $0400, with the DMA IRQ.
dma_main:
  ldx #$ff
  txs
  lda #$ff
  sta CIWP
  lda #$20
  sta CIE
  cli
  lda #$80
  sta DCNT
  lda #16
  sta DTC
  stz DTC+1
  lda #<dma_source
  sta SDA
  lda #>dma_source
  sta SDA+1
  stz SDA+2
  stz DDA
  lda #$04
  sta DDA+1         ; starts the transfer
@loop:
  wai
  bra @loop

dma_irq:
  inc $3040
  lda #$20
  sta CIC
  rti

; Reads the S-CPU's message from CFR and answers with the same message and
; an IRQ toward the S-CPU.
message:
  lda #$ff
  sta CIWP
  lda CFR
  and #$0f
  sta $3000
  ora #$80
  sta SCNT
  stp

; BRK is a software interrupt on the SA-1 (emulation vector $FFFE).
brk_main:
  ldx #$ff
  txs
  lda #$ff
  sta CIWP
  brk
  .byte $00
  lda #$77
  sta $3051
  stp

brk_handler:
  inc $3050
  rti

dma_source:
  .byte $10, $21, $32, $43, $54, $65, $76, $87
  .byte $98, $a9, $ba, $cb, $dc, $ed, $fe, $0f
