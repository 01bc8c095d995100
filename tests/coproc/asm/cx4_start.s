; Assembled at $00:8000 by the build; cx4_machine_test plants it in a Cx4
; board image. The S-CPU's side of a Cx4 job: copy 16 ROM bytes into the
; chip's data RAM by the chip's DMA, start the HG51B program at $01:8000,
; wait for it to halt, then copy what it left into work RAM.
.p816
.smart +

DMA_SOURCE  = $7F40   ; 24-bit chip bus address
DMA_LENGTH  = $7F43
DMA_TARGET  = $7F45   ; writing the bank byte ($7F47) starts the transfer
CACHE_BASE  = $7F49
CACHE_PB    = $7F4D
START_PC    = $7F4F   ; writing it starts the processor
STATUS      = $7F5E   ; bit 7 busy, bit 6 running, bit 1 interrupt
GPR0        = $7F80

RESULT      = $0100   ; work RAM: data RAM $000-$00F
COPIED      = $0110   ;           data RAM $100-$10F
GPR0_COPY   = $0120   ;           general register 0, three bytes
STATUS_COPY = $0123
DONE        = $0124   ;           1 once everything is copied

start:
  sei
  clc
  xce
  rep #$10            ; 16-bit index
  sep #$20            ; 8-bit A
  ldx #$1FFF
  txs

  ldx #$9000          ; ROM $00:9000 ...
  stx DMA_SOURCE
  stz DMA_SOURCE+2
  ldx #16             ; ... 16 bytes ...
  stx DMA_LENGTH
  ldx #$6100          ; ... into data RAM $100
  stx DMA_TARGET
  stz DMA_TARGET+2
wait_dma:
  lda STATUS
  bmi wait_dma

  ldx #$8000          ; program memory at $01:8000
  stx CACHE_BASE
  lda #$01
  sta CACHE_BASE+2
  ldx #0
  stx CACHE_PB        ; bank 0 ...
  stz START_PC        ; ... word 0: go
wait_run:
  lda STATUS
  and #$40
  bne wait_run

  ldx #0
copy:
  lda $6000,x
  sta RESULT,x
  lda $7100,x         ; data RAM $100 through the mirror
  sta COPIED,x
  inx
  cpx #16
  bne copy
  lda GPR0
  sta GPR0_COPY
  lda GPR0+1
  sta GPR0_COPY+1
  lda GPR0+2
  sta GPR0_COPY+2
  lda STATUS
  sta STATUS_COPY
  lda #1
  sta DONE
idle:
  wai
  bra idle
