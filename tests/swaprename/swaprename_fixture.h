// What the end-to-end tests of swaprename share: a folder of files and
// folders, a snapshot of everything below it, and a run of swaprename in it.
#ifndef TESTS_SWAPRENAME_SWAPRENAME_FIXTURE_H_
#define TESTS_SWAPRENAME_SWAPRENAME_FIXTURE_H_

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "run_process.h"
#include "temp_dir.h"

namespace swaprename_test {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::RunProcess;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteFile;

// Every entry below `root` by relative path: a file's contents, or "<dir>".
inline std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    entries[name] = entry.is_directory() ? "<dir>" : ReadFile(entry.path());
  }
  return entries;
}

// `name` as it is called once `first` and `second` traded names.
inline std::string Renamed(const std::string& name, const std::string& first,
                           const std::string& second) {
  for (auto [from, to] : {std::pair{first, second}, std::pair{second, first}}) {
    if (name == from || name.starts_with(from + "/"))
      return to + name.substr(from.size());
  }
  return name;
}

inline RunResult Swaprename(const TempDir& dir,
                            std::vector<std::string> arguments,
                            RunOptions options = {}) {
  arguments.insert(arguments.begin(), SWAPRENAME_PATH);
  options.working_directory = dir.path();
  return RunProcess(arguments, options);
}

// Two files, a folder with contents, and a hidden file.
inline void MakeFixture(const TempDir& dir) {
  WriteFile(dir / "a", "contents of a");
  WriteFile(dir / "b", "contents of b");
  fs::create_directory(dir / "d");
  WriteFile(dir / "d" / "inside", "inside d");
  WriteFile(dir / ".hidden", "hidden");
}

}  // namespace swaprename_test

#endif  // TESTS_SWAPRENAME_SWAPRENAME_FIXTURE_H_
