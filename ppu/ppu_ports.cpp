// PPU record creation and reset, the register write and read ports, the
// output set-up and the end-of-frame latches.

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ppu/ppu.h"
#include "ppu/ppu_render.h"

// The sprite code ANDs this with TM and TS, so a clear bit hides that layer; 0xFF hides nothing.
uint8_t ppu_layer_mask = 0xFF;
bool ppu_layer_mask_loaded = false;
// Set by ppu_create to the newest record and cleared by ppu_destroy only when that record is
// freed.
Ppu* ppu_instance = nullptr;

namespace {

// VMAIN remapping of the word address for the port accesses.
uint16_t vram_remap(const Ppu* p, uint16_t a) {
  // Modes 1 to 3 rotate the low 8, 9 or 10 bits of the word address left by 3, so their top 3 bits
  // move to the bottom; in mode 1, 0x0021 becomes 0x0009.
  switch (p->vram_remap) {
    case 1: return (a & 0xFF00) | ((a & 0x1F) << 3) | ((a >> 5) & 7);
    case 2: return (a & 0xFE00) | ((a & 0x3F) << 3) | ((a >> 6) & 7);
    case 3: return (a & 0xFC00) | ((a & 0x7F) << 3) | ((a >> 7) & 7);
    default: return a;
  }
}

uint16_t vram_port_word(const Ppu* p) { return vram_remap(p, p->vram_addr) & 0x7FFF; }

// Reads of 0x39 and 0x3A return this latch, so it is refilled after each address write and each
// incrementing read.
void vram_prefetch(Ppu* p) { p->vram_read_latch = p->vram[vram_port_word(p)]; }

// Low table: the first byte waits in oam_low_latch and the second stores the word and advances
// oam_addr, whose wrap to 0 switches to the high table. High table: each byte is stored at once at
// (oam_addr & 15) * 2 + flip, the address advancing after the odd byte.
void oam_write(Ppu* p, uint8_t v) {
  const uint8_t f = p->oam_flip;
  if (p->oam_high_select) {
    p->oam_high[(p->oam_addr & 0x0F) * 2 + f] = v;
    if (f) {
      p->oam_addr = static_cast<uint8_t>(p->oam_addr + 1);
      if (p->oam_addr == 0) p->oam_high_select = 0;
    }
    p->oam_flip = f ^ 1;
    return;
  }
  if (f == 0) {
    p->oam_low_latch = v;
    p->oam_flip = 1;
    return;
  }
  p->oam[p->oam_addr] = static_cast<uint16_t>((v << 8) | p->oam_low_latch);
  p->oam_addr = static_cast<uint8_t>(p->oam_addr + 1);
  if (p->oam_addr == 0) p->oam_high_select = 1;
  p->oam_flip = 0;
}

// Steps the address like oam_write, but reads both bytes from the same low-table word and toggles
// the flip on every byte.
uint8_t oam_read(Ppu* p) {
  const uint8_t f = p->oam_flip;
  uint8_t v;
  if (p->oam_high_select) {
    v = p->oam_high[(p->oam_addr & 0x0F) * 2 + f];
    if (f) {
      p->oam_addr = static_cast<uint8_t>(p->oam_addr + 1);
      if (p->oam_addr == 0) p->oam_high_select = 0;
    }
  } else {
    const uint16_t w = p->oam[p->oam_addr];
    if (f == 0) {
      v = static_cast<uint8_t>(w);
    } else {
      v = static_cast<uint8_t>(w >> 8);
      p->oam_addr = static_cast<uint8_t>(p->oam_addr + 1);
      if (p->oam_addr == 0) p->oam_high_select = 1;
    }
  }
  p->oam_flip = f ^ 1;
  return v;
}

// BG2HOFS-style write for layer n (BG1 shares it after its mode-7 half).
void write_hofs(Ppu* p, int n, uint8_t v) {
  // The new byte gives bits 8-9, the previous scroll byte bits 3-7 and the previous hscroll byte
  // bits 0-2; writes of 0x25 then 0x01 give 0x125. scroll_latch is shared by every HOFS and VOFS
  // port, so the low byte must come just before the high.
  p->BGHOFS[n] = static_cast<uint16_t>((((v << 8) | (p->scroll_latch & 0xF8)) & 0x3FF) |
                                       (p->hscroll_latch & 7));
  p->scroll_latch = v;
  p->hscroll_latch = v;
}

void write_vofs(Ppu* p, int n, uint8_t v) {
  p->BGVOFS[n] = static_cast<uint16_t>(((v << 8) | p->scroll_latch) & 0x3FF);
  p->scroll_latch = v;
}

// One latch serves all mode-7 ports: each write pairs the new byte, as the high half, with the
// byte last written to any of them.
uint16_t m7_word(Ppu* p, uint8_t v) {
  const uint16_t w = static_cast<uint16_t>((v << 8) | p->m7_latch);
  p->m7_latch = v;
  return w;
}

// Runs once per process; base 0 accepts hex or octal, and anything not wholly a number leaves the
// mask at 0xFF.
void read_layer_mask_once() {
  if (ppu_layer_mask_loaded) return;
  ppu_layer_mask_loaded = true;
  const char* s = std::getenv("QUORIX_LAYER_MASK");
  if (s == nullptr || *s == '\0') return;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(s, &end, 0);
  if (errno != 0 || end == s || *end != '\0') return;  // not a number: keep all layers
  ppu_layer_mask = static_cast<uint8_t>(v & 0xFF);
}

}  // namespace

