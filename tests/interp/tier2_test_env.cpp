// The interpreter tests' temporary directory for coverage files, and file helpers.
#include "tier2_test_env.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

constexpr const char* kDirVar = "TORNIK_INTERP_TEST_DIR";

class InterpTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Children of death tests re-run the program: they inherit the parent's
    // directory through the environment and must not remove it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* inherited = std::getenv(kDirVar);
    if (inherited != nullptr && inherited[0] != '\0') return;
    std::string templ = (std::filesystem::temp_directory_path() / "tornik_interp_XXXXXX").string();
    char* made = mkdtemp(templ.data());
    ASSERT_NE(made, nullptr);
    dir_ = made;
    owner_ = true;
    setenv(kDirVar, dir_.c_str(), 1);
    // Coverage files of this process (gaps met by bridge tests) land here.
    setenv("QUORIX_TIER2_MANIFEST", (dir_ + "/process.json").c_str(), 1);
    unsetenv("QUORIX_TIER2_JOURNAL");
  }
  void TearDown() override {
    if (!owner_) return;
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  std::string dir_;
  bool owner_ = false;
};

[[maybe_unused]] ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new InterpTestEnvironment);

}  // namespace

std::string interp_test_dir() {
  const char* d = std::getenv(kDirVar);
  return d != nullptr ? d : "";
}

std::string interp_test_path(const std::string& name) { return interp_test_dir() + "/" + name; }

std::string interp_read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool interp_file_exists(const std::string& path) { return std::filesystem::exists(path); }
