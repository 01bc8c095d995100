// SA-1 record life cycle, the S-CPU's view of the chip, the run loop and the
// timer, and the verbs through which the cartridge drives it.
#include "coproc/sa1.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "coproc/coprocessor.h"
#include "cpu65816/interp_cpu.h"

namespace {

// Half-open range: end itself is outside.
inline bool in_range(uint16_t a, uint16_t lo, uint16_t end) { return a >= lo && a < end; }

// Offset of the S-CPU's BW-RAM window byte at $6000-$7FFF.
inline uint32_t snes_window_offset(const Sa1* sa1, uint16_t addr) {
  // bmaps picks one of 32 windows of 8 KiB: bmaps 3 with addr $6123 gives offset $6000 + $0123 =
  // $6123.
  return static_cast<uint32_t>(sa1->bmaps) * 0x2000u + (addr & 0x1FFFu);
}

// BW-RAM as the S-CPU reads it: converted characters while type 1 runs.
uint8_t snes_bwram_read(Sa1* sa1, uint32_t offset, uint8_t open_bus) {
  // While type-1 conversion runs, the S-CPU gets converted characters instead of raw BW-RAM bytes.
  if (sa1->cc1_active) return sa1_char_conv1_read(sa1, offset);
  return sa1_bwram_read(sa1, offset, open_bus);
}

// The S-CPU's register reads: only SFR answers.
uint8_t snes_read_register(const Sa1* sa1, uint16_t addr, uint8_t open_bus) {
  // SFR packs the IRQ flag in bit 7, siv in bit 6, the character-conversion flag in bit 5, snv in
  // bit 4 and the message in bits 0-3.
  if (addr != 0x2300) return open_bus;
  return static_cast<uint8_t>((sa1->sfr_irq << 7) | (sa1->scnt_siv << 6) | (sa1->sfr_chdma << 5) |
                              (sa1->scnt_snv << 4) | (sa1->scnt_cmeg & 0x0F));
}

// CCNT: releasing the reset restarts the SA-1 at CRV in bank 0 with its
// I-RAM write enables cleared.
void write_ccnt(Sa1* sa1, uint8_t value) {
  // The restart happens only when the stored reset bit is 1 and the new value has bit 5 clear. It
  // runs before the new bits are stored, so the test sees the old state.
  if (sa1->ccnt_reset && !(value & 0x20)) {
    InterpCpu* cpu = sa1->cpu;
    interp_cpu_reset(cpu);
    cpu->PC = sa1->crv;
    cpu->PB = 0;
    cpu->DB = 0;
    cpu->stopped = 0;
    cpu->waiting = 0;
    sa1->ciwp = 0;
  }
  // Taken before bit 4 can set cfr_nmi, so nmi_edge marks only a change from false to true. Bits 7
  // and 4 can only set their flags; writing 0 there never clears them.
  const bool nmi_before = sa1->cie_nmi && sa1->cfr_nmi;
  sa1->ccnt_reset = (value >> 5) & 1;
  sa1->ccnt_smeg = value & 0x0F;
  sa1->ccnt_nmi = (value >> 4) & 1;
  sa1->ccnt_wait = (value >> 6) & 1;
  sa1->ccnt_irq = (value >> 7) & 1;
  if (value & 0x80) sa1->cfr_irq = 1;
  if (value & 0x10) sa1->cfr_nmi = 1;
  if (!nmi_before && sa1->cie_nmi && sa1->cfr_nmi) sa1->nmi_edge = 1;
}

inline void set_low(uint16_t* word, uint8_t value) {
  *word = static_cast<uint16_t>((*word & 0xFF00) | value);
}
inline void set_high(uint16_t* word, uint8_t value) {
  *word = static_cast<uint16_t>((*word & 0x00FF) | (value << 8));
}

}  // namespace

// ---- life cycle ----

Sa1* sa1_create(uint8_t* rom, uint32_t rom_size, uint8_t* bwram, uint32_t bwram_size) {
  // calloc zeroes the whole record, including the fields before ccnt_irq that sa1_reset leaves
  // alone.
  Sa1* sa1 = static_cast<Sa1*>(std::calloc(1, sizeof(Sa1)));
  if (sa1 == nullptr) return nullptr;
  sa1->rom = rom;
  sa1->rom_size = rom_size;
  sa1->bwram = bwram;
  sa1->bwram_size = bwram_size;
  sa1->cpu = interp_cpu_create(sa1, sa1_cpu_read, sa1_cpu_write);
  if (sa1->cpu == nullptr) {
    std::free(sa1);
    return nullptr;
  }
  interp_cpu_set_brk_noop(sa1->cpu, 0);
  sa1_reset(sa1);
  return sa1;
}

