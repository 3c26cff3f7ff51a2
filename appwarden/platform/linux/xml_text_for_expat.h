// The text that expat is given for an XML property list, with the characters
// that XML forbids but Foundation reads in text (CFPropertyList.c converts
// them) stood in for, so that expat accepts what Foundation reads.
#ifndef APPWARDEN_PLATFORM_LINUX_XML_TEXT_FOR_EXPAT_H_
#define APPWARDEN_PLATFORM_LINUX_XML_TEXT_FOR_EXPAT_H_

#include <string>
#include <string_view>

namespace appwarden::platform::linux_layer {

// The text that expat is given for `text`: the same, but where XML forbids a
// character that Foundation reads in text (a raw C0 control byte, or a
// character reference to one, to NUL, or to U+FFFE or U+FFFF, which
// Foundation's writer leaves in and its reader converts), a tab stands in
// its place, written in as many bytes. Every offset stays the offset of the
// same byte of `text`, from which every value is read; `*copy` holds the text
// when one was needed (it must be empty on entry).
std::string_view ForExpat(std::string_view text, std::string* copy);

}  // namespace appwarden::platform::linux_layer

#endif  // APPWARDEN_PLATFORM_LINUX_XML_TEXT_FOR_EXPAT_H_
