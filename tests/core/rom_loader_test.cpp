// Verified image loading: digests, copier headers, refusals and error texts.
#include "core/rom_loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/rom_digest.h"
#include "core/sha256.h"
#include "support/cart_image.h"

namespace {

constexpr const char* unsupported = "unsupported ROM; expected Voror Tornik (USA)";

// The refusal of a file of `size` bytes, which can never be the image.
std::string wrong_size(size_t size) {
  return std::string(unsupported) + "; the file has " + std::to_string(size) +
         " bytes, the image 524288 (524800 with a copier header)";
}

std::string hex(const uint8_t* digest) {
  char out[65];
  for (size_t i = 0; i < 32; ++i) std::snprintf(out + 2 * i, 3, "%02x", digest[i]);
  return out;
}
std::string hex(const std::array<uint8_t, 32>& digest) { return hex(digest.data()); }

std::string sha256_hex(const std::vector<uint8_t>& bytes) {
  std::array<uint8_t, 32> d{};
  sha256_digest(bytes.data(), bytes.size(), d.data());
  return hex(d);
}

// Open file descriptors of the process (Linux); -1 where that cannot be seen.
int open_descriptor_count() {
  std::error_code ec;
  if (!std::filesystem::exists("/proc/self/fd", ec)) return -1;
  int count = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++count;
  return count;
}

struct Loaded {
  uint8_t* buffer;
  size_t size;
  std::string error;
};

Loaded load(const char* path, const uint8_t* digest) {
  Loaded r{nullptr, 12345, ""};
  char error[rom_error_capacity];
  std::strcpy(error, "previous text");
  r.buffer = load_verified_rom_with_digest(path, digest, &r.size, error, sizeof error);
  r.error = error;
  return r;
}

class RomLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    image = cart_image_make(CartMap::hirom);
    cart_image_put(image, 0xC01234, {0xDE, 0xAD, 0xBE, 0xEF});
    digest = cart_image_sha256(image);
  }
  CartImage image;
  std::array<uint8_t, 32> digest{};
  ScopedTempDir dir;
};

TEST_F(RomLoader, AcceptsTheImageWithTheExpectedDigest) {
  const std::string path = cart_image_write_temp(image, dir);
  Loaded r = load(path.c_str(), digest.data());
  ASSERT_NE(r.buffer, nullptr) << r.error;
  EXPECT_EQ(r.size, rom_image_size);
  EXPECT_EQ(r.error, "");
  const std::vector<uint8_t> rom = cart_image_rom(image);
  EXPECT_EQ(std::memcmp(r.buffer, rom.data(), rom.size()), 0);
  std::free(r.buffer);
}

// A file of 524800 bytes whose last 524288 are the image: the first 512 are dropped.
TEST_F(RomLoader, DropsACopierHeader) {
  image.copier_header = true;
  image.copier_fill = 0xA5;
  const std::string path = cart_image_write_temp(image, dir);
  ASSERT_EQ(std::filesystem::file_size(path), rom_image_size + 512);
  Loaded r = load(path.c_str(), digest.data());
  ASSERT_NE(r.buffer, nullptr) << r.error;
  EXPECT_EQ(r.size, rom_image_size);
  const std::vector<uint8_t> rom = cart_image_rom(image);
  EXPECT_EQ(std::memcmp(r.buffer, rom.data(), rom.size()), 0);
  std::free(r.buffer);
}

