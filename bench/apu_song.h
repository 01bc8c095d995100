#pragma once
// A song set straight into the S-DSP for the APU benchmarks: eight looped
// samples of four BRR blocks each at $1000 + 36 n, a directory at $0800, an
// echo buffer of 4 x 512 frames at $8000; every voice keyed on with its own
// pitch and volumes, noise on voice 7, pitch modulation on voice 3, echo and
// FIR on.

#include <cstdint>

#include "audio/sdsp.h"

inline void set_up_song(uint8_t* ram, Sdsp* dsp) {
    uint32_t seed = 0x1234567u;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<uint8_t>(seed >> 24);
    };
    for (int n = 0; n < 8; n++) {
        const uint16_t start = static_cast<uint16_t>(0x1000 + 36 * n);
        for (int b = 0; b < 4; b++) {
            const uint16_t at = static_cast<uint16_t>(start + 9 * b);
            uint8_t header = static_cast<uint8_t>((9 << 4) | ((b & 1) << 2));
            if (b == 3) header |= 3;  // end + loop
            ram[at] = header;
            for (int k = 1; k < 9; k++) ram[at + k] = next();
        }
        const uint16_t dir = static_cast<uint16_t>(0x0800 + 4 * n);
        ram[dir] = static_cast<uint8_t>(start);
        ram[dir + 1] = static_cast<uint8_t>(start >> 8);
        ram[dir + 2] = static_cast<uint8_t>(start + 9);
        ram[dir + 3] = static_cast<uint8_t>((start + 9) >> 8);
    }
    for (int v = 0; v < 8; v++) {
        const uint8_t base = static_cast<uint8_t>(v * 16);
        sdsp_write(dsp, base + 0, static_cast<uint8_t>(40 + 8 * v));
        sdsp_write(dsp, base + 1, static_cast<uint8_t>(100 - 8 * v));
        const uint16_t pitch = static_cast<uint16_t>(0x0800 + 0x0300 * v);
        sdsp_write(dsp, base + 2, static_cast<uint8_t>(pitch));
        sdsp_write(dsp, base + 3, static_cast<uint8_t>(pitch >> 8));
        sdsp_write(dsp, base + 4, static_cast<uint8_t>(v));
        sdsp_write(dsp, base + 5, 0xFA);  // ADSR: attack $A, decay 7
        sdsp_write(dsp, base + 6, 0xE8);  // sustain level 7, slow sustain decay
        sdsp_write(dsp, base + 15, static_cast<uint8_t>(v == 7 ? 0x40 : (v == 0 ? 0x10 : 0x04)));
    }
    sdsp_write(dsp, kDspMvolL, 0x60);
    sdsp_write(dsp, kDspMvolR, 0x60);
    sdsp_write(dsp, kDspEvolL, 0x30);
    sdsp_write(dsp, kDspEvolR, 0x30);
    sdsp_write(dsp, kDspEfb, 0x40);
    sdsp_write(dsp, kDspPmon, 0x08);
    sdsp_write(dsp, kDspNon, 0x80);
    sdsp_write(dsp, kDspEon, 0xFF);
    sdsp_write(dsp, kDspDir, 0x08);
    sdsp_write(dsp, kDspEsa, 0x80);
    sdsp_write(dsp, kDspEdl, 0x04);
    sdsp_write(dsp, kDspFlg, 0x1A);  // no mute or reset, echo writes on, noise rate $1A
    sdsp_write(dsp, kDspKoff, 0x00);
    sdsp_write(dsp, kDspKon, 0xFF);
}
