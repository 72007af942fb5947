// The record player's device-context model, shared by the WMF and EMF record interpreters:
// the mapping (mapping mode, window, viewport, world transform) turned into one transform for
// the sink, the save/restore stack, and the object table. Internal to the player.
#pragma once

#include "platform/base/ByteReader.h"
#include "platform/formats/DibReader.h"
#include "platform/metafile/MetafilePlayer.h"

#include <optional>
#include <variant>
#include <vector>

namespace mirel {

// A clipping or fill region as rectangles in the metafile's device units.
struct TRegionObject {
    std::vector<TRect> Rects;
};
// Objects the player keeps but does not draw with (palettes): they still take a slot.
struct TOtherObject {};

using TGdiObject = std::variant<TOtherObject, TLogPen, TLogBrush, TLogFont, TRegionObject>;

struct TDcState {
    int MapMode = MmText;
    double WindowOrgX = 0, WindowOrgY = 0, WindowExtX = 1, WindowExtY = 1;
    double ViewportOrgX = 0, ViewportOrgY = 0, ViewportExtX = 1, ViewportExtY = 1;
    TXForm World;
    TLogPen Pen;
    TLogBrush Brush;
    TLogFont Font;
    TColor TextColor = clBlack;
    TColor BkColor = clWhite;
    TXForm Sent;
};

class TPlayerContext {
public:
    TPlayerContext(TMetafileSink& Sink, const TMetafileHeader& Header, const TRect& Dest,
                   bool Isolate);
    ~TPlayerContext();
    TPlayerContext(const TPlayerContext&) = delete;
    TPlayerContext& operator=(const TPlayerContext&) = delete;

    TMetafileSink& Sink;
    const TMetafileHeader& Header;
    TDcState S;

    // Sends the transform of the current mapping when it changed.
    void MappingChanged();
    void Save();
    // Levels > 0: that many levels back; relative < 0 as EMF states it.
    void Restore(int Levels);

    // Object table. Create* puts an object in the slot given (EMF) or the lowest free slot
    // (WMF); Select and Delete take the slot. Unknown or empty slots are ignored.
    void CreateAt(std::uint32_t Index, TGdiObject Object);
    void CreateInFreeSlot(TGdiObject Object);
    void Select(std::uint32_t Index);
    void Delete(std::uint32_t Index);
    void SelectStock(std::uint32_t Number);
    // The brush in a slot; null when the slot holds none.
    const TLogBrush* BrushAt(std::uint32_t Index) const;

    void SelectPen(const TLogPen& Pen);
    void SelectBrush(const TLogBrush& Brush);
    void SelectFont(const TLogFont& Font);
    void SetTextColor(TColor C);
    void SetBkColor(TColor C);

    // Device units of the metafile (EMF) to sink space, for regions.
    TRect DeviceToSink(const TRect& R) const;

private:
    TXForm Mapping() const;
    TXForm DeviceToPicture() const;
    std::vector<std::optional<TGdiObject>> FObjects;
    std::vector<TDcState> FStack;
    TXForm FBase;
    std::size_t FFirstFree = 0;
    int FIgnoredSaves = 0;
    bool FIsolate;
};

// A COLORREF as stored: red in the low byte, the high byte (palette flags) dropped.
inline TColor ColorRef(std::uint32_t Value) {
    return TColor(Value & 0xFFFFFF);
}

// Logical objects from the fields both formats store.
TLogPen PenFromStyle(std::uint32_t Style, int Width, TColor Color);
TLogBrush BrushFromStyle(std::uint32_t Style, TColor Color, std::uint32_t Hatch);
// A logical font: EMF's (Wide: 32-bit numbers, UTF-16 face name) or WMF's (16-bit numbers,
// the face name in the font's character set).
TLogFont ReadLogFont(TByteReader& R, bool Wide);

// The picture of a DIB in a record of RecordSize bytes (Dib: its header); a bitmap much larger
// than its record can hold is refused with EInvalidGraphic, so that no record can make the
// player allocate far beyond the file's size.
TBitmap DecodeRecordDib(std::span<const std::uint8_t> Info, std::span<const std::uint8_t> Bits,
                        std::size_t RecordSize, const std::string& Subject, TDibInfo& Dib);

// A packed DIB (header, palette, pixels in one block) decoded as DecodeRecordDib does.
TBitmap DecodePackedDib(std::span<const std::uint8_t> Dib, const std::string& Subject,
                        TDibInfo& Info);

// A pattern brush of a tile.
TLogBrush PatternBrush(TBitmap Pattern);

void PlayWmfRecords(std::span<const std::uint8_t> Data, TPlayerContext& Context,
                    const std::string& Subject);
void PlayEmfRecords(std::span<const std::uint8_t> Data, TPlayerContext& Context,
                    const std::string& Subject);

} // namespace mirel
