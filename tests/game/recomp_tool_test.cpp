// The recompiler stops the build, naming the source line and the reason,
// on every instruction or form it cannot carry; and what it writes for a
// routine it can.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/block_cycles.h"
#include "support/cart_image.h"

namespace {

// Holds what one recompiler run left behind: the exit status from std::system, the tool's log and
// the generated bodies.
struct ToolRun {
  int status;
  std::string log;     // standard output and error
  std::string bodies;  // the generated bodies of t.s
};

// Reads in binary mode so the text comes back byte for byte. A file that could not be opened
// yields an empty string, so a run that wrote no bodies shows up as empty bodies rather than as an
// error here.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the recompiler on one source t.s and one list (the directory is the
// root: messages name "t.s" and "list.h").
ToolRun recompile(const std::string& source, const std::string& list) {
  // Each call writes its source and list into the directory as t.s and list.h. Because the tool
  // runs from that directory with --root ., its messages name those two files.
  ScopedTempDir dir;
  std::ofstream(dir.file("t.s")) << source;
  std::ofstream(dir.file("list.h")) << list;
  // The tool paths come from macros that are pasted into the quoted literals, so paths with spaces
  // survive the shell. Standard output and standard error both go to log.txt, which is the only
  // place the refusal messages can be read from.
  const std::string cmd = "cd \"" + dir.path() + "\" && \"" TORNIK_PYTHON "\" \"" TORNIK_RECOMP_TOOL "\"" +
                          " --ca65 \"" TORNIK_CA65 "\" --ld65 \"" TORNIK_LD65 "\" --od65 \"" TORNIK_OD65 "\"" +
                          " --opcodes \"" TORNIK_OPCODES_DEF "\" --list list.h --root . --out out" +
                          " --prefix t --entries e --include x.h --table tab --sources-name src t.s" +
                          " > log.txt 2>&1";
  // Only zero versus nonzero matters to the tests; no particular failure code is expected.
  const int status = std::system(cmd.c_str());
  // The log and the generated bodies are read after the command finishes, whatever its status.
  return ToolRun{status, read_all(dir.file("log.txt")), read_all(dir.file("out/t_t.cpp"))};
}

// The four BODY/NO columns stand for the widths M0X0, M0X1, M1X0 and M1X1 in that order. With BODY
// in the first column, r_TK gets the single body r_TK_M0X0, matching the .a16/.i16 that routine()
// sets.
const char* const one_row = "ROUTINE_ROW(0xC20000, r_TK, BODY, NO, NO, NO)\n";

std::string routine(const std::string& body) {
  return ".p816\n.smart +\n.segment \"AT_C20000\"\n.a16\n.i16\nr_TK:\n" + body;
}

// `message` is matched as a substring of the log, so it may leave out text the tool prints around
// it.
struct RefusalCase {
  const char* name;
  std::string source;
  std::string list;
  std::string message;  // expected in the log
};

// Makes gtest print only the case name instead of dumping the whole struct with its source and
// list.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RecompRefusal : public ::testing::TestWithParam<RefusalCase> {};

// A refusal must both fail the run and name the line and reason. The whole log is printed when the
// message is not found.
TEST_P(RecompRefusal, StopsWithTheLineAndTheReason) {
  const RefusalCase& c = GetParam();
  const ToolRun run = recompile(c.source, c.list);
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.log.find(c.message), std::string::npos) << run.log;
}

