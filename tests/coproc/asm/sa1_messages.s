; An SA-1 cartridge's two programs, assembled at $00:8000 and run by
; tests/coproc/status_wait_machine_test.cpp through the machine. The S-CPU
; (entered at $00:FF81, which jumps to snes_main) sends 1000 messages to the
; SA-1 through CCNT, one at a time, and waits for each to come back in SFR;
; the SA-1 answers each some 160 cycles after it sees it. Work RAM at the
; end: $0012-$0013 the messages answered, $0014 $A5 once all are.
.p816
.smart +

; S-CPU registers
CCNT  = $2200
CRV   = $2203
SFR   = $2300
; SA-1 registers
SCNT  = $2209
CIWP  = $222A
CFR   = $2301

MESSAGE  = $0010      ; the message in flight, 1-15
ANSWERED = $0012
DONE     = $0014
MESSAGES = 1000

LAST     = $0100      ; the SA-1's copy of the last message it answered (I-RAM)
DELAY    = 32         ; five cycles a pass

; ---- S-CPU ----
snes_main:
  sei
  clc
  xce
  rep #$10
  ldx #$1fff
  txs
  sep #$20
  lda #<sa1_reset
  sta CRV
  lda #>sa1_reset
  sta CRV+1
  ldx #0
  stx ANSWERED
  stz MESSAGE
@next:
  lda MESSAGE
  inc a
  and #$0f
  bne @send
  inc a                 ; messages run 1-15
@send:
  sta MESSAGE
  sta CCNT              ; the message (the first one also starts the SA-1)
@wait:
  lda SFR
  and #$0f
  cmp MESSAGE
  bne @wait
  ldx ANSWERED
  inx
  stx ANSWERED
  cpx #MESSAGES
  bne @next
  lda #$a5
  sta DONE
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
  stz LAST
@poll:
  lda CFR
  and #$0f
  cmp LAST
  beq @poll
  sta LAST
  ldx #DELAY
@delay:
  dex
  bne @delay
  lda LAST
  sta SCNT              ; the same message back
  bra @poll
