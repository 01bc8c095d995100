// VororFX (GSU) record, clocking, instruction fetch through the cache, the chip's bus and the S-CPU's window.
#include "coproc/vororfx.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// The sizes are expected to be powers of two, so size - 1 masks any address into range. For
// example, 0x20000 gives 0x1FFFF. A size of 0 gives mask 0.
uint32_t mask_of(uint32_t size) { return size != 0 ? size - 1 : 0; }

// Master cycles of a ROM or RAM byte, and of a byte from a valid cache line.
inline uint32_t memory_cost(const VororFx* sfx) { return sfx->clsr ? 5 : 6; }
inline uint32_t cache_cost(const VororFx* sfx) { return sfx->clsr ? 1 : 2; }

// What the S-CPU reads from ROM while GO and RON are set: the native NMI
// vector at $FFEA points at $0108 and the IRQ vector at $FFEE at $010C.
constexpr uint8_t kRonPattern[16] = {0x00, 0x01, 0x00, 0x01, 0x04, 0x01, 0x00, 0x01,
                                     0x00, 0x01, 0x08, 0x01, 0x00, 0x01, 0x0C, 0x01};

// Only the valid flags are cleared and the cached bytes stay as they are. The next fetch of each
// line refills it from the bus.
inline void invalidate_cache(VororFx* sfx) { std::memset(sfx->cache_valid, 0, sizeof sfx->cache_valid); }

// The R flag stays set until vororfx_tick runs this countdown to 0 and stores the byte at
// ROMBR:R14 in rom_buffer. A new start restarts the countdown, so a read that is already pending
// is replaced rather than queued.
inline void start_rom_buffer_read(VororFx* sfx) {
  sfx->sfr |= gsu_sfr_r;
  sfx->rom_countdown = memory_cost(sfx);
}

// Uses the same word layout as the instruction set's loads: the low byte is at offset and the high
// byte at offset ^ 1, both masked into RAM. For example, offset $0101 reads the low byte from
// $0101 and the high byte from $0100. No cycles are spent and a pending RAM write is not waited
// for.
inline uint16_t read_word_at(const VororFx* sfx, uint32_t offset) {
  const uint8_t lo = sfx->ram[offset & sfx->ram_mask];
  const uint8_t hi = sfx->ram[(offset ^ 1) & sfx->ram_mask];
  return static_cast<uint16_t>(lo | (hi << 8));
}

// A write of R15's high byte with the replay on: when the start matches the
// configured one and the program's bounds leave room for the margins, the
// record and RAM are copied and the capture is armed.
void check_replay_capture(VororFx* sfx) {
  if (sfx->replay_mode != 1 || sfx->replay_saved == nullptr || sfx->replay_saved_ram == nullptr ||
      sfx->ram == nullptr)
    return;
  // R15 has just had its high byte written, so it holds the full start address. Only a start at
  // the configured PBR and R15 can arm a capture.
  if (sfx->pbr != sfx->replay_pbr || sfx->regs[15].value != sfx->replay_r15) return;
  const uint16_t left = read_word_at(sfx, sfx->replay_bound_offset[0]);
  const uint16_t right = read_word_at(sfx, sfx->replay_bound_offset[1]);
  // For example, a right bound of $00FF with margin 95 gives 255 + 190 + 1 = 446, exactly
  // gsu_replay_max_width. A larger bound or margin skips the capture.
  const uint32_t width = uint32_t{right} + 2u * sfx->replay_margin + 1u;
  if (left > right || width > gsu_replay_max_width) return;
  sfx->replay_width = static_cast<uint16_t>(width);
  // The whole record is copied, pointer fields included, and then all of RAM, as the chip stands
  // just after GO was set by the S-CPU.
  std::memcpy(sfx->replay_saved, sfx, sizeof(VororFx));
  std::memcpy(sfx->replay_saved_ram, sfx->ram, sfx->ram_size);
  // STOP sees this flag and turns it into replay_requested, which vororfx_run_until acts on
  // between instructions.
  sfx->replay_armed = 1;
}

}  // namespace

