// A window's bounds and state as the settings file keeps them: left, top, width and height
// of the outer frame in pixels, and the state 0 normal, 1 minimized, 2 maximized.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace mirel {

struct TBounds {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
};

// The windows' design places, where no settings say otherwise.
constexpr TBounds MainWindowDesign{196, 114, 604, 438};
constexpr TBounds HistogramWindowDesign{694, 496, 294, 209};

TBounds GetBounds(const QWidget& Window);
void SetBounds(QWidget& Window, const TBounds& Bounds);
// Only the outer size, where the window system picks the place.
void SetOuterSize(QWidget& Window, int Width, int Height);

int GetWindowState(const QWidget& Window);
// States other than 0, 1 and 2 count as normal.
void SetWindowState(QWidget& Window, int State);
bool IsMaximized(const QWidget& Window);

class TParameter;

// The keys Prefix + "Left", "Top", "Width", "Height" and "WindowState", in this order.
void WritePlacement(TParameter& Store, const std::string& Prefix, const TBounds& Bounds, int State);
// As the window stands; a maximized window leaves the stored bounds as they were.
void StorePlacement(TParameter& Store, const std::string& Prefix, const QWidget& Window);
// Reads the five keys through Read and places the window.
void RestorePlacement(QWidget& Window, const std::string& Prefix,
                      const std::function<int(const std::string&)>& Read);

} // namespace mirel
