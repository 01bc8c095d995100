// Single-instruction conformance: every recorded 65816 vector file runs one
// instruction from its initial state on a flat 16 MiB memory without 16-bit
// hooks and compares registers, packed P, E and the listed memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cpu65816/interp_cpu.h"
#include "interp_cpu_test_bus.h"
#include "support/json_reader.h"

namespace {

// ---- vector states ----------------------------------------------------------------

struct VectorState {
  uint16_t pc, s, a, x, y, d;
  uint8_t p, dbr, pbr, e;
  std::vector<std::pair<uint32_t, uint8_t>> ram;
};

VectorState read_state(const Json& j) {
  VectorState st{};
  st.pc = static_cast<uint16_t>(j.at("pc").number);
  st.s = static_cast<uint16_t>(j.at("s").number);
  st.p = static_cast<uint8_t>(j.at("p").number);
  st.a = static_cast<uint16_t>(j.at("a").number);
  st.x = static_cast<uint16_t>(j.at("x").number);
  st.y = static_cast<uint16_t>(j.at("y").number);
  st.dbr = static_cast<uint8_t>(j.at("dbr").number);
  st.d = static_cast<uint16_t>(j.at("d").number);
  st.pbr = static_cast<uint8_t>(j.at("pbr").number);
  st.e = static_cast<uint8_t>(j.at("e").number);
  for (const Json& pair : j.at("ram").items) {
    if (pair.items.size() != 2) continue;
    st.ram.emplace_back(static_cast<uint32_t>(pair.items[0].number),
                        static_cast<uint8_t>(pair.items[1].number));
  }
  return st;
}

uint8_t byte_at(const VectorState& st, uint32_t addr) {
  for (const auto& [a, v] : st.ram) {
    if (a == addr) return v;
  }
  return 0;
}

// The processor status as the vectors write it: in emulation mode bit 4 is
// written 0 (there is no index-width flag; the break bit exists only on the
// stack), where the record keeps Xf = 1.
uint8_t vector_p(const InterpCpu& c) {
  uint8_t p = interp_cpu_pack_p(&c);
  if (c.E) p &= static_cast<uint8_t>(~0x10);
  return p;
}

// ---- what the interpreter deliberately does differently -------------------------
//
// The one place that lists the deliberate differences from the recorded
// processor. Everything not listed here must match.
//  - Cycle counts and per-cycle bus activity: the interpreter has its own
//    cycle rules (tested separately), so `ncycles` is never compared.
//  - Emulation mode, D low byte 0: the processor wraps direct-page addresses
//    inside the page; the interpreter wraps them at 16 bits only.
//  - Emulation mode: the processor lets the 65816-only stack opcodes run off
//    page 1 inside the instruction; the interpreter keeps every stack access
//    in page 1.
//  - BRK while brk_noop is set is a one-byte no-op by design.
//  - PEA $C2AE also clears Y.

enum DpKind { kNoDp, kDpDirect, kDpPointer, kDpLongPointer };

struct DpUse {
  DpKind kind;
  char index;  // 'X', 'Y' or 0: index added before the access (or pointer read)
};

DpUse direct_page_use(uint8_t op) {
  switch (op & 0x1F) {
    case 0x01: return {kDpPointer, 'X'};  // (dp,X)
    case 0x05: return {kDpDirect, 0};
    case 0x07: return {kDpLongPointer, 0};   // [dp]
    case 0x11: return {kDpPointer, 0};       // (dp),Y
    case 0x12: return {kDpPointer, 0};       // (dp)
    case 0x15: return {kDpDirect, 'X'};
    case 0x17: return {kDpLongPointer, 0};   // [dp],Y
    default: break;
  }
  switch (op) {
    case 0x04: case 0x06: case 0x14: case 0x24: case 0x26: case 0x46: case 0x64: case 0x66:
    case 0x84: case 0x86: case 0xA4: case 0xA6: case 0xC4: case 0xC6: case 0xE4: case 0xE6:
      return {kDpDirect, 0};
    case 0x16: case 0x34: case 0x36: case 0x56: case 0x74: case 0x76: case 0x94: case 0xB4:
    case 0xD6: case 0xF6:
      return {kDpDirect, 'X'};
    case 0x96: case 0xB6:
      return {kDpDirect, 'Y'};
    case 0xD4:
      return {kDpPointer, 0};  // PEI reads a word like a pointer
    default:
      return {kNoDp, 0};
  }
}

// Bytes that the 65816-only stack opcodes push (positive) or pull (negative).
int native_stack_bytes(uint8_t op) {
  switch (op) {
    case 0x0B: return 2;   // PHD
    case 0x2B: return -2;  // PLD
    case 0xF4: return 2;   // PEA
    case 0xD4: return 2;   // PEI
    case 0x62: return 2;   // PER
    case 0x22: return 3;   // JSL
    case 0x6B: return -3;  // RTL
    case 0xFC: return 2;   // JSR (abs,X)
    case 0x02: return 3;   // COP
    default: return 0;
  }
}

const char* deliberate_difference(const VectorState& in, bool brk_noop) {
  const uint32_t pc24 = (static_cast<uint32_t>(in.pbr) << 16) | in.pc;
  const uint8_t op = byte_at(in, pc24);
  const uint8_t operand = byte_at(in, (in.pbr << 16) | static_cast<uint16_t>(in.pc + 1));
  const uint8_t operand2 = byte_at(in, (in.pbr << 16) | static_cast<uint16_t>(in.pc + 2));
  if (op == 0x00 && brk_noop) return "BRK is a no-op while brk_noop is set";
  if (op == 0xF4 && operand == 0xAE && operand2 == 0xC2) return "PEA $C2AE clears Y";
  if (in.e == 1) {
    const DpUse dp = direct_page_use(op);
    if (dp.kind != kNoDp && (in.d & 0xFF) == 0) {
      unsigned span = operand;
      if (dp.index == 'X') span += in.x & 0xFF;
      if (dp.index == 'Y') span += in.y & 0xFF;
      if (dp.kind == kDpPointer) span += 1;
      if (dp.kind == kDpLongPointer) span += 2;
      if (span > 0xFF) return "emulation-mode direct page is not wrapped inside the page";
    }
    const int n = native_stack_bytes(op);
    const unsigned sl = in.s & 0xFF;
    if ((n > 0 && sl < static_cast<unsigned>(n - 1)) ||
        (n < 0 && sl + static_cast<unsigned>(-n) > 0xFF)) {
      return "65816-only stack opcodes stay in page 1 in emulation mode";
    }
  }
  return nullptr;
}

// ---- running one file ---------------------------------------------------------------

constexpr bool kHarnessBrkNoop = false;  // BRK runs as the processor's software interrupt

struct WriteLog {
  TestBus* bus;
  std::set<uint32_t> written;
};

void logged_write(void* user, uint32_t a, uint8_t v) {
  auto* w = static_cast<WriteLog*>(user);
  w->bus->mem[a & 0xFFFFFF] = v;
  w->written.insert(a & 0xFFFFFF);
}

uint8_t logged_read(void* user, uint32_t a) {
  return static_cast<WriteLog*>(user)->bus->mem[a & 0xFFFFFF];
}

std::string hex(unsigned v) {
  std::ostringstream os;
  os << "$" << std::hex << std::uppercase << v;
  return os.str();
}

std::string check_field(const char* name, unsigned got, unsigned want) {
  if (got == want) return "";
  return std::string(" ") + name + "=" + hex(got) + " (want " + hex(want) + ")";
}

std::filesystem::path vector_dir() {
  return std::filesystem::path(TORNIK_TEST_VECTORS_DIR) / "cpu65816";
}

std::vector<std::string> vector_files() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(vector_dir(), ec)) {
    if (entry.path().extension() == ".jsonl") names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class InterpCpuVectors : public ::testing::TestWithParam<std::string> {};

TEST_P(InterpCpuVectors, MatchesRecordedProcessor) {
  std::ifstream in(vector_dir() / GetParam());
  ASSERT_TRUE(in.good()) << GetParam();
  auto bus = std::make_unique<TestBus>();
  WriteLog wlog{bus.get(), {}};
  InterpCpuPtr owner(interp_cpu_create(&wlog, &logged_read, &logged_write));
  ASSERT_NE(owner, nullptr);
  InterpCpu& c = *owner;

  int run = 0, skipped = 0, failed = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    Json doc;
    ASSERT_TRUE(JsonReader(line).parse(&doc)) << GetParam() << ": unreadable line " << line;
    const std::string name = doc.at("name").text;
    const VectorState init = read_state(doc.at("initial"));
    const VectorState want = read_state(doc.at("final"));

    if (deliberate_difference(init, kHarnessBrkNoop) != nullptr) {
      skipped++;
      continue;
    }
    run++;

    for (const auto& [a, v] : init.ram) bus->mem[a & 0xFFFFFF] = v;
    wlog.written.clear();
    c.A = init.a;
    c.X = init.x;
    c.Y = init.y;
    c.SP = init.s;
    c.PC = init.pc;
    c.D = init.d;
    c.PB = init.pbr;
    c.DB = init.dbr;
    c.E = init.e;
    c.N = (init.p >> 7) & 1;
    c.V = (init.p >> 6) & 1;
    c.M = init.e ? 1 : (init.p >> 5) & 1;
    c.Xf = init.e ? 1 : (init.p >> 4) & 1;
    c.Df = (init.p >> 3) & 1;
    c.I = (init.p >> 2) & 1;
    c.Z = (init.p >> 1) & 1;
    c.C = init.p & 1;
    c.irq_wanted = 0;
    c.nmi_wanted = 0;
    c.waiting = 0;
    c.stopped = 0;
    c.brk_noop = kHarnessBrkNoop ? 1 : 0;

    interp_cpu_step(&c);

    std::string diff;
    diff += check_field("pc", c.PC, want.pc);
    diff += check_field("s", c.SP, want.s);
    diff += check_field("p", vector_p(c), want.p);
    diff += check_field("a", c.A, want.a);
    diff += check_field("x", c.X, want.x);
    diff += check_field("y", c.Y, want.y);
    diff += check_field("dbr", c.DB, want.dbr);
    diff += check_field("d", c.D, want.d);
    diff += check_field("pbr", c.PB, want.pbr);
    diff += check_field("e", c.E, want.e);
    std::set<uint32_t> listed;
    for (const auto& [a, v] : want.ram) {
      listed.insert(a & 0xFFFFFF);
      if (bus->mem[a & 0xFFFFFF] != v) {
        diff += " mem[" + hex(a) + "]=" + hex(bus->mem[a & 0xFFFFFF]) + " (want " + hex(v) + ")";
      }
    }
    for (uint32_t a : wlog.written) {
      if (listed.count(a) == 0) diff += " stray write at " + hex(a);
    }
    if (!diff.empty()) {
      failed++;
      ADD_FAILURE() << GetParam() << " vector \"" << name << "\":" << diff;
    }

    // Clear what this vector touched so the next one starts from zeroed memory.
    for (const auto& [a, v] : init.ram) bus->mem[a & 0xFFFFFF] = 0;
    for (uint32_t a : wlog.written) bus->mem[a] = 0;
  }
  EXPECT_GT(run, 0) << GetParam() << ": no vector ran";
  RecordProperty("vectors_run", run);
  RecordProperty("vectors_skipped", skipped);
  EXPECT_EQ(failed, 0) << GetParam() << ": " << failed << " of " << run << " vectors differ";
}

