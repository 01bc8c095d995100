// Runtime start: the game descriptor, registration and the exit handler, the
// machine built around a cartridge image, the frame buffer, the glue state.
//
// Registration lasts for the process and registers an exit handler, so every
// case that registers runs in a child process (EXPECT_EXIT).

#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/apu.h"
#include "audio/audio_out.h"
#include "audio/audio_stats.h"
#include "core/bus.h"
#include "core/cart.h"
#include "core/io.h"
#include "core/snes.h"
#include "interp/bridge.h"
#include "interp/yield.h"
#include "kit/routine_links.h"
#include "kit/yield_gate.h"
#include "ppu/ppu.h"
#include "runtime/scheduler.h"
#include "seams/test_seams.h"
#include "support/cart_image.h"

namespace {

// Every link is value-initialized. It is installed before the start so the checks show the start
// replacing each one.
const RoutineInterpLinks unlinked{};

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(GameDescriptor, TheGamesRecord) {
  const GameDescriptor* d = game_descriptor();
  ASSERT_NE(d, nullptr);
  // The same pointer on each call: one static record, not a copy.
  EXPECT_EQ(d, game_descriptor());
  EXPECT_STREQ(d->game_name, "voror_tornik");
  EXPECT_STREQ(d->short_name, "tornik");
  EXPECT_EQ(d->init_hook, nullptr);
  EXPECT_EQ(d->schedule_frame, &schedule_frame);
  EXPECT_EQ(d->render_frame, &render_frame);
  EXPECT_EQ(d->save_glue_state, &save_glue_state);
  EXPECT_EQ(d->load_glue_state, &load_glue_state);
  EXPECT_EQ(d->after_load_state, &after_load_state);
  EXPECT_EQ(d->reserved, nullptr);
}

TEST(RuntimeRegistration, GameNameBeforeAndAfterRegistration) {
  EXPECT_EXIT(
      {
        bool ok = std::strcmp(game_name(), "unknown") == 0 && registered_game() == nullptr;
        setenv("QUORIX_TIER2_MANIFEST", "/dev/null", 1);
        register_game(game_descriptor());
        ok = ok && std::strcmp(game_name(), "voror_tornik") == 0 && registered_game() == game_descriptor();
        static const GameDescriptor nameless = {};
        register_game(&nameless);
        ok = ok && std::strcmp(game_name(), "unknown") == 0;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(RuntimeRegistration, ManifestWrittenOnceAtExitAfterTwoRegistrations) {
  ScopedTempDir dir;
  const std::string manifest = dir.file("coverage.json");
  // The child registers twice, yet the pattern allows exactly one verbose line, so the exit
  // handler reports a single manifest. The parent then reads the file the child wrote at exit.
  EXPECT_EXIT(
      {
        setenv("QUORIX_TIER2_MANIFEST", manifest.c_str(), 1);
        setenv("QUORIX_TIER2_VERBOSE", "1", 1);
        unsetenv("QUORIX_MSU1");
        register_game(game_descriptor());
        register_game(game_descriptor());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^\\[tier2\\] per-run coverage manifest: [^\n]*coverage.json\n$");
  const std::string text = read_text(manifest);
  EXPECT_NE(text.find("\"schema\": \"quorix tier2 coverage v1\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"rom_title\": \"voror_tornik\""), std::string::npos) << text;
}

// A machine built around a small HiROM image with 8 KiB of save RAM.
class RuntimeStart : public ::testing::Test {
 protected:
  void SetUp() override {
    image = cart_image_make(CartMap::hirom);
    // Header byte 3 means 1 KiB << 3 = 8192 bytes of save RAM, as the checks below expect.
    cart_image_set_ram_size_byte(image, 3);
    cart_image_set_chip(image, 0x02);  // ROM + save RAM + battery
    rom = cart_image_rom(image);
    // Returns the process-wide state, including the machine pointer, to its start values so cases
    // do not leak into each other.
    runtime_reset_process_state();
  }
  void TearDown() override {
    // The start stores its machine in the global snes, so each case destroys it there.
    snes_destroy(snes);
    snes = nullptr;
    runtime_reset_process_state();
  }
  CartImage image;
  std::vector<uint8_t> rom;
};

TEST_F(RuntimeStart, BuildsAndHardResetsTheMachine) {
  // Work RAM is filled first, so a zero after the start shows the hard reset cleared it. It is
  // sampled every 4099 bytes.
  std::memset(wram, 0xA5, sizeof wram);
  Snes* s = runtime_init(rom.data(), static_cast<uint32_t>(rom.size()));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(snes, s);
  EXPECT_EQ(s->wram, wram);
  ASSERT_NE(s->cart, nullptr);
  EXPECT_EQ(s->cart->type, cart_type_hirom);
  // The cartridge reads its time from the CPU's block-start clock.
  EXPECT_EQ(s->cart->clock_source, &cpu.block_start_clock);
  EXPECT_EQ(bus_state.bus_rom_base, s->cart->rom);
  EXPECT_EQ(bus_state.bus_sram, s->cart->sram);
  EXPECT_EQ(bus_state.bus_sram_size, 8192u);
  EXPECT_EQ(s->cart->sram_size, 8192u);
  // The copy is the cartridge's own.
  EXPECT_NE(s->cart->rom, rom.data());
  EXPECT_EQ(std::memcmp(s->cart->rom, rom.data(), rom.size()), 0);
  // Hard reset: work RAM cleared, the record's latches at their reset values.
  for (uint32_t i = 0; i < wram_size; i += 4099) EXPECT_EQ(wram[i], 0) << i;
  EXPECT_EQ(s->htime, 0x1FF);
  EXPECT_EQ(s->rddiv, 0x0101);
  EXPECT_EQ(s->catch_up_mark, 0u);
  // The register block in native mode.
  EXPECT_EQ(s->regs->E, 0);
  EXPECT_EQ(s->regs->SP, 0x01FF);
  EXPECT_EQ(s->regs->M, 0);
  EXPECT_EQ(s->regs->Xf, 0);
  EXPECT_EQ(s->regs->I, 1);
  // The shared register state is not touched: the first frame powers it on.
  EXPECT_EQ(cpu.master_clock, 0u);
  EXPECT_EQ(cpu.S, 0);
  EXPECT_EQ(cpu.wram, nullptr);
}

TEST_F(RuntimeStart, RefusedImageGivesNull) {
  // A 1000-byte image is refused. The reason string is compared exactly as the loader writes it.
  std::vector<uint8_t> junk(1000, 0xFF);
  EXPECT_EQ(runtime_init(junk.data(), static_cast<uint32_t>(junk.size())), nullptr);
  // The machine the refused start built is the one the process holds.
  snes_destroy(snes);
  snes = nullptr;
  // The loader's reason comes back for the front-end's own message.
  std::string reason;
  EXPECT_EQ(runtime_init(junk.data(), static_cast<uint32_t>(junk.size()), &reason), nullptr);
  EXPECT_EQ(reason, "rom to small (1000 bytes)");
}

TEST_F(RuntimeStart, WithoutImageTheMachineGetsSaveRamOnly) {
  std::memset(wram, 0x5A, sizeof wram);
  // With no image the start builds 2 KiB of zeroed save RAM and skips the hard reset, so work RAM
  // keeps its 0x5A.
  Snes* s = runtime_init(nullptr, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->cart->sram_size, 2048u);
  ASSERT_NE(s->cart->sram, nullptr);
  EXPECT_EQ(s->cart->sram[2047], 0);
  EXPECT_EQ(bus_state.bus_sram, s->cart->sram);
  EXPECT_EQ(bus_state.bus_sram_size, 2048u);
  EXPECT_EQ(wram[100], 0x5A);  // no hard reset
}

TEST_F(RuntimeStart, FrameBufferGoesToThePpu) {
  Snes* s = runtime_init(rom.data(), static_cast<uint32_t>(rom.size()));
  ASSERT_NE(s, nullptr);
  std::vector<uint32_t> pixels(256 * 224);
  set_frame_buffer(pixels.data(), 1024);
  EXPECT_EQ(s->ppu->output_pixels, pixels.data());
  EXPECT_EQ(s->ppu->output_pitch, 1024u);
  // Setting a frame buffer also sets the PPU's render flags to 1.
  EXPECT_EQ(s->ppu->render_flags, 1u);
}

TEST(RuntimeInitHook, RunsBeforeTheHardReset) {
  EXPECT_EXIT(
      {
        setenv("QUORIX_TIER2_MANIFEST", "/dev/null", 1);
        static int calls = 0;
        static GameDescriptor d = *game_descriptor();
        d.init_hook = [] {
          // The hook writes work RAM. Finding 0 there afterwards, with one call, shows the hard
          // reset ran after the hook.
          ++calls;
          wram[0x1234] = 0x77;
        };
        register_game(&d);
        CartImage img = cart_image_make(CartMap::hirom);
        std::vector<uint8_t> bytes = cart_image_rom(img);
        bool ok = runtime_init(bytes.data(), static_cast<uint32_t>(bytes.size())) != nullptr;
        ok = ok && calls == 1 && wram[0x1234] == 0;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---- glue state ----

struct Recorder {
  // The base comes first so the GlueSerializer pointer the saver passes can be cast back to the
  // Recorder.
  GlueSerializer base;
  GlueState copy;
  uint32_t size;
  void* context;
  int result;
};

// Keeps the record, its size and the context, and returns the preset result so the test can see
// save_glue_state pass it back.
int record_transfer(GlueSerializer* self, void* record, uint32_t size, void* context) {
  Recorder* r = reinterpret_cast<Recorder*>(self);
  r->size = size;
  r->context = context;
  std::memcpy(&r->copy, record, sizeof r->copy);
  return r->result;
}

// Copies the recorded state into the loader's record. The context is ignored and success is
// reported.
int replay_transfer(GlueSerializer* self, void* record, uint32_t size, void* context) {
  Recorder* r = reinterpret_cast<Recorder*>(self);
  r->size = size;
  std::memcpy(record, &r->copy, sizeof r->copy);
  return 0;
}

TEST_F(RuntimeStart, GlueStateRoundTrip) {
  ASSERT_NE(runtime_init(rom.data(), static_cast<uint32_t>(rom.size())), nullptr);
  cpu_power_on(&cpu, wram);
  cpu.A = 0x1234;
  cpu.master_clock = 987654321;
  scheduler.resume_pc = 0x00ABCD;
  scheduler.frame_deadline = 1072104;
  scheduler.lle_result = 7;
  snes->snes_frames = 42;
  scheduler.scheduler_started = 1;
  io_state.hdma_enable_shadow = 0x05;
  io_state.memsel_fast = 1;
  bus_state.io_touch_counter = 11;
  bus_state.apu_touch_counter = 22;
  io_state.apu_touch_prev = 33;
  io_state.apu_last_sync_clock = 44;

  // Result 99 is an arbitrary non-zero value; the save must return exactly what the transfer gave.
  Recorder rec{{record_transfer}, {}, 0, nullptr, 99};
  int marker = 0;
  EXPECT_EQ(save_glue_state(&rec.base, nullptr, nullptr, &marker), 99);
  // The record is pinned at 120 bytes, so any change to its layout shows here.
  EXPECT_EQ(rec.size, 120u);
  EXPECT_EQ(rec.context, &marker);
  // The work RAM pointer is saved as null. The load sets it to wram again, as checked after the
  // load.
  EXPECT_EQ(rec.copy.cpu.wram, nullptr);
  EXPECT_EQ(rec.copy.cpu.A, 0x1234);
  EXPECT_EQ(rec.copy.resume_pc, 0x00ABCDu);
  EXPECT_EQ(rec.copy.frame_deadline, 1072104u);
  EXPECT_EQ(rec.copy.lle_result, 7);
  EXPECT_EQ(rec.copy.snes_frames, 42);
  EXPECT_EQ(rec.copy.started, 1);
  EXPECT_EQ(rec.copy.hdma_enable_shadow, 0x05);
  EXPECT_EQ(rec.copy.memsel_fast, 1);
  EXPECT_EQ(rec.copy.apu_touch_prev, 33u);
  EXPECT_EQ(rec.copy.apu_last_sync_clock, 44u);

  // Everything goes back to its start value, then the load puts it back.
  runtime_reset_process_state();
  // The loader is driven with the recorded copy, after the reset has cleared every value.
  rec.base.transfer = replay_transfer;
  load_glue_state(&rec.base, nullptr, nullptr, nullptr);
  EXPECT_EQ(rec.size, 120u);
  EXPECT_EQ(cpu.wram, wram);
  EXPECT_EQ(cpu.A, 0x1234);
  EXPECT_EQ(cpu.master_clock, 987654321u);
  EXPECT_EQ(scheduler.resume_pc, 0x00ABCDu);
  EXPECT_EQ(scheduler.frame_deadline, 1072104u);
  EXPECT_EQ(scheduler.lle_result, 7);
  EXPECT_EQ(snes->snes_frames, 42);
  EXPECT_EQ(scheduler.scheduler_started, 1);
  EXPECT_EQ(io_state.hdma_enable_shadow, 0x05);
  EXPECT_EQ(io_state.memsel_fast, 1);
  // Both touch counters come back even though the saved copy was not inspected for them.
  EXPECT_EQ(bus_state.io_touch_counter, 11u);
  EXPECT_EQ(bus_state.apu_touch_counter, 22u);
  EXPECT_EQ(io_state.apu_touch_prev, 33u);
  EXPECT_EQ(io_state.apu_last_sync_clock, 44u);
}

// The start links the layers: the routine kit reaches the interpreter floor,
// and the machine hands its sound output and frame count to the audio layer.
TEST_F(RuntimeStart, LinksTheLayers) {
  // The empty links go in first, so equality with the interpreter floor afterwards can only come
  // from the start.
  routine_interp_override(&unlinked);
  Snes* s = runtime_init(rom.data(), static_cast<uint32_t>(rom.size()));
  ASSERT_NE(s, nullptr);
  const RoutineInterpLinks& l = routine_interp;
  const RoutineInterpLinks& f = interp_floor_links;
  EXPECT_EQ(l.should_yield, f.should_yield);
  EXPECT_EQ(l.begin_yield, f.begin_yield);
  EXPECT_EQ(l.scheduler_active, f.scheduler_active);
  EXPECT_EQ(l.frames_balanced, f.frames_balanced);
  EXPECT_EQ(l.returned_above_entry, f.returned_above_entry);
  EXPECT_EQ(l.call_gap, f.call_gap);
  EXPECT_EQ(l.resume_at, f.resume_at);
  EXPECT_EQ(l.resume_restore_s, f.resume_restore_s);
  EXPECT_EQ(l.vector_entry, f.vector_entry);
  EXPECT_EQ(l.indirect_dispatch, f.indirect_dispatch);
  EXPECT_EQ(l.call_capture_begin, f.call_capture_begin);
  EXPECT_EQ(l.call_capture_end, f.call_capture_end);
  EXPECT_EQ(f.begin_yield, lle_begin_yield);
  EXPECT_EQ(f.call_gap, interp_call_gap);
  // The audio layer takes its samples from this machine's APU and its frame count from the
  // machine's counter.
  EXPECT_EQ(audio_output_source(), s->apu);
  EXPECT_EQ(audiodiag_frame_source(), &s->snes_frames);
}

TEST_F(RuntimeStart, AfterLoadStateRealignsTheClocks) {
  Snes* s = runtime_init(rom.data(), static_cast<uint32_t>(rom.size()));
  ASSERT_NE(s, nullptr);
  // The state is disturbed first. after_load_state then restores the work RAM pointer, brings the
  // APU sync clock and the catch-up mark to the master clock (5555), and clears the slice deadline
  // that was set to 123.
  cpu.wram = nullptr;
  cpu.master_clock = 5555;
  lle_set_deadline(123);
  after_load_state();
  EXPECT_EQ(cpu.wram, wram);
  EXPECT_EQ(io_state.apu_last_sync_clock, 5555u);
  EXPECT_EQ(s->catch_up_mark, 5555u);
  EXPECT_EQ(slice_deadline, 0u);
}

}  // namespace
