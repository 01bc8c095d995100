// Helpers of the in-game flow tests: planted tables, the runs of the
// object-pool rebuild, frame-after-frame calls and run summaries.
#include "ingame_support.h"

#include <string>

#include "game/recomp_image.h"
#include "game/wram.h"

namespace ingame {

// Each word written is the tile_at word of its own address, stepping two bytes at a time. With
// words = 3 from X, it writes X, X+2 and X+4. A tile that turns up in the HUD then tells which
// table address was read.
void plant_tiles(GameMachine& gm, uint32_t pc24, int words) {
  for (int i = 0; i < words; ++i) {
    const uint32_t a = pc24 + 2 * static_cast<uint32_t>(i);
    gm.plant_word(a, tile_at(a));
  }
}

void plant_hud_tables(GameMachine& gm, const std::vector<uint8_t>& join_lives) {
  // 256 words are planted because lives of $FF read the word at hud_digit_tiles + 2 × 255, the
  // last of the 256.
  plant_tiles(gm, hud_digit_tiles, 256);
  // 44 words are 88 bytes, and join_in_text begins 44 bytes past gameover_text, so this one call
  // plants both texts.
  plant_tiles(gm, gameover_text, 44);  // the join-in text follows it
  plant_tiles(gm, join_label_upper, 11);
  plant_tiles(gm, join_label_lower, 11);
  plant_tiles(gm, hud_icon_tiles, 4);
  // Icon offsets by player number: row 0 at columns 1, 9, 17 and 25.
  gm.plant(hud_icon_offsets, {0x02, 0x12, 0x22, 0x32});
  // These are planted as given, not as tile_at words, because they are lives counts that each test
  // chooses.
  gm.plant(join_lives_table, join_lives);
}

// Only the entry block of the M0X0 body is counted, so blocks reached inside the rebuild add
// nothing and each call of it counts once.
int stage_init_runs(const GameRun& run) {
  int n = 0;
  for (const BlockVisit& b : run.blocks)
    if (b.pc24 == stage_related_init_pc && b.routine == "stage_related_init_TK_M0X0") ++n;
  return n;
}

// A and Y get distinct patterns so a test can tell whether the handler kept or overwrote them.
GameCall scene_call(uint32_t pc24) {
  GameCall call = game_call(pc24, 0, 0);
  call.x = static_cast<uint16_t>(wram::scene_record);
  call.a = 0x5A5A;
  call.y = 0x3C3C;
  return call;
}

// The pc, registers and stack of the first call are kept and only the work RAM is taken from the
// run, so registers a run ends with do not carry into the next frame.
GameCall next_frame(const GameCall& call, const GameRun& run) {
  GameCall next = call;
  next.wram.bytes() = run.wram;
  return next;
}

// The segments are searched in order and the first one holding pc24 answers. Addresses that only
// the cartridge fills, such as its tables, give -1.
int image_byte(uint32_t pc24) {
  for (uint32_t i = 0; i < game_recomp_image.segment_count; ++i) {
    const RecompSegment& s = game_recomp_image.segments[i];
    if (pc24 >= s.pc24 && pc24 < s.pc24 + s.size) return s.bytes[pc24 - s.pc24];
  }
  return -1;
}

// The stack page $0100-$01FF is skipped. Offsets below $2000 are reported as they are, and higher
// ones as bank $7E addresses, so offset $2345 is reported as $7E2345.
std::vector<uint32_t> changed_outside_stack(const GameCall& call, const GameRun& run) {
  std::vector<uint32_t> out;
  const std::vector<uint8_t>& before = call.wram.bytes();
  for (uint32_t i = 0; i < before.size() && i < run.wram.size(); ++i) {
    if (i >= 0x0100 && i < 0x0200) continue;
    if (before[i] != run.wram[i]) out.push_back(i < 0x2000 ? i : 0x7E0000 + i);
  }
  return out;
}

// Only runs of the same name in a row collapse, so blocks of A, A, B, A give A, B, A.
std::vector<std::string> routines_entered(const GameRun& run) {
  std::vector<std::string> out;
  for (const BlockVisit& b : run.blocks)
    if (out.empty() || out.back() != b.routine) out.push_back(b.routine);
  return out;
}

}  // namespace ingame
