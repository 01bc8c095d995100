// SPC700 conformance against the public single-instruction vectors in
// tests/vectors/spc700/<op>.jsonl: one test per opcode file, every vector in
// it run on the APU's own bus and compared in registers, PSW, the listed
// memory and the clock count.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "audio/apu.h"
#include "audio/spc700.h"
#include "support/json_reader.h"

namespace {

// ---- one vector ----------------------------------------------------------------------

struct CpuImage {
  int pc, a, x, y, sp, psw;
  std::vector<std::pair<int, int>> ram;
};

bool read_image(const Json& j, CpuImage& out) {
  for (const char* key : {"pc", "a", "x", "y", "sp", "psw"}) {
    if (j.at(key).kind != Json::kNumber) return false;
  }
  out.pc = static_cast<int>(j.at("pc").number);
  out.a = static_cast<int>(j.at("a").number);
  out.x = static_cast<int>(j.at("x").number);
  out.y = static_cast<int>(j.at("y").number);
  out.sp = static_cast<int>(j.at("sp").number);
  out.psw = static_cast<int>(j.at("psw").number);
  const Json& ram = j.at("ram");
  if (ram.kind != Json::kArray) return false;
  for (const Json& pair : ram.items) {
    if (pair.kind != Json::kArray || pair.items.size() != 2) return false;
    out.ram.emplace_back(static_cast<int>(pair.items[0].number),
                         static_cast<int>(pair.items[1].number));
  }
  return true;
}

// ---- where this SPC700 deliberately differs from the recorded chip ---------------
//
// Every departure the comparison allows is decided here and nowhere else.
struct Allowance {
  bool skip_vector = false;     // the vector cannot run on this machine's bus
  bool skip_cycles = false;     // clock count not compared
  bool skip_div_result = false;  // A, Y, N and Z not compared
  const char* reason = nullptr;
};

Allowance allowance_for(uint8_t opcode, const CpuImage& initial) {
  Allowance al;
  // The APU's I/O registers live at $00F0-$00FF; the vectors assume plain RAM
  // there (reads would see registers, e.g. timer counters that clear).
  for (const auto& [address, value] : initial.ram) {
    (void)value;
    if (address >= 0x00F0 && address <= 0x00FF) {
      al.skip_vector = true;
      al.reason = "touches the I/O register page $00F0-$00FF";
      return al;
    }
  }
  // SLEEP and STOP stop the processor; the vectors record the recorder's
  // fixed run of bus cycles after the stop, not the instruction's clocks.
  if (opcode == 0xEF || opcode == 0xFF) {
    al.skip_cycles = true;
    al.reason = "SLEEP/STOP: bus cycles after the stop are not instruction clocks";
  }
  // DIV YA,X: quotient and remainder follow the arithmetic definition; the
  // chip's own results differ once the old Y is at least 2 x X (X = 0
  // included). H and V still match the chip.
  if (opcode == 0x9E && initial.y >= 2 * initial.x) {
    al.skip_div_result = true;
    al.reason = "DIV with Y >= 2X: the chip's overflow results are not reproduced";
  }
  return al;
}

// ---- the runner ------------------------------------------------------------------------

struct ApuDeleter {
  void operator()(Apu* a) const { apu_destroy(a); }
};

std::string hex2(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02x", v & 0xFF);
  return buf;
}

class Spc700Vectors : public ::testing::TestWithParam<int> {};

TEST_P(Spc700Vectors, MatchRecordedChip) {
  const auto opcode = static_cast<uint8_t>(GetParam());
  const std::string path = std::string(TORNIK_TEST_VECTORS_DIR) + "/spc700/" + hex2(opcode) + ".jsonl";
  std::ifstream in(path);
  ASSERT_TRUE(in.is_open()) << path;

  std::unique_ptr<Apu, ApuDeleter> apu(apu_create());
  ASSERT_NE(apu, nullptr);
  apu_reset(apu.get());
  Spc700* s = apu->spc;

  std::string line;
  int ran = 0, skipped = 0, line_no = 0;
  while (std::getline(in, line)) {
    ++line_no;
    if (line.empty()) continue;
    Json j;
    ASSERT_TRUE(JsonReader(line).parse(&j)) << path << ":" << line_no;
    CpuImage initial, final_state;
    ASSERT_TRUE(read_image(j.at("initial"), initial)) << path << ":" << line_no;
    ASSERT_TRUE(read_image(j.at("final"), final_state)) << path << ":" << line_no;
    ASSERT_EQ(j.at("ncycles").kind, Json::kNumber);
    const int ncycles = static_cast<int>(j.at("ncycles").number);
    const std::string name = j.at("name").text;

    const Allowance al = allowance_for(opcode, initial);
    if (al.skip_vector) {
      ++skipped;
      continue;
    }
    ++ran;

    // Plain RAM everywhere outside the register page: IPL ROM hidden.
    apu->ipl_visible = 0;
    for (const auto& [address, value] : initial.ram) apu->ram[address] = static_cast<uint8_t>(value);
    s->pc = static_cast<uint16_t>(initial.pc);
    s->a = static_cast<uint8_t>(initial.a);
    s->x = static_cast<uint8_t>(initial.x);
    s->y = static_cast<uint8_t>(initial.y);
    s->sp = static_cast<uint8_t>(initial.sp);
    spc700_set_psw(s, static_cast<uint8_t>(initial.psw));
    s->stopped = 0;

    const uint8_t clocks = spc700_step(s);

    const uint8_t psw = spc700_get_psw(s);
    uint8_t psw_mask = 0xFF;
    if (al.skip_div_result) psw_mask = static_cast<uint8_t>(~0x82);  // N, Z
    EXPECT_EQ(s->pc, final_state.pc) << name;
    if (!al.skip_div_result) {
      EXPECT_EQ(s->a, final_state.a) << name;
      EXPECT_EQ(s->y, final_state.y) << name;
    }
    EXPECT_EQ(s->x, final_state.x) << name;
    EXPECT_EQ(s->sp, final_state.sp) << name;
    EXPECT_EQ(psw & psw_mask, final_state.psw & psw_mask)
        << name << " psw got " << hex2(psw) << " want " << hex2(static_cast<unsigned>(final_state.psw));
    for (const auto& [address, value] : final_state.ram) {
      EXPECT_EQ(apu->ram[address], value) << name << " ram[" << address << "]";
    }
    if (!al.skip_cycles) {
      EXPECT_EQ(clocks, ncycles) << name << " clocks";
    }
    // A taken branch costs exactly 2 clocks over the table.
    EXPECT_TRUE(clocks == spc700_cycle_table[opcode] || clocks == spc700_cycle_table[opcode] + 2)
        << name;

    // Leave zeroed memory for the next vector.
    for (const auto& [address, value] : initial.ram) apu->ram[address] = 0;
    for (const auto& [address, value] : final_state.ram) apu->ram[address] = 0;
    if (HasFailure()) {
      ADD_FAILURE() << "stopping " << path << " after the first failing vector";
      return;
    }
  }
  EXPECT_GT(ran, 0) << path;
  RecordProperty("ran", ran);
  RecordProperty("skipped", skipped);
}

INSTANTIATE_TEST_SUITE_P(Opcodes, Spc700Vectors, ::testing::Range(0, 256),
                         [](const ::testing::TestParamInfo<int>& param_info) {
                           return "op_" + hex2(static_cast<unsigned>(param_info.param));
                         });

}  // namespace
