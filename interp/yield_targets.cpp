// Call targets that the bridge keeps interpreted although they have a
// recompiled body, and the scoped write-log target of the entries.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/path_file.h"
#include "interp/bridge_env.h"
#include "interp/yield.h"

namespace {

bool targets_loaded = false;
bool single_target_set = false;
uint32_t single_target = 0;
uint32_t* target_list = nullptr;  // sorted ascending; null when empty
size_t target_count = 0;

bool scoped_loaded = false;
uint32_t scoped_target = 0xBB8CB5;

int compare_targets(const void* a, const void* b) {
  return lle_target_compare(*static_cast<const uint32_t*>(a), *static_cast<const uint32_t*>(b));
}

// A list that cannot be opened or read is said on standard error with the
// reason; the run goes on with what was read (nothing when it did not open).
void say_unreadable(const char* path, int error) {
  std::fprintf(stderr, "[interp_bridge] cannot read kept-interpreted target list: %s: %s\n", path,
               error != 0 ? std::strerror(error) : "a read error");
}

void read_target_file(const char* path) {
  FILE* f = path_file_open(path, "r");
  if (f == nullptr) {
    say_unreadable(path, errno);
    return;
  }
  uint32_t* list = nullptr;
  size_t count = 0;
  size_t room = 0;
  char line[64];  // at most 63 characters a line; a longer line reads as several
  while (std::fgets(line, sizeof line, f) != nullptr) {
    uint32_t v = 0;
    if (!env_parse_hex_prefix(line, &v)) continue;
    if (count == room) {
      const size_t want = room == 0 ? 256 : room * 2;
      void* p = std::realloc(list, want * sizeof(uint32_t));
      if (p == nullptr) break;  // keep what was read
      list = static_cast<uint32_t*>(p);
      room = want;
    }
    list[count++] = v & 0xFFFFFF;
  }
  if (std::ferror(f) != 0) say_unreadable(path, errno);
  std::fclose(f);
  if (count == 0) {
    std::free(list);
    return;
  }
  std::qsort(list, count, sizeof(uint32_t), compare_targets);
  target_list = list;
  target_count = count;
}

}  // namespace

int lle_target_compare(uint32_t a, uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

void lle_load_target_file() {
  if (targets_loaded) return;
  targets_loaded = true;
  const char* one = std::getenv("QUORIX_LLE_INTERP_TARGET");
  unsigned long long v = 0;
  if (one != nullptr && one[0] != '\0' && env_parse_ulong(one, 16, 0xFFFFFFFFull, &v)) {
    single_target = static_cast<uint32_t>(v) & 0xFFFFFF;
    single_target_set = true;
  }
  const char* path = path_file_env("QUORIX_LLE_INTERP_TARGET_FILE");
  if (path != nullptr && path[0] != '\0') read_target_file(path);
}

bool lle_target_kept_interpreted(uint32_t target) {
  if (!targets_loaded) lle_load_target_file();
  if (single_target_set && ((target ^ single_target) & 0x7FFFFF) == 0) return true;
  if (target_list == nullptr) return false;
  target &= 0xFFFFFF;
  size_t lo = 0;
  size_t hi = target_count;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const int c = lle_target_compare(target_list[mid], target);
    if (c == 0) return true;
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return false;
}

uint32_t lle_wlog_scoped_target() {
  if (!scoped_loaded) {
    scoped_loaded = true;
    const char* t = std::getenv("QUORIX_WLOG_INTERP_TARGET");
    unsigned long long v = 0;
    if (t != nullptr && t[0] != '\0' && env_parse_ulong(t, 16, 0xFFFFFFFFull, &v))
      scoped_target = static_cast<uint32_t>(v) & 0xFFFFFF;
  }
  return scoped_target;
}
