// Turn and Reverse in every pixel format.
#include "ComponentTestUtil.h"

#include <gtest/gtest.h>

#include <random>

namespace mirel {
namespace {

using test::PackedPixel;
using test::TEventLog;

// The tests that loop over or draw from this list cover only what it names, so a new pixel format
// has to be added here.
const TPixelFormat AllFormats[] = {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit};

// Stores the raw value V as pixel P of a row with Bits bits per pixel and leaves the neighbours in
// the same byte alone. V must fit in Bits bits, because it isn't masked: a larger one could spill
// into a neighbouring pixel.
void WritePacked(std::uint8_t* Row, int P, int Bits, std::uint32_t V) {
    switch (Bits) {
    case 32:
    case 24:
    case 16:
        // Whole-byte pixels are stored low byte first. At 24 bits, pixel 2 takes bytes 6 to 8.
        for (int I = 0; I < Bits / 8; ++I)
            Row[Bits / 8 * P + I] = std::uint8_t(V >> (8 * I));
        break;
    case 8:
        Row[P] = std::uint8_t(V);
        break;
    case 4: {
        std::uint8_t& B = Row[P / 2];
        // Even pixels sit in the high nibble. Writing 5 as pixel 1 into 0x12 shifts by 0, keeps
        // 0x10 through the mask and gives 0x15.
        B = std::uint8_t((V << ((1 - P % 2) * 4)) | (B & ~(0xF0 >> ((P % 2) * 4))));
        break;
    }
    case 1: {
        std::uint8_t& B = Row[P / 8];
        // Pixel 0 is the top bit of its byte. Pixel 9 lands in byte 1 with a shift of 6, and the
        // mask clears only 0x40 before the new bit goes in.
        B = std::uint8_t((V << (7 - P % 8)) | (B & ~(0x80 >> (P % 8))));
        break;
    }
    default:
        break;
    }
}

// The plain form: every destination pixel fetched from its source position.
TBitmap PlainTurn(const TBitmap& S, int T) {
    const int SW = S.Width(), SH = S.Height();
    // A quarter turn exchanges width and height, a half turn keeps them.
    TBitmap D(T == 180 ? SW : SH, T == 180 ? SH : SW, S.PixelFormat());
    D.SetPalette(CopyPalette(S.Palette()));
    const int Bits = D.BitCount();
    for (int I = 0; I < D.Height(); ++I)
        for (int J = 0; J < D.Width(); ++J) {
            int Col = 0, Row = 0;
            // T has to be 90, 180 or 270; with another value Col and Row stay 0 and every pixel
            // would copy the first one. For a 3 x 2 source and T = 90, the destination pixel J =
            // 1, I = 0 reads Col 0 and Row 2 - 1 - 1 = 0, so the top left corner moves to the top
            // right.
            if (T == 90) Col = I, Row = SH - 1 - J;
            if (T == 180) Col = SW - 1 - J, Row = SH - 1 - I;
            if (T == 270) Col = SW - 1 - I, Row = J;
            // The raw packed value is moved, so palette indexes are carried over without a
            // conversion to colours.
            WritePacked(D.ScanLine(I), J, Bits, PackedPixel(S.ScanLine(Row), Col, Bits));
        }
    return D;
}

// The reference for Reverse: rows stay in place and column J reads column Width - 1 - J, a
// left-right mirror.
TBitmap PlainReverse(const TBitmap& S) {
    TBitmap D(S.Width(), S.Height(), S.PixelFormat());
    D.SetPalette(CopyPalette(S.Palette()));
    const int Bits = D.BitCount();
    for (int I = 0; I < S.Height(); ++I)
        for (int J = 0; J < S.Width(); ++J)
            WritePacked(D.ScanLine(I), J, Bits,
                        PackedPixel(S.ScanLine(I), S.Width() - 1 - J, Bits));
    return D;
}

// Runs the real command on a throwaway control and returns the bitmap by value, because the
// control is gone when the function ends. An angle that Turn declines gives the source back
// unchanged.
TBitmap Turned(const TBitmap& Source, int Angle) {
    TTovelImage Image;
    test::SetPictureBitmap(Image, Source);
    Image.Turn(Angle);
    return test::PictureBitmap(Image);
}

TBitmap Reversed(const TBitmap& Source) {
    TTovelImage Image;
    test::SetPictureBitmap(Image, Source);
    Image.Reverse();
    return test::PictureBitmap(Image);
}

// The six byte values are all different, so a pixel whose bytes were put in the wrong order is
// noticed as well as a misplaced one.
const TPixelTriple A{1, 2, 3}, B{4, 5, 6};

TBitmap PairAB() {
    return test::MakeBitmap24(2, 1, [](int X, int) { return X == 0 ? A : B; });
}

// Turn declines whole circles and angles that aren't multiples of 90: only OnAmend is reported.
TEST(Turn, DeclinedAngles) {
    for (int Angle : {0, 360, -720, 45, 91, -1, 720}) {
        TTovelImage Image;
        const TBitmap Source = PairAB();
        test::SetPictureBitmap(Image, Source);
        TEventLog Log;
        Log.Attach(Image);
        Image.Turn(Angle);
        EXPECT_EQ(Log.Events, TEventLog::Declined("Turn")) << Angle;
        // Sharing pixels with the source is a stronger demand than equal content, since it shows
        // that a declined turn didn't even make a copy.
        EXPECT_TRUE(test::PictureBitmap(Image).SharesPixelsWith(Source));
    }
    // With no graphic at all both commands decline, unlike the empty bitmap in the last test,
    // which counts as changed.
    TTovelImage Empty;
    TEventLog Log;
    Log.Attach(Empty);
    Empty.Turn(90);
    Empty.Reverse();
    EXPECT_EQ(Log.Events, (std::vector<std::string>{"Amend:Turn", "Amend:Reverse"}));
}

TEST(Turn, TwoPixels) {
    struct TCase {
        int Angle, W, H;
        std::vector<TPixelTriple> Pixels; // row by row
    };
    // Angles count modulo 360, negative ones included: -90 and 630 act as 270, 450 and -270 as 90.
    // At 90 degrees the left pixel A ends on top, at 270 at the bottom.
    const TCase Cases[] = {
        {90, 1, 2, {A, B}},  {270, 1, 2, {B, A}},  {180, 2, 1, {B, A}},  {-90, 1, 2, {B, A}},
        {450, 1, 2, {A, B}}, {-180, 2, 1, {B, A}}, {-270, 1, 2, {A, B}}, {630, 1, 2, {B, A}},
    };
    for (const auto& C : Cases) {
        TTovelImage Image;
        test::SetPictureBitmap(Image, PairAB());
        TEventLog Log;
        Log.Attach(Image);
        Image.Turn(C.Angle);
        EXPECT_EQ(Log.Events, TEventLog::Changed("Turn"));
        const TBitmap& D = test::PictureBitmap(Image);
        ASSERT_EQ(D.Width(), C.W) << C.Angle;
        ASSERT_EQ(D.Height(), C.H) << C.Angle;
        for (std::size_t I = 0; I < C.Pixels.size(); ++I)
            EXPECT_EQ(test::PixelAt(D, int(I) % C.W, int(I) / C.W), C.Pixels[I]) << C.Angle;
    }
}

TEST(Turn, CornersMoveClockwise) {
    // 3 x 2; the top-left pixel is marked.
    const TPixelTriple Mark{9, 9, 9}, Plain{0, 0, 0};
    // With a single marked corner in a picture that isn't square, the landing place tells a
    // clockwise turn from a counterclockwise one.
    const TBitmap Source =
        test::MakeBitmap24(3, 2, [&](int X, int Y) { return X == 0 && Y == 0 ? Mark : Plain; });
    EXPECT_EQ(test::PixelAt(Turned(Source, 90), 1, 0), Mark);  // top right of 2 x 3
    EXPECT_EQ(test::PixelAt(Turned(Source, 270), 0, 2), Mark); // bottom left
    EXPECT_EQ(test::PixelAt(Turned(Source, 180), 2, 1), Mark);
    EXPECT_EQ(test::PixelAt(Reversed(Source), 2, 0), Mark);
}

TEST(Turn, EquivalentAnglesGiveTheSamePicture) {
    std::mt19937 Rng(3);
    const TBitmap Source = test::RandomBitmap(13, 7, pf24bit, Rng);
    EXPECT_TRUE(test::SamePicture(Turned(Source, -90), Turned(Source, 270)));
    EXPECT_TRUE(test::SamePicture(Turned(Source, 450), Turned(Source, 90)));
    EXPECT_TRUE(test::SamePicture(Turned(Source, -180), Turned(Source, 180)));
}

// What is exchanged is the control's own box of 300 x 100, which has nothing to do with the 2 x 1
// picture in it. A half turn leaves the box as it is.
TEST(Turn, QuarterTurnsExchangeTheControlsSize) {
    for (int Angle : {90, 180, 270}) {
        for (bool Stretch : {false, true}) {
            TTovelImage Image;
            Image.SetWidth(300);
            Image.SetHeight(100);
            Image.SetStretch(Stretch);
            test::SetPictureBitmap(Image, PairAB());
            // SeenOff starts as false, so the test also fails if OnAmended never runs. When the
            // event fires, AutoSize must read off and Stretch must already show the caller's
            // setting.
            bool SeenOff = false;
            Image.OnAmended = [&](TTovelImage& I, const std::string&) {
                SeenOff = !I.AutoSize() && I.Stretch() == Stretch;
            };
            Image.Turn(Angle);
            EXPECT_TRUE(SeenOff);
            EXPECT_EQ(Image.Width(), Angle == 180 ? 300 : 100);
            EXPECT_EQ(Image.Height(), Angle == 180 ? 100 : 300);
            EXPECT_EQ(Image.Stretch(), Stretch);
            EXPECT_FALSE(Image.AutoSize());
        }
    }
}

TEST(Turn, AutoSizeIsRestoredAndFitsTheTurnedPicture) {
    TTovelImage Image;
    test::SetPictureBitmap(Image, test::MakeBitmap24(5, 2, [](int, int) { return A; }));
    Image.SetAutoSize(true);
    // If the control hadn't taken the picture's width here, the sizes checked after the turn would
    // prove nothing about AutoSize.
    ASSERT_EQ(Image.Width(), 5);
    Image.Turn(90);
    EXPECT_TRUE(Image.AutoSize());
    EXPECT_EQ(Image.Width(), 2);
    EXPECT_EQ(Image.Height(), 5);
}

TEST(Reverse, LeavesTheControlAlone) {
    TTovelImage Image;
    Image.SetWidth(300);
    Image.SetHeight(100);
    Image.SetStretch(true);
    test::SetPictureBitmap(Image, PairAB());
    TEventLog Log;
    Log.Attach(Image);
    Image.Reverse();
    EXPECT_EQ(Log.Events, TEventLog::Changed("Reverse"));
    EXPECT_EQ(Image.Width(), 300);
    EXPECT_EQ(Image.Height(), 100);
    EXPECT_TRUE(Image.Stretch());
    // B stood on the right of the pair, so finding it at the left shows that the mirror did happen
    // while the control kept its size.
    EXPECT_EQ(test::PixelAt(test::PictureBitmap(Image), 0, 0), B);
}

TEST(Reverse, OneBitTenWideMirrorsBitByBit) {
    TBitmap S(10, 1, pf1bit);
    // Pixels 1100100011 over two bytes: 0xC8 0xC0.
    S.ScanLine(0)[0] = 0xC8;
    S.ScanLine(0)[1] = 0xC0;
    const TBitmap D = Reversed(S);
    // Mirrored: 1100010011 -> 0xC4 0xC0.
    for (int P = 0; P < 10; ++P)
        EXPECT_EQ(PackedPixel(D.ScanLine(0), P, 1), PackedPixel(S.ScanLine(0), 9 - P, 1)) << P;
    EXPECT_EQ(D.ScanLine(0)[0], 0xC4);
    // Only the top two bits of the second byte are pixels 8 and 9; the other six are padding, and
    // the mask leaves them out.
    EXPECT_EQ(D.ScanLine(0)[1] & 0xC0, 0xC0);
}

// The nibbles 1 2 3 4 5 become 5 4 3 2 1. With an odd width the result can't be had by swapping
// whole bytes, and the low nibble of the last byte is padding, so the final check shifts it away.
TEST(Reverse, FourBitOddWidthMirrorsNibbleByNibble) {
    TBitmap S(5, 1, pf4bit);
    S.ScanLine(0)[0] = 0x12;
    S.ScanLine(0)[1] = 0x34;
    S.ScanLine(0)[2] = 0x50;
    const TBitmap D = Reversed(S);
    EXPECT_EQ(D.ScanLine(0)[0], 0x54);
    EXPECT_EQ(D.ScanLine(0)[1], 0x32);
    EXPECT_EQ(D.ScanLine(0)[2] >> 4, 0x1);
}

TEST(TurnAndReverse, InvariantsInEveryFormat) {
    std::mt19937 Rng(5);
    for (TPixelFormat Format : AllFormats) {
        // A width of 11 makes 1-bit and 4-bit rows end inside a byte. The identities below would
        // also hold for a turn in the wrong direction, so they add to the direction tests and
        // can't replace them.
        const TBitmap S = test::RandomBitmap(11, 6, Format, Rng);
        TBitmap Four = S;
        for (int I = 0; I < 4; ++I)
            Four = Turned(Four, 90);
        EXPECT_TRUE(test::SamePicture(Four, S)) << int(Format);
        EXPECT_TRUE(test::SamePicture(Reversed(Reversed(S)), S)) << int(Format);
        EXPECT_TRUE(test::SamePicture(Turned(Turned(S, 180), 180), S)) << int(Format);
        const TBitmap R = Reversed(S);
        EXPECT_EQ(R.PixelFormat(), Format);
        auto Before = S.Palette().Entries(), After = R.Palette().Entries();
        // Passing both end iterators makes std::equal compare the lengths too, so a palette that
        // was cut short or extended is caught.
        EXPECT_TRUE(std::equal(Before.begin(), Before.end(), After.begin(), After.end()));
    }
}

TEST(TurnAndReverse, MatchThePlainFormOnRandomPictures) {
    // The fixed seed makes each run draw the same pictures, so a failing format and size can be
    // reproduced.
    std::mt19937 Rng(17);
    for (int Round = 0; Round < 120; ++Round) {
        const TPixelFormat Format = AllFormats[Rng() % std::size(AllFormats)];
        // Sizes around the tile size as well as small ones.
        const int W = Round % 3 == 0 ? 60 + int(Rng() % 80) : 1 + int(Rng() % 20);
        // Rounds take turns: remainder 0 gives a width of 60 to 139, remainder 1 such a height,
        // and remainder 2 keeps both sides at 1 to 20. No round is large in both directions.
        const int H = Round % 3 == 1 ? 60 + int(Rng() % 80) : 1 + int(Rng() % 20);
        const TBitmap S = test::RandomBitmap(W, H, Format, Rng);
        for (int T : {90, 180, 270})
            ASSERT_TRUE(test::SamePicture(Turned(S, T), PlainTurn(S, T)))
                << "format " << int(Format) << " " << W << "x" << H << " turn " << T;
        ASSERT_TRUE(test::SamePicture(Reversed(S), PlainReverse(S)))
            << "format " << int(Format) << " " << W << "x" << H;
    }
}

TEST(TurnAndReverse, ASharedSourceStaysUntouched) {
    std::mt19937 Rng(23);
    const TBitmap Baseline = test::RandomBitmap(9, 4, pf8bit, Rng);
    // Mirroring twice rebuilds the same picture in storage of its own. A plain copy could share
    // its pixels with Baseline and would then change along with it, hiding the very damage looked
    // for.
    const TBitmap Copy = PlainReverse(PlainReverse(Baseline));
    TTovelImage Image;
    test::SetPictureBitmap(Image, Baseline);
    Image.Turn(90);
    // The picture is set again so that Reverse, like Turn, starts from a bitmap handed over from
    // Baseline and not from the turned result.
    test::SetPictureBitmap(Image, Baseline);
    Image.Reverse();
    EXPECT_TRUE(test::SamePicture(Baseline, Copy));
}

// A bitmap without pixels is still a graphic, so both commands go through and fire both events,
// and the result stays empty.
TEST(TurnAndReverse, EmptyBitmapsTurnToEmptyBitmaps) {
    TTovelImage Image;
    test::SetPictureBitmap(Image, TBitmap());
    TEventLog Log;
    Log.Attach(Image);
    Image.Turn(90);
    Image.Reverse();
    EXPECT_EQ(Log.Events, (std::vector<std::string>{"Amend:Turn", "Amended:Turn", "Amend:Reverse",
                                                    "Amended:Reverse"}));
    EXPECT_TRUE(test::PictureBitmap(Image).Empty());
}

} // namespace
} // namespace mirel
