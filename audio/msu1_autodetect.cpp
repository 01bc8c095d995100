// MSU-1 pack search: a directory given as the pack names the most common
// "<prefix>-<n>.pcm" prefix found in it.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/msu1.h"
#include "files/path_file.h"

namespace {

constexpr size_t kMaxPrefixes = 16;

// The prefix of a track file name "<prefix>-<digits>.pcm" (".pcm" in any
// letter case), or an empty string when the name does not qualify.
std::string track_prefix(const std::string& name) {
    const size_t len = name.size();
    if (len < 7) return {};
    const char* ext = name.c_str() + len - 4;
    if (ext[0] != '.') return {};
    for (int i = 0; i < 3; i++) {
        const char c = ext[1 + i];
        const char want = "pcm"[i];
        if (c != want && c != want - 'a' + 'A') return {};
    }
    size_t digits_start = len - 4;
    while (digits_start > 0 && name[digits_start - 1] >= '0' && name[digits_start - 1] <= '9') digits_start--;
    if (digits_start == len - 4) return {};  // no digits
    if (digits_start == 0 || name[digits_start - 1] != '-') return {};
    const size_t prefix_len = digits_start - 1;
    if (prefix_len < 1 || prefix_len > static_cast<size_t>(kMsu1PathMax - 1)) return {};
    return name.substr(0, prefix_len);
}

}  // namespace

void msu1_autodetect_base() {
    PathStat info;
    if (path_file_stat(msu1.base, &info) != 0 || (static_cast<unsigned>(info.st_mode) & S_IFMT) != S_IFDIR) return;

    std::string dir = msu1.base;
    while (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();

    // Names (UTF-8 on every system) sorted so that ties go to the same
    // prefix on every platform; a folder that cannot be read gives none.
    std::vector<std::string> names;
    path_file_list(dir.empty() ? "/" : dir.c_str(), &names);
    std::sort(names.begin(), names.end());

    std::vector<std::string> prefixes;
    std::vector<int> counts;
    for (const std::string& name : names) {
        std::string prefix = track_prefix(name);
        if (prefix.empty()) continue;
        auto found = std::find(prefixes.begin(), prefixes.end(), prefix);
        if (found != prefixes.end()) {
            counts[static_cast<size_t>(found - prefixes.begin())]++;
        } else if (prefixes.size() < kMaxPrefixes) {
            prefixes.push_back(std::move(prefix));
            counts.push_back(1);
        }
    }
    if (prefixes.empty()) return;

    size_t best = 0;
    for (size_t i = 1; i < prefixes.size(); i++) {
        if (counts[i] > counts[best]) best = i;
    }
    char base[kMsu1PathMax];
    const int len = std::snprintf(base, sizeof base, "%s/%s", dir.c_str(), prefixes[best].c_str());
    if (len < 0 || len >= static_cast<int>(sizeof base)) {
        std::fprintf(stderr, "[MSU-1] pack path in '%s' is too long; base left unchanged\n", msu1.base);
        return;
    }
    std::memcpy(msu1.base, base, static_cast<size_t>(len) + 1);
    std::printf("[MSU-1] pack base auto-detected: %s (%d tracks)\n", msu1.base, counts[best]);
    std::fflush(stdout);
}
