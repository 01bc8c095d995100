// The sections of a music-bank upload against a scripted sound CPU that
// echoes every handshake: the words each section sends and the slot tables
// it leaves, against the model of the record formats and against words
// counted by hand, and each routine's body against the interpreter.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "game/wram.h"
#include "music_bank_model.h"
#include "sound_test_support.h"

namespace {

using musicbank::Bank;
using musicbank::PortEvent;
using musicbank::SlotTables;

// The banks here fill records and samples in steps of 7.
std::vector<uint8_t> bytes(size_t n, uint8_t first) { return musicbank::filler(n, first, 7); }

std::vector<uint8_t> record(uint8_t sample, uint8_t fill) { return musicbank::instrument_record(sample, fill, 7); }

SlotTables tables_after(const GameRun& run) {
  SlotTables s;
  for (uint32_t i = 0; i < 0x280; ++i) s.t[i] = run.r8(wram::sound_slot_tables + i);
  return s;
}

constexpr uint32_t instruments_pc = 0xC48537;
constexpr uint32_t samples_pc = 0xC4863B;
constexpr uint32_t items_pc = 0xC48728;
constexpr uint32_t songs_pc = 0xC4882B;
constexpr uint32_t slot_tables_pc = 0xC4892E;
constexpr uint32_t end_pc = 0xC489B7;

// A yield at block heads of the body, each finished by the interpreter,
// against the interpreter alone. The sections run fixed loops (128 slots a
// pass, 64 words a slot table), which visit the same heads of the same
// routines hundreds of times; a yield is taken at the first two visits of
// every head of every routine (the nested loop heads included), at every
// 29th visit and at the last 16 (the deepest nesting and the exits).
::testing::AssertionResult yield_at_each_kind_of_block(GameMachine& gm, const GameCall& call) {
  const GameRun ref = gm.run_interpreter(call);
  const std::vector<BlockVisit> heads = gm.block_trace(call);
  if (heads.empty()) return ::testing::AssertionFailure() << "the body visits no block head";
  std::map<std::pair<std::string, uint32_t>, int> visits;
  for (size_t n = 1; n <= heads.size(); ++n) {
    const BlockVisit& head = heads[n - 1];
    const bool early = visits[{head.routine, head.pc24}]++ < 2;
    if (!early && n % 29 != 0 && n + 16 <= heads.size()) continue;
    const GameRun run = gm.run_body_yield_at(call, static_cast<int>(n));
    if (!run.yielded || run.resume_pc != head.pc24)
      return ::testing::AssertionFailure() << "block head " << n << " (" << head.routine << " $" << std::hex
                                           << head.pc24 << "): no yield there: " << run.failure;
    const std::string diff = GameMachine::compare(ref, run);
    if (!diff.empty())
      return ::testing::AssertionFailure() << "yield at block head " << n << " (" << head.routine << " $"
                                           << std::hex << head.pc24 << "), interpreter alone/yielded run:" << diff;
  }
  return ::testing::AssertionSuccess();
}

class MusicBankSections : public ::testing::Test {
 protected:
  void SetUp() override { script.install(gm); }

  GameCall section_call(uint32_t pc, const Bank& b, uint16_t address, const SlotTables& s, uint8_t m = 0,
                        uint8_t xf = 0) {
    GameCall call = driver_call(pc, m, xf);
    b.prepare(call, address, s);
    return call;
  }

  // Runs a section's body and checks it against the model.
  void expect_section(uint32_t pc, Bank& b, uint16_t address, SlotTables s, uint8_t m = 0, uint8_t xf = 0) {
    b.plant(gm);
    const GameCall call = section_call(pc, b, address, s, m, xf);
    std::vector<PortEvent> want;
    uint16_t end = address;
    if (pc == instruments_pc) musicbank::model_instruments(b, end, s, want);
    if (pc == samples_pc) musicbank::model_samples(b, end, s, want);
    if (pc == items_pc) musicbank::model_list(b, false, end, s, want);
    if (pc == songs_pc) musicbank::model_list(b, true, end, s, want);
    if (pc == slot_tables_pc) musicbank::model_slot_tables(b, end, s, want);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(musicbank::port_events(run), want);
    EXPECT_EQ(run.r16(wram::apu_upload_address), end);
    EXPECT_EQ(tables_after(run).t, s.t);
    EXPECT_EQ(run.cpu.M, m);
    EXPECT_EQ(run.cpu.Xf, xf);
    EXPECT_EQ(run.cpu.S, test_stack);
  }

