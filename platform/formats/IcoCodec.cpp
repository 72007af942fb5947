// Icon files.
//
// 1. Sniffing: a PNG signature or "BM" at the start makes the file a PNG or BMP picture under
//    an icon's name, read as an icon of that one image.
// 2. Directory: ICONDIR (reserved 0, type 1, count at least 1) and count 16-byte entries,
//    which must fit in the file. Each entry's image (offset, size) must lie after the
//    directory and inside the file, computed without wrap-around, and no two images may
//    overlap. The directory's width, height, colour count, planes and bit count are not
//    used: 0 is common in all of them (0 means 256 for sizes, and planes and bit count are
//    often left 0), and the image's own header is what the pixels follow.
// 3. Image headers: an image starting with the PNG signature is a PNG picture (its IHDR
//    gives size and depth); any other is a DIB whose height counts the colour rows and the
//    AND-mask rows. Every header is read, since the shown image is chosen by real sizes:
//    most pixels, then most bits per pixel, then the first in the directory. Sizes are
//    checked against the bitmap limit here, before anything is allocated.
// 4. Pixels, of the shown image only, into pf32bit with the opacity in the 4th byte:
//    - DIB: colours through the DIB reader; a 32-bit image whose 4th bytes are not all 0
//      takes its opacity from them and needs no mask (writers of such images may leave the
//      mask out); every other image is opaque where its AND-mask bit is 0 and transparent
//      where it is 1. (Screen-inverting pixels, mask 1 over a non-black colour, are shown as
//      transparent: a picture cannot hold them.)
//    - PNG: the chunk structure is walked to IEND inside the image's bytes, so a cut image
//      is refused rather than shown in part, then libpng decodes it (as PNG files are read),
//      a strip of rows at a time; a large image need never be held whole (see TIcon).
//    - A BMP file: the DIB reader's picture, opaque, as a bitmap is drawn.
#include "platform/formats/IcoCodec.h"

#include "platform/base/ByteReader.h"
#include "platform/base/Exceptions.h"
#include "platform/base/FileIO.h"
#include "platform/formats/BmpCodec.h"
#include "platform/formats/DibReader.h"
#include "platform/formats/PngFile.h"
#include "platform/raster/PixelConvert.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>

