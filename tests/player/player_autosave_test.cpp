// Saving while running: when a changed save RAM is written, on a simulated
// clock.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "core/bus.h"
#include "player/player.h"
#include "player/saves.h"
#include "runtime/runtime.h"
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

// While a handed-over write has not reported, no other is asked for; a
// change made meanwhile is written a delay after the report.
TEST(PlayerAutosave, NothingIsDueWhileAWriteIsUnderWay) {
  PlayerAutosave a{};
  EXPECT_FALSE(player_autosave_due(&a, true, 0.0));
  EXPECT_TRUE(player_autosave_due(&a, true, 1.0));
  player_autosave_started(&a);
  EXPECT_FALSE(player_autosave_due(&a, true, 1.5));
  EXPECT_FALSE(player_autosave_due(&a, true, 5.0));
  player_autosave_written(&a, true, 5.0);
  EXPECT_FALSE(player_autosave_due(&a, true, 5.0));  // the game changed it again: a new delay
  EXPECT_TRUE(player_autosave_due(&a, true, 6.0));
  player_autosave_started(&a);
  player_autosave_written(&a, false, 6.5);
  EXPECT_FALSE(player_autosave_due(&a, true, 16.0));
  EXPECT_TRUE(player_autosave_due(&a, true, 16.5));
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
  uint8_t* const old_sram = bus_state.bus_sram;
  const uint32_t old_size = bus_state.bus_sram_size;
  bus_state.bus_sram = sram.data();
  bus_state.bus_sram_size = static_cast<uint32_t>(sram.size());
  saves_set_fallback_dirs({dir.file("fallback")});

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

  bus_state.bus_sram = old_sram;
  bus_state.bus_sram_size = old_size;
  fs::current_path(old_cwd);
}

}  // namespace

namespace {

// The process-wide saving while running: a copy handed over is written by the
// writer, reported once, and becomes what is on disk; the save RAM changed
// after the hand-over is still seen as changed.
TEST(ProcessSaves, AutosaveWritesTheCopyHandedOver) {
  ScopedTempDir dir;
  const fs::path old_cwd = fs::current_path();
  fs::current_path(dir.path());
  std::vector<uint8_t> sram(512, 0x11);
  uint8_t* const old_sram = bus_state.bus_sram;
  const uint32_t old_size = bus_state.bus_sram_size;
  bus_state.bus_sram = sram.data();
  bus_state.bus_sram_size = static_cast<uint32_t>(sram.size());
  saves_set_fallback_dirs({dir.file("fallback")});

  saves_load();
  EXPECT_TRUE(saves_autosave_start());
  EXPECT_EQ(saves_autosave_poll(), -1);  // nothing handed over yet
  sram[3] = 0x22;
  const std::vector<uint8_t> handed = sram;
  ASSERT_TRUE(saves_autosave_begin());
  sram[4] = 0x33;  // after the hand-over: not in this write
  int result = -1;
  for (int i = 0; i < 6000 && result < 0; ++i) {
    EXPECT_FALSE(saves_autosave_begin());  // one write at a time
    result = saves_autosave_poll();
    if (result < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(result, 1);
  EXPECT_EQ(saves_autosave_poll(), -1);  // reported once
  EXPECT_EQ(read_bytes("saves/save.srm"), handed);
  EXPECT_TRUE(saves_changed());
  sram[4] = 0x11;
  EXPECT_FALSE(saves_changed());

  // A write still waiting when the writer stops is finished first.
  sram[5] = 0x44;
  ASSERT_TRUE(saves_autosave_begin());
  saves_autosave_stop();
  EXPECT_EQ(read_bytes("saves/save.srm"), sram);
  EXPECT_FALSE(saves_changed());

  bus_state.bus_sram = old_sram;
  bus_state.bus_sram_size = old_size;
  fs::current_path(old_cwd);
}

}  // namespace

namespace {

// While the save folder fails, a write that the fallback file keeps reports
// as kept elsewhere (2), not as failed: the copy counts as on disk, so the
// save RAM is written again only after the game changes it, and then as
// soon as to the folder. A write kept nowhere reports 0.
TEST(ProcessSaves, AutosaveKeptInTheFallbackFileCountsAsStored) {
  ScopedTempDir dir;
  const fs::path old_cwd = fs::current_path();
  fs::current_path(dir.path());
  std::ofstream("saves") << "a file where the directory should be";
  std::vector<uint8_t> sram(128, 0x11);
  uint8_t* const old_sram = bus_state.bus_sram;
  const uint32_t old_size = bus_state.bus_sram_size;
  bus_state.bus_sram = sram.data();
  bus_state.bus_sram_size = static_cast<uint32_t>(sram.size());
  const std::string fallback_dir = dir.file("fallback");
  saves_set_fallback_dirs({fallback_dir});
  const std::string fallback = saves_fallback_path(fallback_dir, game_name(), "saves");

  testing::internal::CaptureStderr();
  saves_load();
  EXPECT_TRUE(saves_autosave_start());
  auto write_now = [&] {
    EXPECT_TRUE(saves_autosave_begin());
    int result = -1;
    std::string message;
    for (int i = 0; i < 6000 && result < 0; ++i) {
      result = saves_autosave_poll(&message);
      if (result < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return result;
  };
  for (uint8_t change : {0x22, 0x33}) {
    sram[0] = change;
    EXPECT_TRUE(saves_changed());
    EXPECT_EQ(write_now(), 2);
    EXPECT_FALSE(saves_changed());
    EXPECT_EQ(read_bytes(fallback), sram);
  }
  // Nowhere to keep it: a failure, and the change is still to be written.
  saves_set_fallback_dirs({});
  saves_autosave_stop();
  EXPECT_TRUE(saves_autosave_start());
  sram[0] = 0x44;
  EXPECT_EQ(write_now(), 0);
  EXPECT_TRUE(saves_changed());
  saves_autosave_stop();
  testing::internal::GetCapturedStderr();

  bus_state.bus_sram = old_sram;
  bus_state.bus_sram_size = old_size;
  fs::current_path(old_cwd);
}

}  // namespace
