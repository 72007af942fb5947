// Bitmaps: copy-on-write, sizes, pixel-format conversion in every direction, palettes.
#include "platform/raster/Bitmap.h"
#include "platform/base/Exceptions.h"
#include "platform/raster/Canvas.h"
#include "platform/raster/PixelConvert.h"
#include "tests/support/Pixels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace mirel;

namespace {

const TPixelFormat AllFormats[] = {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit};

using test::Pixels;

// A 24-bit picture using exactly the given colours, in a pattern.
TBitmap PictureOf(const std::vector<std::uint32_t>& Colors, int W, int H) {
    // The pattern index is (7X + 3Y) modulo the number of colours, so the layout depends on that
    // number. Two colours give a checkerboard, three give vertical stripes (X % 3), and seven give
    // whole rows of one colour, since 7X drops out. A picture must be large enough in the right
    // direction to show each colour.
    TBitmap B(W, H, pf24bit);
    for (int Y = 0; Y < H; ++Y) {
        std::uint8_t* Row = B.ScanLine(Y);
        for (int X = 0; X < W; ++X) {
            std::uint32_t C = Colors[std::size_t(X * 7 + Y * 3) % Colors.size()];
            // Colours are 0x00RRGGBB while a 24-bit pixel is stored blue first, so the low byte
            // goes to the lowest address.
            Row[3 * X] = std::uint8_t(C);
            Row[3 * X + 1] = std::uint8_t(C >> 8);
            Row[3 * X + 2] = std::uint8_t(C >> 16);
        }
    }
    return B;
}

// The generator's sequence is fixed by the standard, so a seed gives the same picture on each run.
// Just the 3 * W colour bytes of a row are filled; the padding after them is left alone.
TBitmap Noise(int W, int H, unsigned Seed) {
    std::mt19937 Rng(Seed);
    TBitmap B(W, H, pf24bit);
    for (int Y = 0; Y < H; ++Y) {
        std::uint8_t* Row = B.ScanLine(Y);
        for (int X = 0; X < 3 * W; ++X)
            Row[X] = std::uint8_t(Rng());
    }
    return B;
}

} // namespace

TEST(Bitmap, NewBitmapIsEmpty24BitWithBitCountZero) {
    TBitmap B;
    EXPECT_EQ(B.Width(), 0);
    EXPECT_EQ(B.Height(), 0);
    // An empty bitmap already has a format but reports 0 bits, so BitCount cannot be worked out
    // from PixelFormat alone.
    EXPECT_EQ(B.PixelFormat(), pf24bit);
    EXPECT_EQ(B.BitCount(), 0);
    EXPECT_TRUE(B.Empty());
}

TEST(Bitmap, CopiesSharePixelsUntilOneIsWritten) {
    TBitmap A = Noise(50, 40, 1);
    TBitmap B;
    B.Assign(A);
    EXPECT_TRUE(B.SharesPixelsWith(A));
    // The const reference selects the reading overload of ScanLine. The same call through B itself
    // counts as a write and would part the two bitmaps.
    const TBitmap& ConstB = B;
    (void)ConstB.ScanLine(3); // reading never copies
    EXPECT_TRUE(B.SharesPixelsWith(A));
    auto Before = Pixels(A);
    // Flipping all the bits of a byte changes it whatever the noise put there, so the later
    // inequality cannot fail by chance.
    B.ScanLine(3)[0] ^= 0xFF;
    EXPECT_FALSE(B.SharesPixelsWith(A));
    EXPECT_EQ(Pixels(A), Before);
    EXPECT_NE(Pixels(B), Before);
}

// Notes are looked up by their C++ type, so this type and TWordNote below are separate kinds that
// do not replace each other.
struct TNumberNote : TBitmap::TPixelNote {
    explicit TNumberNote(int V) : Value(V) {}
    int Value;
};

