// Reading an on/off setting from text.
#include "core/setting_switch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each entry pairs a text with the reading setting_switch_read must give. Only 0, no, false and
// off, or 1, yes, true and on, in any letter case, give a reading. A null pointer and the empty
// string read as off. Anything else is unknown, including padded text (" 1"), extra characters
// ("00", "offf") and prefixes ("ye", "of").
TEST(SettingSwitch, YesAndNoWordsInAnyCaseAndNothingElse) {
  struct Case {
    const char* text;
    SettingSwitch reading;
  };
  const Case cases[] = {
      {nullptr, SettingSwitch::off},   {"", SettingSwitch::off},        {"0", SettingSwitch::off},
      {"no", SettingSwitch::off},      {"NO", SettingSwitch::off},      {"false", SettingSwitch::off},
      {"False", SettingSwitch::off},   {"off", SettingSwitch::off},     {"oFF", SettingSwitch::off},
      {"1", SettingSwitch::on},        {"yes", SettingSwitch::on},      {"YES", SettingSwitch::on},
      {"true", SettingSwitch::on},     {"tRUE", SettingSwitch::on},     {"on", SettingSwitch::on},
      {"ON", SettingSwitch::on},       {"2", SettingSwitch::unknown},   {"00", SettingSwitch::unknown},
      {"01", SettingSwitch::unknown},  {"y", SettingSwitch::unknown},   {"n", SettingSwitch::unknown},
      {"yes!", SettingSwitch::unknown}, {"ye", SettingSwitch::unknown}, {" 1", SettingSwitch::unknown},
      {"1 ", SettingSwitch::unknown},  {"of", SettingSwitch::unknown},  {"offf", SettingSwitch::unknown},
      {"enable", SettingSwitch::unknown},
  };
  for (const Case& c : cases) {
    // Names the input in each failure message, printing "(null)` for a null pointer because a
    // std::string cannot be built from one.
    SCOPED_TRACE(c.text == nullptr ? std::string("(null)") : "'" + std::string(c.text) + "'");
    EXPECT_EQ(setting_switch_read(c.text), c.reading);
  }
}

}  // namespace
