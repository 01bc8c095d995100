#pragma once
// Reading a coprocessor's data file (the Cx4 data ROM, the DSP-1 firmware):
// only a regular file of exactly the expected size is read, and nothing on
// the way can wait. A directory, a FIFO, a device or a socket is refused by
// what it is before anything is read, a file of any other size by its size,
// and the read stops at the expected size.

#include <cstddef>
#include <cstdint>

enum class FirmwareFileStatus : uint8_t {
  read,         // exactly the expected bytes were read
  missing,      // nothing at the path: skipped without a word
  dangling_link,  // a symbolic link whose target does not exist
  not_regular,  // a directory, FIFO, device or socket (`kind` names it)
  wrong_size,   // a regular file of another size (`file_size`)
  unreadable,   // looking at, opening or reading it failed (`error`, an errno value)
};

struct FirmwareFileResult {
  FirmwareFileStatus status;
  uint64_t file_size;  // wrong_size: the file's size
  const char* kind;    // not_regular: "a directory", "a FIFO", "a character device", ...
  int error;           // unreadable: the system's error number
};

// Reads the regular file at `path` into `out` when it is exactly `size` bytes
// long. A FIFO or a device is never read, and opening one cannot block.
FirmwareFileResult firmware_file_read(const char* path, uint8_t* out, size_t size);

// Why a file was refused, as the rest of a sentence that begins with its path:
// "is a FIFO, not a regular file", "is 4000 bytes, expected 3072", "is a
// symbolic link that points nowhere", "cannot be read (Permission denied)".
// Written to `out` (cut to `capacity`); empty for a file that was read or is
// missing.
void firmware_file_reason(const FirmwareFileResult& result, size_t expected, char* out, size_t capacity);
