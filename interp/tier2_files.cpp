// Coverage recorder: capture id, file names, the discovery journal and the
// per-run manifest.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "core/output_file.h"
#include "diag/diag_file.h"
#include "files/path_file.h"
#include "interp/bridge_env.h"
#include "interp/tier2.h"

namespace {

// Path buffers hold kPathMax characters plus the terminator.
constexpr size_t kPathMax = 511;

bool paths_ready = false;
char capture_id[128];
char manifest_path[kPathMax + 1];
char journal_path[kPathMax + 1];

// Opened without waiting (a FIFO or a socket is refused); a failed write is
// said once, and later sites still try.
DiagFile journal = {"[tier2]", "dispatch-miss journal", nullptr, false, {}};
bool journal_close_registered = false;
// The journal could not be opened: reported once, not tried again this run.
bool journal_unavailable = false;

// The environment switch is read once and then cached.
int verbose_state = -1;  // -1 not read yet

bool verbose() {
  if (verbose_state < 0) verbose_state = env_switch_on("QUORIX_TIER2_VERBOSE") ? 1 : 0;
  return verbose_state == 1;
}

long process_id() {
#ifdef _WIN32
  return static_cast<long>(_getpid());
#else
  return static_cast<long>(getpid());
#endif
}

// Copies text into a kPathMax buffer; false (and an empty path) when it does
// not fit, so that a long name never turns into a different, truncated file.
bool copy_path(char* dst, const char* text) {
  // A text of exactly 511 characters still fits.
  const size_t n = std::strlen(text);
  if (n > kPathMax) {
    dst[0] = '\0';
    return false;
  }
  std::memcpy(dst, text, n + 1);
  return true;
}

// Replaces control characters, double quotes and backslashes by '_' and
// cuts the text to max characters.
void json_safe_title(char* dst, size_t max, const char* name) {
  // dst must hold max + 1 bytes. A null name yields an empty title, and bytes of 128 and above
  // pass through unchanged.
  size_t n = 0;
  if (name != nullptr) {
    for (; name[n] != '\0' && n < max; ++n) {
      const unsigned char c = static_cast<unsigned char>(name[n]);
      dst[n] = (c < 32 || c == '"' || c == '\\') ? '_' : static_cast<char>(c);
    }
  }
  dst[n] = '\0';
}

}  // namespace

void tier2_init_paths(const char* game_name) {
  if (paths_ready) return;
  // Set first, so a later call never rebuilds the paths, even when this one leaves the journal
  // path empty.
  paths_ready = true;

  char name[64];
  const char* src = (game_name != nullptr && game_name[0] != '\0') ? game_name : "unknown";
  size_t n = 0;
  // Letters are lowercased, digits kept and every other character becomes '_', up to 63
  // characters: "Super Game!" gives "super_game_".
  for (; src[n] != '\0' && n < 63; ++n) {
    char c = src[n];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) c = '_';
    name[n] = c;
  }
  name[n] = '\0';

  // If gmtime fails the stamp is built from a zeroed tm; if strftime fails, the raw seconds count
  // is used.
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  if (const std::tm* t = std::gmtime(&now)) utc = *t;
  char stamp[64];
  if (std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc) == 0)
    std::snprintf(stamp, sizeof stamp, "%lld", static_cast<long long>(now));

  char id[192];
  // The process id keeps runs of one game started in the same second apart. id can exceed
  // capture_id, so the copy keeps at most 127 characters.
  std::snprintf(id, sizeof id, "%s_%s_p%ld", name, stamp, process_id());
  std::snprintf(capture_id, sizeof capture_id, "%.127s", id);

  const char* env_manifest = path_file_env("QUORIX_TIER2_MANIFEST");
  bool manifest_ok = true;
  if (env_manifest != nullptr && env_manifest[0] != '\0') {
    // A path that does not fit leaves manifest_path empty and manifest_ok false.
    manifest_ok = copy_path(manifest_path, env_manifest);
    if (!manifest_ok)
      std::fprintf(stderr, "[tier2] coverage manifest path is longer than %zu characters\n", kPathMax);
  } else {
    // capture_id is at most 127 characters, so this default always fits.
    std::snprintf(manifest_path, sizeof manifest_path, "tier2_%s.json", capture_id);
  }

  const char* env_journal = path_file_env("QUORIX_TIER2_JOURNAL");
  // An explicit journal path is used even when the manifest path was refused; if it is too long,
  // journal_path stays empty.
  if (env_journal != nullptr && env_journal[0] != '\0') {
    if (!copy_path(journal_path, env_journal))
      std::fprintf(stderr, "[tier2] dispatch-miss journal path is longer than %zu characters\n",
                   kPathMax);
    return;
  }
  journal_path[0] = '\0';
  if (!manifest_ok) return;  // no journal next to a manifest that has no name
  size_t len = std::strlen(manifest_path);
  // The len > 4 test makes sure a five-character suffix can be compared. "out/run.json" gives
  // "out/run.jsonl", and "run.txt" gives "run.txt.jsonl".
  if (len > 4 && std::strcmp(manifest_path + len - 5, ".json") == 0) len -= 5;
  // The six characters of ".jsonl" must fit within kPathMax.
  if (len + 6 > kPathMax) {
    std::fprintf(stderr, "[tier2] manifest path is too long for journal suffix\n");
    return;
  }
  std::memcpy(journal_path, manifest_path, len);
  // Seven bytes copies the terminator as well.
  std::memcpy(journal_path + len, ".jsonl", 7);
}

