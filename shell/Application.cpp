#include "Application.h"

#include "JapaneseMessages.h"

#include "platform/formats/QtImageFile.h"
#include "platform/raster/Types.h"

#include <QEvent>
#include <QFileDialog>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QSettings>
#include <QTranslator>
#include <QWidget>

#include <algorithm>

namespace mirel {

std::function<QString(QFileDialog&)> FileDialogHook;
std::function<int(QMessageBox&)> MessageBoxHook;
std::function<int(QDialog&)> DialogHook;

namespace {

int HandlerDepth = 0;
std::exception_ptr Pending;

// Qt's own texts (the file dialogs, the standard buttons) in Japanese, as the rest of the
// window, whatever the user's locale. Qt 6 ships them per module; qt_ja is the catalog that
// names the modules' catalogs (in older packagings it held them all), kept for systems
// without qtbase_ja. Without either, Qt's texts stay English.
void LoadQtTranslations(QCoreApplication& App) {
    const QString Folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale Japanese(QLocale::Japanese, QLocale::Japan);
    for (const char* Catalog : {"qtbase", "qt"}) {
        auto* Translator = new QTranslator(&App);
        if (Translator->load(Japanese, Catalog, "_", Folder) && App.installTranslator(Translator))
            return;
        delete Translator;
    }
}

} // namespace

TApplication::TApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {
    setApplicationName("mirel");
    // Window titles are the design's captions alone. Qt appends a display name that is set to
    // every title the window system shows ("Imaging — Mirel"); an empty one is never
    // appended. The program's name reaches the desktop through its entry and window class.
    setApplicationDisplayName(QString());
    // Qt's file dialog keeps its history and sizes in QtProject.conf in the user's
    // configuration folder; the editor keeps what it needs in its own settings file and leaves
    // nothing else there. The user scope points under /dev/null, where no folder can be made,
    // so Qt's settings are neither read nor written.
    for (QSettings::Format Format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(Format, QSettings::UserScope, "/dev/null");
    LoadQtTranslations(*this);
    setFont(WindowFont(12));
    InitPictureReaders();
}

bool TApplication::notify(QObject* Receiver, QEvent* Event) {
    try {
        return QApplication::notify(Receiver, Event);
    } catch (...) {
        ShowExceptionPtr(std::current_exception());
        return false;
    }
}

namespace {

// The window an error box stands over: the active one, else the main window when it is shown
// (a box of the start, while the window manager has not activated the window yet). A box
// over nothing has no tie to the window it is about, which the window manager may then
// raise over it.
QWidget* BoxOwner() {
    if (QWidget* Active = QApplication::activeWindow()) return Active;
    for (QWidget* Window : QApplication::topLevelWidgets())
        if (Window->objectName() == "Form1" && Window->isVisible()) return Window;
    return nullptr;
}

} // namespace

void ShowException(const std::exception& Error) {
    QMessageBox Box(QMessageBox::Critical, "Mirel",
                    QString::fromStdString(JapaneseMessage(Error.what())), QMessageBox::Ok,
                    BoxOwner());
    Box.setObjectName("ErrorBox");
    ShowMessageBox(Box);
}

void ShowExceptionPtr(std::exception_ptr Error) {
    try {
        std::rethrow_exception(Error);
    } catch (const std::exception& E) {
        ShowException(E);
    } catch (...) {
        ShowException(std::runtime_error("Unknown error"));
    }
}

void RunHandler(const std::function<void()>& Handler) {
    ++HandlerDepth;
    try {
        Handler();
        RaisePending();
    } catch (...) {
        --HandlerDepth;
        if (HandlerDepth > 0) {
            if (!Pending) Pending = std::current_exception();
            return;
        }
        ShowExceptionPtr(std::current_exception());
        return;
    }
    --HandlerDepth;
}

void RaisePending() {
    if (!Pending) return;
    std::exception_ptr E = std::exchange(Pending, nullptr);
    std::rethrow_exception(E);
}

int RunDialog(QDialog& Dialog) {
    if (DialogHook) return DialogHook(Dialog);
    return Dialog.exec();
}

QString RunFileDialog(QFileDialog& Dialog) {
    if (FileDialogHook) return FileDialogHook(Dialog);
    if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return {};
    return Dialog.selectedFiles().first();
}

namespace {

// Selects the dialog's file-name field when the dialog is shown. Qt gives the field the focus
// before showing, and a field selects all by itself only when tabbed into. The dialog may
// still set the field after showing (once its folder is read, it shows the chosen file in
// the list and writes its name again, which drops the selection): until the user types or
// clicks in the field, whatever the dialog leaves there stays selected.
class TSelectNameOnShow : public QObject {
public:
    explicit TSelectNameOnShow(QFileDialog& Dialog) : QObject(&Dialog) {}
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Watched == FName) {
            switch (Event->type()) {
            case QEvent::KeyPress:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            case QEvent::InputMethod:
                FTouched = true;
                break;
            default:
                break;
            }
            return false;
        }
        if (Event->type() != QEvent::Show) return false;
        auto* Name = Watched->findChild<QLineEdit*>("fileNameEdit");
        if (Name == nullptr) return false;
        if (FName != Name) {
            FName = Name;
            Name->installEventFilter(this);
            connect(Name, &QLineEdit::selectionChanged, this, [this] {
                if (!FTouched && !FName->hasSelectedText() && !FName->text().isEmpty())
                    FName->selectAll();
            });
        }
        FTouched = false;
        Name->selectAll();
        return false;
    }

private:
    QLineEdit* FName = nullptr;
    bool FTouched = false;
};

} // namespace

void SelectNameWhenShown(QFileDialog& Dialog) {
    Dialog.installEventFilter(new TSelectNameOnShow(Dialog));
}

int ShowMessageBox(QMessageBox& Box) {
    if (MessageBoxHook) return MessageBoxHook(Box);
    return Box.exec();
}

QFont WindowFont(int PixelHeight) {
    const QString Design = QString::fromUtf8("ＭＳ Ｐゴシック");
    QFont Font;
    Font.setFamilies({Design, "IPAPGothic", "IPAGothic"});
    Font.setStyleHint(QFont::SansSerif);
    // The panel's texts are laid out for the design's face: its scale labels space their
    // figures under the ticks with runs of blanks, within the panel. IPA P Gothic's half-width
    // letters are wider (its figures are 0.63 em), and at the design's height the gamma scale
    // runs past the panel's edge; it is drawn at ten elevenths of that height (11 pixels
    // become 10, 12 become 11), where every designed text fits its place.
    static const bool DesignInstalled = QFontDatabase::hasFamily(Design);
    Font.setPixelSize(DesignInstalled ? PixelHeight : std::max(1, (PixelHeight * 10 + 5) / 11));
    return Font;
}

QColor FaceColor() {
    return QColor(GetRValue(clBtnFace), GetGValue(clBtnFace), GetBValue(clBtnFace));
}

void DesignWindow(QWidget& Window, const char* Name, const char* Caption) {
    Window.setObjectName(Name);
    Window.setWindowTitle(Caption);
    Window.setAccessibleName(Caption);
    Window.setFont(WindowFont(12));
    QPalette Face = Window.palette();
    Face.setColor(QPalette::Window, FaceColor());
    Window.setPalette(Face);
}

TWaitCursor::TWaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}
TWaitCursor::~TWaitCursor() {
    QApplication::restoreOverrideCursor();
}

} // namespace mirel
