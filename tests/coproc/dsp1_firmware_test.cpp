// The DSP-1 firmware search: where it looks and in which order, the size
// check with its messages, the byte-order detection, and the firmware-free
// mode it falls back to, and the candidates that are no regular file. Every
// file is made by the test in its own directory.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "dsp1_test_support.h"
#include "non_regular_files.h"

namespace {

const char* const kNoFirmware =
    "[dsp1] no firmware found; using firmware-free HLE. Unverified commands stop execution and request "
    "firmware.\n";

// A valid firmware whose data word 0 tells which file it came from.
std::vector<uint8_t> tagged_firmware(uint16_t tag) {
  return dsp1_firmware_bytes({0x97C000, 0x123456}, {tag}, false);
}

// Loads with the test's working directory; returns the captured messages.
std::string load(Dsp1* dsp, const char* path, int* result) {
  testing::internal::CaptureStderr();
  *result = dsp1_load_firmware(dsp, path);
  return testing::internal::GetCapturedStderr();
}

}  // namespace

TEST(Dsp1Firmware, ByteOrderDetection) {
  struct Case {
    const char* what;
    uint32_t first_word;
    bool stored_big_endian;
    const char* label;
  };
  const Case cases[] = {
      {"first word $97C000, little-endian (00 C0 97)", 0x97C000, false, "ares"},
      {"first word $97C000, big-endian (97 C0 00)", 0x97C000, true, "reversed"},
      {"a load instruction only when read big-endian", 0xC00001, true, "reversed"},
      {"a load instruction only when read little-endian", 0xC00001, false, "ares"},
      {"a load instruction either way (C0 00 C0)", 0xC000C0, false, "ares"},
      {"no load instruction either way", 0x000000, true, "ares"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedFirmwareDir dir;
    dir.put("dsp1.rom", dsp1_firmware_bytes({c.first_word, 0x123456, 0xABCDEF}, {0xBEEF, 0x0102}, c.stored_big_endian));
    Dsp1Ptr dsp = dsp1_make_bare();
    int result = 0;
    const std::string said = load(dsp.get(), nullptr, &result);
    EXPECT_EQ(said, std::string("[dsp1] loaded dsp1.rom (") + c.label + " firmware byte order)\n");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(dsp->firmware_loaded, 1u);
    EXPECT_EQ(dsp->hle_mode, 0u);
    // Decoded in the order found: right when the order was detected right.
    const bool decoded_big = std::string(c.label) == "reversed";
    if (decoded_big == c.stored_big_endian) {
      EXPECT_EQ(dsp->program_rom[0], c.first_word);
      EXPECT_EQ(dsp->program_rom[1], 0x123456u);
      EXPECT_EQ(dsp->program_rom[2], 0xABCDEFu);
      EXPECT_EQ(dsp->data_rom[0], 0xBEEF);
      EXPECT_EQ(dsp->data_rom[1], 0x0102);
    } else {
      EXPECT_EQ(dsp->program_rom[1], 0x563412u);
      EXPECT_EQ(dsp->data_rom[0], 0xEFBE);
    }
  }
}

TEST(Dsp1Firmware, FilesOfAnyOtherSizeAreSkippedWithTheirSize) {
  struct Case {
    size_t size;
    const char* message;
  };
  const Case cases[] = {
      {0, "[dsp1] dsp1b.rom is 0 bytes, expected 8192 - ignoring it, the search goes on\n"},
      {8191, "[dsp1] dsp1b.rom is 8191 bytes, expected 8192 - ignoring it, the search goes on\n"},
      {8193, "[dsp1] dsp1b.rom is 8193 bytes, expected 8192 - ignoring it, the search goes on\n"},
      {20000, "[dsp1] dsp1b.rom is 20000 bytes, expected 8192 - ignoring it, the search goes on\n"},  // its real size
  };
  for (const Case& c : cases) {
    ScopedFirmwareDir dir;
    std::vector<uint8_t> bytes = tagged_firmware(1);
    bytes.resize(c.size, 0xAA);
    dir.put("dsp1b.rom", bytes);
    dir.put("dsp1.rom", tagged_firmware(2));  // the search goes on to the next name
    Dsp1Ptr dsp = dsp1_make_bare();
    int result = 0;
    EXPECT_EQ(load(dsp.get(), nullptr, &result),
              std::string(c.message) + "[dsp1] loaded dsp1.rom (ares firmware byte order)\n");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(dsp->data_rom[0], 2);
  }
}

// A candidate that is no regular file is never read (a FIFO or a device
// cannot hold the start): it is passed over with the reason, as is a link
// left pointing nowhere, and the search goes on to the next name.
TEST(Dsp1Firmware, OnlyARegularFileIsRead) {
  const std::string loop_reason = std::string("cannot be read (") + std::strerror(ELOOP) + ")";
  struct Case {
    NonRegularFile kind;
    std::string said;
  };
  const Case cases[] = {
      {NonRegularFile::directory, "[dsp1] dsp1b.rom is a directory, not a regular file - ignoring it, the search goes on\n"},
      {NonRegularFile::fifo, "[dsp1] dsp1b.rom is a FIFO, not a regular file - ignoring it, the search goes on\n"},
      {NonRegularFile::link_to_zero_device, "[dsp1] dsp1b.rom is a character device, not a regular file - ignoring it, the search goes on\n"},
      {NonRegularFile::link_to_random_device, "[dsp1] dsp1b.rom is a character device, not a regular file - ignoring it, the search goes on\n"},
      {NonRegularFile::link_in_a_loop, "[dsp1] dsp1b.rom " + loop_reason + " - ignoring it, the search goes on\n"},
      {NonRegularFile::link_to_nothing,
       "[dsp1] dsp1b.rom is a symbolic link that points nowhere - ignoring it, the search goes on\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(non_regular_file_name(c.kind));
    ScopedFirmwareDir dir;
    dir.put("dsp1.rom", tagged_firmware(2));
    const NonRegularFileAt first(c.kind, "dsp1b.rom");
    Dsp1Ptr dsp = dsp1_make_bare();
    int result = 0;
    EXPECT_EQ(load(dsp.get(), nullptr, &result), c.said + "[dsp1] loaded dsp1.rom (ares firmware byte order)\n");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(dsp->data_rom[0], 2);
  }
}

TEST(Dsp1Firmware, ADeviceNamedByTheEnvironmentIsPassedOver) {
  for (const char* device : {"/dev/zero", "/dev/urandom"}) {
    SCOPED_TRACE(device);
    ScopedFirmwareDir dir;
    dir.put("dsp1.bin", tagged_firmware(3));
    setenv("QUORIX_DSP1_ROM", device, 1);
    Dsp1Ptr dsp = dsp1_make_bare();
    int result = 0;
    EXPECT_EQ(load(dsp.get(), nullptr, &result),
              std::string("[dsp1] ") + device +
                  " is a character device, not a regular file - ignoring it, the search goes on\n"
                  "[dsp1] loaded dsp1.bin (ares firmware byte order)\n");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(dsp->data_rom[0], 3);
  }
}

TEST(Dsp1Firmware, AnyEightKilobyteFileIsAccepted) {
  ScopedFirmwareDir dir;
  dir.put("dsp1.bin", std::vector<uint8_t>(8192, 0x5A));
  Dsp1Ptr dsp = dsp1_make_bare();
  int result = 0;
  EXPECT_EQ(load(dsp.get(), nullptr, &result), "[dsp1] loaded dsp1.bin (ares firmware byte order)\n");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(dsp->program_rom[2047], 0x5A5A5Au);
}

TEST(Dsp1Firmware, SearchOrder) {
  ScopedFirmwareDir dir;
  const std::string outside = dir.put("elsewhere/chosen.rom", tagged_firmware(1));
  // Candidates in the order they are tried, each tagged with its rank.
  const char* const names[] = {"dsp1b.rom",          "dsp1.rom",          "dsp1.bin",
                               "firmware/dsp1b.rom", "firmware/dsp1.rom", "firmware/dsp1.bin",
                               "cart/dsp1b.rom",     "cart/dsp1.rom",     "cart/dsp1.bin"};
  uint16_t tag = 2;
  for (const char* name : names) dir.put(name, tagged_firmware(tag++));

  setenv("QUORIX_DSP1_ROM", outside.c_str(), 1);
  Dsp1Ptr dsp = dsp1_make_bare();
  int result = 0;
  EXPECT_EQ(load(dsp.get(), "cart/game.sfc", &result),
            "[dsp1] loaded " + outside + " (ares firmware byte order)\n");
  EXPECT_EQ(dsp->data_rom[0], 1);

  // An empty variable counts as unset; then each name wins until it is removed.
  setenv("QUORIX_DSP1_ROM", "", 1);
  tag = 2;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    Dsp1Ptr next = dsp1_make_bare();
    EXPECT_EQ(load(next.get(), "cart/game.sfc", &result),
              std::string("[dsp1] loaded ") + name + " (ares firmware byte order)\n");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(next->data_rom[0], tag++);
    std::filesystem::remove(name);
  }
  Dsp1Ptr none = dsp1_make_bare();
  EXPECT_EQ(load(none.get(), "cart/game.sfc", &result), kNoFirmware);
  EXPECT_EQ(result, 0);
}

TEST(Dsp1Firmware, DirectoryHintOfThePath) {
  ScopedFirmwareDir dir;
  // A Windows-style separator counts too (here a file name with a backslash).
  dir.put("win\\dsp1.rom", tagged_firmware(7));
  Dsp1Ptr dsp = dsp1_make_bare();
  int result = 0;
  EXPECT_EQ(load(dsp.get(), "win\\game.sfc", &result),
            "[dsp1] loaded win\\dsp1.rom (ares firmware byte order)\n");
  EXPECT_EQ(dsp->data_rom[0], 7);

  // Paths of 1004 characters or more add nothing to the search.
  dir.put("cart/dsp1.rom", tagged_firmware(8));
  const std::string shorter = "cart/" + std::string(998, 'g');  // 1003 characters
  const std::string longer = "cart/" + std::string(999, 'g');   // 1004 characters
  Dsp1Ptr near = dsp1_make_bare();
  EXPECT_EQ(load(near.get(), shorter.c_str(), &result), "[dsp1] loaded cart/dsp1.rom (ares firmware byte order)\n");
  EXPECT_EQ(result, 1);
  Dsp1Ptr far = dsp1_make_bare();
  EXPECT_EQ(load(far.get(), longer.c_str(), &result), kNoFirmware);
  EXPECT_EQ(result, 0);
  // A path without a directory looks in the working directory, and an empty one adds nothing.
  Dsp1Ptr plain = dsp1_make_bare();
  EXPECT_EQ(load(plain.get(), "game.sfc", &result), kNoFirmware);
  Dsp1Ptr empty = dsp1_make_bare();
  EXPECT_EQ(load(empty.get(), "", &result), kNoFirmware);
}

// A name searched by default that holds nothing is skipped silently; a path
// the user named is said to hold nothing, and the search goes on.
TEST(Dsp1Firmware, AMissingFileIsSaidOnlyWhenTheUserNamedIt) {
  ScopedFirmwareDir dir;
  dir.put("dsp1.rom", tagged_firmware(3));
  Dsp1Ptr dsp = dsp1_make_bare();
  int result = 0;
  EXPECT_EQ(load(dsp.get(), nullptr, &result), "[dsp1] loaded dsp1.rom (ares firmware byte order)\n");
  EXPECT_EQ(result, 1);

  setenv("QUORIX_DSP1_ROM", "no/such/file.rom", 1);
  Dsp1Ptr named = dsp1_make_bare();
  EXPECT_EQ(load(named.get(), nullptr, &result),
            "[dsp1] no/such/file.rom does not exist (named by QUORIX_DSP1_ROM) - ignoring it, the search goes on\n"
            "[dsp1] loaded dsp1.rom (ares firmware byte order)\n");
  EXPECT_EQ(result, 1);
}

// The variable naming a link whose file was moved away: said, and the
// search goes on.
TEST(Dsp1Firmware, ALinkNamedByTheEnvironmentThatPointsNowhereIsSaid) {
  ScopedFirmwareDir dir;
  dir.put("dsp1.bin", tagged_firmware(4));
  std::filesystem::create_symlink("moved-away.rom", "chosen.rom");
  setenv("QUORIX_DSP1_ROM", "chosen.rom", 1);
  Dsp1Ptr dsp = dsp1_make_bare();
  int result = 0;
  EXPECT_EQ(load(dsp.get(), nullptr, &result),
            "[dsp1] chosen.rom is a symbolic link that points nowhere - ignoring it, the search goes on\n"
            "[dsp1] loaded dsp1.bin (ares firmware byte order)\n");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(dsp->data_rom[0], 4);
}

TEST(Dsp1Firmware, WithoutAFileTheFirmwareFreeModeTakesOver) {
  ScopedFirmwareDir dir;
  Dsp1Ptr dsp = dsp1_make_bare();
  EXPECT_EQ(dsp1_status_high(dsp.get()), 0x00) << "created without a mode";
  int result = 1;
  EXPECT_EQ(load(dsp.get(), nullptr, &result), kNoFirmware);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(dsp->hle_mode, 1u);
  EXPECT_EQ(dsp->firmware_loaded, 0u);
  // 8-bit data register, ready for a command byte.
  EXPECT_EQ(dsp1_status_high(dsp.get()), kStatusRqm | kStatusDrc);
  EXPECT_EQ(dsp1_read(dsp.get(), 0), 0);
}

TEST(Dsp1Firmware, ResetKeepsTheFirmwareAndTheMode) {
  ScopedFirmwareDir dir;
  dir.put("dsp1b.rom", dsp1_firmware_bytes({0x97C000, upd::ld(0x0042, 1)}, {}, true));
  Dsp1Ptr dsp = dsp1_make_bare();
  int result = 0;
  load(dsp.get(), nullptr, &result);
  ASSERT_EQ(result, 1);
  dsp1_sync(dsp.get(), 100);
  EXPECT_EQ(dsp->a, 0x42);
  dsp1_reset(dsp.get());
  EXPECT_EQ(dsp->a, 0);
  EXPECT_EQ(dsp->pc, 0);
  EXPECT_EQ(dsp->firmware_loaded, 1u);
  EXPECT_EQ(dsp->program_rom[1], upd::ld(0x0042, 1));
  dsp1_sync(dsp.get(), 100);  // the clock starts again from 0 after a reset
  EXPECT_EQ(dsp->a, 0x42);
}
