// A save file that is a symbolic link keeps its link: stores write the file
// it leads to through a part file beside it; a folder there that cannot take
// it is a failed store. Only the user's own links are followed. The copy a store makes for the backup is never
// loaded as a save. Files are reached through a fallback folder's handle,
// not its path, once it is open.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "player/platform.h"
#include "player/player.h"
#include "player/saves.h"
#include "save_files_support.h"
#include "support/cart_image.h"

namespace {

namespace fs = std::filesystem;

class SavesLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    fs::current_path(dir_.path());
    fs::create_directories("saves");
    fs::create_directories("synced");
  }
  void TearDown() override { fs::current_path(old_cwd_); }

  SaveSlot slot(Bytes& sram) const {
    SaveSlot s{"saves", "voror_tornik", sram.data(), static_cast<uint32_t>(sram.size())};
    s.fallback_dirs = {(fs::current_path() / "data").string()};
    return s;
  }
  static std::string store(const SaveSlot& s, bool* ok, bool keep_backup = true) {
    testing::internal::CaptureStderr();
    *ok = saves_store_slot(s, keep_backup);
    return testing::internal::GetCapturedStderr();
  }
  static std::string load(const SaveSlot& s) {
    testing::internal::CaptureStderr();
    saves_load_slot(s);
    return testing::internal::GetCapturedStderr();
  }

 private:
  ScopedTempDir dir_;
  fs::path old_cwd_;
};

// Links as users make them: to an absolute path, to a relative one (taken
// from the link's own folder), through a second link. Each store replaces
// the target whole and leaves the link a link; the backup of the target's
// old contents is kept in the save folder; nothing is left beside the
// target or in the save folder but the files a store keeps.
TEST_F(SavesLinkTest, LinkedSaveFileStaysALinkAndItsTargetIsReplaced) {
  struct Row {
    const char* what;
    std::string link;    // what saves/save.srm points at
    std::string second;  // a second link at that place, to the target ("" none)
  };
  const std::string target = (fs::current_path() / "synced" / "game.srm").string();
  const Row rows[] = {
      {"absolute", target, ""},
      {"relative", "../synced/game.srm", ""},
      {"through a second link", "../synced/link.srm", "game.srm"},
  };
  uint8_t seed = 1;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    fs::remove_all("saves");
    fs::remove_all("synced");
    fs::create_directories("saves");
    fs::create_directories("synced");
    const Bytes before = pattern(256, seed++);
    ASSERT_TRUE(write_file_bytes(target, before));
    fs::create_symlink(r.link, "saves/save.srm");
    if (!r.second.empty()) fs::create_symlink(r.second, "synced/link.srm");

    Bytes sram(256, 0);
    EXPECT_EQ(load(slot(sram)), "");
    EXPECT_EQ(sram, before);
    Bytes first = pattern(256, seed++), second = pattern(256, seed++);
    for (Bytes* now : {&first, &second}) {
      bool ok = false;
      EXPECT_EQ(store(slot(*now), &ok, now == &first), "");
      EXPECT_TRUE(ok);
      EXPECT_TRUE(fs::is_symlink("saves/save.srm"));
      EXPECT_EQ(fs::read_symlink("saves/save.srm").string(), r.link);
      EXPECT_EQ(read_bytes(target), *now);
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    }
    EXPECT_EQ(read_bytes("saves/save.srm.bak"), before);
    EXPECT_EQ(names_in("saves"), (std::vector<std::string>{"save.srm", "save.srm.bak"}));
    std::vector<std::string> beside{"game.srm"};
    if (!r.second.empty()) beside.push_back("link.srm");
    EXPECT_EQ(names_in("synced"), beside);
  }
}

