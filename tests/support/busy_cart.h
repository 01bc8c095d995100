#pragma once
// The busy synthetic cartridge: a HiROM image whose program keeps the CPU,
// the picture unit and the sound unit all at work at once, for the
// whole-machine digest tests and the frame benchmark.
//
//   CPU  a main loop that never waits: a 16-bit table mix with long indexed
//        addressing, the hardware multiplier and divider, (dp),Y and [dp],Y
//        sums, 128 moving sprites in a work-RAM copy of OAM (8-bit), an MVN
//        block move, and an APU port read; the NMI handler copies the sprites
//        to OAM by DMA, moves the scroll registers and writes the frame
//        number to APU port 0.
//   PPU  one of three scenes (BusyScene), each with sprites, windows, colour
//        math and four HDMA channels (a scroll or matrix wave, a fixed-colour
//        gradient, a moving window and an indirect channel on the brightness
//        or the mosaic).
//   APU  a sound program uploaded through the boot ROM: eight looped BRR
//        voices with echo, FIR, pitch modulation and noise; on every tick of
//        timer 0 it gives one voice a new pitch from the frame number the CPU
//        writes to port 0, keys voices on again, and reports on ports 1-3.
//
// The 65816 program is support/asm/busy_cart.s (assembled at $00:8000 by the
// build, asm_blob "busy_cart"); this helper generates the data it copies
// (tiles, maps, colours, sprites, HDMA tables, the sound program) and places
// it at the addresses below.

#include <cstdint>
#include <vector>

#include "support/cart_image.h"

enum class BusyScene : uint8_t {
  mode3 = 0,  // 8-bit-per-pixel BG1 half-added to a 4-bit BG2 on the sub screen
  mode1 = 1,  // three layers, BG3 in front, mosaic changes by HDMA
  mode7 = 2,  // mode 7 with an HDMA perspective, fixed-colour subtraction
};

// Where the program and its data live (CPU addresses, HiROM).
constexpr uint32_t busy_code = 0x008000;          // main at +0, NMI at +3, IRQ at +6
constexpr uint32_t busy_tiles_8bpp = 0xC10000;    // 256 tiles, $4000 bytes
constexpr uint32_t busy_tiles_4bpp = 0xC14000;    // 128 tiles, $1000 bytes
constexpr uint32_t busy_tiles_2bpp = 0xC15000;    // 128 tiles, $0800 bytes
constexpr uint32_t busy_map_bg1 = 0xC16000;       // 64 x 32 entries
constexpr uint32_t busy_map_bg2 = 0xC17000;       // 32 x 32
constexpr uint32_t busy_map_bg3 = 0xC17800;       // 32 x 32
constexpr uint32_t busy_tiles_obj = 0xC18000;     // 512 tiles, $4000 bytes
constexpr uint32_t busy_palette = 0xC1C000;       // 256 colours
constexpr uint32_t busy_oam = 0xC1C200;           // 544 bytes
constexpr uint32_t busy_velocity = 0xC1C500;      // x, y step per sprite, signed bytes
constexpr uint32_t busy_hdma_wave = 0xC1D000;     // two-write scroll wave, 224 lines
constexpr uint32_t busy_hdma_gradient = 0xC1D400; // one byte per entry to COLDATA
constexpr uint32_t busy_hdma_window = 0xC1D600;   // left, right per line
constexpr uint32_t busy_hdma_bright = 0xC1DA00;   // indirect table and its data
constexpr uint32_t busy_hdma_mosaic = 0xC1DB00;   // indirect table and its data
constexpr uint32_t busy_hdma_matrix = 0xC1DC00;   // two-write matrix wave, 224 lines
constexpr uint32_t busy_mode7_data = 0xC20000;    // 16384 words: map low bytes, tiles high bytes
constexpr uint32_t busy_spc_blob = 0xC30000;      // uploaded to APU RAM $0200
constexpr uint32_t busy_scene_byte = 0xC3F000;
// The sound program's block in APU RAM, its size and its entry.
constexpr uint16_t busy_spc_load = 0x0200;
constexpr uint16_t busy_spc_size = 0x0300;
constexpr uint16_t busy_spc_entry = 0x0480;
// Its echo buffer: 2 x 2048 bytes from $8000.
constexpr uint16_t busy_spc_echo = 0x8000;

// Work-RAM cells the program keeps.
constexpr uint32_t busy_frame_counter = 0x0000;  // 16-bit, +1 each NMI
constexpr uint32_t busy_loop_counter = 0x000A;   // 16-bit, +1 each pass of the main loop
constexpr uint32_t busy_apu_tick = 0x000C;       // APU port 1 at the last pass
constexpr uint32_t busy_oam_copy = 0x0400;       // 544 bytes

// The image for one scene: the assembled program (asm_blob "busy_cart"; when
// it is missing, asm_blob_load reports it and the image holds no program)
// and the generated data.
CartImage busy_cart_image(BusyScene scene);
// The generated sound program block (busy_spc_size bytes for APU RAM $0200).
std::vector<uint8_t> busy_spc_program();
