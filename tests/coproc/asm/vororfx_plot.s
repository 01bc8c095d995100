; Main program of the VororFX end-to-end test, assembled at $00:8000. It
; points the GSU at its program in bank $01 (PBR 1, R15 $8000), picks a
; 4-bit-a-pixel screen of 128 lines at RAM $70:0000, starts the chip, waits
; for GO to clear, acknowledges the chip's interrupt, then copies GSU RAM
; $70:0000-$70:047F to work RAM $1000 and the word at $70:0800 to $0020,
; and leaves $A5 at $0010 as its done mark.
.p816
.smart +

GSU_R15_LO = $301E
GSU_R15_HI = $301F
GSU_SFR_LO = $3030
GSU_SFR_HI = $3031
GSU_PBR    = $3034
GSU_SCBR   = $3038
GSU_CLSR   = $3039
GSU_SCMR   = $303A
SFR_GO     = $20

start:
  sei
  clc
  xce                 ; native mode
  rep #$10
  ldx #$1FFF
  txs
  sep #$20
  lda #$00
  pha
  plb                 ; DB = 0

  lda #$01
  sta GSU_PBR         ; program bank 1
  stz GSU_SCBR        ; screen at $70:0000
  lda #$01
  sta GSU_SCMR        ; 4 bits a pixel, 128 lines, ROM and RAM left to the S-CPU
  sta GSU_CLSR        ; fast clock
  stz GSU_R15_LO
  lda #$80
  sta GSU_R15_HI      ; R15 = $8000: the GSU runs

wait:
  lda GSU_SFR_LO
  and #SFR_GO
  bne wait
  lda GSU_SFR_HI      ; acknowledges the GSU's interrupt

  ldx #$0000
copy:
  lda f:$700000,x
  sta $1000,x
  inx
  cpx #$0480
  bne copy
  lda f:$700800
  sta $0020
  lda f:$700801
  sta $0021

  lda #$A5
  sta $0010
forever:
  wai
  bra forever
