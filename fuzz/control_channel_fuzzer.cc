// The control channel on arbitrary standard input, split into reads at
// arbitrary points, against a terminal that records what it is asked to do.
// A plain model of the channel (lines taken in order, the reference base64
// decoder for "data") predicts every effect of every read, and the target
// checks, for every input:
// - after every read, the pending bytes are at most 2,097,152, or the read ends
//   the session, and exactly when the new total exceeds the bound;
// - once a line sets the stop flag, nothing further is written, resized or
//   signalled, whatever arrives later;
// - every write is at most 1,048,576 bytes and is the strict decode of a
//   line's "data", in line order; a write that fails stops the session;
// - every resize is within 20..500 columns by 4..200 rows, each followed by
//   SIGWINCH to the child's group.
//
// Input layout: 4 bytes seeding the read sizes, 1 byte naming the write that
// fails (0: none), 3 bytes (big-endian) repeating the part of the body between
// its first two 0x01 bytes that many times (so that small inputs reach the
// 2 MiB and 1 MiB bounds), then the body.
#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "control_channel.h"
#include "control_message.h"
#include "integer_reading.h"
#include "reference_base64.h"
#include "stop_flag.h"

namespace {

using ptyhost::ChannelOutcome;

constexpr std::size_t kHeaderSize = 8;
constexpr char kRepeatMarker = '\x01';
// The longest stream a target run feeds: just past the buffer bound.
constexpr std::size_t kMaxStreamBytes = ptyhost::kMaxPendingBytes + 65536;
// The session reads standard input in pieces of at most this many bytes.
constexpr std::size_t kMaxReadBytes = 32768;
// Past this size a stream is fed in larger reads only, to keep runs short.
constexpr std::size_t kSmallStreamBytes = 256 * 1024;

struct Effect {
  enum class Kind { kWrite, kResize, kSignal } kind;
  std::string bytes;      // kWrite
  int rows = 0;           // kResize
  int columns = 0;        // kResize
  int signal_number = 0;  // kSignal
  bool operator==(const Effect&) const = default;
};

class RecordingTerminal : public ptyhost::Terminal {
 public:
  explicit RecordingTerminal(unsigned failing_write)
      : failing_write_(failing_write) {}

  bool WriteInput(std::string_view bytes) override {
    FUZZ_CHECK(ptyhost::stopping == 0);
    FUZZ_CHECK(!bytes.empty() && bytes.size() <= ptyhost::kMaxDataBytes);
    effects.push_back({Effect::Kind::kWrite, std::string(bytes)});
    return ++writes_ != failing_write_;
  }
  void ApplyWindowSize(uint16_t rows, uint16_t columns) override {
    FUZZ_CHECK(ptyhost::stopping == 0);
    FUZZ_CHECK(rows >= ptyhost::kMinRows && rows <= ptyhost::kMaxRows);
    FUZZ_CHECK(columns >= ptyhost::kMinColumns &&
               columns <= ptyhost::kMaxColumns);
    effects.push_back({Effect::Kind::kResize, {}, rows, columns});
  }
  void SignalChildGroup(int signal_number) override {
    FUZZ_CHECK(ptyhost::stopping == 0);
    FUZZ_CHECK(signal_number == SIGWINCH);
    FUZZ_CHECK(!effects.empty() &&
               effects.back().kind == Effect::Kind::kResize);
    effects.push_back({Effect::Kind::kSignal, {}, 0, 0, signal_number});
  }

  std::vector<Effect> effects;

 private:
  const unsigned failing_write_;
  unsigned writes_ = 0;
};

// What the channel should do with the lines of the stream, one line at a time.
class ChannelModel {
 public:
  explicit ChannelModel(unsigned failing_write)
      : failing_write_(failing_write) {}

  // Appends the effects of `line` to `effects`.
  void HandleLine(std::string_view line, std::vector<Effect>& effects) {
    // The whole line, NUL bytes included, as one object of limited depth.
    bool too_deep = false;
    const nlohmann::json message = nlohmann::json::parse(
        line,
        [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
          if (depth >= ptyhost::kMaxNestingDepth &&
              (event == nlohmann::json::parse_event_t::object_start ||
               event == nlohmann::json::parse_event_t::array_start)) {
            too_deep = true;
          }
          // Nothing past the bound is kept: the line is refused anyway.
          return !too_deep;
        },
        false);
    if (line.find('\0') != std::string_view::npos || too_deep ||
        message.is_discarded() || !message.is_object()) {
      stopped = true;
      return;
    }
    const auto type = message.find("type");
    if (type == message.end() || !type->is_string()) return;
    const std::string& word = type->get_ref<const std::string&>();
    if (word == "resize") {
      const int64_t columns = ptyhost::ReadInteger(message, "cols");
      const int64_t rows = ptyhost::ReadInteger(message, "rows");
      if (columns >= ptyhost::kMinColumns && columns <= ptyhost::kMaxColumns &&
          rows >= ptyhost::kMinRows && rows <= ptyhost::kMaxRows) {
        effects.push_back({Effect::Kind::kResize,
                           {},
                           static_cast<int>(rows),
                           static_cast<int>(columns)});
        effects.push_back({Effect::Kind::kSignal, {}, 0, 0, SIGWINCH});
      }
      return;
    }
    const auto data = message.find("data");
    if (word == "data" && data != message.end() && data->is_string()) {
      const std::optional<std::string> bytes =
          fuzzing::ReferenceDecodeBase64(data->get_ref<const std::string&>());
      if (!bytes || bytes->size() > ptyhost::kMaxDataBytes) {
        stopped = true;
      } else if (!bytes->empty()) {
        effects.push_back({Effect::Kind::kWrite, *bytes});
        if (++writes_ == failing_write_) stopped = true;
      }
      return;
    }
    if (word == "stop") stopped = true;
  }

