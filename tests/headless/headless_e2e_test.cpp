// End-to-end runs of the test-only tornik_headless builds on the synthetic
// cartridges: each case starts the program as its own process in its own
// temporary directory and checks its exit code, output and files.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/sha256.h"
#include "headless/headless.h"
#include "headless_process.h"
#include "support/cart_image.h"

namespace {

const char* const lit_program = TORNIK_HEADLESS_LIT;
const char* const dark_program = TORNIK_HEADLESS_DARK;
const char* const lit_image = TORNIK_SYNTHETIC_LIT_IMAGE;
const char* const dark_image = TORNIK_SYNTHETIC_DARK_IMAGE;

// A report line: the words after `prefix`, "key=value" pairs in order (a
// word without '=' gets an empty key).
struct Fields {
  std::vector<std::string> keys;
  std::map<std::string, std::string> values;
  const std::string& operator[](const std::string& k) const {
    static const std::string none;
    auto it = values.find(k);
    return it == values.end() ? none : it->second;
  }
};

bool split_fields(const std::string& line, const std::string& prefix, Fields* out) {
  if (line.compare(0, prefix.size(), prefix) != 0) return false;
  std::istringstream in(line.substr(prefix.size()));
  *out = Fields{};
  for (std::string word; in >> word;) {
    const size_t eq = word.find('=');
    const std::string key = eq == std::string::npos ? "" : word.substr(0, eq);
    out->keys.push_back(key);
    out->values[key] = eq == std::string::npos ? word : word.substr(eq + 1);
  }
  return true;
}

bool has_keys(const Fields& f, std::initializer_list<const char*> keys) {
  return std::vector<std::string>(keys.begin(), keys.end()) == f.keys;
}

bool all_of(const std::string& s, const char* set) {
  return !s.empty() && s.find_first_not_of(set) == std::string::npos;
}
bool is_dec(const std::string& s) { return all_of(s, "0123456789"); }
bool is_hex(const std::string& s, size_t digits) { return s.size() == digits && all_of(s, "0123456789abcdef"); }
// "$" and lowercase hexadecimal digits.
bool is_dollar_hex(const std::string& s, size_t digits) { return s.size() == digits + 1 && s[0] == '$' && is_hex(s.substr(1), digits); }
// Decimal with exactly `places` digits after the point.
bool is_fixed(const std::string& s, size_t places) {
  const size_t dot = s.find('.');
  return dot != std::string::npos && is_dec(s.substr(0, dot)) && s.size() - dot - 1 == places &&
         is_dec(s.substr(dot + 1));
}

struct Report {
  Fields summary;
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
  Fields& f = r->summary;
  if (!split_fields(lines[0], "", &f) ||
      !has_keys(f, {"frames", "snes_frames", "resume_pc", "lle_result", "lit_frames", "audio_active_frames", "nmi",
                    "inidisp", "bgmode", "main"}))
    return false;
  if (!is_dec(f["frames"]) || !is_dec(f["snes_frames"]) || !is_dollar_hex(f["resume_pc"], 6) ||
      !is_dec(f["lit_frames"]) || !is_dec(f["audio_active_frames"]) || (f["nmi"] != "0" && f["nmi"] != "1") ||
      !is_dollar_hex(f["inidisp"], 2) || !is_dollar_hex(f["bgmode"], 2) || !is_dollar_hex(f["main"], 2))
    return false;
  const std::string frame_key = "frame_sha256=", wram_key = "wram_sha256=";
  if (lines[1].compare(0, frame_key.size(), frame_key) != 0 || lines[2].compare(0, wram_key.size(), wram_key) != 0)
    return false;
  r->frame_sha256 = lines[1].substr(frame_key.size());
  r->wram_sha256 = lines[2].substr(wram_key.size());
  if (!is_hex(r->frame_sha256, 64) || !is_hex(r->wram_sha256, 64)) return false;
  r->rest.assign(lines.begin() + 3, lines.end());
  return true;
}

// ---- refusals: exit codes and messages ----

struct RefusalCase {
  const char* name;
  bool dark;
  // "@lit"/"@dark" stand for the image paths, "@litsha"/"@darksha" for their
  // SHA-256 digests, "@dir" for the run's directory (which holds a FIFO, image.fifo).
  std::vector<std::string> args;
  int code;
  std::string err;  // with "@..." replaced the same way
};

// Test names show the case's name, not its bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// SHA-256 of a file's bytes, in hexadecimal.
std::string file_sha256(const std::string& path) {
  const std::string bytes = read_text(path);
  char hex[65];
  headless_digest_hex(bytes.data(), bytes.size(), hex);
  return hex;
}

std::string expand(std::string s, const ScopedTempDir& dir) {
  const std::pair<const char*, std::string> names[] = {{"@litsha", file_sha256(lit_image)},
                                                       {"@darksha", file_sha256(dark_image)},
                                                       {"@lit", lit_image},
                                                       {"@dark", dark_image},
                                                       {"@dir", dir.path()}};
  for (const auto& [key, value] : names)
    for (size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, std::strlen(key), value);
  return s;
}

class HeadlessRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(HeadlessRefusal, ExitCodeAndMessage) {
  const RefusalCase& c = GetParam();
  ScopedTempDir dir;
  ASSERT_EQ(mkfifo(dir.file("image.fifo").c_str(), 0600), 0);
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(expand(a, dir));
  const RunResult r = run_in(dir, c.dark ? dark_program : lit_program, args);
  EXPECT_EQ(r.code, c.code) << r.err;
  EXPECT_EQ(r.err, expand(c.err, dir));
  EXPECT_EQ(r.out, "");  // refused before any frame ran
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
        RefusalCase{"InputFrameAtTheFrameCount", false, {"@lit", "5", "f.ppm", "5", "0x8"}, 2,
                    "invalid input frame: 5 is not one of the run's frames 0 to 4\n"},
        RefusalCase{"MissingImage", false, {"@dir/missing.sfc", "5"}, 3,
                    "unable to open ROM: No such file or directory: @dir/missing.sfc\n"},
        RefusalCase{"WrongImage", false, {"@dark", "5"}, 3,
                    "unsupported ROM; expected Voror Tornik (USA); SHA-256 of this image @darksha, expected "
                    "@litsha: @dark\n"},
        RefusalCase{"ImageIsADirectory", false, {"@dir", "5"}, 3, "unable to open ROM: not a regular file: @dir\n"},
        RefusalCase{"ImageIsAFifo", false, {"@dir/image.fifo", "5"}, 3,
                    "unable to open ROM: not a regular file: @dir/image.fifo\n"},
        RefusalCase{"UnwritablePicture", false, {"@lit", "3", "@dir/no/such/dir/f.ppm"}, 6,
                    "unable to write frame: @dir/no/such/dir/f.ppm: No such file or directory\n"},
        RefusalCase{"PictureIsADirectory", false, {"@lit", "3", "@dir"}, 6,
                    "unable to write frame: @dir: Is a directory\n"},
        RefusalCase{"PictureIsAFifo", false, {"@lit", "3", "@dir/image.fifo"}, 6,
                    "unable to write frame: @dir/image.fifo: it is a FIFO, which would wait for a reader\n"}),
    [](const ::testing::TestParamInfo<RefusalCase>& p) { return std::string(p.param.name); });

