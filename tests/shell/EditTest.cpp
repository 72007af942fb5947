// What the editor adds beside its design, driven through the window as a user does: the
// history, crop, resize, the pictures of the folder, recent files, the clipboard, print and
// full screen.
#include "EditorFixture.h"

#include "shell/EditHistory.h"
#include "shell/Placement.h"
#include "shell/ResizeDialog.h"

#include "platform/formats/BmpCodec.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QMenu>
#include <QPrinter>
#include <QScrollArea>
#include <QSpinBox>

#include <QDir>
#include <QFileInfo>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <functional>
#include <tuple>

namespace mirel {
namespace {

// Packs a pixel as 0xRRGGBB from the bitmap's blue, green, red byte order: the bytes 1E 14 0A give
// 0x0A141E. The bitmap must be 24-bit and the point inside it, because nothing is checked here.
std::uint32_t PixelAt(const TBitmap& B, int X, int Y) {
    const std::uint8_t* P = B.ScanLine(Y) + 3 * X;
    return std::uint32_t(P[2]) << 16 | std::uint32_t(P[1]) << 8 | P[0];
}

// What a step must bring back exactly.
struct TState {
    // The type is kept beside the pixels because a metafile must come back as a metafile, not as a
    // bitmap that looks the same.
    TPictureType Type = picNil;
    TBitmap Base;
    QImage Shown;
    // Values of TrackBar1 to TrackBar4 in that order; {50, 100, 100, 0} is a zoom of 50 % with no
    // adjustment pending.
    std::vector<int> Sliders;
    // Kept apart from the zoom slider, since the control can be given a size the slider does not
    // reach.
    QSize Control;
    std::string Caption;
    // A paste empties the file name, so undoing one has to bring the name back too.
    std::string File;
};

// Adds whole-state snapshots and mouse and menu helpers to the editor fixture. A test takes a
// State() before and after a command and lets ExpectSame compare it with what undo and redo
// produce.
class EditTest : public EditorTest {
protected:
    // Starts the editor as the active window, so that its keys reach it.
    void StartActive() {
        Start();
        QApplication::setActiveWindow(Form1.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form1.get()));
    }
    TState State() const {
        // The values must stand in the order of TState's fields, as the braces fill them by
        // position.
        return {Form1->TovelImage1.PictureType(), Form1->BaseBitmap(), Shown(), Sliders(),
                ControlSize(), Caption(), Form1->PictureFile()};
    }
    static void ExpectSame(const TState& A, const TState& B) {
        // Each field has its own EXPECT, so a failure tells which part of the state was lost and
        // the remaining parts are still compared.
        EXPECT_EQ(A.Type, B.Type);
        EXPECT_TRUE(SamePixels(A.Base, B.Base));
        EXPECT_TRUE(A.Shown == B.Shown);
        EXPECT_EQ(A.Sliders, B.Sliders);
        EXPECT_EQ(A.Control, B.Control);
        EXPECT_EQ(A.Caption, B.Caption);
        EXPECT_EQ(A.File, B.File);
    }
    // Drags on the picture view from one widget point to another.
    void Drag(QPoint From, QPoint To, Qt::KeyboardModifiers Keys = {}) {
        // Points are in the view's own pixels, so callers scale picture coordinates by the zoom
        // first. The move through the midpoint gives the view an intermediate position, as a real
        // drag does. Only the press and the release carry Keys.
        QWidget* View = Form1->TovelImage1View;
        QTest::mousePress(View, Qt::LeftButton, Keys, From);
        QTest::mouseMove(View, (From + To) / 2);
        QTest::mouseMove(View, To);
        QTest::mouseRelease(View, Qt::LeftButton, Keys, To);
    }
    // The items a menu shows when it opens.
    std::vector<std::string> OpenedMenu(QMenu* Menu) {
        // popup() returns at once, unlike exec(), and announces the opening, so items that are
        // filled in on opening are there when the actions are read.
        Menu->popup(QPoint(0, 0));
        std::vector<std::string> Items;
        for (QAction* Item : Menu->actions())
            Items.push_back(Item->isSeparator() ? "-" : Item->text().toStdString());
        Menu->hide();
        QApplication::processEvents();
        return Items;
    }
};

// For each command the test takes the state before and after, then undoes and redoes twice, so
// that the keys Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z and the menu item are all used.
TEST_F(EditTest, EveryCommittingActionIsUndoneAndRedoneExactly) {
    StartActive();
    const TBitmap Base = Gradient(60, 40);
    WriteBmpFile(Base, Path("p.bmp"));
    // Each command with what comes before it (pending moves are no step).
    const std::function<void()> Nothing = [] {};
    // Each row holds a name for the trace, a preparation that runs before the first snapshot, and
    // the command that must record exactly one step.
    const std::tuple<const char*, std::function<void()>, std::function<void()>> Commands[] = {
        {"reduce", Nothing, [&] { Form1->Octree2561->trigger(); }},
        {"PixelFormat", Nothing, [&] { Form1->PixelFormat2561->trigger(); }},
        {"turn 90", Nothing, [&] { Form1->N901->trigger(); }},
        {"turn 180", Nothing, [&] { Form1->N1801->trigger(); }},
        {"turn 270", Nothing, [&] { Form1->N2701->trigger(); }},
        {"mirror", Nothing, [&] { Form1->R1->trigger(); }},
        {"adjustments OK", [&] { Form1->TrackBar3->setValue(70); },
         [&] { Click(Form1->Button2); }},
        {"zoom OK", [&] { Form1->TrackBar1->setValue(50); }, [&] { Click(Form1->Button1); }},
        {"アンドウ", Nothing, [&] { Form1->U1->trigger(); }},
        {"もとの画像", Nothing, [&] { Form1->O1->trigger(); }},
        {"crop", [&] { Form1->TovelImage1View->SetSelection(QRect(5, 4, 30, 20)); },
         [&] { Form1->Crop1->trigger(); }},
        {"resize", Nothing, [&] { Form1->ResizePicture(90, 30); }},
        {"paste",
         [&] { QGuiApplication::clipboard()->setImage(QImage(7, 5, QImage::Format_RGB32)); },
         [&] { Form1->Paste1->trigger(); }},
    };
    for (const auto& [Name, Prepare, Command] : Commands) {
        SCOPED_TRACE(Name);
        Open(Path("p.bmp"));
        // A turn first, so that もとの画像 has something to take back, and pending moves on
        // every slider.
        Form1->N901->trigger();
        Form1->TrackBar1->setValue(120);
        Form1->TrackBar2->setValue(140);
        Form1->TrackBar4->setValue(-2);
        Prepare();
        // Taken after Prepare, so the pending slider moves belong to the state that undo must
        // restore. For the crop the sliders here are {120, 140, 100, -2}, not the neutral values.
        const TState Before = State();
        const std::size_t Steps = Form1->History().UndoCount();
        Command();
        // The streamed Messages[0] is evaluated only when the assertion fails, that is when the
        // list has an entry.
        ASSERT_TRUE(Messages.empty()) << Messages[0];
        // The turn above has left one step, so a command brings the count to two. A paste starts a
        // new history whose single step leads back to the picture before it.
        EXPECT_EQ(Form1->History().UndoCount(), Name == std::string("paste") ? 1 : Steps + 1);
        const TState After = State();
        // Guards against a command that changes nothing, for which the undo and redo checks below
        // would pass without proving anything. One difference in baseline, sliders or shown image
        // is enough.
        EXPECT_FALSE(SamePixels(After.Base, Before.Base) && After.Sliders == Before.Sliders &&
                     After.Shown == Before.Shown);
        QTest::keyClick(Form1.get(), Qt::Key_Z, Qt::ControlModifier);
        ExpectSame(State(), Before);
        QTest::keyClick(Form1.get(), Qt::Key_Y, Qt::ControlModifier);
        ExpectSame(State(), After);
        // The second round shows that redo has put the step back on the undo side, complete enough
        // to be undone and redone again.
        Form1->Undo1->trigger();
        ExpectSame(State(), Before);
        QTest::keyClick(Form1.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        ExpectSame(State(), After);
    }
}

TEST_F(EditTest, AMetafileAfterTheZoomOKComesBackAsAMetafile) {
    Start();
    WriteBmpFile(Gradient(64, 48), Path("p.bmp"));
    Open(Path("p.bmp"));
    // The metafile is made by the editor itself: the bitmap is saved under an .emf name and opened
    // again, and the ASSERT confirms that it really loads as one.
    Save(Path("m.emf"));
    Open(Path("m.emf"));
    ASSERT_EQ(Form1->TovelImage1.PictureType(), picMetafile);
    // The zoom is still pending when Before is taken; the click on Button1 makes it a step. Undo
    // must therefore return to a metafile with the slider at 50, not to the state just after
    // opening.
    Form1->TrackBar1->setValue(50);
    const TState Before = State();
    Click(Form1->Button1);
    ASSERT_EQ(Form1->TovelImage1.PictureType(), picMetafile);
    const TState After = State();
    Form1->Undo1->trigger();
    ExpectSame(State(), Before);
    Form1->Redo1->trigger();
    ExpectSame(State(), After);
    EXPECT_TRUE(Messages.empty()) << Messages[0];
}

TEST_F(EditTest, TheHistoryStartsEmptyAtOpenAndANewStepDropsTheRedoSide) {
    Start();
    WriteBmpFile(Gradient(20, 10), Path("p.bmp"));
    Open(Path("p.bmp"));
    EXPECT_FALSE(Form1->Undo1->isEnabled());
    Form1->N901->trigger();
    Form1->R1->trigger();
    Form1->N1801->trigger();
    // Three commands make three steps. Two undos leave one step behind and two ahead; the mirror
    // that follows adds one behind, making two, and discards the two ahead.
    EXPECT_EQ(Form1->History().UndoCount(), 3u);
    Form1->Undo1->trigger();
    Form1->Undo1->trigger();
    EXPECT_EQ(Form1->History().RedoCount(), 2u);
    Form1->R1->trigger();
    EXPECT_EQ(Form1->History().UndoCount(), 2u);
    EXPECT_FALSE(Form1->Redo1->isEnabled());
    // A command that does nothing (the designed アンドウ without pending moves) is no step.
    Form1->U1->trigger();
    EXPECT_EQ(Form1->History().UndoCount(), 2u);
    // Opening starts an empty history even when it is the same file again.
    Open(Path("p.bmp"));
    EXPECT_FALSE(Form1->History().CanUndo());
    EXPECT_FALSE(Form1->History().CanRedo());
    // A file that cannot be opened leaves the history as it was.
    Form1->N901->trigger();
    // Cleared so that the single message counted below can only come from the failed open.
    Messages.clear();
    Open(Path("absent.bmp"));
    EXPECT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Form1->History().UndoCount(), 1u);
}

TEST(EditHistory, ABudgetDropsTheOldestStepsFirstAndStepsSharePixels) {
    // A row of 100 pixels at 3 bytes is 300 bytes and needs no padding, so 100 rows make exactly
    // 30 000.
    const TBitmap Big = Gradient(100, 100); // 30 000 bytes of pixels
    TEditStep Step;
    Step.Baseline = Big;
    Step.Shown = Big.Clone();
    // The shown bitmap shares the baseline's pixels: counted once.
    EXPECT_LT(Step.Bytes(), 31000u);
    // Each step is charged for its pixels in full, even when it shares them with other steps.
    // Three steps of a little over 30 000 bytes fit into 100 000 and a fourth would not, so of the
    // five recorded those with Zoom 3, 4 and 5 remain.
    TEditHistory History(100000);
    for (int I = 0; I < 5; ++I) {
        TEditStep S = Step;
        S.Zoom = I + 1;
        History.Record(std::move(S));
    }
    EXPECT_EQ(History.UndoCount(), 3u);
    EXPECT_LE(History.Bytes(), 100000u);
    // Undo is handed a step and gives back the newest recorded one, so the zooms come out as 5 and
    // then 4.
    TEditStep Back = History.Undo(Step);
    EXPECT_EQ(Back.Zoom, 5);
    EXPECT_EQ(History.Undo(Step).Zoom, 4);
    // A step that has passed through the history still refers to the same pixel memory; no copy
    // was made on the way.
    EXPECT_TRUE(Back.Baseline.SharesPixelsWith(Big));
    // The default budget depends on the machine, so only its limits are tested: above zero and at
    // most 1 GiB.
    EXPECT_LE(TEditHistory::MemoryBudget(), std::size_t(1) << 30);
    EXPECT_GT(TEditHistory::MemoryBudget(), 0u);
}

// A rectangle dragged at 25 %, 100 % and 300 % is snapped to picture pixels; the crop works on
// the baseline and puts the pending adjustment back on top.
TEST_F(EditTest, ACropToADraggedRectangleAtEveryZoom) {
    StartActive();
    const TBitmap Base = Gradient(200, 120);
    WriteBmpFile(Base, Path("p.bmp"));
    // The slider reaches 200 %; 300 % is the control's own size, as the view shows it.
    for (int Zoom : {25, 100, 300}) {
        SCOPED_TRACE(Zoom);
        Open(Path("p.bmp"));
        if (Zoom <= 200) {
            Form1->TrackBar1->setValue(Zoom);
        } else {
            // Sizes the control directly to 600 x 360 and leaves the slider at the 100 that
            // opening the file gave it.
            Form1->TovelImage1.SetWidth(200 * Zoom / 100);
            Form1->TovelImage1.SetHeight(120 * Zoom / 100);
        }
        ASSERT_EQ(Form1->TovelImage1View->size(), QSize(200 * Zoom / 100, 120 * Zoom / 100));
        Form1->TrackBar2->setValue(130);
        // In picture pixels: columns 40 to 139 and rows 20 to 79. The numbers are chosen so that
        // each corner falls on a whole view pixel at 25 % as well.
        const QRect Wanted(40, 20, 100, 60);
        auto At = [&](QPoint P) { return P * Zoom / 100; };
        // bottomRight() is the last pixel inside, so one is added to drag to the outer edge. At 25
        // % the drag goes from (10, 5) to (35, 20), at 300 % from (120, 60) to (420, 240).
        Drag(At(Wanted.topLeft()), At(Wanted.bottomRight() + QPoint(1, 1)));
        EXPECT_EQ(Form1->Selection(), Wanted);
        // Return in the scroll area carries out the crop, which also clears the selection.
        QTest::keyClick(Form1->ScrollBox1, Qt::Key_Return);
        EXPECT_TRUE(Form1->Selection().isEmpty());
        const TBitmap Cropped = CroppedBitmap(Base, 40, 20, 100, 60);
        EXPECT_TRUE(SamePixels(Form1->BaseBitmap(), Cropped));
        // The expected picture is adjusted after cropping the untouched baseline, which shows that
        // the 130 is still pending and was not worked into the baseline.
        EXPECT_TRUE(SamePixels(DisplayedBitmap(), Adjusted(Cropped, 130, 100, 0)));
        // After the crop the control takes its size from the slider. At 25 % that gives 25 x 15;
        // in the 300 % case the slider still stands at 100, so the result is 100 x 60.
        const int Slider = std::min(Zoom, 100);
        EXPECT_EQ(Sliders(), (std::vector<int>{Slider, 130, 100, 0}));
        EXPECT_EQ(ControlSize(), QSize(100 * Slider / 100, 60 * Slider / 100));
        EXPECT_NE(Caption().find("  -  24 bit Color"), std::string::npos);
        // One step back gives the whole picture and the adjustment still pending.
        Form1->Undo1->trigger();
        EXPECT_TRUE(SamePixels(Form1->BaseBitmap(), Base));
        EXPECT_TRUE(SamePixels(DisplayedBitmap(), Adjusted(Base, 130, 100, 0)));
    }
    // Shift keeps the picture's aspect (5:3); Escape drops the selection.
    Open(Path("p.bmp"));
    // The drag is 50 wide and 90 high. The height decides, and 90 * 5 / 3 gives the width of 150.
    Drag(QPoint(10, 10), QPoint(60, 100), Qt::ShiftModifier);
    EXPECT_EQ(Form1->Selection(), QRect(10, 10, 150, 90));
    QTest::keyClick(Form1->ScrollBox1, Qt::Key_Escape);
    EXPECT_TRUE(Form1->Selection().isEmpty());
    // With no selection left the crop command must leave the baseline as it is and report nothing.
    Form1->Crop1->trigger();
    EXPECT_TRUE(SamePixels(Form1->BaseBitmap(), Base));
    EXPECT_TRUE(Messages.empty()) << Messages[0];
}

// Crops in each pixel format and compares with the same area of the source. The left edge at
// column 3 lies inside a byte for the 1-bit and 4-bit formats, so whole bytes cannot simply be
// copied.
TEST(CropOperation, EveryPixelFormatKeepsItsPixelsAndPalette) {
    const TBitmap Base = Gradient(37, 11);
    for (TPixelFormat Format : {pf1bit, pf4bit, pf8bit, pf16bit, pf24bit, pf32bit}) {
        SCOPED_TRACE(int(Format));
        TBitmap Source = Base;
        Source.SetPixelFormat(Format);
        const TBitmap Part = CroppedBitmap(Source, 3, 2, 29, 7);
        ASSERT_EQ(Part.PixelFormat(), Format);
        // Both sides are converted to 24 bits before comparing, so a lost or reordered palette
        // shows up as wrong colours even if the indices match.
        TBitmap A = Part, B = Source;
        A.SetPixelFormat(pf24bit);
        B.SetPixelFormat(pf24bit);
        // Row Y of the part is row Y + 2 of the source, and 9 bytes skip its first 3 pixels. Only
        // the 29 * 3 = 87 bytes of pixels are compared, not any padding after them.
        for (int Y = 0; Y < 7; ++Y)
            EXPECT_EQ(std::memcmp(A.ScanLine(Y), B.ScanLine(Y + 2) + 9, 29 * 3), 0) << Y;
    }
}

TEST(ResizeDialogTest, TheNumbersFollowTheUnitAndTheAspect) {
    TResizeDialog Dialog(QSize(200, 100), nullptr);
    EXPECT_EQ(Dialog.ChosenSize(), QSize(200, 100));
    Dialog.ResizeWidth->setValue(101);
    EXPECT_EQ(Dialog.ResizeHeight->value(), 51); // 50.5 rounds up
    // With the aspect locked either field drives the other: 30 high in a 2:1 picture makes 60
    // wide.
    Dialog.ResizeHeight->setValue(30);
    EXPECT_EQ(Dialog.ChosenSize(), QSize(60, 30));
    // Changing the unit converts the numbers and keeps the size: 60 of 200 and 30 of 100 are both
    // 30 %.
    Dialog.ResizeUnit->setCurrentIndex(TResizeDialog::Percent);
    EXPECT_EQ(Dialog.ResizeWidth->value(), 30);
    EXPECT_EQ(Dialog.ResizeHeight->value(), 30);
    Dialog.ResizeWidth->setValue(150);
    EXPECT_EQ(Dialog.ChosenSize(), QSize(300, 150));
    Dialog.ResizeKeepAspect->setChecked(false);
    // Unlocked, the height changes alone: 10 % of 100 is 10 pixels, while the width stays at 150 %
    // of 200, which is 300.
    Dialog.ResizeHeight->setValue(10);
    EXPECT_EQ(Dialog.ChosenSize(), QSize(300, 10));
    Dialog.ResizeUnit->setCurrentIndex(TResizeDialog::Pixels);
    EXPECT_EQ(Dialog.ResizeWidth->value(), 300);
    EXPECT_EQ(Dialog.ResizeHeight->value(), 10);
    // Locking again makes the height follow the width.
    Dialog.ResizeKeepAspect->setChecked(true);
    EXPECT_EQ(Dialog.ChosenSize(), QSize(300, 150));
    for (QWidget* Control : Dialog.findChildren<QWidget*>()) {
        // Qt names its own inner widgets with the prefix "qt_", such as the line edit within a
        // spin box. They are left out, as are widgets that take no focus.
        if (Control->focusPolicy() != Qt::NoFocus && !Control->objectName().startsWith("qt_")) {
            EXPECT_FALSE(Control->accessibleName().isEmpty())
                << Control->objectName().toStdString();
        }
    }
}

// Shrink for the side that gets smaller, then enlarge for the one that grows; the pending
// adjustment comes back on top and the sliders stay.
TEST_F(EditTest, TheResizeDialogShrinksFirstThenEnlarges) {
    Start();
    const TBitmap Base = Gradient(120, 80);
    WriteBmpFile(Base, Path("p.bmp"));
    struct TCase {
        QSize Size;
        std::vector<std::string> Kinds;
        std::function<TBitmap()> Expected;
    };
    // The last case needs both steps. First only the height shrinks, from 120 x 80 to 120 x 30,
    // then only the width grows to 200 x 30; the other order would give different pixels.
    const TCase Cases[] = {
        {{60, 40}, {"Shrink"}, [&] { return ShrinkBitmap(Base, 60, 40); }},
        {{240, 100}, {"Enlarge"}, [&] { return EnlargeBitmap(Base, 240, 100); }},
        {{200, 30},
         {"Shrink", "Enlarge"},
         [&] { return EnlargeBitmap(ShrinkBitmap(Base, 120, 30), 200, 30); }},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Size.width());
        Open(Path("p.bmp"));
        Form1->TrackBar1->setValue(50);
        Form1->TrackBar3->setValue(60);
        std::vector<std::string> Kinds;
        // The editor's own handler is kept and called from the replacement, so the form goes on
        // reacting to each change while the test notes the order of the two kinds it wants.
        auto Designed = Form1->TovelImage1.OnAmend;
        Form1->TovelImage1.OnAmend = [&](TTovelImage& Sender, const std::string& Kind) {
            if (Kind == "Shrink" || Kind == "Enlarge") Kinds.push_back(Kind);
            Designed(Sender, Kind);
        };
        // Stands in for the user at the resize dialog. The cast to a reference throws if some
        // other dialog appears.
        DialogHook = [&](QDialog& Dialog) {
            auto& Resize = dynamic_cast<TResizeDialog&>(Dialog);
            // Unlocked before the numbers are entered; otherwise setting the height would change
            // the width again.
            Resize.ResizeKeepAspect->setChecked(false);
            Resize.ResizeWidth->setValue(Case.Size.width());
            Resize.ResizeHeight->setValue(Case.Size.height());
            return int(QDialog::Accepted);
        };
        Form1->Resize1->trigger();
        DialogHook = nullptr;
        // Must be put back within the round: the replacement refers to this round's Kinds, which
        // is gone in the next one, and replacements would otherwise pile up on each other.
        Form1->TovelImage1.OnAmend = Designed;
        EXPECT_EQ(Kinds, Case.Kinds);
        EXPECT_TRUE(SamePixels(Form1->BaseBitmap(), Case.Expected()));
        EXPECT_TRUE(SamePixels(DisplayedBitmap(), Adjusted(Form1->BaseBitmap(), 100, 60, 0)));
        EXPECT_EQ(Sliders(), (std::vector<int>{50, 100, 60, 0}));
        // The zoom slider still stands at 50, so the control is half the new size: 200 x 30 is
        // shown at 100 x 15.
        EXPECT_EQ(ControlSize(), Case.Size / 2);
    }
    EXPECT_TRUE(Messages.empty()) << Messages[0];
}

