// Save RAM that the save folder cannot take: the platform's fallback folders,
// the fallback file in a folder of the user's own, which the next load takes
// first and the first store that reaches the save folder again removes; the
// part file a load took, removed by the first successful store; the start-up
// check naming the fallback file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "player/platform.h"
#include "player/player.h"
#include "player/saves.h"
#include "save_files_support.h"
#include "support/cart_image.h"

namespace {

namespace fs = std::filesystem;

class SavesFallbackTest : public SaveFolderTest {
 protected:
  // The save folder's absolute path, as the fallback file's note names it.
  static std::string saves_folder() { return (fs::current_path() / "saves").string(); }

  static std::string store(const SaveSlot& s, bool* ok, std::string* message = nullptr) {
    testing::internal::CaptureStderr();
    *ok = saves_store_slot(s, true, message);
    return testing::internal::GetCapturedStderr();
  }
  static std::string load(const SaveSlot& s, SavesLoad* loaded = nullptr) {
    testing::internal::CaptureStderr();
    const SavesLoad l = saves_load_slot(s);
    if (loaded != nullptr) *loaded = l;
    return testing::internal::GetCapturedStderr();
  }
};

// The fallback file is named for the game and for its save folder, by a
// digest of the folder's absolute path: one working folder always gets the
// same name, another folder another one.
TEST(SavesFallbackPaths, NamedForTheGameAndTheSaveFolder) {
  const std::string a = saves_fallback_path("/home/u/.local/share/TornikRecomp", "voror_tornik", "/work/a/saves");
  const std::string dir = "/home/u/.local/share/TornikRecomp/";
  ASSERT_EQ(a.compare(0, dir.size(), dir), 0) << a;
  const std::string name = a.substr(dir.size());
  ASSERT_EQ(name.size(), std::string("voror_tornik.0123456789abcdef.srm").size()) << name;
  EXPECT_EQ(name.compare(0, 13, "voror_tornik."), 0) << name;
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 13), 29u) << name;
  EXPECT_EQ(name.substr(29), ".srm");
  EXPECT_EQ(saves_fallback_path("/home/u/.local/share/TornikRecomp", "voror_tornik", "/work/a/saves"), a);
  EXPECT_NE(saves_fallback_path("/home/u/.local/share/TornikRecomp", "voror_tornik", "/work/b/saves"), a);

  const std::string win = saves_fallback_path("C:\\Users\\u\\AppData\\Local\\TornikRecomp", "voror_tornik", "/work/a/saves");
  EXPECT_EQ(win, "C:\\Users\\u\\AppData\\Local\\TornikRecomp\\" + name);
  const std::string unnamed = saves_fallback_path("/tmp/TornikRecomp-0", "", "/work/a/saves");
  EXPECT_EQ(unnamed, "/tmp/TornikRecomp-0/save" + name.substr(12));

  // A relative save folder is taken from the working folder.
  ScopedTempDir work;
  const fs::path old_cwd = fs::current_path();
  fs::current_path(work.path());
  EXPECT_EQ(saves_fallback_path("/f", "voror_tornik", "saves"),
            saves_fallback_path("/f", "voror_tornik", (fs::current_path() / "saves").string()));
  fs::current_path(old_cwd);
}

// The fallback folders the platform offers, from the environment: the data
// folder (XDG_DATA_HOME, else HOME's .local/share; relative or empty values
// passed over), then the user's own folder in the temporary one.
TEST(SavesFallbackPlatform, FoldersFromTheEnvironment) {
  struct Row {
    const char* xdg;  // null: unset
    const char* home;
    const char* tmpdir;
    std::vector<std::string> dirs;
  };
  const std::string own = "TornikRecomp-" + std::to_string(geteuid());
  const Row rows[] = {
      {"/d/share", "/h", "/t", {"/d/share/TornikRecomp", "/t/" + own}},
      {nullptr, "/h/", "/t/", {"/h/.local/share/TornikRecomp", "/t/" + own}},
      {"relative", "/h", nullptr, {"/h/.local/share/TornikRecomp", "/tmp/" + own}},
      {"", "", "", {"/tmp/" + own}},
      {nullptr, nullptr, "relative", {"/tmp/" + own}},
  };
  const char* const names[] = {"XDG_DATA_HOME", "HOME", "TMPDIR"};
  std::vector<std::pair<bool, std::string>> saved;
  for (const char* n : names) {
    const char* v = std::getenv(n);
    saved.emplace_back(v != nullptr, v != nullptr ? v : "");
  }
  for (const Row& r : rows) {
    const char* values[] = {r.xdg, r.home, r.tmpdir};
    for (int i = 0; i < 3; ++i) {
      if (values[i] == nullptr) {
        unsetenv(names[i]);
      } else {
        setenv(names[i], values[i], 1);
      }
    }
    EXPECT_EQ(plat_fallback_dirs(), r.dirs) << (r.xdg ? r.xdg : "-") << " " << (r.home ? r.home : "-");
  }
  for (int i = 0; i < 3; ++i) {
    if (saved[i].first) {
      setenv(names[i], saved[i].second.c_str(), 1);
    } else {
      unsetenv(names[i]);
    }
  }
}

