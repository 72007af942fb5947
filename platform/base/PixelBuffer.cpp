#include "platform/base/PixelBuffer.h"

#include "platform/base/Exceptions.h"

#include <sys/mman.h>

#include <mutex>
#include <new>
#include <vector>

namespace mirel {
namespace {

// Buffers of MinCachedSize or more are mapped on their own and asked to be backed by huge
// pages where the system allows it (transparent huge pages in "madvise" mode, the common
// default): a picture of hundreds of megabytes is then touched in 2 MB pages rather than
// 4 kB ones, which makes its first writing several times faster.
std::uint8_t* MapPixels(std::size_t Size) {
    void* P = ::mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (P == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
    ::madvise(P, Size, MADV_HUGEPAGE);
#endif
    return static_cast<std::uint8_t*>(P);
}

void UnmapPixels(std::uint8_t* P, std::size_t Size) {
    ::munmap(P, Size);
}

constexpr std::size_t MinCachedSize = std::size_t(1) << 20;
constexpr std::size_t MaxCachedTotal = std::size_t(768) << 20;
constexpr std::size_t MaxCachedBuffers = 8;

struct TCachedBuffer {
    std::uint8_t* Data;
    std::size_t Size;
};

class TPixelBufferCache {
public:
    std::uint8_t* Take(std::size_t Size, std::size_t& Capacity) {
        std::lock_guard Lock(FMutex);
        // The smallest cached buffer that is big enough but not wastefully big.
        std::size_t Best = FBuffers.size();
        for (std::size_t I = 0; I < FBuffers.size(); ++I) {
            std::size_t S = FBuffers[I].Size;
            if (S >= Size && S <= Size + Size / 2 + MinCachedSize &&
                (Best == FBuffers.size() || S < FBuffers[Best].Size))
                Best = I;
        }
        if (Best == FBuffers.size()) return nullptr;
        TCachedBuffer B = FBuffers[Best];
        FBuffers.erase(FBuffers.begin() + std::ptrdiff_t(Best));
        FTotal -= B.Size;
        Capacity = B.Size;
        return B.Data;
    }

    void Give(std::uint8_t* Data, std::size_t Size) {
        {
            std::lock_guard Lock(FMutex);
            if (Size <= MaxCachedTotal) {
                // Make room by dropping the oldest buffers.
                while (!FBuffers.empty() &&
                       (FBuffers.size() >= MaxCachedBuffers || FTotal + Size > MaxCachedTotal)) {
                    UnmapPixels(FBuffers.front().Data, FBuffers.front().Size);
                    FTotal -= FBuffers.front().Size;
                    FBuffers.erase(FBuffers.begin());
                }
                FBuffers.push_back({Data, Size});
                FTotal += Size;
                return;
            }
        }
        UnmapPixels(Data, Size);
    }

    void Clear() {
        std::lock_guard Lock(FMutex);
        for (auto& B : FBuffers)
            UnmapPixels(B.Data, B.Size);
        FBuffers.clear();
        FTotal = 0;
    }

private:
    std::mutex FMutex;
    std::vector<TCachedBuffer> FBuffers;
    std::size_t FTotal = 0;
};

// Never destroyed: bitmaps held in static objects may still return buffers at exit.
TPixelBufferCache& Cache() {
    static TPixelBufferCache* Instance = new TPixelBufferCache;
    return *Instance;
}

} // namespace

TPixelBufferRef AcquirePixelBuffer(std::size_t Size) {
    if (Size == 0) return {};
    if (Size < MinCachedSize) return TPixelBufferRef(new std::uint8_t[Size]);
    std::size_t Capacity = 0;
    std::uint8_t* Data = Cache().Take(Size, Capacity);
    if (Data == nullptr) {
        Data = MapPixels(Size);
        if (Data == nullptr) {
            // Cached buffers of other sizes may be what stands in the way.
            Cache().Clear();
            Data = MapPixels(Size);
            if (Data == nullptr) throw EOutOfMemory("Out of memory");
        }
        Capacity = Size;
    }
    return TPixelBufferRef(Data, [Capacity](std::uint8_t* P) { Cache().Give(P, Capacity); });
}

void ReleaseCachedPixelBuffers() {
    Cache().Clear();
}

} // namespace mirel
