#pragma once
// 65816 programs assembled for the tests at build time (tornik_test_asm in
// tests/CMakeLists.txt): asm_blob_load("name") returns the bytes of
// <build>/tests/asm65816/name.bin, linked at the start address the
// CMakeLists gave, ready to be planted in a synthetic image:
//
//   const std::vector<uint8_t> code = asm_blob_load("dsp1_commands");
//   ASSERT_FALSE(code.empty());
//   cart_image_put(img, 0x008000, code);
//
// A missing or empty file gives an empty vector and a line on standard error
// that names the path (callers assert the vector is not empty). The loader
// does not need the test framework, so the benchmarks use it too.

#include <cstdint>
#include <string>
#include <vector>

std::vector<uint8_t> asm_blob_load(const std::string& name);
