// The raster sink: a metafile drawn onto a bitmap.
#pragma once

#include "platform/metafile/MetafileSink.h"

#include <functional>
#include <memory>

namespace mirel {

class TBitmap;

// Work that a metafile's drawing may do. A few kilobytes of records can ask for hours of
// drawing (a wide pen dashed into millions of pieces, thousands of shapes over a huge
// picture), so every drawing call is charged before it is drawn for what it may cost: the
// pixels it may touch (its bounding box clipped to the picture), the scan lines its edges
// cross, the pieces a dashed pen cuts it into, the points it has, the bitmaps it converts.
// The count depends on the records and the size drawn at only, never on a clock, so a file
// draws or is refused the same way on every machine. One unit is about a nanosecond of
// drawing here; the limit keeps the worst drawing allowed to a few seconds and the memory of
// one call (the outline Qt builds of a wide or dashed pen) to some hundred megabytes.
class TDrawWork {
public:
    static constexpr double Limit = 2.0e9;

    // Width x Height is the size drawn at, for the message.
    TDrawWork(int Width, int Height) : FWidth(Width), FHeight(Height) {}
    // Raises ETooComplex once the work charged goes over the limit.
    void Charge(double Units);
    double Spent() const { return FSpent; }

private:
    double FSpent = 0;
    int FWidth, FHeight;
};

// A sink drawing on Target (which must outlive it), clipped to Clip. The pixels are
// written back when the sink is destroyed. Drawing is aliased, as on the bitmap canvas.
// Work, when given, is charged and must outlive the sink.
std::unique_ptr<TMetafileSink> CreateRasterSink(TBitmap& Target, const TRect& Clip,
                                                TDrawWork* Work = nullptr);

// Draws on Target by calling Play with raster sinks, once per band of rows for a bitmap that
// is not drawn in place, so that no 32-bit copy of a large picture is held: Play must draw
// the same calls each time (play the records again). Only the rows of Clip are drawn.
void DrawBanded(TBitmap& Target, const TRect& Clip, TDrawWork& Work,
                const std::function<void(TMetafileSink&)>& Play);

// Charges Work as DrawBanded would on a 24-bit bitmap of Width x Height, drawing nothing, so
// that a picture can be measured before it is drawn.
void MeterBanded(int Width, int Height, const TRect& Clip, TDrawWork& Work,
                 const std::function<void(TMetafileSink&)>& Play);

} // namespace mirel
