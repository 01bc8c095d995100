// The S-CPU's view of a VororFX board, where every cartridge address goes
// through the chip, and the verbs through which the cartridge drives it.
#include "coproc/vororfx.h"

namespace {

// The register window: $3000-$32FF of banks $00-$3F and $80-$BF.
inline bool is_register(uint8_t bank, uint16_t addr) { return (bank & 0x40) == 0 && addr >= 0x3000 && addr < 0x3300; }

// Banks $70, $71, $F0 and $F1 hold the chip's RAM.
inline bool is_ram_bank(uint8_t bank) { return (bank & 0x7E) == 0x70; }

inline uint32_t ram_offset(uint8_t bank, uint16_t addr) { return (static_cast<uint32_t>(bank & 1) << 16) + addr; }

// ROM as the S-CPU sees it: 32 KiB pages in the low banks' upper halves,
// whole 64 KiB banks from $40 on; the low banks' lower halves read 0.
uint8_t rom_read(VororFx* sfx, uint8_t bank, uint16_t addr) {
  const uint32_t b = bank & 0x7F;
  if (b < 0x40) {
    if (addr < 0x8000) return 0;
    return vororfx_cpu_read_rom(sfx, b * 0x8000 + (addr & 0x7FFFu), 0);
  }
  return vororfx_cpu_read_rom(sfx, (b - 0x40) * 0x10000 + addr, 0);
}

}  // namespace

uint8_t vororfx_snes_read(VororFx* sfx, uint8_t bank, uint16_t addr) {
  if (is_register(bank, addr)) return vororfx_read_register(sfx, addr);
  if (is_ram_bank(bank)) return vororfx_cpu_read_ram(sfx, ram_offset(bank, addr), 0);
  return rom_read(sfx, bank, addr);
}

void vororfx_snes_write(VororFx* sfx, uint8_t bank, uint16_t addr, uint8_t value) {
  if (is_register(bank, addr))
    vororfx_write_register(sfx, addr, value);
  else if (is_ram_bank(bank))
    vororfx_cpu_write_ram(sfx, ram_offset(bank, addr), value);
}

bool vororfx_irq_line(const VororFx* sfx) { return sfx != nullptr && sfx->irq != 0; }

// ---- the cartridge's verbs ----

namespace {

VororFx* as_vororfx(void* chip) { return static_cast<VororFx*>(chip); }

void* verb_create(uint8_t* rom, uint32_t rom_size, uint8_t* sram, uint32_t sram_size) {
  return vororfx_create(rom, rom_size, sram, sram_size);
}

void verb_reset(void* chip) { vororfx_reset(as_vororfx(chip)); }

uint8_t verb_read(void* chip, uint8_t bank, uint16_t addr) { return vororfx_snes_read(as_vororfx(chip), bank, addr); }

void verb_write(void* chip, uint8_t bank, uint16_t addr, uint8_t value) {
  vororfx_snes_write(as_vororfx(chip), bank, addr, value);
}

void verb_run_until(void* chip, uint64_t now, uint32_t) { vororfx_run_until(as_vororfx(chip), now); }

bool verb_irq_line(const void* chip) { return vororfx_irq_line(static_cast<const VororFx*>(chip)); }

void verb_free(void* chip) { vororfx_destroy(as_vororfx(chip)); }

}  // namespace

const CoprocessorVerbs vororfx_verbs = {
    "VororFX", verb_create, verb_reset, verb_read, verb_write, verb_run_until, verb_irq_line, verb_free,
};
