/*
 * Keeps a picture as the unparsed bytes of one metafile plus its decoded header, and plays those
 * bytes again for each use. Loading reads the header and meters a trial drawing before it replaces
 * what was held. Drawing on a bitmap and converting to EMF or WMF then all go through Play, which
 * maps the picture onto a rectangle of some sink. The current size is separate from the header's,
 * so resizing only changes the rectangle that saving plays into.
 */
#include "platform/metafile/Metafile.h"

#include "platform/base/Exceptions.h"
#include "platform/base/FileIO.h"
#include "platform/metafile/EmfRecorder.h"
#include "platform/metafile/RasterSink.h"
#include "platform/metafile/WmfRecorder.h"
#include "platform/raster/Bitmap.h"
#include "platform/raster/Canvas.h"

#include <cstdlib>

namespace mirel {

void TMetafile::SetWidth(int Value) {
    // Zero is accepted here, but EmfBytes and WmfBytes refuse to convert a picture with an empty
    // side.
    if (Value < 0 || Value > MaxMetafileSide)
        throw EInvalidGraphic("Invalid metafile width " + std::to_string(Value));
    FWidth = Value;
}

void TMetafile::SetHeight(int Value) {
    if (Value < 0 || Value > MaxMetafileSide)
        throw EInvalidGraphic("Invalid metafile height " + std::to_string(Value));
    FHeight = Value;
}

void TMetafile::Assign(const TGraphic& Source) {
    if (Source.Kind() == TGraphicKind::Metafile) {
        *this = static_cast<const TMetafile&>(Source);
        return;
    }
    TGraphic::Assign(Source);
}

std::unique_ptr<TGraphic> TMetafile::Clone() const {
    // The copy shares the record bytes, which are const, and has its own size, so resizing it
    // leaves this one alone.
    return std::make_unique<TMetafile>(*this);
}

void TMetafile::Draw(TCanvas& Canvas, const TRect& Dest) const {
    TBitmap* Target = Canvas.Target();
    if (Target == nullptr) {
        Canvas.StretchDrawMetafile(Dest, *this);
        return;
    }
    if (Dest.Width() == 0 || Dest.Height() == 0) return;
    // In bands for a large bitmap, the records played again for each.
    TDrawWork Work(std::abs(Dest.Width()), std::abs(Dest.Height()));
    // The bands need an upright rectangle, while Play gets Dest as given: a 50-pixel-wide picture
    // drawn from 100 to 0 is scaled by -2, which mirrors it.
    DrawBanded(*Target, Normalized(Dest.Left, Dest.Top, Dest.Right, Dest.Bottom), Work,
               [&](TMetafileSink& Sink) { Play(Sink, Dest); });
}

void TMetafile::LoadFromFile(const std::string& FileName) {
    const TFileBytes Bytes = ReadFileBuffer(FileName, MaxMetafileFileSize);
    LoadFromBytes(Bytes.Span(), FileName);
}

TMetafile DecodeMetafile(std::span<const std::uint8_t> Data, const std::string& Name) {
    TMetafile M;
    M.LoadFromBytes(Data, Name);
    return M;
}

namespace {

// A picture too complex to draw at its size is refused when it is opened, not each time it
// is drawn. Other faults of the records are left to drawing, which shows what comes before
// them.
void MeasureDrawing(std::span<const std::uint8_t> Data, const TMetafileHeader& Header,
                    const std::string& Subject) {
    const TRect Whole = Rect(0, 0, Header.Width, Header.Height);
    TDrawWork Work(Header.Width, Header.Height);
    try {
        MeterBanded(Header.Width, Header.Height, Whole, Work, [&](TMetafileSink& Sink) {
            PlayMetafile(Data, Header, Sink, Whole, Subject, false);
        });
    } catch (const ETooComplex&) {
        // This handler must stay ahead of the general one, which would swallow the refusal.
        throw;
    } catch (const Exception&) {
    }
}

} // namespace

void TMetafile::LoadFromBytes(std::span<const std::uint8_t> Data, const std::string& Name) {
    const std::string Subject = "Metafile file \"" + Name + "\"";
    const TMetafileHeader Header = ReadMetafileHeader(Data, SniffMetafileFormat(Data), Subject);
    MeasureDrawing(Data, Header, Subject);
    // Reading the header, metering and copying the bytes can all throw, so they finish before the
    // first member changes.
    FData = std::make_shared<const std::vector<std::uint8_t>>(Data.begin(), Data.end());
    FHeader = Header;
    FName = Subject;
    FWidth = Header.Width;
    FHeight = Header.Height;
    FInch = Header.Inch;
}

void TMetafile::Play(TMetafileSink& Sink, const TRect& Dest, bool Isolate) const {
    // A metafile never loaded or recorded has no bytes and plays nothing.
    if (!FData || Dest.Width() == 0 || Dest.Height() == 0) return;
    PlayMetafile(*FData, FHeader, Sink, Dest, FName, Isolate);
}

std::vector<std::uint8_t> TMetafile::EmfBytes() const {
    // A 200 x 100 EMF set to 400 x 100 fails this test and is recorded anew, stretched twofold
    // across.
    if (FData && Enhanced() && FWidth == FHeader.Width && FHeight == FHeader.Height) return *FData;
    if (FWidth <= 0 || FHeight <= 0) throw EInvalidGraphic("Cannot write an empty metafile");
    TEmfRecorder Recorder(FWidth, FHeight);
    Play(Recorder, Rect(0, 0, FWidth, FHeight), false);
    return Recorder.Finish();
}

std::vector<std::uint8_t> TMetafile::WmfBytes() const {
    if (FWidth <= 0 || FHeight <= 0) throw EInvalidGraphic("Cannot write an empty metafile");
    TWmfRecorder Recorder(FWidth, FHeight);
    Play(Recorder, Rect(0, 0, FWidth, FHeight), false);
    return Recorder.Finish();
}

void TMetafile::SaveToFile(const std::string& FileName) const {
    const std::vector<std::uint8_t> Bytes =
        LowerExtension(FileName) == ".wmf" ? WmfBytes() : EmfBytes();
    WriteFileAtomically(FileName, Bytes);
}

void TMetafile::SetRecording(std::vector<std::uint8_t> Emf) {
    // The header has to be read before the move below empties Emf.
    const TMetafileHeader Header =
        ReadMetafileHeader(Emf, TMetafileFormat::Emf, "Recorded metafile");
    FData = std::make_shared<const std::vector<std::uint8_t>>(std::move(Emf));
    FHeader = Header;
    FName = "Recorded metafile";
}

} // namespace mirel
