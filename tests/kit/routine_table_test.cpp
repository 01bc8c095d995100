// The game's routine table and the dispatch of run-time addresses to it.

#include <bit>
#include <string>

#include "game/routines.h"
#include "seams/test_seams.h"
#include "support/routine_doubles.h"

namespace {

// Both SetUp and TearDown clear the ram-guard refusal counts, so the counts that the report tests
// check start from zero in every test, whatever ran before.
class RoutineTable : public RoutineFixture {
 protected:
  void SetUp() override {
    RoutineFixture::SetUp();
    ram_guard_reset_counts();
  }
  void TearDown() override {
    ram_guard_reset_counts();
    RoutineFixture::TearDown();
  }
};

// Checks that the game's table has 256 rows in strictly ascending pc24 order, each with reserved
// and flags at zero, and tallies how many of the four variant bits each row's
// routine_table_variants mask sets.
TEST_F(RoutineTable, HasTheGamesRowsSortedWithTheirVariants) {
  ASSERT_EQ(routine_table_count, 256u);
  // Indexed by the number of set variant bits, from 0 to 4, because a mask uses only bits 0 to 3.
  int by_count[5] = {};
  int variants = 0;
  for (uint32_t i = 0; i < routine_table_count; ++i) {
    const RoutineRow& row = routine_table[i];
    if (i > 0) {
      // Strict less-than checks the order and also rules out any pc24 appearing twice.
      EXPECT_LT(routine_table[i - 1].pc24, row.pc24);
    }
    EXPECT_EQ(row.reserved, 0u);
    EXPECT_EQ(row.flags, 0);
    // The mask is cast to unsigned because std::popcount accepts only unsigned integer types.
    const int n = std::popcount(static_cast<unsigned>(routine_table_variants[i]));
    ++by_count[n];
    variants += n;
    for (int v = 0; v < 4; ++v) {
      // A routine only where the game has that variant.
      if (row.variant[v] != nullptr) {
        // The check runs one way only: a bit may be set while its slot is still null, when the
        // game has that variant but no routine is written for it yet.
        EXPECT_TRUE(routine_table_variants[i] & (1 << v)) << i;
      }
    }
  }
  // The five tallies add up to 11 + 215 + 26 + 1 + 3 = 256 rows, and weighted by their bit counts
  // they give 215 + 52 + 3 + 12 = 282 variants, the total checked at the end.
  EXPECT_EQ(by_count[0], 11);
  EXPECT_EQ(by_count[1], 215);
  EXPECT_EQ(by_count[2], 26);
  EXPECT_EQ(by_count[3], 1);
  EXPECT_EQ(by_count[4], 3);
  EXPECT_EQ(variants, 282);
}

// For each sample routine, the entry constant must agree with the case. routine_find_row must find
// its row, and the pointer difference gives the row's index into the parallel
// routine_table_variants array. Each of the row's four slots must equal the entry's fn slot.
TEST_F(RoutineTable, RowsCarryTheirAddressesAndStates) {
  struct RowCase {
    const RoutineEntry& entry;
    uint32_t pc24;
    // For example, 0x5 means M0X0 and M1X0, 0xD means M0X0, M1X0 and M1X1, and 0x0 is a row for
    // which the game has no variant at all.
    uint8_t variants;  // bit 0 M0X0, 1 M0X1, 2 M1X0, 3 M1X1
  };
  const RowCase cases[] = {
      {entry::I_RESET, 0x00FF81, 0x8},
      {entry::I_IRQ, 0x00FF88, 0xF},
      {entry::I_NMI, 0x00FF8C, 0xF},
      {entry::handler_early_exit_TK, 0xC30015, 0x4},
      {entry::play_music_TK, 0xC3002C, 0x5},
      {entry::bank_C4_018E, 0xC4018E, 0x0},
      {entry::call_far_function_at_0050_TK, 0xC4044F, 0x1},
      {entry::vblank_TK, 0xC404E0, 0xF},
      {entry::call_function_at_00d0_TK, 0xC40579, 0x8},
      {entry::bank_C4_0592, 0xC40592, 0x1},
      {entry::dboot_command_TK, 0xC48000, 0x1},
      {entry::sub_C484D1_TK, 0xC484D1, 0xD},
      {entry::sub_C4863B_TK, 0xC4863B, 0x9},
      {entry::bank_C5_7621, 0xC57621, 0x0},
      {entry::create_object_TK, 0xC60A57, 0x4},
      {entry::delete_object_TK, 0xC60B0B, 0x5},
      {entry::__Plus_Label_1_165_TK, 0xC6611B, 0x4},
      {entry::create_crumble_sound_loop_TK, 0xC7724D, 0x1},
  };
  for (const RowCase& k : cases) {
    SCOPED_TRACE(k.pc24);
    EXPECT_EQ(k.entry.pc24, k.pc24);
    EXPECT_EQ(k.entry.variants, k.variants);
    const RoutineRow* row = routine_find_row(k.pc24);
    ASSERT_NE(row, nullptr);
    // Subtracting pointers is valid here only because routine_find_row returned a pointer into
    // routine_table itself.
    const size_t index = static_cast<size_t>(row - routine_table);
    EXPECT_EQ(routine_table_variants[index], k.variants);
    for (int v = 0; v < 4; ++v) EXPECT_EQ(row->variant[v], k.entry.fn[v]);
  }
  // The first and last samples are also the table's lowest and highest addresses.
  EXPECT_EQ(routine_table[0].pc24, 0x00FF81u);
  EXPECT_EQ(routine_table[255].pc24, 0xC7724Du);
}

// A row written as the game's list writes it, once a variant has its routine.
int written_label_M1X0(CpuState*) { return 0; }
namespace written {
// The four state arguments follow the variant order M0X0, M0X1, M1X0, M1X1. LATER and BODY both
// set the variant bit, giving 0x2 | 0x4 = 0x6, but only BODY fills its slot, here with
// written_label_M1X0 defined just above.
ROUTINE_DEFINE_ENTRY(0xC12345, written_label, NO, LATER, BODY, NO)
}  // namespace written

TEST_F(RoutineTable, AWrittenVariantFillsItsSlot) {
  EXPECT_EQ(written::written_label.pc24, 0xC12345u);
  EXPECT_EQ(written::written_label.fn[variant_m1x0], &written_label_M1X0);
  EXPECT_EQ(written::written_label.fn[variant_m0x1], nullptr);  // the game has it, not written
  EXPECT_EQ(written::written_label.fn[variant_m0x0], nullptr);
  EXPECT_EQ(written::written_label.variants, 0x6);
}

// The lookup neither masks to 24 bits nor follows bank mirrors. The neighbours of real rows, both
// ends of the range, the $80 bank copy of $00:FF81 and a value above 24 bits all return null,
// while every real row finds itself.
TEST_F(RoutineTable, FindRowIsAnExactLookup) {
  for (const uint32_t pc : {0x00FF80u, 0x00FF82u, 0xC4018Fu, 0xC7724Eu, 0x000000u, 0xFFFFFFu,
                            0x80FF81u, 0x0100FF81u}) {
    EXPECT_EQ(routine_find_row(pc), nullptr) << std::hex << pc;
  }
  for (uint32_t i = 0; i < routine_table_count; ++i)
    EXPECT_EQ(routine_find_row(routine_table[i].pc24), &routine_table[i]);
}

// The variant index v holds M in bit 1 and Xf in bit 0, so v = 2 sets M = 1 and Xf = 0 and selects
// the M1X0 slot. routine_has_body must be true exactly when that slot is non-null.
TEST_F(RoutineTable, HasBodyFollowsTheWrittenSlots) {
  for (uint32_t i = 0; i < routine_table_count; ++i) {
    for (int v = 0; v < 4; ++v) {
      cpu.M = static_cast<uint8_t>(v >> 1);
      cpu.Xf = static_cast<uint8_t>(v & 1);
      EXPECT_EQ(routine_has_body(&cpu, routine_table[i].pc24),
                routine_table[i].variant[v] != nullptr);
    }
  }
  cpu.M = 0;
  cpu.Xf = 0;
  EXPECT_FALSE(routine_has_body(&cpu, 0x848000));  // $04:8000 has no row either
}

// Recording routines for tables of the tests' own.
struct Ran {
  // These are the calls made so far, then the host_return_valid, PB and S that the last recording
  // routine saw on entry, and its tag.
  int count;
  uint8_t hrv;
  uint8_t pb;
  uint16_t s;
  const char* which;
};
Ran ran;

int record(CpuState* c, const char* which) {
  // The count carries over from the previous value, so a test that resets ran to Ran{} sees 1
  // after a single call. The 7 that is returned lets a test tell a routine's result apart from the
  // 0 given when nothing ran.
  ran = Ran{ran.count + 1, c->host_return_valid, c->PB, c->S, which};
  return 7;
}
int rec_a(CpuState* c) { return record(c, "a"); }
int rec_b(CpuState* c) { return record(c, "b"); }
int rec_nmi(CpuState* c) { return record(c, "nmi"); }
int rec_ram(CpuState* c) { return record(c, "ram"); }

// The rows are ascending by pc24, like the game's table. $00:8000 and $80:8000 test the mirror in
// both directions. The distinct flags 2, 3 and 5 show which row routine_flags read, and $7E2000
// sits in work RAM for the ram guard.
const RoutineRow test_rows[] = {
    {0x008000, 0, {rec_a, nullptr, nullptr, nullptr}, 2},
    {0x00FF8C, 0, {rec_nmi, rec_nmi, rec_nmi, rec_nmi}, 3},
    {0x7E2000, 0, {rec_ram, rec_ram, rec_ram, rec_ram}, 0},
    {0x808000, 0, {nullptr, rec_b, nullptr, nullptr}, 5},
    {0xC48000, 0, {rec_a, nullptr, nullptr, nullptr}, 0},
    {0xC60A57, 0, {nullptr, nullptr, rec_b, nullptr}, 0},
};

// Only bit 0 of M and of Xf selects the variant, so M = 2 acts as 0 and Xf = 3 acts as 1. The
// target is cut to 24 bits, and when a row lacks the variant the lookup tries the same address in
// the other bank of the $00/$80 pair, in either direction. $C0:8000 does not count as a copy of
// $00:8000.
TEST_F(RoutineTable, VariantLookupAndBankMirrors) {
  routine_table_override(test_rows, 6);
  struct BodyCase {
    uint32_t pc24;
    uint8_t m, xf;
    bool has;
  };
  const BodyCase cases[] = {
      {0xC48000, 0, 0, true},  {0xC48000, 1, 0, false}, {0xC48000, 2, 0, true},  // bit 0 of M
      {0xC48000, 0, 3, false}, {0x808000, 0, 0, true},                           // mirror $00:8000
      {0x808000, 0, 1, true},  {0x008000, 0, 1, true},                           // own row, mirror
      {0xC08000, 0, 0, false}, {0x01C48000, 0, 0, true},                         // cut to 24 bits
  };
  for (const BodyCase& k : cases) {
    SCOPED_TRACE(k.pc24);
    cpu.M = k.m;
    cpu.Xf = k.xf;
    EXPECT_EQ(routine_has_body(&cpu, k.pc24), k.has);
  }
  // The own row wins when present ($80:8000 gives 5, not 2). A missing row falls back to its
  // mirror ($80:FF8C gives 3 from $00:FF8C), and with neither row the result is 0.
  EXPECT_EQ(routine_flags(0x008000), 2);
  EXPECT_EQ(routine_flags(0x808000), 5);  // its own row first
  EXPECT_EQ(routine_flags(0x80FF8C), 3);  // mirror row $00:FF8C
  EXPECT_EQ(routine_flags(0x123456), 0);
  routine_table_override(nullptr, 0);
  // With the override cleared, the answer is 0, which matches every game row's flags being zero.
  EXPECT_EQ(routine_flags(0x80FF8C), 0);
}

// When a routine exists for the current flags, it runs with PB set to the target's bank and
// host_return_valid at 0, and its result is returned. A row without a routine hands over to the
// interpreter's resume_restore_s. With no row at all, S is set to the given value and
// host_return_valid is left untouched.
TEST_F(RoutineTable, BounceDispatchEdgeCases) {
  struct BounceCase {
    const char* what;
    bool own_table;
    uint32_t target;
    int result;
    const char* runs;       // routine that ran, or null
    bool resumes;           // interp_resume_restore_s called
    uint8_t pb;
    uint8_t hrv;            // host_return_valid afterwards
    uint16_t s;             // S afterwards
  };
  const BounceCase cases[] = {
      {"row without routines", false, 0xC4018E, 0, nullptr, true, 0xC4, 0, 0x01F0},
      {"no row: S restored, hrv untouched", false, 0xC49999, 0, nullptr, false, 0xC4, 3, 0x01E0},
      {"target cut to 24 bits", false, 0xFFC4018E, 0, nullptr, true, 0xC4, 0, 0x01F0},
      {"I_NMI through the mirror runs with PB $80", true, 0x80FF8C, 7, "nmi", false, 0x80, 0, 0x01F0},
      {"routine of the flags", true, 0xC48000, 7, "a", false, 0xC4, 0, 0x01F0},
      {"row without this variant", true, 0xC60A57, 0, nullptr, true, 0xC6, 0, 0x01F0},
  };
  for (const BounceCase& k : cases) {
    SCOPED_TRACE(k.what);
    // Re-running the fixture setup for each case makes the interpreter double's call count start
    // at zero, so exactly 0 or 1 resumes can be checked.
    SetUp();
    if (k.own_table) routine_table_override(test_rows, 6);
    cpu.PB = 0xC4;
    cpu.host_return_valid = 3;
    cpu.S = 0x01F0;
    ran = Ran{};
    // With restore_stack off, S stays 0x01F0 in the resume cases. This tells them apart from the
    // no-row case, where bounce_dispatch itself sets S to 0x01E0.
    interp_double.restore_stack = false;
    // The site's bits above 24 are dropped, so 0x12C40222 reaches the interpreter as 0xC40222.
    EXPECT_EQ(bounce_dispatch(&cpu, k.target, 0x01E0, 0x12C40222), k.result);
    EXPECT_EQ(cpu.PB, k.pb);
    EXPECT_EQ(cpu.host_return_valid, k.hrv);
    EXPECT_EQ(cpu.S, k.s);
    EXPECT_EQ(ran.count, k.runs ? 1 : 0);
    if (k.runs != nullptr) {
      EXPECT_STREQ(ran.which, k.runs);
      // The routine sees host_return_valid cleared, and it is still 0 after the routine returns.
      EXPECT_EQ(ran.hrv, 0);
    }
    EXPECT_EQ(interp_double.count, k.resumes ? 1 : 0);
    if (k.resumes) {
      const InterpCall& call = interp_double.calls[0];
      EXPECT_EQ(call.kind, InterpKind::resume_restore_s);
      EXPECT_EQ(call.pc24, k.target & 0xFFFFFF);
      EXPECT_EQ(call.site, 0xC40222u);
      EXPECT_EQ(call.s_arg, 0x01E0);
      // host_return_valid is already 0 when the interpreter is called.
      EXPECT_EQ(call.cpu_hrv, 0);
    }
  }
}

// Unlike bounce_dispatch, this path passes its third argument (2) to the routine as
// host_return_valid, leaves PB to the caller and returns 0 when nothing runs. It still picks the
// variant from M and Xf and follows the bank mirror.
TEST_F(RoutineTable, DispatchFromInterpreterRunsTheRoutineOfTheFlags) {
  routine_table_override(test_rows, 6);
  struct DispatchCase {
    uint32_t pc24;
    uint8_t m, xf;
    int result;
    const char* runs;
  };
  const DispatchCase cases[] = {
      {0xC60A57, 1, 0, 7, "b"},       // create_object's only variant, M1X0
      {0xC60A57, 0, 0, 0, nullptr},   // none for M0X0
      {0x80FF8C, 1, 1, 7, "nmi"},     // through the mirror
      {0xC49999, 0, 0, 0, nullptr},   // no row
  };
  for (const DispatchCase& k : cases) {
    SCOPED_TRACE(k.pc24);
    ran = Ran{};
    cpu.M = k.m;
    cpu.Xf = k.xf;
    cpu.PB = 0x12;
    cpu.host_return_valid = 0;
    EXPECT_EQ(dispatch_from_interpreter(&cpu, k.pc24, 2), k.result);
    EXPECT_EQ(ran.count, k.runs ? 1 : 0);
    EXPECT_EQ(cpu.PB, 0x12);  // left to the bridge
    if (k.runs != nullptr) {
      EXPECT_STREQ(ran.which, k.runs);
      EXPECT_EQ(ran.hrv, 2);
    }
  }
}

TEST_F(RoutineTable, RamGuardHashIsFnv1a32) {
  // Hashing zero bytes returns the 32-bit FNV-1a offset basis unchanged.
  EXPECT_EQ(ram_guard_hash(&cpu, 0x7E, 0x2000, 0), 0x811C9DC5u);
  bus_write8(&cpu, 0x7E, 0x2000, 'a');
  EXPECT_EQ(ram_guard_hash(&cpu, 0x7E, 0x2000, 1), 0xE40C292Cu);
  const char* text = "foobar";
  // The uint16_t cast wraps 0xFFFD + 3 to 0x0000, so the writes go to $7F:FFFD through $7F:0002,
  // and the hash must read those same six bytes without moving into bank $80.
  for (int i = 0; i < 6; ++i) bus_write8(&cpu, 0x7F, static_cast<uint16_t>(0xFFFD + i), text[i]);
  EXPECT_EQ(ram_guard_hash(&cpu, 0x7F, 0xFFFD, 6), 0xBF9CF968u);  // wraps within the bank
}

// ROM addresses and $00:2000 are never refused. A work-RAM row is refused unless a record for its
// address holds a hash that matches the live bytes. A report is printed only when the running
// refusal count reaches a power of two.
TEST_F(RoutineTable, RamGuardRefusesWorkRamRoutinesWithoutAMatchingRecord) {
  EXPECT_FALSE(ram_guard_refuses(&cpu, 0xC48000));
  EXPECT_FALSE(ram_guard_refuses(&cpu, 0x002000));
  // No record (the game's table has none that matches): refused, reported at
  // the counts 1, 2 and 4.
  testing::internal::CaptureStderr();
  // Five refusals give reports at counts 1, 2 and 4, and none at 3 or 5.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(ram_guard_refuses(&cpu, 0x7E2000));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[ram-guard] $7E2000 has an AOT body but no guard record; refusing to "
                     "bounce, running interpreter floor [x1]\n"),
            std::string::npos);
  EXPECT_NE(err.find("[x2]\n"), std::string::npos);
  EXPECT_NE(err.find("[x4]\n"), std::string::npos);
  EXPECT_EQ(err.find("[x3]"), std::string::npos);
  EXPECT_EQ(err.find("[x5]"), std::string::npos);

  // A record: the live bytes decide.
  for (int i = 0; i < 4; ++i) bus_write8(&cpu, 0x7E, static_cast<uint16_t>(0x2000 + i), 0x10 + i);
  const uint32_t fnv = ram_guard_hash(&cpu, 0x7E, 0x2000, 4);
  // Each record holds an address, a length and an FNV value. Only the record whose address is
  // $7E2000 applies here, and its hash was taken over the four bytes just written.
  const RamGuardRecord records[] = {{0x7E1000, 2, 0}, {0x7E2000, 4, fnv}, {0xFFFFFFFF, 0, 0}};
  ram_guard_override(records, 3);
  // A matching hash means no refusal, and the counter does not advance.
  EXPECT_FALSE(ram_guard_refuses(&cpu, 0x7E2000));
  // Changing a byte inside the record's four-byte range changes the live hash, so the routine is
  // refused again.
  bus_write8(&cpu, 0x7E, 0x2003, 0x99);
  testing::internal::CaptureStderr();
  // Refusals with and without a record share one count, so this is the sixth refusal overall.
  EXPECT_TRUE(ram_guard_refuses(&cpu, 0x7E2000));
  // The count goes on from the refusals above (x6 is not a power of two).
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  // These are refusals seven and eight, so only the eighth is reported, with the expected and live
  // hashes printed as eight hex digits.
  EXPECT_TRUE(ram_guard_refuses(&cpu, 0x7E2000));
  EXPECT_TRUE(ram_guard_refuses(&cpu, 0x7E2000));
  char line[160];
  std::snprintf(line, sizeof line,
                "[ram-guard] $7E2000 live WRAM bytes no longer match the recompiled snapshot "
                "(expected FNV %08X, got %08X); running interpreter floor [x8]\n",
                fnv, ram_guard_hash(&cpu, 0x7E, 0x2000, 4));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
}

// A test row holds routines in all four slots, yet a refused work-RAM address gives no body.
// bounce_dispatch still takes the path for a found row: it resumes the interpreter rather than
// restoring S, and it sets PB to the target's bank, $7E.
TEST_F(RoutineTable, RefusedWorkRamRoutineIsNotABody) {
  routine_table_override(test_rows, 6);
  testing::internal::CaptureStderr();
  EXPECT_EQ(routine_find_body(&cpu, 0x7E2000), nullptr);
  EXPECT_FALSE(routine_has_body(&cpu, 0x7E2000));
  // The row still counts as found: the interpreter resumes there.
  ran = Ran{};
  EXPECT_EQ(bounce_dispatch(&cpu, 0x7E2000, 0x01E0, 0xC40000), 0);
  // The captured refusal report is discarded here, since the output was already checked in the
  // test above.
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ran.count, 0);
  ASSERT_EQ(interp_double.count, 1);
  EXPECT_EQ(interp_double.calls[0].kind, InterpKind::resume_restore_s);
  EXPECT_EQ(cpu.PB, 0x7E);
}

}  // namespace
