// The save writer: copies handed over are written on its own thread and
// reported once; one write at a time; a write in hand is finished at the end.

#include "player/save_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/cart_image.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Polls until the write handed over reports (a minute at most).
bool wait_for_result(SaveWriter* w, SaveWriterResult* out) {
  for (int i = 0; i < 6000; ++i) {
    if (save_writer_poll(w, out)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class SaveWriterTest : public ::testing::Test {
 protected:
  SaveSlot slot(const std::string& sub, uint32_t size) { return SaveSlot{dir_.file(sub), "", nullptr, size}; }
  ScopedTempDir dir_;
};

TEST_F(SaveWriterTest, WritesTheCopyTakenAtHandOverAndReportsOnce) {
  SaveWriter* w = save_writer_create(slot("saves", 64));
  ASSERT_NE(w, nullptr);
  Bytes first(64, 0x11), second(64, 0x22);
  ASSERT_TRUE(save_writer_submit(w, first.data(), true));
  first.assign(64, 0x99);  // after the hand-over: not written
  SaveWriterResult r{false, "x"};
  ASSERT_TRUE(wait_for_result(w, &r));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.message, "");
  EXPECT_FALSE(save_writer_poll(w, &r));  // reported once
  EXPECT_EQ(read_bytes(dir_.file("saves/save.srm")), Bytes(64, 0x11));

  // The next write keeps the previous file as the backup when asked.
  ASSERT_TRUE(save_writer_submit(w, second.data(), true));
  ASSERT_TRUE(wait_for_result(w, &r));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(read_bytes(dir_.file("saves/save.srm")), second);
  EXPECT_EQ(read_bytes(dir_.file("saves/save.srm.bak")), Bytes(64, 0x11));
  EXPECT_FALSE(save_writer_destroy(w, &r));  // nothing left to report
}

// A write that has not been reported holds the writer: no second copy is
// taken until the first has been polled.
TEST_F(SaveWriterTest, OneWriteAtATime) {
  SaveWriter* w = save_writer_create(slot("saves", 16));
  ASSERT_NE(w, nullptr);
  Bytes a(16, 1), b(16, 2);
  ASSERT_TRUE(save_writer_submit(w, a.data(), false));
  EXPECT_FALSE(save_writer_submit(w, b.data(), false));
  SaveWriterResult r{false, ""};
  ASSERT_TRUE(wait_for_result(w, &r));
  EXPECT_EQ(read_bytes(dir_.file("saves/save.srm")), a);
  EXPECT_TRUE(save_writer_submit(w, b.data(), false));  // polled: free again
  EXPECT_TRUE(save_writer_destroy(w, &r));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(read_bytes(dir_.file("saves/save.srm")), b);
}

TEST_F(SaveWriterTest, FailureIsReportedWithItsMessage) {
  std::ofstream(dir_.file("saves")) << "a file where the directory should be";
  SaveWriter* w = save_writer_create(slot("saves", 8));
  ASSERT_NE(w, nullptr);
  Bytes data(8, 5);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(save_writer_submit(w, data.data(), true));
  SaveWriterResult r{true, ""};
  ASSERT_TRUE(wait_for_result(w, &r));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(r.ok);
  const std::string expected = "Unable to write " + dir_.file("saves") + "/save.srm: " + dir_.file("saves") +
                               " is not a directory";
  EXPECT_EQ(r.message, expected);
  EXPECT_EQ(err, expected + "\n");
  save_writer_destroy(w, &r);
}

// Retries that fail the same way say so once; a write that succeeds ends
// that, so that the next failure is told again. Each failure still reports
// its message.
TEST_F(SaveWriterTest, TheSameFailureAgainIsToldOnce) {
  const std::string saves = dir_.file("saves");
  SaveWriter* w = save_writer_create(slot("saves", 8));
  ASSERT_NE(w, nullptr);
  const std::string expected = "Unable to write " + saves + "/save.srm: " + saves + " is not a directory";
  Bytes data(8, 5);
  SaveWriterResult r{true, ""};
  testing::internal::CaptureStderr();
  for (int step = 0; step < 5; ++step) {
    const bool failing = step != 2;
    fs::remove_all(saves);
    if (failing) std::ofstream(saves) << "a file where the directory should be";
    ASSERT_TRUE(save_writer_submit(w, data.data(), false));
    ASSERT_TRUE(wait_for_result(w, &r));
    EXPECT_EQ(r.ok, !failing) << step;
    EXPECT_EQ(r.message, failing ? expected : "") << step;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), expected + "\n" + expected + "\n");
  save_writer_destroy(w, &r);
}

// Ending the writer finishes the write in hand and gives its result.
TEST_F(SaveWriterTest, DestroyFinishesTheWriteInHand) {
  SaveWriter* w = save_writer_create(slot("saves", 4096));
  ASSERT_NE(w, nullptr);
  Bytes data(4096, 0x5A);
  ASSERT_TRUE(save_writer_submit(w, data.data(), true));
  SaveWriterResult r{false, "x"};
  EXPECT_TRUE(save_writer_destroy(w, &r));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(read_bytes(dir_.file("saves/save.srm")), data);
  EXPECT_FALSE(save_writer_destroy(nullptr, &r));
}

}  // namespace
