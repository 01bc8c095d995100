// Kept-interpreted call targets and the range-checked environment parsing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "interp/bridge_env.h"
#include "interp/yield.h"
#include "tier2_test_env.h"

namespace {

// Counts the cases where lle_target_kept_interpreted disagrees with the expected answer for the
// target file, printing each one. The count becomes the child's exit code, so 0 means every case
// held.
int wrong_target_cases() {
  struct Case {
    uint32_t target;
    bool kept;
  };
  // 0xC48100 is not kept because the line "0xc4 8100" yields only 0xC4. 0x448000 is not kept, so
  // file entries match the whole address rather than the low 23 bits. 0x123456 stays out because
  // the too-wide line is skipped, not cut short.
  const Case cases[] = {{0xC48000, true}, {0x0000C4, true},  {0xC48100, false}, {0xC6FFFF, true},
                        {0xC40ABC, true}, {0x448000, false}, {0x000000, false}, {0x123456, false}};
  int bad = 0;
  for (const Case& c : cases)
    if (lle_target_kept_interpreted(c.target) != c.kept) {
      std::fprintf(stderr, "wrong for %06X\n", c.target);
      ++bad;
    }
  return bad;
}

}  // namespace

TEST(YieldTargets, TargetFileKeepsHexNumbersAndSkipsOtherLines) {
  const std::string path = interp_test_path("targets.txt");
  {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // A line longer than 63 characters is read as several pieces: the
    // second piece starts with "0xc40abc".
    std::fputs("C48000\n0xc4 8100\nzz\n   c6ffff trailing words\n", f);
    // The 63 spaces fill the first piece, so the hex number starts the next one.
    std::fputs((std::string(63, ' ') + "0xc40abc\n").c_str(), f);
    std::fputs("123456789\n", f);  // does not fit 32 bits: skipped
    std::fclose(f);
  }
  // The single-target variable is cleared so that only the file decides.
  EXPECT_EXIT(
      {
        unsetenv("QUORIX_LLE_INTERP_TARGET");
        setenv("QUORIX_LLE_INTERP_TARGET_FILE", path.c_str(), 1);
        const int bad = wrong_target_cases();
        std::exit(bad);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(YieldTargets, SingleTargetMatchesInTheLow23Bits) {
  // 0xC48000 and 0x448000 differ only in bit 23, so both match, while 0xC48001 and 0xC58000 differ
  // below it. The missing file does not stop the single target from holding.
  EXPECT_EXIT(
      {
        setenv("QUORIX_LLE_INTERP_TARGET", "0xC48000", 1);
        setenv("QUORIX_LLE_INTERP_TARGET_FILE", "/nonexistent/targets.txt", 1);
        const bool ok = lle_target_kept_interpreted(0xC48000) && lle_target_kept_interpreted(0x448000) &&
                        !lle_target_kept_interpreted(0xC48001) && !lle_target_kept_interpreted(0xC58000);
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // With neither setting present, no target is kept.
  EXPECT_EXIT(
      {
        unsetenv("QUORIX_LLE_INTERP_TARGET");
        unsetenv("QUORIX_LLE_INTERP_TARGET_FILE");
        std::exit(lle_target_kept_interpreted(0xC48000) ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A list that cannot be opened or read is named on standard error with its
// path and the reason; the single target still holds.
TEST(YieldTargets, AListThatCannotBeReadIsNamedAndTheRunGoesOn) {
  struct Case {
    std::string path;
    const char* said;  // a pattern
  };
  const Case cases[] = {
      {interp_test_path("no/such/dir/targets.txt"),
       "^\\[interp_bridge\\] cannot read kept-interpreted target list: [^\n]*/no/such/dir/targets\\.txt: No such "
       "file or directory\n$"},
      // Opens on some systems and fails at the first read.
      {interp_test_dir(), "^\\[interp_bridge\\] cannot read kept-interpreted target list: [^\n]*: Is a directory\n$"},
  };
  for (const Case& c : cases) {
    // The pattern is anchored at both ends, so the child must print exactly this one line and
    // nothing else.
    EXPECT_EXIT(
        {
          setenv("QUORIX_LLE_INTERP_TARGET", "0xC48000", 1);
          setenv("QUORIX_LLE_INTERP_TARGET_FILE", c.path.c_str(), 1);
          const bool ok = lle_target_kept_interpreted(0xC48000) && !lle_target_kept_interpreted(0xC48001);
          std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), c.said)
        << c.path;
  }
}

TEST(YieldTargets, ScopedWriteLogTarget) {
  EXPECT_EXIT(
      {
        unsetenv("QUORIX_WLOG_INTERP_TARGET");
        std::exit(lle_wlog_scoped_target() == 0xBB8CB5 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // "1C48000" is read as hex and comes back as 0xC48000, with the bit above the low 24 dropped.
  EXPECT_EXIT(
      {
        setenv("QUORIX_WLOG_INTERP_TARGET", "1C48000", 1);
        std::exit(lle_wlog_scoped_target() == 0xC48000 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(lle_target_compare(1, 2), -1);
  // 0xFFFFFFFF ranks above 2, so the compare is on unsigned values; a plain int subtraction would
  // give the wrong sign here.
  EXPECT_EQ(lle_target_compare(0xFFFFFFFF, 2), 1);
  EXPECT_EQ(lle_target_compare(7, 7), 0);
}

TEST(BridgeEnv, NumbersAreParsedWholeAndInRange) {
  long long v = 0;
  EXPECT_TRUE(env_parse_long("123", 10, 0, 1000, &v));
  EXPECT_EQ(v, 123);
  // Base 0 takes the C prefixes, so "0x1F" is 31 and "010" is octal 8. Spaces around the number
  // are accepted.
  EXPECT_TRUE(env_parse_long(" 0x1F ", 0, 0, 1000, &v));
  EXPECT_EQ(v, 31);
  EXPECT_TRUE(env_parse_long("010", 0, 0, 1000, &v));
  EXPECT_EQ(v, 8);
  EXPECT_TRUE(env_parse_long("-5", 10, -10, 10, &v));
  EXPECT_EQ(v, -5);
  // A trailing letter, an empty string, a value past the maximum and one past the range of long
  // long each fail.
  EXPECT_FALSE(env_parse_long("12abc", 10, 0, 1000, &v));
  EXPECT_FALSE(env_parse_long("", 10, 0, 1000, &v));
  EXPECT_FALSE(env_parse_long("1001", 10, 0, 1000, &v));
  EXPECT_FALSE(env_parse_long("99999999999999999999999", 10, 0, 1000, &v));
  unsigned long long u = 0;
  EXPECT_TRUE(env_parse_ulong("ffff", 16, 0xFFFF, &u));
  EXPECT_EQ(u, 0xFFFFu);
  EXPECT_FALSE(env_parse_ulong("10000", 16, 0xFFFF, &u));
  // A minus sign fails rather than wrapping to a huge value.
  EXPECT_FALSE(env_parse_ulong("-1", 16, 0xFFFF, &u));
  uint32_t h = 0;
  // Only the leading hex number counts: the space ends it, and "0xzz" still yields 0. With no hex
  // digit at all, or more than 32 bits, it fails.
  EXPECT_TRUE(env_parse_hex_prefix("  0xc4 8100", &h));
  EXPECT_EQ(h, 0xC4u);
  EXPECT_TRUE(env_parse_hex_prefix("0xzz", &h));
  EXPECT_EQ(h, 0u);
  EXPECT_FALSE(env_parse_hex_prefix("zz", &h));
  EXPECT_FALSE(env_parse_hex_prefix("123456789", &h));
}
