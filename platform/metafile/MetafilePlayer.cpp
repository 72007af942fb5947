// Metafile headers, and the device-context model the record interpreters share.
//
// Sizes at 96 pixels per inch:
//   - EMF: the frame (hundredths of a millimetre) x 96 / 2540, rounded; never the bounds,
//     which some writers give in the pixels of a 1200-dpi reference device.
//   - placeable WMF: the bounding box x 96 / units per inch, rounded.
//   - WMF without a placeable header: the window extent of its first SETWINDOWEXT, in
//     pixels, scaled down to fit 1024 pixels when larger: such files carry no unit at all,
//     and taken as pixels they are often ten times too large.
// Record framing is checked here, so a file whose records do not tile it is refused at
// load time: header counts and sizes are not trusted (writers get them wrong).
//
// Mapping, logical units to sink space: world transform (EMF), then the mapping mode's
// window-to-viewport map into device units, then device units to the picture's pixels
// (EMF: the frame's corner and the reference device's resolution; WMF: the window onto the
// picture), then the picture onto the destination rectangle.
#include "platform/metafile/EmfRecords.h"
#include "platform/metafile/PlayerContext.h"
#include "platform/metafile/WmfRecords.h"

#include "platform/base/ByteReader.h"
#include "platform/base/Charsets.h"
#include "platform/base/Exceptions.h"
#include "platform/formats/DibReader.h"
#include "platform/raster/Bitmap.h"

#include <algorithm>
#include <cmath>

