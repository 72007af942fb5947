/*
 * Runs a callback over a picture in row-major order and gathers its answers in a new bitmap. The
 * callback works on copies of the source rows, so what it writes there reaches later pixels while
 * Source stays unchanged. The copies are set up for row 0 first, then move down after each
 * finished row.
 */
#include "reduce/BitmapFilter.h"

#include "platform/base/Exceptions.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace mirel {
namespace {

constexpr int WindowRows = 11;
constexpr int HalfRows = WindowRows / 2;
// Five pixels of 3 bytes, so column -5 at X = 0 is byte 0 of a buffer.
constexpr std::size_t MarginBytes = 15;

} // namespace

void RequireFilterSource(const TBitmap& Source) {
    if (Source.PixelFormat() != pf24bit) throw Exception("BitmapFiletr accepts only 24Bit DIB");
}

TBitmap BitmapFilter(const TBitmap& Source, TBitmapFilterProc Proc, void* Data) {
    RequireFilterSource(Source);
    const int Width = Source.Width();
    const int Height = Source.Height();
    const std::size_t RowSize = std::size_t(Width) * 3;
    const std::size_t BufferSize = RowSize + 2 * MarginBytes;

    TBitmap Result(Width, Height, pf24bit, TUninitialized{});

    // All eleven buffers live in one block; rolling the window moves pointers only, and the
    // buffer that leaves the window is cleared and reused for the row that enters it.
    std::vector<std::uint8_t> Block(BufferSize * WindowRows, 0);
    TFilterWindow Rows;
    for (int K = 0; K < WindowRows; ++K) {
        Rows[std::size_t(K)] = Block.data() + std::size_t(K) * BufferSize;
        const int R = K - HalfRows;
        if (R >= 0 && R < Height && RowSize != 0)
            std::memcpy(Rows[std::size_t(K)] + MarginBytes, Source.ScanLine(R), RowSize);
    }

    for (int Y = 0; Y < Height; ++Y) {
        std::uint8_t* Out = Result.ScanLine(Y);
        // A fresh copy for each row: the cursors advance, while Rows must keep the buffer starts
        // for clearing and refilling.
        TFilterWindow Cursors = Rows;
        for (int X = 0; X < Width; ++X) {
            TPixelTriple Pixel;
            Proc(X, Y, Cursors, Data, Pixel);
            WritePixel(Out + std::size_t(X) * 3, Pixel);
            for (auto& Cursor : Cursors)
                Cursor += 3;
        }
        std::rotate(Rows.begin(), Rows.begin() + 1, Rows.end());
        std::uint8_t* Entering = Rows[WindowRows - 1];
        std::memset(Entering, 0, BufferSize);
        // The next centre is Y + 1, so its lowest row is Y + 6: with Height 20, Y = 13 loads row
        // 19 and Y = 14 leaves zeros.
        if (Y + HalfRows + 1 < Height && RowSize != 0)
            std::memcpy(Entering + MarginBytes, Source.ScanLine(Y + HalfRows + 1), RowSize);
    }
    return Result;
}

} // namespace mirel
