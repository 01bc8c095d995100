// Writing a file whole: through a part file beside it, renamed over it only
// once every byte is out.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/output_file.h"
#include "seams/test_seams.h"
#include "support/cart_image.h"

namespace {

namespace fs = std::filesystem;

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_text(const std::string& path, const char* text) { std::ofstream(path, std::ios::binary) << text; }

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The earlier file stays as it was until the new one is complete, and the
// new one keeps its permissions; a new file appears only once complete.
TEST(OutputFileWhole, ReplacesTheFileOnlyWhenComplete) {
  ScopedTempDir dir;
  const std::string path = dir.file("frame.ppm");
  write_text(path, "the earlier file");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  OutputFileWhole w;
  std::string reason;
  ASSERT_TRUE(output_file_whole_open(path.c_str(), &w, &reason)) << reason;
  ASSERT_NE(w.file, nullptr);
  EXPECT_EQ(w.path, path);
  // "<path>.<8 hex digits>.part"
  ASSERT_EQ(w.part_path.size(), path.size() + 14) << w.part_path;
  EXPECT_EQ(w.part_path.compare(0, path.size() + 1, path + "."), 0) << w.part_path;
  EXPECT_EQ(w.part_path.find_first_not_of("0123456789abcdef", path.size() + 1), path.size() + 9) << w.part_path;
  EXPECT_EQ(w.part_path.substr(path.size() + 9), ".part");
  std::fputs("the new file", w.file);
  std::fflush(w.file);
  EXPECT_EQ(read_text(path), "the earlier file");
  EXPECT_EQ(read_text(w.part_path), "the new file");
  const std::string part = w.part_path;
  ASSERT_TRUE(output_file_whole_close(&w, true, 0, &reason)) << reason;
  EXPECT_EQ(w.file, nullptr);
  EXPECT_EQ(read_text(path), "the new file");
  EXPECT_FALSE(fs::exists(part));
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  const std::string fresh = dir.file("new.ppm");
  ASSERT_TRUE(output_file_whole_open(fresh.c_str(), &w, &reason)) << reason;
  EXPECT_FALSE(fs::exists(fresh));
  std::fputs("made", w.file);
  ASSERT_TRUE(output_file_whole_close(&w, true, 0, &reason)) << reason;
  EXPECT_EQ(read_text(fresh), "made");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"frame.ppm", "new.ppm"}));
}

// Two writers of one path at once each get a part file of their own.
TEST(OutputFileWhole, PartFilesHaveNamesOfTheirOwn) {
  ScopedTempDir dir;
  const std::string path = dir.file("frame.ppm");
  OutputFileWhole a, b;
  std::string reason;
  ASSERT_TRUE(output_file_whole_open(path.c_str(), &a, &reason)) << reason;
  ASSERT_TRUE(output_file_whole_open(path.c_str(), &b, &reason)) << reason;
  EXPECT_NE(a.part_path, b.part_path);
  std::fputs("a", a.file);
  std::fputs("b", b.file);
  EXPECT_TRUE(output_file_whole_close(&a, true, 0, &reason)) << reason;
  EXPECT_TRUE(output_file_whole_close(&b, true, 0, &reason)) << reason;
  EXPECT_EQ(read_text(path), "b");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"frame.ppm"});
}

// A write that failed, or a rename that cannot be made, leaves the earlier
// file as it was and removes the part file, with why.
TEST(OutputFileWhole, AFailureLeavesTheEarlierFileAndNoPartFile) {
  ScopedTempDir dir;
  const std::string path = dir.file("frame.ppm");
  write_text(path, "the earlier file");
  OutputFileWhole w;
  std::string reason;
  ASSERT_TRUE(output_file_whole_open(path.c_str(), &w, &reason)) << reason;
  std::fputs("half a fi", w.file);
  EXPECT_FALSE(output_file_whole_close(&w, false, ENOSPC, &reason));
  EXPECT_EQ(reason, std::strerror(ENOSPC));
  EXPECT_EQ(read_text(path), "the earlier file");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"frame.ppm"});

  // The path became a folder with something in it while the bytes were written.
  const std::string taken = dir.file("taken.ppm");
  ASSERT_TRUE(output_file_whole_open(taken.c_str(), &w, &reason)) << reason;
  fs::create_directory(taken);
  write_text(taken + "/inside", "kept");
  std::fputs("the new file", w.file);
  EXPECT_FALSE(output_file_whole_close(&w, true, 0, &reason));
  EXPECT_EQ(reason, std::strerror(EISDIR));
  EXPECT_EQ(read_text(taken + "/inside"), "kept");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"frame.ppm", "taken.ppm"}));
}

