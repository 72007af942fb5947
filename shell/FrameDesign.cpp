// The main window's design: its menus, the adjustment panel and the picture's scroll box,
// with names, captions, hints and placements, and the layout that follows the window's size.
#include "Frame.h"

#include "Application.h"
#include "Placement.h"

#include <QEvent>
#include <QFileDialog>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QWheelEvent>

#include <vector>

namespace mirel {
namespace {

// Captions are narrow UTF-8 literals, so the Japanese text comes out right only while this source
// is compiled with UTF-8 literals.
QString Text(const char* Utf8) {
    return QString::fromUtf8(Utf8);
}

// The parent owns the label. The font is set before adjustSize because the label takes its size
// from the text in that font.
QLabel* AddLabel(QWidget* Parent, const char* Name, int X, int Y, const char* Caption,
                 int FontHeight = 12) {
    auto* Label = new QLabel(Text(Caption), Parent);
    Label->setObjectName(Name);
    Label->setTextFormat(Qt::PlainText);
    Label->setFont(WindowFont(FontHeight));
    Label->move(X, Y);
    Label->adjustSize();
    return Label;
}

// Builds a slider owned by Parent. No handler is connected here, so the starting position set
// below changes nothing else; CreatePanel connects the handlers once all the sliders exist.
QSlider* AddTrackBar(QWidget* Parent, const char* Name, const char* AccessibleName, int Y, int Min,
                     int Max, int Position, int Line, int Page, int Tick) {
    auto* Bar = new QSlider(Qt::Horizontal, Parent);
    Bar->setObjectName(Name);
    Bar->setAccessibleName(Text(AccessibleName));
    Bar->setGeometry(8, Y, 161, 33);
    // The range goes in before the position because setValue clamps to it: under Qt's default
    // range of 0 to 99, a starting position of 100 would end up as 99.
    Bar->setRange(Min, Max);
    Bar->setValue(Position);
    Bar->setSingleStep(Line);
    Bar->setPageStep(Page);
    // More than decoration for the zoom slider: TrackBar1Change reads this interval back as the
    // smallest zoom.
    Bar->setTickInterval(Tick);
    Bar->setTickPosition(QSlider::TicksBelow);
    Bar->setFocusPolicy(Qt::StrongFocus);
    return Bar;
}

// Both buttons read "OK", so the hint serves as the accessible description as well as the tooltip
// and tells them apart.
QPushButton* AddButton(QWidget* Parent, const char* Name, int X, int Y, const char* Hint) {
    auto* Button = new QPushButton("OK", Parent);
    Button->setObjectName(Name);
    Button->setGeometry(X, Y, 41, 17);
    Button->setToolTip(Text(Hint));
    Button->setAccessibleName("OK");
    Button->setAccessibleDescription(Text(Hint));
    return Button;
}

} // namespace

TForm1::TForm1() {
    DesignWindow(*this, "Form1", "Imaging");
    SetOuterSize(*this, MainWindowDesign.Width, MainWindowDesign.Height);

    CreateMenus();
    auto* Client = new QWidget(this);
    Client->setObjectName("ClientArea");
    setCentralWidget(Client);
    // From here on eventFilter can run while the constructor is still building, for instance when
    // a child is added to Client, so it must not read members that are not set yet.
    Client->installEventFilter(this);

    Panel1 = new QFrame(Client);
    Panel1->setObjectName("Panel1");
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(1);
    CreatePanel();
    Panel1->installEventFilter(this);

    ScrollBox1 = new QScrollArea(Client);
    ScrollBox1->setObjectName("ScrollBox1");
    ScrollBox1->setAccessibleName(Text("画像"));
    // The content widget keeps the size that OnResized gives it, and the scroll bars follow that
    // size instead of the content being fitted to the view.
    ScrollBox1->setWidgetResizable(false);
    ScrollBox1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Created without a parent because setWidget below hands it to the scroll area. It owns the
    // view in turn.
    auto* Content = new QWidget;
    Content->setObjectName("ScrollBox1Content");
    // Zooming works by giving the control a size, with the picture stretched to it. QuarterTurn
    // switches this off while it turns the picture and on again afterwards.
    TovelImage1.SetStretch(true);
    TovelImage1View = new TImageView(TovelImage1, Content);
    TovelImage1View->setObjectName("TovelImage1");
    TovelImage1View->setAccessibleName(Text("画像"));
    TovelImage1View->move(8, 8);
    // Keeps the content just large enough for the view and its 8 pixel margin at the left and top:
    // a view of 640 x 480 needs a content of 648 x 488.
    TovelImage1View->OnResized = [this, Content] {
        Content->resize(8 + TovelImage1View->width(), 8 + TovelImage1View->height());
    };
    // Called once by hand, since the view got its first size before the hook was set.
    TovelImage1View->OnResized();
    ScrollBox1->setWidget(Content);
    ScrollBox1->viewport()->installEventFilter(this);
    ScrollBox1->installEventFilter(this);
    TovelImage1View->installEventFilter(this);
    // Asks for the picture's type at each call, because loading another picture can change it.
    TovelImage1View->CanSelect = [this] { return ShowsBitmap(); };
    setAcceptDrops(true);
    TovelImage1.OnAmend = [this](TTovelImage& Sender, const std::string& Kind) {
        TovelImage1Amend(Sender, Kind);
    };
    TovelImage1.OnAmended = [this](TTovelImage& Sender, const std::string& Kind) {
        TovelImage1Amended(Sender, Kind);
    };

    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName("OpenDialog1");
    // Qt wants this option set before the dialog's other properties, so it stays ahead of the mode
    // and filter calls.
    OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    // Only the part in parentheses is the pattern. A lone * also matches names without a dot.
    OpenDialog1->setNameFilter("*.* (*)");
    SaveDialog1 = new QFileDialog(this);
    SaveDialog1->setObjectName("SaveDialog1");
    SaveDialog1->setOption(QFileDialog::DontUseNativeDialog);
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    SaveDialog1->setNameFilter("*.* (*)");
    SelectNameWhenShown(*OpenDialog1);
    SelectNameWhenShown(*SaveDialog1);
    CreateAddedItems();

    // Tab goes down the panel, then to the picture.
    setTabOrder(TrackBar2, TrackBar3);
    setTabOrder(TrackBar3, TrackBar4);
    setTabOrder(TrackBar4, Button2);
    setTabOrder(Button2, TrackBar1);
    setTabOrder(TrackBar1, Button1);
    setTabOrder(Button1, ScrollBox1);
    // Gives the panel and the scroll box their first placement; later ones come from eventFilter
    // whenever the client area is resized.
    LayoutClient();
}

// The view goes before the control it shows, which is a member and dies before the widgets.
TForm1::~TForm1() {
    // Deleting the view also takes it out of its parent's list of children, so Qt does not delete
    // it a second time.
    delete TovelImage1View;
    // Both hooks capture this. The control outlives this body, and emptying them keeps a late
    // change from calling handlers of a window that is being torn down.
    TovelImage1.OnAmend = nullptr;
    TovelImage1.OnAmended = nullptr;
}

void TForm1::CreateMenus() {
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName("MainMenu1");
    setMenuBar(MainMenu1);
    // One row per item, in menu order; a row without a handler is a separator.
    struct TItem {
        // A pointer to member lets the loop below store the new action in the window's own field,
        // so adding an item takes a field, a handler and one row.
        QAction* TForm1::*Field;
        const char* Name;
        const char* Caption;
        void (TForm1::*Handler)();
    };
    struct TMenuDesign {
        QMenu* TForm1::*Field;
        const char* Name;
        const char* Caption;
        std::vector<TItem> Items;
    };
    const TMenuDesign Menus[] = {
        {&TForm1::File1,
         "File1",
         "ファイル(&F)",
         {{&TForm1::Open1, "Open1", "開く(&O)...", &TForm1::Open1Click},
          {&TForm1::Save1, "Save1", "保存(&S)...", &TForm1::Save1Click},
          {&TForm1::N1, "N1", "-", nullptr},
          {&TForm1::Exit1, "Exit1", "終了(&X)", &TForm1::Exit1Click}}},
        {&TForm1::Edit1,
         "Edit1",
         "編集(&E)",
         {{&TForm1::U1, "U1", "アンドウ(&U)", &TForm1::U1Click},
          {&TForm1::N2, "N2", "-", nullptr},
          {&TForm1::O1, "O1", "もとの画像(&O)", &TForm1::O1Click}}},
        {&TForm1::N3,
         "N3",
         "減色(&D)",
         {{&TForm1::Octree2561, "Octree2561", "Octree で 256色へ減色", &TForm1::Octree2561Click},
          {&TForm1::MedianCut2561, "MedianCut2561", "MedianCut で 256色へ減色",
           &TForm1::MedianCut2561Click},
          {&TForm1::MedianCutByVariance2561, "MedianCutByVariance2561",
           "MedianCut + 分散で 256色へ減色", &TForm1::MedianCutByVariance2561Click},
          {&TForm1::MedianCut2562, "MedianCut2562", "MedianCut + 誤差拡散で 256色へ減色",
           &TForm1::MedianCut2562Click},
          {&TForm1::MedianCut2563, "MedianCut2563", "MedianCut + 分散 + 誤差拡散で 256色へ減色",
           &TForm1::MedianCut2563Click},
          {&TForm1::N4, "N4", "固定パレット + 誤差拡散で 256色へ減色", &TForm1::N4Click},
          {&TForm1::PixelFormat2561, "PixelFormat2561", "PixelFormat で 256色へ減色",
           &TForm1::PixelFormat2561Click}}},
        {&TForm1::N5,
         "N5",
         "回転(&T)",
         {{&TForm1::N901, "N901", "90°回転(&Q)", &TForm1::N901Click},
          {&TForm1::N1801, "N1801", "180°回転(&H)", &TForm1::N1801Click},
          {&TForm1::N2701, "N2701", "270°回転(&T)", &TForm1::N2701Click},
          {&TForm1::N8, "N8", "-", nullptr},
          {&TForm1::R1, "R1", "反転(&R)", &TForm1::R1Click}}},
    };
    for (const TMenuDesign& Design : Menus) {
        QMenu* Menu = MainMenu1->addMenu(Text(Design.Caption));
        Menu->setObjectName(Design.Name);
        // The entry in the menu bar is an action separate from the menu, so it needs the name too.
        Menu->menuAction()->setObjectName(Design.Name);
        this->*Design.Field = Menu;
        for (const TItem& Item : Design.Items) {
            // The null handler alone makes a separator; the "-" caption of such a row is not read.
            QAction* Action =
                Item.Handler ? Menu->addAction(Text(Item.Caption)) : Menu->addSeparator();
            Action->setObjectName(Item.Name);
            this->*Item.Field = Action;
            // Copied out of the row because the table is local and gone by the time the action is
            // triggered.
            if (auto Handler = Item.Handler)
                connect(Action, &QAction::triggered, this,
                        [this, Handler] { RunHandler([&] { (this->*Handler)(); }); });
        }
    }

    O2 = MainMenu1->addMenu(Text("オプション(&O)"));
    O2->setObjectName("O2");
    O2->menuAction()->setObjectName("O2");
    H1 = O2->addAction(Text("ヒストグラム(&H)"));
    H1->setObjectName("H1");
    H1->setCheckable(true);
    // Qt flips the check mark before the handler runs; the handler decides by the mark as it
    // was, and the histogram window sets it.
    connect(H1, &QAction::triggered, this, [this](bool Checked) {
        // Clicking the unchecked item arrives here with Checked true, so the mark goes back to
        // false before H1Click looks at it. setChecked does not emit triggered, so this does not
        // call itself.
        H1->setChecked(!Checked);
        RunHandler([this] { H1Click(); });
    });
    // Added after the designed item, behind its own separator.
    OptionsAdded1 = O2->addSeparator();
    OptionsAdded1->setObjectName("OptionsAdded1");
    SaveQuality1 = O2->addAction(Text("保存の品質(&Q)..."));
    SaveQuality1->setObjectName("SaveQuality1");
    connect(SaveQuality1, &QAction::triggered, this,
            [this] { RunHandler([this] { SaveQuality1Click(); }); });
}

void TForm1::CreatePanel() {
    // The caption is written out to match the slider's starting position, since no change handler
    // runs to fill it in.
    Label3 = AddLabel(Panel1, "Label3", 16, 8, "明るさ ( 100 % )");
    TrackBar2 = AddTrackBar(Panel1, "TrackBar2", "明るさ", 24, 0, 200, 100, 10, 20, 10);
    Label4 = AddLabel(Panel1, "Label4", 16, 56, "0                   100                200", 11);
    Label5 = AddLabel(Panel1, "Label5", 16, 96, "コントラスト ( 100 % )");
    TrackBar3 = AddTrackBar(Panel1, "TrackBar3", "コントラスト", 112, 0, 200, 100, 10, 20, 10);
    Label6 = AddLabel(Panel1, "Label6", 16, 144, "0                   100                200", 11);
    Label7 = AddLabel(Panel1, "Label7", 16, 184, "ガンマ値 ( 1.00 )");
    // GammaOf turns the position into 10^(position / 20): -20 gives 0.10, 0 gives 1.00 and 20
    // gives 10.00, the three figures on Label8.
    TrackBar4 = AddTrackBar(Panel1, "TrackBar4", "ガンマ値", 200, -20, 20, 0, 1, 2, 1);
    Label8 = AddLabel(Panel1, "Label8", 16, 232, "0.10               1.00               10.00", 11);
    // Only the x position lasts. Panel1Resize moves the button to sit above Panel2: in a panel 500
    // high, y becomes 500 - 96 - 17 - 8 = 379.
    Button2 = AddButton(Panel1, "Button2", 120, 264, "現在の設定を基準にします。");

    Panel2 = new QFrame(Panel1);
    Panel2->setObjectName("Panel2");
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel2->setLineWidth(2);
    // The width is Panel1's 177 less one pixel of frame on each side. The height also decides
    // where eventFilter puts this panel and where Panel1Resize puts Button2.
    Panel2->resize(175, 96);
    Label2 = AddLabel(Panel2, "Label2", 16, 8, "表示倍率 ( 100 % )");
    // The range includes 0, but TrackBar1Change moves the slider on from there to the tick
    // interval, so the smallest zoom that sizes the picture is 10 %.
    TrackBar1 = AddTrackBar(Panel2, "TrackBar1", "表示倍率", 24, 0, 200, 100, 10, 20, 10);
    Label1 = AddLabel(Panel2, "Label1", 16, 56, "0                    100                 200", 11);
    Button1 = AddButton(Panel2, "Button1", 120, 72, "現在の大きさを基準( 100 % )にします。");

    // Each slider is described by the label above it.
    Label3->setBuddy(TrackBar2);
    Label5->setBuddy(TrackBar3);
    Label7->setBuddy(TrackBar4);
    Label2->setBuddy(TrackBar1);

    // Connected last because each tone handler reads all three tone sliders. valueChanged also
    // fires for changes made from code, which is why NeutralReset sets Tag to -1 while it moves
    // them.
    auto Connect = [this](QSlider* Bar, void (TForm1::*Handler)()) {
        connect(Bar, &QSlider::valueChanged, this,
                [this, Handler] { RunHandler([&] { (this->*Handler)(); }); });
    };
    Connect(TrackBar1, &TForm1::TrackBar1Change);
    Connect(TrackBar2, &TForm1::TrackBar2Change);
    Connect(TrackBar3, &TForm1::TrackBar3Change);
    Connect(TrackBar4, &TForm1::TrackBar4Change);
    connect(Button1, &QPushButton::clicked, this,
            [this] { RunHandler([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this,
            [this] { RunHandler([this] { Button2Click(); }); });
}

// The panel on the left at full height, the picture's scroll box in the rest, the zoom panel
// at the bottom of the panel.
void TForm1::LayoutClient() {
    QWidget* Client = centralWidget();
    // A change of the panel's size sends it a resize event of its own, and eventFilter then places
    // Panel2 and Button2.
    Panel1->setGeometry(0, 0, 177, Client->height());
    // Keeps the width from going negative: a client area 640 wide leaves 463, one 100 wide leaves
    // 0.
    ScrollBox1->setGeometry(177, 0, std::max(0, Client->width() - 177), Client->height());
}

// Returning true consumes an event. Mouse presses and resizes are only acted on here and still go
// on to the widget they were meant for.
bool TForm1::eventFilter(QObject* Watched, QEvent* Event) {
    // The event type is tested first, so ScrollBox1 is not touched by the events that arrive
    // before the constructor has created it.
    if (Event->type() == QEvent::Wheel && Watched == ScrollBox1->viewport())
        return WheelZoom(static_cast<QWheelEvent*>(Event));
    // A click on the picture gives the picture view the keyboard.
    if (Event->type() == QEvent::MouseButtonPress && Watched == TovelImage1View)
        ScrollBox1->setFocus(Qt::MouseFocusReason);
    // A key that PictureViewKey turns down falls through to the scroll area, which is how the
    // scrolling keys keep working.
    if (Event->type() == QEvent::KeyPress && Watched == ScrollBox1 &&
        PictureViewKey(static_cast<QKeyEvent*>(Event)))
        return true;
    if (Event->type() == QEvent::Resize) {
        if (Watched == centralWidget()) LayoutClient();
        if (Watched == Panel1) {
            // Leaves one pixel for the frame at the left and bottom: in a panel 500 high, the top
            // is at 500 - 1 - 96 = 403.
            Panel2->move(1, Panel1->height() - 1 - Panel2->height());
            RunHandler([this] { Panel1Resize(); });
        }
    }
    return QMainWindow::eventFilter(Watched, Event);
}

// The keys of the picture view: Space and Backspace step through the folder, Return crops to
// the selection and Escape drops it. The page and arrow keys scroll, as before.
bool TForm1::PictureViewKey(QKeyEvent* Event) {
    // The keypad's Enter carries KeypadModifier, so that one has to be let through. Combinations
    // with Ctrl or Alt are left to others.
    if (Event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) return false;
    switch (Event->key()) {
    case Qt::Key_Space:
        RunHandler([this] { NextPicture1Click(); });
        return true;
    case Qt::Key_Backspace:
        RunHandler([this] { PreviousPicture1Click(); });
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Without a selection the key is not consumed and keeps its ordinary meaning; Escape below
        // does the same.
        if (TovelImage1View->Selection().isEmpty()) return false;
        RunHandler([this] { Crop1Click(); });
        return true;
    case Qt::Key_Escape:
        if (TovelImage1View->Selection().isEmpty()) return false;
        // An empty rectangle stands for no selection.
        TovelImage1View->SetSelection({});
        return true;
    default:
        return false;
    }
}

} // namespace mirel