// A pass over pixels shared with another bitmap writes memory of the bitmap's own (the pass is
// the copy), keeps the row padding and drops the note there only; alone with its pixels a
// bitmap rewrites them in place. Reading, const or not, never writes or copies anything.
TEST(Bitmap, RewritingPixelsCopiesSharedOnesOnceAndDropsTheirNote) {
    // Base is const so that each later ScanLine on it is a read. Being filled inside the lambda,
    // it needs no writable access afterwards.
    const TBitmap Base = [] {
        TBitmap B(5, 3, pf24bit);
        for (int Y = 0; Y < 3; ++Y)
            for (int X = 0; X < 15; ++X)
                B.ScanLine(Y)[X] = std::uint8_t(10 * Y + X);
        return B;
    }();
    Base.SetNote(std::make_shared<const TNumberNote>(7));
    // Five 24-bit pixels take 15 bytes, so byte 15 is the first padding byte of the row. The pass
    // is handed pixel bytes alone, and this one has to arrive in the copy by other means.
    const std::uint8_t Padding = Base.ScanLine(1)[15];
    // The pass reads From and writes To without assuming they differ: they are separate rows when
    // the pixels were shared, and the same rows when the bitmap rewrites in place.
    auto AddThree = [](const std::uint8_t* const* From, std::uint8_t* const* To, int Rows,
                       std::size_t Bytes) {
        for (int Y = 0; Y < Rows; ++Y)
            for (std::size_t I = 0; I < Bytes; ++I)
                To[Y][I] = std::uint8_t(From[Y][I] + 3);
    };

    TBitmap Picture = Base;
    (void)std::as_const(Picture).ScanLines();
    EXPECT_TRUE(Picture.SharesPixelsWith(Base));
    EXPECT_NE(Picture.NoteOf<TNumberNote>(), nullptr);
    Picture.RewritePixels(AddThree);
    EXPECT_FALSE(Picture.SharesPixelsWith(Base));
    for (int Y = 0; Y < 3; ++Y)
        for (int X = 0; X < 15; ++X) {
            ASSERT_EQ(std::as_const(Picture).ScanLine(Y)[X], 10 * Y + X + 3) << X << "," << Y;
            ASSERT_EQ(Base.ScanLine(Y)[X], 10 * Y + X);
        }
    EXPECT_EQ(std::as_const(Picture).ScanLine(1)[15], Padding);
    EXPECT_EQ(Picture.NoteOf<TNumberNote>(), nullptr);
    EXPECT_EQ(Base.NoteOf<TNumberNote>()->Value, 7);

    // Alone with its pixels: in place, and the note goes.
    Picture.SetNote(std::make_shared<const TNumberNote>(1));
    // The address is taken before the second pass. Finding row 0 there afterwards shows that no
    // new memory was used, and also keeps the read through Where valid.
    const std::uint8_t* Where = std::as_const(Picture).ScanLine(0);
    Picture.RewritePixels(AddThree);
    EXPECT_EQ(std::as_const(Picture).ScanLine(0), Where);
    // The first pixel byte began as 0 and has been through two passes: 0 + 3 + 3.
    EXPECT_EQ(Where[0], 6);
    EXPECT_EQ(Picture.NoteOf<TNumberNote>(), nullptr);
    // A write to shared pixels gives the writer new ones without the note.
    TBitmap Noted = Base;
    Noted.ScanLine(0)[0] = 99;
    EXPECT_EQ(Noted.NoteOf<TNumberNote>(), nullptr);
    EXPECT_NE(Base.NoteOf<TNumberNote>(), nullptr);
}

struct TWordNote : TBitmap::TPixelNote {
    explicit TWordNote(std::string W) : Word(std::move(W)) {}
    std::string Word;
};