// Whether `path` opens as a folder of the user's own.
bool private_dir(const std::string& path, bool create, std::string* why, PlatDirFailure* failure = nullptr) {
  PlatDir* d = plat_private_dir_open(path.c_str(), create, why, failure);
  plat_dir_close(d);
  return d != nullptr;
}

// A folder of the user's own: made with its parents for the user alone when
// asked; a missing one, a file, a link and a folder others may write in are
// refused with the reason, told apart from a folder that cannot be opened
// (too many open files, a failing disk) and from one under a file, which
// is missing.
TEST(SavesFallbackPlatform, FolderOfTheUsersOwn) {
  ScopedTempDir dir;
  const std::string made = dir.file("a/b/TornikRecomp");
  std::string why;
  PlatDirFailure failure = PlatDirFailure::failed;
  EXPECT_FALSE(private_dir(made, false, &why, &failure));
  EXPECT_EQ(why, made + ": No such file or directory");
  EXPECT_EQ(failure, PlatDirFailure::missing);
  EXPECT_TRUE(private_dir(made, true, &why)) << why;
  EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all);
  EXPECT_TRUE(private_dir(made, false, &why));

  const std::string file = dir.file("file"), link = dir.file("link"), open = dir.file("open");
  std::ofstream(file) << "x";
  fs::create_symlink(made, link);
  fs::create_directory(open);
  fs::permissions(open, fs::perms::all);
  const std::pair<std::string, std::string> refused[] = {
      {file, file + " is not a directory"},
      {link, link + " is a link, not a folder of this user's own"},
      {open, open + " can be written by other users"},
  };
  for (const auto& [path, reason] : refused) {
    for (bool create : {false, true}) {
      why.clear();
      failure = PlatDirFailure::missing;
      EXPECT_FALSE(private_dir(path, create, &why, &failure)) << path;
      EXPECT_EQ(why, reason);
      EXPECT_EQ(failure, PlatDirFailure::not_private);
    }
  }

  EXPECT_FALSE(private_dir(file + "/TornikRecomp", false, &why, &failure));
  EXPECT_EQ(failure, PlatDirFailure::missing);
  WatchedFileCalls watch([&](const std::string& call, const std::string& path) {
    return call == "open_dir" && path == made ? EMFILE : 0;
  });
  for (bool create : {false, true}) {
    failure = PlatDirFailure::missing;
    EXPECT_FALSE(private_dir(made, create, &why, &failure));
    EXPECT_EQ(why, made + ": Too many open files");
    EXPECT_EQ(failure, PlatDirFailure::failed);
  }
  EXPECT_EQ(watch.calls(), (std::vector<std::string>{"open_dir " + made, "open_dir " + made}));
}

