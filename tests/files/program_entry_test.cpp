// The programs' arguments in UTF-8.
#include "files/program_entry.h"

#include <gtest/gtest.h>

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