// The check before the bytes exist changes nothing that is there and leaves
// nothing behind; a path that cannot be written is refused with why.
TEST(OutputFileWhole, TheCheckLeavesEverythingAsItWas) {
  ScopedTempDir dir;
  const std::string earlier = dir.file("old.ppm");
  write_text(earlier, "the earlier file");
  std::string reason;
  EXPECT_TRUE(output_file_whole_check(earlier.c_str(), &reason)) << reason;
  EXPECT_TRUE(output_file_whole_check(dir.file("new.ppm").c_str(), &reason)) << reason;
  EXPECT_EQ(read_text(earlier), "the earlier file");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"old.ppm"});

  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string reason;
  };
  const Case refused[] = {
      {dir.file("missing/frame.ppm"), std::strerror(ENOENT)},
      {dir.file("old.ppm/frame.ppm"), std::strerror(ENOTDIR)},
      {dir.path(), std::strerror(EISDIR)},
      {dir.file("fifo"), "it is a FIFO, which would wait for a reader"},
      {"", std::strerror(ENOENT)},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.path);
    reason.clear();
    EXPECT_FALSE(output_file_whole_check(c.path.c_str(), &reason));
    EXPECT_EQ(reason, c.reason);
    OutputFileWhole w;
    reason.clear();
    EXPECT_FALSE(output_file_whole_open(c.path.c_str(), &w, &reason));
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(w.file, nullptr);
  }
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"fifo", "old.ppm"}));
}

// A file its owner made read-only is refused, as writing it in place would
// be, not replaced.
TEST(OutputFileWhole, AReadOnlyFileIsNotReplaced) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  ScopedTempDir dir;
  const std::string path = dir.file("frame.ppm");
  write_text(path, "the earlier file");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  std::string reason;
  EXPECT_FALSE(output_file_whole_check(path.c_str(), &reason));
  EXPECT_EQ(reason, std::strerror(EACCES));
  OutputFileWhole w;
  reason.clear();
  EXPECT_FALSE(output_file_whole_open(path.c_str(), &w, &reason));
  EXPECT_EQ(reason, std::strerror(EACCES));
  EXPECT_EQ(read_text(path), "the earlier file");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"frame.ppm"});
}

// A symbolic link stays a link: the check does not cut the file it leads
// to, and the bytes go into that file directly.
TEST(OutputFileWhole, ALinkIsWrittenThrough) {
  ScopedTempDir dir;
  const std::string target = dir.file("target.ppm"), link = dir.file("link.ppm");
  write_text(target, "the earlier file");
  fs::create_symlink(target, link);
  std::string reason;
  EXPECT_TRUE(output_file_whole_check(link.c_str(), &reason)) << reason;
  EXPECT_EQ(read_text(target), "the earlier file");
  OutputFileWhole w;
  ASSERT_TRUE(output_file_whole_open(link.c_str(), &w, &reason)) << reason;
  EXPECT_EQ(w.part_path, "");
  std::fputs("the new file", w.file);
  ASSERT_TRUE(output_file_whole_close(&w, true, 0, &reason)) << reason;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_text(target), "the new file");
}

#ifdef __linux__
// A device is written directly: /dev/null takes the bytes, /dev/full opens
// and refuses them at the close.
TEST(OutputFileWhole, DevicesAreWrittenDirectly) {
  std::string reason;
  EXPECT_TRUE(output_file_whole_check("/dev/null", &reason)) << reason;
  OutputFileWhole w;
  ASSERT_TRUE(output_file_whole_open("/dev/null", &w, &reason)) << reason;
  EXPECT_EQ(w.part_path, "");
  std::fputs("thrown away", w.file);
  EXPECT_TRUE(output_file_whole_close(&w, true, 0, &reason)) << reason;
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  EXPECT_TRUE(output_file_whole_check("/dev/full", &reason)) << reason;
  ASSERT_TRUE(output_file_whole_open("/dev/full", &w, &reason)) << reason;
  std::fputs("lost", w.file);
  EXPECT_FALSE(output_file_whole_close(&w, true, 0, &reason));
  EXPECT_EQ(reason, std::strerror(ENOSPC));
}
#endif

