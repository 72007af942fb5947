// Metafiles come from the platform when it has them; until then no metafile can be loaded,
// so nothing asks for its Inch, recording raises a clear error, and the histogram graph is
// drawn into a bitmap.
#include "GraphicKinds.h"

#include "platform/Bitmap.h"
#include "platform/Exceptions.h"

#if __has_include("platform/MetafileCanvas.h")
#include "platform/Metafile.h"
#include "platform/MetafileCanvas.h"
#define MIREL_HAS_METAFILE 1
#endif

namespace mirel {

#ifdef MIREL_HAS_METAFILE

void SetMetafileInch(TGraphic& Graphic, int Inch) {
    if (auto* Metafile = dynamic_cast<TMetafile*>(&Graphic)) Metafile->SetInch(Inch);
}

std::unique_ptr<TGraphic> RecordedMetafile(const TGraphic& Source, int Width, int Height) {
    auto Metafile = std::make_unique<TMetafile>();
    Metafile->SetWidth(Width);
    Metafile->SetHeight(Height);
    // The screen's device context is released after the canvas, also when drawing fails.
    struct TScreen {
        HDC DC = GetDC(0);
        ~TScreen() { ReleaseDC(0, DC); }
    } Screen;
    {
        TMetafileCanvas Canvas(*Metafile, Screen.DC);
        Canvas.StretchDraw(Rect(0, 0, Width, Height), Source);
    }
    Metafile->SetInch(1);
    return Metafile;
}

std::unique_ptr<TGraphic> NewGraphTarget() {
    return std::make_unique<TMetafile>();
}

#else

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

#endif

} // namespace mirel
