// A temporary folder for one test, removed with everything in it when the test
// ends.
#ifndef TESTS_SUPPORT_TEMP_DIR_H_
#define TESTS_SUPPORT_TEMP_DIR_H_

#include <filesystem>
#include <string>

namespace testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of `name` inside the folder.
  std::filesystem::path operator/(const std::string& name) const {
    return path_ / name;
  }

 private:
  std::filesystem::path path_;
};

// Writes `contents` to `path`, replacing what was there; fails the test on
// error.
void WriteFile(const std::filesystem::path& path, const std::string& contents);
// The whole contents of the file at `path`; fails the test on error.
std::string ReadFile(const std::filesystem::path& path);

}  // namespace testing_support

#endif  // TESTS_SUPPORT_TEMP_DIR_H_
