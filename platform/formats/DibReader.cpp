// Reading DIBs.
//
// 1. Header: its size picks the variant. 12 bytes is the OS/2 core header (16-bit sizes,
//    3-byte palette entries); 16 to 64 bytes are Windows' 40-, 52- and 56-byte headers and
//    OS/2 2.x headers of any length, whose missing trailing fields count as 0; 108 and 124
//    are V4 and V5. Width, height, planes, bit count and compression are checked, then the
//    picture size against the bitmap limit, before anything is allocated.
// 2. Masks: inside the header from 52 bytes on, else after it (three for BI_BITFIELDS, four
//    for BI_ALPHABITFIELDS). Each must be one run of bits inside the pixel. When a 40-byte
//    header says BI_BITFIELDS but nothing at all is stored between it and the pixels, the
//    default 5-5-5 or 8-8-8 masks are used: a known writer forgets the table, and the
//    pixels it writes are 5-5-5.
// 3. Palette: biClrUsed entries, or 2^bits when that is 0 (then only as many as are stored
//    before the pixels: OS/2 files are written with short palettes that way). Every entry
//    the header states must be stored; only the first 2^bits are kept.
// 4. Pixels, by a kernel picked once per picture:
//    - 1, 4, 8 and 24 bits, 16 bits 5-5-5 or 5-6-5 and 32 bits B-G-R-A keep their layout
//      and each row is copied (bits past a row's last pixel are cleared);
//    - 2 bits widen to 4 (pf4bit with the same palette);
//    - other masks are scaled into pf24bit, or pf32bit for 32-bit pictures and pictures
//      with alpha (alpha in the 4th byte, else 0). A channel value v of n bits becomes
//      v * 255 / (2^n - 1) rounded half up;
//    - RLE8 and RLE4 decode into rows cleared to palette index 0, which is what pixels
//      left undefined by delta, end-of-line and end-of-bitmap codes show. Runs that cross
//      the row end, moves past the picture, and data that stops before the picture is
//      complete are refused.
#include "platform/formats/DibReader.h"

#include "platform/base/ByteReader.h"
#include "platform/formats/DibFormat.h"
#include "platform/base/Exceptions.h"
#include "platform/raster/PixelConvert.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstring>