// An image that passes the digest check but whose board the runtime does not
// support: the reason is in the line on standard error; the loader's own
// line stays on standard output, and no picture is made.
TEST(HeadlessRun, ARuntimeThatDoesNotStartSaysWhyAndEndsWithCode4) {
  ScopedTempDir dir;
  const RunResult r = run_in(dir, TORNIK_HEADLESS_BOARD, {TORNIK_SYNTHETIC_BOARD_IMAGE, "3", "f.ppm"});
  EXPECT_EQ(r.code, headless_exit_runtime);
  EXPECT_EQ(r.err, "unable to start the runtime: unsupported NEC DSP board (map=21, cartridge type=03)\n");
  EXPECT_EQ(r.out, "Failed to load rom: unsupported NEC DSP board (map=21, cartridge type=03)\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("f.ppm")));
}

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
  EXPECT_EQ(rep.summary["frames"], "30");
  EXPECT_EQ(rep.summary["snes_frames"], "30");
  EXPECT_EQ(rep.summary["lle_result"], "1");   // the main program never bailed
  EXPECT_EQ(rep.summary["lit_frames"], "30");  // the screen comes on in frame 0
  EXPECT_GT(std::stoi(rep.summary["audio_active_frames"]), 0) << "no frame had sound";
  EXPECT_EQ(rep.summary["nmi"], "1");
  EXPECT_EQ(rep.summary["inidisp"], "$0f");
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

// An image and a picture named outside ASCII are opened and written, and a
// name is said whole in a message.
TEST(HeadlessRun, NamesOutsideAsciiAreOpenedWrittenAndSaidWhole) {
  ScopedTempDir dir;
  const std::string image = "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.sfc";  // テスト.sfc
  const std::string picture = "\xD0\xBA\xD0\xB0\xD0\xB4\xD1\x80.ppm";      // кадр.ppm
  std::filesystem::copy_file(lit_image, dir.file(image));
  RunResult r = run_in(dir, lit_program, {image, "10", picture});
  ASSERT_EQ(r.code, 0) << r.err;
  Report rep;
  ASSERT_TRUE(parse_report(r.out, &rep)) << r.out;
  EXPECT_EQ(ppm_frame_digest(read_text(dir.file(picture))), rep.frame_sha256);

  const std::string missing = "\xD0\xBD\xD0\xB5\xD1\x82.sfc";  // нет.sfc
  r = run_in(dir, lit_program, {missing, "10"});
  EXPECT_EQ(r.code, headless_exit_image);
  EXPECT_EQ(r.err, "unable to open ROM: No such file or directory: " + missing + "\n");
}

// The runner's report on the lit cartridge over 120 frames with a button
// pressed on frame 40, pinned: the machine's timing, interrupts, sound upload
// and picture all reach these two digests.
TEST(HeadlessRun, LitCartridgeDigestsArePinned) {
  ScopedTempDir dir;
  const RunResult r = run_in(dir, lit_program, {lit_image, "120", "frame.ppm", "40", "0x80"});
  ASSERT_EQ(r.code, 0) << r.err;
  Report rep;
  ASSERT_TRUE(parse_report(r.out, &rep)) << r.out;
  EXPECT_EQ(rep.frame_sha256, "37a41de5b2c8ae387f5bcf08a2d21c334ebbf40956e139b80bb7b8ccc68bf788");
  EXPECT_EQ(rep.wram_sha256, "68e8d3c1ffdfa52959d99656339ab34f2fb117a0a5ff63eeee988789cebcb51d");
}

// A report that does not reach standard output is an error, not a success.
TEST(HeadlessRun, UnwritableStandardOutputEndsWithCode8) {
  ScopedTempDir dir;
  RunResult r = run_in(dir, lit_program, {lit_image, "3"}, {}, ">/dev/full");
  EXPECT_EQ(r.code, headless_exit_output);
  EXPECT_EQ(r.err, "unable to write the report to standard output: No space left on device\n");

  // Closed before the run: refused at once, and no file the run opens takes
  // its place (the picture would otherwise receive the report).
  r = run_in(dir, lit_program, {lit_image, "3", "f.ppm"}, {}, ">&-");
  EXPECT_EQ(r.code, headless_exit_output);
  EXPECT_EQ(r.err, "unable to write the report to standard output: it is closed\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("f.ppm")));
}

// The part files ("<name>.<8 hex digits>.part") in a folder.
std::vector<std::string> part_files_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) names.push_back(name);
  }
  return names;
}

