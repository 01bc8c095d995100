// Coverage recorder: site records, journal lines, file names and the manifest.
// Each case that depends on fresh process-wide tables or on the exit handlers
// runs in a child process (a death test re-running this program).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/bus.h"
#include "core/cpu_state.h"
#include "interp/tier2.h"
#include "tier2_test_env.h"

namespace {

// Work RAM for the child's CPU; plant writes into it through the bus, so bank $7E/$7F reads by the
// recorder see these bytes.
uint8_t test_wram[0x20000];

// Registered with std::atexit in child_setup, so each child that ends with std::exit writes its
// manifest under the title "voror_tornik", which the manifest checks below look for.
void finish_at_exit() { tier2_finish_run("voror_tornik"); }

// Child set-up: coverage files under the given names, the bus on a clean
// work RAM, and the manifest written by an exit handler as the runtime does.
void child_setup(const std::string& manifest, const char* journal = nullptr) {
  // Overwrites any value left from an earlier case. With no journal given the variable is removed,
  // and the journal name then follows the manifest name: mirror.json gives mirror.jsonl.
  setenv("QUORIX_TIER2_MANIFEST", manifest.c_str(), 1);
  if (journal != nullptr)
    setenv("QUORIX_TIER2_JOURNAL", journal, 1);
  else
    unsetenv("QUORIX_TIER2_JOURNAL");
  // A fresh CpuState pointed at test_wram, so bus reads and writes in the child land in this
  // array.
  cpu = CpuState{};
  cpu.wram = test_wram;
  // The handler runs only on a normal exit, which is why each child ends with std::exit rather
  // than returning or aborting.
  std::atexit(finish_at_exit);
}

// Splits on '\n' without keeping it. A final newline adds no empty line, so "x\ny\n" gives {"x",
// "y"}; an empty text gives no lines, and "a\n\nb" keeps an empty middle line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return out;
}

// Unlike poke, the bank stays fixed at a24's bank; the 16-bit cast wraps the offset within that
// bank.
void plant(uint32_t a24, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i)
    bus_write8(&cpu, static_cast<uint8_t>(a24 >> 16), static_cast<uint16_t>(a24 + i), bytes[i]);
}

}  // namespace

