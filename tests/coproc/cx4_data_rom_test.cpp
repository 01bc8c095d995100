// The Cx4 data ROM: the computed table (named entries and the digest of the
// whole), and the data-ROM file search, check and adoption, with the
// candidates that are no regular file of 3072 bytes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/sha256.h"
#include "cx4_chip_fixture.h"
#include "non_regular_files.h"
#include "support/cart_image.h"

namespace {

// The table as a data-ROM file holds it: three little-endian bytes an entry.
std::vector<uint8_t> file_bytes_of(const Cx4State* cx4) {
  std::vector<uint8_t> bytes(cx4_data_rom_file_size);
  for (uint32_t k = 0; k < 1024; ++k) {
    bytes[3 * k] = static_cast<uint8_t>(cx4->data_rom[k]);
    bytes[3 * k + 1] = static_cast<uint8_t>(cx4->data_rom[k] >> 8);
    bytes[3 * k + 2] = static_cast<uint8_t>(cx4->data_rom[k] >> 16);
  }
  return bytes;
}

class Cx4DataRom : public Cx4Chip {};

TEST_F(Cx4DataRom, NamedEntries) {
  struct Entry {
    uint32_t index;
    uint32_t value;
  };
  const Entry entries[] = {
      {0, 0xFFFFFF},   {1, 0x800000},   {2, 0x400000},   {3, 0x2AAAAA},   {255, 0x008080},
      {256, 0x000000}, {257, 0x100000}, {300, 0x6A21CA}, {511, 0xFF7FDF}, {512, 0x000000},
      {513, 0x03243A}, {640, 0x000000}, {641, 0x00A2F9}, {768, 0x000000}, {769, 0x000324},
      {832, 0x010000}, {896, 0xFFFFFF}, {1023, 0x03243A},
  };
  for (const Entry& e : entries) EXPECT_EQ(cx4->data_rom[e.index], e.value) << e.index;
  for (uint32_t k = 0; k < 1024; ++k) EXPECT_LT(cx4->data_rom[k], 0x1000000u) << k;
  EXPECT_EQ(cx4->data_rom_ready, 1u);
}

// The digest of the table in its file form, the same on every platform whose
// math functions round as IEEE double does.
TEST_F(Cx4DataRom, TableDigest) {
  const std::vector<uint8_t> bytes = file_bytes_of(cx4);
  uint8_t digest[32];
  sha256_digest(bytes.data(), bytes.size(), digest);
  EXPECT_EQ(hex_string(digest, 32), "ae8d4d1961b93421ff00b3caa1d0f0ce7783e749772a3369c36b3dbf0d37ef18");
}

// The search runs in a temporary working directory with QUORIX_CX4_ROM unset.
class Cx4DataRomFiles : public Cx4Chip {
 protected:
  void SetUp() override {
    Cx4Chip::SetUp();
    const char* env = std::getenv(cx4_rom_env);
    had_env_ = env != nullptr;
    if (had_env_) saved_env_ = env;
    unsetenv(cx4_rom_env);
    saved_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    table_ = file_bytes_of(cx4);
  }
  void TearDown() override {
    std::filesystem::current_path(saved_cwd_);
    if (had_env_) setenv(cx4_rom_env, saved_env_.c_str(), 1);
    Cx4Chip::TearDown();
  }
  void write(const std::string& relative, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path p = std::filesystem::path(dir_.path()) / relative;
    std::filesystem::create_directories(p.parent_path());
    ASSERT_TRUE(write_file_bytes(p.string(), bytes));
  }
  // Runs the loader and gives what it printed.
  std::string load(const char* path) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(cx4_load_firmware(cx4, path), 1);
    return testing::internal::GetCapturedStderr();
  }

  ScopedTempDir dir_;
  std::filesystem::path saved_cwd_;
  bool had_env_ = false;
  std::string saved_env_;
  std::vector<uint8_t> table_;
};

