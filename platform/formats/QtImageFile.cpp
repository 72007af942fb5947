#include "platform/formats/QtImageFile.h"

#include "platform/base/ByteReader.h"
#include "platform/base/Exceptions.h"
#include "platform/base/FileIO.h"
#include "platform/formats/HeifFile.h"
#include "platform/formats/JxlFile.h"
#include "platform/formats/PictureMetaFile.h"
#include "platform/formats/PngFile.h"
#include "platform/raster/Orientation.h"
#include "platform/raster/PixelConvert.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace mirel {
namespace {

struct TKind {
    std::string_view Ext;
    const char* QtFormat; // the plugin's key
    const char* Name;     // in messages
    const char* Short;    // for info
};

// Portable anymaps are one family: Qt's reader takes any of P1..P6 whatever the extension.
constexpr TKind Kinds[] = {
    {".png", "png", "PNG", "png"},     {".gif", "gif", "GIF", "gif"},
    {".tif", "tiff", "TIFF", "tiff"},  {".tiff", "tiff", "TIFF", "tiff"},
    {".webp", "webp", "WebP", "webp"}, {".tga", "tga", "TGA", "tga"},
    {".pbm", "pbm", "PNM", "pnm"},     {".pgm", "pgm", "PNM", "pnm"},
    {".ppm", "ppm", "PNM", "pnm"},     {".pnm", "ppm", "PNM", "pnm"},
    {".xbm", "xbm", "XBM", "xbm"},     {".xpm", "xpm", "XPM", "xpm"},
    // Read through their libraries (HeifFile.h, JxlFile.h), not through Qt.
    {".heic", "", "HEIF", "heif"},     {".heif", "", "HEIF", "heif"},
    {".avif", "", "AVIF", "avif"},     {".jxl", "", "JPEG XL", "jxl"},
};

const TKind* FindKind(const std::string& LowerExt) {
    for (const TKind& K : Kinds)
        if (K.Ext == LowerExt) return &K;
    return nullptr;
}

const TKind& KindOf(const std::string& Name) {
    const TKind* K = FindKind(LowerExtension(Name));
    if (K == nullptr) ThrowUnknownExtension(Name);
    return *K;
}

// What the libraries under the plugins said while this thread decoded: a plugin reports a
// failure only as "Unable to read image data", the library says what was wrong.
struct TReaderLog {
    std::string Error;
    std::string Warning;
    // libtiff ran out of data reading a tag and went on without it (a palette picture whose
    // colour map is cut off comes out grey): the file is cut short.
    std::string LostTag;
};
thread_local TReaderLog* ActiveLog = nullptr;
QtMessageHandler PreviousHandler = nullptr;

void Note(std::string Text, bool IsError) {
    for (std::string_view Prefix : {"libpng error: ", "libpng warning: "})
        if (Text.starts_with(Prefix)) Text.erase(0, Prefix.size());
    while (!Text.empty() && (Text.back() == '\n' || Text.back() == '.' || Text.back() == ' '))
        Text.pop_back();
    if (Text.empty()) return;
    (IsError ? ActiveLog->Error : ActiveLog->Warning) = std::move(Text);
}

void QtMessage(QtMsgType Type, const QMessageLogContext& Context, const QString& Text) {
    if (ActiveLog == nullptr) {
        if (PreviousHandler != nullptr) PreviousHandler(Type, Context, Text);
        return;
    }
    if (Type == QtDebugMsg || Type == QtInfoMsg) return;
    const std::string S = Text.toStdString();
    Note(S, S.find("error") != std::string::npos);
}

// libtiff's handlers before ours: what it says outside a decode (saving, say) goes there.
TIFFErrorHandler PreviousTiffError = nullptr;
TIFFErrorHandler PreviousTiffWarning = nullptr;

void TiffMessage(bool IsError, const char* Format, va_list Args) {
    char Text[512];
    std::vsnprintf(Text, sizeof Text, Format, Args);
    if (std::strstr(Text, "IO error during reading") != nullptr) ActiveLog->LostTag = Text;
    Note(Text, IsError);
}

void TiffError(const char* Module, const char* Format, va_list Args) {
    if (ActiveLog != nullptr)
        TiffMessage(true, Format, Args);
    else if (PreviousTiffError != nullptr)
        PreviousTiffError(Module, Format, Args);
}

void TiffWarning(const char* Module, const char* Format, va_list Args) {
    if (ActiveLog != nullptr)
        TiffMessage(false, Format, Args);
    else if (PreviousTiffWarning != nullptr)
        PreviousTiffWarning(Module, Format, Args);
}

// Collects what the libraries say for as long as it lives.
class TQuietScope {
public:
    TQuietScope() : FOuter(ActiveLog) { ActiveLog = &FLog; }
    ~TQuietScope() { ActiveLog = FOuter; }
    TQuietScope(const TQuietScope&) = delete;
    TQuietScope& operator=(const TQuietScope&) = delete;
    const std::string& LostTag() const { return FLog.LostTag; }
    // The most telling thing said, or Otherwise.
    std::string Reason(const char* Otherwise) const {
        if (!FLog.Error.empty()) return FLog.Error;
        if (!FLog.Warning.empty()) return FLog.Warning;
        return Otherwise;
    }

private:
    TReaderLog FLog;
    TReaderLog* FOuter;
};

[[noreturn]] void Invalid(const TKind& K, const std::string& Name, const std::string& What) {
    throw EInvalidGraphic(std::string(K.Name) + " file \"" + Name + "\" is invalid: " + What);
}

// A reader over the bytes, bound to the extension's plugin: a file is read as the kind its
// name says, as every picture file is.
struct TReader {
    QByteArray Bytes;
    QBuffer Buffer;
    QImageReader Reader;
    TReader(std::span<const std::uint8_t> Data, const TKind& K)
        : Bytes(QByteArray::fromRawData(reinterpret_cast<const char*>(Data.data()),
                                        qsizetype(Data.size()))),
          Buffer(&Bytes) {
        Buffer.open(QIODevice::ReadOnly);
        Reader.setDevice(&Buffer);
        Reader.setFormat(K.QtFormat);
        Reader.setAutoDetectImageFormat(false);
        Reader.setDecideFormatFromContent(false);
        Reader.setAutoTransform(false);
    }
};

// What the plugins let through or refuse without a word. Qt's GIF plugin decodes whatever
// follows any six bytes, and its TGA plugin reads only uncompressed files, refusing a
// run-length encoded one (image types 9, 10, 11) with nothing better than "cannot read".
void CheckSignature(std::span<const std::uint8_t> Data, const TKind& K, const std::string& Name) {
    const std::string_view Start(reinterpret_cast<const char*>(Data.data()),
                                 std::min<std::size_t>(Data.size(), 18));
    if (K.Ext == ".gif" && !Start.starts_with("GIF87a") && !Start.starts_with("GIF89a"))
        Invalid(K, Name, "it does not begin with \"GIF87a\" or \"GIF89a\"");
    if (K.Ext == ".tga" && Start.size() == 18 && Data[2] >= 9 && Data[2] <= 11)
        Invalid(K, Name,
                "run-length encoded TGA files (image type " + std::to_string(Data[2]) +
                    ") cannot be read");
}

// Qt's GIF and XBM readers show a picture cut short with its missing part blank, and say
// nothing. A GIF's blocks are framed by lengths: they are followed to the trailer (a file
// that ends right after a whole block, without the trailer, is taken: its pictures are
// whole). An XBM must hold every byte its size asks for, as "0x" numbers, before its
// closing brace.
void SkipSubBlocks(TByteReader& R) {
    for (std::uint8_t N = R.U8(); N != 0; N = R.U8())
        R.Skip(N);
}

void CheckGifFraming(std::span<const std::uint8_t> Data, const TKind& K, const std::string& Name) {
    TByteReader R(Data, std::string(K.Name) + " file \"" + Name + "\"", "the GIF data");
    R.Skip(10); // signature, screen size
    const std::uint8_t Screen = R.U8();
    R.Skip(2);
    if ((Screen & 0x80) != 0) R.Skip(3u << ((Screen & 7) + 1));
    for (bool Pictures = false;;) {
        if (Pictures && R.AtEnd()) return;
        const std::uint8_t Block = R.U8();
        if (Block == 0x3B) return;
        if (Block == 0x21) {
            R.U8();
            SkipSubBlocks(R);
        } else if (Block == 0x2C) {
            R.Skip(8);
            const std::uint8_t Flags = R.U8();
            if ((Flags & 0x80) != 0) R.Skip(3u << ((Flags & 7) + 1));
            R.U8(); // LZW code size
            SkipSubBlocks(R);
            Pictures = true;
        } else {
            R.Fail("an unknown block (" + std::to_string(Block) + ") at byte " +
                   std::to_string(R.Position() - 1));
        }
    }
}

void CheckXbmData(std::span<const std::uint8_t> Data, const TKind& K, const std::string& Name,
                  QSize Size) {
    const std::string_view Text(reinterpret_cast<const char*>(Data.data()), Data.size());
    const std::size_t Open = Text.find('{');
    const std::size_t Close = Open == std::string_view::npos ? Open : Text.find('}', Open);
    if (Close == std::string_view::npos) Invalid(K, Name, "the pixel data ends unexpectedly");
    // Qt's reader takes only "0x" numbers: anything else between them is no byte to it.
    long long Values = 0;
    for (std::size_t I = Text.find("0x", Open); I < Close; I = Text.find("0x", I + 2))
        ++Values;
    const long long Needed = (Size.width() + 7LL) / 8 * Size.height();
    if (Values < Needed)
        Invalid(K, Name,
                "the pixel data holds " + std::to_string(Values) + " of " + std::to_string(Needed) +
                    " bytes");
}

// The size a decode gives, read from the file's own header where the plugin's size() says
// something else or cannot say it for a huge picture, and the bytes the pixels need where the
// plugin would fill a missing remainder in. Empty Size: the plugin's size() is the size.
struct THeaderFacts {
    std::optional<QSize> Size;
    // What the pixels need and what the file holds of it (a TGA's footer is no pixel data),
    // in Unit: bytes, or samples of a plain PNM; 0 and 0 when not known.
    unsigned long long Needed = 0;
    unsigned long long Held = 0;
    const char* Unit = "bytes";
};

// A GIF decodes to its logical screen; a screen side of 0 is taken from the first image
// (its offset plus its size), as Qt's plugin does. Its size() gives the first frame's.
THeaderFacts GifFacts(std::span<const std::uint8_t> Data) {
    if (Data.size() < 10) return {};
    int W = Data[6] | Data[7] << 8, H = Data[8] | Data[9] << 8;
    if (W == 0 || H == 0) {
        // The first image descriptor, past the colour table and any extension blocks.
        try {
            TByteReader R(Data, "GIF", "the GIF data");
            R.Skip(10);
            const std::uint8_t Screen = R.U8();
            R.Skip(2);
            if ((Screen & 0x80) != 0) R.Skip(3u << ((Screen & 7) + 1));
            for (std::uint8_t Block = R.U8(); Block == 0x21; Block = R.U8()) {
                R.U8();
                SkipSubBlocks(R);
            }
            if (R.Position() > 0 && Data[R.Position() - 1] == 0x2C) {
                const int Left = R.U16(), Top = R.U16(), FW = R.U16(), FH = R.U16();
                if (W == 0) W = Left + FW;
                if (H == 0) H = Top + FH;
            }
        } catch (const Exception&) {
            // Cut short: the framing check says so.
        }
    }
    return {QSize(W, H)};
}

// TGA (uncompressed: the others are refused): 18 header bytes, the image id, the colour map,
// then the pixels; a TGA 2.0 file ends with a 26-byte footer, and its extension and developer
// areas lie after the pixels.
THeaderFacts TgaFacts(std::span<const std::uint8_t> Data) {
    if (Data.size() < 18) return {};
    auto U16 = [&](std::size_t At) { return unsigned(Data[At] | Data[At + 1] << 8); };
    auto U32 = [&](std::size_t At) {
        return std::uint32_t(Data[At]) | std::uint32_t(Data[At + 1]) << 8 |
               std::uint32_t(Data[At + 2]) << 16 | std::uint32_t(Data[At + 3]) << 24;
    };
    THeaderFacts F;
    F.Size = QSize(int(U16(12)), int(U16(14)));
    const unsigned long long MapBytes =
        Data[1] != 0 ? (unsigned long long)U16(5) * ((Data[7] + 7u) / 8) : 0;
    const unsigned long long Start = 18ULL + Data[0] + MapBytes;
    F.Needed = (unsigned long long)U16(12) * U16(14) * ((Data[16] + 7u) / 8);
    unsigned long long End = Data.size();
    static constexpr std::string_view Signature("TRUEVISION-XFILE.\0", 18);
    if (Data.size() >= 18 + 26 &&
        std::string_view(reinterpret_cast<const char*>(Data.data() + Data.size() - 18), 18) ==
            Signature) {
        End = Data.size() - 26;
        for (const std::uint32_t Area : {U32(Data.size() - 26), U32(Data.size() - 22)})
            if (Area >= 18) End = std::min<unsigned long long>(End, Area);
    }
    F.Held = End > Start ? End - Start : 0;
    return F;
}

// PNM: "P1".."P6", then width, height and (but for bitmaps) the largest value, as decimal
// numbers between white space and "#" comments; one white space character, then the pixels.
// Binary ones need their exact bytes, plain ones at least a digit per sample (and a
// separator between grey or colour samples).
THeaderFacts PnmFacts(std::span<const std::uint8_t> Data) {
    if (Data.size() < 3 || Data[0] != 'P' || Data[1] < '1' || Data[1] > '6') return {};
    const int Type = Data[1] - '0';
    std::size_t I = 2;
    auto Number = [&]() -> long long {
        for (;;) {
            while (I < Data.size() && std::isspace(Data[I]) != 0)
                ++I;
            if (I < Data.size() && Data[I] == '#') {
                while (I < Data.size() && Data[I] != '\n' && Data[I] != '\r')
                    ++I;
                continue;
            }
            break;
        }
        if (I >= Data.size() || std::isdigit(Data[I]) == 0) return -1;
        long long V = 0;
        for (; I < Data.size() && std::isdigit(Data[I]) != 0; ++I)
            V = std::min(V * 10 + (Data[I] - '0'), 1LL << 40);
        return V;
    };
    const long long W = Number(), H = Number();
    if (W < 0 || H < 0) return {};
    THeaderFacts F;
    F.Size = QSize(int(std::min(W, 1LL << 30)), int(std::min(H, 1LL << 30)));
    const bool Bits = Type == 1 || Type == 4;
    const long long MaxValue = Bits ? 1 : Number();
    if (MaxValue <= 0 || W == 0 || H == 0 || W > (1LL << 20) || H > (1LL << 20)) return F;
    const unsigned long long Samples = (unsigned long long)(W * H) * (Type % 3 == 0 ? 3 : 1);
    const std::size_t Start = I + 1; // the one white space after the header
    if (Type >= 4) {
        F.Needed = Type == 4 ? (unsigned long long)(W + 7) / 8 * H
                             : Samples * (MaxValue > 255 ? 2 : 1);
        F.Held = Data.size() > Start ? Data.size() - Start : 0;
        return F;
    }
    // Plain: a bitmap's samples are its digits (they need no space between them), the others'
    // numbers; counting stops where enough are found.
    F.Needed = Samples;
    F.Unit = "samples";
    bool InNumber = false;
    for (std::size_t J = I; J < Data.size() && F.Held < Samples; ++J) {
        if (Data[J] == '#') {
            while (J < Data.size() && Data[J] != '\n' && Data[J] != '\r')
                ++J;
            InNumber = false;
            continue;
        }
        const bool Digit = std::isdigit(Data[J]) != 0;
        F.Held += Digit && (Type == 1 || !InNumber);
        InNumber = Digit;
    }
    return F;
}

// The value of the first "#define <name>_<Side> N" of an XBM, or -1.
long long XbmDefine(std::string_view Text, std::string_view Side) {
    for (std::size_t At = Text.find("#define"); At != std::string_view::npos;
         At = Text.find("#define", At + 1)) {
        const std::size_t End = std::min(Text.find('\n', At), Text.size());
        const std::string_view Line = Text.substr(At, End - At);
        const std::size_t Name = Line.find(Side);
        if (Name == std::string_view::npos) continue;
        long long V = -1;
        for (std::size_t I = Name + Side.size(); I < Line.size(); ++I) {
            if (std::isdigit(static_cast<unsigned char>(Line[I])) != 0)
                V = std::min(std::max(V, 0LL) * 10 + (Line[I] - '0'), 1LL << 40);
            else if (V >= 0)
                break;
        }
        return V;
    }
    return -1;
}

THeaderFacts XbmFacts(std::span<const std::uint8_t> Data) {
    const std::string_view Text(reinterpret_cast<const char*>(Data.data()), Data.size());
    const long long W = XbmDefine(Text, "_width"), H = XbmDefine(Text, "_height");
    if (W < 0 || H < 0) return {};
    return {QSize(int(std::min(W, 1LL << 30)), int(std::min(H, 1LL << 30)))};
}

// XPM: the first string of the array, "W H COLOURS CHARS-PER-PIXEL".
THeaderFacts XpmFacts(std::span<const std::uint8_t> Data) {
    const std::string_view Text(reinterpret_cast<const char*>(Data.data()), Data.size());
    const std::size_t Open = Text.find('{');
    if (Open == std::string_view::npos) return {};
    const std::size_t Quote = Text.find('"', Open);
    if (Quote == std::string_view::npos) return {};
    long long Values[2] = {-1, -1};
    std::size_t I = Quote + 1;
    for (long long& V : Values) {
        while (I < Text.size() && (Text[I] == ' ' || Text[I] == '\t'))
            ++I;
        if (I >= Text.size() || std::isdigit(static_cast<unsigned char>(Text[I])) == 0) return {};
        V = 0;
        for (; I < Text.size() && std::isdigit(static_cast<unsigned char>(Text[I])) != 0; ++I)
            V = std::min(V * 10 + (Text[I] - '0'), 1LL << 40);
    }
    return {QSize(int(std::min(Values[0], 1LL << 30)), int(std::min(Values[1], 1LL << 30)))};
}

THeaderFacts FactsOf(std::span<const std::uint8_t> Data, const TKind& K) {
    const std::string_view Short = K.Short;
    if (Short == "gif") return GifFacts(Data);
    if (Short == "tga") return TgaFacts(Data);
    if (Short == "pnm") return PnmFacts(Data);
    if (Short == "xbm") return XbmFacts(Data);
    if (Short == "xpm") return XpmFacts(Data);
    return {};
}

// The bit count a load gives a picture the plugin delivers in Format (see the header).
int BitCountOf(QImage::Format Format) {
    switch (Format) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        return 1;
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
        return 8;
    default:
        return 24;
    }
}