// Notes of different kinds live side by side, one of each kind; a new palette changes what
// the pixels mean, so the notes go from that bitmap, not from the copies that keep theirs.
TEST(Bitmap, NotesOfEachKindAreKeptUntilThePaletteChanges) {
    // The second number note replaces the first and the null note adds nothing, so two notes
    // remain: the number 2 and the word.
    TBitmap Base(4, 2, pf8bit);
    Base.SetNote(std::make_shared<const TNumberNote>(1));
    Base.SetNote(std::make_shared<const TWordNote>("grey"));
    Base.SetNote(std::make_shared<const TNumberNote>(2));
    Base.SetNote(nullptr);
    ASSERT_EQ(Base.Notes().size(), 2u);
    EXPECT_EQ(Base.NoteOf<TNumberNote>()->Value, 2);
    EXPECT_EQ(Base.NoteOf<TWordNote>()->Word, "grey");

    TBitmap Repainted = Base;
    // The palette belongs to the bitmap and not to the shared pixels, so setting it neither parts
    // the two bitmaps nor touches Base's notes.
    Repainted.SetPalette(CopyPalette(Base.Palette()));
    EXPECT_TRUE(Repainted.SharesPixelsWith(Base));
    EXPECT_TRUE(Repainted.Notes().empty());
    EXPECT_EQ(Base.Notes().size(), 2u);
    // The new palette has the same entries as the old one, yet the notes still go: setting a
    // palette is enough, whether or not the colours differ.
    Base.SetPalette(CopyPalette(Base.Palette()));
    EXPECT_TRUE(Base.Notes().empty());
}

TEST(Bitmap, ScanLineOutOfRangeRaises) {
    TBitmap B(4, 3);
    const TBitmap& C = B;
    // Row 3 is the first one past the end. 1 << 30 times the 12 bytes of a row does not fit in 32
    // bits, so the range must be checked before an address is computed.
    for (int Row : {-1, 3, 1 << 30}) {
        EXPECT_THROW(B.ScanLine(Row), ERangeError);
        EXPECT_THROW(C.ScanLine(Row), ERangeError);
    }
    TBitmap Empty;
    EXPECT_THROW(Empty.ScanLine(0), ERangeError);
}

TEST(Bitmap, SizeLimitAndNegativeSizesAreRefused) {
    TBitmap B;
    EXPECT_THROW(B.SetSize(-1, 5), EInvalidGraphic);
    // 32768 x 8193 is 268,468,224 pixels, one row of 32768 more than 2^28.
    EXPECT_THROW(B.SetSize(1 << 15, (1 << 13) + 1), EOutOfMemory);
    // A single row can be too large as well: 2^29 pixels of 24 bits are far more bits than a
    // 32-bit integer can count.
    EXPECT_THROW(B.SetSize(1 << 29, 1), EOutOfMemory);
    EXPECT_EQ(B.Width(), 0); // a refused size leaves the bitmap as it was
}

TEST(Bitmap, ResizeKeepsTopLeftAndFillsWhite) {
    for (TPixelFormat F : AllFormats) {
        // White is among the colours, so that palette formats have it too.
        TBitmap B = PictureOf({0x000000, 0xFF0000, 0xFFFFFF}, 5, 3);
        B.SetPixelFormat(F);
        // The reference is taken after the conversion, because red has no place in a black and
        // white palette and would otherwise be blamed on the resize.
        auto Old = Pixels(B);
        B.SetSize(9, 4);
        auto New = Pixels(B);
        for (int Y = 0; Y < 4; ++Y)
            for (int X = 0; X < 9; ++X) {
                // The two snapshots have different strides: pixel (4, 2) is element 22 of the new
                // picture and element 14 of the old one.
                std::uint32_t Got = New[std::size_t(Y * 9 + X)];
                if (X < 5 && Y < 3)
                    EXPECT_EQ(Got, Old[std::size_t(Y * 5 + X)]) << "format " << int(F);
                else
                    EXPECT_EQ(Got, 0xFFFFFFu) << "format " << int(F) << " at " << X << "," << Y;
            }
        // Shrinking keeps the left columns. Element 1 lies in the top row of both snapshots, so
        // their different widths do not matter here.
        B.SetWidth(2);
        EXPECT_EQ(Pixels(B)[1], Old[1]);
    }
}

