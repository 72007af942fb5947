// TMetafile: a picture made of drawing records, read from and written to Windows metafiles
// (placeable ".wmf") and enhanced metafiles (".emf").
//
// It holds the bytes of one metafile (loaded, or recorded by a TMetafileCanvas) and plays
// them whenever it is drawn, so it shows sharply at any size. Its size is in pixels at 96 per
// inch. Saving as ".wmf" plays the records into a WMF recorder and writes a placeable header
// whose box and units per inch give the size in pixels at 96 per inch; saving as anything
// else writes an EMF: the
// loaded or recorded bytes when the picture was not resized, else the records played into an
// EMF recorder.
#pragma once

#include "platform/raster/Graphic.h"
#include "platform/metafile/MetafilePlayer.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace mirel {

class TMetafileSink;

class TMetafile : public TGraphic {
public:
    TMetafile() = default;
    TMetafile(const TMetafile&) = default;
    TMetafile& operator=(const TMetafile&) = default;

    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }
    // Resizing keeps the records: they are drawn scaled to the new size.
    void SetWidth(int Value) override;
    void SetHeight(int Value) override;

    // Units per inch of a placeable WMF header: what was loaded, or what the program sets.
    // The size in pixels does not depend on it, and files are written with their own (above).
    int Inch() const { return FInch; }
    void SetInch(int Value) { FInch = Value; }

    // Whether the records held are EMF (recorded or loaded from an EMF) or WMF.
    bool Enhanced() const { return FHeader.Format == TMetafileFormat::Emf; }

    void Assign(const TGraphic& Source) override;
    std::unique_ptr<TGraphic> Clone() const override;
    void Draw(TCanvas& Canvas, const TRect& Dest) const override;
    // Picks WMF or EMF by the content (a ".wmf" may hold an EMF and the other way round).
    // A failed load leaves the metafile as it was.
    void LoadFromFile(const std::string& FileName);
    // The same from the bytes of a file; Name is used in messages.
    void LoadFromBytes(std::span<const std::uint8_t> Data, const std::string& Name);
    void SaveToFile(const std::string& FileName) const;
    const char* ClassName() const override { return "TMetafile"; }

    TGraphicKind Kind() const override { return TGraphicKind::Metafile; }

    // Plays the records onto a sink, the picture mapped onto Dest (sink space).
    void Play(TMetafileSink& Sink, const TRect& Dest, bool Isolate = true) const;
    // The file bytes of the picture as an EMF and as a placeable WMF.
    std::vector<std::uint8_t> EmfBytes() const;
    std::vector<std::uint8_t> WmfBytes() const;

    // Takes over the bytes of an EMF recording of this picture's size (TMetafileCanvas).
    void SetRecording(std::vector<std::uint8_t> Emf);

private:
    std::shared_ptr<const std::vector<std::uint8_t>> FData;
    TMetafileHeader FHeader;
    std::string FName = "Metafile";
    int FWidth = 0;
    int FHeight = 0;
    int FInch = 0;
};

// Reads the bytes of a WMF or EMF file (reader contract: `Metafile file "<Name>" is invalid:
// ...`, EOutOfMemory for a picture over the size limit). Only the headers and the framing of
// the records are read; records are read when played.
TMetafile DecodeMetafile(std::span<const std::uint8_t> Data, const std::string& Name);

// The metafile a graphic is, or null when it is another kind (or none).
inline TMetafile* AsMetafile(TGraphic* Graphic) {
    return Graphic != nullptr && Graphic->Kind() == TGraphicKind::Metafile
               ? static_cast<TMetafile*>(Graphic)
               : nullptr;
}
inline const TMetafile* AsMetafile(const TGraphic* Graphic) {
    return AsMetafile(const_cast<TGraphic*>(Graphic));
}

} // namespace mirel
