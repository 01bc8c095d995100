// The SA-1's memory map: its read and write callbacks, ROM banking, BW-RAM and its bitmap view.
#include <cstdint>

#include "coproc/sa1.h"

namespace {

// Half-open: lo is inside the range, end is not.
inline bool in_range(uint16_t a, uint16_t lo, uint16_t end) { return a >= lo && a < end; }

// ROM addresses of either bus: the upper halves of banks $00-$3F/$80-$BF and
// the whole of banks $C0-$FF. An SA-1 ROM access waits a cycle while the
// S-CPU's last access was one too.
inline bool is_rom_address(uint32_t address) {
  // For example 0x008000 is ROM, but 0x408000 is not: its bit 22 fails the first test and bits
  // 22-23 are not both set.
  return (address & 0x408000u) == 0x8000u || (address & 0xC00000u) == 0xC00000u;
}

// The eight vector bytes the SA-1 takes from CNV or CIV while it enters an interrupt.
inline bool is_sa1_vector(uint16_t addr) {
  switch (addr) {
    case 0xFFEA:
    case 0xFFEB:
    case 0xFFEE:
    case 0xFFEF:
    case 0xFFFA:
    case 0xFFFB:
    case 0xFFFE:
    case 0xFFFF:
      return true;
    default:
      return false;
  }
}

// bmap picks an 8 KiB block of BW-RAM, or of the bitmap view when bmap_bitmap is set: bmap 3 and
// addr 0x6010 give index 0x6010.
inline uint32_t sa1_window_index(const Sa1* sa1, uint16_t addr) {
  return static_cast<uint32_t>(sa1->bmap) * 0x2000u + (addr & 0x1FFFu);
}

// Each of the eight bits guards 256 bytes of I-RAM, and both mirrors of a byte test the same bit:
// 0x0123 and 0x3123 both test bit 1.
inline bool ciwp_allows(const Sa1* sa1, uint16_t addr) { return (sa1->ciwp >> ((addr >> 8) & 7)) & 1; }

}  // namespace

// ---- BW-RAM ----

uint8_t* sa1_bwram_pointer(Sa1* sa1, uint32_t offset) {
  // Offsets wrap modulo the BW-RAM size, so every offset mirrors into it; without BW-RAM there is
  // no pointer.
  if (sa1->bwram == nullptr || sa1->bwram_size == 0) return nullptr;
  return sa1->bwram + offset % sa1->bwram_size;
}

uint8_t sa1_bwram_read(const Sa1* sa1, uint32_t offset, uint8_t fallback) {
  if (sa1->bwram == nullptr || sa1->bwram_size == 0) return fallback;
  return sa1->bwram[offset % sa1->bwram_size];
}

void sa1_bwram_write(Sa1* sa1, uint32_t offset, uint8_t value) {
  // With both sbwe and cbwe clear, the first 256 << bwpa bytes of each 256 KiB are read-only: bwpa
  // 2 protects offsets 0 to 1023.
  if (!sa1->sbwe && !sa1->cbwe && (offset & 0x3FFFFu) < (256u << sa1->bwpa)) return;
  uint8_t* p = sa1_bwram_pointer(sa1, offset);
  if (p != nullptr) *p = value;
}

// In the bitmap view each byte holds four 2-bit or two 4-bit pixels, the lowest index in the
// lowest bits: 2bpp index 6 is bits 4-5 of byte 1.
uint8_t sa1_bitmap_read(Sa1* sa1, uint32_t index) {
  if (sa1->bbf_2bpp) {
    const uint8_t byte = sa1_bwram_read(sa1, index >> 2, sa1->last_data);
    return static_cast<uint8_t>((byte >> ((index & 3) * 2)) & 0x03);
  }
  const uint8_t byte = sa1_bwram_read(sa1, index >> 1, sa1->last_data);
  return static_cast<uint8_t>((byte >> ((index & 1) * 4)) & 0x0F);
}

// Merges one pixel into its byte: in 4bpp, index 5 with value 0xAB sets the high nibble of byte 2
// to 0xB and keeps the low nibble.
void sa1_bitmap_write(Sa1* sa1, uint32_t index, uint8_t value) {
  uint32_t offset;
  uint32_t shift;
  uint8_t mask;
  if (sa1->bbf_2bpp) {
    offset = index >> 2;
    shift = (index & 3) * 2;
    mask = 0x03;
  } else {
    offset = index >> 1;
    shift = (index & 1) * 4;
    mask = 0x0F;
  }
  uint8_t* p = sa1_bwram_pointer(sa1, offset);
  if (p == nullptr) return;
  const uint8_t merged =
      static_cast<uint8_t>((*p & ~(mask << shift)) | ((value & mask) << shift));
  // Going through sa1_bwram_write makes the write protection apply to pixel writes too.
  sa1_bwram_write(sa1, offset, merged);
}

