#pragma once
// What a coprocessor data-file candidate can be besides a regular file, made
// at a path for the tests of the file searches.

#include <string>
#include <thread>

enum class NonRegularFile {
  directory,
  fifo,
  link_to_zero_device,    // a link to /dev/zero, endless
  link_to_random_device,  // a link to /dev/urandom, endless
  link_in_a_loop,         // a link to itself: it cannot be looked at
  link_to_nothing,        // a link whose target does not exist: no file there
};

// Makes `kind` at `path` and removes it when it goes away. A FIFO gets a
// writer that waits for a reader: should anything open the FIFO to read, the
// writer comes and leaves at once, so that the read ends (with end of file)
// instead of waiting for ever; a writer that no reader came for is released
// when the FIFO goes away.
class NonRegularFileAt {
 public:
  NonRegularFileAt(NonRegularFile kind, const std::string& path);
  ~NonRegularFileAt();
  NonRegularFileAt(const NonRegularFileAt&) = delete;
  NonRegularFileAt& operator=(const NonRegularFileAt&) = delete;

 private:
  std::string path_;  // absolute
  std::thread writer_;
};

// The name the tests print for a kind.
const char* non_regular_file_name(NonRegularFile kind);
