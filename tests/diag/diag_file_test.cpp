// Diagnostic output files: a file that cannot be opened or written is named
// once on standard error with the system's reason, and the caller goes on.
#include "diag/diag_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "support/cart_image.h"

namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

DiagFile fresh(const char* what = "test log") { return DiagFile{"[test]", what, nullptr, false, {}}; }

// Writes `lines` lines of 64 bytes through the helper, as a trace does:
// each result checked, the file given up at the first failure.
int write_lines(DiagFile* d, int lines) {
  int written = 0;
  for (int i = 0; i < lines && d->file != nullptr; ++i) {
    if (!diag_file_wrote(d, std::fprintf(d->file, "%063d\n", i) >= 0)) break;
    ++written;
  }
  return written;
}

struct Place {
  const char* name;
  std::string path;
  const char* said;  // the one line on standard error
};

// A missing folder and a directory fail at the open, /dev/full at a write:
// each is one line naming the path and the reason, however much is written.
TEST(DiagFile, EachFailureIsOneLineWithThePathAndTheReason) {
  ScopedTempDir dir;
  ASSERT_EQ(mkdir(dir.file("a_folder").c_str(), 0700), 0);
  const std::string missing = dir.file("no/such/dir/out.txt");
  const Place places[] = {
      {"missing folder", missing, "cannot open test log: %s: No such file or directory\n"},
      {"directory", dir.file("a_folder"), "cannot open test log: %s: Is a directory\n"},
      {"/dev/full", "/dev/full", "failed writing test log: %s: No space left on device\n"},
  };
  for (const Place& p : places) {
    SCOPED_TRACE(p.name);
    DiagFile d = fresh();
    char expected[8192];
    std::snprintf(expected, sizeof expected, p.said, p.path.c_str());
    ::testing::internal::CaptureStderr();
    if (diag_file_open(&d, p.path.c_str(), "a")) {
      write_lines(&d, 1000);  // far more than one buffer
      write_lines(&d, 10);    // given up: nothing more is tried
      diag_file_close(&d);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string("[test] ") + expected);
    EXPECT_EQ(d.file, nullptr);
  }
}

TEST(DiagFile, AGoodFileIsWrittenWithoutAWord) {
  ScopedTempDir dir;
  const std::string path = dir.file("good.txt");
  DiagFile d = fresh();
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(diag_file_open(&d, path.c_str(), "w"));
  EXPECT_EQ(write_lines(&d, 3), 3);
  EXPECT_TRUE(diag_file_flush(&d));
  diag_file_close(&d);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(read_text(path).size(), 3u * 64u);
}

// A file that keeps going after a failed write (the coverage journal) is
// still named only once, at its first failure.
TEST(DiagFile, AFileThatKeepsGoingIsNamedOnce) {
  std::FILE* f = std::fopen("/dev/full", "w");
  ASSERT_NE(f, nullptr);
  DiagFile d = fresh("journal");
  diag_file_adopt(&d, f, "/dev/full");
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) {
    std::fputs("line\n", d.file);
    EXPECT_FALSE(diag_file_flush(&d));
    std::clearerr(d.file);
  }
  diag_file_close(&d);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[test] failed writing journal: /dev/full: No space left on device\n");
}

// What is still in the buffer when the process ends is flushed at exit, and
// its failure is said then.
TEST(DiagFile, ALastBufferThatFailsAtExitIsNamed) {
  EXPECT_EXIT(
      {
        static DiagFile d = fresh("short log");
        if (!diag_file_open(&d, "/dev/full", "w")) std::exit(2);
        if (!diag_file_wrote(&d, std::fputs("one short line\n", d.file) >= 0)) std::exit(3);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^\\[test\\] failed writing short log: /dev/full: No space left on device\n$");
}

}  // namespace