// The headers, checked: what the decode will get, or the refusal it would give.
TQtImageInfo ReadHeaders(TReader& R, std::span<const std::uint8_t> Data, const TKind& K,
                         const std::string& Name, const TQuietScope& Quiet) {
    if (Data.empty()) Invalid(K, Name, "the file is empty");
    CheckSignature(Data, K, Name);
    const std::string Subject = std::string(K.Name) + " file \"" + Name + "\"";
    // A huge picture is too large whatever the plugin would make of its header.
    const THeaderFacts Facts = FactsOf(Data, K);
    if (Facts.Size) CheckPictureSize(Facts.Size->width(), Facts.Size->height(), Subject);
    if (Facts.Needed > Facts.Held)
        Invalid(K, Name,
                "the pixel data holds " + std::to_string(Facts.Held) + " of the " +
                    std::to_string(Facts.Needed) + " " + Facts.Unit + " its header needs");
    if (!R.Reader.canRead())
        Invalid(K, Name, Quiet.Reason(("not a " + std::string(K.Name) + " file").c_str()));
    const QSize Plugin = R.Reader.size();
    if (!Plugin.isValid() || Plugin.isEmpty())
        Invalid(K, Name, Quiet.Reason("the headers give no picture size"));
    CheckPictureSize(Plugin.width(), Plugin.height(), Subject);
    // A GIF's plugin reports its first frame, but decodes its screen.
    const QSize Size = K.Ext == ".gif" && Facts.Size && !Facts.Size->isEmpty() ? *Facts.Size : Plugin;
    return {K.Short, Size.width(), Size.height(), BitCountOf(R.Reader.imageFormat())};
}

