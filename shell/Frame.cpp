// The main window's start-up and close, loading a picture and the caption.
#include "Frame.h"

#include "Application.h"
#include "Histgram.h"
#include "Placement.h"

#include "platform/base/Exceptions.h"
#include "platform/base/PathParts.h"
#include "platform/formats/JpegImage.h"
#include "platform/metafile/Metafile.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QSlider>
#include <QTimer>
#include <QWindow>

#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

namespace mirel {
namespace {

// The header line of the settings file, in Shift-JIS bytes:
// "Mirel.exe 環境設定ファイル --- このファイルは、編集しないで下さい。"
const char SettingsHeader[] =
    "Mirel.exe \x8a\xc2\x8b\xab\x90\xdd\x92\xe8\x83\x74\x83\x40\x83\x43\x83\x8b --- "
    "\x82\xb1\x82\xcc\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcd\x81\x41\x95\xd2\x8f\x57\x82\xb5"
    "\x82\xc8\x82\xa2\x82\xc5\x89\xba\x82\xb3\x82\xa2\x81\x42";

// Sizes in the file are bytes; the caption shows whole KB, rounding a remainder up when it
// is at least half a KB, and any remainder of a file under 1 KB.
long long RoundedKB(std::uintmax_t Size) {
    std::uintmax_t KB = Size / 1024, R = Size % 1024;
    if (R != 0 && (KB == 0 || R >= 512)) ++KB;
    return (long long)KB;
}

} // namespace

QString DialogFolder(const std::string& Stored) {
    // An empty folder would show the dialog's "Computer" list, which is no folder at all.
    return Stored.empty() ? QDir::homePath() : QFile::decodeName(Stored.c_str());
}

void TForm1::showEvent(QShowEvent* Event) {
    if (!FShown) {
        FShown = true;
        RunHandler([this] { FormShow(); });
    }
    QMainWindow::showEvent(Event);
}

void TForm1::closeEvent(QCloseEvent* Event) {
    if (!FClosed) {
        FClosed = true;
        bool CanClose = true;
        RunHandler([&] { FormCloseQuery(CanClose); });
        // The baseline goes even when the settings could not be written.
        FBaseBitmap = TBitmap();
    }
    // The histogram window ends with the program; its own close handler does not run.
    if (Form2 != nullptr) Form2->hide();
    Event->accept();
}

void TForm1::FormShow() {
    Parameter1.Open();
    const bool FirstRun = Parameter1.Count() == 0;
    if (FirstRun) {
        // The window system places the window; the design size is its outer size, now that
        // the frame is known.
        SetOuterSize(*this, MainWindowDesign.Width, MainWindowDesign.Height);
        Parameter1.Add(SettingsHeader);
        WritePlacement(Parameter1, "", GetBounds(*this), GetWindowState(*this));
        FOpenDir.clear();
        Parameter1.WriteValue("OpenDir", FOpenDir);
        FSaveDir.clear();
        Parameter1.WriteValue("SaveDir", FSaveDir);
        if (Form2 != nullptr)
            WritePlacement(Parameter1, "H", GetBounds(*Form2), GetWindowState(*Form2));
        else
            WritePlacement(Parameter1, "H", HistogramWindowDesign, 0);
        FJpegQuality = DefaultJpegQuality;
        Parameter1.WriteInteger("JpegQuality", FJpegQuality);
        FLosslessSaves = false;
        Parameter1.WriteInteger("LosslessSaves", 0);
    }
    const std::string SettingsError = FirstRun ? std::string() : ReadSettings();
    FPictureFile.clear();
    FSizeCaption.clear();
    FDimensionCaption.clear();
    FColorCaption.clear();
    FBaseBitmap = TBitmap();
    // The file the values came from, which is not the one written when it stands in for a
    // user's own file.
    const std::string SettingsFile =
        Parameter1.LoadedName().empty() ? Parameter1.FullName() : Parameter1.LoadedName();
    if (!SettingsError.empty())
        throw Exception("The settings file \"" + SettingsFile +
                        "\" could not be read completely: " + SettingsError +
                        " The design values are used instead.");
}

// Reads the stored placement and folders. A key that cannot be read (missing, or not a
// number) takes its design value, which also goes into the store so that the histogram
// window finds it and the next close writes a complete file; the first such error is
// reported once, after everything else has been read and the window is ready for work; its
// message is returned.
std::string TForm1::ReadSettings() {
    std::string FirstError;
    auto Fail = [&](const Exception& Error) {
        if (FirstError.empty()) FirstError = Error.Message();
    };
    // The design value of each integer key.
    const std::map<std::string, int> Design = {{"Left", MainWindowDesign.Left},
                                               {"Top", MainWindowDesign.Top},
                                               {"Width", MainWindowDesign.Width},
                                               {"Height", MainWindowDesign.Height},
                                               {"WindowState", 0},
                                               {"HLeft", HistogramWindowDesign.Left},
                                               {"HTop", HistogramWindowDesign.Top},
                                               {"HWidth", HistogramWindowDesign.Width},
                                               {"HHeight", HistogramWindowDesign.Height},
                                               {"HWindowState", 0}};
    auto Integer = [&](const std::string& Name) {
        try {
            return Parameter1.ReadInteger(Name);
        } catch (const Exception& Error) {
            Fail(Error);
            Parameter1.WriteInteger(Name, Design.at(Name));
            return Design.at(Name);
        }
    };
    auto Value = [&](const char* Name) {
        try {
            return Parameter1.ReadValue(Name);
        } catch (const Exception& Error) {
            Fail(Error);
            Parameter1.WriteValue(Name, "");
            return std::string();
        }
    };
    RestorePlacement(*this, "", Integer);
    FOpenDir = Value("OpenDir");
    FSaveDir = Value("SaveDir");
    if (Form2 != nullptr) {
        RestorePlacement(*Form2, "H", Integer);
    } else {
        for (const char* Name : {"HLeft", "HTop", "HWidth", "HHeight", "HWindowState"})
            Integer(Name);
    }
    // Not one of the designed keys, so neither a missing line nor a bad value is reported:
    // the default quality is used, and the next close writes it.
    FJpegQuality = DefaultJpegQuality;
    try {
        const int Quality = Parameter1.ReadInteger("JpegQuality");
        if (Quality >= 1 && Quality <= 100) FJpegQuality = Quality;
    } catch (const Exception&) {
    }
    // The same for the lossless choice: 1 chooses it, anything else not.
    FLosslessSaves = false;
    try {
        FLosslessSaves = Parameter1.ReadInteger("LosslessSaves") == 1;
    } catch (const Exception&) {
    }
    // Added keys too: a missing line is no recent file.
    FRecent.clear();
    for (std::size_t I = 0; I < RecentCount; ++I) {
        try {
            const std::string File = Parameter1.ReadValue("Recent" + std::to_string(I + 1));
            if (!File.empty()) FRecent.push_back(File);
        } catch (const Exception&) {
        }
    }
    return FirstError;
}

void TForm1::FormCloseQuery(bool& CanClose) {
    CanClose = true;
    if (isFullScreen()) {
        // Stored as the window was before full screen, as a maximized window keeps the
        // bounds it had before.
        // Full screen that the window manager gave without F11 has no bounds of ours.
        if (!FMaximizedBeforeFullScreen && FNormalBounds.Width > 0 && FNormalBounds.Height > 0) {
            Parameter1.WriteInteger("Left", FNormalBounds.Left);
            Parameter1.WriteInteger("Top", FNormalBounds.Top);
            Parameter1.WriteInteger("Width", FNormalBounds.Width);
            Parameter1.WriteInteger("Height", FNormalBounds.Height);
        }
        Parameter1.WriteInteger("WindowState", FMaximizedBeforeFullScreen ? 2 : 0);
    } else {
        StorePlacement(Parameter1, "", *this);
    }
    Parameter1.WriteValue("OpenDir", FOpenDir);
    Parameter1.WriteValue("SaveDir", FSaveDir);
    if (Form2 != nullptr) StorePlacement(Parameter1, "H", *Form2);
    Parameter1.WriteInteger("JpegQuality", FJpegQuality);
    Parameter1.WriteInteger("LosslessSaves", FLosslessSaves ? 1 : 0);
    // A line for each recent file; a line left from a longer list is emptied.
    for (std::size_t I = 0; I < RecentCount; ++I) {
        const std::string Key = "Recent" + std::to_string(I + 1);
        if (I < FRecent.size()) {
            Parameter1.WriteValue(Key, FRecent[I]);
            continue;
        }
        try {
            if (!Parameter1.ReadValue(Key).empty()) Parameter1.WriteValue(Key, "");
        } catch (const Exception&) {
        }
    }
    Parameter1.Save();
    FBaseBitmap = TBitmap();
}

void TForm1::Open1Click() {
    OpenDialog1->setDirectory(DialogFolder(FOpenDir));
    const QString Chosen = RunFileDialog(*OpenDialog1);
    if (!Chosen.isEmpty()) OpenPicture(QFile::encodeName(Chosen).toStdString());
}

void TForm1::OpenFile(const std::string& FileName) {
    RunHandler([&] { OpenPicture(FileName); });
}

namespace {

// Runs a piece of work once, after the window system has first shown a window. A box raised
// before that would stand over nothing, or over a window that is not there yet.
class TWhenExposed : public QObject {
public:
    TWhenExposed(QWindow& Window, std::function<void()> Work)
        : QObject(&Window), FWork(std::move(Work)) {
        setObjectName("WhenExposed");
        Window.installEventFilter(this);
    }
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::Expose && !FQueued) {
            // After Qt has taken the expose in, so that the window counts as exposed.
            FQueued = true;
            QTimer::singleShot(0, this, [this, Watched] {
                if (static_cast<QWindow*>(Watched)->isExposed()) {
                    const std::function<void()> Work = std::move(FWork);
                    deleteLater();
                    Work();
                } else {
                    FQueued = false;
                }
            });
        }
        return false;
    }

private:
    std::function<void()> FWork;
    bool FQueued = false;
};

} // namespace