// The case names become the test names through the lambda at the end, so each must be unique and
// made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecompRefusal,
    ::testing::Values(
        RefusalCase{"Cop", routine("  nop\n  cop $00\n  rtl\n"), one_row,
                    "t.s:8: error: COP enters the interrupt vector"},
        RefusalCase{"Brk", routine("  brk $00\n"), one_row, "t.s:7: error: BRK enters the interrupt vector"},
        RefusalCase{"Wai", routine("  wai\n  rtl\n"), one_row, "t.s:7: error: WAI waits for an interrupt"},
        RefusalCase{"Stp", routine("  stp\n"), one_row, "t.s:7: error: STP stops the processor"},
        RefusalCase{"PlpWithoutWidths", routine("  php\n  plp\n  rtl\n"), one_row,
                    "t.s:8: error: the widths after PLP are not known"},
        RefusalCase{"ComputedJumpWithoutAnnotation", routine("  jmp ($0050)\n"), one_row,
                    "t.s:7: error: JMP is a computed jump: annotate it with @jump"},
        RefusalCase{"TableOnAnUnindexedJump", routine("  jml [$0050] ; @jump table 3\n"), one_row,
                    "t.s:7: error: @jump table needs an indexed jump"},
        RefusalCase{"ListedTargetNamedTwice", routine("  jml [$0050] ; @jump listed $C21000, $C21000\n"), one_row,
                    "t.s:7: error: @jump listed names a target twice"},
        RefusalCase{"SecondJumpAnnotationThatIsNotAList",
                    routine("; @jump listed $C21000\n  jml [$0050] ; @jump unknown\n"), one_row,
                    "t.s:8: error: one @jump per instruction"},
        RefusalCase{"WidthsTheAssemblerDidNotAssume", routine("  sep #$20\n  .a16\n  lda #$1234\n  rtl\n"),
                    one_row, "t.s:9: error: reached with M1X0, the instruction at $C20002 is 2 bytes long"},
        RefusalCase{"CodeInNoSource", routine("  jmp $9000\n"), one_row,
                    "t.s:7: error: the code at $C29000 is not in any source"},
        RefusalCase{"IntoTheMiddleOfAnInstruction", routine("  bra *+3\n  lda #$1234\n  rtl\n"), one_row,
                    "error: the flow reaches $C20003, which is not the start of an instruction"},
        RefusalCase{"BodyWithoutSource", routine("  rtl\n"),
                    std::string(one_row) + "ROUTINE_ROW(0xC20010, other_TK, NO, NO, BODY, NO)\n",
                    "list.h:2: error: other_TK_M1X0 is marked BODY but no source defines the label other_TK"},
        RefusalCase{"LabelAtAnotherAddress", routine("  nop\nother_TK:\n  rtl\n"),
                    std::string(one_row) + "ROUTINE_ROW(0xC20010, other_TK, BODY, NO, NO, NO)\n",
                    "t.s:8: error: other_TK lies at $C20001, but its row says $C20010"},
        RefusalCase{"XceWithoutClc", routine("  sec\n  nop\n  xce\n  rtl\n"), one_row,
                    "t.s:9: error: XCE is carried only right after CLC"},
        RefusalCase{"PeaC2AE", routine("  pea $C2AE\n  rtl\n"), one_row,
                    "t.s:7: error: PEA $C2AE: the interpreter clears Y there"},
        RefusalCase{"WidthsOfAnUnknownKind", routine("  php\n  plp ; @mx caller\n  rtl\n"), one_row,
                    "t.s:8: error: @mx takes one state, M0X0, M0X1, M1X0 or M1X1, or entry"},
        RefusalCase{"UnknownAnnotation", routine("  rtl ; @fast\n"), one_row,
                    "t.s:7: error: unknown annotation @fast"},
        RefusalCase{"TailOnAPlainInstruction", routine("  nop ; @tail\n  rtl\n"), one_row,
                    "t.s:7: error: @tail belongs on a jump or branch"},
        RefusalCase{"InsideNamesNoRoutine", routine("  bra r_TK ; @inside q_TK\n"), one_row,
                    "t.s:7: error: @inside names q_TK, which is no routine of the list"},
        RefusalCase{"CodeOutsideAnAddressSegment", ".p816\n.segment \"CODE\"\nr_TK:\n  rtl\n", one_row,
                    "t.s: code or data in segment \"CODE\""},
        RefusalCase{"AssemblerError", routine("  lda ($1234),y\n"), one_row, "ca65 t.s failed"},
        RefusalCase{"LeaveIfOnAJump", routine("  bra r_TK ; @leave_if $0300 = 1 to $C21000\n"), one_row,
                    "t.s:7: error: @leave_if belongs on an instruction the code goes on from in sequence"},
        RefusalCase{"LeaveIfWithoutTarget", routine("  lda $0300 ; @leave_if $0300 = 1\n  rtl\n"), one_row,
                    "t.s:7: error: @leave_if ends with \"to <target>\""},
        RefusalCase{"LeaveIfConditionNotAComparison", routine("  lda $0300 ; @leave_if $0300 to $C21000\n  rtl\n"),
                    one_row, "t.s:7: error: @leave_if takes \"<word> = <value>\" conditions"},
        RefusalCase{"LeaveIfUnknownName", routine("  lda $0300 ; @leave_if nowhere = 1 to $C21000\n  rtl\n"),
                    one_row, "t.s:7: error: @leave_if names nowhere, which t.s does not define"},
        RefusalCase{"LeaveIfWideValue", routine("  lda $0300 ; @leave_if $0300 = $12345 to $C21000\n  rtl\n"),
                    one_row, "t.s:7: error: @leave_if compares 16-bit words"},
        RefusalCase{"LeaveIfIntoTheRoutine", routine("  lda $0300 ; @leave_if $0300 = 1 to $C20003\n  rtl\n"),
                    one_row, "t.s:7: error: the target of @leave_if, $C20003, lies inside the routine"},
        RefusalCase{"TwoLeaveIfs", routine("  ; @leave_if $0300 = 1 to $C21000\n  lda $0300 ; @leave_if $0302 = 1 to "
                                           "$C21000\n  rtl\n"),
                    one_row, "error: one @leave_if per instruction"},
        RefusalCase{"UnsortedList", routine("  rtl\n"),
                    "ROUTINE_ROW(0xC20010, a_TK, NO, NO, NO, NO)\nROUTINE_ROW(0xC20000, r_TK, BODY, NO, NO, NO)\n",
                    "list.h:2: error: rows must be sorted by ascending pc24"}),
    [](const ::testing::TestParamInfo<RefusalCase>& p) { return std::string(p.param.name); });

