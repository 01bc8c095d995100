// The Cx4 record and its S-CPU side: creation, reset, the $6000-$7FFF window,
// the register map, the vector bytes while busy and the interrupt line, and
// the verbs through which the cartridge drives it.
#include "coproc/cx4.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

inline bool in_window(uint16_t addr) { return addr >= 0x6000 && addr < 0x8000; }

// $6000-$6BFF and its mirror $7000-$7BFF; the rest of the window is registers.
inline bool is_data_ram(uint16_t addr) { return (addr & 0x0C00) != 0x0C00; }

// Byte 0 is the lowest: byte_of(0x123456, 2) gives 0x12.
inline uint8_t byte_of(uint32_t value, unsigned index) {
  return static_cast<uint8_t>(value >> (8 * index));
}

// Replaces byte `index` of a 24-bit value.
inline uint32_t with_byte(uint32_t value, unsigned index, uint8_t byte) {
  const unsigned shift = 8 * index;
  value = (value & ~(0xFFu << shift)) | (static_cast<uint32_t>(byte) << shift);
  return value & 0xFFFFFF;
}

// A duration of 0 keeps the chip suspended until $7F5D clears suspend_enable.
void suspend_for(Cx4State* cx4, uint8_t cycles) {
  cx4->suspend_enable = 1;
  cx4->suspend_duration = cycles;
}

// $7F4F while halted: run from cache_pb:value, and note the start.
void start_execution(Cx4State* cx4, uint8_t pc) {
  // The ring slot is start_count modulo 4096, so after 4096 starts the oldest entry is
  // overwritten; sequence keeps the uncut count to tell entries apart.
  cx4->pb = cx4->cache_pb;
  cx4->pc = pc;
  cx4->halt = 0;
  Cx4StartRecord& rec = cx4->start_ring[cx4->start_count % cx4_start_ring_size];
  rec.sequence = cx4->start_count;
  rec.pb = cx4->pb;
  rec.pc = cx4->pc;
  rec.cache_base = cx4->cache_base;
  ++cx4->start_count;
}

// General registers at $7F80-$7FAF and $7FC0-$7FEF, three bytes each.
inline bool is_gpr_byte(uint16_t reg) {
  return (reg >= 0x7F80 && reg < 0x7FB0) || (reg >= 0x7FC0 && reg < 0x7FF0);
}

}  // namespace

// The record comes from calloc, so the data ROM, the start ring and the counters start at zero; a
// null ROM or save-RAM pointer forces its size to 0 so a size is never paired with a null view.
Cx4State* cx4_create(const uint8_t* rom, uint32_t rom_size, uint8_t* sram, uint32_t sram_size) {
  Cx4State* cx4 = static_cast<Cx4State*>(std::calloc(1, sizeof(Cx4State)));
  if (cx4 == nullptr) return nullptr;
  cx4->rom_data = rom;
  cx4->rom_size = rom != nullptr ? rom_size : 0;
  cx4->sram_data = sram;
  cx4->sram_size = sram != nullptr ? sram_size : 0;
  cx4_reset(cx4);
  return cx4;
}

void cx4_reset(Cx4State* cx4) {
  if (cx4 == nullptr) return;
  std::memset(cx4->program_cache, 0, sizeof cx4->program_cache);
  std::memset(cx4->data_ram, 0, sizeof cx4->data_ram);
  // Every register, flag, latch, the stack and the pending bus access: the
  // fields from pb through stack.
  constexpr size_t first = offsetof(Cx4State, pb);
  constexpr size_t end = offsetof(Cx4State, stack) + sizeof(Cx4State::stack);
  std::memset(reinterpret_cast<unsigned char*>(cx4) + first, 0, end - first);
  cx4->halt = 1;
  cx4->rom_config = 1;
  cx4->wait_rom = 3;
  cx4->wait_ram = 3;
  // These four fields lie after stack, outside the cleared range, so they are zeroed one by one.
  cx4->irq_line = 0;
  cx4->pending_cycles = 0;
  cx4->clock_remainder = 0;
  cx4->last_master = 0;
}

bool cx4_busy(const Cx4State* cx4) {
  return cx4 != nullptr && (cx4->cache_enable || cx4->dma_enable || cx4->bus_pending != 0);
}

uint8_t cx4_status(const Cx4State* cx4) {
  if (cx4 == nullptr) return 0;
  // Running is also set while busy even when halted: a halted chip with a page load requested
  // reads 0xC0.
  const bool busy = cx4_busy(cx4);
  const bool running = busy || cx4->halt == 0;
  return static_cast<uint8_t>((cx4->suspend_enable ? 0x01 : 0) | (cx4->flag_i ? 0x02 : 0) |
                              (running ? 0x40 : 0) | (busy ? 0x80 : 0));
}

