// Pixel-format conversion.
//
// 1. The target's palette is chosen: a palette source whose palette fits keeps it; otherwise
//    the distinct colours are counted (stopping once there are too many) and, when they fit,
//    become the palette in order of first appearance; otherwise the format's fixed palette.
// 2. Each row is unpacked to 32-bit pixels and packed into the target, by kernels chosen
//    once per picture; 24 <-> 32 bits and palette-to-palette copies take direct paths.
// Channels narrowed to 5 or 6 bits are truncated; widened ones repeat their high bits.
#include "platform/raster/PixelConvert.h"

#include "platform/base/Exceptions.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace mirel {
namespace {

// The 6 x 6 x 6 colour cube takes 216 entries, so 40 greys fill the 256 that an 8-bit index can
// reach.
constexpr int HalftoneGreys = 40;

// The order is relied on by THalftoneMap: the cube comes first with blue running fastest, so a
// colour sits at R * 36 + G * 6 + B, and the greys start at 216.
std::vector<TPaletteEntry> HalftoneEntries() {
    std::vector<TPaletteEntry> E;
    E.reserve(256);
    for (int R = 0; R < 6; ++R)
        for (int G = 0; G < 6; ++G)
            for (int B = 0; B < 6; ++B)
                E.push_back({std::uint8_t(R * 51), std::uint8_t(G * 51), std::uint8_t(B * 51), 0});
    // Black and white are left out because the cube has them; the greys run from 6 (I = 1) to 249
    // (I = 40).
    for (int I = 1; I <= HalftoneGreys; ++I) {
        auto V = std::uint8_t((I * 255 * 2 + 41) / 82); // I * 255 / 41 rounded
        E.push_back({V, V, V, 0});
    }
    return E;
}

std::vector<TPaletteEntry> VgaEntries() {
    static const std::uint8_t C[16][3] = {
        {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},  {0, 0, 128}, {128, 0, 128},
        {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},    {0, 255, 0}, {255, 255, 0},
        {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
    std::vector<TPaletteEntry> E;
    for (auto& Rgb : C)
        E.push_back({Rgb[0], Rgb[1], Rgb[2], 0});
    return E;
}

// 2, 16 or 256 entries for 1, 4 or 8 bits; meant for palette formats only, since the shift would
// overflow an int at 32 bits.
int Capacity(TPixelFormat Format) {
    return 1 << BitsPerPixel(Format);
}

// peFlags is dropped and the top byte left zero, so entries differing only in flags give the same
// value.
std::uint32_t EntryRgb(const TPaletteEntry& E) {
    return (std::uint32_t(E.peRed) << 16) | (std::uint32_t(E.peGreen) << 8) | E.peBlue;
}

// Squared distance over the three channels, ignoring the top byte. The largest result is 3 * 255 *
// 255 = 195075, well within an int.
int Distance(std::uint32_t A, std::uint32_t B) {
    int Dr = int((A >> 16) & 0xFF) - int((B >> 16) & 0xFF);
    int Dg = int((A >> 8) & 0xFF) - int((B >> 8) & 0xFF);
    int Db = int(A & 0xFF) - int(B & 0xFF);
    return Dr * Dr + Dg * Dg + Db * Db;
}

// Nearest halftone entry without searching: the cube is a grid (round each channel), and
// the nearest grey is the one nearest the mean of the channels.
class THalftoneMap {
public:
    THalftoneMap() {
        auto E = HalftoneEntries();
        // Rounds to the nearest multiple of 51: 25 gives step 0, 26 gives step 1.
        for (int V = 0; V < 256; ++V)
            FCubeStep[V] = std::uint8_t((V + 25) / 51);
        // Indexed by the sum of the channels, at most 3 * 255 = 765. Comparing 3 * G with the sum
        // finds the grey nearest the mean without dividing; on a tie the darker grey stays, so sum
        // 27, halfway between 18 and 36, gives grey 6.
        for (int Sum = 0; Sum <= 765; ++Sum) {
            int Best = 0;
            long BestD = -1;
            for (int I = 0; I < HalftoneGreys; ++I) {
                long G = E[216 + I].peRed;
                long D = (3 * G - Sum) * (3 * G - Sum);
                if (BestD < 0 || D < BestD) {
                    BestD = D;
                    Best = I;
                }
            }
            FGreyOfSum[Sum] = std::uint8_t(Best);
        }
        for (int I = 0; I < HalftoneGreys; ++I)
            FGreyValue[I] = E[216 + I].peRed;
    }

    // Takes the best cube entry and the best grey and returns the closer one, the cube winning
    // ties. For (100, 100, 100) the cube offers 102 on each channel, distance 12, while grey 100
    // is exact, so the result is 216 + 15 = 231.
    std::uint8_t Map(std::uint32_t Rgb) const {
        int R = int(Rgb >> 16) & 0xFF, G = int(Rgb >> 8) & 0xFF, B = int(Rgb) & 0xFF;
        int Cr = FCubeStep[R], Cg = FCubeStep[G], Cb = FCubeStep[B];
        int Dc = Sq(R - Cr * 51) + Sq(G - Cg * 51) + Sq(B - Cb * 51);
        int Gi = FGreyOfSum[R + G + B];
        int Gv = FGreyValue[Gi];
        int Dg = Sq(R - Gv) + Sq(G - Gv) + Sq(B - Gv);
        return Dg < Dc ? std::uint8_t(216 + Gi) : std::uint8_t(Cr * 36 + Cg * 6 + Cb);
    }

private:
    static int Sq(int V) { return V * V; }
    std::array<std::uint8_t, 256> FCubeStep{};
    std::array<std::uint8_t, 766> FGreyOfSum{};
    std::array<int, HalftoneGreys> FGreyValue{};
};

// Built on the first call and shared afterwards; the language makes the initialization of a local
// static thread-safe.
const THalftoneMap& HalftoneMap() {
    static const THalftoneMap Map;
    return Map;
}

// Colour -> index for a handful of colours: open addressing, no allocation per pixel.
class TColorTable {
public:
    // Limit may be at most 256, because indices are kept in bytes. That also leaves most of the
    // 1024 slots free, so the probing in Find comes to an empty slot and ends.
    explicit TColorTable(int Limit) : FLimit(Limit) {
        FKeys.assign(1024, Empty);
        FValues.assign(1024, 0);
    }
    // The colour's index, adding it when new; -1 once more than Limit colours were seen.
    int Find(std::uint32_t Rgb) {
        // The product wraps at 32 bits and its top ten bits pick a slot from 0 to 1023; colour 1,
        // for example, starts at slot 632.
        std::size_t H = (Rgb * 2654435761u) >> 22;
        while (true) {
            if (FKeys[H] == Rgb) return FValues[H];
            if (FKeys[H] == Empty) {
                // Tested only after the lookup has failed, so colours already in the table are
                // still found when it is full.
                if (int(FColors.size()) >= FLimit) return -1;
                FKeys[H] = Rgb;
                FValues[H] = std::uint8_t(FColors.size());
                FColors.push_back(Rgb);
                return FValues[H];
            }
            // Steps to the next slot, from 1023 back to 0.
            H = (H + 1) & 1023;
        }
    }
    // A colour's position here is the index Find returned for it, so the list can be turned into a
    // palette as it stands.
    const std::vector<std::uint32_t>& Colors() const { return FColors; }

private:
    // Marks a free slot. Keys must not have this value; a pixel with a zero top byte cannot.
    static constexpr std::uint32_t Empty = 0xFFFFFFFFu;
    int FLimit;
    std::vector<std::uint32_t> FKeys;
    std::vector<std::uint8_t> FValues;
    std::vector<std::uint32_t> FColors;
};

// Row is overwritten, not merged into. Indices too large for the format lose their high bits, so
// callers must pass ones that fit.
void PackIndices(const std::uint8_t* Indices, int Width, TPixelFormat Format, std::uint8_t* Row) {
    switch (Format) {
    case pf8bit:
        std::memcpy(Row, Indices, std::size_t(Width));
        break;
    // The left pixel goes into the high half of the byte: indices 3 and 10 give 0x3A. With an odd
    // width the last low half is zero.
    case pf4bit:
        for (int X = 0; X < Width; X += 2) {
            std::uint8_t Hi = Indices[X] & 0x0F;
            std::uint8_t Lo = X + 1 < Width ? Indices[X + 1] & 0x0F : 0;
            Row[X / 2] = std::uint8_t((Hi << 4) | Lo);
        }
        break;
    case pf1bit:
        // The loop only sets bits, so the row has to be cleared first; this also zeroes the spare
        // bits after the last pixel. A width of 10 takes 2 bytes.
        std::memset(Row, 0, std::size_t(Width + 7) / 8);
        for (int X = 0; X < Width; ++X)
            if (Indices[X] & 1) Row[X / 8] |= std::uint8_t(0x80 >> (X % 8));
        break;
    default:
        break;
    }
}

// The inverse of PackIndices, one byte per pixel. For formats without a palette Out is left as it
// was.
void UnpackIndices(const std::uint8_t* Row, TPixelFormat Format, int Width, std::uint8_t* Out) {
    switch (Format) {
    case pf8bit:
        std::memcpy(Out, Row, std::size_t(Width));
        break;
    case pf4bit:
        for (int X = 0; X < Width; ++X)
            Out[X] = (Row[X / 2] >> (X % 2 ? 0 : 4)) & 0x0F;
        break;
    case pf1bit:
        for (int X = 0; X < Width; ++X)
            Out[X] = (Row[X / 8] >> (7 - X % 8)) & 1;
        break;
    default:
        break;
    }
}

HPALETTE PaletteOfColors(const std::vector<std::uint32_t>& Colors) {
    std::vector<TPaletteEntry> E;
    for (std::uint32_t C : Colors)
        E.push_back({std::uint8_t(C >> 16), std::uint8_t(C >> 8), std::uint8_t(C), 0});
    return HPALETTE(std::move(E));
}

// Target must be a palette format. The result is built in a second bitmap and moved over the
// original only at the end, because the source rows and palette are read throughout.
void ConvertToPalette(TBitmap& Bitmap, TPixelFormat Target) {
    const int W = Bitmap.Width(), H = Bitmap.Height();
    const TPixelFormat Source = Bitmap.PixelFormat();
    const TBitmap& Src = Bitmap;
    std::vector<std::uint8_t> Indices(static_cast<std::size_t>(W));

    // A palette picture whose palette fits keeps palette and indices.
    if (IsPaletteFormat(Source) && Src.Palette().Count() <= Capacity(Target)) {
        // What counts is the number of palette entries, not the source's depth: an 8-bit picture
        // with 10 entries goes to 4 bits unchanged. This relies on the pixels' indices lying
        // within that palette.
        TBitmap Out(W, H, Target, TUninitialized{});
        // Handles are move-only and the source must keep its palette while its rows are read,
        // hence the copy.
        Out.SetPalette(CopyPalette(Src.Palette()));
        for (int Y = 0; Y < H; ++Y) {
            UnpackIndices(Src.ScanLine(Y), Source, W, Indices.data());
            PackIndices(Indices.data(), W, Target, Out.ScanLine(Y));
        }
        Out.SetHandleType(Bitmap.HandleType());
        Bitmap = std::move(Out);
        return;
    }

    std::vector<TPackedPixel> Line(static_cast<std::size_t>(W));
    // A view into the source bitmap's palette, good only until Bitmap is replaced at the end.
    auto SrcPalette = Src.Palette().Entries();

    // Few enough colours: exactly those, in order of first appearance.
    TColorTable Table(Capacity(Target));
    // This first pass only collects colours; one colour beyond the capacity ends both loops. An
    // empty picture fits trivially, with no colours.
    bool Fits = true;
    for (int Y = 0; Y < H && Fits; ++Y) {
        UnpackRow(Src.ScanLine(Y), Source, SrcPalette, W, Line.data());
        for (int X = 0; X < W; ++X)
            if (Table.Find(std::uint32_t(Line[std::size_t(X)])) < 0) {
                Fits = false;
                break;
            }
    }

    TBitmap Out(W, H, Target, TUninitialized{});
    if (Fits) {
        Out.SetPalette(PaletteOfColors(Table.Colors()));
        // Every colour is in the table by now, so Find only looks up here and cannot return -1.
        for (int Y = 0; Y < H; ++Y) {
            UnpackRow(Src.ScanLine(Y), Source, SrcPalette, W, Line.data());
            for (int X = 0; X < W; ++X)
                Indices[std::size_t(X)] =
                    std::uint8_t(Table.Find(std::uint32_t(Line[std::size_t(X)])));
            PackIndices(Indices.data(), W, Target, Out.ScanLine(Y));
        }
    } else {
        // Set before the entries are read back below, since the search has to run on the palette
        // the result will carry.
        Out.SetPalette(DefaultPalette(Target));
        auto Entries = Out.Palette().Entries();
        const THalftoneMap& Halftone = HalftoneMap();
        for (int Y = 0; Y < H; ++Y) {
            UnpackRow(Src.ScanLine(Y), Source, SrcPalette, W, Line.data());
            // The halftone map yields indices into the very entries DefaultPalette gives for 8
            // bits. The smaller palettes have no such map and are searched pixel by pixel, at most
            // 16 entries each.
            if (Target == pf8bit) {
                for (int X = 0; X < W; ++X)
                    Indices[std::size_t(X)] = Halftone.Map(std::uint32_t(Line[std::size_t(X)]));
            } else {
                for (int X = 0; X < W; ++X)
                    Indices[std::size_t(X)] =
                        std::uint8_t(NearestPaletteIndex(Entries, Line[std::size_t(X)]));
            }
            PackIndices(Indices.data(), W, Target, Out.ScanLine(Y));
        }
    }
    // Has to be read from the old bitmap before the move replaces it.
    Out.SetHandleType(Bitmap.HandleType());
    Bitmap = std::move(Out);
}

} // namespace

// Formats without a palette get a null handle. The 8-bit order must stay that of HalftoneEntries,
// because converted pixels are numbered by THalftoneMap.
HPALETTE DefaultPalette(TPixelFormat Format) {
    switch (Format) {
    case pf1bit:
        return HPALETTE({{0, 0, 0, 0}, {255, 255, 255, 0}});
    case pf4bit:
        return HPALETTE(VgaEntries());
    case pf8bit:
        return HPALETTE(HalftoneEntries());
    default:
        return {};
    }
}

// Lengthens an 8-bit palette with black until the highest index in use has an entry: with 16
// entries and a highest index of 20, five are added. UnpackRow already reads indices beyond the
// palette as black, so those pixels keep their colour.
void CoverPaletteIndices(TBitmap& Bitmap) {
    // With zero width max_element would return the end of an empty range, which must not be
    // dereferenced.
    if (Bitmap.PixelFormat() != pf8bit || Bitmap.Width() == 0) return;
    std::uint8_t Highest = 0;
    // Stops early at 255, as no byte can be higher.
    for (int Y = 0; Y < Bitmap.Height() && Highest < 255; ++Y) {
        const std::uint8_t* Row = Bitmap.ScanLine(Y);
        Highest = std::max(Highest, *std::max_element(Row, Row + Bitmap.Width()));
    }
    const std::span<const TPaletteEntry> Old = Bitmap.Palette().Entries();
    if (std::size_t(Highest) < Old.size()) return;
    // Old is a view into the bitmap's own palette, so the entries are copied out before SetPalette
    // replaces it.
    std::vector<TPaletteEntry> Entries(Old.begin(), Old.end());
    Entries.resize(std::size_t(Highest) + 1, TPaletteEntry{0, 0, 0, 0});
    Bitmap.SetPalette(HPALETTE(std::move(Entries)));
}

// Gives the byte that fills a row with white, or with the palette's nearest colour to it. Without
// a palette, index 0 is used.
std::uint8_t WhiteByte(TPixelFormat Format, const HPALETTE& Palette) {
    if (!IsPaletteFormat(Format)) return 0xFF;
    int I = Palette ? NearestPaletteIndex(Palette.Entries(), PackedRgb(255, 255, 255)) : 0;
    switch (Format) {
    case pf1bit:
        return I & 1 ? 0xFF : 0x00;
    case pf4bit:
        // Multiplying by 0x11 puts the index in both halves of the byte: 7 gives 0x77.
        return std::uint8_t((I & 0x0F) * 0x11);
    default:
        return std::uint8_t(I);
    }
}

// Of equally near entries the lowest index wins. An empty palette also gives 0, so the result is
// not proof that the entry exists.
int NearestPaletteIndex(std::span<const TPaletteEntry> Palette, TPackedPixel Pixel) {
    const auto Rgb = std::uint32_t(Pixel);
    // The starting distance is above the largest possible one, 195075, so the first entry is
    // always taken.
    int Best = 0, BestD = 1 << 30;
    for (std::size_t I = 0; I < Palette.size(); ++I) {
        int D = Distance(EntryRgb(Palette[I]), Rgb);
        if (D < BestD) {
            BestD = D;
            Best = int(I);
            if (D == 0) break;
        }
    }
    return Best;
}

void UnpackRow(const std::uint8_t* Row, TPixelFormat Format, std::span<const TPaletteEntry> Palette,
               int Width, TPackedPixel* Out) {
    // An index past the end of the palette reads as black instead of reaching outside the span.
    auto Lookup = [&](unsigned I) {
        return TPackedPixel(I < Palette.size() ? EntryRgb(Palette[I]) : 0);
    };
    switch (Format) {
    case pf1bit:
        for (int X = 0; X < Width; ++X)
            Out[X] = Lookup((Row[X / 8] >> (7 - X % 8)) & 1);
        break;
    case pf4bit:
        for (int X = 0; X < Width; ++X)
            Out[X] = Lookup((Row[X / 2] >> (X % 2 ? 0 : 4)) & 0x0F);
        break;
    case pf8bit:
        for (int X = 0; X < Width; ++X)
            Out[X] = Lookup(Row[X]);
        break;
    case pf15bit:
        for (int X = 0; X < Width; ++X) {
            // Assembled from bytes, low byte first, so the result does not depend on the machine's
            // byte order or the row's alignment.
            unsigned V = unsigned(Row[2 * X]) | (unsigned(Row[2 * X + 1]) << 8);
            unsigned R = (V >> 10) & 31, G = (V >> 5) & 31, B = V & 31;
            // Repeating the high bits makes the ends meet: 31 becomes 248 + 7 = 255 and 0 stays 0,
            // where a plain shift would stop at 248.
            Out[X] = TPackedPixel((((R << 3) | (R >> 2)) << 16) | (((G << 3) | (G >> 2)) << 8) |
                                  ((B << 3) | (B >> 2)));
        }
        break;
    case pf16bit:
        for (int X = 0; X < Width; ++X) {
            unsigned V = unsigned(Row[2 * X]) | (unsigned(Row[2 * X + 1]) << 8);
            // Green has six bits here, so it is widened by two: 63 becomes 252 + 3 = 255.
            unsigned R = (V >> 11) & 31, G = (V >> 5) & 63, B = V & 31;
            Out[X] = TPackedPixel((((R << 3) | (R >> 2)) << 16) | (((G << 2) | (G >> 4)) << 8) |
                                  ((B << 3) | (B >> 2)));
        }
        break;
    // Bytes lie in the order blue, green, red; pfDevice rows are read as 24-bit ones.
    case pf24bit:
    case pfDevice:
        for (int X = 0; X < Width; ++X)
            Out[X] = PackedRgb(Row[3 * X + 2], Row[3 * X + 1], Row[3 * X]);
        break;
    // The fourth byte of each pixel is ignored.
    case pf32bit:
        for (int X = 0; X < Width; ++X)
            Out[X] = PackedRgb(Row[4 * X + 2], Row[4 * X + 1], Row[4 * X]);
        break;
    // The layout is unknown, so the row comes out as zero pixels rather than leaving Out unset.
    case pfCustom:
        std::fill_n(Out, Width, TPackedPixel{});
        break;
    }
}

// Writes direct-colour rows only. Palette formats end in the assertion, as they need indices
// chosen first and go through PackIndices.
void PackRow(const TPackedPixel* In, int Width, TPixelFormat Format, std::uint8_t* Row) {
    switch (Format) {
    case pf15bit:
        for (int X = 0; X < Width; ++X) {
            const auto C = std::uint32_t(In[X]);
            // Each shift drops a channel's low three bits: red 200 becomes 25, which UnpackRow
            // widens to 206. A value that came from five bits returns to the same five bits.
            unsigned V = (((C >> 19) & 31) << 10) | (((C >> 11) & 31) << 5) | ((C >> 3) & 31);
            Row[2 * X] = std::uint8_t(V);
            Row[2 * X + 1] = std::uint8_t(V >> 8);
        }
        break;
    case pf16bit:
        for (int X = 0; X < Width; ++X) {
            const auto C = std::uint32_t(In[X]);
            // Green keeps six bits, hence the shift by 10 instead of 11; pure green packs to
            // 0x07E0.
            unsigned V = (((C >> 19) & 31) << 11) | (((C >> 10) & 63) << 5) | ((C >> 3) & 31);
            Row[2 * X] = std::uint8_t(V);
            Row[2 * X + 1] = std::uint8_t(V >> 8);
        }
        break;
    case pf24bit:
    case pfDevice:
        for (int X = 0; X < Width; ++X) {
            Row[3 * X] = BlueOf(In[X]);
            Row[3 * X + 1] = GreenOf(In[X]);
            Row[3 * X + 2] = RedOf(In[X]);
        }
        break;
    case pf32bit:
        for (int X = 0; X < Width; ++X) {
            Row[4 * X] = BlueOf(In[X]);
            Row[4 * X + 1] = GreenOf(In[X]);
            Row[4 * X + 2] = RedOf(In[X]);
            // Written explicitly because ConvertPixelFormat hands in rows of an uninitialized
            // bitmap.
            Row[4 * X + 3] = 0;
        }
        break;
    default:
        Assert(false, "Graphics");
    }
}

// Replaces the bitmap's contents, so spans and row pointers taken from it earlier must not be used
// afterwards. When the format already matches, nothing is touched, the palette included.
void ConvertPixelFormat(TBitmap& Bitmap, TPixelFormat Target) {
    // These two can be a source but not a target.
    Assert(Target != pfDevice && Target != pfCustom, "Graphics");
    const TPixelFormat Source = Bitmap.PixelFormat();
    if (Source == Target) return;
    if (IsPaletteFormat(Target)) {
        ConvertToPalette(Bitmap, Target);
        return;
    }
    const int W = Bitmap.Width(), H = Bitmap.Height();
    const TBitmap& Src = Bitmap;
    TBitmap Out(W, H, Target, TUninitialized{});
    // Both formats store blue, green, red in that order, so bytes are copied without going through
    // packed pixels.
    if (Source == pf24bit && Target == pf32bit) {
        for (int Y = 0; Y < H; ++Y) {
            const std::uint8_t* S = Src.ScanLine(Y);
            std::uint8_t* D = Out.ScanLine(Y);
            for (int X = 0; X < W; ++X, S += 3, D += 4) {
                D[0] = S[0];
                D[1] = S[1];
                D[2] = S[2];
                D[3] = 0;
            }
        }
    } else if (Source == pf32bit && Target == pf24bit) {
        for (int Y = 0; Y < H; ++Y) {
            const std::uint8_t* S = Src.ScanLine(Y);
            std::uint8_t* D = Out.ScanLine(Y);
            for (int X = 0; X < W; ++X, S += 4, D += 3) {
                D[0] = S[0];
                D[1] = S[1];
                D[2] = S[2];
            }
        }
    } else {
        // One row of packed pixels is reused for the whole picture, which keeps the extra memory
        // to a single line.
        std::vector<TPackedPixel> Line(static_cast<std::size_t>(W));
        auto Palette = Src.Palette().Entries();
        for (int Y = 0; Y < H; ++Y) {
            UnpackRow(Src.ScanLine(Y), Source, Palette, W, Line.data());
            PackRow(Line.data(), W, Target, Out.ScanLine(Y));
        }
    }
    Out.SetHandleType(Bitmap.HandleType());
    Bitmap = std::move(Out);
}

} // namespace mirel

namespace mirel {

// Out needs three bytes per pixel and receives red first, the reverse of the stored order. Wide is
// scratch space for one row of packed pixels, unused when the bitmap is 24-bit.
void RowToRgb(const TBitmap& Bitmap, int Y, std::uint8_t* Out, TPackedPixel* Wide) {
    const int W = Bitmap.Width();
    const std::uint8_t* S = Bitmap.ScanLine(Y);
    if (Bitmap.PixelFormat() == pf24bit) {
        for (int X = 0; X < W; ++X, S += 3, Out += 3) {
            Out[0] = S[2];
            Out[1] = S[1];
            Out[2] = S[0];
        }
        return;
    }
    UnpackRow(S, Bitmap.PixelFormat(), Bitmap.Palette().Entries(), W, Wide);
    for (int X = 0; X < W; ++X, Out += 3) {
        Out[0] = RedOf(Wide[X]);
        Out[1] = GreenOf(Wide[X]);
        Out[2] = BlueOf(Wide[X]);
    }
}

} // namespace mirel