VororFx* vororfx_create(uint8_t* rom, uint32_t rom_size, uint8_t* ram, uint32_t ram_size) {
  // calloc leaves every field zero, including the replay pointers and replay_mode, so the replay
  // stays off until it is configured.
  VororFx* sfx = static_cast<VororFx*>(std::calloc(1, sizeof(VororFx)));
  if (sfx == nullptr) return nullptr;
  sfx->rom = rom;
  sfx->rom_size = rom_size;
  sfx->rom_mask = mask_of(rom_size);
  sfx->ram = ram;
  sfx->ram_size = ram_size;
  sfx->ram_mask = mask_of(ram_size);
  // A null memory gets size and mask 0. vororfx_bus_read checks the pointer and reads 0.
  if (sfx->rom == nullptr) sfx->rom_size = sfx->rom_mask = 0;
  if (sfx->ram == nullptr) sfx->ram_size = sfx->ram_mask = 0;
  vororfx_reset(sfx);
  return sfx;
}

void vororfx_destroy(VororFx* sfx) {
  if (sfx == nullptr) return;
  std::free(sfx->replay_colour);
  std::free(sfx->replay_drawn);
  std::free(sfx->replay_work);
  std::free(sfx->replay_work_ram);
  std::free(sfx->replay_saved);
  std::free(sfx->replay_saved_ram);
  std::free(sfx);
}

void vororfx_reset(VororFx* sfx) {
  if (sfx == nullptr) return;
  // The processor state lies between the memory views and the replay state.
  constexpr size_t first = offsetof(VororFx, regs);
  constexpr size_t last = offsetof(VororFx, replay_mode);
  // This relies on the field order in VororFx: everything from regs up to, but not including,
  // replay_mode is cleared. Moving a field across either boundary changes what a reset keeps.
  std::memset(reinterpret_cast<char*>(sfx) + first, 0, last - first);
  // A key of $FFFF matches no row, so both plot caches start empty.
  sfx->primary.key = 0xFFFF;
  sfx->secondary.key = 0xFFFF;
  sfx->vcr = 4;
  // The first step after GO executes this NOP while it fetches the real first byte at R15.
  sfx->pipeline = gsu_nop_opcode;
}

void vororfx_run_until(VororFx* sfx, uint64_t time) {
  if (sfx == nullptr) return;
  // The clock went backwards: the code resynchronises without running and drops any leftover
  // budget.
  if (time < sfx->last_time) {
    sfx->last_time = time;
    sfx->budget = 0;
    return;
  }
  // The budget is signed because an instruction can overspend past 0. The debt carries into the
  // next call.
  sfx->budget += static_cast<int64_t>(time - sfx->last_time);
  sfx->last_time = time;
  // Stepping continues while at least one 6-cycle idle step is affordable, and for at most
  // gsu_steps_per_run steps. Whatever is left stays in the budget.
  for (uint32_t steps = 0; sfx->budget >= 6 && steps < gsu_steps_per_run; ++steps) {
    if ((sfx->sfr & gsu_sfr_go) == 0) {
      // A stopped chip stays stopped within one call: its idle steps of 6
      // cycles each are spent in one go (the countdowns end the same way).
      const uint64_t idle = static_cast<uint64_t>(sfx->budget / 6);
      // For example, a budget of 20 at steps 0 gives idle 3: 18 cycles are ticked, the budget
      // becomes 2, and steps advances by 3 counting the loop's own increment.
      const uint32_t n = static_cast<uint32_t>(idle < gsu_steps_per_run - steps ? idle : gsu_steps_per_run - steps);
      vororfx_tick(sfx, 6 * n);
      steps += n - 1;
      continue;
    }
    vororfx_step(sfx);
    // STOP requested the replay during this step. The output buffers are cleared before the
    // working copy draws into them.
    if (sfx->replay_requested) {
      sfx->replay_requested = 0;
      if (sfx->replay_colour != nullptr) std::memset(sfx->replay_colour, 0, gsu_replay_buffer_size);
      if (sfx->replay_drawn != nullptr) std::memset(sfx->replay_drawn, 0, gsu_replay_buffer_size);
      sfx->replay_result = vororfx_widescreen_replay(sfx);
    }
  }
}

