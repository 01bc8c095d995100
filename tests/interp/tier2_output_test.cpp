// Coverage files that cannot be written: a FIFO or a socket is refused
// without waiting, and every refusal names its reason.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/cpu_state.h"
#include "interp/tier2.h"
#include "tier2_test_env.h"

namespace {

uint8_t test_wram[0x20000];

// A FIFO at `path`. The child of a death test runs the test from its start
// again, and finds the parent's FIFO there.
bool make_fifo(const std::string& path) { return mkfifo(path.c_str(), 0600) == 0 || errno == EEXIST; }

// The manifest is written at the end of every run; a FIFO there, which no
// one reads, would hold the program for ever.
TEST(Tier2Output, ManifestRefusesAFifoAndSaysWhy) {
  const std::string fifo = interp_test_path("manifest.fifo");
  ASSERT_TRUE(make_fifo(fifo));
  EXPECT_EXIT(
      {
        tier2_write_manifest(fifo.c_str(), "voror_tornik");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^\\[tier2\\] cannot write coverage manifest: [^\n]*/manifest.fifo: it is a FIFO, which would wait for a "
      "reader\n$");
}

TEST(Tier2Output, ManifestFailuresSayWhy) {
  struct Case {
    std::string path;
    const char* said;  // a pattern
  };
  const Case cases[] = {
      {interp_test_path("no/such/dir/m.json"),
       "^\\[tier2\\] cannot write coverage manifest: [^\n]*/no/such/dir/m.json: No such file or directory\n$"},
      {interp_test_dir(), "^\\[tier2\\] cannot write coverage manifest: [^\n]*: Is a directory\n$"},
      {"/dev/full", "^\\[tier2\\] failed writing coverage manifest: /dev/full: No space left on device\n$"},
      {"/dev/null", "^$"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          tier2_write_manifest(c.path.c_str(), "voror_tornik");
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), c.said)
        << c.path;
  }
}

TEST(Tier2Output, JournalRefusesAFifoAndSaysWhy) {
  const std::string fifo = interp_test_path("journal.fifo");
  ASSERT_TRUE(make_fifo(fifo));
  EXPECT_EXIT(
      {
        setenv("QUORIX_TIER2_MANIFEST", interp_test_path("with_fifo_journal.json").c_str(), 1);
        setenv("QUORIX_TIER2_JOURNAL", fifo.c_str(), 1);
        cpu = CpuState{};
        cpu.wram = test_wram;
        tier2_note_site(0xC40001, 0xC40002, 0, 0, -1);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^\\[tier2\\] cannot append dispatch-miss journal: [^\n]*/journal.fifo: it is a FIFO, which would wait for a "
      "reader\n$");
}

// A journal that cannot be opened or written is named once, however many
// sites come; each lost line still counts for the manifest.
TEST(Tier2Output, JournalFailuresAreNamedOnceAndEachLostLineCounts) {
  struct Case {
    std::string path;
    const char* said;  // a pattern
  };
  const Case cases[] = {
      {interp_test_path("no/such/dir/j.jsonl"),
       "^\\[tier2\\] cannot append dispatch-miss journal: [^\n]*/no/such/dir/j\\.jsonl: No such file or directory\n$"},
      {interp_test_dir(), "^\\[tier2\\] cannot append dispatch-miss journal: [^\n]*: Is a directory\n$"},
      {"/dev/full", "^\\[tier2\\] failed writing dispatch-miss journal: /dev/full: No space left on device\n$"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          setenv("QUORIX_TIER2_MANIFEST", interp_test_path("lost_lines.json").c_str(), 1);
          setenv("QUORIX_TIER2_JOURNAL", c.path.c_str(), 1);
          cpu = CpuState{};
          cpu.wram = test_wram;
          for (uint32_t k = 0; k < 3; ++k) tier2_note_site(0xC40001 + k, 0xC40100, 0, 0, -1);
          std::exit(journal_write_failures == 3 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), c.said)
        << c.path;
  }
}

}  // namespace
