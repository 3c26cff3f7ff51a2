// Shape of a property list: the nesting and unfolded size of a binary list's
// object graph, and the nesting of an XML list's elements.
#include "platform/property_list_shape.h"

#include <algorithm>
#include <cstdint>

#include "platform/binary_list_objects.h"
#include "platform/property_list_bounds.h"

namespace appwarden::platform {

// A reader that compares each object of a binary list with every object above
// it spends time on the sum of the objects' levels: this bounds that sum.
constexpr std::uint64_t kMaxNestingWork = 1 << 21;
// A reader that moves the rest of a string once for each entity or character
// reference it replaces spends time on the product of references and length:
// this bounds it.
constexpr std::uint64_t kMaxEntityWork = 1 << 30;

std::optional<PropertyListShape> MeasureBinaryPropertyList(
    std::string_view bytes, std::uint64_t object_limit,
    std::uint64_t nesting_work_limit) {
  const std::optional<binary_list::Trailer> trailer =
      binary_list::ReadTrailer(bytes);
  if (!trailer) return std::nullopt;
  // The walk refuses what the Linux reader refuses of the objects, and stops
  // just past the nesting that Foundation takes.
  const std::optional<binary_list::Reach> reach = binary_list::Walk(
      binary_list::BinaryList(bytes, *trailer),
      {kMaxNestingDepth + 1, object_limit, nesting_work_limit});
  if (!reach) return std::nullopt;
  return PropertyListShape{reach->depth, reach->objects, reach->nesting_work};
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
      bytes.starts_with(binary_list::kMagic)
          ? MeasureBinaryPropertyList(bytes, kMaxObjects, kMaxNestingWork)
          : MeasureXmlPropertyList(bytes);
  return shape && shape->depth <= kMaxNestingDepth &&
         shape->objects <= kMaxObjects &&
         shape->nesting_work <= kMaxNestingWork &&
         shape->entity_work <= kMaxEntityWork;
}

}  // namespace appwarden::platform