// A link to a file not made yet: the first store makes it there.
TEST_F(SavesLinkTest, LinkToAFileNotYetThereMakesIt) {
  fs::create_symlink("../synced/new.srm", "saves/save.srm");
  Bytes sram = pattern(64, 3);
  bool ok = false;
  EXPECT_EQ(store(slot(sram), &ok), "");
  EXPECT_TRUE(ok);
  EXPECT_TRUE(fs::is_symlink("saves/save.srm"));
  EXPECT_EQ(read_bytes("synced/new.srm"), sram);
}

// Where the target's folder cannot take a new file, the store has failed:
// the link stays, and the new save RAM is kept in the save folder's kept
// file, which the next load takes; the start-up check says so.
TEST_F(SavesLinkTest, TargetFolderThatTakesNothingIsAFailedStore) {
  // The folder the link leads into is a file: nothing can be made there.
  std::ofstream("blocked") << "a file where the folder should be";
  fs::create_symlink("../blocked/game.srm", "saves/save.srm");
  Bytes sram = pattern(64, 2);
  bool ok = true;
  const std::string target = "saves/../blocked/game.srm";
  EXPECT_EQ(store(slot(sram), &ok), "Unable to write saves/save.srm (a link to " + target +
                                         "): saves/../blocked is not a directory (the new save RAM is kept in "
                                         "saves/save.srm.tmp)\n");
  EXPECT_FALSE(ok);
  EXPECT_TRUE(fs::is_symlink("saves/save.srm"));
  EXPECT_EQ(read_bytes("saves/save.srm.tmp"), sram);

  const SavesCheck check = saves_check_slot(slot(sram));
  EXPECT_TRUE(check.will_keep);
  EXPECT_EQ(check.problems, std::vector<std::string>{"Unable to write saves/save.srm (a link to " + target +
                                                     "): saves/../blocked is not a directory; the save RAM will be "
                                                     "kept in saves/save.srm.tmp until it can be"});

  Bytes loaded(64, 0);
  EXPECT_EQ(load(slot(loaded)), "[saves] saves/save.srm is missing; loading saves/save.srm.tmp\n");
  EXPECT_EQ(loaded, sram);
}

// A part file left beside the link's target by a store that was stopped
// before its rename is taken when it is newer, as one in the save folder
// would be, and removed once the target holds its save RAM.
TEST_F(SavesLinkTest, PartFileBesideTheTargetIsTakenWhenNewer) {
  const Bytes old_save = pattern(64, 1), unfinished = pattern(64, 2);
  ASSERT_TRUE(write_file_bytes("synced/game.srm", old_save));
  fs::last_write_time("synced/game.srm", fs::file_time_type::clock::now() - std::chrono::hours(1));
  ASSERT_TRUE(write_file_bytes("synced/game.srm.0badf00d.tmp", unfinished));
  fs::create_symlink("../synced/game.srm", "saves/save.srm");
  Bytes sram(64, 0);
  SavesLoad loaded;
  testing::internal::CaptureStderr();
  loaded = saves_load_slot(slot(sram));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[saves] saves/save.srm is older or incomplete; loading saves/../synced/game.srm.0badf00d.tmp, left by a "
            "store that did not finish\n");
  EXPECT_EQ(sram, unfinished);
  SaveSlot s = slot(sram);
  s.superseded = loaded.superseded;
  bool ok = false;
  EXPECT_EQ(store(s, &ok), "[saves] removed saves/../synced/game.srm.0badf00d.tmp: its save RAM is now in "
                           "saves/save.srm\n");
  EXPECT_TRUE(ok);
  EXPECT_EQ(read_bytes("synced/game.srm"), unfinished);
  EXPECT_EQ(names_in("synced"), std::vector<std::string>{"game.srm"});
}

