// XML property lists through expat. expat checks that the document is
// well-formed UTF-8 and reports each element with its place in the text; this
// file applies the grammar of property lists as Foundation reads them
// (CoreFoundation's CFPropertyList.c), reads each value it needs from the bytes
// between its tags by Foundation's rules, and keeps only the values asked for
// of the top-level dictionary. The text of every other string costs nothing
// beyond expat's own reading, which checks its references. Comments and
// processing instructions are skipped by expat itself, so they cannot hide an
// element from the depth and object bounds, which are counted on the elements
// expat reports.
#include "xml_property_list.h"

#include <expat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "expat_memory.h"
#include "platform/property_list_bounds.h"
#include "platform/property_list_values.h"
#include "platform/read_steps.h"
#include "xml_elements.h"
#include "xml_text_for_expat.h"

namespace appwarden::platform::linux_layer {
namespace {

// The white space that Foundation skips between elements (skipWhitespace).
constexpr std::string_view kWhiteSpace = " \t\n\r";

// An element whose end has not been read yet.
struct Frame {
  Element element;
  // What the element is to the dictionary around it: a key, or a value.
  // Foundation reads a <key> element that stands where a value belongs as a
  // string.
  bool is_key = false;
  // An array or dictionary with a start and an end tag: its content lies one
  // level deeper.
  bool deepens = false;
  // A dictionary that has read a key and awaits its value.
  bool awaits_value = false;
  // A key or string whose text is read when it ends: a key of the top-level
  // dictionary or a value asked for.
  bool read = false;
  // The values of a <plist> element read so far.
  std::uint32_t values = 0;
  // Where the element's content begins in the text.
  std::size_t content_begin = 0;
};

// The key under which Foundation turns a dictionary of one number into a
// keyed archiver's reference, which is not a dictionary (parseDictTag).
constexpr std::string_view kArchiverReferenceKey = "CF$UID";

class XmlReader {
 public:
  XmlReader(std::string_view text, std::span<const std::string_view> keys)
      : text_(text), keys_(keys) {}

  std::optional<PropertyList> Read() {
    const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(
        XML_ParserCreate_MM("UTF-8", &kBoundedExpatMemory, nullptr),
        XML_ParserFree);
    if (parser == nullptr) return std::nullopt;
    parser_ = parser.get();
    XML_SetUserData(parser_, this);
    XML_SetStartDoctypeDeclHandler(parser_, &XmlReader::OnDoctype);
    XML_SetEntityDeclHandler(parser_, &XmlReader::OnEntityDeclaration);
    XML_SetSkippedEntityHandler(parser_, &XmlReader::OnSkippedEntity);
    XML_SetElementHandler(parser_, &XmlReader::OnStart, &XmlReader::OnEnd);
    XML_SetCharacterDataHandler(parser_, &XmlReader::OnCharacters);
    XML_SetStartCdataSectionHandler(parser_, &XmlReader::OnCdataSection);
    // The whole text in one call: expat never goes back over a token it has
    // read, and its offsets are offsets into the text.
    CountReadSteps(text_.size());
    std::string copy;
    const std::string_view expat_text = ForExpat(text_, &copy);
    const XML_Status status =
        XML_Parse(parser_, expat_text.data(),
                  static_cast<int>(expat_text.size()), XML_TRUE);
    if (status != XML_STATUS_OK || refused_ || !read_top_level_) {
      return std::nullopt;
    }
    return std::move(entries_);
  }

 private:
  static XmlReader& Of(void* data) { return *static_cast<XmlReader*>(data); }

  static void OnDoctype(void* data, const XML_Char*, const XML_Char*,
                        const XML_Char*, int has_internal_subset) {
    if (has_internal_subset) Of(data).Refuse();
  }
  static void OnEntityDeclaration(void* data, const XML_Char*, int,
                                  const XML_Char*, int, const XML_Char*,
                                  const XML_Char*, const XML_Char*,
                                  const XML_Char*) {
    Of(data).Refuse();
  }
  static void OnSkippedEntity(void* data, const XML_Char*, int) {
    Of(data).Refuse();
  }
  static void OnStart(void* data, const XML_Char* name, const XML_Char**) {
    Of(data).Start(name);
  }
  static void OnEnd(void* data, const XML_Char*) { Of(data).End(); }
  static void OnCharacters(void* data, const XML_Char*, int) {
    Of(data).Characters();
  }
  static void OnCdataSection(void* data) { Of(data).CdataSection(); }
  static void OnComment(void* data, const XML_Char*) { Of(data).Refuse(); }
  static void OnProcessingInstruction(void* data, const XML_Char*,
                                      const XML_Char*) {
    Of(data).Refuse();
  }