// The addresses follow from the instruction lengths: LDA dp at $C20000 (2 bytes), BEQ at $C20002
// (2), INC A at $C20004 (1), RTL at $C20005. The first block charges 6 cycles, 4 for the 16-bit
// LDA dp and 2 for the BEQ not taken. The branch target starts its own block labelled b_C20005,
// charged 6 for the RTL.
TEST(Recomp, WritesOneStatementPerInstructionWithItsSourceLine) {
  const ToolRun run = recompile(routine("  lda $40\n  beq @done\n  inc a\n@done:\n  rtl\n"), one_row);
  ASSERT_EQ(run.status, 0) << run.log;
  EXPECT_NE(run.bodies.find("int r_TK_M0X0(CpuState* c) {"), std::string::npos) << run.bodies;
  EXPECT_NE(run.bodies.find("ROUTINE(0xC20000);"), std::string::npos) << run.bodies;
  EXPECT_NE(run.bodies.find("GAME_BLOCK(0xC20000, 6);"), std::string::npos) << run.bodies;  // LDA dp 4, BEQ 2
  EXPECT_NE(run.bodies.find("lda(rf, at_dp(rf, 0x40));"), std::string::npos) << run.bodies;
  EXPECT_NE(run.bodies.find("// $C2:0000  lda $40  [t.s:7]"), std::string::npos) << run.bodies;
  EXPECT_NE(run.bodies.find("BEQ(b_C20005);"), std::string::npos) << run.bodies;
  EXPECT_NE(run.bodies.find("b_C20005:\n  GAME_BLOCK(0xC20005, 6);"), std::string::npos) << run.bodies;
  EXPECT_NE(run.bodies.find("RTL(0xC20005);"), std::string::npos) << run.bodies;
}

