// DMA controller: register file, general DMA steps and the HDMA line step.
#include "core/dma.h"

#include <cstdio>
#include <cstdlib>

#include "core/bus.h"
#include "core/cart.h"
#include "core/cpu_state.h"
#include "core/snes.h"
#include "ppu/ppu.h"

const uint8_t dma_pattern[8][4] = {
    {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
    {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
};

const uint8_t hdma_bytes_per_line[8] = {1, 2, 2, 4, 4, 4, 2, 4};

DmaVramObserver dma_vram_observer = nullptr;

namespace {

constexpr uint32_t kWramSize = 0x20000;

DmaChannel& channel_of(Dma* d, uint16_t addr) { return d->channels[(addr >> 4) & 7]; }

uint8_t dmap_value(const DmaChannel& ch) {
  return static_cast<uint8_t>((ch.b_to_a ? 0x80 : 0) | (ch.indirect ? 0x40 : 0) | (ch.dmap_bit5 ? 0x20 : 0) |
                              (ch.decrement ? 0x10 : 0) | (ch.fixed ? 0x08 : 0) | (ch.mode & 7));
}

// The A-bus side of a transfer cannot reach the B-bus registers
// ($2100-$21FF) or the DMA controller's own registers (the channels at
// $4300-$437F and the enables MDMAEN $420B and HDMAEN $420C) of banks
// $00-$3F and $80-$BF: on the console nothing answers there. Besides, a
// transfer that rewrote its own size register, or that selected channels
// again through MDMAEN (two channels writing $420B re-arm each other), would
// never end.
bool a_bus_blocked(uint8_t bank, uint16_t addr) {
  if (bank & 0x40) return false;
  return (addr & 0xFF00) == 0x2100 || (addr >= 0x4300 && addr < 0x4380) ||
         static_cast<uint16_t>(addr - 0x420B) < 2;
}

// A LoROM cartridge cannot show ROM below $8000 of banks $80-$BF, so a DMA
// source there is almost certainly a wrong address; say so once.
void source_warning(Dma* d, const DmaChannel& ch) {
  if (ch.b_to_a || bus_state.bus_warning_once) return;
  const Cart* cart = d->owner->cart;
  if (cart == nullptr || (cart->type != cart_type_lorom && cart->type != cart_type_dsp1_lorom)) return;
  if ((ch.a_bank & 0x80) == 0 || ch.a_addr >= 0x8000) return;
  std::printf("Warning! DMA from addr 0x%x\n", static_cast<unsigned>(ch.a_bank) * 0x10000u + ch.a_addr);
  bus_state.bus_warning_once = 1;
}

}  // namespace

Dma* dma_create(Snes* owner) {
  Dma* d = static_cast<Dma*>(std::calloc(1, sizeof(Dma)));
  if (d != nullptr) d->owner = owner;
  return d;
}

void dma_controller_reset(Dma* d) {
  for (DmaChannel& ch : d->channels) {
    ch.b_addr = 0xFF;
    ch.a_bank = 0xFF;
    ch.ind_bank = 0xFF;
    ch.line_counter = 0xFF;
    ch.spare = 0xFF;
    ch.a_addr = 0xFFFF;
    ch.size = 0xFFFF;
    ch.table_addr = 0xFFFF;
    ch.mode = 7;
    ch.fixed = 1;
    ch.decrement = 1;
    ch.dmap_bit5 = 1;
    ch.indirect = 1;
    ch.b_to_a = 1;
    ch.dma_active = 0;
    ch.hdma_active = 0;
    ch.pattern_index = 0;
  }
  d->timer = 0;
  d->busy = 0;
}

uint8_t dma_read_register(Dma* d, uint16_t addr) {
  const DmaChannel& ch = channel_of(d, addr);
  switch (addr & 0xF) {
    case 0x0:
      return dmap_value(ch);
    case 0x1:
      return ch.b_addr;
    case 0x2:
      return static_cast<uint8_t>(ch.a_addr);
    case 0x3:
      return static_cast<uint8_t>(ch.a_addr >> 8);
    case 0x4:
      return ch.a_bank;
    case 0x5:
      return static_cast<uint8_t>(ch.size);
    case 0x6:
      return static_cast<uint8_t>(ch.size >> 8);
    case 0x7:
      return ch.ind_bank;
    case 0x8:
      return static_cast<uint8_t>(ch.table_addr);
    case 0x9:
      return static_cast<uint8_t>(ch.table_addr >> 8);
    case 0xA:
      return ch.line_counter;
    case 0xB:
    case 0xF:
      return ch.spare;
    default:
      return 0;
  }
}

void dma_write_register(Dma* d, uint16_t addr, uint8_t value) {
  DmaChannel& ch = channel_of(d, addr);
  switch (addr & 0xF) {
    case 0x0:
      ch.mode = value & 7;
      ch.fixed = (value >> 3) & 1;
      ch.decrement = (value >> 4) & 1;
      ch.dmap_bit5 = (value >> 5) & 1;
      ch.indirect = (value >> 6) & 1;
      ch.b_to_a = (value >> 7) & 1;
      break;
    case 0x1:
      ch.b_addr = value;
      break;
    case 0x2:
      ch.a_addr = static_cast<uint16_t>((ch.a_addr & 0xFF00) | value);
      break;
    case 0x3:
      ch.a_addr = static_cast<uint16_t>((ch.a_addr & 0x00FF) | (value << 8));
      break;
    case 0x4:
      ch.a_bank = value;
      break;
    case 0x5:
      ch.size = static_cast<uint16_t>((ch.size & 0xFF00) | value);
      break;
    case 0x6:
      ch.size = static_cast<uint16_t>((ch.size & 0x00FF) | (value << 8));
      break;
    case 0x7:
      ch.ind_bank = value;
      break;
    case 0x8:
      ch.table_addr = static_cast<uint16_t>((ch.table_addr & 0xFF00) | value);
      break;
    case 0x9:
      ch.table_addr = static_cast<uint16_t>((ch.table_addr & 0x00FF) | (value << 8));
      break;
    case 0xA:
      ch.line_counter = value;
      break;
    case 0xB:
    case 0xF:
      ch.spare = value;
      break;
    default:
      break;
  }
}

void dma_enable_channels(Dma* d, uint8_t mask, bool hdma) {
  if (hdma) {
    for (int c = 0; c < 8; ++c) d->channels[c].hdma_active = (mask >> c) & 1;
    return;
  }
  for (int c = 0; c < 8; ++c) d->channels[c].dma_active = (mask >> c) & 1;
  d->busy = mask != 0 ? 1 : 0;
  if (mask != 0) d->timer += 16;
  if (dma_vram_observer == nullptr) return;
  for (int c = 0; c < 8; ++c) {
    const DmaChannel& ch = d->channels[c];
    if (((mask >> c) & 1) && (ch.b_addr == 0x18 || ch.b_addr == 0x19)) {
      dma_vram_observer(ch.a_bank, ch.a_addr, d->owner->ppu->vram_addr, ch.size);
    }
  }
}

bool dma_tick(Dma* d) {
  if (!d->busy) return false;
  if (d->timer != 0) {
    d->timer = d->timer > 2 ? d->timer - 2 : 0;
    return true;
  }
  int c = 0;
  while (c < 8 && !d->channels[c].dma_active) ++c;
  if (c == 8) {
    d->busy = 0;
    return false;
  }
  DmaChannel& ch = d->channels[c];
  source_warning(d, ch);
  const uint8_t k = ch.pattern_index & 3;
  const uint8_t b = static_cast<uint8_t>(ch.b_addr + dma_pattern[ch.mode & 7][k]);
  ch.pattern_index = static_cast<uint8_t>(k + 1);
  const uint32_t a = (static_cast<uint32_t>(ch.a_bank) << 16) | ch.a_addr;
  Snes* s = d->owner;
  const bool blocked = a_bus_blocked(ch.a_bank, ch.a_addr);
  if (ch.b_to_a) {
    const uint8_t v = snes_read_b(s, b);
    if (!blocked) snes_write(s, a, v);
  } else {
    // A blocked read leaves the open-bus value on the data lines.
    snes_write_b(s, b, blocked ? cpu.open_bus : snes_read(s, a));
  }
  ch.pattern_index &= 3;
  d->timer += 6;
  if (!ch.fixed) ch.a_addr = static_cast<uint16_t>(ch.decrement ? ch.a_addr - 1 : ch.a_addr + 1);
  ch.size = static_cast<uint16_t>(ch.size - 1);
  if (ch.size == 0) {
    ch.pattern_index = 0;
    ch.dma_active = 0;
    d->timer += 8;
  }
  return true;
}

const uint8_t* hdma_host_pointer(uint32_t addr24) {
  const uint8_t bank = static_cast<uint8_t>(addr24 >> 16);
  const uint16_t a = static_cast<uint16_t>(addr24);
  uint8_t* wram = snes != nullptr ? snes->wram : nullptr;
  if ((bank & 0xFE) == 0x7E) return wram != nullptr ? wram + ((static_cast<uint32_t>(bank & 1) << 16) | a) : nullptr;
  if ((bank & 0x40) == 0 && a < 0x2000) return wram != nullptr ? wram + a : nullptr;
  // Anything else must be ROM; an address that maps to none ends the
  // channel rather than reading the first bytes of the ROM.
  Cart* cart = snes != nullptr ? snes->cart : nullptr;
  if (cart == nullptr) return nullptr;
  const uint8_t* p = cart_host_pointer(cart, bank, a);
  // A board may also hand out pointers into its own memories (the SA-1's
  // I-RAM and BW-RAM): a channel reads those by address, as the CPU does.
  if (p == nullptr || cart->rom == nullptr || p < cart->rom || p >= cart->rom + cart->rom_size) return nullptr;
  return p;
}

bool host_span_check(const uint8_t* p, uint32_t n) {
  if (p == nullptr || snes == nullptr) return false;
  const auto inside = [p, n](const uint8_t* base, uint32_t size) {
    if (base == nullptr || p < base) return false;
    const uintptr_t off = static_cast<uintptr_t>(p - base);
    return off <= size && n <= size - off;
  };
  if (inside(snes->wram, kWramSize)) return true;
  const Cart* cart = snes->cart;
  return cart != nullptr && inside(cart->rom, cart->rom_size);
}

namespace {

inline void hdma_end(HdmaLineState* st) {
  st->table = nullptr;
  st->by_address = 0;
}

// The byte at an HDMA A-bus address where the channel has no host pointer:
// work RAM or directly read ROM when the address reaches them, else what the
// CPU's bus reads there from the cartridge. False where nothing answers.
bool hdma_read_by_address(uint32_t addr24, uint8_t* v) {
  if (const uint8_t* p = hdma_host_pointer(addr24)) {
    *v = *p;
    return true;
  }
  return bus_cart_read(static_cast<uint8_t>(addr24 >> 16), static_cast<uint16_t>(addr24), v);
}

// The address after addr24 within its bank.
inline uint32_t hdma_next_address(uint32_t addr24) {
  return (addr24 & 0xFF0000u) | ((addr24 + 1) & 0xFFFFu);
}

// Takes the next table byte; false when the table has run off what answers.
bool hdma_table_byte(HdmaLineState* st, uint8_t* v) {
  if (st->by_address & hdma_table_by_address) {
    if (!hdma_read_by_address(st->table_addr, v)) return false;
    st->table_addr = hdma_next_address(st->table_addr);
    return true;
  }
  if (!host_span_check(st->table, 1)) return false;
  *v = *st->table++;
  return true;
}

// Takes the next byte of the indirect data.
bool hdma_indirect_byte(HdmaLineState* st, uint8_t* v) {
  if (st->by_address & hdma_indirect_by_address) {
    if (!hdma_read_by_address(st->indirect_addr, v)) return false;
    st->indirect_addr = hdma_next_address(st->indirect_addr);
    return true;
  }
  if (!host_span_check(st->indirect, 1)) return false;
  *v = *st->indirect++;
  return true;
}

}  // namespace

void hdma_channel_start(HdmaLineState* st, const DmaChannel* ch) {
  if (!ch->hdma_active) {
    hdma_end(st);
    return;
  }
  const uint32_t start = (static_cast<uint32_t>(ch->a_bank) << 16) | ch->a_addr;
  st->table = hdma_host_pointer(start);
  st->table_addr = start;
  st->by_address = st->table == nullptr ? hdma_table_by_address : 0;
  st->indirect = nullptr;
  st->indirect_addr = 0;
  st->line_counter = 0;
  st->control = static_cast<uint8_t>((ch->indirect ? 0x40 : 0) | (ch->mode & 7));
  st->b_reg = ch->b_addr;
  st->ind_bank = ch->ind_bank;
}

void hdma_line_step(HdmaLineState* st) {
  if (!hdma_channel_live(st)) return;
  const bool indirect = (st->control & 0x40) != 0;
  const uint8_t mode = st->control & 7;
  if ((st->line_counter & 0x7F) == 0) {
    uint8_t n;
    if (!hdma_table_byte(st, &n)) {
      hdma_end(st);
      return;
    }
    st->line_counter = n;
    if (n == 0) {
      hdma_end(st);
      return;
    }
    if (indirect) {
      uint8_t lo;
      uint8_t hi;
      if (!hdma_table_byte(st, &lo) || !hdma_table_byte(st, &hi)) {
        hdma_end(st);
        return;
      }
      const uint32_t ia = (static_cast<uint32_t>(st->ind_bank) << 16) | lo | (static_cast<uint32_t>(hi) << 8);
      st->indirect = hdma_host_pointer(ia);
      st->indirect_addr = ia;
      if (st->indirect == nullptr) {
        st->by_address |= hdma_indirect_by_address;
      } else {
        st->by_address &= static_cast<uint8_t>(~hdma_indirect_by_address);
      }
    }
  } else if ((st->line_counter & 0x80) == 0) {
    st->line_counter = static_cast<uint8_t>(st->line_counter - 1);
    return;
  }
  Ppu* ppu = snes != nullptr ? snes->ppu : nullptr;
  for (uint8_t i = 0; i < hdma_bytes_per_line[mode]; ++i) {
    uint8_t v;
    if (!(indirect ? hdma_indirect_byte(st, &v) : hdma_table_byte(st, &v))) {
      hdma_end(st);
      break;
    }
    if (ppu != nullptr) ppu_write(ppu, static_cast<uint16_t>(0x2100 | ((st->b_reg + dma_pattern[mode][i]) & 0xFF)), v);
  }
  st->line_counter = static_cast<uint8_t>(st->line_counter - 1);
}
