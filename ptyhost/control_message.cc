// The event handler that turns a control line into its flat message.
#include "control_message.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace ptyhost {
namespace {

using Json = nlohmann::json;

constexpr std::array<std::string_view, 4> kKeptMembers = {"type", "cols",
                                                          "rows", "data"};

// Receives the parser's events. Only members of the top-level object are
// looked at; everything nested deeper is only counted.
class FlatMessageReader final : public nlohmann::json_sax<Json> {
 public:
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
  bool string(string_t& value) override { return Keep(Json(std::move(value))); }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override {
    if (depth_ == 0) {
      is_object_ = true;
      return Enter();
    }
    return Keep(Json::object()) && Enter();
  }
  bool key(string_t& name) override {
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
  Json& message() { return message_; }

 private:
  // A value: stored when it is the value of a kept member of the top level.
  bool Keep(Json value) {
    if (depth_ == 1 && kept_key_) {
      message_[*kept_key_] = std::move(value);
      kept_key_.reset();
    }
    return true;
  }
  bool Enter() { return ++depth_ <= kMaxNestingDepth; }
  bool Leave() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  bool is_object_ = false;
  std::optional<std::string> kept_key_;
  Json message_ = Json::object();
};

}  // namespace

std::optional<nlohmann::json> ParseControlMessage(std::string_view line) {
  // The reader takes a NUL byte for the end of its input, which would make a
  // line valid by its first part alone. Raw NUL is never valid JSON text.
  if (line.find('\0') != std::string_view::npos) return std::nullopt;
  FlatMessageReader reader;
  if (!Json::sax_parse(line, &reader, Json::input_format_t::json,
                       /*strict=*/true, /*ignore_comments=*/false) ||
      !reader.is_object()) {
    return std::nullopt;
  }
  return std::move(reader.message());
}

}  // namespace ptyhost
