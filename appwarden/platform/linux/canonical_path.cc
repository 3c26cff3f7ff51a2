// The canonical form of a path on Linux: made absolute and cleaned up as text,
// then resolved with realpath on the longest prefix that exists, with the rest
// appended unchanged.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "platform/platform.h"
#include "platform/text_checks.h"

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
    const std::unique_ptr<char, decltype(&free)> resolved(
        realpath(Joined(components, count).c_str(), nullptr), &free);
    if (resolved != nullptr) {
      std::string result(resolved.get());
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
