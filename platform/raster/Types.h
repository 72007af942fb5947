// Small value types of the platform layer: colours, points and rectangles.
#pragma once

#include <cstdint>

namespace mirel {

// The three ways a colour is held, as distinct types so that the compiler keeps them apart;
// the conversions between them are explicit:
//   TColor        a colour for drawing (pens, brushes, fonts): 0x00BBGGRR, red in the low byte;
//   TPixelTriple  one pixel of a pf24bit row in memory order (blue, green, red), as the
//                 quantisers take and return colours;
//   TPackedPixel  a pixel in 32 bits as 0x00RRGGBB (in memory: blue, green, red, 0), the form
//                 the pixel-format row kernels convert through and error diffusion carries.
// A palette's entries are TPaletteEntry (Palette.h).
enum class TColor : std::uint32_t {};

constexpr TColor RGB(std::uint8_t R, std::uint8_t G, std::uint8_t B) {
    return TColor(std::uint32_t(R) | (std::uint32_t(G) << 8) | (std::uint32_t(B) << 16));
}
constexpr std::uint8_t GetRValue(TColor C) {
    return std::uint8_t(std::uint32_t(C));
}
constexpr std::uint8_t GetGValue(TColor C) {
    return std::uint8_t(std::uint32_t(C) >> 8);
}
constexpr std::uint8_t GetBValue(TColor C) {
    return std::uint8_t(std::uint32_t(C) >> 16);
}

struct TPixelTriple {
    std::uint8_t Blue = 0;
    std::uint8_t Green = 0;
    std::uint8_t Red = 0;
    friend bool operator==(const TPixelTriple&, const TPixelTriple&) = default;
};
static_assert(sizeof(TPixelTriple) == 3);

enum class TPackedPixel : std::uint32_t {};

constexpr TPackedPixel PackedRgb(std::uint8_t R, std::uint8_t G, std::uint8_t B) {
    return TPackedPixel(std::uint32_t(B) | (std::uint32_t(G) << 8) | (std::uint32_t(R) << 16));
}
constexpr std::uint8_t RedOf(TPackedPixel P) {
    return std::uint8_t(std::uint32_t(P) >> 16);
}
constexpr std::uint8_t GreenOf(TPackedPixel P) {
    return std::uint8_t(std::uint32_t(P) >> 8);
}
constexpr std::uint8_t BlueOf(TPackedPixel P) {
    return std::uint8_t(std::uint32_t(P));
}

constexpr TPackedPixel PackPixel(TPixelTriple C) {
    return PackedRgb(C.Red, C.Green, C.Blue);
}
constexpr TPixelTriple UnpackPixel(TPackedPixel P) {
    return {BlueOf(P), GreenOf(P), RedOf(P)};
}
constexpr TPackedPixel PackedOf(TColor C) {
    return PackedRgb(GetRValue(C), GetGValue(C), GetBValue(C));
}
constexpr TColor ColorOf(TPackedPixel P) {
    return RGB(RedOf(P), GreenOf(P), BlueOf(P));
}

constexpr TColor clBlack = RGB(0, 0, 0);
constexpr TColor clWhite = RGB(255, 255, 255);
constexpr TColor clRed = RGB(255, 0, 0);
constexpr TColor clLime = RGB(0, 255, 0);
constexpr TColor clBlue = RGB(0, 0, 255);
// The face colour of buttons and dialogs.
constexpr TColor clBtnFace = RGB(240, 240, 240);

struct TPoint {
    int X = 0;
    int Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

// A 64-bit value brought into the range of int: coordinates from files may lie anywhere in
// it, and a difference of two of them does not fit in 32 bits.
constexpr int SaturatedInt(long long Value) {
    return Value > INT32_MAX ? INT32_MAX : Value < INT32_MIN ? INT32_MIN : int(Value);
}

// The sum of two coordinates, saturated into the range of int.
constexpr int SaturatedAdd(long long A, long long B) {
    return SaturatedInt(A + B);
}

// Left and Top inclusive, Right and Bottom exclusive. Width and Height saturate: a rectangle
// from INT32_MIN to INT32_MAX is INT32_MAX wide.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return SaturatedInt((long long)Right - Left); }
    int Height() const { return SaturatedInt((long long)Bottom - Top); }
    friend bool operator==(const TRect&, const TRect&) = default;
};

constexpr TRect Rect(int Left, int Top, int Right, int Bottom) {
    return TRect{Left, Top, Right, Bottom};
}

// The rectangle with corners (X1, Y1) and (X2, Y2) in any order.
constexpr TRect Normalized(int X1, int Y1, int X2, int Y2) {
    return TRect{X1 < X2 ? X1 : X2, Y1 < Y2 ? Y1 : Y2, X1 < X2 ? X2 : X1, Y1 < Y2 ? Y2 : Y1};
}

// The screen's resolution in logical pixels per inch.
constexpr int ScreenPixelsPerInch = 96;

} // namespace mirel