// Where a failed store keeps the save RAM: the first fallback folder that
// takes it (made for the user alone when missing), each one passed over
// named with its reason; none when the save folder keeps it itself.
TEST_F(SavesFallbackTest, FailedStoreKeepsTheSaveRamInTheFirstFolderThatTakesIt) {
  struct Row {
    const char* what;
    void (*prepare)(const std::string& data);  // the data folder's state
    bool saves_is_a_file;
    bool save_file_is_a_directory;
    bool kept_file_is_a_directory;
    const char* kept_in;  // "data", "temp", "folder" (saves/save.srm.tmp) or "" nowhere
    std::string tail;     // the message after "Unable to write saves/save.srm: "
  };
  auto none = [](const std::string&) {};
  auto a_file = [](const std::string& d) {
    fs::create_directories(fs::path(d).parent_path());
    std::ofstream(d) << "x";
  };
  auto a_link = [](const std::string& d) {
    fs::create_directories(d + ".real");
    fs::create_symlink(d + ".real", d);
  };
  auto others_write = [](const std::string& d) {
    fs::create_directories(d);
    fs::permissions(d, fs::perms::all);
  };
  auto directory_at_the_file = [](const std::string& d) {
    fs::create_directories(saves_fallback_path(d, "voror_tornik", "saves") + "/x");
    fs::permissions(d, fs::perms::owner_all);
  };
  const std::string d = data(), df = data_file(), tf = temp_file();
  const Row rows[] = {
      {"folder replaced by a file", none, true, false, false, "data",
       "saves is not a directory; the save RAM is kept in " + df + " instead"},
      {"data folder is a file", a_file, true, false, false, "temp",
       "saves is not a directory; the save RAM is kept in " + tf + " instead (not in " + df + ": " + d + " is not a directory)"},
      {"data folder is a link", a_link, true, false, false, "temp",
       "saves is not a directory; the save RAM is kept in " + tf + " instead (not in " + df + ": " + d + " is a link, not a folder of this user's own)"},
      {"data folder writable by others", others_write, true, false, false, "temp",
       "saves is not a directory; the save RAM is kept in " + tf + " instead (not in " + df + ": " + d + " can be written by other users)"},
      {"a directory where the data folder's file goes", directory_at_the_file, true, false, false, "temp",
       "saves is not a directory; the save RAM is kept in " + tf + " instead (not in " + df + ": " + df + " is a directory)"},
      {"save file and kept file are directories", none, false, true, true, "data",
       "Is a directory; nor could it be kept in saves/save.srm.tmp: Is a directory; the save RAM is kept in " + df +
           " instead"},
      {"save file is a directory: the folder keeps it", none, false, true, false, "folder",
       "Is a directory (the new save RAM is kept in saves/save.srm.tmp)"},
  };
  uint8_t seed = 1;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    fs::remove_all("saves");
    fs::remove_all("data");
    fs::remove_all("temp");
    if (r.saves_is_a_file) std::ofstream("saves") << "a file where the directory should be";
    if (r.save_file_is_a_directory) fs::create_directories("saves/save.srm/x");
    if (r.kept_file_is_a_directory) fs::create_directories("saves/save.srm.tmp/x");
    r.prepare(data());
    Bytes sram = pattern(512, seed++);
    bool ok = true;
    std::string message;
    const std::string err = store(slot(sram), &ok, &message);
    EXPECT_FALSE(ok);
    EXPECT_EQ(message, "Unable to write saves/save.srm: " + r.tail);
    EXPECT_EQ(err, message + "\n");
    const std::string kept_in = r.kept_in;
    const std::string expected_file = kept_in == "data" ? data_file() : kept_in == "temp" ? temp_file() : "";
    for (const std::string& f : {data_file(), temp_file()}) {
      if (f == expected_file) {
        EXPECT_EQ(read_bytes(f), sram) << f;
        // The folder is the user's alone, and holds nothing else but the
        // file that names the save folder.
        const fs::path folder = fs::path(f).parent_path();
        EXPECT_EQ(names_in(folder.string()), (std::vector<std::string>{name_of(note_of(f)), name_of(f)}));
        EXPECT_EQ(read_text(note_of(f)), saves_folder() + "\n");
        EXPECT_EQ(fs::status(folder).permissions() & (fs::perms::group_write | fs::perms::others_write),
                  fs::perms::none);
      } else {
        EXPECT_FALSE(fs::is_regular_file(f)) << f;
      }
    }
    if (kept_in == "folder") {
      EXPECT_EQ(read_bytes("saves/save.srm.tmp"), sram);
    }
  }
}

