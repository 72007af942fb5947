// Canvas drawing on bitmaps, rasterised with QPainter.
//
// Direct pixel formats are painted in place: the bitmap's rows are wrapped in a QImage of
// the matching layout. Palette bitmaps are painted on a 32-bit copy, and the pixels that
// changed are mapped back to the nearest palette entry. Drawing is aliased, as on a classic
// desktop canvas, so that lines and text land on whole pixels.
#include "Canvas.h"

#include "Bitmap.h"
#include "Exceptions.h"
#include "Graphic.h"
#include "PixelConvert.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace mirel {
namespace {

QColor ToQColor(TColor C) {
    return QColor(GetRValue(C), GetGValue(C), GetBValue(C));
}

QImage::Format QtFormat(TPixelFormat F) {
    switch (F) {
    case pf15bit:
        return QImage::Format_RGB555;
    case pf16bit:
        return QImage::Format_RGB16;
    case pf24bit:
        return QImage::Format_BGR888;
    case pf32bit:
        return QImage::Format_RGB32;
    default:
        return QImage::Format_Invalid;
    }
}

QFont ToQFont(const TFont& Font) {
    EnsureGraphicsSystem();
    QFont F(QString::fromStdString(Font.Name));
    int H = Font.Height();
    // A negative height is the character height; a positive one includes the leading,
    // which for the fonts in use is about a fifth of it.
    int Pixels = H < 0 ? -H : std::max(1, H * 4 / 5);
    F.setPixelSize(std::max(1, Pixels));
    F.setStyleStrategy(QFont::NoAntialias);
    F.setHintingPreference(QFont::PreferFullHinting);
    return F;
}

// A QImage view of a bitmap for the time of one drawing call; for palette bitmaps a 32-bit
// copy that is mapped back when the view ends.
class TPaintTarget {
public:
    explicit TPaintTarget(TBitmap& Bitmap) : FBitmap(Bitmap) {
        const int W = Bitmap.Width(), H = Bitmap.Height();
        if (W == 0 || H == 0) return;
        QImage::Format Format = QtFormat(Bitmap.PixelFormat());
        if (Format != QImage::Format_Invalid) {
            const TBitmap::TPixelBlock Block = Bitmap.PixelBlock();
            FImage = QImage(Block.Top, W, H, qsizetype(Block.RowStep), Format);
            if (Bitmap.PixelFormat() == pf32bit) FSaved32 = true;
        } else {
            FImage = QImage(W, H, QImage::Format_RGB32);
            auto Palette = Bitmap.Palette().Entries();
            for (int Y = 0; Y < H; ++Y)
                UnpackRow(Bitmap.ScanLine(Y), Bitmap.PixelFormat(), Palette, W,
                          reinterpret_cast<TPackedPixel*>(FImage.scanLine(Y)));
            FBefore = FImage.copy();
        }
    }

    ~TPaintTarget() {
        if (FImage.isNull()) return;
        const int W = FBitmap.Width(), H = FBitmap.Height();
        if (FSaved32) {
            // Qt keeps 0xFF in the unused byte of the pixels it paints; ours is 0.
            for (int Y = 0; Y < H; ++Y) {
                std::uint8_t* Row = FBitmap.ScanLine(Y);
                for (int X = 0; X < W; ++X)
                    Row[4 * X + 3] = 0;
            }
            return;
        }
        if (FBefore.isNull()) return;
        auto Palette = FBitmap.Palette().Entries();
        std::unordered_map<std::uint32_t, int> Nearest;
        const int Bits = BitsPerPixel(FBitmap.PixelFormat());
        for (int Y = 0; Y < H; ++Y) {
            auto* Now = reinterpret_cast<const std::uint32_t*>(FImage.constScanLine(Y));
            auto* Was = reinterpret_cast<const std::uint32_t*>(FBefore.constScanLine(Y));
            std::uint8_t* Row = nullptr;
            for (int X = 0; X < W; ++X) {
                if (Now[X] == Was[X]) continue;
                if (Row == nullptr) Row = FBitmap.ScanLine(Y);
                std::uint32_t Rgb = Now[X] & 0xFFFFFF;
                auto It = Nearest.find(Rgb);
                if (It == Nearest.end())
                    It =
                        Nearest.emplace(Rgb, NearestPaletteIndex(Palette, TPackedPixel(Rgb))).first;
                unsigned I = unsigned(It->second);
                if (Bits == 8) {
                    Row[X] = std::uint8_t(I);
                } else if (Bits == 4) {
                    int Shift = X % 2 ? 0 : 4;
                    Row[X / 2] =
                        std::uint8_t((Row[X / 2] & ~(0x0F << Shift)) | ((I & 0x0F) << Shift));
                } else {
                    std::uint8_t Bit = std::uint8_t(0x80 >> (X % 8));
                    Row[X / 8] = std::uint8_t(I & 1 ? Row[X / 8] | Bit : Row[X / 8] & ~Bit);
                }
            }
        }
    }

