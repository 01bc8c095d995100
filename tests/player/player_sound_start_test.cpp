// End-to-end runs of the test-only TornikRecomp build against a sound device
// that starts late: SDL's disk driver writes the sound into a FIFO, and the
// test reads it as a device would play it. The FIFO holds one page, so
// while the test does not read, the driver can take only a few buffers and
// then takes nothing, as PulseAudio's null sink does for a second or two
// after a stream is opened.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "player/player.h"
#include "player_process.h"
#include "support/cart_image.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string gave_up_line =
    "[sound] the sound device did not start playing within 3 seconds; the game starts without waiting for it "
    "(its first sound may be lost)\n";

// The device side of the FIFO: waits for the first sound the driver writes,
// takes nothing more until `may_play` says so, then reads everything until
// the driver closes the FIFO (or, should the program never open it, until
// the program has ended).
class FifoDevice {
 public:
  FifoDevice(const std::string& path, std::function<bool(double)> may_play) : may_play_(std::move(may_play)) {
    if (mkfifo(path.c_str(), 0600) != 0) return;
    fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd_ < 0) return;
    fcntl(fd_, F_SETPIPE_SZ, 4096);
    reader_ = std::thread([this] { read_all(); });
  }
  ~FifoDevice() { finish(); }
  FifoDevice(const FifoDevice&) = delete;
  FifoDevice& operator=(const FifoDevice&) = delete;

  bool opened() const { return fd_ >= 0; }
  // The program has ended: what is left is read, then the reading stops.
  void finish() {
    program_ended_ = true;
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // Everything the device took, as stereo frames (left | right << 16).
  std::vector<uint32_t> frames() const {
    std::vector<uint32_t> out(bytes_.size() / 4);
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = static_cast<uint32_t>(bytes_[4 * i] | bytes_[4 * i + 1] << 8 | bytes_[4 * i + 2] << 16 |
                                     static_cast<uint32_t>(bytes_[4 * i + 3]) << 24);
    return out;
  }

 private:
  bool wait_readable() const {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 20) > 0 && (p.revents & POLLIN) != 0;
  }

  void read_all() {
    while (!wait_readable())
      if (program_ended_) return;
    const Clock::time_point first = Clock::now();
    while (!program_ended_ && !may_play_(std::chrono::duration<double>(Clock::now() - first).count()))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    uint8_t buffer[8192];
    for (;;) {
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n > 0) {
        bytes_.insert(bytes_.end(), buffer, buffer + n);
      } else if (n == 0) {
        return;  // the driver closed the FIFO
      } else if (errno == EAGAIN) {
        wait_readable();
      } else if (errno != EINTR) {
        return;
      }
    }
  }

  std::function<bool(double)> may_play_;
  int fd_ = -1;
  std::atomic<bool> program_ended_{false};
  std::vector<uint8_t> bytes_;
  std::thread reader_;
};

Env disk_sound_env(const VirtualDisplay& x, const std::string& fifo, const char* seconds) {
  Env env = window_env(x);
  env.push_back({"SDL_AUDIODRIVER", "disk"});
  env.push_back({"SDL_DISKAUDIOFILE", fifo});
  env.push_back({"TORNIK_BENCHMARK_SECONDS", seconds});
  return env;
}

// The sound a run handed to a device that takes nothing for `hold` seconds
// after the first buffer, without the frames where both channels are 0:
// the silence the driver plays while it is held or has no sound queued comes
// and goes with timing; the game's sound is the same in every run.
std::vector<uint32_t> game_sound(const VirtualDisplay& x, double hold, ProgramRun* run) {
  ScopedTempDir dir;
  const std::string fifo = dir.file("device.fifo");
  FifoDevice device(fifo, [hold](double since_first) { return since_first >= hold; });
  EXPECT_TRUE(device.opened());
  const pid_t pid = spawn_in(dir, {player_program, lit_image}, disk_sound_env(x, fifo, "2"));
  run->code = wait_exit(pid, std::chrono::seconds(180));
  device.finish();
  run->err = read_text(dir.file("stderr.txt"));
  std::vector<uint32_t> sound = device.frames();
  sound.erase(std::remove(sound.begin(), sound.end(), 0u), sound.end());
  return sound;
}

TEST(PlayerSoundStart, TheFirstFramesSoundReachesADeviceThatStartsLate) {
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  ProgramRun prompt_run, late_run;
  const std::vector<uint32_t> prompt = game_sound(x, 0.0, &prompt_run);
  const std::vector<uint32_t> late = game_sound(x, 1.0, &late_run);
  ASSERT_EQ(prompt_run.code, 0) << prompt_run.err;
  ASSERT_EQ(late_run.code, 0) << late_run.err;
  EXPECT_EQ(late_run.err.find("[sound] "), std::string::npos) << late_run.err;

  // Both runs end after two seconds of frames; the sound queued when they
  // end is not played. What both played must be the same sound from its
  // first frame on, none of it left out.
  const size_t common = std::min(prompt.size(), late.size());
  ASSERT_GE(common, static_cast<size_t>(player_audio_rate / 2))
      << "too little sound to compare: " << prompt.size() << " and " << late.size() << " stereo frames";
  const auto differ = std::mismatch(prompt.begin(), prompt.begin() + static_cast<std::ptrdiff_t>(common),
                                    late.begin());
  const size_t at = static_cast<size_t>(differ.first - prompt.begin());
  EXPECT_EQ(at, common) << "the late device's sound departs from the game's at stereo frame " << at
                        << " (about video frame " << at / player_audio_silence_frames << ")";
}

TEST(PlayerSoundStart, ADeviceThatNeverStartsIsToldOnceAndTheGameRuns) {
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  ScopedTempDir dir;
  const std::string fifo = dir.file("device.fifo");
  const std::string err_path = dir.file("stderr.txt");
  // The device plays only once the program has said it goes on without it,
  // or has ended its frames (so that it can close the device and end).
  FifoDevice device(fifo, [&err_path](double) {
    const std::string err = read_text(err_path);
    return err.find(gave_up_line) != std::string::npos || err.find("[fps] ") != std::string::npos;
  });
  ASSERT_TRUE(device.opened());
  const pid_t pid = spawn_in(dir, {player_program, lit_image}, disk_sound_env(x, fifo, "0.5"));
  const int code = wait_exit(pid, std::chrono::seconds(180));
  device.finish();
  const std::string err = read_text(err_path);
  EXPECT_EQ(code, 0) << err;
  const size_t told = err.find(gave_up_line);
  ASSERT_NE(told, std::string::npos) << err;
  EXPECT_EQ(err.find("[sound] ", told + 1), std::string::npos) << err;
  const std::vector<std::string> fps = lines_starting(err, "[fps] ");
  ASSERT_EQ(fps.size(), 1u) << err;
  EXPECT_GE(field(fps[0], "frames"), 1.0) << err;
  EXPECT_LT(told, err.find("[fps] ")) << err;
}

}  // namespace
