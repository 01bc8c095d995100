// The text of a message box: wrapped to lines that fit the screen, with
// digests and paths on lines of their own, and nothing else changed; and a
// box of many notices cut to the lines the screen leaves for it.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "player/box_text.h"

namespace {

// Each digest is 64 characters long, short enough to fit on one box line, and the wrapper places
// each on a line of its own.
const std::string digest_a = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string digest_b = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";

struct WrapCase {
  const char* name;
  std::string text;
  std::string box;
};

std::vector<WrapCase> wrap_cases() {
  // The 200-character parts are longer than a line. Each is cut into pieces of 72, 72 and 56
  // characters, and the separator or ".sfc" stays on the last piece.
  const std::string deep = "/tmp/t/" + std::string(200, 'd') + "/" + std::string(200, 'e') + ".sfc";
  // Words fill each line up to the width, with a break where the next word would pass 72
  // characters (the sentence case breaks at 59 because the 18-character next word would reach 78).
  // Paths break after / or \, existing line ends and blank lines stay, and double spaces are kept
  // inside a line.
  return {
      {"a short message stays as it is", "Unable to initialize the SNES runtime",
       "Unable to initialize the SNES runtime"},
      {"line ends and blank lines stay", "unable to open ROM: not a regular file\n\n/home/u/game.sfc\n",
       "unable to open ROM: not a regular file\n\n/home/u/game.sfc\n"},
      {"a refused image: each digest on a line of its own, the path on its own",
       "unsupported ROM; expected Voror Tornik (USA); SHA-256 of this image " + digest_a + ", expected " + digest_b +
           "\n\n/home/user/Games/Voror Tornik (USA).sfc",
       "unsupported ROM; expected Voror Tornik (USA); SHA-256 of this image\n" + digest_a + ",\nexpected\n" +
           digest_b + "\n\n/home/user/Games/Voror Tornik (USA).sfc"},
      {"a refused image with a copier header",
       "unsupported ROM; expected Voror Tornik (USA); SHA-256 of this image without its 512-byte copier header " +
           digest_a + ", expected " + digest_b,
       "unsupported ROM; expected Voror Tornik (USA); SHA-256 of this image\nwithout its 512-byte copier header\n" +
           digest_a + ",\nexpected\n" + digest_b},
      {"a long path is broken after its separators",
       "unable to open ROM: No such file or directory\n\n/home/user/a rather long folder name/" +
           std::string(40, 'x') + "/" + std::string(50, 'y') + "/Voror Tornik (USA).sfc",
       "unable to open ROM: No such file or directory\n\n/home/user/a rather long folder\nname/" +
           std::string(40, 'x') + "/\n" + std::string(50, 'y') + "/Voror\nTornik (USA).sfc"},
      {"a path part longer than a line is cut at the line's width",
       "unable to open ROM: No such file or directory\n\n" + deep,
       "unable to open ROM: No such file or directory\n\n/tmp/t/\n" + std::string(72, 'd') + "\n" +
           std::string(72, 'd') + "\n" + std::string(56, 'd') + "/\n" + std::string(72, 'e') + "\n" +
           std::string(72, 'e') + "\n" + std::string(56, 'e') + ".sfc"},
      {"Windows separators count too", "C:\\Users\\" + std::string(60, 'g') + "\\" + std::string(10, 'h') + ".sfc",
       "C:\\Users\\" + std::string(60, 'g') + "\\\n" + std::string(10, 'h') + ".sfc"},
      {"a long sentence is filled up to the width",
       "saves/save.srm is a directory: the save RAM will be kept in saves/save.srm.tmp until it is removed",
       "saves/save.srm is a directory: the save RAM will be kept in\nsaves/save.srm.tmp until it is removed"},
      {"runs of spaces are kept where the line is not broken",
       "two  spaces stay inside a line that is wrapped because it is longer than the width of a box",
       "two  spaces stay inside a line that is wrapped because it is longer than\nthe width of a box"},
  };
}

TEST(BoxText, WrapsLongLinesAndKeepsTheRest) {
  for (const WrapCase& c : wrap_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(box_text_wrap(c.text), c.box);
  }
}

// Whatever the text: no line is wider than a box line, and no character but a
// space at a break is lost or added but line ends.
TEST(BoxText, EveryLineFitsAndOnlyBreaksAreAdded) {
  // These are properties that should hold for any text: every line fits the width, nothing changes
  // except spaces and line ends, and the text grows by at most about one character per line of the
  // box.
  for (const WrapCase& c : wrap_cases()) {
    SCOPED_TRACE(c.name);
    const std::string box = box_text_wrap(c.text);
    std::istringstream lines(box);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), box_text_width) << line;
    std::string text_chars, box_chars;
    for (char ch : c.text)
      if (ch != ' ' && ch != '\n') text_chars += ch;
    for (char ch : box)
      if (ch != ' ' && ch != '\n') box_chars += ch;
    EXPECT_EQ(box_chars, text_chars);
    EXPECT_LE(box.size() - c.text.size(), box.size() / box_text_width + 1);
  }
}

