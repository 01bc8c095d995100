// The sound data's pointers and the walk to one music bank's header: the
// six offsets resolved against a model of the blob's 32 KiB windows over
// many generated offsets, the bank count and the cursor past it, and the
// walk's selection, counts, id lists and cursor against a model of the
// list, within a bank and across one; every body against the interpreter.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/wram.h"
#include "sound_boot_support.h"

namespace {

using soundboot::BankHeader;

constexpr uint32_t init_pointers = 0xC482C4;
constexpr uint32_t parse_bank = 0xC48313;
constexpr uint32_t save_pointers = 0xC48354;

// The pointer (address word, bank word) an offset resolves to: blob byte k
// (bit 31 of the offset dropped) in the upper half of bank $C4 + window.
struct Resolved {
  uint16_t addr;
  uint16_t bank_word;
};
Resolved resolve_model(uint32_t offset) {
  const uint64_t k = (offset & 0x7FFFFFFFu) + 0x09C8u;
  return Resolved{static_cast<uint16_t>(0x8000 | (k & 0x7FFF)), static_cast<uint16_t>(0xC4 + (k >> 15))};
}

// The bank list lies at blob offset list_offset.
GameRun resolve(GameMachine& gm, const uint32_t (&offsets)[6], uint32_t list_offset = 0x100,
                bool check_agreement = false) {
  soundboot::BlobTables blob;
  for (int i = 0; i < 6; ++i) blob.set_offset(i, offsets[i]);
  blob.put(list_offset, soundboot::bank_list({{{1}, {}, {2}}}));
  soundboot::plant_blob(gm, blob.bytes);
  GameCall call = soundboot::near_call(init_pointers);
  call.wram.fill(wram::sound_table_ptrs, 24, 0xEE);
  call.carry = 1;
  call.negative = 1;
  if (check_agreement) {
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(gm.yield_at_every_block(call));
  }
  return gm.run_body(call);
}

TEST(SoundDataPointers, OffsetsResolveIntoTheBlobsWindows) {
  // The offsets of the blob's addressing rule: $0000, the last byte of bank
  // $C4, the first of bank $C5, one window on; bit 31 takes no part.
  GameMachine gm;
  const uint32_t offsets[6] = {0x100, 0x7637, 0x7638, 0x8000, 0x80000000u, 0x00000000};
  const GameRun run = resolve(gm, offsets, 0x100, true);
  ASSERT_TRUE(run.ok) << run.failure;
  const uint32_t want[6] = {0xC48AC8 + 2, 0xC4FFFF, 0xC58000, 0xC589C8, 0xC489C8, 0xC489C8};
  for (int i = 0; i < 6; ++i) {
    const uint32_t cell = wram::sound_table_ptrs + 4 * static_cast<uint32_t>(i);
    EXPECT_EQ(run.r16(cell) | static_cast<uint32_t>(run.r16(cell + 2)) << 16, want[i])
        << "table " << i;
  }
  EXPECT_EQ(run.r16(wram::music_bank_count), 1);
  EXPECT_EQ(run.cpu.X, 0x18);
  EXPECT_EQ(run.cpu.Y, 0);
  EXPECT_EQ(run.cpu.M, 0);
  EXPECT_EQ(run.cpu.Xf, 0);
  EXPECT_EQ(run.cpu.C, 1);
  EXPECT_EQ(run.cpu.N, 1);
}

TEST(SoundDataPointers, ResolutionMatchesTheWindowModel) {
  GameMachine gm;
  uint32_t seed = 0x2545F491u;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed;
  };
  for (int round = 0; round < 40; ++round) {
    uint32_t offsets[6];
    offsets[0] = 0x100;
    for (int i = 1; i < 6; ++i) {
      const uint32_t r = next();
      // Small, window-edge and whole-range offsets alike.
      offsets[i] = (round % 3 == 0) ? r : (round % 3 == 1) ? (r & 0x3FFFF) : ((r & 0x1F) * 0x8000 + 0x7630 + (r >> 28));
    }
    const GameRun run = resolve(gm, offsets);
    ASSERT_TRUE(run.ok) << run.failure;
    for (int i = 1; i < 6; ++i) {
      const uint32_t cell = wram::sound_table_ptrs + 4 * static_cast<uint32_t>(i);
      const Resolved want = resolve_model(offsets[i]);
      EXPECT_EQ(run.r16(cell), want.addr) << std::hex << offsets[i];
      EXPECT_EQ(run.r16(cell + 2), want.bank_word) << std::hex << offsets[i];
    }
  }
}

