// Code pages through the C library's iconv, which knows every code page fonts name
// (QStringConverter knows only the Unicode forms and Latin-1).
#include "platform/base/Charsets.h"

#include <cerrno>
#include <iconv.h>
#include <vector>

namespace mirel {
namespace {

// Gives the iconv name of a font character set's code page. Sets without a case of their own, the
// ANSI and default sets among them, fall back to Western CP1252.
const char* CodePage(std::uint8_t Charset) {
    switch (Charset) {
    case 77:
        return "MACINTOSH";
    case 128:
        return "CP932";
    case 129:
        return "CP949";
    case 130:
        return "JOHAB";
    case 134:
        return "CP936";
    case 136:
        return "CP950";
    case 161:
        return "CP1253";
    case 162:
        return "CP1254";
    case 163:
        return "CP1258";
    case 177:
        return "CP1255";
    case 178:
        return "CP1256";
    case 186:
        return "CP1257";
    case 204:
        return "CP1251";
    case 222:
        return "CP874";
    case 238:
        return "CP1250";
    case 255:
        return "CP437";
    default:
        return "CP1252";
    }
}

// Owns one iconv descriptor. iconv_open reports failure as -1, so callers must ask Valid() before
// converting, and the destructor skips closing in that case.
class TIconv {
public:
    TIconv(const char* To, const char* From) : FHandle(iconv_open(To, From)) {}
    ~TIconv() {
        if (Valid()) iconv_close(FHandle);
    }
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;
    bool Valid() const { return FHandle != iconv_t(-1); }
    iconv_t Get() const { return FHandle; }

private:
    iconv_t FHandle;
};

// True for empty input as well, so DecodeCharset opens no converter for it.
bool Ascii(std::span<const std::uint8_t> Bytes) {
    for (std::uint8_t B : Bytes)
        if (B >= 0x80) return false;
    return true;
}

// Runs a conversion, replacing each input unit that does not convert by Replacement and
// going on after it.
template <class TOut>
void Convert(const TIconv& Cd, const char* In, std::size_t InSize, std::size_t Unit, TOut& Out,
             const std::string& Replacement) {
    // Any size that holds one character would do, because the loop drains the buffer each round;
    // this one makes a second round rare.
    std::vector<char> Buffer(InSize * 4 + 16);
    char* Src = const_cast<char*>(In);
    std::size_t SrcLeft = InSize;
    while (true) {
        char* Dst = Buffer.data();
        std::size_t DstLeft = Buffer.size();
        const std::size_t R =
            iconv(Cd.Get(), SrcLeft > 0 ? &Src : nullptr, &SrcLeft, &Dst, &DstLeft);
        // Saved at once, because the append below may allocate and change errno.
        const int Error = errno;
        const std::size_t Made = Buffer.size() - DstLeft;
        // Output made before an error is valid and is kept. Made counts bytes, while append wants
        // elements: 6 bytes are 3 UTF-16 units.
        Out.append(reinterpret_cast<const typename TOut::value_type*>(Buffer.data()),
                   Made / sizeof(typename TOut::value_type));
        if (R != std::size_t(-1)) {
            if (SrcLeft == 0) break;
            continue;
        }
        // The buffer was full; Src already points past what was converted, so the next round goes
        // on from there.
        if (Error == E2BIG) continue;
        // An invalid or cut-off sequence: replace one unit and go on.
        if (SrcLeft < Unit) break;
        Out.append(reinterpret_cast<const typename TOut::value_type*>(Replacement.data()),
                   Replacement.size() / sizeof(typename TOut::value_type));
        // iconv leaves Src at the start of the bad sequence. Stepping one unit, not the whole
        // sequence, gives the following bytes their own chance: after a bad lead byte, a space is
        // still decoded as a space.
        Src += Unit;
        SrcLeft -= Unit;
        // Returns the converter to its initial state, so nothing of the broken sequence affects
        // what follows.
        iconv(Cd.Get(), nullptr, nullptr, nullptr, nullptr);
        if (SrcLeft == 0) break;
    }
}

} // namespace

std::u16string DecodeCharset(std::span<const std::uint8_t> Bytes, std::uint8_t Charset) {
    std::u16string Out;
    if (Ascii(Bytes) || Charset == SymbolCharset) {
        // The symbol set's codes are glyph numbers of the symbol font; keeping them lets a
        // font with that mapping show them.
        Out.assign(Bytes.begin(), Bytes.end());
        return Out;
    }
    // Naming the byte order keeps iconv from adding a byte order mark. The result is copied
    // straight into char16_t, which relies on a little-endian host.
    TIconv Cd("UTF-16LE", CodePage(Charset));
    if (!Cd.Valid()) {
        // Without a converter each high byte becomes one U+FFFD, so the text keeps one unit per
        // byte.
        for (std::uint8_t B : Bytes)
            Out.push_back(B < 0x80 ? char16_t(B) : u'\uFFFD');
        return Out;
    }
    const char16_t Replacement = u'\uFFFD';
    Convert(Cd, reinterpret_cast<const char*>(Bytes.data()), Bytes.size(), 1, Out,
            std::string(reinterpret_cast<const char*>(&Replacement), 2));
    return Out;
}

std::string EncodeCharset(std::u16string_view Text, std::uint8_t Charset) {
    std::string Out;
    bool Plain = true;
    for (char16_t C : Text)
        if (C >= 0x80) Plain = false;
    if (Plain || Charset == SymbolCharset) {
        // For the symbol set this reverses DecodeCharset, code for byte, up to 0xFF. Plain text
        // never reaches the "?".
        for (char16_t C : Text)
            Out.push_back(C < 0x100 ? char(C) : '?');
        return Out;
    }
    TIconv Cd(CodePage(Charset), "UTF-16LE");
    if (!Cd.Valid()) {
        for (char16_t C : Text)
            Out.push_back(C < 0x80 ? char(C) : '?');
        return Out;
    }
    // The input is passed as bytes, two per UTF-16 unit, hence the doubled size and the unit of 2.
    Convert(Cd, reinterpret_cast<const char*>(Text.data()), Text.size() * 2, 2, Out, "?");
    return Out;
}

std::vector<int> CharacterAdvances(std::u16string_view Text, std::span<const int> ByteAdvances,
                                   std::uint8_t Charset) {
    std::vector<int> Out;
    // Equal lengths are taken as one byte per character, so the advances pass through unchanged.
    if (Text.size() == ByteAdvances.size()) return {ByteAdvances.begin(), ByteAdvances.end()};
    std::size_t K = 0;
    for (char16_t Ch : Text) {
        // Encoding the character again tells how many bytes it took. In Shift-JIS, a Latin letter
        // and a kana with advances 10, 8, 8 give 10 and 16. Once the advances run out, the
        // remaining characters get 0.
        const std::size_t N = EncodeCharset(std::u16string_view(&Ch, 1), Charset).size();
        int Sum = 0;
        for (std::size_t I = 0; I < N && K < ByteAdvances.size(); ++I)
            Sum += ByteAdvances[K++];
        Out.push_back(Sum);
    }
    return Out;
}

std::u16string Utf8ToUtf16(std::string_view Text) {
    std::u16string Out;
    // Enough for any input: no UTF-8 sequence yields more UTF-16 units than it has bytes.
    Out.reserve(Text.size());
    for (std::size_t I = 0; I < Text.size();) {
        const auto B = std::uint8_t(Text[I]);
        char32_t C = 0xFFFD;
        std::size_t Length = 1;
        if (B < 0x80) {
            C = B;
        } else {
            // The number of continuation bytes the lead byte calls for. Stray continuation bytes
            // and the leads C0, C1 and F5 upwards get 0 and end as U+FFFD.
            const int Extra = B >= 0xF0 && B < 0xF5   ? 3
                              : B >= 0xE0 && B < 0xF0 ? 2
                              : B >= 0xC2 && B < 0xE0 ? 1
                                                      : 0;
            if (Extra > 0 && Text.size() - I > std::size_t(Extra)) {
                // The mask keeps the lead's payload: 5, 4 or 3 bits for 1, 2 or 3 extra bytes. E2
                // 82 AC starts with 2, grows to 0x82 and ends as 0x20AC.
                char32_t V = B & (0x3F >> Extra);
                bool Good = true;
                for (int K = 1; Good && K <= Extra; ++K) {
                    const auto N = std::uint8_t(Text[I + std::size_t(K)]);
                    if ((N & 0xC0) != 0x80) Good = false;
                    V = V << 6 | (N & 0x3F);
                }
                // The smallest value that needs this length; anything below is an overlong form,
                // such as E0 80 80 for 0. On rejection Length stays 1, so the bytes after the lead
                // are examined again one by one.
                const char32_t Least = Extra == 1 ? 0x80 : Extra == 2 ? 0x800 : 0x10000;
                if (Good && V <= 0x10FFFF && !(V >= 0xD800 && V < 0xE000) && V >= Least) {
                    C = V;
                    Length = std::size_t(Extra) + 1;
                }
            }
        }
        if (C >= 0x10000) {
            // Splits into a surrogate pair: 0x1F600 leaves 0xF600, which gives D83D and DE00.
            C -= 0x10000;
            Out.push_back(char16_t(0xD800 + (C >> 10)));
            Out.push_back(char16_t(0xDC00 + (C & 0x3FF)));
        } else {
            Out.push_back(char16_t(C));
        }
        I += Length;
    }
    return Out;
}

std::string Utf16ToUtf8(std::u16string_view Text) {
    std::string Out;
    for (std::size_t I = 0; I < Text.size(); ++I) {
        char32_t C = Text[I];
        if (C >= 0xD800 && C < 0xDC00 && I + 1 < Text.size() && Text[I + 1] >= 0xDC00 &&
            Text[I + 1] < 0xE000) {
            C = 0x10000 + ((C - 0xD800) << 10) + (Text[I + 1] - 0xDC00);
            ++I;
        } else if (C >= 0xD800 && C < 0xE000) {
            // A surrogate without its partner has no UTF-8 form, so it is written as U+FFFD.
            C = 0xFFFD;
        }
        if (C < 0x80) {
            Out.push_back(char(C));
        } else if (C < 0x800) {
            Out.push_back(char(0xC0 | C >> 6));
            Out.push_back(char(0x80 | (C & 0x3F)));
        } else if (C < 0x10000) {
            Out.push_back(char(0xE0 | C >> 12));
            Out.push_back(char(0x80 | (C >> 6 & 0x3F)));
            Out.push_back(char(0x80 | (C & 0x3F)));
        } else {
            Out.push_back(char(0xF0 | C >> 18));
            Out.push_back(char(0x80 | (C >> 12 & 0x3F)));
            Out.push_back(char(0x80 | (C >> 6 & 0x3F)));
            Out.push_back(char(0x80 | (C & 0x3F)));
        }
    }
    return Out;
}

} // namespace mirel
