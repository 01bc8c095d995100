/*
 * Builds an S-DSP over a zeroed 64 KiB RAM vector that the fixture owns. SetUp creates and resets
 * it, and TearDown destroys it. The helpers write RAM bytes and little-endian words, write
 * registers, run whole samples, read the masked output ring and lay out 4-byte sample directory
 * entries.
 */
#pragma once
// Shared set-up of the S-DSP tests: a DSP around its own 64 KiB RAM.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "audio/sdsp.h"

struct SdspTest : ::testing::Test {
    std::vector<uint8_t> ram = std::vector<uint8_t>(65536, 0);
    Sdsp* dsp = nullptr;

    void SetUp() override {
        dsp = sdsp_create(ram.data());
        ASSERT_NE(dsp, nullptr);
        sdsp_reset(dsp);
    }
    void TearDown() override { sdsp_destroy(dsp); }

    void put(uint16_t addr, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) ram[addr++] = b;
    }
    void put16(uint16_t addr, int16_t v) {
        ram[addr] = static_cast<uint8_t>(v);
        // The address of the high byte is cast to uint16_t, so a word at $FFFF wraps to $0000.
        // get16 reads it back the same way.
        ram[static_cast<uint16_t>(addr + 1)] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
    }
    int16_t get16(uint16_t addr) const {
        return static_cast<int16_t>(ram[addr] | (ram[static_cast<uint16_t>(addr + 1)] << 8));
    }
    void w(uint8_t reg, uint8_t value) { sdsp_write(dsp, reg, value); }
    void run(int samples) {
        for (int i = 0; i < samples; i++) sdsp_cycle(dsp);
    }
    // Masking with kSdspRingMask maps any running sample count onto its ring slot.
    StereoFrame frame(uint32_t n) const { return dsp->output_ring[n & kSdspRingMask]; }
    // Directory entry n at DIR * 256 + 4n.
    void dir_entry(uint16_t dir_base, int n, uint16_t start, uint16_t loop) {
        const uint16_t at = static_cast<uint16_t>(dir_base + 4 * n);
        put(at, {static_cast<uint8_t>(start), static_cast<uint8_t>(start >> 8),
                 static_cast<uint8_t>(loop), static_cast<uint8_t>(loop >> 8)});
    }
};
