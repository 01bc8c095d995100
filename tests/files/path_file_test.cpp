// The file calls by UTF-8 path: names outside ASCII, long paths, the
// directory named as such, and the long form Windows is given.
#include "files/path_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/path_file_internal.h"
#include "support/cart_image.h"

namespace {

// Names of a user's files, in the scripts a narrow code page may lack.
const char* const kNames[] = {
    "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.sfc",          // テスト.sfc
    "\xD0\xBA\xD0\xB0\xD0\xB4\xD1\x80.ppm",              // кадр.ppm
    "\xE5\x90\x8D\xE5\x89\x8D with spaces.json",         // 名前 with spaces.json
    "\xF0\x9F\x98\x80-1.pcm",                            // 😀-1.pcm
    "plain.msu",
};

bool write_through_helper(const std::string& path, const std::string& bytes) {
  std::FILE* f = path_file_open(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool wrote = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && wrote;
}

std::string read_through_helper(const std::string& path) {
  std::FILE* f = path_file_open(path.c_str(), "rb");
  if (f == nullptr) return "(not opened)";
  std::string text;
  char buffer[256];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  std::fclose(f);
  return text;
}

std::string read_fd_through_helper(const std::string& path) {
  const int fd = path_file_open_fd(path.c_str(), O_RDONLY, 0);
  if (fd < 0) return "(not opened)";
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(fd);
  return text;
}

unsigned type_of(const PathStat& info) { return static_cast<unsigned>(info.st_mode) & S_IFMT; }

// Each name is written, tested, read back (as a stream and as a
// descriptor) and listed as it was given.
TEST(PathFile, NamesOutsideAsciiAreWrittenTestedReadAndListed) {
  ScopedTempDir dir;
  std::vector<std::string> expected;
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    const std::string path = dir.file(name);
    const std::string bytes = std::string("bytes of ") + name;
    ASSERT_TRUE(write_through_helper(path, bytes));
    PathStat info;
    ASSERT_EQ(path_file_stat(path.c_str(), &info), 0);
    EXPECT_EQ(type_of(info), static_cast<unsigned>(S_IFREG));
    EXPECT_EQ(static_cast<size_t>(info.st_size), bytes.size());
    EXPECT_EQ(read_through_helper(path), bytes);
    EXPECT_EQ(read_fd_through_helper(path), bytes);
    EXPECT_FALSE(path_file_is_link(path.c_str()));
    expected.push_back(name);
  }
  std::vector<std::string> names = {"stale"};
  ASSERT_TRUE(path_file_list(dir.path().c_str(), &names));
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

// A file far below the old 260-character limit of Windows paths, in
// folders named outside ASCII.
TEST(PathFile, PathsPastTheOldLimitWork) {
  ScopedTempDir dir;
  std::string path = dir.path();
  std::string folder;
  for (int i = 0; i < 100; ++i) folder += "\xD0\xB6";  // ж: 100 letters, 200 bytes
  for (int depth = 0; depth < 6; ++depth) {
    path += "/" + folder;
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
  }
  ASSERT_GT(path.size(), 1000u);
  PathStat info;
  ASSERT_EQ(path_file_stat(path.c_str(), &info), 0);
  EXPECT_EQ(type_of(info), static_cast<unsigned>(S_IFDIR));
  const std::string file = path + "/\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.sfc";
  ASSERT_TRUE(write_through_helper(file, "deep"));
  EXPECT_EQ(read_through_helper(file), "deep");
  std::vector<std::string> names;
  ASSERT_TRUE(path_file_list(path.c_str(), &names));
  EXPECT_EQ(names, std::vector<std::string>{"\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.sfc"});
}

// A directory opened for writing is "Is a directory" whichever call opens
// it and however it is opened.
TEST(PathFile, ADirectoryOpenedForWritingIsSaidToBeOne) {
  ScopedTempDir dir;
  const std::string folder = dir.file("\xD0\xBF\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0");  // папка
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  for (const char* mode : {"w", "wb", "a", "ab", "r+"}) {
    SCOPED_TRACE(mode);
    errno = 0;
    EXPECT_EQ(path_file_open(folder.c_str(), mode), nullptr);
    EXPECT_EQ(errno, EISDIR);
  }
  for (const int flags : {O_WRONLY, O_WRONLY | O_CREAT | O_TRUNC, O_RDWR | O_APPEND}) {
    SCOPED_TRACE(flags);
    errno = 0;
    EXPECT_EQ(path_file_open_fd(folder.c_str(), flags, 0666), -1);
    EXPECT_EQ(errno, EISDIR);
  }
}

// What is missing keeps the system's own reason.
TEST(PathFile, WhatIsMissingIsSaidSo) {
  ScopedTempDir dir;
  const std::string missing = dir.file("\xE3\x81\xAA\xE3\x81\x84/f.ppm");  // ない/f.ppm
  errno = 0;
  EXPECT_EQ(path_file_open(missing.c_str(), "wb"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_EQ(path_file_open_fd(missing.c_str(), O_WRONLY | O_CREAT, 0666), -1);
  EXPECT_EQ(errno, ENOENT);
  PathStat info;
  errno = 0;
  EXPECT_EQ(path_file_stat(missing.c_str(), &info), -1);
  EXPECT_EQ(errno, ENOENT);
  std::vector<std::string> names;
  errno = 0;
  EXPECT_FALSE(path_file_list(dir.file("\xE3\x81\xAA\xE3\x81\x84").c_str(), &names));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(path_file_is_link(missing.c_str()));
}

TEST(PathFile, ALinkIsToldFromWhatItNames) {
  ScopedTempDir dir;
  const std::string target = dir.file("\xD1\x86\xD0\xB5\xD0\xBB\xD1\x8C.rom");  // цель.rom
  ASSERT_TRUE(write_through_helper(target, "x"));
  const std::string link = dir.file("\xD1\x81\xD1\x81\xD1\x8B\xD0\xBB\xD0\xBA\xD0\xB0");  // ссылка
  const std::string dangling = dir.file("dangling");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(symlink(dir.file("nowhere").c_str(), dangling.c_str()), 0);
  EXPECT_TRUE(path_file_is_link(link.c_str()));
  EXPECT_TRUE(path_file_is_link(dangling.c_str()));
  PathStat info;
  ASSERT_EQ(path_file_stat(link.c_str(), &info), 0);  // followed
  EXPECT_EQ(type_of(info), static_cast<unsigned>(S_IFREG));
  EXPECT_EQ(path_file_stat(dangling.c_str(), &info), -1);
}

TEST(PathFile, ASettingIsReadWhole) {
  const char* const name = "TORNIK_PATH_FILE_TEST_SETTING";
  const std::string value = "/home/\xD0\xB8\xD0\xB3\xD1\x80\xD0\xBE\xD0\xBA/\xE3\x83\x86.rom";
  ASSERT_EQ(setenv(name, value.c_str(), 1), 0);
  ASSERT_NE(path_file_env(name), nullptr);
  EXPECT_EQ(std::string(path_file_env(name)), value);
  ASSERT_EQ(setenv(name, "", 1), 0);
  ASSERT_NE(path_file_env(name), nullptr);
  EXPECT_EQ(std::string(path_file_env(name)), "");
  ASSERT_EQ(unsetenv(name), 0);
  EXPECT_EQ(path_file_env(name), nullptr);
}

// A setting read after an exit handler was registered, as a run reads one
// after the runtime registered its own, and used again in that handler.
const char* const kLateSetting = "TORNIK_PATH_FILE_TEST_LATE_SETTING";
const char* const kLateValue = "/home/\xD0\xB8\xD0\xB3\xD1\x80\xD0\xBE\xD0\xBA/diagnostic files/wram trace.jsonl";
const char* kept_text = nullptr;
const char* kept_setting = nullptr;

void use_kept_texts_at_exit() {
  const bool whole = kept_text != nullptr && std::strcmp(kept_text, kLateValue) == 0 &&
                     kept_setting != nullptr && std::strcmp(kept_setting, kLateValue) == 0;
  std::fputs(whole ? "kept whole\n" : "lost\n", stderr);
  std::_Exit(whole ? 0 : 1);
}

TEST(PathFile, AKeptTextOutlastsEveryExitHandler) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: nothing kept before
  EXPECT_EXIT(
      {
        std::atexit(use_kept_texts_at_exit);
        kept_text = path_file_kept_text(kLateValue);
        if (path_file_kept_text(std::string(kLateValue)) != kept_text) std::_Exit(3);  // kept once
        setenv(kLateSetting, kLateValue, 1);
        kept_setting = path_file_env(kLateSetting);
        std::exit(2);
      },
      ::testing::ExitedWithCode(0), "kept whole");
}

// The path Windows is given: the path as it was while its absolute form is
// short, else the "\\?\" form of that absolute path.
TEST(PathFile, LongPathsTakeTheirLongFormForWindows) {
  const std::u16string folder(120, u'\u0436');  // ж x 120
  const std::u16string deep = u"C:\\Users\\" + folder + u"\\" + folder + u"\\save.srm";
  const std::u16string share = u"\\\\server\\share\\" + folder + u"\\" + folder + u"\\game.sfc";
  const std::u16string pipe = u"\\\\.\\pipe\\" + folder + folder + folder;
  const std::u16string already = u"\\\\?\\C:\\" + folder + u"\\" + folder + u"\\x";
  const std::u16string limit_short(path_file_short_limit - 4, u'a');
  const struct {
    const char* name;
    std::u16string given;
    std::u16string full;
    std::u16string form;
  } cases[] = {
      {"a short relative path", u"frame.ppm", u"C:\\work\\frame.ppm", u"frame.ppm"},
      {"a short absolute path", u"C:/work/frame.ppm", u"C:\\work\\frame.ppm", u"C:/work/frame.ppm"},
      {"one unit below the limit", u"x", u"C:\\" + limit_short, u"x"},
      {"at the limit", u"x", u"C:\\" + limit_short + u"a", u"\\\\?\\C:\\" + limit_short + u"a"},
      {"a long drive path", deep, deep, u"\\\\?\\" + deep},
      {"a long relative path", u"deep/save.srm", deep, u"\\\\?\\" + deep},
      {"a long path on a share", share, share, u"\\\\?\\UNC\\" + share.substr(2)},
      {"a device", pipe, pipe, pipe},
      {"already in the long form", already, already, already},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(path_file_system_form(c.given, c.full), c.form);
  }
}

}  // namespace