  void Refuse() {
    if (refused_) return;
    refused_ = true;
    XML_StopParser(parser_, XML_FALSE);
  }

  // The text of the current event, the tag of a start handler included.
  std::string_view EventText() const {
    const auto begin =
        static_cast<std::size_t>(XML_GetCurrentByteIndex(parser_));
    const auto count =
        static_cast<std::size_t>(XML_GetCurrentByteCount(parser_));
    return text_.substr(begin, count);
  }

  // True when the innermost open element is the top-level dictionary.
  bool InTopLevelDictionary() const {
    return frames_.size() == top_level_depth_ + 1;
  }

  bool IsWanted(std::string_view key) const {
    for (const std::string_view wanted : keys_) {
      if (key == wanted) return true;
    }
    return false;
  }

  void Start(std::string_view name) {
    if (refused_) return;
    const std::optional<Element> element = ElementNamed(name);
    if (++objects_ > kMaxObjects || !element) return Refuse();
    Frame frame{*element};
    if (frames_.empty()) {
      // The document element: a <plist> around the top-level value, or that
      // value itself.
      top_level_depth_ = *element == Element::kPlist ? 1 : 0;
    } else if (!Place(*element, frame, frames_.back())) {
      return Refuse();
    }
    if (frames_.size() == top_level_depth_ && *element != Element::kDict)
      return Refuse();
    const std::string_view tag = EventText();
    const bool empty_tag = tag.ends_with("/>");
    if (empty_tag && MustHaveContent(*element)) return Refuse();
    if ((*element == Element::kArray || *element == Element::kDict) &&
        !empty_tag) {
      // Foundation refuses content that lies deeper than the bound, however
      // little it is; an empty-element tag has none.
      if (++open_levels_ > kMaxNestingDepth) return Refuse();
      frame.deepens = true;
    }
    frame.content_begin =
        static_cast<std::size_t>(XML_GetCurrentByteIndex(parser_)) + tag.size();
    if (!HoldsElements(*element)) StartValue(frame);
    frames_.push_back(frame);
  }

  // Enters the value that `frame` starts. Its text is read from the bytes
  // between its tags when it ends: what expat reports of its characters on
  // the way, line by line and reference by reference, is not needed.
  void StartValue(Frame& frame) {
    XML_SetCharacterDataHandler(parser_, nullptr);
    // Foundation refuses a comment or a processing instruction inside a value
    // (parseStringTag in CFPropertyList.c). Between elements they are nothing,
    // and expat copies their text only for a handler, so the handlers are
    // there only while a value is open.
    XML_SetCommentHandler(parser_, &XmlReader::OnComment);
    XML_SetProcessingInstructionHandler(parser_,
                                        &XmlReader::OnProcessingInstruction);
    frame.read = InTopLevelDictionary() && (frame.is_key || IsWanted(key_));
  }

  // Places `element` in `parent`: false when it cannot stand there.
  static bool Place(Element element, Frame& frame, Frame& parent) {
    if (element == Element::kPlist) return false;  // only around everything
    switch (parent.element) {
      case Element::kPlist:
        return parent.values++ == 0;  // one value, no more
      case Element::kArray:
        return true;
      case Element::kDict:
        if (parent.awaits_value) {
          parent.awaits_value = false;
          return true;
        }
        frame.is_key = true;
        parent.awaits_value = true;
        return element == Element::kKey;
      default:
        return false;  // no element inside a value
    }
  }

  void End() {
    if (refused_) return;
    const Frame frame = frames_.back();
    frames_.pop_back();
    // Back between elements, where only white space may stand.
    if (!HoldsElements(frame.element)) {
      XML_SetCharacterDataHandler(parser_, &XmlReader::OnCharacters);
      XML_SetCommentHandler(parser_, nullptr);
      XML_SetProcessingInstructionHandler(parser_, nullptr);
    }
    if (frame.deepens) --open_levels_;
    const auto content_end =
        static_cast<std::size_t>(XML_GetCurrentByteIndex(parser_));
    const std::string_view content =
        text_.substr(frame.content_begin, content_end - frame.content_begin);
    // The content of a value may be looked at; that of a container is not.
    CountReadSteps(HoldsElements(frame.element) ? 1 : 1 + content.size());
    const bool entry = InTopLevelDictionary();
    switch (frame.element) {
      case Element::kPlist:
        if (frame.values != 1) return Refuse();
        return;
      case Element::kDict:
        if (frame.awaits_value) return Refuse();  // a key without its value
        if (frames_.size() == top_level_depth_) EndTopLevel();
        break;
      default:
        break;
    }
    if (entry && frame.is_key) return ReadKey(content);
    if (entry) return KeepValue(frame, content);
    if (!ScalarValue(frame, content)) Refuse();
  }