// BitCount is the storage size of a pixel, so 15-bit pixels report 16.
TEST(Bitmap, BitCountFollowsFormat) {
    const std::pair<TPixelFormat, int> Cases[] = {{pf1bit, 1},   {pf4bit, 4},   {pf8bit, 8},
                                                  {pf15bit, 16}, {pf16bit, 16}, {pf24bit, 24},
                                                  {pf32bit, 32}};
    for (auto [F, Bits] : Cases) {
        TBitmap B(3, 2, F);
        EXPECT_EQ(B.BitCount(), Bits);
        B.SetHandleType(bmDIB);
        EXPECT_EQ(B.HandleType(), bmDIB);
    }
}

// Any picture with few enough colours survives a trip through any other format and back.
TEST(Bitmap, ConversionBetweenEveryPairIsLosslessWhenColoursFit) {
    // Colours exact in 5-5-5 and 5-6-5 as well (channels with their low bits repeating the
    // high ones), so the trip through 15 and 16 bits loses nothing either.
    const std::vector<std::uint32_t> Two = {0x000000, 0xFFFFFF};
    for (TPixelFormat From : AllFormats)
        for (TPixelFormat To : AllFormats) {
            // A width of 13 ends in the middle of a byte at 1 and 4 bits per pixel, so partly used
            // bytes are converted too.
            TBitmap B = PictureOf(Two, 13, 5);
            B.SetPixelFormat(From);
            auto Expect = Pixels(B);
            B.SetPixelFormat(To);
            EXPECT_EQ(B.PixelFormat(), To);
            EXPECT_EQ(Pixels(B), Expect) << int(From) << " -> " << int(To);
            B.SetPixelFormat(From);
            EXPECT_EQ(Pixels(B), Expect) << int(From) << " -> " << int(To) << " -> back";
        }
}

TEST(Bitmap, PaletteHoldsExactlyTheColoursWhenTheyFit) {
    const std::vector<std::uint32_t> Seven = {0x102030, 0x405060, 0x708090, 0xA0B0C0,
                                              0xD0E0F0, 0x010203, 0xFEFDFC};
    for (TPixelFormat F : {pf4bit, pf8bit}) {
        // With seven colours the picture's rows are of one colour each, in the order 0, 3, 6, 2,
        // 5, 1, 4, so at least seven rows are needed for the palette to reach 7 entries. There are
        // nine.
        TBitmap B = PictureOf(Seven, 17, 9);
        auto Expect = Pixels(B);
        B.SetPixelFormat(F);
        EXPECT_EQ(B.Palette().Count(), 7);
        EXPECT_EQ(Pixels(B), Expect);
    }
}

TEST(Bitmap, ManyColoursGoToTheFixedPalettesByNearestColour) {
    const std::pair<TPixelFormat, int> Cases[] = {{pf1bit, 2}, {pf4bit, 16}, {pf8bit, 256}};
    // 3072 random 24-bit pixels hold far more than 256 different colours, so none of the three
    // formats can build an exact palette.
    TBitmap Source = Noise(64, 48, 7);
    auto Original = Pixels(Source);
    for (auto [F, Count] : Cases) {
        TBitmap B = Source;
        B.SetPixelFormat(F);
        ASSERT_EQ(B.Palette().Count(), Count);
        auto Entries = B.Palette().Entries();
        auto Got = Pixels(B);
        // A step of 97 samples 32 of the 3072 pixels, at columns that shift from one sample to the
        // next.
        for (std::size_t I = 0; I < Got.size(); I += 97) {
            int Nearest = NearestPaletteIndex(Entries, TPackedPixel(Original[I]));
            const auto& E = Entries[std::size_t(Nearest)];
            std::uint32_t Rgb = (std::uint32_t(E.peRed) << 16) | (E.peGreen << 8) | E.peBlue;
            EXPECT_EQ(Got[I], Rgb) << "format " << int(F) << " pixel " << I;
        }
    }
}

