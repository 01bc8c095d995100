/*
 * Parses JSON text into a Json tree by recursive descent: parse calls value, which picks an
 * object, array, string, number or null branch from the first non-space character, fills the Json
 * it is given and moves the shared cursor pos_ forward. Anything else, such as true, false or a
 * fraction, makes parsing fail.
 */
#pragma once
// A small JSON reader for test data (objects, arrays, integers, strings,
// null): enough for the JSON-lines test vectors and the files the system
// writes itself.

#include <cctype>
#include <map>
#include <string>
#include <vector>

struct Json {
  enum Kind { kNull, kNumber, kString, kArray, kObject } kind = kNull;
  long long number = 0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> fields;

  // A missing key returns one shared static kNull value, so calls to at() can be chained without
  // checks and the reference stays valid.
  const Json& at(const std::string& key) const {
    static const Json missing;
    auto it = fields.find(key);
    return it == fields.end() ? missing : it->second;
  }
};

class JsonReader {
 public:
  explicit JsonReader(const std::string& s) : s_(s) {}

  // Succeeds only when one value and any trailing white space use up the whole text; for "1 2",
  // pos_ stops at the 2 and parse fails.
  bool parse(Json* out) {
    if (!value(out)) return false;
    skip_space();
    return pos_ == s_.size();
  }

 private:
  void skip_space() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) pos_++;
  }
  // Skips white space before matching, so callers need not skip it themselves.
  bool eat(char ch) {
    skip_space();
    if (pos_ < s_.size() && s_[pos_] == ch) {
      pos_++;
      return true;
    }
    return false;
  }
  bool string(std::string* out) {
    if (!eat('"')) return false;
    while (pos_ < s_.size() && s_[pos_] != '"') {
      char ch = s_[pos_++];
      if (ch == '\\') {
        if (pos_ >= s_.size()) return false;
        ch = s_[pos_++];
        if (ch == 'n') ch = '\n';
        if (ch == 't') ch = '\t';
      }
      out->push_back(ch);
    }
    return eat('"');
  }
  bool value(Json* out) {
    skip_space();
    if (pos_ >= s_.size()) return false;
    const char ch = s_[pos_];
    if (ch == '{') {
      pos_++;
      out->kind = Json::kObject;
      if (eat('}')) return true;
      do {
        std::string key;
        if (!string(&key) || !eat(':')) return false;
        // Each value is parsed straight into its map entry; if parsing fails, out keeps the part
        // of the tree already filled.
        if (!value(&out->fields[key])) return false;
      } while (eat(','));
      return eat('}');
    }
    if (ch == '[') {
      pos_++;
      out->kind = Json::kArray;
      if (eat(']')) return true;
      do {
        out->items.emplace_back();
        if (!value(&out->items.back())) return false;
      } while (eat(','));
      return eat(']');
    }
    if (ch == '"') {
      out->kind = Json::kString;
      return string(&out->text);
    }
    // Reads integers only: for "-12" it sets negative, reads 12 and stores -12; a lone "-" or "-x"
    // fails.
    if (ch == '-' || std::isdigit(static_cast<unsigned char>(ch))) {
      bool negative = false;
      if (ch == '-') {
        negative = true;
        pos_++;
      }
      if (pos_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[pos_]))) return false;
      long long v = 0;
      while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) {
        v = v * 10 + (s_[pos_++] - '0');
      }
      out->kind = Json::kNumber;
      out->number = negative ? -v : v;
      return true;
    }
    if (s_.compare(pos_, 4, "null") == 0) {
      pos_ += 4;
      out->kind = Json::kNull;
      return true;
    }
    return false;
  }

  // Only a reference is held, so the string given to the constructor must outlive the reader.
  const std::string& s_;
  size_t pos_ = 0;
};