// ---- a stop while a part file exists ----

// The signal a child process raises at the moment its part file is made.
int stop_at_part = 0;
void stop_now(const char* /*part_path*/) { raise(stop_at_part); }

// Where a stop comes: in the check before the bytes (an empty part file), or
// while the bytes are written.
enum class StopMoment { check, write };

// Runs in a child process: makes a part file for `path` and raises `signal`
// while it exists. Exit code 0 when the process went on past the signal.
pid_t stop_while_part_exists(const std::string& path, StopMoment moment, int signal_number) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  signal(signal_number, SIG_DFL);  // not ignored as a background job's SIGINT is
  std::string reason;
  if (moment == StopMoment::check) {
    stop_at_part = signal_number;
    output_file_whole_observe(stop_now);
    const bool ok = output_file_whole_check(path.c_str(), &reason);
    _exit(ok ? 0 : 1);
  }
  OutputFileWhole w;
  if (!output_file_whole_open(path.c_str(), &w, &reason)) _exit(1);
  std::fputs("half a fi", w.file);
  std::fflush(w.file);
  raise(signal_number);
  std::fputs("le", w.file);
  _exit(output_file_whole_close(&w, true, 0, &reason) ? 0 : 1);
}

// A stop signal that comes while a part file exists removes it, and the
// process then ends by that signal; the earlier file stays as it was.
TEST(OutputFileWhole, AStopSignalRemovesThePartFile) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    for (const StopMoment moment : {StopMoment::check, StopMoment::write}) {
      SCOPED_TRACE(std::string(strsignal(signal_number)) + (moment == StopMoment::check ? " in the check" : " in the write"));
      ScopedTempDir dir;
      const std::string path = dir.file("frame.ppm");
      write_text(path, "the earlier file");
      const pid_t pid = stop_while_part_exists(path, moment, signal_number);
      ASSERT_GT(pid, 0);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << "status " << status;
      EXPECT_EQ(read_text(path), "the earlier file");
      EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"frame.ppm"});
    }
  }
}

int interruptions = 0;
void count_interruption(int) { ++interruptions; }

// A stop signal the program ignores (as under nohup) or handles itself does
// not end the run, and is left so: the part file stays until the bytes are
// out, and the file is written whole. The handler that removes part files
// stands in for a stop signal's default action only while one exists.
TEST(OutputFileWhole, AStopThatDoesNotEndTheRunLeavesThePartFile) {
  ScopedTempDir dir;
  const std::string path = dir.file("frame.ppm");
  write_text(path, "the earlier file");
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGHUP, SIG_IGN);
    signal(SIGINT, count_interruption);
    stop_at_part = SIGHUP;
    output_file_whole_observe(stop_now);
    std::string reason;
    bool ok = output_file_whole_check(path.c_str(), &reason);
    stop_at_part = SIGINT;
    ok = ok && output_file_whole_check(path.c_str(), &reason);
    output_file_whole_observe(nullptr);
    OutputFileWhole w;
    ok = ok && output_file_whole_open(path.c_str(), &w, &reason);
    if (ok) {
      std::fputs("the new file", w.file);
      raise(SIGHUP);
      raise(SIGINT);
      ok = output_file_whole_close(&w, true, 0, &reason);
    }
    _exit(ok && interruptions == 2 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(read_text(path), "the new file");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"frame.ppm"});

  // In this process: the default action is back once no part file exists.
  struct sigaction action;
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &action), 0);
  ASSERT_EQ(action.sa_handler, SIG_DFL);
  OutputFileWhole w;
  std::string reason;
  ASSERT_TRUE(output_file_whole_open(path.c_str(), &w, &reason)) << reason;
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &action), 0);
  EXPECT_NE(action.sa_handler, SIG_DFL);
  ASSERT_TRUE(output_file_whole_close(&w, true, 0, &reason)) << reason;
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &action), 0);
  EXPECT_EQ(action.sa_handler, SIG_DFL);
}

// ---- a folder that may not be written ----

constexpr uid_t nobody = 65534;