void vororfx_step(VororFx* sfx) {
  if ((sfx->sfr & gsu_sfr_go) == 0) {
    vororfx_tick(sfx, 6);
    return;
  }
  sfx->step_count += 1;
  // The trace is a ring of 256 entries indexed by the low 8 bits of the step count, so older
  // entries are overwritten.
  GsuTraceEntry& entry = sfx->trace[sfx->step_count & 255];
  entry.step = sfx->step_count;
  entry.r15 = sfx->regs[15].value;
  entry.sfr = sfx->sfr;
  entry.pbr = sfx->pbr;
  entry.opcode = sfx->pipeline;

  // The byte prefetched by the previous step runs now, and the byte at R15 becomes the next one.
  // Even after a jump, the byte already in the pipeline still runs next.
  const uint8_t opcode = sfx->pipeline;
  sfx->pipeline = vororfx_fetch(sfx, sfx->regs[15].value);
  // The flag is cleared before execution so that only a write by this instruction counts as a
  // jump. Operand fetches advance R15 without setting the flag.
  sfx->regs[15].written = 0;
  vororfx_execute(sfx, opcode);

  // An instruction that writes R14 starts its ROM buffer read only after it finishes. The
  // countdown then runs during the following fetches.
  if (sfx->regs[14].written) {
    sfx->regs[14].written = 0;
    start_rom_buffer_read(sfx);
  }
  // With no jump, R15 advances past the prefetched byte. For example, $8001 becomes $8002.
  if (!sfx->regs[15].written) sfx->regs[15].value = static_cast<uint16_t>(sfx->regs[15].value + 1);
  sfx->regs[15].written = 0;
}

void vororfx_tick(VororFx* sfx, uint32_t n) {
  if (sfx->rom_countdown != 0) {
    // The countdown is clamped at 0, so an n larger than what is left completes the access and the
    // surplus is not carried.
    sfx->rom_countdown -= n < sfx->rom_countdown ? n : sfx->rom_countdown;
    if (sfx->rom_countdown == 0) {
      sfx->sfr &= static_cast<uint16_t>(~gsu_sfr_r);
      // The address uses ROMBR and R14 as they stand when the read completes, not when it started.
      sfx->rom_buffer = vororfx_bus_read(sfx, (uint32_t{sfx->rombr} << 16) | sfx->regs[14].value);
    }
  }
  if (sfx->ram_countdown != 0) {
    sfx->ram_countdown -= n < sfx->ram_countdown ? n : sfx->ram_countdown;
    if (sfx->ram_countdown == 0) {
      // For example, RAMBR 1 and address $1234 give $711234; shifted right by 17 this is $38,
      // which equals $70 >> 1. Only banks $70 and $71 pass the check.
      const uint32_t address = ((uint32_t{sfx->rambr} + 0x70u) << 16) + sfx->ram_write_address;
      if ((address >> 17) == (0x70 >> 1) && sfx->ram != nullptr)
        sfx->ram[address & sfx->ram_mask] = sfx->ram_write_value;
    }
  }
  // The budget falls by the full n, even when the countdowns needed fewer cycles.
  sfx->budget -= n;
}

uint8_t vororfx_bus_read(VororFx* sfx, uint32_t address) {
  const uint32_t bank = (address >> 16) & 0xFF;
  if (bank < 0x40) {
    if (sfx->rom == nullptr) return 0;
    // Banks $00-$3F give 32 KiB each: the bank number times $8000 plus the low 15 bits. Both
    // halves of a bank reach the same page, so $01:8123 and $01:0123 both read ROM offset $8123.
    return sfx->rom[(((address >> 1) & 0x1F8000u) | (address & 0x7FFFu)) & sfx->rom_mask];
  }
  if (bank < 0x60) {
    if (sfx->rom == nullptr) return 0;
    // Banks $40-$5F are whole 64 KiB banks. For a 2 MiB ROM (mask $1FFFFF), $40:1234 reads offset
    // $001234.
    return sfx->rom[address & sfx->rom_mask];
  }
  if (bank == 0x70 || bank == 0x71) {
    if (sfx->ram == nullptr) return 0;
    return sfx->ram[address & sfx->ram_mask];
  }
  return 0;
}

