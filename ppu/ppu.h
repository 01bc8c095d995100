#pragma once
// Picture processing unit: registers and access ports, video RAM, colour RAM
// and sprite memory, the scanline renderer that draws the 256 x 224 picture
// into the front-end's 32-bit frame buffer, the per-frame heartbeat and the
// DMA log. The wide-picture and capture facilities exist only as their
// neutral entry points: zero extra columns, no captures, no per-line hook.

#include <cstdint>

struct Ppu;

// Reports the machine's video beam: master cycles into the line (0-1363) and
// the line (0-261). Installed by the machine record; used by the $2137 latch.
typedef void (*PpuBeamSource)(void* user, uint16_t* hpos, uint16_t* vpos);

// Per-line callback of the wide picture; never installed in this system.
typedef void (*PpuLineHook)(Ppu* ppu, int line, int screen, void* user);

// Line buffers hold one pixel word per entry, x = 0 at index kPpuLineOrigin,
// with margins left and right for sprite and layer pixels off the screen.
constexpr int kPpuLineBufferSize = 448;
constexpr int kPpuLineOrigin = 96;

// Pixel word of a line buffer: bits 12-15 priority rank, bits 8-11 layer
// (0-3 BG1-BG4, 4 sprite with palette 4-7, 5 backdrop, 6 sprite with
// palette 0-3), bits 0-7 CGRAM index.
constexpr uint16_t kPpuBackdropWord = 0x0500;

// Render flags.
constexpr uint32_t kPpuRenderFast = 1u << 0;          // fast line renderer
constexpr uint32_t kPpuRenderNoSpriteLimit = 1u << 3;  // lifts the 32/34 limits

struct Ppu {
  // ---- Register file (values as written) ----
  uint8_t INIDISP;    // $2100: bit 7 forced blank, bits 0-3 brightness
  uint8_t OBSEL;      // $2101: name base, name select, size pair
  uint8_t OAMADDL;    // $2102
  uint8_t OAMADDH;    // $2103: bit 0 high table, bit 7 priority rotation
  uint8_t BGMODE;     // $2105
  uint8_t MOSAIC;     // $2106: bits 0-3 enables, bits 4-7 size less one
  uint8_t BGSC[4];    // $2107-$210A: tilemap base and size
  uint16_t NBA;       // tile data bases: BG1 bits 0-3 ... BG4 bits 12-15
  uint8_t M7SEL;      // $211A
  uint8_t SETINI;     // $2133: bit 0 interlace, bit 1 sprite interlace, bit 2 overscan
  uint16_t BGHOFS[4];  // 10 bits
  uint16_t BGVOFS[4];  // 10 bits
  int16_t M7A, M7B, M7C, M7D;
  uint16_t M7X, M7Y;         // 13 bits
  uint16_t M7HOFS, M7VOFS;   // 13 bits
  uint16_t fixed_colour;     // BGR555
  // W12SEL bits 0-7, W34SEL 8-15, WOBJSEL 16-23; nibble k for layer k
  // (0-3 BG1-BG4, 4 sprites, 5 colour window): bit 0 invert window 1,
  // bit 1 enable window 1, bit 2 invert window 2, bit 3 enable window 2.
  uint32_t window_select;
  uint8_t WH[4];             // $2126-$2129
  uint16_t window_logic;     // WBGLOG low byte, WOBJLOG high byte
  uint8_t TM, TS;            // $212C, $212D
  uint8_t TMW, TSW;          // $212E, $212F
  uint8_t CGADSUB;           // $2131
  uint8_t CGWSEL;            // $2130

  // ---- Port state ----
  uint16_t vram_addr;        // $2116/$2117, 16 bits
  uint8_t vram_inc_on_high;  // VMAIN bit 7
  uint8_t vram_remap;        // VMAIN bits 2-3
  uint8_t vram_increment;    // 1, 32 or 128
  uint16_t vram_read_latch;  // prefetched word for $2139/$213A
  uint8_t cgadd;
  uint8_t cgram_flip;
  uint8_t cgram_low_latch;
  uint8_t oam_addr;          // OAM word address
  uint8_t oam_high_select;
  uint8_t oam_flip;
  uint8_t oam_low_latch;
  uint8_t time_over;
  uint8_t range_over;
  uint8_t scroll_latch;      // previous byte written to any BGnHOFS/BGnVOFS
  uint8_t hscroll_latch;     // previous byte written to any BGnHOFS
  uint8_t mosaic_restart;
  uint8_t m7_latch;          // previous byte written to BG1HOFS/BG1VOFS/M7A-M7Y

  // ---- Frame state ----
  uint8_t interlace_field;
  uint8_t overscan_latch;
  uint8_t interlace_latch;
  uint16_t latched_h;
  uint16_t latched_v;
  uint8_t ophct_flip;
  uint8_t opvct_flip;
  uint8_t counter_latched;