namespace mirel {
namespace {

constexpr std::size_t IconDirSize = 6;
constexpr std::size_t IconDirEntrySize = 16;
constexpr std::uint16_t IconType = 1;
constexpr std::uint16_t CursorType = 2;
// Rows of a PNG image decoded at a time.
constexpr int IconStripRows = 256;
constexpr std::array<std::uint8_t, 8> PngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::string Str(std::uint64_t Value) {
    return std::to_string(Value);
}

std::string SubjectOf(const std::string& Name) {
    return "Icon file \"" + Name + "\"";
}

// "image 2 of 3" in messages.
std::string ImageName(std::size_t Index, std::size_t Count) {
    return "image " + Str(Index + 1) + " of " + Str(Count);
}

bool StartsWithPng(std::span<const std::uint8_t> Data) {
    return Data.size() >= PngSignature.size() &&
           std::equal(PngSignature.begin(), PngSignature.end(), Data.begin());
}

std::uint32_t BigEndian32(std::span<const std::uint8_t> B) {
    return std::uint32_t(B[0]) << 24 | std::uint32_t(B[1]) << 16 | std::uint32_t(B[2]) << 8 |
           std::uint32_t(B[3]);
}

// Size and depth from a PNG picture's IHDR chunk, which must come first.
TIcoImage ReadPngHeader(std::span<const std::uint8_t> Png, const std::string& Subject,
                        const std::string& Where) {
    TByteReader R(Png, Subject, "the PNG header of " + Where);
    R.Skip(PngSignature.size());
    const std::uint32_t Length = BigEndian32(R.Bytes(4));
    auto Type = R.Bytes(4);
    if (std::memcmp(Type.data(), "IHDR", 4) != 0 || Length != 13)
        R.Fail(Where + " does not start with a PNG IHDR chunk");
    const std::uint32_t Width = BigEndian32(R.Bytes(4));
    const std::uint32_t Height = BigEndian32(R.Bytes(4));
    const unsigned Depth = R.U8();
    const unsigned ColourType = R.U8();
    if (Width == 0 || Height == 0 || Width > 0x7FFFFFFF || Height > 0x7FFFFFFF)
        R.Fail(Where + " has the PNG size " + Str(Width) + " x " + Str(Height));
    // Channels of each colour type, and the depths PNG allows for it.
    int Channels = 0;
    bool DepthOk = false;
    switch (ColourType) {
    case 0: // grey
        Channels = 1;
        DepthOk = Depth == 1 || Depth == 2 || Depth == 4 || Depth == 8 || Depth == 16;
        break;
    case 3: // palette
        Channels = 1;
        DepthOk = Depth == 1 || Depth == 2 || Depth == 4 || Depth == 8;
        break;
    case 2: // RGB
    case 4: // grey and alpha
    case 6: // RGBA
        Channels = ColourType == 2 ? 3 : ColourType == 4 ? 2 : 4;
        DepthOk = Depth == 8 || Depth == 16;
        break;
    default:
        R.Fail(Where + " has the PNG colour type " + Str(ColourType));
    }
    if (!DepthOk)
        R.Fail(Where + " has the PNG bit depth " + Str(Depth) + " for colour type " +
               Str(ColourType));
    CheckPictureSize(Width, Height, Subject);
    TIcoImage Image;
    Image.Kind = TIcoImageKind::Png;
    Image.Width = int(Width);
    Image.Height = int(Height);
    Image.BitCount = Channels * int(Depth);
    return Image;
}

TIcoImage ReadImageHeader(std::span<const std::uint8_t> Bytes, const std::string& Subject,
                          const std::string& Where) {
    if (StartsWithPng(Bytes)) return ReadPngHeader(Bytes, Subject, Where);
    const TDibInfo Dib = ReadDibInfo(Bytes, Subject, {.IconHeight = true});
    if (Dib.InfoSize > Bytes.size())
        throw EInvalidGraphic(Subject + " is invalid: the palette of " + Where +
                              " runs past the image's end");
    TIcoImage Image;
    Image.Kind = TIcoImageKind::Dib;
    Image.Width = Dib.Width;
    Image.Height = Dib.Height;
    Image.BitCount = Dib.BitCount;
    return Image;
}

// The directory's entries: where each image lies, checked against the file and each other.
std::vector<TIcoImage> ReadDirectory(std::span<const std::uint8_t> Data,
                                     const std::string& Subject) {
    TByteReader R(Data, Subject, "the icon directory");
    if (Data.empty()) R.Fail("the file is empty");
    const std::uint16_t Reserved = R.U16();
    const std::uint16_t Type = R.U16();
    const std::uint16_t Count = R.U16();
    if (Reserved != 0 || (Type != IconType && Type != CursorType))
        R.Fail("it is neither an icon, a PNG nor a BMP file");
    if (Type == CursorType) R.Fail("it is a cursor, not an icon");
    if (Count == 0) R.Fail("the directory lists no images");
    const std::size_t DirEnd = IconDirSize + IconDirEntrySize * Count;
    if (DirEnd > Data.size())
        R.Fail("the directory of " + Str(Count) + " images runs past the end of the file (" +
               Str(Data.size()) + " bytes)");

    std::vector<TIcoImage> Images(Count);
    for (std::size_t I = 0; I < Count; ++I) {
        R.Skip(8); // width, height, colour count, reserved, planes, bit count
        const std::uint32_t Size = R.U32();
        const std::uint32_t Offset = R.U32();
        const std::string Where = ImageName(I, Count);
        if (Size == 0) R.Fail(Where + " is empty");
        if (Offset < DirEnd)
            R.Fail(Where + " starts inside the directory (offset " + Str(Offset) + ")");
        if (Offset > Data.size() || Size > Data.size() - Offset)
            R.Fail(Where + " (" + Str(Size) + " bytes at offset " + Str(Offset) +
                   ") runs past the end of the file (" + Str(Data.size()) + " bytes)");
        Images[I].Offset = Offset;
        Images[I].Size = Size;
    }
    std::vector<std::size_t> Order(Count);
    std::iota(Order.begin(), Order.end(), std::size_t(0));
    std::sort(Order.begin(), Order.end(),
              [&](std::size_t A, std::size_t B) { return Images[A].Offset < Images[B].Offset; });
    for (std::size_t K = 1; K < Order.size(); ++K) {
        const TIcoImage& Before = Images[Order[K - 1]];
        if (Before.Offset + Before.Size > Images[Order[K]].Offset)
            R.Fail("images " + Str(std::min(Order[K - 1], Order[K]) + 1) + " and " +
                   Str(std::max(Order[K - 1], Order[K]) + 1) + " overlap");
    }
    return Images;
}

std::size_t ShownIndex(const std::vector<TIcoImage>& Images) {
    std::size_t Best = 0;
    for (std::size_t I = 1; I < Images.size(); ++I) {
        const TIcoImage& A = Images[I];
        const TIcoImage& B = Images[Best];
        const long long AreaA = (long long)A.Width * A.Height;
        const long long AreaB = (long long)B.Width * B.Height;
        if (AreaA > AreaB || (AreaA == AreaB && A.BitCount > B.BitCount)) Best = I;
    }
    return Best;
}

// A PNG picture whose chunks do not reach IEND inside its bytes is cut short.
void CheckPngChunks(std::span<const std::uint8_t> Png, const std::string& Subject,
                    const std::string& Where) {
    TByteReader R(Png, Subject, "the PNG data of " + Where);
    R.Skip(PngSignature.size());
    for (;;) {
        const std::uint32_t Length = BigEndian32(R.Bytes(4));
        auto Type = R.Bytes(4);
        if (Length > 0x7FFFFFFF) R.Fail(Where + " has a PNG chunk of " + Str(Length) + " bytes");
        R.Skip(std::size_t(Length) + 4); // data and CRC
        if (std::memcmp(Type.data(), "IEND", 4) == 0) return;
    }
}

// Rows of a PNG image a strip at a time (see DecodePngStrips), through libpng as PNG files
// are read; the chunks are walked first, so that a cut image is refused by the icon's rule.
void DecodePng(std::span<const std::uint8_t> Png, const std::string& Subject,
               const std::string& Where, const TPngStrip& Take, TRowSpan Wanted) {
    CheckPngChunks(Png, Subject, Where);
    DecodePngStrips(
        Png, Subject,
        [&](const std::string& Fault) {
            return Subject + " is invalid: the PNG picture of " + Where + " cannot be decoded (" +
                   Fault + ")";
        },
        IconStripRows, Take, Wanted);
}

bool AnyAlpha(const TBitmap& B) {
    for (int Y = 0; Y < B.Height(); ++Y) {
        const std::uint8_t* Row = B.ScanLine(Y);
        for (int X = 0; X < B.Width(); ++X)
            if (Row[4 * X + 3] != 0) return true;
    }
    return false;
}

// Colours of any format handed over as pf32bit strips (see DecodePngStrips), with the opacity
// Alpha(Y, Row) writes into each row; nothing without Take.
template <typename TAlpha>
void StripsWithOpacity(const TBitmap& Colours, TAlpha Alpha, const TPngStrip& Take,
                       TRowSpan Wanted) {
    if (!Take) return;
    const int W = Colours.Width(), H = Colours.Height();
    const auto Palette = Colours.Palette().Entries();
    TBitmap Strip;
    for (int Top = 0; Top < H && Top < Wanted.End; Top += IconStripRows) {
        const int Rows = std::min(IconStripRows, H - Top);
        if (!Wanted.Holds(Top, Rows)) continue;
        if (Strip.Height() != Rows) Strip = TBitmap(W, Rows, pf32bit, TUninitialized{});
        for (int Y = 0; Y < Rows; ++Y) {
            auto* Row = reinterpret_cast<TPackedPixel*>(Strip.ScanLine(Y));
            UnpackRow(Colours.ScanLine(Top + Y), Colours.PixelFormat(), Palette, W, Row);
            Alpha(Top + Y, Strip.ScanLine(Y));
        }
        Take(Top, Strip);
    }
}

void DecodeDibImage(std::span<const std::uint8_t> Bytes, const std::string& Subject,
                    const TPngStrip& Take, TRowSpan Wanted) {
    const TDibInfo Dib = ReadDibInfo(Bytes, Subject, {.IconHeight = true});
    const auto Bits = Bytes.subspan(Dib.InfoSize);
    const TBitmap Colours = DecodeDib(Dib, Bits, Subject);
    const int W = Dib.Width;
    // 32-bit pixels keep their 4th byte as stored, which is opacity unless bit fields say
    // otherwise; 16-bit pixels with an alpha field widen to 32 bits with it.
    const bool HasAlphaByte = Colours.PixelFormat() == pf32bit &&
                              (Dib.Compression == TDibCompression::None || Dib.Masks[3] != 0);
    if (HasAlphaByte && AnyAlpha(Colours))
        return StripsWithOpacity(
            Colours,
            [&](int Y, std::uint8_t* Row) {
                const std::uint8_t* Stored = Colours.ScanLine(Y);
                for (int X = 0; X < W; ++X)
                    Row[4 * X + 3] = Stored[4 * X + 3];
            },
            Take, Wanted);
    const TBitmap Mask = DecodeDibMask(Dib, Bits, Subject);
    StripsWithOpacity(
        Colours,
        [&](int Y, std::uint8_t* Row) {
            const std::uint8_t* M = Mask.ScanLine(Y);
            for (int X = 0; X < W; ++X)
                Row[4 * X + 3] = (M[X >> 3] >> (7 - (X & 7)) & 1) ? 0 : 255;
        },
        Take, Wanted);
}

// A picture drawn as a bitmap is: opaque.
void OpaqueStrips(const TBitmap& B, const TPngStrip& Take, TRowSpan Wanted) {
    const int W = B.Width();
    StripsWithOpacity(
        B,
        [W](int, std::uint8_t* Row) {
            for (int X = 0; X < W; ++X)
                Row[4 * X + 3] = 255;
        },
        Take, Wanted);
}

} // namespace

TIcoInfo ReadIcoInfo(std::span<const std::uint8_t> Data, const std::string& Name) {
    const std::string Subject = SubjectOf(Name);
    TIcoInfo Info;
    if (StartsWithPng(Data)) {
        Info.Kind = TIcoFileKind::Png;
        TIcoImage Image = ReadPngHeader(Data, Subject, "the file");
        Image.Size = Data.size();
        Info.Images.push_back(Image);
        return Info;
    }
    if (Data.size() >= 2 && Data[0] == 'B' && Data[1] == 'M') {
        Info.Kind = TIcoFileKind::Bitmap;
        const TBmpParts Bmp = SplitBmp(Data, Subject);
        const TDibInfo Dib = ReadDibInfo(Bmp.Info, Subject);
        TIcoImage Image;
        Image.Width = Dib.Width;
        Image.Height = Dib.Height;
        Image.BitCount = Dib.BitCount;
        Image.Size = Data.size();
        Info.Images.push_back(Image);
        return Info;
    }
    Info.Images = ReadDirectory(Data, Subject);
    const std::size_t Count = Info.Images.size();
    for (std::size_t I = 0; I < Count; ++I) {
        TIcoImage& Image = Info.Images[I];
        const TIcoImage Header =
            ReadImageHeader(Data.subspan(Image.Offset, Image.Size), Subject, ImageName(I, Count));
        Image.Kind = Header.Kind;
        Image.Width = Header.Width;
        Image.Height = Header.Height;
        Image.BitCount = Header.BitCount;
    }
    Info.Shown = ShownIndex(Info.Images);
    return Info;
}

TIcoInfo ReadIcoFileInfo(const std::string& FileName) {
    TFileBytes Bytes = ReadFileBuffer(FileName);
    return ReadIcoInfo(Bytes.Span(), FileName);
}

void DecodeIcoStrips(std::span<const std::uint8_t> Data, const TIcoInfo& Info,
                     const std::string& Name, const TPngStrip& Take, TRowSpan Wanted) {
    const std::string Subject = SubjectOf(Name);
    const TIcoImage& Image = Info.ShownImage();
    const auto Bytes = Data.subspan(Image.Offset, Image.Size);
    switch (Info.Kind) {
    case TIcoFileKind::Png:
        return DecodePng(Bytes, Subject, "the file", Take, Wanted);
    case TIcoFileKind::Bitmap: {
        const TBmpParts Bmp = SplitBmp(Bytes, Subject);
        return OpaqueStrips(DecodeDib(Bmp.Info, Bmp.Bits, Subject), Take, Wanted);
    }
    case TIcoFileKind::Icon:
        break;
    }
    if (Image.Kind == TIcoImageKind::Png)
        return DecodePng(Bytes, Subject, ImageName(Info.Shown, Info.Images.size()), Take, Wanted);
    DecodeDibImage(Bytes, Subject, Take, Wanted);
}

TBitmap DecodeIcoImage(std::span<const std::uint8_t> Data, const TIcoInfo& Info,
                       const std::string& Name) {
    const TIcoImage& Shown = Info.ShownImage();
    TBitmap Image;
    DecodeIcoStrips(Data, Info, Name, [&](int Top, const TBitmap& Strip) {
        if (Top == 0 && Strip.Height() == Shown.Height) {
            Image = Strip;
            return;
        }
        if (Top == 0) Image = TBitmap(Shown.Width, Shown.Height, pf32bit, TUninitialized{});
        const std::size_t Bytes = std::size_t(Shown.Width) * 4;
        for (int Y = 0; Y < Strip.Height(); ++Y)
            std::memcpy(Image.ScanLine(Top + Y), Strip.ScanLine(Y), Bytes);
    });
    return Image;
}

TIcoPicture DecodeIco(std::span<const std::uint8_t> Data, const std::string& Name) {
    TIcoPicture Picture;
    Picture.Info = ReadIcoInfo(Data, Name);
    Picture.Image = DecodeIcoImage(Data, Picture.Info, Name);
    return Picture;
}

} // namespace mirel
