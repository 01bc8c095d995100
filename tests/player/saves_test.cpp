// Save-RAM files: round trip, backup rotation, the choice of the file to
// load, legacy migration, files of the wrong size, files and directories in
// the way, the start-up check, and writes that fail.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "player/platform.h"
#include "player/saves.h"
#include "save_files_support.h"
#include "support/cart_image.h"

namespace {

namespace fs = std::filesystem;

// How many files of the form a store writes first are in the folder.
int part_files_in(const std::string& dir) {
  int n = 0;
  for (const std::string& name : names_in(dir)) n += saves_is_part_name(name) ? 1 : 0;
  return n;
}

// Each case runs in its own temporary working directory, where "saves" lives.
class SavesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    fs::current_path(dir_.path());
  }
  void TearDown() override { fs::current_path(old_cwd_); }

  SaveSlot slot(Bytes& sram, const std::string& dir = "saves", const std::string& name = "voror_tornik") {
    return SaveSlot{dir, name, sram.data(), static_cast<uint32_t>(sram.size())};
  }
  std::string load(const SaveSlot& s) {
    testing::internal::CaptureStderr();
    saves_load_slot(s);
    return testing::internal::GetCapturedStderr();
  }
  std::string store(const SaveSlot& s, bool* ok) {
    testing::internal::CaptureStderr();
    *ok = saves_store_slot(s);
    return testing::internal::GetCapturedStderr();
  }

 private:
  ScopedTempDir dir_;
  fs::path old_cwd_;
};

TEST(SavesPaths, NamesOfTheFiles) {
  EXPECT_EQ(saves_file_path("saves"), "saves/save.srm");
  EXPECT_EQ(saves_backup_path("saves"), "saves/save.srm.bak");
  EXPECT_EQ(saves_kept_path("saves"), "saves/save.srm.tmp");
  EXPECT_EQ(saves_legacy_path("saves", "voror_tornik"), "saves/voror_tornik.srm");
  EXPECT_STREQ(saves_dir, "saves");
  for (const char* name : {"save.srm.0123abcd.tmp", "save.srm.ffffffff.tmp"}) EXPECT_TRUE(saves_is_part_name(name)) << name;
  for (const char* name : {"save.srm.tmp", "save.srm", "save.srm.bak", "save.srm.0123ABCD.tmp", "save.srm.0123abc.tmp",
                           "save.srm.0123abcde.tmp", "save.srm.0123abcd.bak", "x.srm.0123abcd.tmp"})
    EXPECT_FALSE(saves_is_part_name(name)) << name;
}

TEST_F(SavesTest, MakeDirCreatesSavesFirstAndAcceptsExisting) {
  EXPECT_EQ(saves_make_dir_at("saves/slot1"), 0);
  EXPECT_TRUE(fs::is_directory("saves/slot1"));
  EXPECT_EQ(saves_make_dir_at("saves/slot1"), 0);
  EXPECT_EQ(saves_make_dir_at("saves"), 0);
  std::ofstream("plainfile") << "x";
  EXPECT_EQ(saves_make_dir_at("plainfile"), -1);
}

TEST_F(SavesTest, RoundTripLeavesNoTemporaryFile) {
  Bytes sram = pattern(8192, 3);
  bool ok = false;
  EXPECT_EQ(store(slot(sram), &ok), "");
  EXPECT_TRUE(ok);
  EXPECT_EQ(read_bytes("saves/save.srm"), sram);
  EXPECT_EQ(names_in("saves"), std::vector<std::string>{"save.srm"});  // nothing else is left behind

  Bytes loaded(8192, 0);
  EXPECT_EQ(load(slot(loaded)), "");
  EXPECT_EQ(loaded, sram);
}