// @leave_if: after its instruction the body reads the words in the order
// written and, where every one holds its value, leaves for the target as a
// taken branch out of the block does; names are the source's constants.
TEST(Recomp, LeaveIfAddsItsCheckAfterItsInstruction) {
  // The "a:" prefix forces absolute indexed addressing, so the first word is read with at_abs_x.
  // `flag` is a constant defined after its use; the condition resolves it to $0304, and its value
  // 0 is written out as 0x0000.
  const ToolRun run = recompile(routine("  lda $40\n  beq @done\n"
                                        "  inc a ; @leave_if a:$0302,x = $1234 and flag = 0 to $C21000\n"
                                        "@done:\n  rtl\nflag = $0304\n"),
                                one_row);
  ASSERT_EQ(run.status, 0) << run.log;
  // The first INC A in the output marks where the check has to begin.
  const std::string check =
      "  inc_a(rf);";
  const size_t inc = run.bodies.find(check);
  ASSERT_NE(inc, std::string::npos) << run.bodies;
  // Every position below is measured within this tail, so each one falling after the INC A is part
  // of what is tested.
  const std::string after = run.bodies.substr(inc);
  const size_t word_0 = after.find("const uint16_t word_0 = rd16(rf, at_abs_x(rf, 0x0302));");
  const size_t word_1 = after.find("const uint16_t word_1 = rd16(rf, at_abs(rf, 0x0304));");
  // The third argument is the pc24 of the annotated INC A, $C20004, the instruction the body
  // leaves from.
  const size_t leave = after.find("BRANCH_OUT(word_0 == 0x1234 && word_1 == 0x0000, code_at(0xC21000), 0xC20004);");
  const size_t next = after.find("b_C20005:");
  ASSERT_NE(word_0, std::string::npos) << run.bodies;
  ASSERT_NE(word_1, std::string::npos) << run.bodies;
  ASSERT_NE(leave, std::string::npos) << run.bodies;
  EXPECT_LT(word_0, word_1);
  EXPECT_LT(word_1, leave);
  EXPECT_LT(leave, next);
  // The block holding INC A still charges only the INC A's 2 cycles; reading the words adds none.
  EXPECT_NE(run.bodies.find("GAME_BLOCK(0xC20004, 2);"), std::string::npos) << "the check charges nothing";
}

// @mx entry: a PLP that pulls the P its routine pushed at entry restores the
// entry widths, in each variant: callers go on with the widths they called in.
TEST(Recomp, PlpRestoringTheEntryWidthsReturnsThemToEachCaller) {
  // The layout is r_TK at $C20000 (JSR 3 bytes, LDA #$12 2 bytes at $C20003, RTL), wide_TK at
  // $C20006 (JSR, LDA #$1234 3 bytes at $C20009, RTL) and callee_TK at $C2000D. These addresses
  // are what the rows below give.
  const std::string source =
      ".p816\n.smart +\n.segment \"AT_C20000\"\n"
      ".a8\n.i16\n"
      "r_TK:\n"
      "  jsr .loword(callee_TK)\n"
      "  lda #$12\n"                    // 8-bit: the callee returns with M1X0
      "  rtl\n"
      ".a16\n"
      "wide_TK:\n"
      "  jsr .loword(callee_TK)\n"
      "  lda #$1234\n"                  // 16-bit: the callee returns with M0X0
      "  rtl\n"
      "callee_TK:\n"
      "  php\n"
      "  rep #$30\n"
      "  plp ; @mx entry\n"
      "  rts\n";
  // callee_TK has an M0X0 body and an M1X0 body, one for each caller's width. r_TK is listed only
  // as M1X0 and wide_TK only as M0X0.
  const std::string list =
      "ROUTINE_ROW(0xC20000, r_TK, NO, NO, BODY, NO)\n"
      "ROUTINE_ROW(0xC20006, wide_TK, BODY, NO, NO, NO)\n"
      "ROUTINE_ROW(0xC2000D, callee_TK, BODY, NO, BODY, NO)\n";
  const ToolRun run = recompile(source, list);
  ASSERT_EQ(run.status, 0) << run.log;
  EXPECT_NE(run.bodies.find("lda_imm(rf, 0x12);"), std::string::npos) << run.bodies;
  EXPECT_NE(run.bodies.find("lda_imm(rf, 0x1234);"), std::string::npos) << run.bodies;
  // A fixed state in its place sends one of the callers on with the wrong widths.
  std::string fixed = source;
  // 9 is the length of "@mx entry". With M0X0 fixed after the PLP, r_TK continues at $C20003 with
  // a 16-bit accumulator and needs a 3-byte LDA where the assembler made a 2-byte one, so the
  // build must stop with exactly that message.
  fixed.replace(fixed.find("@mx entry"), 9, "@mx M0X0");
  const ToolRun wrong = recompile(fixed, list);
  EXPECT_NE(wrong.status, 0);
  EXPECT_NE(wrong.log.find("reached with M0X0, the instruction at $C20003 is 3 bytes long"), std::string::npos)
      << wrong.log;
}

