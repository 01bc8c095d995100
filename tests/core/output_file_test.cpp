// Opening an output file without waiting, and closing it with the reason of
// any failure.
#include "core/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/cart_image.h"

namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_and_close(const std::string& path, OutputFileMode mode, const char* text) {
  std::string reason;
  std::FILE* f = output_file_open(path.c_str(), mode, &reason);
  if (f == nullptr) return false;
  std::fputs(text, f);
  return output_file_close(f, 0, &reason);
}

TEST(OutputFile, ReplacesOrAppendsARegularFile) {
  ScopedTempDir dir;
  const std::string path = dir.file("out.txt");
  ASSERT_TRUE(write_and_close(path, OutputFileMode::replace, "first\n"));
  EXPECT_EQ(read_text(path), "first\n");
  ASSERT_TRUE(write_and_close(path, OutputFileMode::append, "second\n"));
  EXPECT_EQ(read_text(path), "first\nsecond\n");
  ASSERT_TRUE(write_and_close(path, OutputFileMode::replace, "third\n"));
  EXPECT_EQ(read_text(path), "third\n");
  // A link to a file writes the file.
  std::filesystem::create_symlink(path, dir.file("link.txt"));
  ASSERT_TRUE(write_and_close(dir.file("link.txt"), OutputFileMode::append, "fourth\n"));
  EXPECT_EQ(read_text(path), "third\nfourth\n");
}

// Nothing that would wait for a reader is opened, whichever way it is named,
// and every other refusal carries the system's text.
TEST(OutputFile, RefusalsSayWhy) {
  ScopedTempDir dir;
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir.file("fifo"), dir.file("link-to-fifo"));
  // A listening socket of the file system.
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = dir.file("socket");
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(sock, 1), 0);
  std::ofstream(dir.file("file")) << "x";

  struct Case {
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {dir.file("fifo"), "it is a FIFO, which would wait for a reader"},
      {dir.file("link-to-fifo"), "it is a FIFO, which would wait for a reader"},
      {socket_path, "it is a socket, not a file"},
      {dir.path(), std::strerror(EISDIR)},
      {dir.file("missing/out.txt"), std::strerror(ENOENT)},
      {dir.file("file/out.txt"), std::strerror(ENOTDIR)},
      {"", std::strerror(ENOENT)},
  };
  for (OutputFileMode mode : {OutputFileMode::replace, OutputFileMode::append}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.path);
      std::string reason;
      EXPECT_EQ(output_file_open(c.path.c_str(), mode, &reason), nullptr);
      EXPECT_EQ(reason, c.reason);
    }
  }
  close(sock);
}

// A FIFO that has a reader is refused too, and left alone: the reader does
// not see a writer come and go.
TEST(OutputFile, AFifoWithAReaderIsNotOpened) {
  ScopedTempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::string reason;
  EXPECT_EQ(output_file_open(fifo.c_str(), OutputFileMode::replace, &reason), nullptr);
  EXPECT_EQ(reason, "it is a FIFO, which would wait for a reader");
  close(reader);
}

TEST(OutputFile, DevicesAreWrittenAsTheyAre) {
  std::string reason;
  std::FILE* null = output_file_open("/dev/null", OutputFileMode::replace, &reason);
  ASSERT_NE(null, nullptr) << reason;
  std::fputs("thrown away\n", null);
  EXPECT_TRUE(output_file_close(null, 0, &reason)) << reason;

  // The full device opens; what is written there fails at the flush, with
  // the system's reason.
  std::FILE* full = output_file_open("/dev/full", OutputFileMode::replace, &reason);
  if (full == nullptr) GTEST_SKIP() << "no /dev/full: " << reason;
  std::fputs("lost\n", full);
  reason.clear();
  EXPECT_FALSE(output_file_close(full, 0, &reason));
  EXPECT_EQ(reason, std::strerror(ENOSPC));
}

// A write that failed before the close (the buffer went out and was
// refused) is not known to the stream any more: its reason is taken right
// after the write and given to the close.
TEST(OutputFile, AnEarlierFailedWriteIsReportedAtTheClose) {
  std::string reason;
  std::FILE* full = output_file_open("/dev/full", OutputFileMode::replace, &reason);
  if (full == nullptr) GTEST_SKIP() << "no /dev/full: " << reason;
  int error = 0;
  output_file_note_failure(full, &error);
  EXPECT_EQ(error, 0);  // nothing failed yet
  const std::string block(1 << 16, 'x');
  std::fwrite(block.data(), 1, block.size(), full);
  ASSERT_NE(std::ferror(full), 0);
  output_file_note_failure(full, &error);
  EXPECT_EQ(error, ENOSPC);
  errno = EINTR;
  output_file_note_failure(full, &error);  // the first reason is kept
  EXPECT_EQ(error, ENOSPC);
  reason.clear();
  EXPECT_FALSE(output_file_close(full, error, &reason));
  EXPECT_EQ(reason, std::strerror(ENOSPC));
}

TEST(OutputFile, ErrorTexts) {
  EXPECT_EQ(output_file_error_text(ENOSPC), std::strerror(ENOSPC));
  EXPECT_EQ(output_file_error_text(0), "a write error");
}

}  // namespace
