// Property lists written with libplist.
#include "testing/property_list_writer.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>
#include <fstream>

namespace appwarden_test {
namespace {

plist_t PlistOf(const PlistValue& value) {
  struct Visitor {
    plist_t operator()(const std::string& text) const {
      return plist_new_string(text.c_str());
    }
    plist_t operator()(std::int64_t number) const {
      return plist_new_uint(static_cast<std::uint64_t>(number));
    }
    plist_t operator()(double number) const { return plist_new_real(number); }
    plist_t operator()(bool flag) const { return plist_new_bool(flag ? 1 : 0); }
    plist_t operator()(PlistDate) const { return plist_new_date(700000000, 0); }
    plist_t operator()(PlistData) const {
      return plist_new_data("\x01\x02", 2);
    }
  };
  return std::visit(Visitor{}, value);
}

}  // namespace

void WritePropertyList(const std::filesystem::path& path,
                       const PlistEntries& entries, PlistFormat format) {
  plist_t dictionary = plist_new_dict();
  for (const auto& [key, value] : entries) {
    plist_dict_set_item(dictionary, key.c_str(), PlistOf(value));
  }
  char* bytes = nullptr;
  std::uint32_t length = 0;
  if (format == PlistFormat::kXml) {
    plist_to_xml(dictionary, &bytes, &length);
  } else {
    plist_to_bin(dictionary, &bytes, &length);
  }
  plist_free(dictionary);
  if (bytes == nullptr) {
    ADD_FAILURE() << "libplist could not write " << path;
    return;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes, static_cast<std::streamsize>(length));
  if (!out) ADD_FAILURE() << "cannot write " << path;
  free(bytes);
}

}  // namespace appwarden_test