// A branch into another routine's entry that stays inside the routine named
// by its @inside and leaves, as a tail jump, the routine that shares the code.
TEST(Recomp, InsideHoldsOnlyInTheRoutinesItNames) {
  // The layout is r_TK at $C20000 (LDA dp, 2 bytes), s_TK at $C20002 (BEQ, 2 bytes), INC A at
  // $C20004 and t_TK at $C20005. The branch to t_TK therefore stays inside r_TK but leaves s_TK.
  const std::string source = routine(
      "  lda $40\n"
      "s_TK:\n"
      "  beq t_TK ; @inside r_TK\n"
      "  inc a\n"
      "t_TK:\n"
      "  rtl\n");
  const ToolRun run = recompile(source, std::string(one_row) +
                                            "ROUTINE_ROW(0xC20002, s_TK, BODY, NO, NO, NO)\n"
                                            "ROUTINE_ROW(0xC20005, t_TK, BODY, NO, NO, NO)\n");
  ASSERT_EQ(run.status, 0) << run.log;
  // Each body is cut out as the text from its own header to the next one, which only works because
  // the headers appear in the order r, s, t, as asserted below.
  const size_t r = run.bodies.find("int r_TK_M0X0(CpuState* c) {");
  const size_t s = run.bodies.find("int s_TK_M0X0(CpuState* c) {");
  const size_t t = run.bodies.find("int t_TK_M0X0(CpuState* c) {");
  ASSERT_NE(r, std::string::npos) << run.bodies;
  ASSERT_NE(s, std::string::npos) << run.bodies;
  ASSERT_NE(t, std::string::npos) << run.bodies;
  ASSERT_LT(r, s);
  ASSERT_LT(s, t);
  const std::string r_body = run.bodies.substr(r, s - r);
  const std::string s_body = run.bodies.substr(s, t - s);
  EXPECT_NE(r_body.find("BEQ(b_C20005);"), std::string::npos) << r_body;
  EXPECT_EQ(r_body.find("BRANCH_OUT"), std::string::npos) << r_body;
  EXPECT_NE(s_body.find("BRANCH_OUT("), std::string::npos) << s_body;
  // "e::" comes from --entries e: in s_TK the tail jump goes to t_TK's entry rather than to a
  // label of its own.
  EXPECT_NE(s_body.find("e::t_TK"), std::string::npos) << s_body;
}

// A listed jump's targets may go on over several lines above it; they make
// one list, and each target is found in the slot table of the body.
TEST(Recomp, ListedJumpOverSeveralLinesIsOneList) {
  // Two comment lines above the JML carry three targets between them. All three must reach one
  // hashed dispatch through one slot table.
  const ToolRun run = recompile(routine("; @jump listed $C21000 $C21004\n; @jump listed $C21008\n  jml [$0050]\n"),
                                one_row);
  ASSERT_EQ(run.status, 0) << run.log;
  EXPECT_NE(run.bodies.find("JUMP_HASHED(target, targets,"), std::string::npos) << run.bodies;
  for (const char* target : {"code_at(0xC21000)", "code_at(0xC21004)", "code_at(0xC21008)"})
    EXPECT_NE(run.bodies.find(target), std::string::npos) << target << "\n" << run.bodies;
}

// ---- a faulty cycle rule against the count made apart from the recompiler ----

struct ImageSegment {
  // `path` is the source file as the segment header names it, relative to the root. The area is
  // later taken from this path.
  uint32_t pc24;
  std::vector<uint8_t> bytes;
  std::string path;
};

// `cycles` is the static charge the recompiler wrote for the block. `end` is its end address,
// which is handed unchanged to the independent count.
struct ImageBlock {
  std::string routine;
  uint32_t pc24;
  uint8_t m, x;
  uint32_t cycles;
  uint32_t end;
};

