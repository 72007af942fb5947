// TGraphic: the common face of every kind of picture (bitmap, metafile, icon, JPEG).
#pragma once

#include "platform/raster/Types.h"

#include <memory>
#include <string>

namespace mirel {

class TBitmap;
class TCanvas;

// What a graphic is, for the questions the editor asks of it: the picture type it shows as,
// the file it saves to. Other is a graphic of none of the library's kinds.
enum class TGraphicKind { Other, Bitmap, Jpeg, Icon, Metafile };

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

    // What kind of graphic this is, and what it holds. A graphic answering Bitmap is a
    // TBitmap, Jpeg a TJPEGImage, Icon a TIcon, Metafile a TMetafile.
    virtual TGraphicKind Kind() const { return TGraphicKind::Other; }
    // The bitmap the graphic holds as it is: a bitmap itself, a JPEG image its decoded
    // picture; none for icons and metafiles, which are drawn.
    virtual const TBitmap* HeldBitmap() const { return nullptr; }
    // The bitmap to edit in place: only a bitmap is one (a JPEG image's picture is its data's).
    virtual TBitmap* EditableBitmap() { return nullptr; }

protected:
    TGraphic() = default;
    TGraphic(const TGraphic&) = default;
    TGraphic& operator=(const TGraphic&) = default;
};

} // namespace mirel
