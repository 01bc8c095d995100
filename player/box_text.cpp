// Message-box text wrapped to lines that fit the screen.

#include "player/box_text.h"

#include <vector>

namespace {

// Appends `word`, longer than a line, as lines of at most box_text_width
// characters: each piece ends after a path separator where there is one.
void append_broken_word(const std::string& word, std::string* out) {
  size_t at = 0;
  while (word.size() - at > box_text_width) {
    size_t cut = box_text_width;
    for (size_t i = box_text_width; i > 1; --i) {
      const char c = word[at + i - 1];
      if (c == '/' || c == '\\') {
        cut = i;
        break;
      }
    }
    out->append(word, at, cut);
    out->push_back('\n');
    at += cut;
  }
  out->append(word, at, std::string::npos);
}

// One line of the text (no line end in it), wrapped.
void append_wrapped_line(const std::string& line, std::string* out) {
  if (line.size() <= box_text_width) {
    out->append(line);
    return;
  }
  // Words between single spaces; a run of spaces leaves empty words, so
  // that joining them again with one space each gives the line back.
  std::vector<std::string> words;
  size_t start = 0;
  for (;;) {
    const size_t space = line.find(' ', start);
    words.push_back(line.substr(start, space == std::string::npos ? std::string::npos : space - start));
    if (space == std::string::npos) break;
    start = space + 1;
  }
  size_t used = 0;          // characters on the current output line
  bool line_started = false;  // the current output line holds a word (even an empty one)
  bool after_long = false;  // the last word was a long one: the next starts a line
  for (const std::string& word : words) {
    const bool long_word = word.size() >= box_text_long_word;
    const bool fits = used + 1 + word.size() <= box_text_width;
    if (line_started && (long_word || after_long || !fits)) {
      out->push_back('\n');
      used = 0;
      line_started = false;
    }
    if (line_started) {
      out->push_back(' ');
      used += 1;
    }
    if (word.size() > box_text_width) {
      append_broken_word(word, out);  // a long word: the next word starts a line anyway
    } else {
      out->append(word);
      used += word.size();
    }
    line_started = true;
    after_long = long_word;
  }
}

}  // namespace

std::string box_text_wrap(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / box_text_width + 8);
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    append_wrapped_line(text.substr(start, end == std::string::npos ? std::string::npos : end - start), &out);
    if (end == std::string::npos) break;
    out.push_back('\n');
    start = end + 1;
  }
  return out;
}

size_t box_text_lines(const std::string& wrapped) {
  if (wrapped.empty()) return 0;
  size_t lines = 1;
  for (const char c : wrapped) lines += c == '\n' ? 1 : 0;
  return lines;
}

std::string box_text_fit(const std::string& text, const std::vector<std::string>& notices, size_t lines) {
  // Each paragraph is wrapped on its own, as it would be in the whole text:
  // wrapping keeps every line end. used[k]: the lines of the text and the
  // first k notices.
  const std::string head = box_text_wrap(text);
  std::vector<std::string> wrapped;
  std::vector<size_t> used = {box_text_lines(head)};
  for (const std::string& notice : notices) {
    wrapped.push_back(box_text_wrap(notice));
    const size_t blank = used.back() == 0 ? 0 : 1;
    used.push_back(used.back() + blank + box_text_lines(wrapped.back()));
  }
  // All of them, else as many as leave room for the line that says how many
  // are left out (after a blank line), and one at least.
  size_t shown = notices.size();
  if (shown > 1 && used[shown] > lines) {
    shown = 1;
    while (shown + 1 < notices.size() && used[shown + 1] + 2 <= lines) ++shown;
  }
  std::string out = head;
  for (size_t i = 0; i < shown; ++i) out += (out.empty() ? "" : "\n\n") + wrapped[i];
  if (shown < notices.size())
    out += "\n\nand " + std::to_string(notices.size() - shown) + " more, on standard error";
  return out;
}