uint8_t cx4_read_io(Cx4State* cx4, uint16_t addr) {
  if (cx4 == nullptr) return 0;
  // Both register copies fold onto $7C00-$7FFF: $6F80 and $7F80 select the same register.
  const uint16_t reg = static_cast<uint16_t>(0x7C00 | (addr & 0x3FF));
  if (is_gpr_byte(reg)) {
    // k runs 0-47 in both ranges, so $7FC0-$7FEF reach the same 16 registers as $7F80-$7FAF: $7F85
    // and $7FC5 are both byte 2 of gpr[1].
    const unsigned k = reg & 0x3F;
    return byte_of(cx4->gpr[k / 3], k % 3);
  }
  if (reg >= 0x7F60 && reg < 0x7F80) return cx4->vector[reg & 0x1F];
  switch (reg) {
    case 0x7F40:
    case 0x7F41:
    case 0x7F42:
      return byte_of(cx4->dma_source, reg - 0x7F40);
    case 0x7F43:
    case 0x7F44:
      return byte_of(cx4->dma_length, reg - 0x7F43);
    case 0x7F45:
    case 0x7F46:
    case 0x7F47:
      return byte_of(cx4->dma_target, reg - 0x7F45);
    case 0x7F48:
      return cx4->cache_page;
    case 0x7F49:
    case 0x7F4A:
    case 0x7F4B:
      return byte_of(cx4->cache_base, reg - 0x7F49);
    case 0x7F4C:
      return static_cast<uint8_t>((cx4->cache_lock[0] & 1) | ((cx4->cache_lock[1] & 1) << 1));
    case 0x7F4D:
    case 0x7F4E:
      return byte_of(cx4->cache_pb, reg - 0x7F4D);
    case 0x7F4F:
      return cx4->cache_pc;
    case 0x7F50:
      // The ROM wait sits in the high nibble and the RAM wait in the low one, the reverse of the
      // field order.
      return static_cast<uint8_t>((cx4->wait_rom << 4) | cx4->wait_ram);
    case 0x7F51:
      return cx4->irq_disable;
    case 0x7F52:
      return cx4->rom_config;
    // These two read as 0 while the other registers from $7F53 to $7F5F return the status byte.
    case 0x7F58:
    case 0x7F5A:
      return 0;
    case 0x7F53:
    case 0x7F54:
    case 0x7F55:
    case 0x7F56:
    case 0x7F57:
    case 0x7F59:
    case 0x7F5B:
    case 0x7F5C:
    case 0x7F5D:
    case 0x7F5E:
    case 0x7F5F:
      return cx4_status(cx4);
    default:
      return 0;
  }
}

void cx4_write_io(Cx4State* cx4, uint16_t addr, uint8_t value) {
  if (cx4 == nullptr) return;
  const uint16_t reg = static_cast<uint16_t>(0x7C00 | (addr & 0x3FF));
  if (is_gpr_byte(reg)) {
    const unsigned k = reg & 0x3F;
    cx4->gpr[k / 3] = with_byte(cx4->gpr[k / 3], k % 3, value);
    return;
  }
  if (reg >= 0x7F60 && reg < 0x7F80) {
    cx4->vector[reg & 0x1F] = value;
    return;
  }
  switch (reg) {
    case 0x7F40:
    case 0x7F41:
    case 0x7F42:
      cx4->dma_source = with_byte(cx4->dma_source, reg - 0x7F40, value);
      return;
    case 0x7F43:
    case 0x7F44:
      cx4->dma_length = static_cast<uint16_t>(with_byte(cx4->dma_length, reg - 0x7F43, value));
      return;
    case 0x7F45:
    case 0x7F46:
      cx4->dma_target = with_byte(cx4->dma_target, reg - 0x7F45, value);
      return;
    // Writing the top byte requests the DMA only while halted, so the source, length and the lower
    // target bytes must be written first; while running, the write only stores the byte.
    case 0x7F47:
      cx4->dma_target = with_byte(cx4->dma_target, 2, value);
      if (cx4->halt) cx4->dma_enable = 1;
      return;
    // Like $7F47 and $7F4F, this starts something only while halted; otherwise it just latches the
    // page.
    case 0x7F48:
      cx4->cache_page = value & 1;
      if (cx4->halt) cx4->cache_enable = 1;
      return;
    case 0x7F49:
    case 0x7F4A:
    case 0x7F4B:
      cx4->cache_base = with_byte(cx4->cache_base, reg - 0x7F49, value);
      return;
    case 0x7F4C:
      cx4->cache_lock[0] = value & 1;
      cx4->cache_lock[1] = (value >> 1) & 1;
      return;
    case 0x7F4D:
    case 0x7F4E:
      // Each byte write is masked to 15 bits, so bit 7 of $7F4E is dropped.
      cx4->cache_pb = static_cast<uint16_t>(with_byte(cx4->cache_pb, reg - 0x7F4D, value) & 0x7FFF);
      return;
    case 0x7F4F:
      cx4->cache_pc = value;
      if (cx4->halt) start_execution(cx4, value);
      return;
    case 0x7F50:
      cx4->wait_ram = value & 0x07;
      cx4->wait_rom = (value >> 4) & 0x07;
      return;
    // Setting the bit drops both the flag and the line; clearing it restores neither.
    case 0x7F51:
      cx4->irq_disable = value & 1;
      if (value & 1) {
        cx4->flag_i = 0;
        cx4->irq_line = 0;
      }
      return;
    case 0x7F52:
      cx4->rom_config = value & 1;
      return;
    case 0x7F53:
      cx4->lock = 0;
      cx4->halt = 1;
      return;
    case 0x7F55:
      suspend_for(cx4, 0);
      return;
    case 0x7F56:
    case 0x7F57:
    case 0x7F58:
    case 0x7F59:
    case 0x7F5A:
    case 0x7F5B:
    case 0x7F5C:
      // $7F56 suspends for 32 cycles, each register after it for 32 more.
      suspend_for(cx4, static_cast<uint8_t>((reg - 0x7F55) * 32));
      return;
    case 0x7F5D:
      cx4->suspend_enable = 0;
      return;
    case 0x7F5E:
      cx4->flag_i = 0;  // the line toward the S-CPU stays as it is
      return;
    default:
      return;  // $7F54, $7F5F and the unused registers
  }
}

