; Assembled at $00:8000 by the build; status_wait_machine_test plants it in a
; Cx4 board image. The S-CPU starts the HG51B program at $01:8000 200 times,
; each time waiting on the chip's status register for it to halt. Work RAM
; at the end: $0010-$0011 the jobs done, $0012 $A5 once all are.
.p816
.smart +

CACHE_BASE  = $7F49
CACHE_PB    = $7F4D
START_PC    = $7F4F   ; writing it starts the processor
STATUS      = $7F5E   ; bit 7 busy, bit 6 running, bit 1 interrupt

JOBS_DONE   = $0010
DONE        = $0012
JOBS        = 200

start:
  sei
  clc
  xce
  rep #$10            ; 16-bit index
  sep #$20            ; 8-bit A
  ldx #$1FFF
  txs
  ldx #$8000          ; program memory at $01:8000
  stx CACHE_BASE
  lda #$01
  sta CACHE_BASE+2
  ldx #0
  stx CACHE_PB        ; bank 0
  stx JOBS_DONE
job:
  stz START_PC        ; word 0: go
wait:
  lda STATUS
  and #$40
  bne wait
  ldx JOBS_DONE
  inx
  stx JOBS_DONE
  cpx #JOBS
  bne job
  lda #$A5
  sta DONE
done:
  wai
  bra done
