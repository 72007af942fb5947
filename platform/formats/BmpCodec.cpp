// BMP files.
//
// Reading:
// 1. The 14-byte file header: "BM" and bfOffBits, which must lie inside the file. bfSize
//    and the reserved fields are ignored: writers get them wrong and nothing needs them.
// 2. The DIB (DibReader.h): its header, masks and palette lie between the file header and
//    bfOffBits, its pixels from bfOffBits on.
// Writing: BITMAPFILEHEADER; a 40-byte BITMAPINFOHEADER for a bottom-up picture; for
// palette formats the bitmap's palette (at most 2^bits entries, biClrUsed its length); for
// pf16bit the 5-6-5 masks of BI_BITFIELDS (pf15bit is plain 16-bit BI_RGB); then the rows,
// bottom row first, padded with zeros to 4 bytes. 72 dpi is written as 2835 pixels a metre.
#include "platform/formats/BmpCodec.h"

#include "platform/base/ByteReader.h"
#include "platform/base/Exceptions.h"
#include "platform/base/FileIO.h"
#include "platform/formats/DibFormat.h"
#include "platform/formats/DibReader.h"
#include "platform/raster/PixelConvert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mirel {
namespace {

void Put16(std::uint8_t*& At, std::uint32_t V) {
    At[0] = std::uint8_t(V);
    At[1] = std::uint8_t(V >> 8);
    At += 2;
}

void Put32(std::uint8_t*& At, std::uint32_t V) {
    for (int I = 0; I < 4; ++I)
        *At++ = std::uint8_t(V >> (8 * I));
}

struct TBmpLayout {
    int Bits = 0;
    std::vector<TPaletteEntry> Palette;
    bool Masks565 = false;
    std::size_t Stride = 0;
    std::size_t OffBits = 0;
    std::size_t FileSize = 0;
};

// Where names the target in messages (empty for EncodeBmp).
TBmpLayout LayoutOf(const TBitmap& B, const std::string& Where) {
    if (B.Width() == 0 || B.Height() == 0)
        throw EInvalidGraphic("Cannot save an empty bitmap" + Where);
    const TPixelFormat Format = B.PixelFormat() == pfDevice ? pf24bit : B.PixelFormat();
    if (Format == pfCustom)
        throw EInvalidGraphic("Cannot save a bitmap of a custom pixel format" + Where);
    TBmpLayout L;
    L.Bits = BitsPerPixel(Format);
    if (IsPaletteFormat(Format)) {
        auto Entries = B.Palette().Entries();
        const std::size_t Kept = std::min<std::size_t>(Entries.size(), std::size_t(1) << L.Bits);
        L.Palette.assign(Entries.begin(), Entries.begin() + std::ptrdiff_t(Kept));
        // Indices past a palette's end show black; one black entry keeps that picture.
        if (L.Palette.empty()) L.Palette.push_back({0, 0, 0, 0});
    }
    L.Masks565 = Format == pf16bit;
    L.Stride = RowStride(B.Width(), Format);
    L.OffBits =
        BmpFileHeaderSize + DibInfoHeaderSize + (L.Masks565 ? 12 : 0) + 4 * L.Palette.size();
    L.FileSize = L.OffBits + L.Stride * std::size_t(B.Height());
    if (L.FileSize > 0xFFFFFFFFu) throw EInvalidGraphic("The bitmap is too large to save" + Where);
    return L;
}

// Hands the file to Sink in pieces: the headers and palette, then one row at a time, so that
// a file is written without a second copy of the picture.
template <typename TSink> void EmitBmp(const TBitmap& B, const TBmpLayout& L, TSink&& Sink) {
    std::vector<std::uint8_t> Head(L.OffBits);
    std::uint8_t* At = Head.data();
    *At++ = 'B';
    *At++ = 'M';
    Put32(At, std::uint32_t(L.FileSize));
    Put32(At, 0);
    Put32(At, std::uint32_t(L.OffBits));
    Put32(At, DibInfoHeaderSize);
    Put32(At, std::uint32_t(B.Width()));
    Put32(At, std::uint32_t(B.Height()));
    Put16(At, 1);
    Put16(At, std::uint32_t(L.Bits));
    Put32(At, L.Masks565 ? BiBitFields : BiRgb);
    Put32(At, std::uint32_t(L.Stride * std::size_t(B.Height())));
    // The picture's own resolution, else 72 dpi.
    const TPictureMeta& Meta = B.Meta();
    auto PerMetre = [&](double PerInch) {
        return Meta.HasResolution()
                   ? std::uint32_t(std::clamp(std::lround(PerInch / 0.0254), 1L, 0x7FFFFFFFL))
                   : PixelsPerMetreAt72Dpi;
    };
    Put32(At, PerMetre(Meta.XPerInch));
    Put32(At, PerMetre(Meta.YPerInch));
    Put32(At, std::uint32_t(L.Palette.size()));
    Put32(At, 0);
    if (L.Masks565) {
        for (std::uint32_t M : Mask565)
            Put32(At, M);
    }
    for (const TPaletteEntry& E : L.Palette) {
        *At++ = E.peBlue;
        *At++ = E.peGreen;
        *At++ = E.peRed;
        *At++ = 0;
    }
    Sink(std::span<const std::uint8_t>(Head));
    const std::size_t Bytes = (std::size_t(B.Width()) * unsigned(L.Bits) + 7) / 8;
    const unsigned TailBits = unsigned(std::size_t(B.Width()) * unsigned(L.Bits) % 8);
    const auto TailMask = std::uint8_t(0xFF00 >> TailBits);
    std::vector<std::uint8_t> Row(L.Stride, 0);
    for (int Y = B.Height() - 1; Y >= 0; --Y) {
        std::memcpy(Row.data(), B.ScanLine(Y), Bytes);
        if (TailBits != 0) Row[Bytes - 1] &= TailMask;
        Sink(std::span<const std::uint8_t>(Row));
    }
}

std::string SubjectOf(const std::string& Name) {
    return "Bitmap file \"" + Name + "\"";
}

// Stage 1: the file header at the start of Head, in a file of FileSize bytes; bfOffBits.
std::uint32_t ReadFileHeader(std::span<const std::uint8_t> Head, std::uint64_t FileSize,
                             const std::string& Subject) {
    TByteReader R(Head, Subject, "the file header");
    if (Head.size() >= 2 && (Head[0] != 'B' || Head[1] != 'M'))
        R.Fail("it does not start with \"BM\"");
    R.Skip(10);
    const std::uint32_t OffBits = R.U32();
    if (OffBits > FileSize)
        R.Fail("bfOffBits " + std::to_string(OffBits) + " points past the end of the file (" +
               std::to_string(FileSize) + " bytes)");
    if (OffBits < BmpFileHeaderSize)
        R.Fail("bfOffBits " + std::to_string(OffBits) + " points into the file header");
    return OffBits;
}

} // namespace

