// The text of a message box: wrapped to lines that fit the screen, with
// digests and paths on lines of their own, and nothing else changed.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "player/box_text.h"

namespace {

const std::string digest_a = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string digest_b = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";

struct WrapCase {
  const char* name;
  std::string text;
  std::string box;
};

std::vector<WrapCase> wrap_cases() {
  const std::string deep = "/tmp/t/" + std::string(200, 'd') + "/" + std::string(200, 'e') + ".sfc";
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

}  // namespace
