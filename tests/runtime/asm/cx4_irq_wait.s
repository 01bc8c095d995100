; Assembled at $00:8000 by the build; coproc_irq_stop_test plants it in a
; Cx4 board image. The S-CPU starts an HG51B program at $01:8000 and counts
; in X, touching nothing but ROM, while the chip's halt raises its interrupt
; line. The IRQ handler records X (where the count was cut off) and how
; often it ran, and returns with I set so that the count goes on undisturbed.
.p816
.smart +

CACHE_BASE  = $7F49
CACHE_PB    = $7F4D
START_PC    = $7F4F   ; writing it starts the processor

IRQ_X       = $0100   ; X when the interrupt was taken (two bytes)
IRQ_COUNT   = $0102

  jmp cli_first       ; $8000: interrupts on before the chip starts
  jmp cli_late        ; $8003: interrupts on only after a stretch of counting

; The handler runs with an 8-bit A and 16-bit index registers.
.a8
.i16
irq:                  ; $8006
  stx IRQ_X
  inc IRQ_COUNT
  lda 1,s             ; the pushed P: return with I set
  ora #$04
  sta 1,s
  rti

; Points the chip at its program (a macro: a subroutine call into code
; without a recompiled body would be recorded as a coverage gap).
.macro setup
  ldx #$8000          ; program memory at $01:8000
  stx CACHE_BASE
  lda #$01
  sta CACHE_BASE+2
  ldx #0
  stx CACHE_PB        ; bank 0
.endmacro

cli_first:
  sei
  clc
  xce
  rep #$10            ; 16-bit index
  sep #$20            ; 8-bit A
  ldx #$1FFF
  txs
  setup
  cli
  stz START_PC        ; word 0: go
  ldx #0
count:
  inx
  bra count

cli_late:
  sei
  clc
  xce
  rep #$10
  sep #$20
  ldx #$1FFF
  txs
  setup
  stz START_PC
  ldx #0
stretch:
  inx
  cpx #$0800          ; long after the chip halted
  bne stretch
  cli
more:
  inx
  bra more