namespace mirel {
namespace {

std::string Hex(std::uint32_t Value) {
    char Text[16];
    std::snprintf(Text, sizeof Text, "%08X", unsigned(Value));
    return Text;
}

std::string Str(long long Value) {
    return std::to_string(Value);
}

// Zero or one run of set bits.
bool Contiguous(std::uint32_t Mask) {
    if (Mask == 0) return true;
    std::uint32_t Low = Mask >> std::countr_zero(Mask);
    return (Low & (Low + 1)) == 0;
}

bool SameColourMasks(const std::array<std::uint32_t, 4>& Masks, const std::uint32_t (&Want)[3]) {
    return Masks[0] == Want[0] && Masks[1] == Want[1] && Masks[2] == Want[2];
}

TPixelFormat DecodedFormat(const TDibInfo& Dib) {
    switch (Dib.BitCount) {
    case 1:
        return pf1bit;
    case 2:
    case 4:
        return pf4bit;
    case 8:
        return pf8bit;
    case 16:
        if (Dib.Compression == TDibCompression::None) return pf15bit;
        if (Dib.Masks[3] == 0 && SameColourMasks(Dib.Masks, Mask555)) return pf15bit;
        if (Dib.Masks[3] == 0 && SameColourMasks(Dib.Masks, Mask565)) return pf16bit;
        return Dib.Masks[3] != 0 ? pf32bit : pf24bit;
    case 24:
        return pf24bit;
    default:
        return pf32bit;
    }
}

void CheckMasks(const TDibInfo& Dib, const TByteReader& R) {
    static const char* const Names[4] = {"red", "green", "blue", "alpha"};
    for (int I = 0; I < 4; ++I) {
        std::uint32_t M = Dib.Masks[std::size_t(I)];
        if (Dib.BitCount == 16 && M > 0xFFFF)
            R.Fail(std::string(Names[I]) + " mask " + Hex(M) + " does not fit in 16 bits");
        if (!Contiguous(M))
            R.Fail(std::string(Names[I]) + " mask " + Hex(M) + " is not one run of bits");
    }
    if ((Dib.Masks[0] | Dib.Masks[1] | Dib.Masks[2]) == 0) R.Fail("the colour masks are all 0");
}

// The compression a header states, for the variant it belongs to.
TDibCompression ReadCompression(std::uint32_t Value, bool Os2, int BitCount, const TByteReader& R) {
    TDibCompression C = TDibCompression::None;
    if (Value == BiRgb) {
        C = TDibCompression::None;
    } else if (Value == BiRle8) {
        C = TDibCompression::Rle8;
    } else if (Value == BiRle4) {
        C = TDibCompression::Rle4;
    } else if (Os2 && Value == 3) {
        R.Fail("OS/2 Huffman compression is not supported");
    } else if (Os2 && Value == 4) {
        R.Fail("OS/2 RLE24 compression is not supported");
    } else if (!Os2 && (Value == BiBitFields || Value == BiAlphaBitFields)) {
        C = TDibCompression::BitFields;
    } else if (!Os2 && Value == BiJpeg) {
        R.Fail("embedded JPEG pictures are not supported");
    } else if (!Os2 && Value == BiPng) {
        R.Fail("embedded PNG pictures are not supported");
    } else {
        R.Fail("biCompression " + Str(Value) + " is not supported");
    }
    if (C == TDibCompression::Rle8 && BitCount != 8)
        R.Fail("BI_RLE8 needs 8 bits per pixel, not " + Str(BitCount));
    if (C == TDibCompression::Rle4 && BitCount != 4)
        R.Fail("BI_RLE4 needs 4 bits per pixel, not " + Str(BitCount));
    if (C == TDibCompression::BitFields && BitCount != 16 && BitCount != 32)
        R.Fail("bit fields need 16 or 32 bits per pixel, not " + Str(BitCount));
    return C;
}

// Maps a channel of up to 32 bits to 8, rounding half up; a table for up to 16 bits.
class TChannelScale {
public:
    explicit TChannelScale(std::uint32_t Mask)
        : FMask(Mask), FShift(Mask == 0 ? 0 : std::countr_zero(Mask)),
          FMax(Mask == 0 ? 0 : std::uint64_t(Mask >> FShift)) {
        if (FMax <= 0xFFFF) {
            FTable.resize(std::size_t(FMax) + 1);
            for (std::uint32_t V = 0; V <= FMax; ++V)
                FTable[V] = Scale(V);
        }
    }
    std::uint8_t operator()(std::uint32_t Pixel) const {
        std::uint32_t V = (Pixel & FMask) >> FShift;
        return FTable.empty() ? Scale(V) : FTable[V];
    }

private:
    std::uint8_t Scale(std::uint32_t V) const {
        if (FMax == 0) return 0;
        return std::uint8_t((std::uint64_t(V) * 255 + FMax / 2) / FMax);
    }
    std::uint32_t FMask;
    int FShift;
    std::uint64_t FMax;
    std::vector<std::uint8_t> FTable;
};

template <int SrcBytes, int DstBytes>
void ScaleFieldsRow(const std::uint8_t* Src, std::uint8_t* Dst, int Width,
                    const std::array<TChannelScale, 4>& C) {
    for (int X = 0; X < Width; ++X, Src += SrcBytes, Dst += DstBytes) {
        std::uint32_t P = std::uint32_t(Src[0]) | std::uint32_t(Src[1]) << 8;
        if constexpr (SrcBytes == 4) P |= std::uint32_t(Src[2]) << 16 | std::uint32_t(Src[3]) << 24;
        Dst[0] = C[2](P);
        Dst[1] = C[1](P);
        Dst[2] = C[0](P);
        if constexpr (DstBytes == 4) Dst[3] = C[3](P);
    }
}

void Widen2To4Row(const std::uint8_t* Src, std::uint8_t* Dst, int Width) {
    auto At = [Src](int X) { return (Src[X >> 2] >> (6 - 2 * (X & 3))) & 3; };
    for (int X = 0; X < Width; X += 2)
        Dst[X >> 1] = std::uint8_t(At(X) << 4 | (X + 1 < Width ? At(X + 1) : 0));
}

// Bytes holding a row's pixels, without padding.
std::size_t PixelBytes(int Width, int BitCount) {
    return (std::size_t(Width) * std::size_t(BitCount) + 7) / 8;
}

void CopyRows(const TDibInfo& Dib, const std::uint8_t* Bits, TBitmap& B) {
    const std::size_t Bytes = PixelBytes(Dib.Width, Dib.BitCount);
    const unsigned TailBits = unsigned(std::size_t(Dib.Width) * unsigned(Dib.BitCount) % 8);
    const auto TailMask = std::uint8_t(0xFF00 >> TailBits);
    for (int Y = 0; Y < Dib.Height; ++Y) {
        std::size_t Stored = std::size_t(Dib.TopDown ? Y : Dib.Height - 1 - Y);
        std::uint8_t* Row = B.ScanLine(Y);
        std::memcpy(Row, Bits + Stored * Dib.RowSize, Bytes);
        if (TailBits != 0) Row[Bytes - 1] &= TailMask;
    }
}

template <typename TKernel>
void EachRow(const TDibInfo& Dib, const std::uint8_t* Bits, TBitmap& B, TKernel Kernel) {
    for (int Y = 0; Y < Dib.Height; ++Y) {
        std::size_t Stored = std::size_t(Dib.TopDown ? Y : Dib.Height - 1 - Y);
        Kernel(Bits + Stored * Dib.RowSize, B.ScanLine(Y));
    }
}

bool KeepsLayout(const TDibInfo& Dib) {
    if (Dib.BitCount == 2) return false;
    if (Dib.Compression == TDibCompression::None) return true;
    if (Dib.BitCount == 16) return Dib.Format == pf15bit || Dib.Format == pf16bit;
    return SameColourMasks(Dib.Masks, Mask888) && (Dib.Masks[3] == 0 || Dib.Masks[3] == 0xFF000000);
}

void DecodeRows(const TDibInfo& Dib, std::span<const std::uint8_t> Bits, TBitmap& B) {
    const std::uint8_t* Data = Bits.data();
    const int W = Dib.Width;
    if (KeepsLayout(Dib)) {
        CopyRows(Dib, Data, B);
    } else if (Dib.BitCount == 2) {
        EachRow(Dib, Data, B,
                [W](const std::uint8_t* S, std::uint8_t* D) { Widen2To4Row(S, D, W); });
    } else {
        const std::array<TChannelScale, 4> C = {
            TChannelScale(Dib.Masks[0]), TChannelScale(Dib.Masks[1]), TChannelScale(Dib.Masks[2]),
            TChannelScale(Dib.Masks[3])};
        const bool To32 = Dib.Format == pf32bit;
        if (Dib.BitCount == 16 && To32)
            EachRow(Dib, Data, B, [&](const std::uint8_t* S, std::uint8_t* D) {
                ScaleFieldsRow<2, 4>(S, D, W, C);
            });
        else if (Dib.BitCount == 16)
            EachRow(Dib, Data, B, [&](const std::uint8_t* S, std::uint8_t* D) {
                ScaleFieldsRow<2, 3>(S, D, W, C);
            });
        else
            EachRow(Dib, Data, B, [&](const std::uint8_t* S, std::uint8_t* D) {
                ScaleFieldsRow<4, 4>(S, D, W, C);
            });
    }
}

// RLE8 (Four false) or RLE4 into a bitmap whose rows are cleared to index 0. Rows are stored
// bottom-up; every loop step reads at least two bytes, so the data bounds the work. With
// Check the codes are only followed, B untouched (it may be null): a first pass that refuses
// data which cannot make the picture before the picture is allocated, since a few bytes of
// RLE can claim a picture of any size.
template <bool Four, bool Check>
void DecodeRle(const TDibInfo& Dib, std::span<const std::uint8_t> Bits, TBitmap* B,
               const std::string& Subject) {
    TByteReader R(Bits, Subject, "the RLE data");
    const int W = Dib.Width;
    const int H = Dib.Height;
    int X = 0;
    int Y = 0;
    std::uint8_t* Row = nullptr;
    auto MoveTo = [&](int NewX, int NewY) {
        X = NewX;
        Y = NewY;
        if constexpr (!Check) Row = Y < H ? B->ScanLine(H - 1 - Y) : nullptr;
    };
    MoveTo(0, 0);
    auto Put = [&](int At, unsigned V) {
        if constexpr (Four) {
            std::uint8_t& Byte = Row[At >> 1];
            Byte =
                (At & 1) ? std::uint8_t((Byte & 0xF0) | V) : std::uint8_t((Byte & 0x0F) | V << 4);
        } else {
            Row[At] = std::uint8_t(V);
        }
    };
    auto CheckRun = [&](int Count) {
        if (Y >= H) R.Fail("the RLE data goes on past the last row");
        if (Count > W - X) R.Fail("an RLE run crosses the end of row " + Str(Y));
    };
    for (;;) {
        if (R.AtEnd()) {
            // Writers may leave out the end-of-bitmap code after the last row.
            if (Y >= H || (Y == H - 1 && X == W)) return;
            R.Fail("the RLE data ends before the picture is complete");
        }
        const unsigned Count = R.U8();
        const unsigned Code = R.U8();
        if (Count > 0) {
            CheckRun(int(Count));
            if constexpr (!Check)
                for (unsigned I = 0; I < Count; ++I)
                    Put(X + int(I), Four ? ((I & 1) ? Code & 15 : Code >> 4) : Code);
            X += int(Count);
        } else if (Code == 0) {
            MoveTo(0, std::min(Y + 1, H));
        } else if (Code == 1) {
            return;
        } else if (Code == 2) {
            const int Dx = R.U8();
            const int Dy = R.U8();
            if (Dx > W - X) R.Fail("an RLE delta moves past the end of row " + Str(Y));
            if (Dy > H - Y) R.Fail("an RLE delta moves past the last row");
            MoveTo(X + Dx, Y + Dy);
        } else {
            CheckRun(int(Code));
            const std::size_t Stored = Four ? (Code + 1) / 2 : Code;
            auto Literal = R.Bytes(Stored);
            if constexpr (!Check)
                for (unsigned I = 0; I < Code; ++I)
                    Put(X + int(I),
                        Four ? (Literal[I >> 1] >> ((I & 1) ? 0 : 4)) & 15 : Literal[I]);
            X += int(Code);
            // Literal runs are padded to a 16-bit boundary.
            if ((Stored & 1) != 0 && !R.AtEnd()) R.Skip(1);
        }
    }
}

// What the header says beyond TDibInfo, for the later stages.
struct TDibHeaderFields {
    bool Core = false;
    bool Windows = false;
    std::uint32_t CompressionValue = BiRgb;
    std::uint32_t ClrUsed = 0;
};

// Stage 1: the header; everything that sizes the picture is checked here.
TDibHeaderFields ReadDibHeader(TByteReader& R, TDibInfo& Dib, const std::string& Subject,
                               const TDibOptions& Options) {
    TDibHeaderFields H;
    const std::uint32_t Size = R.U32();
    Dib.HeaderSize = Size;
    H.Core = Size == DibCoreHeaderSize;
    H.Windows = Size == DibInfoHeaderSize || Size == 52 || Size == 56 || Size == DibV4HeaderSize ||
                Size == DibV5HeaderSize;
    if (!H.Core && !H.Windows && (Size < 16 || Size > 64))
        R.Fail("header size " + Str(Size) + " is not supported");

    // The fields after the size; those a short OS/2 2.x header leaves out read as 0.
    std::array<std::uint8_t, 120> Fields{};
    auto Stored = R.Bytes(Size - 4);
    std::copy(Stored.begin(), Stored.end(), Fields.begin());
    TByteReader F(Fields, Subject, "the bitmap header");
    long long Width = 0;
    long long Height = 0;
    unsigned Planes = 0;
    if (H.Core) {
        Width = F.U16();
        Height = F.U16();
        Planes = F.U16();
        Dib.BitCount = F.U16();
    } else {
        Width = F.I32();
        Height = F.I32();
        Planes = F.U16();
        Dib.BitCount = F.U16();
        H.CompressionValue = F.U32();
        F.Skip(4); // biSizeImage: an editor keeps the stored pixels
        Dib.XPelsPerMeter = F.I32();
        Dib.YPelsPerMeter = F.I32();
        H.ClrUsed = F.U32();
        F.Skip(4);
        for (auto& M : Dib.Masks)
            M = F.U32();
    }

    if (Width <= 0) R.Fail("biWidth " + Str(Width) + " is not positive");
    if (Height == 0) R.Fail("biHeight is 0");
    if (Height == INT_MIN) R.Fail("biHeight " + Str(Height) + " is out of range");
    Dib.TopDown = Height < 0;
    Height = Height < 0 ? -Height : Height;
    if (Planes != 1) R.Fail("biPlanes " + Str(Planes) + " is not 1");
    switch (Dib.BitCount) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        break;
    case 64:
        R.Fail("64-bit pixels are not supported");
    default:
        R.Fail("biBitCount " + Str(Dib.BitCount) + " is not supported");
    }
    Dib.Compression = ReadCompression(H.CompressionValue, !H.Core && !H.Windows, Dib.BitCount, R);
    const bool Rle =
        Dib.Compression == TDibCompression::Rle8 || Dib.Compression == TDibCompression::Rle4;
    if (Rle && Dib.TopDown) R.Fail("an RLE-compressed picture cannot be top-down");
    if (Options.IconHeight) {
        Height /= 2;
        if (Height == 0) R.Fail("the icon image has no rows");
    }
    CheckPictureSize(Width, Height, Subject);
    Dib.Width = int(Width);
    Dib.Height = int(Height);
    Dib.RowSize = std::size_t(DibRowSize(unsigned(Dib.Width), unsigned(Dib.BitCount)));
    return H;
}

// Stage 2: the colour masks of BitFields pictures.
void ReadDibMasks(std::span<const std::uint8_t> Info, TByteReader& R, TDibInfo& Dib,
                  const TDibHeaderFields& H, const std::string& Subject) {
    if (Dib.Compression != TDibCompression::BitFields) {
        Dib.Masks = {};
        return;
    }
    if (Dib.HeaderSize < 52) {
        Dib.Masks = {};
        if (R.AtEnd()) {
            const auto& Default = Dib.BitCount == 16 ? Mask555 : Mask888;
            std::copy(std::begin(Default), std::end(Default), Dib.Masks.begin());
        } else {
            TByteReader M(Info.subspan(R.Position()), Subject, "the colour mask table");
            const int Count = H.CompressionValue == BiAlphaBitFields ? 4 : 3;
            for (int I = 0; I < Count; ++I)
                Dib.Masks[std::size_t(I)] = M.U32();
            R.Skip(M.Position());
        }
    } else if (Dib.HeaderSize < 56) {
        Dib.Masks[3] = 0;
    }
    CheckMasks(Dib, R);
}

// Stage 3: the palette; returns the bytes of a direct-colour picture's unused palette.
std::uint64_t ReadDibPalette(TByteReader& R, TDibInfo& Dib, const TDibHeaderFields& H) {
    if (Dib.BitCount > 8) {
        // A palette of a direct-colour picture only suggests colours for old displays.
        return std::uint64_t(H.ClrUsed) * 4;
    }
    const std::size_t EntrySize = H.Core ? 3 : 4;
    const std::uint64_t Capacity = std::uint64_t(1) << Dib.BitCount;
    const std::uint64_t Present = R.Remaining() / EntrySize;
    std::uint64_t Count = H.ClrUsed;
    if (Count == 0) {
        Count = std::min(Capacity, Present);
        if (Count == 0) R.Fail("the palette is missing");
    } else if (Count > Present) {
        R.Fail("biClrUsed " + Str(H.ClrUsed) + " is more than the " + Str((long long)Present) +
               " palette entries stored");
    }
    auto Entries = R.Bytes(std::size_t(Count) * EntrySize);
    const std::size_t Kept = std::size_t(std::min(Count, Capacity));
    Dib.Palette.resize(Kept);
    for (std::size_t I = 0; I < Kept; ++I) {
        const std::uint8_t* E = &Entries[I * EntrySize];
        Dib.Palette[I] = {E[2], E[1], E[0], 0};
    }
    return 0;
}

} // namespace

