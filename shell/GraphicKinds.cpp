// Until the platform has TMetafile, no metafile can be loaded, so nothing asks for its Inch;
// recording raises a clear error, and the histogram graph is drawn into a bitmap.
#include "GraphicKinds.h"

#include "platform/Bitmap.h"
#include "platform/Exceptions.h"

namespace mirel {

void SetMetafileInch(TGraphic& Graphic, int Inch) {
    (void)Graphic;
    (void)Inch;
}

std::unique_ptr<TGraphic> RecordedMetafile(const TGraphic& Source, int Width, int Height) {
    (void)Source;
    (void)Width;
    (void)Height;
    throw EInvalidGraphic("Metafiles cannot be written by this version of Mirel");
}

std::unique_ptr<TGraphic> NewGraphTarget() {
    return std::make_unique<TBitmap>();
}

} // namespace mirel
