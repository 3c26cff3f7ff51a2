// The cost of reading a property list, shape by shape and size by size, up to
// the reader's 1 MiB bound: flat arrays and dictionaries, shared references,
// many strings, long strings, data and nesting, in binary and XML form; then
// each hostile list (testing/hostile_property_lists.h). Prints the median wall
// and CPU time of the reader (ParsePropertyList) for each input and whether it
// accepted it. With --write DIR, writes the hostile lists into DIR instead, one
// file each, for bench/appwarden/hostile_lists.sh; with --write-info FORMAT
// IDENTIFIER FILE, an Info.plist of just under 1 MiB (xml or binary) naming
// IDENTIFIER, with one long string, for bench/appwarden/property_lists.sh.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/linux/property_list.h"
#include "testing/binary_list_writer.h"
#include "testing/hostile_property_lists.h"
#include "testing/property_list_builders.h"

namespace {

using appwarden_test::BinaryListWriter;
using appwarden_test::BinaryWithValue;
using appwarden_test::Repeat;

// The bound counts the bytes of the finished list, so each shape reaches it at a different n; a
// list of exactly 1,048,576 bytes is still measured.
constexpr std::size_t kMaxBytes = 1 << 20;

// The array's object is added empty first and filled by Set at the end, because it must refer to
// items whose numbers are known only once they have been added.
std::string BinaryFlatArray(std::size_t n) {
  return BinaryWithValue([n](BinaryListWriter& writer) {
    const std::uint32_t array = writer.Add("");
    std::vector<std::uint32_t> items;
    for (std::size_t i = 0; i < n; ++i) {
      items.push_back(writer.Add(BinaryListWriter::Integer(i, 2)));
    }
    writer.Set(array, BinaryListWriter::Array(items));
    return array;
  });
}

// The list holds one string object however large n is; only the array's references to it grow.
std::string BinarySharedArray(std::size_t n) {
  return BinaryWithValue([n](BinaryListWriter& writer) {
    const std::uint32_t array = writer.Add("");
    const std::uint32_t item = writer.Add(BinaryListWriter::Ascii("shared"));
    writer.Set(array,
               BinaryListWriter::Array(std::vector<std::uint32_t>(n, item)));
    return array;
  });
}

// Here the dictionary under test is the top level itself, object 0, so its empty place has to be
// the first Add. The keys k0, k1 and so on are distinct and share one value object.
std::string BinaryFlatDictionary(std::size_t n) {
  BinaryListWriter writer;
  writer.Add("");
  const std::uint32_t value = writer.Add("\x09");
  std::vector<std::uint32_t> keys;
  for (std::size_t i = 0; i < n; ++i) {
    std::string key = "k";
    key += std::to_string(i);
    keys.push_back(writer.Add(BinaryListWriter::Ascii(key)));
  }
  writer.Set(0, BinaryListWriter::Dictionary(
                    keys, std::vector<std::uint32_t>(n, value)));
  return writer.Finish();
}

// One key used n times in one dictionary.
std::string BinaryRepeatedKey(std::size_t n) {
  // As in BinaryFlatDictionary, object 0 is reserved first. The n pairs then refer to the same two
  // objects, so the reader meets the same key n times without the list holding n strings.
  BinaryListWriter writer;
  writer.Add("");
  const std::uint32_t value = writer.Add("\x09");
  const std::uint32_t key = writer.Add(BinaryListWriter::Ascii("key"));
  writer.Set(
      0, BinaryListWriter::Dictionary(std::vector<std::uint32_t>(n, key),
                                      std::vector<std::uint32_t>(n, value)));
  return writer.Finish();
}

// Each item is a string object of its own, "0" to the decimal form of n - 1, so object count and
// references grow together, unlike in BinarySharedArray.
std::string BinaryManyStrings(std::size_t n) {
  return BinaryWithValue([n](BinaryListWriter& writer) {
    const std::uint32_t array = writer.Add("");
    std::vector<std::uint32_t> items;
    for (std::size_t i = 0; i < n; ++i) {
      items.push_back(writer.Add(BinaryListWriter::Ascii(std::to_string(i))));
    }
    writer.Set(array, BinaryListWriter::Array(items));
    return array;
  });
}

// n is the length of the text in bytes. Doubling from 16384 reaches 524288; the next size,
// 1048576, already fills the bound with text alone and is not measured.
std::string BinaryLongAscii(std::size_t n) {
  return BinaryWithValue([n](BinaryListWriter& writer) {
    return writer.Add(BinaryListWriter::Ascii(std::string(n, 'a')));
  });
}

// n counts 16-bit units, so the text takes 2n bytes, which is why this shape starts at 8192 where
// the ASCII one starts at 16384. The unit lies outside ASCII.
std::string BinaryLongUtf16(std::size_t n) {
  return BinaryWithValue([n](BinaryListWriter& writer) {
    return writer.Add(
        BinaryListWriter::Utf16(std::vector<std::uint16_t>(n, 0x00E9)));
  });
}

// The object is put together by hand: the marker carries the type and the length n, and exactly n
// bytes must follow it.
std::string BinaryData(std::size_t n) {
  return BinaryWithValue([n](BinaryListWriter& writer) {
    return writer.Add(BinaryListWriter::Marker(0x4, n) + std::string(n, 'x'));
  });
}

// Arrays nested `n` deep, each level referring twice to the next: the list
// unfolds into 2^n objects when every reference is copied.
std::string BinaryDoubling(std::size_t n) {
  // With n = 2, the first array refers twice to the second, which refers twice to the leaf: three
  // objects, but four paths to the leaf.
  return BinaryWithValue([n](BinaryListWriter& writer) {
    const std::uint32_t first = writer.Add("");
    for (std::size_t level = 0; level < n; ++level) {
      const std::uint32_t next =
          level + 1 < n ? writer.Add("") : writer.Add("\x09");
      // next - 1 is the array added one step earlier. This holds only while objects are numbered
      // in the order they are added, with nothing else added in between.
      writer.Set(next - 1, BinaryListWriter::Array({next, next}));
    }
    return first;
  });
}

// Arrays nested `n` deep, one in the other.
std::string BinaryChain(std::size_t n) {
  // Built like BinaryDoubling but with one reference per level, so the number of paths stays at
  // one and depth is the only thing that grows.
  return BinaryWithValue([n](BinaryListWriter& writer) {
    const std::uint32_t first = writer.Add("");
    for (std::size_t level = 0; level < n; ++level) {
      const std::uint32_t next =
          level + 1 < n ? writer.Add("") : writer.Add("\x09");
      writer.Set(next - 1, BinaryListWriter::Array({next}));
    }
    return first;
  });
}

// A flat array of `n` integers at the bottom of 500 nested arrays.
std::string BinaryDeepFlatArray(std::size_t n) {
  return BinaryWithValue([n](BinaryListWriter& writer) {
    const std::uint32_t first = writer.Add("");
    // bottom is the innermost array still empty. Each pass links it to a new empty one and moves
    // down, so after 500 passes it is the array that takes the items.
    std::uint32_t bottom = first;
    for (int level = 0; level < 500; ++level) {
      const std::uint32_t next = writer.Add("");
      writer.Set(bottom, BinaryListWriter::Array({next}));
      bottom = next;
    }
    std::vector<std::uint32_t> items;
    for (std::size_t i = 0; i < n; ++i) {
      items.push_back(writer.Add(BinaryListWriter::Integer(i, 2)));
    }
    writer.Set(bottom, BinaryListWriter::Array(items));
    return first;
  });
}

// The value goes under "k", the key that main asks the reader for, so the shape under test is the
// requested value and not an entry beside it.
std::string Xml(const std::string& value) {
  return appwarden_test::XmlDictionary("<key>k</key>" + value);
}

std::string XmlFlatArray(std::size_t n) {
  return Xml("<array>" + Repeat("<true/>", n) + "</array>");
}
// The keys are distinct, and the dictionary sits under "k" rather than at the top level as in
// BinaryFlatDictionary.
std::string XmlFlatDictionary(std::size_t n) {
  std::string entries;
  for (std::size_t i = 0; i < n; ++i) {
    entries += "<key>k";
    entries += std::to_string(i);
    entries += "</key><true/>";
  }
  return Xml("<dict>" + entries + "</dict>");
}
std::string XmlRepeatedKey(std::size_t n) {
  return Xml("<dict>" + Repeat("<key>key</key><true/>", n) + "</dict>");
}
std::string XmlManyStrings(std::size_t n) {
  return Xml("<array>" + Repeat("<string>s</string>", n) + "</array>");
}
// Each item is 24 bytes of text, so 1,000 items take 24,000 bytes and 32,000 items are the last
// size that fits.
std::string XmlIntegers(std::size_t n) {
  return Xml("<array>" + Repeat("<integer>12345</integer>", n) + "</array>");
}
// The innermost of the 500 arrays holds the items itself, whereas BinaryDeepFlatArray puts the
// flat array inside 500 others.
std::string XmlDeepFlatArray(std::size_t n) {
  return Xml(Repeat("<array>", 500) + Repeat("<true/>", n) +
             Repeat("</array>", 500));
}
// A string of 1,000 references and `n` bytes of text.
std::string XmlLongStringOfEntities(std::size_t n) {
  // The references take a fixed 5,000 bytes, so growth from one size to the next comes from the
  // plain text after them.
  return Xml("<string>" + Repeat("&amp;", 1000) + std::string(n, 'a') +
             "</string>");
}
std::string XmlLongString(std::size_t n) {
  return Xml("<string>" + std::string(n, 'a') + "</string>");
}
// n counts references of five bytes each, every one standing for a single character, so the text
// shrinks to a fifth when it is read.
std::string XmlEntities(std::size_t n) {
  return Xml("<string>" + Repeat("&amp;", n) + "</string>");
}
std::string XmlCharacterReferences(std::size_t n) {
  return Xml("<string>" + Repeat("&#xE9;", n) + "</string>");
}
// The letter A is a base64 digit, and the sizes tried are multiples of four, so the text needs no
// padding: 16384 letters encode 12288 bytes.
std::string XmlData(std::size_t n) {
  return Xml("<data>" + std::string(n, 'A') + "</data>");
}
std::string XmlComments(std::size_t n) {
  return Xml("<array>" + Repeat("<!-- c --><true/>", n) + "</array>");
}
// The innermost array is empty, and a level costs 15 bytes for its two tags.
std::string XmlNesting(std::size_t n) {
  return Xml(Repeat("<array>", n) + Repeat("</array>", n));
}

// One row of the benchmark: a builder and the sizes to call it with. The defaults suit a shape
// that grows with n and so ends at the byte bound.
struct Shape {
  const char* name;
  // Returns the whole list for a size n, whose unit is the builder's own: items, bytes, 16-bit
  // units, references or levels.
  std::string (*make)(std::size_t);
  std::size_t first;     // the smallest size tried
  std::size_t step = 0;  // added to the size each time; 0: the size doubles
  std::size_t last = SIZE_MAX;  // the largest size tried
};

// Only the doubling references set step and last: each level adds a few bytes but doubles the
// paths, so the byte bound would come far too late. They run at 10, 12 and so on up to 40 levels.
const Shape kShapes[] = {
    {"binary flat array", BinaryFlatArray, 1000},
    {"binary array of one shared object", BinarySharedArray, 1000},
    {"binary flat dictionary", BinaryFlatDictionary, 1000},
    {"binary dictionary, one key repeated", BinaryRepeatedKey, 1000},
    {"binary many strings", BinaryManyStrings, 1000},
    {"binary long ASCII string", BinaryLongAscii, 16384},
    {"binary long UTF-16 string", BinaryLongUtf16, 8192},
    {"binary data", BinaryData, 16384},
    {"binary doubling references (levels)", BinaryDoubling, 10, 2, 40},
    {"binary chain (levels)", BinaryChain, 64},
    {"binary flat array 500 levels deep", BinaryDeepFlatArray, 1000},
    {"XML flat array", XmlFlatArray, 1000},
    {"XML flat dictionary", XmlFlatDictionary, 1000},
    {"XML dictionary, one key repeated", XmlRepeatedKey, 1000},
    {"XML many strings", XmlManyStrings, 1000},
    {"XML integers", XmlIntegers, 1000},
    {"XML flat array 500 levels deep", XmlDeepFlatArray, 1000},
    {"XML long string", XmlLongString, 16384},
    {"XML 1,000 references, long text", XmlLongStringOfEntities, 16384},
    {"XML string of entities", XmlEntities, 4096},
    {"XML string of character references", XmlCharacterReferences, 4096},
    {"XML data", XmlData, 16384},
    {"XML comments", XmlComments, 1000},
    {"XML nesting (levels)", XmlNesting, 64},
};

// Counts only the calling thread, so work that a measured function handed to another thread would
// not show.
double ThreadCpuMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 +
         static_cast<double>(now.tv_nsec) / 1e6;
}

