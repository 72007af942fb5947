// A raster file that draws a metafile through the player: the include on line 3 points up.
#include "platform/raster/Canvas.h"
#include "platform/metafile/MetafilePlayer.h"
