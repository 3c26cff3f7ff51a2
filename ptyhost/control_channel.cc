// Line splitting and message handling of the control channel.
#include "control_channel.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "base64.h"
#include "control_message.h"
#include "integer_reading.h"

namespace ptyhost {

ChannelOutcome ControlChannel::Receive(std::string_view bytes) {
  // The pending bytes hold no line feed, so the search starts at what is new.
  size_t search_from = pending_.size();
  // A line that has grown long takes room for the longest one at once, rather
  // than being copied into fresh memory at every doubling: a paste then
  // touches each page of its lines once.
  if (search_from + bytes.size() > kLongLineBytes &&
      pending_.capacity() < kMaxPendingBytes) {
    pending_.reserve(kMaxPendingBytes);
  }
  pending_.append(bytes);
  if (pending_.size() > kMaxPendingBytes) return ChannelOutcome::kEndSession;

  // Lines are consumed by moving a start offset and dropped in one step at the
  // end, so that many short lines in one read cost no more than one pass.
  size_t line_start = 0;
  while (stop_flag_ == 0) {
    const size_t line_end = pending_.find('\n', search_from);
    if (line_end == std::string::npos) break;
    const std::string_view line(pending_.data() + line_start,
                                line_end - line_start);
    line_start = line_end + 1;
    search_from = line_start;
    HandleLine(line);
  }
  pending_.erase(0, line_start);
  return ChannelOutcome::kContinue;
}

void ControlChannel::HandleLine(std::string_view line) {
  const std::optional<ControlMessage> parsed = ParseControlMessage(line);
  if (!parsed) {
    Stop();
    return;
  }
  const nlohmann::json& message = parsed->members;
  const auto type = message.find("type");
  if (type == message.end() || !type->is_string()) return;
  const std::string& word = type->get_ref<const std::string&>();
  if (word == "resize") {
    // Both are read before either is tested, columns first.
    const int64_t columns = ReadInteger(message, "cols");
    const int64_t rows = ReadInteger(message, "rows");
    HandleResize(columns, rows);
    return;
  }
  const auto data = message.find("data");
  if (word == "data" && data != message.end() && data->is_string()) {
    HandleData(parsed->long_data ? *parsed->long_data
                                 : data->get_ref<const std::string&>());
    return;
  }
  if (word == "stop") Stop();
}

void ControlChannel::HandleResize(int64_t columns, int64_t rows) {
  if (columns < kMinColumns || columns > kMaxColumns) return;
  if (rows < kMinRows || rows > kMaxRows) return;
  terminal_.ApplyWindowSize(static_cast<uint16_t>(rows),
                            static_cast<uint16_t>(columns));
  terminal_.SignalChildGroup(SIGWINCH);
}

void ControlChannel::HandleData(std::string_view text) {
  // The size is known from the text alone, so an oversized message is refused
  // before anything is decoded; invalid text ends the session just the same.
  if (DecodedBase64Size(text) > kMaxDataBytes) {
    Stop();
    return;
  }
  if (!DecodeBase64Into(text, decoded_)) {
    Stop();
    return;
  }
  if (decoded_.empty()) return;
  if (!terminal_.WriteInput(decoded_)) Stop();
}

}  // namespace ptyhost