TDibInfo ReadDibInfo(std::span<const std::uint8_t> Info, const std::string& Subject,
                     const TDibOptions& Options) {
    TByteReader R(Info, Subject, "the bitmap header");
    TDibInfo Dib;
    const TDibHeaderFields H = ReadDibHeader(R, Dib, Subject, Options);
    ReadDibMasks(Info, R, Dib, H, Subject);
    const std::uint64_t UnusedPalette = ReadDibPalette(R, Dib, H);
    Dib.InfoSize = std::size_t(std::min<std::uint64_t>(R.Position() + UnusedPalette, SIZE_MAX));
    Dib.Format = DecodedFormat(Dib);
    return Dib;
}

void CheckDibPixelBytes(const TDibInfo& Dib, std::uint64_t Size, const std::string& Subject) {
    if (Dib.Compression == TDibCompression::Rle8 || Dib.Compression == TDibCompression::Rle4)
        return;
    // The last row's padding may be left out.
    const std::size_t Need =
        Dib.RowSize * std::size_t(Dib.Height - 1) + PixelBytes(Dib.Width, Dib.BitCount);
    if (Size < Need)
        throw EInvalidGraphic(Subject + " is invalid: the pixel data is truncated (" +
                              Str((long long)Size) + " of " + Str((long long)Need) + " bytes)");
}

