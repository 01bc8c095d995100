// VororFX widescreen replay: a captured GSU program run again on copies with a wider right bound.
//
// Off unless replay_mode is 1. A start of the GSU (R15's high byte written)
// at the configured PBR:R15 captures the record and RAM; when that program
// stops, run_until runs the copy once more on private RAM with the program's
// right bound word raised by 2 x margin, and PLOT/RPIX of the copy draw into
// the two output buffers (colour index, drawn flag) instead of RAM.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "coproc/vororfx.h"

namespace {

void* zeroed(size_t size) { return std::calloc(1, size); }

inline void store_word_at(uint8_t* ram, uint32_t mask, uint32_t offset, uint16_t value) {
  ram[offset & mask] = static_cast<uint8_t>(value);
  ram[(offset ^ 1) & mask] = static_cast<uint8_t>(value >> 8);
}

inline uint16_t word_at(const uint8_t* ram, uint32_t mask, uint32_t offset) {
  return static_cast<uint16_t>(ram[offset & mask] | (ram[(offset ^ 1) & mask] << 8));
}

}  // namespace

bool vororfx_replay_configure(VororFx* sfx, const VororFxReplaySetup* setup) {
  if (sfx == nullptr || setup == nullptr || sfx->ram == nullptr || sfx->ram_size == 0) return false;
  if (setup->rows == 0 || setup->rows > gsu_replay_max_rows) return false;
  if (sfx->replay_colour == nullptr) {
    uint8_t* colour = static_cast<uint8_t*>(zeroed(gsu_replay_buffer_size));
    uint8_t* drawn = static_cast<uint8_t*>(zeroed(gsu_replay_buffer_size));
    VororFx* work = static_cast<VororFx*>(zeroed(sizeof(VororFx)));
    uint8_t* work_ram = static_cast<uint8_t*>(zeroed(sfx->ram_size));
    VororFx* saved = static_cast<VororFx*>(zeroed(sizeof(VororFx)));
    uint8_t* saved_ram = static_cast<uint8_t*>(zeroed(sfx->ram_size));
    if (colour == nullptr || drawn == nullptr || work == nullptr || work_ram == nullptr || saved == nullptr ||
        saved_ram == nullptr) {
      std::free(colour);
      std::free(drawn);
      std::free(work);
      std::free(work_ram);
      std::free(saved);
      std::free(saved_ram);
      return false;
    }
    sfx->replay_colour = colour;
    sfx->replay_drawn = drawn;
    sfx->replay_work = work;
    sfx->replay_work_ram = work_ram;
    sfx->replay_saved = saved;
    sfx->replay_saved_ram = saved_ram;
  }
  sfx->replay_pbr = setup->pbr & 0x7F;
  sfx->replay_r15 = setup->r15;
  sfx->replay_bound_offset[0] = setup->bound_offset[0];
  sfx->replay_bound_offset[1] = setup->bound_offset[1];
  sfx->replay_margin = setup->margin;
  sfx->replay_rows = setup->rows;
  return true;
}

uint8_t vororfx_widescreen_replay(VororFx* sfx) {
  if (sfx == nullptr || sfx->replay_mode != 1 || sfx->replay_work == nullptr || sfx->replay_width == 0)
    return 0;
  VororFx* work = sfx->replay_work;
  std::memcpy(work, sfx->replay_saved, sizeof(VororFx));
  std::memcpy(sfx->replay_work_ram, sfx->replay_saved_ram, sfx->ram_size);
  work->ram = sfx->replay_work_ram;
  work->replay_armed = 0;
  work->replay_requested = 0;
  work->replay_running = 1;
  work->replay_width = sfx->replay_width;
  work->replay_rows = sfx->replay_rows;
  work->replay_margin = sfx->replay_margin;

  const uint32_t right_at = sfx->replay_bound_offset[1];
  const uint16_t right = word_at(work->ram, work->ram_mask, right_at);
  store_word_at(work->ram, work->ram_mask, right_at, static_cast<uint16_t>(right + 2u * sfx->replay_margin));

  uint32_t steps = 0;
  while ((work->sfr & gsu_sfr_go) != 0 && steps < gsu_replay_step_guard) {
    vororfx_step(work);
    ++steps;
  }
  if ((work->sfr & gsu_sfr_go) != 0) {
    std::fprintf(stderr, "[vororfx] widescreen replay exceeded guard\n");
    return 0;
  }
  return 1;
}
