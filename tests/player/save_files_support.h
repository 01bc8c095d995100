#pragma once
// What the save-file tests share: save RAM contents that differ by a seed,
// and the names a folder holds (read_bytes is in player_process.h).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "player/saves.h"
#include "player_process.h"
#include "support/cart_image.h"

using Bytes = std::vector<uint8_t>;

// `size` bytes, different for each `seed`.
Bytes pattern(size_t size, uint8_t seed);
// The names in a folder, sorted.
std::vector<std::string> names_in(const std::string& dir);

// `text` with the time in each set-aside file's name ("set-aside-
// 20261215T192000Z") replaced by "<time>".
std::string without_times(const std::string& text);
// The line a load writes when it sets the file at `path` aside (`part`: a
// part file, named as left by a store that did not finish), `why` being
// "it ..."; its time as without_times gives it.
std::string set_aside_line(const std::string& path, const std::string& why, bool part = false);
// The one file in `dir` that is `name` set aside ("" when there is none,
// or more than one).
std::string set_aside_file(const std::string& dir, const std::string& name);

// Watches the player's file layer while it lives (plat_files_observe): every
// call is recorded as "<call> <path>", and `fault`, when given, fails a call
// with the errno it returns (0: the call is made).
class WatchedFileCalls {
 public:
  using Fault = std::function<int(const std::string& call, const std::string& path)>;
  explicit WatchedFileCalls(Fault fault = nullptr);
  ~WatchedFileCalls();
  WatchedFileCalls(const WatchedFileCalls&) = delete;
  WatchedFileCalls& operator=(const WatchedFileCalls&) = delete;
  // The calls seen so far.
  std::vector<std::string> calls() const;
};

// A case run in its own temporary working directory, where "saves" lives;
// the fallback folders "data/TornikRecomp" and "temp/TornikRecomp" lie there
// too, named by their absolute paths as the platform names them.
class SaveFolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string data() const { return dir_.file("data/TornikRecomp"); }
  std::string temp() const { return dir_.file("temp/TornikRecomp"); }
  // This working folder's fallback files, and the files that name its save
  // folder beside them.
  std::string data_file() const { return saves_fallback_path(data(), "voror_tornik", "saves"); }
  std::string temp_file() const { return saves_fallback_path(temp(), "voror_tornik", "saves"); }
  static std::string note_of(const std::string& file) { return file.substr(0, file.size() - 4) + ".folder"; }
  static std::string name_of(const std::string& file) { return std::filesystem::path(file).filename().string(); }
  // A slot of `sram` in "saves", with both fallback folders.
  SaveSlot slot(Bytes& sram) const;
  // Keeps `sram` in the data folder's fallback file, as a store does when
  // "saves" is a file, then puts an empty save folder back.
  void keep_in_fallback_file(Bytes& sram);
  const ScopedTempDir& dir() const { return dir_; }

 private:
  ScopedTempDir dir_;
  std::filesystem::path old_cwd_;
};
