// The object pool: set-up of the pool, the list, the free ring, the pause
// object, the small pool, the palette-step slots and the players; creation
// by order key; deletion; and a model of the ring and list compared over a
// long run of creations and deletions.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "objects_support.h"

namespace {

constexpr uint32_t stage_init_pc = 0xC475ED;
constexpr uint32_t create_pc = 0xC60A57;
constexpr uint32_t delete_pc = 0xC60B0B;
constexpr uint16_t overflow = 0x1C40;

uint16_t slot_address(int n) { return static_cast<uint16_t>(wram::object_slots + 0x40 * n); }

// stage_related_init on work RAM whose pool, records and cells hold $AA.
GameCall stage_init_call() {
  GameCall call = game_call(stage_init_pc, 0, 0);
  call.a = 0x1234;
  call.x = 0x0D00;
  call.y = 0x5678;
  call.wram.fill(0x0040, 0xC0, 0xAA);
  call.wram.fill(wram::free_slot_ring, 0x94, 0xAA);
  call.wram.fill(wram::scene_record, 0x1300, 0xAA);  // $0D00-$1FFF
  return call;
}

GameCall create_call(const GameRun& after, uint8_t key, uint32_t handler) {
  GameCall call = call_after(after, create_pc, 1, 0);
  call.x = 0x0D00;
  call.a = 0x4321;
  call.y = 0x9999;
  call.wram.w8(wram::new_object_order, key);
  call.wram.w24(wram::new_object_handler, handler);
  return call;
}

GameCall delete_call(const GameRun& after, uint16_t slot, uint8_t m) {
  GameCall call = call_after(after, delete_pc, m, 0);
  call.x = slot;
  call.a = 0x1111;
  call.y = 0x2222;
  return call;
}

class ObjectPool : public ::testing::Test {
 protected:
  GameRun body(const GameCall& call) {
    GameRun run = gm.run_body(call);
    EXPECT_TRUE(run.ok) << run.failure;
    return run;
  }
  GameRun set_up() { return body(stage_init_call()); }
  GameMachine gm;
};

TEST_F(ObjectPool, SetUpBuildsEverythingFromNothing) {
  const GameCall call = stage_init_call();
  const GameRun run = body(call);
  ASSERT_TRUE(run.ok);
  // The ring: the pause object took its first slot.
  EXPECT_EQ(run_r16(run, wram::free_slot_ring_head), 0x0002);
  EXPECT_EQ(run_r16(run, wram::free_slot_ring_tail), 0x0064);
  for (int n = 0; n < 50; ++n) {
    EXPECT_EQ(run_r16(run, wram::free_slot_ring + 2 * n), slot_address(n)) << n;
    if (n > 0) {
      EXPECT_EQ(run_r16(run, slot_address(n)), 0) << n;
      EXPECT_EQ(run_r16(run, slot_address(n) + 2), 0) << n;
      EXPECT_EQ(run_r8(run, slot_address(n) + 4), 0xAA) << "the rest of a slot stays";
      EXPECT_EQ(run_r8(run, slot_address(n) + 0x3F), 0xAA);
    }
  }
  EXPECT_EQ(run_r16(run, wram::free_slot_ring + 100), 0xAAAA);  // words 50 and 51 are not written
  EXPECT_EQ(run_r16(run, wram::free_slot_ring + 102), 0xAAAA);
  // The list: head, the pause object, tail.
  const GameWram w = wram_of(run);
  EXPECT_EQ(object_list_of(w), (std::vector<uint16_t>{0x0F40, 0x0FC0, 0x0F80}));
  EXPECT_TRUE(list_links_agree(w));
  EXPECT_EQ(run_r24(run, 0x0F40), 0xC4057Eu);
  EXPECT_EQ(run_r8(run, 0x0F43), 0);
  EXPECT_EQ(run_r24(run, 0x0F80), 0xC406A5u);
  EXPECT_EQ(run_r8(run, 0x0F83), 0xFE);
  EXPECT_EQ(run_r16(run, 0x0F86), 0xFFFF);
  EXPECT_EQ(run_r24(run, 0x0FC0), 0xC60000u);  // handle_pause
  EXPECT_EQ(run_r8(run, 0x0FC3), 0);
  EXPECT_EQ(run_r8(run, wram::new_object_order), 0x80);
  EXPECT_EQ(run_r24(run, wram::new_object_handler), 0xC60000u);
  // The small pool and its list.
  EXPECT_EQ(run_r16(run, wram::small_free_ring_head), 0);
  EXPECT_EQ(run_r16(run, wram::small_free_ring_tail), 0x002C);
  for (int n = 0; n < 22; ++n) {
    const uint16_t s = static_cast<uint16_t>(wram::small_object_slots + 0x20 * n);
    EXPECT_EQ(run_r16(run, wram::small_free_ring + 2 * n), s) << n;
    EXPECT_EQ(run_r16(run, s), 0) << n;
    EXPECT_EQ(run_r8(run, s + 2), 0xAA) << n;  // only the handler word
  }
  EXPECT_EQ(run_r16(run, 0x1C80), 0x757C);
  EXPECT_EQ(run_r16(run, 0x1C84), 0);
  EXPECT_EQ(run_r16(run, 0x1C86), 0x1CA0);
  EXPECT_EQ(run_r16(run, 0x1CA0), 0);
  EXPECT_EQ(run_r16(run, 0x1CA4), 0x1C80);
  EXPECT_EQ(run_r16(run, 0x1CA6), 0xFFFF);
  EXPECT_EQ(run_r8(run, 0x1C82), 0xAA);  // bank bytes not written
  EXPECT_EQ(run_r8(run, 0x1CA2), 0xAA);
  // The palette-step slots and the scratch word $40.
  for (int n = 0; n < 16; ++n) {
    const uint32_t r = wram::palette_step_records + 8 * n;
    EXPECT_EQ(run_r16(run, r), 0x00FF) << n;
    EXPECT_EQ(run_r16(run, r + 2), 0xAAAA) << n;
    EXPECT_EQ(run_r16(run, r + 4), 0x20 * n) << n;
  }
  EXPECT_EQ(run_r16(run, wram::arg_words), 0x0200);
  // The players and the ten byte clears.
  for (int p = 0; p < 4; ++p) {
    const uint32_t rec = wram::player_records + 0x40 * p;
    EXPECT_EQ(run_r24(run, rec), 0xC411BEu) << p;
    EXPECT_EQ(run_r8(run, rec + 0x24), 0) << p;
    EXPECT_EQ(run_r8(run, rec + 0x100 + 0x08), 0) << p;
    EXPECT_EQ(run_r8(run, rec + wram::player_active), p < 2 ? 0xAA : 0) << p;
  }
  // Registers at the return.
  EXPECT_EQ(run.cpu.M, 1);
  EXPECT_EQ(run.cpu.X, 0x2000);
  EXPECT_EQ(run.cpu.Y, 0x0000);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

TEST_F(ObjectPool, SetUpVisitsItsBlocksAndCreatesThePauseObjectThroughCreateObject) {
  const GameRun run = set_up();
  std::vector<std::string> routines;
  for (const BlockVisit& b : run.blocks)
    if (routines.empty() || routines.back() != b.routine) routines.push_back(b.routine);
  EXPECT_EQ(routines, (std::vector<std::string>{"stage_related_init_TK_M0X0", "create_object_TK_M1X0",
                                                "stage_related_init_TK_M0X0"}));
  // 22 + 50 x 36 + 129 + create_object (the head sentinel passed, then in front of the tail
  // sentinel) + 22 + 22 x 31 + 64 + 16 x 50 + 146.
  uint64_t static_cycles = 0;
  for (const BlockVisit& b : run.blocks) static_cycles += b.cycles;
  EXPECT_EQ(static_cycles, 22u + 50 * 36 + 129 + (17 + 12 + 11 + 33 + 15 + 2 + 12 + 3 + 15 + 2 + 55) + 22 + 22 * 31 + 64 +
                               16 * 50 + 146);
}

TEST_F(ObjectPool, FiftyCreationsFillThePoolInAddressOrderThenFail) {
  GameRun run = set_up();
  std::vector<uint16_t> expected_list = {0x0F40, 0x0FC0};
  for (int n = 1; n < 50; ++n) {
    run = body(create_call(run, 0x80, 0xC50000 + n));
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.cpu.C, 0) << n;
    EXPECT_EQ(run.cpu.Y, slot_address(n)) << n;
    EXPECT_EQ(run.cpu.A, slot_address(n)) << n;
    EXPECT_EQ(run.cpu.X, 0x0D00) << n;
    EXPECT_EQ(run.cpu.M, 0) << n;
    EXPECT_EQ(run_r24(run, slot_address(n)), 0xC50000u + n) << n;
    expected_list.push_back(slot_address(n));
  }
  expected_list.push_back(0x0F80);
  GameWram w = wram_of(run);
  EXPECT_EQ(object_list_of(w), expected_list);
  EXPECT_TRUE(list_links_agree(w));
  EXPECT_EQ(run_r16(run, wram::free_slot_ring_head), 0x0064);  // = tail: the ring is empty

  // The 51st creation fails and changes nothing but the stack.
  const GameCall full = create_call(run, 0x80, 0xC5ABCD);
  const GameRun failed = body(full);
  EXPECT_EQ(failed.cpu.C, 1);
  EXPECT_EQ(failed.cpu.Y, overflow);
  EXPECT_EQ(failed.cpu.X, 0x0D00);
  EXPECT_EQ(failed.cpu.M, 0);
  for (uint32_t a = 0; a < 0x0100; ++a) EXPECT_EQ(failed.wram[a], full.wram.bytes()[a]) << std::hex << a;
  for (uint32_t a = 0x0200; a < 0x20000; ++a) ASSERT_EQ(failed.wram[a], full.wram.bytes()[a]) << std::hex << a;
  EXPECT_TRUE(gm.differential(full));
  EXPECT_TRUE(gm.yield_at_every_block(full));
}

TEST_F(ObjectPool, KeyFFIsRefusedBeforeAnyChange) {
  const GameRun run = set_up();
  const GameCall call = create_call(run, 0xFF, 0xC51234);
  const GameRun refused = body(call);
  EXPECT_EQ(refused.cpu.C, 1);
  EXPECT_EQ(refused.cpu.Y, overflow);
  EXPECT_EQ(run_r16(refused, wram::free_slot_ring_head), 0x0002);
  EXPECT_EQ(run_r24(refused, slot_address(1)), 0u);
  EXPECT_EQ(object_list_of(wram_of(refused)), (std::vector<uint16_t>{0x0F40, 0x0FC0, 0x0F80}));
  // 17 + 4 + the failure tail's 16, one taken branch.
  EXPECT_EQ(refused.cycles, 17u + 4 + 16);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

// A key of $FE passes the tail sentinel (order $FE): the slot has left the
// ring and holds its handler, the list is unchanged, and failure is
// reported. The cartridge's code does this; so does the body.
TEST_F(ObjectPool, KeyFELeaksTheSlotWhileReportingFailure) {
  const GameRun run = set_up();
  const GameCall call = create_call(run, 0xFE, 0xC51234);
  const GameRun leaked = body(call);
  EXPECT_EQ(leaked.cpu.C, 1);
  EXPECT_EQ(leaked.cpu.Y, overflow);
  EXPECT_EQ(leaked.cpu.X, 0x0D00);
  EXPECT_EQ(run_r16(leaked, wram::free_slot_ring_head), 0x0004);
  EXPECT_EQ(run_r24(leaked, slot_address(1)), 0xC51234u);
  const GameWram w = wram_of(leaked);
  EXPECT_EQ(object_list_of(w), (std::vector<uint16_t>{0x0F40, 0x0FC0, 0x0F80}));
  EXPECT_TRUE(list_links_agree(w));
  // The next creation hands out the slot after the leaked one.
  const GameRun next = body(create_call(leaked, 0x80, 0xC54321));
  EXPECT_EQ(next.cpu.Y, slot_address(2));
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

// The order byte of a live record against the key $80: greater goes behind
// the new object, equal or smaller in front of it.
struct OrderCase {
  const char* name;
  uint8_t order;       // the order byte of the record made before (its +$03)
  bool new_in_front;   // the new object lands in front of that record
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class ObjectOrder : public ObjectPool, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(ObjectOrder, NewObjectGoesInFrontOfTheFirstGreaterOrder) {
  const OrderCase& c = GetParam();
  GameRun run = set_up();
  run = body(create_call(run, 0x80, 0xC50001));  // P at $1000
  GameCall call = create_call(run, 0x80, 0xC50002);
  call.wram.w8(0x1000 + wram::obj_order, c.order);
  run = body(call);
  EXPECT_EQ(run.cpu.Y, 0x1040);
  const GameWram w = wram_of(run);
  EXPECT_EQ(object_list_of(w), c.new_in_front ? (std::vector<uint16_t>{0x0F40, 0x0FC0, 0x1040, 0x1000, 0x0F80})
                                              : (std::vector<uint16_t>{0x0F40, 0x0FC0, 0x1000, 0x1040, 0x0F80}));
  EXPECT_TRUE(list_links_agree(w));
  EXPECT_EQ(run_r8(run, 0x1040 + wram::obj_order), 0);  // the key is not stored
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

INSTANTIATE_TEST_SUITE_P(Cases, ObjectOrder,
                         ::testing::Values(OrderCase{"Greater90", 0x90, true}, OrderCase{"Equal80", 0x80, false},
                                           OrderCase{"Smaller7F", 0x7F, false}, OrderCase{"FD", 0xFD, true},
                                           OrderCase{"Zero", 0x00, false}),
                         [](const ::testing::TestParamInfo<OrderCase>& p) { return std::string(p.param.name); });

TEST_F(ObjectPool, CreationLeavesThePreviousObjectsFieldsAndTheOrderByte) {
  GameRun run = set_up();
  GameCall call = create_call(run, 0x80, 0xC50001);
  for (uint32_t i = 0; i < 0x40; ++i) call.wram.w8(0x1000 + i, static_cast<uint8_t>(0x40 + i));
  call.wram.w8(0x1000 + wram::obj_order, 0x00);
  run = body(call);
  EXPECT_EQ(run_r24(run, 0x1000), 0xC50001u);
  EXPECT_EQ(run_r8(run, 0x1003), 0x00);
  for (uint32_t i = 8; i < 0x40; ++i) EXPECT_EQ(run_r8(run, 0x1000 + i), 0x40 + i) << i;
}

// The head index wraps from $66 to 0: the creation reads ring offset $66.
TEST_F(ObjectPool, HeadIndexWrapsAfterTheLastRingWord) {
  GameRun run = set_up();
  GameCall call = create_call(run, 0x80, 0xC50042);
  call.wram.w16(wram::free_slot_ring_head, 0x0066);
  call.wram.w16(wram::free_slot_ring_tail, 0x0004);
  call.wram.w16(wram::free_slot_ring + 0x66, 0x1400);
  call.wram.w16(0x1400 + wram::obj_order, 0);
  run = body(call);
  EXPECT_EQ(run.cpu.C, 0);
  EXPECT_EQ(run.cpu.Y, 0x1400);
  EXPECT_EQ(run_r16(run, wram::free_slot_ring_head), 0);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

TEST_F(ObjectPool, DeleteReturnsTheSlotToTheRingTailAndUnlinksIt) {
  for (uint8_t m : {uint8_t{0}, uint8_t{1}}) {
    SCOPED_TRACE(m ? "M1X0" : "M0X0");
    GameRun run = set_up();
    run = body(create_call(run, 0x80, 0xC50001));  // $1000
    run = body(create_call(run, 0x80, 0xC50002));  // $1040
    GameCall call = delete_call(run, 0x1000, m);
    call.wram.w8(0x1000 + wram::obj_order, 0x33);
    const GameRun del = body(call);
    EXPECT_EQ(del.cpu.A, 0x0FC0);  // former prev
    EXPECT_EQ(del.cpu.Y, 0x1040);  // former next
    EXPECT_EQ(del.cpu.X, 0x1000);
    EXPECT_EQ(del.cpu.M, 0);
    EXPECT_EQ(run_r16(del, wram::free_slot_ring_tail), 0x0066);
    EXPECT_EQ(run_r16(del, wram::free_slot_ring + 0x64), 0x1000);  // word 50
    EXPECT_EQ(run_r16(del, 0x1000), 0);
    EXPECT_EQ(run_r16(del, 0x1002), 0);
    EXPECT_EQ(run_r16(del, 0x1004), 0x0FC0);  // its own links stay
    EXPECT_EQ(run_r16(del, 0x1006), 0x1040);
    const GameWram w = wram_of(del);
    EXPECT_EQ(object_list_of(w), (std::vector<uint16_t>{0x0F40, 0x0FC0, 0x1040, 0x0F80}));
    EXPECT_TRUE(list_links_agree(w));
    EXPECT_EQ(del.cycles, 19u + 1 + 69);
    EXPECT_TRUE(gm.differential(call));
    EXPECT_TRUE(gm.yield_at_every_block(call));
  }
}

TEST_F(ObjectPool, DeleteTailIndexWrapsAfterTheLastRingWord) {
  GameRun run = set_up();
  run = body(create_call(run, 0x80, 0xC50001));
  GameCall call = delete_call(run, 0x1000, 0);
  call.wram.w16(wram::free_slot_ring_tail, 0x0066);
  const GameRun del = body(call);
  EXPECT_EQ(run_r16(del, wram::free_slot_ring_tail), 0);
  EXPECT_EQ(run_r16(del, wram::free_slot_ring + 0x66), 0x1000);
  EXPECT_EQ(del.cycles, 19u + 3 + 69);
  EXPECT_TRUE(gm.differential(call));
  EXPECT_TRUE(gm.yield_at_every_block(call));
}

// P then Q, delete P, create R: head, pause object, Q, R, tail; R is the
// slot after Q, not P's.
TEST_F(ObjectPool, DeletedSlotsComeBackOnlyAfterEveryEarlierFreedSlot) {
  GameRun run = set_up();
  run = body(create_call(run, 0x80, 0xC50001));
  const uint16_t p = run.cpu.Y;
  run = body(create_call(run, 0x80, 0xC50002));
  const uint16_t q = run.cpu.Y;
  run = body(delete_call(run, p, 1));
  run = body(create_call(run, 0x80, 0xC50003));
  const uint16_t r = run.cpu.Y;
  EXPECT_NE(r, p);
  EXPECT_EQ(r, slot_address(3));
  EXPECT_EQ(object_list_of(wram_of(run)), (std::vector<uint16_t>{0x0F40, 0x0FC0, q, r, 0x0F80}));
  // Ring words 50 and 51 receive the first two slots deleted after set-up.
  run = body(delete_call(run, q, 0));
  EXPECT_EQ(run_r16(run, wram::free_slot_ring + 100), p);
  EXPECT_EQ(run_r16(run, wram::free_slot_ring + 102), q);
  EXPECT_EQ(run_r16(run, wram::free_slot_ring_tail), 0x0000);
}

TEST_F(ObjectPool, LoneReturnsReturnToTheirCaller) {
  struct Lone {
    uint32_t pc24;
    uint8_t m;
  };
  for (const Lone& l : {Lone{0xC412A1, 1}, Lone{0xC4757C, 0}, Lone{0xC631D6, 0}, Lone{0xC63455, 1},
                        Lone{0xC7720B, 0}}) {
    GameCall call = game_call(l.pc24, l.m, 0);
    const GameRun run = body(call);
    EXPECT_EQ(run.result, 0) << std::hex << l.pc24;
    EXPECT_EQ(run.cpu.S, 0x01F0) << std::hex << l.pc24;
    EXPECT_EQ(run.cycles, 6u) << std::hex << l.pc24;
    EXPECT_TRUE(gm.differential(call));
  }
}

// A model of the free ring and the list (FIFO ring of 52 words, insertion in
// front of the first record with a greater order byte), against the bodies
// over a long random run of creations (keys $00-$FD) and deletions.
struct PoolModel {
  std::deque<uint16_t> ring;
  std::vector<uint16_t> list;  // live records between the sentinels
  std::vector<uint8_t> order;  // order byte per live record, as set by the test
};

TEST_F(ObjectPool, CreationsAndDeletionsFollowTheModel) {
  std::mt19937 rng(20240615);
  GameRun run = set_up();
  PoolModel model;
  for (int n = 1; n < 50; ++n) model.ring.push_back(slot_address(n));
  model.list = {0x0FC0};
  model.order = {0};
  for (int step = 0; step < 160; ++step) {
    SCOPED_TRACE(step);
    const bool create = model.list.size() <= 1 || (model.ring.size() > 0 && rng() % 3 != 0);
    if (create) {
      const uint8_t key = static_cast<uint8_t>(rng() % 0xFE);
      // Some live records get an order byte of their own before the call.
      GameCall call = create_call(run, key, 0xC50000 + static_cast<uint32_t>(step));
      for (size_t i = 0; i < model.list.size(); ++i) {
        if (rng() % 4 == 0) model.order[i] = static_cast<uint8_t>(rng() % 0xFE);
        call.wram.w8(model.list[i] + wram::obj_order, model.order[i]);
      }
      run = body(call);
      const uint16_t slot = model.ring.front();
      model.ring.pop_front();
      size_t at = 0;
      while (at < model.list.size() && model.order[at] <= key) ++at;
      model.list.insert(model.list.begin() + static_cast<long>(at), slot);
      model.order.insert(model.order.begin() + static_cast<long>(at), run_r8(run, slot + wram::obj_order));
      EXPECT_EQ(run.cpu.C, 0);
      EXPECT_EQ(run.cpu.Y, slot);
    } else {
      const size_t i = rng() % model.list.size();
      const uint16_t slot = model.list[i];
      run = body(delete_call(run, slot, static_cast<uint8_t>(rng() % 2)));
      model.list.erase(model.list.begin() + static_cast<long>(i));
      model.order.erase(model.order.begin() + static_cast<long>(i));
      model.ring.push_back(slot);
    }
    ASSERT_TRUE(run.ok);
    const GameWram w = wram_of(run);
    std::vector<uint16_t> expected = {0x0F40};
    expected.insert(expected.end(), model.list.begin(), model.list.end());
    expected.push_back(0x0F80);
    ASSERT_EQ(object_list_of(w), expected);
    ASSERT_TRUE(list_links_agree(w));
    // The ring's words from head to tail are the model's free slots.
    const uint16_t head = w.r16(wram::free_slot_ring_head);
    const uint16_t tail = w.r16(wram::free_slot_ring_tail);
    std::vector<uint16_t> ring;
    for (uint16_t i = head; i != tail; i = static_cast<uint16_t>((i + 2) % 0x68)) ring.push_back(w.r16(wram::free_slot_ring + i));
    ASSERT_EQ(ring, std::vector<uint16_t>(model.ring.begin(), model.ring.end()));
  }
}

}  // namespace
