#pragma once
// An on/off setting given as text (an environment variable): the one reading
// that both front-ends use for their switches, so that "0" or "off" never
// turns a switch on.

#include <cstdint>

enum class SettingSwitch : uint8_t {
  off,      // unset, empty, "0", "no", "false", "off"
  on,       // "1", "yes", "true", "on"
  unknown,  // anything else: the caller says so and decides
};

// Reads `text` (null counts as unset); the words are matched in any case and
// whole, without blanks around them.
SettingSwitch setting_switch_read(const char* text);

// The accepted values as a user is told them:
// "on: 1, yes, true, on; off: 0, no, false, off or empty".
extern const char* const setting_switch_values;