TEST_F(SavesTest, EachStoreKeepsThePreviousFileAsBackup) {
  Bytes a = pattern(2048, 1), b = pattern(2048, 2), c = pattern(2048, 3);
  bool ok = false;
  store(slot(a), &ok);
  store(slot(b), &ok);
  EXPECT_EQ(read_bytes("saves/save.srm"), b);
  EXPECT_EQ(read_bytes("saves/save.srm.bak"), a);
  store(slot(c), &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(read_bytes("saves/save.srm"), c);
  EXPECT_EQ(read_bytes("saves/save.srm.bak"), b);  // the older backup is replaced
}

TEST_F(SavesTest, MissingFilesLeaveTheSaveRamAndSayNothing) {
  Bytes sram(512, 0xA5);
  EXPECT_EQ(load(slot(sram)), "");
  EXPECT_EQ(sram, Bytes(512, 0xA5));
}

// A save file shorter than the save RAM fills its own length and says what
// it found and what was expected.
TEST_F(SavesTest, ShortFileFillsItsLengthAndSaysTheSizes) {
  fs::create_directory("saves");
  const Bytes part = pattern(100, 9);
  ASSERT_TRUE(write_file_bytes("saves/save.srm", part));
  Bytes sram(8192, 0xEE);
  EXPECT_EQ(load(slot(sram)),
            "Error reading saves/save.srm: 100 bytes found, 8192 expected; the rest of the save RAM is left as it "
            "was\n");
  EXPECT_TRUE(std::equal(part.begin(), part.end(), sram.begin()));
  EXPECT_EQ(Bytes(sram.begin() + 100, sram.end()), Bytes(8092, 0xEE));
}

// A longer one fills the save RAM, says that the rest is not used, and is
// kept whole as the backup by the next store.
TEST_F(SavesTest, LongerFileFillsTheSaveRamSaysTheRestIsNotUsedAndBecomesTheBackup) {
  fs::create_directory("saves");
  const Bytes whole = pattern(16384, 5);
  ASSERT_TRUE(write_file_bytes("saves/save.srm", whole));
  Bytes sram(8192, 0);
  EXPECT_EQ(load(slot(sram)),
            "[saves] saves/save.srm: 16384 bytes found, 8192 expected; the first 8192 are loaded, the rest is not "
            "used (the whole file is kept as the backup at the next save)\n");
  EXPECT_EQ(sram, Bytes(whole.begin(), whole.begin() + 8192));
  bool ok = false;
  EXPECT_EQ(store(slot(sram), &ok), "");
  EXPECT_TRUE(ok);
  EXPECT_EQ(read_bytes("saves/save.srm.bak"), whole);
  EXPECT_EQ(read_bytes("saves/save.srm"), sram);
}

// The backup, when it is the file loaded, is not promised as a backup again.
TEST_F(SavesTest, LongerBackupSaysOnlyThatTheRestIsNotUsed) {
  fs::create_directory("saves");
  ASSERT_TRUE(write_file_bytes("saves/save.srm.bak", pattern(300, 5)));
  Bytes sram(200, 0);
  EXPECT_EQ(load(slot(sram)),
            "[saves] saves/save.srm is missing; loading saves/save.srm.bak\n"
            "[saves] saves/save.srm.bak: 300 bytes found, 200 expected; the first 200 are loaded, the rest is not "
            "used\n");
}

TEST_F(SavesTest, SizeZeroStoresAnEmptyFileAndLoadsSilently) {
  Bytes none;
  SaveSlot s{"saves", "voror_tornik", nullptr, 0};
  bool ok = false;
  EXPECT_EQ(store(s, &ok), "");
  EXPECT_TRUE(ok);
  ASSERT_TRUE(fs::exists("saves/save.srm"));
  EXPECT_EQ(fs::file_size("saves/save.srm"), 0u);
  EXPECT_EQ(load(s), "");
  ASSERT_TRUE(write_file_bytes("saves/save.srm", pattern(10, 1)));
  EXPECT_EQ(load(s), "");  // nothing is read into no save RAM
}

TEST_F(SavesTest, LegacyFileIsMigratedOnce) {
  fs::create_directory("saves");
  const Bytes legacy = pattern(2048, 42);
  ASSERT_TRUE(write_file_bytes("saves/voror_tornik.srm", legacy));
  Bytes sram(2048, 0);
  EXPECT_EQ(load(slot(sram)), "[saves] migrated legacy saves/voror_tornik.srm -> saves/save.srm\n");
  EXPECT_EQ(sram, legacy);
  EXPECT_EQ(read_bytes("saves/save.srm"), legacy);
  EXPECT_TRUE(fs::exists("saves/voror_tornik.srm"));  // the legacy file stays
  EXPECT_FALSE(fs::exists("saves/save.srm.tmp"));

  // The second run finds saves/save.srm and migrates nothing.
  Bytes later = pattern(2048, 7);
  bool ok = false;
  store(slot(later), &ok);
  Bytes again(2048, 0);
  EXPECT_EQ(load(slot(again)), "");
  EXPECT_EQ(again, later);
}

TEST_F(SavesTest, LegacyMigrationNeedsANameAndThePlainSavesDirectory) {
  struct Row {
    const char* dir;
    const char* name;
  };
  for (const Row& r : {Row{"saves", ""}, Row{"saves/other", "voror_tornik"}}) {
    fs::create_directories(r.dir);
    ASSERT_TRUE(write_file_bytes(std::string(r.dir) + "/voror_tornik.srm", pattern(64, 1)));
    ASSERT_TRUE(write_file_bytes(std::string(r.dir) + "/.srm", pattern(64, 1)));
    Bytes sram(64, 0);
    EXPECT_EQ(load(slot(sram, r.dir, r.name)), "") << r.dir << " '" << r.name << "'";
    EXPECT_EQ(sram, Bytes(64, 0));
    EXPECT_FALSE(fs::exists(std::string(r.dir) + "/save.srm"));
  }
}

TEST_F(SavesTest, MissingFileFallsBackToTheBackupBeforeTheLegacyFile) {
  fs::create_directory("saves");
  const Bytes backup = pattern(1024, 11);
  ASSERT_TRUE(write_file_bytes("saves/save.srm.bak", backup));
  ASSERT_TRUE(write_file_bytes("saves/voror_tornik.srm", pattern(1024, 99)));
  Bytes sram(1024, 0);
  EXPECT_EQ(load(slot(sram)), "[saves] saves/save.srm is missing; loading saves/save.srm.bak\n");
  EXPECT_EQ(sram, backup);
  EXPECT_FALSE(fs::exists("saves/save.srm"));  // no migration over a backup

  // The next store writes the file and leaves the backup alone.
  Bytes now = pattern(1024, 12);
  bool ok = false;
  store(slot(now), &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(read_bytes("saves/save.srm"), now);
  EXPECT_EQ(read_bytes("saves/save.srm.bak"), backup);
}

TEST_F(SavesTest, UnwritableDirectoryFailsNamingTheFolder) {
  std::ofstream("saves") << "a file where the directory should be";
  Bytes sram = pattern(2048, 1);
  bool ok = true;
  EXPECT_EQ(store(slot(sram), &ok), "Unable to write saves/save.srm: saves is not a directory\n");
  EXPECT_FALSE(ok);
  EXPECT_TRUE(fs::is_regular_file("saves"));
  Bytes loaded(2048, 0x33);
  EXPECT_EQ(load(slot(loaded)), "");
  EXPECT_EQ(loaded, Bytes(2048, 0x33));
}

// A write whose bytes do not all reach the disk leaves the save file and
// the backup as they were and no file of its own. The disk is made to refuse
// them by a file-size limit of 1000 bytes, in a child process so that the
// limit holds for that store alone.
TEST_F(SavesTest, FailedWriteKeepsTheOldFileAndTheBackup) {
  Bytes a = pattern(4096, 1), b = pattern(4096, 2), c = pattern(4096, 3);
  bool ok = false;
  store(slot(a), &ok);
  store(slot(b), &ok);
  ASSERT_EQ(read_bytes("saves/save.srm.bak"), a);

  const std::string err_path = (fs::current_path() / "child_stderr.txt").string();
  const pid_t pid = fork();
  if (pid == 0) {
    if (std::freopen(err_path.c_str(), "w", stderr) == nullptr) _exit(3);
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
    const rlimit limit{1000, 1000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(4);
    const bool stored = saves_store_slot(slot(c), true);
    std::fflush(stderr);
    _exit(stored ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream in(err_path);
  const std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(err, "Unable to write saves/save.srm: cannot write a new file in saves: File too large\n");
  EXPECT_EQ(read_bytes("saves/save.srm"), b);
  EXPECT_EQ(read_bytes("saves/save.srm.bak"), a);
  EXPECT_EQ(part_files_in("saves"), 0);

  store(slot(c), &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(read_bytes("saves/save.srm"), c);
  EXPECT_EQ(read_bytes("saves/save.srm.bak"), b);
}

// Nothing left in the folder under another name than the save file's stops
// a store: a directory (with something in it) where an earlier version
// wrote its temporary file, files and directories of the names a store
// writes first, a link to a device that is always full.
TEST_F(SavesTest, LeftoversInTheFolderDoNotStopAStore) {
  fs::create_directories("saves/save.srm.tmp/inside");
  fs::create_directories("saves/save.srm.00000000.tmp/inside");
  fs::create_symlink("/dev/full", "saves/save.srm.probe");
  ASSERT_TRUE(write_file_bytes("saves/save.srm.12345678.tmp", pattern(10, 1)));
  Bytes a = pattern(2048, 1), b = pattern(2048, 2);
  for (const Bytes* data : {&a, &b}) {
    Bytes sram = *data;
    bool ok = false;
    EXPECT_EQ(store(slot(sram), &ok), "");
    EXPECT_TRUE(ok);
    EXPECT_EQ(read_bytes("saves/save.srm"), *data);
  }
  EXPECT_EQ(read_bytes("saves/save.srm.bak"), a);
  EXPECT_TRUE(fs::is_directory("saves/save.srm.tmp/inside"));
  EXPECT_EQ(names_in("saves"), (std::vector<std::string>{"save.srm", "save.srm.00000000.tmp", "save.srm.12345678.tmp",
                                                          "save.srm.bak", "save.srm.probe", "save.srm.tmp"}));
  // The next load removes the part file that no store finished; what is not a
  // file stays.
  Bytes loaded(2048, 0);
  EXPECT_EQ(load(slot(loaded)), "[saves] removed saves/save.srm.12345678.tmp, left by a store that did not finish\n");
  EXPECT_EQ(loaded, b);
  EXPECT_EQ(names_in("saves"), (std::vector<std::string>{"save.srm", "save.srm.00000000.tmp", "save.srm.bak",
                                                          "save.srm.probe", "save.srm.tmp"}));
}

// A folder the process may not write in is named with the system's reason.
// Root writes everywhere whatever the permission bits, so there the case
// cannot be made.
TEST_F(SavesTest, FolderWithoutWritePermissionIsNamed) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root: permission bits do not deny root a write";
  fs::create_directory("saves");
  ASSERT_EQ(chmod("saves", 0500), 0);
  Bytes sram = pattern(64, 1);
  bool ok = true;
  EXPECT_EQ(store(slot(sram), &ok), "Unable to write saves/save.srm: cannot write a new file in saves: Permission denied\n");
  EXPECT_FALSE(ok);
  const SavesCheck check = saves_check_slot(slot(sram));
  EXPECT_FALSE(check.will_keep);
  EXPECT_EQ(check.problems,
            std::vector<std::string>{"Unable to write saves/save.srm: cannot write a new file in saves: Permission denied"});
  chmod("saves", 0700);
}

// A directory where the save file should be is left alone: the store fails
// with the reason and keeps the new data in the temporary file, which the
// next load takes; later stores do not lose their data either.
TEST_F(SavesTest, SaveFileThatIsADirectoryKeepsTheNewDataInTheTemporaryFile) {
  fs::create_directories("saves/save.srm/inside");
  Bytes first = pattern(1024, 1), second = pattern(1024, 2);
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    const Bytes& data = run == 1 ? second : first;
    Bytes sram = data;
    bool ok = true;
    EXPECT_EQ(store(slot(sram), &ok),
              "Unable to write saves/save.srm: Is a directory (the new save RAM is kept in saves/save.srm.tmp)\n");
    EXPECT_FALSE(ok);
    EXPECT_TRUE(fs::is_directory("saves/save.srm/inside"));
    EXPECT_FALSE(fs::exists("saves/save.srm.bak"));
    EXPECT_EQ(read_bytes("saves/save.srm.tmp"), data);
    EXPECT_EQ(part_files_in("saves"), 0);
    Bytes loaded(1024, 0);
    EXPECT_EQ(load(slot(loaded)), "[saves] saves/save.srm is not a file; loading saves/save.srm.tmp\n");
    EXPECT_EQ(loaded, data);
  }
}

// A backup path that is a directory does not keep the new data out of the
// save file; the store names what it could not do.
TEST_F(SavesTest, BackupThatIsADirectoryDoesNotStopTheStore) {
  Bytes old_data = pattern(512, 1), new_data = pattern(512, 2);
  bool ok = false;
  store(slot(old_data), &ok);
  fs::create_directories("saves/save.srm.bak/inside");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const std::string err = store(slot(new_data), &ok);
    EXPECT_TRUE(ok) << err;
    EXPECT_EQ(err, "[saves] Unable to keep the backup saves/save.srm.bak: Is a directory\n");
    EXPECT_EQ(read_bytes("saves/save.srm"), new_data);
    EXPECT_EQ(names_in("saves"), (std::vector<std::string>{"save.srm", "save.srm.bak"}));
    EXPECT_TRUE(fs::is_directory("saves/save.srm.bak/inside"));
  }
}

TEST_F(SavesTest, StoreWithoutBackupLeavesTheBackupAlone) {
  Bytes a = pattern(256, 1), b = pattern(256, 2), c = pattern(256, 3);
  bool ok = false;
  store(slot(a), &ok);
  store(slot(b), &ok);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(saves_store_slot(slot(c), false));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(read_bytes("saves/save.srm"), c);
  EXPECT_EQ(read_bytes("saves/save.srm.bak"), a);
}

TEST_F(SavesTest, FailedStoreGivesItsMessage) {
  std::ofstream("saves") << "a file where the directory should be";
  Bytes sram = pattern(16, 1);
  std::string message;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(saves_store_slot(slot(sram), true, &message));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), message + "\n");
  EXPECT_EQ(message, "Unable to write saves/save.srm: saves is not a directory");
}

// Which file a load takes. A complete save file, unless the kept file or a
// part file that a stopped store left is complete and newer (the newest of
// them; the save file first on equal times); the backup only when the save
// file is not complete, whatever the times; an incomplete file only when
// nothing is complete. The complete kept and part files not taken are set
// aside, the short part files removed, each named.
TEST_F(SavesTest, LoadTakesTheSaveFileUnlessANewerUnfinishedStoreHoldsMore) {
  const fs::file_time_type base = fs::file_time_type::clock::now() - std::chrono::hours(1);
  struct File {
    const char* name;
    size_t size;
    int minutes;  // written at base + minutes
  };
  struct Row {
    const char* what;
    std::vector<File> files;
    const char* taken;
    std::string message;
  };
  auto aside = [](const char* name, const char* loaded, const char* when) {
    const std::string path = std::string("saves/") + name;
    return set_aside_line(path, std::string("it was written ") + when + " saves/" + loaded + ", which is loaded (by the files' times)",
                          saves_is_part_name(name));
  };
  const Row rows[] = {
      {"save file newest", {{"save.srm", 64, 2}, {"save.srm.bak", 64, 1}}, "save.srm", ""},
      {"save file restored with its old time, backup newer",
       {{"save.srm", 64, 1}, {"save.srm.bak", 64, 3}},
       "save.srm",
       ""},
      {"store stopped between its renames",
       {{"save.srm.tmp", 64, 2}, {"save.srm.bak", 64, 1}},
       "save.srm.tmp",
       "[saves] saves/save.srm is missing; loading saves/save.srm.tmp\n"},
      {"temporary file newer than the save file",
       {{"save.srm", 64, 1}, {"save.srm.tmp", 64, 3}, {"save.srm.bak", 64, 0}},
       "save.srm.tmp",
       "[saves] saves/save.srm is older or incomplete; loading saves/save.srm.tmp\n"},
      {"temporary file cut short",
       {{"save.srm", 64, 1}, {"save.srm.tmp", 10, 3}, {"save.srm.bak", 64, 0}},
       "save.srm",
       ""},
      {"save file cut short, backup complete and older",
       {{"save.srm", 10, 3}, {"save.srm.bak", 64, 1}},
       "save.srm.bak",
       "[saves] saves/save.srm is older or incomplete; loading saves/save.srm.bak\n"},
      {"save file and backup cut short: the save file", {{"save.srm", 10, 1}, {"save.srm.bak", 20, 3}}, "save.srm",
       "Error reading saves/save.srm: 10 bytes found, 64 expected; the rest of the save RAM is left as it was\n"},
      {"equal times: the save file",
       {{"save.srm", 64, 1}, {"save.srm.tmp", 64, 1}, {"save.srm.bak", 64, 1}, {"save.srm.0000abcd.tmp", 64, 1}},
       "save.srm",
       aside("save.srm.tmp", "save.srm", "at the same time as") +
           aside("save.srm.0000abcd.tmp", "save.srm", "at the same time as")},
      {"equal times without save file: the temporary file",
       {{"save.srm.tmp", 64, 1}, {"save.srm.bak", 64, 1}},
       "save.srm.tmp",
       "[saves] saves/save.srm is missing; loading saves/save.srm.tmp\n"},
      {"part file newer than the save file",
       {{"save.srm", 64, 1}, {"save.srm.0123abcd.tmp", 64, 2}, {"save.srm.bak", 64, 3}},
       "save.srm.0123abcd.tmp",
       "[saves] saves/save.srm is older or incomplete; loading saves/save.srm.0123abcd.tmp, left by a store that did "
       "not finish\n"},
      {"part file older than the save file, and one cut short",
       {{"save.srm", 64, 2}, {"save.srm.0123abcd.tmp", 64, 1}, {"save.srm.fedc9876.tmp", 10, 3}},
       "save.srm",
       aside("save.srm.0123abcd.tmp", "save.srm", "earlier than") +
           "[saves] removed saves/save.srm.fedc9876.tmp, left by a store that did not finish\n"},
      {"the newest of the kept file and the part files",
       {{"save.srm", 64, 1},
        {"save.srm.tmp", 64, 2},
        {"save.srm.0000000a.tmp", 64, 4},
        {"save.srm.0000000b.tmp", 64, 3}},
       "save.srm.0000000a.tmp",
       "[saves] saves/save.srm is older or incomplete; loading saves/save.srm.0000000a.tmp, left by a store that did "
       "not finish\n" +
           aside("save.srm.tmp", "save.srm.0000000a.tmp", "earlier than") +
           aside("save.srm.0000000b.tmp", "save.srm.0000000a.tmp", "earlier than")},
      {"kept file newer than a part file",
       {{"save.srm", 64, 1}, {"save.srm.tmp", 64, 4}, {"save.srm.0000000a.tmp", 64, 3}},
       "save.srm.tmp",
       "[saves] saves/save.srm is older or incomplete; loading saves/save.srm.tmp\n" +
           aside("save.srm.0000000a.tmp", "save.srm.tmp", "earlier than")},
  };
  uint8_t seed = 1;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    fs::remove_all("saves");
    fs::create_directory("saves");
    Bytes taken_bytes;
    for (const File& f : r.files) {
      const std::string path = std::string("saves/") + f.name;
      const Bytes b = pattern(f.size, seed++);
      ASSERT_TRUE(write_file_bytes(path, b));
      fs::last_write_time(path, base + std::chrono::minutes(f.minutes));
      if (std::string(f.name) == r.taken) taken_bytes = b;
    }
    Bytes sram(64, 0);
    testing::internal::CaptureStderr();
    const SavesLoad loaded = saves_load_slot(slot(sram));
    EXPECT_EQ(without_times(testing::internal::GetCapturedStderr()), r.message);
    EXPECT_EQ(loaded.path, std::string("saves/") + r.taken);
    taken_bytes.resize(64, 0);
    EXPECT_EQ(sram, taken_bytes);
    // Only a part file taken is left, for the first store to remove.
    const bool part_taken = saves_is_part_name(r.taken);
    EXPECT_EQ(part_files_in("saves"), part_taken ? 1 : 0);
    EXPECT_EQ(loaded.superseded, part_taken ? std::vector<std::string>{loaded.path} : std::vector<std::string>{});
  }
}

