; Assembled at $00:8000 by the build; status_wait_machine_test plants it in a
; DSP-1 LoROM board image. The S-CPU sends the projection-parameter command
; ($02, seven words in, four out) 100 times through the data register
; ($6000), waiting on the status register ($7000) for RQM before every byte,
; and keeps the last answer at $0020-$0027. Work RAM at the end: $0010-$0011
; the commands done, $0012 $A5 once all are.
.p816
.smart +

DSP_DR      = $6000
DSP_SR      = $7000

JOBS_DONE   = $0010
DONE        = $0012
ANSWER      = $0020
JOBS        = 100

.macro wait_rqm
.local poll
poll:
  bit DSP_SR
  bpl poll
.endmacro

start:
  sei
  clc
  xce
  rep #$10            ; 16-bit index
  sep #$20            ; 8-bit A
  ldx #$1FFF
  txs
  ldx #0
  stx JOBS_DONE
job:
  wait_rqm
  lda #$02
  sta DSP_DR
  ldy #0
send:
  wait_rqm
  lda params,y
  sta DSP_DR
  iny
  cpy #14
  bne send
  ldy #0
receive:
  wait_rqm
  lda DSP_DR
  sta ANSWER,y
  iny
  cpy #8
  bne receive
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

params:               ; a view straight down from $100
  .word $0000, $0000, $0100, $0000, $0100, $0000, $0000