TEST_F(EditTest, TheFolderIsSteppedInNaturalOrderWrapping) {
    StartActive();
    std::filesystem::create_directory(Path("f"));
    for (const char* Name : {"img10.bmp", "img2.bmp", "Img3.BMP", "img1.bmp"})
        WriteBmpFile(Gradient(4, 3), Path("f/") + Name);
    WriteBytes(Path("f/notes.txt"), "not a picture");
    WriteBytes(Path("f/broken.bmp"), "BM broken");
    const std::vector<std::string> Expected = {Path("f/broken.bmp"), Path("f/img1.bmp"),
                                               Path("f/img2.bmp"), Path("f/Img3.BMP"),
                                               Path("f/img10.bmp")};
    // The listing goes by name and not by content: the broken .bmp is included, the text file is
    // not.
    EXPECT_EQ(PicturesInFolder(Path("f/")), Expected);
    Open(Path("f/img2.bmp"));
    Form1->NextPicture1->trigger();
    EXPECT_EQ(Form1->PictureFile(), Path("f/Img3.BMP"));
    Form1->ScrollBox1->setFocus();
    QTest::keyClick(Form1->ScrollBox1, Qt::Key_Space);
    EXPECT_EQ(Form1->PictureFile(), Path("f/img10.bmp"));
    // Past the end to the start; a picture that cannot be read is passed over.
    QTest::keyClick(Form1->ScrollBox1, Qt::Key_Space);
    EXPECT_EQ(Form1->PictureFile(), Path("f/img1.bmp"));
    // Backwards from img1 the broken file is passed over as well, so the step wraps round to
    // img10.
    QTest::keyClick(Form1->ScrollBox1, Qt::Key_Backspace);
    EXPECT_EQ(Form1->PictureFile(), Path("f/img10.bmp"));
    Form1->PreviousPicture1->trigger();
    EXPECT_EQ(Form1->PictureFile(), Path("f/Img3.BMP"));
    EXPECT_TRUE(Messages.empty()) << Messages[0];
    // Each step loads as 開く does: a fresh history.
    Form1->N901->trigger();
    Form1->NextPicture1->trigger();
    EXPECT_FALSE(Form1->History().CanUndo());
}

