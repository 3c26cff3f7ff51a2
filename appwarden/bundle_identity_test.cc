/*
 * Checks which directories BundleInfo accepts, how it carries version values and which files enter
 * the identity digest. The tests build small bundles in a temporary folder, run BundleInfo or
 * FileToken on them and compare the result with expected values. For the digest, the expected
 * token list is spelt out in the test, with FileToken making the tokens, and hashed by HexSha256.
 * A change to the choice or order of the covered files therefore shows up as a mismatch.
 */
#include "bundle_identity.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "temp_dir.h"
#include "testing/bundle_builder.h"

namespace appwarden {
namespace {

namespace fs = std::filesystem;
using appwarden_test::MakeBundle;
using appwarden_test::PlistData;
using appwarden_test::PlistDate;
using appwarden_test::PlistEntries;

// Dereferenced without a check, so the catalogue must keep the key "codex-app".
const TargetEntry& Codex() { return *TargetCatalog("codex-app"); }

// Hashes a token list written out by the test, with its own hexadecimal loop, so that
// IdentityDigest is not compared with itself. The written form must match the one used there,
// sorted keys included.
std::string HexSha256(const Document& tokens) {
  const platform::Sha256Digest digest =
      platform::Sha256(WriteJson(tokens, KeyOrder::kSorted));
  std::string hex;
  for (std::uint8_t byte : digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return hex;
}

class BundleIdentityTest : public ::testing::Test {
 protected:
  // Tokens contain the path as text, so an expected token built from an unresolved path would give
  // another digest.
  std::string Canonical(const fs::path& path) {
    return platform::CanonicalPath(path.string());
  }
  testing_support::TempDir dir_;
};

TEST_F(BundleIdentityTest, FileTokenDescribesTheItemItself) {
  const fs::path file = dir_ / "file";
  testing_support::WriteFile(file, "12345");
  const Document token = FileToken(file.string());
  ASSERT_EQ(token.size(), 5u);
  EXPECT_EQ(token[0], file.string());
  // The five bytes written above.
  EXPECT_EQ(token[3], 5);
  EXPECT_TRUE(token[4].is_number_float());
  // In seconds since 1970, 1e9 falls in September 2001, so a file written just now lies above it
  // and a zero time fails.
  EXPECT_GT(token[4].get<double>(), 1e9);

  // A final symbolic link is described itself, not followed.
  fs::create_symlink(file, dir_ / "link");
  // Index 2 is the file number; the link has its own, and would show the file's if it were
  // followed.
  EXPECT_NE(FileToken((dir_ / "link").string())[2], token[2]);
  // The ".." must come back unchanged, because FileToken writes the path as given and does not
  // resolve it.
  const std::string missing = (dir_ / "nothing" / ".." / "here").string();
  EXPECT_EQ(FileToken(missing), Document::array({missing, "missing"}));
}

TEST_F(BundleIdentityTest, AcceptsOnlyAppBundlesOfTheTarget) {
  const struct {
    const char* name;
    PlistEntries entries;
    bool accepted;
  } cases[] = {
      {"Codex.app", {{"CFBundleIdentifier", "com.openai.codex"}}, true},
      {"Upper.APP", {{"CFBundleIdentifier", "com.openai.codex"}}, true},
      {"Mixed.App", {{"CFBundleIdentifier", "com.openai.codex"}}, true},
      {"NoExtension", {{"CFBundleIdentifier", "com.openai.codex"}}, false},
      {"Zipped.app.zip", {{"CFBundleIdentifier", "com.openai.codex"}}, false},
      {"OtherCase.app", {{"CFBundleIdentifier", "com.openai.Codex"}}, false},
      {"Chat.app", {{"CFBundleIdentifier", "com.openai.chat"}}, false},
      {"NoIdentifier.app", {{"CFBundleName", "Codex"}}, false},
      {"NumericIdentifier.app",
       {{"CFBundleIdentifier", std::int64_t{1}}},
       false},
  };
  for (const auto& c : cases) {
    // The identifier goes in through the extra entries, so that a case can leave it out or make it
    // a number.
    MakeBundle(dir_ / c.name, {.extra = c.entries});
    EXPECT_EQ(BundleInfo((dir_ / c.name).string(), Codex()).has_value(),
              c.accepted)
        << c.name;
  }
  // The name passes the extension check, but there is no Info.plist to take an identifier from.
  fs::create_directories(dir_ / "Empty.app");
  EXPECT_FALSE(BundleInfo((dir_ / "Empty.app").string(), Codex()));
  // The right extension on a plain file is not enough; the path must open as a bundle directory.
  testing_support::WriteFile(dir_ / "File.app", "");
  EXPECT_FALSE(BundleInfo((dir_ / "File.app").string(), Codex()));
  EXPECT_FALSE(BundleInfo(std::nullopt, Codex()));
}

TEST_F(BundleIdentityTest, VersionsAreStringsOrWhatJsonCarries) {
  // The expected values are Documents, so the comparison covers the type as well: the number 7
  // does not equal the string "7".
  const struct {
    const char* name;
    PlistEntries entries;
    Document version;
    Document build;
  } cases[] = {
      {"Absent.app", {}, "", ""},
      {"Strings.app",
       {{"CFBundleShortVersionString", "1.2.3"}, {"CFBundleVersion", "456"}},
       "1.2.3",
       "456"},
      {"Numbers.app",
       {{"CFBundleShortVersionString", std::int64_t{7}},
        {"CFBundleVersion", true}},
       7,
       true},
      {"Uncarried.app",
       {{"CFBundleShortVersionString", PlistDate{}},
        {"CFBundleVersion", PlistData{}}},
       "",
       ""},
  };
  for (const auto& c : cases) {
    MakeBundle(dir_ / c.name,
               {.identifier = "com.openai.codex", .extra = c.entries});
    const std::optional<BundleRecord> record =
        BundleInfo((dir_ / c.name).string(), Codex());
    // Stops the test here, as the lines below dereference the record.
    ASSERT_TRUE(record) << c.name;
    EXPECT_EQ(record->version, c.version) << c.name;
    EXPECT_EQ(record->build, c.build) << c.name;
  }
}

TEST_F(BundleIdentityTest,
       DigestCoversInfoPlistMainExecutableAndExistingAuxiliaries) {
  const fs::path bundle =
      MakeBundle(dir_ / "Codex.app",
                 {.identifier = "com.openai.codex", .executable = "Codex"});
  fs::create_directories(bundle / "Contents/Resources");
  // One of the three auxiliaries exists. The other two must leave no trace in the list, not even a
  // "missing" token.
  testing_support::WriteFile(bundle / "Contents/Resources/codex", "aux");
  const std::string path = Canonical(bundle);

  // The trailing slash must not reach the record or the tokens, or both the path and the digest
  // would differ.
  const std::optional<BundleRecord> record = BundleInfo(path + "/", Codex());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->bundle_path, path);
  const Document expected = Document::array({
      FileToken(path + "/Contents/Info.plist"),
      FileToken(path + "/Contents/MacOS/Codex"),
      FileToken(path + "/Contents/Resources/codex"),
  });
  EXPECT_EQ(record->identity, HexSha256(expected));
  EXPECT_EQ(BundleInfo(path, Codex())->identity, record->identity) << "stable";

  // Without a main executable and auxiliaries the list holds Info.plist alone.
  const fs::path bare = MakeBundle(
      dir_ / "Bare.app", {.identifier = "com.openai.codex", .executable = ""});
  // Info.plist is the only token: neither the unnamed executable nor the absent auxiliaries add
  // one.
  EXPECT_EQ(BundleInfo(bare.string(), Codex())->identity,
            HexSha256(Document::array(
                {FileToken(Canonical(bare) + "/Contents/Info.plist")})));
}

// The auxiliary executables are one list for every bundle, whichever target
// it belongs to, taken in list order.
TEST_F(BundleIdentityTest, EveryTargetsDigestCoversTheSameAuxiliaries) {
  for (std::string_view key : {"codex-app", "chatgpt-app", "claude-app",
                               "antigravity-app", "antigravity-ide"}) {
    const TargetEntry& entry = *TargetCatalog(key);
    // The bundles share the name Target.app, so each target gets a folder of its own.
    const fs::path bundle =
        MakeBundle(dir_ / std::string(key) / "Target.app",
                   {.identifier = std::string(entry.ids[0]), .executable = ""});
    fs::create_directories(bundle / "Contents/Resources/codex-cli/bin");
    // Created in the opposite order to the list, while the expected tokens below follow the list.
    // Empty files will do, since tokens hold attributes and no content.
    testing_support::WriteFile(bundle / "Contents/Resources/codex", "");
    testing_support::WriteFile(
        bundle / "Contents/Resources/codex-cli/bin/codex", "");
    const std::string path = Canonical(bundle);
    const std::optional<BundleRecord> record = BundleInfo(path, entry);
    ASSERT_TRUE(record) << key;
    EXPECT_EQ(record->identity,
              HexSha256(Document::array({
                  FileToken(path + "/Contents/Info.plist"),
                  FileToken(path + "/Contents/Resources/codex-cli/bin/codex"),
                  FileToken(path + "/Contents/Resources/codex"),
              })))
        << key;
  }
}

TEST_F(BundleIdentityTest, ALinkedBundleIsDescribedAtItsResolvedPath) {
  const fs::path real =
      MakeBundle(dir_ / "Real.app", {.identifier = "com.openai.codex"});
  fs::create_directory_symlink(real, dir_ / "Link.app");
  const auto through_link = BundleInfo((dir_ / "Link.app").string(), Codex());
  const auto direct = BundleInfo(real.string(), Codex());
  ASSERT_TRUE(through_link && direct);
  EXPECT_EQ(through_link->bundle_path, Canonical(real));
  // Equal only because the link is resolved before the tokens are made; a token that held the
  // link's path would change the digest.
  EXPECT_EQ(through_link->identity, direct->identity);
}

}  // namespace
}  // namespace appwarden
