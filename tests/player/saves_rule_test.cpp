// No save RAM from before a start is thrown away unless the start loaded
// it. Over many folder states, in a working save folder and in failing ones
// (read-only, replaced by a file), every complete file that held save RAM
// before the start, other than the one loaded, is still whole in some
// regular file after the start and one store, set-aside names included; a
// later start neither loads, removes nor names a set-aside file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "player/saves.h"
#include "save_files_support.h"
#include "support/cart_image.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t sram_size = 64;

enum class SaveFolderState { working, read_only, replaced_by_a_file };

const char* name_of(SaveFolderState s) {
  switch (s) {
    case SaveFolderState::working:
      return "working";
    case SaveFolderState::read_only:
      return "read-only";
    case SaveFolderState::replaced_by_a_file:
      return "replaced by a file";
  }
  return "";
}

// One random folder state in the working directory, and what it holds.
class FolderStateMaker {
 public:
  explicit FolderStateMaker(uint32_t seed) : rng_(seed), base_(fs::file_time_type::clock::now() - std::chrono::hours(1)) {}

  // Names (the last part of a path) whose reads fail.
  std::set<std::string> unreadable;
  // The complete files that hold this save folder's save RAM: absolute
  // path -> bytes.
  std::map<std::string, Bytes> protected_files;

  void make(SaveFolderState state, const std::vector<std::string>& fallback_dirs) {
    if (state == SaveFolderState::replaced_by_a_file) {
      std::ofstream("saves") << "a file where the folder should be";
    } else {
      fs::create_directory("saves");
      fs::create_directory("synced");
      save_file();
      file("saves/save.srm.tmp", true, pick(10) == 0);
      file("saves/save.srm.bak", false);
      for (int i = pick(3); i > 0; --i) file("saves/save.srm." + hex() + ".tmp", true);
      if (pick(3) == 0) file("saves/save.srm.tmp." + hex() + ".tmp", true);
      if (pick(3) == 0) file("saves/save.srm.bak." + hex() + ".tmp", false);
    }
    const std::string folder = (fs::current_path() / "saves").string();
    for (const std::string& dir : fallback_dirs) {
      if (pick(4) == 0) continue;
      fs::create_directories(dir);
      fs::permissions(dir, fs::perms::owner_all);
      const std::string stem = saves_fallback_path(dir, "voror_tornik", "saves");
      const std::string note = stem.substr(0, stem.size() - 4) + ".folder";
      const int whose = pick(10);  // 0-5 own, 6-7 none, 8 another, 9 a FIFO
      if (whose <= 5) std::ofstream(note) << folder << "\n";
      if (whose == 8) std::ofstream(note) << "/elsewhere/saves\n";
      if (whose == 9) mkfifo(note.c_str(), 0600);
      const bool own = whose <= 7;
      file(stem, own);
      if (pick(3) == 0) file(stem + "." + hex() + ".tmp", own);
    }
  }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  std::string hex() {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(rng_()));
    return text;
  }

  // A file at `path`: missing, complete, short or longer than the save RAM,
  // of its own bytes and time; `holds` tells whether a complete one holds
  // this folder's save RAM. With `directory`, a directory stands there.
  void file(const std::string& path, bool holds, bool directory = false) {
    if (directory) {
      fs::create_directories(path + "/x");
      return;
    }
    const int size_kind = pick(8);  // 0-2 none, 3-5 complete, 6 short, 7 long
    if (size_kind <= 2) return;
    const size_t size = size_kind == 6 ? sram_size / 2 : size_kind == 7 ? sram_size + 16 : sram_size;
    Bytes bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng_());
    ASSERT_TRUE(write_file_bytes(path, bytes));
    fs::last_write_time(path, base_ + std::chrono::minutes(pick(4)));
    if (pick(7) == 0) unreadable.insert(fs::path(path).filename().string());
    if (holds && size >= sram_size) protected_files[fs::weakly_canonical(path).string()] = bytes;
  }

  // The save file: missing, a file, a directory, a link of the user's own
  // to a file (missing or not, with a part file beside it) or to a folder.
  void save_file() {
    const int kind = pick(10);
    if (kind <= 5) {
      file("saves/save.srm", true);
    } else if (kind == 6) {
      fs::create_directories("saves/save.srm/x");
    } else if (kind <= 8) {
      fs::create_symlink("../synced/game.srm", "saves/save.srm");
      file("synced/game.srm", true);
      if (pick(2) == 0) file("synced/game.srm." + hex() + ".tmp", true);
    } else {
      fs::create_symlink("../synced", "saves/save.srm");
    }
  }

  std::mt19937 rng_;
  fs::file_time_type base_;
};