// ---- ROM ----

bool sa1_snes_vector_substituted(const Sa1* sa1, uint8_t bank, uint16_t addr) {
  // Only banks 0x00 and 0x80 qualify, and each vector pair is replaced only while its own scnt bit
  // is set.
  if ((bank & 0x7F) != 0) return false;
  if (addr == 0xFFEA || addr == 0xFFEB) return sa1->scnt_snv != 0;
  if (addr == 0xFFEE || addr == 0xFFEF) return sa1->scnt_siv != 0;
  return false;
}

// Turns a bank and address into a ROM offset, or returns false when there is no ROM or the address
// lies outside both ROM areas.
bool sa1_rom_offset(const Sa1* sa1, uint8_t bank, uint16_t addr, uint32_t* out) {
  if (sa1->rom == nullptr || sa1->rom_size == 0) return false;
  uint32_t offset;
  if (addr >= 0x8000 && (bank & 0x7F) < 0x40) {
    // The LoROM area: four 1 MiB slots, each shown in order unless its
    // register maps another megabyte there.
    offset = (bank & 0x3Fu) * 0x8000u + (addr & 0x7FFFu);
    // Banks 0x80-0xBF start 2 MiB in: bank 0x81 at 0x8000 gives 0x208000, slot 2, and with that
    // slot mapped to bank 5 it becomes 0x508000.
    if (bank >= 0x80) offset += 0x200000u;
    const uint32_t slot = (offset >> 20) & 3;
    if (sa1->mmc_mapped[slot]) offset = ((sa1->mmc_bank[slot] & 7u) << 20) | (offset & 0xFFFFFu);
  } else if (bank >= 0xC0) {
    // The HiROM area always follows the four slot registers.
    offset = (static_cast<uint32_t>(bank) << 16) | addr;
    // Each slot covers sixteen banks, 0xC0-0xCF being slot 0 and 0xF0-0xFF slot 3, whatever
    // mmc_mapped holds.
    const uint32_t slot = (offset >> 20) & 3;
    offset = ((sa1->mmc_bank[slot] & 7u) << 20) | (offset & 0xFFFFFu);
  } else {
    return false;
  }
  *out = offset % sa1->rom_size;
  return true;
}

uint8_t sa1_rom_read(Sa1* sa1, uint8_t bank, uint16_t addr, uint8_t fallback) {
  if (sa1_snes_vector_substituted(sa1, bank, addr)) {
    // Addresses up to 0xFFEB belong to snv and the rest to siv; odd addresses give the high byte.
    const uint16_t v = addr <= 0xFFEB ? sa1->snv : sa1->siv;
    return static_cast<uint8_t>((addr & 1) ? v >> 8 : v);
  }
  uint32_t offset;
  if (!sa1_rom_offset(sa1, bank, addr, &offset)) return fallback;
  return sa1->rom[offset];
}

// Reads a byte without the side effects of sa1_cpu_read: no wait cycles, no last_data update, no
// register reads and no vector substitution. BW-RAM is shown only through the S-CPU's window bank
// and banks 0x40-0x4F, never through the bitmap view.
uint8_t sa1_bus_peek(const Sa1* sa1, uint32_t address) {
  const uint8_t bank = static_cast<uint8_t>(address >> 16);
  const uint16_t addr = static_cast<uint16_t>(address);
  const bool low_bank = (bank & 0x7F) < 0x40;
  if ((low_bank && addr >= 0x8000) || bank >= 0xC0) {
    uint32_t offset;
    if (!sa1_rom_offset(sa1, bank, addr, &offset)) return sa1->last_data;
    return sa1->rom[offset];
  }
  if (low_bank && in_range(addr, 0x6000, 0x8000)) {
    // The S-CPU's window bank, not the SA-1's.
    const uint32_t offset = static_cast<uint32_t>(sa1->bmaps) * 0x2000u + (addr & 0x1FFFu);
    return sa1_bwram_read(sa1, offset, sa1->last_data);
  }
  if (bank >= 0x40 && bank < 0x50)
    return sa1_bwram_read(sa1, (static_cast<uint32_t>(bank - 0x40) << 16) | addr, sa1->last_data);
  if (low_bank && (addr < 0x0800 || in_range(addr, 0x3000, 0x3800))) return sa1->iram[addr & 0x7FF];
  // Registers and every other area read as 0xFF.
  return 0xFF;
}

