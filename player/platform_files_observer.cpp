// The file calls' test seam, shared by both platform layers.

#include "player/platform_files_observer.h"

#if defined(TORNIK_TEST_SEAMS)
#include "seams/test_seams.h"

namespace {
int (*files_observer)(const char* call, const char* path) = nullptr;
}  // namespace

void plat_files_observe(int (*observer)(const char* call, const char* path)) { files_observer = observer; }
#endif

int plat_files_observed(const char* call, const std::string& path) {
#if defined(TORNIK_TEST_SEAMS)
  if (files_observer != nullptr) return files_observer(call, path.c_str());
#endif
  (void)call;
  (void)path;
  return 0;
}