TEST(Bitmap, HalftoneMappingIsTheTrueNearestColour) {
    // The fast halftone mapping against a plain search over the palette.
    HPALETTE Halftone = DefaultPalette(pf8bit);
    TBitmap B = Noise(256, 64, 3);
    auto Original = Pixels(B);
    B.SetPixelFormat(pf8bit);
    auto Entries = B.Palette().Entries();
    // Squared distance over the three channels. Its largest value, 3 * 255 * 255 = 195075, fits
    // easily in an int.
    auto Dist = [](std::uint32_t A, const TPaletteEntry& E) {
        int R = int(A >> 16 & 0xFF) - E.peRed, G = int(A >> 8 & 0xFF) - E.peGreen,
            Bl = int(A & 0xFF) - E.peBlue;
        return R * R + G * G + Bl * Bl;
    };
    for (int Y = 0; Y < B.Height(); ++Y)
        for (int X = 0; X < B.Width(); ++X) {
            std::uint32_t C = Original[std::size_t(Y * B.Width() + X)];
            int Index = B.ScanLine(Y)[X];
            // Distances are compared and not indices, because two entries may be equally near and
            // either one is a correct answer.
            int Best = Dist(C, Entries[std::size_t(NearestPaletteIndex(Entries, TPackedPixel(C)))]);
            EXPECT_EQ(Dist(C, Entries[std::size_t(Index)]), Best);
        }
}

TEST(Bitmap, PaletteIndexPastTheEndReadsBlack) {
    TBitmap B(2, 1, pf8bit);
    // The palette has a single red entry, so index 0 is valid and index 9 points past the end.
    B.SetPalette(HPALETTE({{255, 0, 0, 0}}));
    B.ScanLine(0)[0] = 0;
    B.ScanLine(0)[1] = 9;
    B.SetPixelFormat(pf24bit);
    EXPECT_EQ(Pixels(B), (std::vector<std::uint32_t>{0xFF0000, 0x000000}));
}

TEST(Palette, HandlesCopyAndReadEntries) {
    TLogPalette Log;
    // palNumEntries decides the length, not the vector: the fourth entry is left out.
    Log.palNumEntries = 3;
    Log.palPalEntry = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {99, 99, 99, 0}};
    HPALETTE P = CreatePalette(Log);
    EXPECT_EQ(P.Count(), 3);
    HPALETTE Q = CopyPalette(P);
    TPaletteEntry Out[4] = {};
    // Four entries are asked for from index 1, but just two remain, and the return value says so.
    EXPECT_EQ(GetPaletteEntries(Q, 1, 4, Out), 2u);
    EXPECT_EQ(Out[0], (TPaletteEntry{4, 5, 6, 0}));
    // Asking for no entries, with no buffer, returns the size of the palette.
    EXPECT_EQ(GetPaletteEntries(Q, 0, 0, nullptr), 3u);
    // Five entries are announced and four are stored, which is refused instead of read past the
    // end.
    Log.palNumEntries = 5;
    EXPECT_THROW(CreatePalette(Log), EAssertionFailed);

    TBitmap B(1, 1, pf8bit);
    B.SetPalette(std::move(Q));
    EXPECT_FALSE(Q); // moved into the bitmap
    TBitmap C = B;
    // Unlike pixels, palette entries are not shared between copies: each bitmap has its own array.
    EXPECT_NE(C.Palette().Entries().data(), B.Palette().Entries().data());
}

TEST(Assertion, MessageNamesUnitAndLine) {
    int Line = 0;
    try {
        // This must stay directly above the Assert call, since it predicts that call's line
        // number.
        Line = __LINE__ + 1;
        Assert(false, "Reduce");
        FAIL();
    } catch (const EAssertionFailed& E) {
        EXPECT_EQ(E.Message(), "Assertion failure (Reduce, line " + std::to_string(Line) + ")");
    }
}

