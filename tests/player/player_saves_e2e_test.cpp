// End-to-end runs of the test-only TornikRecomp build about which save file
// a run loads and where its save RAM goes: a save folder lost while the game
// runs, a save file restored with its old time, a part file a stopped store
// left. The synthetic cartridge writes its frame count into the first two
// bytes of save RAM and leaves the rest as loaded, so the rest tells which
// file a run loaded.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "player/saves.h"
#include "player_process.h"
#include "support/cart_image.h"

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

constexpr size_t sram_size = 8192;

Bytes pattern(uint8_t seed) {
  Bytes b(sram_size);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(seed + i * 3);
  return b;
}

// The save RAM beyond the frame count the game keeps in its first two bytes.
Bytes beyond_count(const Bytes& b) { return b.size() < 2 ? Bytes{} : Bytes(b.begin() + 2, b.end()); }

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Starts the player in `dir` with `first` in saves/save.srm; once the game
// runs (its autosave has written its frame count there), the save folder is
// moved to `moved` and a file put in its place, and the fallback file is
// waited for. The player's process, still running.
pid_t lose_the_save_folder(const ScopedTempDir& dir, const VirtualDisplay& x, const Bytes& first,
                           const std::string& moved) {
  const std::string saves = dir.file("saves"), save = dir.file("saves/save.srm");
  fs::create_directory(saves);
  EXPECT_TRUE(write_file_bytes(save, first));
  const pid_t pid = spawn_in(dir, {player_program, lit_image}, window_env(x));
  EXPECT_TRUE(wait_until([&] { return read_bytes(save) != first; }, std::chrono::seconds(60)))
      << read_text(dir.file("stderr.txt"));
  fs::rename(saves, dir.file(moved));
  std::ofstream(saves) << "a file where the directory should be";
  EXPECT_TRUE(wait_for_path(fallback_save_file(dir), std::chrono::seconds(60))) << read_text(dir.file("stderr.txt"));
  return pid;
}