const char kNoFile[] =
    "[cx4] data ROM synthesized from closed forms (no cx4.rom present to cross-check against; none is "
    "required)\n";

TEST_F(Cx4DataRomFiles, WithoutAFileTheComputedTableStands) {
  cx4->data_rom_ready = 0;
  cx4->data_rom[7] = 0;
  EXPECT_EQ(load(nullptr), kNoFile);
  EXPECT_EQ(cx4->data_rom[7], 0x800000u / 7);
  EXPECT_EQ(cx4->data_rom_ready, 1u);
}

TEST_F(Cx4DataRomFiles, AMatchingFileIsVerified) {
  write("cx4.rom", table_);
  EXPECT_EQ(load(nullptr), "[cx4] data ROM synthesis VERIFIED bit-exact against cx4.rom (1024/1024)\n");
}

// A file of any other length, longer ones too, is passed over with its size.
TEST_F(Cx4DataRomFiles, FilesOfAnyOtherSizeAreSkippedAndTheSearchGoesOn) {
  write("firmware/cx4.rom", table_);
  for (const size_t size : {size_t{0}, size_t{3071}, size_t{3073}, size_t{4000}}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> bytes = table_;
    bytes.resize(size, 0xEE);
    write("cx4.rom", bytes);
    EXPECT_EQ(load(nullptr), "[cx4] cx4.rom is " + std::to_string(size) +
                                 " bytes, expected 3072 \xE2\x80\x94 ignoring\n"
                                 "[cx4] data ROM synthesis VERIFIED bit-exact against firmware/cx4.rom (1024/1024)\n");
  }
}

// A candidate that is no regular file is never read (a FIFO or a device
// cannot hold the start): it is passed over with the reason, as is a link
// left pointing nowhere, and the search goes on.
TEST_F(Cx4DataRomFiles, OnlyARegularFileIsRead) {
  write("cx4.data.rom", table_);
  const std::string verified = "[cx4] data ROM synthesis VERIFIED bit-exact against cx4.data.rom (1024/1024)\n";
  const std::string dash_ignoring = " \xE2\x80\x94 ignoring\n";
  const std::string device = "is a character device, not a regular file";
  struct Case {
    NonRegularFile kind;
    std::string said;
  };
  const Case cases[] = {
      {NonRegularFile::directory, "[cx4] cx4.rom is a directory, not a regular file" + dash_ignoring},
      {NonRegularFile::fifo, "[cx4] cx4.rom is a FIFO, not a regular file" + dash_ignoring},
      {NonRegularFile::link_to_zero_device, "[cx4] cx4.rom " + device + dash_ignoring},
      {NonRegularFile::link_to_random_device, "[cx4] cx4.rom " + device + dash_ignoring},
      {NonRegularFile::link_in_a_loop,
       std::string("[cx4] cx4.rom cannot be read (") + std::strerror(ELOOP) + ")" + dash_ignoring},
      {NonRegularFile::link_to_nothing, "[cx4] cx4.rom is a symbolic link that points nowhere" + dash_ignoring},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(non_regular_file_name(c.kind));
    const NonRegularFileAt first(c.kind, "cx4.rom");
    cx4->data_rom[9] = 0;
    EXPECT_EQ(load(nullptr), c.said + verified);
    EXPECT_EQ(cx4->data_rom[9], 0x800000u / 9);
  }

  // A device the environment names is passed over the same way.
  for (const char* path : {"/dev/zero", "/dev/urandom"}) {
    SCOPED_TRACE(path);
    setenv(cx4_rom_env, path, 1);
    EXPECT_EQ(load(nullptr), std::string("[cx4] ") + path + " " + device + dash_ignoring + verified);
  }
}

