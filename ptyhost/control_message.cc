// The event handler that turns a control line into its flat message.
#include "control_message.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ptyhost {
namespace {

using Json = nlohmann::json;

constexpr std::array<std::string_view, 4> kKeptMembers = {"type", "cols",
                                                          "rows", "data"};

// A string of at least this many characters, all of them base64 ones, is taken
// out of the line before parsing: the text of a data message, which the parser
// would otherwise read character by character.
constexpr size_t kLongStringChars = 64;

constexpr std::array<bool, 256> MakeBase64Characters() {
  std::array<bool, 256> table{};
  constexpr std::string_view kCharacters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
  for (const char character : kCharacters) {
    table[static_cast<unsigned char>(character)] = true;
  }
  return table;
}

constexpr std::array<bool, 256> kBase64Characters = MakeBase64Characters();

// A line with its long base64 strings emptied. Such a string is a valid JSON
// string whatever surrounds it (no escape, no control character, nothing
// outside ASCII), and so is the empty one in its place: the emptied line is
// valid exactly when the line is, and parses to the same events, except that
// the strings taken out arrive empty. They are put back by their place among
// the line's strings, keys included, counted in order.
class ShortenedLine {
 public:
  explicit ShortenedLine(std::string_view line);

  // The text to parse: the line itself when nothing was taken out.
  std::string_view text() const { return cut_.empty() ? line_ : shortened_; }
  // The characters of the string at the place `ordinal` among the line's
  // strings, in the line itself, when it was taken out. Called for every
  // string in order.
  std::optional<std::string_view> TakenOut(size_t ordinal) {
    if (next_ < cut_.size() && cut_[next_].first == ordinal) {
      return cut_[next_++].second;
    }
    return std::nullopt;
  }

 private:
  // The position just past the string whose opening quote is at `open`, or
  // npos when it has no closing quote. A string that is long enough is taken
  // out.
  size_t PassString(size_t open, size_t ordinal);

  std::string_view line_;
  std::string shortened_;
  size_t copied_up_to_ = 0;
  std::vector<std::pair<size_t, std::string_view>> cut_;
  size_t next_ = 0;
};

ShortenedLine::ShortenedLine(std::string_view line) : line_(line) {
  // Outside strings, a quote always opens one: in a line that the parser
  // reads up to it, it starts a string token there; in any other line the
  // parser has failed before, on bytes that are left as they were.
  size_t position = 0;
  for (size_t ordinal = 0;; ++ordinal) {
    const size_t open = line_.find('"', position);
    if (open == std::string_view::npos) break;
    position = PassString(open, ordinal);
    if (position == std::string_view::npos) break;
  }
  if (!cut_.empty()) shortened_.append(line_.substr(copied_up_to_));
}

size_t ShortenedLine::PassString(size_t open, size_t ordinal) {
  size_t position = open + 1;
  while (position < line_.size() &&
         kBase64Characters[static_cast<unsigned char>(line_[position])]) {
    ++position;
  }
  const size_t length = position - open - 1;
  if (position < line_.size() && line_[position] == '"' &&
      length >= kLongStringChars) {
    cut_.emplace_back(ordinal, line_.substr(open + 1, length));
    // Up to and including the opening quote; the closing one follows.
    shortened_.append(line_.substr(copied_up_to_, open + 1 - copied_up_to_));
    copied_up_to_ = position;
    return position + 1;
  }
  // Any other string: to its closing quote, past escaped characters.
  while (position < line_.size()) {
    const char character = line_[position];
    if (character == '"') return position + 1;
    position += character == '\\' ? 2 : 1;
  }
  return std::string_view::npos;
}

// Receives the parser's events. Only members of the top-level object are
// looked at; everything nested deeper is only counted.
class FlatMessageReader final : public nlohmann::json_sax<Json> {
 public:
  explicit FlatMessageReader(ShortenedLine& line) : line_(line) {}

