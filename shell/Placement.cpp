#include "Placement.h"

#include "settings/Parameter.h"

#include <QWidget>

#include <algorithm>

namespace mirel {
namespace {

// Decorations around the client area; unknown (0) until the window system has framed the
// window once.
QSize FrameExtra(const QWidget& Window) {
    if (!Window.testAttribute(Qt::WA_WState_Created)) return {0, 0};
    return Window.frameGeometry().size() - Window.geometry().size();
}

} // namespace

TBounds GetBounds(const QWidget& Window) {
    // A maximized or minimized window reports its normal place, as the settings want it.
    const bool Normal = !(Window.windowState() & (Qt::WindowMaximized | Qt::WindowMinimized));
    const QRect Client = Normal ? Window.geometry() : Window.normalGeometry();
    const QSize Extra = FrameExtra(Window);
    const QPoint Outer = Normal ? Window.frameGeometry().topLeft() : Client.topLeft();
    return {Outer.x(), Outer.y(), Client.width() + Extra.width(), Client.height() + Extra.height()};
}

void SetBounds(QWidget& Window, const TBounds& Bounds) {
    Window.move(Bounds.Left, Bounds.Top);
    SetOuterSize(Window, Bounds.Width, Bounds.Height);
}

void SetOuterSize(QWidget& Window, int Width, int Height) {
    const QSize Extra = FrameExtra(Window);
    Window.resize(std::max(1, Width - Extra.width()), std::max(1, Height - Extra.height()));
}

int GetWindowState(const QWidget& Window) {
    if (Window.windowState() & Qt::WindowMinimized) return 1;
    if (Window.windowState() & Qt::WindowMaximized) return 2;
    return 0;
}

void SetWindowState(QWidget& Window, int State) {
    Window.setWindowState(State == 1   ? Qt::WindowMinimized
                          : State == 2 ? Qt::WindowMaximized
                                       : Qt::WindowNoState);
}

bool IsMaximized(const QWidget& Window) {
    return GetWindowState(Window) == 2;
}

void WritePlacement(TParameter& Store, const std::string& Prefix, const TBounds& Bounds,
                    int State) {
    Store.WriteInteger(Prefix + "Left", Bounds.Left);
    Store.WriteInteger(Prefix + "Top", Bounds.Top);
    Store.WriteInteger(Prefix + "Width", Bounds.Width);
    Store.WriteInteger(Prefix + "Height", Bounds.Height);
    Store.WriteInteger(Prefix + "WindowState", State);
}

void StorePlacement(TParameter& Store, const std::string& Prefix, const QWidget& Window) {
    if (!IsMaximized(Window)) {
        const TBounds B = GetBounds(Window);
        Store.WriteInteger(Prefix + "Left", B.Left);
        Store.WriteInteger(Prefix + "Top", B.Top);
        Store.WriteInteger(Prefix + "Width", B.Width);
        Store.WriteInteger(Prefix + "Height", B.Height);
    }
    Store.WriteInteger(Prefix + "WindowState", GetWindowState(Window));
}

void RestorePlacement(QWidget& Window, const std::string& Prefix,
                      const std::function<int(const std::string&)>& Read) {
    TBounds B;
    B.Left = Read(Prefix + "Left");
    B.Top = Read(Prefix + "Top");
    B.Width = Read(Prefix + "Width");
    B.Height = Read(Prefix + "Height");
    const int State = Read(Prefix + "WindowState");
    SetBounds(Window, B);
    SetWindowState(Window, State);
}

} // namespace mirel