// Every refusal: its message, no buffer, out size 0, and no file left open.
TEST_F(RomLoader, RefusalTable) {
  const std::vector<uint8_t> rom = cart_image_rom(image);
  std::vector<uint8_t> changed = rom;
  changed[0x4321] ^= 0x01;
  std::vector<uint8_t> plus_1024(1024, 0);
  plus_1024.insert(plus_1024.end(), rom.begin(), rom.end());
  std::vector<uint8_t> header_then_changed(512, 0);
  header_then_changed.insert(header_then_changed.end(), changed.begin(), changed.end());

  struct Case {
    const char* name;
    std::vector<uint8_t> contents;  // written to the file unless `path` is given
    const char* path;
    const char* message;
  };
  const std::string missing = dir.file("missing.sfc");
  const std::string expected = hex(digest);
  const std::string one_byte = wrong_size(1), short_one = wrong_size(524287), long_one = wrong_size(525312);
  const std::string changed_digest =
      std::string(unsupported) + "; SHA-256 of this image " + sha256_hex(changed) + ", expected " + expected;
  const std::string header_changed_digest = std::string(unsupported) +
                                            "; SHA-256 of this image without its 512-byte copier header " +
                                            sha256_hex(changed) + ", expected " + expected;
  const Case cases[] = {
      {"empty path", {}, "", "invalid ROM path"},
      {"missing file", {}, missing.c_str(), "unable to open ROM: No such file or directory"},
      {"empty file", {}, nullptr, "ROM is unreadable"},
      {"one byte", {0x78}, nullptr, one_byte.c_str()},
      {"one byte short", std::vector<uint8_t>(rom.begin(), rom.end() - 1), nullptr, short_one.c_str()},
      // Size modulo 1024 is 0: nothing is dropped, and the length is wrong.
      {"image plus 1024", plus_1024, nullptr, long_one.c_str()},
      // The image's own digest stands beside the expected one, that of the
      // image without the copier header when the file has one.
      {"one byte changed", changed, nullptr, changed_digest.c_str()},
      {"copier header, one byte changed", header_then_changed, nullptr, header_changed_digest.c_str()},
  };
  for (const Case& c : cases) {
    std::string path = c.path != nullptr ? c.path : dir.file("case.sfc");
    if (c.path == nullptr) {
      ASSERT_TRUE(write_file_bytes(path, c.contents));
    }
    const int fds_before = open_descriptor_count();
    Loaded r = load(path.c_str(), digest.data());
    EXPECT_EQ(r.buffer, nullptr) << c.name;
    EXPECT_EQ(r.size, 0u) << c.name;
    EXPECT_EQ(r.error, c.message) << c.name;
    EXPECT_EQ(open_descriptor_count(), fds_before) << c.name;
    std::free(r.buffer);
  }
}

// Anything but a regular file is refused before it is opened, saying so: a
// directory, a FIFO (whose opening would wait for a writer for ever) and a
// device.
TEST_F(RomLoader, PathsThatAreNotRegularFilesCannotBeOpened) {
  const std::string fifo = dir.file("image.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string linked = dir.file("link.sfc");
  std::filesystem::create_symlink(cart_image_write_temp(image, dir), linked);
  for (const std::string& path : {dir.path(), fifo, std::string("/dev/zero")}) {
    Loaded r = load(path.c_str(), digest.data());
    EXPECT_EQ(r.buffer, nullptr) << path;
    EXPECT_EQ(r.size, 0u) << path;
    EXPECT_EQ(r.error, "unable to open ROM: not a regular file") << path;
  }
  // A link to a regular file is that file.
  Loaded r = load(linked.c_str(), digest.data());
  EXPECT_NE(r.buffer, nullptr) << r.error;
  std::free(r.buffer);
}

// A file the process may not read gives the system's reason. Root reads
// every file whatever its permission bits, so there the case cannot be made.
TEST_F(RomLoader, UnreadableFileGivesTheSystemsReason) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root: permission bits do not deny root a read";
  const std::string path = cart_image_write_temp(image, dir);
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  Loaded r = load(path.c_str(), digest.data());
  EXPECT_EQ(r.buffer, nullptr);
  EXPECT_EQ(r.size, 0u);
  EXPECT_EQ(r.error, "unable to open ROM: Permission denied");
  chmod(path.c_str(), 0600);
}

// A path through a file that is not a directory gets the system's text too.
TEST_F(RomLoader, PathThroughAFileGivesTheSystemsReason) {
  const std::string path = cart_image_write_temp(image, dir);
  Loaded r = load((path + "/image.sfc").c_str(), digest.data());
  EXPECT_EQ(r.buffer, nullptr);
  EXPECT_EQ(r.error, "unable to open ROM: Not a directory");
}

