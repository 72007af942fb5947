// Metafiles in the editor: opened at their size, committed as a white 24-bit baseline, zoomed
// by re-recording, saved as themselves or as their baseline, and the histogram graph drawn as
// a metafile.
#include "EditorFixture.h"

#include "platform/formats/BmpCodec.h"
#include "platform/metafile/Metafile.h"
#include "platform/picture/Picture.h"

#include <QAction>

#include <filesystem>

namespace mirel {
namespace {

// MIREL_CORPUS has to be a string macro set by the build. The result is only a joined path;
// OpenCorpus checks that the file exists.
std::string Corpus(const std::string& Name) {
    return std::string(MIREL_CORPUS) + "/" + Name;
}

// The order matters: tests pick entries by index, and the save test compares a written .emf byte
// for byte with entry 1, so that entry must stay an EMF.
const char* const MetafileFiles[] = {"wmf/lo-shapes.wmf", "emf/ink-shapes.emf"};

// Reads the file without the editor, which gives the tests an independent value to compare with
// what the editor shows or wrote.
TMetafile LoadMetafile(const std::string& File) {
    TMetafile M;
    M.LoadFromFile(File);
    return M;
}

// Gives null for a bitmap, and also for a null G, so tests use it both to require a metafile and
// to require that it has gone.
const TMetafile* DisplayedMetafile(const TGraphic* G) {
    return dynamic_cast<const TMetafile*>(G);
}

// Works only for 24-bit bitmaps, three bytes per pixel, with X and Y inside the picture. The first
// byte ends up lowest: bytes 10, 20, 30 hex give 0x302010.
std::uint32_t PixelAt(const TBitmap& B, int X, int Y) {
    const std::uint8_t* P = B.ScanLine(Y) + 3 * X;
    return P[0] | P[1] << 8 | P[2] << 16;
}

class MetafileEditorTest : public EditorTest {
protected:
    // Opens each corpus metafile in turn; false when the corpus does not have it.
    bool OpenCorpus(const std::string& Name) {
        File = Corpus(Name);
        // Checked before opening, because an absent file would raise a message box and fail the
        // later check that Messages is empty.
        if (!std::filesystem::exists(File)) return false;
        Open(File);
        return true;
    }
    std::string File;
};

TEST_F(MetafileEditorTest, OpensAtItsSizeWithAWhiteBaselineAndTheCaption) {
    Start();
    for (const char* Name : MetafileFiles) {
        SCOPED_TRACE(Name);
        if (!OpenCorpus(Name)) continue;
        const TMetafile Expected = LoadMetafile(File);
        const int W = Expected.Width(), H = Expected.Height();
        const TMetafile* M = DisplayedMetafile(Displayed());
        ASSERT_NE(M, nullptr);
        EXPECT_EQ(M->Inch(), 1);
        EXPECT_EQ(QSize(M->Width(), M->Height()), QSize(W, H));
        // The longer side is brought to at most 1024 by a percentage cut down to a multiple of
        // ten. For 2000 pixels, 102400 / 2000 is 51, which becomes 50, so 1000 pixels are shown.
        const int Zoom = std::max(W, H) > 1024 ? 102400 / std::max(W, H) / 10 * 10 : 100;
        EXPECT_EQ(Form1->TrackBar1->value(), Zoom);
        const QSize Size(W * Zoom / 100, H * Zoom / 100);
        EXPECT_EQ(ControlSize(), Size);
        // Rounds to the nearest KB: 1535 bytes count as 1 and 1536 as 2.
        const auto KB = (std::filesystem::file_size(File) + 512) / 1024;
        EXPECT_EQ(Caption(), File + "  " + std::to_string(KB) + "KB  ( " +
                                 std::to_string(Size.width()) + " × " +
                                 std::to_string(Size.height()) + " )  -  24 bit Color");
        // The baseline is the metafile drawn over white, in 24 bits.
        EXPECT_TRUE(SamePixels(Form1->BaseBitmap(), DrawnBitmap(Expected)));
        EXPECT_EQ(Shown().size(), Size);
    }
    // The streamed Messages[0] is evaluated only when the expectation fails, so an empty list is
    // never indexed.
    EXPECT_TRUE(Messages.empty()) << Messages[0];
}

// A tone slider replaces the metafile by its baseline with the adjustment applied; the
// baseline itself stays, and reloading brings the metafile back.
TEST_F(MetafileEditorTest, ToneSlidersWorkOnTheBaselineBitmap) {
    Start();
    if (!OpenCorpus(MetafileFiles[1])) GTEST_SKIP() << "no corpus";
    const TBitmap Base = Form1->BaseBitmap();
    Form1->TrackBar2->setValue(150);
    EXPECT_EQ(DisplayedMetafile(Displayed()), nullptr);
    EXPECT_TRUE(SamePixels(Form1->BaseBitmap(), Base));
    // Only brightness has moved: contrast stays at 100, and gamma 0 becomes the factor 10^0 = 1.
    EXPECT_TRUE(SamePixels(DisplayedBitmap(), Adjusted(Base, 150, 100, 0)));
    Form1->TrackBar2->setValue(100);
    // Back at 100 the pixels equal the baseline again, but the picture is still a bitmap, as
    // DisplayedBitmap requires. Moving the slider back does not restore the metafile.
    EXPECT_TRUE(SamePixels(DisplayedBitmap(), Base));
    Form1->O1->trigger();
    EXPECT_NE(DisplayedMetafile(Displayed()), nullptr);
    EXPECT_TRUE(Messages.empty()) << Messages[0];
}

TEST_F(MetafileEditorTest, ZoomOKReRecordsTheMetafileAtTheZoomedSize) {
    Start();
    for (const char* Name : MetafileFiles) {
        SCOPED_TRACE(Name);
        if (!OpenCorpus(Name)) continue;
        const TMetafile Loaded = LoadMetafile(File);
        Form1->TrackBar1->setValue(50);
        Click(Form1->Button1);
        // Half of the loaded size, not of the size shown on opening, which may already be reduced.
        // Integer division drops the odd pixel: 101 becomes 50.
        const int W = Loaded.Width() / 2, H = Loaded.Height() / 2;
        const TMetafile* M = DisplayedMetafile(Displayed());
        ASSERT_NE(M, nullptr);
        EXPECT_EQ(QSize(M->Width(), M->Height()), QSize(W, H));
        EXPECT_EQ(M->Inch(), 1);
        // The zoomed size is now the picture's own size, so the slider returns to 100 while the
        // control keeps W x H.
        EXPECT_EQ(Form1->TrackBar1->value(), 100);
        EXPECT_EQ(ControlSize(), QSize(W, H));
        EXPECT_EQ(Form1->BaseBitmap().Width(), W);
        EXPECT_EQ(Form1->BaseBitmap().PixelFormat(), pf24bit);
        // Recorded, not resized: written as an EMF of the new size.
        Save(Path("zoomed.emf"));
        const TMetafile Written = LoadMetafile(Path("zoomed.emf"));
        EXPECT_EQ(QSize(Written.Width(), Written.Height()), QSize(W, H));
        // M points into the graphic the editor still shows, so no step since it was fetched may
        // replace the picture.
        EXPECT_TRUE(SamePixels(DrawnBitmap(Written), DrawnBitmap(*M)));
    }
    EXPECT_TRUE(Messages.empty()) << Messages[0];
}

TEST_F(MetafileEditorTest, AShownMetafileIsSavedAsItselfOrItsBaseline) {
    Start();
    if (!OpenCorpus(MetafileFiles[1])) GTEST_SKIP() << "no corpus";
    const TMetafile Loaded = LoadMetafile(File);
    Save(Path("same.emf"));
    EXPECT_EQ(ReadBytes(Path("same.emf")), ReadBytes(File));
    Save(Path("placeable.wmf"));
    const std::string Wmf = ReadBytes(Path("placeable.wmf"));
    // Stops the test before Word reads beyond a short file; a placeable header takes 22 bytes.
    ASSERT_GE(Wmf.size(), 22u);
    // Reads a little-endian 16-bit word. The casts keep a byte of 0x80 or more from being
    // sign-extended where char is signed.
    auto Word = [&](int At) { return int(std::uint8_t(Wmf[At]) | std::uint8_t(Wmf[At + 1]) << 8); };
    EXPECT_EQ(Word(0) | Word(2) << 16, int(0x9AC6CDD7));
    // The box in the records' units: box x 96 / units per inch is the size in pixels.
    EXPECT_EQ((Word(10) - Word(6)) * 96, Loaded.Width() * Word(14));
    // Multiplying both sides avoids rounding: at 192 units per inch, 100 pixels need a box of 200,
    // and 200 x 96 = 100 x 192.
    EXPECT_EQ((Word(12) - Word(8)) * 96, Loaded.Height() * Word(14));
    // A multiple of 96 makes each pixel a whole number of units, 2 at 192 per inch.
    EXPECT_EQ(Word(14) % 96, 0);
    const TMetafile Reread = LoadMetafile(Path("placeable.wmf"));
    EXPECT_EQ(QSize(Reread.Width(), Reread.Height()), QSize(Loaded.Width(), Loaded.Height()));
    Save(Path("rendered.bmp"));
    TBitmap Bmp;
    Bmp = ReadBmpFile(Path("rendered.bmp"));
    EXPECT_TRUE(SamePixels(Bmp, Form1->BaseBitmap()));
    EXPECT_TRUE(Messages.empty()) << Messages[0];
}

TEST_F(EditorTest, AShownBitmapIsSavedAsAMetafileOfItsBaseline) {
    Start();
    const TBitmap Base = Gradient(64, 48);
    WriteBmpFile(Base, Path("p.bmp"));
    Open(Path("p.bmp"));
    // Pending adjustments are not recorded.
    Form1->TrackBar2->setValue(150);
    for (const char* Name : {"b.emf", "b.wmf"}) {
        SCOPED_TRACE(Name);
        Save(Path(Name));
        const TMetafile M = LoadMetafile(Path(Name));
        ASSERT_EQ(QSize(M.Width(), M.Height()), QSize(64, 48));
        const TBitmap Drawn = DrawnBitmap(M);
        // The corners differ in Gradient, so a flipped or shifted picture shows up: (63, 0) is
        // 0xB900FF and (0, 47) is 0x49FF00.
        for (auto [X, Y] : {std::pair{0, 0}, {63, 0}, {0, 47}, {63, 47}, {31, 20}})
            EXPECT_EQ(PixelAt(Drawn, X, Y), PixelAt(Base, X, Y)) << X << "," << Y;
    }
    EXPECT_TRUE(Messages.empty()) << Messages[0];
}

TEST_F(MetafileEditorTest, TheHistogramGraphIsAMetafileRedrawnForAMetafile) {
    Start();
    Form1->H1->trigger();
    const TMetafile* Graph = DisplayedMetafile(Form2->Image1.Picture().Graphic());
    ASSERT_NE(Graph, nullptr);
    EXPECT_EQ(QSize(Graph->Width(), Graph->Height()), QSize(572, 350));
    if (!OpenCorpus(MetafileFiles[0])) GTEST_SKIP() << "no corpus";
    int Redraws = 0;
    // Assigning OnChange replaces the handler already there, so this one must also invalidate the
    // view. It is set after the file is opened, which keeps that first redraw out of the count.
    Form2->Image1.Picture().OnChange = [&] {
        ++Redraws;
        Form2->Image1.Invalidate();
    };
    // Zooming a metafile re-records it without the tone chain, so nothing redraws the graph.
    const std::tuple<const char*, std::function<void()>, int> Steps[] = {
        {"reload", [&] { Form1->O1->trigger(); }, 1},
        {"brightness", [&] { Form1->TrackBar2->setValue(150); }, 1},
        {"reload again", [&] { Form1->O1->trigger(); }, 1},
        {"zoom OK",
         [&] {
             // Both actions count as one step. For a bitmap the same OK redraws the graph once, as
             // the histogram window's tests expect.
             Form1->TrackBar1->setValue(50);
             Click(Form1->Button1);
         },
         0},
    };
    // The steps depend on their order: brightness turns the picture into a bitmap, and the second
    // reload brings back the metafile that the zoom step needs.
    for (const auto& [Step, Do, Expected] : Steps) {
        SCOPED_TRACE(Step);
        Redraws = 0;
        Do();
        EXPECT_EQ(Redraws, Expected);
        // The graph is fetched anew each time because a redraw may replace the object that Graph
        // pointed to.
        EXPECT_NE(DisplayedMetafile(Form2->Image1.Picture().Graphic()), nullptr);
    }
    EXPECT_TRUE(Messages.empty()) << Messages[0];
}

} // namespace
} // namespace mirel
