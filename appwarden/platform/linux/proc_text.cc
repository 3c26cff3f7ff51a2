// Pure readers of /proc text, the exe link and the password file.
#include "proc_text.h"

#include <charconv>
#include <vector>

#include "platform/bundle_layout.h"

namespace appwarden::platform::linux_layer {
namespace {

// The flags are field 9 and the start time field 22 of /proc/PID/stat; the
// state, field 3, is the first field after the command name.
constexpr int kFlagsFieldAfterState = 9 - 3;
// Fields are numbered from one and the state becomes element 0 once the text is cut after the
// command name, so the start time is element 22 - 3 = 19.
constexpr int kStartTimeFieldAfterState = 22 - 3;

// The whole text must be one number in range: from_chars stops at the first character that is no
// digit, so "12 kB" is refused, as are empty text and overflow. It skips no leading blanks either,
// which is why callers trim first.
template <typename Integer>
std::optional<Integer> ParseDecimal(std::string_view text) {
  Integer value{};
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || text.empty()) return std::nullopt;
  return value;
}

// The fields of `text` separated by any run of spaces and tabs.
std::vector<std::string_view> Fields(std::string_view text) {
  // The views point into `text`, which must outlive them. A newline separates too, so the last
  // field of a line does not carry it.
  std::vector<std::string_view> fields;
  size_t position = 0;
  while (position < text.size()) {
    const size_t start = text.find_first_not_of(" \t\n", position);
    if (start == std::string_view::npos) break;
    size_t stop = text.find_first_of(" \t\n", start);
    if (stop == std::string_view::npos) stop = text.size();
    fields.push_back(text.substr(start, stop - start));
    position = stop;
  }
  return fields;
}

// The rest of the first line that starts with `label` (for example "btime "),
// or nothing. Only the start of a line counts, so a label inside a value is
// never taken.
std::optional<std::string_view> LineValue(std::string_view text,
                                          std::string_view label) {
  size_t position = 0;
  while (position < text.size()) {
    size_t end = text.find('\n', position);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(position, end - position);
    if (line.starts_with(label)) return line.substr(label.size());
    position = end + 1;
  }
  return std::nullopt;
}

// Text of blanks alone becomes empty, which ParseDecimal then refuses.
std::string_view Trimmed(std::string_view text) {
  const size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  const size_t stop = text.find_last_not_of(" \t");
  return text.substr(start, stop - start + 1);
}

// The path without its last component (and the "/" before it); "" for "/name".
std::string_view Parent(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view()
                                         : path.substr(0, slash);
}

std::string_view LastComponent(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<ProcessStat> ParseProcessStat(std::string_view text) {
  // A command name may itself hold spaces and parentheses, so the fields are counted from the last
  // one: "7 (a) b) S 1" leaves "S 1".
  const size_t paren = text.rfind(')');
  if (paren == std::string_view::npos) return std::nullopt;
  const std::vector<std::string_view> fields = Fields(text.substr(paren + 1));
  // More than 19 fields also covers the smaller index of the flags. The state must be a single
  // character, since only its first is kept.
  if (fields.size() <= kStartTimeFieldAfterState || fields[0].size() != 1) {
    return std::nullopt;
  }
  const auto flags = ParseDecimal<std::uint32_t>(fields[kFlagsFieldAfterState]);
  const auto start =
      ParseDecimal<std::uint64_t>(fields[kStartTimeFieldAfterState]);
  if (!flags || !start) return std::nullopt;
  return ProcessStat{fields[0][0], *flags, *start};
}

std::optional<std::int64_t> ParseBootTime(std::string_view text) {
  const std::optional<std::string_view> value = LineValue(text, "btime ");
  if (!value) return std::nullopt;
  return ParseDecimal<std::int64_t>(Trimmed(*value));
}

std::optional<pid_t> ParseThreadGroupId(std::string_view text) {
  const std::optional<std::string_view> value = LineValue(text, "Tgid:");
  if (!value) return std::nullopt;
  return ParseDecimal<pid_t>(Trimmed(*value));
}

// The kernel adds this suffix to the link of a running program whose file was unlinked. The result
// is a view into the caller's text.
std::string_view ExecutablePathFromLink(std::string_view link) {
  constexpr std::string_view kDeleted = " (deleted)";
  if (link.ends_with(kDeleted)) link.remove_suffix(kDeleted.size());
  return link;
}

std::optional<std::string_view> BundleOfExecutable(
    std::string_view executable) {
  if (!executable.starts_with('/')) return std::nullopt;
  // A path that ends in "/" names no file, so it has no executable to place in a bundle.
  if (LastComponent(executable).empty()) return std::nullopt;
  const std::optional<std::string_view> bundle =
      BundleAboveExecutableFolder(Parent(executable));
  if (!bundle || !HasAppExtension(*bundle)) return std::nullopt;
  return bundle;
}

std::int64_t StartMillisecondsSince1970(std::int64_t boot_time,
                                        std::uint64_t start_ticks,
                                        long ticks_per_second) {
  const auto ticks = static_cast<std::int64_t>(start_ticks);
  // Multiplying before dividing keeps the fraction of a second: 12345 ticks at 100 a second give
  // 123450 ms, where dividing first would give 123000. `ticks_per_second` must not be zero.
  return boot_time * 1000 + ticks * 1000 / ticks_per_second;
}

std::optional<std::string> HomeOfUser(std::string_view passwd, uid_t uid) {
  size_t position = 0;
  while (position < passwd.size()) {
    size_t end = passwd.find('\n', position);
    if (end == std::string_view::npos) end = passwd.size();
    const std::string_view line = passwd.substr(position, end - position);
    // Moved on before the line is judged, so that a skipped line cannot be read again.
    position = end + 1;
    // Fields() would join neighbouring separators; here an empty field must keep its place.
    // "a::5:5::/h:/s" gives seven fields, with the user id 5 at index 2 and the home "/h" at index
    // 5.
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (size_t colon;
         (colon = line.find(':', start)) != std::string_view::npos;
         start = colon + 1) {
      fields.push_back(line.substr(start, colon - start));
    }
    // The text after the last colon is a field too, so six colons make the seven fields required.
    fields.push_back(line.substr(start));
    if (fields.size() < 7) continue;
    // An id that does not parse is an empty optional and equals no `uid`. An entry without a home
    // is passed over, so a later line with the same id can still answer.
    if (ParseDecimal<uid_t>(fields[2]) == uid && !fields[5].empty()) {
      return std::string(fields[5]);
    }
  }
  return std::nullopt;
}

}  // namespace appwarden::platform::linux_layer