// With no fallback folder that takes it, the message says why each did not.
TEST_F(SavesFallbackTest, FailedFallbackIsNamedToo) {
  std::ofstream("saves") << "a file where the directory should be";
  fs::create_directories("data");
  std::ofstream(data()) << "x";
  fs::create_directories("temp");
  std::ofstream(temp()) << "x";
  Bytes sram = pattern(64, 3);
  bool ok = true;
  EXPECT_EQ(store(slot(sram), &ok),
            "Unable to write saves/save.srm: saves is not a directory; nor could it be kept in " + data_file() + ": " +
                data() + " is not a directory; nor in " + temp_file() + ": " + temp() + " is not a directory\n");
  EXPECT_FALSE(ok);

  // Without fallback folders the message is the save folder's alone.
  SaveSlot bare = slot(sram);
  bare.fallback_dirs.clear();
  EXPECT_EQ(store(bare, &ok), "Unable to write saves/save.srm: saves is not a directory\n");
}

// A session: the folder fails, the save RAM goes to the fallback file; the
// next run, with the folder back as it was (its save file older), loads the
// fallback file; its first store that reaches the folder puts it into
// save.srm (the old one kept as the backup) and removes the fallback file
// and the file naming the folder, saying so; later stores say nothing.
TEST_F(SavesFallbackTest, FallbackFileNewerThanTheSaveFileIsLoadedAndRemovedOnceTheFolderWorks) {
  fs::create_directory("saves");
  const Bytes old_save = pattern(256, 1);
  ASSERT_TRUE(write_file_bytes("saves/save.srm", old_save));
  fs::last_write_time("saves/save.srm", fs::file_time_type::clock::now() - std::chrono::hours(1));
  fs::rename("saves", "saves.away");
  std::ofstream("saves") << "a file where the directory should be";
  Bytes session = pattern(256, 2);
  bool ok = true;
  store(slot(session), &ok);
  ASSERT_FALSE(ok);
  ASSERT_EQ(read_bytes(data_file()), session);

  fs::remove("saves");
  fs::rename("saves.away", "saves");
  Bytes next(256, 0);
  SavesLoad loaded;
  EXPECT_EQ(load(slot(next), &loaded), "[saves] loading " + data_file() +
                                           ", where the save RAM was kept when saves/save.srm could not be written\n");
  EXPECT_EQ(loaded.path, data_file());
  EXPECT_EQ(next, session);
  EXPECT_TRUE(loaded.superseded.empty());

  next[0] ^= 0xFF;
  EXPECT_EQ(store(slot(next), &ok),
            "[saves] the save RAM is in saves/save.srm again; removed " + data_file() + "\n");
  EXPECT_TRUE(ok);
  EXPECT_EQ(read_bytes("saves/save.srm"), next);
  EXPECT_EQ(read_bytes("saves/save.srm.bak"), old_save);
  EXPECT_TRUE(fs::is_empty(data()));
  EXPECT_EQ(store(slot(next), &ok), "");
  EXPECT_TRUE(ok);
}

// A save file written later than the fallback file (the user saved in this
// folder since) is loaded; the fallback file is set aside in its own folder,
// named once with how to use it, and its name is free for later fallback
// stores; no store removes it.
TEST_F(SavesFallbackTest, SaveFileWrittenLaterThanTheFallbackFileIsLoadedAndTheFallbackFileSetAside) {
  Bytes earlier = pattern(128, 1);
  keep_in_fallback_file(earlier);
  fs::last_write_time(data_file(), fs::file_time_type::clock::now() - std::chrono::hours(1));
  bool ok = true;
  const Bytes own = pattern(128, 2);
  ASSERT_TRUE(write_file_bytes("saves/save.srm", own));

  Bytes sram(128, 0);
  SavesLoad loaded;
  EXPECT_EQ(without_times(load(slot(sram), &loaded)),
            set_aside_line(data_file(), "it was written earlier than saves/save.srm, which is loaded (by the files' times)"));
  EXPECT_EQ(sram, own);
  ASSERT_EQ(loaded.notices.size(), 1u);
  EXPECT_EQ("[saves] " + without_times(loaded.notices[0]) + "\n", set_aside_line(data_file(), "it was written earlier than saves/save.srm, which is loaded (by the files' times)"));
  EXPECT_FALSE(fs::exists(data_file()));
  const std::string aside = set_aside_file(data(), name_of(data_file()));
  ASSERT_NE(aside, "");
  EXPECT_EQ(read_bytes(aside), earlier);

  EXPECT_EQ(store(slot(sram), &ok), "");
  EXPECT_TRUE(ok);
  EXPECT_FALSE(fs::exists(note_of(data_file())));
  EXPECT_EQ(read_bytes(aside), earlier);
  // Never loaded or named again.
  Bytes again(128, 0);
  EXPECT_EQ(load(slot(again)), "");
  EXPECT_EQ(again, own);
  EXPECT_EQ(names_in(data()), std::vector<std::string>{name_of(aside)});
}