// The segments and blocks of a RecompImage as the recompiler writes them:
// "// AT_<pc24> of <file>" opens a segment whose lines of "0x.." bytes end at
// "};"; a block is one line {"<routine>", 0x<pc24>, <m>, <x>, <cycles>, 0x<end>},.
void read_image(const std::string& text, std::vector<ImageSegment>& segments, std::vector<ImageBlock>& blocks) {
  // Lines matching none of the three forms are skipped. The segment pointer is taken only after
  // its push_back and is dropped at "};", so a later push_back cannot leave it dangling while in
  // use.
  std::istringstream in(text);
  std::string line;
  ImageSegment* open = nullptr;
  while (std::getline(in, line)) {
    unsigned pc24 = 0;
    unsigned end = 0;
    unsigned m = 0;
    unsigned x = 0;
    unsigned cycles = 0;
    char name[256];
    char rest = 0;
    // Block lines may be indented. Their scan starts at the first non-blank character.
    const size_t text_at = line.find_first_not_of(" \t");
    // Exactly 2 conversions means nothing follows the path. A trailing character, even a space,
    // would be read into `rest` and make 3, and the line is then ignored.
    if (std::sscanf(line.c_str(), "// AT_%6X of %255s%c", &pc24, name, &rest) == 2) {
      segments.push_back(ImageSegment{pc24, {}, name});
      open = &segments.back();
    } else if (open != nullptr && line == "};") {
      open = nullptr;
    } else if (open != nullptr && line.rfind("    0x", 0) == 0) {
      for (size_t at = line.find("0x"); at != std::string::npos; at = line.find("0x", at + 2)) {
        unsigned v = 0;
        if (std::sscanf(line.c_str() + at, "0x%2X", &v) == 1) open->bytes.push_back(static_cast<uint8_t>(v));
      }
    } else if (text_at != std::string::npos &&
               std::sscanf(line.c_str() + text_at, "{\"%255[A-Za-z0-9_]\", 0x%6X, %u, %u, %u, 0x%6X}%c", name, &pc24, &m,
                           &x, &cycles, &end, &rest) == 7 &&
               rest == ',' && m <= 1 && x <= 1) {
      blocks.push_back(ImageBlock{name, pc24, static_cast<uint8_t>(m), static_cast<uint8_t>(x), cycles, end});
    }
  }
}

