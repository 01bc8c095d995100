; Assembled at $C0:8000 by the build; interp_asm_blob_test checks the bytes,
; so that the operand widths follow REP/SEP as the test programs rely on.
.p816
.smart +
start:
  rep #$30          ; 16-bit A and index: immediates take two bytes
  lda #$1234
  ldx #$0010
  sep #$20          ; 8-bit A
  lda #$56
  jsl far           ; a long call into this block
  rtl
far:
  lda f:$7E0000,x
  rtl