// The bytes of every regular file under the working directory (links not
// followed).
std::set<Bytes> every_file() {
  std::set<Bytes> all;
  for (const auto& e : fs::recursive_directory_iterator(fs::current_path()))
    if (e.is_regular_file() && !e.is_symlink()) all.insert(read_bytes(e.path().string()));
  return all;
}

// The set-aside files under the working directory: path -> bytes.
std::map<std::string, Bytes> set_aside_files() {
  std::map<std::string, Bytes> found;
  for (const auto& e : fs::recursive_directory_iterator(fs::current_path()))
    if (e.path().filename().string().find(".set-aside-") != std::string::npos)
      found[e.path().string()] = read_bytes(e.path().string());
  return found;
}

// One start: the load, then a store of changed save RAM, as the player makes
// them; stderr of both in `*err`, what the load took in `*loaded`.
void start_and_store(const std::vector<std::string>& fallback_dirs, uint8_t change, std::string* err,
                     std::string* loaded) {
  Bytes sram(sram_size, 0xEE);
  SaveSlot slot{"saves", "voror_tornik", sram.data(), sram_size};
  slot.fallback_dirs = fallback_dirs;
  testing::internal::CaptureStderr();
  const SavesLoad load = saves_load_slot(slot);
  slot.superseded = load.superseded;
  slot.blocked = load.blocked;
  slot.save_file_not_loaded = load.save_file_not_loaded;
  for (uint8_t& b : sram) b ^= change;
  saves_store_slot(slot, true, nullptr, true);
  *err = testing::internal::GetCapturedStderr();
  *loaded = load.path.empty() ? "" : fs::weakly_canonical(load.path).string();
}

TEST(SavesRule, NoSaveRamFromBeforeAStartIsLostUnlessItWasLoaded) {
  constexpr uint32_t states_per_folder = 150;
  for (SaveFolderState state :
       {SaveFolderState::working, SaveFolderState::read_only, SaveFolderState::replaced_by_a_file}) {
    for (uint32_t seed = 1; seed <= states_per_folder; ++seed) {
      SCOPED_TRACE(std::string(name_of(state)) + ", state " + std::to_string(seed));
      ScopedTempDir dir;
      const fs::path old_cwd = fs::current_path();
      fs::current_path(dir.path());
      const std::vector<std::string> fallback_dirs = {dir.file("data/TornikRecomp"), dir.file("temp/TornikRecomp")};
      FolderStateMaker maker(seed * 7919u + static_cast<uint32_t>(state));
      maker.make(state, fallback_dirs);
      const std::set<std::string> unreadable = maker.unreadable;
      const bool read_only = state == SaveFolderState::read_only;
      WatchedFileCalls watch([&](const std::string& call, const std::string& path) {
        const std::string name = fs::path(path).filename().string();
        if (call == "open_read" && unreadable.count(name) != 0) return EIO;
        const bool in_saves = path.rfind("saves/", 0) == 0 || path.find("/saves/") != std::string::npos;
        if (read_only && in_saves && call != "open_read" && call != "sync_dir") return EROFS;
        return 0;
      });

      std::string err, loaded;
      start_and_store(fallback_dirs, 0x5A, &err, &loaded);
      const std::set<Bytes> after = every_file();
      for (const auto& [path, bytes] : maker.protected_files) {
        if (path == loaded) continue;
        EXPECT_EQ(after.count(bytes), 1u) << path << " is lost\n" << err;
      }

      // A later start leaves what was set aside where it is, unnamed.
      const std::map<std::string, Bytes> aside = set_aside_files();
      std::string err2, loaded2;
      start_and_store(fallback_dirs, 0xA5, &err2, &loaded2);
      for (const auto& [path, bytes] : aside) {
        EXPECT_EQ(read_bytes(path), bytes) << path;
        EXPECT_EQ(err2.find(path), std::string::npos) << err2;
        EXPECT_EQ(err2.find(fs::relative(path).string()), std::string::npos) << err2;
        EXPECT_NE(path, loaded2);
      }
      fs::current_path(old_cwd);
    }
  }
}

}  // namespace
