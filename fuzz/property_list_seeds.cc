// Writes the hostile property lists
// (appwarden/testing/hostile_property_lists.h) into the folder given, one file
// each: seeds of property_list_fuzzer, most of them too large to keep in the
// repository. scripts/fuzz runs it before the fuzzer.
#include <cstdio>
#include <fstream>

#include "testing/hostile_property_lists.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  for (const appwarden_test::NamedList& list :
       appwarden_test::HostilePropertyLists()) {
    std::ofstream out(std::string(argv[1]) + "/" + list.name, std::ios::binary);
    out.write(list.bytes.data(),
              static_cast<std::streamsize>(list.bytes.size()));
    if (!out) return 1;
  }
  return 0;
}
