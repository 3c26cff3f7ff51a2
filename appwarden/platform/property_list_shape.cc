// Shape of a property list: the nesting and unfolded size of a binary list's
// object graph, and the nesting of an XML list's elements.
#include "platform/property_list_shape.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/binary_list_format.h"
#include "platform/property_list_bounds.h"
#include "platform/property_list_values.h"

namespace appwarden::platform {

// A reader that compares each object of a binary list with every object above
// it spends time on the sum of the objects' levels: this bounds that sum.
constexpr std::uint64_t kMaxNestingWork = 1 << 21;
// A reader that moves the rest of a string once for each entity or character
// reference it replaces spends time on the product of references and length:
// this bounds it.
constexpr std::uint64_t kMaxEntityWork = 1 << 30;

namespace {

using binary_list::kArrayType;
using binary_list::kAsciiType;
using binary_list::kCountFollows;
using binary_list::kDictionaryType;
using binary_list::kHeaderSize;
using binary_list::kIntegerType;
using binary_list::kMagic;
using binary_list::kMinimumSize;
using binary_list::kSetType;
using binary_list::kTrailerSize;
using binary_list::kUtf16Type;
using binary_list::ReadBigEndian;

// A binary list's trailer and the bytes it describes.
struct BinaryList {
  std::string_view bytes;
  unsigned offset_size = 0;
  unsigned reference_size = 0;
  std::uint64_t object_count = 0;
  std::uint64_t root = 0;
  std::uint64_t offset_table = 0;
  std::uint64_t objects_end = 0;  // where the offset table and trailer begin
};

std::optional<BinaryList> ReadTrailer(std::string_view bytes) {
  if (bytes.size() < kMinimumSize || !bytes.starts_with(kMagic)) {
    return std::nullopt;
  }
  const std::uint64_t trailer = bytes.size() - kTrailerSize;
  BinaryList list;
  list.bytes = bytes;
  list.offset_size = static_cast<unsigned char>(bytes[trailer + 6]);
  list.reference_size = static_cast<unsigned char>(bytes[trailer + 7]);
  list.object_count = ReadBigEndian(bytes, trailer + 8, 8);
  list.root = ReadBigEndian(bytes, trailer + 16, 8);
  list.offset_table = ReadBigEndian(bytes, trailer + 24, 8);
  if (list.offset_size < 1 || list.offset_size > 8 || list.reference_size < 1 ||
      list.reference_size > 8 || list.object_count == 0 ||
      list.root >= list.object_count || list.offset_table < kHeaderSize ||
      list.offset_table > trailer ||
      list.object_count > (trailer - list.offset_table) / list.offset_size) {
    return std::nullopt;
  }
  list.objects_end = list.offset_table;
  return list;
}

// What one object of a binary list refers to.
struct ObjectReferences {
  bool container = false;  // an array, set or dictionary
  std::vector<std::uint64_t>
      indexes;  // of the objects it refers to, keys first for a dictionary
};

// Where object `index` begins, when that lies among the objects.
std::optional<std::uint64_t> ObjectOffset(const BinaryList& list,
                                          std::uint64_t index) {
  const std::uint64_t offset =
      ReadBigEndian(list.bytes, list.offset_table + index * list.offset_size,
                    list.offset_size);
  if (offset < kHeaderSize || offset >= list.objects_end) return std::nullopt;
  return offset;
}

// The element count of the container or string whose marker is at `offset`,
// and where its contents begin; nothing when the count does not lie within the
// list.
struct CountedContents {
  std::uint64_t count;
  std::uint64_t position;
};
std::optional<CountedContents> ReadCount(const BinaryList& list,
                                         std::uint64_t offset) {
  const auto marker = static_cast<unsigned char>(list.bytes[offset]);
  std::uint64_t count = marker & 0xF;
  std::uint64_t position = offset + 1;
  if (count == kCountFollows) {
    if (position >= list.objects_end) return std::nullopt;
    const auto count_marker = static_cast<unsigned char>(list.bytes[position]);
    const unsigned size = 1u << (count_marker & 0xF);
    if (count_marker >> 4 != kIntegerType || size > 8 ||
        position + 1 + size > list.objects_end) {
      return std::nullopt;
    }
    count = ReadBigEndian(list.bytes, position + 1, size);
    position += 1 + size;
  }
  return CountedContents{count, position};
}

// The references of object `index`, or nothing when the object does not lie
// within the list or refers outside it.
std::optional<ObjectReferences> References(const BinaryList& list,
                                           std::uint64_t index) {
  const std::optional<std::uint64_t> offset = ObjectOffset(list, index);
  if (!offset) return std::nullopt;
  const unsigned type = static_cast<unsigned char>(list.bytes[*offset]) >> 4;
  if (type != kArrayType && type != kSetType && type != kDictionaryType) {
    return ObjectReferences();
  }
  const std::optional<CountedContents> contents = ReadCount(list, *offset);
  if (!contents) return std::nullopt;
  const std::uint64_t count = contents->count;
  std::uint64_t position = contents->position;
  const std::uint64_t references = type == kDictionaryType ? 2 : 1;
  const std::uint64_t room =
      (list.objects_end - position) / list.reference_size;
  if (count > room / references) return std::nullopt;
  ObjectReferences result{true, std::vector<std::uint64_t>(count * references)};
  for (std::uint64_t& reference : result.indexes) {
    reference = ReadBigEndian(list.bytes, position, list.reference_size);
    if (reference >= list.object_count) return std::nullopt;
    position += list.reference_size;
  }
  return result;
}

// False when object `index` is a string that runs past the objects, or a
// UTF-16 string with a surrogate that lacks its partner, which UTF-8 cannot
// carry (IsUtf16Text). Objects of other types are left to the reader.
bool IsWholeString(const BinaryList& list, std::uint64_t offset) {
  const unsigned type = static_cast<unsigned char>(list.bytes[offset]) >> 4;
  if (type != kAsciiType && type != kUtf16Type) return true;
  const std::optional<CountedContents> contents = ReadCount(list, offset);
  if (!contents) return false;
  const std::uint64_t unit_size = type == kUtf16Type ? 2 : 1;
  if (contents->count > (list.objects_end - contents->position) / unit_size)
    return false;
  if (unit_size == 1) return true;
  return IsUtf16Text(
      list.bytes.substr(contents->position, contents->count * unit_size));
}

// False when the object at `offset` is an integer of another width than 1, 2,
// 4, 8 or 16 bytes, or one of 16 bytes whose high half is not 0: Foundation
// keeps only the low half, so the number it reads is not the one written
// (BinaryInteger).
bool IsIntegerInRange(const BinaryList& list, std::uint64_t offset) {
  const auto marker = static_cast<unsigned char>(list.bytes[offset]);
  if (marker >> 4 != kIntegerType) return true;
  const unsigned nibble = marker & 0xF;
  if (nibble > 4) return false;
  const std::uint64_t size = std::uint64_t{1} << nibble;
  if (size > list.objects_end - offset - 1) return false;
  return BinaryInteger(list.bytes.substr(offset + 1, size)).has_value();
}

}  // namespace

std::optional<PropertyListShape> MeasureBinaryPropertyList(
    std::string_view bytes, std::uint64_t object_limit,
    std::uint64_t nesting_work_limit) {
  const std::optional<BinaryList> list = ReadTrailer(bytes);
  if (!list) return std::nullopt;
  enum class Visit : std::uint8_t { kNew, kOpen, kDone };
  std::vector<Visit> visits(list->object_count, Visit::kNew);
  std::vector<std::uint32_t> depths(list->object_count, 0);
  std::vector<std::uint64_t> objects(list->object_count, 0);
  std::vector<std::uint64_t> nesting_work(list->object_count, 0);

  // A depth-first walk with an explicit stack: an object is measured once all
  // the objects it refers to are, and meeting an open object again means a
  // cycle.
  struct Frame {
    std::uint64_t index;
    std::vector<std::uint64_t> references;
    std::size_t next = 0;
    bool container = false;
  };
  std::vector<Frame> stack;
  const auto open = [&](std::uint64_t index) {
    // Every object is opened once, however many references it has.
    const std::optional<std::uint64_t> offset = ObjectOffset(*list, index);
    if (!offset || !IsWholeString(*list, *offset) ||
        !IsIntegerInRange(*list, *offset)) {
      return false;
    }
    std::optional<ObjectReferences> references = References(*list, index);
    if (!references) return false;
    visits[index] = Visit::kOpen;
    stack.push_back(
        {index, std::move(references->indexes), 0, references->container});
    return true;
  };
  if (!open(list->root)) return std::nullopt;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next < frame.references.size()) {
      const std::uint64_t child = frame.references[frame.next++];
      if (visits[child] == Visit::kOpen) return std::nullopt;
      if (visits[child] == Visit::kNew && !open(child)) return std::nullopt;
      continue;
    }
    std::uint32_t depth = 0;
    std::uint64_t count = 1;
    std::uint64_t work = 0;
    for (const std::uint64_t child : frame.references) {
      depth = std::max(depth, depths[child]);
      count = std::min(count + objects[child], object_limit + 1);
      // Every object below the child lies one level deeper seen from here.
      work = std::min(work + nesting_work[child] + objects[child],
                      nesting_work_limit + 1);
    }
    depths[frame.index] = frame.container ? depth + 1 : 0;
    objects[frame.index] = count;
    nesting_work[frame.index] = work;
    visits[frame.index] = Visit::kDone;
    stack.pop_back();
  }
  return PropertyListShape{depths[list->root], objects[list->root],
                           nesting_work[list->root]};
}

