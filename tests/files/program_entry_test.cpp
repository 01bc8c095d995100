// The programs' arguments in UTF-8.
#include "files/program_entry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The reproducer's command line, as Windows holds it, reaches main whole.
TEST(ProgramEntry, WideArgumentsBecomeUtf8Arguments) {
  const std::vector<std::u16string> wide = {u"tornik_headless.exe", u"\u30C6\u30B9\u30C8.sfc", u"10",
                                            u"\u043A\u0430\u0434\u0440.ppm", u"", u"\U0001F600"};
  const std::vector<std::string> expected = {"tornik_headless.exe", "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.sfc", "10",
                                             "\xD0\xBA\xD0\xB0\xD0\xB4\xD1\x80.ppm", "", "\xF0\x9F\x98\x80"};
  char** argv = program_entry_keep_args(wide);
  char** again = program_entry_keep_args({u"other"});
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(std::string(argv[i]), expected[i]) << i;
  EXPECT_EQ(argv[expected.size()], nullptr);
  // A later call keeps the earlier arguments as they were.
  EXPECT_EQ(std::string(again[0]), "other");
  EXPECT_EQ(std::string(argv[1]), expected[1]);
}

// Arguments kept after an exit handler was registered, and read in it.
const char* const kKeptProgram = "C:\\Games\\tornik_headless.exe";
const char* const kKeptImage = "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88 \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.sfc";
char** kept_at_exit = nullptr;

void use_kept_arguments_at_exit() {
  const bool whole = kept_at_exit != nullptr && std::strcmp(kept_at_exit[0], kKeptProgram) == 0 &&
                     std::strcmp(kept_at_exit[1], kKeptImage) == 0 && kept_at_exit[2] == nullptr;
  std::fputs(whole ? "kept whole\n" : "lost\n", stderr);
  std::_Exit(whole ? 0 : 1);
}

TEST(ProgramEntry, KeptArgumentsOutlastEveryExitHandler) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: nothing kept before
  EXPECT_EXIT(
      {
        std::atexit(use_kept_arguments_at_exit);
        kept_at_exit = program_entry_keep_args(
            {u"C:\\Games\\tornik_headless.exe", u"\u30C6\u30B9\u30C8 \u30C6\u30B9\u30C8.sfc"});
        std::exit(2);
      },
      ::testing::ExitedWithCode(0), "kept whole");
}

// Elsewhere than on Windows the arguments are the system's own bytes.
TEST(ProgramEntry, ArgumentsStayAsGivenOutsideWindows) {
  char name[] = "tornik_headless";
  char image[] = "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.sfc";
  char* args[] = {name, image, nullptr};
  int argc = 2;
  char** argv = args;
  program_entry_start(&argc, &argv);
  EXPECT_EQ(argc, 2);
  EXPECT_EQ(argv, args);
  EXPECT_EQ(argv[1], image);
}

}  // namespace