// The two medians are taken separately and may come from different runs.
struct Cost {
  double wall_ms;
  double cpu_ms;
};

// Medians of `runs` runs of `work`, in wall time and in the thread's CPU time
// (which load on the shared machine stretches less).
Cost Milliseconds(const std::function<void()>& work, int runs) {
  std::vector<double> walls;
  std::vector<double> cpus;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    // The CPU clock is read inside the wall interval, so the wall time includes the cost of both
    // readings.
    const double cpu_start = ThreadCpuMilliseconds();
    work();
    cpus.push_back(ThreadCpuMilliseconds() - cpu_start);
    walls.push_back(std::chrono::duration<double, std::milli>(
                        std::chrono::steady_clock::now() - start)
                        .count());
  }
  std::sort(walls.begin(), walls.end());
  std::sort(cpus.begin(), cpus.end());
  // With five runs this is index 2, the middle one; an even number of runs gives the upper of the
  // two middle values. runs must be at least 1, or there is no element to take.
  return {walls[walls.size() / 2], cpus[cpus.size() / 2]};
}

// The keys that one inspection of a bundle asks for.
constexpr std::string_view kInfoKeys[] = {
    "CFBundleIdentifier", "CFBundleShortVersionString", "CFBundleVersion"};

// A file that cannot be opened leaves the stream failed, the write then does nothing, and the
// result is false. An existing file is replaced.
bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// An Info.plist of just under 1 MiB naming `identifier`, with one long string.
int WriteInfo(std::string_view format, std::string_view identifier,
              const std::string& path) {
  // Leaves 8,576 bytes below 1 MiB for the identifier and everything else in the list.
  const std::string text(1040000, 'a');
  if (format == "xml") {
    return WriteFile(path,
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
                     "version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                     "<string>" +
                         std::string(identifier) +
                         "</string><key>k</key><string>" + text +
                         "</string></dict></plist>\n")
               ? 0
               : 1;
  }
  // Any format other than "xml" ends up here.
  BinaryListWriter writer;
  // The dictionary names its objects by number before they exist: keys 1 and 2, values 3 and 4.
  // The four Adds below must keep this order, or keys and values change places.
  writer.Add(BinaryListWriter::Dictionary({1, 2}, {3, 4}));
  writer.Add(BinaryListWriter::Ascii("CFBundleIdentifier"));
  writer.Add(BinaryListWriter::Ascii("k"));
  writer.Add(BinaryListWriter::Ascii(identifier));
  writer.Add(BinaryListWriter::Ascii(text));
  return WriteFile(path, writer.Finish()) ? 0 : 1;
}

