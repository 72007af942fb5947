#include "Placement.h"

#include "settings/Parameter.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace mirel {
namespace {

// Decorations around the client area; unknown (none) until the window system has framed the
// window. Asked of the platform window each time rather than of the widget, which keeps what
// it learnt first: a window manager may publish the frame's extents only after the window was
// exposed.
QMargins Frame(const QWidget& Window) {
    if (!Window.testAttribute(Qt::WA_WState_Created) || Window.windowHandle() == nullptr)
        return {};
    const QMargins M = Window.windowHandle()->frameMargins();
    if (M.left() < 0 || M.top() < 0 || M.right() < 0 || M.bottom() < 0) return {};
    return M;
}

QSize FrameExtra(const QWidget& Window) {
    const QMargins M = Frame(Window);
    return {M.left() + M.right(), M.top() + M.bottom()};
}

// Outer bounds applied through the client's geometry, the frame taken as it is known now:
// the widget's own move() would place the frame by the extents it learnt first, which may be
// none.
void ApplyBounds(QWidget& Window, const TBounds& Bounds, bool HasPlace) {
    const QMargins M = Frame(Window);
    const int Width = std::max(1, Bounds.Width - M.left() - M.right());
    const int Height = std::max(1, Bounds.Height - M.top() - M.bottom());
    if (HasPlace)
        Window.setGeometry(Bounds.Left + M.left(), Bounds.Top + M.top(), Width, Height);
    else
        Window.resize(Width, Height);
}

// A window manager frames a window only when it maps it, so bounds given before that are
// applied as if the frame were nothing: the outer size would become the client size, and the
// outer place the client's place. The placer keeps the outer bounds the window was given and
// applies them once more when, once the window is exposed, the frame turns out other than it
// was taken to be. Without a window manager the frame stays nothing, and the placer does
// nothing.
class TPlacer : public QObject {
public:
    explicit TPlacer(QWidget& Window) : QObject(&Window), FWindow(Window) {
        setObjectName("Placer");
        Window.installEventFilter(this);
    }

    static TPlacer& Of(QWidget& Window) {
        auto* Placer = Window.findChild<TPlacer*>("Placer", Qt::FindDirectChildrenOnly);
        return Placer != nullptr ? *Placer : *new TPlacer(Window);
    }

    // The bounds just applied, with the frame as it was taken to be. HasPlace is false where
    // the window system picks the place.
    void Applied(const TBounds& Bounds, bool HasPlace) {
        FBounds = Bounds;
        FHasPlace = HasPlace;
        FExtra = FrameExtra(FWindow);
        FPending = true;
        Watch();
    }

    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Watched == &FWindow && Event->type() == QEvent::Show) Watch();
        // The frame may be learnt with the expose or with a move or resize the window manager
        // reports after it; each is looked at after Qt has taken it in.
        const QEvent::Type Type = Event->type();
        if (FPending && Watched == FWindow.windowHandle() &&
            (Type == QEvent::Expose || Type == QEvent::Move || Type == QEvent::Resize)) {
            FTries = 0;
            QTimer::singleShot(0, this, [this] { Framed(); });
        }
        return false;
    }

private:
    // The platform window exists from the first show on.
    void Watch() {
        if (QWindow* Handle = FWindow.windowHandle()) Handle->installEventFilter(this);
    }

    void Framed() {
        if (!FPending || FWindow.windowHandle() == nullptr || !FWindow.windowHandle()->isExposed())
            return;
        // A maximized or minimized window keeps what the window system made of it.
        if (FWindow.windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)) {
            FPending = false;
            return;
        }
        // Still the frame the bounds were applied with (always so without a window manager,
        // and for a while with one that publishes the frame late: looked at again a few
        // times over the next seconds).
        const QSize Extra = FrameExtra(FWindow);
        if (Extra == FExtra) {
            if (++FTries < MaxTries) QTimer::singleShot(100, this, [this] { Framed(); });
            return;
        }
        FPending = false;
        ApplyBounds(FWindow, FBounds, FHasPlace);
    }

    QWidget& FWindow;
    TBounds FBounds;
    bool FHasPlace = false;
    QSize FExtra;
    bool FPending = false;
    static constexpr int MaxTries = 30;
    int FTries = 0;
};

// A stored place whose top edge, where the caption is, lies on no screen is pulled onto the
// screen it overlaps most (or the primary one), as far as needed to show its top left.
TBounds OnAScreen(const TBounds& Bounds) {
    const QRect Outer(Bounds.Left, Bounds.Top, std::max(1, Bounds.Width),
                      std::max(1, Bounds.Height));
    const QRect TopEdge(Outer.left(), Outer.top(), Outer.width(), 1);
    QRect Best;
    long long BestArea = -1;
    for (const QScreen* Screen : QGuiApplication::screens()) {
        const QRect Area = Screen->availableGeometry();
        if (Area.intersects(TopEdge)) return Bounds;
        const QRect Common = Area.intersected(Outer);
        const long long Overlap = (long long)Common.width() * Common.height();
        if (Overlap > BestArea) {
            BestArea = Overlap;
            Best = Area;
        }
    }
    if (BestArea <= 0 && QGuiApplication::primaryScreen() != nullptr)
        Best = QGuiApplication::primaryScreen()->availableGeometry();
    if (Best.isEmpty()) return Bounds;
    TBounds Pulled = Bounds;
    Pulled.Left = std::clamp(Bounds.Left, Best.left(),
                             std::max(Best.left(), Best.right() + 1 - Outer.width()));
    Pulled.Top = std::clamp(Bounds.Top, Best.top(),
                            std::max(Best.top(), Best.bottom() + 1 - Outer.height()));
    return Pulled;
}

} // namespace

TBounds GetBounds(const QWidget& Window) {
    // A maximized or minimized window reports its normal place, as the settings want it.
    const bool Normal = !(Window.windowState() & (Qt::WindowMaximized | Qt::WindowMinimized));
    const QRect Client = Normal ? Window.geometry() : Window.normalGeometry();
    const QSize Extra = FrameExtra(Window);
    const QMargins M = Frame(Window);
    const QPoint Outer = Normal ? Client.topLeft() - QPoint(M.left(), M.top()) : Client.topLeft();
    return {Outer.x(), Outer.y(), Client.width() + Extra.width(), Client.height() + Extra.height()};
}

void SetBounds(QWidget& Window, const TBounds& Bounds) {
    const TBounds Placed = OnAScreen(Bounds);
    ApplyBounds(Window, Placed, true);
    TPlacer::Of(Window).Applied(Placed, true);
}

void SetOuterSize(QWidget& Window, int Width, int Height) {
    ApplyBounds(Window, {0, 0, Width, Height}, false);
    TPlacer::Of(Window).Applied({0, 0, Width, Height}, false);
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
