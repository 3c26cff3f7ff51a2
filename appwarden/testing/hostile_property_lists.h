// Property lists built to hurt a reader, each at most 1 MiB and each naming
// Codex's identifier, so that no reader may pass over it: the shapes that cost
// a parser made for friendly input seconds, gigabytes or its stack (deep and
// unclosed nesting, shared references, keys that share one hash bucket,
// strings of references, structure behind a processing instruction), the
// shapes that cost expat the most per byte, and values at the edges of their
// ranges. For the benchmarks and the fuzzer's seeds.
#ifndef APPWARDEN_TESTING_HOSTILE_PROPERTY_LISTS_H_
#define APPWARDEN_TESTING_HOSTILE_PROPERTY_LISTS_H_

#include <string>
#include <vector>

namespace appwarden_test {

struct NamedList {
  std::string name;  // a file name
  std::string bytes;
  bool read;  // true when appwarden reads the list, false when it refuses it
};

// Every hostile list, in a fixed order.
std::vector<NamedList> HostilePropertyLists();

}  // namespace appwarden_test

#endif  // APPWARDEN_TESTING_HOSTILE_PROPERTY_LISTS_H_
