#pragma once
// Coverage recorder: every place where game code had to leave the recompiled
// routines for the interpreter (a dispatch-miss site) is recorded once, with
// clean and bailed run counts; new sites are appended to a JSON-lines
// journal at once, and at process exit the whole table is written as one
// JSON manifest together with the routines found running from work RAM.
//
// Files: QUORIX_TIER2_MANIFEST (default "tier2_<capture id>.json"),
// QUORIX_TIER2_JOURNAL (default the manifest's name with ".jsonl");
// QUORIX_TIER2_VERBOSE prints both paths.

#include <cstdint>
#include <cstdio>

// Kinds of dispatch-miss site.
enum Tier2SiteKind : uint8_t {
  tier2_indirect_dispatch = 0,
  tier2_indirect_goto = 1,
  tier2_bank_miss = 2,  // a name of the format only; nothing records it
  tier2_call_gap = 3,
  tier2_goto_gap = 4,
};

struct Tier2Site {
  uint32_t site_pc24;    // banks $80-$BF folded onto $00-$3F
  uint32_t target_pc24;  // folded the same way
  uint8_t entry_mx;      // M x 2 + Xf at the site
  uint8_t site_kind;
  uint64_t clean_hits;
  uint64_t bail_hits;
  int32_t first_frame;
  int32_t last_frame;
};

struct Tier2RamRoutine {
  uint32_t entry;
  uint32_t first_caller;
  uint8_t entry_mx;
  bool nondeterministic;
  uint16_t likely_len;  // offset + 1 of the first RTI/RTS/RTL byte; 0 = none in 512
  uint32_t hash;        // FNV-1a of the first likely_len bytes (512 when 0)
  uint64_t hits;
  int32_t first_frame;
  uint8_t bytes[512];
};

// Counters written to the manifest.
extern uint32_t total_tier_hits;
extern uint64_t overflowed_tuples;
extern uint64_t journal_write_failures;
extern uint64_t ram_routines_overflow;

// Finds or creates the record of (site, target, entry_mx, kind) and returns
// its number, or -1 when a new record cannot be stored. outcome reaches only
// the journal line of a new site: -1 pending, 1 clean, 0 bail. Counts no hit.
int tier2_note_site(uint32_t site, uint32_t target, uint8_t entry_mx, uint8_t site_kind, int outcome);
// tier2_note_site with the outcome of run result r, then counts a clean hit
// (r non-zero) or a bail hit (r = 0) and checks a work-RAM target.
void tier2_count_site_hit(uint32_t site, uint32_t target, uint8_t entry_mx, uint8_t site_kind, int r);
// Records or re-checks a routine running in banks $7E/$7F; others ignored.
void tier2_note_ram_routine(uint32_t entry, uint32_t caller, uint8_t entry_mx);
// Reads 512 bytes at entry (wrapping within the bank) and finds likely_len.
void tier2_snapshot_ram_routine(uint32_t entry, uint8_t bytes[512], uint16_t* likely_len);

// Read access for reports and tests.
int tier2_site_count();
const Tier2Site* tier2_site(int n);
int tier2_ram_routine_count();
const Tier2RamRoutine* tier2_ram_routine(int n);

// Writes the "discoveries" array's elements.
void tier2_print_sites(FILE* f, const char* indent);
// Writes the coverage manifest to path.
void tier2_write_manifest(const char* path, const char* game_name);
// Writes the manifest at its path; called once at process exit.
void tier2_finish_run(const char* game_name);

// Builds the capture id and both paths once per process.
void tier2_init_paths(const char* game_name);
const char* tier2_manifest_path(const char* game_name);
const char* tier2_journal_path();
const char* tier2_capture_id();
// Appends one journal line (opening the journal when needed). A journal that
// cannot be opened is reported once; later lines fail without trying again.
bool tier2_journal_append(const char* game_name, uint32_t site, uint32_t target,
                          const char* entry_mx_text, const char* site_kind_text, int outcome,
                          int frame);
// Closes the journal; registered as an exit handler when it is first opened.
void tier2_journal_close();

// Where the journal takes the game's name from. The runtime start points it
// at its game_name(); until then the name reads "unknown".
void tier2_set_game_name_source(const char* (*source)());

// Texts of the journal and manifest.
const char* tier2_entry_mx_text(uint8_t entry_mx);
const char* tier2_site_kind_text(uint8_t site_kind);
