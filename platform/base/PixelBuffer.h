// Pixel memory for bitmaps.
//
// Touching freshly mapped memory is slow, and a picture editor allocates and frees buffers
// of the same few sizes over and over (every slider step copies the picture). Released
// buffers of a megabyte or more are therefore kept in a small cache and handed out again
// for requests of about the same size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace mirel {

using TPixelBufferRef = std::shared_ptr<std::uint8_t[]>;

// Uninitialised memory of at least Size bytes; Size 0 gives a null reference.
TPixelBufferRef AcquirePixelBuffer(std::size_t Size);

// Frees every cached buffer (for tests and for memory pressure).
void ReleaseCachedPixelBuffers();

} // namespace mirel