// 0x808123 and 0x008123 are one site, so a and b are both record 0. c and d are record 1 because
// their targets $80:8000 and $00:8000 are also taken as one. The three hits go to record 0:
// outcome 1 counts as clean and 0 as bail, which gives clean_hits 2 and bail_hits 1 in the
// manifest.
TEST(Tier2Sites, MirroredSiteIsOneRecordWithOneJournalLine) {
  const std::string manifest = interp_test_path("mirror.json");
  EXPECT_EXIT(
      {
        child_setup(manifest);
        const int a = tier2_note_site(0x808123, 0xC48000, 2, tier2_indirect_dispatch, -1);
        const int b = tier2_note_site(0x008123, 0xC48000, 2, tier2_indirect_dispatch, -1);
        const int c = tier2_note_site(0x808123, 0x808000, 2, tier2_indirect_dispatch, -1);
        const int d = tier2_note_site(0x008123, 0x008000, 2, tier2_indirect_dispatch, 1);
        if (a != 0 || b != 0 || c != 1 || d != 1) std::exit(2);
        tier2_count_site_hit(0x808123, 0xC48000, 2, tier2_indirect_dispatch, 1);
        tier2_count_site_hit(0x808123, 0xC48000, 2, tier2_indirect_dispatch, 1);
        tier2_count_site_hit(0x008123, 0xC48000, 2, tier2_indirect_dispatch, 0);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // One journal line for each new record and none for a repeat, so four notes of two records give
  // two lines.
  const std::vector<std::string> journal = lines_of(interp_read_file(interp_test_path("mirror.jsonl")));
  ASSERT_EQ(journal.size(), 2u);
  // The record is written in its bank $00 form even though it was first noted as $80:8123. Its
  // outcome -1 shows as outcome_pending true, and mx 2 reads M1X0.
  EXPECT_NE(journal[0].find("\"site_pc24\":\"0x008123\",\"target_pc24\":\"0xC48000\",\"entry_mx\":\"M1X0\","
                            "\"site_kind\":\"indirect_dispatch\",\"clean_hits\":0,\"bail_hits\":0,"
                            "\"outcome_pending\":true,\"first_frame\":0,\"last_frame\":0}"),
            std::string::npos)
      << journal[0];
  EXPECT_NE(journal[0].find("{\"schema\":\"quorix tier2 discovery v1\",\"capture_id\":\""), std::string::npos);
  EXPECT_NE(journal[0].find("\"rom_title\":\"unknown\""), std::string::npos);
  // The second record's target is also written in its bank $00 form.
  EXPECT_NE(journal[1].find("\"target_pc24\":\"0x008000\""), std::string::npos);
  // The manifest is written by finish_at_exit in the child and holds the hits counted after the
  // journal lines were written.
  const std::string m = interp_read_file(manifest);
  EXPECT_NE(m.find("\"distinct_sites\": 2,"), std::string::npos) << m;
  EXPECT_NE(m.find("{\"site_pc24\": \"0x008123\", \"target_pc24\": \"0xC48000\", \"entry_mx\": \"M1X0\", "
                   "\"site_kind\": \"indirect_dispatch\", \"clean_hits\": 2, \"bail_hits\": 1, "
                   "\"first_frame\": 0, \"last_frame\": 0}"),
            std::string::npos)
      << m;
}

// A site first met through tier2_count_site_hit has its outcome counted at once, so its line says
// outcome_pending false. Lines made by tier2_note_site with -1 leave that field out of these
// checks. mx 1 reads M0X1 and 3 reads M1X1.
TEST(Tier2Sites, OutcomeOfANewSiteShowsInItsJournalLine) {
  const std::string manifest = interp_test_path("outcome.json");
  EXPECT_EXIT(
      {
        child_setup(manifest);
        tier2_count_site_hit(0xC40100, 0xC40200, 0, tier2_call_gap, 1);  // bridge gap: clean
        tier2_count_site_hit(0xC40300, 0xC40400, 1, tier2_goto_gap, 0);  // bail
        tier2_note_site(0xC40500, 0xC40600, 3, tier2_indirect_goto, -1);
        tier2_note_site(0xC40700, 0xC40800, 3, tier2_bank_miss, -1);
        tier2_note_site(0xC40900, 0xC40A00, 3, 9, -1);  // unknown kinds read as indirect_dispatch
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // One line for each of the five new sites, in the order they were met.
  const std::vector<std::string> j = lines_of(interp_read_file(interp_test_path("outcome.jsonl")));
  ASSERT_EQ(j.size(), 5u);
  EXPECT_NE(j[0].find("\"site_kind\":\"call_gap\",\"clean_hits\":1,\"bail_hits\":0,\"outcome_pending\":false"),
            std::string::npos);
  EXPECT_NE(j[1].find("\"entry_mx\":\"M0X1\",\"site_kind\":\"goto_gap\",\"clean_hits\":0,\"bail_hits\":1,"
                      "\"outcome_pending\":false"),
            std::string::npos);
  EXPECT_NE(j[2].find("\"entry_mx\":\"M1X1\",\"site_kind\":\"indirect_goto\""), std::string::npos);
  EXPECT_NE(j[3].find("\"site_kind\":\"bank_miss\""), std::string::npos);
  EXPECT_NE(j[4].find("\"site_kind\":\"indirect_dispatch\""), std::string::npos);
}

// A ".json" ending is swapped for ".jsonl", and any other name gets ".jsonl" appended. The match
// is case-sensitive, so "a.JSON" gives "a.JSON.jsonl", while ".json" alone becomes ".jsonl".
TEST(Tier2Files, JournalNameFollowsTheManifestName) {
  struct Case {
    const char* manifest;
    const char* journal;
  };
  const Case cases[] = {
      {"out/cov.json", "journal=out/cov.jsonl;"},
      {"cov.txt", "journal=cov.txt.jsonl;"},
      {".json", "journal=.jsonl;"},
      {"a.JSON", "journal=a.JSON.jsonl;"},
  };
  for (const Case& c : cases) {
    // Each case runs in its own child, because tier2_init_paths sets paths for the whole process.
    EXPECT_EXIT(
        {
          setenv("QUORIX_TIER2_MANIFEST", c.manifest, 1);
          unsetenv("QUORIX_TIER2_JOURNAL");
          tier2_init_paths("voror_tornik");
          std::fprintf(stderr, "journal=%s;\n", tier2_journal_path());
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), c.journal)
        << c.manifest;
  }
  // An explicit journal name wins.
  EXPECT_EXIT(
      {
        setenv("QUORIX_TIER2_MANIFEST", "m.json", 1);
        setenv("QUORIX_TIER2_JOURNAL", "elsewhere.log", 1);
        tier2_init_paths("voror_tornik");
        std::fprintf(stderr, "journal=%s;\n", tier2_journal_path());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "journal=elsewhere.log;");
}

// 600 characters is over the 511 limit, so neither path is set. In the second case the name is 510
// characters and fits, but ".txt" is not ".json", so ".jsonl" would be appended to make 516
// characters and the journal path is left empty.
TEST(Tier2Files, TooLongManifestNameGivesNoFiles) {
  EXPECT_EXIT(
      {
        const std::string long_name(600, 'a');
        setenv("QUORIX_TIER2_MANIFEST", long_name.c_str(), 1);
        unsetenv("QUORIX_TIER2_JOURNAL");
        tier2_init_paths("voror_tornik");
        std::fprintf(stderr, "manifest=[%s] journal=[%s]\n", tier2_manifest_path("x"), tier2_journal_path());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "longer than 511 characters.*manifest=\\[\\] journal=\\[\\]");
  // A manifest name that fits but leaves no room for the suffix.
  EXPECT_EXIT(
      {
        const std::string name = std::string(506, 'b') + ".txt";
        setenv("QUORIX_TIER2_MANIFEST", name.c_str(), 1);
        unsetenv("QUORIX_TIER2_JOURNAL");
        tier2_init_paths("voror_tornik");
        std::fprintf(stderr, "journal=[%s]\n", tier2_journal_path());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "manifest path is too long for journal suffix\njournal=\\[\\]");
}

// The title is lower-cased and every character that is not a letter or digit becomes '_'. Here
// space, quote, quote and '!' give "voror__tornik__". Then come '_', a UTC time in the form
// YYYYMMDDTHHMMSSZ, and "_p" with digits. The default files are "tier2_" plus the id, with ".json"
// or ".jsonl".
TEST(Tier2Files, CaptureIdAndDefaultNames) {
  EXPECT_EXIT(
      {
        unsetenv("QUORIX_TIER2_MANIFEST");
        unsetenv("QUORIX_TIER2_JOURNAL");
        tier2_init_paths("Voror \"Tornik\"!");
        std::fprintf(stderr, "id=%s manifest=%s journal=%s\n", tier2_capture_id(),
                     tier2_manifest_path(nullptr), tier2_journal_path());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "id=voror__tornik___[0-9]{8}T[0-9]{6}Z_p[0-9]+ manifest=tier2_voror__tornik___[0-9]{8}T[0-9]{6}Z_p[0-9]+\\.json "
      "journal=tier2_voror__tornik___[0-9]{8}T[0-9]{6}Z_p[0-9]+\\.jsonl");
  // An empty title is replaced by "unknown" in the id.
  EXPECT_EXIT(
      {
        unsetenv("QUORIX_TIER2_MANIFEST");
        tier2_init_paths("");
        std::fprintf(stderr, "id=%s\n", tier2_capture_id());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "id=unknown_[0-9]{8}T");
}

// The source returns Voror, a quote, T, a backslash, a tab and ornik. The journal title keeps the
// case and the space but turns the quote, backslash and tab each into '_'.
TEST(Tier2Files, JournalTitleIsSanitisedAndNamedByTheSource) {
  const std::string manifest = interp_test_path("title.json");
  EXPECT_EXIT(
      {
        child_setup(manifest);
        tier2_set_game_name_source([]() -> const char* { return "Voror \"T\\\tornik"; });
        tier2_note_site(0xC40001, 0xC40002, 0, 0, -1);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const std::string j = interp_read_file(interp_test_path("title.jsonl"));
  EXPECT_NE(j.find("\"rom_title\":\"Voror _T__ornik\""), std::string::npos) << j;
  // The capture id is built from the same source title, lower-cased, and the space also becomes
  // '_'.
  EXPECT_NE(j.find("\"capture_id\":\"voror__t__ornik_"), std::string::npos) << j;
  // The manifest's title comes from the exit handler's name.
  EXPECT_NE(interp_read_file(manifest).find("\"rom_title\": \"voror_tornik\""), std::string::npos);
}

// A directory cannot be opened to append, so the first new site prints the one message. The repeat
// of the same site writes no line, and the third call is a new site whose line is also lost.
TEST(Tier2Files, UnwritableJournalIsReportedOnceAndNotRetried) {
  const std::string manifest = interp_test_path("nojournal.json");
  const std::string journal = interp_test_dir();  // a directory cannot be opened for appending
  EXPECT_EXIT(
      {
        child_setup(manifest, journal.c_str());
        tier2_note_site(0xC40001, 0xC40002, 0, 0, -1);
        tier2_note_site(0xC40001, 0xC40002, 0, 0, -1);  // known site: no new line, no retry
        tier2_note_site(0xC40003, 0xC40002, 0, 0, -1);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      // One line for the whole run: later sites do not try the file again.
      "^\\[tier2\\] cannot append dispatch-miss journal: [^\n]*\n$");
  // Two distinct sites each lost a line, so the manifest reports two failures.
  const std::string m = interp_read_file(manifest);
  EXPECT_NE(m.find("\"journal_write_failures\": 2,"), std::string::npos) << m;  // each lost line counts
  EXPECT_NE(m.find("\"distinct_sites\": 2,"), std::string::npos) << m;
}

// The code at $7E:2000 is LDA #$01; RTS; NOP. The call_gap hit into bank $7E also records a RAM
// routine with its caller $C4:0010 and mx 2 (M1X0). Its length of 3 stops at the RTS byte 0x60, so
// the trailing 0xEA is neither listed nor hashed. total_tier_hits is set directly to see it
// printed.
TEST(Tier2Files, ManifestLayoutIsExact) {
  const std::string manifest = interp_test_path("layout.json");
  EXPECT_EXIT(
      {
        child_setup(manifest);
        plant(0x7E2000, {0xA9, 0x01, 0x60, 0xEA});
        total_tier_hits = 7;
        tier2_count_site_hit(0xC40010, 0x7E2000, 2, tier2_call_gap, 1);
        tier2_count_site_hit(0x808020, 0xC40030, 1, tier2_goto_gap, 0);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // FNV-1a of A9 01 60.
  uint32_t h = 2166136261u;
  // The 32-bit FNV-1a offset basis and prime, run over exactly the likely_len bytes that the
  // recorder hashes.
  for (uint8_t b : {0xA9, 0x01, 0x60}) {
    h ^= b;
    h *= 16777619u;
  }
  char hash[16];
  // Formatted as "0x" and eight uppercase hex digits, the form the manifest uses.
  std::snprintf(hash, sizeof hash, "0x%08X", h);
  const std::string expected =
      std::string("{\n  \"schema\": \"quorix tier2 coverage v1\",\n  \"rom_title\": \"voror_tornik\",\n") +
      "  \"total_tier_hits\": 7,\n  \"distinct_sites\": 2,\n  \"overflowed_tuples\": 0,\n" +
      "  \"journal_write_failures\": 0,\n  \"discoveries\": [\n" +
      "    {\"site_pc24\": \"0xC40010\", \"target_pc24\": \"0x7E2000\", \"entry_mx\": \"M1X0\", "
      "\"site_kind\": \"call_gap\", \"clean_hits\": 1, \"bail_hits\": 0, \"first_frame\": 0, "
      "\"last_frame\": 0},\n" +
      "    {\"site_pc24\": \"0x008020\", \"target_pc24\": \"0xC40030\", \"entry_mx\": \"M0X1\", "
      "\"site_kind\": \"goto_gap\", \"clean_hits\": 0, \"bail_hits\": 1, \"first_frame\": 0, "
      "\"last_frame\": 0}\n" +
      "  ],\n  \"ram_routines_overflow\": 0,\n  \"ram_routines\": [\n" +
      "    {\"entry_pc24\":\"0x7E2000\",\"likely_len\":3,\"terminated\":true,\"hash\":\"" + hash +
      "\",\"hits\":1,\"first_frame\":0,\"first_caller\":\"0xC40010\",\"entry_mx\":\"M1X0\","
      "\"nondeterministic\":false,\"bytes\":\"A90160\"}\n" +
      "  ]\n}\n";
  // A whole-text match: any change in spacing, key order or line breaks fails it. Discoveries
  // appear in the order they were recorded.
  EXPECT_EQ(interp_read_file(manifest), expected);
}

// The child records no sites, so both arrays open and close with nothing between them.
TEST(Tier2Files, EmptyManifestArrays) {
  const std::string manifest = interp_test_path("empty.json");
  EXPECT_EXIT(
      {
        child_setup(manifest);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const std::string m = interp_read_file(manifest);
  EXPECT_NE(m.find("\"discoveries\": [\n  ],\n"), std::string::npos) << m;
  EXPECT_NE(m.find("\"ram_routines\": [\n  ]\n}\n"), std::string::npos) << m;
  // The journal file is created only when a line is written, so a run with no sites leaves none.
  EXPECT_FALSE(interp_file_exists(interp_test_path("empty.jsonl")));
}

// The journal's name is printed before the manifest's name.
TEST(Tier2Files, VerboseNamesBothFiles) {
  const std::string manifest = interp_test_path("verbose.json");
  EXPECT_EXIT(
      {
        setenv("QUORIX_TIER2_VERBOSE", "1", 1);
        child_setup(manifest);
        tier2_note_site(0xC40001, 0xC40002, 0, 0, -1);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "\\[tier2\\] append-only dispatch-miss journal: .*verbose\\.jsonl\n"
      "\\[tier2\\] per-run coverage manifest: .*verbose\\.json\n");
}

// The first sighting stops at the RTL byte 0x6B, giving likely_len 2. The second sighting finds
// the same bytes and only adds a hit. After the bytes become EA EA 40, the next sighting sees the
// first two bytes differ and marks the routine nondeterministic, while likely_len stays 2.
TEST(Tier2RamRoutines, ChangedBytesMarkARoutineNondeterministic) {
  EXPECT_EXIT(
      {
        child_setup(interp_test_path("ram1.json"));
        plant(0x7F1000, {0xEA, 0x6B});
        tier2_note_ram_routine(0x7F1000, 0xC40000, 0);
        plant(0x7F1000, {0xEA, 0x6B});
        tier2_note_ram_routine(0x7F1000, 0xC40000, 0);
        const Tier2RamRoutine* r = tier2_ram_routine(0);
        if (r == nullptr || r->likely_len != 2 || r->nondeterministic || r->hits != 2) std::exit(2);
        plant(0x7F1000, {0xEA, 0xEA, 0x40});  // longer routine now
        tier2_note_ram_routine(0x7F1000, 0xC40000, 0);
        if (!r->nondeterministic || r->likely_len != 2 || r->hits != 3) std::exit(3);
        // Routines outside banks $7E/$7F are ignored.
        tier2_note_ram_routine(0xC41000, 0xC40000, 0);
        if (tier2_ram_routine_count() != 1) std::exit(4);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Only the first 64 sightings re-read the bytes, so the change to 0x6B on the 65th goes unseen and
// only hits rises to 65. Routines 0 and 1 plus k = 2..63 fill the 64 rows. After that, each
// sighting of a routine not in the table counts as overflow, repeats included, so $7E:6000 seen
// twice makes 2.
TEST(Tier2RamRoutines, RecheckStopsAfter64SightingsAndThe65thRoutineOverflows) {
  EXPECT_EXIT(
      {
        child_setup(interp_test_path("ram2.json"));
        plant(0x7E3000, {0x60});
        for (int i = 0; i < 64; ++i) tier2_note_ram_routine(0x7E3000, 0xC40000, 0);
        plant(0x7E3000, {0x6B});  // changed, but no longer re-read
        tier2_note_ram_routine(0x7E3000, 0xC40000, 0);
        const Tier2RamRoutine* r = tier2_ram_routine(0);
        if (r->nondeterministic || r->hits != 65) std::exit(2);
        // A routine without a return byte in 512 bytes: likely_len 0.
        for (int i = 0; i < 512; ++i) bus_write8(&cpu, 0x7E, static_cast<uint16_t>(0x4000 + i), 0xEA);
        tier2_note_ram_routine(0x7E4000, 0xC40000, 1);
        if (tier2_ram_routine(1)->likely_len != 0) std::exit(3);
        for (uint32_t k = 2; k < 64; ++k) tier2_note_ram_routine(0x7E5000 + k, 0xC40000, 0);
        if (tier2_ram_routine_count() != 64 || ram_routines_overflow != 0) std::exit(4);
        tier2_note_ram_routine(0x7E6000, 0xC40000, 0);
        tier2_note_ram_routine(0x7E6000, 0xC40000, 0);
        if (tier2_ram_routine_count() != 64 || ram_routines_overflow != 2) std::exit(5);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // In its record the unterminated routine has likely_len 0, yet the manifest writes 512 together
  // with terminated false.
  const std::string m = interp_read_file(interp_test_path("ram2.json"));
  EXPECT_NE(m.find("\"ram_routines_overflow\": 2,"), std::string::npos);
  // The unterminated routine lists all 512 bytes.
  EXPECT_NE(m.find("\"entry_pc24\":\"0x7E4000\",\"likely_len\":512,\"terminated\":false"), std::string::npos);
  std::string all_nops;
  for (int i = 0; i < 512; ++i) all_nops += "EA";
  EXPECT_NE(m.find("\"bytes\":\"" + all_nops + "\"}"), std::string::npos);
}