// The fallback file belongs to the save folder it was written for. Folder A
// fails and keeps its save RAM in its fallback file; runs in folder B, with
// a save file of its own, neither load nor remove it, and B's own save
// stays B's; A's next run, with its folder back, loads it.
TEST_F(SavesFallbackTest, AnotherFoldersFallbackFileIsNeitherLoadedNorRemoved) {
  fs::create_directories("a");
  fs::create_directories("b/saves");
  const std::string data_dir = data(), temp_dir = temp();
  auto slot_here = [&](Bytes& sram) {
    SaveSlot s{"saves", "voror_tornik", sram.data(), static_cast<uint32_t>(sram.size())};
    s.fallback_dirs = {data_dir, temp_dir};
    return s;
  };
  const fs::path top = fs::current_path();

  fs::current_path(top / "a");
  std::ofstream("saves") << "a file where the directory should be";
  const Bytes a_save = pattern(64, 100);
  Bytes sram = a_save;
  bool ok = true;
  store(slot_here(sram), &ok);
  ASSERT_FALSE(ok);
  const std::string a_file = saves_fallback_path(data_dir, "voror_tornik", "saves");
  ASSERT_EQ(read_bytes(a_file), a_save);

  fs::current_path(top / "b");
  const Bytes b_save = pattern(64, 200);
  ASSERT_TRUE(write_file_bytes("saves/save.srm", b_save));
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    Bytes b_sram(64, 0);
    EXPECT_EQ(load(slot_here(b_sram)), "");
    EXPECT_EQ(b_sram, b_save);
    EXPECT_EQ(store(slot_here(b_sram), &ok), "");
    EXPECT_TRUE(ok);
    EXPECT_EQ(read_bytes("saves/save.srm"), b_save);
    EXPECT_EQ(read_bytes(a_file), a_save);
  }

  fs::current_path(top / "a");
  fs::remove("saves");
  fs::create_directory("saves");
  Bytes a_sram(64, 0);
  EXPECT_EQ(load(slot_here(a_sram)), "[saves] loading " + a_file +
                                         ", where the save RAM was kept when saves/save.srm could not be written\n");
  EXPECT_EQ(a_sram, a_save);
  fs::current_path(top);
}

// Files in the fallback folder that are not this save folder's own: the
// shared file of an earlier version, named with what to do with it and left
// alone; a file under this folder's name whose note names another folder;
// another folder's part files. None is loaded or removed.
TEST_F(SavesFallbackTest, FilesThatAreNotThisFoldersOwnAreLeftAlone) {
  fs::create_directory("saves");
  const Bytes own = pattern(64, 1);
  ASSERT_TRUE(write_file_bytes("saves/save.srm", own));
  fs::last_write_time("saves/save.srm", fs::file_time_type::clock::now() - std::chrono::hours(1));
  fs::create_directories(data());
  fs::permissions(data(), fs::perms::owner_all);
  const std::string shared = data() + "/voror_tornik.srm";
  const std::string shared_part = data() + "/voror_tornik.srm.0badf00d.tmp";
  const std::string other_part = saves_fallback_path(data(), "voror_tornik", "/elsewhere/saves") + ".12345678.tmp";
  for (const std::string& f : {shared, shared_part, other_part, data_file()})
    ASSERT_TRUE(write_file_bytes(f, pattern(64, 9)));
  std::ofstream(note_of(data_file())) << "/elsewhere/saves\n";

  Bytes sram(64, 0);
  EXPECT_EQ(load(slot(sram)),
            "[saves] " + shared +
                " is not loaded: an earlier version kept the save RAM there without naming the save folder it "
                "belongs to; to use it, copy it over saves/save.srm in that folder while the player is not running\n"
                "[saves] " + data_file() + " is not loaded: it was kept for the save folder /elsewhere/saves\n");
  EXPECT_EQ(sram, own);
  bool ok = false;
  store(slot(sram), &ok);
  EXPECT_TRUE(ok);
  for (const std::string& f : {shared, shared_part, other_part, data_file()}) EXPECT_TRUE(fs::exists(f)) << f;
}

