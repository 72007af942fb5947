// What the editor does with metafiles beyond what every graphic offers, kept in one place:
// setting a metafile's units per inch, recording a graphic into a new metafile, and the kind
// of graphic the histogram graph is drawn into.
#pragma once

#include "platform/Graphic.h"

#include <memory>

namespace mirel {

// Sets the units per inch of a metafile; other graphics are left alone.
void SetMetafileInch(TGraphic& Graphic, int Inch);

// A new metafile of Width x Height (Inch 1) holding Source played into the rectangle
// (0, 0)-(Width, Height) on a canvas whose reference device is the screen.
std::unique_ptr<TGraphic> RecordedMetafile(const TGraphic& Source, int Width, int Height);

// A new, empty graphic for the histogram graph.
std::unique_ptr<TGraphic> NewGraphTarget();

} // namespace mirel