std::string file_test_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string n = info.param;
  n = n.substr(0, n.find(".jsonl"));
  std::replace(n.begin(), n.end(), '.', '_');
  return "op_" + n;
}

INSTANTIATE_TEST_SUITE_P(Files, InterpCpuVectors, ::testing::ValuesIn(vector_files()),
                         file_test_name);

TEST(InterpCpuVectorSet, IsPresent) {
  // Guards against a missing directory silently running nothing.
  EXPECT_GE(vector_files().size(), 85u);
}

TEST(InterpCpuVectorSkips, NameOnlyTheDeliberateDifferences) {
  // A native-mode LDA dp never falls under a skip; the listed ones do.
  VectorState st{};
  st.pc = 0x1000;
  st.ram = {{0x1000, 0xA5}, {0x1001, 0xFF}};
  EXPECT_EQ(deliberate_difference(st, false), nullptr);
  st.e = 1;
  EXPECT_EQ(deliberate_difference(st, false), nullptr);  // one byte at D + $FF stays in page
  st.ram[0].second = 0xB5;  // LDA dp,X
  st.x = 0xF0;
  EXPECT_NE(deliberate_difference(st, false), nullptr);
  st.ram = {{0x1000, 0x00}};
  EXPECT_EQ(deliberate_difference(st, false), nullptr);
  EXPECT_NE(deliberate_difference(st, true), nullptr);
  st.ram = {{0x1000, 0xF4}, {0x1001, 0xAE}, {0x1002, 0xC2}};
  EXPECT_NE(deliberate_difference(st, false), nullptr);
  st.ram[1].second = 0xAF;
  st.e = 0;
  EXPECT_EQ(deliberate_difference(st, false), nullptr);
  st.e = 1;
  st.s = 0x0100;  // PEA at the bottom of page 1
  EXPECT_NE(deliberate_difference(st, false), nullptr);
  st.s = 0x0101;
  EXPECT_EQ(deliberate_difference(st, false), nullptr);
}

}  // namespace