void sa1_destroy(Sa1* sa1) {
  if (sa1 == nullptr) return;
  coprocessor_free(sa1->cpu);
  std::free(sa1);
}

void sa1_reset(Sa1* sa1) {
  if (sa1 == nullptr) return;
  // Every register, flag and counter after the processor pointer starts at 0.
  constexpr size_t first = offsetof(Sa1, ccnt_irq);
  // This relies on field order: rom, the sizes, bwram, iram and cpu lie before ccnt_irq and keep
  // their values. A field that must survive a reset has to be declared before ccnt_irq.
  std::memset(reinterpret_cast<unsigned char*>(sa1) + first, 0, sizeof(Sa1) - first);
  std::memset(sa1->iram, 0, sizeof sa1->iram);
  interp_cpu_reset(sa1->cpu);
  interp_cpu_set_brk_noop(sa1->cpu, 0);
  // The SA-1 stays held in reset until the S-CPU writes CCNT with bit 5 clear.
  sa1->ccnt_reset = 1;
  for (uint8_t i = 0; i < 4; ++i) sa1->mmc_bank[i] = i;
  // The protected bound starts at its largest, 256 << 15 bytes, so writes are dropped until SBWE
  // or CBWE is set.
  sa1->bwpa = 15;
  sa1->vbd_length = 16;
  sa1->last_data = 0xFF;
}

void sa1_note_snes_address(Sa1* sa1, uint32_t address) {
  if (sa1 == nullptr) return;
  sa1->snes_address = address & 0xFFFFFF;
}

// ---- the S-CPU's side ----

void sa1_snes_write_register(Sa1* sa1, uint16_t addr, uint8_t value) {
  switch (addr) {
    case 0x2200:
      write_ccnt(sa1, value);
      return;
    case 0x2201:
      sa1->sie_irq = (value >> 7) & 1;
      sa1->sie_chdma = (value >> 5) & 1;
      return;
    case 0x2202:
      // A 1 bit clears its flag; 0 bits leave the flags as they are.
      if (value & 0x20) sa1->sfr_chdma = 0;
      if (value & 0x80) sa1->sfr_irq = 0;
      return;
    case 0x2203: set_low(&sa1->crv, value); return;
    case 0x2204: set_high(&sa1->crv, value); return;
    case 0x2205: set_low(&sa1->cnv, value); return;
    case 0x2206: set_high(&sa1->cnv, value); return;
    case 0x2207: set_low(&sa1->civ, value); return;
    case 0x2208: set_high(&sa1->civ, value); return;
    case 0x2220:
    case 0x2221:
    case 0x2222:
    case 0x2223:
      // $2220-$2223 are index 0-3 (CXB to FXB): bit 7 goes to mmc_mapped, bits 0-2 to the bank.
      sa1->mmc_mapped[addr - 0x2220] = (value >> 7) & 1;
      sa1->mmc_bank[addr - 0x2220] = value & 7;
      return;
    case 0x2224: sa1->bmaps = value & 0x1F; return;
    case 0x2226: sa1->sbwe = (value >> 7) & 1; return;
    case 0x2228: sa1->bwpa = value & 0x0F; return;
    case 0x2229: sa1->siwp = value; return;
    default:
      if (addr >= 0x2231 && addr <= 0x2237) sa1_write_dma_register(sa1, addr, value);
      return;
  }
}

