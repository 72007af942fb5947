// TMetafileCanvas: a canvas that records what is drawn on it into a metafile, as EMF
// records. The recording becomes the metafile's picture when the canvas is closed, or else
// when it is destroyed.
#pragma once

#include "platform/raster/Canvas.h"

#include <cstdint>
#include <memory>

namespace mirel {

class TMetafile;
class TEmfRecorder;

// A device context: the only one there is, the screen's (96 pixels per inch), serves as the
// reference device of metafile canvases.
using HDC = std::uintptr_t;
// The device context of a window; 0 is the whole screen.
HDC GetDC(std::uintptr_t Window);
int ReleaseDC(std::uintptr_t Window, HDC DC);

class TMetafileCanvas : public TCanvas {
public:
    // Records into Metafile (which must outlive the canvas) at the metafile's size; anything
    // the metafile held is replaced when the canvas is destroyed.
    TMetafileCanvas(TMetafile& Metafile, HDC ReferenceDevice);
    // Closes the canvas unless Close did; a failure there cannot be raised from a destructor
    // and leaves the metafile as it was, so code that must know calls Close first.
    ~TMetafileCanvas() override;

    // Completes the recording and makes it the metafile's picture. Raises what completing
    // raises (EOutOfMemory for a recording the metafile cannot take, such as one too large
    // to show), and the metafile then keeps what it had. Nothing drawn after it is recorded.
    void Close();

    void FillRect(const TRect& R) override;
    void LineTo(int X, int Y) override;
    void TextOut(int X, int Y, const std::string& Text) override;
    void StretchDrawBitmap(const TRect& Dest, const TBitmap& Source) override;
    void StretchDrawMetafile(const TRect& Dest, const TMetafile& Source) override;

private:
    TMetafile& FMetafile;
    std::unique_ptr<TEmfRecorder> FRecorder;
    // Where the recording's current position is, when known.
    TPoint FRecordedPos;
    bool FRecordedPosKnown = false;
};

// A new metafile of Width x Height (Inch 1) recording Source stretched over it, on a canvas
// whose reference device is the screen: how a bitmap becomes a metafile, and how a zoomed
// metafile stays sharp (its records are played again at the new size). A recording that
// fails raises, as Close does.
std::unique_ptr<TMetafile> RecordMetafile(const TGraphic& Source, int Width, int Height);

} // namespace mirel
