// Per-frame heartbeat of the PPU state and the log of DMA transfers. Both
// keep their newest records in fixed rings whether or not they print.

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "ppu/ppu.h"

#if defined(TORNIK_TEST_SEAMS)
#include "seams/test_seams.h"
#endif

namespace {

// Ring slots are the total AND (size - 1), so both ring sizes must be powers of two for every slot
// to be used in turn.
HeartbeatRecord heartbeat_ring[kHeartbeatRingSize];
DmaLogRecord dma_ring[kDmaLogRingSize];
uint64_t heartbeat_total = 0;
uint64_t dma_total = 0;
// Counts the A-to-B transfers logged since the last heartbeat; the heartbeat stores it in its
// record and then clears it.
uint16_t dma_a2b = 0;

// Each environment variable is read once, on first use; ppu_diag_rearm clears these flags so it is
// read again.
bool heartbeat_env_read = false;
long heartbeat_interval = 0;
bool watch_list_read = false;
uint32_t watch_addr[8];
int watch_count = 0;
bool dma_env_read = false;
bool dma_log_on = false;
bool wild_stack_reported = false;

// A decimal number from the environment; absent, empty or unparsable is 0.
long env_decimal(const char* name) {
  const char* s = std::getenv(name);
  if (s == nullptr || *s == '\0') return 0;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  // Overflow (ERANGE), no digits, or trailing text such as "30x" all give 0.
  if (errno != 0 || end == s || *end != '\0') return 0;
  return v;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Up to 8 comma-separated hexadecimal addresses (optional 0x), each ANDed
// with 0x1FFFF. Stops at the end, at a character that starts no number, after
// a number without a following comma, or after the eighth number.
int parse_watch_list(const char* s, uint32_t out[8]) {
  int n = 0;
  while (n < 8) {
    const char* q = s;
    // The 0x prefix is skipped only when a hex digit follows it, so "0x" alone reads as 0 and
    // stops at the x.
    if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X') && hex_digit(q[2]) >= 0) q += 2;
    if (hex_digit(*q) < 0) break;
    uint32_t v = 0;
    while (hex_digit(*q) >= 0) {
      // Masking at each step keeps the last 17 bits; e.g. 123456 becomes 03456.
      v = ((v << 4) | static_cast<uint32_t>(hex_digit(*q))) & 0x1FFFF;
      ++q;
    }
    out[n++] = v;
    // A space before the comma ends the list; e.g. "12 ,3" yields only 12.
    if (*q != ',') break;
    s = q + 1;
  }
  return n;
}

uint8_t wram_byte(const uint8_t* wram, uint32_t a) {
  if (wram == nullptr) return 0;
  return wram[a & 0x1FFFF];
}

}  // namespace

void ppu_heartbeat(int32_t frame, const uint8_t* wram, uint16_t stack_pointer) {
  const Ppu* p = ppu_instance;
  // Without a PPU instance no record is made, but the transfer count still restarts.
  if (p == nullptr) {
    dma_a2b = 0;
    return;
  }
  HeartbeatRecord& r = heartbeat_ring[heartbeat_total & (kHeartbeatRingSize - 1)];
  // Cleared so that watched slots past watch_count read 0.
  r = HeartbeatRecord{};
  r.frame = static_cast<uint32_t>(frame);
  r.INIDISP = p->INIDISP;
  r.TM = p->TM;
  r.TS = p->TS;
  r.BGMODE = p->BGMODE;
  uint16_t cg = 0;
  // These count the non-zero CGRAM and VRAM words.
  for (uint16_t c : p->cgram) cg = static_cast<uint16_t>(cg + (c != 0));
  uint32_t vr = 0;
  for (uint16_t w : p->vram) vr += (w != 0);
  r.cgram_nz = cg;
  r.vram_nz = vr;
  r.dma_a2b = dma_a2b;
  r.S = stack_pointer;
  r.gs = wram_byte(wram, 0x0998);
  r.gm = wram_byte(wram, 0x0100);

  if (!watch_list_read) {
    watch_list_read = true;
    const char* s = std::getenv("QUORIX_HEARTBEAT_WRAM");
    watch_count = (s != nullptr && *s != '\0') ? parse_watch_list(s, watch_addr) : 0;
  }
  for (int i = 0; i < watch_count; ++i) {
    const uint32_t a = watch_addr[i];
    // Each watched value is a little-endian 16-bit value: the byte at a is low and the byte at a +
    // 1 is high. The second address wraps to 17 bits, so 1FFFF pairs with 0.
    r.watched[i] = static_cast<uint16_t>(wram_byte(wram, a) | (wram_byte(wram, (a + 1) & 0x1FFFF) << 8));
  }
  // The total goes up only after the slot is filled, so ppu_heartbeat_latest finds the newest
  // record at total - 1.
  ++heartbeat_total;

  if (!heartbeat_env_read) {
    heartbeat_env_read = true;
    heartbeat_interval = env_decimal("QUORIX_PPU_HEARTBEAT");
  }
  // An interval of 0 or less prints nothing, but the record is kept anyway.
  if (heartbeat_interval > 0 && frame % heartbeat_interval == 0) {
    std::fprintf(stderr,
                 "[ppu] f%d inidisp=%02X(%s bri=%u) TM=%02X bgmode=%u cgram_nz=%u vram_nz=%u "
                 "dma_a2b=%u S=%04X gs=%02X gm=%02X",
                 frame, r.INIDISP, (r.INIDISP & 0x80) ? "BLANK" : "on", r.INIDISP & 0x0Fu, r.TM,
                 r.BGMODE & 7u, unsigned{r.cgram_nz}, unsigned{r.vram_nz}, unsigned{r.dma_a2b},
                 unsigned{r.S}, r.gs, r.gm);
    for (int i = 0; i < watch_count; ++i) {
      std::fprintf(stderr, " [%04X]=%04X", static_cast<unsigned>(watch_addr[i]), unsigned{r.watched[i]});
    }
    std::fputc('\n', stderr);
  }
  // Printed for the first heartbeat whose S exceeds 1FFF, and only once until ppu_diag_rearm.
  if (!wild_stack_reported && r.S > 0x1FFF) {
    wild_stack_reported = true;
    std::fprintf(stderr, "[ppu] *** WILD STACK: frame %d S=%04X (was sane until here) gs=%02X gm=%02X ***\n",
                 frame, unsigned{r.S}, r.gs, r.gm);
  }
  dma_a2b = 0;
}

void dma_log_transfer(int32_t frame, uint8_t channel, uint8_t b_to_a, uint8_t a_bank, uint16_t a_addr, uint8_t b_addr,
                      uint16_t size) {
  DmaLogRecord& r = dma_ring[dma_total & (kDmaLogRingSize - 1)];
  r.frame = static_cast<uint32_t>(frame);
  // The sequence is the total before this record, so the first transfer gets 0.
  r.sequence = static_cast<uint32_t>(dma_total);
  r.channel = channel;
  r.direction = b_to_a ? 1 : 0;
  r.a_bank = a_bank;
  r.b_addr = b_addr;
  r.a_addr = a_addr;
  r.size = size;
  ++dma_total;
  if (r.direction == 0) dma_a2b = static_cast<uint16_t>(dma_a2b + 1);

  if (!dma_env_read) {
    dma_env_read = true;
    // Any non-zero number turns printing on.
    dma_log_on = env_decimal("QUORIX_DMA_LOG") != 0;
  }
  if (dma_log_on) {
    // A size of 0 is printed as 65536.
    std::fprintf(stderr, "[dma] f%d ch%d %s src=%02X:%04X dst=$21%02X size=%u\n", frame, int{channel},
                 r.direction ? "B->A" : "A->B", unsigned{a_bank}, unsigned{a_addr}, unsigned{b_addr},
                 size == 0 ? 65536u : unsigned{size});
  }
}

uint64_t ppu_heartbeat_count() { return heartbeat_total; }

const HeartbeatRecord* ppu_heartbeat_latest() {
  // Returns nullptr until the first record is made.
  if (heartbeat_total == 0) return nullptr;
  return &heartbeat_ring[(heartbeat_total - 1) & (kHeartbeatRingSize - 1)];
}

uint64_t dma_log_count() { return dma_total; }

const DmaLogRecord* dma_log_latest() {
  if (dma_total == 0) return nullptr;
  return &dma_ring[(dma_total - 1) & (kDmaLogRingSize - 1)];
}

#if defined(TORNIK_TEST_SEAMS)
void ppu_diag_rearm() {
  heartbeat_env_read = false;
  heartbeat_interval = 0;
  watch_list_read = false;
  watch_count = 0;
  dma_env_read = false;
  dma_log_on = false;
  wild_stack_reported = false;
  // Also forces the layer mask to be loaded again, starting from 0xFF.
  ppu_layer_mask_loaded = false;
  ppu_layer_mask = 0xFF;
}
#endif