TEST(Canvas, DrawsOnEveryPixelFormat) {
    for (TPixelFormat F : AllFormats) {
        TBitmap B(20, 10, F);
        TCanvas& C = B.Canvas();
        C.Brush.Color = clBlack;
        // A new bitmap is white, so the left half is blackened first to make the white line
        // visible. The right half keeps its original white.
        C.FillRect(Rect(0, 0, 10, 10));
        C.Pen.Color = clWhite;
        C.MoveTo(0, 5);
        C.LineTo(10, 5);
        auto P = Pixels(B);
        EXPECT_EQ(P[std::size_t(2 * 20 + 3)], 0x000000u) << int(F);  // filled
        EXPECT_EQ(P[std::size_t(5 * 20 + 9)], 0xFFFFFFu) << int(F);  // line
        EXPECT_EQ(P[std::size_t(5 * 20 + 10)], 0xFFFFFFu) << int(F); // untouched white
        EXPECT_EQ(P[std::size_t(6 * 20 + 9)], 0x000000u) << int(F);  // under the line
        // The pen moves to the end point even though that pixel is not drawn, so a following
        // LineTo starts there.
        EXPECT_EQ(C.PenPos(), (TPoint{10, 5}));
    }
}

TEST(Canvas, LineLeavesOutItsEndPoint) {
    TBitmap B(8, 8);
    TCanvas& C = B.Canvas();
    C.Pen.Color = clRed;
    C.MoveTo(1, 1);
    C.LineTo(6, 1);
    // Element 8 + 5 is pixel (5, 1), the last one drawn; the end point (6, 1) next to it stays
    // white.
    EXPECT_EQ(Pixels(B)[8 + 5], 0xFF0000u);
    EXPECT_EQ(Pixels(B)[8 + 6], 0xFFFFFFu);
}

TEST(Canvas, TextHasWidthAndIsDrawn) {
    TBitmap B(100, 30);
    TCanvas& C = B.Canvas();
    C.Font.SetSize(8);
    // At 96 dots per inch, 8 points are 8 * 96 / 72 = 10.67 pixels, rounded to 11. The negative
    // sign marks a character height, and converting back gives 8.25, rounded to 8.
    EXPECT_EQ(C.Font.Height(), -11);
    EXPECT_EQ(C.Font.Size(), 8);
    int W1 = C.TextWidth("1");
    int W3 = C.TextWidth("255");
    EXPECT_GT(W1, 0);
    EXPECT_GT(W3, 2 * W1);
    C.Font.SetSize(16);
    EXPECT_GT(C.TextWidth("255"), W3);
    C.TextOut(2, 2, "255");
    auto P = Pixels(B);
    std::size_t Dark = 0;
    // Counting pure black pixels avoids depending on the exact glyph shapes.
    for (auto V : P)
        Dark += V == 0;
    EXPECT_GT(Dark, 10u);
}

TEST(Canvas, StretchDrawScalesABitmap) {
    // The new bitmap is white, so clearing the blue byte is all it takes to make the left pixel
    // yellow.
    TBitmap Small(2, 1);
    Small.ScanLine(0)[0] = 0; // left pixel blue 0, green 255, red 255 -> yellow
    Small.ScanLine(0)[3] = 255;
    Small.ScanLine(0)[4] = 0;
    Small.ScanLine(0)[5] = 0; // right pixel blue
    TBitmap Big(8, 4, pf32bit);
    // Both directions are scaled by four, so columns 0 to 3 come from the yellow pixel and columns
    // 4 to 7 from the blue one.
    Big.Canvas().StretchDraw(Rect(0, 0, 8, 4), Small);
    auto P = Pixels(Big);
    EXPECT_EQ(P[0], 0xFFFF00u);
    EXPECT_EQ(P[7], 0x0000FFu);
    EXPECT_EQ(Big.ScanLine(0)[3], 0); // the unused byte stays 0
}