    TPaintTarget(const TPaintTarget&) = delete;
    TPaintTarget& operator=(const TPaintTarget&) = delete;

    bool Valid() const { return !FImage.isNull(); }
    QImage& Image() { return FImage; }

private:
    TBitmap& FBitmap;
    QImage FImage;
    QImage FBefore;
    bool FSaved32 = false;
};

QImage ToQImage(const TBitmap& Bitmap) {
    const int W = Bitmap.Width(), H = Bitmap.Height();
    QImage Image(W, H, QImage::Format_RGB32);
    auto Palette = Bitmap.Palette().Entries();
    for (int Y = 0; Y < H; ++Y)
        UnpackRow(Bitmap.ScanLine(Y), Bitmap.PixelFormat(), Palette, W,
                  reinterpret_cast<TPackedPixel*>(Image.scanLine(Y)));
    return Image;
}

// A picture with opacity laid on white, for canvases that cannot blend: each channel
// c * a / 255 + 255 - a, rounded to nearest.
TBitmap OverWhite(const TBitmap& Source) {
    const int W = Source.Width();
    TBitmap Out(W, Source.Height(), pf24bit, TUninitialized{});
    for (int Y = 0; Y < Source.Height(); ++Y) {
        const std::uint8_t* S = Source.ScanLine(Y);
        std::uint8_t* D = Out.ScanLine(Y);
        for (int X = 0; X < W; ++X, S += 4, D += 3) {
            const unsigned A = S[3];
            for (int C = 0; C < 3; ++C)
                D[C] = std::uint8_t((S[C] * A + 255 * (255 - A) + 127) / 255);
        }
    }
    return Out;
}

} // namespace

int TFont::Size() const {
    int H = FHeight < 0 ? -FHeight : FHeight;
    return int(std::lround(double(H) * 72 / ScreenPixelsPerInch));
}

void TFont::SetSize(int Points) {
    FHeight = -int(std::lround(double(Points) * ScreenPixelsPerInch / 72));
}

void EnsureGraphicsSystem() {
    if (QCoreApplication::instance() != nullptr) return;
    // A program without windows (the command-line tool, the tests) draws offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int Argc = 1;
    static char Name[] = "mirel";
    static char* Argv[] = {Name, nullptr};
    static QGuiApplication* App = new QGuiApplication(Argc, Argv);
    (void)App;
}

TCanvas::TCanvas() = default;
TCanvas::TCanvas(TBitmap& Target) : FTarget(&Target) {}
TCanvas::~TCanvas() = default;

void TCanvas::FillRect(const TRect& R) {
    if (FTarget == nullptr) return;
    TPaintTarget T(*FTarget);
    if (!T.Valid()) return;
    QPainter P(&T.Image());
    P.fillRect(QRect(R.Left, R.Top, R.Width(), R.Height()), ToQColor(Brush.Color));
}

void TCanvas::MoveTo(int X, int Y) {
    FPenPos = {X, Y};
}

