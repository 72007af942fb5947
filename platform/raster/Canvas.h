// TCanvas: drawing on a bitmap (rasterised with Qt), or, in derived canvases, recording
// into a metafile. Code that draws cannot tell which.
#pragma once

#include "platform/raster/Types.h"

#include <functional>
#include <optional>
#include <string>

namespace mirel {

class TBitmap;
class TGraphic;
class TMetafile;

struct TPen {
    TColor Color = clBlack;
    int Width = 1;
};

struct TBrush {
    TColor Color = clWhite;
};

class TFont {
public:
    std::string Name = DefaultName;
    TColor Color = clBlack;

    // Height in pixels; negative values give the height of the characters without the
    // internal leading, as usual for font sizes.
    int Height() const { return FHeight; }
    void SetHeight(int Value) { FHeight = Value; }
    // Size in points at the screen's resolution.
    int Size() const;
    void SetSize(int Points);

    // A face whose figures and signs are half an em wide: text placed by its width close to a
    // picture's edge (the histogram's scale) keeps clear of it when the picture is drawn
    // smaller and the font's size rounds up. IPA P Gothic's figures are 0.63 em.
    static constexpr const char* DefaultName = "IPAGothic";

private:
    int FHeight = -11; // 8 points
};

class TCanvas {
public:
    // A canvas drawing on Target, which must outlive it.
    explicit TCanvas(TBitmap& Target);
    virtual ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TPen Pen;
    TBrush Brush;
    TFont Font;

    TPoint PenPos() const { return FPenPos; }
    // The pixels drawing can change: the whole target bitmap. A canvas that records has no
    // bounds.
    std::optional<TRect> Bounds() const;
    // The bitmap drawn on; none for a canvas that records.
    TBitmap* Target() const { return FTarget; }

    virtual void FillRect(const TRect& R);
    virtual void MoveTo(int X, int Y);
    // A line from the pen position to (X, Y), the end point itself not drawn.
    virtual void LineTo(int X, int Y);
    // Text (UTF-8) with its top-left corner at (X, Y), on the brush colour.
    virtual void TextOut(int X, int Y, const std::string& Text);
    virtual int TextWidth(const std::string& Text);
    virtual int TextHeight(const std::string& Text);

    void Draw(int X, int Y, const TGraphic& Graphic);
    void StretchDraw(const TRect& Dest, const TGraphic& Graphic);

    // Draws a bitmap scaled into Dest; the graphics call this from their Draw.
    virtual void StretchDrawBitmap(const TRect& Dest, const TBitmap& Source);
    // Blends a pf32bit bitmap whose 4th byte is each pixel's opacity (0 transparent, 255
    // opaque; colours not premultiplied), scaled into Dest, over what the canvas holds.
    // A canvas that records rather than draws gets the picture laid on white through
    // StretchDrawBitmap unless it blends itself.
    virtual void StretchDrawBlended(const TRect& Dest, const TBitmap& Source);
    // Takes a metafile scaled into Dest (and clipped to it), for canvases without a target
    // bitmap: TMetafile::Draw plays the records itself onto a target bitmap, and calls this
    // otherwise. A canvas that records takes them here; this one has nothing to draw on.
    virtual void StretchDrawMetafile(const TRect& Dest, const TMetafile& Source);

protected:
    // For canvases that do not draw on a bitmap.
    TCanvas();
    TPoint FPenPos;

private:
    TBitmap* FTarget = nullptr;
};

// The program starts Qt's graphics (its application object, its platform); the library never
// does. A program that starts them only when it first draws installs its starter here.
void SetGraphicsStarter(std::function<void()> Starter);
// Makes sure the Qt services that drawing needs (fonts) exist: when there is no application
// object yet, calls the program's starter once; with none installed, or one that started
// nothing, raises EInvalidOperation. Cheap after the first call.
void EnsureGraphicsSystem();

} // namespace mirel
