// Writes binary property lists ("bplist00") object by object, so that tests and
// benchmarks can build any shape, hostile ones included: shared references,
// strings holding NUL or lone surrogates, integers of every width.
#ifndef APPWARDEN_TESTING_BINARY_LIST_WRITER_H_
#define APPWARDEN_TESTING_BINARY_LIST_WRITER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace appwarden_test {

class BinaryListWriter {
 public:
  // Adds an object given as its raw bytes (marker and contents); yields its
  // index. The first object added is the root unless Finish is told otherwise.
  std::uint32_t Add(std::string object) {
    objects_.push_back(std::move(object));
    return static_cast<std::uint32_t>(objects_.size() - 1);
  }
  // Replaces the bytes of an object added earlier, so that a container can be
  // added before the objects it refers to.
  void Set(std::uint32_t index, std::string object) {
    objects_[index] = std::move(object);
  }
  // Adds an object with no bytes of its own, which begins `skip` bytes into
  // object `within`: a hostile list whose objects overlap.
  std::uint32_t AddInside(std::uint32_t within, std::uint64_t skip) {
    insides_.push_back(
        {static_cast<std::uint32_t>(objects_.size()), within, skip});
    return Add("");
  }

  // The whole list, with offsets and references four bytes wide.
  std::string Finish(std::uint32_t root = 0) const {
    std::string bytes = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const std::string& object : objects_) {
      offsets.push_back(bytes.size());
      bytes += object;
    }
    for (const Inside& inside : insides_) {
      offsets[inside.index] = offsets[inside.within] + inside.skip;
    }
    const std::uint64_t table = bytes.size();
    for (const std::uint64_t offset : offsets) bytes += BigEndian(offset, 4);
    bytes += std::string(6, '\0');
    bytes += '\x04';  // offset size
    bytes += '\x04';  // reference size
    bytes += BigEndian(objects_.size(), 8);
    bytes += BigEndian(root, 8);
    bytes += BigEndian(table, 8);
    return bytes;
  }

  static std::string BigEndian(std::uint64_t value, unsigned size) {
    std::string bytes(size, '\0');
    for (unsigned i = size; i-- > 0; value >>= 8) {
      bytes[i] = static_cast<char>(value & 0xFF);
    }
    return bytes;
  }
  // A marker of `type` (the high nibble) with an element count.
  static std::string Marker(unsigned type, std::uint64_t count) {
    if (count < 15) return std::string(1, static_cast<char>(type << 4 | count));
    return std::string(1, static_cast<char>(type << 4 | 0xF)) + "\x13" +
           BigEndian(count, 8);
  }
  static std::string Ascii(std::string_view text) {
    return Marker(0x5, text.size()) + std::string(text);
  }
  // UTF-16 text given as code units.
  static std::string Utf16(const std::vector<std::uint16_t>& units) {
    std::string object = Marker(0x6, units.size());
    for (const std::uint16_t unit : units) object += BigEndian(unit, 2);
    return object;
  }
  // An integer object of 1, 2, 4, 8 or 16 bytes holding `low` in its last
  // eight (or fewer) bytes.
  static std::string Integer(std::uint64_t low, unsigned size) {
    static const char kWidth[17] = {0, 0, 1, 0, 2, 0, 0, 0, 3,
                                    0, 0, 0, 0, 0, 0, 0, 4};
    std::string object(1, static_cast<char>(0x10 | kWidth[size]));
    // Appended in place: GCC takes `object + ...` here for an overlapping
    // copy (-Wrestrict) in release builds.
    if (size == 16) object.append(8, '\0');
    object += BigEndian(low, size == 16 ? 8 : size);
    return object;
  }
  static std::string Array(const std::vector<std::uint32_t>& references) {
    std::string object = Marker(0xA, references.size());
    for (const std::uint32_t reference : references) {
      object += BigEndian(reference, 4);
    }
    return object;
  }
  static std::string Dictionary(const std::vector<std::uint32_t>& keys,
                                const std::vector<std::uint32_t>& values) {
    std::string object = Marker(0xD, keys.size());
    for (const std::uint32_t key : keys) object += BigEndian(key, 4);
    for (const std::uint32_t value : values) object += BigEndian(value, 4);
    return object;
  }

 private:
  struct Inside {
    std::uint32_t index;
    std::uint32_t within;
    std::uint64_t skip;
  };
  std::vector<std::string> objects_;
  std::vector<Inside> insides_;
};

}  // namespace appwarden_test

#endif  // APPWARDEN_TESTING_BINARY_LIST_WRITER_H_
