// The score routine's body, written by hand because it departs from the
// cartridge's code in one place: the extra-life loop ends once the threshold
// is held at 10,000,000 (the cartridge's loop never ends when the score has
// reached it). Everything else is the recompiler's output for
// game/ingame/score.s, which is still checked against the image at start.
#include "game/routines.h"

namespace {

// The threshold of the record in X stands at 10,000,000 ($1000:$0000), where
// the loop holds it; no doubling of 5,000 lands on it.
bool threshold_held(RoutineFrame& rf) {
  const uint16_t high = rd16(rf, at_abs_x(rf, 0x011A));
  const uint16_t low = rd16(rf, at_abs_x(rf, 0x011C));
  return high == 0x1000 && low == 0x0000;
}

}  // namespace

int add_to_score_if_allowed_TK_M0X0(CpuState* c) {
  ROUTINE(0xC41AD8);
  GAME_BLOCK(0xC41AD8, 11);
  sep(rf, 0x20);                           // $C4:1AD8  sep #$20  [game/ingame/score.s:73]
  lda(rf, at_abs(rf, 0x0C3C));             // $C4:1ADA  lda a:game_mode  [game/ingame/score.s:74]
  cmp_imm(rf, 0x03);                       // $C4:1ADD  cmp #$03  [game/ingame/score.s:75]
  BNE(b_C41AE5);                           // $C4:1ADF  bne :+  [game/ingame/score.s:76]
  GAME_BLOCK(0xC41AE1, 4);
  JML(entry::locret_TK, 0xC41AE1);         // $C4:1AE1  jml locret  [game/ingame/score.s:77]
b_C41AE5:
  GAME_BLOCK(0xC41AE5, 6);
  lda(rf, at_abs_x(rf, 0x0004));           // $C4:1AE5  : lda a:player_active,x  [game/ingame/score.s:78]
  BNE(b_C41AEE);                           // $C4:1AE8  bne :+  [game/ingame/score.s:79]
  GAME_BLOCK(0xC41AEA, 4);
  JML(entry::locret_TK, 0xC41AEA);         // $C4:1AEA  jml locret  [game/ingame/score.s:80]
b_C41AEE:
  GAME_BLOCK(0xC41AEE, 6);
  lda(rf, at_abs_x(rf, 0x0007));           // $C4:1AEE  : lda a:player_game_controlled,x  [game/ingame/score.s:81]
  BEQ(b_C41AF7);                           // $C4:1AF1  beq :+  [game/ingame/score.s:82]
  GAME_BLOCK(0xC41AF3, 4);
  JML(entry::locret_TK, 0xC41AF3);         // $C4:1AF3  jml locret  [game/ingame/score.s:83]
b_C41AF7:
  GAME_BLOCK(0xC41AF7, 9);
  ldy_imm(rf, 0x004C);                     // $C4:1AF7  : ldy #left_score_place  [game/ingame/score.s:84]
  lda(rf, at_abs_x(rf, 0x0005));           // $C4:1AFA  lda a:player_number,x  [game/ingame/score.s:85]
  BEQ(b_C41B02);                           // $C4:1AFD  beq :+  [game/ingame/score.s:86]
  GAME_BLOCK(0xC41AFF, 3);
  ldy_imm(rf, 0x006E);                     // $C4:1AFF  ldy #right_score_place  [game/ingame/score.s:87]
b_C41B02:
  GAME_BLOCK(0xC41B02, 41);
  rep(rf, 0x20);                           // $C4:1B02  : rep #$20  [game/ingame/score.s:88]
  sed(rf);                                 // $C4:1B04  sed  [game/ingame/score.s:89]
  clc(rf);                                 // $C4:1B05  clc  [game/ingame/score.s:90]
  lda(rf, at_abs_x(rf, 0x001C));           // $C4:1B06  lda a:score_lo,x  [game/ingame/score.s:91]
  adc(rf, at_dp(rf, 0x40));                // $C4:1B09  adc amount_lo  [game/ingame/score.s:92]
  sta(rf, at_abs_x(rf, 0x001C));           // $C4:1B0B  sta a:score_lo,x  [game/ingame/score.s:93]
  lda(rf, at_abs_x(rf, 0x001A));           // $C4:1B0E  lda a:score_hi,x  [game/ingame/score.s:94]
  adc(rf, at_dp(rf, 0x42));                // $C4:1B11  adc amount_hi  [game/ingame/score.s:95]
  sta(rf, at_abs_x(rf, 0x001A));           // $C4:1B13  sta a:score_hi,x  [game/ingame/score.s:96]
  cld(rf);                                 // $C4:1B16  cld  [game/ingame/score.s:97]
  BCC(b_C41B25);                           // $C4:1B17  bcc :+  [game/ingame/score.s:98]
  GAME_BLOCK(0xC41B19, 18);
  lda_imm(rf, 0x9999);                     // $C4:1B19  lda #$9999  [game/ingame/score.s:99]
  sta(rf, at_abs_x(rf, 0x001C));           // $C4:1B1C  sta a:score_lo,x  [game/ingame/score.s:100]
  lda_imm(rf, 0x9999);                     // $C4:1B1F  lda #$9999  [game/ingame/score.s:101]
  sta(rf, at_abs_x(rf, 0x001A));           // $C4:1B22  sta a:score_hi,x  [game/ingame/score.s:102]
b_C41B25:
  GAME_BLOCK(0xC41B25, 24);
  lda_imm(rf, 0x0001);                     // $C4:1B25  : lda #$0001  [game/ingame/score.s:103]
  sta(rf, at_abs(rf, 0x0044));             // $C4:1B28  sta a:leading_zero  [game/ingame/score.s:104]
  lda(rf, at_abs_x(rf, 0x001B));           // $C4:1B2B  high_digit score_hi+1  [game/ingame/score.s:105]
  and_imm(rf, 0x00F0);                     // $C4:1B2E  high_digit score_hi+1  [game/ingame/score.s:105]
  lsr_a(rf);                               // $C4:1B31  high_digit score_hi+1  [game/ingame/score.s:105]
  lsr_a(rf);                               // $C4:1B32  high_digit score_hi+1  [game/ingame/score.s:105]
  lsr_a(rf);                               // $C4:1B33  high_digit score_hi+1  [game/ingame/score.s:105]
  BNE(b_C41B3A);                           // $C4:1B34  draw_digit  [game/ingame/score.s:106]
  GAME_BLOCK(0xC41B36, 6);
  lda(rf, at_dp(rf, 0x44));                // $C4:1B36  draw_digit  [game/ingame/score.s:106]
  BNE(b_C41B4D);                           // $C4:1B38  draw_digit  [game/ingame/score.s:106]
b_C41B3A:
  GAME_BLOCK(0xC41B3A, 38);
  stz(rf, at_dp(rf, 0x44));                // $C4:1B3A  draw_digit  [game/ingame/score.s:106]
  phx(rf);                                 // $C4:1B3C  draw_digit  [game/ingame/score.s:106]
  tax(rf);                                 // $C4:1B3D  draw_digit  [game/ingame/score.s:106]
  lda(rf, at_long_x(rf, 0xC41C8B));        // $C4:1B3E  draw_digit  [game/ingame/score.s:106]
  plx(rf);                                 // $C4:1B42  draw_digit  [game/ingame/score.s:106]
  sta(rf, at_abs_y(rf, 0x0816));           // $C4:1B43  draw_digit  [game/ingame/score.s:106]
  clc(rf);                                 // $C4:1B46  draw_digit  [game/ingame/score.s:106]
  adc_imm(rf, 0x0010);                     // $C4:1B47  draw_digit  [game/ingame/score.s:106]
  sta(rf, at_abs_y(rf, 0x0856));           // $C4:1B4A  draw_digit  [game/ingame/score.s:106]
b_C41B4D:
  GAME_BLOCK(0xC41B4D, 16);
  iny(rf);                                 // $C4:1B4D  draw_digit  [game/ingame/score.s:106]
  iny(rf);                                 // $C4:1B4E  draw_digit  [game/ingame/score.s:106]
  lda(rf, at_abs_x(rf, 0x001B));           // $C4:1B4F  low_digit score_hi+1  [game/ingame/score.s:107]
  and_imm(rf, 0x000F);                     // $C4:1B52  low_digit score_hi+1  [game/ingame/score.s:107]
  asl_a(rf);                               // $C4:1B55  low_digit score_hi+1  [game/ingame/score.s:107]
  BNE(b_C41B5C);                           // $C4:1B56  draw_digit  [game/ingame/score.s:108]
  GAME_BLOCK(0xC41B58, 6);
  lda(rf, at_dp(rf, 0x44));                // $C4:1B58  draw_digit  [game/ingame/score.s:108]
  BNE(b_C41B6F);                           // $C4:1B5A  draw_digit  [game/ingame/score.s:108]
b_C41B5C:
  GAME_BLOCK(0xC41B5C, 38);
  stz(rf, at_dp(rf, 0x44));                // $C4:1B5C  draw_digit  [game/ingame/score.s:108]
  phx(rf);                                 // $C4:1B5E  draw_digit  [game/ingame/score.s:108]
  tax(rf);                                 // $C4:1B5F  draw_digit  [game/ingame/score.s:108]
  lda(rf, at_long_x(rf, 0xC41C8B));        // $C4:1B60  draw_digit  [game/ingame/score.s:108]
  plx(rf);                                 // $C4:1B64  draw_digit  [game/ingame/score.s:108]
  sta(rf, at_abs_y(rf, 0x0816));           // $C4:1B65  draw_digit  [game/ingame/score.s:108]
  clc(rf);                                 // $C4:1B68  draw_digit  [game/ingame/score.s:108]
  adc_imm(rf, 0x0010);                     // $C4:1B69  draw_digit  [game/ingame/score.s:108]
  sta(rf, at_abs_y(rf, 0x0856));           // $C4:1B6C  draw_digit  [game/ingame/score.s:108]
b_C41B6F:
  GAME_BLOCK(0xC41B6F, 20);
  iny(rf);                                 // $C4:1B6F  draw_digit  [game/ingame/score.s:108]
  iny(rf);                                 // $C4:1B70  draw_digit  [game/ingame/score.s:108]
  lda(rf, at_abs_x(rf, 0x001A));           // $C4:1B71  high_digit score_hi  [game/ingame/score.s:109]
  and_imm(rf, 0x00F0);                     // $C4:1B74  high_digit score_hi  [game/ingame/score.s:109]
  lsr_a(rf);                               // $C4:1B77  high_digit score_hi  [game/ingame/score.s:109]
  lsr_a(rf);                               // $C4:1B78  high_digit score_hi  [game/ingame/score.s:109]
  lsr_a(rf);                               // $C4:1B79  high_digit score_hi  [game/ingame/score.s:109]
  BNE(b_C41B80);                           // $C4:1B7A  draw_digit  [game/ingame/score.s:110]
  GAME_BLOCK(0xC41B7C, 6);
  lda(rf, at_dp(rf, 0x44));                // $C4:1B7C  draw_digit  [game/ingame/score.s:110]
  BNE(b_C41B93);                           // $C4:1B7E  draw_digit  [game/ingame/score.s:110]
b_C41B80:
  GAME_BLOCK(0xC41B80, 38);
  stz(rf, at_dp(rf, 0x44));                // $C4:1B80  draw_digit  [game/ingame/score.s:110]
  phx(rf);                                 // $C4:1B82  draw_digit  [game/ingame/score.s:110]
  tax(rf);                                 // $C4:1B83  draw_digit  [game/ingame/score.s:110]
  lda(rf, at_long_x(rf, 0xC41C8B));        // $C4:1B84  draw_digit  [game/ingame/score.s:110]
  plx(rf);                                 // $C4:1B88  draw_digit  [game/ingame/score.s:110]
  sta(rf, at_abs_y(rf, 0x0816));           // $C4:1B89  draw_digit  [game/ingame/score.s:110]
  clc(rf);                                 // $C4:1B8C  draw_digit  [game/ingame/score.s:110]
  adc_imm(rf, 0x0010);                     // $C4:1B8D  draw_digit  [game/ingame/score.s:110]
  sta(rf, at_abs_y(rf, 0x0856));           // $C4:1B90  draw_digit  [game/ingame/score.s:110]
b_C41B93:
  GAME_BLOCK(0xC41B93, 16);
  iny(rf);                                 // $C4:1B93  draw_digit  [game/ingame/score.s:110]
  iny(rf);                                 // $C4:1B94  draw_digit  [game/ingame/score.s:110]
  lda(rf, at_abs_x(rf, 0x001A));           // $C4:1B95  low_digit score_hi  [game/ingame/score.s:111]
  and_imm(rf, 0x000F);                     // $C4:1B98  low_digit score_hi  [game/ingame/score.s:111]
  asl_a(rf);                               // $C4:1B9B  low_digit score_hi  [game/ingame/score.s:111]
  BNE(b_C41BA2);                           // $C4:1B9C  draw_digit  [game/ingame/score.s:112]
  GAME_BLOCK(0xC41B9E, 6);
  lda(rf, at_dp(rf, 0x44));                // $C4:1B9E  draw_digit  [game/ingame/score.s:112]
  BNE(b_C41BB5);                           // $C4:1BA0  draw_digit  [game/ingame/score.s:112]
b_C41BA2:
  GAME_BLOCK(0xC41BA2, 38);
  stz(rf, at_dp(rf, 0x44));                // $C4:1BA2  draw_digit  [game/ingame/score.s:112]
  phx(rf);                                 // $C4:1BA4  draw_digit  [game/ingame/score.s:112]
  tax(rf);                                 // $C4:1BA5  draw_digit  [game/ingame/score.s:112]
  lda(rf, at_long_x(rf, 0xC41C8B));        // $C4:1BA6  draw_digit  [game/ingame/score.s:112]
  plx(rf);                                 // $C4:1BAA  draw_digit  [game/ingame/score.s:112]
  sta(rf, at_abs_y(rf, 0x0816));           // $C4:1BAB  draw_digit  [game/ingame/score.s:112]
  clc(rf);                                 // $C4:1BAE  draw_digit  [game/ingame/score.s:112]
  adc_imm(rf, 0x0010);                     // $C4:1BAF  draw_digit  [game/ingame/score.s:112]
  sta(rf, at_abs_y(rf, 0x0856));           // $C4:1BB2  draw_digit  [game/ingame/score.s:112]
b_C41BB5:
  GAME_BLOCK(0xC41BB5, 20);
  iny(rf);                                 // $C4:1BB5  draw_digit  [game/ingame/score.s:112]
  iny(rf);                                 // $C4:1BB6  draw_digit  [game/ingame/score.s:112]
  lda(rf, at_abs_x(rf, 0x001D));           // $C4:1BB7  high_digit score_lo+1  [game/ingame/score.s:113]
  and_imm(rf, 0x00F0);                     // $C4:1BBA  high_digit score_lo+1  [game/ingame/score.s:113]
  lsr_a(rf);                               // $C4:1BBD  high_digit score_lo+1  [game/ingame/score.s:113]
  lsr_a(rf);                               // $C4:1BBE  high_digit score_lo+1  [game/ingame/score.s:113]
  lsr_a(rf);                               // $C4:1BBF  high_digit score_lo+1  [game/ingame/score.s:113]
  BNE(b_C41BC6);                           // $C4:1BC0  draw_digit  [game/ingame/score.s:114]
  GAME_BLOCK(0xC41BC2, 6);
  lda(rf, at_dp(rf, 0x44));                // $C4:1BC2  draw_digit  [game/ingame/score.s:114]
  BNE(b_C41BD9);                           // $C4:1BC4  draw_digit  [game/ingame/score.s:114]
b_C41BC6:
  GAME_BLOCK(0xC41BC6, 38);
  stz(rf, at_dp(rf, 0x44));                // $C4:1BC6  draw_digit  [game/ingame/score.s:114]
  phx(rf);                                 // $C4:1BC8  draw_digit  [game/ingame/score.s:114]
  tax(rf);                                 // $C4:1BC9  draw_digit  [game/ingame/score.s:114]
  lda(rf, at_long_x(rf, 0xC41C8B));        // $C4:1BCA  draw_digit  [game/ingame/score.s:114]
  plx(rf);                                 // $C4:1BCE  draw_digit  [game/ingame/score.s:114]
  sta(rf, at_abs_y(rf, 0x0816));           // $C4:1BCF  draw_digit  [game/ingame/score.s:114]
  clc(rf);                                 // $C4:1BD2  draw_digit  [game/ingame/score.s:114]
  adc_imm(rf, 0x0010);                     // $C4:1BD3  draw_digit  [game/ingame/score.s:114]
  sta(rf, at_abs_y(rf, 0x0856));           // $C4:1BD6  draw_digit  [game/ingame/score.s:114]
b_C41BD9:
  GAME_BLOCK(0xC41BD9, 16);
  iny(rf);                                 // $C4:1BD9  draw_digit  [game/ingame/score.s:114]
  iny(rf);                                 // $C4:1BDA  draw_digit  [game/ingame/score.s:114]
  lda(rf, at_abs_x(rf, 0x001D));           // $C4:1BDB  low_digit score_lo+1  [game/ingame/score.s:115]
  and_imm(rf, 0x000F);                     // $C4:1BDE  low_digit score_lo+1  [game/ingame/score.s:115]
  asl_a(rf);                               // $C4:1BE1  low_digit score_lo+1  [game/ingame/score.s:115]
  BNE(b_C41BE8);                           // $C4:1BE2  draw_digit  [game/ingame/score.s:116]
  GAME_BLOCK(0xC41BE4, 6);
  lda(rf, at_dp(rf, 0x44));                // $C4:1BE4  draw_digit  [game/ingame/score.s:116]
  BNE(b_C41BFB);                           // $C4:1BE6  draw_digit  [game/ingame/score.s:116]
b_C41BE8:
  GAME_BLOCK(0xC41BE8, 38);
  stz(rf, at_dp(rf, 0x44));                // $C4:1BE8  draw_digit  [game/ingame/score.s:116]
  phx(rf);                                 // $C4:1BEA  draw_digit  [game/ingame/score.s:116]
  tax(rf);                                 // $C4:1BEB  draw_digit  [game/ingame/score.s:116]
  lda(rf, at_long_x(rf, 0xC41C8B));        // $C4:1BEC  draw_digit  [game/ingame/score.s:116]
  plx(rf);                                 // $C4:1BF0  draw_digit  [game/ingame/score.s:116]
  sta(rf, at_abs_y(rf, 0x0816));           // $C4:1BF1  draw_digit  [game/ingame/score.s:116]
  clc(rf);                                 // $C4:1BF4  draw_digit  [game/ingame/score.s:116]
  adc_imm(rf, 0x0010);                     // $C4:1BF5  draw_digit  [game/ingame/score.s:116]
  sta(rf, at_abs_y(rf, 0x0856));           // $C4:1BF8  draw_digit  [game/ingame/score.s:116]
b_C41BFB:
  GAME_BLOCK(0xC41BFB, 20);
  iny(rf);                                 // $C4:1BFB  draw_digit  [game/ingame/score.s:116]
  iny(rf);                                 // $C4:1BFC  draw_digit  [game/ingame/score.s:116]
  lda(rf, at_abs_x(rf, 0x001C));           // $C4:1BFD  high_digit score_lo  [game/ingame/score.s:117]
  and_imm(rf, 0x00F0);                     // $C4:1C00  high_digit score_lo  [game/ingame/score.s:117]
  lsr_a(rf);                               // $C4:1C03  high_digit score_lo  [game/ingame/score.s:117]
  lsr_a(rf);                               // $C4:1C04  high_digit score_lo  [game/ingame/score.s:117]
  lsr_a(rf);                               // $C4:1C05  high_digit score_lo  [game/ingame/score.s:117]
  BNE(b_C41C0C);                           // $C4:1C06  draw_digit  [game/ingame/score.s:118]
  GAME_BLOCK(0xC41C08, 6);
  lda(rf, at_dp(rf, 0x44));                // $C4:1C08  draw_digit  [game/ingame/score.s:118]
  BNE(b_C41C1F);                           // $C4:1C0A  draw_digit  [game/ingame/score.s:118]
b_C41C0C:
  GAME_BLOCK(0xC41C0C, 38);
  stz(rf, at_dp(rf, 0x44));                // $C4:1C0C  draw_digit  [game/ingame/score.s:118]
  phx(rf);                                 // $C4:1C0E  draw_digit  [game/ingame/score.s:118]
  tax(rf);                                 // $C4:1C0F  draw_digit  [game/ingame/score.s:118]
  lda(rf, at_long_x(rf, 0xC41C8B));        // $C4:1C10  draw_digit  [game/ingame/score.s:118]
  plx(rf);                                 // $C4:1C14  draw_digit  [game/ingame/score.s:118]
  sta(rf, at_abs_y(rf, 0x0816));           // $C4:1C15  draw_digit  [game/ingame/score.s:118]
  clc(rf);                                 // $C4:1C18  draw_digit  [game/ingame/score.s:118]
  adc_imm(rf, 0x0010);                     // $C4:1C19  draw_digit  [game/ingame/score.s:118]
  sta(rf, at_abs_y(rf, 0x0856));           // $C4:1C1C  draw_digit  [game/ingame/score.s:118]
b_C41C1F:
  GAME_BLOCK(0xC41C1F, 16);
  iny(rf);                                 // $C4:1C1F  draw_digit  [game/ingame/score.s:118]
  iny(rf);                                 // $C4:1C20  draw_digit  [game/ingame/score.s:118]
  lda(rf, at_abs_x(rf, 0x001C));           // $C4:1C21  low_digit score_lo  [game/ingame/score.s:119]
  and_imm(rf, 0x000F);                     // $C4:1C24  low_digit score_lo  [game/ingame/score.s:119]
  asl_a(rf);                               // $C4:1C27  low_digit score_lo  [game/ingame/score.s:119]
  BNE(b_C41C2E);                           // $C4:1C28  draw_digit  [game/ingame/score.s:120]
  GAME_BLOCK(0xC41C2A, 6);
  lda(rf, at_dp(rf, 0x44));                // $C4:1C2A  draw_digit  [game/ingame/score.s:120]
  BNE(b_C41C41);                           // $C4:1C2C  draw_digit  [game/ingame/score.s:120]
b_C41C2E:
  GAME_BLOCK(0xC41C2E, 38);
  stz(rf, at_dp(rf, 0x44));                // $C4:1C2E  draw_digit  [game/ingame/score.s:120]
  phx(rf);                                 // $C4:1C30  draw_digit  [game/ingame/score.s:120]
  tax(rf);                                 // $C4:1C31  draw_digit  [game/ingame/score.s:120]
  lda(rf, at_long_x(rf, 0xC41C8B));        // $C4:1C32  draw_digit  [game/ingame/score.s:120]
  plx(rf);                                 // $C4:1C36  draw_digit  [game/ingame/score.s:120]
  sta(rf, at_abs_y(rf, 0x0816));           // $C4:1C37  draw_digit  [game/ingame/score.s:120]
  clc(rf);                                 // $C4:1C3A  draw_digit  [game/ingame/score.s:120]
  adc_imm(rf, 0x0010);                     // $C4:1C3B  draw_digit  [game/ingame/score.s:120]
  sta(rf, at_abs_y(rf, 0x0856));           // $C4:1C3E  draw_digit  [game/ingame/score.s:120]
b_C41C41:
  GAME_BLOCK(0xC41C41, 4);
  iny(rf);                                 // $C4:1C41  draw_digit  [game/ingame/score.s:120]
  iny(rf);                                 // $C4:1C42  draw_digit  [game/ingame/score.s:120]
b_C41C43:
  GAME_BLOCK(0xC41C43, 27);
  rep(rf, 0x20);                           // $C4:1C43  rep #$20  [game/ingame/score.s:125]
  lda(rf, at_abs_x(rf, 0x001C));           // $C4:1C45  lda a:score_lo,x  [game/ingame/score.s:126]
  sec(rf);                                 // $C4:1C48  sec  [game/ingame/score.s:127]
  sbc(rf, at_abs_x(rf, 0x011C));           // $C4:1C49  sbc a:threshold_lo,x  [game/ingame/score.s:128]
  lda(rf, at_abs_x(rf, 0x001A));           // $C4:1C4C  lda a:score_hi,x  [game/ingame/score.s:129]
  sbc(rf, at_abs_x(rf, 0x011A));           // $C4:1C4F  sbc a:threshold_hi,x  [game/ingame/score.s:130]
  BRANCH_OUT(!rf.c->C, entry::locret_TK, 0xC41C43); // $C4:1C52  bcc shared_exit  [game/ingame/score.s:131]
  // Here the body departs from the cartridge's code: a threshold held at
  // 10,000,000 that the score has reached ends the loop at the shared exit,
  // without an award. The cartridge's code awards, doubles and holds the
  // threshold again, and meets it again, for ever.
  BRANCH_OUT(threshold_held(rf), entry::locret_TK, 0xC41C43);
  GAME_BLOCK(0xC41C54, 46);
  sed(rf);                                 // $C4:1C54  sed  [game/ingame/score.s:132]
  lda(rf, at_abs_x(rf, 0x011C));           // $C4:1C55  lda a:threshold_lo,x  [game/ingame/score.s:133]
  clc(rf);                                 // $C4:1C58  clc  [game/ingame/score.s:134]
  adc(rf, at_abs_x(rf, 0x011C));           // $C4:1C59  adc a:threshold_lo,x  [game/ingame/score.s:135]
  sta(rf, at_abs_x(rf, 0x011C));           // $C4:1C5C  sta a:threshold_lo,x  [game/ingame/score.s:136]
  lda(rf, at_abs_x(rf, 0x011A));           // $C4:1C5F  lda a:threshold_hi,x  [game/ingame/score.s:137]
  adc(rf, at_abs_x(rf, 0x011A));           // $C4:1C62  adc a:threshold_hi,x  [game/ingame/score.s:138]
  sta(rf, at_abs_x(rf, 0x011A));           // $C4:1C65  sta a:threshold_hi,x  [game/ingame/score.s:139]
  cld(rf);                                 // $C4:1C68  cld  [game/ingame/score.s:140]
  JSL(entry::add_extra_life_TK, 0xC41C69); // $C4:1C69  jsl add_extra_life_TK  [game/ingame/score.s:141]
  GAME_BLOCK(0xC41C6D, 20);
  lda(rf, at_abs_x(rf, 0x011C));           // $C4:1C6D  lda a:threshold_lo,x  [game/ingame/score.s:142]
  sec(rf);                                 // $C4:1C70  sec  [game/ingame/score.s:143]
  sbc_imm(rf, 0x0000);                     // $C4:1C71  sbc #$0000  [game/ingame/score.s:144]
  lda(rf, at_abs_x(rf, 0x011A));           // $C4:1C74  lda a:threshold_hi,x  [game/ingame/score.s:145]
  sbc_imm(rf, 0x1000);                     // $C4:1C77  sbc #threshold_cap_hi  [game/ingame/score.s:146]
  BCC(b_C41C43);                           // $C4:1C7A  bcc @extra_life  [game/ingame/score.s:147]
  GAME_BLOCK(0xC41C7C, 18);
  stz(rf, at_abs_x(rf, 0x011C));           // $C4:1C7C  stz a:threshold_lo,x  [game/ingame/score.s:148]
  lda_imm(rf, 0x1000);                     // $C4:1C7F  lda #threshold_cap_hi  [game/ingame/score.s:149]
  sta(rf, at_abs_x(rf, 0x011A));           // $C4:1C82  sta a:threshold_hi,x  [game/ingame/score.s:150]
  goto b_C41C43;                           // $C4:1C85  jmp @extra_life  [game/ingame/score.s:155]
}