// The list's name is used as the file name and the folder must already exist. The first failure
// ends the run with 1 and leaves the files written so far.
int WriteHostileLists(const std::string& folder) {
  for (const appwarden_test::NamedList& list :
       appwarden_test::HostilePropertyLists()) {
    if (!WriteFile(folder + "/" + list.name, list.bytes)) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The count is tested before argv[1] is read. Arguments that match neither mode exactly are
  // ignored and the benchmark runs.
  if (argc == 3 && std::string_view(argv[1]) == "--write") {
    return WriteHostileLists(argv[2]);
  }
  if (argc == 5 && std::string_view(argv[1]) == "--write-info") {
    return WriteInfo(argv[2], argv[3], argv[4]);
  }
  constexpr int kRuns = 5;
  constexpr std::string_view kKeys[] = {"k"};
  // The largest CPU median over both tables, shapes and hostile lists alike.
  double worst = 0;
  std::printf("%-40s %10s %10s  %s\n", "shape", "size", "bytes",
              "reader, ms (wall, CPU)");
  for (const Shape& shape : kShapes) {
    std::size_t previous_bytes = 0;
    // The loop has no condition of its own; the break below is its only end.
    for (std::size_t n = shape.first;;
         n = shape.step != 0 ? n + shape.step : n * 2) {
      // Built outside the timed work, so the cost of making the list is not counted.
      const std::string bytes = shape.make(n);
      // The size is known only after building, so the first list over the bound is made but never
      // read. The last test ends a shape whose list has stopped growing, which would otherwise
      // never reach the bound.
      if (n > shape.last || bytes.size() > kMaxBytes ||
          bytes.size() == previous_bytes) {
        break;
      }
      previous_bytes = bytes.size();
      bool accepted = false;
      // The result is destroyed inside the timed work, so freeing it counts too. Every run
      // overwrites accepted, and the last one is printed.
      const Cost cost = Milliseconds(
          [&] {
            accepted = appwarden::platform::linux_layer::ParsePropertyList(
                           bytes, kKeys)
                           .has_value();
          },
          kRuns);
      worst = std::max(worst, cost.cpu_ms);
      std::printf("%-40s %10zu %10zu  %8.2f %8.2f %s\n", shape.name, n,
                  bytes.size(), cost.wall_ms, cost.cpu_ms,
                  accepted ? "accepted" : "refused");
      // Shows each row at once, so the finished rows remain visible if a later input takes very
      // long or crashes the reader.
      std::fflush(stdout);
    }
  }
  std::printf("\n%-52s %10s  %s\n", "hostile list", "bytes",
              "reader, ms (wall, CPU)");
  // These lists have one fixed size each and are not held to kMaxBytes. They are read with the
  // keys of a real inspection instead of "k".
  for (const appwarden_test::NamedList& list :
       appwarden_test::HostilePropertyLists()) {
    bool accepted = false;
    const Cost cost = Milliseconds(
        [&] {
          accepted = appwarden::platform::linux_layer::ParsePropertyList(
                         list.bytes, kInfoKeys)
                         .has_value();
        },
        kRuns);
    worst = std::max(worst, cost.cpu_ms);
    std::printf("%-52s %10zu  %8.2f %8.2f %s\n", list.name.c_str(),
                list.bytes.size(), cost.wall_ms, cost.cpu_ms,
                accepted ? "accepted" : "refused");
    std::fflush(stdout);
  }
  std::printf("slowest input: %.2f ms of CPU\n", worst);
  // A refused list or a slow one is only reported; neither changes the exit status.
  return 0;
}
