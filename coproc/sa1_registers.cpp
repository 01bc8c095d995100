// The SA-1's own registers: control, timer, memory control, the arithmetic unit and the bit reader.
#include <cstdint>

#include "coproc/sa1.h"

namespace {

// MR is 40 bits wide; the cumulative sum wraps at this mask.
constexpr uint64_t kMrMask = (uint64_t{1} << 40) - 1;

inline void set_low(uint16_t* word, uint8_t value) {
  *word = static_cast<uint16_t>((*word & 0xFF00) | value);
}
inline void set_high(uint16_t* word, uint8_t value) {
  *word = static_cast<uint16_t>((*word & 0x00FF) | (value << 8));
}

// The operation a write of MB's high byte starts. MA and MB are both signed
// for the product and the cumulative sum; the division takes MB unsigned.
void arithmetic(Sa1* sa1) {
  const int32_t a = sa1->ma;
  // The signed product is sign-extended and added to mr; a carry past bit 39 sets mr_overflow, so
  // mr 0xFFFFFFFFFF plus product 1 leaves mr 0 with the flag set.
  if (sa1->mcnt_acm) {
    const int32_t product = a * static_cast<int16_t>(sa1->mb);
    const uint64_t sum = sa1->mr + static_cast<uint64_t>(static_cast<int64_t>(product));
    sa1->mr_overflow = (sum >> 40) != 0 ? 1 : 0;
    sa1->mr = sum & kMrMask;
    // Clearing mb but not ma lets each later MB write add another product with the same ma.
    sa1->mb = 0;
  } else if (sa1->mcnt_div) {
    // mb is read unsigned here, 0 to 65535.
    const int32_t divisor = sa1->mb;
    if (divisor == 0) {
      // Division by zero yields 0 in both quotient and remainder.
      sa1->mr = 0;
    } else {
      // The remainder is never negative; the quotient rounds down to match it.
      int32_t r = a % divisor;
      // For a = -7 and divisor 2, % gives -1, so r becomes 1 and q is (-7 - 1) / 2 = -4.
      if (r < 0) r += divisor;
      const int32_t q = (a - r) / divisor;
      // Quotient in bits 0-15 and remainder in bits 16-31, so the example gives mr 0x1FFFC.
      sa1->mr = (static_cast<uint64_t>(static_cast<uint32_t>(r)) << 16) | (static_cast<uint32_t>(q) & 0xFFFFu);
    }
    sa1->ma = 0;
    sa1->mb = 0;
  } else {
    const int32_t product = a * static_cast<int16_t>(sa1->mb);
    // The 32-bit product is zero-extended, so -2 * 3 gives mr 0xFFFFFFFA with bits 32-39 clear.
    sa1->mr = static_cast<uint32_t>(product);
    sa1->mb = 0;
  }
}

// Moves the bit reader by vbd_length bits: offset 5 plus length 12 is 17, so vda advances 2 bytes
// and the offset becomes 1.
void vbit_advance(Sa1* sa1) {
  const uint32_t t = static_cast<uint32_t>(sa1->vbit_offset) + sa1->vbd_length;
  sa1->vda = (sa1->vda + (t >> 3)) & 0xFFFFFF;
  sa1->vbit_offset = static_cast<uint8_t>(t & 7);
}

}  // namespace