Ppu* ppu_create() {
  // calloc leaves every field zero; ppu_reset is still needed to set vram_increment.
  Ppu* p = static_cast<Ppu*>(std::calloc(1, sizeof(Ppu)));
  if (p != nullptr) ppu_instance = p;
  return p;
}

void ppu_destroy(Ppu* ppu) {
  if (ppu == nullptr) return;
  if (ppu_instance == ppu) ppu_instance = nullptr;
  std::free(ppu);
}

void ppu_reset(Ppu* ppu) {
  // Host-side set-up survives the reset: it is saved here and restored after the memset.
  uint32_t* const pixels = ppu->output_pixels;
  const uint32_t pitch = ppu->output_pitch;
  const uint32_t flags = ppu->render_flags;
  uint32_t cap_pitch[5];
  uint32_t* cap_pixels[5];
  for (int i = 0; i < 5; ++i) {
    cap_pitch[i] = ppu->capture_pitch[i];
    cap_pixels[i] = ppu->capture_pixels[i];
  }
  const PpuBeamSource beam = ppu->beam_source;
  void* const beam_user = ppu->beam_user;

  std::memset(static_cast<void*>(ppu), 0, sizeof(Ppu));

  ppu->output_pixels = pixels;
  ppu->output_pitch = pitch;
  ppu->render_flags = flags;
  for (int i = 0; i < 5; ++i) {
    ppu->capture_pitch[i] = cap_pitch[i];
    ppu->capture_pixels[i] = cap_pixels[i];
  }
  ppu->beam_source = beam;
  ppu->beam_user = beam_user;
  // A zero increment would leave the VRAM address fixed after every access.
  ppu->vram_increment = 1;
}

