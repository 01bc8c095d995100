// The static cycles every recompiled body charges, pinned by a count made
// apart from the recompiler (support/block_cycles.h): each block of each of
// the game's bodies charges what its assembled bytes cost by the routine
// form's rules, and the generated code charges those blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "game/recomp_image.h"
#include "support/block_cycles.h"
#include "support/game_blocks.h"

namespace {

std::string hex24(uint32_t pc24) {
  char text[16];
  std::snprintf(text, sizeof text, "$%02X:%04X", static_cast<unsigned>(pc24 >> 16),
                static_cast<unsigned>(pc24 & 0xFFFF));
  return text;
}

// ---- the count itself, on blocks whose charges are summed by hand below ----

struct CountCase {
  const char* name;
  std::vector<uint8_t> bytes;  // one block at $C2:0000
  uint8_t m, x;                // entry widths
  uint32_t cycles;             // 0: the bytes cannot be counted
  const char* problem;         // expected in the reason then
  uint32_t length = 0;         // bytes of the block; 0: all of them
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class BlockCycleCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(BlockCycleCount, FollowsTheRoutineFormsRules) {
  const CountCase& c = GetParam();
  const uint32_t start = 0xC20000;
  const auto byte = [&](uint32_t pc24) {
    const uint32_t i = pc24 - start;
    return i < c.bytes.size() ? c.bytes[i] : -1;
  };
  const uint32_t length = c.length != 0 ? c.length : static_cast<uint32_t>(c.bytes.size());
  const BlockCount n = count_block_cycles(byte, start, c.m, c.x, start + length);
  if (c.cycles == 0) {
    EXPECT_FALSE(n.ok);
    EXPECT_NE(n.problem.find(c.problem), std::string::npos) << n.problem;
    return;
  }
  ASSERT_TRUE(n.ok) << n.problem;
  EXPECT_EQ(n.cycles, c.cycles);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, BlockCycleCount,
    ::testing::Values(
        // REP #$20; PHX (16-bit X); LDA #$0013; JSL: 3 + 4 + 3 + 8.
        CountCase{"push_and_call", {0xC2, 0x20, 0xDA, 0xA9, 0x13, 0x00, 0x22, 0x00, 0x00, 0xC3}, 1, 0, 18, ""},
        // REP #$10; PLX; SEP #$20; LDA #$00; PHA; PLB; REP #$20; RTL.
        CountCase{"pulls_and_widths", {0xC2, 0x10, 0xFA, 0xE2, 0x20, 0xA9, 0x00, 0x48, 0xAB, 0xC2, 0x20, 0x6B},
                  0, 1, 29, ""},
        // LDY #$1C40; PLX; SEC; RTL with 16-bit index registers.
        CountCase{"failure_tail", {0xA0, 0x40, 0x1C, 0xFA, 0x38, 0x6B}, 0, 0, 16, ""},
        // INC $50 (16-bit) and RTL.
        CountCase{"increment_direct_page", {0xE6, 0x50, 0x6B}, 0, 0, 13, ""},
        // REP #$30; INC $0300; PLY; PLX; PLA; PLB; RTI.
        CountCase{"interrupt_end", {0xC2, 0x30, 0xEE, 0x00, 0x03, 0x7A, 0xFA, 0x68, 0xAB, 0x40}, 1, 1, 37, ""},
        // An indexed store spends the index cycle, the load does not:
        // LDA abs,X 4; STA abs,X 5; STA (dp),Y 6; LDA (dp),Y 5; MVN 7; RTL 6.
        CountCase{"indexed_stores", {0xBD, 0x00, 0x03, 0x9D, 0x00, 0x03, 0x91, 0x10, 0xB1, 0x10, 0x54, 0x7E, 0x7F,
                                     0x6B},
                  1, 1, 33, ""},
        // CLC; XCE keeps the widths: LDA #$1234 is 3.
        CountCase{"native_mode_kept", {0x18, 0xFB, 0xA9, 0x34, 0x12, 0x6B}, 0, 0, 13, ""},
        // PLP; RTS: nothing after the PLP depends on a width.
        CountCase{"plp_then_return", {0x28, 0x60}, 0, 0, 10, ""},
        CountCase{"plp_then_width", {0x28, 0xA9, 0x00, 0x6B}, 0, 0, 0, "after the PLP at $C2:0000"},
        CountCase{"branch_inside", {0xD0, 0x01, 0xEA, 0x6B}, 0, 0, 0, "goes on past the branch"},
        CountCase{"end_inside_an_instruction", {0xA9, 0x00, 0x00, 0x6B}, 0, 0, 0, "run past the block's end", 2},
        CountCase{"instruction_past_the_bytes", {0xA9, 0x00}, 0, 0, 0, "runs past the bytes"}),
    [](const ::testing::TestParamInfo<CountCase>& p) { return std::string(p.param.name); });

// ---- every body of the game ----

int image_byte(uint32_t pc24) {
  const RecompImage& image = game_recomp_image;
  for (uint32_t i = 0; i < image.segment_count; ++i) {
    const RecompSegment& s = image.segments[i];
    if (pc24 >= s.pc24 && pc24 - s.pc24 < s.size) return s.bytes[pc24 - s.pc24];
  }
  return -1;
}

// The name of a generated function's opening line, "int <name>(CpuState* c) {"
// (a body) or "int <name>(CpuState* c, const char* name) {" (a body shared by
// several variants); empty for any other line.
std::string function_opening(const std::string& line, bool* shared_body) {
  static const std::string body_tail = "(CpuState* c) {";
  static const std::string shared_tail = "(CpuState* c, const char* name) {";
  if (line.rfind("int ", 0) != 0) return {};
  const size_t open = line.find('(');
  if (open == std::string::npos || open <= 4) return {};
  const std::string tail = line.substr(open);
  if (tail != body_tail && tail != shared_tail) return {};
  *shared_body = tail == shared_tail;
  return line.substr(4, open - 4);
}

// The blocks (first pc24, static cycles) each body's generated code charges:
// its GAME_BLOCK heads, read from the recompiler's output.
std::map<std::string, std::vector<GameBlock>> generated_charges() {
  std::map<std::string, std::vector<GameBlock>> out;
  std::map<std::string, std::vector<GameBlock>> shared;
  std::stringstream files(TORNIK_GAME_BODY_FILES);
  std::string path;
  while (std::getline(files, path, '|')) {
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::string line;
    std::vector<GameBlock>* current = nullptr;
    while (std::getline(in, line)) {
      bool shared_body = false;
      const std::string name = function_opening(line, &shared_body);
      const size_t text = line.find_first_not_of(" \t");
      unsigned pc24 = 0;
      unsigned cycles = 0;
      char rest = 0;
      char first[128];
      char second[128];
      if (!name.empty()) {
        current = shared_body ? &shared[name] : &out[name];
      } else if (current != nullptr && text != std::string::npos &&
                 std::sscanf(line.c_str() + text, "GAME_BLOCK(0x%x, %u)%c", &pc24, &cycles, &rest) == 3 &&
                 rest == ';') {
        current->push_back(GameBlock{pc24, cycles});
      } else if (line == "}") {
        current = nullptr;
      } else if (line.rfind("ROUTINE_VARIANT(", 0) == 0 && line.back() == ')' &&
                 std::sscanf(line.c_str(), "ROUTINE_VARIANT(%127[A-Za-z0-9_], %127[A-Za-z0-9_])", first, second) == 2) {
        out[first] = shared[second];
      }
    }
  }
  for (auto& [name, blocks] : out) std::sort(blocks.begin(), blocks.end());
  return out;
}

const std::map<std::string, std::vector<GameBlock>>& charges() {
  static const std::map<std::string, std::vector<GameBlock>> all = generated_charges();
  return all;
}

std::vector<std::string> body_names() {
  std::vector<std::string> names;
  for (uint32_t i = 0; i < game_recomp_image.source_count; ++i) names.push_back(game_recomp_image.sources[i].name);
  return names;
}

class BodyCycles : public ::testing::TestWithParam<std::string> {};

TEST_P(BodyCycles, EveryBlockChargesWhatItsBytesCost) {
  const std::string& body = GetParam();
  std::vector<GameBlock> made;
  for (uint32_t i = 0; i < game_recomp_image.block_count; ++i) {
    const RecompBlock& b = game_recomp_image.blocks[i];
    if (body != b.routine) continue;
    made.push_back(GameBlock{b.pc24, b.cycles});
    const BlockCount n = count_block_cycles(image_byte, b.pc24, b.m, b.x, b.end);
    const std::string block = "block " + hex24(b.pc24) + " (M" + std::to_string(b.m) + "X" + std::to_string(b.x) + ")";
    if (!n.ok) {
      ADD_FAILURE() << block << ": " << n.problem;
      continue;
    }
    EXPECT_EQ(b.cycles, n.cycles) << block << " charges " << b.cycles << ", its bytes cost " << n.cycles;
  }
  ASSERT_FALSE(made.empty()) << "no blocks of " << body;
  std::sort(made.begin(), made.end());
  const auto code = charges().find(body);
  ASSERT_NE(code, charges().end()) << "no generated code of " << body;
  EXPECT_EQ(code->second, made) << "the generated code of " << body << " charges other blocks";
}

INSTANTIATE_TEST_SUITE_P(Game, BodyCycles, ::testing::ValuesIn(body_names()),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

// Every body of the routine table is among those counted.
TEST(BodyCyclesCover, EveryBodyOfTheTable) {
  std::vector<std::string> named = body_names();
  std::sort(named.begin(), named.end());
  EXPECT_EQ(std::unique(named.begin(), named.end()), named.end()) << "a body is named twice";
  uint32_t bodies = 0;
  for (uint32_t i = 0; i < game_recomp_image.table_count; ++i)
    for (const RoutineFn fn : game_recomp_image.table[i].variant) bodies += fn != nullptr;
  EXPECT_EQ(named.size(), bodies);
  EXPECT_EQ(charges().size(), bodies) << "generated functions";
}

}  // namespace