// Addresses with no case here, outside 0x2240-0x224F, are ignored.
void sa1_cpu_write_register(Sa1* sa1, uint16_t addr, uint8_t value) {
  switch (addr) {
    case 0x2209:
      sa1->scnt_cmeg = value & 0x0F;
      sa1->scnt_snv = (value >> 4) & 1;
      sa1->scnt_siv = (value >> 6) & 1;
      sa1->scnt_irq = (value >> 7) & 1;
      // Bit 7 can only set sfr_irq here; writing 0 does not clear it.
      if (value & 0x80) sa1->sfr_irq = 1;
      return;
    case 0x220A: {
      const bool nmi_before = sa1->cie_nmi && sa1->cfr_nmi;
      sa1->cie_nmi = (value >> 4) & 1;
      sa1->cie_dma = (value >> 5) & 1;
      sa1->cie_timer = (value >> 6) & 1;
      sa1->cie_irq = (value >> 7) & 1;
      // nmi_edge is raised only when this write makes the enabled-and-pending condition turn true.
      if (!nmi_before && sa1->cie_nmi && sa1->cfr_nmi) sa1->nmi_edge = 1;
      return;
    }
    case 0x220B:
      // Only bits written as 1 clear their flags.
      if (value & 0x10) sa1->cfr_nmi = 0;
      if (value & 0x20) sa1->cfr_dma = 0;
      if (value & 0x40) sa1->cfr_timer = 0;
      if (value & 0x80) sa1->cfr_irq = 0;
      return;
    case 0x220C: set_low(&sa1->snv, value); return;
    case 0x220D: set_high(&sa1->snv, value); return;
    case 0x220E: set_low(&sa1->siv, value); return;
    case 0x220F: set_high(&sa1->siv, value); return;
    case 0x2210:
      sa1->tmc_hen = value & 1;
      sa1->tmc_ven = (value >> 1) & 1;
      sa1->tmc_linear = (value >> 7) & 1;
      return;
    case 0x2211:
      // Any value written resets both counters.
      sa1->timer_h = 0;
      sa1->timer_v = 0;
      return;
    case 0x2212: set_low(&sa1->hcnt, value); return;
    case 0x2213: set_high(&sa1->hcnt, value); return;
    case 0x2214: set_low(&sa1->vcnt, value); return;
    case 0x2215: set_high(&sa1->vcnt, value); return;
    case 0x2225:
      sa1->bmap_bitmap = (value >> 7) & 1;
      sa1->bmap = value & 0x7F;
      return;
    case 0x2227: sa1->cbwe = (value >> 7) & 1; return;
    case 0x222A: sa1->ciwp = value; return;
    case 0x2230:
      sa1->dcnt_source = value & 3;
      sa1->dcnt_to_bwram = (value >> 2) & 1;
      sa1->dcnt_cc_type1 = (value >> 4) & 1;
      sa1->dcnt_cc = (value >> 5) & 1;
      sa1->dcnt_priority = (value >> 6) & 1;
      sa1->dcnt_enable = (value >> 7) & 1;
      if (!(value & 0x80)) sa1->brf_line = 0;
      return;
    case 0x2231:
    case 0x2232:
    case 0x2233:
    case 0x2234:
    case 0x2235:
    case 0x2236:
    case 0x2237:
      sa1_write_dma_register(sa1, addr, value);
      return;
    case 0x2238: set_low(&sa1->dtc, value); return;
    case 0x2239: set_high(&sa1->dtc, value); return;
    case 0x223F: sa1->bbf_2bpp = (value >> 7) & 1; return;
    case 0x2250:
      sa1->mcnt_div = value & 1;
      sa1->mcnt_acm = (value >> 1) & 1;
      // Selecting cumulative mode also clears mr, starting a new sum.
      if (value & 0x02) sa1->mr = 0;
      return;
    case 0x2251: {
      // ma is signed, so its bytes are set on an unsigned copy.
      uint16_t ma = static_cast<uint16_t>(sa1->ma);
      set_low(&ma, value);
      sa1->ma = static_cast<int16_t>(ma);
      return;
    }
    case 0x2252: {
      uint16_t ma = static_cast<uint16_t>(sa1->ma);
      set_high(&ma, value);
      sa1->ma = static_cast<int16_t>(ma);
      return;
    }
    case 0x2253: set_low(&sa1->mb, value); return;
    case 0x2254:
      set_high(&sa1->mb, value);
      // Only this byte starts the operation, so MA and MB's low byte must be written before it.
      arithmetic(sa1);
      return;
    case 0x2258:
      // A length field of 0 means 16 bits.
      sa1->vbd_length = (value & 0x0F) == 0 ? 16 : (value & 0x0F);
      sa1->vbd_auto = (value >> 7) & 1;
      // With auto clear, this write itself advances by the new length; with auto set, reading the
      // high data byte advances instead.
      if (!(value & 0x80)) vbit_advance(sa1);
      return;
    case 0x2259: sa1->vda = (sa1->vda & 0xFFFF00u) | value; return;
    case 0x225A: sa1->vda = (sa1->vda & 0xFF00FFu) | (static_cast<uint32_t>(value) << 8); return;
    case 0x225B:
      sa1->vda = (sa1->vda & 0x00FFFFu) | (static_cast<uint32_t>(value) << 16);
      // Writing the top byte restarts the reader at bit 0 of the new address.
      sa1->vbit_offset = 0;
      return;
    default:
      if (addr >= 0x2240 && addr <= 0x224F) {
        sa1->brf[addr - 0x2240] = value;
        // In type-2 conversion, writing the last byte of either half of brf converts the current
        // line.
        if ((addr == 0x2247 || addr == 0x224F) && sa1->dcnt_enable && sa1->dcnt_cc && !sa1->dcnt_cc_type1)
          sa1_char_conv2_line(sa1);
      }
      return;
  }
}