uint8_t sa1_snes_read(Sa1* sa1, uint8_t bank, uint16_t addr, uint8_t open_bus) {
  if (sa1 == nullptr) return open_bus;
  // last_data first takes the open-bus value, then the byte actually returned.
  sa1->last_data = open_bus;
  uint8_t value;
  // Banks $00-$3F and $80-$BF.
  if ((bank & 0x7F) < 0x40) {
    if (in_range(addr, 0x2200, 0x2400)) {
      value = snes_read_register(sa1, addr, open_bus);
    } else if (in_range(addr, 0x3000, 0x3800)) {
      value = sa1->iram[addr & 0x7FF];
    } else if (in_range(addr, 0x6000, 0x8000)) {
      value = snes_bwram_read(sa1, snes_window_offset(sa1, addr), open_bus);
    } else {
      value = sa1_rom_read(sa1, bank, addr, open_bus);
    }
  } else if (bank >= 0x40 && bank < 0x50) {
    // Banks $40-$4F give a 1 MiB offset range that sa1_bwram_read wraps at the BW-RAM size: bank
    // $41, addr $0010 gives offset $10010.
    value = snes_bwram_read(sa1, (static_cast<uint32_t>(bank & 0x0F) << 16) | addr, open_bus);
  } else {
    value = sa1_rom_read(sa1, bank, addr, open_bus);
  }
  sa1->last_data = value;
  return value;
}

void sa1_snes_write(Sa1* sa1, uint8_t bank, uint16_t addr, uint8_t value) {
  if (sa1 == nullptr) return;
  // Writes to ROM, to banks $50 and above and to the unhandled system-bank areas are dropped.
  sa1->last_data = value;
  if ((bank & 0x7F) < 0x40) {
    if (in_range(addr, 0x2200, 0x2400)) {
      sa1_snes_write_register(sa1, addr, value);
    } else if (in_range(addr, 0x3000, 0x3800)) {
      // The 256-byte block picks the siwp bit: $3345 lies in block 3 and needs bit 3 set.
      if ((sa1->siwp >> ((addr >> 8) & 7)) & 1) sa1->iram[addr & 0x7FF] = value;
    } else if (in_range(addr, 0x6000, 0x8000)) {
      sa1_bwram_write(sa1, snes_window_offset(sa1, addr), value);
    }
  } else if (bank >= 0x40 && bank < 0x50) {
    sa1_bwram_write(sa1, (static_cast<uint32_t>(bank & 0x0F) << 16) | addr, value);
  }
}

uint8_t* sa1_host_pointer(Sa1* sa1, uint8_t bank, uint16_t addr) {
  if (sa1 == nullptr) return nullptr;
  if ((bank & 0x7F) < 0x40) {
    if (in_range(addr, 0x3000, 0x3800)) return &sa1->iram[addr & 0x7FF];
    // Unlike sa1_snes_read, this pointer ignores cc1_active and points at raw BW-RAM.
    if (in_range(addr, 0x6000, 0x8000)) return sa1_bwram_pointer(sa1, snes_window_offset(sa1, addr));
  } else if (bank >= 0x40 && bank < 0x50) {
    // A board without BW-RAM has nothing here: null rather than a division by 0.
    return sa1_bwram_pointer(sa1, (static_cast<uint32_t>(bank - 0x40) << 16) | addr);
  }
  // A substituted vector byte comes from SNV or SIV, not from ROM, so there is no host byte to
  // point at.
  if (sa1_snes_vector_substituted(sa1, bank, addr)) return nullptr;
  uint32_t offset;
  if (!sa1_rom_offset(sa1, bank, addr, &offset)) return nullptr;
  return sa1->rom + offset;
}

bool sa1_irq_line(const Sa1* sa1) {
  if (sa1 == nullptr) return false;
  return (sa1->sie_irq && sa1->sfr_irq) || (sa1->sie_chdma && sa1->sfr_chdma);
}

// ---- timer ----

void sa1_timer_tick(Sa1* sa1, uint64_t n) {
  // timer_h counts master cycles while hcnt counts in units of 4: hcnt 100 matches at timer_h 400.
  const uint32_t h_match = static_cast<uint32_t>(sa1->hcnt) * 4u;
  for (uint64_t i = 0; i < n; ++i) {
    sa1->timer_h += 1;
    // Normal mode has 1364 cycles a line and 262 lines; linear mode has 2048 cycles a line and a
    // 9-bit line counter.
    if (!sa1->tmc_linear) {
      if (sa1->timer_h >= 1364) {
        sa1->timer_h = 0;
        sa1->timer_v += 1;
        if (sa1->timer_v >= 262) sa1->timer_v = 0;
      }
    } else if (sa1->timer_h >= 2048) {
      sa1->timer_h = 0;
      sa1->timer_v = static_cast<uint16_t>((sa1->timer_v + 1) & 0x1FF);
    }
    bool match;
    if (sa1->tmc_hen && sa1->tmc_ven) {
      match = sa1->timer_h == h_match && sa1->timer_v == sa1->vcnt;
    } else if (sa1->tmc_hen) {
      match = sa1->timer_h == h_match;
    } else if (sa1->tmc_ven) {
      // With only V enabled, the match comes at the start of line vcnt.
      match = sa1->timer_h == 0 && sa1->timer_v == sa1->vcnt;
    } else {
      match = false;
    }
    // The flag is only ever set here; the SA-1 itself has to clear it.
    if (match) sa1->cfr_timer = 1;
  }
}

