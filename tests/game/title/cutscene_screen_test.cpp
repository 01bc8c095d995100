// The cut-scene screen: the cut-scene actor and the screen timer.
#include <gtest/gtest.h>
TEST(CutsceneScreen, Placeholder) {}