void ppu_write(Ppu* p, uint32_t addr, uint8_t v) {
  // Only the low address byte picks the register; numbers without a case are ignored.
  const uint8_t r = static_cast<uint8_t>(addr);
  switch (r) {
    case 0x00: p->INIDISP = v; break;
    case 0x01:
      p->OBSEL = v;
      // Clearing sprite_lists_valid makes ppu_evaluate_sprites rebuild its per-line lists or scan
      // OAM directly.
      p->sprite_lists_valid = 0;
      break;
    case 0x02:
      p->sprite_lists_valid = 0;
      p->OAMADDL = v;
      p->oam_addr = v;
      // Either address byte reloads oam_addr from OAMADDL, takes the table from OAMADDH bit 0 and
      // restarts at the first byte.
      p->oam_high_select = p->OAMADDH & 1;
      p->oam_flip = 0;
      break;
    case 0x03:
      p->sprite_lists_valid = 0;
      p->OAMADDH = v;
      p->oam_high_select = v & 1;
      p->oam_addr = p->OAMADDL;
      p->oam_flip = 0;
      break;
    case 0x04:
      p->sprite_lists_valid = 0;
      oam_write(p, v);
      break;
    case 0x05: p->BGMODE = v; break;
    case 0x06:
      p->MOSAIC = v;
      p->mosaic_restart = 0;
      break;
    case 0x07: case 0x08: case 0x09: case 0x0A: p->BGSC[r - 0x07] = v; break;
    case 0x0B: p->NBA = static_cast<uint16_t>((p->NBA & 0xFF00) | v); break;
    case 0x0C: p->NBA = static_cast<uint16_t>((p->NBA & 0x00FF) | (v << 8)); break;
    case 0x0D:
      // This port feeds both the mode-7 scroll, through m7_latch, and layer 0's horizontal scroll,
      // through the scroll latches.
      p->M7HOFS = m7_word(p, v) & 0x1FFF;
      write_hofs(p, 0, v);
      break;
    case 0x0E:
      p->M7VOFS = m7_word(p, v) & 0x1FFF;
      write_vofs(p, 0, v);
      break;
    case 0x0F: write_hofs(p, 1, v); break;
    case 0x10: write_vofs(p, 1, v); break;
    case 0x11: write_hofs(p, 2, v); break;
    case 0x12: write_vofs(p, 2, v); break;
    case 0x13: write_hofs(p, 3, v); break;
    case 0x14: write_vofs(p, 3, v); break;
    case 0x15: {
      static constexpr uint8_t kIncrement[4] = {1, 32, 128, 128};
      p->vram_increment = kIncrement[v & 3];
      p->vram_inc_on_high = (v >> 7) & 1;
      p->vram_remap = (v >> 2) & 3;
      break;
    }
    case 0x16:
      p->vram_addr = static_cast<uint16_t>((p->vram_addr & 0xFF00) | v);
      vram_prefetch(p);
      break;
    case 0x17:
      p->vram_addr = static_cast<uint16_t>((p->vram_addr & 0x00FF) | (v << 8));
      vram_prefetch(p);
      break;
    case 0x18: {
      const uint16_t w = vram_port_word(p);
      p->vram[w] = static_cast<uint16_t>((p->vram[w] & 0xFF00) | v);
      wide_bg_note_vram_write(w, p->vram[w]);
      // VMAIN bit 7 chooses whether the low or the high byte write advances the address.
      if (!p->vram_inc_on_high) p->vram_addr = static_cast<uint16_t>(p->vram_addr + p->vram_increment);
      break;
    }
    case 0x19: {
      const uint16_t w = vram_port_word(p);
      p->vram[w] = static_cast<uint16_t>((p->vram[w] & 0x00FF) | (v << 8));
      wide_bg_note_vram_write(w, p->vram[w]);
      if (p->vram_inc_on_high) p->vram_addr = static_cast<uint16_t>(p->vram_addr + p->vram_increment);
      break;
    }
    case 0x1A: p->M7SEL = v; break;
    case 0x1B: p->M7A = static_cast<int16_t>(m7_word(p, v)); break;
    case 0x1C: p->M7B = static_cast<int16_t>(m7_word(p, v)); break;
    case 0x1D: p->M7C = static_cast<int16_t>(m7_word(p, v)); break;
    case 0x1E: p->M7D = static_cast<int16_t>(m7_word(p, v)); break;
    case 0x1F: p->M7X = m7_word(p, v) & 0x1FFF; break;
    case 0x20: p->M7Y = m7_word(p, v) & 0x1FFF; break;
    case 0x21:
      p->cgadd = v;
      p->cgram_flip = 0;
      break;
    case 0x22:
      // The first byte waits in cgram_low_latch; the second writes the colour, refreshes its
      // cached form and steps cgadd, which wraps from 255 to 0.
      if (p->cgram_flip == 0) {
        p->cgram_low_latch = v;
        p->cgram_flip = 1;
      } else {
        p->cgram[p->cgadd] = static_cast<uint16_t>((v << 8) | p->cgram_low_latch);
        ppu_refresh_colour(p, p->cgadd);
        p->cgadd = static_cast<uint8_t>(p->cgadd + 1);
        p->cgram_flip = 0;
      }
      break;
    // Three bytes are packed so that each layer's 4 select bits sit at 4 * layer, where
    // ppu_window_spans reads them.
    case 0x23: p->window_select = (p->window_select & ~0x0000FFu) | v; break;
    case 0x24: p->window_select = (p->window_select & ~0x00FF00u) | (uint32_t{v} << 8); break;
    case 0x25: p->window_select = (p->window_select & ~0xFF0000u) | (uint32_t{v} << 16); break;
    case 0x26: case 0x27: case 0x28: case 0x29: p->WH[r - 0x26] = v; break;
    case 0x2A: p->window_logic = static_cast<uint16_t>((p->window_logic & 0xFF00) | v); break;
    case 0x2B: p->window_logic = static_cast<uint16_t>((p->window_logic & 0x00FF) | (v << 8)); break;
    case 0x2C: p->TM = v; break;
    case 0x2D: p->TS = v; break;
    case 0x2E: p->TMW = v; break;
    case 0x2F: p->TSW = v; break;
    case 0x30: p->CGWSEL = v; break;
    case 0x31: p->CGADSUB = v; break;
    case 0x32: {
      // Bits 5-7 choose which of the three 5-bit fields take the value in bits 0-4; 0xFF sets all
      // three to 31, 0x3F only the low field.
      uint16_t c = p->fixed_colour;
      const uint16_t k = v & 0x1F;
      if (v & 0x80) c = static_cast<uint16_t>((c & ~(0x1F << 10)) | (k << 10));
      if (v & 0x40) c = static_cast<uint16_t>((c & ~(0x1F << 5)) | (k << 5));
      if (v & 0x20) c = static_cast<uint16_t>((c & ~0x1F) | k);
      p->fixed_colour = c;
      break;
    }
    case 0x33:
      p->SETINI = v;
      p->sprite_lists_valid = 0;
      break;
    default: break;
  }
}