uint8_t vororfx_fetch(VororFx* sfx, uint16_t pc) {
  // The subtraction wraps at 16 bits, so a pc below CBR gives a large offset and bypasses the
  // cache.
  const uint16_t offset = static_cast<uint16_t>(pc - sfx->cbr);
  if (offset < 512) {
    const uint32_t line = offset >> 4;
    if (!sfx->cache_valid[line]) {
      // CBR is a multiple of 16, so this equals pc & $FFF0. Each byte's cycles are ticked before
      // it is read, so pending countdowns can complete during the fill.
      const uint16_t from = static_cast<uint16_t>(((offset & 0xFFF0u) + sfx->cbr) & 0xFFF0u);
      const uint32_t bank = uint32_t{sfx->pbr} << 16;
      uint8_t* dst = sfx->cache + (offset & 0xFFF0u);
      for (uint32_t i = 0; i < 16; ++i) {
        vororfx_tick(sfx, memory_cost(sfx));
        dst[i] = vororfx_bus_read(sfx, bank | static_cast<uint16_t>(from + i));
      }
      sfx->cache_valid[line] = 1;
    } else {
      vororfx_tick(sfx, cache_cost(sfx));
    }
    return sfx->cache[offset];
  }
  // Outside the cache, a fetch from a ROM bank first lets a pending ROM buffer read finish, and a
  // fetch from any other bank lets a pending RAM write land. Only then is the memory cost spent.
  if (sfx->pbr <= 0x5F) {
    if (sfx->rom_countdown != 0) vororfx_tick(sfx, sfx->rom_countdown);
  } else if (sfx->ram_countdown != 0) {
    vororfx_tick(sfx, sfx->ram_countdown);
  }
  vororfx_tick(sfx, memory_cost(sfx));
  return vororfx_bus_read(sfx, (uint32_t{sfx->pbr} << 16) | pc);
}

uint8_t vororfx_read_register(VororFx* sfx, uint16_t addr) {
  if (sfx == nullptr) return 0;
  // The address is folded into $3000-$33FF. Because the cache index is masked by $1FF, $3300-$33FF
  // mirror the start of the cache; for example, $3305 reads cache byte $005.
  const uint16_t a = static_cast<uint16_t>((addr & 0x3FF) | 0x3000);
  if (a >= 0x3100) return sfx->cache[(a - 0x3100) & 0x1FF];
  if (a < 0x3020) {
    // $3000-$301F hold two bytes per register, the even address low and the odd address high. For
    // example, $301F is R15's high byte.
    const uint16_t value = sfx->regs[(a >> 1) & 15].value;
    return static_cast<uint8_t>((a & 1) ? value >> 8 : value);
  }
  switch (a) {
    case 0x3030:
      return static_cast<uint8_t>(sfx->sfr);
    // Reading SFR's high byte acknowledges the interrupt: the IRQ bit is cleared and the line to
    // the S-CPU is lowered.
    case 0x3031: {
      const uint8_t high = static_cast<uint8_t>(sfx->sfr >> 8);
      sfx->sfr &= static_cast<uint16_t>(~gsu_sfr_irq);
      sfx->irq = 0;
      return high;
    }
    case 0x3034:
      return sfx->pbr;
    case 0x3036:
      return sfx->rombr;
    case 0x303B:
      return sfx->vcr;
    case 0x303C:
      return sfx->rambr;
    case 0x303E:
      return static_cast<uint8_t>(sfx->cbr);
    case 0x303F:
      return static_cast<uint8_t>(sfx->cbr >> 8);
    default:
      return 0;
  }
}

