// The runtime start: the game's registration, the machine around the
// cartridge, the links between the layers, the exit handler and the glue
// state.
#include "runtime/runtime.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/apu.h"
#include "audio/msu1.h"
#include "core/bus.h"
#include "core/cart.h"
#include "core/cart_header.h"
#include "core/dma.h"
#include "core/io.h"
#include "kit/routine_table.h"
#include "core/snes.h"
#include "interp/bridge.h"
#include "interp/tier2.h"
#include "interp/wlog.h"
#include "interp/yield.h"
#include "kit/routine_links.h"
#include "ppu/ppu.h"
#include "runtime/scheduler.h"

alignas(64) uint8_t wram[wram_size];

namespace {

const GameDescriptor* registered_descriptor = nullptr;
bool exit_handler_registered = false;

// Save RAM of a machine built without a cartridge image.
constexpr uint32_t imageless_sram_size = 2048;

}  // namespace

void register_game(const GameDescriptor* descriptor) {
  registered_descriptor = descriptor;
  // The recorder is given the function itself, not the name, so it reads the registered name each
  // time it asks.
  tier2_set_game_name_source(game_name);
  msu1_init();
  // The flag keeps repeated registrations from adding finish_run_at_exit to atexit more than once,
  // which would write the manifest once per registration.
  if (!exit_handler_registered) {
    exit_handler_registered = true;
    std::atexit(finish_run_at_exit);
  }
}

const GameDescriptor* registered_game() { return registered_descriptor; }

const char* game_name() {
  // A descriptor with a null name gets the same "unknown" as no descriptor at all.
  if (registered_descriptor == nullptr || registered_descriptor->game_name == nullptr) return "unknown";
  return registered_descriptor->game_name;
}

void finish_run_at_exit() { tier2_finish_run(game_name()); }

void runtime_link_layers() {
  routine_link_interp(interp_floor_links);
  wlog_attach();
}

Snes* runtime_init(const uint8_t* data, uint32_t size, std::string* reason) {
  runtime_link_layers();
  Snes* s = snes_create(wram);
  if (s == nullptr) {
    if (reason != nullptr) *reason = "out of memory building the machine";
    return nullptr;
  }
  // The process-wide snes points at the new machine from here on, including when a later step
  // returns null.
  snes = s;
  // Coprocessors catch up to the start of the block being executed.
  cart_set_clock_source(s->cart, &cpu.block_start_clock);

  // Without a registered descriptor there is no initialisation hook to call.
  void (*init_hook)() = registered_descriptor != nullptr ? registered_descriptor->init_hook : nullptr;
  if (size != 0) {
    // load_cartridge_image fills `reason` itself.
    if (!load_cartridge_image(s->cart, data, size, reason)) return nullptr;
    // The cartridge is published before the initialisation hook and the hard reset run.
    bus_publish_cart(s->cart);
    if (init_hook != nullptr) init_hook();
    snes_reset(s, true);
    // The machine's catch-up mark starts at the master clock as it stands after the reset.
    s->catch_up_mark = cpu.master_clock;
    // Native mode, 16-bit registers; nothing reads the block afterwards.
    CpuRegisterBlock* r = s->regs;
    r->E = 0;
    r->SP = 0x01FF;
    r->D = 0;
    r->M = 0;
    r->Xf = 0;
    r->Df = 0;
    r->I = 1;
    // A recompiled body runs only where it is the cartridge's own code.
    routine_check_image(routine_sources, routine_sources_count);
  } else {
    uint8_t* sram = static_cast<uint8_t*>(std::calloc(imageless_sram_size, 1));
    if (sram == nullptr) {
      if (reason != nullptr) *reason = "out of memory for the save RAM";
      return nullptr;
    }
    // The save RAM the cartridge had is released before the zeroed 2048-byte block takes its
    // place; freeing null does nothing.
    std::free(s->cart->sram);
    s->cart->sram = sram;
    s->cart->sram_size = imageless_sram_size;
    if (init_hook != nullptr) init_hook();
    ppu_reset(s->ppu);
    dma_controller_reset(s->dma);
  }
  // The last publish is what makes the image-less machine's new save RAM visible on the bus.
  bus_publish_cart(s->cart);
  return s;
}

void set_frame_buffer(uint32_t* pixels, uint32_t pitch) {
  if (snes == nullptr || snes->ppu == nullptr) return;
  ppu_set_output(snes->ppu, pixels, pitch, kPpuRenderFast);
}

// ---- glue state ----

void glue_state_capture(GlueState* out) {
  // Zeroing the whole record first leaves zero0, zero1 and any padding at 0, so identical state
  // always gives identical 120 bytes.
  std::memset(out, 0, sizeof *out);
  out->cpu = cpu;
  // The work-RAM address belongs to this process, so it is stored as 0. glue_state_apply points it
  // back at wram.
  out->cpu.wram = nullptr;
  out->resume_pc = scheduler.resume_pc;
  out->frame_deadline = scheduler.frame_deadline;
  out->io_touch_counter = bus_state.io_touch_counter;
  out->apu_touch_counter = bus_state.apu_touch_counter;
  out->apu_touch_prev = io_state.apu_touch_prev;
  out->apu_last_sync_clock = io_state.apu_last_sync_clock;
  out->lle_result = scheduler.lle_result;
  // Without a machine the frame count is saved as 0, and glue_state_apply then leaves the count
  // alone.
  out->snes_frames = snes != nullptr ? snes->snes_frames : 0;
  out->started = scheduler.scheduler_started;
  out->hdma_enable_shadow = io_state.hdma_enable_shadow;
  out->memsel_fast = io_state.memsel_fast;
}

void glue_state_apply(const GlueState* in) {
  cpu = in->cpu;
  cpu.wram = wram;
  scheduler.resume_pc = in->resume_pc;
  scheduler.frame_deadline = in->frame_deadline;
  bus_state.io_touch_counter = in->io_touch_counter;
  bus_state.apu_touch_counter = in->apu_touch_counter;
  io_state.apu_touch_prev = in->apu_touch_prev;
  io_state.apu_last_sync_clock = in->apu_last_sync_clock;
  scheduler.lle_result = in->lle_result;
  if (snes != nullptr) snes->snes_frames = in->snes_frames;
  scheduler.scheduler_started = in->started;
  io_state.hdma_enable_shadow = in->hdma_enable_shadow;
  io_state.memsel_fast = in->memsel_fast;
}

int save_glue_state(GlueSerializer* serializer, void*, void*, void* context) {
  GlueState state;
  glue_state_capture(&state);
  // The two unnamed pointer parameters are ignored. The result is whatever the serializer's
  // transfer returns.
  return serializer->transfer(serializer, &state, sizeof state, context);
}

void load_glue_state(GlueSerializer* serializer, void*, void*, void* context) {
  GlueState state;
  // Fields the transfer does not fill stay zero.
  std::memset(&state, 0, sizeof state);
  serializer->transfer(serializer, &state, sizeof state, context);
  glue_state_apply(&state);
}

void after_load_state() {
  // These steps re-point the CPU at this process's work RAM, restart the APU sync clock and the
  // catch-up mark from the loaded master clock, and clear the interpreter deadline.
  cpu.wram = wram;
  io_state.apu_last_sync_clock = cpu.master_clock;
  if (snes != nullptr) snes->catch_up_mark = cpu.master_clock;
  lle_set_deadline(0);
}
