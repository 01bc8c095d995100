#pragma once
// Runtime start. The runtime is generic; the game module describes itself
// with one constant GameDescriptor, and both front-ends start the system with
// the same four calls:
//
//   register_game(game_descriptor());        // record the game, exit handler
//   Snes* s = runtime_init(image, size);     // machine around the cartridge
//   set_frame_buffer(pixels, 1024);          // the front-end's picture
//   ... run_frame / render_frame / audio_fill once a frame ...
//
// This header also holds the static work RAM, the game-name lookup of the
// coverage recorder, the exit handler that writes the coverage manifest, and
// the scheduler-state record that the descriptor offers for saving and
// loading (no front-end uses it).

#include <cstdint>
#include <string>

#include "core/cpu_state.h"

struct Snes;

// The console's 128 KiB of work RAM (banks $7E-$7F), static for the process.
constexpr uint32_t wram_size = 0x20000;
extern uint8_t wram[wram_size];

// The serializer handed to the glue-state hooks: its first field moves `size`
// bytes of `record` to or from wherever the serializer keeps them.
struct GlueSerializer {
  int (*transfer)(GlueSerializer* self, void* record, uint32_t size, void* context);
};

struct GameDescriptor {
  const char* game_name;
  void (*init_hook)();  // called by runtime_init before the hard reset; may be null
  void (*schedule_frame)();
  void (*render_frame)();
  const char* short_name;
  int (*save_glue_state)(GlueSerializer* serializer, void* unused_a, void* unused_b, void* context);
  void (*load_glue_state)(GlueSerializer* serializer, void* unused_a, void* unused_b, void* context);
  void (*after_load_state)();
  void* reserved;
};

// The scheduler's state as the glue hooks save and load it (120 bytes).
struct GlueState {
  CpuState cpu;  // work-RAM pointer stored as 0
  uint32_t resume_pc;
  uint32_t zero0;
  uint64_t frame_deadline;
  uint64_t io_touch_counter;
  uint64_t apu_touch_counter;
  uint64_t apu_touch_prev;
  uint64_t apu_last_sync_clock;
  int32_t lle_result;
  int32_t snes_frames;
  uint8_t started;
  uint8_t hdma_enable_shadow;
  uint8_t memsel_fast;
  uint8_t zero1[5];
};
static_assert(sizeof(GlueState) == 120, "GlueState is the 120-byte record the serializer moves");

// The game's constant descriptor (defined by the game module).
const GameDescriptor* game_descriptor();

// Records the descriptor for the life of the process, clears and configures
// the MSU-1 extension, points the coverage recorder at game_name, and the
// first time only registers finish_run_at_exit with atexit.
void register_game(const GameDescriptor* descriptor);
// The registered descriptor, or null.
const GameDescriptor* registered_game();
// The registered game's name, or "unknown" before registration or for a
// descriptor without a name.
const char* game_name();

// The links between the layers, made once by runtime_init: the routine kit
// reaches the interpreter floor through interp_floor_links, and the write
// logs put themselves on the bus's write tap when their setting asks for it.
void runtime_link_layers();

// Links the layers (runtime_link_layers), builds the machine around the
// work RAM and the image (the caller keeps its bytes; the cartridge copies
// them), runs the descriptor's initialisation hook, hard-resets the machine,
// publishes the ROM base and save RAM to the bus and sets aside every
// recompiled body whose code differs from the image (routine_check_image).
// Returns the machine, or null when the machine cannot be created or the
// cartridge refuses the image (the loader prints its own message), with why
// in `*reason` when given ("unsupported NEC DSP board (map=21, cartridge
// type=03)", "out of memory building the machine", ...) for the front-end's
// own message. A size of 0 builds a machine without cartridge image, with
// 2048 bytes of save RAM and no hard reset. The CpuState is left untouched:
// the scheduler's first frame powers it on.
Snes* runtime_init(const uint8_t* data, uint32_t size, std::string* reason = nullptr);

// Hands the front-end's 32-bit pixel buffer (pitch in bytes) to the PPU; the
// buffer stays the caller's.
void set_frame_buffer(uint32_t* pixels, uint32_t pitch);

// Exit handler: writes the coverage manifest for game_name().
void finish_run_at_exit();

// Glue-state hooks of the descriptor (no caller in either program).
void glue_state_capture(GlueState* out);
void glue_state_apply(const GlueState* in);
int save_glue_state(GlueSerializer* serializer, void* unused_a, void* unused_b, void* context);
void load_glue_state(GlueSerializer* serializer, void* unused_a, void* unused_b, void* context);
void after_load_state();