TEST_F(Cx4DataRomFiles, ADifferingFileReplacesTheTable) {
  std::vector<uint8_t> changed = table_;
  changed[15] = 0x56;  // entry 5
  changed[16] = 0x34;
  changed[17] = 0x12;
  write("cx4.rom", changed);
  const std::string err = load(nullptr);
  const std::string head =
      "\n[cx4] ***  SYNTHESIS MISMATCH  ***\n"
      "[cx4] 1 of 1024 synthesized entries differ from cx4.rom (first at 5:\n"
      "[cx4] synth=0x199999 file=0x123456). Trusting the FILE and continuing.\n";
  ASSERT_EQ(err.compare(0, head.size(), head), 0) << err;
  // Two more lines asking for a report, then an empty line.
  const std::string tail = err.substr(head.size());
  const size_t first_end = tail.find('\n');
  ASSERT_NE(first_end, std::string::npos);
  EXPECT_EQ(tail.compare(0, 6, "[cx4] "), 0) << tail;
  EXPECT_EQ(tail.compare(first_end + 1, 6, "[cx4] "), 0) << tail;
  const size_t second_end = tail.find('\n', first_end + 1);
  EXPECT_EQ(tail.substr(second_end + 1), "\n") << tail;
  EXPECT_EQ(cx4->data_rom[5], 0x123456u);
  EXPECT_EQ(cx4->data_rom[4], 0x800000u / 4);
}

TEST_F(Cx4DataRomFiles, TheEnvironmentPathComesFirst) {
  std::vector<uint8_t> changed = table_;
  changed[0] = 0x00;  // entry 0: $FFFF00
  write("mine/table.bin", changed);
  write("cx4.rom", table_);
  const std::string path = (std::filesystem::path(dir_.path()) / "mine/table.bin").string();
  setenv(cx4_rom_env, path.c_str(), 1);
  const std::string err = load(nullptr);
  EXPECT_NE(err.find("differ from " + path), std::string::npos) << err;
  EXPECT_EQ(err.find("cx4.rom"), std::string::npos) << err;
  EXPECT_EQ(cx4->data_rom[0], 0xFFFF00u);

  // An empty value is not a path.
  setenv(cx4_rom_env, "", 1);
  EXPECT_EQ(load(nullptr), "[cx4] data ROM synthesis VERIFIED bit-exact against cx4.rom (1024/1024)\n");
  EXPECT_EQ(cx4->data_rom[0], 0xFFFFFFu);
}

TEST_F(Cx4DataRomFiles, LastTheFileBesideTheGivenPath) {
  write("game/cx4.rom", table_);
  const std::string verified = "[cx4] data ROM synthesis VERIFIED bit-exact against game/cx4.rom (1024/1024)\n";
  EXPECT_EQ(load("game/image.sfc"), verified);
  // Paths shorter than 1008 characters are tried, longer ones are not.
  EXPECT_EQ(load(("game/" + std::string(1002, 'x')).c_str()), verified);
  EXPECT_EQ(load(("game/" + std::string(1003, 'x')).c_str()), kNoFile);
  EXPECT_EQ(load(""), kNoFile);
  // A backslash separates too ("game\cx4.rom" is one file name here).
  write("game\\cx4.rom", table_);
  EXPECT_EQ(load("game\\image.sfc"),
            "[cx4] data ROM synthesis VERIFIED bit-exact against game\\cx4.rom (1024/1024)\n");
}

TEST_F(Cx4DataRomFiles, AMissingFileIsNotAnError) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(cx4_verify_data_rom_file(cx4, "nothing-here.rom"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A path the user named that holds nothing is said; the search goes on.
TEST_F(Cx4DataRomFiles, AMissingFileNamedByTheEnvironmentIsSaid) {
  write("cx4.rom", table_);
  setenv(cx4_rom_env, "no/such/cx4.rom", 1);
  EXPECT_EQ(load(nullptr),
            "[cx4] no/such/cx4.rom does not exist (named by QUORIX_CX4_ROM) \xE2\x80\x94 ignoring\n"
            "[cx4] data ROM synthesis VERIFIED bit-exact against cx4.rom (1024/1024)\n");
}

}  // namespace
