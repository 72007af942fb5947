// The editor's application object and the one place errors reach.
//
// Every window handler runs through RunHandler: an exception that leaves the outermost
// handler is shown in a message box and the program goes on. A handler that code starts
// inside another one (setting a slider runs its change handler at once) keeps its exception
// until the code that set the slider raises it again (RaisePending), so the outer handler
// stops there exactly as if it had called the inner one directly; nothing is thrown through
// Qt's own frames.
//
// Modal dialogs go through RunFileDialog and ShowMessageBox, which tests replace with hooks
// that answer them without a nested event loop.
#pragma once

#include <QApplication>
#include <QColor>

#include <exception>
#include <functional>

class QDialog;
class QFileDialog;
class QMessageBox;
class QWidget;

namespace mirel {

class TApplication : public QApplication {
public:
    TApplication(int& Argc, char** Argv);
    // The last resort for an exception out of an event no handler wrapped.
    bool notify(QObject* Receiver, QEvent* Event) override;
};

// Shows the exception's message in the error box.
void ShowException(const std::exception& Error);
void ShowExceptionPtr(std::exception_ptr Error);

// Runs one handler (see above).
void RunHandler(const std::function<void()>& Handler);
// Raises the exception a nested handler kept, if any.
void RaisePending();

// The chosen file's path, or an empty string when the user cancels.
QString RunFileDialog(QFileDialog& Dialog);
// Shows a message box modally and returns its result.
int ShowMessageBox(QMessageBox& Box);
// Shows any other dialog modally and returns its result (QDialog::Accepted or Rejected).
int RunDialog(QDialog& Dialog);

// Makes a file dialog select the text of its file-name field whenever it is shown, so that
// typing replaces the name or path left from the last time.
void SelectNameWhenShown(QFileDialog& Dialog);

// Tests answer dialogs through these; empty means "ask the user".
extern std::function<QString(QFileDialog&)> FileDialogHook;
extern std::function<int(QMessageBox&)> MessageBoxHook;
extern std::function<int(QDialog&)> DialogHook;

// Name, caption, font and the button-face background every window of the editor has.
void DesignWindow(QWidget& Window, const char* Name, const char* Caption);

// The window font: the design's family, then a Japanese Gothic face for systems without it.
QFont WindowFont(int PixelHeight);

// The windows' face colour (the platform's clBtnFace) for Qt.
QColor FaceColor();

// Shows the wait cursor while it lives.
class TWaitCursor {
public:
    TWaitCursor();
    ~TWaitCursor();
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

} // namespace mirel