TBitmap DecodeDib(const TDibInfo& Dib, std::span<const std::uint8_t> Bits,
                  const std::string& Subject) {
    const bool Rle =
        Dib.Compression == TDibCompression::Rle8 || Dib.Compression == TDibCompression::Rle4;
    CheckDibPixelBytes(Dib, Bits.size(), Subject);
    const bool Rle8 = Dib.Compression == TDibCompression::Rle8;
    if (Rle8) DecodeRle<false, true>(Dib, Bits, nullptr, Subject);
    if (Rle && !Rle8) DecodeRle<true, true>(Dib, Bits, nullptr, Subject);
    TBitmap B(Dib.Width, Dib.Height, Dib.Format, TUninitialized{});
    if (IsPaletteFormat(Dib.Format)) B.SetPalette(HPALETTE(Dib.Palette));
    if (!Rle) {
        DecodeRows(Dib, Bits, B);
        return B;
    }
    const std::size_t Bytes = PixelBytes(Dib.Width, Dib.BitCount);
    for (int Y = 0; Y < Dib.Height; ++Y)
        std::memset(B.ScanLine(Y), 0, Bytes);
    if (Rle8)
        DecodeRle<false, false>(Dib, Bits, &B, Subject);
    else
        DecodeRle<true, false>(Dib, Bits, &B, Subject);
    return B;
}