  bool stopped = false;

 private:
  const unsigned failing_write_;
  unsigned writes_ = 0;
};

// The body with the part between its first two markers repeated `repeats`
// times (markers dropped), within kMaxStreamBytes.
std::string BuildStream(std::string_view body, std::uint32_t repeats) {
  const std::size_t first = body.find(kRepeatMarker);
  const std::size_t second = first == std::string_view::npos
                                 ? std::string_view::npos
                                 : body.find(kRepeatMarker, first + 1);
  if (second == std::string_view::npos) return std::string(body);
  const std::string_view head = body.substr(0, first);
  const std::string_view middle = body.substr(first + 1, second - first - 1);
  const std::string_view tail = body.substr(second + 1);
  std::string stream(head);
  if (!middle.empty()) {
    const std::size_t room = kMaxStreamBytes - head.size() - tail.size();
    repeats = std::min<std::size_t>(repeats, room / middle.size());
    stream.reserve(head.size() + middle.size() * repeats + tail.size());
    for (std::uint32_t i = 0; i < repeats; ++i) stream.append(middle);
  }
  stream.append(tail);
  return stream;
}

// Read sizes from a small xorshift generator: single bytes, short pieces and
// whole reads, so that lines and their line feeds split everywhere.
class ReadSizes {
 public:
  ReadSizes(std::uint32_t seed, bool large_only)
      : state_(seed == 0 ? 1 : seed), large_only_(large_only) {}

  std::size_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    const std::uint32_t value = state_ >> 2;
    switch (large_only_ ? 2 + (state_ & 1) : state_ & 3) {
      case 0:
        return 1 + value % 8;
      case 1:
        return 1 + value % 256;
      case 2:
        return 1 + value % kMaxReadBytes;
      default:
        return kMaxReadBytes;
    }
  }

 private:
  std::uint32_t state_;
  const bool large_only_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < kHeaderSize) return 0;
  const std::uint32_t seed = data[0] | data[1] << 8 | data[2] << 16 |
                             static_cast<std::uint32_t>(data[3]) << 24;
  const unsigned failing_write = data[4];
  const std::uint32_t repeats = data[5] << 16 | data[6] << 8 | data[7];
  const std::string stream = BuildStream(
      std::string_view(reinterpret_cast<const char*>(data) + kHeaderSize,
                       size - kHeaderSize),
      repeats);

  ptyhost::stopping = 0;
  RecordingTerminal terminal(failing_write);
  ptyhost::ControlChannel channel(terminal, ptyhost::stopping);
  ChannelModel model(failing_write);
  ReadSizes read_sizes(seed, stream.size() > kSmallStreamBytes);

  std::size_t fed = 0;           // stream bytes given to the channel so far
  std::size_t pending_from = 0;  // where the channel's pending bytes begin
  std::size_t search_from = 0;   // no line feed in [pending_from, search_from)
  std::vector<Effect> expected;
  while (fed < stream.size()) {
    const std::size_t count = std::min(read_sizes.Next(), stream.size() - fed);
    const std::size_t effects_before = terminal.effects.size();
    const bool over_bound =
        fed - pending_from + count > ptyhost::kMaxPendingBytes;
    const ChannelOutcome outcome =
        channel.Receive(std::string_view(stream).substr(fed, count));
    fed += count;
    FUZZ_CHECK((outcome == ChannelOutcome::kEndSession) == over_bound);
    if (outcome == ChannelOutcome::kEndSession) {
      // None of the lines of this read is handled.
      FUZZ_CHECK(terminal.effects.size() == effects_before);
      break;
    }
    const std::string_view given = std::string_view(stream).substr(0, fed);
    while (!model.stopped) {
      const std::size_t line_end =
          given.find('\n', std::max(pending_from, search_from));
      if (line_end == std::string_view::npos) break;
      model.HandleLine(given.substr(pending_from, line_end - pending_from),
                       expected);
      pending_from = line_end + 1;
    }
    search_from = fed;
    // Earlier effects were compared after earlier reads.
    FUZZ_CHECK(terminal.effects.size() == expected.size());
    FUZZ_CHECK(std::equal(terminal.effects.begin() + effects_before,
                          terminal.effects.end(),
                          expected.begin() + effects_before));
    FUZZ_CHECK((ptyhost::stopping != 0) == model.stopped);
    FUZZ_CHECK(channel.pending().size() == fed - pending_from);
    FUZZ_CHECK(channel.pending().size() <= ptyhost::kMaxPendingBytes);
  }
  ptyhost::stopping = 0;
  return 0;
}