// ---- run loop ----

void sa1_run_until(Sa1* sa1, uint64_t time) {
  if (sa1 == nullptr) return;
  // The S-CPU's interpreter reports the pc of its own step through this
  // process-wide value; the SA-1's steps must not leave theirs behind.
  const uint32_t snes_pc = interp_last_pc;
  InterpCpu* cpu = sa1->cpu;
  while (sa1->clock < time) {
    if (sa1->ccnt_reset || sa1->ccnt_wait) {
      // Idle, 2 master cycles a pass; nothing can end it inside this call,
      // so all passes up to `time` are taken at once.
      const uint64_t idle = (time - sa1->clock + 1) & ~uint64_t{1};
      sa1->clock += idle;
      sa1_timer_tick(sa1, idle);
      break;
    }
    // vector_mode tells the memory reads of this step which vector replaces the ROM's.
    sa1->vector_mode = 0;
    // An NMI edge wins the step; irq_wanted is left untouched while it is taken.
    if (sa1->nmi_edge) {
      sa1->nmi_edge = 0;
      sa1->vector_mode = 1;
      cpu->nmi_wanted = 1;
    } else {
      const bool irq = (sa1->cie_timer && sa1->cfr_timer) || (sa1->cie_dma && sa1->cfr_dma) ||
                       (sa1->cie_irq && sa1->cfr_irq);
      cpu->irq_wanted = irq ? 1 : 0;
      if (irq) sa1->vector_mode = 2;
    }
    sa1->wait_cycles = 0;
    uint32_t c = interp_cpu_step(cpu);
    // Counting at least 1 cycle keeps the clock moving, so the loop always ends.
    if (c < 1) c = 1;
    // 3 cycles plus 2 wait cycles give 2 * 5 = 10 master cycles.
    const uint64_t t = 2 * (static_cast<uint64_t>(c) + sa1->wait_cycles);
    sa1->clock += t;
    sa1_timer_tick(sa1, t);
    sa1->steps += 1;
    sa1->vector_mode = 0;
  }
  interp_last_pc = snes_pc;
}

// ---- the cartridge's verbs ----

namespace {

Sa1* as_sa1(void* chip) { return static_cast<Sa1*>(chip); }

void* verb_create(uint8_t* rom, uint32_t rom_size, uint8_t* sram, uint32_t sram_size) {
  return sa1_create(rom, rom_size, sram, sram_size);
}

void verb_reset(void* chip) { sa1_reset(as_sa1(chip)); }

// Every address of the board; what nothing answers reads open bus $FF.
uint8_t verb_read(void* chip, uint8_t bank, uint16_t addr) { return sa1_snes_read(as_sa1(chip), bank, addr, 0xFF); }

void verb_write(void* chip, uint8_t bank, uint16_t addr, uint8_t value) {
  sa1_snes_write(as_sa1(chip), bank, addr, value);
}

// The address is noted first, so the bus-conflict waits during this run see the S-CPU's latest
// access.
void verb_run_until(void* chip, uint64_t now, uint32_t bus_address) {
  sa1_note_snes_address(as_sa1(chip), bus_address);
  sa1_run_until(as_sa1(chip), now);
}

bool verb_irq_line(const void* chip) { return sa1_irq_line(static_cast<const Sa1*>(chip)); }

void verb_free(void* chip) { sa1_destroy(as_sa1(chip)); }

}  // namespace

// Positional initialisation: the entries must follow the order of the fields of CoprocessorVerbs.
const CoprocessorVerbs sa1_verbs = {
    "SA-1", verb_create, verb_reset, verb_read, verb_write, verb_run_until, verb_irq_line, verb_free,
};
