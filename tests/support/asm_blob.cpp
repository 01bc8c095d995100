// Loading of the 65816 programs the build assembled for the tests.
#include "support/asm_blob.h"

#include <cstdio>
#include <fstream>
#include <iterator>

// Reads the whole binary file named by the build's test-program directory and the given name; a
// file that cannot be opened leaves the vector empty, so the single empty check reports both
// cases.
std::vector<uint8_t> asm_blob_load(const std::string& name) {
  const std::string path = std::string(TORNIK_TEST_ASM_DIR) + "/" + name + ".bin";
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes;
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (bytes.empty()) std::fprintf(stderr, "assembled test program missing or empty: %s\n", path.c_str());
  return bytes;
}
