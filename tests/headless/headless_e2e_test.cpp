// End-to-end runs of the test-only tornik_headless builds on the synthetic
// cartridges: each case starts the program as its own process in its own
// temporary directory and checks its exit code, output and files.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/sha256.h"
#include "headless/headless.h"
#include "support/cart_image.h"

namespace {

const char* const lit_program = TORNIK_HEADLESS_LIT;
const char* const dark_program = TORNIK_HEADLESS_DARK;
const char* const lit_image = TORNIK_SYNTHETIC_LIT_IMAGE;
const char* const dark_image = TORNIK_SYNTHETIC_DARK_IMAGE;

// Variables that would change a run; each case sets only what it needs.
const char* const run_variables[] = {
    "TORNIK_FRAME_TRACE",       "TORNIK_BENCHMARK",         "TORNIK_BENCHMARK_START", "TORNIK_SCHED_TRACE",
    "QUORIX_WRAM_TRACE_FILE",   "QUORIX_APURAM_TRACE_FILE", "QUORIX_DSPREG_TRACE_FILE", "QUORIX_DSPOUT",
    "QUORIX_FPS",               "QUORIX_TIER2_MANIFEST",    "QUORIX_TIER2_JOURNAL",   "QUORIX_TIER2_VERBOSE",
    "QUORIX_MSU1",              "QUORIX_AUDIO_STATS",       "QUORIX_PPU_HEARTBEAT",   "QUORIX_DMA_LOG",
    "QUORIX_INTERP_TRACE",      "QUORIX_LAYER_MASK",
};

using Env = std::vector<std::pair<std::string, std::string>>;

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

struct RunResult {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs `program` with `args` in `dir` (its working directory), the run
// variables cleared and `env` set; standard output and error are kept.
RunResult run_in(const ScopedTempDir& dir, const char* program, const std::vector<std::string>& args,
           const Env& env = {}) {
  std::string cmd = "cd " + quoted(dir.path()) + " && env";
  for (const char* v : run_variables) cmd += std::string(" -u ") + v;
  for (const auto& [name, value] : env) cmd += " " + quoted(name + "=" + value);
  cmd += " " + quoted(program);
  for (const std::string& a : args) cmd += " " + quoted(a);
  cmd += " >stdout.txt 2>stderr.txt";
  RunResult r;
  const int status = std::system(cmd.c_str());
  if (status != -1 && WIFEXITED(status)) r.code = WEXITSTATUS(status);
  r.out = read_text(dir.file("stdout.txt"));
  r.err = read_text(dir.file("stderr.txt"));
  return r;
}

const std::regex summary_line(
    R"(frames=(\d+) snes_frames=(\d+) resume_pc=\$[0-9a-f]{6} lle_result=(-?\d+) lit_frames=(\d+) )"
    R"(audio_active_frames=(\d+) nmi=([01]) inidisp=\$([0-9a-f]{2}) bgmode=\$[0-9a-f]{2} main=\$[0-9a-f]{2})");

struct Report {
  std::smatch summary;
  std::string summary_text;
  std::string frame_sha256;
  std::string wram_sha256;
  std::vector<std::string> rest;  // lines after the digests
};

// Splits a run's standard output into the summary, the two digests and what follows.
bool parse_report(const std::string& out, Report* r) {
  std::vector<std::string> lines = lines_of(out);
  if (lines.size() < 3) return false;
  r->summary_text = lines[0];
  if (!std::regex_match(r->summary_text, r->summary, summary_line)) return false;
  const std::regex digest("(frame|wram)_sha256=([0-9a-f]{64})");
  std::smatch m;
  if (!std::regex_match(lines[1], m, digest) || m[1] != "frame") return false;
  r->frame_sha256 = m[2];
  if (!std::regex_match(lines[2], m, digest) || m[1] != "wram") return false;
  r->wram_sha256 = m[2];
  r->rest.assign(lines.begin() + 3, lines.end());
  return true;
}

// ---- refusals: exit codes and messages ----

struct RefusalCase {
  const char* name;
  bool dark;
  std::vector<std::string> args;  // "@lit"/"@dark" stand for the image paths, "@dir" for the run's directory
  int code;
  std::string err;  // with "@..." replaced the same way
};

// Test names show the case's name, not its bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

std::string expand(std::string s, const ScopedTempDir& dir) {
  const std::pair<const char*, std::string> names[] = {{"@lit", lit_image}, {"@dark", dark_image}, {"@dir", dir.path()}};
  for (const auto& [key, value] : names)
    for (size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, std::strlen(key), value);
  return s;
}

class HeadlessRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(HeadlessRefusal, ExitCodeAndMessage) {
  const RefusalCase& c = GetParam();
  ScopedTempDir dir;
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(expand(a, dir));
  const RunResult r = run_in(dir, c.dark ? dark_program : lit_program, args);
  EXPECT_EQ(r.code, c.code) << r.err;
  EXPECT_EQ(r.err, expand(c.err, dir));
  if (c.code == headless_exit_picture) {
    Report report;
    EXPECT_TRUE(parse_report(r.out, &report)) << r.out;  // the run itself went through
  } else {
    EXPECT_EQ(r.out, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeadlessRefusal,
    ::testing::Values(
        RefusalCase{"NoArgument", false, {}, 2,
                    "usage: tornik_headless <Voror Tornik (USA).sfc> [frames] [frame.ppm] [input-frame] "
                    "[input-mask]\n"},
        RefusalCase{"ZeroFrames", false, {"@lit", "0"}, 2, "invalid frame count\n"},
        RefusalCase{"TooManyFrames", false, {"@lit", "1000001"}, 2, "invalid frame count\n"},
        RefusalCase{"UnparsableFrames", false, {"@lit", "ten"}, 2, "invalid frame count\n"},
        RefusalCase{"BadInputFrame", false, {"@lit", "5", "f.ppm", "two"}, 2, "invalid input frame\n"},
        RefusalCase{"NegativeInputFrame", false, {"@lit", "5", "f.ppm", "-1"}, 2, "invalid input frame\n"},
        RefusalCase{"BadInputMask", false, {"@lit", "5", "f.ppm", "1", "0xZZ"}, 2, "invalid input mask\n"},
        RefusalCase{"MissingImage", false, {"@dir/missing.sfc", "5"}, 3,
                    "unable to open ROM: @dir/missing.sfc\n"},
        RefusalCase{"WrongImage", false, {"@dark", "5"}, 3,
                    "unsupported ROM; expected Voror Tornik (USA): @dark\n"},
        RefusalCase{"UnwritablePicture", false, {"@lit", "3", "@dir/no/such/dir/f.ppm"}, 6,
                    "unable to write frame: @dir/no/such/dir/f.ppm\n"}),
    [](const ::testing::TestParamInfo<RefusalCase>& p) { return std::string(p.param.name); });

// ---- runs ----

// SHA-256 of a PPM's pixels put back into the frame-buffer layout (bytes
// blue, green, red, 0 per pixel).
std::string ppm_frame_digest(const std::string& ppm) {
  const std::string header = "P6\n256 224\n255\n";
  if (ppm.size() != header.size() + 256 * 224 * 3 || ppm.compare(0, header.size(), header) != 0) return "";
  std::vector<uint8_t> frame(headless_frame_bytes, 0);
  for (size_t i = 0; i < 256 * 224; ++i) {
    const size_t p = header.size() + i * 3;
    frame[i * 4 + 0] = static_cast<uint8_t>(ppm[p + 2]);
    frame[i * 4 + 1] = static_cast<uint8_t>(ppm[p + 1]);
    frame[i * 4 + 2] = static_cast<uint8_t>(ppm[p + 0]);
  }
  char hex[65];
  headless_digest_hex(frame.data(), frame.size(), hex);
  return hex;
}

TEST(HeadlessRun, LitCartridgeRunsAndReports) {
  ScopedTempDir dir;
  const RunResult r = run_in(dir, lit_program, {lit_image, "30", "frame.ppm"});
  ASSERT_EQ(r.code, 0) << r.err;
  Report rep;
  ASSERT_TRUE(parse_report(r.out, &rep)) << r.out;
  EXPECT_EQ(rep.summary[1], "30");
  EXPECT_EQ(rep.summary[2], "30");
  EXPECT_EQ(rep.summary[3], "1");      // lle_result: the main program never bailed
  EXPECT_EQ(rep.summary[4], "30");     // every frame lit: the screen comes on in frame 0
  EXPECT_GT(std::stoi(rep.summary[5]), 0) << "no frame had sound";
  EXPECT_EQ(rep.summary[6], "1");      // NMI enabled
  EXPECT_EQ(rep.summary[7], "0f");     // INIDISP
  EXPECT_TRUE(rep.rest.empty());       // no benchmark line
  EXPECT_EQ(r.err, "");
  // The picture is the digested frame.
  EXPECT_EQ(ppm_frame_digest(read_text(dir.file("frame.ppm"))), rep.frame_sha256);
  // The exit handler wrote the coverage manifest into the working directory.
  bool manifest = false;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (name.rfind("tier2_voror_tornik_", 0) == 0 && name.size() > 5 && name.substr(name.size() - 5) == ".json")
      manifest = read_text(e.path().string()).find("quorix tier2 coverage v1") != std::string::npos;
  }
  EXPECT_TRUE(manifest);
}

TEST(HeadlessRun, DarkCartridgeExitsSevenWithItsReport) {
  ScopedTempDir dir;
  const RunResult r = run_in(dir, dark_program, {dark_image, "8"});
  EXPECT_EQ(r.code, 7) << r.err;
  Report rep;
  ASSERT_TRUE(parse_report(r.out, &rep)) << r.out;
  EXPECT_EQ(rep.summary[4], "0");
  EXPECT_EQ(rep.summary[7], "80");
  // A blank frame: 229376 zero bytes.
  std::vector<uint8_t> zero(headless_frame_bytes, 0);
  char hex[65];
  headless_digest_hex(zero.data(), zero.size(), hex);
  EXPECT_EQ(rep.frame_sha256, hex);
}

TEST(HeadlessRun, IdenticalRunsGiveIdenticalReports) {
  ScopedTempDir a, b;
  const RunResult ra = run_in(a, lit_program, {lit_image, "20", "f.ppm", "7", "0x80"});
  const RunResult rb = run_in(b, lit_program, {lit_image, "20", "f.ppm", "7", "0x80"});
  ASSERT_EQ(ra.code, 0) << ra.err;
  EXPECT_EQ(ra.out, rb.out);
  EXPECT_EQ(read_text(a.file("f.ppm")), read_text(b.file("f.ppm")));
}

// The "[frame]" lines of a run, by frame index.
std::vector<std::smatch> frame_lines(const std::vector<std::string>& lines) {
  static const std::regex frame_line(
      R"(\[frame\] (\d+) pc=\$[0-9a-f]{6} master=(\d+) S=[0-9a-f]{4} A=[0-9a-f]{4} X=[0-9a-f]{4} )"
      R"(Y=[0-9a-f]{4} D=[0-9a-f]{4} DB=[0-9a-f]{2} M=[01] Xf=[01] fcount=([0-9a-f]{4}) flags=([0-9a-f]{4}) )"
      R"(display=([0-9a-f]{2}) handler=([0-9a-f]{6}))");
  std::vector<std::smatch> out;
  for (const std::string& l : lines) {
    std::smatch m;
    if (std::regex_match(l, m, frame_line)) out.push_back(m);
  }
  return out;
}

TEST(HeadlessRun, InputMaskReachesTheGameOnlyOnItsFrame) {
  ScopedTempDir dir;
  // Start (bit 3) on frame 5: JOY1 reads it bit-reversed, as $1000.
  const RunResult r = run_in(dir, lit_program, {lit_image, "10", "f.ppm", "5", "0x8"}, {{"TORNIK_FRAME_TRACE", "1"}});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<std::string> err_lines = lines_of(r.err);
  ASSERT_EQ(err_lines.size(), 10u) << r.err;
  // Lines are kept as strings so the matches stay valid.
  const std::vector<std::smatch> frames = frame_lines(err_lines);
  ASSERT_EQ(frames.size(), 10u) << r.err;
  for (int j = 0; j < 10; ++j) {
    const std::smatch& m = frames[j];
    EXPECT_EQ(std::stoi(m[1]), j);
    EXPECT_EQ(m[4], j == 5 ? "1000" : "0000") << err_lines[j];
    // One NMI a frame from frame 1 on, each counting in work RAM.
    EXPECT_EQ(std::stoi(m[3].str(), nullptr, 16), j) << err_lines[j];
    EXPECT_EQ(m[5], "0f");
    EXPECT_EQ(m[6], "563412");
    // Frames end on their deadlines, 357368 master cycles apart (a slice
    // that stops at the deadline may finish its last instruction past it).
    if (j > 0) {
      const long long step = static_cast<long long>(std::stoull(m[2]) - std::stoull(frames[j - 1][2]));
      EXPECT_NEAR(static_cast<double>(step), 357368.0, 64.0) << err_lines[j];
    }
  }

  // The pressed frame leaves its mark in work RAM; the same run without it does not.
  ScopedTempDir plain;
  const RunResult without = run_in(plain, lit_program, {lit_image, "10", "f.ppm"});
  Report with_rep, without_rep;
  ASSERT_TRUE(parse_report(r.out, &with_rep));
  ASSERT_TRUE(parse_report(without.out, &without_rep));
  EXPECT_NE(with_rep.wram_sha256, without_rep.wram_sha256);
  EXPECT_EQ(with_rep.frame_sha256, without_rep.frame_sha256);
}

TEST(HeadlessRun, OppositeDirectionsCancel) {
  // Up+Down (bits 4 and 5) alone reach the game as no button; with A (bit 8) only A remains.
  ScopedTempDir a, b;
  const RunResult ra = run_in(a, lit_program, {lit_image, "4", "f.ppm", "2", "0x30"}, {{"TORNIK_FRAME_TRACE", "1"}});
  const RunResult rb = run_in(b, lit_program, {lit_image, "4", "f.ppm", "2", "0x130"}, {{"TORNIK_FRAME_TRACE", "1"}});
  const std::vector<std::string> la = lines_of(ra.err), lb = lines_of(rb.err);
  const std::vector<std::smatch> fa = frame_lines(la), fb = frame_lines(lb);
  ASSERT_EQ(fa.size(), 4u) << ra.err;
  ASSERT_EQ(fb.size(), 4u) << rb.err;
  EXPECT_EQ(fa[2][4], "0000");
  EXPECT_EQ(fb[2][4], "0080");  // A (bit 8) bit-reversed into JOY1L bit 7
}

std::smatch benchmark_match(const std::vector<std::string>& rest, bool* found, std::string* line) {
  static const std::regex bench(
      R"(benchmark_frames=(\d+) wall_seconds=\d+\.\d{6} throughput_fps=(\d+\.\d{3}) average_work_ms=\d+\.\d{3} )"
      R"(max_work_ms=\d+\.\d{3} deadline_misses=(\d+) video_intervals=(\d+) changed_frames=(\d+) )"
      R"(changed_rate_hz=\d+\.\d{3})");
  std::smatch m;
  *found = rest.size() == 1 && std::regex_match(rest[0], m, bench);
  if (!rest.empty()) *line = rest[0];
  return m;
}

TEST(HeadlessRun, BenchmarkLineCountsTheTimedFrames) {
  ScopedTempDir dir;
  const RunResult r = run_in(dir, lit_program, {lit_image, "12", "f.ppm"},
                       {{"TORNIK_BENCHMARK", "1"}, {"TORNIK_BENCHMARK_START", "4"}});
  ASSERT_EQ(r.code, 0) << r.err;
  Report rep;
  ASSERT_TRUE(parse_report(r.out, &rep)) << r.out;
  bool found = false;
  std::string line;
  // rep.rest must outlive the match.
  const std::smatch m = benchmark_match(rep.rest, &found, &line);
  ASSERT_TRUE(found) << r.out;
  EXPECT_EQ(m[1], "8");
  EXPECT_EQ(m[4], "7");
  EXPECT_GT(std::stod(m[2]), 0.0);
}

TEST(HeadlessRun, BenchmarkStartAtTheFrameCountTimesNothing) {
  ScopedTempDir dir;
  const RunResult r = run_in(dir, lit_program, {lit_image, "6", "f.ppm"},
                       {{"TORNIK_BENCHMARK", "1"}, {"TORNIK_BENCHMARK_START", "6"}});
  ASSERT_EQ(r.code, 0) << r.err;
  Report rep;
  ASSERT_TRUE(parse_report(r.out, &rep)) << r.out;
  EXPECT_TRUE(rep.rest.empty()) << r.out;
}

TEST(HeadlessRun, SchedulerTraceLines) {
  ScopedTempDir dir;
  const RunResult r = run_in(dir, lit_program, {lit_image, "3", "f.ppm"}, {{"TORNIK_SCHED_TRACE", "1"}});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::regex nmi(R"(\[sched\] f=(\d+) nmi=\d+ pc=\$[0-9a-f]{6} deadline=\d+)");
  const std::regex main_slice(R"(\[sched\] f=(\d+) main=\d+ resume=\$[0-9a-f]{6} irq=[01])");
  int nmis = 0, mains = 0;
  for (const std::string& l : lines_of(r.err)) {
    if (std::regex_match(l, nmi)) {
      ++nmis;
    } else if (std::regex_match(l, main_slice)) {
      ++mains;
    }
  }
  EXPECT_EQ(nmis, 2);  // none in the first frame
  EXPECT_GE(mains, 3);
}

}  // namespace
