; An SA-1 cartridge's two programs, assembled at $00:8000 and run by
; tests/coproc/sa1_machine_test.cpp through the machine: the S-CPU (entered
; at $00:FF81, which jumps to snes_main) hands two jobs to the SA-1 through
; I-RAM and the message registers and keeps the answers in work RAM.
;   Job 1 (message 1, at the SA-1's start): the signed product of the words
;   at $3000 and $3002, answered in $3004-$3007 with message 1.
;   Job 2 (message 2 with the SA-1's NMI): the sum of the 16 bytes at
;   $3100, made with the cumulative-sum unit, answered in $3008-$3009 and in
;   BW-RAM (read back through the S-CPU's window at $6000) with message 2.
; Work RAM $0010-$0019 at the end: product (4), sum (2), sum from BW-RAM (2),
; the SA-1's NMI count, and $A5 once done.
.p816
.smart +

; S-CPU registers
CCNT  = $2200
CRV   = $2203
CNV   = $2205
SIWP  = $2229
SFR   = $2300
; SA-1 registers
SCNT  = $2209
CIE   = $220A
CIC   = $220B
CBWE  = $2227
CIWP  = $222A
MCNT  = $2250
MA    = $2251
MB    = $2253
CFR   = $2301
MR    = $2306

RESULT = $0010

; ---- S-CPU ----
snes_main:
  sei
  clc
  xce
  rep #$10
  ldx #$1fff
  txs
  sep #$30
  lda #<sa1_reset
  sta CRV
  lda #>sa1_reset
  sta CRV+1
  lda #<sa1_nmi
  sta CNV
  lda #>sa1_nmi
  sta CNV+1
  lda #$ff
  sta SIWP              ; the S-CPU may write all of I-RAM

  rep #$20              ; job 1: $1234 x -2
  lda #$1234
  sta $3000
  lda #$fffe
  sta $3002
  sep #$20
  lda #$01
  sta CCNT              ; start the SA-1 with message 1
@wait1:
  lda SFR
  and #$0f
  cmp #$01
  bne @wait1
  ldx #0
@copy1:
  lda $3004,x
  sta RESULT,x
  inx
  cpx #4
  bne @copy1

  ldx #0                ; job 2: bytes 2i + 3
@fill:
  txa
  asl
  clc
  adc #3
  sta $3100,x
  inx
  cpx #16
  bne @fill
  lda #$12
  sta CCNT              ; NMI to the SA-1 with message 2
@wait2:
  lda SFR
  and #$0f
  cmp #$02
  bne @wait2
  lda $3008
  sta RESULT+4
  lda $3009
  sta RESULT+5
  lda $6000
  sta RESULT+6
  lda $6001
  sta RESULT+7
  lda $3010
  sta RESULT+8
  lda #$a5
  sta RESULT+9
@done:
  wai
  bra @done

; ---- SA-1 ----
sa1_reset:
  clc
  xce
  rep #$10
  ldx #$07ff
  txs                   ; stack at the top of I-RAM
  sep #$30
  lda #$ff
  sta CIWP
  lda #$80
  sta CBWE
  lda #$10
  sta CIE               ; NMI from the S-CPU
  lda CFR
  and #$0f
  cmp #$01
  bne @idle
  stz MCNT              ; multiply
  rep #$20
  lda $3000
  sta MA
  lda $3002
  sta MB                ; the high byte starts it
  lda MR
  sta $3004
  lda MR+2
  sta $3006
  sep #$20
  lda #$01
  sta SCNT              ; answer with message 1
@idle:
  wai
  bra @idle

sa1_nmi:
  sep #$30
  inc $3010
  lda #$02
  sta MCNT              ; cumulative sum from 0
  ldx #0
@sum:
  lda $3100,x
  sta MA
  stz MA+1
  lda #1
  sta MB
  stz MB+1              ; adds MA x 1
  inx
  cpx #16
  bne @sum
  lda MR
  sta $3008
  sta f:$400000
  lda MR+1
  sta $3009
  sta f:$400001
  lda #$10
  sta CIC               ; clear the NMI flag
  lda #$02
  sta SCNT              ; answer with message 2
  rti
