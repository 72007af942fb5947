// The colour-reduction unit: quantisers, error diffusion and the functions that turn a
// 24-bit bitmap into a new 8-bit palette bitmap.
#pragma once

#include "reduce/BitmapFilter.h"
#include "reduce/MedianCut.h"
#include "reduce/MedianCutReduce.h"
#include "reduce/QuantizeColor.h"
#include "reduce/StaticColor.h"
// The octree quantiser:
#include "reduce/Octree.h"