// The whole game recompiled with one cycle more for every abs,X instruction
// (a cycle rule of the recompiler made faulty from outside it): the count
// of support/block_cycles.h differs from the charge of exactly the blocks
// that hold such instructions, by their number, in the routines of every
// area that has them (the title and sound routines have none), the in-game
// and stage routines, which no block table of the tests pins, among them;
// every other block agrees.
TEST(Recomp, ACycleRuleFaultIsCaughtInEveryArea) {
  // The wrapper adds the tool's directory to Python's path and replaces isa.Instr.static_cycles
  // before importing recomp, so every charge recomp computes sees the extra cycle for abs_x.
  // Bytecode writing is turned off so no cache files are written next to the tool.
  ScopedTempDir dir;
  const std::string tool = TORNIK_RECOMP_TOOL;
  std::ofstream(dir.file("faulty.py"))
      << "import sys\n"
         "sys.dont_write_bytecode = True\n"
         "sys.path.insert(0, '" << tool.substr(0, tool.rfind('/')) << "')\n"
         "import isa\n"
         "charge = isa.Instr.static_cycles\n"
         "isa.Instr.static_cycles = lambda self: charge(self) + (1 if self.mode == 'abs_x' else 0)\n"
         "import recomp\n"
         "sys.exit(recomp.main(sys.argv[1:]))\n";
  // Sources are collected one directory level under game, each area being a directory there. They
  // are sorted so that the command and its output keep the same order from run to run.
  const std::string game = std::string(TORNIK_SOURCE_DIR) + "/game";
  std::vector<std::string> sources;
  for (const auto& area : std::filesystem::directory_iterator(game)) {
    if (!area.is_directory()) continue;
    for (const auto& f : std::filesystem::directory_iterator(area.path()))
      if (f.path().extension() == ".s") sources.push_back(f.path().string());
  }
  std::sort(sources.begin(), sources.end());
  ASSERT_FALSE(sources.empty());
  std::string cmd = "cd \"" + dir.path() + "\" && \"" TORNIK_PYTHON "\" faulty.py" +
                    " --ca65 \"" TORNIK_CA65 "\" --ld65 \"" TORNIK_LD65 "\" --od65 \"" TORNIK_OD65 "\"" +
                    " --opcodes \"" TORNIK_OPCODES_DEF "\" --list \"" + game + "/routine_list.h\"" +
                    " --root \"" TORNIK_SOURCE_DIR "\" --out out --prefix game --entries entry" +
                    " --include game/routines.h --table routine_table --sources-name routine_sources" +
                    " -I \"" + game + "\"";
  for (const std::string& s : sources) cmd += " \"" + s + "\"";
  cmd += " > log.txt 2>&1";
  // The faulty rule changes only the cycle counts, so the build must still succeed. If it fails,
  // the log is printed.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << read_all(dir.file("log.txt"));

  std::vector<ImageSegment> segments;
  std::vector<ImageBlock> blocks;
  read_image(read_all(dir.file("out/game_image.cpp")), segments, blocks);
  ASSERT_FALSE(segments.empty());
  ASSERT_FALSE(blocks.empty());
  // This is a linear search over the segments. Comparing the offset against the size keeps an
  // address just past a segment out of it.
  const auto segment_of = [&](uint32_t pc24) -> const ImageSegment* {
    for (const ImageSegment& s : segments)
      if (pc24 >= s.pc24 && pc24 - s.pc24 < s.bytes.size()) return &s;
    return nullptr;
  };
  // Returns -1 for an address no segment holds, which lets the counter tell a missing byte from a
  // real one.
  const auto byte = [&](uint32_t pc24) {
    const ImageSegment* s = segment_of(pc24);
    return s == nullptr ? -1 : s->bytes[pc24 - s->pc24];
  };
  std::set<std::string> caught;        // bodies whose charge the count disputes
  std::map<std::string, int> areas;    // game/<area>: bodies caught
  size_t agreeing = 0;
  for (const ImageBlock& b : blocks) {
    // The count is made from the image bytes by support/block_cycles.h, independently of the
    // recompiler. It fails if the bytes cannot be decoded between pc24 and end.
    const BlockCount n = count_block_cycles(byte, b.pc24, b.m, b.x, b.end);
    ASSERT_TRUE(n.ok) << b.routine << ": " << n.problem;
    // Counts the block's instructions in abs,X mode. A block with two of them that the counter
    // puts at 20 cycles must be charged 22 in the image.
    const uint32_t indexed = static_cast<uint32_t>(std::count_if(
        n.instructions.begin(), n.instructions.end(),
        [](const CountedInstruction& i) { return std::string(i.mode) == "abs,X"; }));
    EXPECT_EQ(b.cycles, n.cycles + indexed) << b.routine << " block $" << std::hex << b.pc24;
    // When the expectation above holds, agreement means the block has no abs,X instruction.
    if (b.cycles == n.cycles) {
      ++agreeing;
      continue;
    }
    // A body is counted toward its area only the first time one of its blocks disagrees, so an
    // area's number is a count of bodies, not of blocks.
    if (caught.insert(b.routine).second) {
      const ImageSegment* s = segment_of(b.pc24);
      ASSERT_NE(s, nullptr);
      // Keeps the path up to its second slash: "game/objects/x.s" gives "game/objects".
      const std::string area = s->path.substr(0, s->path.find('/', s->path.find('/') + 1));
      ++areas[area];
    }
  }
  // At least one block without abs,X must show that the fault leaves all other charges alone.
  EXPECT_GT(agreeing, 0u);
  // operator[] yields 0 for an area that never appeared, so an area with no caught body fails
  // here.
  for (const char* area : {"game/ingame", "game/stage", "game/boot_gfx", "game/objects"})
    EXPECT_GT(areas[area], 0) << area;
  // These two bodies are each expected among the disputed ones.
  for (const char* body : {"add_to_score_if_allowed_TK_M0X0", "sub_C407C9_TK_M1X0"})
    EXPECT_EQ(caught.count(body), 1u) << body;
}

}  // namespace