// A run stopped while its frames run leaves the picture of an earlier run as
// it was: the path is tried before the frames without touching what is
// there, and the new picture would replace it only once complete.
TEST(HeadlessRun, ARunStoppedEarlyLeavesTheEarlierPictureWhole) {
  ScopedTempDir dir;
  const RunResult first = run_in(dir, lit_program, {lit_image, "3", "frame.ppm"});
  ASSERT_EQ(first.code, 0) << first.err;
  const std::string earlier = read_text(dir.file("frame.ppm"));
  ASSERT_EQ(earlier.size(), 15u + 256u * 224u * 3u);

  // The frame trace says when the frames run: the path was tried by then.
  const pid_t pid = start_in(dir, lit_program, {lit_image, "1000000", "frame.ppm"}, {{"TORNIK_FRAME_TRACE", "1"}});
  ASSERT_GT(pid, 0);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(headless_run_limit_seconds);
  bool running = false;
  while (!running && std::chrono::steady_clock::now() < give_up && waitpid(pid, nullptr, WNOHANG) == 0) {
    running = read_text(dir.file("stderr.txt")).find("[frame] 0 ") != std::string::npos;
    if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(running) << read_text(dir.file("stderr.txt"));
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run ended by itself";

  EXPECT_EQ(read_text(dir.file("frame.ppm")), earlier);
  EXPECT_EQ(part_files_in(dir.path()), std::vector<std::string>{});
}

// A picture that replaces an earlier one is written whole, with no part
// file left beside it.
TEST(HeadlessRun, APictureReplacesTheEarlierOneWhole) {
  ScopedTempDir dir;
  { std::ofstream(dir.file("frame.ppm")) << "an earlier picture"; }
  const RunResult r = run_in(dir, lit_program, {lit_image, "3", "frame.ppm"});
  ASSERT_EQ(r.code, 0) << r.err;
  Report report;
  ASSERT_TRUE(parse_report(r.out, &report)) << r.out;
  EXPECT_EQ(ppm_frame_digest(read_text(dir.file("frame.ppm"))), report.frame_sha256);
  EXPECT_EQ(part_files_in(dir.path()), std::vector<std::string>{});
}

// A picture file that may be written, in a folder that may not (as the
// earlier release wrote it): no part file can be made beside it, which is
// said once, before the frames, and the picture is written in place. Root
// writes every folder: the run is then made as `nobody`.
TEST(HeadlessRun, APictureInAFolderThatMayNotBeWrittenIsWrittenInPlace) {
  namespace fs = std::filesystem;
  ScopedTempDir dir;
  const std::string folder = dir.file("locked"), picture = "locked/frame.ppm";
  fs::create_directory(folder);
  { std::ofstream(dir.file(picture)) << "an earlier picture"; }
  const fs::perms read_and_enter = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  const char* program = lit_program;
  std::vector<std::string> args{lit_image, "3", picture};
  if (geteuid() == 0) {
    const char* const setpriv = "/usr/bin/setpriv";
    if (access(setpriv, X_OK) != 0) GTEST_SKIP() << "root writes every folder, and there is no setpriv to run as nobody";
    ASSERT_EQ(chown(dir.file(picture).c_str(), 65534, 65534), 0);
    // The working folder takes the run's coverage manifest. The program and
    // the image are run from it: the build folder may lie where `nobody`
    // cannot enter (under /root, say).
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(folder, read_and_enter | fs::perms::owner_write);
    fs::copy_file(lit_program, dir.file("runner"));
    fs::copy_file(lit_image, dir.file("cart.sfc"));
    fs::permissions(dir.file("runner"), read_and_enter);
    fs::permissions(dir.file("cart.sfc"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    args = {"--reuid=65534", "--regid=65534", "--clear-groups", dir.file("runner"), dir.file("cart.sfc"), "3", picture};
    program = setpriv;
  } else {
    fs::permissions(folder, read_and_enter);
  }
  const RunResult r = run_in(dir, program, args);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, picture + ": no part file can be made beside it (" + std::strerror(EACCES) +
                       "); it is written in place, and a run stopped early leaves it cut short\n");
  Report report;
  ASSERT_TRUE(parse_report(r.out, &report)) << r.out;
  EXPECT_EQ(ppm_frame_digest(read_text(dir.file(picture))), report.frame_sha256);
  EXPECT_EQ(part_files_in(folder), std::vector<std::string>{});
}

// A picture path that opens but cannot take the bytes fails after the run,
// whose report is complete.
TEST(HeadlessRun, PictureWriteFailureAfterTheRunEndsWithCode6) {
  ScopedTempDir dir;
  const RunResult r = run_in(dir, lit_program, {lit_image, "3", "/dev/full"});
  EXPECT_EQ(r.code, headless_exit_picture);
  EXPECT_EQ(r.err, "unable to write frame: /dev/full: No space left on device\n");
  Report report;
  EXPECT_TRUE(parse_report(r.out, &report)) << r.out;
}

TEST(HeadlessRun, DarkCartridgeExitsSevenWithItsReport) {
  ScopedTempDir dir;
  const RunResult r = run_in(dir, dark_program, {dark_image, "8"});
  EXPECT_EQ(r.code, 7) << r.err;
  Report rep;
  ASSERT_TRUE(parse_report(r.out, &rep)) << r.out;
  EXPECT_EQ(rep.summary["lit_frames"], "0");
  EXPECT_EQ(rep.summary["inidisp"], "$80");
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

// The "[frame]" lines of a run, in order; lines of another form are skipped.
std::vector<Fields> frame_lines(const std::vector<std::string>& lines) {
  std::vector<Fields> out;
  for (const std::string& l : lines) {
    Fields f;
    if (!split_fields(l, "[frame] ", &f)) continue;
    const bool ok =
        has_keys(f, {"", "pc", "master", "S", "A", "X", "Y", "D", "DB", "M", "Xf", "fcount", "flags", "display",
                     "handler"}) &&
        is_dec(f[""]) && is_dollar_hex(f["pc"], 6) && is_dec(f["master"]) && is_hex(f["S"], 4) &&
        is_hex(f["A"], 4) && is_hex(f["X"], 4) && is_hex(f["Y"], 4) && is_hex(f["D"], 4) && is_hex(f["DB"], 2) &&
        (f["M"] == "0" || f["M"] == "1") && (f["Xf"] == "0" || f["Xf"] == "1") && is_hex(f["fcount"], 4) &&
        is_hex(f["flags"], 4) && is_hex(f["display"], 2) && is_hex(f["handler"], 6);
    if (ok) out.push_back(f);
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
  const std::vector<Fields> frames = frame_lines(err_lines);
  ASSERT_EQ(frames.size(), 10u) << r.err;
  for (int j = 0; j < 10; ++j) {
    const Fields& m = frames[j];
    EXPECT_EQ(std::stoi(m[""]), j);
    EXPECT_EQ(m["flags"], j == 5 ? "1000" : "0000") << err_lines[j];
    // One NMI a frame from frame 1 on, each counting in work RAM.
    EXPECT_EQ(std::stoi(m["fcount"], nullptr, 16), j) << err_lines[j];
    EXPECT_EQ(m["display"], "0f");
    EXPECT_EQ(m["handler"], "563412");
    // Frames end on their deadlines, 357368 master cycles apart (a slice
    // that stops at the deadline may finish its last instruction past it).
    if (j > 0) {
      const long long step = static_cast<long long>(std::stoull(m["master"]) - std::stoull(frames[j - 1]["master"]));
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
  const std::vector<Fields> fa = frame_lines(la), fb = frame_lines(lb);
  ASSERT_EQ(fa.size(), 4u) << ra.err;
  ASSERT_EQ(fb.size(), 4u) << rb.err;
  EXPECT_EQ(fa[2]["flags"], "0000");
  EXPECT_EQ(fb[2]["flags"], "0080");  // A (bit 8) bit-reversed into JOY1L bit 7
}

// The benchmark line, when `rest` is exactly that line in its format.
bool benchmark_line(const std::vector<std::string>& rest, Fields* f) {
  if (rest.size() != 1 || !split_fields(rest[0], "", f)) return false;
  return has_keys(*f, {"benchmark_frames", "wall_seconds", "throughput_fps", "average_work_ms", "max_work_ms",
                       "deadline_misses", "video_intervals", "changed_frames", "changed_rate_hz"}) &&
         is_dec((*f)["benchmark_frames"]) && is_fixed((*f)["wall_seconds"], 6) &&
         is_fixed((*f)["throughput_fps"], 3) && is_fixed((*f)["average_work_ms"], 3) &&
         is_fixed((*f)["max_work_ms"], 3) && is_dec((*f)["deadline_misses"]) && is_dec((*f)["video_intervals"]) &&
         is_dec((*f)["changed_frames"]) && is_fixed((*f)["changed_rate_hz"], 3);
}

TEST(HeadlessRun, BenchmarkLineCountsTheTimedFrames) {
  ScopedTempDir dir;
  const RunResult r = run_in(dir, lit_program, {lit_image, "12", "f.ppm"},
                       {{"TORNIK_BENCHMARK", "1"}, {"TORNIK_BENCHMARK_START", "4"}});
  ASSERT_EQ(r.code, 0) << r.err;
  Report rep;
  ASSERT_TRUE(parse_report(r.out, &rep)) << r.out;
  Fields b;
  ASSERT_TRUE(benchmark_line(rep.rest, &b)) << r.out;
  EXPECT_EQ(b["benchmark_frames"], "8");
  EXPECT_EQ(b["video_intervals"], "7");
  EXPECT_EQ(b["changed_frames"], "0");  // the synthetic picture never changes
  EXPECT_GT(std::stod(b["throughput_fps"]), 0.0);
}

TEST(HeadlessRun, BenchmarkStartAtTheFrameCountTimesNothingAndSaysSo) {
  ScopedTempDir dir;
  const RunResult r = run_in(dir, lit_program, {lit_image, "6", "f.ppm"},
                       {{"TORNIK_BENCHMARK", "1"}, {"TORNIK_BENCHMARK_START", "6"}});
  ASSERT_EQ(r.code, 0) << r.err;
  Report rep;
  ASSERT_TRUE(parse_report(r.out, &rep)) << r.out;
  EXPECT_TRUE(rep.rest.empty()) << r.out;
  EXPECT_EQ(r.err,
            "[headless] TORNIK_BENCHMARK_START=6 is at or past the run's 6 frames: no frame is timed and no "
            "benchmark line is printed\n");
}

TEST(HeadlessRun, SchedulerTraceLines) {
  ScopedTempDir dir;
  const RunResult r = run_in(dir, lit_program, {lit_image, "3", "f.ppm"}, {{"TORNIK_SCHED_TRACE", "1"}});
  ASSERT_EQ(r.code, 0) << r.err;
  int nmis = 0, mains = 0;
  for (const std::string& l : lines_of(r.err)) {
    Fields f;
    ASSERT_TRUE(split_fields(l, "[sched] ", &f)) << l;
    if (has_keys(f, {"f", "nmi", "pc", "deadline"})) {
      EXPECT_TRUE(is_dec(f["nmi"]) && is_dollar_hex(f["pc"], 6) && is_dec(f["deadline"])) << l;
      ++nmis;
    } else if (has_keys(f, {"f", "main", "resume", "irq"})) {
      EXPECT_TRUE(is_dec(f["main"]) && is_dollar_hex(f["resume"], 6) && (f["irq"] == "0" || f["irq"] == "1")) << l;
      ++mains;
    } else {
      ADD_FAILURE() << l;
    }
  }
  EXPECT_EQ(nmis, 2);  // none in the first frame
  EXPECT_GE(mains, 3);
}

}  // namespace

namespace {

TEST(HeadlessRun, PerFrameTracesFromTheMachine) {
  ScopedTempDir dir;
  const RunResult r = run_in(dir, lit_program, {lit_image, "3", "f.ppm"},
                             {{"QUORIX_WRAM_TRACE_FILE", dir.file("wram.jsonl")},
                              {"QUORIX_DSPOUT", dir.file("dsp.raw")}});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<std::string> lines = lines_of(read_text(dir.file("wram.jsonl")));
  ASSERT_GT(lines.size(), 8192u);
  EXPECT_EQ(lines[0x031A], R"({"f":1,"adr":"0x0031a","old":"0x00","val":"0x0f"})");
  // The second frame's NMI counted its first frame.
  bool counted = false;
  for (size_t i = 8192; i < lines.size(); ++i)
    counted = counted || lines[i] == R"({"f":2,"adr":"0x00300","old":"0x00","val":"0x01"})";
  EXPECT_TRUE(counted);
  // The dump holds what the S-DSP made after the first frame, with sound in
  // it; one frame more adds one frame of samples (534 or 535 stereo pairs).
  const std::string dump = read_text(dir.file("dsp.raw"));
  EXPECT_EQ(dump.size() % 4, 0u);
  EXPECT_NE(dump.find_first_not_of('\0'), std::string::npos);
  ScopedTempDir longer;
  const RunResult r4 = run_in(longer, lit_program, {lit_image, "4", "f.ppm"},
                              {{"QUORIX_DSPOUT", longer.file("dsp.raw")}});
  ASSERT_EQ(r4.code, 0) << r4.err;
  const std::string dump4 = read_text(longer.file("dsp.raw"));
  ASSERT_GT(dump4.size(), dump.size());
  const size_t added = (dump4.size() - dump.size()) / 4;
  EXPECT_TRUE(added == 534 || added == 535) << added;
  EXPECT_EQ(dump4.compare(0, dump.size(), dump), 0);
}

}  // namespace