// A notice of the load, as long as the real ones: it takes six lines of a
// box, its paths on lines of their own.
std::string notice(char tag) {
  // Repeating the tag gives each notice its own file name.
  const std::string name = std::string("saves/save.srm.0badf0") + tag + tag + ".tmp";
  // The length is chosen so that a wrapped notice takes exactly six lines, as the first assertion
  // of the fitting test checks.
  return "set aside " + name + ", left by a store that did not finish, as " + name +
         ".set-aside-20250101T000000Z.srm: it was written earlier than saves/save.srm, which is loaded (by the files' "
         "times); to use it, copy it over saves/save.srm while the player is not running";
}

struct FitCase {
  const char* name;
  std::string text;
  std::vector<std::string> notices;
  size_t lines;
  std::string box;
};

std::vector<FitCase> fit_cases() {
  // The head takes three lines: a line, a blank line and a line.
  const std::string head = "Unable to write saves/save.srm: saves is not a directory\n\nProgress will not be saved.";
  // The head takes 3 lines and each short notice 2, so all three fit in 3 + 2 + 2 + 2 = 9 lines.
  // In 8 lines only the first fits, followed by the rest line: 3 + 2 + 2 = 7.
  const std::vector<std::string> three = {"first notice", "second notice", "third notice"};
  // Each wrapped notice takes 7 lines with its blank line. All three need 24 lines, and 23 lines
  // still hold two of them plus the rest line (3 + 7 + 7 + 2 = 19). At 18 lines only one fits,
  // since two plus the rest line would need 19.
  const std::vector<std::string> long_ones = {notice('a'), notice('b'), notice('c')};
  const std::string a = box_text_wrap(notice('a'));
  const std::string b = box_text_wrap(notice('b'));
  const std::string c = box_text_wrap(notice('c'));
  return {
      // The head takes 3 lines, each notice 2 with the blank line before it.
      {"all fit, to the last line", head, three, 9, head + "\n\nfirst notice\n\nsecond notice\n\nthird notice"},
      {"all fit with room to spare", head, three, 100, head + "\n\nfirst notice\n\nsecond notice\n\nthird notice"},
      {"one line short: the line for the rest takes the room of the last two", head, three, 8,
       head + "\n\nfirst notice\n\nand 2 more, on standard error"},
      {"two fit with the line for the rest", head, {"1", "2", "3", "4"}, 9,
       head + "\n\n1\n\n2\n\nand 2 more, on standard error"},
      {"none fits: the first is shown all the same", head, three, 2,
       head + "\n\nfirst notice\n\nand 2 more, on standard error"},
      {"no room at all", head, three, 0, head + "\n\nfirst notice\n\nand 2 more, on standard error"},
      {"a single notice that does not fit is shown, with nothing after it", head, {"only notice"}, 3,
       head + "\n\nonly notice"},
      {"without a head the notices start the box", "", three, 5, "first notice\n\nsecond notice\n\nthird notice"},
      {"without a head, cut", "", three, 4, "first notice\n\nand 2 more, on standard error"},
      {"without notices the head is shown whole, whatever the room", head, {}, 1, head},
      // Wrapped, each of these notices takes 6 lines: 3 + 7 + 7 + 7.
      {"wrapped notices, all fit", head, long_ones, 24, head + "\n\n" + a + "\n\n" + b + "\n\n" + c},
      {"wrapped notices count their wrapped lines", head, long_ones, 23,
       head + "\n\n" + a + "\n\n" + b + "\n\nand 1 more, on standard error"},
      {"wrapped notices, one short of two with the line for the rest", head, long_ones, 18,
       head + "\n\n" + a + "\n\nand 2 more, on standard error"},
      {"a long head is wrapped as well", std::string(60, 'x') + " " + std::string(20, 'y'), three, 6,
       std::string(60, 'x') + "\n" + std::string(20, 'y') + "\n\nfirst notice\n\nand 2 more, on standard error"},
  };
}

TEST(BoxText, NoticesAreCutToTheLinesTheScreenLeaves) {
  // Every count in the wrapped-notice cases depends on this six-line wrap.
  ASSERT_EQ(box_text_lines(box_text_wrap(notice('a'))), 6u);
  for (const FitCase& c : fit_cases()) {
    SCOPED_TRACE(c.name);
    const std::string box = box_text_fit(c.text, c.notices, c.lines);
    EXPECT_EQ(box, c.box);
    // Within the lines given, unless even one notice and the line for the
    // rest do not fit.
    const size_t least = box_text_lines(box_text_fit(c.text, c.notices, 0));
    if (least <= c.lines) {
      EXPECT_LE(box_text_lines(box), c.lines);
    }
  }
}

// A trailing line end counts as an empty final line, and empty text counts as no lines.
TEST(BoxText, LinesOfABoxText) {
  EXPECT_EQ(box_text_lines(""), 0u);
  EXPECT_EQ(box_text_lines("one"), 1u);
  EXPECT_EQ(box_text_lines("one\n\nthree"), 3u);
  EXPECT_EQ(box_text_lines("one\n"), 2u);
}

}  // namespace
