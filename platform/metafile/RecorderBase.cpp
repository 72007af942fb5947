/*
 * Keeps the selected pen, brush and font in numbered object slots and counts how many states use
 * each slot. A Select call stores the new value in S first, because WriteCreate in the derived
 * recorder reads it from there. Saved states hold references of their own, so an object is deleted
 * only when the last state using it lets go.
 */
#include "platform/metafile/RecorderBase.h"

#include "platform/base/Charsets.h"

#include <algorithm>

namespace mirel {

std::uint32_t PenStyleBits(const TLogPen& P) {
    std::uint32_t Bits = std::uint32_t(P.Style);
    // Round caps and joins add no bits, as readers take their absence for round.
    if (P.Cap == TPenCap::Square) Bits |= PsEndcapSquare;
    if (P.Cap == TPenCap::Flat) Bits |= PsEndcapFlat;
    if (P.Join == TPenJoin::Bevel) Bits |= PsJoinBevel;
    if (P.Join == TPenJoin::Miter) Bits |= PsJoinMiter;
    if (P.Geometric) Bits |= PsGeometric;
    return Bits;
}

std::uint32_t BrushStyleOf(const TLogBrush& B) {
    return B.Style == TBrushStyle::Null      ? BsNull
           : B.Style == TBrushStyle::Hatched ? BsHatched
                                             : BsSolid;
}

void WriteLogFont(TByteWriter& Out, const TLogFont& F, bool Wide) {
    for (int V : {F.Height, F.Width, F.Escapement, F.Orientation, F.Weight}) {
        if (Wide)
            Out.I32(V);
        else
            Out.I16(V);
    }
    for (std::uint8_t V :
         {std::uint8_t(F.Italic), std::uint8_t(F.Underline), std::uint8_t(F.StrikeOut), F.CharSet,
          F.OutPrecision, F.ClipPrecision, F.Quality, F.PitchAndFamily})
        Out.U8(V);
    // 32 characters with a zero after the name.
    if (Wide) {
        // At most 31 units of the name are copied, which leaves the last place zero.
        for (std::size_t I = 0; I < 32; ++I)
            Out.U16(I < F.FaceName.size() && I < 31 ? F.FaceName[I] : 0);
        return;
    }
    std::string Name = EncodeCharset(F.FaceName, F.CharSet);
    Name.resize(std::min<std::size_t>(Name.size(), 31));
    Name.resize(32, '\0');
    Out.Bytes({reinterpret_cast<const std::uint8_t*>(Name.data()), Name.size()});
}

void TRecorderBase::Select(TKind Kind, bool Stock) {
    int& Handle = S.Handles[int(Kind)];
    const int Old = Handle;
    if (Stock && FStockObjects) {
        Handle = -1;
    } else {
        // Slots below FFirstFree are all taken.
        int I = std::max(FFirstHandle, FFirstFree);
        // Takes the lowest free slot, because a WMF reader assigns slots that way itself.
        while (I < int(FRefs.size()) && FRefs[std::size_t(I)] > 0)
            ++I;
        FFirstFree = I + 1;
        if (I >= int(FRefs.size())) FRefs.resize(std::size_t(I) + 1, 0);
        FRefs[std::size_t(I)] = 1;
        Handle = I;
        WriteCreate(Kind, I);
    }
    WriteSelect(Kind, Handle);
    // The old object goes last, when it is no longer selected. Changing from slot 0 creates and
    // selects slot 1, then deletes 0, which the next object reuses.
    Release(Old);
}

void TRecorderBase::Release(int Handle) {
    if (Handle < 0) return;
    if (--FRefs[std::size_t(Handle)] == 0) {
        WriteDelete(Handle);
        FFirstFree = std::min(FFirstFree, Handle);
    }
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
    // The copy pushed below counts as one more user of each object.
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
    // The references SaveDC added now belong to S, so only those of the abandoned state are
    // released.
    for (int H : Current.Handles)
        Release(H);
}

} // namespace mirel