void TForm1::OpenFileWhenShown(const std::string& FileName) {
    auto Work = [this, FileName] { OpenFile(FileName); };
    QWindow* Handle = windowHandle();
    if (Handle != nullptr && Handle->isExposed())
        QTimer::singleShot(0, this, Work);
    else if (Handle != nullptr)
        new TWhenExposed(*Handle, Work);
    else
        // Not shown yet: the program shows it before its event loop runs.
        QTimer::singleShot(0, this, [this, FileName] { OpenFileWhenShown(FileName); });
}

void TForm1::Exit1Click() {
    close();
}

void TForm1::SetPosition(QSlider* TrackBar, int Position) {
    TrackBar->setValue(Position);
    RaisePending();
}

void TForm1::SizeControl(int Zoom) {
    const TPicture& Picture = std::as_const(TovelImage1).Picture();
    const long long W = (long long)Picture.Width() * Zoom / 100;
    const long long H = (long long)Picture.Height() * Zoom / 100;
    TovelImage1.SetWidth(int(std::max(1LL, W)));
    TovelImage1.SetHeight(int(std::max(1LL, H)));
}

void TForm1::LoadPicture(const std::string& FileName) {
    if (FileName.empty()) return;
    TWaitCursor Wait;
    // The file is read before anything is touched, so that a file that cannot be opened
    // leaves the picture, its baseline, the sliders and the caption as they were.
    TPicture Loaded;
    Loaded.LoadFromFile(FileName);
    ShowNewPicture(Loaded.Graphic(), FileName, "");
}

