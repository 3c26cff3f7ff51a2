// The trailer of a binary property list, read and checked once per list.
#include "binary_list_objects.h"

namespace appwarden::platform::linux_layer {

// Takes the fixed-size trailer from the end of the list and hands it on only once its numbers fit
// the list. The checks run in order, each making the arithmetic of the next one sound.
std::optional<Trailer> ReadTrailer(std::string_view bytes) {
  if (bytes.size() < kMinimumSize || !bytes.starts_with(kMagic)) {
    return std::nullopt;
  }
  const std::uint64_t at = bytes.size() - kTrailerSize;
  Trailer trailer;
  trailer.offset_size = static_cast<unsigned char>(bytes[at + 6]);
  trailer.reference_size = static_cast<unsigned char>(bytes[at + 7]);
  trailer.object_count = ReadBigEndian(bytes, at + 8, 8);
  trailer.root = ReadBigEndian(bytes, at + 16, 8);
  trailer.offset_table = ReadBigEndian(bytes, at + 24, 8);
  // The table must start before the trailer and offsets must have a width before the subtraction
  // and division below. Dividing first bounds the count, so the product after it cannot overflow.
  if (trailer.object_count < 1 || trailer.root >= trailer.object_count ||
      trailer.offset_table <= kHeaderSize || trailer.offset_table >= at ||
      trailer.offset_size < 1 || trailer.reference_size < 1 ||
      trailer.object_count >
          (at - trailer.offset_table) / trailer.offset_size ||
      trailer.offset_table + trailer.object_count * trailer.offset_size != at) {
    return std::nullopt;
  }
  // One byte reaches 255, so 256 objects need two. Sizes from 8 up skip the shift, which is
  // undefined at 64 bits.
  const auto reaches = [](std::uint64_t size, std::uint64_t value) {
    return size >= 8 || value < std::uint64_t{1} << (8 * size);
  };
  if (!reaches(trailer.reference_size, trailer.object_count) ||
      !reaches(trailer.offset_size, trailer.offset_table)) {
    return std::nullopt;
  }
  // Only the upper bound is checked here; BinaryList::At refuses offsets inside the header.
  for (std::uint64_t index = 0; index < trailer.object_count; ++index) {
    const std::uint64_t offset =
        ReadBigEndian(bytes, trailer.offset_table + index * trailer.offset_size,
                      trailer.offset_size);
    if (offset >= trailer.offset_table) return std::nullopt;
  }
  return trailer;
}

}  // namespace appwarden::platform::linux_layer