// A store that the save folder keeps in its kept file (something stands
// where the save file goes) does not make the fallback file out of date for
// save.srm: it stays. The next load takes the file written later, the kept
// file, and sets the fallback file aside.
TEST_F(SavesFallbackTest, SaveRamKeptInTheFolderLeavesTheFallbackFile) {
  std::ofstream("saves") << "x";
  Bytes earlier = pattern(64, 1);
  bool ok = true;
  store(slot(earlier), &ok);
  ASSERT_TRUE(fs::exists(data_file()));
  fs::last_write_time(data_file(), fs::file_time_type::clock::now() - std::chrono::minutes(5));
  fs::remove("saves");
  fs::create_directories("saves/save.srm/x");
  Bytes later = pattern(64, 2);
  EXPECT_EQ(store(slot(later), &ok),
            "Unable to write saves/save.srm: Is a directory (the new save RAM is kept in saves/save.srm.tmp)\n");
  EXPECT_FALSE(ok);
  EXPECT_EQ(read_bytes(data_file()), earlier);
  Bytes loaded(64, 0);
  EXPECT_EQ(without_times(load(slot(loaded))),
            "[saves] saves/save.srm is not a file; loading saves/save.srm.tmp\n" +
                set_aside_line(data_file(), "it was written earlier than saves/save.srm.tmp, which is loaded (by the files' times)"));
  EXPECT_EQ(loaded, later);

  fs::remove_all("saves/save.srm");
  EXPECT_EQ(store(slot(loaded), &ok), "");
  EXPECT_TRUE(ok);
  EXPECT_FALSE(fs::exists("saves/save.srm.tmp"));
  EXPECT_EQ(read_bytes(set_aside_file(data(), name_of(data_file()))), earlier);
}

// The same within one run: a store that fails keeps the save RAM in the
// fallback file; once the folder takes a store again, that file goes.
TEST_F(SavesFallbackTest, FolderThatWorksAgainInTheSameRunRemovesTheFallbackFile) {
  fs::create_directory("saves");
  fs::rename("saves", "saves.away");
  std::ofstream("saves") << "x";
  Bytes sram = pattern(128, 4);
  bool ok = true;
  store(slot(sram), &ok);
  ASSERT_TRUE(fs::exists(data_file()));
  fs::remove("saves");
  fs::rename("saves.away", "saves");
  sram[1] ^= 0xFF;
  EXPECT_EQ(store(slot(sram), &ok), "[saves] the save RAM is in saves/save.srm again; removed " + data_file() + "\n");
  EXPECT_TRUE(ok);
  EXPECT_EQ(read_bytes("saves/save.srm"), sram);
  EXPECT_FALSE(fs::exists(data_file()));
}

