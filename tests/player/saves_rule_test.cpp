// No save RAM from before a start is thrown away unless the start loaded
// it. Over many folder states, in a working save folder and in failing ones
// (read-only, replaced by a file), every complete file that held save RAM
// before the start, other than the one loaded, is still whole in some
// regular file after the start and one store, set-aside names included; a
// later start neither loads, removes nor names a set-aside file. In some
// states a fallback folder cannot be opened at the load (too many open
// files, a failing disk, no memory), or the file naming its save folder
// cannot be read then, and both work again for the store.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "player/player.h"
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
  explicit FolderStateMaker(uint32_t seed)
      : rng_(seed), faults_(seed ^ 0x5eed), base_(fs::file_time_type::clock::now() - std::chrono::hours(1)) {}

  // Names (the last part of a path) whose reads fail.
  std::set<std::string> unreadable;
  // The complete files that hold this save folder's save RAM: absolute
  // path -> bytes.
  std::map<std::string, Bytes> protected_files;
  // Calls that fail once, at the load: path -> the call and its errno.
  std::map<std::string, std::pair<std::string, int>> failing_once;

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
      // Of its own numbers, so that the folder states stay as they were.
      const uint32_t fault = faults_() % 8;  // 0-2 the folder's opening, 3 the read of its note
      const int errors[] = {EIO, EMFILE, ENOMEM};
      if (fault <= 2) failing_once[dir] = {"open_dir", errors[fault]};
      if (fault == 3 && whose != 6 && whose != 7) failing_once[note] = {"open_read", EIO};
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
  std::mt19937 faults_;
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
// them; stderr of both in `*err`, what the load took in `*loaded`;
// `after_load`, when given, is called between the two.
void start_and_store(const std::vector<std::string>& fallback_dirs, uint8_t change, std::string* err,
                     std::string* loaded, const std::function<void()>& after_load = nullptr) {
  Bytes sram(sram_size, 0xEE);
  SaveSlot slot{"saves", "voror_tornik", sram.data(), sram_size};
  slot.fallback_dirs = fallback_dirs;
  testing::internal::CaptureStderr();
  const SavesLoad load = saves_load_slot(slot);
  slot.superseded = load.superseded;
  slot.blocked = load.blocked;
  slot.save_file_not_loaded = load.save_file_not_loaded;
  slot.not_looked_at = load.not_looked_at;
  if (after_load) after_load();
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
      std::map<std::string, std::pair<std::string, int>> failing_once = maker.failing_once;
      const bool read_only = state == SaveFolderState::read_only;
      WatchedFileCalls watch([&](const std::string& call, const std::string& path) {
        const auto once = failing_once.find(path);
        if (once != failing_once.end() && once->second.first == call) {
          const int err = once->second.second;
          failing_once.erase(once);
          return err;
        }
        const std::string name = fs::path(path).filename().string();
        if (call == "open_read" && unreadable.count(name) != 0) return EIO;
        const bool in_saves = path.rfind("saves/", 0) == 0 || path.find("/saves/") != std::string::npos;
        if (read_only && in_saves && call != "open_read" && call != "sync_dir") return EROFS;
        return 0;
      });

      std::string err, loaded;
      // What fails at the load works again for the store.
      start_and_store(fallback_dirs, 0x5A, &err, &loaded, [&] { failing_once.clear(); });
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

namespace {

class SavesRuleTest : public SaveFolderTest {
 protected:
  // A load as the player makes it, its results put into `*s` for the
  // stores that follow; stderr returned, set-aside times as without_times
  // gives them.
  static std::string load(SaveSlot* s, SavesLoad* out = nullptr) {
    testing::internal::CaptureStderr();
    const SavesLoad l = saves_load_slot(*s);
    s->superseded = l.superseded;
    s->blocked = l.blocked;
    s->save_file_not_loaded = l.save_file_not_loaded;
    s->not_looked_at = l.not_looked_at;
    if (out != nullptr) *out = l;
    return without_times(testing::internal::GetCapturedStderr());
  }
  static std::string store(const SaveSlot& s, bool* ok, bool keep_backup = true) {
    testing::internal::CaptureStderr();
    *ok = saves_store_slot(s, keep_backup);
    return testing::internal::GetCapturedStderr();
  }
};

constexpr uid_t nobody = 65534;

// Runs `body` as a user who cannot read a file of mode 000 that this user
// made: in this process when it is not root (the mode denies the owner), in
// a child process as `nobody` when it is (root reads everything); the
// working folder is handed to that user then. The child's standard error
// goes to "child.err" in the working folder. Whether the body returned
// true.
template <typename Body>
bool as_a_user_who_cannot_read(const std::string& unreadable, Body body) {
  fs::permissions(unreadable, fs::perms::none);
  if (geteuid() != 0) return body();
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    for (const auto& e : fs::recursive_directory_iterator(fs::current_path()))
      if (e.path() != fs::path(fs::absolute(unreadable))) lchown(e.path().c_str(), nobody, nobody);
    chown(".", nobody, nobody);
    std::freopen("child.err", "w", stderr);
    const bool ok = setgid(nobody) == 0 && setuid(nobody) == 0 && body();
    std::fflush(stderr);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A save file that exists but cannot be read (another account's private
// file) is set aside at start, named with the system's reason, and the
// load goes on as if it were absent: the backup is loaded, and the store
// neither replaces nor removes the file.
TEST_F(SavesRuleTest, SaveFileThatCannotBeReadIsSetAsideAndNeverReplaced) {
  fs::create_directory("saves");
  const Bytes count_100 = pattern(64, 100), backup = pattern(64, 99);
  ASSERT_TRUE(write_file_bytes("saves/save.srm", count_100));
  ASSERT_TRUE(write_file_bytes("saves/save.srm.bak", backup));
  std::string err;
  const bool ran = as_a_user_who_cannot_read("saves/save.srm", [&] {
    Bytes sram(64, 0);
    SaveSlot s = slot(sram);
    testing::internal::CaptureStderr();
    const SavesLoad l = saves_load_slot(s);
    const bool loaded_backup = sram == backup && l.path == "saves/save.srm.bak";
    s.superseded = l.superseded;
    s.blocked = l.blocked;
    sram[0] ^= 0xFF;
    const bool stored = saves_store_slot(s);
    err = testing::internal::GetCapturedStderr();
    std::fputs(err.c_str(), stderr);
    return loaded_backup && stored;
  });
  if (geteuid() == 0) err = read_text("child.err");
  EXPECT_TRUE(ran) << err;
  const std::string aside = set_aside_file("saves", "save.srm");
  ASSERT_NE(aside, "") << err;
  fs::permissions(aside, fs::perms::owner_read);
  EXPECT_EQ(read_bytes(aside), count_100);
  EXPECT_EQ(without_times(err), set_aside_line("saves/save.srm", "it cannot be read (Permission denied)") +
                                    "[saves] saves/save.srm could not be read; loading saves/save.srm.bak\n");
  Bytes stored = backup;
  stored[0] ^= 0xFF;
  EXPECT_EQ(read_bytes("saves/save.srm"), stored);
}

// The same with a failing card (the read gives an I/O error) and a folder
// where the file cannot be renamed either: it stays as it is, stands in the
// save file's way, and the save RAM goes to the kept file; nothing replaces
// or removes it, and the start-up check names it.
TEST_F(SavesRuleTest, SaveFileThatCanBeNeitherReadNorSetAsideStaysAsItIs) {
  fs::create_directory("saves");
  const Bytes count_100 = pattern(64, 100);
  ASSERT_TRUE(write_file_bytes("saves/save.srm", count_100));
  WatchedFileCalls watch([](const std::string& call, const std::string& path) {
    if (call == "open_read" && path == "saves/save.srm") return EIO;
    return call == "rename_new" ? EPERM : 0;
  });
  Bytes sram(64, 0);
  SaveSlot s = slot(sram);
  SavesLoad l;
  EXPECT_EQ(load(&s, &l), "[saves] saves/save.srm: it cannot be read (Input/output error); it could not be set aside "
                          "(Operation not permitted), so it stays as it is, and no store replaces or removes it\n");
  EXPECT_EQ(l.path, "");
  EXPECT_EQ(l.blocked, std::vector<std::string>{"saves/save.srm"});
  EXPECT_EQ(l.notices.size(), 1u);
  EXPECT_EQ(saves_check_slot(s).problems,
            std::vector<std::string>{"saves/save.srm could be neither read nor set aside: the save RAM will be kept "
                                     "in saves/save.srm.tmp until it is removed"});
  sram.assign(64, 7);
  bool ok = true;
  EXPECT_EQ(store(s, &ok), "Unable to write saves/save.srm: saves/save.srm could be neither read nor set aside (the "
                           "new save RAM is kept in saves/save.srm.tmp)\n");
  EXPECT_FALSE(ok);
  EXPECT_EQ(read_bytes("saves/save.srm"), count_100);
  EXPECT_EQ(read_bytes("saves/save.srm.tmp"), sram);
  EXPECT_FALSE(fs::exists("saves/save.srm.bak"));
}

// A fallback file that cannot be read is set aside in its own folder, and
// the save folder's file is loaded instead; the fallback file's name is
// free for the next fallback store.
TEST_F(SavesRuleTest, FallbackFileThatCannotBeReadIsSetAside) {
  Bytes kept = pattern(64, 1);
  keep_in_fallback_file(kept);
  const Bytes own = pattern(64, 2);
  ASSERT_TRUE(write_file_bytes("saves/save.srm", own));
  fs::last_write_time("saves/save.srm", fs::file_time_type::clock::now() - std::chrono::hours(1));
  const std::string unread = data_file();
  WatchedFileCalls watch([&](const std::string& call, const std::string& path) {
    return call == "open_read" && path == unread ? EIO : 0;
  });
  Bytes sram(64, 0);
  SaveSlot s = slot(sram);
  EXPECT_EQ(load(&s), "[saves] loading " + data_file() +
                          ", where the save RAM was kept when saves/save.srm could not be written\n" +
                          set_aside_line(data_file(), "it cannot be read (Input/output error)"));
  EXPECT_EQ(sram, own);
  EXPECT_EQ(read_bytes(set_aside_file(data(), name_of(data_file()))), kept);
  EXPECT_FALSE(fs::exists(data_file()));
}

// A fallback folder that cannot be looked into at the load, for a reason
// that has passed by the store (its opening fails: too many open files, a
// failing disk; or its file naming the save folder cannot be read), is left
// alone for the run: its fallback file is named at the start (on standard
// error and in the start-up box, even when whether it is there could not be
// seen), and no store removes or replaces it; a store into the fallback
// file goes on to the next folder, saying why. The next start takes it.
TEST_F(SavesRuleTest, FallbackFileNotLookedAtAtTheStartIsLeftForTheRun) {
  struct Row {
    const char* what;
    const char* call;      // the call that fails once, at the load
    int err;
    bool folder_fails;     // the folder's opening fails, else the read of its .folder file
    bool fallback_there;   // the fallback file (count 150) is there
    bool saves_is_a_file;  // else saves/save.srm holds count 100, written earlier than the fallback file
  };
  const Row rows[] = {
      {"the .folder file cannot be read; the save folder works", "open_read", EIO, false, true, false},
      {"the folder cannot be opened; the save folder works", "open_dir", ENOMEM, true, true, false},
      {"the folder cannot be opened; the save folder is a file", "open_dir", EMFILE, true, true, true},
      {"the .folder file cannot be read; the save folder is a file", "open_read", EIO, false, true, true},
      {"the folder cannot be opened, nothing seen there; the save folder is a file", "open_dir", EIO, true, false,
       true},
  };
  const auto now = fs::file_time_type::clock::now();
  const Bytes count_100 = pattern(64, 100), count_150 = pattern(64, 150);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    for (const char* d : {"saves", "data", "temp"}) fs::remove_all(d);
    fs::create_directories(data());
    fs::permissions(data(), fs::perms::owner_all);
    if (r.fallback_there) {
      Bytes kept = count_150;
      keep_in_fallback_file(kept);
      fs::last_write_time(data_file(), now - std::chrono::hours(1));
    }
    fs::remove_all("saves");
    if (r.saves_is_a_file) {
      std::ofstream("saves") << "a file where the folder should be";
    } else {
      fs::create_directory("saves");
      ASSERT_TRUE(write_file_bytes("saves/save.srm", count_100));
      fs::last_write_time("saves/save.srm", now - std::chrono::hours(2));
    }
    const std::string target = r.folder_fails ? data() : note_of(data_file());
    bool failed = false;
    WatchedFileCalls watch([&](const std::string& call, const std::string& path) {
      if (failed || call != r.call || path != target) return 0;
      failed = true;
      return r.err;
    });

    Bytes sram(64, 0);
    SaveSlot s = slot(sram);
    SavesLoad l;
    const std::string err = load(&s, &l);
    EXPECT_TRUE(failed);
    std::string notice;
    if (r.folder_fails) {
      notice = data_file() + (r.fallback_there ? "" : ", if it is there,") + " is not loaded: " + data() + ": " +
               std::strerror(r.err);
    } else {
      notice = data_file() + " is not loaded: " + note_of(data_file()) + " cannot be read: " + std::strerror(r.err) +
               ", so whose it is is unknown";
    }
    EXPECT_EQ(err, "[saves] " + notice + "\n");
    EXPECT_EQ(l.notices, std::vector<std::string>{notice});
    EXPECT_EQ(l.blocked, std::vector<std::string>{data_file()});
    EXPECT_EQ(sram, r.saves_is_a_file ? Bytes(64, 0) : count_100);
    const SavesCheck check = saves_check_slot(s);
    const PlayerSaveWarning w = player_save_warning(check, l.notices);
    EXPECT_EQ(w.box_notices, std::vector<std::string>{notice}) << w.box;
    const std::string passed_over = data_file() + ": " + data_file() + " could not be looked at when the player started";
    if (r.saves_is_a_file) {
      EXPECT_EQ(check.fallback, temp_file());
      EXPECT_EQ(check.fallback_refusals, std::vector<std::string>{passed_over});
    }

    sram[0] ^= 0xFF;
    bool ok = !r.saves_is_a_file;
    EXPECT_EQ(store(s, &ok), r.saves_is_a_file ? "Unable to write saves/save.srm: saves is not a directory; the save "
                                                 "RAM is kept in " +
                                                     temp_file() + " instead (not in " + passed_over + ")\n"
                                               : "");
    EXPECT_EQ(ok, !r.saves_is_a_file);
    if (r.fallback_there) {
      EXPECT_EQ(read_bytes(data_file()), count_150);
    } else {
      EXPECT_FALSE(fs::exists(data_file()));
    }
    if (!r.fallback_there) continue;

    // The next start looks at it: it is loaded where it is the newest, set
    // aside where the save file written since is newer.
    Bytes again(64, 0);
    SaveSlot next = slot(again);
    if (r.saves_is_a_file) {
      fs::remove("saves");
      fs::remove(temp_file());
      EXPECT_EQ(load(&next), "[saves] loading " + data_file() +
                                 ", where the save RAM was kept when saves/save.srm could not be written\n");
      EXPECT_EQ(again, count_150);
    } else {
      EXPECT_EQ(load(&next), set_aside_line(data_file(), "it was written earlier than saves/save.srm, which is loaded "
                                                         "(by the files' times)"));
      EXPECT_EQ(read_bytes(set_aside_file(data(), name_of(data_file()))), count_150);
    }
  }
}

// What the load reads never waits and is never reached through a link: a
// FIFO where the file naming a fallback file's folder goes, or where a part
// file goes, is named and passed over, and a fallback file whose folder
// cannot be told is neither loaded, replaced nor removed.
TEST_F(SavesRuleTest, AFifoIsNeverWaitedOn) {
  fs::create_directory("saves");
  const Bytes own = pattern(64, 2);
  ASSERT_TRUE(write_file_bytes("saves/save.srm", own));
  fs::create_directories(data());
  fs::permissions(data(), fs::perms::owner_all);
  const Bytes theirs = pattern(64, 3);
  ASSERT_TRUE(write_file_bytes(data_file(), theirs));
  const std::string note = data_file().substr(0, data_file().size() - 4) + ".folder";
  ASSERT_EQ(mkfifo(note.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo("saves/save.srm.0badf00d.tmp", 0600), 0);

  Bytes sram(64, 0);
  SaveSlot s = slot(sram);
  EXPECT_EQ(load(&s), "[saves] " + data_file() + " is not loaded: " + note +
                          " is not a regular file, so whose it is is unknown\n");
  EXPECT_EQ(sram, own);
  // A failed store passes that folder over, and leaves the file.
  fs::rename("saves", "saves.away");
  std::ofstream("saves") << "x";
  bool ok = true;
  EXPECT_EQ(store(s, &ok), "Unable to write saves/save.srm: saves is not a directory; the save RAM is kept in " +
                               temp_file() +
                               " instead (not in " + data_file() + ": " + note + " is not a regular file)\n");
  EXPECT_EQ(read_bytes(data_file()), theirs);
}

// The part files of the kept file ("save.srm.tmp.<8 hex>.tmp", left when a
// store into it was stopped) are taken as the save file's part files are:
// loaded when complete and newest, removed when short; the parts of the
// file naming a fallback file's folder are removed at the load.
TEST_F(SavesRuleTest, PartFilesOfTheKeptFileAndOfTheFolderNoteAreTakenAsTheirKind) {
  fs::create_directory("saves");
  const auto now = fs::file_time_type::clock::now();
  ASSERT_TRUE(write_file_bytes("saves/save.srm", pattern(64, 1)));
  fs::last_write_time("saves/save.srm", now - std::chrono::hours(1));
  const Bytes newest = pattern(64, 2);
  ASSERT_TRUE(write_file_bytes("saves/save.srm.tmp.0000cafe.tmp", newest));
  ASSERT_TRUE(write_file_bytes("saves/save.srm.tmp.0000beef.tmp", Bytes(10, 1)));
  fs::create_directories(data());
  fs::permissions(data(), fs::perms::owner_all);
  const std::string note_part = data_file().substr(0, data_file().size() - 4) + ".folder.01234567.tmp";
  std::ofstream(note_part) << "/some/where";

  Bytes sram(64, 0);
  SaveSlot s = slot(sram);
  SavesLoad l;
  EXPECT_EQ(load(&s, &l),
            "[saves] removed " + note_part + ", left by a store that did not finish\n"
            "[saves] saves/save.srm is older or incomplete; loading saves/save.srm.tmp.0000cafe.tmp, left by a store "
            "that did not finish\n"
            "[saves] removed saves/save.srm.tmp.0000beef.tmp, left by a store that did not finish\n");
  EXPECT_EQ(sram, newest);
  EXPECT_EQ(l.superseded, std::vector<std::string>{"saves/save.srm.tmp.0000cafe.tmp"});
  bool ok = false;
  EXPECT_EQ(store(s, &ok), "[saves] removed saves/save.srm.tmp.0000cafe.tmp: its save RAM is now in saves/save.srm\n");
  EXPECT_TRUE(ok);
  EXPECT_EQ(names_in("saves"), (std::vector<std::string>{"save.srm", "save.srm.bak"}));
}

// A working folder whose path holds a line end: the file naming it is
// compared whole, so the fallback file it wrote is its own.
TEST_F(SavesRuleTest, AWorkingFolderWithALineEndInItsPathKeepsItsFallbackFile) {
  fs::create_directory("two\nlines");
  fs::current_path("two\nlines");
  Bytes sram = pattern(64, 5);
  keep_in_fallback_file(sram);
  bool ok = true;
  Bytes loaded(64, 0);
  SaveSlot s = slot(loaded);
  EXPECT_EQ(load(&s), "[saves] loading " + data_file() +
                          ", where the save RAM was kept when saves/save.srm could not be written\n");
  EXPECT_EQ(loaded, sram);
  EXPECT_EQ(store(s, &ok), "[saves] the save RAM is in saves/save.srm again; removed " + data_file() + "\n");
  EXPECT_FALSE(fs::exists(data_file()));
}

// The rename that puts the save RAM into save.srm reaches the disk (the
// folder is flushed) before any file it makes redundant is removed; where
// the flush fails, nothing is removed and that is said.
TEST_F(SavesRuleTest, TheRenameIsFlushedBeforeWhatItReplacesIsRemoved) {
  fs::create_directory("saves");
  ASSERT_TRUE(write_file_bytes("saves/save.srm", pattern(64, 1)));
  fs::last_write_time("saves/save.srm", fs::file_time_type::clock::now() - std::chrono::hours(1));
  ASSERT_TRUE(write_file_bytes("saves/save.srm.tmp", pattern(64, 2)));
  Bytes sram(64, 0);
  SaveSlot s = slot(sram);
  load(&s);
  ASSERT_EQ(sram, pattern(64, 2));
  {
    WatchedFileCalls watch;
    bool ok = false;
    store(s, &ok);
    EXPECT_TRUE(ok);
    const std::vector<std::string> calls = watch.calls();
    // The first flush after the rename into save.srm comes before the
    // removal of the kept file.
    const auto renamed = std::find(calls.begin(), calls.end(), "rename saves/save.srm");
    const auto flushed = std::find(renamed, calls.end(), "sync_dir saves");
    const auto removed = std::find(calls.begin(), calls.end(), "remove saves/save.srm.tmp");
    ASSERT_NE(removed, calls.end()) << testing::PrintToString(calls);
    EXPECT_LT(renamed, flushed) << testing::PrintToString(calls);
    EXPECT_LT(flushed, removed) << testing::PrintToString(calls);
  }

  // A flush that fails leaves the kept file.
  ASSERT_TRUE(write_file_bytes("saves/save.srm.tmp", pattern(64, 3)));
  WatchedFileCalls failing([](const std::string& call, const std::string& path) {
    return call == "sync_dir" && path == "saves" ? EIO : 0;
  });
  bool ok = false;
  EXPECT_EQ(store(s, &ok, false),
            "[saves] Unable to flush saves (Input/output error): the files saves/save.srm makes out of date are left\n");
  EXPECT_TRUE(ok);
  EXPECT_EQ(read_bytes("saves/save.srm.tmp"), pattern(64, 3));
  for (const std::string& call : failing.calls()) EXPECT_EQ(call.rfind("remove", 0), std::string::npos) << call;
}

// What the load set aside is told once: on standard error at the load, and
// in the start-up box with the check's problems; a later start says
// nothing of it.
TEST_F(SavesRuleTest, WhatTheLoadSetAsideIsToldOnceInTheStartUpBox) {
  fs::create_directory("saves");
  ASSERT_TRUE(write_file_bytes("saves/save.srm", pattern(64, 1)));
  ASSERT_TRUE(write_file_bytes("saves/save.srm.0badf00d.tmp", pattern(64, 2)));
  fs::last_write_time("saves/save.srm.0badf00d.tmp", fs::file_time_type::clock::now() - std::chrono::hours(1));
  Bytes sram(64, 0);
  SaveSlot s = slot(sram);
  SavesLoad l;
  const std::string line = set_aside_line("saves/save.srm.0badf00d.tmp",
                                          "it was written earlier than saves/save.srm, which is loaded (by the files' "
                                          "times)",
                                          true);
  EXPECT_EQ(load(&s, &l), line);
  ASSERT_EQ(l.notices.size(), 1u);
  const PlayerSaveWarning w = player_save_warning(saves_check_slot(s), l.notices);
  EXPECT_EQ(w.lines, "");  // already on standard error
  EXPECT_EQ(w.box, "");  // the check found nothing wrong
  ASSERT_EQ(w.box_notices.size(), 1u);
  EXPECT_EQ("[saves] " + without_times(w.box_notices[0]) + "\n", line);
  EXPECT_EQ(read_bytes(set_aside_file("saves", "save.srm.0badf00d.tmp")), pattern(64, 2));

  SaveSlot again = slot(sram);
  EXPECT_EQ(load(&again, &l), "");
  EXPECT_TRUE(l.notices.empty());
}

}  // namespace