TBitmap DecodeDib(std::span<const std::uint8_t> Info, std::span<const std::uint8_t> Bits,
                  const std::string& Subject, const TDibOptions& Options) {
    return DecodeDib(ReadDibInfo(Info, Subject, Options), Bits, Subject);
}

TBitmap DecodeDibMask(const TDibInfo& Dib, std::span<const std::uint8_t> Bits,
                      const std::string& Subject) {
    if (Dib.Compression == TDibCompression::Rle8 || Dib.Compression == TDibCompression::Rle4)
        throw EInvalidGraphic(Subject + " is invalid: a compressed icon image has no mask");
    TDibInfo Mask;
    Mask.Width = Dib.Width;
    Mask.Height = Dib.Height;
    Mask.TopDown = Dib.TopDown;
    Mask.BitCount = 1;
    Mask.RowSize = std::size_t(DibRowSize(unsigned(Dib.Width), 1));
    const std::size_t Offset = Dib.RowSize * std::size_t(Dib.Height);
    const std::size_t Need = Mask.RowSize * std::size_t(Dib.Height - 1) + PixelBytes(Dib.Width, 1);
    if (Offset > Bits.size() || Bits.size() - Offset < Need)
        throw EInvalidGraphic(Subject + " is invalid: the icon mask is truncated");
    TBitmap B(Dib.Width, Dib.Height, pf1bit, TUninitialized{});
    B.SetPalette(HPALETTE(std::vector<TPaletteEntry>{{0, 0, 0, 0}, {255, 255, 255, 0}}));
    CopyRows(Mask, Bits.data() + Offset, B);
    return B;
}

} // namespace mirel