  // ---- Renderer state ----
  uint8_t extra_left_columns;   // always 0 here
  uint8_t extra_right_columns;  // always 0 here
  uint8_t alt_column_count;     // always 0 here
  uint8_t wide_params[12];      // never set
  uint8_t mosaic_cache;         // block size of the mosaic table; 0 none
  uint8_t brightness_cache;     // brightness the colour tables are built for
  uint8_t sprites_on_line;
  uint32_t render_flags;
  uint16_t main_line[kPpuLineBufferSize];
  uint16_t sub_line[kPpuLineBufferSize];
  uint16_t sprite_line[kPpuLineBufferSize];
  uint32_t output_pitch;        // bytes from one row to the next
  uint32_t* output_pixels;      // front-end's buffer, 0x00RRGGBB
  uint32_t capture_pitch[5];    // 0 in this system
  uint32_t* capture_pixels[5];  // null in this system
  // 5-bit component (0-31, and sums up to 62 saturating at entry 31) to the
  // 8-bit output at the current brightness: one array covers every index.
  uint8_t bright_table[64];
  uint8_t half_table[64];       // entries 2k and 2k + 1 = bright_table[k]
  uint8_t mosaic_table[256];    // x to the first x of its mosaic block
  // CGRAM index to the output pixel at the current brightness, and to its
  // colour as three byte lanes (red in the lowest) for colour math; kept in
  // step with every CGRAM write, every rebuild of the colour tables and every
  // frame start (ppu_refresh_colours).
  uint32_t colour_pixels[256];
  uint32_t colour_lanes[256];
  // The sprites in range of each sprite line 0-223, in evaluation order (from
  // the first sprite of the priority rotation), built at most once a picture
  // from OAM, OBSEL, OAMADDL/H and SETINI; a write to any of those clears
  // sprite_lists_valid, and the rest of the picture then scans OAM line by line.
  uint8_t sprite_lists_valid;
  uint8_t sprite_lists_buildable;  // set at every frame start, cleared by a build
  uint8_t sprite_line_clean;       // the sprite line buffer holds only backdrop words
  uint8_t sprite_line_count[224];
  uint8_t sprite_lists[224][128];
  PpuLineHook line_hook;        // never set
  void* line_hook_user;
  PpuBeamSource beam_source;    // the machine's H/V position, for $2137
  void* beam_user;

  // ---- Video memories ----
  uint16_t cgram[256];
  uint16_t oam[256];
  uint8_t oam_high[32];
  uint16_t vram[32768];
};

// Process-wide layer enable mask (bits 0-3 BG1-BG4, bit 4 sprites), ANDed
// with TM and TS by the renderer; 0xFF until QUORIX_LAYER_MASK says otherwise.
extern uint8_t ppu_layer_mask;
// Set once QUORIX_LAYER_MASK has been read (by the first ppu_set_output).
extern bool ppu_layer_mask_loaded;

// The record the heartbeat reads: the last one created.
extern Ppu* ppu_instance;

// ---- Record, ports and frame latches ----
Ppu* ppu_create();                 // zero-filled record, null on failure
void ppu_destroy(Ppu* ppu);        // frees a record (tests; the machine keeps its own)
void ppu_reset(Ppu* ppu);          // keeps output, render flags, captures, beam source
void ppu_write(Ppu* ppu, uint32_t addr, uint8_t value);  // $2100-$2133 by low byte
uint8_t ppu_read(Ppu* ppu, uint32_t addr);               // $2134-$213F by low byte
// 16-bit store to $2118: the word at the VRAM address (no remap), one step.
void ppu_write_vram_word(Ppu* ppu, uint16_t value);
void ppu_set_output(Ppu* ppu, uint32_t* pixels, uint32_t pitch, uint32_t render_flags);
void ppu_set_beam_source(Ppu* ppu, PpuBeamSource source, void* user);
void ppu_latch_overscan(Ppu* ppu);
void ppu_start_vblank(Ppu* ppu);

// ---- Rendering ----
void ppu_run_line(Ppu* ppu, int line);  // line 0 starts the frame, 1-224 draw row line - 1

// ---- Wide-picture facilities, kept switched off ----
void ppu_set_extra_columns(Ppu* ppu, int count);  // frame start; 0 in this system
bool wide_bg_layer_active(int layer);             // false: both layers disabled
void wide_bg_note_vram_write(uint16_t word_addr, uint16_t value);  // no effect

// ---- Heartbeat and DMA log ----
struct HeartbeatRecord {
  uint32_t frame;
  uint8_t INIDISP;
  uint8_t TM;
  uint8_t TS;
  uint8_t BGMODE;
  uint16_t cgram_nz;
  uint32_t vram_nz;
  uint16_t dma_a2b;
  uint16_t S;
  uint8_t gs;  // work RAM $0998
  uint8_t gm;  // work RAM $0100
  uint16_t watched[8];
};

struct DmaLogRecord {
  uint32_t frame;
  uint32_t sequence;
  uint8_t channel;
  uint8_t direction;  // 1 B to A, 0 A to B
  uint8_t a_bank;
  uint8_t b_addr;
  uint16_t a_addr;
  uint16_t size;      // 0 stands for 65536
};

constexpr int kHeartbeatRingSize = 4096;
constexpr int kDmaLogRingSize = 8192;

// Once a frame, from run_frame, with the frame's number, the work RAM and the
// CPU's stack pointer.
void ppu_heartbeat(int32_t frame, const uint8_t* wram, uint16_t stack_pointer);
// One call per channel a $420B write starts, in channel order, with the
// machine's frame count.
void dma_log_transfer(int32_t frame, uint8_t channel, uint8_t b_to_a, uint8_t a_bank, uint16_t a_addr, uint8_t b_addr,
                      uint16_t size);

// Read access to the rings: the counts so far and the newest records
// (null before the first one).
uint64_t ppu_heartbeat_count();
const HeartbeatRecord* ppu_heartbeat_latest();
uint64_t dma_log_count();
const DmaLogRecord* dma_log_latest();
