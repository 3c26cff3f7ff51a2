// Reading one control line into the few members that the control channel acts
// on. A control message is a flat object, so the line is parsed as a stream of
// events that keeps only those members: no document tree is built, whatever
// the line holds, and nesting past the depth that the platform's own JSON
// reader accepts is refused as it is met, which bounds the memory that any
// line can cost.
#ifndef PTYHOST_CONTROL_MESSAGE_H_
#define PTYHOST_CONTROL_MESSAGE_H_

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace ptyhost {

// The deepest nesting of arrays and objects that a line may hold, the message
// object itself counted as 1. Foundation's JSON reader refuses an array or
// object that opens when 512 are open already ("Too many nested arrays or
// dictionaries"; parseArray and parseObject in swift-corelibs-foundation,
// Sources/Foundation/JSONSerialization+Parser.swift), so a line that it reads
// is read here too.
constexpr int kMaxNestingDepth = 512;

// The members of a control line that the control channel acts on.
struct ControlMessage {
  // "type", "cols", "rows" and "data", those that the line has: scalars as
  // sent, arrays and objects as empty ones of the same kind; "data" as an
  // empty string when `long_data` holds its text.
  nlohmann::json members = nlohmann::json::object();
  // The text of "data" when it is a long run of base64 characters (a paste):
  // the line's own bytes, valid as long as the line, which are then not copied
  // once more.
  std::optional<std::string_view> long_data;
};

// Parses `line`, all of its bytes, as strict JSON (RFC 8259, UTF-8, nothing
// before or after the value). Returns nothing unless the line is one JSON
// object nested no deeper than kMaxNestingDepth, without NUL bytes. Otherwise
// returns the members of the object that the control channel acts on. A
// member named twice counts by its last value.
std::optional<ControlMessage> ParseControlMessage(std::string_view line);

}  // namespace ptyhost

#endif  // PTYHOST_CONTROL_MESSAGE_H_