// The game name has an effect only on the first call in the process.
const char* tier2_manifest_path(const char* game_name) {
  tier2_init_paths(game_name);
  return manifest_path;
}

// Both are empty until tier2_init_paths has run.
const char* tier2_journal_path() { return journal_path; }
const char* tier2_capture_id() { return capture_id; }

bool tier2_journal_append(const char* game_name, uint32_t site, uint32_t target,
                          const char* entry_mx_text, const char* site_kind_text, int outcome,
                          int frame) {
  // Building the paths first ensures journal_path is set before the first open.
  tier2_init_paths(game_name);
  if (journal.file == nullptr) {
    // After a failed open, every later line returns false straight away, and tier2_note_site
    // counts each of them in journal_write_failures.
    if (journal_unavailable) return false;
    std::string reason;
    FILE* f = output_file_open(journal_path, OutputFileMode::append, &reason);
    if (f == nullptr) {
      std::fprintf(stderr, "[tier2] cannot append dispatch-miss journal: %s: %s\n", journal_path, reason.c_str());
      journal_unavailable = true;
      return false;
    }
    diag_file_adopt(&journal, f, journal_path);
    // The exit handler is registered once per process, however often the journal is opened.
    if (!journal_close_registered) {
      journal_close_registered = true;
      std::atexit(tier2_journal_close);
      if (verbose()) std::fprintf(stderr, "[tier2] append-only dispatch-miss journal: %s\n", journal_path);
    }
  }
  char title[128];
  json_safe_title(title, 127, (game_name != nullptr) ? game_name : "unknown");
  errno = 0;
  // The hits are derived from outcome: 1 gives clean_hits 1, 0 gives bail_hits 1, and -1 gives
  // both 0 with outcome_pending true. Both frames are the frame argument.
  const int w = std::fprintf(
      journal.file,
      "{\"schema\":\"quorix tier2 discovery v1\",\"capture_id\":\"%s\",\"rom_title\":\"%s\","
      "\"site_pc24\":\"0x%06X\",\"target_pc24\":\"0x%06X\",\"entry_mx\":\"%s\",\"site_kind\":\"%s\","
      "\"clean_hits\":%d,\"bail_hits\":%d,\"outcome_pending\":%s,\"first_frame\":%d,"
      "\"last_frame\":%d}\n",
      capture_id, title, static_cast<unsigned>(site & 0xFFFFFF),
      static_cast<unsigned>(target & 0xFFFFFF), entry_mx_text, site_kind_text, outcome > 0 ? 1 : 0,
      outcome == 0 ? 1 : 0, outcome < 0 ? "true" : "false", frame, frame);
  // errno is captured right after fprintf and reset before fflush, so the first failure's reason
  // is kept.
  int error = w < 0 ? errno : 0;
  errno = 0;
  const int fl = std::fflush(journal.file);
  if (error == 0) error = errno;
  if (w < 0 || fl != 0 || std::ferror(journal.file)) {
    // Said once a run; each lost line still counts in the manifest.
    diag_file_failed(&journal, error);
    // Clearing the error flag lets the next line try again.
    std::clearerr(journal.file);
    return false;
  }
  return true;
}

void tier2_journal_close() { diag_file_close(&journal); }