void TCanvas::LineTo(int X, int Y) {
    TPoint From = FPenPos;
    FPenPos = {X, Y};
    if (FTarget == nullptr || From == FPenPos) return;
    TPaintTarget T(*FTarget);
    if (!T.Valid()) return;
    QImage& Img = T.Image();
    const QColor C = ToQColor(Pen.Color);
    if (Pen.Width > 1) {
        QPainter P(&Img);
        QPen Wide(C);
        Wide.setWidth(Pen.Width);
        P.setPen(Wide);
        P.drawLine(From.X, From.Y, X, Y);
        return;
    }
    // Thin lines by Bresenham, the end point left out so that a polyline draws each joint
    // once, as a classic canvas does.
    int Dx = std::abs(X - From.X), Dy = -std::abs(Y - From.Y);
    int Sx = From.X < X ? 1 : -1, Sy = From.Y < Y ? 1 : -1;
    int Err = Dx + Dy, Px = From.X, Py = From.Y;
    while (Px != X || Py != Y) {
        if (Px >= 0 && Py >= 0 && Px < Img.width() && Py < Img.height())
            Img.setPixelColor(Px, Py, C);
        int E2 = 2 * Err;
        if (E2 >= Dy) {
            Err += Dy;
            Px += Sx;
        }
        if (E2 <= Dx) {
            Err += Dx;
            Py += Sy;
        }
    }
}

void TCanvas::TextOut(int X, int Y, const std::string& Text) {
    if (FTarget == nullptr) return;
    TPaintTarget T(*FTarget);
    if (!T.Valid()) return;
    QPainter P(&T.Image());
    QFont F = ToQFont(Font);
    P.setFont(F);
    QFontMetrics M(F, &T.Image());
    QString S = QString::fromStdString(Text);
    P.fillRect(QRect(X, Y, M.horizontalAdvance(S), M.height()), ToQColor(Brush.Color));
    P.setPen(ToQColor(Font.Color));
    P.drawText(X, Y + M.ascent(), S);
}

int TCanvas::TextWidth(const std::string& Text) {
    QFont F = ToQFont(Font);
    QFontMetrics M(F);
    return M.horizontalAdvance(QString::fromStdString(Text));
}

int TCanvas::TextHeight(const std::string& Text) {
    (void)Text;
    QFont F = ToQFont(Font);
    return QFontMetrics(F).height();
}

void TCanvas::Draw(int X, int Y, const TGraphic& Graphic) {
    Graphic.Draw(*this, Rect(X, Y, X + Graphic.Width(), Y + Graphic.Height()));
}

void TCanvas::StretchDraw(const TRect& Dest, const TGraphic& Graphic) {
    Graphic.Draw(*this, Dest);
}

void TCanvas::StretchDrawBitmap(const TRect& Dest, const TBitmap& Source) {
    if (FTarget == nullptr || Source.Empty() || Dest.Width() == 0 || Dest.Height() == 0) return;
    if (&Source == FTarget) {
        TBitmap Copy(Source);
        StretchDrawBitmap(Dest, Copy);
        return;
    }
    TPaintTarget T(*FTarget);
    if (!T.Valid()) return;
    QPainter P(&T.Image());
    P.drawImage(QRect(Dest.Left, Dest.Top, Dest.Width(), Dest.Height()), ToQImage(Source));
}

void TCanvas::StretchDrawBlended(const TRect& Dest, const TBitmap& Source) {
    if (Source.Empty() || Dest.Width() == 0 || Dest.Height() == 0) return;
    Assert(Source.PixelFormat() == pf32bit, "Canvas");
    if (FTarget == nullptr) {
        StretchDrawBitmap(Dest, OverWhite(Source));
        return;
    }
    if (&Source == FTarget) {
        TBitmap Copy(Source);
        StretchDrawBlended(Dest, Copy);
        return;
    }
    TPaintTarget T(*FTarget);
    if (!T.Valid()) return;
    // Format_ARGB32 is B, G, R, A in memory: the source's rows are used as they are.
    const int H = Source.Height();
    const std::uint8_t* First = Source.ScanLine(0);
    const qsizetype Stride =
        H > 1 ? Source.ScanLine(1) - First : qsizetype(RowStride(Source.Width(), pf32bit));
    const QImage Image(First, Source.Width(), H, Stride, QImage::Format_ARGB32);
    QPainter P(&T.Image());
    P.drawImage(QRect(Dest.Left, Dest.Top, Dest.Width(), Dest.Height()), Image);
}

} // namespace mirel