// The save folder is replaced by a file while the game runs: the autosave
// keeps the save RAM in the fallback file at once (so even a killed run
// keeps it), says so once, and writes it there again a delay after each
// change, as it would write the folder; the end says it again and the run
// ends with code 5. The next run, with the folder back as it was (its save
// file older), loads the fallback file in place of the save file there,
// stores it into save.srm (the file found there kept as the backup) and
// removes the fallback file, saying each step.
TEST(PlayerSaves, ALostSaveFolderKeepsTheSaveRamInTheFallbackFileUntilItWorksAgain) {
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  ScopedTempDir dir;
  const std::string saves = dir.file("saves"), save = dir.file("saves/save.srm");
  const std::string fallback = fallback_save_file(dir);
  const Bytes first = pattern(1);
  const pid_t pid = lose_the_save_folder(dir, x, first, "saves.away");
  // The game changes its save RAM every frame: the fallback file follows
  // about once a second, well before a failed write's retry (10 s) would.
  const Bytes kept_first = read_bytes(fallback);
  EXPECT_TRUE(wait_until([&] { return read_bytes(fallback) != kept_first; }, std::chrono::seconds(8)))
      << read_text(dir.file("stderr.txt"));
  kill(pid, SIGTERM);
  const int code = wait_exit(pid, std::chrono::seconds(60));
  std::string err = read_text(dir.file("stderr.txt"));
  EXPECT_EQ(code, 5) << err;
  const std::string lost = "Unable to write saves/save.srm: saves is not a directory; the save RAM is kept in " +
                           fallback + " instead\n";
  EXPECT_EQ(count_of(err, lost), 2u) << err;  // once while running, once at the end
  const Bytes kept = read_bytes(fallback);
  ASSERT_EQ(kept.size(), sram_size) << err;
  EXPECT_EQ(beyond_count(kept), beyond_count(first));
  EXPECT_NE(kept[0] | kept[1], 0);

  // The folder is back, with a save file of other contents from before.
  fs::remove(saves);
  fs::rename(dir.file("saves.away"), saves);
  const Bytes other = pattern(2);
  ASSERT_TRUE(write_file_bytes(save, other));
  fs::last_write_time(save, fs::file_time_type::clock::now() - std::chrono::hours(1));
  Env env = window_env(x);
  env.push_back({"TORNIK_BENCHMARK_SECONDS", "0.3"});
  const ProgramRun r = run_in(dir, {lit_image}, env);
  EXPECT_EQ(r.code, 0) << r.err;
  const size_t loading = r.err.find("[saves] loading " + fallback +
                                    ", where the save RAM was kept when saves/save.srm could not be written\n");
  const size_t removed = r.err.find("[saves] the save RAM is in saves/save.srm again; removed " + fallback + "\n");
  ASSERT_NE(loading, std::string::npos) << r.err;
  ASSERT_NE(removed, std::string::npos) << r.err;
  EXPECT_LT(loading, removed) << r.err;
  EXPECT_EQ(r.err.find("Unable to write"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(fallback));
  EXPECT_EQ(beyond_count(read_bytes(save)), beyond_count(first));
  EXPECT_EQ(read_bytes(dir.file("saves/save.srm.bak")), other);
}

// The fallback file belongs to its save folder. Folder A's save folder is
// lost while its game runs, and A's save RAM goes to A's fallback file; two
// runs in folder B, for the same user, load and keep B's own save; the next
// run in A, its folder back, loads A's fallback file.
TEST(PlayerSaves, AFallbackFileIsOnlyItsOwnFoldersSave) {
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  ScopedTempDir a, b;
  const Bytes a_save = pattern(100), b_save = pattern(200);
  fs::create_directory(a.file("saves"));
  ASSERT_TRUE(write_file_bytes(a.file("saves/save.srm"), a_save));
  const std::string a_fallback = fallback_save_file(a);
  const pid_t pid = spawn_in(a, {player_program, lit_image}, window_env(x));
  EXPECT_TRUE(wait_until([&] { return read_bytes(a.file("saves/save.srm")) != a_save; }, std::chrono::seconds(60)))
      << read_text(a.file("stderr.txt"));
  fs::rename(a.file("saves"), a.file("saves.away"));
  std::ofstream(a.file("saves")) << "a file where the directory should be";
  EXPECT_TRUE(wait_for_path(a_fallback, std::chrono::seconds(60))) << read_text(a.file("stderr.txt"));
  kill(pid, SIGTERM);
  EXPECT_EQ(wait_exit(pid, std::chrono::seconds(60)), 5) << read_text(a.file("stderr.txt"));
  const Bytes a_kept = read_bytes(a_fallback);
  ASSERT_EQ(beyond_count(a_kept), beyond_count(a_save));

  // B's runs share A's home, and so its fallback folder.
  Env env = window_env(x);
  env.push_back({"TORNIK_BENCHMARK_SECONDS", "0.3"});
  env.push_back({"HOME", run_home(a)});
  env.push_back({"XDG_DATA_HOME", run_home(a) + "/.local/share"});
  fs::create_directory(b.file("saves"));
  ASSERT_TRUE(write_file_bytes(b.file("saves/save.srm"), b_save));
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const ProgramRun r = run_in(b, {lit_image}, env);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("[saves]"), std::string::npos) << r.err;
    EXPECT_EQ(beyond_count(read_bytes(b.file("saves/save.srm"))), beyond_count(b_save));
    EXPECT_EQ(beyond_count(read_bytes(b.file("saves/save.srm.bak"))), beyond_count(b_save));
    EXPECT_EQ(read_bytes(a_fallback), a_kept);
  }

  fs::remove(a.file("saves"));
  fs::rename(a.file("saves.away"), a.file("saves"));
  fs::last_write_time(a.file("saves/save.srm"), fs::file_time_type::clock::now() - std::chrono::hours(1));
  const ProgramRun r = run_in(a, {lit_image}, env);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("[saves] loading " + a_fallback), std::string::npos) << r.err;
  EXPECT_EQ(beyond_count(read_bytes(a.file("saves/save.srm"))), beyond_count(a_save));
  EXPECT_FALSE(fs::exists(a_fallback));
}

