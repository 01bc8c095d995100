#pragma once
// The synthetic cartridge that end-to-end tests, test-only builds of the
// programs and the frame benchmark run in place of the real game: a 524288-byte
// HiROM image with a tiny 65816 program at the game's own entries:
//
//   $00:FF81 main: the game's reset code (native mode), then $C4:018E, where
//            the game's start-up code lies: stack, a red backdrop, screen on
//            (INIDISP $0F, also kept at $031A), NMI and auto-joypad on, the
//            scene-handler bytes $12 $34 $56 at $0D00-$0D02, an upload of a
//            small sound program through the APU's boot ROM, then forever:
//            WAI; after each NMI the joypad word from $4218 at $0312, a count
//            of frames with a button held at $0302 and the frame count into
//            save RAM at $6000.
//   $00:FF8C NMI: the game's vblank handler ($C4:04E0, from the routine
//            sources): NMI acknowledged at $4210, bit 0 of $0312 set, the
//            16-bit work-RAM frame counter at $0300 counted, RTI.
//   $00:FF88 IRQ ($C4:052F): acknowledges at $4211, RTI.
// The sound program keys on voice 0 with a looping square-wave sample, so
// every frame after the upload has sound.
//
// Beneath the program the image holds the code of the game's routine sources
// at their addresses (game_recomp_image), so that the start-up check sets no
// recompiled body aside; where the program and that code share an address,
// the program's bytes win.
//
// The dark kind differs in one byte: the display stays in forced blank, so no
// frame lights a pixel.
//
// The board kind differs from the lit one in its header's cartridge type:
// $03, a NEC DSP chip, on the HiROM map $21, a board the runtime does not
// support. Its digest passes the programs' image check, and the runtime
// start then refuses it.

#include <array>
#include <cstdint>
#include <string>

#include "support/cart_image.h"

enum class SyntheticCart : uint8_t { lit, dark, board };

// Work-RAM cells the program keeps.
constexpr uint32_t synthetic_frame_counter = 0x0300;  // 16-bit, +1 each NMI
constexpr uint32_t synthetic_pressed_frames = 0x0302; // 16-bit, NMIs with a button held
constexpr uint32_t synthetic_joypad_word = 0x0312;    // 16-bit, $4218/$4219 after the last NMI
constexpr uint32_t synthetic_display_byte = 0x031A;   // INIDISP value written at start

// Program addresses: where the game has its start-up code, its vblank
// handler and its IRQ handler, and room in bank $00 for the sound program.
constexpr uint32_t synthetic_main_code = 0xC4018E;
constexpr uint32_t synthetic_main_end = 0xC4044F;   // the next routine of the sources
constexpr uint32_t synthetic_nmi_code = 0xC404E0;   // the game's own handler
constexpr uint32_t synthetic_irq_code = 0xC4052F;
constexpr uint32_t synthetic_irq_end = 0xC40579;
constexpr uint32_t synthetic_spc_data = 0x008200;
// The sound program's block in APU RAM and its entry.
constexpr uint16_t synthetic_spc_load = 0x0200;
constexpr uint16_t synthetic_spc_entry = 0x0210;

// The image of that kind (throws std::invalid_argument when the program does
// not fit its regions, which would be a fault of this helper).
CartImage synthetic_cart_image(SyntheticCart kind);
// "lit" / "dark" / "board"; false for any other name.
bool synthetic_cart_kind_from_name(const std::string& name, SyntheticCart* out);
