// Whole-machine results of the busy synthetic cartridge, pinned: for each of
// its three picture scenes, the digests of every frame, of the work RAM and of
// the audio output after a fixed number of frames. Any change of timing, bus,
// interpreter, DMA/HDMA, picture or sound results shows here; speed work must
// leave them byte-identical. The scenes are also checked to do what they are
// meant to (the CPU never idles, the sound program runs and answers, every
// voice plays and the echo buffer fills, HDMA and sprites reach the picture).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "seams/test_seams.h"
#include "audio/apu.h"
#include "audio/audio_out.h"
#include "audio/sdsp.h"
#include "core/cpu_state.h"
#include "core/io.h"
#include "runtime/runtime.h"
#include "runtime/scheduler.h"
#include "core/sha256.h"
#include "core/snes.h"
#include "ppu/ppu.h"
#include "support/busy_cart.h"
#include "support/whole_machine.h"

namespace {

constexpr int kFrames = 40;
constexpr int kAudioFrames = 534;

std::string hex_digest(const void* data, size_t size) {
  uint8_t d[sha256_digest_size];
  sha256_digest(data, size, d);
  return hex_string(d, sizeof d);
}

struct SceneRun {
  std::string frames;     // digest of the concatenated per-frame digests
  std::string last_frame;
  std::string work_ram;
  std::string audio;
  uint16_t loops = 0;
  uint16_t nmi_count = 0;
  uint8_t apu_tick = 0;
  uint8_t stat77 = 0;
  bool voices_sounding[8] = {};
  bool echo_written = false;
  uint32_t distinct_row_colours = 0;  // of the last frame's row 120
};

class BusyCartScenes : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("QUORIX_LAYER_MASK");
    unsetenv("QUORIX_AUDIO_SHADOW");
    whole_machine_clean();
    audio_output_reset();
  }
  void TearDown() override {
    whole_machine_release();
  }

  SceneRun run(BusyScene scene) {
    SceneRun r;
    const std::vector<uint8_t> rom = cart_image_rom(busy_cart_image(scene));
    Snes* s = runtime_init(rom.data(), static_cast<uint32_t>(rom.size()));
    EXPECT_NE(s, nullptr);
    if (s == nullptr) return r;
    std::vector<uint32_t> pixels(256 * 224, 0);
    set_frame_buffer(pixels.data(), 1024);
    std::vector<int16_t> audio;
    std::vector<uint8_t> frame_digests;
    std::vector<int16_t> block(kAudioFrames * 2);
    for (int f = 0; f < kFrames; ++f) {
      run_frame(0);
      render_frame();
      audio_fill(block.data(), kAudioFrames, 2);
      audio.insert(audio.end(), block.begin(), block.end());
      uint8_t d[sha256_digest_size];
      sha256_digest(pixels.data(), pixels.size() * 4, d);
      frame_digests.insert(frame_digests.end(), d, d + sizeof d);
    }
    r.frames = hex_digest(frame_digests.data(), frame_digests.size());
    r.last_frame = hex_digest(pixels.data(), pixels.size() * 4);
    r.work_ram = hex_digest(wram, wram_size);
    r.audio = hex_digest(audio.data(), audio.size() * 2);
    r.loops = static_cast<uint16_t>(wram[busy_loop_counter] | (wram[busy_loop_counter + 1] << 8));
    r.nmi_count = static_cast<uint16_t>(wram[busy_frame_counter] | (wram[busy_frame_counter + 1] << 8));
    r.apu_tick = wram[busy_apu_tick];
    r.stat77 = ppu_read(s->ppu, 0x213E);
    for (int v = 0; v < 8; ++v) r.voices_sounding[v] = s->apu->dsp->voices[v].envelope > 0;
    for (int i = 0; i < 4096 && !r.echo_written; ++i) r.echo_written = s->apu->ram[busy_spc_echo + i] != 0;
    std::vector<uint32_t> seen;
    for (int x = 0; x < 256; ++x) {
      const uint32_t c = pixels[120 * 256 + x];
      bool known = false;
      for (uint32_t k : seen) known = known || k == c;
      if (!known) seen.push_back(c);
    }
    r.distinct_row_colours = static_cast<uint32_t>(seen.size());
    return r;
  }

  // The scene did real work everywhere.
  static void expect_busy(const SceneRun& r) {
    EXPECT_GT(r.loops, kFrames) << "the main loop should run more than one pass a frame";
    EXPECT_GE(r.nmi_count, kFrames - 2);
    EXPECT_NE(r.apu_tick, 0) << "the sound program reports its ticks on port 1";
    for (int v = 0; v < 8; ++v) EXPECT_TRUE(r.voices_sounding[v]) << "voice " << v;
    EXPECT_TRUE(r.echo_written);
    EXPECT_GT(r.distinct_row_colours, 8u);
  }
};

struct Pinned {
  BusyScene scene;
  const char* name;
  const char* frames;
  const char* last_frame;
  const char* work_ram;
  const char* audio;
  uint8_t stat77;  // sprite time-over and range-over flags after the last picture
};

const Pinned kPinned[] = {
    {BusyScene::mode3, "mode3", "0c19312db80ae6d659f8a974c286be212c81495b5e759255701eedbe4ba18926",
     "d8b2dbfdab4d7f4d18435e9dc5928605c36e5f78fa3299295f4bab942e2d6e6e",
     "cc2fd1bafe864d3c2bb8b76cd203fa0fb5447994645e6bf5d39157fe04b71f16",
     "acf72757e60a46c380b270d135febef65876c3fe6c38f8a9ccac4ccdb9d0d6d7", 0x81},
    {BusyScene::mode1, "mode1", "e315ea8c2ea73fdc9c320c9df4826594b2f6ccc6d339ca8e714b7e23e5867ee5",
     "035ac6643766b2166a2ae2d0e0170a20402e05dde728e5985bbf834e9b9b2150",
     "f409dbec69aa465404612a9448fc22e644ce4fa3d9535261c98b5904adb2544f",
     "68b7e1aecf6987673dfbfad4786c52c0426650dccc44abb6dc49c08e50c67578", 0x01},
    {BusyScene::mode7, "mode7", "ac2d902cae924f941e2b03f1b174743b8733e2415c1d9ac13c8ae3574bc75ba3",
     "525c26b864b1b2a4b530f6357f7f3c34e66883058832fdc6f174c76c2c0ace24",
     "bae87711fa1751def3f6bff4c556df1dcefe10de4a823679da44cb7c3494cedf",
     "751243c23fe3481b0d16cb406a01b2d82f31e1d047827aa2154d55096c6d15ce", 0x81},
};

TEST_F(BusyCartScenes, DigestsOfEveryScene) {
  for (const Pinned& p : kPinned) {
    SCOPED_TRACE(p.name);
    const SceneRun r = run(p.scene);
    expect_busy(r);
    EXPECT_EQ(r.frames, p.frames);
    EXPECT_EQ(r.last_frame, p.last_frame);
    EXPECT_EQ(r.work_ram, p.work_ram);
    EXPECT_EQ(r.audio, p.audio);
    EXPECT_EQ(r.stat77, p.stat77);
    whole_machine_release();
    audio_output_reset();
  }
}

}  // namespace