// A save folder put back with a plain copy (new file times) after its game
// kept the save RAM in the fallback file: the copied save.srm is written
// later by its time, so the next run loads it, but the fallback file, which
// holds the newer session, is set aside in its folder, named with how to
// use it, and no store removes it.
TEST(PlayerSaves, AFolderPutBackWithAFreshCopyKeepsTheNewerSession) {
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  ScopedTempDir dir;
  const std::string saves = dir.file("saves"), save = dir.file("saves/save.srm");
  const std::string fallback = fallback_save_file(dir);
  const pid_t pid = lose_the_save_folder(dir, x, pattern(5), "saves.moved");
  kill(pid, SIGTERM);
  EXPECT_EQ(wait_exit(pid, std::chrono::seconds(60)), 5) << read_text(dir.file("stderr.txt"));
  const Bytes session = read_bytes(fallback);
  ASSERT_EQ(session.size(), sram_size);

  // rm saves; cp -r saves.moved saves
  fs::remove(saves);
  fs::copy(dir.file("saves.moved"), saves, fs::copy_options::recursive);
  fs::last_write_time(save, fs::file_time_type::clock::now());
  Env env = window_env(x);
  env.push_back({"TORNIK_BENCHMARK_SECONDS", "0.3"});
  const ProgramRun r = run_in(dir, {lit_image}, env);
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string said = "[saves] set aside " + fallback + " as " + fallback + ".set-aside-";
  EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("it was written earlier than saves/save.srm, which is loaded (by the files' times); to use it, "
                       "copy it over saves/save.srm while the player is not running"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(fallback));
  std::string aside;
  for (const auto& e : fs::directory_iterator(fs::path(fallback).parent_path()))
    if (e.path().string().rfind(fallback + ".set-aside-", 0) == 0) aside = e.path().string();
  ASSERT_NE(aside, "") << r.err;
  EXPECT_EQ(read_bytes(aside), session);
}

// A save folder that another user made a link to another save folder of
// this user's is not followed: the start names the link, nothing there is
// read or written, the save RAM goes to the fallback file, and the run ends
// with code 5. Made the user's own link, it is followed as a folder: the
// next run loads the newer fallback file and stores it there.
TEST(PlayerSaves, ASaveFolderThatIsAnotherUsersLinkIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "making a link that another user owns needs root";
  constexpr uid_t nobody = 65534;
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  ScopedTempDir dir;
  const std::string other = dir.file("other/saves"), saves = dir.file("saves");
  const std::string fallback = fallback_save_file(dir);
  fs::create_directories(other);
  const Bytes theirs = pattern(7), backup = pattern(8);
  ASSERT_TRUE(write_file_bytes(other + "/save.srm", theirs));
  ASSERT_TRUE(write_file_bytes(other + "/save.srm.bak", backup));
  fs::last_write_time(other + "/save.srm", fs::file_time_type::clock::now() - std::chrono::hours(1));
  fs::create_symlink("other/saves", saves);
  ASSERT_EQ(lchown(saves.c_str(), nobody, nobody), 0);
  Env env = window_env(x);
  env.push_back({"TORNIK_BENCHMARK_SECONDS", "0.3"});
  ProgramRun r = run_in(dir, {lit_image}, env);
  EXPECT_EQ(r.code, 5) << r.err;
  const std::string unable =
      "Unable to write saves/save.srm: saves is a link that is not followed: saves belongs to another user";
  EXPECT_EQ(count_of(r.err, unable + "; the save RAM will be kept in " + fallback + " instead\n"), 1u) << r.err;
  EXPECT_GE(count_of(r.err, unable + "; the save RAM is kept in " + fallback + " instead\n"), 1u) << r.err;
  EXPECT_EQ(read_bytes(other + "/save.srm"), theirs);
  EXPECT_EQ(read_bytes(other + "/save.srm.bak"), backup);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(other)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"save.srm", "save.srm.bak"}));
  const Bytes kept = read_bytes(fallback);
  ASSERT_EQ(kept.size(), sram_size) << r.err;

  ASSERT_EQ(lchown(saves.c_str(), geteuid(), getegid()), 0);
  r = run_in(dir, {lit_image}, env);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err.find("Unable to write"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[saves] the save RAM is in saves/save.srm again; removed " + fallback + "\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::is_symlink(saves));
  EXPECT_EQ(read_bytes(other + "/save.srm.bak"), theirs);
  EXPECT_EQ(beyond_count(read_bytes(other + "/save.srm")), beyond_count(kept));
  EXPECT_FALSE(fs::exists(fallback));
}