  bool null() override { return Keep(Json(nullptr)); }
  bool boolean(bool value) override { return Keep(Json(value)); }
  bool number_integer(number_integer_t value) override {
    return Keep(Json(value));
  }
  bool number_unsigned(number_unsigned_t value) override {
    return Keep(Json(value));
  }
  bool number_float(number_float_t value, const string_t&) override {
    return Keep(Json(value));
  }
  bool string(string_t& value) override {
    const std::optional<std::string_view> taken =
        line_.TakenOut(strings_seen_++);
    if (!taken) return Keep(Json(std::move(value)));
    // The text of "data" stays where it is in the line; another string taken
    // out is copied back only when it is kept.
    if (KeepsData()) return Keep(Json(string_t()), taken);
    if (depth_ == 1 && kept_key_) value.assign(*taken);
    return Keep(Json(std::move(value)));
  }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override {
    if (depth_ == 0) {
      is_object_ = true;
      return Enter();
    }
    return Keep(Json::object()) && Enter();
  }
  bool key(string_t& name) override {
    if (const auto taken = line_.TakenOut(strings_seen_++)) name.assign(*taken);
    kept_key_.reset();
    if (depth_ != 1) return true;
    for (std::string_view kept : kKeptMembers) {
      if (name == kept) {
        kept_key_ = std::move(name);
        break;
      }
    }
    return true;
  }
  bool end_object() override { return Leave(); }
  bool start_array(std::size_t) override {
    return Keep(Json::array()) && Enter();
  }
  bool end_array() override { return Leave(); }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception&) override {
    return false;
  }

  bool is_object() const { return is_object_; }
  ControlMessage& message() { return message_; }

 private:
  // The value that comes is that of "data" at the top level.
  bool KeepsData() const {
    return depth_ == 1 && kept_key_ && *kept_key_ == "data";
  }
  // A value: stored when it is the value of a kept member of the top level,
  // with `long_data` the text of "data" when the value stands in for it.
  bool Keep(Json value,
            std::optional<std::string_view> long_data = std::nullopt) {
    if (depth_ == 1 && kept_key_) {
      if (*kept_key_ == "data") message_.long_data = long_data;
      message_.members[*kept_key_] = std::move(value);
      kept_key_.reset();
    }
    return true;
  }
  bool Enter() { return ++depth_ <= kMaxNestingDepth; }
  bool Leave() {
    --depth_;
    return true;
  }

  ShortenedLine& line_;
  size_t strings_seen_ = 0;
  int depth_ = 0;
  bool is_object_ = false;
  std::optional<std::string> kept_key_;
  ControlMessage message_;
};

// A data message in the form that hosts send as they type, byte for byte
// {"type":"data","data":"TEXT"} with TEXT of base64 characters only: valid
// JSON by its form alone, so its message is known without parsing it, and is
// the one that the parser gives.
std::optional<ControlMessage> PlainDataMessage(std::string_view line) {
  constexpr std::string_view kHead = R"({"type":"data","data":")";
  constexpr std::string_view kTail = R"("})";
  if (line.size() < kHead.size() + kTail.size() || !line.starts_with(kHead) ||
      !line.ends_with(kTail)) {
    return std::nullopt;
  }
  const std::string_view text =
      line.substr(kHead.size(), line.size() - kHead.size() - kTail.size());
  for (const char character : text) {
    if (!kBase64Characters[static_cast<unsigned char>(character)]) {
      return std::nullopt;
    }
  }
  ControlMessage message;
  message.members["type"] = "data";
  if (text.size() >= kLongStringChars) {
    message.members["data"] = "";
    message.long_data = text;
  } else {
    message.members["data"] = text;
  }
  return message;
}

}  // namespace

std::optional<ControlMessage> ParseControlMessage(std::string_view line) {
  if (std::optional<ControlMessage> typed = PlainDataMessage(line)) {
    return typed;
  }
  // The reader takes a NUL byte for the end of its input, which would make a
  // line valid by its first part alone. Raw NUL is never valid JSON text.
  if (line.find('\0') != std::string_view::npos) return std::nullopt;
  ShortenedLine shortened(line);
  FlatMessageReader reader(shortened);
  if (!Json::sax_parse(shortened.text(), &reader, Json::input_format_t::json,
                       /*strict=*/true, /*ignore_comments=*/false) ||
      !reader.is_object()) {
    return std::nullopt;
  }
  return std::move(reader.message());
}

}  // namespace ptyhost
