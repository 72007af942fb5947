// TForm1: the editor's main window. It shows one picture in TovelImage1, keeps the committed
// state of that picture (the baseline FBaseBitmap) and the pieces of the caption, carries the
// adjustment panel and the menus, and keeps both windows' placement and the JPEG quality in
// Parameter1.
//
// The handlers live in several files: FrameDesign.cpp (the window's design), Frame.cpp
// (start-up, close, loading, caption), FrameAdjust.cpp (the sliders and their OK buttons),
// FrameCommands.cpp (the reduce, turn, undo and reload commands), FrameSave.cpp (saving),
// FrameHistogram.cpp (the histogram window's half that the main window runs) and
// FrameDesktop.cpp (dropped files, the zoom wheel).
#pragma once

#include "EditHistory.h"
#include "ImageView.h"
#include "Placement.h"
#include "ToneSettings.h"

#include "component/TovelImage.h"
#include "platform/formats/JpegImage.h"
#include "platform/raster/Bitmap.h"
#include "reduce/ReduceMethod.h"
#include "settings/Parameter.h"

#include <QMainWindow>
#include <QRect>
#include <QSize>

#include <functional>
#include <string>
#include <vector>

class QAction;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QFileDialog;
class QFrame;
class QKeyEvent;
class QLabel;
class QMenu;
class QMenuBar;
class QImage;
class QPrinter;
class QPushButton;
class QScrollArea;
class QSlider;
class QWheelEvent;

namespace mirel {

class TForm2;

// The folder a file dialog opens at for a stored folder: the user's home when none is stored.
QString DialogFolder(const std::string& Stored);

// The pictures Mirel can read in a folder (its path ending in a separator), in the file
// manager's natural order (img2 before img10).
std::vector<std::string> PicturesInFolder(const std::string& Folder);

// How a picture goes on the printed page: scaled to fit it, or at PictureDotsPerInch.
enum class TPrintFit { Page, OwnResolution };
constexpr qreal PictureDotsPerInch = 96;
// Where a picture of Picture pixels goes on a page of Page device pixels at DotsPerInch:
// centred, fitted or at its own resolution (then it may be larger than the page).
QRectF PrintedArea(QSizeF Page, QSize Picture, TPrintFit Fit, qreal DotsPerInch);
// Prints it on one page.
void PrintPicture(QPrinter& Printer, const QImage& Picture, TPrintFit Fit);

// How many recent files the ファイル menu lists and the settings file keeps.
constexpr std::size_t RecentCount = 10;

// The JPEG quality of a settings file without a usable JpegQuality line.
constexpr int DefaultJpegQuality = TJPEGImage::DefaultCompressionQuality;

class TForm1 : public QMainWindow {
public:
    TForm1();
    ~TForm1() override;

    // The histogram window, created after this one; the program entry connects them.
    TForm2* Form2 = nullptr;

    // The adjustment guard: -1 while the program itself puts the tone sliders back to neutral.
    int Tag = 0;

    // Controls (each one's objectName is its name here).
    QMenuBar* MainMenu1;
    QMenu* File1;
    QAction* Open1;
    QAction* Save1;
    QAction* N1;
    QAction* Exit1;
    QMenu* Edit1;
    QAction* U1;
    QAction* N2;
    QAction* O1;
    QMenu* N3;
    QAction* Octree2561;
    QAction* MedianCut2561;
    QAction* MedianCutByVariance2561;
    QAction* MedianCut2562;
    QAction* MedianCut2563;
    QAction* N4;
    QAction* PixelFormat2561;
    QMenu* N5;
    QAction* N901;
    QAction* N1801;
    QAction* N2701;
    QAction* N8;
    QAction* R1;
    QMenu* O2;
    QAction* H1;
    // Added after the designed item: the quality of lossy saves.
    QAction* OptionsAdded1;  // separator
    QAction* SaveQuality1;

    // Added beside the design. Each menu holds its added items after its designed ones,
    // behind a separator; the actions belong to the window as well, so their shortcuts work
    // whether or not the menu is open.
    QAction* FileAdded1;  // separator
    QAction* NextPicture1;
    QAction* PreviousPicture1;
    QMenu* Recent1;
    QAction* Print1;
    QAction* EditAdded1;  // separator
    QAction* Undo1;
    QAction* Redo1;
    QAction* Crop1;
    QAction* Resize1;
    QAction* Copy1;
    QAction* Paste1;
    QAction* FullScreen1;

    QFrame* Panel1;
    QLabel* Label3;
    QSlider* TrackBar2;
    QLabel* Label4;
    QLabel* Label5;
    QSlider* TrackBar3;
    QLabel* Label6;
    QLabel* Label7;
    QSlider* TrackBar4;
    QLabel* Label8;
    QPushButton* Button2;
    QFrame* Panel2;
    QLabel* Label2;
    QSlider* TrackBar1;
    QLabel* Label1;
    QPushButton* Button1;
    QScrollArea* ScrollBox1;
    // The picture control and the widget that shows it (objectName "TovelImage1").
    TTovelImage TovelImage1;
    TImageView* TovelImage1View;
    QFileDialog* OpenDialog1;
    QFileDialog* SaveDialog1;
    TParameter Parameter1;

