// 8-bit text of metafiles in the character set its font names, to and from UTF-16.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirel {

// Font character sets of the logical-font records.
constexpr std::uint8_t AnsiCharset = 0;
constexpr std::uint8_t DefaultCharset = 1;
constexpr std::uint8_t SymbolCharset = 2;
constexpr std::uint8_t ShiftJisCharset = 128;
constexpr std::uint8_t Gb2312Charset = 134;

// Decodes by the code page of Charset (932 for Shift-JIS, 936 for GB2312, 1252 for ANSI and
// the default set, and so on). Bytes that do not decode become U+FFFD; the symbol set keeps
// each byte as its own code.
std::u16string DecodeCharset(std::span<const std::uint8_t> Bytes, std::uint8_t Charset);

// Encodes in the code page of Charset; characters it lacks become "?".
std::string EncodeCharset(std::u16string_view Text, std::uint8_t Charset);

// Advances given one per byte of 8-bit text, one per character of its decoding: a
// double-byte character takes the sum of its bytes' advances.
std::vector<int> CharacterAdvances(std::u16string_view Text, std::span<const int> ByteAdvances,
                                   std::uint8_t Charset);

// UTF-8 and UTF-16 of the same text (invalid UTF-8 bytes become U+FFFD).
std::u16string Utf8ToUtf16(std::string_view Text);
std::string Utf16ToUtf8(std::u16string_view Text);

} // namespace mirel
