// Small property lists for tests, benchmarks and the fuzzer's seeds, written
// once: repeated text, an XML dictionary around given entries, and a binary
// dictionary {"k": value} through BinaryListWriter. Header-only, so that every
// program that builds lists (the unit tests, the table of platform cases on
// either layer, the benchmarks) takes it without another source.
#ifndef APPWARDEN_TESTING_PROPERTY_LIST_BUILDERS_H_
#define APPWARDEN_TESTING_PROPERTY_LIST_BUILDERS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "testing/binary_list_writer.h"

namespace appwarden_test {

// The declaration that Foundation's writer puts first.
inline constexpr std::string_view kXmlDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// The document type declaration that Foundation's writer puts next.
inline constexpr std::string_view kPlistDoctype =
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">";

// `unit` `n` times.
inline std::string Repeat(std::string_view unit, std::size_t n) {
  std::string text;
  text.reserve(unit.size() * n);
  for (std::size_t i = 0; i < n; ++i) text += unit;
  return text;
}

// An XML list whose top-level dictionary holds `entries` (keys and values as
// XML), with `doctype` and a line feed after the declaration when it is given.
inline std::string XmlDictionary(std::string_view entries,
                                 std::string_view doctype = {}) {
  std::string list(kXmlDeclaration);
  if (!doctype.empty()) {
    list += doctype;
    list += '\n';
  }
  list += "<plist version=\"1.0\"><dict>";
  list += entries;
  list += "</dict></plist>\n";
  return list;
}

// A binary dictionary {"k": value}, where `add_value` adds the value's objects
// to the writer and yields the value's index.
inline std::string BinaryWithValue(
    const std::function<std::uint32_t(BinaryListWriter&)>& add_value) {
  BinaryListWriter writer;
  writer.Add("");
  const std::uint32_t key = writer.Add(BinaryListWriter::Ascii("k"));
  const std::uint32_t value = add_value(writer);
  writer.Set(0, BinaryListWriter::Dictionary({key}, {value}));
  return writer.Finish();
}

// A binary dictionary {"k": value}, the value given as its raw bytes.
inline std::string BinaryWith(const std::string& value) {
  return BinaryWithValue(
      [&value](BinaryListWriter& writer) { return writer.Add(value); });
}

}  // namespace appwarden_test

#endif  // APPWARDEN_TESTING_PROPERTY_LIST_BUILDERS_H_