// Which fallback file a load takes: the newest complete one of this folder's
// fallback files and their part files, in folders of the user's own; others
// are named and passed over, and the save folder's files are read instead.
// The complete ones not taken are set aside, short part files removed; the
// one taken stays until the save RAM reaches save.srm.
TEST_F(SavesFallbackTest, LoadTakesTheNewestCompleteFallbackFileInAFolderOfTheUsersOwn) {
  const fs::file_time_type base = fs::file_time_type::clock::now() - std::chrono::hours(1);
  struct Row {
    const char* what;
    size_t data_size;  // 0: no file
    int data_minutes;
    size_t temp_size;
    int temp_minutes;
    size_t part_size;  // a part file of the data folder's file; 0: none
    int part_minutes;
    bool temp_open_to_others;
    const char* taken;  // "data", "temp", "part" or "save"
    std::string message;
  };
  const std::string loading = ", where the save RAM was kept when saves/save.srm could not be written\n";
  const std::string part = data_file() + ".89abcdef.tmp";
  const std::string unfinished = ", left by a store that did not finish";
  auto earlier = [](const std::string& loaded) {
    return "it was written earlier than " + loaded + ", which is loaded (by the files' times)";
  };
  const Row rows[] = {
      {"data folder's file newer", 64, 2, 64, 1, 0, 0, false, "data",
       "[saves] loading " + data_file() + loading + set_aside_line(temp_file(), earlier(data_file()))},
      {"temporary folder's file newer", 64, 1, 64, 2, 0, 0, false, "temp",
       "[saves] loading " + temp_file() + loading + set_aside_line(data_file(), earlier(temp_file()))},
      {"only one", 0, 0, 64, 1, 0, 0, false, "temp", "[saves] loading " + temp_file() + loading},
      {"newer one cut short", 64, 1, 10, 2, 0, 0, false, "data",
       "[saves] " + temp_file() + " is not loaded: 10 bytes found, 64 expected\n[saves] loading " + data_file() +
           loading},
      {"folder open to others", 0, 0, 64, 2, 0, 0, true, "save",
       "[saves] " + temp_file() + " is not loaded: " + temp() + " can be written by other users\n"},
      {"a newer part file of the fallback file", 64, 1, 0, 0, 64, 2, false, "part",
       "[saves] loading " + part + unfinished + loading + set_aside_line(data_file(), earlier(part))},
      {"an older part file of the fallback file", 64, 2, 0, 0, 64, 1, false, "data",
       "[saves] loading " + data_file() + loading + set_aside_line(part, earlier(data_file()), true)},
      {"a part file cut short", 64, 1, 0, 0, 10, 2, false, "data",
       "[saves] loading " + data_file() + loading + "[saves] removed " + part + unfinished + "\n"},
  };
  uint8_t seed = 10;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    for (const char* d : {"saves", "data", "temp"}) fs::remove_all(d);
    fs::create_directory("saves");
    const Bytes save = pattern(64, seed++);
    ASSERT_TRUE(write_file_bytes("saves/save.srm", save));
    fs::last_write_time("saves/save.srm", base);
    Bytes data_bytes, temp_bytes, part_bytes;
    if (r.data_size > 0) {
      fs::create_directories(data());
      fs::permissions(data(), fs::perms::owner_all);
      data_bytes = pattern(r.data_size, seed++);
      ASSERT_TRUE(write_file_bytes(data_file(), data_bytes));
      fs::last_write_time(data_file(), base + std::chrono::minutes(r.data_minutes));
    }
    if (r.part_size > 0) {
      part_bytes = pattern(r.part_size, seed++);
      ASSERT_TRUE(write_file_bytes(part, part_bytes));
      fs::last_write_time(part, base + std::chrono::minutes(r.part_minutes));
    }
    if (r.temp_size > 0) {
      fs::create_directories(temp());
      fs::permissions(temp(), r.temp_open_to_others ? fs::perms::all : fs::perms::owner_all);
      temp_bytes = pattern(r.temp_size, seed++);
      ASSERT_TRUE(write_file_bytes(temp_file(), temp_bytes));
      fs::last_write_time(temp_file(), base + std::chrono::minutes(r.temp_minutes));
    }
    Bytes sram(64, 0);
    EXPECT_EQ(without_times(load(slot(sram))), r.message);
    const std::string taken = r.taken;
    EXPECT_EQ(sram, taken == "data" ? data_bytes : taken == "temp" ? temp_bytes : taken == "part" ? part_bytes : save);
    EXPECT_EQ(fs::exists(part), taken == "part");
    if (taken == "part") {
      // Gone once save.srm holds the save RAM; the fallback file written
      // earlier was set aside at the load and stays.
      bool ok = false;
      EXPECT_EQ(store(slot(sram), &ok), "[saves] the save RAM is in saves/save.srm again; removed " + part + "\n");
      EXPECT_TRUE(ok);
      EXPECT_EQ(names_in(data()), std::vector<std::string>{name_of(set_aside_file(data(), name_of(data_file())))});
      EXPECT_EQ(read_bytes(set_aside_file(data(), name_of(data_file()))), data_bytes);
    }
  }
}

