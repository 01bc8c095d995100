// End-to-end runs of the test-only tornik_headless build with a diagnostic
// file that cannot be opened or written: each is named once on standard
// error with its path and the system's reason, and the run goes on to the
// same report as a run without it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "headless_process.h"
#include "support/cart_image.h"

namespace {

const char* const lit_program = TORNIK_HEADLESS_LIT;
const char* const lit_image = TORNIK_SYNTHETIC_LIT_IMAGE;

// A diagnostic switch whose value names an output file.
struct DiagSwitch {
  const char* variable;
  const char* before_path;  // what the value holds before the path
  const char* said;         // "<tag> ... <what>", before ": <path>: <reason>"
  const char* said_open;
};

// Where the file cannot go, and what the system says.
struct BadPlace {
  const char* name;
  std::string path;
  bool fails_at_open;  // else at a write
  const char* reason;
};

TEST(HeadlessDiagFiles, AFileThatCannotBeOpenedOrWrittenIsNamedOnceAndTheRunGoesOn) {
  const DiagSwitch switches[] = {
      {"QUORIX_AUDIO_STATS", "", "[audio] failed writing audio statistics file",
       "[audio] cannot open audio statistics file"},
      {"QUORIX_WRAM_TRACE_FILE", "", "[trace] failed writing work-RAM trace", "[trace] cannot open work-RAM trace"},
      {"QUORIX_APURAM_TRACE_FILE", "", "[trace] failed writing APU RAM trace", "[trace] cannot open APU RAM trace"},
      {"QUORIX_DSPREG_TRACE_FILE", "", "[trace] failed writing S-DSP register trace",
       "[trace] cannot open S-DSP register trace"},
      {"QUORIX_DSPOUT", "", "[dspout] failed writing S-DSP output dump", "[dspout] cannot open S-DSP output dump"},
      {"QUORIX_WLOG_ADDR", "0000:ffff:", "[wlog] failed writing address write log",
       "[wlog] cannot open address write log"},
  };
  ScopedTempDir plain_dir;
  const std::vector<std::string> args = {lit_image, "3"};
  const RunResult plain = run_in(plain_dir, lit_program, args);
  ASSERT_EQ(plain.code, 0) << plain.err;
  ASSERT_EQ(plain.err, "");

  for (const DiagSwitch& s : switches) {
    ScopedTempDir dir;
    ASSERT_EQ(mkdir(dir.file("a_folder").c_str(), 0700), 0);
    const BadPlace places[] = {
        {"missing folder", dir.file("no/such/dir/out"), true, "No such file or directory"},
        {"directory", dir.file("a_folder"), true, "Is a directory"},
        // Fails only when a buffer goes out: during the run, or at its end.
        {"/dev/full", "/dev/full", false, "No space left on device"},
    };
    for (const BadPlace& p : places) {
      SCOPED_TRACE(std::string(s.variable) + " on a " + p.name);
      const RunResult r = run_in(dir, lit_program, args, {{s.variable, s.before_path + p.path}});
      EXPECT_EQ(r.code, 0);
      EXPECT_EQ(r.err, std::string(p.fails_at_open ? s.said_open : s.said) + ": " + p.path + ": " + p.reason + "\n");
      EXPECT_EQ(r.out, plain.out);  // the same frames, digests and summary
    }
  }
}

}  // namespace