// Writes a whole word without the VMAIN remap and always advances the address, whichever byte
// VMAIN bit 7 selects.
void ppu_write_vram_word(Ppu* p, uint16_t value) {
  const uint16_t w = p->vram_addr & 0x7FFF;
  p->vram[w] = value;
  wide_bg_note_vram_write(w, value);
  p->vram_addr = static_cast<uint16_t>(p->vram_addr + p->vram_increment);
}

uint8_t ppu_read(Ppu* p, uint32_t addr) {
  const uint8_t r = static_cast<uint8_t>(addr);
  switch (r) {
    case 0x34: case 0x35: case 0x36: {
      // M7A times the signed high byte of M7B; the three ports give bytes 0-2 of the result, so
      // 256 times -1 reads 0x00, 0xFF, 0xFF.
      const int32_t product = int32_t{p->M7A} * int32_t{static_cast<int8_t>(p->M7B >> 8)};
      return static_cast<uint8_t>(static_cast<uint32_t>(product) >> (8 * (r - 0x34)));
    }
    case 0x37: {
      uint16_t h = 0, v = 0;
      // Without a beam source both counters latch as 0; the horizontal count is stored divided by
      // 4.
      if (p->beam_source != nullptr) p->beam_source(p->beam_user, &h, &v);
      p->latched_h = static_cast<uint16_t>(h >> 2);
      p->latched_v = v;
      p->ophct_flip = 0;
      p->opvct_flip = 0;
      p->counter_latched = 1;
      return 0;
    }
    case 0x38: return oam_read(p);
    case 0x39: {
      // Returns the latched byte, reloads the latch from the current address and only then
      // advances, so the next read still gets the word from before the step.
      const uint8_t v = static_cast<uint8_t>(p->vram_read_latch);
      if (!p->vram_inc_on_high) {
        vram_prefetch(p);
        p->vram_addr = static_cast<uint16_t>(p->vram_addr + p->vram_increment);
      }
      return v;
    }
    case 0x3A: {
      const uint8_t v = static_cast<uint8_t>(p->vram_read_latch >> 8);
      if (p->vram_inc_on_high) {
        vram_prefetch(p);
        p->vram_addr = static_cast<uint16_t>(p->vram_addr + p->vram_increment);
      }
      return v;
    }
    case 0x3B: {
      const uint16_t c = p->cgram[p->cgadd];
      if (p->cgram_flip == 0) {
        p->cgram_flip = 1;
        return static_cast<uint8_t>(c);
      }
      p->cgadd = static_cast<uint8_t>(p->cgadd + 1);
      p->cgram_flip = 0;
      return static_cast<uint8_t>((c >> 8) & 0x7F);
    }
    case 0x3C: {
      // Alternates between bits 0-7 and bit 8 of the latched count; reads of 0x37 and 0x3F restart
      // with the low byte.
      const uint8_t v = p->ophct_flip ? static_cast<uint8_t>((p->latched_h >> 8) & 1)
                                      : static_cast<uint8_t>(p->latched_h);
      p->ophct_flip ^= 1;
      return v;
    }
    case 0x3D: {
      const uint8_t v = p->opvct_flip ? static_cast<uint8_t>((p->latched_v >> 8) & 1)
                                      : static_cast<uint8_t>(p->latched_v);
      p->opvct_flip ^= 1;
      return v;
    }
    case 0x3E:
      return static_cast<uint8_t>((p->time_over << 7) | (p->range_over << 6) | 1);
    case 0x3F: {
      const uint8_t v =
          static_cast<uint8_t>(((p->interlace_field & 1) << 7) | ((p->counter_latched & 1) << 6) | 3);
      p->ophct_flip = 0;
      p->opvct_flip = 0;
      p->counter_latched = 0;
      return v;
    }
    default: return 0;
  }
}

void ppu_set_output(Ppu* p, uint32_t* pixels, uint32_t pitch, uint32_t render_flags) {
  p->output_pixels = pixels;
  p->output_pitch = pitch;
  p->render_flags = render_flags;
  // The layer mask is read from the environment on the first call only.
  read_layer_mask_once();
}

void ppu_set_beam_source(Ppu* p, PpuBeamSource source, void* user) {
  p->beam_source = source;
  p->beam_user = user;
}

void ppu_latch_overscan(Ppu* p) { p->overscan_latch = (p->SETINI >> 2) & 1; }

void ppu_start_vblank(Ppu* p) {
  // With INIDISP bit 7 clear, the OAM address is reloaded from OAMADDL and OAMADDH at each
  // vertical blank.
  if (!(p->INIDISP & 0x80)) {
    p->oam_addr = p->OAMADDL;
    p->oam_high_select = p->OAMADDH & 1;
    p->oam_flip = 0;
  }
  p->interlace_latch = p->SETINI & 1;
}