TEST_F(EditTest, RecentFilesAreKeptAfterTheDesignedLines) {
    Start();
    for (int I = 1; I <= 12; ++I)
        WriteBmpFile(Gradient(4, 3), Path("r" + std::to_string(I) + ".bmp"));
    for (int I = 1; I <= 12; ++I)
        Open(Path("r" + std::to_string(I) + ".bmp"));
    // Opening r5 a second time moves it to the front instead of listing it twice. The save then
    // puts its own file before it, and with the limit of ten r3, r2 and r1 drop out.
    Open(Path("r5.bmp"));
    Save(Path("saved.bmp"));
    std::filesystem::remove(Path("r12.bmp"));
    Restart();
    const std::vector<std::string> Kept = {Path("saved.bmp"), Path("r5.bmp"),  Path("r12.bmp"),
                                           Path("r11.bmp"),   Path("r10.bmp"), Path("r9.bmp"),
                                           Path("r8.bmp"),    Path("r7.bmp"),  Path("r6.bmp"),
                                           Path("r4.bmp")};
    // The deleted r12.bmp keeps its place in the stored list; only the menu below hides it.
    EXPECT_EQ(Form1->RecentFiles(), Kept);
    // The menu leaves out the missing file.
    emit Form1->Recent1->aboutToShow();
    std::vector<std::string> Listed;
    for (QAction* Item : Form1->Recent1->actions())
        Listed.push_back(Item->text().toStdString());
    // Ten stored names less the deleted one. The digits count the visible items, so r11 gets &3
    // although it is fourth in the stored list.
    ASSERT_EQ(Listed.size(), 9u);
    EXPECT_EQ(Listed[0], "&1 " + Path("saved.bmp"));
    EXPECT_EQ(Listed[2], "&3 " + Path("r11.bmp"));
    // Choosing the second item opens r5 and moves it to the front, which the Recent1 line checked
    // at the end confirms.
    Form1->Recent1->actions()[1]->trigger();
    EXPECT_EQ(Form1->PictureFile(), Path("r5.bmp"));
    Stop();
    // The designed 13 lines, the quality, the lossless choice, then the ten recent lines.
    std::vector<std::string> Lines;
    std::istringstream In(Settings());
    // Only the part before "=" is kept, which also drops the carriage return getline leaves on. A
    // line without "=" is kept whole.
    for (std::string Line; std::getline(In, Line);)
        Lines.push_back(Line.substr(0, Line.find('=')));
    // 13 designed lines, two added settings and ten recent files make 25, so the indices below
    // start at 13 and 15.
    ASSERT_EQ(Lines.size(), 25u);
    EXPECT_EQ(Lines[13], "JpegQuality");
    EXPECT_EQ(Lines[14], "LosslessSaves");
    for (int I = 0; I < 10; ++I)
        EXPECT_EQ(Lines[size_t(15 + I)], "Recent" + std::to_string(I + 1));
    EXPECT_NE(Settings().find("Recent1=" + Path("r5.bmp") + "\r\n"), std::string::npos);
}

