// TPicture: holds at most one graphic, of any kind, as an independent copy; and the one table
// of picture file kinds: which extension opens as which graphic and what saving under it writes.
#pragma once

#include "platform/raster/Bitmap.h"
#include "platform/raster/Graphic.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mirel {

class TPicture {
public:
    TPicture() = default;
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;

    // The graphic held, or null.
    TGraphic* Graphic() const { return FGraphic.get(); }
    // Stores an independent copy of Value (cheap for bitmaps, which share pixels until one is
    // written); null clears the picture.
    void SetGraphic(const TGraphic* Value);
    // Takes over a graphic without copying it.
    void SetGraphic(std::unique_ptr<TGraphic> Value);

    // The graphic's size; 0 without a graphic.
    int Width() const { return FGraphic ? FGraphic->Width() : 0; }
    int Height() const { return FGraphic ? FGraphic->Height() : 0; }

    // Picks the kind by the file's extension, ignoring case (see GraphicForExtension); an
    // unknown extension raises EInvalidGraphic naming it. A failed load raises and leaves the
    // picture as it was.
    void LoadFromFile(const std::string& FileName);
    // Writes the graphic in its own file format; EInvalidGraphic when there is none.
    void SaveToFile(const std::string& FileName) const;

    // Called after the graphic was replaced or cleared.
    std::function<void()> OnChange;

private:
    void Changed();
    std::unique_ptr<TGraphic> FGraphic;
};

struct TPictureInfo;

// How saving encodes what it writes.
struct TSaveOptions {
    // The JPEG quality (1..100) a bitmap is encoded with. Unset: the JPEG class's default
    // (90), a JPEG image saved without a bitmap is written as the bytes it holds, and a JPEG
    // picture only turned or mirrored (or left as it was) since it was loaded as its file's
    // blocks turned when that is exact (TurnedJpeg); set: it is encoded anew at this quality.
    std::optional<int> JpegQuality;
    // Whether the lossy kinds that can be lossless (WebP, AVIF, JPEG XL) are written
    // losslessly; a JpegQuality of 100 asks the same of them.
    bool Lossless = false;
    // Leaves out what the picture carried (EXIF, XMP, IPTC, comment; GPS with them) and keeps
    // only its colour profile. A JPEG image is then encoded anew rather than written as loaded.
    bool Strip = false;
};

// One row per kind of picture file. Every extension the program opens or saves is in
// PictureFileKinds(), and nowhere else.
struct TPictureFileKind {
    // Lower case, dot included; unused slots are empty.
    std::array<std::string_view, 4> Extensions;
    // What saving under the extension writes, for help texts.
    std::string_view Writes;
    // A new, empty graphic that reads the kind; null when the kind is only written.
    std::unique_ptr<TGraphic> (*NewGraphic)();
    // A new graphic of the kind loaded from a file; null when the kind is only written.
    std::unique_ptr<TGraphic> (*Open)(const std::string& FileName);
    // What the file's headers say (see ReadPictureInfo); null when the kind is only written.
    TPictureInfo (*ReadInfo)(const std::string& FileName);
    // Writes the file (see SavePictureFile); false when the kind has nothing to write for
    // this picture; null when the kind is only read.
    bool (*Save)(const std::string& FileName, const TGraphic* Shown, const TBitmap* Bitmap,
                 const TSaveOptions& Options);
};

std::span<const TPictureFileKind> PictureFileKinds();

// The row of a lower-case extension (dot included), or null. An extension may have one row
// that reads it and another that writes it: Reader and Writer find the row with that column.
const TPictureFileKind* FindPictureFileKind(const std::string& LowerExt);
const TPictureFileKind* FindPictureReader(const std::string& LowerExt);
const TPictureFileKind* FindPictureWriter(const std::string& LowerExt);

// A new, empty graphic of the kind a lower-case extension opens as; null for an extension
// no reader takes.
std::unique_ptr<TGraphic> GraphicForExtension(const std::string& LowerExt);

// Saves by the extension of FileName, compared in lower case:
//   ".bmp"           the bitmap, in its own pixel format;
//   ".jpg", ".jpeg"  Shown itself when it is a JPEG image, no bitmap is given, no quality
//                    asked for and nothing stripped (the bytes it was loaded from); without
//                    a quality, a bitmap only turned or mirrored (or left as it was) since
//                    it was decoded from a JPEG as that file's blocks turned (the identity
//                    included), when the transform is exact
//                    (TurnedJpeg); otherwise the bitmap encoded at the options' quality
//                    (default 90);
//   ".png", ".webp", ".tif", ".tiff"  the bitmap, losslessly (see QtImageWriter.h);
//   other kinds      as their rows say (a metafile or an icon writes Shown itself when it is
//                    of that kind).
// JPEG, PNG, WebP and TIFF files carry the bitmap's meta (PictureMetaFile.h), upright.
// Bitmap is what the bitmap formats write; when it is null they write Shown drawn onto a
// white pf24bit bitmap of its size (DrawnBitmap). Returns false, writing nothing, for an
// extension outside the table or one that has nothing to write for this picture. Writer
// errors raise (the file named), and an existing file is then left as it was.
bool SavePictureFile(const std::string& FileName, const TGraphic* Shown, const TBitmap* Bitmap,
                     const TSaveOptions& Options = {});

// The extensions that open (OpenableExtensions) or save (SavableExtensions), for messages:
// ".bmp, .jpg, .jpeg", each extension once.
std::string OpenableExtensions();
std::string SavableExtensions();

// A pf24bit bitmap of the graphic's size with the graphic drawn on it at (0, 0) over white:
// how a picture that is not a bitmap becomes one.
TBitmap DrawnBitmap(const TGraphic& Graphic);

} // namespace mirel
