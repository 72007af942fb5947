#include "platform/formats/QtImageFile.h"

#include "platform/base/ByteReader.h"
#include "platform/base/Exceptions.h"
#include "platform/base/FileIO.h"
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
// whole). An XBM must hold every byte its size asks for before its closing brace.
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
    long long Values = 0;
    bool InValue = false;
    for (std::size_t I = Open + 1; I < Close; ++I) {
        const bool Part = std::isalnum(static_cast<unsigned char>(Text[I])) != 0;
        Values += Part && !InValue;
        InValue = Part;
    }
    const long long Needed = (Size.width() + 7LL) / 8 * Size.height();
    if (Values < Needed)
        Invalid(K, Name,
                "the pixel data holds " + std::to_string(Values) + " of " + std::to_string(Needed) +
                    " bytes");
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
    if (!R.Reader.canRead())
        Invalid(K, Name, Quiet.Reason(("not a " + std::string(K.Name) + " file").c_str()));
    const QSize Size = R.Reader.size();
    if (!Size.isValid() || Size.isEmpty())
        Invalid(K, Name, Quiet.Reason("the headers give no picture size"));
    CheckPictureSize(Size.width(), Size.height(), std::string(K.Name) + " file \"" + Name + "\"");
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
    if (const int Orientation = MetaOrientation(Meta); Orientation != 1) {
        Bitmap = Oriented(Bitmap, TOrientation(Orientation));
        if (Orientation >= int(TOrientation::Transpose)) std::swap(Meta.XPerInch, Meta.YPerInch);
    }
    Bitmap.SetMeta(std::move(Meta));
    return Bitmap;
}

TBitmap DecodePixels(std::span<const std::uint8_t> Data, const std::string& Name, const TKind& K) {
    if (K.Ext == ".png") return DecodePng(Data, Name);
    TQuietScope Quiet;
    TReader R(Data, K);
    const TQtImageInfo Info = ReadHeaders(R, Data, K, Name, Quiet);
    if (K.Ext == ".gif") CheckGifFraming(Data, K, Name);
    if (K.Ext == ".xbm") CheckXbmData(Data, K, Name, QSize(Info.Width, Info.Height));
    QImage Image;
    // A plugin that runs out of data or meets damage fails the read even when it has filled
    // part of the picture: that part is never shown as if it were the whole.
    if (!R.Reader.read(&Image) || Image.isNull())
        Invalid(K, Name, Quiet.Reason("the picture data is damaged or cut short"));
    if (!Quiet.LostTag().empty()) Invalid(K, Name, Quiet.LostTag());
    return ToBitmap(std::move(Image));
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

bool IsQtImageExtension(const std::string& LowerExt) {
    return FindKind(LowerExt) != nullptr;
}

TQtImageInfo ReadQtImageInfo(std::span<const std::uint8_t> Data, const std::string& Name) {
    InitPictureReaders();
    const TKind& K = KindOf(Name);
    TQtImageInfo Info;
    if (K.Ext == ".png") {
        Info = ReadPngInfo(Data, Name);
    } else {
        TQuietScope Quiet;
        TReader R(Data, K);
        Info = ReadHeaders(R, Data, K, Name, Quiet);
    }
    // The size shown: upright.
    if (CarriesMeta(K) && MetaOrientation(ReadPictureMeta(Data)) >= int(TOrientation::Transpose))
        std::swap(Info.Width, Info.Height);
    return Info;
}

TQtImageInfo ReadQtImageFileInfo(const std::string& FileName) {
    const TFileBytes Bytes = ReadFileBuffer(FileName);
    return ReadQtImageInfo(Bytes.Span(), FileName);
}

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
