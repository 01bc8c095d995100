// Pinned results of the sound unit on paths the whole-machine scenes do not
// reach: every GAIN mode and ADSR phase, noise at changing rates, pitch
// modulation chains, BRR filters and ranges, blocks that end with and without
// a loop, KON/KOFF on both sample phases, ENDX, echo feedback and FIR
// overflow, an echo buffer wrapping at the top of RAM, mute, soft reset, a
// full output ring, the armed shadow mixer, and the SPC700 with its timers
// and port queue. Each case hashes the output, snapshots of the S-DSP state,
// the RAM, the shadow mixer and every statistic the recorder keeps; speed
// work must leave them byte-identical.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/apu.h"
#include "audio/audio_stats.h"
#include "audio/sdsp.h"
#include "audio/sdsp_shadow.h"
#include "audio/spc700.h"
#include "core/sha256.h"
#include "seams/test_seams.h"
#include "support/busy_cart.h"
#include "support/cart_image.h"
#include "tests/audio/apu_test_util.h"

namespace {

// Bytes of everything a case produces, hashed at the end.
struct Digest {
  // Bytes are appended in the order of the calls, so the hash depends on the order of the adds as
  // well as on the values.
  std::vector<uint8_t> bytes;

  // The value's bytes go in as they lie in memory, so the pinned digests assume the host's byte
  // order and type sizes.
  template <typename T>
  void add(const T& value) {
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
  }
  void add_block(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
  }
  // This is the SHA-256 of every byte collected, as the hex string the case tables compare
  // against.
  std::string hex() const {
    uint8_t d[sha256_digest_size];
    sha256_digest(bytes.data(), bytes.size(), d);
    return hex_string(d, sizeof d);
  }
};

// The field order here is part of every digest that includes voice state. Adding, dropping or
// reordering a field changes them all.
void add_voice(Digest& d, const SdspVoice& v) {
  d.add(v.pitch);
  d.add(v.position);
  d.add(v.pitch_mod);
  d.add_block(v.samples, sizeof v.samples);
  d.add(v.source);
  d.add(v.brr_address);
  d.add(v.brr_flags);
  d.add(v.brr_p1);
  d.add(v.brr_p2);
  d.add(v.noise_on);
  d.add_block(v.rate, sizeof v.rate);
  d.add(v.env_counter);
  d.add(v.env_state);
  d.add(v.sustain_boundary);
  d.add(v.use_gain);
  d.add(v.gain_mode);
  d.add(v.direct_gain);
  d.add(v.direct_level);
  d.add(v.envelope);
  d.add(v.key_on);
  d.add(v.key_off);
  d.add(v.output);
  d.add(v.volume_left);
  d.add(v.volume_right);
  d.add(v.echo_on);
}

// The S-DSP's state apart from its RAM and output ring.
void add_dsp_state(Digest& d, const Sdsp* dsp) {
  d.add_block(dsp->regs, sizeof dsp->regs);
  for (const SdspVoice& v : dsp->voices) add_voice(d, v);
  d.add(dsp->dir_base);
  d.add(dsp->kon_phase);
  d.add(dsp->mute);
  d.add(dsp->soft_reset);
  d.add(dsp->main_volume_left);
  d.add(dsp->main_volume_right);
  d.add(dsp->noise);
  d.add(dsp->noise_period);
  d.add(dsp->noise_counter);
  d.add(dsp->echo_write);
  d.add(dsp->echo_volume_left);
  d.add(dsp->echo_volume_right);
  d.add(dsp->echo_feedback);
  d.add(dsp->echo_base);
  d.add(dsp->echo_length);
  d.add(dsp->echo_remaining);
  d.add(dsp->echo_position);
  d.add(dsp->fir_index);
  d.add_block(dsp->fir, sizeof dsp->fir);
  d.add_block(dsp->echo_history_left, sizeof dsp->echo_history_left);
  d.add_block(dsp->echo_history_right, sizeof dsp->echo_history_right);
  // Both counters are included, so how much a case consumed, and when, is part of its digest.
  d.add(dsp->write_count);
  d.add(dsp->read_count);
}

void add_shadow(Digest& d, const SdspShadow* s) {
  // With no shadow mixer nothing is added, so the unarmed digests hold no shadow bytes at all.
  if (s == nullptr) return;
  d.add_block(s->level, sizeof s->level);
  d.add_block(s->hw_points, sizeof s->hw_points);
  d.add_block(s->shadow_points, sizeof s->shadow_points);
  d.add(s->point_count);
  d.add(s->decimation);
  d.add(s->mismatches);
  d.add(s->gain);
  d.add(s->calibrated);
  d.add_block(s->ratio_samples, sizeof s->ratio_samples);
  d.add(s->ratio_count);
  d.add(s->healthy);
  d.add(s->rearm_required);
  d.add(s->rearm_matches);
  d.add_block(s->reason, sizeof s->reason);
  d.add(s->armed);
}

void add_diff(Digest& d, const AudioDiffStat& s) {
  d.add(s.count);
  d.add(s.sum_squares);
  d.add(s.largest);
}

// Every statistic but the wall-clock ones, the produced samples and the
// events.
void add_recorder(Digest& d) {
  // The scalars come first, then the per-port arrays, the four difference statistics, the first
  // BRR mismatch, the clock wait and the rings.
  const AudioRecorder& r = audio_recorder;
  d.add(r.produced);
  d.add(r.prod_cpu);
  d.add(r.prod_audio);
  d.add(r.dropped);
  d.add(r.drop_runs);
  d.add(r.dropped_audible);
  d.add(r.consumed);
  d.add(r.underflows);
  d.add(r.consume_calls);
  d.add(r.dsp_writes);
  d.add(r.kon_writes);
  d.add(r.hiwater);
  d.add(r.occupancy);
  d.add(r.max_consume);
  d.add(r.event_count);
  d.add(r.drop_run_event);
  d.add(r.frame_apu_cycles);
  d.add(r.port_apu_cycles);
  d.add(r.cpu_port_writes);
  d.add(r.cpu_port_reads_noted);
  d.add(r.spc_port_reads);
  d.add(r.spc_port_reads_noted);
  d.add(r.spc_port_writes);
  d.add_block(r.port_overwrites, sizeof r.port_overwrites);
  d.add_block(r.last_cpu_read, sizeof r.last_cpu_read);
  d.add_block(r.spc_wrote, sizeof r.spc_wrote);
  d.add_block(r.applied_since_spc_read, sizeof r.applied_since_spc_read);
  d.add_block(r.applied_pending, sizeof r.applied_pending);
  d.add_block(r.last_spc_read, sizeof r.last_spc_read);
  d.add_block(r.last_spc_write, sizeof r.last_spc_write);
  add_diff(d, r.brr_diff);
  add_diff(d, r.echo_diff);
  add_diff(d, r.voice_diff);
  add_diff(d, r.mix_diff);
  const AudioBrrMismatch& m = r.brr_first_mismatch;
  d.add(m.latched);
  d.add(m.block_address);
  d.add(m.header);
  d.add(m.sample_index);
  d.add(m.hardware);
  d.add(m.reference);
  d.add(m.p1);
  d.add(m.p2);
  d.add(r.clock_wait);
  // Only the first min(produced, ring size) sample slots are hashed. Slots the recorder never
  // wrote stay out.
  const uint64_t samples = r.produced < kAudioSampleRingSize ? r.produced : kAudioSampleRingSize;
  d.add_block(audio_sample_ring, samples * sizeof(AudioSamplePair));
  // Events are added field by field, so any padding inside AudioEvent never reaches the hash.
  const uint64_t events = r.event_count < kAudioEventRingSize ? r.event_count : kAudioEventRingSize;
  for (uint64_t i = 0; i < events; ++i) {
    const AudioEvent& e = audio_event_ring[i];
    d.add(e.sample_index);
    d.add(e.argument);
    d.add(e.kind);
    d.add(e.port_or_reg);
    d.add(e.value);
    d.add(e.phase);
  }
}

// The recorder's clock always reads 1000, so values it derives from time are the same on every
// run.
uint64_t fixed_clock() { return 1000; }

class AudioResultDigest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clearing both variables keeps the runner's environment from switching on stats or the shadow
    // mixer. run_dsp_case sets the shadow variable only around sdsp_create.
    unsetenv("QUORIX_AUDIO_STATS");
    unsetenv("QUORIX_AUDIO_SHADOW");
    audiodiag_clear();
    audiodiag_set_clock(fixed_clock, 32);
  }
  void TearDown() override {
    audiodiag_clear();
    audiodiag_set_clock(nullptr);
    unsetenv("QUORIX_AUDIO_SHADOW");
  }
};

