// The bundle facts that the logic and the platform layer share: the ".app"
// name in any letter case, the place of Info.plist, and string entries.
#include "platform/bundle_layout.h"

#include <gtest/gtest.h>

namespace appwarden::platform {
namespace {

TEST(BundleLayoutTest, AppExtensionInAnyCaseOnTheLastComponent) {
  const struct {
    std::string_view path;
    bool bundle;
  } cases[] = {
      {"/Applications/Codex.app", true},
      {"X.APP", true},
      {"/t/Mixed.App", true},
      {".app", true},
      {"/t/.app", true},
      {"/t/X.app.zip", false},
      {"/t/Xapp", false},
      {"/t/X.ap", false},
      {"app", false},
      {"/t/X.app/", false},
      {"/t/X.app/Contents", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HasAppExtension(c.path), c.bundle) << c.path;
}

TEST(BundleLayoutTest, InfoPlistPathAndStringValues) {
  EXPECT_EQ(InfoPlistPath("/t/X.app"), "/t/X.app/Contents/Info.plist");
  EXPECT_EQ(InfoPlistPath("/t/X.app/"), "/t/X.app/Contents/Info.plist");
  const PropertyList list = {{"s", std::string("text")},
                             {"e", std::string()},
                             {"n", std::int64_t{1}},
                             {"b", true},
                             {"d", std::monostate()}};
  EXPECT_EQ(StringValue(list, "s"), "text");
  EXPECT_EQ(StringValue(list, "e"), "");
  for (std::string_view key : {"n", "b", "d", "missing", "S"})
    EXPECT_EQ(StringValue(list, key), std::nullopt) << key;
}

}  // namespace
}  // namespace appwarden::platform
