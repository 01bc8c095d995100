#pragma once
// The file calls' test seam, the same in both platform layers: in the test
// builds an observer (plat_files_observe, seams/test_seams.h) sees each
// file call by name ("open_read", "open_dir", ...) and may fail it as the
// system would.

#include <string>

// The errno the test's observer gives for the file call `call` on `path`;
// 0 to make the call (always 0 outside the test builds).
int plat_files_observed(const char* call, const std::string& path);