HPALETTE PaletteOverWhite(const QList<QRgb>& Table, int Count) {
    std::vector<TPaletteEntry> Entries(std::size_t(std::max(Count, 0)));
    for (int I = 0; I < Count && I < Table.size(); ++I) {
        const QRgb C = Table[I];
        const unsigned A = unsigned(qAlpha(C));
        Entries[std::size_t(I)] = {ChannelOverWhite(unsigned(qRed(C)), A),
                                   ChannelOverWhite(unsigned(qGreen(C)), A),
                                   ChannelOverWhite(unsigned(qBlue(C)), A), 0};
    }
    return HPALETTE(std::move(Entries));
}

HPALETTE GreyPalette() {
    std::vector<TPaletteEntry> Entries(256);
    for (unsigned I = 0; I < 256; ++I)
        Entries[I] = {std::uint8_t(I), std::uint8_t(I), std::uint8_t(I), 0};
    return HPALETTE(std::move(Entries));
}

// B, G, R, x rows to B, G, R: four pixels as three 32-bit words at a time, which is what
// keeps opening within a little of the plugin's own decode.
void DropFourthBytes(const std::uint8_t* S, std::uint8_t* D, int Width) {
    int X = 0;
    for (; X + 4 <= Width; X += 4, S += 16, D += 12) {
        std::uint32_t P[4];
        std::memcpy(P, S, 16);
        const std::uint32_t Out[3] = {(P[0] & 0xFFFFFF) | P[1] << 24,
                                      (P[1] >> 8 & 0xFFFF) | P[2] << 16,
                                      (P[2] >> 16 & 0xFF) | P[3] << 8};
        std::memcpy(D, Out, 12);
    }
    for (; X < Width; ++X, S += 4, D += 3) {
        D[0] = S[0];
        D[1] = S[1];
        D[2] = S[2];
    }
}