// Without a configured digest every image is refused, and the refusal gives
// the digest to configure.
TEST_F(RomLoader, WithoutAnExpectedDigestTheImagesOwnIsGiven) {
  const std::string path = cart_image_write_temp(image, dir);
  Loaded r = load(path.c_str(), nullptr);
  EXPECT_EQ(r.buffer, nullptr);
  EXPECT_EQ(r.error, std::string(unsupported) + "; SHA-256 of this image " + hex(digest) +
                         ", expected none (built without TORNIK_ROM_SHA256)");
  EXPECT_LT(r.error.size(), rom_error_capacity);
}

TEST_F(RomLoader, NullPathOrOutSizeIsAnInvalidPath) {
  char error[64] = "";
  EXPECT_EQ(load_verified_rom_with_digest(nullptr, digest.data(), nullptr, error, sizeof error),
            nullptr);
  EXPECT_STREQ(error, "invalid ROM path");
  const std::string path = cart_image_write_temp(image, dir);
  error[0] = '\0';
  EXPECT_EQ(load_verified_rom_with_digest(path.c_str(), digest.data(), nullptr, error, sizeof error),
            nullptr);
  EXPECT_STREQ(error, "invalid ROM path");
}

// A file far larger than any acceptable image is refused on its size alone
// (a sparse file: reading or allocating it would be plainly visible).
TEST_F(RomLoader, RefusesAHugeFileOnItsSize) {
  const std::string path = dir.file("huge.sfc");
  ASSERT_TRUE(write_file_bytes(path, {0x78}));
  std::error_code ec;
  std::filesystem::resize_file(path, (uint64_t(3) << 30) + 512, ec);
  if (ec) GTEST_SKIP() << "cannot make a sparse file here";
  Loaded r = load(path.c_str(), digest.data());
  EXPECT_EQ(r.buffer, nullptr);
  EXPECT_EQ(r.error, wrong_size((uint64_t(3) << 30) + 512));
}

TEST_F(RomLoader, ANullDigestRefusesEveryImage) {
  const std::string path = cart_image_write_temp(image, dir);
  Loaded r = load(path.c_str(), nullptr);
  EXPECT_EQ(r.buffer, nullptr);
  EXPECT_EQ(r.error.rfind(unsupported, 0), 0u) << r.error;
}

TEST_F(RomLoader, ErrorTextIsCutToItsCapacity) {
  char error[8];
  std::memset(error, 'x', sizeof error);
  size_t size = 99;
  EXPECT_EQ(load_verified_rom_with_digest("", digest.data(), &size, error, sizeof error), nullptr);
  EXPECT_STREQ(error, "invalid");
  EXPECT_EQ(size, 0u);

  // A zero capacity or no buffer leaves the text alone.
  std::memset(error, 'x', sizeof error);
  load_verified_rom_with_digest("", digest.data(), &size, error, 0);
  EXPECT_EQ(error[0], 'x');
  EXPECT_EQ(load_verified_rom_with_digest("", digest.data(), &size, nullptr, 16), nullptr);
}

// The public form compares with the digest configured at build time, which is
// never that of a synthetic image: the image is refused either way.
TEST_F(RomLoader, PublicFormUsesTheConfiguredDigest) {
  const std::string path = cart_image_write_temp(image, dir);
  char error[rom_error_capacity];
  size_t size = 1;
  uint8_t* buffer = load_verified_rom(path.c_str(), &size, error, sizeof error);
  EXPECT_EQ(buffer, nullptr);
  const std::string configured_text =
      rom_expected_digest() != nullptr ? hex(rom_expected_digest()) : std::string("none (built without TORNIK_ROM_SHA256)");
  EXPECT_EQ(error, std::string(unsupported) + "; SHA-256 of this image " + hex(digest) + ", expected " + configured_text);
  EXPECT_EQ(size, 0u);
  std::free(buffer);
  const uint8_t* configured = rom_expected_digest();
  if (configured != nullptr) {
    EXPECT_NE(std::memcmp(configured, digest.data(), 32), 0);
  }
}

}  // namespace