    // Handlers.
    void FormShow();
    void FormCloseQuery(bool& CanClose);
    void Open1Click();
    void Save1Click();
    void Exit1Click();
    void TrackBar1Change();
    void Button1Click();
    void TrackBar2Change();
    void TrackBar3Change();
    void TrackBar4Change();
    void Button2Click();
    void Panel1Resize();
    void Octree2561Click();
    void MedianCut2561Click();
    void MedianCutByVariance2561Click();
    void MedianCut2562Click();
    void MedianCut2563Click();
    void N4Click();
    void PixelFormat2561Click();
    void N901Click();
    void N1801Click();
    void N2701Click();
    void R1Click();
    void U1Click();
    void O1Click();
    void H1Click();
    // Handlers of the added items.
    void Undo1Click();
    void Redo1Click();
    void Crop1Click();
    void Resize1Click();
    void Copy1Click();
    void Paste1Click();
    void NextPicture1Click();
    void PreviousPicture1Click();
    void Print1Click();
    void FullScreen1Click();
    void SaveQuality1Click();
    void TovelImage1Amend(TTovelImage& Sender, const std::string& Kind);
    void TovelImage1Amended(TTovelImage& Sender, const std::string& Kind);

    // Opens a file as if it had been chosen in the open dialog (the command line's FILE).
    void OpenFile(const std::string& FileName);
    // Opens it once the window is on the screen (at once if it is already), so that an error
    // box about it has the window to stand over.
    void OpenFileWhenShown(const std::string& FileName);

    // The state a test reads back.
    const TBitmap& BaseBitmap() const { return FBaseBitmap; }
    const std::string& OpenDir() const { return FOpenDir; }
    const std::string& SaveDir() const { return FSaveDir; }
    int JpegQuality() const { return FJpegQuality; }
    bool LosslessSaves() const { return FLosslessSaves; }
    const std::string& PictureFile() const { return FPictureFile; }
    const TEditHistory& History() const { return FHistory; }
    // The crop selection in picture pixels (empty for none).
    QRect Selection() const;
    // The recent files, newest first.
    const std::vector<std::string>& RecentFiles() const { return FRecent; }
    // Resizes the picture to Width x Height pixels as the resize dialog's OK does.
    void ResizePicture(int Width, int Height);

    // The graph request of the histogram window, into a new graphic.
    std::unique_ptr<TGraphic> HistogramGraph();

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    // A file dropped on the window opens as if chosen in the open dialog.
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dragMoveEvent(QDragMoveEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;

private:
    void CreateMenus();
    void CreateAddedItems();
    // Puts Items after Menu's designed items while Menu is open.
    void AddBesideDesign(QMenu* Menu, const std::vector<QAction*>& Items);
    // Opens a picture as 開く does: loads it and starts an empty history.
    void OpenPicture(const std::string& FileName);
    // The editing state now, and showing one taken earlier.
    TEditStep CurrentStep() const;
    void ShowStep(const TEditStep& Step);
    // Runs a committing action as one step of the history (recorded when it succeeds).
    void RunStep(const std::function<void()>& Work);
    void ChangeBaseline(const std::function<void()>& Operation);
    void HistoryChanged();
    void RememberRecent(const std::string& FileName);
    void UpdateRecentMenu();
    void StepInFolder(int Direction);
    void CreatePanel();
    void LayoutClient();
    std::string ReadSettings();
    void LoadPicture(const std::string& FileName);
    // Shows a picture just read or pasted as a new picture: the sliders neutral, the zoom
    // for its size, the caption from FileName (or Source when there is no file).
    void ShowNewPicture(const TGraphic* Graphic, const std::string& FileName,
                        const std::string& Source);
    void TakeBaseline();
    void UpdateCaption();
    // The tone sliders' values, read once for a step.
    TToneSettings ToneSettings() const;
    void ApplyAdjustments(const TToneSettings& Tone);
    // A tone slider moved: the adjustments again from the baseline, unless the program itself
    // is resetting the sliders, the picture is empty or it is an icon.
    void ToneSliderMoved(const TToneSettings& Tone);
    void NeutralReset();
    void Undo();
    void RefreshHistogram();
    // Shared steps of the commands.
    bool ShowsBitmap() const;
    void ShowBaseline();
    void ReduceCommand(TReduceMethod Method);
    void QuarterTurn(int Angle);
    // The two commands that keep the picture's shape.
    enum class THalfTurn { Turn180, Mirror };
    void TurnOrMirror(THalfTurn Command);
    // Sets a slider from code: its change handler runs at once, and an error it raised ends
    // the caller as well.
    void SetPosition(QSlider* TrackBar, int Position);
    // Sets the control's size from the picture's size and a zoom in percent (at least 1 pixel).
    void SizeControl(int Zoom);

    std::string FOpenDir;
    std::string FSaveDir;
    // The quality of JPEG saves, from the settings key JpegQuality (1..100).
    int FJpegQuality = DefaultJpegQuality;
    // Whether WebP, AVIF and JPEG XL are saved losslessly, from the settings key LosslessSaves.
    bool FLosslessSaves = false;
    std::string FPictureFile;
    std::string FSizeCaption;
    std::string FDimensionCaption;
    std::string FColorCaption;
    TBitmap FBaseBitmap;
    TEditHistory FHistory;
    std::vector<std::string> FRecent;
    // What names a picture without a file in the caption (the clipboard's).
    std::string FPictureSource;
    // The bounds and state before full screen, stored at close as the window's own.
    TBounds FNormalBounds;
    bool FMaximizedBeforeFullScreen = false;

    // Ctrl + wheel over the picture steps the zoom slider.
    bool WheelZoom(QWheelEvent* Event);
    bool PictureViewKey(QKeyEvent* Event);

    bool FShown = false;
    bool FClosed = false;
    // Wheel turn not yet worth a whole step (fine-grained wheels and touch pads).
    int FWheelAngle = 0;
};

} // namespace mirel
