// Opening pictures, the caption, the sliders and their OK buttons, and the image commands,
// checked on what the window shows.
#include "EditorFixture.h"

#include "component/Tone.h"
#include "component/TovelImage.h"
#include "platform/formats/BmpCodec.h"
#include "platform/formats/JpegImage.h"
#include "platform/raster/Canvas.h"
#include "tests/support/IcoFixture.h"

#include <QAction>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>
#include <filesystem>

namespace mirel {
namespace {

// An icon of three images, 4-, 8- and 32-bit (the last with alpha), as icon editors make
// them.
test::TBytes MixedIcon() {
    auto Image = [](int Side, int Bits) {
        std::vector<std::uint32_t> Palette, Pixels;
        if (Bits <= 8)
            for (std::uint32_t I = 0; I < (1u << Bits); ++I)
                Palette.push_back(I * 0x0F0B07u & 0xFFFFFFu);
        for (int Y = 0; Y < Side; ++Y)
            for (int X = 0; X < Side; ++X)
                Pixels.push_back(Bits <= 8 ? std::uint32_t(X + Y) % (1u << Bits)
                                           : std::uint32_t(((X * 8) << 24) | (Y * 8) << 8 | 0x40));
        std::vector<int> Mask(std::size_t(Side * Side), 0);
        Mask[0] = 1;
        return test::TIcoEntry(test::TIcoDib(Side, Side, Bits, Palette, Pixels, Mask).Bytes(),
                               std::uint8_t(Side), std::uint8_t(Side), 1, std::uint16_t(Bits));
    };
    return test::IcoFile({Image(16, 4), Image(24, 8), Image(32, 32)});
}

TEST_F(EditorTest, TheCaptionShowsFileSizeInRoundedKBDisplayedSizeAndBits) {
    Start();
    const TBitmap Small = Gradient(3, 2);
    WriteBmpFile(Small, Path("s.bmp"));
    const std::string Picture = ReadBytes(Path("s.bmp"));
    // File sizes and the number before "KB" (the bytes after the picture are ignored by the
    // reader).
    const std::pair<int, int> Sizes[] = {{int(Picture.size()), 1},
                                         {1023, 1},
                                         {1024, 1},
                                         {1535, 1},
                                         {1536, 2},
                                         {2047, 2},
                                         {12800, 13}};
    for (auto [Size, KB] : Sizes) {
        const std::string File = Path("size" + std::to_string(Size) + ".bmp");
        WriteBytes(File, Picture + std::string(size_t(Size) - Picture.size(), '\0'));
        Open(File);
        EXPECT_EQ(Caption(), File + "  " + std::to_string(KB) + "KB  ( 3 × 2 )  -  24 bit Color");
    }
    EXPECT_EQ(Form1->OpenDir(), Path(""));
    EXPECT_TRUE(Messages.empty());
}

TEST_F(EditorTest, ZoomAtLoadFollowsTheLongerSide) {
    Start();
    const std::pair<int, int> Cases[] = {{1024, 100}, {1025, 90},  {1500, 60},
                                         {2048, 50},  {10240, 10}, {20000, 10}};
    for (auto [Side, Zoom] : Cases) {
        SCOPED_TRACE(Side);
        WriteBmpFile(TBitmap(1, Side, pf8bit), Path("tall.bmp"));
        Open(Path("tall.bmp"));
        EXPECT_EQ(Form1->TrackBar1->value(), Zoom);
        EXPECT_EQ(Text(Form1->Label2), "表示倍率 ( " + std::to_string(Zoom) + " % )");
        // A picture 1 pixel wide still gets a control of at least 1 pixel.
        EXPECT_EQ(ControlSize(), QSize(1, Side * Zoom / 100));
        EXPECT_NE(Caption().find("( 1 × " + std::to_string(Side * Zoom / 100) + " )"),
                  std::string::npos);
    }
}

TEST_F(EditorTest, AJpegIsEditedAsABitmap) {
    Start();
    TJPEGImage Photo;
    Photo.Assign(Gradient(64, 48));
    Photo.SaveToFile(Path("photo.jpg"));
    Open(Path("photo.jpg"));
    ASSERT_TRUE(Messages.empty()) << Messages[0];
    EXPECT_EQ(Form1->TovelImage1.PictureType(), picBitmap);
    EXPECT_TRUE(SamePixels(DisplayedBitmap(), Form1->BaseBitmap()));
    EXPECT_NE(Caption().find("  -  24 bit Color"), std::string::npos);
    // What the view shows is the picture, pixel for pixel at 100 %.
    const QImage View = Shown();
    const std::uint8_t* Row = Form1->BaseBitmap().ScanLine(5);
    EXPECT_EQ(View.pixel(7, 5) & 0xFFFFFF,
              (std::uint32_t(Row[3 * 7 + 2]) << 16) | (Row[3 * 7 + 1] << 8) | Row[3 * 7]);
}

TEST_F(EditorTest, AFileThatCannotBeOpenedChangesNothing) {
    Start();
    WriteBmpFile(Gradient(40, 30), Path("good.bmp"));
    Open(Path("good.bmp"));
    Form1->TrackBar2->setValue(150);
    const std::string Before = Caption();
    const TBitmap Shown = DisplayedBitmap();
    WriteBytes(Path("bad.bmp"), "BM not really a bitmap");
    const std::string Unknown = Path("picture.psd");
    WriteBytes(Unknown, "x");
    for (const std::string& File : {Path("bad.bmp"), Unknown, Path("absent.jpg")}) {
        SCOPED_TRACE(File);
        Messages.clear();
        Open(File);
        ASSERT_EQ(Messages.size(), 1u);
        EXPECT_NE(Messages[0].find(File), std::string::npos) << Messages[0];
        EXPECT_EQ(Caption(), Before);
        EXPECT_EQ(Sliders(), (std::vector<int>{100, 150, 100, 0}));
        EXPECT_TRUE(SamePixels(DisplayedBitmap(), Shown));
        EXPECT_EQ(Form1->PictureFile(), Path("good.bmp"));
    }
    // Cancelling the dialog changes nothing and says nothing.
    Messages.clear();
    Form1->Open1->trigger();
    EXPECT_EQ(Caption(), Before);
    EXPECT_TRUE(Messages.empty());
}

// The command line's FILE opens as if chosen in the dialog; a bad one is reported the same way.
TEST_F(EditorTest, AFileFromTheCommandLineOpensAsFromTheDialog) {
    Start();
    WriteBmpFile(Gradient(30, 20), Path("c.bmp"));
    Form1->OpenFile(Path("c.bmp"));
    EXPECT_EQ(Caption(), Path("c.bmp") + "  2KB  ( 30 × 20 )  -  24 bit Color");
    EXPECT_EQ(Form1->OpenDir(), Path(""));
    Form1->OpenFile(Path("absent.bmp"));
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_NE(Messages[0].find(Path("absent.bmp")), std::string::npos);
    EXPECT_EQ(Caption(), Path("c.bmp") + "  2KB  ( 30 × 20 )  -  24 bit Color");
}

TEST_F(EditorTest, GammaLabelFollowsThePosition) {
    Start();
    const std::pair<int, const char*> Cases[] = {{-20, "0.10"}, {-19, "0.11"}, {-10, "0.32"},
                                                 {-1, "0.89"},  {1, "1.12"},   {10, "3.16"},
                                                 {19, "8.91"},  {20, "10.00"}, {0, "1.00"}};
    for (auto [Position, Shown] : Cases) {
        Form1->TrackBar4->setValue(Position);
        EXPECT_EQ(Text(Form1->Label7), std::string("ガンマ値 ( ") + Shown + " )");
    }
}

// Tone sliders always start again from the baseline; OK commits without touching the picture.
TEST_F(EditorTest, ToneSlidersApplyFromTheBaselineAndOKCommits) {
    Start();
    const TBitmap Base = Gradient(64, 48);
    WriteBmpFile(Base, Path("p.bmp"));
    Open(Path("p.bmp"));
    Form1->TrackBar2->setFocus();
    Press(Form1->TrackBar2, Qt::Key_Right, 5); // line step 10: 150
    EXPECT_EQ(Text(Form1->Label3), "明るさ ( 150 % )");
    EXPECT_TRUE(SamePixels(DisplayedBitmap(), Adjusted(Base, 150, 100, 0)));
    Form1->TrackBar3->setValue(80);
    Form1->TrackBar4->setValue(-3);
    EXPECT_EQ(Text(Form1->Label5), "コントラスト ( 80 % )");
    EXPECT_TRUE(SamePixels(DisplayedBitmap(), Adjusted(Base, 150, 80, -3)));
    EXPECT_TRUE(SamePixels(Form1->BaseBitmap(), Base));
    const TBitmap Pending = DisplayedBitmap();
    Click(Form1->Button2);
    EXPECT_EQ(Sliders(), (std::vector<int>{100, 100, 100, 0}));
    EXPECT_EQ(Text(Form1->Label3), "明るさ ( 100 % )");
    EXPECT_TRUE(SamePixels(DisplayedBitmap(), Pending));
    EXPECT_TRUE(SamePixels(Form1->BaseBitmap(), Pending));
    // With every slider neutral the button does nothing.
    Click(Form1->Button2);
    EXPECT_TRUE(SamePixels(Form1->BaseBitmap(), Pending));
}

TEST_F(EditorTest, ZoomSliderAndItsOKButton) {
    Start();
    const TBitmap Base = Gradient(640, 480);
    WriteBmpFile(Base, Path("p.bmp"));
    Open(Path("p.bmp"));
    Form1->TrackBar1->setValue(0);
    EXPECT_EQ(Form1->TrackBar1->value(), 10);
    EXPECT_EQ(ControlSize(), QSize(64, 48));
    Form1->TrackBar1->setValue(50);
    EXPECT_EQ(ControlSize(), QSize(320, 240));
    EXPECT_EQ(Form1->TovelImage1View->size(), QSize(320, 240));
    EXPECT_EQ(Shown().size(), QSize(320, 240));
    Form1->TrackBar2->setValue(150);
    Click(Form1->Button1);
    EXPECT_EQ(Form1->TrackBar1->value(), 100);
    EXPECT_EQ(Form1->TrackBar2->value(), 150);
    EXPECT_TRUE(SamePixels(Form1->BaseBitmap(), ShrinkBitmap(Base, 320, 240)));
    EXPECT_TRUE(SamePixels(DisplayedBitmap(), Adjusted(Form1->BaseBitmap(), 150, 100, 0)));
    EXPECT_EQ(ControlSize(), QSize(320, 240));
    EXPECT_NE(Caption().find("( 320 × 240 )"), std::string::npos);
    // At 100 % the button does nothing.
    const TBitmap Now = Form1->BaseBitmap();
    Click(Form1->Button1);
    EXPECT_TRUE(SamePixels(Form1->BaseBitmap(), Now));
    // A picture too small for 10 % gets one pixel, and OK shrinks it to one pixel.
    WriteBmpFile(Gradient(5, 40), Path("thin.bmp"));
    Open(Path("thin.bmp"));
    Form1->TrackBar1->setValue(10);
    EXPECT_EQ(ControlSize(), QSize(1, 4));
    Click(Form1->Button1);
    EXPECT_EQ(DisplayedBitmap().Width(), 1);
    EXPECT_EQ(DisplayedBitmap().Height(), 4);
    Form1->TrackBar1->setValue(200);
    Click(Form1->Button1);
    EXPECT_EQ(DisplayedBitmap().Width(), 2);
    EXPECT_TRUE(Messages.empty());
}

TEST_F(EditorTest, ReduceCommandsCommitWhatIsShown) {
    Start();
    const TBitmap Base = Gradient(64, 48);
    WriteBmpFile(Base, Path("p.bmp"));
    QAction* Commands[] = {
        Form1->Octree2561,    Form1->MedianCut2561, Form1->MedianCutByVariance2561,
        Form1->MedianCut2562, Form1->MedianCut2563, Form1->N4};
    for (int Method = 0; Method < 6; ++Method) {
        SCOPED_TRACE(Method);
        Open(Path("p.bmp"));
        Form1->TrackBar2->setValue(150);
        Commands[Method]->trigger();
        TTovelImage Expected;
        Expected.Picture().SetGraphic(&Base);
        Expected.Bright(150);
        Expected.Reduce(std::uint8_t(Method));
        EXPECT_TRUE(SamePixels(Form1->BaseBitmap(),
                               *dynamic_cast<const TBitmap*>(Expected.Picture().Graphic())));
        EXPECT_TRUE(SamePixels(DisplayedBitmap(), Form1->BaseBitmap()));
        EXPECT_EQ(Sliders(), (std::vector<int>{100, 100, 100, 0}));
        EXPECT_NE(Caption().find("  -  8 bit Color"), std::string::npos);
        // The view shows the palette colours.
        const QImage View = Shown();
        const auto Palette = DisplayedBitmap().Palette().Entries();
        for (QPoint At : {QPoint(0, 0), QPoint(40, 30), QPoint(63, 47)}) {
            const TPaletteEntry E = Palette[DisplayedBitmap().ScanLine(At.y())[At.x()]];
            EXPECT_EQ(View.pixel(At) & 0xFFFFFF,
                      std::uint32_t(E.peRed << 16 | E.peGreen << 8 | E.peBlue));
        }
        // A second reduction leaves the 8-bit picture as it is.
        const TBitmap Reduced = Form1->BaseBitmap();
        Commands[Method]->trigger();
        EXPECT_TRUE(SamePixels(Form1->BaseBitmap(), Reduced));
    }
    // The platform's conversion works on the baseline, dropping pending adjustments.
    Open(Path("p.bmp"));
    Form1->TrackBar2->setValue(150);
    Form1->PixelFormat2561->trigger();
    TBitmap Halftone = Base;
    Halftone.SetPixelFormat(pf8bit);
    EXPECT_TRUE(SamePixels(Form1->BaseBitmap(), Halftone));
    EXPECT_EQ(Form1->TrackBar2->value(), 100);
    // Undo after a reduction shows the reduced baseline; reloading brings the colours back.
    Form1->U1->trigger();
    EXPECT_TRUE(SamePixels(DisplayedBitmap(), Halftone));
    Form1->O1->trigger();
    EXPECT_TRUE(SamePixels(DisplayedBitmap(), Base));
    EXPECT_NE(Caption().find("  -  24 bit Color"), std::string::npos);
}

TEST_F(EditorTest, TurnsAndMirrorStartFromTheBaseline) {
    Start();
    const TBitmap Base = Gradient(640, 480);
    WriteBmpFile(Base, Path("p.bmp"));
    Open(Path("p.bmp"));
    Form1->TrackBar1->setValue(50);
    Form1->TrackBar2->setValue(150);
    Form1->N901->trigger();
    EXPECT_EQ(Form1->BaseBitmap().Width(), 480);
    EXPECT_EQ(Form1->BaseBitmap().Height(), 640);
    EXPECT_EQ(ControlSize(), QSize(240, 320));
    EXPECT_EQ(Sliders(), (std::vector<int>{50, 100, 100, 0}));
    EXPECT_NE(Caption().find("( 240 × 320 )"), std::string::npos);
    // The brightening was dropped: the baseline is the file's picture turned.
    TTovelImage Expected;
    Expected.Picture().SetGraphic(&Base);
    Expected.Turn(90);
    EXPECT_TRUE(SamePixels(Form1->BaseBitmap(),
                           *dynamic_cast<const TBitmap*>(Expected.Picture().Graphic())));
    Form1->N2701->trigger();
    EXPECT_TRUE(SamePixels(Form1->BaseBitmap(), Base));
    Form1->TrackBar2->setValue(150);
    Form1->N1801->trigger();
    Form1->R1->trigger();
    // 180 degrees and a mirror make an upside-down picture.
    EXPECT_EQ(0, std::memcmp(Form1->BaseBitmap().ScanLine(0), Base.ScanLine(479), 640 * 3));
    EXPECT_EQ(Sliders(), (std::vector<int>{50, 100, 100, 0}));
    // Undo with neutral sliders changes nothing.
    const TBitmap Now = Form1->BaseBitmap();
    Form1->U1->trigger();
    EXPECT_TRUE(SamePixels(DisplayedBitmap(), Now));
}

// A graphic that paints only its left half, as an icon with a transparent right half does.
class THalfPainted : public TGraphic {
public:
    int Width() const override { return 10; }
    int Height() const override { return 6; }
    void SetWidth(int) override {}
    void SetHeight(int) override {}
    void Draw(TCanvas& Canvas, const TRect& Dest) const override {
        Canvas.Brush.Color = clRed;
        Canvas.FillRect(Rect(Dest.Left, Dest.Top, Dest.Left + Dest.Width() / 2, Dest.Bottom));
    }
    std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<THalfPainted>(); }
    const char* ClassName() const override { return "THalfPainted"; }
};

// Committing a graphic that is not a bitmap starts from a fresh white 24-bit bitmap, so
// nothing of the earlier picture shows through what the graphic leaves unpainted.
TEST_F(EditorTest, ABaselineDrawnFromAGraphicStartsWhite) {
    Start();
    TBitmap Black(40, 30, pf8bit);
    Black.Canvas().Brush.Color = clBlack;
    Black.Canvas().FillRect(Rect(0, 0, 40, 30));
    WriteBmpFile(Black, Path("black.bmp"));
    Open(Path("black.bmp"));
    Form1->TovelImage1.Picture().SetGraphic(std::make_unique<THalfPainted>());
    Form1->TrackBar1->setValue(50);
    Click(Form1->Button1);
    const TBitmap& Base = Form1->BaseBitmap();
    ASSERT_EQ(Base.PixelFormat(), pf24bit);
    ASSERT_EQ(Base.Width(), 10);
    ASSERT_EQ(Base.Height(), 6);
    for (int Y = 0; Y < 6; ++Y)
        for (int X = 0; X < 10; ++X) {
            const std::uint8_t* P = Base.ScanLine(Y) + 3 * X;
            const std::uint32_t Bgr = P[0] | P[1] << 8 | P[2] << 16;
            EXPECT_EQ(Bgr, X < 5 ? 0xFF0000u : 0xFFFFFFu) << X << "," << Y;
        }
    EXPECT_EQ(Form1->TrackBar1->value(), 100);
}

// An icon stays an icon: the tone sliders only move their labels, the commands pass it by,
// zoom OK only puts the zoom back to 100, and saving writes it as itself or its baseline.
TEST_F(EditorTest, AnIconIsShownZoomedAndSavedButNotEdited) {
    Start();
    const std::string File = Path("mixed.ico");
    const test::TBytes IconFile = MixedIcon();
    WriteBytes(File, std::string(IconFile.begin(), IconFile.end()));
    Open(File);
    ASSERT_TRUE(Messages.empty()) << Messages[0];
    ASSERT_EQ(Form1->TovelImage1.PictureType(), picIcon);
    const TBitmap Drawn = DrawnBitmap(*Displayed());
    EXPECT_TRUE(SamePixels(Form1->BaseBitmap(), Drawn));
    const int W = Displayed()->Width(), H = Displayed()->Height();
    EXPECT_NE(Caption().find("( " + std::to_string(W) + " × " + std::to_string(H) +
                             " )  -  24 bit Color"),
              std::string::npos)
        << Caption();
    const TGraphic* Icon = Displayed();
    Form1->TrackBar2->setValue(150);
    EXPECT_EQ(Text(Form1->Label3), "明るさ ( 150 % )");
    for (QAction* Command : {Form1->Octree2561, Form1->PixelFormat2561, Form1->N901, Form1->R1})
        Command->trigger();
    EXPECT_EQ(Displayed(), Icon);
    Form1->TrackBar1->setValue(200);
    EXPECT_EQ(Shown().size(), QSize(2 * W, 2 * H));
    Click(Form1->Button1);
    EXPECT_EQ(Form1->TrackBar1->value(), 100);
    EXPECT_EQ(ControlSize(), QSize(W, H));
    EXPECT_EQ(Form1->TovelImage1.PictureType(), picIcon);
    Save(Path("copy.ico"));
    EXPECT_EQ(ReadBytes(Path("copy.ico")), ReadBytes(File));
    Save(Path("drawn.bmp"));
    TBitmap Written;
    Written = ReadBmpFile(Path("drawn.bmp"));
    EXPECT_TRUE(SamePixels(Written, Drawn));
    EXPECT_TRUE(Messages.empty()) << Messages[0];
}

// At zoom 100 % a slider step draws the part of the picture the scroll box shows, with the
// adjustment applied to those pixels alone: the picture's own pixels stay the baseline's
// until the OK button writes the adjustment, and then they are exactly what was shown.
TEST_F(EditorTest, ASliderStepAt100PercentDrawsOnlyWhatIsOnScreen) {
    Start();
    Form1->resize(640, 480);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1.get()));
    const TBitmap Big = Gradient(2000, 1500);
    WriteBmpFile(Big, Path("big.bmp"));
    Open(Path("big.bmp"));
    Form1->TrackBar1->setValue(100);
    auto Stored = [this] {
        return dynamic_cast<const TBitmap&>(*std::as_const(Form1->TovelImage1).Picture().Graphic());
    };
    const TToneTable Table = BrightTable(150);
    // Each view: scrolled to the top left, then to the bottom right.
    for (bool Scrolled : {false, true}) {
        SCOPED_TRACE(Scrolled ? "scrolled" : "top left");
        if (Scrolled) {
            for (QScrollBar* Bar : {Form1->ScrollBox1->horizontalScrollBar(),
                                    Form1->ScrollBox1->verticalScrollBar()})
                Bar->setValue(Bar->maximum());
        }
        Form1->TrackBar2->setValue(Scrolled ? 150 : 149);
        Form1->TrackBar2->setValue(150);
        Form1->TovelImage1View->repaint();
        const QRect Painted = Form1->TovelImage1View->PaintedArea();
        const QSize Viewport = Form1->ScrollBox1->viewport()->size() *
                               Form1->TovelImage1View->devicePixelRatioF();
        ASSERT_FALSE(Painted.isEmpty());
        EXPECT_LE(Painted.width(), Viewport.width());
        EXPECT_LE(Painted.height(), Viewport.height());
        EXPECT_EQ(Painted.bottom() == 1499, Scrolled);
        EXPECT_TRUE(Stored().SharesPixelsWith(Form1->BaseBitmap()));
        // What the window shows there is the adjusted picture.
        const QImage Screen = Form1->TovelImage1View->grab(Painted).toImage();
        for (int Y : {Painted.top(), Painted.center().y(), Painted.bottom()})
            for (int X = Painted.left(); X <= Painted.right(); ++X) {
                const std::uint8_t* P = Big.ScanLine(Y) + 3 * X;
                const QRgb Expected = qRgb(Table[P[2]], Table[P[1]], Table[P[0]]);
                ASSERT_EQ(Screen.pixel(X - Painted.left(), Y - Painted.top()), Expected)
                    << X << "," << Y;
            }
    }
    Click(Form1->Button2);
    EXPECT_EQ(Form1->TovelImage1.PendingTone(), nullptr);
    EXPECT_TRUE(Stored().SharesPixelsWith(Form1->BaseBitmap()));
    for (int Y : {0, 777, 1499})
        for (int X = 0; X < 2000; ++X)
            for (int C = 0; C < 3; ++C)
                ASSERT_EQ(Form1->BaseBitmap().ScanLine(Y)[3 * X + C], Table[Big.ScanLine(Y)[3 * X + C]]);
    EXPECT_TRUE(Messages.empty()) << Messages[0];
}

TEST_F(EditorTest, CommandsWithoutAPictureDoNothing) {
    Start();
    for (QAction* Command : {Form1->Octree2561, Form1->PixelFormat2561, Form1->N901, Form1->N1801,
                             Form1->R1, Form1->U1, Form1->O1}) {
        Command->trigger();
        EXPECT_EQ(Displayed(), nullptr);
    }
    Form1->TrackBar2->setValue(150);
    Click(Form1->Button2);
    Click(Form1->Button1);
    EXPECT_EQ(Caption(), "Imaging");
    EXPECT_TRUE(Messages.empty());
}

} // namespace
} // namespace mirel
