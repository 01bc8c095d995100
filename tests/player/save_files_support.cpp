// What the save-file tests share.

#include "save_files_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <utility>

#include "seams/test_seams.h"

Bytes pattern(size_t size, uint8_t seed) {
  Bytes b(size);
  // The value wraps at 256; with seed 1 the bytes run 1, 8, 15, and so on, so two seeds give
  // different contents of the same size.
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Sorted so that tests can compare against a fixed list whatever order the directory gives.
  std::sort(names.begin(), names.end());
  return names;
}

std::string without_times(const std::string& text) {
  // "set-aside-" then 8 digits, "T", 6 digits and "Z".
  const std::string mark = "set-aside-";
  const std::string shape = "dddddddd" "T" "dddddd" "Z";
  std::string out;
  size_t at = 0;
  for (size_t found = text.find(mark); found != std::string::npos; found = text.find(mark, at)) {
    const size_t stamp = found + mark.size();
    // Checked before reading, so a mark near the end of the text is not read past.
    bool matches = text.size() >= stamp + shape.size();
    for (size_t i = 0; matches && i < shape.size(); ++i) {
      const char c = text[stamp + i];
      matches = shape[i] == 'd' ? c >= '0' && c <= '9' : c == shape[i];
    }
    // Copies up to and including the mark; a stamp that matches is then written as "<time>".
    out.append(text, at, stamp - at);
    if (matches) out += "<time>";
    // When the stamp does not match, the scan resumes just after the mark and its characters are
    // copied as they stand, e.g. "set-aside-2026" stays unchanged.
    at = matches ? stamp + shape.size() : stamp;
  }
  out.append(text, at, std::string::npos);
  return out;
}

std::string set_aside_line(const std::string& path, const std::string& why, bool part) {
  const std::string shown = path + (part ? ", left by a store that did not finish," : "");
  return "[saves] set aside " + shown + " as " + path + ".set-aside-<time>.srm: " + why +
         "; to use it, copy it over saves/save.srm while the player is not running\n";
}

std::string set_aside_file(const std::string& dir, const std::string& name) {
  std::string found;
  int n = 0;
  for (const std::string& f : names_in(dir)) {
    // A prefix test: rfind from position 0 only matches at the start of the name.
    if (f.rfind(name + ".set-aside-", 0) == 0) {
      found = (std::filesystem::path(dir) / f).string();
      ++n;
    }
  }
  return n == 1 ? found : "";
}

namespace {

std::mutex watch_lock;
std::vector<std::string> watched_calls;
WatchedFileCalls::Fault watch_fault;

int observe_call(const char* call, const char* path) {
  // The lock guards the recorded calls and the fault, which calls() and the constructor and
  // destructor also touch.
  std::lock_guard<std::mutex> held(watch_lock);
  watched_calls.push_back(std::string(call) + " " + path);
  // Each call is recorded before the fault decides it, so refused calls show in calls() too.
  return watch_fault ? watch_fault(call, path) : 0;
}

}  // namespace

WatchedFileCalls::WatchedFileCalls(Fault fault) {
  std::lock_guard<std::mutex> held(watch_lock);
  // Cleared first, so calls() lists only what happened while this watcher lives.
  watched_calls.clear();
  watch_fault = std::move(fault);
  plat_files_observe(observe_call);
}

WatchedFileCalls::~WatchedFileCalls() {
  // The observer is taken off before the fault is dropped.
  plat_files_observe(nullptr);
  std::lock_guard<std::mutex> held(watch_lock);
  watch_fault = nullptr;
}

std::vector<std::string> WatchedFileCalls::calls() const {
  std::lock_guard<std::mutex> held(watch_lock);
  return watched_calls;
}

void SaveFolderTest::SetUp() {
  old_cwd_ = std::filesystem::current_path();
  // The slot's relative "saves" then lies inside the temporary folder; TearDown moves back.
  std::filesystem::current_path(dir_.path());
}

void SaveFolderTest::TearDown() { std::filesystem::current_path(old_cwd_); }

SaveSlot SaveFolderTest::slot(Bytes& sram) const {
  // The slot points into `sram`, which must outlive it.
  SaveSlot s{"saves", "voror_tornik", sram.data(), static_cast<uint32_t>(sram.size())};
  s.fallback_dirs = {data(), temp()};
  return s;
}

void SaveFolderTest::keep_in_fallback_file(Bytes& sram) {
  // A file named "saves" makes the store fail, so the save RAM goes to the data folder's fallback
  // file; the captured error text is dropped.
  std::ofstream("saves") << "a file where the folder should be";
  testing::internal::CaptureStderr();
  const bool stored = saves_store_slot(slot(sram));
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(stored);
  EXPECT_EQ(read_bytes(data_file()), sram);
  std::filesystem::remove("saves");
  std::filesystem::create_directory("saves");
}