// Runs `body` as a user who may write the files `own` in `folder` but not
// the folder itself, and returns what it returned: in this process with the
// folder's mode 0555 when this is not root; in a child process as `nobody`
// when it is (root writes every folder), the files handed to that user. The
// folders on the way to `folder` must let others through.
template <typename Body>
std::string as_a_user_who_cannot_write(const std::string& folder, const std::vector<std::string>& own, Body body) {
  if (geteuid() != 0) {
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const std::string said = body();
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
    return said;
  }
  // The folder stays root's, mode 0755.
  for (const std::string& file : own)
    if (chown(file.c_str(), nobody, nobody) != 0) return "the file could not be handed over";
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return "no pipe";
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_ends[0]);
    const std::string said =
        setgid(nobody) == 0 && setuid(nobody) == 0 ? body() : std::string("the user could not be changed");
    const ssize_t written = write(pipe_ends[1], said.data(), said.size());
    _exit(written == static_cast<ssize_t>(said.size()) ? 0 : 1);
  }
  close(pipe_ends[1]);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
  close(pipe_ends[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) said += " (the child process failed)";
  return said;
}

// A file that may be written, in a folder that may not, is written in place
// (no part file can be made beside it), with why; a new file there, or a
// read-only one, is refused as before.
TEST(OutputFileWhole, AFileInAFolderThatMayNotBeWrittenIsWrittenInPlace) {
  ScopedTempDir dir;
  fs::permissions(dir.path(), fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
  const std::string folder = dir.file("locked");
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  const std::string path = folder + "/frame.ppm", read_only = folder + "/read-only.ppm";
  write_text(path, "the earlier file");
  write_text(read_only, "a file kept");
  ASSERT_EQ(chmod(read_only.c_str(), 0444), 0);
  const std::string said = as_a_user_who_cannot_write(folder, {path, read_only}, [&] {
    std::string out, reason = "-", in_place = "-";
    const bool checked = output_file_whole_check(path.c_str(), &reason, &in_place);
    out += "check: " + std::to_string(checked) + " [" + in_place + "]\n";
    OutputFileWhole w;
    reason.clear();
    if (output_file_whole_open(path.c_str(), &w, &reason)) {
      out += "open: part [" + w.part_path + "] in place [" + w.in_place + "]\n";
      std::fputs("the new file", w.file);
      const bool closed = output_file_whole_close(&w, true, 0, &reason);
      out += "close: " + std::to_string(closed) + " [" + reason + "]\n";
    } else {
      out += "open refused: " + reason + "\n";
    }
    for (const std::string& refused : {folder + "/new.ppm", read_only}) {
      reason.clear();
      in_place = "-";
      const bool refused_check = !output_file_whole_check(refused.c_str(), &reason, &in_place);
      out += "check: refused " + std::to_string(refused_check) + " [" + reason + "] [" + in_place + "]\n";
      reason.clear();
      const bool refused_open = !output_file_whole_open(refused.c_str(), &w, &reason);
      out += "open: refused " + std::to_string(refused_open) + " [" + reason + "] [" + w.in_place + "]\n";
    }
    return out;
  });
  const std::string denied = std::strerror(EACCES);
  EXPECT_EQ(said, "check: 1 [" + denied + "]\n" +
                      "open: part [] in place [" + denied + "]\n" +
                      "close: 1 []\n" +
                      "check: refused 1 [" + denied + "] []\n" +
                      "open: refused 1 [" + denied + "] []\n" +
                      "check: refused 1 [" + denied + "] []\n" +
                      "open: refused 1 [" + denied + "] []\n");
  EXPECT_EQ(read_text(path), "the new file");
  EXPECT_EQ(read_text(read_only), "a file kept");
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"frame.ppm", "read-only.ppm"}));
}

// Where a part file can be made, none is written in place.
TEST(OutputFileWhole, AFolderThatMayBeWrittenTakesAPartFile) {
  ScopedTempDir dir;
  const std::string path = dir.file("frame.ppm");
  write_text(path, "the earlier file");
  std::string reason, in_place = "-";
  EXPECT_TRUE(output_file_whole_check(path.c_str(), &reason, &in_place)) << reason;
  EXPECT_EQ(in_place, "");
  OutputFileWhole w;
  ASSERT_TRUE(output_file_whole_open(path.c_str(), &w, &reason)) << reason;
  EXPECT_NE(w.part_path, "");
  EXPECT_EQ(w.in_place, "");
  EXPECT_TRUE(output_file_whole_close(&w, true, 0, &reason)) << reason;
}

}  // namespace