  void ReadKey(std::string_view content) {
    // Most keys are plain text: copied into the room the last key left, they
    // cost no allocation.
    if (content.find('&') == std::string_view::npos &&
        content.find('<') == std::string_view::npos) {
      key_.assign(content);
    } else if (std::optional<std::string> key = XmlText(content)) {
      key_ = std::move(*key);
    } else {
      return Refuse();
    }
    only_reference_key_ = only_reference_key_ && key_ == kArchiverReferenceKey;
  }

  void KeepValue(const Frame& frame, std::string_view content) {
    std::optional<PropertyValue> value = ScalarValue(frame, content);
    if (!value) return Refuse();
    if (key_ == kArchiverReferenceKey) {
      reference_is_number_ =
          frame.element == Element::kInteger || frame.element == Element::kReal;
    }
    // A key that comes again takes the later value, as CFDictionarySetValue
    // does.
    if (IsWanted(key_)) entries_.insert_or_assign(key_, std::move(*value));
  }

  void EndTopLevel() {
    if (only_reference_key_ && reference_is_number_) return Refuse();
    read_top_level_ = true;
  }

  // The value of the element ending now with `content` between its tags,
  // when it is read; std::monostate for what JSON cannot carry and for text
  // that is not read. Nothing when the content does not spell a value of its
  // type.
  static std::optional<PropertyValue> ScalarValue(const Frame& frame,
                                                  std::string_view content) {
    switch (frame.element) {
      case Element::kKey:
      case Element::kString:
        // Text that is not read needs no look: expat has checked its
        // references, and refused what else may not stand in it.
        if (!frame.read) return NotCarried();
        if (std::optional<std::string> text = XmlText(content))
          return PropertyValue(std::move(*text));
        return std::nullopt;
      case Element::kInteger:
        return XmlInteger(content);
      case Element::kReal:
        if (std::optional<std::string> text = XmlText(content))
          return XmlReal(*text);
        return std::nullopt;
      case Element::kDate:
        if (!IsXmlDate(content)) return std::nullopt;
        return NotCarried();
      case Element::kData:
        // Foundation's base64 reader passes over every character it does not
        // know, and stops at the first "<".
        if (content.find('<') != std::string_view::npos) return std::nullopt;
        return NotCarried();
      case Element::kTrue:
      case Element::kFalse:
        if (!content.empty()) return std::nullopt;
        return PropertyValue(frame.element == Element::kTrue);
      default:
        return NotCarried();  // an array or dictionary, read already
    }
  }

  void Characters() {
    if (refused_ || frames_.empty()) return;
    // Between elements only white space may stand, written as itself.
    CountReadSteps(1 + EventText().size());
    if (EventText().find_first_not_of(kWhiteSpace) != std::string_view::npos)
      Refuse();
  }

  void CdataSection() {
    if (!frames_.empty() && HoldsElements(frames_.back().element)) Refuse();
  }

  const std::string_view text_;
  const std::span<const std::string_view> keys_;
  XML_Parser parser_ = nullptr;
  std::vector<Frame> frames_;
  // 1 when a <plist> element stands around the top-level value, else 0.
  std::size_t top_level_depth_ = 0;
  std::uint64_t open_levels_ = 0;
  std::uint64_t objects_ = 0;
  bool refused_ = false;
  bool read_top_level_ = false;
  // The last key of the top-level dictionary.
  std::string key_;
  bool only_reference_key_ = true;
  bool reference_is_number_ = false;
  PropertyList entries_;
};

}  // namespace

std::optional<PropertyList> ParseXmlPropertyList(
    std::string_view text, std::span<const std::string_view> keys) {
  return XmlReader(text, keys).Read();
}

}  // namespace appwarden::platform::linux_layer