// ---- the S-DSP alone ------------------------------------------------------------

struct DspWrite {
  uint32_t at;  // sample before which the write lands
  uint8_t reg;
  uint8_t value;
};

// This is a linear congruential step with the well-known 1664525 / 1013904223 constants. Only the
// top 8 bits are returned, since the low bits of such a generator repeat quickly. The same seed
// gives the same bytes on every run.
uint32_t lcg(uint32_t& seed) {
  seed = seed * 1664525u + 1013904223u;
  return seed >> 24;
}

// BRR material and a directory at $0800:
//   0: four looped blocks, filters 0-3, ranges 0-12, the loop at block 1;
//   1: ranges 13, 14, 15 with every filter, looped to its start;
//   2: three blocks ending without a loop;
//   3: two looped blocks placed across the top of RAM ($FFF7);
//   4: loud blocks (range 12, filters 2 and 3) that clamp, looped;
//   5: one block, end and loop on itself.
void put_brr(uint8_t* ram) {
  // One seed runs through every block() call, so each block's data depends on how many blocks were
  // drawn before it. Reordering the calls changes all later bytes.
  uint32_t seed = 0xC0FFEEu;
  // Each block is a header followed by 8 data bytes, so it is 9 bytes long. The uint16_t index
  // wraps past $FFFF to $0000.
  auto block = [&](uint16_t at, uint8_t header) {
    ram[at] = header;
    for (int k = 1; k < 9; ++k) ram[static_cast<uint16_t>(at + k)] = static_cast<uint8_t>(lcg(seed));
  };
  // A directory entry is four bytes at $0800 + 4n: the start address, then the loop address, each
  // low byte first.
  auto dir = [&](int n, uint16_t start, uint16_t loop) {
    const uint16_t at = static_cast<uint16_t>(0x0800 + 4 * n);
    ram[at] = static_cast<uint8_t>(start);
    ram[at + 1] = static_cast<uint8_t>(start >> 8);
    ram[at + 2] = static_cast<uint8_t>(loop);
    ram[at + 3] = static_cast<uint8_t>(loop >> 8);
  };
  // In the BRR header, range sits in bits 4–7, filter in bits 2–3, loop in bit 1 and end in bit 0.
  // Blocks 0–3 use ranges 3, 6, 9 and 12 with filters 0–3, and only block 3 sets end and loop (3).
  for (int b = 0; b < 4; ++b) {
    block(static_cast<uint16_t>(0x1000 + 9 * b),
          static_cast<uint8_t>(((3 + 3 * b) << 4) | (b << 2) | (b == 3 ? 3 : 0)));
  }
  dir(0, 0x1000, 0x1009);
  // The range cycles 13, 14, 15 while the filter steps every three blocks (b / 3 = 0..3), so each
  // filter meets each of the three ranges.
  for (int b = 0; b < 12; ++b) {
    const int range = 13 + b % 3;
    block(static_cast<uint16_t>(0x1100 + 9 * b),
          static_cast<uint8_t>((range << 4) | ((b / 3) << 2) | (b == 11 ? 3 : 0)));
  }
  dir(1, 0x1100, 0x1100);
  for (int b = 0; b < 3; ++b) {
    // Header low bits of 1 set end without loop, so a voice on source 2 stops at its third block.
    block(static_cast<uint16_t>(0x1200 + 9 * b), static_cast<uint8_t>((8 << 4) | (1 << 2) | (b == 2 ? 1 : 0)));
  }
  dir(2, 0x1200, 0x1009);
  // The first block fills $FFF7–$FFFF. Its successor at $0000 carries end and loop, and the loop
  // goes back to $FFF7.
  block(0xFFF7, static_cast<uint8_t>((10 << 4) | (1 << 2)));
  block(0x0000, static_cast<uint8_t>((10 << 4) | (2 << 2) | 3));
  dir(3, 0xFFF7, 0xFFF7);
  for (int b = 0; b < 4; ++b) {
    // The filter alternates 2 and 3 at range 12.
    block(static_cast<uint16_t>(0x1300 + 9 * b),
          static_cast<uint8_t>((12 << 4) | ((2 + b % 2) << 2) | (b == 3 ? 3 : 0)));
  }
  dir(4, 0x1300, 0x1309);
  // A single block sets both end and loop, and its loop address is its own start.
  block(0x1400, static_cast<uint8_t>((11 << 4) | (3 << 2) | 3));
  dir(5, 0x1400, 0x1400);
}