TEST_F(EditTest, TheClipboardRoundTrip) {
    StartActive();
    const TBitmap Base = Gradient(30, 20);
    WriteBmpFile(Base, Path("p.bmp"));
    Open(Path("p.bmp"));
    Form1->TrackBar2->setValue(150);
    QTest::keyClick(Form1.get(), Qt::Key_C, Qt::ControlModifier);
    const QImage Copied = QGuiApplication::clipboard()->image();
    // The copy has the size of the picture and includes the pending adjustment, unlike the
    // baseline.
    ASSERT_EQ(Copied.size(), QSize(30, 20));
    const TBitmap Shown = Adjusted(Base, 150, 100, 0);
    // The mask removes the alpha byte. Bytes 21, 22 and 23 of the row are the blue, green and red
    // of pixel 7, since 7 * 3 is 21.
    EXPECT_EQ(Copied.pixel(7, 5) & 0xFFFFFF,
              (std::uint32_t(Shown.ScanLine(5)[23]) << 16) | (Shown.ScanLine(5)[22] << 8) |
                  Shown.ScanLine(5)[21]);
    const std::string Before = Caption();
    // A large picture pasted takes the zoom a loaded one of its size takes.
    QImage Large(2048, 100, QImage::Format_RGB32);
    Large.fill(QColor(10, 20, 30));
    QGuiApplication::clipboard()->setImage(Large);
    QTest::keyClick(Form1.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Caption(), "クリップボード  ( 1024 × 50 )  -  24 bit Color");
    EXPECT_EQ(Sliders(), (std::vector<int>{50, 100, 100, 0}));
    EXPECT_EQ(Form1->PictureFile(), "");
    EXPECT_EQ(PixelAt(Form1->BaseBitmap(), 5, 5), 0x0A141Eu);
    // もとの画像 does nothing, the save dialog proposes no name.
    Form1->O1->trigger();
    EXPECT_EQ(Form1->BaseBitmap().Width(), 2048);
    Save(Path("pasted.bmp"));
    // The proposal is a bare folder, because a pasted picture has no file to take a name from.
    EXPECT_TRUE(QFileInfo(Dialogs.back().Proposed).isDir()) << Dialogs.back().Proposed.toStdString();
    // The paste is one step back to the picture before.
    Form1->Undo1->trigger();
    EXPECT_EQ(Caption(), Before);
    EXPECT_TRUE(Messages.empty()) << Messages[0];
}