// Each element after the first is preceded by ",\n"; the caller writes the brackets around them.
void tier2_print_sites(FILE* f, const char* indent) {
  const int n = tier2_site_count();
  for (int i = 0; i < n; ++i) {
    const Tier2Site* s = tier2_site(i);
    std::fprintf(f,
                 "%s%s{\"site_pc24\": \"0x%06X\", \"target_pc24\": \"0x%06X\", \"entry_mx\": \"%s\", "
                 "\"site_kind\": \"%s\", \"clean_hits\": %llu, \"bail_hits\": %llu, "
                 "\"first_frame\": %d, \"last_frame\": %d}",
                 i == 0 ? "\n" : ",\n", indent, static_cast<unsigned>(s->site_pc24),
                 static_cast<unsigned>(s->target_pc24), tier2_entry_mx_text(s->entry_mx),
                 tier2_site_kind_text(s->site_kind), static_cast<unsigned long long>(s->clean_hits),
                 static_cast<unsigned long long>(s->bail_hits), s->first_frame, s->last_frame);
  }
}

void tier2_write_manifest(const char* path, const char* game_name) {
  // Written at the end of every run: a FIFO or a socket there is refused
  // rather than waited on for ever.
  std::string reason;
  // Replaces any earlier manifest at path.
  FILE* f = output_file_open(path, OutputFileMode::replace, &reason);
  if (f == nullptr) {
    std::fprintf(stderr, "[tier2] cannot write coverage manifest: %s: %s\n", path, reason.c_str());
    return;
  }
  // The reason of the first failed write is taken right after it: the
  // stream does not keep it for the close.
  int write_error = 0;
  char title[64];
  // The title is cut to 63 characters here, against 127 in journal lines.
  json_safe_title(title, 63, game_name);
  std::fprintf(f,
               "{\n  \"schema\": \"quorix tier2 coverage v1\",\n  \"rom_title\": \"%s\",\n"
               "  \"total_tier_hits\": %ld,\n  \"distinct_sites\": %d,\n"
               "  \"overflowed_tuples\": %llu,\n  \"journal_write_failures\": %llu,\n"
               "  \"discoveries\": [",
               title, static_cast<long>(total_tier_hits), tier2_site_count(),
               static_cast<unsigned long long>(overflowed_tuples),
               static_cast<unsigned long long>(journal_write_failures));
  // Called after each section so that the first failure's reason is kept for output_file_close.
  output_file_note_failure(f, &write_error);
  tier2_print_sites(f, "    ");
  output_file_note_failure(f, &write_error);
  std::fprintf(f, "\n  ],\n  \"ram_routines_overflow\": %llu,\n  \"ram_routines\": [",
               static_cast<unsigned long long>(ram_routines_overflow));
  const int n = tier2_ram_routine_count();
  for (int i = 0; i < n; ++i) {
    const Tier2RamRoutine* r = tier2_ram_routine(i);
    // Writes likely_len bytes, or all 512 when no return byte was found; "terminated" tells which
    // case applies.
    const unsigned len = r->likely_len != 0 ? r->likely_len : 512u;
    std::fprintf(f,
                 "%s    {\"entry_pc24\":\"0x%06X\",\"likely_len\":%u,\"terminated\":%s,"
                 "\"hash\":\"0x%08X\",\"hits\":%llu,\"first_frame\":%d,\"first_caller\":\"0x%06X\","
                 "\"entry_mx\":\"%s\",\"nondeterministic\":%s,\"bytes\":\"",
                 i == 0 ? "\n" : ",\n", static_cast<unsigned>(r->entry), len,
                 r->likely_len != 0 ? "true" : "false", static_cast<unsigned>(r->hash),
                 static_cast<unsigned long long>(r->hits), r->first_frame,
                 static_cast<unsigned>(r->first_caller), tier2_entry_mx_text(r->entry_mx),
                 r->nondeterministic ? "true" : "false");
    for (unsigned k = 0; k < len; ++k) std::fprintf(f, "%02X", r->bytes[k]);
    std::fputs("\"}", f);
    output_file_note_failure(f, &write_error);
  }
  std::fputs("\n  ]\n}\n", f);
  output_file_note_failure(f, &write_error);
  // The close reports either the saved write error or its own failure, with a reason.
  if (!output_file_close(f, write_error, &reason))
    std::fprintf(stderr, "[tier2] failed writing coverage manifest: %s: %s\n", path, reason.c_str());
}

void tier2_finish_run(const char* game_name) {
  // The first call in the process fixes the path, so the name passed here matters only if nothing
  // has built the paths earlier.
  const char* path = tier2_manifest_path(game_name);
  tier2_write_manifest(path, game_name);
  if (verbose()) std::fprintf(stderr, "[tier2] per-run coverage manifest: %s\n", path);
}