// The decoded picture as a bitmap, row by row, without an intermediate copy for the formats
// the plugins deliver.
TBitmap ToBitmap(QImage Image) {
    const int W = Image.width(), H = Image.height();
    switch (Image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB: {
        const bool Lsb = Image.format() == QImage::Format_MonoLSB;
        TBitmap B(W, H, pf1bit, TUninitialized{});
        B.SetPalette(PaletteOverWhite(Image.colorTable(), 2));
        const std::size_t Bytes = (std::size_t(W) + 7) / 8;
        for (int Y = 0; Y < H; ++Y) {
            const std::uint8_t* S = Image.constScanLine(Y);
            std::uint8_t* D = B.ScanLine(Y);
            for (std::size_t I = 0; I < Bytes; ++I) {
                std::uint8_t V = S[I];
                if (Lsb) {
                    V = std::uint8_t((V & 0xF0) >> 4 | (V & 0x0F) << 4);
                    V = std::uint8_t((V & 0xCC) >> 2 | (V & 0x33) << 2);
                    V = std::uint8_t((V & 0xAA) >> 1 | (V & 0x55) << 1);
                }
                D[I] = V;
            }
        }
        return B;
    }
    case QImage::Format_Indexed8: {
        TBitmap B(W, H, pf8bit, TUninitialized{});
        B.SetPalette(PaletteOverWhite(Image.colorTable(), int(Image.colorTable().size())));
        for (int Y = 0; Y < H; ++Y)
            std::copy_n(Image.constScanLine(Y), W, B.ScanLine(Y));
        CoverPaletteIndices(B);
        return B;
    }
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16: {
        const bool Wide = Image.format() == QImage::Format_Grayscale16;
        TBitmap B(W, H, pf8bit, TUninitialized{});
        B.SetPalette(GreyPalette());
        for (int Y = 0; Y < H; ++Y) {
            std::uint8_t* D = B.ScanLine(Y);
            if (!Wide) {
                std::copy_n(Image.constScanLine(Y), W, D);
                continue;
            }
            const auto* S = reinterpret_cast<const std::uint16_t*>(Image.constScanLine(Y));
            for (int X = 0; X < W; ++X)
                D[X] = Round16To8(S[X]);
        }
        return B;
    }
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied: {
        if (Image.format() == QImage::Format_RGBA64_Premultiplied)
            Image.convertTo(QImage::Format_RGBA64);
        const bool Alpha = Image.format() == QImage::Format_RGBA64;
        TBitmap B(W, H, pf24bit, TUninitialized{});
        for (int Y = 0; Y < H; ++Y) {
            const auto* S = reinterpret_cast<const std::uint16_t*>(Image.constScanLine(Y));
            std::uint8_t* D = B.ScanLine(Y);
            for (int X = 0; X < W; ++X, S += 4, D += 3) {
                const unsigned A = Alpha ? Round16To8(S[3]) : 255;
                D[0] = ChannelOverWhite(Round16To8(S[2]), A);
                D[1] = ChannelOverWhite(Round16To8(S[1]), A);
                D[2] = ChannelOverWhite(Round16To8(S[0]), A);
            }
        }
        return B;
    }
    default:
        break;
    }
    if (Image.format() != QImage::Format_RGB32 && Image.format() != QImage::Format_ARGB32 &&
        Image.format() != QImage::Format_ARGB32_Premultiplied)
        Image.convertTo(Image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // B, G, R, A in memory, as a bitmap's rows are.
    TBitmap B(W, H, pf24bit, TUninitialized{});
    const QImage::Format F = Image.format();
    for (int Y = 0; Y < H; ++Y) {
        const std::uint8_t* S = Image.constScanLine(Y);
        std::uint8_t* D = B.ScanLine(Y);
        if (F == QImage::Format_RGB32) {
            DropFourthBytes(S, D, W);
        } else if (F == QImage::Format_ARGB32) {
            for (int X = 0; X < W; ++X, S += 4, D += 3)
                for (int C = 0; C < 3; ++C)
                    D[C] = ChannelOverWhite(S[C], S[3]);
        } else {
            // Premultiplied: c * a / 255 is already there, rounded as ChannelOverWhite rounds.
            for (int X = 0; X < W; ++X, S += 4, D += 3)
                for (int C = 0; C < 3; ++C)
                    D[C] = std::uint8_t(std::min(255, S[C] + 255 - S[3]));
        }
    }
    return B;
}

// TIFFs Qt's plugin refuses but libtiff reads: tiled ones whatever their tiles' size
// (tiles larger than the picture, as libvips and ImageMagick write for small pictures),
// pyramids (the first page, as always), CMYK of 8 or 16 bits. Read from memory; every
// picture becomes 24-bit colour laid on white.
class TTiffMemory {
public:
    explicit TTiffMemory(std::span<const std::uint8_t> Data) : FData(Data) {
        FTiff = TIFFClientOpen("memory", "rm", reinterpret_cast<thandle_t>(this), Read, Write,
                               Seek, Close, Size, Map, Unmap);
    }
    ~TTiffMemory() {
        if (FTiff != nullptr) TIFFClose(FTiff);
    }
    TTiffMemory(const TTiffMemory&) = delete;
    TTiffMemory& operator=(const TTiffMemory&) = delete;
    TIFF* Tiff() const { return FTiff; }

private:
    static TTiffMemory& Self(thandle_t H) { return *reinterpret_cast<TTiffMemory*>(H); }
    static tmsize_t Read(thandle_t H, void* Out, tmsize_t Count) {
        TTiffMemory& M = Self(H);
        const std::size_t N =
            std::min<std::size_t>(std::size_t(std::max<tmsize_t>(Count, 0)),
                                  M.FPos < M.FData.size() ? M.FData.size() - M.FPos : 0);
        if (N > 0) std::memcpy(Out, M.FData.data() + M.FPos, N);
        M.FPos += N;
        return tmsize_t(N);
    }
    static tmsize_t Write(thandle_t, void*, tmsize_t) { return -1; }
    static toff_t Seek(thandle_t H, toff_t Offset, int Whence) {
        TTiffMemory& M = Self(H);
        const std::uint64_t Base = Whence == SEEK_CUR ? M.FPos : Whence == SEEK_END ? M.FData.size() : 0;
        M.FPos = std::size_t(std::min<std::uint64_t>(Base + Offset, std::uint64_t(1) << 62));
        return M.FPos;
    }
    static int Close(thandle_t) { return 0; }
    static toff_t Size(thandle_t H) { return Self(H).FData.size(); }
    static int Map(thandle_t, void**, toff_t*) { return 0; }
    static void Unmap(thandle_t, void*, toff_t) {}

    std::span<const std::uint8_t> FData;
    std::size_t FPos = 0;
    TIFF* FTiff = nullptr;
};

struct TTiffLayout {
    std::uint32_t Width = 0, Height = 0;
    std::uint16_t Bits = 0, Samples = 0, Photometric = 0, Planar = PLANARCONFIG_CONTIG;
    std::uint16_t InkSet = INKSET_CMYK;
    bool Cmyk() const { return Photometric == PHOTOMETRIC_SEPARATED && InkSet == INKSET_CMYK; }
};

// The first page's layout, its size checked; false when libtiff cannot read it (the reason
// is in the log).
bool TiffLayout(TIFF* T, TTiffLayout& L, const std::string& Subject) {
    if (T == nullptr) return false;
    if (TIFFGetField(T, TIFFTAG_IMAGEWIDTH, &L.Width) != 1 ||
        TIFFGetField(T, TIFFTAG_IMAGELENGTH, &L.Height) != 1)
        return false;
    TIFFGetFieldDefaulted(T, TIFFTAG_BITSPERSAMPLE, &L.Bits);
    TIFFGetFieldDefaulted(T, TIFFTAG_SAMPLESPERPIXEL, &L.Samples);
    TIFFGetFieldDefaulted(T, TIFFTAG_PLANARCONFIG, &L.Planar);
    TIFFGetFieldDefaulted(T, TIFFTAG_INKSET, &L.InkSet);
    if (TIFFGetField(T, TIFFTAG_PHOTOMETRIC, &L.Photometric) != 1) return false;
    CheckPictureSize(L.Width, L.Height, Subject);
    return L.Width > 0 && L.Height > 0;
}

// C, M, Y, K as libtiff's RGBA reader turns 8-bit CMYK into colour.
void CmykToBgr(const std::uint8_t* S, std::uint8_t* D) {
    const unsigned K = 255u - S[3];
    D[0] = std::uint8_t(K * (255u - S[2]) / 255u);
    D[1] = std::uint8_t(K * (255u - S[1]) / 255u);
    D[2] = std::uint8_t(K * (255u - S[0]) / 255u);
}

// 16-bit CMYK (contiguous samples), which libtiff's RGBA reader does not know: each strip's
// scan lines or each tile read as stored, the samples rounded to 8 bits and converted as 8-bit
// CMYK is. Holds a tile or a scan line besides the bitmap.
bool ReadCmyk16(TIFF* T, const TTiffLayout& L, TBitmap& B) {
    const std::size_t Samples = L.Samples;
    std::uint8_t Pixel[4];
    auto Put = [&](const std::uint16_t* S, std::uint8_t* D) {
        for (int C = 0; C < 4; ++C)
            Pixel[C] = Round16To8(S[C]);
        CmykToBgr(Pixel, D);
    };
    if (TIFFIsTiled(T) != 0) {
        std::uint32_t TW = 0, TH = 0;
        TIFFGetField(T, TIFFTAG_TILEWIDTH, &TW);
        TIFFGetField(T, TIFFTAG_TILELENGTH, &TH);
        const tmsize_t TileBytes = TIFFTileSize(T);
        if (TW == 0 || TH == 0 || TileBytes <= 0 ||
            std::uint64_t(TileBytes) < std::uint64_t(TW) * TH * Samples * 2)
            return false;
        std::vector<std::uint16_t> Tile(std::size_t(TileBytes) / 2 + 1);
        for (std::uint32_t Y0 = 0; Y0 < L.Height; Y0 += TH)
            for (std::uint32_t X0 = 0; X0 < L.Width; X0 += TW) {
                if (TIFFReadTile(T, Tile.data(), X0, Y0, 0, 0) < 0) return false;
                for (std::uint32_t Y = Y0; Y < std::min(L.Height, Y0 + TH); ++Y)
                    for (std::uint32_t X = X0; X < std::min(L.Width, X0 + TW); ++X)
                        Put(Tile.data() + (std::size_t(Y - Y0) * TW + (X - X0)) * Samples,
                            B.ScanLine(int(Y)) + 3 * std::size_t(X));
            }
        return true;
    }
    const tmsize_t LineBytes = TIFFScanlineSize(T);
    if (LineBytes <= 0 || std::uint64_t(LineBytes) < std::uint64_t(L.Width) * Samples * 2)
        return false;
    std::vector<std::uint16_t> Line(std::size_t(LineBytes) / 2 + 1);
    for (std::uint32_t Y = 0; Y < L.Height; ++Y) {
        if (TIFFReadScanline(T, Line.data(), Y, 0) < 0) return false;
        for (std::uint32_t X = 0; X < L.Width; ++X)
            Put(Line.data() + std::size_t(X) * Samples, B.ScanLine(int(Y)) + 3 * std::size_t(X));
    }
    return true;
}

// Everything else through libtiff's RGBA reader, a band of rows at a time (the whole picture
// at once when its rows are not stored top down), laid on white (its colours come
// premultiplied by their opacity).
bool ReadTiffRgba(TIFF* T, const TTiffLayout& L, TBitmap& B) {
    char Reason[1024] = "";
    TIFFRGBAImage Image;
    if (TIFFRGBAImageBegin(&Image, T, 1, Reason) != 1) {
        if (ActiveLog != nullptr && ActiveLog->Error.empty()) ActiveLog->Error = Reason;
        return false;
    }
    Image.req_orientation = ORIENTATION_TOPLEFT;
    std::uint16_t Orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(T, TIFFTAG_ORIENTATION, &Orientation);
    const std::uint32_t Band = Orientation == ORIENTATION_TOPLEFT ? 256 : L.Height;
    std::vector<std::uint32_t> Raster(std::size_t(L.Width) * std::min(Band, L.Height));
    bool Ok = true;
    for (std::uint32_t Top = 0; Ok && Top < L.Height; Top += Band) {
        const std::uint32_t Rows = std::min(Band, L.Height - Top);
        Image.row_offset = int(Top);
        Image.col_offset = 0;
        Ok = TIFFRGBAImageGet(&Image, Raster.data(), L.Width, Rows) == 1;
        for (std::uint32_t Y = 0; Ok && Y < Rows; ++Y) {
            const std::uint32_t* S = Raster.data() + std::size_t(Y) * L.Width;
            std::uint8_t* D = B.ScanLine(int(Top + Y));
            for (std::uint32_t X = 0; X < L.Width; ++X, D += 3) {
                const std::uint32_t P = S[X];
                const int A = int(TIFFGetA(P));
                D[0] = std::uint8_t(std::min(255, int(TIFFGetB(P)) + 255 - A));
                D[1] = std::uint8_t(std::min(255, int(TIFFGetG(P)) + 255 - A));
                D[2] = std::uint8_t(std::min(255, int(TIFFGetR(P)) + 255 - A));
            }
        }
    }
    TIFFRGBAImageEnd(&Image);
    return Ok;
}

// The first page's layout when libtiff itself can read it (the reason it cannot goes to the
// log), its size checked.
std::optional<TTiffLayout> ReadableLayout(TIFF* T, const std::string& Subject) {
    TTiffLayout L;
    if (!TiffLayout(T, L, Subject)) return std::nullopt;
    if (L.Cmyk() && L.Bits == 16) {
        if (L.Samples < 4 || L.Planar != PLANARCONFIG_CONTIG) return std::nullopt;
        return L;
    }
    char Reason[1024] = "";
    if (TIFFRGBAImageOK(T, Reason) != 1) {
        if (ActiveLog != nullptr && ActiveLog->Error.empty()) ActiveLog->Error = Reason;
        return std::nullopt;
    }
    return L;
}

// The first page through libtiff; nothing when libtiff cannot read it either.
std::optional<TBitmap> DecodeTiffItself(std::span<const std::uint8_t> Data,
                                        const std::string& Subject) {
    const TTiffMemory File(Data);
    const std::optional<TTiffLayout> L = ReadableLayout(File.Tiff(), Subject);
    if (!L) return std::nullopt;
    TBitmap B(int(L->Width), int(L->Height), pf24bit, TUninitialized{});
    const bool Read = L->Cmyk() && L->Bits == 16 ? ReadCmyk16(File.Tiff(), *L, B)
                                                  : ReadTiffRgba(File.Tiff(), *L, B);
    if (!Read) return std::nullopt;
    return B;
}

// What libtiff's headers say, for a TIFF Qt's plugin refuses.
std::optional<TQtImageInfo> ReadTiffItselfInfo(std::span<const std::uint8_t> Data,
                                               const std::string& Subject) {
    const TTiffMemory File(Data);
    const std::optional<TTiffLayout> L = ReadableLayout(File.Tiff(), Subject);
    if (!L) return std::nullopt;
    return TQtImageInfo{"tiff", int(L->Width), int(L->Height), 24};
}

// The kinds that carry metadata (EXIF, XMP, an ICC profile).
bool CarriesMeta(const TKind& K) {
    return K.Ext == ".png" || K.Ext == ".webp" || K.Ext == ".tif" || K.Ext == ".tiff";
}

// A photo is shown upright, whatever kind of file it came in: its EXIF orientation turns or
// mirrors the decoded picture, which keeps the meta.
TBitmap WithMeta(TBitmap Bitmap, std::span<const std::uint8_t> Data) {
    TPictureMeta Meta = ReadPictureMeta(Data);
    // A resolution of the kind's own (PNG's pHYs) comes before EXIF's.
    if (Bitmap.Meta().HasResolution()) {
        Meta.XPerInch = Bitmap.Meta().XPerInch;
        Meta.YPerInch = Bitmap.Meta().YPerInch;
    }
    // The profile the kind's own chunks describe (PNG's gAMA and cHRM), when none is embedded.
    if (!Meta.Icc) Meta.Icc = Bitmap.Meta().Icc;
    if (const int Orientation = MetaOrientation(Meta); Orientation != 1) {
        Bitmap = Oriented(Bitmap, TOrientation(Orientation));
        if (Orientation >= int(TOrientation::Transpose)) std::swap(Meta.XPerInch, Meta.YPerInch);
    }
    Bitmap.SetMeta(std::move(Meta));
    return Bitmap;
}

// The size as stored, of every kind.
TQtImageInfo StoredInfo(std::span<const std::uint8_t> Data, const std::string& Name,
                        const TKind& K) {
    if (K.Ext == ".png") return ReadPngInfo(Data, Name);
    if (IsHeifExtension(std::string(K.Ext))) return ReadHeifInfo(Data, Name);
    if (K.Ext == ".jxl") return ReadJxlInfo(Data, Name);
    TQuietScope Quiet;
    TReader R(Data, K);
    if (K.Short != std::string_view("tiff")) return ReadHeaders(R, Data, K, Name, Quiet);
    try {
        return ReadHeaders(R, Data, K, Name, Quiet);
    } catch (const EInvalidGraphic&) {
        TQuietScope Again;
        if (auto Info = ReadTiffItselfInfo(Data, "TIFF file \"" + Name + "\"");
            Info && Again.LostTag().empty())
            return *Info;
        throw;
    }
}

} // namespace