// The bank count is read high byte first, and the cursor moves past it with
// the carry into the bank word: a count at $C4:FFFE leaves $C5:0000.
TEST(SoundDataPointers, BankCountAndTheCursorPastIt) {
  const struct {
    uint32_t list_offset;
    uint32_t want_ptr;
  } table[] = {{0x0100, 0x00C48ACA}, {0x7636, 0x00C50000}, {0x7637, 0x00C50001}};
  for (const auto& t : table) {
    GameMachine gm;
    soundboot::BlobTables blob;
    for (int i = 0; i < 6; ++i) blob.set_offset(i, 0x40);
    blob.set_offset(0, t.list_offset);
    blob.put(t.list_offset, {0x01, 0x02});  // 258 banks
    soundboot::plant_blob(gm, blob.bytes);
    GameCall call = soundboot::near_call(init_pointers);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(run.r16(wram::music_bank_count), 0x0102);
    EXPECT_EQ(run.r16(wram::music_bank_ptr) | static_cast<uint32_t>(run.r16(wram::music_bank_ptr + 2)) << 16,
              t.want_ptr);
    EXPECT_TRUE(gm.differential(call));
  }
}

// ---- the walk ----

// A model of the list: where header k and its id lists lie, by the
// pointer arithmetic of the walk (carrying into $0000 of the next bank).
struct HeaderModel {
  uint32_t header;  // 24-bit
  uint32_t instrument_ids, item_ids, song_ids, after;
};

uint32_t add24(uint32_t p, uint32_t n) { return (p + n) & 0xFFFFFF; }

HeaderModel header_model(uint32_t list, const std::vector<BankHeader>& banks, size_t k) {
  uint32_t p = add24(list, 2);
  for (size_t i = 0; i < k; ++i)
    p = add24(p, 2 + 3 + static_cast<uint32_t>(banks[i].instruments.size() + banks[i].items.size() +
                                                  banks[i].songs.size()));
  HeaderModel m{};
  m.header = p;
  m.instrument_ids = add24(p, 3);
  m.item_ids = add24(m.instrument_ids, static_cast<uint32_t>(banks[k].instruments.size()) + 1);
  m.song_ids = add24(m.item_ids, static_cast<uint32_t>(banks[k].items.size()) + 1);
  m.after = add24(m.song_ids, static_cast<uint32_t>(banks[k].songs.size()));
  return m;
}

// Plants the list at a 24-bit address as the walk reads it: the pointer
// carries into $0000 of the next bank, where the window's bytes show again.
void plant_list(GameMachine& gm, uint32_t list, const std::vector<uint8_t>& bytes) {
  soundboot::plant_windows(gm, list, bytes);
}

const std::vector<BankHeader> three_banks = {
    {{0x10, 0x11}, {0x20}, {0x01, 0x02, 0x03}},
    {{}, {0x21, 0x22}, {0x04}},            // no instruments
    {{0x12}, {}, {}},                       // no items, no songs
};

