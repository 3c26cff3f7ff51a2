// The canonical form of a path on Linux: made absolute and cleaned up as text,
// then resolved on the longest prefix that exists, with the rest appended
// unchanged.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "platform/text_checks.h"
#include "platform/unique_fd.h"

namespace appwarden::platform {
namespace {

// `path` made absolute with "." and empty components dropped and ".." applied
// to the component before it, as text only (no link is looked at).
std::vector<std::string_view> LexicalComponents(
    std::string_view path, const std::string& working_directory) {
  std::vector<std::string_view> components;
  const auto add = [&components](std::string_view text) {
    size_t position = 0;
    while (position <= text.size()) {
      size_t slash = text.find('/', position);
      if (slash == std::string_view::npos) slash = text.size();
      const std::string_view component =
          text.substr(position, slash - position);
      position = slash + 1;
      if (component.empty() || component == ".") continue;
      if (component == "..") {
        if (!components.empty()) components.pop_back();
        continue;
      }
      components.push_back(component);
    }
  };
  if (!path.starts_with('/')) add(working_directory);
  add(path);
  return components;
}

std::string Joined(const std::vector<std::string_view>& components,
                   size_t count) {
  if (count == 0) return "/";
  std::string path;
  for (size_t i = 0; i < count; ++i) {
    path += '/';
    path += components[i];
  }
  return path;
}

std::optional<std::string> RealPath(const std::string& path) {
  const std::unique_ptr<char, decltype(&free)> resolved(
      realpath(path.c_str(), nullptr), &free);
  if (resolved == nullptr) return std::nullopt;
  return std::string(resolved.get());
}

// What realpath gives for `path`, or nothing when it does not resolve. The
// name comes from the kernel once the path is opened (O_PATH, which opens no
// device and waits for nothing): three system calls whatever the depth, where
// realpath reads every component as a link, each a walk of the path so far.
// realpath answers where /proc cannot name the file, or names it strangely.
std::optional<std::string> Resolved(const std::string& path) {
  const UniqueFd file(open(path.c_str(), O_PATH | O_CLOEXEC));
  if (!file.valid()) return std::nullopt;
  const std::string name = "/proc/self/fd/" + std::to_string(file.get());
  char link[PATH_MAX];
  const ssize_t length = readlink(name.c_str(), link, sizeof link);
  if (length > 0 && static_cast<size_t>(length) < sizeof link &&
      link[0] == '/') {
    const std::string_view resolved(link, static_cast<size_t>(length));
    // The file was removed meanwhile; realpath tells what is there now.
    if (!resolved.ends_with(" (deleted)")) return std::string(resolved);
  }
  return RealPath(path);
}

std::string WorkingDirectory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer)
                                                  : std::string("/");
}

}  // namespace

std::string CanonicalPath(std::string_view path) {
  const std::string working_directory =
      path.starts_with('/') ? std::string() : WorkingDirectory();
  const std::vector<std::string_view> components =
      LexicalComponents(path, working_directory);
  if (HoldsNul(path)) return Joined(components, components.size());
  // The longest prefix that resolves takes its links resolved; the rest, which
  // does not exist (yet), is appended as it stands.
  for (size_t count = components.size();; --count) {
    if (std::optional<std::string> resolved =
            Resolved(Joined(components, count))) {
      std::string result = std::move(*resolved);
      for (size_t i = count; i < components.size(); ++i) {
        if (result != "/") result += '/';
        result += components[i];
      }
      return result;
    }
    if (count == 0) return Joined(components, components.size());
  }
}

}  // namespace appwarden::platform
