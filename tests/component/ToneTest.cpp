// The tone tables and Bright, Contrast and Gamma.
#include "ComponentTestUtil.h"

#include "component/Tone.h"
#include "platform/base/Exceptions.h"
#include "platform/base/PixelBuffer.h"
#include "platform/raster/PixelConvert.h"
#include "tests/support/MemoryLimit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

namespace mirel {
namespace {

using test::TEventLog;

// A finished table with a sample of its entries, picked where rounding or clamping shows.
struct TTableCase {
    const char* Name;
    TToneTable Table;
    std::vector<std::pair<int, int>> Entries; // index, value
};

void ExpectEntries(const TTableCase& C) {
    for (auto [I, V] : C.Entries)
        EXPECT_EQ(int(C.Table[std::size_t(I)]), V) << C.Name << " T[" << I << "]";
}

// The values fit a factor in 1024ths, cut to a whole number before it is used: 33 % gives 33 *
// 1024 / 100 = 337, and 255 * 337 / 1024 is cut to 83, where a direct 255 * 33 / 100 would give
// 84. Results above 255 are held there, as for 128 at 200 %.
TEST(ToneTables, BrightExamples) {
    const TTableCase Cases[] = {
        {"50", BrightTable(50), {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {254, 127}, {255, 127}}},
        {"33", BrightTable(33), {{255, 83}, {100, 32}}},
        {"150", BrightTable(150), {{1, 1}, {128, 192}, {169, 253}, {170, 255}, {255, 255}}},
        {"200", BrightTable(200), {{127, 254}, {128, 255}, {255, 255}}},
        {"0", BrightTable(0), {{0, 0}, {128, 0}, {255, 0}}},
        // (Percent * 1024) wraps in 32 bits: 2^22 * 1024 = 2^32 is 0.
        {"4194304", BrightTable(4194304), {{1, 0}, {255, 0}}},
    };
    for (const auto& C : Cases)
        ExpectEntries(C);
    // 50 % is exactly 512 / 1024, so the whole table has to be a halving that rounds down.
    for (int I = 0; I < 256; ++I)
        EXPECT_EQ(BrightTable(50)[std::size_t(I)], I / 2);
}

// The distance from the pivot is scaled and cut toward zero on both sides. At 50 % and pivot 127,
// level 0 lies 127 below; half of that is 63.5, cut to 63, which gives 64. Rounding down instead
// would give 63. Results outside 0 to 255 are clamped, as for level 200 at 200 %: 127 + 146 = 273
// becomes 255.
TEST(ToneTables, ContrastExamples) {
    const TTableCase Cases[] = {
        {"50", ContrastTable(50, 127), {{0, 64}, {1, 64}, {64, 96}, {255, 191}}},
        {"150", ContrastTable(150, 127), {{0, 0}, {64, 33}, {126, 126}, {128, 128}, {200, 236}}},
        {"200", ContrastTable(200, 127), {{64, 1}, {100, 73}, {126, 125}, {128, 129}, {200, 255}}},
    };
    for (const auto& C : Cases)
        ExpectEntries(C);
    // At 0 % each level falls onto the pivot. The pivot itself has distance 0, so no percentage
    // moves it.
    for (int Pivot : {0, 1, 127, 200, 255}) {
        for (int I = 0; I < 256; ++I)
            EXPECT_EQ(ContrastTable(0, Pivot)[std::size_t(I)], Pivot);
        for (int Percent : {0, 37, 150, 1000, 100000})
            EXPECT_EQ(ContrastTable(Percent, Pivot)[std::size_t(Pivot)], Pivot);
    }
}

TEST(ToneTables, GammaExamples) {
    const TTableCase Cases[] = {
        {"2", GammaTable(2.0L), {{1, 16}, {2, 23}, {64, 128}, {128, 181}, {254, 254}}},
        {"0.5", GammaTable(0.5L), {{64, 16}, {128, 64}, {254, 253}}},
        {"10", GammaTable(10.0L), {{1, 147}, {64, 222}, {128, 238}}},
        {"0.1", GammaTable(0.1L), {{128, 0}, {254, 245}}},
    };
    for (const auto& C : Cases)
        ExpectEntries(C);
    // 0 and 1 stay the same under any positive power, so both ends of the table are fixed for each
    // gamma in the range.
    for (long double V : {0.1L, 0.37L, 0.999L, 1.001L, 2.5L, 10.0L}) {
        EXPECT_EQ(GammaTable(V)[0], 0);
        EXPECT_EQ(GammaTable(V)[255], 255);
    }
}

TEST(ToneTables, EveryKernelMatchesThePlainLookup) {
    std::mt19937 Rng(7);
    for (TToneKernel Kernel : {TToneKernel::Scalar, TToneKernel::Avx2, TToneKernel::Avx512Vbmi}) {
        // A kernel the processor cannot run is skipped and reported, so the output shows which
        // ones this run did not cover.
        if (!ToneKernelAvailable(Kernel)) {
            std::printf("tone kernel %d not available here\n", int(Kernel));
            continue;
        }
        // The remainders of Round by 3 and by 2 combine, so long and short runs are each tried
        // both in place and into other memory. Count may be 0, and then nothing at all may be
        // written.
        for (int Round = 0; Round < 300; ++Round) {
            TToneTable T;
            for (auto& E : T)
                E = std::uint8_t(Rng());
            // Up to several vectors, and any start within a vector; in place or into other
            // memory, whose bytes around the written ones must stay as they were.
            const std::size_t Count = Round % 3 == 0 ? Rng() % 12001 : Rng() % 200;
            const std::size_t Offset = Rng() % 64;
            const bool InPlace = Round % 2 == 0;
            // At least 64 bytes follow the range, so a whole vector written past its end still
            // lands inside the buffer, where the comparison finds it.
            std::vector<std::uint8_t> Bytes(Count + Offset + 64), Out(Bytes.size());
            for (auto& B : Bytes)
                B = std::uint8_t(Rng());
            for (auto& B : Out)
                B = std::uint8_t(Rng());
            // Built before the kernel runs, because an in-place run overwrites the bytes it is
            // worked out from. It starts as a copy of the whole target, so the bytes outside the
            // range are expected unchanged.
            std::vector<std::uint8_t> Expected = InPlace ? Bytes : Out;
            for (std::size_t I = 0; I < Count; ++I)
                Expected[Offset + I] = T[Bytes[Offset + I]];
            std::vector<std::uint8_t>& Target = InPlace ? Bytes : Out;
            ApplyToneTableWith(Kernel, Bytes.data() + Offset, Target.data() + Offset, Count, T);
            ASSERT_EQ(Target, Expected) << "kernel " << int(Kernel) << " count " << Count
                                        << " offset " << Offset << " in place " << InPlace;
        }
        // Every byte value through a table that differs at every entry, and through tables
        // that are 0 or 255 but at one entry (each shuffle row on its own).
        std::vector<std::uint8_t> All(256);
        for (int I = 0; I < 256; ++I)
            All[std::size_t(I)] = std::uint8_t(I);
        std::vector<TToneTable> Tables(1);
        for (int I = 0; I < 256; ++I)
            Tables[0][std::size_t(I)] = std::uint8_t(255 - I);
        // Steps of 15 visit each of the 16 rows of 16 entries, at a different column from row to
        // row: 15 is row 0 column 15, 30 is row 1 column 14, and 240 is row 15 column 0.
        for (int Only = 0; Only < 256; Only += 15)
            for (std::uint8_t Rest : {0, 255}) {
                TToneTable T;
                T.fill(Rest);
                T[std::size_t(Only)] = std::uint8_t(Only ^ 0x5A);
                Tables.push_back(T);
            }
        for (const TToneTable& T : Tables) {
            std::vector<std::uint8_t> Out(256);
            ApplyToneTableWith(Kernel, All.data(), Out.data(), All.size(), T);
            for (int I = 0; I < 256; ++I)
                ASSERT_EQ(Out[std::size_t(I)], T[std::size_t(I)]) << "kernel " << int(Kernel);
        }
    }
}

TBitmap Ramp(int W, int H) {
    return test::MakeBitmap24(W, H, [](int X, int Y) {
        // The casts wrap on purpose-sized pictures and large ones alike: at X = 20, Y = 0 blue is
        // 260 and so 4. The three channels follow different patterns, so mixing them up would
        // show.
        return TPixelTriple{std::uint8_t(X * 13 + Y), std::uint8_t(255 - X * 3),
                            std::uint8_t(X * Y * 7)};
    });
}

// Every channel byte of Before passed through T gives After.
void ExpectTableApplied(const TBitmap& Before, const TBitmap& After, const TToneTable& T) {
    // The loop below reads three bytes a pixel, which only holds for pf24bit; Before has to be in
    // that format too.
    ASSERT_EQ(After.PixelFormat(), pf24bit);
    for (int Y = 0; Y < Before.Height(); ++Y)
        for (int X = 0; X < 3 * Before.Width(); ++X)
            ASSERT_EQ(After.ScanLine(Y)[X], T[Before.ScanLine(Y)[X]]) << X << "," << Y;
}

// One call on an image, with the name its events carry and the table it should amount to.
struct TToneCall {
    const char* Kind;
    std::function<void(TTovelImage&)> Call;
    TToneTable Table; // unused when declined
};

TEST(ToneOperations, AcceptedCallsRewriteEveryChannelByte) {
    // The limits themselves are among the accepted values: 0 % for Bright and Contrast, pivots 0
    // and 255, gamma 0.1 and 10.
    const TToneCall Calls[] = {
        {"Bright", [](TTovelImage& I) { I.Bright(50); }, BrightTable(50)},
        {"Bright", [](TTovelImage& I) { I.Bright(0); }, BrightTable(0)},
        {"Bright", [](TTovelImage& I) { I.Bright(250); }, BrightTable(250)},
        {"Contrast", [](TTovelImage& I) { I.Contrast(150, 127); }, ContrastTable(150, 127)},
        {"Contrast", [](TTovelImage& I) { I.Contrast(0, 0); }, ContrastTable(0, 0)},
        {"Contrast", [](TTovelImage& I) { I.Contrast(40, 255); }, ContrastTable(40, 255)},
        {"Gamma", [](TTovelImage& I) { I.Gamma(2.0L); }, GammaTable(2.0L)},
        {"Gamma", [](TTovelImage& I) { I.Gamma(0.1L); }, GammaTable(0.1L)},
        {"Gamma", [](TTovelImage& I) { I.Gamma(10.0L); }, GammaTable(10.0L)},
    };
    for (const auto& C : Calls) {
        TTovelImage Image;
        const TBitmap Before = Ramp(7, 5);
        test::SetPictureBitmap(Image, Before);
        TEventLog Log;
        Log.Attach(Image);
        int Invalidated = 0;
        // The handler counts redraw requests. One is required, but more are allowed, so the test
        // does not fix how often an operation asks.
        Image.OnInvalidate = [&](TImage&) { ++Invalidated; };
        C.Call(Image);
        EXPECT_EQ(Log.Events, TEventLog::Changed(C.Kind));
        EXPECT_GE(Invalidated, 1);
        ExpectTableApplied(Before, test::PictureBitmap(Image), C.Table);
    }
}

TEST(ToneOperations, RefusedCallsFireOnlyOnAmendAndTouchNothing) {
    // 100 % and gamma 1 would change nothing and are refused for that value; the other rows lie
    // outside the range, some by the smallest possible step. NaN has a row because each ordered
    // comparison with it is false, so a test for "below 0.1 or above 10" alone would let it
    // through.
    const TToneCall Calls[] = {
        {"Bright", [](TTovelImage& I) { I.Bright(100); }, {}},
        {"Bright", [](TTovelImage& I) { I.Bright(-1); }, {}},
        {"Contrast", [](TTovelImage& I) { I.Contrast(100, 127); }, {}},
        {"Contrast", [](TTovelImage& I) { I.Contrast(-1, 127); }, {}},
        {"Contrast", [](TTovelImage& I) { I.Contrast(50, 256); }, {}},
        {"Contrast", [](TTovelImage& I) { I.Contrast(50, -1); }, {}},
        {"Gamma", [](TTovelImage& I) { I.Gamma(1.0L); }, {}},
        {"Gamma", [](TTovelImage& I) { I.Gamma(std::nextafter(0.1L, 0.0L)); }, {}},
        {"Gamma", [](TTovelImage& I) { I.Gamma(std::nextafter(10.0L, 11.0L)); }, {}},
        {"Gamma", [](TTovelImage& I) { I.Gamma(0.0L); }, {}},
        {"Gamma", [](TTovelImage& I) { I.Gamma(std::nanl("")); }, {}},
    };
    for (const auto& C : Calls) {
        TTovelImage Image;
        TBitmap Before = Ramp(5, 3);
        // Starting as a DDB makes a conversion visible: an operation that prepared the bitmap
        // before looking at its arguments would leave a DIB.
        Before.SetHandleType(bmDDB);
        test::SetPictureBitmap(Image, Before);
        TEventLog Log;
        Log.Attach(Image);
        C.Call(Image);
        EXPECT_EQ(Log.Events, TEventLog::Declined(C.Kind));
        const TBitmap& After = test::PictureBitmap(Image);
        EXPECT_TRUE(After.SharesPixelsWith(Before));
        // Not even made a DIB.
        EXPECT_EQ(After.HandleType(), bmDDB);
    }
}

TEST(ToneOperations, GammaBoundsAreIncluded) {
    // 0.1 is compared as an extended constant: the nearest double to 0.1 lies above it.
    for (long double V : {0.1L, (long double)0.1, 10.0L}) {
        TTovelImage Image;
        test::SetPictureBitmap(Image, Ramp(3, 2));
        TEventLog Log;
        Log.Attach(Image);
        Image.Gamma(V);
        EXPECT_EQ(Log.Events, TEventLog::Changed("Gamma")) << double(V);
    }
}

TEST(ToneOperations, NoBitmapNoChange) {
    TTovelImage Image;
    TEventLog Log;
    Log.Attach(Image);
    Image.Bright(50);
    Image.Contrast(50, 127);
    Image.Gamma(2.0L);
    // Each call announces itself with Amend, in call order, and no Amended follows, since there is
    // nothing to change. The image must not gain a graphic on the way either.
    EXPECT_EQ(Log.Events,
              (std::vector<std::string>{"Amend:Bright", "Amend:Contrast", "Amend:Gamma"}));
    EXPECT_EQ(Image.Picture().Graphic(), nullptr);
}

TEST(ToneOperations, FourBitAndEmptyBitmapsStopAfterTheDibConversion) {
    // Width 0 stands for a bitmap without pixels, width 6 for a 4-bit picture.
    for (int W : {0, 6}) {
        TTovelImage Image;
        TBitmap Before = W == 0 ? TBitmap() : TBitmap(W, 3, pf4bit);
        Before.SetHandleType(bmDDB);
        test::SetPictureBitmap(Image, Before);
        TEventLog Log;
        Log.Attach(Image);
        // These arguments are valid, so the calls pass the check that stops the refused ones and
        // get as far as the DIB conversion before they decline.
        Image.Bright(50);
        Image.Contrast(50, 127);
        Image.Gamma(2.0L);
        EXPECT_EQ(Log.Events,
                  (std::vector<std::string>{"Amend:Bright", "Amend:Contrast", "Amend:Gamma"}));
        EXPECT_EQ(test::PictureBitmap(Image).HandleType(), bmDIB);
        EXPECT_TRUE(test::SamePicture(test::PictureBitmap(Image), Before));
    }
}

TEST(ToneOperations, EightAndThirtyTwoBitPicturesComeBackInTheirFormat) {
    // Four colours: the 8-bit round trip keeps exactly the colours made.
    const TPixelTriple Colours[] = {{10, 20, 30}, {100, 150, 200}, {0, 0, 0}, {255, 255, 255}};
    // Diagonal stripes of the four colours. Doubling keeps them distinct: 10, 20, 30 becomes 20,
    // 40, 60 and 100, 150, 200 becomes 200, 255, 255.
    TBitmap Source = test::MakeBitmap24(8, 4, [&](int X, int Y) { return Colours[(X + Y) % 4]; });
    for (TPixelFormat Format : {pf8bit, pf32bit, pf16bit}) {
        TBitmap Before = Source;
        Before.SetPixelFormat(Format);
        TTovelImage Image;
        test::SetPictureBitmap(Image, Before);
        Image.Bright(200);
        const TBitmap& After = test::PictureBitmap(Image);
        // For pf16bit this is the only check; the pixel loop below skips that format.
        EXPECT_EQ(After.PixelFormat(), Format);
        // Expected starts from the picture after its conversion to Format, so that conversion is
        // not counted as a difference.
        TBitmap Expected = Before;
        Expected.SetPixelFormat(pf24bit);
        TBitmap Got = After;
        Got.SetPixelFormat(pf24bit);
        const TToneTable T = BrightTable(200);
        for (int Y = 0; Y < 4; ++Y)
            for (int X = 0; X < 8; ++X) {
                TPixelTriple E = test::PixelAt(Expected, X, Y);
                E = {T[E.Blue], T[E.Green], T[E.Red]};
                if (Format == pf16bit) continue; // 5-6-5 requantises the doubled values
                EXPECT_EQ(test::PixelAt(Got, X, Y), E) << X << "," << Y;
            }
    }
}

TEST(ToneOperations, WorkedExamples) {
    struct TCase {
        std::function<void(TTovelImage&)> Call;
        TPixelTriple In, Out;
    };
    // Channels are in the order blue, green, red. At 200 % they become 400, 300 and 200, and the
    // first two are held at 255.
    const TCase Cases[] = {
        {[](TTovelImage& I) { I.Bright(200); }, {200, 150, 100}, {255, 255, 200}},
        {[](TTovelImage& I) { I.Bright(0); }, {200, 150, 100}, {0, 0, 0}},
        {[](TTovelImage& I) { I.Contrast(0, 127); }, {200, 150, 100}, {127, 127, 127}},
    };
    for (const auto& C : Cases) {
        TTovelImage Image;
        test::SetPictureBitmap(Image, test::MakeBitmap24(3, 2, [&](int, int) { return C.In; }));
        C.Call(Image);
        for (int Y = 0; Y < 2; ++Y)
            for (int X = 0; X < 3; ++X)
                EXPECT_EQ(test::PixelAt(test::PictureBitmap(Image), X, Y), C.Out);
    }
}

TEST(ToneOperations, TheBaselineCopyIsNeverWritten) {
    const TBitmap Baseline = Ramp(9, 6);
    // Copied byte by byte, 27 for 9 pixels of 3 bytes. A plain copy of the TBitmap could share its
    // pixels with Baseline and would then change along with it, hiding the very write this test
    // looks for.
    const TBitmap Kept = [&] {
        TBitmap K(9, 6, pf24bit);
        for (int Y = 0; Y < 6; ++Y)
            std::copy_n(Baseline.ScanLine(Y), 27, K.ScanLine(Y));
        return K;
    }();
    TTovelImage Image;
    for (int Step = 0; Step < 3; ++Step) {
        test::SetPictureBitmap(Image, Baseline);
        // The test only means something while the image uses the pixels of Baseline itself, so it
        // stops here if it does not.
        ASSERT_TRUE(test::PictureBitmap(Image).SharesPixelsWith(Baseline));
        Image.Gamma(1.5L);
        Image.Contrast(120, 127);
        Image.Bright(80 + Step);
        EXPECT_TRUE(test::SamePicture(Baseline, Kept));
    }
}

TEST(ToneOperations, RandomPicturesOfManySizes) {
    std::mt19937 Rng(11);
    for (int Round = 0; Round < 60; ++Round) {
        const int W = 1 + int(Rng() % 40), H = 1 + int(Rng() % 7);
        const TBitmap Before = test::RandomBitmap(W, H, pf24bit, Rng);
        const int Percent = int(Rng() % 300), Pivot = int(Rng() % 256);
        // Contrast refuses 100 %, so there would be no accepted call to check. The other values
        // drawn, 0 to 299 % with pivots 0 to 255, are all in range.
        if (Percent == 100) continue;
        TTovelImage Image;
        test::SetPictureBitmap(Image, Before);
        Image.Contrast(Percent, Pivot);
        ExpectTableApplied(Before, test::PictureBitmap(Image), ContrastTable(Percent, Pivot));
    }
}

// The plain operation: the table over every channel byte at once, in pf24bit.
void PlainTone(TBitmap& B, const TToneTable& T) {
    // The format is restored after each table, so a chain of three goes through three round trips.
    // For palette and 16-bit pictures each trip may round the colours, and the fast paths have to
    // end with the same result.
    const TPixelFormat Format = B.PixelFormat();
    B.SetPixelFormat(pf24bit);
    for (int Y = 0; Y < B.Height(); ++Y) {
        std::uint8_t* Row = B.ScanLine(Y);
        for (int X = 0; X < 3 * B.Width(); ++X)
            Row[X] = T[Row[X]];
    }
    B.SetPixelFormat(Format);
}

// Tables deferred, composed, and applied while copying from the pixels a picture shares;
// level counts carried through the tables; a view's reading of the stored pixels: whatever
// the fast paths do, pictures of every format end as the plain operations leave them, with
// the same events and the same histogram graph.
TEST(ToneOperations, FastPathsMatchThePlainOperationsInEveryFormat) {
    struct TChain {
        long double Gamma;
        int Contrast, Bright;
    };
    // Gamma 1, contrast 100 and bright 100 are refused, so the chains apply Bright alone, all
    // three, Gamma alone, and Contrast followed by a Bright that blackens the picture.
    const TChain Chains[] = {{1, 100, 150}, {2.5L, 60, 120}, {0.3L, 100, 100}, {1, 180, 0}};
    std::mt19937 Rng(11);
    for (TPixelFormat Format : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
        const TBitmap Base = test::RandomBitmap(37, 23, Format, Rng);
        // Kept must not share pixels with Base, or a stray write would change both and the last
        // check of the loop would still pass.
        TBitmap Kept = Base;
        Kept.ScanLine(0); // a copy of its own
        TTovelImage Image;
        test::TEventLog Log;
        Log.Attach(Image);
        for (const TChain& C : Chains) {
            SCOPED_TRACE("format " + std::to_string(int(Format)) + ", bright " +
                         std::to_string(C.Bright));
            test::SetPictureBitmap(Image, Base);
            // Drops the events of the chain before, as one image and one log serve all chains of a
            // format.
            Log.Events.clear();
            Image.Gamma(C.Gamma);
            Image.Contrast(C.Contrast, 127);
            Image.Bright(C.Bright);

            TBitmap Plain = Base;
            std::vector<std::string> Events;
            // Pictures of 1 and 4 bits are not adjusted: they get the Amend event and nothing
            // more.
            const bool Applies = BitsPerPixel(Format) >= 8;
            // Models one operation: Amend in any case, then the table and Amended if the value is
            // accepted and the format can take it. The calls below have to keep the order of the
            // real ones, since both the events and the pixels depend on it.
            auto Expect = [&](const char* Kind, bool Accepted, const TToneTable& T) {
                Events.push_back(std::string("Amend:") + Kind);
                if (!Accepted || !Applies) return;
                PlainTone(Plain, T);
                Events.push_back(std::string("Amended:") + Kind);
            };
            Expect("Gamma", C.Gamma != 1, GammaTable(C.Gamma));
            Expect("Contrast", C.Contrast != 100, ContrastTable(C.Contrast, 127));
            Expect("Bright", C.Bright != 100, BrightTable(C.Bright));
            EXPECT_EQ(Log.Events, Events);

            // The graph first, while a pass may still be deferred; then the pixels.
            TTovelImage Reference;
            test::SetPictureBitmap(Reference, Plain);
            TBitmap Graph, PlainGraph;
            // Shift 0 keeps one bin for each of the 256 levels, so counts moved to a neighbouring
            // level are not merged away.
            Image.Histogram(Graph, 1, 0, 0);
            Reference.Histogram(PlainGraph, 1, 0, 0);
            EXPECT_TRUE(test::SamePicture(Graph, PlainGraph));
            // Reading the picture through the control writes out what is pending, so this has to
            // come after the graph.
            const TBitmap& Picture = test::PictureBitmap(Image);
            EXPECT_TRUE(test::SamePicture(Picture, Plain));
            EXPECT_TRUE(test::SamePicture(Base, Kept));
        }
    }
}

// Steps of a slider compose their tables without touching the pixels; writing them (the OK
// button, or any read through the control) may fail for want of memory, and then the picture
// and the pending adjustment are still there, and the next try writes exactly the adjustment.
TEST(ToneOperations, APendingAdjustmentSurvivesACommitThatFails) {
    const TBitmap Base = Ramp(3000, 2000); // 18 MB
    TTovelImage Image;
    test::SetPictureBitmap(Image, Base);
    Image.Bright(150);
    Image.Bright(90);
    ASSERT_NE(Image.PendingTone(), nullptr);
    // The const Picture() shows the stored bitmap without writing the pending table, while the
    // non-const one would commit it and spoil the check.
    const TBitmap& Stored = dynamic_cast<const TBitmap&>(*std::as_const(Image).Picture().Graphic());
    EXPECT_TRUE(Stored.SharesPixelsWith(Base));
    // The earlier table is applied first and its rounding and clamping stay in the result: level
    // 200 goes to 255 at 150 %, then to 229 at 90 %. In the other order it would end at 255.
    TToneTable Expected;
    for (std::size_t I = 0; I < 256; ++I)
        Expected[I] = BrightTable(90)[BrightTable(150)[I]];
    EXPECT_EQ(*Image.PendingTone(), Expected);

    if (test::CanLimitMemory) {
        // Without this the commit might take a buffer kept for reuse and succeed without asking
        // for memory.
        ReleaseCachedPixelBuffers();
        // 4 MiB is well below the 18 MB the commit has to write. The limit ends with this block,
        // so the last commit can succeed.
        test::TMemoryLimit Limit(4 << 20);
        EXPECT_THROW(Image.CommitTone(), EOutOfMemory);
        // A second failure, now through an ordinary read: the first one must have left the
        // adjustment pending, or there would be nothing to write here.
        EXPECT_THROW(Image.Picture(), EOutOfMemory);
    }
    // Also runs where memory cannot be limited, and stops the test before a null pointer is read.
    ASSERT_NE(Image.PendingTone(), nullptr);
    EXPECT_EQ(*Image.PendingTone(), Expected);
    EXPECT_TRUE(dynamic_cast<const TBitmap&>(*std::as_const(Image).Picture().Graphic())
                    .SharesPixelsWith(Base));

    const TBitmap& Shown = test::PictureBitmap(Image);
    // A successful write clears the pending table; if it stayed, the next read would apply the
    // adjustment twice.
    EXPECT_EQ(Image.PendingTone(), nullptr);
    ExpectTableApplied(Base, Shown, Expected);
}

} // namespace
} // namespace mirel
