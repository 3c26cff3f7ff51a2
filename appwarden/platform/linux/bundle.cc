// Application bundles on Linux: a directory that can be opened, its Info.plist
// read once as it is opened, and its main executable at
// Contents/MacOS/<CFBundleExecutable>, or named after the bundle when
// Info.plist names none.
#include <fcntl.h>

#include "platform/bundle_layout.h"
#include "platform/platform.h"
#include "platform/text_checks.h"
#include "platform/unique_fd.h"

namespace appwarden::platform {
namespace {

// The bundle directory's name without its extension ("Codex" for
// ".../Codex.app").
std::string NameWithoutExtension(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  std::string_view name =
      slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

// True when `name` is exactly one path component, so that the executable it
// names lies inside the bundle's Contents/MacOS folder and never outside it.
bool IsOneComponent(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && !HoldsNul(name);
}

}  // namespace

std::optional<std::string> Bundle::ExecutablePath() const {
  std::string name;
  if (info_) name = StringValue(*info_, "CFBundleExecutable").value_or("");
  if (name.empty()) name = NameWithoutExtension(path_);
  if (!IsOneComponent(name)) return std::nullopt;
  std::string executable = ExecutableInBundle(path_, name);
  if (!FileExists(executable)) return std::nullopt;
  return executable;
}

std::optional<Bundle> OpenBundle(const std::string& path) {
  if (HoldsNul(path)) return std::nullopt;
  const UniqueFd directory(
      open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.valid()) return std::nullopt;
  return Bundle(path, ReadInfoPlist(path));
}

}  // namespace appwarden::platform