namespace {

// True when the document type declaration whose name follows `<!DOCTYPE` at
// `from` ends (at `*end`, just past its ">") without an internal subset and
// without a quoted literal holding markup characters, so that a reader that
// skips such a declaration up to its first ">" or, with a subset, up to the
// first "]>", and this measure agree on where it ends.
bool SkipPlainDoctype(std::string_view text, std::size_t from,
                      std::size_t* end) {
  for (std::size_t at = from; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '>') {
      *end = at + 1;
      return true;
    }
    if (c == '[' || c == ']' || c == '<') return false;
    if (c == '"' || c == '\'') {
      const std::size_t close = text.find(c, at + 1);
      if (close == std::string_view::npos) return false;
      if (text.substr(at + 1, close - at - 1).find_first_of("<>[]") !=
          std::string_view::npos) {
        return false;
      }
      at = close;
    }
  }
  return false;
}

// True when the processing instruction whose target follows "<?" at `from`
// ends (at `*end`, just past its first "?>") without "<" or ">" before that
// and with every quote in it closed before that, so that a reader that ends it
// at its first ">", or that passes over quoted text inside it, ends it where
// this measure and Foundation do, and cannot find elements here that were
// passed over, or pass over elements that were counted.
bool SkipPlainProcessingInstruction(std::string_view text, std::size_t from,
                                    std::size_t* end) {
  const std::size_t close = text.find("?>", from);
  if (close == std::string_view::npos) return false;
  const std::string_view content = text.substr(from, close - from);
  if (content.find_first_of("<>") != std::string_view::npos) return false;
  for (std::size_t at = content.find_first_of("\"'");
       at != std::string_view::npos;
       at = content.find_first_of("\"'", at + 1)) {
    at = content.find(content[at], at + 1);
    if (at == std::string_view::npos) return false;
  }
  *end = close + 2;
  return true;
}

bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':' || c == '.';
}

}  // namespace

std::optional<PropertyListShape> MeasureXmlPropertyList(std::string_view text) {
  PropertyListShape shape;
  std::uint64_t depth = 0;
  // The text since the last element tag: its length and its references.
  std::uint64_t text_length = 0;
  std::uint64_t references = 0;
  const auto end_of_text = [&] {
    // Saturates: a product past any limit stays past it.
    const std::uint64_t work = references == 0 ? 0
                               : text_length > UINT64_MAX / references
                                   ? UINT64_MAX
                                   : references * text_length;
    shape.entity_work = work > UINT64_MAX - shape.entity_work
                            ? UINT64_MAX
                            : shape.entity_work + work;
    text_length = 0;
    references = 0;
  };
  const auto skip_past = [&text](std::size_t from, std::string_view end) {
    const std::size_t at = text.find(end, from);
    return at == std::string_view::npos ? text.size() : at + end.size();
  };
  const auto names_container = [&text](std::size_t at) {
    for (std::string_view name :
         {std::string_view("array"), std::string_view("dict")}) {
      if (text.substr(at, name.size()) == name &&
          (at + name.size() >= text.size() ||
           !IsNameCharacter(text[at + name.size()]))) {
        return true;
      }
    }
    return false;
  };
  // Elements open around the current place, and whether the document element
  // has ended: after it, only white space, comments and processing
  // instructions may stand.
  std::uint64_t open_elements = 0;
  bool document_ended = false;
  std::size_t position = 0;
  while (position < text.size()) {
    const std::size_t tag = text.find('<', position);
    const std::string_view run = text.substr(
        position, tag == std::string_view::npos ? std::string_view::npos
                                                : tag - position);
    if (document_ended &&
        run.find_first_not_of(" \t\r\n") != std::string_view::npos)
      return std::nullopt;
    text_length += run.size();
    references +=
        static_cast<std::uint64_t>(std::count(run.begin(), run.end(), '&'));
    if (tag == std::string_view::npos) break;
    const std::string_view rest = text.substr(tag);
    if (rest.starts_with("<!--")) {
      position = skip_past(tag + 4, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      if (document_ended) return std::nullopt;
      // CDATA text is copied as it is, but it lengthens the string whose
      // references the reader replaces.
      position = skip_past(tag + 9, "]]>");
      text_length += position - tag;
    } else if (rest.starts_with("<?")) {
      if (!SkipPlainProcessingInstruction(text, tag + 2, &position))
        return std::nullopt;
    } else if (rest.starts_with("<!DOCTYPE")) {
      if (document_ended || !SkipPlainDoctype(text, tag + 9, &position))
        return std::nullopt;
    } else if (rest.starts_with("<!")) {
      return std::nullopt;
    } else if (rest.starts_with("</")) {
      if (document_ended) return std::nullopt;
      end_of_text();
      if (names_container(tag + 2) && depth > 0) --depth;
      if (open_elements > 0 && --open_elements == 0) document_ended = true;
      position = skip_past(tag + 2, ">");
    } else {
      if (document_ended) return std::nullopt;
      end_of_text();
      ++shape.objects;
      const bool container = names_container(tag + 1);
      const std::size_t end = skip_past(tag + 1, ">");
      const bool empty = end >= 2 && end <= text.size() &&
                         text[end - 1] == '>' && text[end - 2] == '/';
      if (container && !empty) shape.depth = std::max(shape.depth, ++depth);
      if (!empty) {
        ++open_elements;
      } else if (open_elements == 0) {
        document_ended = true;
      }
      position = end;
    }
  }
  end_of_text();
  return shape;
}

bool ShapeIsWithinBounds(std::string_view bytes) {
  const std::optional<PropertyListShape> shape =
      bytes.starts_with(kMagic)
          ? MeasureBinaryPropertyList(bytes, kMaxObjects, kMaxNestingWork)
          : MeasureXmlPropertyList(bytes);
  return shape && shape->depth <= kMaxNestingDepth &&
         shape->objects <= kMaxObjects &&
         shape->nesting_work <= kMaxNestingWork &&
         shape->entity_work <= kMaxEntityWork;
}

}  // namespace appwarden::platform
