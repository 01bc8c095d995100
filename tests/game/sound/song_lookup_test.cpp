// Command 19 and the song lookup: the scan of one bank's song ids, the
// selection of the bank against a model of its search order (the resident
// bank first, then banks 0, 1, ...), and the handler's upload and port-0
// message with stand-ins for the upload, the message and the shared exit;
// every body against the interpreter.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/wram.h"
#include "sound_boot_support.h"

namespace {

using soundboot::BankHeader;

constexpr uint32_t handler = 0xC480DE;
constexpr uint32_t select_bank = 0xC4815F;
constexpr uint32_t scan_bank = 0xC48196;

// ---- scanning one bank ----

struct ScanCase {
  const char* name;
  uint16_t count;      // bank_song_count
  std::vector<uint8_t> ids;
  uint16_t wanted;     // sound_scratch
  bool listed;
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class SongScan : public ::testing::TestWithParam<ScanCase> {
 protected:
  GameCall scan_call() {
    const ScanCase& c = GetParam();
    gm.plant(0xC58000, c.ids);
    GameCall call = soundboot::near_call(scan_bank);
    call.wram.w16(wram::bank_song_count, c.count);
    call.wram.w24(wram::bank_song_ids, 0xC58000);
    call.wram.w16(wram::sound_scratch, c.wanted);
    call.carry = c.listed ? 1 : 0;  // the opposite of the answer
    call.zero = 1;
    call.negative = 1;
    return call;
  }
  GameMachine gm;
};

TEST_P(SongScan, AnswersInTheCarry) {
  const GameCall call = scan_call();
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.cpu.C, GetParam().listed ? 0 : 1);
  EXPECT_EQ(run.cpu.Z, 1);
  EXPECT_EQ(run.cpu.N, 1);
  EXPECT_EQ(run.cpu.M, 0);
  EXPECT_EQ(run.cpu.Xf, 0);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

INSTANTIATE_TEST_SUITE_P(
    Ids, SongScan,
    ::testing::Values(ScanCase{"NoSongs", 0, {0x05}, 0x05, false},
                      ScanCase{"First", 3, {0x05, 0x06, 0x07}, 0x05, true},
                      ScanCase{"Last", 3, {0x05, 0x06, 0x07}, 0x07, true},
                      ScanCase{"PastTheCount", 2, {0x05, 0x06, 0x07}, 0x07, false},
                      ScanCase{"LowByteOfTheId", 1, {0x07}, 0x0107, true},
                      ScanCase{"IdOf0x40OrMore", 1, {0x41}, 0x01, false},
                      ScanCase{"LowByteOfTheCount", 0x0100, {0x05}, 0x05, false},
                      ScanCase{"AllIds", 255, std::vector<uint8_t>(255, 0x3F), 0x3F, true}),
    [](const ::testing::TestParamInfo<ScanCase>& p) { return std::string(p.param.name); });

// ---- selecting the bank ----

// Four banks; bank 3 lists no song, bank 2 lists $41, which a song number
// can never name (only its bits 0-5 are looked up).
const std::vector<BankHeader> banks = {
    {{0x10}, {0x20}, {0x01, 0x02}},
    {{}, {0x21}, {0x03, 0x05}},
    {{0x11, 0x12}, {}, {0x05, 0x02, 0x41}},
    {{0x13}, {0x22}, {}},
};

bool bank_lists(size_t bank, uint16_t song) {
  for (uint8_t id : banks[bank].songs)
    if (id == (song & 0x3F)) return true;
  return false;
}

// The bank selection's search, in the routine's order: the resident bank (a
// bank count or more standing for bank 0) unless none is resident, then
// every bank from 0 on; current_music_bank ends on the bank that lists the
// song, or on the bank count.
struct Selection {
  bool upload;
  uint16_t bank;
};
Selection select_model(uint16_t resident, uint16_t song) {
  const uint16_t n = static_cast<uint16_t>(banks.size());
  if (resident != 0xFFFF) {
    const uint16_t r = resident < n ? resident : 0;
    if (bank_lists(r, song)) return {false, r};
  }
  for (uint16_t b = 0; b < n; ++b)
    if (bank_lists(b, song)) return {true, b};
  return {false, n};
}

struct SelectCase {
  const char* name;
  uint16_t resident;
  uint16_t song;
};

void PrintTo(const SelectCase& c, std::ostream* os) { *os << c.name; }

void plant_sound_data(GameMachine& gm) {
  soundboot::BlobTables blob;
  for (int i = 0; i < 6; ++i) blob.set_offset(i, 0x40);
  blob.set_offset(0, 0x7630);  // the list runs across $C4:FFFF
  blob.put(0x7630, soundboot::bank_list(banks));
  soundboot::plant_blob(gm, blob.bytes);
}

class BankSelection : public ::testing::TestWithParam<SelectCase> {
 protected:
  void SetUp() override { plant_sound_data(gm); }
  GameCall select_call() const {
    GameCall call = soundboot::near_call(select_bank);
    call.a = GetParam().song;
    call.wram.w16(wram::current_music_bank, GetParam().resident);
    call.overflow = 1;
    call.zero = 1;
    call.carry = 1;
    return call;
  }
  GameMachine gm;
};

TEST_P(BankSelection, FollowsTheSearchOrder) {
  const SelectCase& c = GetParam();
  const GameRun run = gm.run_body(select_call());
  ASSERT_TRUE(run.ok) << run.failure;
  const Selection want = select_model(c.resident, c.song);
  EXPECT_EQ(run.cpu.C, want.upload ? 1 : 0);
  EXPECT_EQ(run.r16(wram::current_music_bank), want.bank);
  EXPECT_EQ(run.r16(wram::sound_scratch), c.song & 0x3F);
  EXPECT_EQ(run.cpu.V, 1);  // every other flag as at entry
  EXPECT_EQ(run.cpu.Z, 1);
  EXPECT_EQ(run.cpu.S, soundboot::stack_top);
  EXPECT_TRUE(gm.differential(select_call()));
}

TEST_P(BankSelection, YieldAtEveryBlock) { EXPECT_TRUE(gm.yield_at_every_block(select_call())); }

INSTANTIATE_TEST_SUITE_P(
    Songs, BankSelection,
    ::testing::Values(SelectCase{"Song41InResidentBank0", 0, 0x41},         // id $01
                      SelectCase{"ResidentBankListsIt", 1, 0x03},
                      SelectCase{"NoneResidentFirstBankWins", 0xFFFF, 0x05},  // banks 1 and 2
                      SelectCase{"ResidentBeforeLowerBank", 2, 0x02},         // banks 0 and 2
                      SelectCase{"LowerOfTwoOtherBanks", 0, 0x05},
                      SelectCase{"CountStandsForBank0", 4, 0x01},
                      SelectCase{"PastTheCountStandsForBank0", 9, 0x42},
                      SelectCase{"NoneResidentBank0", 0xFFFF, 0x01},
                      SelectCase{"EmptyResidentBank", 3, 0x03},
                      SelectCase{"IdOf0x40OrMoreNeverMatches", 2, 0x01},
                      SelectCase{"InNoBank", 1, 0x3F},
                      SelectCase{"InNoBankNoneResident", 0xFFFF, 0x7E}),
    [](const ::testing::TestParamInfo<SelectCase>& p) { return std::string(p.param.name); });

// Many generated lookups against the model.
TEST(BankSelectionModel, GeneratedLookups) {
  GameMachine gm;
  plant_sound_data(gm);
  uint32_t seed = 12345;
  for (int i = 0; i < 40; ++i) {
    seed = seed * 1103515245u + 12345u;
    const uint16_t resident = static_cast<uint16_t>((seed >> 8) % 7 == 6 ? 0xFFFF : (seed >> 8) % 7);
    const uint16_t song = static_cast<uint16_t>(seed >> 16);
    GameCall call = soundboot::near_call(select_bank);
    call.a = song;
    call.wram.w16(wram::current_music_bank, resident);
    const GameRun run = gm.run_body(call);
    ASSERT_TRUE(run.ok) << run.failure;
    const Selection want = select_model(resident, song);
    EXPECT_EQ(run.cpu.C, want.upload ? 1 : 0) << std::hex << resident << " " << song;
    EXPECT_EQ(run.r16(wram::current_music_bank), want.bank) << std::hex << resident << " " << song;
  }
}

// ---- the command-19 handler ----

// Stand-ins: the bank upload writes the bank it uploads to $C0:0000, the
// port-0 message writes its payload to $C0:0001, and the shared exit gives
// back the return address the handler's PLX took (the JSR of the call) and
// returns.
void plant_handler_stand_ins(GameMachine& gm) {
  // PHP; SEP #$20; LDA $1A; STA $C00000; PLP; RTS
  gm.plant(0xC4829C, {0x08, 0xE2, 0x20, 0xA5, 0x1A, 0x8F, 0x00, 0x00, 0xC0, 0x28, 0x60});
  // PHP; SEP #$20; STA $C00001; PLP; RTS
  gm.plant(0xC48503, {0x08, 0xE2, 0x20, 0x8F, 0x01, 0x00, 0xC0, 0x28, 0x60});
  // PEA call_site + 2; RTS
  const uint16_t back = static_cast<uint16_t>(soundboot::call_site + 2);
  gm.plant(0xC4802A, {0xF4, static_cast<uint8_t>(back), static_cast<uint8_t>(back >> 8), 0x60});
}

class PlayMusic : public ::testing::TestWithParam<SelectCase> {
 protected:
  void SetUp() override {
    plant_sound_data(gm);
    plant_handler_stand_ins(gm);
  }
  GameCall handler_call() const {
    GameCall call = soundboot::near_call(handler);
    call.y = GetParam().song;
    call.wram.w16(wram::current_music_bank, GetParam().resident);
    call.negative = 1;
    return call;
  }
  GameMachine gm;
};

TEST_P(PlayMusic, UploadsWhenNeededThenSendsTheSong) {
  const SelectCase& c = GetParam();
  const GameRun run = gm.run_body(handler_call());
  ASSERT_TRUE(run.ok) << run.failure;
  const Selection want = select_model(c.resident, c.song);
  const std::vector<uint8_t> uploads = soundboot::writes_to(run, 0xC00000);
  if (want.upload) {
    EXPECT_EQ(uploads, std::vector<uint8_t>{static_cast<uint8_t>(want.bank)});
  } else {
    EXPECT_TRUE(uploads.empty());
  }
  // One message whatever the lookup found: the song number's low byte.
  EXPECT_EQ(soundboot::writes_to(run, 0xC00001), std::vector<uint8_t>{static_cast<uint8_t>(c.song)});
  EXPECT_EQ(run.r16(wram::current_music_bank), want.bank);
  EXPECT_EQ(run.cpu.N, 1);
  EXPECT_EQ(run.cpu.S, soundboot::stack_top);
  EXPECT_TRUE(gm.differential(handler_call()));
}

TEST_P(PlayMusic, YieldAtEveryBlock) { EXPECT_TRUE(gm.yield_at_every_block(handler_call())); }

INSTANTIATE_TEST_SUITE_P(
    Songs, PlayMusic,
    ::testing::Values(SelectCase{"Song41InResidentBank0", 0, 0x41}, SelectCase{"NoneResidentUploads", 0xFFFF, 0x05},
                      SelectCase{"ResidentBeforeLowerBank", 2, 0x02}, SelectCase{"OtherBankUploads", 0, 0x03},
                      SelectCase{"InNoBank", 1, 0x3F}, SelectCase{"AfterNoBankBank0IsResident", 4, 0x01},
                      SelectCase{"HighByteOfTheSongNumber", 1, 0x1243}),
    [](const ::testing::TestParamInfo<SelectCase>& p) { return std::string(p.param.name); });

// A song that no bank lists leaves current_music_bank on the bank count, and
// the next lookup of a song of bank 0 then uploads nothing.
TEST(PlayMusicSequence, AfterASongOfNoBank) {
  GameMachine gm;
  plant_sound_data(gm);
  plant_handler_stand_ins(gm);
  GameCall first = soundboot::near_call(handler);
  first.y = 0x003F;
  first.wram.w16(wram::current_music_bank, 1);
  const GameRun one = gm.run_body(first);
  ASSERT_TRUE(one.ok) << one.failure;
  EXPECT_EQ(one.r16(wram::current_music_bank), banks.size());
  GameCall second = soundboot::near_call(handler);
  second.wram.bytes() = one.wram;
  second.y = 0x0002;
  const GameRun two = gm.run_body(second);
  ASSERT_TRUE(two.ok) << two.failure;
  EXPECT_TRUE(soundboot::writes_to(two, 0xC00000).empty());
  EXPECT_EQ(soundboot::writes_to(two, 0xC00001), std::vector<uint8_t>{0x02});
  EXPECT_EQ(two.r16(wram::current_music_bank), 0);
}

}  // namespace

namespace {

// A bank count of 0 (the cartridge holds none): the walk keeps storing bank
// 0 and the search never reaches the count. A bounded run stops in it.
TEST(BankSelectionBounds, ABankCountOf0NeverEnds) {
  GameMachine gm;
  soundboot::BlobTables blob;
  for (int i = 0; i < 6; ++i) blob.set_offset(i, 0x40);
  blob.put(0x40, {0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00});
  soundboot::plant_blob(gm, blob.bytes);
  GameCall call = soundboot::near_call(select_bank);
  call.a = 0x0005;
  call.wram.w16(wram::current_music_bank, 0xFFFF);
  const GameRun run = gm.run_body_bounded(call, 2000000);
  EXPECT_FALSE(run.ok);
  EXPECT_TRUE(run.yielded);
  EXPECT_LT(run.r16(wram::current_music_bank), 2);
}

}  // namespace
