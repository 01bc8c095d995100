#pragma once
// Opening a file that a program writes its output into (a picture, a
// coverage manifest, a journal) without ever waiting. Opening a FIFO for
// writing waits until something opens it for reading, and writing into it
// waits while nothing reads: a FIFO (a pipe on Windows) or a socket is
// refused by what it is, before it is opened, and the open itself cannot
// block. Regular files and devices (/dev/null to throw the output away,
// /dev/full) are opened as they are.

#include <cstdio>
#include <string>

enum class OutputFileMode : unsigned char {
  replace,  // created, or emptied when it exists
  append,   // created, or written at its end
};

// Opens `path` for writing bytes. Null on failure, with why in `*reason`:
// "it is a FIFO, which would wait for a reader", "it is a socket, not a
// file", or the system's text ("No such file or directory", "Is a
// directory", ...).
std::FILE* output_file_open(const char* path, OutputFileMode mode, std::string* reason);

// Flushes and closes `f` (always closed). False when something written to it
// did not go out (an earlier write, the flush or the close failed), with the
// system's text in `*reason` ("No space left on device", ...). A stream does
// not keep why a write failed: `write_error` is the errno the caller saw at
// the first failed write (0 when none failed, or when it is not known, which
// then reads "a write error").
bool output_file_close(std::FILE* f, int write_error, std::string* reason);

// Keeps errno in `*write_error` when `f` has failed and nothing is kept yet:
// called right after writes, it catches the reason of the first failure.
void output_file_note_failure(std::FILE* f, int* write_error);

// The system's text for an error number, "a write error" for 0 (a stream
// that failed without saying why).
std::string output_file_error_text(int error);

// ---- a file written whole ----
// A file made at the end of a run (the headless runner's picture) replaces
// what stands at its path only once it is complete. Where the path names a
// regular file or nothing yet, the bytes go into a part file beside it,
// "<path>.<8 hex digits>.part" (created only where nothing has that name),
// which is renamed over the path when every byte is out and removed when
// anything failed: a run stopped before then leaves the earlier file as it
// was. A stop signal (SIGINT, SIGTERM, SIGHUP whose action is the default;
// on Windows Ctrl+C, Ctrl+Break or the console closed) that comes while a
// part file exists removes it, and the run then ends as the stop ends it; a
// kill or a crash may leave one. Anything else that may be written (a
// device such as /dev/null, or NUL on Windows, a symbolic link) is written
// directly, as output_file_open opens it. A regular file that may be
// written, in a folder that may not (no part file can be made there: EACCES
// or EPERM), is written in place, as output_file_open opens it.

struct OutputFileWhole {
  std::FILE* file;        // where the bytes go; null when not open
  std::string path;       // the file it becomes
  std::string part_path;  // the part file; empty when written directly
  // Why no part file could be made beside the regular file at `path`, which
  // is then written in place (the system's text, "Permission denied");
  // empty else.
  std::string in_place;
};

// Whether a file can be written whole at `path` later, without changing what
// is there: what stands there is opened for appending and closed again (a
// FIFO or a socket is refused, a directory or a file that may not be written
// fails), and for a regular file or nothing yet a part file is made beside
// it and removed again. False with why in `*reason`, as output_file_open
// says it. True with why in `*in_place` (else emptied) when the file would
// be written in place, no part file being possible beside it.
bool output_file_whole_check(const char* path, std::string* reason, std::string* in_place = nullptr);
// Opens `out->file` for the bytes of `path` (a new part file, or the path
// itself); a regular file that may not be written is refused as
// output_file_open would refuse it. False with why in `*reason`; nothing is
// left behind then.
bool output_file_whole_open(const char* path, OutputFileWhole* out, std::string* reason);
// Closes the stream and, when `written` (every write went through) and the
// close succeeds, renames the part file over the path. False with why in
// `*reason` (the system's text; `write_error` as for output_file_close), the
// part file removed and the earlier file left as it was (a file written in
// place is left as far as it got).
bool output_file_whole_close(OutputFileWhole* w, bool written, int write_error, std::string* reason);
