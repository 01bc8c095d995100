#pragma once
// The golden music bank of the upload tests: three instruments sharing four
// samples, two items and three songs, listed as bank 0 of a music-bank
// list, and the work page as the driver holds it before it uploads that
// bank.

#include <cstdint>
#include <functional>
#include <vector>

#include "music_bank_model.h"
#include "sound_test_support.h"

namespace musicbank {

constexpr uint16_t ack_word = 0xA55A;  // the operands of the synthetic image
constexpr uint16_t ready_word = 0x5AA5;
constexpr uint32_t load_music_bank_pc = 0xC4829C;
constexpr uint32_t bank_list_at = 0xD19E00;  // header of bank 0 (music_bank_ptr)

Bank golden_bank();

// Plants the bank and its header through `put` (or into a harness machine)
// and returns the call of load_music_bank with its work RAM: the table
// pointers, bank 0 selected from a list of one, junk in the slot tables
// (the upload empties them).
using Planter = std::function<void(uint32_t, const std::vector<uint8_t>&)>;
GameCall upload_call(const Planter& put, Bank& b);
GameCall upload_call(GameMachine& gm, Bank& b);

}  // namespace musicbank