uint8_t sa1_cpu_read_register(Sa1* sa1, uint16_t addr) {
  switch (addr) {
    case 0x2301:
      // Flags in bits 4-7, ccnt_smeg in the low nibble.
      return static_cast<uint8_t>((sa1->cfr_irq << 7) | (sa1->cfr_timer << 6) | (sa1->cfr_dma << 5) |
                                  (sa1->cfr_nmi << 4) | (sa1->ccnt_smeg & 0x0F));
    case 0x2302:
      // Reading this byte latches both counters and the next three addresses return the latched
      // values, so it must be read first; hcr holds timer_h divided by 4.
      sa1->hcr = static_cast<uint16_t>(sa1->timer_h >> 2);
      sa1->vcr = sa1->timer_v;
      return static_cast<uint8_t>(sa1->hcr);
    case 0x2303: return static_cast<uint8_t>(sa1->hcr >> 8);
    case 0x2304: return static_cast<uint8_t>(sa1->vcr);
    case 0x2305: return static_cast<uint8_t>(sa1->vcr >> 8);
    case 0x2306:
    case 0x2307:
    case 0x2308:
    case 0x2309:
    case 0x230A:
      // The five addresses give mr from bits 0-7 up to bits 32-39.
      return static_cast<uint8_t>(sa1->mr >> (8 * (addr - 0x2306)));
    case 0x230B: return sa1->mr_overflow ? 0x80 : 0x00;
    case 0x230C: return sa1_vbit_read(sa1, false);
    case 0x230D: return sa1_vbit_read(sa1, true);
    // Unknown addresses read 0xFF.
    default: return 0xFF;
  }
}

uint8_t sa1_vbit_read(Sa1* sa1, bool high) {
  // Three bytes from vda, little-endian, read through sa1_bus_peek so the reader has no bus side
  // effects; with an offset of at most 7 they hold all 16 bits shifted out, e.g. offset 3 yields
  // bits 3-18.
  const uint32_t w = (static_cast<uint32_t>(sa1_bus_peek(sa1, (sa1->vda + 2) & 0xFFFFFF)) << 16) |
                     (static_cast<uint32_t>(sa1_bus_peek(sa1, (sa1->vda + 1) & 0xFFFFFF)) << 8) |
                     sa1_bus_peek(sa1, sa1->vda & 0xFFFFFF);
  const uint32_t v = w >> sa1->vbit_offset;
  const uint8_t result = static_cast<uint8_t>(high ? v >> 8 : v);
  // Only the high byte advances, so reading low then high returns one consistent 16-bit value.
  if (high && sa1->vbd_auto) vbit_advance(sa1);
  return result;
}
