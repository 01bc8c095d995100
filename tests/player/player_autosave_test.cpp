// Saving while running: when a changed save RAM is written, on a simulated
// clock.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/bus.h"
#include "player/player.h"
#include "player/saves.h"
#include "support/cart_image.h"

namespace {

namespace fs = std::filesystem;

TEST(PlayerAutosave, WritesADelayAfterTheFirstChange) {
  struct Step {
    double now;
    bool differs;
    bool due;
  };
  // One run of frames: nothing changed, a change at 2.0 that stays, written
  // a delay later; a game that keeps changing its save RAM is written about
  // once a delay.
  const Step steps[] = {
      {0.0, false, false}, {1.5, false, false}, {2.0, true, false}, {2.5, true, false},
      {2.99, true, false}, {3.0, true, true},
  };
  PlayerAutosave a{};
  for (const Step& s : steps) EXPECT_EQ(player_autosave_due(&a, s.differs, s.now), s.due) << s.now;
  player_autosave_written(&a, true, 3.0);
  EXPECT_FALSE(player_autosave_due(&a, true, 3.25));  // changed again: a new delay starts
  EXPECT_FALSE(player_autosave_due(&a, true, 4.0));
  EXPECT_TRUE(player_autosave_due(&a, true, 4.25));
}

TEST(PlayerAutosave, ChangeUndoneBeforeTheDelayIsNotWritten) {
  PlayerAutosave a{};
  EXPECT_FALSE(player_autosave_due(&a, true, 1.0));
  EXPECT_FALSE(player_autosave_due(&a, false, 1.5));  // back to what is on disk
  EXPECT_FALSE(player_autosave_due(&a, true, 1.75));
  EXPECT_FALSE(player_autosave_due(&a, true, 2.5));
  EXPECT_TRUE(player_autosave_due(&a, true, 2.75));
}

TEST(PlayerAutosave, FailedWriteIsTriedAgainAfterTheRetryTime) {
  PlayerAutosave a{};
  EXPECT_FALSE(player_autosave_due(&a, true, 0.0));
  EXPECT_TRUE(player_autosave_due(&a, true, 1.0));
  player_autosave_written(&a, false, 1.0);
  EXPECT_FALSE(player_autosave_due(&a, true, 2.0));
  EXPECT_FALSE(player_autosave_due(&a, true, 10.99));
  EXPECT_TRUE(player_autosave_due(&a, true, 11.0));
  player_autosave_written(&a, true, 11.0);
  EXPECT_FALSE(player_autosave_due(&a, false, 11.5));
}

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The process-wide store on the save RAM the runtime publishes: it tells when
// the game has changed the save RAM, and only the first store of a run keeps
// the previous file as the backup.
TEST(ProcessSaves, ChangesAreSeenAndOnlyTheFirstStoreKeepsTheBackup) {
  ScopedTempDir dir;
  const fs::path old_cwd = fs::current_path();
  fs::current_path(dir.path());
  fs::create_directory("saves");
  const std::vector<uint8_t> previous(256, 0x11);
  ASSERT_TRUE(write_file_bytes("saves/save.srm", previous));

  std::vector<uint8_t> sram(256, 0);
  uint8_t* const old_sram = bus_sram;
  const uint32_t old_size = bus_sram_size;
  bus_sram = sram.data();
  bus_sram_size = static_cast<uint32_t>(sram.size());

  saves_load();
  EXPECT_EQ(sram, previous);
  EXPECT_FALSE(saves_changed());
  sram[7] = 0x22;
  EXPECT_TRUE(saves_changed());
  EXPECT_TRUE(saves_store());
  EXPECT_FALSE(saves_changed());
  EXPECT_EQ(read_bytes("saves/save.srm.bak"), previous);
  sram[8] = 0x33;
  EXPECT_TRUE(saves_changed());
  EXPECT_TRUE(saves_store());
  EXPECT_EQ(read_bytes("saves/save.srm"), sram);
  EXPECT_EQ(read_bytes("saves/save.srm.bak"), previous);  // the run's first store made it

  bus_sram = old_sram;
  bus_sram_size = old_size;
  fs::current_path(old_cwd);
}

}  // namespace