// A part file that a load took is removed by the first store that reaches
// the save file, which names it; a failed store leaves it.
TEST_F(SavesFallbackTest, PartFileTakenIsRemovedByTheFirstSuccessfulStore) {
  fs::create_directory("saves");
  ASSERT_TRUE(write_file_bytes("saves/save.srm", pattern(64, 1)));
  fs::last_write_time("saves/save.srm", fs::file_time_type::clock::now() - std::chrono::minutes(5));
  const Bytes unfinished = pattern(64, 2);
  ASSERT_TRUE(write_file_bytes("saves/save.srm.89abcdef.tmp", unfinished));
  Bytes sram(64, 0);
  SavesLoad loaded;
  load(slot(sram), &loaded);
  ASSERT_EQ(sram, unfinished);
  ASSERT_EQ(loaded.superseded, std::vector<std::string>{"saves/save.srm.89abcdef.tmp"});

  SaveSlot s = slot(sram);
  s.superseded = loaded.superseded;
  fs::create_directories("saves/save.srm.tmp/x");  // the save file cannot be replaced, nor kept in the folder
  fs::rename("saves/save.srm", "saves/save.srm.old");
  fs::create_directories("saves/save.srm/x");
  bool ok = true;
  store(s, &ok);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(fs::exists("saves/save.srm.89abcdef.tmp"));

  fs::remove_all("saves/save.srm");
  fs::remove_all("saves/save.srm.tmp");
  EXPECT_EQ(store(s, &ok), "[saves] removed saves/save.srm.89abcdef.tmp: its save RAM is now in saves/save.srm\n"
                           "[saves] the save RAM is in saves/save.srm again; removed " + data_file() + "\n");
  EXPECT_TRUE(ok);
  EXPECT_EQ(read_bytes("saves/save.srm"), unfinished);
  EXPECT_EQ(names_in("saves"), (std::vector<std::string>{"save.srm", "save.srm.old"}));
  EXPECT_EQ(store(s, &ok), "");
}

// The start-up check names the fallback file when the save folder will not
// keep the save RAM, and tries it without leaving anything there; the
// warning says where the save RAM goes, or that it goes nowhere.
TEST_F(SavesFallbackTest, StartUpCheckNamesTheFallbackFile) {
  std::ofstream("saves") << "a file where the directory should be";
  Bytes sram(16, 0);
  SavesCheck check = saves_check_slot(slot(sram));
  EXPECT_FALSE(check.will_keep);
  EXPECT_EQ(check.fallback, data_file());
  EXPECT_TRUE(fs::is_directory(data()));
  EXPECT_TRUE(fs::is_empty(data()));
  PlayerSaveWarning w = player_save_warning(check);
  EXPECT_EQ(w.lines, "Unable to write saves/save.srm: saves is not a directory; the save RAM will be kept in " +
                         data_file() + " instead\n");
  EXPECT_EQ(w.box, "Unable to write saves/save.srm: saves is not a directory\n\nThe save RAM will be kept in " +
                       data_file() + " instead.");

  // With something at the data folder's file that no rename replaces, the
  // file named is the one a store then uses.
  fs::create_directories(data_file() + "/x");
  check = saves_check_slot(slot(sram));
  EXPECT_EQ(check.fallback, temp_file());
  // The warning says why the user's own data folder was passed over.
  w = player_save_warning(check);
  const std::string passed_over = " (not in " + data_file() + ": " + data_file() + " is a directory)";
  EXPECT_EQ(w.lines, "Unable to write saves/save.srm: saves is not a directory; the save RAM will be kept in " +
                         temp_file() + " instead" + passed_over + "\n");
  EXPECT_EQ(w.box, "Unable to write saves/save.srm: saves is not a directory\n\nThe save RAM will be kept in " +
                       temp_file() + " instead" + passed_over + ".");
  bool ok = true;
  store(slot(sram), &ok);
  EXPECT_EQ(read_bytes(temp_file()), sram);
  fs::remove_all(data_file());

  SaveSlot bare = slot(sram);
  bare.fallback_dirs = {(fs::current_path() / "saves" / "TornikRecomp").string()};  // under a file
  check = saves_check_slot(bare);
  EXPECT_FALSE(check.will_keep);
  EXPECT_EQ(check.fallback, "");
  w = player_save_warning(check);
  EXPECT_EQ(w.lines, "Unable to write saves/save.srm: saves is not a directory; progress will not be saved\n");
  EXPECT_EQ(w.box, "Unable to write saves/save.srm: saves is not a directory\n\nProgress will not be saved.");

  // A folder that keeps the save RAM needs no fallback.
  fs::remove("saves");
  check = saves_check_slot(slot(sram));
  EXPECT_TRUE(check.will_keep);
  EXPECT_EQ(check.fallback, "");
}

}  // namespace
