/*
 * Turns pen, brush and font selections into create, select and delete records, with reference
 * counts deciding when a handle may be deleted. FRefs is indexed by handle and counts the current
 * state plus each saved state that holds it; a negative handle has no count.
 */
#include "RecorderBase.h"

namespace mirel {

void TRecorderBase::Select(TKind Kind, bool Stock) {
    int& Handle = S.Handles[int(Kind)];
    const int Old = Handle;
    if (Stock && FStockObjects) {
        Handle = -1;
    } else {
        // Takes the lowest free slot. The old handle still has its count here, so the new object
        // cannot land on it.
        int I = FFirstHandle;
        while (I < int(FRefs.size()) && FRefs[std::size_t(I)] > 0)
            ++I;
        if (I >= int(FRefs.size())) FRefs.resize(std::size_t(I) + 1, 0);
        FRefs[std::size_t(I)] = 1;
        Handle = I;
        WriteCreate(Kind, I);
    }
    WriteSelect(Kind, Handle);
    // Comes after the new selection is written, so no delete record hits a selected object.
    Release(Old);
}

void TRecorderBase::Release(int Handle) {
    if (Handle < 0) return;
    if (--FRefs[std::size_t(Handle)] == 0) WriteDelete(Handle);
}

void TRecorderBase::SelectPen(const TLogPen& Value) {
    if (!Changed(S.Pen, Value)) return;
    const bool Stock = Value == TLogPen{} || Value.Style == TPenStyle::Null;
    Select(TKind::Pen, Stock);
}

void TRecorderBase::SelectBrush(const TLogBrush& Value) {
    if (!Changed(S.Brush, Value)) return;
    const bool Stock = Value == TLogBrush{} || Value.Style == TBrushStyle::Null;
    Select(TKind::Brush, Stock);
}

void TRecorderBase::SelectFont(const TLogFont& Value) {
    if (!Changed(S.Font, Value)) return;
    Select(TKind::Font, Value == TLogFont{});
}

void TRecorderBase::SaveDC() {
    for (int H : S.Handles)
        if (H >= 0) ++FRefs[std::size_t(H)];
    FStack.push_back(S);
    WriteSaveDC();
}

void TRecorderBase::RestoreDC() {
    if (FStack.empty()) return;
    WriteRestoreDC();
    const TState Current = S;
    S = FStack.back();
    FStack.pop_back();
    // The saved state's references pass to S, so only the replaced state's are dropped: a pen
    // saved once and unchanged goes from 2 to 1.
    for (int H : Current.Handles)
        Release(H);
}

} // namespace mirel
