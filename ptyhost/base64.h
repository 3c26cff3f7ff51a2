// A strict decoder of standard base64 text. Common decoders skip white space or
// accept text without its padding; here either makes the text invalid, so that
// a damaged control line is never typed into the terminal in part.
#ifndef PTYHOST_BASE64_H_
#define PTYHOST_BASE64_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ptyhost {

// The number of bytes that valid base64 text of this length and ending decodes
// to; 0 for text that cannot be valid. Lets a caller refuse an oversized
// message before decoding.
size_t DecodedBase64Size(std::string_view text);

// Decodes `text` as standard base64 (the 64-character alphabet with "+" and
// "/", the last group of four completed by one or two "="). Returns nothing
// when any character is outside the alphabet (white space and line breaks
// included), when the length is not a multiple of four, or when "=" appears
// anywhere but as the final one or two characters. The empty text decodes to no
// bytes. Unused low bits of the last group are not checked.
std::optional<std::string> DecodeBase64(std::string_view text);

// The same into `bytes`, whose memory is reused: a caller that decodes many
// large messages touches its pages once. False, with `bytes` of no use, when
// DecodeBase64 would return nothing.
bool DecodeBase64Into(std::string_view text, std::string& bytes);

}  // namespace ptyhost

#endif  // PTYHOST_BASE64_H_
