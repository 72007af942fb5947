// The histogram window: shown and hidden by the menu item with its check mark, placed from
// the settings, redrawn exactly when the picture's histogram can have changed.
#include "EditorFixture.h"
#include "platform/formats/BmpCodec.h"

#include <QAction>
#include <QTimer>

#include <cstring>

namespace mirel {
namespace {

class HistogramTest : public EditorTest {
protected:
    // Counts the graphs the histogram window is given.
    void CountRedraws() {
        Form2->Image1.Picture().OnChange = [this] {
            ++Redraws;
            Form2->Image1.Invalidate();
        };
    }
    int Redraws = 0;
};

TEST_F(HistogramTest, TheMenuItemShowsAndHidesTheWindowAtItsStoredPlace) {
    Start();
    Form1->H1->trigger();
    EXPECT_TRUE(Form2->isVisible());
    EXPECT_TRUE(Form1->H1->isChecked());
    EXPECT_EQ(Form2->frameGeometry(), QRect(694, 496, 294, 209));
    // No picture: the empty graph, scaled to the client area.
    EXPECT_EQ(Form2->Image1.Picture().Width(), 572);
    EXPECT_EQ(Form2->Image1View->size(), Form2->size());
    Form2->move(10, 20);
    Form2->resize(300, 220);
    const QRect Outer = Form2->frameGeometry();
    // Its own close button hides it and unchecks the item; the item opens it where it was.
    Form2->close();
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_FALSE(Form1->H1->isChecked());
    Form2->move(500, 500);
    Form1->H1->trigger();
    EXPECT_EQ(Form2->frameGeometry(), Outer);
    Form1->H1->trigger();
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_TRUE(Messages.empty());
}

TEST_F(HistogramTest, RedrawnOncePerChangeOfThePicture) {
    Start();
    WriteBmpFile(Gradient(64, 48), Path("p.bmp"));
    Open(Path("p.bmp"));
    Form1->H1->trigger();
    CountRedraws();
    struct TStep {
        const char* Name;
        std::function<void()> Do;
        int Redraws;
    };
    const TStep Steps[] = {
        {"brightness away from 100", [&] { Form1->TrackBar2->setValue(150); }, 1},
        {"contrast", [&] { Form1->TrackBar3->setValue(80); }, 1},
        {"brightness back to 100", [&] { Form1->TrackBar2->setValue(100); }, 1},
        {"adjustments OK", [&] { Click(Form1->Button2); }, 0},
        {"zoom slider", [&] { Form1->TrackBar1->setValue(50); }, 0},
        {"zoom OK", [&] { Click(Form1->Button1); }, 1},
        {"turn", [&] { Form1->N901->trigger(); }, 0},
        {"mirror", [&] { Form1->R1->trigger(); }, 0},
        {"undo", [&] { Form1->U1->trigger(); }, 1},
        {"reduce", [&] { Form1->MedianCut2561->trigger(); }, 1},
        {"reload", [&] { Form1->O1->trigger(); }, 1},
    };
    for (const TStep& Step : Steps) {
        SCOPED_TRACE(Step.Name);
        Redraws = 0;
        Step.Do();
        EXPECT_EQ(Redraws, Step.Redraws);
    }
    // A hidden window is never drawn.
    Form1->H1->trigger();
    Redraws = 0;
    Form1->TrackBar2->setValue(150);
    Form1->Octree2561->trigger();
    EXPECT_EQ(Redraws, 0);
}

// The half-scale number and the "%" under it stand right of the plot, close to the graph's
// edge. Drawn at the default font into the window's client area, at the design's size
// (286 x 175) and at sizes where the scaled font rounds up, they stay whole: their ink keeps
// clear of the last column.
TEST_F(HistogramTest, TheScaleTextIsNotCutAtTheGraphsEdge) {
    Start();
    // One colour: every curve peaks at 100 %, the half-scale number is "50".
    TBitmap One(100, 100, pf24bit);
    for (int Y = 0; Y < 100; ++Y)
        std::memset(One.ScanLine(Y), 0x80, 300);
    WriteBmpFile(One, Path("one.bmp"));
    Open(Path("one.bmp"));
    Form1->H1->trigger();
    for (const QSize Client : {QSize(286, 175), QSize(262, 160), QSize(310, 190)}) {
        SCOPED_TRACE(Client.width());
        Form2->resize(Client);
        // In device pixels: twice the size on a screen of two device pixels per pixel.
        const QImage Graph = Form2->Image1View->Rendered();
        ASSERT_EQ(Graph.size(), Client * Graph.devicePixelRatio());
        // Black ink right of the plot's frame, in the rows of the number and the sign.
        int Right = -1, Columns = 0;
        for (int X = 273 * Graph.width() / 286; X < Graph.width(); ++X) {
            bool Ink = false;
            for (int Y = 84 * Graph.height() / 175; Y < 112 * Graph.height() / 175; ++Y) {
                const QRgb C = Graph.pixel(X, Y);
                if (qRed(C) < 96 && qGreen(C) < 96 && qBlue(C) < 96) Ink = true;
            }
            if (Ink) Right = X, ++Columns;
        }
        EXPECT_GE(Columns, 5) << "the number is missing";
        EXPECT_LT(Right, Graph.width() - 1) << "the text reaches the graph's edge";
    }
    EXPECT_TRUE(Messages.empty());
}

TEST_F(HistogramTest, ClosingTheMainWindowEndsTheProgramAndStoresThePlacement) {
    Start();
    Form1->H1->trigger();
    Form2->move(100, 110);
    Form1->H1->trigger();
    Form1->H1->trigger();
    Form2->showMaximized();
    // The program's message loop ends when the main window closes, the histogram window
    // still open (or it gives up after a while).
    QTimer::singleShot(0, Form1.get(), [this] { Form1->close(); });
    QTimer::singleShot(5000, qApp, [] { QApplication::exit(1); });
    EXPECT_EQ(QApplication::exec(), 0);
    Stop();
    const std::string File = Settings();
    EXPECT_NE(File.find("HLeft=100\r\nHTop=110\r\nHWidth=294\r\nHHeight=209\r\nHWindowState=2\r\n"),
              std::string::npos)
        << File;
    // The next start does not open it by itself.
    Start();
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_FALSE(Form1->H1->isChecked());
}

} // namespace
} // namespace mirel