// A legacy file is not copied over the data of a store that was stopped
// between its renames.
TEST_F(SavesTest, LegacyFileDoesNotReplaceAnUnfinishedStore) {
  fs::create_directory("saves");
  const Bytes newer = pattern(128, 5);
  ASSERT_TRUE(write_file_bytes("saves/save.srm.tmp", newer));
  ASSERT_TRUE(write_file_bytes("saves/voror_tornik.srm", pattern(128, 9)));
  Bytes sram(128, 0);
  EXPECT_EQ(load(slot(sram)), "[saves] saves/save.srm is missing; loading saves/save.srm.tmp\n");
  EXPECT_EQ(sram, newer);
  EXPECT_EQ(read_bytes("saves/save.srm.tmp"), newer);
}

// The start-up check: what stands in the way, each named by its own path,
// and whether the save RAM will be kept at all. It leaves nothing behind.
TEST_F(SavesTest, StartUpCheckNamesEachObstacle) {
  struct Row {
    const char* what;
    std::vector<const char*> directories;  // made under the working directory
    bool saves_is_a_file;
    bool will_keep;
    std::vector<std::string> problems;
  };
  const Row rows[] = {
      {"nothing in the way", {}, false, true, {}},
      {"leftover directory at the old temporary name", {"saves/save.srm.tmp/x"}, false, true, {}},
      {"folder is a file", {}, true, false, {"Unable to write saves/save.srm: saves is not a directory"}},
      {"save file is a directory",
       {"saves/save.srm/x"},
       false,
       true,
       {"saves/save.srm is a directory: the save RAM will be kept in saves/save.srm.tmp until it is removed"}},
      {"save file and kept file are directories",
       {"saves/save.srm/x", "saves/save.srm.tmp/x"},
       false,
       false,
       {"Unable to write saves/save.srm: saves/save.srm is a directory and saves/save.srm.tmp is a directory"}},
      {"backup is a directory",
       {"saves/save.srm.bak/x"},
       false,
       true,
       {"saves/save.srm.bak is a directory: the previous save file cannot be kept as the backup"}},
      {"save file and backup are directories",
       {"saves/save.srm/x", "saves/save.srm.bak/x"},
       false,
       true,
       {"saves/save.srm is a directory: the save RAM will be kept in saves/save.srm.tmp until it is removed",
        "saves/save.srm.bak is a directory: the previous save file cannot be kept as the backup"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    fs::remove_all("saves");
    if (r.saves_is_a_file) std::ofstream("saves") << "a file where the directory should be";
    for (const char* d : r.directories) fs::create_directories(d);
    const std::vector<std::string> before = fs::is_directory("saves") ? names_in("saves") : std::vector<std::string>{};
    Bytes sram(16, 0);
    const SavesCheck check = saves_check_slot(slot(sram));
    EXPECT_EQ(check.will_keep, r.will_keep);
    EXPECT_EQ(check.problems, r.problems);
    if (!r.saves_is_a_file) {
      EXPECT_TRUE(fs::is_directory("saves"));  // made when missing
      EXPECT_EQ(names_in("saves"), before);
    }
  }
}

// A directory where the file that keeps the data goes, as well as one where
// the save file goes: the store fails and says both, and leaves nothing.
TEST_F(SavesTest, SaveFileAndKeptFileBothInTheWay) {
  fs::create_directories("saves/save.srm/x");
  fs::create_directories("saves/save.srm.tmp/x");
  Bytes sram = pattern(64, 1);
  bool ok = true;
  EXPECT_EQ(store(slot(sram), &ok),
            "Unable to write saves/save.srm: Is a directory; nor could it be kept in saves/save.srm.tmp: Is a "
            "directory\n");
  EXPECT_FALSE(ok);
  EXPECT_EQ(names_in("saves"), (std::vector<std::string>{"save.srm", "save.srm.tmp"}));
}

// Once the save file can be written again, the file that kept the data
// while it could not is out of date and goes.
TEST_F(SavesTest, SuccessfulStoreRemovesTheKeptFile) {
  fs::create_directories("saves/save.srm/x");
  Bytes first = pattern(64, 1), second = pattern(64, 2);
  bool ok = true;
  store(slot(first), &ok);
  ASSERT_EQ(read_bytes("saves/save.srm.tmp"), first);
  fs::remove_all("saves/save.srm");
  Bytes loaded(64, 0);
  EXPECT_EQ(load(slot(loaded)), "[saves] saves/save.srm is missing; loading saves/save.srm.tmp\n");
  EXPECT_EQ(loaded, first);
  EXPECT_EQ(store(slot(second), &ok), "");
  EXPECT_TRUE(ok);
  EXPECT_EQ(names_in("saves"), std::vector<std::string>{"save.srm"});
  EXPECT_EQ(read_bytes("saves/save.srm"), second);
}

TEST_F(SavesTest, ReplacingRenameOverwritesTheTarget) {
  ASSERT_TRUE(write_file_bytes("from", pattern(10, 1)));
  ASSERT_TRUE(write_file_bytes("to", pattern(20, 2)));
  EXPECT_TRUE(plat_replace_file("from", "to"));
  EXPECT_EQ(read_bytes("to"), pattern(10, 1));
  EXPECT_FALSE(fs::exists("from"));
  std::string reason;
  EXPECT_FALSE(plat_replace_file("from", "to", &reason));
  EXPECT_EQ(reason, "No such file or directory");
}

TEST_F(SavesTest, FileInfoTellsRegularFilesFromTheRest) {
  ASSERT_TRUE(write_file_bytes("file", pattern(10, 1)));
  fs::create_directory("dir");
  fs::create_symlink("file", "link");
  const PlatFileInfo file = plat_file_info("file"), dir = plat_file_info("dir"), link = plat_file_info("link"),
                     none = plat_file_info("none");
  EXPECT_TRUE(file.exists && file.regular && !file.directory);
  EXPECT_EQ(file.size, 10u);
  EXPECT_TRUE(dir.exists && !dir.regular && dir.directory);
  EXPECT_TRUE(link.exists && link.regular);
  EXPECT_EQ(link.modified, file.modified);
  EXPECT_FALSE(none.exists || none.regular);
  EXPECT_TRUE(plat_file_info("/dev/null").exists);
  EXPECT_FALSE(plat_file_info("/dev/null").regular);
}

}  // namespace

namespace {

// A new file is made only under a name that nothing has: not over a file, a
// directory or a dangling link.
TEST_F(SavesTest, NewFileOnlyUnderAFreeName) {
  ASSERT_TRUE(write_file_bytes("file", pattern(10, 1)));
  fs::create_directory("dir");
  fs::create_symlink("nowhere", "dangling");
  for (const char* taken : {"file", "dir", "dangling"}) {
    errno = 0;
    EXPECT_EQ(plat_create_new_file(taken), nullptr) << taken;
    EXPECT_EQ(errno, EEXIST) << taken;
  }
  EXPECT_EQ(read_bytes("file"), pattern(10, 1));
  std::FILE* f = plat_create_new_file("new");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fputs("abc", f), 1);
  EXPECT_EQ(std::fclose(f), 0);
  EXPECT_EQ(read_bytes("new"), (Bytes{'a', 'b', 'c'}));
}

}  // namespace