void vororfx_write_register(VororFx* sfx, uint16_t addr, uint8_t value) {
  if (sfx == nullptr) return;
  const uint16_t a = static_cast<uint16_t>((addr & 0x3FF) | 0x3000);
  if (a >= 0x3100) {
    const uint32_t index = (a - 0x3100u) & 0x1FFu;
    sfx->cache[index] = value;
    if ((index & 15) == 15) sfx->cache_valid[index >> 4] = 1;
    return;
  }
  if (a < 0x3020) {
    const uint32_t n = (a >> 1) & 15;
    GsuRegister& r = sfx->regs[n];
    r.value = (a & 1) ? static_cast<uint16_t>((r.value & 0x00FF) | (value << 8))
                      : static_cast<uint16_t>((r.value & 0xFF00) | value);
    r.written = 1;
    // A write to R14 starts the ROM buffer read immediately, not after an instruction.
    if (n == 14) start_rom_buffer_read(sfx);
    // Writing R15's high byte sets GO, so the S-CPU writes the low byte first and the chip starts
    // at the full address.
    if (a == 0x301F) {
      sfx->sfr |= gsu_sfr_go;
      check_replay_capture(sfx);
    }
    return;
  }
  switch (a) {
    case 0x3030: {
      const bool was_running = (sfx->sfr & gsu_sfr_go) != 0;
      sfx->sfr = static_cast<uint16_t>((sfx->sfr & 0xFF00) | value);
      // Clearing GO on a running chip resets CBR to 0 and invalidates the cache. Setting GO
      // through this register starts the chip without the replay capture check.
      if (was_running && (value & gsu_sfr_go) == 0) {
        sfx->cbr = 0;
        invalidate_cache(sfx);
      }
      return;
    }
    case 0x3031:
      // The whole high byte is replaced, including ALT, B and IRQ, but the irq field behind the
      // interrupt line is left unchanged.
      sfx->sfr = static_cast<uint16_t>((sfx->sfr & 0x00FF) | (value << 8));
      return;
    case 0x3033:
      sfx->bramr = value & 1;
      return;
    case 0x3034:
      // The cache is indexed only by offset from CBR, so its lines would still hold bytes of the
      // old bank. A PBR change therefore invalidates them.
      sfx->pbr = value & 0x7F;
      invalidate_cache(sfx);
      return;
    case 0x3037:
      sfx->cfgr = value & 0xA0;
      return;
    case 0x3038:
      sfx->scbr = value;
      return;
    case 0x3039:
      sfx->clsr = value & 1;
      return;
    case 0x303A:
      sfx->scmr = value & 0x3F;
      return;
    default:
      return;
  }
}

uint8_t vororfx_cpu_read_ram(VororFx* sfx, uint32_t offset, uint8_t default_value) {
  if (sfx == nullptr || sfx->ram == nullptr) return default_value;
  // While GO is set, SCMR bit 3 (RAN) hides RAM from the S-CPU's reads.
  if ((sfx->sfr & gsu_sfr_go) && (sfx->scmr & 0x08)) return default_value;
  return sfx->ram[offset & sfx->ram_mask];
}

void vororfx_cpu_write_ram(VororFx* sfx, uint32_t offset, uint8_t value) {
  if (sfx == nullptr || sfx->ram == nullptr) return;
  // Writes are gated neither by GO nor by RAN.
  sfx->ram[offset & sfx->ram_mask] = value;
}

bool vororfx_owns_rom(const VororFx* sfx) {
  return sfx != nullptr && (sfx->sfr & gsu_sfr_go) != 0 && (sfx->scmr & 0x10) != 0;
}

uint8_t vororfx_cpu_read_rom(VororFx* sfx, uint32_t offset, uint8_t default_value) {
  (void)default_value;
  if (sfx == nullptr) return 0;
  // offset & 15 picks one of the pattern's 16 bytes, so the pattern repeats every 16 bytes of ROM.
  if (vororfx_owns_rom(sfx)) return kRonPattern[offset & 15];
  if (sfx->rom == nullptr) return 0;
  return sfx->rom[offset & sfx->rom_mask];
}
