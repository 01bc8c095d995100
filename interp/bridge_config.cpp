// The interpreter bridge's configuration (read once) and its per-kind limits
// on repeated diagnostic lines.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interp/bridge_env.h"
#include "interp/bridge_internal.h"

#if defined(TORNIK_TEST_SEAMS)
#include "seams/test_seams.h"
#endif

// Zero-initialized, so loaded starts false and ibr_cfg calls ibr_config_load on first use.
BridgeConfig ibr_config;

namespace {

// Lines allowed so far per IbrDiagKind, counted over the whole process; only ibr_config_reset
// clears them.
int diag_counts[ibr_diag_kinds];

// Line caps per kind: 32 for the step-cap report, 256 for each of the three APU port kinds, 8 for
// every other kind.
int diag_limit(IbrDiagKind kind) {
  switch (kind) {
    case ibr_diag_cap: return 32;
    case ibr_diag_apu_read:
    case ibr_diag_apu_write:
    case ibr_diag_apu_writew: return 256;
    default: return 8;
  }
}

void ignored(const char* name, const char* value) {
  std::fprintf(stderr, "[interp_bridge] ignoring %s=\"%s\": not a number in range\n", name, value);
}

// "lo-hi", two hexadecimal pc24 values.
bool parse_watch(const char* text, uint32_t* lo, uint32_t* hi) {
  // The text is split at its first dash, and a dash at the very start fails. The low part must fit
  // in 31 characters; e.g. "8000-80FF" gives lo 0x8000 and hi 0x80FF, while "1--2" fails because
  // env_parse_ulong refuses the sign of "-2".
  const char* dash = std::strchr(text, '-');
  if (dash == nullptr || dash == text) return false;
  char first[32];
  const size_t n = static_cast<size_t>(dash - text);
  if (n >= sizeof first) return false;
  std::memcpy(first, text, n);
  first[n] = '\0';
  unsigned long long a = 0;
  unsigned long long b = 0;
  if (!env_parse_ulong(first, 16, 0xFFFFFFFFull, &a) || !env_parse_ulong(dash + 1, 16, 0xFFFFFFFFull, &b))
    return false;
  *lo = static_cast<uint32_t>(a);
  *hi = static_cast<uint32_t>(b);
  return true;
}

}  // namespace

// The limit is tested before counting, so a count stops at its limit; e.g. the 33rd ibr_diag_cap
// call and every later one return false.
bool ibr_diag_allow(IbrDiagKind kind) {
  if (diag_counts[kind] >= diag_limit(kind)) return false;
  ++diag_counts[kind];
  return true;
}

void ibr_config_load() {
  // Value-initialized, so watch, watch_lo, watch_hi and watch_frame stay false or zero unless set
  // below.
  BridgeConfig c{};
  c.loaded = true;

  c.step_cap = 2000000;
  if (const char* v = std::getenv("QUORIX_INTERP_STEP_CAP")) {
    long long n = 0;
    // Any long long is accepted and then clamped, so "50" gives 1000 and a value past INT_MAX
    // gives INT_MAX. An empty value reaches the parser here and is reported as ignored.
    if (env_parse_long(v, 10, LLONG_MIN, LLONG_MAX, &n))
      c.step_cap = n < 1000 ? 1000 : (n > INT_MAX ? INT_MAX : static_cast<int>(n));
    else
      ignored("QUORIX_INTERP_STEP_CAP", v);
  }

  // Set, non-empty and beginning with "0" switches bounces off in scheduled runs.
  const char* bounce = std::getenv("QUORIX_LLE_BOUNCE");
  // Unset or empty leaves bounces on, and so does any value not starting with '0'.
  c.bounce_scheduled = !(bounce != nullptr && bounce[0] == '0');

  c.apu_flush_thresh = 4096;
  if (const char* v = std::getenv("QUORIX_LLE_APU_FLUSH_THRESH"); v != nullptr && v[0] != '\0') {
    long long n = 0;
    // Base 0 takes 0x hexadecimal and leading-0 octal; a negative value such as "-5" gives a
    // threshold of 0.
    if (env_parse_long(v, 0, LLONG_MIN, LLONG_MAX, &n))
      c.apu_flush_thresh = n < 0 ? 0 : static_cast<uint64_t>(n);
    else
      ignored("QUORIX_LLE_APU_FLUSH_THRESH", v);
  }

  // Presence alone switches these on, even with an empty value or "0".
  c.trace = env_is_set("QUORIX_INTERP_TRACE");
  c.dtrace = env_is_set("QUORIX_INTERP_DTRACE");
  c.xce_trace = env_is_set("QUORIX_XCE_TRACE");
  c.apu_port_diag = env_is_set("QUORIX_APU_PORT_DIAG");
  c.yield_stack_diag = env_is_set("QUORIX_YIELD_STACK_DIAG");

  if (const char* v = std::getenv("QUORIX_IBRWATCH")) {
    if (parse_watch(v, &c.watch_lo, &c.watch_hi))
      c.watch = true;
    else
      ignored("QUORIX_IBRWATCH", v);
  }
  // Any frame is watched unless a value within the int range picks one frame.
  c.watch_any_frame = true;
  if (const char* v = std::getenv("QUORIX_IBRWATCH_FRAME"); v != nullptr && v[0] != '\0') {
    long long n = 0;
    if (env_parse_long(v, 0, INT_MIN, INT_MAX, &n)) {
      c.watch_any_frame = false;
      c.watch_frame = n;
    } else {
      ignored("QUORIX_IBRWATCH_FRAME", v);
    }
  }
  // The whole struct is copied at the end, so loaded turns true together with every other field.
  ibr_config = c;
}

#if defined(TORNIK_TEST_SEAMS)
// Clears the configuration, so the next ibr_cfg reads the environment again, and zeroes the
// diagnostic counts.
void ibr_config_reset() {
  ibr_config = BridgeConfig{};
  for (int& n : diag_counts) n = 0;
}
#endif
