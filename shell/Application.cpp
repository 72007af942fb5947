#include "Application.h"

#include "platform/formats/QtImageFile.h"

#include <QFileDialog>
#include <QFont>
#include <QMessageBox>
#include <QWidget>

namespace mirel {

std::function<QString(QFileDialog&)> FileDialogHook;
std::function<int(QMessageBox&)> MessageBoxHook;

namespace {

int HandlerDepth = 0;
std::exception_ptr Pending;

} // namespace

TApplication::TApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {
    setApplicationName("mirel");
    setApplicationDisplayName("Mirel");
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

void ShowException(const std::exception& Error) {
    QMessageBox Box(QMessageBox::Critical, "Mirel", QString::fromStdString(Error.what()),
                    QMessageBox::Ok, QApplication::activeWindow());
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

QString RunFileDialog(QFileDialog& Dialog) {
    if (FileDialogHook) return FileDialogHook(Dialog);
    if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return {};
    return Dialog.selectedFiles().first();
}

int ShowMessageBox(QMessageBox& Box) {
    if (MessageBoxHook) return MessageBoxHook(Box);
    return Box.exec();
}

QFont WindowFont(int PixelHeight) {
    QFont Font;
    Font.setFamilies({QString::fromUtf8("ＭＳ Ｐゴシック"), "IPAPGothic", "IPAGothic"});
    Font.setStyleHint(QFont::SansSerif);
    Font.setPixelSize(PixelHeight);
    return Font;
}

void DesignWindow(QWidget& Window, const char* Name, const char* Caption) {
    Window.setObjectName(Name);
    Window.setWindowTitle(Caption);
    Window.setAccessibleName(Caption);
    Window.setFont(WindowFont(12));
    QPalette Face = Window.palette();
    Face.setColor(QPalette::Window, QColor(240, 240, 240));
    Window.setPalette(Face);
}

TWaitCursor::TWaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}
TWaitCursor::~TWaitCursor() {
    QApplication::restoreOverrideCursor();
}

} // namespace mirel