void InitPictureReaders() {
    static std::once_flag Once;
    std::call_once(Once, [] {
        // Every size up to the picture limit at 8 bytes a pixel (16 bits per channel); the
        // limit itself is checked before each decode.
        QImageReader::setAllocationLimit(int(MaxPicturePixels * 8 / (1024 * 1024)));
        PreviousHandler = qInstallMessageHandler(QtMessage);
        PreviousTiffError = TIFFSetErrorHandler(TiffError);
        PreviousTiffWarning = TIFFSetWarningHandler(TiffWarning);
    });
}

TBitmap BitmapFromQImage(const QImage& Image) {
    if ((long long)Image.width() * Image.height() > (long long)MaxPicturePixels)
        throw EOutOfMemory("The image of " + std::to_string(Image.width()) + " x " +
                           std::to_string(Image.height()) + " pixels is larger than a picture may be");
    return ToBitmap(Image);
}

bool IsQtImageExtension(const std::string& LowerExt) {
    return FindKind(LowerExt) != nullptr;
}

TQtImageInfo ReadQtImageInfo(std::span<const std::uint8_t> Data, const std::string& Name) {
    InitPictureReaders();
    const TKind& K = KindOf(Name);
    TQtImageInfo Info = StoredInfo(Data, Name, K);
    // The size shown: upright.
    if (CarriesMeta(K) && MetaOrientation(ReadPictureMeta(Data)) >= int(TOrientation::Transpose))
        std::swap(Info.Width, Info.Height);
    return Info;
}

