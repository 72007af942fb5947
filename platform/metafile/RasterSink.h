// The raster sink: a metafile drawn onto a bitmap.
#pragma once

#include "platform/metafile/MetafileSink.h"

#include <memory>

namespace mirel {

class TBitmap;

// A sink drawing on Target (which must outlive it), clipped to Clip. The pixels are
// written back when the sink is destroyed. Drawing is aliased, as on the bitmap canvas.
std::unique_ptr<TMetafileSink> CreateRasterSink(TBitmap& Target, const TRect& Clip);

} // namespace mirel
