// TGraphic: the common face of every kind of picture (bitmap, metafile, icon, JPEG).
#pragma once

#include "platform/raster/Types.h"

#include <memory>
#include <string>

namespace mirel {

class TCanvas;

class TGraphic {
public:
    virtual ~TGraphic() = default;

    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void SetWidth(int Value) = 0;
    virtual void SetHeight(int Value) = 0;
    bool Empty() const { return Width() <= 0 || Height() <= 0; }

    // Draws the whole graphic scaled into Dest.
    virtual void Draw(TCanvas& Canvas, const TRect& Dest) const = 0;
    // An independent copy of the same kind.
    virtual std::unique_ptr<TGraphic> Clone() const = 0;
    // Takes over Source's picture; raises EConvertError when the kinds do not mix.
    virtual void Assign(const TGraphic& Source);

    virtual const char* ClassName() const = 0;

protected:
    TGraphic() = default;
    TGraphic(const TGraphic&) = default;
    TGraphic& operator=(const TGraphic&) = default;
};

} // namespace mirel