TBitmap DecodeBmp(std::span<const std::uint8_t> Data, const std::string& Name) {
    const std::string Subject = SubjectOf(Name);
    const TBmpParts P = SplitBmp(Data, Subject);
    const TDibInfo Dib = ReadDibInfo(P.Info, Subject);
    TBitmap B = DecodeDib(Dib, P.Bits, Subject);
    // The resolution stays with the picture, to be written back.
    if (Dib.XPelsPerMeter > 0 && Dib.YPelsPerMeter > 0) {
        TPictureMeta Meta;
        Meta.XPerInch = Dib.XPelsPerMeter * 0.0254;
        Meta.YPerInch = Dib.YPelsPerMeter * 0.0254;
        B.SetMeta(std::move(Meta));
    }
    return B;
}

TBmpParts SplitBmp(std::span<const std::uint8_t> Data, const std::string& Subject) {
    const std::uint32_t OffBits = ReadFileHeader(Data, Data.size(), Subject);
    return {Data.subspan(BmpFileHeaderSize, OffBits - BmpFileHeaderSize), Data.subspan(OffBits)};
}

TDibInfo ReadBmpInfo(std::span<const std::uint8_t> Data, const std::string& Name) {
    const std::string Subject = SubjectOf(Name);
    const TBmpParts P = SplitBmp(Data, Subject);
    const TDibInfo Dib = ReadDibInfo(P.Info, Subject);
    CheckDibPixelBytes(Dib, P.Bits.size(), Subject);
    return Dib;
}

TDibInfo ReadBmpFileInfo(const std::string& FileName) {
    const std::string Subject = SubjectOf(FileName);
    TInputFile File(FileName);
    CheckPictureFileSize(FileName, File.Size());
    std::vector<std::uint8_t> Head(BmpFileHeaderSize);
    Head.resize(File.Read(Head.data(), Head.size()));
    const std::uint32_t OffBits = ReadFileHeader(Head, File.Size(), Subject);
    // The header, masks and palette: everything before the pixels.
    std::vector<std::uint8_t> Info(OffBits - BmpFileHeaderSize);
    Info.resize(File.Read(Info.data(), Info.size()));
    const TDibInfo Dib = ReadDibInfo(Info, Subject);
    CheckDibPixelBytes(Dib, File.Size() - OffBits, Subject);
    return Dib;
}

TBitmap ReadBmpFile(const std::string& FileName) {
    TFileBytes Bytes = ReadFileBuffer(FileName);
    return DecodeBmp(Bytes.Span(), FileName);
}

std::vector<std::uint8_t> EncodeBmp(const TBitmap& Bitmap) {
    TBmpLayout L = LayoutOf(Bitmap, "");
    std::vector<std::uint8_t> Out;
    Out.reserve(L.FileSize);
    EmitBmp(Bitmap, L, [&](std::span<const std::uint8_t> Part) {
        Out.insert(Out.end(), Part.begin(), Part.end());
    });
    return Out;
}

std::vector<std::uint8_t> EncodePackedDib(const TBitmap& Bitmap, std::size_t& InfoSize) {
    std::vector<std::uint8_t> File = EncodeBmp(Bitmap);
    TByteReader Header(File, "", "");
    Header.Skip(10);
    const std::uint32_t OffBits = Header.U32();
    InfoSize = OffBits - BmpFileHeaderSize;
    File.erase(File.begin(), File.begin() + BmpFileHeaderSize);
    return File;
}

void WriteBmpFile(const TBitmap& Bitmap, const std::string& FileName) {
    TBmpLayout L = LayoutOf(Bitmap, " to \"" + FileName + "\"");
    TAtomicFileWriter Writer(FileName);
    EmitBmp(Bitmap, L, [&](std::span<const std::uint8_t> Part) { Writer.Write(Part); });
    Writer.Commit();
}

} // namespace mirel
