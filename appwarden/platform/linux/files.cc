// Paths, file attributes and SHA-256 on Linux: the canonical form of a path
// (lexical clean-up, then realpath on the longest prefix that exists), stat and
// lstat, and libmd.
#include <limits.h>
#include <sha2.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "platform/platform.h"

namespace appwarden::platform {
namespace {

// A path that holds a NUL byte names nothing that the kernel would find.
bool HoldsNul(std::string_view path) {
  return path.find('\0') != std::string_view::npos;
}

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

bool FileExists(const std::string& path) {
  struct stat status;
  return !HoldsNul(path) && stat(path.c_str(), &status) == 0;
}

std::optional<FileAttributes> AttributesOfItem(const std::string& path) {
  struct stat status;
  if (HoldsNul(path) || lstat(path.c_str(), &status) != 0) return std::nullopt;
  FileAttributes attributes;
  attributes.file_system_number = status.st_dev;
  attributes.file_number = status.st_ino;
  attributes.size = static_cast<std::uint64_t>(status.st_size);
  attributes.modification_time =
      static_cast<double>(status.st_mtim.tv_sec) +
      static_cast<double>(status.st_mtim.tv_nsec) / 1e9;
  return attributes;
}

Sha256Digest Sha256(std::string_view bytes) {
  SHA2_CTX context;
  SHA256Init(&context);
  SHA256Update(&context, reinterpret_cast<const std::uint8_t*>(bytes.data()),
               bytes.size());
  Sha256Digest digest;
  SHA256Final(digest.data(), &context);
  return digest;
}

}  // namespace appwarden::platform
