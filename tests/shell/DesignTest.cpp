// The windows as designed: names, captions, label texts, slider settings, placements, menus,
// accessibility and the order of Tab.
#include "EditorFixture.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>

namespace mirel {
namespace {

// The design's face at the design's height; where that face is not installed, the substitute
// is drawn up to one pixel smaller, so that its wider letters take the design's widths.
void ExpectDesignFont(const QFont& Font, int PixelHeight) {
    // The family is asked for by its full-width Japanese name, so the font database must know that
    // exact name for the strict branch to run.
    if (QFontDatabase::hasFamily(QString::fromUtf8("ＭＳ Ｐゴシック"))) {
        EXPECT_EQ(Font.pixelSize(), PixelHeight);
    } else {
        // With a substitute a design height of 12 passes at 12 or 11 pixels and fails at 13 or 10.
        EXPECT_LE(Font.pixelSize(), PixelHeight);
        EXPECT_GE(Font.pixelSize(), PixelHeight - 1);
    }
}

// Both tables are matched to the form by object name, so renaming a widget makes findChild return
// null, and the ASSERT ends the test at that row. SCOPED_TRACE puts the row's name into a failure
// message.
TEST_F(EditorTest, LabelsAndSlidersAreAsDesigned) {
    Start();
    struct TLabelRow {
        const char* Name;
        QPoint Place;
        const char* Caption;
        int PixelHeight;
    };
    // Places are relative to the label's parent, which is why Label3 and Label2 can both sit at
    // (16, 8). The captions are those of the untouched sliders.
    const TLabelRow Labels[] = {
        {"Label3", {16, 8}, "明るさ ( 100 % )", 12},
        {"Label4", {16, 56}, "0                   100                200", 11},
        {"Label5", {16, 96}, "コントラスト ( 100 % )", 12},
        {"Label6", {16, 144}, "0                   100                200", 11},
        {"Label7", {16, 184}, "ガンマ値 ( 1.00 )", 12},
        {"Label8", {16, 232}, "0.10               1.00               10.00", 11},
        {"Label2", {16, 8}, "表示倍率 ( 100 % )", 12},
        {"Label1", {16, 56}, "0                    100                 200", 11},
    };
    for (const TLabelRow& Row : Labels) {
        SCOPED_TRACE(Row.Name);
        auto* Label = Form1->findChild<QLabel*>(Row.Name);
        ASSERT_NE(Label, nullptr);
        EXPECT_EQ(Label->text(), QString::fromUtf8(Row.Caption));
        EXPECT_EQ(Label->pos(), Row.Place);
        ExpectDesignFont(Label->font(), Row.PixelHeight);
        // The design's family must stay the first one asked for even where a substitute draws the
        // text. value(0) yields an empty string for an empty list, so a label without families
        // fails here instead of crashing.
        EXPECT_EQ(Label->font().families().value(0), QString::fromUtf8("ＭＳ Ｐゴシック"));
    }
    struct TSliderRow {
        const char* Name;
        const char* Parent;
        int Y, Min, Max, Position, Line, Page, Tick;
        const char* Buddy;
    };
    // TrackBar4 runs from -20 to 20 around 0, where its label reads 1.00. The other three count
    // percent, with 100 as the neutral middle.
    const TSliderRow Sliders[] = {
        {"TrackBar2", "Panel1", 24, 0, 200, 100, 10, 20, 10, "Label3"},
        {"TrackBar3", "Panel1", 112, 0, 200, 100, 10, 20, 10, "Label5"},
        {"TrackBar4", "Panel1", 200, -20, 20, 0, 1, 2, 1, "Label7"},
        {"TrackBar1", "Panel2", 24, 0, 200, 100, 10, 20, 10, "Label2"},
    };
    for (const TSliderRow& Row : Sliders) {
        SCOPED_TRACE(Row.Name);
        auto* Bar = Form1->findChild<QSlider*>(Row.Name);
        ASSERT_NE(Bar, nullptr);
        EXPECT_EQ(Bar->parentWidget()->objectName(), Row.Parent);
        // Left edge, width and height are the same for the four sliders; only Y comes from the
        // table.
        EXPECT_EQ(Bar->geometry(), QRect(8, Row.Y, 161, 33));
        EXPECT_EQ(Bar->orientation(), Qt::Horizontal);
        // The six settings are compared as one list, so a failure prints them side by side in the
        // order minimum, maximum, value, line step, page step, tick interval.
        EXPECT_EQ(std::vector<int>({Bar->minimum(), Bar->maximum(), Bar->value(), Bar->singleStep(),
                                    Bar->pageStep(), Bar->tickInterval()}),
                  std::vector<int>({Row.Min, Row.Max, Row.Position, Row.Line, Row.Page, Row.Tick}));
        EXPECT_EQ(Bar->tickPosition(), QSlider::TicksBelow);
        // The buddy labels are looked up without a null check. That relies on the label loop
        // above, which has already asserted that each of them exists.
        EXPECT_EQ(Form1->findChild<QLabel*>(Row.Buddy)->buddy(), Bar);
        EXPECT_FALSE(Bar->accessibleName().isEmpty());
    }
}

// Every label of the adjustment panel shows its whole text, at the font the window has (on a
// screen of two device pixels per pixel too: the same test runs at QT_SCALE_FACTOR=2): the
// text fits the label, and the label lies inside its panel's frame. The tone and zoom labels
// are checked at their longest texts, with the sliders at their ends.
TEST_F(EditorTest, EveryPanelLabelShowsItsWholeText) {
    Start();
    Form1->TrackBar1->setValue(200);
    Form1->TrackBar2->setValue(200);
    Form1->TrackBar3->setValue(200);
    Form1->TrackBar4->setValue(20);
    // Proves that moving the slider has already rewritten the label. Without it the loop below
    // could measure the shorter "1.00" text and still pass.
    EXPECT_EQ(Form1->Label7->text(), QString::fromUtf8("ガンマ値 ( 10.00 )"));
    const QLabel* Labels[] = {Form1->Label3, Form1->Label4, Form1->Label5, Form1->Label6,
                              Form1->Label7, Form1->Label8, Form1->Label2, Form1->Label1};
    for (const QLabel* Label : Labels) {
        SCOPED_TRACE(Label->objectName().toStdString());
        const QFontMetrics Metrics(Label->font());
        const QRect Ink = Metrics.boundingRect(Label->text());
        // The advance is where the next letter would start, while the ink is what is really
        // painted. A slanted or overhanging last letter can reach past its advance, so both must
        // fit.
        EXPECT_LE(Metrics.horizontalAdvance(Label->text()), Label->width());
        // QRect::right() is the last column inside the rectangle, so a label 100 pixels wide may
        // have ink up to column 99.
        EXPECT_LE(Ink.right(), Label->width() - 1);
        // The cast gives null when the parent is no frame. The label's geometry and the panel's
        // contentsRect are both in the panel's coordinates, so they can be compared directly.
        const QFrame* Panel = qobject_cast<const QFrame*>(Label->parentWidget());
        ASSERT_NE(Panel, nullptr);
        EXPECT_TRUE(Panel->contentsRect().contains(Label->geometry()))
            << Label->geometry().right() << " past " << Panel->contentsRect().right();
    }
    EXPECT_TRUE(Messages.empty());
}

TEST_F(EditorTest, ButtonsPanelsAndWindowsAreAsDesigned) {
    Start();
    EXPECT_EQ(Form1->windowTitle(), "Imaging");
    // The size includes whatever frame the window system puts around the window, not just the
    // client area.
    EXPECT_EQ(Form1->frameGeometry().size(), QSize(604, 438));
    ExpectDesignFont(Form1->font(), 12);
    EXPECT_EQ(Form1->Button2->text(), "OK");
    EXPECT_EQ(Form1->Button2->toolTip(), QString::fromUtf8("現在の設定を基準にします。"));
    EXPECT_EQ(Form1->Button1->text(), "OK");
    EXPECT_EQ(Form1->Button1->toolTip(),
              QString::fromUtf8("現在の大きさを基準( 100 % )にします。"));
    EXPECT_EQ(Form1->Button1->geometry(), QRect(120, 72, 41, 17));
    EXPECT_EQ(Form1->Button2->size(), QSize(41, 17));
    EXPECT_EQ(Form1->Panel1->geometry(), QRect(0, 0, 177, Form1->centralWidget()->height()));
    EXPECT_EQ(Form1->Panel2->size(), QSize(175, 96));
    // QRect::bottom() is the last row inside the rectangle. In a Panel1 of height 400 the last row
    // is 399 and Panel2 must end at 398, which leaves one row free below it.
    EXPECT_EQ(Form1->Panel2->geometry().bottom(), Form1->Panel1->height() - 2);
    // The adjustments OK button stays 8 pixels above the zoom panel, whatever the height.
    for (int Height : {438, 600}) {
        // The events are processed before the position is read, so that work the resize leaves in
        // the queue is done by then.
        Form1->resize(604, Height);
        QApplication::processEvents();
        EXPECT_EQ(Form1->Button2->y(), Form1->Panel1->height() - 96 - 17 - 8);
    }
    EXPECT_EQ(Form1->ScrollBox1->x(), 177);
    EXPECT_EQ(Form1->TovelImage1View->pos(), QPoint(8, 8));
    EXPECT_EQ(Form1->TovelImage1View->size(), QSize(105, 105));
    EXPECT_TRUE(Form1->TovelImage1.Stretch());
    EXPECT_TRUE(Form1->OpenDialog1->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_TRUE(Form1->SaveDialog1->testOption(QFileDialog::DontUseNativeDialog));

    // Form2 exists from the start but stays hidden; its caption, flags and bounds can be read
    // without showing it.
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_EQ(Form2->windowTitle(), "Histgram");
    EXPECT_TRUE(Form2->isWindow());
    EXPECT_TRUE(Form2->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(Form2->frameGeometry(), QRect(694, 496, 294, 209));
    EXPECT_FALSE(Form2->Image1View->accessibleName().isEmpty());
    EXPECT_FALSE(Form1->TovelImage1View->accessibleName().isEmpty());
    // Both buttons show only "OK", so a screen reader needs a name beyond the caption. Only the
    // presence of a name is checked, not its wording.
    for (QWidget* Control :
         std::vector<QWidget*>{Form1->Button1, Form1->Button2, Form1->ScrollBox1})
        EXPECT_FALSE(Control->accessibleName().isEmpty()) << Control->objectName().toStdString();
}

TEST_F(EditorTest, MenusHoldTheirItemsInOrder) {
    Start();
    const std::vector<std::pair<std::string, std::string>> Expected = {
        {"File1", "ファイル(&F)"},
        {"Open1", "開く(&O)..."},
        {"Save1", "保存(&S)..."},
        {"N1", "-"},
        {"Exit1", "終了(&X)"},
        {"Edit1", "編集(&E)"},
        {"U1", "アンドウ(&U)"},
        {"N2", "-"},
        {"O1", "もとの画像(&O)"},
        {"N3", "減色(&D)"},
        {"Octree2561", "Octree で 256色へ減色"},
        {"MedianCut2561", "MedianCut で 256色へ減色"},
        {"MedianCutByVariance2561", "MedianCut + 分散で 256色へ減色"},
        {"MedianCut2562", "MedianCut + 誤差拡散で 256色へ減色"},
        {"MedianCut2563", "MedianCut + 分散 + 誤差拡散で 256色へ減色"},
        {"N4", "固定パレット + 誤差拡散で 256色へ減色"},
        {"PixelFormat2561", "PixelFormat で 256色へ減色"},
        {"N5", "回転(&T)"},
        {"N901", "90°回転(&Q)"},
        {"N1801", "180°回転(&H)"},
        {"N2701", "270°回転(&T)"},
        {"N8", "-"},
        {"R1", "反転(&R)"},
        {"O2", "オプション(&O)"},
        {"H1", "ヒストグラム(&H)"},
        // Added after the designed item.
        {"SaveQualitySeparator", "-"},
        {"SaveQuality1", "保存の品質..."},
    };
    // The menu bar is flattened into one list: each top-level menu is followed at once by its own
    // items, as pairs of object name and text. Texts keep their & mnemonics, and a separator is
    // written as "-". Each top-level action must own a menu, since menu() is used unchecked.
    std::vector<std::pair<std::string, std::string>> Seen;
    for (QAction* Top : Form1->MainMenu1->actions()) {
        Seen.emplace_back(Top->objectName().toStdString(), Top->text().toStdString());
        for (QAction* Item : Top->menu()->actions())
            Seen.emplace_back(Item->objectName().toStdString(),
                              Item->isSeparator() ? "-" : Item->text().toStdString());
    }
    EXPECT_EQ(Seen, Expected);
    EXPECT_TRUE(Form1->H1->isCheckable());
    EXPECT_FALSE(Form1->H1->isChecked());
}

// Focus exists only in an active window, so the test activates the form and waits for that before
// it sets the first focus.
TEST_F(EditorTest, TabVisitsTheControlsInVisualOrder) {
    Start();
    QApplication::setActiveWindow(Form1.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1.get()));
    Form1->TrackBar2->setFocus();
    std::vector<std::string> Order;
    // The name is recorded before Tab is pressed, so the first entry is the slider focused above.
    // Seven rounds record seven controls, and where the seventh Tab leads is not checked.
    for (int I = 0; I < 7; ++I) {
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        Order.push_back(QApplication::focusWidget()->objectName().toStdString());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // The order runs down Panel1, then through the zoom panel at its foot, and ends in the scroll
    // area to the right.
    EXPECT_EQ(Order, (std::vector<std::string>{"TrackBar2", "TrackBar3", "TrackBar4", "Button2",
                                               "TrackBar1", "Button1", "ScrollBox1"}));
}

} // namespace
} // namespace mirel