void TForm1::ShowNewPicture(const TGraphic* Shown, const std::string& FileName,
                            const std::string& Source) {
    TovelImage1.ShowGraphic(nullptr);
    SetPosition(TrackBar4, 0);
    SetPosition(TrackBar3, 100);
    SetPosition(TrackBar2, 100);
    SetPosition(TrackBar1, 100);
    TovelImage1.SetStretch(false);
    TovelImage1.Picture().SetGraphic(Shown);
    TGraphic* Graphic = TovelImage1.Picture().Graphic();
    if (Graphic != nullptr) {
        if (TMetafile* Metafile = AsMetafile(Graphic)) Metafile->SetInch(1);
        FPictureFile = FileName;
        FPictureSource = Source;
        if (FileName.empty()) {
            FSizeCaption.clear();
        } else {
            std::error_code Error;
            const std::uintmax_t Size = std::filesystem::file_size(FileName, Error);
            FSizeCaption = "  " + std::to_string(RoundedKB(Error ? 0 : Size)) + "KB";
            FOpenDir = FolderOf(FileName);
        }
        const int W = Graphic->Width(), H = Graphic->Height();
        int Zoom = 100;
        const int Longer = std::max(W, H);
        if (Longer > 1024) {
            Zoom = ((102400 / Longer) / 10) * 10;
            if (Zoom == 0) Zoom = TrackBar1->tickInterval();
        }
        TakeBaseline();
        if (Graphic->Kind() == TGraphicKind::Jpeg)
            TovelImage1.ShowGraphic(&FBaseBitmap);
        if (Zoom == TrackBar1->value())
            SizeControl(Zoom);
        else
            SetPosition(TrackBar1, Zoom);
    }
    TovelImage1.SetStretch(true);
    UpdateCaption();
    RefreshHistogram();
}

// The picture as shown: a pending tone adjustment is written into it first.
void TForm1::TakeBaseline() {
    const TGraphic* Graphic = TovelImage1.Picture().Graphic();
    if (Graphic == nullptr) return;
    if (const TBitmap* Held = Graphic->HeldBitmap())
        FBaseBitmap = *Held;
    else
        // A fresh white 24-bit bitmap, so that nothing of an earlier picture shows through
        // the transparent parts of an icon or a metafile.
        FBaseBitmap = DrawnBitmap(*Graphic);
}

void TForm1::UpdateCaption() {
    if (TovelImage1.PictureType() == picNil) {
        FPictureFile.clear();
        FPictureSource.clear();
        FSizeCaption.clear();
        FDimensionCaption.clear();
        FColorCaption.clear();
        setWindowTitle("Imaging");
        return;
    }
    FDimensionCaption = "  ( " + std::to_string(TovelImage1.Width()) + " \xC3\x97 " +
                        std::to_string(TovelImage1.Height()) + " )";
    FColorCaption = "  -  " + std::to_string(FBaseBitmap.BitCount()) + " bit Color";
    setWindowTitle((FPictureFile.empty() ? QString::fromStdString(FPictureSource)
                                         : QFile::decodeName(FPictureFile.c_str())) +
                   QString::fromStdString(FSizeCaption + FDimensionCaption + FColorCaption));
}

} // namespace mirel