TQtImageInfo ReadQtImageFileInfo(const std::string& FileName) {
    const TFileBytes Bytes = ReadFileBuffer(FileName);
    return ReadQtImageInfo(Bytes.Span(), FileName);
}

namespace {

// Qt's GIF plugin decodes the whole logical screen into 32-bit pixels, which the bitmap then
// takes as 24-bit ones: seven bytes a pixel at the peak. A GIF is held to the pixels whose
// decoding stays within one and a half times its 24-bit picture and 256 MB more (8192 x 8192).
constexpr long long MaxGifPixels = 1LL << 26;

void CheckGifDecodeSize(const TQtImageInfo& Info, const TKind& K, const std::string& Name) {
    if ((long long)Info.Width * Info.Height <= MaxGifPixels) return;
    throw EOutOfMemory(std::string(K.Name) + " file \"" + Name + "\" is too large: " +
                       std::to_string(Info.Width) + " x " + std::to_string(Info.Height) +
                       " pixels is more than the limit of " + std::to_string(MaxGifPixels) +
                       " for a GIF (its decoder takes four bytes a pixel)");
}

TBitmap DecodeWithPlugin(std::span<const std::uint8_t> Data, const TKind& K,
                         const std::string& Name) {
    TQuietScope Quiet;
    TReader R(Data, K);
    const TQtImageInfo Info = ReadHeaders(R, Data, K, Name, Quiet);
    if (K.Ext == ".gif") {
        CheckGifDecodeSize(Info, K, Name);
        CheckGifFraming(Data, K, Name);
    }
    if (K.Ext == ".xbm") CheckXbmData(Data, K, Name, QSize(Info.Width, Info.Height));
    QImage Image;
    // A plugin that runs out of data or meets damage fails the read even when it has filled
    // part of the picture: that part is never shown as if it were the whole.
    if (!R.Reader.read(&Image) || Image.isNull())
        Invalid(K, Name, Quiet.Reason("the picture data is damaged or cut short"));
    if (!Quiet.LostTag().empty()) Invalid(K, Name, Quiet.LostTag());
    return ToBitmap(std::move(Image));
}

// The pixels as stored, of every kind.
TBitmap DecodePixels(std::span<const std::uint8_t> Data, const std::string& Name, const TKind& K) {
    if (K.Ext == ".png") return DecodePng(Data, Name);
    if (IsHeifExtension(std::string(K.Ext))) return DecodeHeif(Data, Name);
    if (K.Ext == ".jxl") return DecodeJxl(Data, Name);
    if (K.Short != std::string_view("tiff")) return DecodeWithPlugin(Data, K, Name);
    try {
        return DecodeWithPlugin(Data, K, Name);
    } catch (const EInvalidGraphic&) {
        // A TIFF the plugin refuses may still be one libtiff reads; when libtiff cannot
        // either, the plugin's refusal (libtiff's reason) stands.
        TQuietScope Again;
        if (std::optional<TBitmap> B = DecodeTiffItself(Data, "TIFF file \"" + Name + "\"");
            B && Again.LostTag().empty())
            return std::move(*B);
        throw;
    }
}

} // namespace

TBitmap DecodeQtImage(std::span<const std::uint8_t> Data, const std::string& Name) {
    InitPictureReaders();
    const TKind& K = KindOf(Name);
    TBitmap Bitmap = DecodePixels(Data, Name, K);
    return CarriesMeta(K) ? WithMeta(std::move(Bitmap), Data) : Bitmap;
}

void TQtImageFile::LoadFromFile(const std::string& FileName) {
    const TFileBytes Bytes = ReadFileBuffer(FileName);
    TBitmap::operator=(DecodeQtImage(Bytes.Span(), FileName));
}

} // namespace mirel