// ---- the SA-1's callbacks ----

uint8_t sa1_cpu_read(void* user, uint32_t address) {
  // user is cast to the Sa1, so it must point to one.
  Sa1* sa1 = static_cast<Sa1*>(user);
  const uint8_t bank = static_cast<uint8_t>(address >> 16);
  const uint16_t addr = static_cast<uint16_t>(address);
  uint8_t value;
  // vector_mode 1 takes cnv and any other non-zero value civ; only bank 0 is affected.
  if (bank == 0 && sa1->vector_mode != 0 && is_sa1_vector(addr)) {
    const uint16_t v = sa1->vector_mode == 1 ? sa1->cnv : sa1->civ;
    value = static_cast<uint8_t>((addr & 1) ? v >> 8 : v);
  } else if ((bank & 0x7F) < 0x40 && in_range(addr, 0x2200, 0x2400)) {
    value = sa1_cpu_read_register(sa1, addr);
  } else if ((bank & 0x7F) < 0x40 && (addr < 0x0800 || in_range(addr, 0x3000, 0x3800))) {
    value = sa1->iram[addr & 0x7FF];
  } else if ((bank & 0x7F) < 0x40 && in_range(addr, 0x6000, 0x8000)) {
    // Each BW-RAM access, in any of its three views, adds one wait cycle.
    sa1->wait_cycles += 1;
    const uint32_t index = sa1_window_index(sa1, addr);
    value = sa1->bmap_bitmap ? sa1_bitmap_read(sa1, index) : sa1_bwram_read(sa1, index, sa1->last_data);
  } else if (bank >= 0x40 && bank < 0x60) {
    sa1->wait_cycles += 1;
    value = sa1_bwram_read(sa1, (static_cast<uint32_t>(bank - 0x40) << 16) | addr, sa1->last_data);
  } else if (bank >= 0x60 && bank < 0x70) {
    sa1->wait_cycles += 1;
    value = sa1_bitmap_read(sa1, (static_cast<uint32_t>(bank - 0x60) << 16) | addr);
  } else {
    // ROM and every remaining area land here; the wait applies only while the S-CPU's last address
    // was ROM, and addresses outside ROM give last_data.
    if (is_rom_address(sa1->snes_address)) sa1->wait_cycles += 1;
    value = sa1_rom_read(sa1, bank, addr, sa1->last_data);
  }
  // last_data keeps the last byte on the bus and is the fallback for unmapped reads.
  sa1->last_data = value;
  return value;
}

void sa1_cpu_write(void* user, uint32_t address, uint8_t value) {
  Sa1* sa1 = static_cast<Sa1*>(user);
  const uint8_t bank = static_cast<uint8_t>(address >> 16);
  const uint16_t addr = static_cast<uint16_t>(address);
  // last_data is updated even by writes that go nowhere.
  sa1->last_data = value;
  if ((bank & 0x7F) < 0x40 && in_range(addr, 0x2200, 0x2400)) {
    sa1_cpu_write_register(sa1, addr, value);
  } else if ((bank & 0x7F) < 0x40 && (addr < 0x0800 || in_range(addr, 0x3000, 0x3800))) {
    // Writes to a 256-byte I-RAM block are dropped unless its ciwp bit is set.
    if (ciwp_allows(sa1, addr)) sa1->iram[addr & 0x7FF] = value;
  } else if ((bank & 0x7F) < 0x40 && in_range(addr, 0x6000, 0x8000)) {
    sa1->wait_cycles += 1;
    const uint32_t index = sa1_window_index(sa1, addr);
    if (sa1->bmap_bitmap)
      sa1_bitmap_write(sa1, index, value);
    else
      sa1_bwram_write(sa1, index, value);
  } else if (bank >= 0x40 && bank < 0x60) {
    sa1->wait_cycles += 1;
    sa1_bwram_write(sa1, (static_cast<uint32_t>(bank - 0x40) << 16) | addr, value);
  } else if (bank >= 0x60 && bank < 0x70) {
    sa1->wait_cycles += 1;
    sa1_bitmap_write(sa1, (static_cast<uint32_t>(bank - 0x60) << 16) | addr, value);
  } else if (is_rom_address(address & 0xFFFFFFu) && is_rom_address(sa1->snes_address)) {
    sa1->wait_cycles += 1;  // the write itself goes nowhere
  }
}