struct WalkCase {
  const char* name;
  uint32_t list;
  uint16_t wanted;   // current_music_bank on entry
  size_t selected;   // the header the walk must select
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class MusicBankWalk : public ::testing::TestWithParam<WalkCase> {
 protected:
  void SetUp() override { plant_list(gm, GetParam().list, soundboot::bank_list(three_banks)); }
  GameCall walk_call() const {
    GameCall call = soundboot::near_call(parse_bank);
    call.wram.w24(wram::music_bank_ptr, add24(GetParam().list, 2));
    call.wram.w8(wram::music_bank_ptr + 3, 0);
    call.wram.w16(wram::music_bank_count, 3);
    call.wram.w16(wram::current_music_bank, GetParam().wanted);
    call.wram.w16(wram::bank_walk_counter, 0x7777);
    call.x = 0x4321;
    call.y = 0x1111;
    call.overflow = 1;
    return call;
  }
  GameMachine gm;
};

TEST_P(MusicBankWalk, SelectsTheHeaderAndItsLists) {
  const WalkCase& c = GetParam();
  const GameRun run = gm.run_body(walk_call());
  ASSERT_TRUE(run.ok) << run.failure;
  const HeaderModel m = header_model(c.list, three_banks, c.selected);
  const BankHeader& h = three_banks[c.selected];
  EXPECT_EQ(run.r16(wram::bank_walk_counter), c.selected);
  EXPECT_EQ(run.r16(wram::current_music_bank), c.wanted < 3 ? c.wanted : 0);
  EXPECT_EQ(run.r16(wram::bank_instrument_count), h.instruments.size());
  EXPECT_EQ(run.r16(wram::bank_item_count), h.items.size());
  EXPECT_EQ(run.r16(wram::bank_song_count), h.songs.size());
  EXPECT_EQ(run.r24(wram::bank_instrument_ids), m.instrument_ids);
  EXPECT_EQ(run.r24(wram::bank_item_ids), m.item_ids);
  EXPECT_EQ(run.r24(wram::bank_song_ids), m.song_ids);
  EXPECT_EQ(run.r24(wram::music_bank_ptr), m.after);
  // The bank words carry whole: their high bytes stay 0.
  EXPECT_EQ(run.r8(wram::music_bank_ptr + 3), 0);
  EXPECT_EQ(run.r8(wram::bank_song_ids + 3), 0);
  EXPECT_EQ(run.cpu.X, 0x4321);
  EXPECT_EQ(run.cpu.Y, 0);
  EXPECT_EQ(run.cpu.V, 1);
  EXPECT_EQ(run.cpu.S, soundboot::stack_top);
  // Each passed header is one pass of the loop head.
  int heads = 0;
  for (const BlockVisit& b : run.blocks) heads += b.pc24 == 0xC48324 ? 1 : 0;
  EXPECT_EQ(heads, static_cast<int>(c.selected) + 1);
}

TEST_P(MusicBankWalk, BodyAgreesWithTheInterpreter) {
  EXPECT_TRUE(gm.differential(walk_call()));
  EXPECT_TRUE(gm.yield_at_every_block(walk_call()));
}

INSTANTIATE_TEST_SUITE_P(
    Banks, MusicBankWalk,
    ::testing::Values(WalkCase{"Bank0", 0xC58100, 0, 0}, WalkCase{"Bank1", 0xC58100, 1, 1},
                      WalkCase{"Bank2", 0xC58100, 2, 2}, WalkCase{"CountSelectsBank0", 0xC58100, 3, 0},
                      WalkCase{"FiveSelectsBank0", 0xC58100, 5, 0}, WalkCase{"NoneSelectsBank0", 0xC58100, 0xFFFF, 0},
                      // Across $C5:FFFF: the headers go on at $C6:0000.
                      WalkCase{"Bank1AcrossABank", 0xC5FFF0, 1, 1}, WalkCase{"Bank2AcrossABank", 0xC5FFF0, 2, 2},
                      WalkCase{"HeaderAtTheBankEnd", 0xC5FFEE, 2, 2}),
    [](const ::testing::TestParamInfo<WalkCase>& p) { return std::string(p.param.name); });

// The selected header's reading alone, as the walk calls it (Y = 2).
TEST(MusicBankHeader, CountsAndListsFromTheHeader) {
  GameMachine gm;
  plant_list(gm, 0xC5FFFA, soundboot::bank_list(three_banks));
  GameCall call = soundboot::near_call(save_pointers);
  call.wram.w24(wram::music_bank_ptr, 0xC5FFFC);
  call.y = 2;
  call.x = 0x0099;
  call.a = 0xFFFF;  // the counts arrive zero-extended all the same
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  const HeaderModel m = header_model(0xC5FFFA, three_banks, 0);
  EXPECT_EQ(run.r16(wram::bank_instrument_count), 2);
  EXPECT_EQ(run.r16(wram::bank_item_count), 1);
  EXPECT_EQ(run.r16(wram::bank_song_count), 3);
  EXPECT_EQ(run.r24(wram::bank_instrument_ids), m.instrument_ids);
  EXPECT_EQ(run.r24(wram::bank_item_ids), m.item_ids);
  EXPECT_EQ(run.r24(wram::bank_song_ids), m.song_ids);
  EXPECT_EQ(run.r24(wram::music_bank_ptr), m.after);
  EXPECT_EQ(run.cpu.Y, 0);
  EXPECT_EQ(run.cpu.X, 0x0099);
  EXPECT_EQ(run.cpu.M, 0);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

// The order of the header's stores, as a write log sees them: for each list
// its count, then its id pointer (address word, bank word), then
// music_bank_ptr past the ids; each word low byte first. The body and the
// interpreter running the same bytes store alike.
TEST(MusicBankHeader, StoresEachCountBeforeItsPointers) {
  const HeaderModel m = header_model(0xC5FFFA, three_banks, 0);
  const BankHeader& h = three_banks[0];
  const struct {
    uint32_t cell;
    uint32_t word;
  } stores[] = {
      {wram::bank_instrument_count, static_cast<uint32_t>(h.instruments.size())},
      {wram::bank_instrument_ids, m.instrument_ids & 0xFFFF},
      {wram::bank_instrument_ids + 2, m.instrument_ids >> 16},
      {wram::music_bank_ptr, (m.item_ids - 1) & 0xFFFF},
      {wram::music_bank_ptr + 2, (m.item_ids - 1) >> 16},
      {wram::bank_item_count, static_cast<uint32_t>(h.items.size())},
      {wram::bank_item_ids, m.item_ids & 0xFFFF},
      {wram::bank_item_ids + 2, m.item_ids >> 16},
      {wram::music_bank_ptr, (m.song_ids - 1) & 0xFFFF},
      {wram::music_bank_ptr + 2, (m.song_ids - 1) >> 16},
      {wram::bank_song_count, static_cast<uint32_t>(h.songs.size())},
      {wram::bank_song_ids, m.song_ids & 0xFFFF},
      {wram::bank_song_ids + 2, m.song_ids >> 16},
      {wram::music_bank_ptr, m.after & 0xFFFF},
      {wram::music_bank_ptr + 2, m.after >> 16},
  };
  std::vector<BusWrite> want;
  for (const auto& st : stores) {
    want.push_back(BusWrite{st.cell, static_cast<uint8_t>(st.word)});
    want.push_back(BusWrite{st.cell + 1, static_cast<uint8_t>(st.word >> 8)});
  }
  for (const bool interpreted : {false, true}) {
    SCOPED_TRACE(interpreted ? "interpreter" : "body");
    GameMachine gm;
    plant_list(gm, 0xC5FFFA, soundboot::bank_list(three_banks));
    GameCall call = soundboot::near_call(save_pointers);
    call.wram.w24(wram::music_bank_ptr, 0xC5FFFC);
    call.y = 2;
    const GameRun run = interpreted ? gm.run_interpreter(call) : gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    // The work page's writes; the stack lies elsewhere.
    std::vector<BusWrite> work_page;
    for (const BusWrite& w : run.wram_writes)
      if (w.a24 >= wram::sound_work_page && w.a24 < wram::sound_work_page + 0x100) work_page.push_back(w);
    EXPECT_EQ(soundboot::describe(work_page), soundboot::describe(want));
  }
}

}  // namespace