uint8_t cx4_read(Cx4State* cx4, uint16_t addr) {
  if (cx4 == nullptr || !in_window(addr)) return 0;
  // is_data_ram rules out the $x C00-$x FFF quarter, so addr & $0FFF stays below 3072 and
  // $7000-$7BFF reaches the same bytes as $6000-$6BFF.
  if (is_data_ram(addr)) return cx4->data_ram[addr & 0x0FFF];
  return cx4_read_io(cx4, addr);
}

void cx4_write(Cx4State* cx4, uint16_t addr, uint8_t value) {
  if (cx4 == nullptr || !in_window(addr)) return;
  if (is_data_ram(addr)) {
    cx4->data_ram[addr & 0x0FFF] = value;
    return;
  }
  cx4_write_io(cx4, addr, value);
}

uint8_t cx4_read_vector(Cx4State* cx4, uint16_t addr) {
  // Only the low six bits count: $FFEA reads register $7F6A, which is vector[10], and $FFC0-$FFDF
  // reach $7F40-$7F5F.
  return cx4_read_io(cx4, static_cast<uint16_t>(0x7F40 + (addr & 0x3F)));
}

uint8_t* cx4_ram_pointer(Cx4State* cx4, uint16_t addr) {
  if (cx4 == nullptr || !in_window(addr) || !is_data_ram(addr)) return nullptr;
  return &cx4->data_ram[addr & 0x0FFF];
}

uint8_t cx4_irq_line(const Cx4State* cx4) { return cx4 != nullptr ? cx4->irq_line : 0; }

// ---- the cartridge's verbs ----

namespace {

Cx4State* as_cx4(void* chip) { return static_cast<Cx4State*>(chip); }

// Without a path, the firmware step builds the table and looks only in the fixed places; its
// return value is not checked here.
void* verb_create(uint8_t* rom, uint32_t rom_size, uint8_t* sram, uint32_t sram_size) {
  Cx4State* cx4 = cx4_create(rom, rom_size, sram, sram_size);
  if (cx4 != nullptr) cx4_load_firmware(cx4, nullptr);
  return cx4;
}

void verb_reset(void* chip) { cx4_reset(as_cx4(chip)); }

// The window $6000-$7FFF, and the vector bytes $FFC0-$FFFF while busy.
uint8_t verb_read(void* chip, uint8_t, uint16_t addr) {
  return addr >= 0xFFC0 ? cx4_read_vector(as_cx4(chip), addr) : cx4_read(as_cx4(chip), addr);
}

void verb_write(void* chip, uint8_t, uint16_t addr, uint8_t value) { cx4_write(as_cx4(chip), addr, value); }

// The S-CPU bus address is not used, because the Cx4 never waits on the S-CPU.
void verb_run_until(void* chip, uint64_t now, uint32_t) { cx4_sync(as_cx4(chip), now); }

bool verb_irq_line(const void* chip) { return cx4_irq_line(static_cast<const Cx4State*>(chip)) != 0; }

}  // namespace

// The entries follow the field order of CoprocessorVerbs; coprocessor_free releases the record
// with std::free, which matches the calloc in cx4_create.
const CoprocessorVerbs cx4_verbs = {
    "Cx4", verb_create, verb_reset, verb_read, verb_write, verb_run_until, verb_irq_line, coprocessor_free,
};
