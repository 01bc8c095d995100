// Reading an on/off setting from text.
#include "core/setting_switch.h"

#include <cctype>

// The text lists the same words as on_words and off_words below, so a word added to either list
// must be added here too.
const char* const setting_switch_values = "on: 1, yes, true, on; off: 0, no, false, off or empty";

namespace {

const char* const on_words[] = {"1", "yes", "true", "on"};
const char* const off_words[] = {"0", "no", "false", "off"};

// Whether `text` is `word` (lowercase) in any case.
bool is_word(const char* text, const char* word) {
  // Walks both strings together, so "o" fails at its NUL against 'n' and "onx" fails at the final
  // check.
  for (; *word != '\0'; ++text, ++word)
    if (std::tolower(static_cast<unsigned char>(*text)) != *word) return false;
  return *text == '\0';
}

}  // namespace

SettingSwitch setting_switch_read(const char* text) {
  if (text == nullptr || text[0] == '\0') return SettingSwitch::off;
  for (const char* word : on_words)
    if (is_word(text, word)) return SettingSwitch::on;
  for (const char* word : off_words)
    if (is_word(text, word)) return SettingSwitch::off;
  // Text such as " on" with a blank, or "2", falls through both lists.
  return SettingSwitch::unknown;
}
