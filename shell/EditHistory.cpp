/*
 * Keeps editing states in two deques, newest at the back, and holds their running byte total to a
 * budget. Record, Undo and Redo adjust the total, then call Trim, which drops from the front. The
 * total stays right only while a stored step reports the same Bytes() on leaving as on entering.
 */
#include "EditHistory.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

namespace mirel {
namespace {

std::size_t PixelBytes(const TBitmap& Bitmap) {
    // 100 x 50 pixels at 24 bits give 15000 bytes; a bit count of 0 is counted as 1.
    return std::size_t(Bitmap.Width()) * std::size_t(Bitmap.Height()) *
           std::size_t(std::max(1, Bitmap.BitCount())) / 8;
}

} // namespace

std::size_t TEditStep::Bytes() const {
    std::size_t Total = sizeof(TEditStep) + PixelBytes(Baseline);
    if (Shown) {
        const TBitmap* Held = Shown->HeldBitmap();
        if (Held == nullptr)
            // A metafile or an icon: counted as the pixels it covers, which bounds what it
            // holds well enough for a budget.
            Total += std::size_t(Shown->Width()) * std::size_t(Shown->Height()) * 4;
        else if (!Held->SharesPixelsWith(Baseline))
            Total += PixelBytes(*Held);
    }
    return Total;
}

std::size_t TEditHistory::MemoryBudget() {
    constexpr std::size_t OneGB = std::size_t(1) << 30;
    const long Pages = sysconf(_SC_PHYS_PAGES), PageSize = sysconf(_SC_PAGE_SIZE);
    if (Pages <= 0 || PageSize <= 0) return OneGB;
    // 2 GB of memory gives 512 MB; 8 GB would give 2 GB and is capped at 1 GB.
    return std::min(OneGB, std::size_t(Pages) / 4 * std::size_t(PageSize));
}

void TEditHistory::Record(TEditStep Before) {
    for (const TEditStep& Step : FRedo)
        FBytes -= Step.Bytes();
    FRedo.clear();
    FBytes += Before.Bytes();
    FUndo.push_back(std::move(Before));
    Trim();
}

TEditStep TEditHistory::Move(std::deque<TEditStep>& From, std::deque<TEditStep>& To,
                             TEditStep Current) {
    // Needs a non-empty From. Taken leaves the deque before Trim runs, so it is returned even if
    // Trim empties both sides.
    TEditStep Taken = std::move(From.back());
    From.pop_back();
    FBytes -= Taken.Bytes();
    FBytes += Current.Bytes();
    To.push_back(std::move(Current));
    Trim();
    return Taken;
}

TEditStep TEditHistory::Undo(TEditStep Current) {
    return Move(FUndo, FRedo, std::move(Current));
}

TEditStep TEditHistory::Redo(TEditStep Current) {
    return Move(FRedo, FUndo, std::move(Current));
}

void TEditHistory::Clear() {
    FUndo.clear();
    FRedo.clear();
    FBytes = 0;
}

void TEditHistory::Trim() {
    // A step larger than the whole budget goes too, even one just recorded, which leaves nothing
    // to undo.
    while (FBytes > FBudget && !FUndo.empty()) {
        FBytes -= FUndo.front().Bytes();
        FUndo.pop_front();
    }
    while (FBytes > FBudget && !FRedo.empty()) {
        FBytes -= FRedo.front().Bytes();
        FRedo.pop_front();
    }
}

} // namespace mirel