// Registers of voice v.
constexpr uint8_t vr(int v, int n) { return static_cast<uint8_t>(v * 16 + n); }

// Registers 0–7 of a voice, in the S-DSP's order, are: left volume, right volume, pitch low byte,
// pitch high byte, source number, ADSR1, ADSR2 and GAIN. All of them land before sample 0.
std::vector<DspWrite> voice_setup(int v, uint8_t vol_l, uint8_t vol_r, uint16_t pitch, uint8_t source,
                                  uint8_t adsr1, uint8_t adsr2, uint8_t gain) {
  return {{0, vr(v, 0), vol_l},
          {0, vr(v, 1), vol_r},
          {0, vr(v, 2), static_cast<uint8_t>(pitch)},
          {0, vr(v, 3), static_cast<uint8_t>(pitch >> 8)},
          {0, vr(v, 4), source},
          {0, vr(v, 5), adsr1},
          {0, vr(v, 6), adsr2},
          {0, vr(v, 7), gain}};
}

void append(std::vector<DspWrite>& to, const std::vector<DspWrite>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

// FIR coefficient k goes to register k × 16 + $0F, so the list fills coefficients 0 up to 7 in
// order.
std::vector<DspWrite> echo_setup(uint8_t esa, uint8_t edl, uint8_t efb, std::initializer_list<uint8_t> fir) {
  std::vector<DspWrite> w = {{0, kDspEsa, esa}, {0, kDspEdl, edl}, {0, kDspEfb, efb}};
  int k = 0;
  for (uint8_t c : fir) w.push_back({0, static_cast<uint8_t>(k++ * 16 + 0x0F), c});
  return w;
}

// Songs: the writes of each case, in sample order.
std::vector<DspWrite> adsr_song() {
  // Writes must stay sorted by sample, because run_dsp_case applies them in vector order once
  // their sample comes. At sample 2500, KOFF goes in before KON, and that order is part of the
  // digest.
  std::vector<DspWrite> w;
  for (int v = 0; v < 8; ++v) {
    append(w, voice_setup(v, static_cast<uint8_t>(30 + 11 * v), static_cast<uint8_t>(90 - 13 * v),
                          static_cast<uint16_t>(0x0400 + 0x0551 * v), static_cast<uint8_t>(v % 6),
                          static_cast<uint8_t>(0x80 | (v * 2) | ((v & 7) << 4)),
                          static_cast<uint8_t>((v << 5) | (v * 3 + 1)), 0));
  }
  append(w, echo_setup(0x60, 0x02, 0x40, {0x7F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
  append(w, {{0, kDspMvolL, 0x50}, {0, kDspMvolR, 0xB0}, {0, kDspEvolL, 0x30}, {0, kDspEvolR, 0x28},
             {0, kDspPmon, 0x2A}, {0, kDspNon, 0x40}, {0, kDspEon, 0xB5}, {0, kDspDir, 0x08},
             {0, kDspFlg, 0x1C}, {0, kDspKon, 0xFF},
             {1201, kDspKoff, 0x24}, {1202, kDspKoff, 0x00},
             {1700, kDspEndx, 0x00},
             {2000, kDspKon, 0x04}, {2001, kDspKon, 0x00},
             {2500, kDspKoff, 0x01}, {2500, kDspKon, 0x01},
             {2600, kDspKoff, 0x00}, {2601, kDspKon, 0x01},
             {3000, vr(2, 5), 0xFF}, {3000, vr(2, 6), 0x1F}, {3001, kDspKon, 0x04},
             {3400, kDspFlg, 0x05}, {3800, kDspFlg, 0x1F}, {4100, kDspNon, 0x00},
             {4500, vr(0, 5), 0x00}, {4500, vr(0, 7), 0x40},
             {5000, kDspKoff, 0xFF}, {5300, kDspKoff, 0x00}, {5301, kDspKon, 0xAA}});
  return w;
}

std::vector<DspWrite> gain_song() {
  std::vector<DspWrite> w;
  // Each voice gets its own GAIN byte; bit 7 chooses between direct and changing gain. Voice 6 has
  // ADSR1 at $8F, so its envelope runs instead.
  const uint8_t gains[8] = {0x7F, 0x20, 0x9C, 0xB8, 0xDA, 0xEF, 0xFF, 0xC0};
  for (int v = 0; v < 8; ++v) {
    append(w, voice_setup(v, 0x50, 0x40, static_cast<uint16_t>(0x0900 + 0x0123 * v), static_cast<uint8_t>(v % 6),
                          static_cast<uint8_t>(v == 6 ? 0x8F : 0x00), 0x00, gains[v]));
  }
  append(w, {{0, kDspMvolL, 0x7F}, {0, kDspMvolR, 0x7F}, {0, kDspDir, 0x08}, {0, kDspFlg, 0x20},
             {0, kDspKon, 0xFF},
             {700, vr(0, 7), 0xBF}, {700, vr(1, 7), 0xDF}, {900, vr(2, 7), 0xFF},
             {1100, vr(3, 7), 0x05}, {1300, vr(4, 5), 0x8A}, {1300, vr(4, 6), 0x40},
             {1500, vr(5, 5), 0x00}, {1500, vr(5, 7), 0x9F},
             {1800, vr(6, 6), 0xFF}, {2100, vr(7, 7), 0x80}, {2400, vr(1, 7), 0x00},
             {2600, kDspKoff, 0x0F}, {2900, kDspKoff, 0x00}, {2901, kDspKon, 0x0F}});
  return w;
}

std::vector<DspWrite> echo_overflow_song() {
  std::vector<DspWrite> w;
  for (int v = 0; v < 8; ++v) {
    // Volumes of $7F and $80 sit at both ends of the signed range. Together with feedback $7F and
    // alternating $7F/$80 FIR coefficients, they drive the echo path toward overflow.
    append(w, voice_setup(v, static_cast<uint8_t>(v & 1 ? 0x80 : 0x7F), static_cast<uint8_t>(v & 2 ? 0x81 : 0x7F),
                          static_cast<uint16_t>(0x1000 + 0x0200 * v), static_cast<uint8_t>(v < 4 ? 4 : 1), 0x8F,
                          0xE0, 0));
  }
  // ESA $FF puts the echo buffer at the top page of RAM. With EDL $0F it runs past $FFFF and
  // wraps.
  append(w, echo_setup(0xFF, 0x0F, 0x7F, {0x7F, 0x7F, 0x80, 0x7F, 0x7F, 0x80, 0x7F, 0x7F}));
  append(w, {{0, kDspMvolL, 0x7F}, {0, kDspMvolR, 0x80}, {0, kDspEvolL, 0x7F}, {0, kDspEvolR, 0x80},
             {0, kDspEon, 0xFF}, {0, kDspDir, 0x08}, {0, kDspFlg, 0x00}, {0, kDspKon, 0xFF},
             {900, kDspEfb, 0x80}, {1500, kDspEdl, 0x01}, {1900, kDspFlg, 0x20}, {2300, kDspFlg, 0x40},
             {2700, kDspFlg, 0x00}, {3000, kDspFlg, 0x80}, {3300, kDspFlg, 0x00},
             {3301, kDspKon, 0xFF}, {3600, kDspEsa, 0x70}, {3600, kDspEdl, 0x00},
             {4000, 0x0F, 0x10}, {4000, 0x7F, 0xF0}});
  return w;
}

std::vector<DspWrite> noise_pitch_song() {
  std::vector<DspWrite> w;
  // The pitches include 0 and the largest 14-bit value, $3FFF.
  const uint16_t pitches[8] = {0x3FFF, 0x2000, 0x0001, 0x1000, 0x3FFF, 0x0000, 0x0800, 0x3F00};
  for (int v = 0; v < 8; ++v) {
    append(w, voice_setup(v, static_cast<uint8_t>(0x40 - 9 * v), static_cast<uint8_t>(0x10 + 9 * v), pitches[v],
                          static_cast<uint8_t>((v + 2) % 6), 0xFF, 0xE0, 0));
  }
  append(w, {{0, kDspMvolL, 0x7F}, {0, kDspMvolR, 0x60}, {0, kDspPmon, 0xFE}, {0, kDspNon, 0x91},
             {0, kDspDir, 0x08}, {0, kDspFlg, 0x3F}, {0, kDspKon, 0xFF},
             {500, kDspFlg, 0x20}, {800, kDspFlg, 0x31}, {1200, kDspNon, 0x0C}, {1600, kDspFlg, 0x2A},
             {2000, kDspPmon, 0x00}, {2000, vr(5, 2), 0x40}, {2400, kDspPmon, 0xAA}, {2400, kDspNon, 0x00},
             {2800, vr(0, 3), 0x00}});
  return w;
}

// The ADSR song keyed again every 4000 samples, long enough for the shadow
// mixer's detector to judge windows and substitute its mix.
std::vector<DspWrite> long_song() {
  // The re-keys run up to 330000, the sample count of the armed_shadow case. The last one lands at
  // 326000.
  std::vector<DspWrite> w = adsr_song();
  for (uint32_t at = 6000; at < 330000; at += 4000) {
    w.push_back({at, kDspKon, 0xDB});
    w.push_back({at + 2, kDspKon, 0x00});
  }
  return w;
}

struct DspCase {
  const char* name;
  std::vector<DspWrite> (*song)();
  uint32_t samples;
  // consume_every counts samples between drains of the output ring.
  uint32_t consume_every;  // 0: never consume
  bool armed;              // QUORIX_AUDIO_SHADOW=1 when the S-DSP is created
  const char* digest;
};

std::string run_dsp_case(const DspCase& c) {
  // The variable is set only around sdsp_create, so it decides whether this S-DSP gets a shadow
  // mixer without reaching the S-DSPs of later cases.
  if (c.armed) setenv("QUORIX_AUDIO_SHADOW", "1", 1);
  std::vector<uint8_t> ram(65536, 0);
  Sdsp* dsp = sdsp_create(ram.data());
  unsetenv("QUORIX_AUDIO_SHADOW");
  EXPECT_NE(dsp, nullptr);
  if (dsp == nullptr) return {};
  sdsp_reset(dsp);
  put_brr(ram.data());
  const std::vector<DspWrite> writes = c.song();
  size_t next = 0;
  Digest d;
  for (uint32_t n = 0; n < c.samples; ++n) {
    // Every write due at or before sample n is applied before that sample is clocked.
    while (next < writes.size() && writes[next].at <= n) {
      sdsp_write(dsp, writes[next].reg, writes[next].value);
      ++next;
    }
    sdsp_cycle(dsp);
    // A snapshot of the S-DSP state is taken every 256 samples, after samples 255, 511 and so on.
    if ((n & 255) == 255) add_dsp_state(d, dsp);
    // Every available frame is hashed, then all but a fifth are consumed. Of 534 frames, 428 go
    // and 106 stay, and those 106 are hashed again at the next drain.
    if (c.consume_every != 0 && n % c.consume_every == c.consume_every - 1) {
      const uint32_t available = sdsp_output_available(dsp);
      for (uint32_t i = 0; i < available; ++i) {
        int16_t l = 0;
        int16_t r = 0;
        sdsp_peek_output(dsp, i, &l, &r);
        d.add(l);
        d.add(r);
      }
      sdsp_consume_output(dsp, available - available / 5);
    }
  }
  // The case reached what it is there for.
  const AudioRecorder& r = audio_recorder;
  EXPECT_GT(r.voice_diff.count, 0u);
  EXPECT_GT(r.brr_diff.count, 0u);
  EXPECT_GT(r.mix_diff.count, 0u);
  // A case that never consumes must fill the ring and drop frames. full_ring runs 12000 samples to
  // make sure it does.
  if (c.consume_every == 0) {
    EXPECT_GT(r.drop_runs, 0u);
  }
  if (c.armed) {
    EXPECT_EQ(dsp->shadow->healthy, 1);
  }
  // The final state, the whole output ring, all of RAM, the shadow mixer and the recorder follow
  // the periodic snapshots.
  add_dsp_state(d, dsp);
  d.add_block(dsp->output_ring, sizeof dsp->output_ring);
  d.add_block(ram.data(), ram.size());
  add_shadow(d, dsp->shadow);
  add_recorder(d);
  sdsp_destroy(dsp);
  return d.hex();
}

// Each case runs with a fresh recorder and the fixed clock. Its digest covers every byte
// run_dsp_case collects.
const DspCase kDspCases[] = {
    {"adsr_song", adsr_song, 6000, 534, false,
     "7f721912e0c016cb37a37880cc0c06fc3d53c02f7b2d60dbb9825a90e77c7614"},
    {"gain_modes", gain_song, 3200, 534, false,
     "021645b6b0d2252af789af1ccd23feba93993c9cb61d89ab0c85cb50d20604ff"},
    {"echo_overflow", echo_overflow_song, 4400, 534, false,
     "ae2ca57502dfd1da3dabfb0e31bb22734d2521b5761971a3ef2bdf93716786e9"},
    {"noise_pitch", noise_pitch_song, 3200, 534, false,
     "d1409a78b33d54f5d47278061538815c5a745f7454f4611a80d2f7257a8dce1d"},
    {"full_ring", adsr_song, 12000, 0, false,
     "f21c3d100048c94e463cc8f227162f2f2396f1757d40f5aba911b09aa2c3164b"},
    {"armed_shadow", long_song, 330000, 534, true,
     "96d379f001f49f5993c067febd2bb6caf5a72db3cb4f8d1f244ee3ac6b71a8fd"},
};

TEST_F(AudioResultDigest, SdspCases) {
  for (const DspCase& c : kDspCases) {
    SCOPED_TRACE(c.name);
    audiodiag_clear();
    audiodiag_set_clock(fixed_clock, 32);
    EXPECT_EQ(run_dsp_case(c), c.digest);
  }
}

// ---- the whole APU --------------------------------------------------------------

void add_apu_state(Digest& d, const Apu* apu) {
  // The APU fields go in first, then the processor registers with the PSW as spc700_get_psw packs
  // it, then the S-DSP state.
  d.add_block(apu->ram, sizeof apu->ram);
  d.add(apu->ipl_visible);
  d.add(apu->dsp_address);
  d.add(apu->clock_counter);
  d.add_block(apu->port_in, sizeof apu->port_in);
  d.add_block(apu->aux_regs, sizeof apu->aux_regs);
  d.add_block(apu->port_out, sizeof apu->port_out);
  for (const ApuTimer& t : apu->timers) {
    d.add(t.prescaler);
    d.add(t.divider);
    d.add(t.target);
    d.add(t.counter);
    d.add(t.enabled);
  }
  d.add(apu->opcode_countdown);
  d.add(apu->queue_read);
  d.add(apu->queue_write);
  d.add(apu->cycle_count);
  const Spc700* s = apu->spc;
  d.add(s->pc);
  d.add(s->a);
  d.add(s->x);
  d.add(s->y);
  d.add(s->sp);
  d.add(spc700_get_psw(s));
  d.add(s->stopped);
  d.add(s->last_cycles);
  add_dsp_state(d, apu->dsp);
}

// The busy cartridge's sound program, driven as the machine drives it: one
// port write a frame, the frame run to its end, the output consumed.
void drive_busy_program(Apu* apu, Digest& d, int frames) {
  // The program is copied to busy_spc_load and the IPL ROM is hidden, so the processor starts at
  // busy_spc_entry on the next clock.
  const std::vector<uint8_t> program = busy_spc_program();
  for (size_t i = 0; i < program.size(); ++i) apu->ram[busy_spc_load + i] = program[i];
  apu->ipl_visible = 0;
  apu->spc->pc = busy_spc_entry;
  for (int f = 0; f < frames; ++f) {
    const uint64_t t = static_cast<uint64_t>(f) * kApuCyclesPerFrame;
    apu_queue_port_write(apu, 0, static_cast<uint8_t>(f), t + 1000);
    // The port 2 write slides 37 clocks later each frame. In frame 47 it lands 1000 + 1739 clocks
    // in.
    apu_queue_port_write(apu, 2, static_cast<uint8_t>(f * 7), t + 1000 + 37 * f);
    // Each frame runs to its exact end. The ports are read, and the output ring is drained
    // completely, so it never fills.
    apu_run_until(apu, t + kApuCyclesPerFrame, kApuSyncBudget);
    for (int p = 0; p < 4; ++p) d.add(apu_read_port(apu, static_cast<uint8_t>(p)));
    sdsp_consume_output(apu->dsp, sdsp_output_available(apu->dsp));
    if (f % 8 == 7) add_apu_state(d, apu);
  }
}

// A loop over timers, ports and S-DSP registers, run by single clocks, by
// the stretch runner and by the queue, with the timers stopped and restarted.
void drive_timer_loop(Apu* apu, Digest& d) {
  // Timer 0 gets target $10, timer 1 target 0 and timer 2 target 3, and $F1 = 7 starts all three.
  // Each pass adds timer 0's counter into $20, copies timer 2's counter to port 2 and port 0 back
  // to itself, and stores ENDX at $0300+X. It then writes the sum to KON. Every 128th pass
  // restarts the timers.
  load_program(apu, 0x0200,
               {
                   0x8F, 0x10, 0xFA,  // MOV $FA,#$10
                   0x8F, 0x00, 0xFB,  // MOV $FB,#0
                   0x8F, 0x03, 0xFC,  // MOV $FC,#3
                   0x8F, 0x07, 0xF1,  // MOV $F1,#7
                   0xE4, 0xFD,        // loop: MOV A,$FD
                   0x60,              // CLRC
                   0x84, 0x20,        // ADC A,$20
                   0xC4, 0x20,        // MOV $20,A
                   0xE4, 0xFF,        // MOV A,$FF
                   0xC4, 0xF6,        // MOV $F6,A
                   0xE4, 0xF4,        // MOV A,$F4
                   0xC4, 0xF4,        // MOV $F4,A
                   0x8F, 0x7C, 0xF2,  // MOV $F2,#$7C
                   0xE4, 0xF3,        // MOV A,$F3
                   0xD5, 0x00, 0x03,  // MOV $0300+X,A
                   0x8F, 0x4C, 0xF2,  // MOV $F2,#$4C
                   0xE4, 0x20,        // MOV A,$20
                   0xC4, 0xF3,        // MOV $F3,A (KON from the sum)
                   0x3D,              // INC X
                   0xCF,              // MUL YA
                   0x9E,              // DIV YA,X
                   0xC8, 0x80,        // CMP X,#$80
                   0xD0, 0x06,        // BNE skip
                   0x8F, 0x00, 0xF1,  // MOV $F1,#0 (timers off)
                   0x8F, 0x07, 0xF1,  // MOV $F1,#7 (and on again)
                   0x2F, 0xD3,        // skip: BRA loop
               });
  // The BRR material gives the KON writes real sources to start: every voice gets volume, pitch,
  // source and ADSR.
  put_brr(apu->ram);
  sdsp_write(apu->dsp, kDspDir, 0x08);
  sdsp_write(apu->dsp, kDspFlg, 0x00);
  sdsp_write(apu->dsp, kDspMvolL, 0x70);
  sdsp_write(apu->dsp, kDspMvolR, 0x70);
  for (int v = 0; v < 8; ++v) {
    sdsp_write(apu->dsp, vr(v, 0), 0x40);
    sdsp_write(apu->dsp, vr(v, 1), 0x30);
    sdsp_write(apu->dsp, vr(v, 3), static_cast<uint8_t>(0x08 + v));
    sdsp_write(apu->dsp, vr(v, 4), static_cast<uint8_t>(v % 6));
    sdsp_write(apu->dsp, vr(v, 5), 0xCF);
    sdsp_write(apu->dsp, vr(v, 6), 0x2F);
  }
  // The three drives cover 3000 single clocks, one 40000-clock run, and six frames with queued
  // writes spaced 1999 clocks apart. The same program and state flow through all three.
  for (int i = 0; i < 3000; ++i) apu_cycle(apu);
  add_apu_state(d, apu);
  apu_run_cycles(apu, 40000);
  add_apu_state(d, apu);
  for (int f = 0; f < 6; ++f) {
    const uint64_t t = 1000000 + static_cast<uint64_t>(f) * kApuCyclesPerFrame;
    for (uint64_t i = 0; i < 8; ++i) {
      apu_queue_port_write(apu, static_cast<uint8_t>(i), static_cast<uint8_t>(f * 16 + i), t + 1999 * i);
    }
    apu_run_until(apu, t + kApuCyclesPerFrame, kApuSyncBudget);
    for (int p = 0; p < 4; ++p) d.add(apu_read_port(apu, static_cast<uint8_t>(p)));
    // Consuming only half each frame leaves the ring partly full, so the later drives start with
    // frames already queued.
    sdsp_consume_output(apu->dsp, sdsp_output_available(apu->dsp) / 2);
  }
  apu_run_cycles(apu, 3333);
  add_apu_state(d, apu);
}

// The boot program: its wait loop for a few frames, then an upload of a
// small program through the ports, which then runs.
void drive_ipl(Apu* apu, Digest& d) {
  uint64_t time = 0;
  // Three frames give the boot ROM time to clear RAM and reach its wait loop, where it shows $AA
  // on port 0.
  apu_run_cycles(apu, 3 * kApuCyclesPerFrame);
  add_apu_state(d, apu);
  // A refused write is retried after one clock at a time until the queue takes it. Each write then
  // moves the time base 11 clocks on.
  auto write = [&](uint8_t port, uint8_t value) {
    while (!apu_queue_port_write(apu, port, value, time)) apu_cycle(apu);
    time += 11;
  };
  // Each try runs the APU up to `time`, then advances it by 7. 20000 tries without the value on
  // the port count as a failure.
  auto wait_for = [&](uint8_t port, uint8_t value) {
    for (int i = 0; i < 20000; ++i) {
      apu_run_until(apu, time, kApuSyncBudget);
      time += 7;
      if (apu_read_port(apu, port) == value) return true;
    }
    return false;
  };
  EXPECT_TRUE(wait_for(0, 0xAA));
  const uint8_t program[] = {
      0x8F, 0x6C, 0xF2,  // MOV $F2,#$6C
      0x8F, 0x00, 0xF3,  // MOV $F3,#0 (FLG: sound on)
      0xE4, 0xF5,        // loop: MOV A,$F5
      0xC4, 0xF5,        // MOV $F5,A (port 1 echoed)
      0xAB, 0x30,        // INC $30
      0x2F, 0xF8,        // BRA loop
  };
  // Ports 2–3 carry the destination $0300, a nonzero port 1 asks for a transfer, and $CC on port 0
  // starts it. Each byte then goes on port 1 with its index on port 0, and waits for the echo.
  write(2, 0x00);
  write(3, 0x03);
  write(1, 1);
  write(0, 0xCC);
  EXPECT_TRUE(wait_for(0, 0xCC));
  for (size_t i = 0; i < sizeof program; ++i) {
    write(1, program[i]);
    write(0, static_cast<uint8_t>(i));
    EXPECT_TRUE(wait_for(0, static_cast<uint8_t>(i)));
  }
  // Port 1 at 0 means "jump to the address". Port 0 gets 15, two past the last index 13, so the
  // ROM does not take it for another byte.
  write(2, 0x00);
  write(3, 0x03);
  write(1, 0);
  write(0, static_cast<uint8_t>(sizeof program + 1));
  EXPECT_TRUE(wait_for(0, static_cast<uint8_t>(sizeof program + 1)));
  // The uploaded program copies port 1 to its output, so after the writes $40, $41 and $42, output
  // port 1 must hold $42.
  for (int f = 0; f < 3; ++f) {
    write(1, static_cast<uint8_t>(0x40 + f));
    apu_run_until(apu, time + kApuCyclesPerFrame, kApuSyncBudget);
    time += kApuCyclesPerFrame;
    for (int p = 0; p < 4; ++p) d.add(apu_read_port(apu, static_cast<uint8_t>(p)));
  }
  EXPECT_NE(apu->ram[0x30], 0) << "the uploaded program runs";
  EXPECT_EQ(apu->port_out[1], 0x42) << "and echoes port 1";
  add_apu_state(d, apu);
}

TEST_F(AudioResultDigest, ApuCases) {
  struct Case {
    const char* name;
    void (*drive)(Apu*, Digest&);
    const char* digest;
  };
  const Case cases[] = {
      {"busy_program", [](Apu* a, Digest& d) { drive_busy_program(a, d, 48); },
       "7432c4fed485b6ef85663fbdabb7fbe6d3a5ec0b998ddfcc3265d18ab8296b81"},
      {"timer_loop", drive_timer_loop,
       "780f4504a9b28be50daa9013c780d8022da1589ee2b3e7b66636f7a10eafd5bb"},
      {"ipl_boot_and_upload", drive_ipl,
       "d7b6f823ffbf0e9eafe41ed5a7d4c11a531293672d326904d2ed03c45abc68b3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    audiodiag_clear();
    audiodiag_set_clock(fixed_clock, 32);
    // Each case starts from a fresh created and reset APU and a cleared recorder. After the drive,
    // the final state, the output ring, the shadow mixer and the recorder go into the digest.
    ApuPtr apu = make_apu();
    ASSERT_NE(apu, nullptr);
    Digest d;
    c.drive(apu.get(), d);
    add_apu_state(d, apu.get());
    d.add_block(apu->dsp->output_ring, sizeof apu->dsp->output_ring);
    add_shadow(d, apu->dsp->shadow);
    add_recorder(d);
    EXPECT_EQ(d.hex(), c.digest);
  }
}

}  // namespace
