// What both metafile recorders keep of the device context they record: the values selected
// and the object handles holding them, the colours and modes set, and the saved states.
//
// Pens, brushes and fonts arrive as values; an object is created for a value when it is
// selected and deleted as soon as neither the current state nor a saved one selects it, so a
// recording holds few objects and never selects the same value twice in a row. Every setter
// writes a record only when the value changes, which makes a recording of a recording
// identical to it.
#pragma once

#include "platform/base/ByteWriter.h"
#include "platform/metafile/MetafileSink.h"

#include <cstdint>
#include <vector>

namespace mirel {

class TRecorderBase : public TMetafileSink {
public:
    void SaveDC() override;
    void RestoreDC() override;
    void SelectPen(const TLogPen& Value) override;
    void SelectBrush(const TLogBrush& Value) override;
    void SelectFont(const TLogFont& Value) override;

protected:
    enum class TKind : std::uint8_t { Pen, Brush, Font };
    // The state a saved level restores; handles are -1 for stock objects.
    struct TState : TDcValues {
        int Handles[3] = {-1, -1, -1};
    };

    // FirstHandle: the lowest object slot; StockObjects: whether the format can select the
    // default and null pens and brushes without creating them.
    TRecorderBase(int FirstHandle, bool StockObjects)
        : FFirstHandle(FirstHandle), FStockObjects(StockObjects) {}

    // Records for objects and states; Index -1 selects the stock object of the value.
    virtual void WriteCreate(TKind Kind, int Index) = 0;
    virtual void WriteSelect(TKind Kind, int Index) = 0;
    virtual void WriteDelete(int Index) = 0;
    virtual void WriteSaveDC() = 0;
    virtual void WriteRestoreDC() = 0;

    // True (and Field set) when Value differs from Field.
    template <class T> static bool Changed(T& Field, const T& Value) {
        if (Field == Value) return false;
        Field = Value;
        return true;
    }

    // Slots used so far, for the header.
    int HandleCount() const { return int(FRefs.size()); }
    TState S;

private:
    void Select(TKind Kind, bool Stock);
    void Release(int Handle);

    int FFirstHandle;
    int FFirstFree = 0;
    bool FStockObjects;
    std::vector<int> FRefs;
    std::vector<TState> FStack;
};

// A pen's style bits (Ps...) as both formats store them.
std::uint32_t PenStyleBits(const TLogPen& Pen);
// The style (Bs...) of a brush without a pattern.
std::uint32_t BrushStyleOf(const TLogBrush& Brush);

// A logical font as EMF (Wide: 32-bit numbers, UTF-16 face name) or WMF (16-bit numbers, the
// face name in the font's character set) store it.
void WriteLogFont(TByteWriter& Out, const TLogFont& Font, bool Wide);

} // namespace mirel