  GameMachine gm;
  ScriptedSoundCpu script;
};

// Words counted by hand: instruments 5 and 2, lengths 32 and 16.
TEST_F(MusicBankSections, InstrumentsFiveAndTwo) {
  Bank b;
  b.instruments = {5, 2};
  b.instrument(5, 0x0100, {record(7, 0x10), record(3, 0x20)});
  b.instrument(2, 0x0200, {record(7, 0x30)});
  b.plant(gm);
  const GameRun run = gm.run_body(section_call(instruments_pc, b, 0x2200, SlotTables()));
  ASSERT_TRUE(run.ok) << run.failure;
  const std::vector<PortEvent> ev = musicbank::port_events(run);
  ASSERT_EQ(ev.size(), 2u + 4 + 3 * 9);
  const std::vector<PortEvent> head = {{'h', 0x0800}, {'d', 0x2200}, {'h', 0x2200},
                                       {'d', 0x2204}, {'h', 0x2202}, {'d', 0x2224}};
  EXPECT_EQ(std::vector<PortEvent>(ev.begin(), ev.begin() + 6), head);
  EXPECT_EQ(ev[6], (PortEvent{'h', 0x2204}));
  EXPECT_EQ(ev[15], (PortEvent{'h', 0x2214}));
  EXPECT_EQ(ev[24], (PortEvent{'h', 0x2224}));
  EXPECT_EQ(ev[7], (PortEvent{'d', 0x1710}));  // record bytes in order, low byte first
  EXPECT_EQ(run.r16(wram::apu_upload_address), 0x2234);
  EXPECT_EQ(run.r8(wram::instrument_slot_table + 5), 0);
  EXPECT_EQ(run.r8(wram::instrument_slot_table + 2), 1);
  EXPECT_EQ(run.r8(wram::sample_slot_table + 7), 0);  // first use
  EXPECT_EQ(run.r8(wram::sample_slot_table + 3), 1);
  EXPECT_EQ(run.r8(wram::slot_sample_table + 0), 7);
  EXPECT_EQ(run.r8(wram::slot_sample_table + 1), 3);
  EXPECT_EQ(run.r8(wram::slot_sample_table + 2), 0xFF);
  EXPECT_EQ(run.r8(wram::instrument_slot_table + 0), 0xFF);
}

TEST_F(MusicBankSections, ClearingTheSlotTablesLeavesTheWorkPage) {
  GameCall call = driver_call(0xC483CD);
  call.wram.fill(wram::sound_slot_tables, 0x280, 0x5A);
  call.wram.fill(wram::sound_work_page, 0x80, 0x33);
  call.a = 0x1234;
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  for (uint32_t i = 0; i < 0x280; ++i) ASSERT_EQ(run.r8(wram::sound_slot_tables + i), 0xFF) << i;
  for (uint32_t i = 0; i < 0x80; ++i) ASSERT_EQ(run.r8(wram::sound_work_page + i), 0x33) << i;
  EXPECT_EQ(run.cpu.A, 0x12FF);
  EXPECT_EQ(run.cpu.X, 0x00FF);
  EXPECT_EQ(run.cpu.M, 0);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

// Instruments: shared samples, an id listed twice, records past a window.
TEST_F(MusicBankSections, InstrumentsAgainstTheModel) {
  struct Case {
    const char* name;
    std::vector<uint8_t> ids;
  };
  for (const Case& c : {Case{"one", {0x7F}}, Case{"shared samples", {1, 4, 9}}, Case{"listed twice", {4, 1, 4}}}) {
    SCOPED_TRACE(c.name);
    Bank b;
    b.instruments = c.ids;
    b.instrument(1, 0x0300, {record(0x7F, 1), record(2, 2), record(0x7F, 3)});
    b.instrument(4, 0x0400, {record(2, 4)});
    b.instrument(9, 0x7FE8, {record(0, 5), record(5, 6)});  // the second runs on into the next window
    b.instrument(0x7F, 0x0500, {record(0x40, 7)});
    expect_section(instruments_pc, b, 0x2200, SlotTables());
  }
}

TEST_F(MusicBankSections, SamplesAgainstTheModel) {
  Bank b;
  b.sample(7, 0x0100, 9, 4, bytes(10, 0x11));   // odd length: the byte after comes along
  b.sample(3, 0x7FF0, 0x30, 0x10, bytes(0x30, 0x22));  // runs into the next window
  b.sample(0x7F, 0x18000, 6, 0xFFFE, bytes(6, 0x33));  // loop address wraps
  struct Case {
    const char* name;
    uint16_t address;
    std::vector<uint8_t> slots;  // slot_sample_table from slot 0 on
  };
  for (const Case& c : {Case{"none used", 0x22FF, {}}, Case{"two", 0x2301, {7, 3}},
                        Case{"gap", 0x2200, {0x7F, 0xFF, 7}}, Case{"wraps", 0xFF00, {3, 7, 0x7F}}}) {
    SCOPED_TRACE(c.name);
    SlotTables s;
    for (size_t k = 0; k < c.slots.size(); ++k) s.slot_sample(static_cast<int>(k)) = c.slots[k];
    expect_section(samples_pc, b, c.address, s);
    expect_section(samples_pc, b, c.address, s, 1, 1);
  }
}

TEST_F(MusicBankSections, SampleDirectoryOnTheNextPage) {
  for (const auto& [from, page] : std::vector<std::pair<uint16_t, uint16_t>>{{0x2200, 0x2200}, {0x22FF, 0x2300}, {0x2301, 0x2400}}) {
    Bank b;
    b.plant(gm);
    const GameRun run = gm.run_body(section_call(samples_pc, b, from, SlotTables()));
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(musicbank::port_events(run), (std::vector<PortEvent>{{'h', 0x0802}, {'d', page}}));
    EXPECT_EQ(run.r16(wram::apu_upload_address), page);
  }
}

// The record's position becomes a cartridge pointer window by window.
TEST_F(MusicBankSections, SamplePositionsStepWindows) {
  for (const auto& [position, at] : std::vector<std::pair<uint32_t, uint32_t>>{{0x1800, 0xD28800}, {0x18000, 0xD4F000}}) {
    Bank b;
    b.sample_table = 0xD1F000;
    b.sample(0, position, 4, 0, {});
    b.cart.put(at, {0xA1, 0xB2, 0xC3, 0xD4});
    b.plant(gm);
    SlotTables s;
    s.slot_sample(0) = 0;
    const GameRun run = gm.run_body(section_call(samples_pc, b, 0x3000, s));
    ASSERT_TRUE(run.ok) << run.failure;
    const std::vector<PortEvent> ev = musicbank::port_events(run);
    ASSERT_GE(ev.size(), 3u);
    EXPECT_EQ(ev[ev.size() - 2], (PortEvent{'d', 0xB2A1}));
    EXPECT_EQ(ev[ev.size() - 1], (PortEvent{'d', 0xD4C3}));
    EXPECT_EQ(run.r16(wram::upload_source_ptr + 2) & 0xFF, at >> 16);
  }
}

TEST_F(MusicBankSections, ItemsAndSongsAgainstTheModel) {
  struct Case {
    const char* name;
    std::vector<uint8_t> ids;
  };
  for (const Case& c : {Case{"empty", {}}, Case{"five two nine", {5, 2, 9}}, Case{"listed twice", {2, 5, 2}},
                        Case{"id past the table", {0x81}}}) {
    SCOPED_TRACE(c.name);
    for (const bool songs : {false, true}) {
      Bank b;
      (songs ? b.songs : b.items) = c.ids;
      const uint32_t table = songs ? b.song_table : b.item_table;
      b.element(table, 5, 0x0200, 9, bytes(10, 0x40));     // odd length
      b.element(table, 2, 0x7FF0, 0x20, bytes(0x20, 0x50));  // into the next window
      b.element(table, 9, 0x9000, 2, bytes(2, 0x60));
      b.element(table, 0x81, 0x0300, 4, bytes(4, 0x70));
      for (const uint8_t m : {0, 1}) expect_section(songs ? songs_pc : items_pc, b, 0x4321, SlotTables(), m, m);
    }
  }
}

TEST_F(MusicBankSections, CountGoesWithItsBytesExchanged) {
  Bank b;
  b.items = {1, 2, 3};
  for (uint8_t id = 1; id <= 3; ++id) b.element(b.item_table, id, 0x100u * id, 2, {id, id});
  b.plant(gm);
  const GameRun run = gm.run_body(section_call(items_pc, b, 0x3000, SlotTables()));
  ASSERT_TRUE(run.ok) << run.failure;
  const std::vector<PortEvent> ev = musicbank::port_events(run);
  ASSERT_GE(ev.size(), 4u);
  EXPECT_EQ(ev[2], (PortEvent{'h', 0x3000}));
  EXPECT_EQ(ev[3], (PortEvent{'d', 0x0300}));
}

TEST_F(MusicBankSections, SlotTablesAndTheLastHeader) {
  Bank b;
  SlotTables s;
  for (int i = 0; i < 0x280; ++i) s.t[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 5);
  expect_section(slot_tables_pc, b, 0x5000, s);
  expect_section(slot_tables_pc, b, 0x5000, s, 1, 1);
}

TEST_F(MusicBankSections, EndOfUploadAnswersThePortZeroEcho) {
  for (const auto& [echo, sent] : std::vector<std::pair<uint8_t, uint8_t>>{{0x80, 0x01}, {0x00, 0x81}, {0xC0, 0x41}}) {
    for (const uint8_t m : {0, 1}) {
      script.port0 = echo;
      const GameCall call = driver_call(end_pc, m, m);
      const GameRun run = gm.run_body(call);
      ASSERT_TRUE(run.ok) << run.failure;
      EXPECT_EQ(port_values(run, 0), std::vector<uint8_t>{sent});
      EXPECT_EQ(run.cpu.M, m);
      EXPECT_TRUE(gm.differential(call));
    }
  }
}

// Every routine and entry state against the interpreter, with yields at
// its block heads: small banks that reach every path.
TEST_F(MusicBankSections, BodiesAgreeWithTheInterpreter) {
  Bank b;
  b.instruments = {3, 1};
  b.instrument(3, 0x0100, {record(2, 1), record(5, 2)});
  b.instrument(1, 0x0200, {record(2, 3)});
  b.sample(2, 0x0400, 3, 1, bytes(4, 0x10));
  b.sample(5, 0x0500, 2, 0, bytes(2, 0x20));
  b.items = {4};
  b.songs = {6};
  b.element(b.item_table, 4, 0x100, 3, bytes(4, 0x30));
  b.element(b.song_table, 6, 0x100, 2, bytes(2, 0x40));
  b.plant(gm);
  SlotTables after_instruments;
  after_instruments.slot_sample(0) = 2;
  after_instruments.slot_sample(1) = 5;
  struct Entry {
    uint32_t pc;
    uint8_t m;
    const SlotTables* s;
  };
  const SlotTables fresh;
  for (const Entry& e : {Entry{instruments_pc, 0, &fresh}, Entry{samples_pc, 0, &after_instruments},
                         Entry{samples_pc, 1, &after_instruments}, Entry{items_pc, 0, &fresh},
                         Entry{items_pc, 1, &fresh}, Entry{songs_pc, 0, &fresh}, Entry{songs_pc, 1, &fresh},
                         Entry{slot_tables_pc, 0, &after_instruments}, Entry{slot_tables_pc, 1, &after_instruments}}) {
    SCOPED_TRACE(e.pc);
    SCOPED_TRACE(e.m);
    const GameCall call = section_call(e.pc, b, 0x2200, *e.s, e.m, e.m);
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(yield_at_each_kind_of_block(gm, call));
  }
  // The empty lists leave through their own exits.
  Bank empty;
  empty.plant(gm);
  for (const uint32_t pc : {items_pc, songs_pc}) {
    const GameCall call = section_call(pc, empty, 0x2200, fresh);
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(gm.yield_at_every_block(call));
  }
}

// The entry states the tests above leave out: the empty lists' exits entered
// with 8-bit registers, and the end-of-upload message with a yield at its
// one block head in each state.
TEST_F(MusicBankSections, EmptyListsAndTheEndInBothStates) {
  Bank empty;
  empty.plant(gm);
  for (const uint8_t m : {0, 1}) {
    SCOPED_TRACE(m);
    for (const uint32_t pc : {items_pc, songs_pc}) {
      SCOPED_TRACE(pc);
      expect_section(pc, empty, 0x2200, SlotTables(), m, m);
      const GameCall call = section_call(pc, empty, 0x2200, SlotTables(), m, m);
      EXPECT_TRUE(gm.differential(call));
      EXPECT_TRUE(gm.yield_at_every_block(call));
    }
    script.port0 = 0x80;
    const GameCall end = driver_call(end_pc, m, m);
    EXPECT_TRUE(gm.differential(end));
    EXPECT_TRUE(gm.yield_at_every_block(end));
  }
}

// The instrument section's loops run in three bodies (the routine and its
// two loop heads, entered by the long jumps), so which body takes a path
// depends on the shape of the bank: one instrument of one record keeps the
// whole section, the inverse pass included, in the routine's own body; a
// first instrument of one record leaves it at the outer loop back; a later
// instrument of three records loops back from each loop head to the record
// head, and its first record gives out a new sample slot; a middle
// instrument of one record loops back from the instrument head; a last
// instrument of two records ends the section in the record head's body.
TEST_F(MusicBankSections, InstrumentShapesReachEveryBody) {
  for (const std::vector<uint8_t>& ids : {std::vector<uint8_t>{3}, std::vector<uint8_t>{1, 5, 4, 9}}) {
    SCOPED_TRACE(ids.size());
    Bank b;
    b.instruments = ids;
    b.instrument(3, 0x0100, {record(2, 1)});
    b.instrument(1, 0x0200, {record(2, 2)});
    b.instrument(5, 0x0300, {record(6, 3), record(2, 4), record(7, 5)});
    b.instrument(4, 0x0400, {record(8, 6)});
    b.instrument(9, 0x0500, {record(7, 7), record(9, 8)});
    expect_section(instruments_pc, b, 0x2200, SlotTables());
    const GameCall call = section_call(instruments_pc, b, 0x2200, SlotTables());
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(yield_at_each_kind_of_block(gm, call));
  }
}

// An id list that runs over $FFFF: the cursor's address word wraps to $0000
// and its bank word steps, so the next id comes from the next bank's lower
// half (the mirror of its upper half). Each list in turn crosses; the
// instrument list in both passes, the item and song lists in both passes
// and both entry states.
TEST_F(MusicBankSections, IdListsAcrossABank) {
  struct Case {
    const char* name;
    uint32_t pc;
    uint8_t m;
    uint32_t lists;  // the bank's last byte holds the first id, or the second
  };
  for (const Case& c : {Case{"instruments", instruments_pc, 0, 0xD1FFFF}, Case{"instruments", instruments_pc, 0, 0xD1FFFE},
                        Case{"items", items_pc, 0, 0xD1FFFF}, Case{"items", items_pc, 1, 0xD1FFFF},
                        Case{"songs", songs_pc, 0, 0xD1FFFF}, Case{"songs", songs_pc, 1, 0xD1FFFF}}) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(c.m);
    SCOPED_TRACE(c.lists);
    Bank b;
    b.lists = c.lists;
    if (c.pc == instruments_pc) b.instruments = {3, 1};
    if (c.pc == items_pc) b.items = {4, 6};
    if (c.pc == songs_pc) b.songs = {6, 4};
    b.instrument(3, 0x0100, {record(2, 1), record(5, 2)});
    b.instrument(1, 0x0200, {record(2, 3)});
    for (const uint32_t table : {b.item_table, b.song_table}) {
      b.element(table, 4, 0x100, 3, bytes(4, 0x30));
      b.element(table, 6, 0x200, 2, bytes(2, 0x40));
    }
    expect_section(c.pc, b, 0x2200, SlotTables(), c.m, c.m);
    const GameCall call = section_call(c.pc, b, 0x2200, SlotTables(), c.m, c.m);
    bool stepped = false;
    for (const BlockVisit& v : gm.block_trace(call))
      stepped |= v.pc24 == 0xC48580 || v.pc24 == 0xC485B9 || v.pc24 == 0xC4876B || v.pc24 == 0xC487BE ||
                 v.pc24 == 0xC4886E || v.pc24 == 0xC488C1;
    EXPECT_TRUE(stepped) << "the cursor's bank word never stepped";
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(yield_at_each_kind_of_block(gm, call));
  }
}

// Generated banks: every section against the model, one after another, each
// from the state the model leaves.
TEST_F(MusicBankSections, GeneratedBanksAgainstTheModel) {
  std::mt19937 rng(27);
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    Bank b;
    const uint32_t n = 1 + pick(3);
    uint16_t offset = 0x0300;
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t id = static_cast<uint8_t>(pick(0x80));
      b.instruments.push_back(id);
      std::vector<std::vector<uint8_t>> recs;
      for (uint32_t r = 0, rn = 1 + pick(3); r < rn; ++r)
        recs.push_back(record(static_cast<uint8_t>(pick(6) * 20), static_cast<uint8_t>(pick(256))));
      b.instrument(id, offset, recs);
      offset = static_cast<uint16_t>(offset + 0x40);  // from 0x300, behind the entries
    }
    for (uint8_t r = 0; r < 6; ++r) {
      const uint16_t len = static_cast<uint16_t>(1 + pick(24));
      b.sample(static_cast<uint8_t>(r * 20), 0x400u + 0x100u * r + pick(0x10), len, static_cast<uint16_t>(pick(0x10000)),
               bytes(len + 1u, static_cast<uint8_t>(pick(256))));
    }
    for (std::vector<uint8_t>* ids : {&b.items, &b.songs}) {
      const uint32_t table = ids == &b.items ? b.item_table : b.song_table;
      for (uint32_t i = 0, c = pick(4); i < c; ++i) {
        const uint8_t id = static_cast<uint8_t>(pick(0x80));
        ids->push_back(id);
        const uint16_t len = static_cast<uint16_t>(1 + pick(20));
        b.element(table, id, 0x400u + 0x40u * id, len, bytes(len + 1u, static_cast<uint8_t>(pick(256))));
      }
    }
    SlotTables s;
    uint16_t address = 0x2200;
    std::vector<PortEvent> scratch;
    expect_section(instruments_pc, b, address, s);
    musicbank::model_instruments(b, address, s, scratch);
    expect_section(samples_pc, b, address, s);
    musicbank::model_samples(b, address, s, scratch);
    expect_section(items_pc, b, address, s);
    musicbank::model_list(b, false, address, s, scratch);
    expect_section(songs_pc, b, address, s);
    musicbank::model_list(b, true, address, s, scratch);
    expect_section(slot_tables_pc, b, address, s);
  }
}

}  // namespace