namespace mirel {
namespace {

constexpr std::size_t MaxObjects = 65535;
constexpr int MaxSaveDepth = 1024;

int RoundedPixels(double Value) {
    return int(std::clamp(std::nearbyint(Value), -1e9, 1e9));
}

// A picture over the bitmap limit, or with a side the 16-bit coordinates of a WMF cannot
// reach, is too large to show or write.
void CheckSize(int Width, int Height, const TByteReader& R, const std::string& Subject) {
    if (Width <= 0 || Height <= 0)
        R.Fail("the picture is empty (" + std::to_string(Width) + " x " + std::to_string(Height) +
               " pixels)");
    if (Width > MaxMetafileSide || Height > MaxMetafileSide ||
        (long long)Width * Height > MaxPicturePixels)
        throw EOutOfMemory(Subject + " is too large: " + std::to_string(Width) + " x " +
                           std::to_string(Height) + " pixels");
}

// A file shorter than its header says whose records stop without the end-of-file record was
// cut short: refused, so that half a picture is never shown as if whole. The header's size
// alone is not enough (writers get it wrong, some count a placeable header in, some write
// nonsense), nor is a missing end record (some writers leave it out of whole files).
void CheckNotCut(std::size_t FileSize, std::uint64_t Stated, bool SawEof, const TByteReader& R) {
    if (!SawEof && FileSize < Stated)
        R.Fail("the file ends at byte " + std::to_string(FileSize) + ", its header says " +
               std::to_string(Stated));
}

// Walks the WMF records from At, checking that each fits; returns the window extent the
// first SETWINDOWEXT sets (0 x 0 without one) and its mapping mode. Stated is the file's
// length as its header gives it.
void WalkWmf(std::span<const std::uint8_t> Data, std::size_t At, std::uint64_t Stated,
             TByteReader& R, int& ExtX, int& ExtY) {
    ExtX = ExtY = 0;
    std::size_t Pos = At;
    bool SawEof = false;
    while (Pos < Data.size()) {
        if (Data.size() - Pos < 6) {
            // Some writers pad the file after the last record.
            if (SawEof) break;
            R.Fail("a record at byte " + std::to_string(Pos) + " is cut off");
        }
        TByteReader Rec(Data.subspan(Pos), "", "");
        const std::uint64_t Words = Rec.U32();
        const auto Function = TWmfRecord(Rec.U16());
        if (Words < 3)
            R.Fail("the record at byte " + std::to_string(Pos) + " has size " +
                   std::to_string(Words) + " words");
        if (Words * 2 > Data.size() - Pos)
            R.Fail("the record at byte " + std::to_string(Pos) + " (" + std::to_string(Words) +
                   " words) runs past the end of the file");
        if (Function == TWmfRecord::SetWindowExt && ExtX == 0 && Words >= 5) {
            ExtY = Rec.I16();
            ExtX = Rec.I16();
        }
        Pos += std::size_t(Words) * 2;
        if (Function == TWmfRecord::Eof) {
            SawEof = true;
            break;
        }
    }
    if (!SawEof && Pos != Data.size()) R.Fail("the records do not fill the file");
    CheckNotCut(Data.size(), Stated, SawEof, R);
}

TMetafileHeader ReadWmf(std::span<const std::uint8_t> Data, const std::string& Subject) {
    TByteReader R(Data, Subject, "the metafile header");
    TMetafileHeader H;
    H.Format = TMetafileFormat::Wmf;
    const bool Placeable = Data.size() >= 4 && TByteReader(Data, "", "").U32() == WmfPlaceableKey;
    if (Placeable) {
        R.Skip(4);
        R.U16(); // handle, always 0
        const int Left = R.I16(), Top = R.I16();
        const int Right = R.I16(), Bottom = R.I16();
        H.Inch = R.U16();
        R.Skip(4 + 2); // reserved, checksum (not checked: writers differ on it)
        if (H.Inch == 0) R.Fail("its placeable header gives 0 units per inch");
        H.Box = Normalized(Left, Top, Right, Bottom);
        H.Width = RoundedPixels(double(H.Box.Width()) * ScreenPixelsPerInch / H.Inch);
        H.Height = RoundedPixels(double(H.Box.Height()) * ScreenPixelsPerInch / H.Inch);
        CheckSize(H.Width, H.Height, R, Subject);
    }
    const std::size_t HeaderAt = R.Position();
    const std::uint16_t Type = R.U16();
    const std::uint16_t HeaderWords = R.U16();
    const std::uint16_t Version = R.U16();
    const std::uint32_t SizeWords = R.U32();
    R.Skip(2 + 4 + 2); // objects, largest record, unused: not trusted
    if ((Type != WmfMemoryMetafile && Type != WmfDiskMetafile) || HeaderWords != WmfHeaderWords)
        R.Fail("it is not a Windows metafile (header type " + std::to_string(Type) + ", size " +
               std::to_string(HeaderWords) + " words)");
    if (Version != 0x100 && Version != 0x300)
        R.Fail("unknown metafile version " + std::to_string(Version));
    H.RecordsAt = HeaderAt + 18;
    int ExtX = 0, ExtY = 0;
    WalkWmf(Data, H.RecordsAt, HeaderAt + std::uint64_t(SizeWords) * 2, R, ExtX, ExtY);
    if (!Placeable) {
        ExtX = std::abs(ExtX);
        ExtY = std::abs(ExtY);
        if (ExtX == 0 || ExtY == 0) R.Fail("it has neither a placeable header nor a window extent");
        H.Box = Rect(0, 0, ExtX, ExtY);
        double Scale = std::min(1.0, 1024.0 / std::max(ExtX, ExtY));
        H.Width = std::max(1, RoundedPixels(ExtX * Scale));
        H.Height = std::max(1, RoundedPixels(ExtY * Scale));
    }
    return H;
}

TMetafileHeader ReadEmf(std::span<const std::uint8_t> Data, const std::string& Subject) {
    TByteReader R(Data, Subject, "the metafile header");
    TMetafileHeader H;
    H.Format = TMetafileFormat::Emf;
    const std::uint32_t Type = R.U32();
    const std::uint32_t Size = R.U32();
    if (TEmfRecord(Type) != TEmfRecord::Header)
        R.Fail("it does not start with an enhanced-metafile header");
    if (Size < 88 || Size % 4 != 0 || Size > Data.size())
        R.Fail("its header size " + std::to_string(Size) + " is wrong");
    R.Skip(16); // bounds: device pixels of whatever the reference device was
    const int FL = R.I32(), FT = R.I32(), FR = R.I32(), FB = R.I32();
    if (R.U32() != EmfSignature) R.Fail("its signature is not \" EMF\"");
    R.Skip(4); // version
    const std::uint32_t Bytes = R.U32();
    R.Skip(4 + 2 + 2); // records, handles, reserved: not trusted
    R.Skip(4 + 4 + 4); // description, palette entries
    const int DevX = R.I32(), DevY = R.I32(), MmX = R.I32(), MmY = R.I32();
    double UmX = 0, UmY = 0;
    if (Size >= 108) {
        R.Skip(12);
        UmX = R.I32();
        UmY = R.I32();
    }
    if (UmX <= 0 || UmY <= 0) {
        UmX = double(MmX) * 1000;
        UmY = double(MmY) * 1000;
    }
    if (DevX <= 0 || DevY <= 0 || UmX <= 0 || UmY <= 0) R.Fail("its reference device has no size");
    const long long FrameW = (long long)FR - FL, FrameH = (long long)FB - FT;
    if (FrameW <= 0 || FrameH <= 0) R.Fail("its frame is empty or inverted");
    H.Width = RoundedPixels(double(FrameW) * ScreenPixelsPerInch / 2540);
    H.Height = RoundedPixels(double(FrameH) * ScreenPixelsPerInch / 2540);
    CheckSize(H.Width, H.Height, R, Subject);
    H.PixelsPerMmX = DevX / (UmX / 1000);
    H.PixelsPerMmY = DevY / (UmY / 1000);
    H.DeviceDpiX = H.PixelsPerMmX * 25.4;
    H.DeviceDpiY = H.PixelsPerMmY * 25.4;
    H.FrameLeft = FL / 100.0 * H.PixelsPerMmX;
    H.FrameTop = FT / 100.0 * H.PixelsPerMmY;
    H.RecordsAt = Size;
    // Records: each at least 8 bytes, a multiple of 4, inside the file; EOF ends them.
    std::size_t Pos = Size;
    bool SawEof = false;
    while (Pos < Data.size()) {
        if (Data.size() - Pos < 8)
            R.Fail("a record at byte " + std::to_string(Pos) + " is cut off");
        TByteReader Rec(Data.subspan(Pos), "", "");
        const auto RecType = TEmfRecord(Rec.U32());
        const std::uint32_t RecSize = Rec.U32();
        if (RecSize < 8 || RecSize % 4 != 0 || RecSize > Data.size() - Pos)
            R.Fail("the record at byte " + std::to_string(Pos) + " has size " +
                   std::to_string(RecSize));
        Pos += RecSize;
        if (RecType == TEmfRecord::Eof) {
            SawEof = true;
            break;
        }
    }
    CheckNotCut(Data.size(), Bytes, SawEof, R);
    return H;
}

} // namespace

TMetafileFormat SniffMetafileFormat(std::span<const std::uint8_t> Data) {
    // An EMF starts with its header record, type 1 as 32 bits; a WMF with a placeable key or
    // with type 1 and header size 9 as two 16-bit words.
    if (Data.size() >= 4 && Data[0] == 1 && Data[1] == 0 && Data[2] == 0 && Data[3] == 0)
        return TMetafileFormat::Emf;
    return TMetafileFormat::Wmf;
}

TMetafileHeader ReadMetafileHeader(std::span<const std::uint8_t> Data, TMetafileFormat Format,
                                   const std::string& Subject) {
    if (Data.empty()) throw EInvalidGraphic(Subject + " is invalid: the file is empty");
    return Format == TMetafileFormat::Wmf ? ReadWmf(Data, Subject) : ReadEmf(Data, Subject);
}

void PlayMetafile(std::span<const std::uint8_t> Data, const TMetafileHeader& Header,
                  TMetafileSink& Sink, const TRect& Dest, const std::string& Subject,
                  bool Isolate) {
    if (Header.Width <= 0 || Header.Height <= 0) return;
    try {
        TPlayerContext Context(Sink, Header, Dest, Isolate);
        if (Header.Format == TMetafileFormat::Wmf)
            PlayWmfRecords(Data, Context, Subject);
        else
            PlayEmfRecords(Data, Context, Subject);
    } catch (const ETooComplex& Error) {
        throw ETooComplex(Subject + " is too complex to draw: " + Error.Message());
    }
}

TPlayerContext::TPlayerContext(TMetafileSink& Target, const TMetafileHeader& H, const TRect& Dest,
                               bool Isolate)
    : Sink(Target), Header(H), FIsolate(Isolate) {
    // Picture pixels onto the destination.
    FBase.M11 = double(Dest.Width()) / H.Width;
    FBase.M22 = double(Dest.Height()) / H.Height;
    FBase.Dx = Dest.Left;
    FBase.Dy = Dest.Top;
    if (H.Format == TMetafileFormat::Wmf) {
        S.MapMode = MmAnisotropic;
        S.WindowOrgX = H.Box.Left;
        S.WindowOrgY = H.Box.Top;
        S.WindowExtX = std::max(1, H.Box.Width());
        S.WindowExtY = std::max(1, H.Box.Height());
        // The window maps onto the whole picture.
        S.ViewportExtX = H.Width;
        S.ViewportExtY = H.Height;
    }
    if (FIsolate) Sink.SaveDC();
    // The sink may hold anything; the picture starts from a new device context.
    const TDcValues New;
    Sink.SelectPen(New.Pen);
    Sink.SelectBrush(New.Brush);
    Sink.SelectFont(New.Font);
    Sink.SetTextColor(New.TextColor);
    Sink.SetBkColor(New.BkColor);
    Sink.SetBkMode(New.BkMode);
    Sink.SetTextAlign(New.Align);
    Sink.SetTextCharExtra(New.CharExtra);
    Sink.SetPolyFillMode(New.Fill);
    Sink.SetROP2(New.Rop2);
    Sink.SetArcDirection(New.Clockwise);
    Sink.SetMiterLimit(New.MiterLimit);
    MappingChanged();
}

TPlayerContext::~TPlayerContext() {
    try {
        while (!FStack.empty())
            Restore(1);
        if (FIsolate) Sink.RestoreDC();
    } catch (...) {
        // A sink that fails while unwinding has nothing left to restore.
    }
}

TXForm TPlayerContext::Mapping() const {
    // Page space to device units (EMF) or picture pixels (WMF).
    double Sx = 1, Sy = 1;
    switch (S.MapMode) {
    case MmLoMetric:
        Sx = Header.PixelsPerMmX / 10;
        Sy = -Header.PixelsPerMmY / 10;
        break;
    case MmHiMetric:
        Sx = Header.PixelsPerMmX / 100;
        Sy = -Header.PixelsPerMmY / 100;
        break;
    case MmLoEnglish:
        Sx = Header.PixelsPerMmX * 0.254;
        Sy = -Header.PixelsPerMmY * 0.254;
        break;
    case MmHiEnglish:
        Sx = Header.PixelsPerMmX * 0.0254;
        Sy = -Header.PixelsPerMmY * 0.0254;
        break;
    case MmTwips:
        Sx = Header.PixelsPerMmX * 25.4 / 1440;
        Sy = -Header.PixelsPerMmY * 25.4 / 1440;
        break;
    case MmIsotropic:
    case MmAnisotropic:
        Sx = S.WindowExtX != 0 ? S.ViewportExtX / S.WindowExtX : 1;
        Sy = S.WindowExtY != 0 ? S.ViewportExtY / S.WindowExtY : 1;
        if (S.MapMode == MmIsotropic) {
            const double M = std::min(std::fabs(Sx), std::fabs(Sy));
            Sx = std::copysign(M, Sx);
            Sy = std::copysign(M, Sy);
        }
        break;
    default:
        break;
    }
    TXForm Page;
    Page.M11 = Sx;
    Page.M22 = Sy;
    Page.Dx = S.ViewportOrgX - S.WindowOrgX * Sx;
    Page.Dy = S.ViewportOrgY - S.WindowOrgY * Sy;
    return S.World.Then(Page).Then(DeviceToPicture()).Then(FBase);
}

TXForm TPlayerContext::DeviceToPicture() const {
    // EMF device pixels at the reference device's resolution, from the frame's corner; a
    // WMF's window already maps onto the picture.
    TXForm Device;
    if (Header.Format == TMetafileFormat::Emf) {
        Device.M11 = ScreenPixelsPerInch / Header.DeviceDpiX;
        Device.M22 = ScreenPixelsPerInch / Header.DeviceDpiY;
        Device.Dx = -Header.FrameLeft * Device.M11;
        Device.Dy = -Header.FrameTop * Device.M22;
    }
    return Device;
}

void TPlayerContext::MappingChanged() {
    const TXForm M = Mapping();
    for (double V : {M.M11, M.M12, M.M21, M.M22, M.Dx, M.Dy})
        if (!std::isfinite(V) || std::fabs(V) > 1e9) return; // a broken mapping draws nothing new
    if (M == S.Sent) return;
    S.Sent = M;
    Sink.SetTransform(M);
}

void TPlayerContext::Save() {
    if (FStack.size() >= MaxSaveDepth) {
        ++FIgnoredSaves;
        return;
    }
    FStack.push_back(S);
    Sink.SaveDC();
}

void TPlayerContext::Restore(int Levels) {
    for (; Levels > 0; --Levels) {
        if (FIgnoredSaves > 0) {
            --FIgnoredSaves;
            continue;
        }
        if (FStack.empty()) return;
        S = FStack.back();
        FStack.pop_back();
        Sink.RestoreDC();
    }
}

void TPlayerContext::CreateAt(std::uint32_t Index, TGdiObject Object) {
    if (Index >= MaxObjects) return;
    if (FObjects.size() <= Index) FObjects.resize(std::size_t(Index) + 1);
    FObjects[Index] = std::move(Object);
}

void TPlayerContext::CreateInFreeSlot(TGdiObject Object) {
    // Every slot below FFirstFree is taken, so the search starts there: a file cannot make
    // each creation walk a long table.
    while (FFirstFree < FObjects.size() && FObjects[FFirstFree])
        ++FFirstFree;
    if (FFirstFree >= MaxObjects) return;
    CreateAt(std::uint32_t(FFirstFree), std::move(Object));
    ++FFirstFree;
}

void TPlayerContext::Delete(std::uint32_t Index) {
    if (Index >= FObjects.size()) return;
    FObjects[Index].reset();
    FFirstFree = std::min(FFirstFree, std::size_t(Index));
}

void TPlayerContext::Select(std::uint32_t Index) {
    if (Index & EmfStockObjectBit) {
        SelectStock(Index & ~EmfStockObjectBit);
        return;
    }
    if (Index >= FObjects.size() || !FObjects[Index]) return;
    const TGdiObject& O = *FObjects[Index];
    if (auto* P = std::get_if<TLogPen>(&O))
        SelectPen(*P);
    else if (auto* B = std::get_if<TLogBrush>(&O))
        SelectBrush(*B);
    else if (auto* F = std::get_if<TLogFont>(&O))
        SelectFont(*F);
    else if (auto* G = std::get_if<TRegionObject>(&O)) {
        std::vector<TRect> Rects;
        for (const TRect& R : G->Rects)
            Rects.push_back(DeviceToSink(R));
        Sink.SelectClipRegion(Rects, TRegionMode::Copy);
    }
}

TBitmap DecodeRecordDib(std::span<const std::uint8_t> Info, std::span<const std::uint8_t> Bits,
                        std::size_t RecordSize, const std::string& Subject, TDibInfo& Dib) {
    Dib = ReadDibInfo(Info, Subject);
    // Compressed pixels can claim a picture far larger than the record; a bitmap may take at
    // most 256 pixels per byte of its record (RLE8 stores 255 in two), and 2^26 in all.
    const long long Pixels = (long long)Dib.Width * Dib.Height;
    const long long Limit = std::min<long long>(
        1LL << 26, std::max<long long>(1LL << 22, 256LL * (long long)RecordSize));
    if (Pixels > Limit)
        throw EInvalidGraphic(Subject + " is invalid: a bitmap record of " +
                              std::to_string(RecordSize) + " bytes claims " +
                              std::to_string(Dib.Width) + " x " + std::to_string(Dib.Height) +
                              " pixels");
    return DecodeDib(Dib, Bits, Subject);
}

TBitmap DecodePackedDib(std::span<const std::uint8_t> Dib, const std::string& Subject,
                        TDibInfo& Info) {
    Info = ReadDibInfo(Dib, Subject);
    // The header may state a palette longer than the block (direct-colour pictures).
    if (Info.InfoSize > Dib.size())
        throw EInvalidGraphic(Subject + " is invalid: a bitmap's palette runs past its record");
    return DecodeRecordDib(Dib.first(Info.InfoSize), Dib.subspan(Info.InfoSize), Dib.size(),
                           Subject, Info);
}

TLogFont ReadLogFont(TByteReader& R, bool Wide) {
    auto Number = [&] { return Wide ? R.I32() : int(R.I16()); };
    TLogFont F;
    F.Height = Number();
    F.Width = Number();
    F.Escapement = Number();
    F.Orientation = Number();
    F.Weight = Number();
    F.Italic = R.U8() != 0;
    F.Underline = R.U8() != 0;
    F.StrikeOut = R.U8() != 0;
    F.CharSet = R.U8();
    F.OutPrecision = R.U8();
    F.ClipPrecision = R.U8();
    F.Quality = R.U8();
    F.PitchAndFamily = R.U8();
    // The face name ends at its first zero or with the record, at most 32 characters.
    if (Wide) {
        for (int I = 0; I < 32 && R.Remaining() >= 2; ++I) {
            const char16_t Ch = R.U16();
            if (Ch == 0) break;
            F.FaceName.push_back(Ch);
        }
    } else {
        const auto Name = R.Bytes(std::min<std::size_t>(R.Remaining(), 32));
        std::size_t Length = 0;
        while (Length < Name.size() && Name[Length] != 0)
            ++Length;
        F.FaceName = DecodeCharset(Name.first(Length), F.CharSet);
    }
    return F;
}

const TLogBrush* TPlayerContext::BrushAt(std::uint32_t Index) const {
    if (Index >= FObjects.size() || !FObjects[Index]) return nullptr;
    return std::get_if<TLogBrush>(&*FObjects[Index]);
}

void TPlayerContext::SelectStock(std::uint32_t Number) {
    TLogBrush Brush;
    TLogPen Pen;
    switch (TStockObject(Number)) {
    case TStockObject::WhiteBrush:
        Brush.Color = clWhite;
        SelectBrush(Brush);
        break;
    case TStockObject::LightGrayBrush:
        Brush.Color = RGB(192, 192, 192);
        SelectBrush(Brush);
        break;
    case TStockObject::GrayBrush:
        Brush.Color = RGB(128, 128, 128);
        SelectBrush(Brush);
        break;
    case TStockObject::DarkGrayBrush:
        Brush.Color = RGB(64, 64, 64);
        SelectBrush(Brush);
        break;
    case TStockObject::BlackBrush:
        Brush.Color = clBlack;
        SelectBrush(Brush);
        break;
    case TStockObject::NullBrush:
        Brush.Style = TBrushStyle::Null;
        SelectBrush(Brush);
        break;
    case TStockObject::WhitePen:
        Pen.Color = clWhite;
        SelectPen(Pen);
        break;
    case TStockObject::BlackPen:
        SelectPen(Pen);
        break;
    case TStockObject::NullPen:
        Pen.Style = TPenStyle::Null;
        SelectPen(Pen);
        break;
    case TStockObject::OemFixedFont:
    case TStockObject::AnsiFixedFont:
    case TStockObject::AnsiVarFont:
    case TStockObject::SystemFont:
    case TStockObject::DeviceDefaultFont:
    case TStockObject::SystemFixedFont:
    case TStockObject::DefaultGuiFont:
        SelectFont(TLogFont{});
        break;
    default:
        break; // the default palette, unknown numbers
    }
}

void TPlayerContext::SelectPen(const TLogPen& Pen) {
    S.Pen = Pen;
    Sink.SelectPen(Pen);
}

void TPlayerContext::SelectBrush(const TLogBrush& Brush) {
    S.Brush = Brush;
    Sink.SelectBrush(Brush);
}

void TPlayerContext::SelectFont(const TLogFont& Font) {
    S.Font = Font;
    Sink.SelectFont(Font);
}

void TPlayerContext::SetTextColor(TColor C) {
    S.TextColor = C;
    Sink.SetTextColor(S.TextColor);
}

void TPlayerContext::SetBkColor(TColor C) {
    S.BkColor = C;
    Sink.SetBkColor(S.BkColor);
}

TRect TPlayerContext::DeviceToSink(const TRect& R) const {
    // WMF regions are in logical units, EMF regions in device units.
    TXForm M = S.Sent;
    if (Header.Format == TMetafileFormat::Emf) {
        M = DeviceToPicture().Then(FBase);
    }
    double X1, Y1, X2, Y2;
    M.Map(R.Left, R.Top, X1, Y1);
    M.Map(R.Right, R.Bottom, X2, Y2);
    auto Clamp = [](double V) { return int(std::clamp(std::nearbyint(V), -1e9, 1e9)); };
    return Normalized(Clamp(X1), Clamp(Y1), Clamp(X2), Clamp(Y2));
}

} // namespace mirel
