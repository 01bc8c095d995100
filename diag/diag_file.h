#pragma once
// A diagnostic output file: a per-frame trace, a write log, the audio
// statistics, the coverage journal. Each is switched on by a setting and
// written while the run goes on; when it cannot be opened, or a write to it
// fails (a missing folder, a directory, a full disk, /dev/full), its path and
// the system's reason are said once on standard error under its component's
// tag, and the run goes on:
//
//   <tag> cannot open <what>: <path>: <reason>
//   <tag> failed writing <what>: <path>: <reason>
//
// Every file open here is flushed once more at exit, so that a write that
// fails only when the last buffer goes out is said too. Nothing here
// allocates; checking a write costs one test of its result.

#include <cerrno>
#include <cstdio>

constexpr unsigned diag_path_capacity = 4096;

struct DiagFile {
  const char* tag;   // the component's tag, "[wlog]"
  const char* what;  // what the file holds, "address write log"
  std::FILE* file;   // null while not open
  bool failure_told; // a failure was said: no second line for this file
  char path[diag_path_capacity];
};

// Opens `path` (UTF-8, see files/path_file.h) with std::fopen's `mode`
// (whatever is there is opened as it is: a FIFO waits for its reader; a
// directory is "Is a directory" on every system). False on failure, which
// is said.
bool diag_file_open(DiagFile* d, const char* path, const char* mode);

// Takes `f`, opened elsewhere for `path` (its opener says why when it
// cannot open), so that its write failures are said as above.
void diag_file_adopt(DiagFile* d, std::FILE* f, const char* path);

// Says a failed write once; `error` is the errno the write left (0 when it
// is not known). The file stays open.
void diag_file_failed(DiagFile* d, int error);

// Closes the file (flushed; a failure said once). Nothing happens when it
// is not open.
void diag_file_close(DiagFile* d);

// After a write whose result was `ok`: a failed write is said once and the
// file is closed, so that nothing more goes into it. Returns `ok`.
bool diag_file_gave_up(DiagFile* d, int error);
inline bool diag_file_wrote(DiagFile* d, bool ok) { return ok || diag_file_gave_up(d, errno); }

// Flushes the file; a failure is said once (the file stays open). False
// when it failed or the file is not open.
bool diag_file_flush(DiagFile* d);
