// What the main window adds beside its design: the history (元に戻す, やり直し), crop, resize,
// the clipboard, the pictures of the folder, recent files, print and full screen. The added
// items sit after each menu's designed items, behind a separator.
#include "Frame.h"

#include "Application.h"
#include "Histgram.h"
#include "ResizeDialog.h"

#include "platform/base/Exceptions.h"
#include "platform/base/FileIO.h"
#include "platform/base/PathParts.h"
#include "platform/formats/QtImageFile.h"
#include "platform/picture/Picture.h"
#include "platform/raster/PaintTarget.h"

#include <QClipboard>
#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace mirel {
namespace {

QString Text(const char* Utf8) {
    return QString::fromUtf8(Utf8);
}

// The name a pasted picture has in the caption.
const char ClipboardName[] = "クリップボード";

} // namespace

void TForm1::CreateAddedItems() {
    auto Item = [this](const char* Name, const char* Caption, void (TForm1::*Handler)(),
                       QList<QKeySequence> Keys = {}) {
        auto* Action = new QAction(Text(Caption), this);
        Action->setObjectName(Name);
        Action->setShortcuts(Keys);
        connect(Action, &QAction::triggered, this,
                [this, Handler] { RunHandler([&] { (this->*Handler)(); }); });
        // The window holds it too, so that its keys work while the menu is closed.
        addAction(Action);
        return Action;
    };
    auto Separator = [this](const char* Name) {
        auto* Action = new QAction(this);
        Action->setObjectName(Name);
        Action->setSeparator(true);
        return Action;
    };

    FileAdded1 = Separator("FileAdded1");
    NextPicture1 = Item("NextPicture1", "次の画像(&N)", &TForm1::NextPicture1Click);
    PreviousPicture1 = Item("PreviousPicture1", "前の画像(&B)", &TForm1::PreviousPicture1Click);
    Recent1 = new QMenu(Text("最近使ったファイル(&R)"), this);
    Recent1->setObjectName("Recent1");
    Recent1->menuAction()->setObjectName("Recent1");
    connect(Recent1, &QMenu::aboutToShow, this, [this] { UpdateRecentMenu(); });
    Print1 = Item("Print1", "印刷(&P)...", &TForm1::Print1Click, {QKeySequence(Qt::CTRL | Qt::Key_P)});
    AddBesideDesign(File1, {FileAdded1, NextPicture1, PreviousPicture1, Recent1->menuAction(),
                            Print1});

    EditAdded1 = Separator("EditAdded1");
    Undo1 = Item("Undo1", "元に戻す(&Z)", &TForm1::Undo1Click, {QKeySequence(Qt::CTRL | Qt::Key_Z)});
    Redo1 = Item("Redo1", "やり直し(&Y)", &TForm1::Redo1Click,
                 {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    Crop1 = Item("Crop1", "切り抜き(&T)", &TForm1::Crop1Click);
    Resize1 = Item("Resize1", "サイズ変更(&S)...", &TForm1::Resize1Click);
    Copy1 = Item("Copy1", "コピー(&C)", &TForm1::Copy1Click, {QKeySequence(Qt::CTRL | Qt::Key_C)});
    Paste1 = Item("Paste1", "貼り付け(&P)", &TForm1::Paste1Click, {QKeySequence(Qt::CTRL | Qt::Key_V)});
    AddBesideDesign(Edit1, {EditAdded1, Undo1, Redo1, Crop1, Resize1, Copy1, Paste1});

    FullScreen1 = Item("FullScreen1", "全画面表示", &TForm1::FullScreen1Click, {QKeySequence(Qt::Key_F11)});

    // Keys people know for the designed items; their captions and mnemonics stay.
    Open1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    Save1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    Exit1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    HistoryChanged();
}

// The added items stand after the designed ones, behind their own separator.
void TForm1::AddBesideDesign(QMenu* Menu, const std::vector<QAction*>& Items) {
    for (QAction* Action : Items)
        Menu->addAction(Action);
}

// ---- History ----

TEditStep TForm1::CurrentStep() const {
    TEditStep Step;
    Step.Baseline = FBaseBitmap;
    const TGraphic* Shown = std::as_const(TovelImage1).Picture().Graphic();
    if (Shown != nullptr) Step.Shown = Shown->Clone();
    if (const TToneTable* Pending = TovelImage1.PendingTone()) Step.PendingTone = *Pending;
    Step.Tone = ToneSettings();
    Step.Zoom = TrackBar1->value();
    Step.ControlWidth = TovelImage1.Width();
    Step.ControlHeight = TovelImage1.Height();
    Step.PictureFile = FPictureFile;
    Step.PictureSource = FPictureSource;
    Step.SizeCaption = FSizeCaption;
    Step.DimensionCaption = FDimensionCaption;
    Step.ColorCaption = FColorCaption;
    Step.Caption = windowTitle().toStdString();
    return Step;
}

void TForm1::ShowStep(const TEditStep& Step) {
    TovelImage1View->SetSelection({});
    {
        struct TGuard {
            int& Tag;
            ~TGuard() { Tag = 0; }
        } Guard{Tag};
        Tag = -1;
        SetPosition(TrackBar4, Step.Tone.Gamma);
        SetPosition(TrackBar3, Step.Tone.Contrast);
        SetPosition(TrackBar2, Step.Tone.Bright);
    }
    FBaseBitmap = Step.Baseline;
    TovelImage1.SetStretch(false);
    TovelImage1.ShowGraphic(Step.Shown.get(), Step.PendingTone);
    if (TrackBar1->value() != Step.Zoom) SetPosition(TrackBar1, Step.Zoom);
    TovelImage1.SetWidth(Step.ControlWidth);
    TovelImage1.SetHeight(Step.ControlHeight);
    TovelImage1.SetStretch(true);
    FPictureFile = Step.PictureFile;
    FPictureSource = Step.PictureSource;
    FSizeCaption = Step.SizeCaption;
    FDimensionCaption = Step.DimensionCaption;
    FColorCaption = Step.ColorCaption;
    setWindowTitle(QString::fromStdString(Step.Caption));
    RefreshHistogram();
}

void TForm1::RunStep(const std::function<void()>& Work) {
    TEditStep Before = CurrentStep();
    TovelImage1View->SetSelection({});
    Work();
    FHistory.Record(std::move(Before));
    HistoryChanged();
}

void TForm1::HistoryChanged() {
    Undo1->setEnabled(FHistory.CanUndo());
    Redo1->setEnabled(FHistory.CanRedo());
}

void TForm1::Undo1Click() {
    if (!FHistory.CanUndo()) return;
    TWaitCursor Wait;
    ShowStep(FHistory.Undo(CurrentStep()));
    HistoryChanged();
}

void TForm1::Redo1Click() {
    if (!FHistory.CanRedo()) return;
    TWaitCursor Wait;
    ShowStep(FHistory.Redo(CurrentStep()));
    HistoryChanged();
}

void TForm1::OpenPicture(const std::string& FileName) {
    if (FileName.empty()) return;
    LoadPicture(FileName);
    TovelImage1View->SetSelection({});
    FHistory.Clear();
    HistoryChanged();
    RememberRecent(FileName);
}

// ---- Crop and resize ----

QRect TForm1::Selection() const {
    return TovelImage1View->Selection();
}

void TForm1::Crop1Click() {
    const QRect Area = TovelImage1View->Selection();
    if (!ShowsBitmap() || Area.isEmpty()) return;
    const QRect Whole(0, 0, FBaseBitmap.Width(), FBaseBitmap.Height());
    if (Area == Whole || !Whole.contains(Area)) {
        TovelImage1View->SetSelection({});
        return;
    }
    ChangeBaseline([&] { TovelImage1.Crop(Area.x(), Area.y(), Area.width(), Area.height()); });
}

// As the zoom OK does: a step that changes the baseline by Operation, the pending adjustment
// applied again on top, the sliders where they are; the control follows the zoom slider.
void TForm1::ChangeBaseline(const std::function<void()>& Operation) {
    RunStep([&] {
        TWaitCursor Wait;
        const TToneSettings Tone = ToneSettings();
        ShowBaseline();
        Operation();
        TakeBaseline();
        ApplyAdjustments(Tone);
        SizeControl(TrackBar1->value());
        UpdateCaption();
        RefreshHistogram();
    });
}

void TForm1::Resize1Click() {
    if (!ShowsBitmap()) return;
    TResizeDialog Dialog(QSize(FBaseBitmap.Width(), FBaseBitmap.Height()), this);
    if (RunDialog(Dialog) != QDialog::Accepted) return;
    const QSize Size = Dialog.ChosenSize();
    ResizePicture(Size.width(), Size.height());
}

// As the zoom OK: the baseline resampled, the pending adjustments applied again on top.
// Shrinking goes first, so that a side that grows while the other shrinks is enlarged from
// the fewest pixels.
void TForm1::ResizePicture(int Width, int Height) {
    if (!ShowsBitmap() || Width < 1 || Height < 1) return;
    const int W = FBaseBitmap.Width(), H = FBaseBitmap.Height();
    if (Width == W && Height == H) return;
    if ((long long)Width * Height > MaxPicturePixels)
        throw EOutOfMemory("A picture of " + std::to_string(Width) + " x " +
                           std::to_string(Height) + " pixels is larger than a picture may be.");
    ChangeBaseline([&] {
        if (Width < W || Height < H) TovelImage1.Shrink(std::min(Width, W), std::min(Height, H));
        if (Width > W || Height > H) TovelImage1.Enlarge(Width, Height);
    });
}

// ---- The clipboard ----

void TForm1::Copy1Click() {
    const TGraphic* Graphic = TovelImage1.Picture().Graphic();
    if (Graphic == nullptr) return;
    TWaitCursor Wait;
    const TBitmap* Held = Graphic->HeldBitmap();
    const QImage Image = ToQImage(Held != nullptr ? *Held : DrawnBitmap(*Graphic));
    QGuiApplication::clipboard()->setImage(Image);
}

void TForm1::Paste1Click() {
    const QImage Image = QGuiApplication::clipboard()->image();
    if (Image.isNull()) return;
    TWaitCursor Wait;
    const TBitmap Pasted = BitmapFromQImage(Image);
    TEditStep Before = CurrentStep();
    ShowNewPicture(&Pasted, "", ClipboardName);
    TovelImage1View->SetSelection({});
    // Another picture: its history starts with the paste itself.
    FHistory.Clear();
    FHistory.Record(std::move(Before));
    HistoryChanged();
}

// ---- The pictures of the folder ----

void TForm1::NextPicture1Click() {
    StepInFolder(1);
}

void TForm1::PreviousPicture1Click() {
    StepInFolder(-1);
}

// The order of names in a folder: the user's, as a file manager sorts them (img2 before img10,
// case aside). The C locale compares bytes, so it stands for English there.
static QCollator NameOrder() {
    QLocale Locale;
    if (Locale.language() == QLocale::C) Locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator Order(Locale);
    Order.setNumericMode(true);
    Order.setCaseSensitivity(Qt::CaseInsensitive);
    return Order;
}

std::vector<std::string> PicturesInFolder(const std::string& Folder) {
    QDir Dir(QFile::decodeName(Folder.c_str()));
    std::vector<QString> Names;
    for (const QString& Name : Dir.entryList(QDir::Files | QDir::Readable))
        if (FindPictureReader(LowerExtension(QFile::encodeName(Name).toStdString())) != nullptr)
            Names.push_back(Name);
    const QCollator Order = NameOrder();
    std::sort(Names.begin(), Names.end(), [&](const QString& A, const QString& B) {
        const int C = Order.compare(A, B);
        return C != 0 ? C < 0 : A < B;
    });
    std::vector<std::string> Files;
    for (const QString& Name : Names)
        Files.push_back(QFile::encodeName(Dir.filePath(Name)).toStdString());
    return Files;
}

// The next picture after the current one (Direction 1) or before it (-1), wrapping; one that
// cannot be opened is passed over, and when none can, the first error is shown.
void TForm1::StepInFolder(int Direction) {
    if (FPictureFile.empty()) return;
    const std::vector<std::string> Files = PicturesInFolder(FolderOf(FPictureFile));
    if (Files.empty()) return;
    const QString Current = QFileInfo(QFile::decodeName(FPictureFile.c_str())).fileName();
    // Where the current file stands (or would stand, when it is gone).
    const QCollator Order = NameOrder();
    const int N = int(Files.size());
    int Here = -1;
    for (int I = 0; I < N; ++I)
        if (QFile::decodeName(FileNamePart(Files[size_t(I)]).c_str()) == Current) Here = I;
    int Start;
    if (Here >= 0) {
        Start = Here + Direction;
    } else {
        int Before = 0;
        while (Before < N &&
               Order.compare(QFile::decodeName(FileNamePart(Files[size_t(Before)]).c_str()),
                             Current) < 0)
            ++Before;
        Start = Direction > 0 ? Before : Before - 1;
    }
    std::exception_ptr FirstError;
    for (int Tried = 0; Tried < N; ++Tried) {
        const int I = ((Start + Direction * Tried) % N + N) % N;
        if (I == Here) break;
        try {
            OpenPicture(Files[size_t(I)]);
            return;
        } catch (const Exception&) {
            if (!FirstError) FirstError = std::current_exception();
        }
    }
    if (FirstError) std::rethrow_exception(FirstError);
}

// ---- Recent files ----

void TForm1::RememberRecent(const std::string& FileName) {
    std::string Full = FileName;
    const QString Absolute = QFileInfo(QFile::decodeName(FileName.c_str())).absoluteFilePath();
    if (!Absolute.isEmpty()) Full = QFile::encodeName(Absolute).toStdString();
    FRecent.erase(std::remove(FRecent.begin(), FRecent.end(), Full), FRecent.end());
    FRecent.insert(FRecent.begin(), Full);
    if (FRecent.size() > RecentCount) FRecent.resize(RecentCount);
}

void TForm1::UpdateRecentMenu() {
    Recent1->clear();
    int Number = 0;
    for (const std::string& File : FRecent) {
        if (!QFileInfo(QFile::decodeName(File.c_str())).isFile()) continue;
        ++Number;
        const QString Path = QFile::decodeName(File.c_str());
        QString Caption = Path;
        Caption.replace("&", "&&");
        if (Number < 10) Caption = "&" + QString::number(Number) + " " + Caption;
        QAction* Action = Recent1->addAction(Caption);
        Action->setObjectName("RecentFile" + QString::number(Number));
        connect(Action, &QAction::triggered, this,
                [this, File] { RunHandler([&] { OpenPicture(File); }); });
    }
    if (Number == 0) {
        QAction* None = Recent1->addAction(Text("(なし)"));
        None->setObjectName("RecentNone");
        None->setEnabled(false);
    }
}

// ---- Full screen ----

void TForm1::FullScreen1Click() {
    if (isFullScreen()) {
        if (FMaximizedBeforeFullScreen)
            showMaximized();
        else
            showNormal();
        return;
    }
    FMaximizedBeforeFullScreen = isMaximized();
    if (!FMaximizedBeforeFullScreen) FNormalBounds = GetBounds(*this);
    showFullScreen();
}

} // namespace mirel