TEST_F(EditTest, AddedItemsFollowTheDesignedOnesBehindASeparator) {
    Start();
    // The expected lists spell out the designed items, one separator and then the added ones. The
    // sizes checked afterwards, 10 and 9, equal the lengths of these lists.
    EXPECT_EQ(OpenedMenu(Form1->Edit1),
              (std::vector<std::string>{"アンドウ(&U)", "-", "もとの画像(&O)", "-",
                                        "元に戻す(&Z)", "やり直し(&Y)", "切り抜き(&T)",
                                        "サイズ変更(&S)...", "コピー(&C)", "貼り付け(&P)"}));
    EXPECT_EQ(OpenedMenu(Form1->File1),
              (std::vector<std::string>{"開く(&O)...", "保存(&S)...", "-", "終了(&X)", "-",
                                        "次の画像(&N)", "前の画像(&B)", "最近使ったファイル(&R)",
                                        "印刷(&P)..."}));
    // Closed, each menu holds the same items (a screen reader sees them without opening it).
    EXPECT_EQ(Form1->Edit1->actions().size(), 10);
    EXPECT_EQ(Form1->File1->actions().size(), 9);
    EXPECT_EQ(Form1->Open1->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_EQ(Form1->Save1->shortcut(), QKeySequence("Ctrl+S"));
    EXPECT_EQ(Form1->Exit1->shortcut(), QKeySequence("Ctrl+Q"));
    EXPECT_EQ(Form1->Redo1->shortcuts(),
              (QList<QKeySequence>{QKeySequence("Ctrl+Y"), QKeySequence("Ctrl+Shift+Z")}));
}

TEST_F(EditTest, ClosingInFullScreenStoresTheNormalBounds) {
    StartActive();
    // Taken before F11, because in full screen the window's bounds are those of the screen.
    const TBounds Normal = GetBounds(*Form1);
    QTest::keyClick(Form1.get(), Qt::Key_F11);
    QApplication::processEvents();
    ASSERT_TRUE(Form1->isFullScreen());
    // Closes the editor while it is still in full screen; this is the moment the settings are
    // written.
    Stop();
    const std::string S = Settings();
    // The search includes the line break before the key and the carriage return after the value,
    // so that Left=6 cannot match Left=69 and no key matches as the tail of a longer one.
    for (auto [Key, Value] : {std::pair<std::string, int>{"Left", Normal.Left},
                              {"Top", Normal.Top},
                              {"Width", Normal.Width},
                              {"Height", Normal.Height},
                              {"WindowState", 0}})
        EXPECT_NE(S.find("\n" + Key + "=" + std::to_string(Value) + "\r"), std::string::npos)
            << Key;
}

TEST(PrintTest, APictureIsFittedToThePageOrPrintedAtItsOwnResolution) {
    // The width limits the scale: 1000 / 400 is 2.5, so the height becomes 500, and (2000 - 500) /
    // 2 = 750 centres it on the page.
    EXPECT_EQ(PrintedArea(QSizeF(1000, 2000), QSize(400, 200), TPrintFit::Page, 600),
              QRectF(0, 750, 1000, 500));
    // The expected numbers take a picture pixel as 1/96 inch: 48 x 96 pixels are 0.5 x 1 inch, or
    // 300 x 600 dots at 600 per inch, centred at (350, 700).
    EXPECT_EQ(PrintedArea(QSizeF(1000, 2000), QSize(48, 96), TPrintFit::OwnResolution, 600),
              QRectF(350, 700, 300, 600));
    // Output to a PDF file needs no installed printer. Only a non-empty file is required here; the
    // placement was checked by the numbers above.
    QPrinter Printer;
    Printer.setOutputFormat(QPrinter::PdfFormat);
    Printer.setOutputFileName(QDir::temp().filePath("mirel-print-test.pdf"));
    QImage Picture(40, 30, QImage::Format_RGB32);
    Picture.fill(Qt::red);
    PrintPicture(Printer, Picture, TPrintFit::Page);
    EXPECT_GT(QFileInfo(Printer.outputFileName()).size(), 0);
    QFile::remove(Printer.outputFileName());
}

} // namespace
} // namespace mirel