// A link is followed only when every link on the way is the user's own: a
// link another user planted in a folder both may write (to a file of the
// victim's, say) is not followed. Nothing in its target's folder is read,
// probed, written or removed; the start names the link, and the save RAM
// goes to the kept file, as for anything in the save file's way; the link
// stays. The same for a user's own link that leads on through another
// user's link.
TEST_F(SavesLinkTest, LinkOfAnotherUserIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "making a link that another user owns needs root";
  constexpr uid_t nobody = 65534;
  struct Row {
    const char* what;
    bool through_own_link;  // saves/save.srm is the user's own link to the other user's link
  };
  for (const Row& r : {Row{"planted at the save file", false}, Row{"further on the way", true}}) {
    SCOPED_TRACE(r.what);
    fs::remove_all("saves");
    fs::remove_all("notes");
    fs::create_directories("saves");
    fs::create_directories("notes");
    std::ofstream("notes/secret.txt") << "the victim's own notes, not a save";
    fs::permissions("notes/secret.txt", fs::perms::owner_read | fs::perms::owner_write);
    const std::string planted = r.through_own_link ? "saves/planted" : "saves/save.srm";
    fs::create_symlink("../notes/secret.txt", planted);
    ASSERT_EQ(lchown(planted.c_str(), nobody, nobody), 0);
    if (r.through_own_link) fs::create_symlink("planted", "saves/save.srm");

    WatchedFileCalls watch;
    Bytes sram(64, 0x11);
    EXPECT_EQ(load(slot(sram)), "");
    EXPECT_EQ(sram, Bytes(64, 0x11));
    const std::string refusal = "saves/save.srm is a link that is not followed: " + planted + " belongs to another user";
    EXPECT_EQ(saves_check_slot(slot(sram)).problems,
              std::vector<std::string>{refusal + ": the save RAM will be kept in saves/save.srm.tmp until it is removed"});
    bool ok = true;
    EXPECT_EQ(store(slot(sram), &ok), "Unable to write saves/save.srm: " + refusal +
                                          " (the new save RAM is kept in saves/save.srm.tmp)\n");
    EXPECT_FALSE(ok);
    EXPECT_EQ(read_bytes("saves/save.srm.tmp"), sram);
    EXPECT_TRUE(fs::is_symlink("saves/save.srm"));
    EXPECT_EQ(read_text("notes/secret.txt"), "the victim's own notes, not a save");
    EXPECT_EQ(fs::status("notes/secret.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(names_in("notes"), std::vector<std::string>{"secret.txt"});
    EXPECT_FALSE(fs::exists("saves/save.srm.bak"));
    for (const std::string& call : watch.calls()) EXPECT_EQ(call.find("notes"), std::string::npos) << call;
  }
}

// The save folder itself is judged as the save file's link is: a save
// folder that is a link another user planted (or that leads on through
// one), or one reached through such a link, is never looked into. Nothing
// under it is read, made, migrated, renamed or removed; the start-up check
// names the link, each store goes to the fallback file, and the next load
// takes it from there.
TEST_F(SavesLinkTest, SaveFolderThatIsALinkOfAnotherUserIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "making a link that another user owns needs root";
  constexpr uid_t nobody = 65534;
  struct Row {
    const char* what;
    std::string dir;      // the save folder
    std::string planted;  // the other user's link, to "victim"
    std::string own;      // a link of the user's own at "saves", to the planted one ("" none)
    std::string theirs;   // the victim's folder that the save folder would be
    std::string refusal;
  };
  const Row rows[] = {
      {"planted at the save folder", "saves", "saves", "", "victim",
       "saves is a link that is not followed: saves belongs to another user"},
      {"further on the way", "saves", "planted", "planted", "victim",
       "saves is a link that is not followed: ./planted belongs to another user"},
      {"a folder on the save folder's path", "shared/saves", "shared", "", "victim/saves",
       "shared is a link that is not followed: shared belongs to another user"},
      {"a folder on the path of a save folder not made yet", "shared/new", "shared", "", "victim/new",
       "shared is a link that is not followed: shared belongs to another user"},
  };
  // Every name under the victim's folder, with the bytes of each file.
  auto victim = [] {
    std::map<std::string, Bytes> found;
    for (const auto& e : fs::recursive_directory_iterator("victim"))
      found[e.path().string()] = e.is_regular_file() ? read_bytes(e.path().string()) : Bytes{};
    return found;
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    for (const char* d : {"saves", "planted", "shared", "victim", "data"}) fs::remove_all(d);
    // The victim's other save folder, with what a load would take, migrate,
    // set aside or remove, and what a store would replace.
    fs::create_directories("victim/saves");
    const std::string theirs = r.theirs == "victim/new" ? "victim" : r.theirs;
    ASSERT_TRUE(write_file_bytes(theirs + "/save.srm", pattern(64, 1)));
    ASSERT_TRUE(write_file_bytes(theirs + "/save.srm.bak", pattern(64, 2)));
    ASSERT_TRUE(write_file_bytes(theirs + "/save.srm.tmp", pattern(64, 3)));
    ASSERT_TRUE(write_file_bytes(theirs + "/save.srm.0badf00d.tmp", pattern(10, 4)));
    ASSERT_TRUE(write_file_bytes(theirs + "/save.srm.bak.0badf00d.tmp", pattern(64, 5)));
    ASSERT_TRUE(write_file_bytes(theirs + "/voror_tornik.srm", pattern(64, 6)));
    const std::map<std::string, Bytes> before = victim();
    fs::create_symlink("victim", r.planted);
    ASSERT_EQ(lchown(r.planted.c_str(), nobody, nobody), 0);
    if (!r.own.empty()) fs::create_symlink(r.own, "saves");

    WatchedFileCalls watch;
    Bytes sram(64, 0x11);
    SaveSlot s{r.dir, "voror_tornik", sram.data(), static_cast<uint32_t>(sram.size())};
    s.fallback_dirs = {(fs::current_path() / "data").string()};
    const std::string fallback = saves_fallback_path(s.fallback_dirs[0], "voror_tornik", r.dir);
    EXPECT_EQ(load(s), "");
    EXPECT_EQ(sram, Bytes(64, 0x11));
    const std::string unable = "Unable to write " + r.dir + "/save.srm: " + r.refusal;
    const SavesCheck check = saves_check_slot(s);
    EXPECT_FALSE(check.will_keep);
    EXPECT_EQ(check.problems, std::vector<std::string>{unable});
    EXPECT_EQ(check.fallback, fallback);
    const PlayerSaveWarning w = player_save_warning(check, {});
    EXPECT_EQ(w.lines, unable + "; the save RAM will be kept in " + fallback + " instead\n");
    EXPECT_NE(w.box.find(unable), std::string::npos) << w.box;
    EXPECT_EQ(saves_make_dir_at(r.dir), -1);
    for (bool keep_backup : {true, false}) {
      sram.assign(64, keep_backup ? 0x22 : 0x33);
      bool ok = true;
      EXPECT_EQ(store(s, &ok, keep_backup), unable + "; the save RAM is kept in " + fallback + " instead\n");
      EXPECT_FALSE(ok);
      EXPECT_EQ(read_bytes(fallback), sram);
    }
    // The next load takes the fallback file, and still nothing under the link.
    sram.assign(64, 0);
    EXPECT_EQ(load(s), "[saves] loading " + fallback + ", where the save RAM was kept when " + r.dir +
                           "/save.srm could not be written\n");
    EXPECT_EQ(sram, Bytes(64, 0x33));

    EXPECT_TRUE(fs::is_symlink(r.planted));
    EXPECT_EQ(victim(), before);
    for (const std::string& call : watch.calls()) {
      EXPECT_EQ(call.find("victim"), std::string::npos) << call;
      EXPECT_EQ(call.find(r.dir + "/"), std::string::npos) << call;
    }
  }
}

// A save folder that is a link of the user's own (to a folder kept in a
// synced place, say, through a second link of the user's own) is used as
// a folder: the save file, its backup and the kept file are made there.
TEST_F(SavesLinkTest, SaveFolderThatIsALinkOfTheUsersOwnIsUsed) {
  for (const char* to : {"synced", "again"}) {
    SCOPED_TRACE(to);
    fs::remove_all("saves");
    fs::remove_all("synced");
    fs::remove_all("again");
    fs::create_directories("synced");
    ASSERT_TRUE(write_file_bytes("synced/save.srm", pattern(64, 1)));
    if (std::string(to) == "again") fs::create_symlink((fs::current_path() / "synced").string(), "again");
    fs::create_symlink(to, "saves");
    Bytes sram(64, 0);
    EXPECT_EQ(load(slot(sram)), "");
    EXPECT_EQ(sram, pattern(64, 1));
    const SavesCheck check = saves_check_slot(slot(sram));
    EXPECT_TRUE(check.will_keep);
    EXPECT_TRUE(check.problems.empty());
    sram = pattern(64, 2);
    bool ok = false;
    EXPECT_EQ(store(slot(sram), &ok), "");
    EXPECT_TRUE(ok);
    EXPECT_TRUE(fs::is_symlink("saves"));
    EXPECT_EQ(read_bytes("synced/save.srm"), pattern(64, 2));
    EXPECT_EQ(read_bytes("synced/save.srm.bak"), pattern(64, 1));
  }
}

// A user's own link is followed whatever the folder's mode (a umask that
// makes saves/ writable by the group keeps it).
TEST_F(SavesLinkTest, OwnLinkInAFolderOthersMayWriteIsFollowed) {
  fs::permissions("saves", fs::perms::all);
  fs::create_symlink("../synced/game.srm", "saves/save.srm");
  Bytes sram = pattern(64, 4);
  bool ok = false;
  EXPECT_EQ(store(slot(sram), &ok), "");
  EXPECT_TRUE(ok);
  EXPECT_EQ(read_bytes("synced/game.srm"), sram);
  EXPECT_TRUE(fs::is_symlink("saves/save.srm"));
}

// A link to a directory stays a link: it stands in the save file's way, and
// the save RAM goes to the kept file, as the start says.
TEST_F(SavesLinkTest, LinkToADirectoryKeepsItsLink) {
  fs::create_symlink("../synced", "saves/save.srm");
  Bytes sram = pattern(64, 5);
  EXPECT_EQ(saves_check_slot(slot(sram)).problems,
            std::vector<std::string>{"saves/save.srm is a link to a directory: the save RAM will be kept in "
                                     "saves/save.srm.tmp until it is removed"});
  bool ok = true;
  EXPECT_EQ(store(slot(sram), &ok), "Unable to write saves/save.srm: saves/save.srm is a link to a directory (the new "
                                    "save RAM is kept in saves/save.srm.tmp)\n");
  EXPECT_FALSE(ok);
  EXPECT_TRUE(fs::is_symlink("saves/save.srm"));
  EXPECT_EQ(read_bytes("saves/save.srm.tmp"), sram);
  EXPECT_TRUE(fs::is_empty("synced"));
}

// A store stopped after writing its new save RAM and while copying the old
// save file for the backup leaves two part files: the new data and the copy,
// which is the newer of the two by its time. The load takes the new data,
// never the copy, and removes the copy (the save file still holds it).
TEST_F(SavesLinkTest, CopyForTheBackupIsNeverLoaded) {
  const auto now = fs::file_time_type::clock::now();
  const Bytes old_save = pattern(128, 1), newer = pattern(128, 2);
  ASSERT_TRUE(write_file_bytes("saves/save.srm", old_save));
  fs::last_write_time("saves/save.srm", now - std::chrono::hours(1));
  ASSERT_TRUE(write_file_bytes("saves/save.srm.0000aaaa.tmp", newer));
  fs::last_write_time("saves/save.srm.0000aaaa.tmp", now - std::chrono::seconds(2));
  ASSERT_TRUE(write_file_bytes("saves/save.srm.bak.0000bbbb.tmp", old_save));
  fs::last_write_time("saves/save.srm.bak.0000bbbb.tmp", now);
  Bytes sram(128, 0);
  EXPECT_EQ(load(slot(sram)),
            "[saves] saves/save.srm is older or incomplete; loading saves/save.srm.0000aaaa.tmp, left by a store that "
            "did not finish\n"
            "[saves] removed saves/save.srm.bak.0000bbbb.tmp, a copy for the backup that a store did not finish\n");
  EXPECT_EQ(sram, newer);
  EXPECT_TRUE(fs::exists("saves/save.srm.0000aaaa.tmp"));  // until save.srm holds it

  // Without a complete save file the copy stays, and is still not loaded.
  fs::remove("saves/save.srm");
  ASSERT_TRUE(write_file_bytes("saves/save.srm.bak.0000cccc.tmp", old_save));
  Bytes again(128, 0);
  load(slot(again));
  EXPECT_EQ(again, newer);
  EXPECT_TRUE(fs::exists("saves/save.srm.bak.0000cccc.tmp"));
}

// The copy a store makes for the backup goes through a part file of the
// backup's own name, so a store stopped there cannot leave it under a name
// a load takes for the save file's.
TEST_F(SavesLinkTest, StoresLeaveNoPartFileBehind) {
  Bytes a = pattern(64, 1), b = pattern(64, 2);
  bool ok = false;
  store(slot(a), &ok);
  store(slot(b), &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(names_in("saves"), (std::vector<std::string>{"save.srm", "save.srm.bak"}));
}

// A folder opened through its handle stays the folder used: put another
// one in its place after it was opened, and files are still made, read,
// renamed and removed in the one opened, never in the new one.
TEST(SavesFallbackHandle, FolderReplacedAfterTheCheckIsNeverUsed) {
  ScopedTempDir dir;
  const std::string path = dir.file("TornikRecomp"), moved = dir.file("moved");
  std::string why;
  PlatDir* d = plat_private_dir_open(path.c_str(), true, &why);
  ASSERT_NE(d, nullptr) << why;
  fs::rename(path, moved);
  fs::create_directory(path);
  ASSERT_TRUE(write_file_bytes(path + "/theirs", pattern(8, 1)));

  std::FILE* f = plat_dir_create_new_file(d, "part");
  ASSERT_NE(f, nullptr);
  std::fputs("save", f);
  std::fclose(f);
  EXPECT_TRUE(plat_dir_replace_file(d, "part", "file"));
  EXPECT_TRUE(plat_dir_file_info(d, "file").regular);
  EXPECT_FALSE(plat_dir_file_info(d, "theirs").exists);
  EXPECT_EQ(plat_dir_open_read(d, "theirs", &why), nullptr);
  std::FILE* in = plat_dir_open_read(d, "file", &why);
  ASSERT_NE(in, nullptr);
  char text[8] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text, in), 4u);
  std::fclose(in);
  EXPECT_STREQ(text, "save");
  std::vector<std::string> names;
  EXPECT_TRUE(plat_dir_list(d, &names));
  EXPECT_EQ(names, std::vector<std::string>{"file"});
  EXPECT_TRUE(plat_dir_remove_file(d, "file"));
  plat_dir_close(d);
  EXPECT_EQ(names_in(moved), std::vector<std::string>{});
  EXPECT_EQ(names_in(path), std::vector<std::string>{"theirs"});

  // A link in the folder is neither followed nor read through.
  d = plat_private_dir_open(path.c_str(), false, &why);
  ASSERT_NE(d, nullptr) << why;
  fs::create_symlink(path + "/theirs", path + "/link");
  EXPECT_EQ(plat_dir_open_read(d, "link", &why), nullptr);
  EXPECT_EQ(why, "is a link");
  const PlatFileInfo link = plat_dir_file_info(d, "link");
  EXPECT_TRUE(link.exists);
  EXPECT_FALSE(link.regular);
  EXPECT_EQ(plat_dir_create_new_file(d, "link"), nullptr);
  plat_dir_close(d);
}

}  // namespace
