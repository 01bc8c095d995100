/*
 * Creates one kind of non-regular entry at an absolute path for the file-search tests, and removes
 * it on destruction. For a FIFO, a thread waits in a blocking open for writing. The destructor
 * opens the FIFO non-blocking for reading, which releases that open, then joins the thread and
 * deletes the entry. non_regular_file_name gives the label printed for each kind.
 */
#include "non_regular_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

NonRegularFileAt::NonRegularFileAt(NonRegularFile kind, const std::string& path)
    : path_(std::filesystem::absolute(path).string()) {
  std::error_code ec;
  switch (kind) {
    case NonRegularFile::directory:
      std::filesystem::create_directories(path_, ec);
      break;
    case NonRegularFile::fifo:
      if (mkfifo(path_.c_str(), 0600) != 0) {
        ADD_FAILURE() << "cannot make a FIFO at " << path_;
        return;
      }
      // The path is copied into the thread so it does not depend on the object; closing right
      // after the open gives a reader end of file.
      writer_ = std::thread([p = path_] {
        const int fd = open(p.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) close(fd);
      });
      break;
    case NonRegularFile::link_to_zero_device:
      std::filesystem::create_symlink("/dev/zero", path_, ec);
      break;
    case NonRegularFile::link_to_random_device:
      std::filesystem::create_symlink("/dev/urandom", path_, ec);
      break;
    case NonRegularFile::link_in_a_loop:
      // The link names itself, so resolving it fails with a loop.
      std::filesystem::create_symlink(path_, path_, ec);
      break;
    case NonRegularFile::link_to_nothing:
      std::filesystem::create_symlink(path_ + ".absent", path_, ec);
      break;
  }
  EXPECT_FALSE(ec) << path_ << ": " << ec.message();
}

NonRegularFileAt::~NonRegularFileAt() {
  if (writer_.joinable()) {
    // A reader that opens and leaves at once lets a waiting writer go.
    const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer_.join();
    if (fd >= 0) close(fd);
  }
  std::error_code ec;
  // The error_code overload keeps teardown from throwing; for a link, only the link itself is
  // removed.
  std::filesystem::remove(path_, ec);
}

const char* non_regular_file_name(NonRegularFile kind) {
  switch (kind) {
    case NonRegularFile::directory:
      return "a directory";
    case NonRegularFile::fifo:
      return "a FIFO";
    case NonRegularFile::link_to_zero_device:
      return "a link to /dev/zero";
    case NonRegularFile::link_to_random_device:
      return "a link to /dev/urandom";
    case NonRegularFile::link_in_a_loop:
      return "a link to itself";
    case NonRegularFile::link_to_nothing:
      return "a link to nothing";
  }
  return "?";
}