// Which file a run loads from the save folder, as a user meets it: a save
// file restored with its old time (cp -p) is loaded, not the newer backup;
// a complete part file that a stopped store left, newer than the save file,
// is loaded, and removed once its save RAM is in save.srm; an incomplete one
// is removed at start. The file loaded becomes the backup.
TEST(PlayerSaves, WhatARunLoadsFromTheSaveFolder) {
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  struct File {
    const char* name;
    uint8_t seed;  // 0: 100 bytes, cut short
    int hours_ago;
  };
  struct Row {
    const char* what;
    std::vector<File> files;
    uint8_t loaded_seed;
    std::vector<std::string> said;  // in this order
  };
  const Row rows[] = {
      {"save file restored with its old time",
       {{"save.srm", 1, 3}, {"save.srm.bak", 2, 1}},
       1,
       {}},
      {"part files left by stopped stores",
       {{"save.srm", 3, 3}, {"save.srm.0badf00d.tmp", 4, 2}, {"save.srm.12345678.tmp", 0, 1}},
       4,
       {"[saves] saves/save.srm is older or incomplete; loading saves/save.srm.0badf00d.tmp, left by a store that "
        "did not finish\n",
        "[saves] removed saves/save.srm.12345678.tmp, left by a store that did not finish\n",
        "[saves] removed saves/save.srm.0badf00d.tmp: its save RAM is now in saves/save.srm\n"}},
  };
  Env env = window_env(x);
  env.push_back({"TORNIK_BENCHMARK_SECONDS", "0.3"});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScopedTempDir dir;
    fs::create_directory(dir.file("saves"));
    const auto now = fs::file_time_type::clock::now();
    for (const File& f : row.files) {
      const std::string path = dir.file(std::string("saves/") + f.name);
      ASSERT_TRUE(write_file_bytes(path, f.seed == 0 ? Bytes(100, 7) : pattern(f.seed)));
      fs::last_write_time(path, now - std::chrono::hours(f.hours_ago));
    }
    const ProgramRun r = run_in(dir, {lit_image}, env);
    EXPECT_EQ(r.code, 0) << r.err;
    size_t at = 0;
    for (const std::string& line : row.said) {
      const size_t found = r.err.find(line, at);
      EXPECT_NE(found, std::string::npos) << line << "\n" << r.err;
      if (found != std::string::npos) at = found + line.size();
    }
    EXPECT_EQ(r.err.find("loading saves/save.srm.bak"), std::string::npos) << r.err;
    EXPECT_EQ(beyond_count(read_bytes(dir.file("saves/save.srm"))), beyond_count(pattern(row.loaded_seed)));
    // The first store keeps the save file it replaces: the one found at start.
    EXPECT_EQ(read_bytes(dir.file("saves/save.srm.bak")), pattern(row.files[0].seed));
    for (const auto& e : fs::directory_iterator(dir.file("saves")))
      EXPECT_FALSE(saves_is_part_name(e.path().filename().string())) << e.path();
  }
}

}  // namespace
