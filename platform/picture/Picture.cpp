#include "platform/picture/Picture.h"

#include "platform/base/Exceptions.h"
#include "platform/base/FileIO.h"
#include "platform/formats/BmpCodec.h"
#include "platform/formats/HeifFile.h"
#include "platform/formats/IcoCodec.h"
#include "platform/formats/Icon.h"
#include "platform/formats/JpegImage.h"
#include "platform/formats/JpegTransform.h"
#include "platform/formats/JxlFile.h"
#include "platform/formats/PictureMetaFile.h"
#include "platform/formats/QtImageFile.h"
#include "platform/formats/QtImageWriter.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafileCanvas.h"
#include "platform/metafile/MetafilePlayer.h"
#include "platform/picture/PictureInfo.h"
#include "platform/raster/Canvas.h"

namespace mirel {
namespace {

// The bitmap the bitmap formats write.
TBitmap BitmapToWrite(const TGraphic* Shown, const TBitmap* Bitmap) {
    if (Bitmap != nullptr) return *Bitmap;
    if (Shown == nullptr) return TBitmap();
    if (const TBitmap* Held = Shown->HeldBitmap()) return *Held;
    return DrawnBitmap(*Shown);
}

// What the picture carried, as the save is asked to write it.
TPictureMeta MetaToWrite(const TBitmap& Bitmap, const TSaveOptions& Options) {
    return Options.Strip ? StrippedMeta(Bitmap.Meta()) : Bitmap.Meta();
}

bool SaveBmp(const std::string& FileName, const TGraphic* Shown, const TBitmap* Bitmap,
             const TSaveOptions&) {
    WriteBmpFile(BitmapToWrite(Shown, Bitmap), FileName);
    return true;
}

bool SaveJpeg(const std::string& FileName, const TGraphic* Shown, const TBitmap* Bitmap,
              const TSaveOptions& Options) {
    if (Shown != nullptr && Shown->Kind() == TGraphicKind::Jpeg && Bitmap == nullptr &&
        !Options.JpegQuality && !Options.Strip) {
        static_cast<const TJPEGImage*>(Shown)->SaveToFile(FileName);
        return true;
    }
    const TBitmap B = BitmapToWrite(Shown, Bitmap);
    if (B.Empty()) throw EInvalidGraphic("Cannot save an empty JPEG image");
    // A JPEG only turned or mirrored since it was loaded: its blocks, turned.
    if (!Options.JpegQuality)
        if (std::optional<std::vector<std::uint8_t>> Turned =
                TurnedJpeg(B, MetaToWrite(B, Options), FileName)) {
            WriteFileAtomically(FileName, *Turned);
            return true;
        }
    std::vector<std::uint8_t> Data =
        EncodeJpeg(B, Options.JpegQuality.value_or(TJPEGImage::DefaultCompressionQuality));
    WritePictureMeta(Data, MetaToWrite(B, Options), B.Width(), B.Height(), FileName);
    WriteFileAtomically(FileName, Data);
    return true;
}

// Only an icon has an icon's file: the bytes it was loaded from, every image kept.
bool SaveIcon(const std::string& FileName, const TGraphic* Shown, const TBitmap*,
              const TSaveOptions&) {
    if (Shown == nullptr || Shown->Kind() != TGraphicKind::Icon) return false;
    static_cast<const TIcon*>(Shown)->SaveToFile(FileName);
    return true;
}

// The picture itself when it is a metafile; otherwise the bitmap recorded into a metafile of
// its size. The file name chooses WMF or EMF.
bool SaveMetafile(const std::string& FileName, const TGraphic* Shown, const TBitmap* Bitmap,
                  const TSaveOptions&) {
    if (const TMetafile* M = AsMetafile(Shown)) {
        M->SaveToFile(FileName);
        return true;
    }
    const TBitmap B = BitmapToWrite(Shown, Bitmap);
    if (B.Empty()) return false;
    RecordMetafile(B, B.Width(), B.Height())->SaveToFile(FileName);
    return true;
}

// The quality the lossy kinds are written at: the JPEG quality, lossless at 100.
TLossyOptions LossyOptions(const TSaveOptions& Options) {
    TLossyOptions Lossy;
    Lossy.Quality = Options.JpegQuality.value_or(TJPEGImage::DefaultCompressionQuality);
    Lossy.Lossless = Options.Lossless || Lossy.Quality >= 100;
    return Lossy;
}

template <TQtFileFormat Format>
bool SaveWithQt(const std::string& FileName, const TGraphic* Shown, const TBitmap* Bitmap,
                const TSaveOptions& Options) {
    const TBitmap B = BitmapToWrite(Shown, Bitmap);
    std::vector<std::uint8_t> Data = EncodeWithQt(B, Format, FileName, LossyOptions(Options));
    WritePictureMeta(Data, MetaToWrite(B, Options), B.Width(), B.Height(), FileName);
    WriteFileAtomically(FileName, Data);
    return true;
}

// The kinds whose encoder writes the meta itself (AVIF, JPEG XL).
template <auto Encode>
bool SaveEncoded(const std::string& FileName, const TGraphic* Shown, const TBitmap* Bitmap,
                 const TSaveOptions& Options) {
    const TBitmap B = BitmapToWrite(Shown, Bitmap);
    WriteFileAtomically(FileName,
                        Encode(B, LossyOptions(Options), FileName, MetaToWrite(B, Options)));
    return true;
}

template <class T> std::unique_ptr<TGraphic> New() {
    return std::make_unique<T>();
}

// Reads a file into a new graphic of its row: a bitmap through the BMP codec, the other kinds
// through their own LoadFromFile.
void LoadGraphic(TBitmap& Bitmap, const std::string& FileName) {
    Bitmap = ReadBmpFile(FileName);
}
template <class T> void LoadGraphic(T& Graphic, const std::string& FileName) {
    Graphic.LoadFromFile(FileName);
}
template <class T> std::unique_ptr<TGraphic> Open(const std::string& FileName) {
    auto G = std::make_unique<T>();
    LoadGraphic(*G, FileName);
    return G;
}

// Writes a graphic in its own file format: a bitmap as a BMP, the other kinds through their
// own SaveToFile.
void SaveOwnFormat(const TGraphic& Graphic, const std::string& FileName) {
    switch (Graphic.Kind()) {
    case TGraphicKind::Bitmap:
        return WriteBmpFile(static_cast<const TBitmap&>(Graphic), FileName);
    case TGraphicKind::Jpeg:
        return static_cast<const TJPEGImage&>(Graphic).SaveToFile(FileName);
    case TGraphicKind::Icon:
        return static_cast<const TIcon&>(Graphic).SaveToFile(FileName);
    case TGraphicKind::Metafile:
        return static_cast<const TMetafile&>(Graphic).SaveToFile(FileName);
    case TGraphicKind::Other:
        break;
    }
    throw EInvalidGraphic("A " + std::string(Graphic.ClassName()) +
                          " has no file format of its own");
}

TPictureInfo BmpInfo(const std::string& FileName) {
    const TDibInfo Dib = ReadBmpFileInfo(FileName);
    return {"bitmap", Dib.Width, Dib.Height, BitsPerPixel(Dib.Format), {}};
}

TPictureInfo JpegInfo(const std::string& FileName) {
    const TJpegInfo Jpeg = ReadJpegFileInfo(FileName);
    return {"jpeg", Jpeg.Width, Jpeg.Height, Jpeg.Grey ? 8 : 24, {}};
}

// An icon's size and depth are those of the image it shows.
TPictureInfo IconInfo(const std::string& FileName) {
    const TIcoInfo Icon = ReadIcoFileInfo(FileName);
    const TIcoImage& Shown = Icon.ShownImage();
    const std::size_t Count = Icon.Images.size();
    return {"icon", Shown.Width, Shown.Height, Shown.BitCount,
            std::to_string(Count) + (Count == 1 ? " entry" : " entries")};
}

// The headers and the framing of the records; the records themselves are not read.
TPictureInfo MetafileInfo(const std::string& FileName) {
    const TFileBytes Bytes = ReadFileBuffer(FileName, MaxMetafileFileSize);
    const TMetafileFormat Format = SniffMetafileFormat(Bytes.Span());
    const TMetafileHeader H =
        ReadMetafileHeader(Bytes.Span(), Format, "Metafile file \"" + FileName + "\"");
    return {"metafile", H.Width, H.Height, 0, Format == TMetafileFormat::Emf ? "emf" : "wmf"};
}

// The kinds Qt's plugins open: their headers, read by the plugin without decoding.
TPictureInfo QtImageInfo(const std::string& FileName) {
    const TQtImageInfo Info = ReadQtImageFileInfo(FileName);
    return {Info.Kind, Info.Width, Info.Height, Info.BitCount, {}};
}

constexpr TPictureFileKind FileKinds[] = {
    {{".bmp"},
     "a bitmap in the picture's own pixel format (with its palette)",
     New<TBitmap>,
     Open<TBitmap>,
     BmpInfo,
     SaveBmp},
    {{".jpg", ".jpeg"}, "a JPEG image", New<TJPEGImage>, Open<TJPEGImage>, JpegInfo, SaveJpeg},
    {{".ico"},
     "an icon, byte for byte as it was loaded (only an icon is written)",
     New<TIcon>,
     Open<TIcon>,
     IconInfo,
     SaveIcon},
    {{".emf", ".wmf"},
     "a metafile: enhanced, or placeable Windows (96 units per inch)",
     New<TMetafile>,
     Open<TMetafile>,
     MetafileInfo,
     SaveMetafile},
    // Opened through Qt's image plugins as bitmaps; PNG, TIFF and WebP written through Qt's
    // writers.
    {{".png"},
     "a PNG image, lossless (palette pictures with their palette, 1-bit ones in 1 bit)",
     New<TQtImageFile>,
     Open<TQtImageFile>,
     QtImageInfo,
     SaveWithQt<TQtFileFormat::Png>},
    {{".gif"}, "", New<TQtImageFile>, Open<TQtImageFile>, QtImageInfo, nullptr},
    {{".tif", ".tiff"},
     "a TIFF image, LZW-compressed (palette pictures with their palette)",
     New<TQtImageFile>,
     Open<TQtImageFile>,
     QtImageInfo,
     SaveWithQt<TQtFileFormat::Tiff>},
    {{".webp"},
     "a WebP image: lossy at the JPEG quality for 24- and 32-bit pictures (lossless at 100), "
     "lossless for the others",
     New<TQtImageFile>,
     Open<TQtImageFile>,
     QtImageInfo,
     SaveWithQt<TQtFileFormat::Webp>},
    {{".tga"}, "", New<TQtImageFile>, Open<TQtImageFile>, QtImageInfo, nullptr},
    {{".pbm", ".pgm", ".ppm", ".pnm"},
     "",
     New<TQtImageFile>,
     Open<TQtImageFile>,
     QtImageInfo,
     nullptr},
    {{".xbm"}, "", New<TQtImageFile>, Open<TQtImageFile>, QtImageInfo, nullptr},
    {{".xpm"}, "", New<TQtImageFile>, Open<TQtImageFile>, QtImageInfo, nullptr},
    // Opened by the same rules through libheif and libjxl; AVIF and JPEG XL written by them.
    {{".heic", ".heif"}, "", New<TQtImageFile>, Open<TQtImageFile>, QtImageInfo, nullptr},
    {{".avif"},
     "an AVIF image (AV1): lossy at the JPEG quality, lossless (4:4:4 RGB) at 100",
     New<TQtImageFile>,
     Open<TQtImageFile>,
     QtImageInfo,
     SaveEncoded<EncodeAvif>},
    {{".jxl"},
     "a JPEG XL image: lossy at the JPEG quality, lossless at 100",
     New<TQtImageFile>,
     Open<TQtImageFile>,
     QtImageInfo,
     SaveEncoded<EncodeJxl>},
};

bool Reads(const TPictureFileKind& K) {
    return K.NewGraphic != nullptr;
}

bool Writes(const TPictureFileKind& K) {
    return K.Save != nullptr;
}

const TPictureFileKind* FindKind(const std::string& LowerExt,
                                 bool (*Takes)(const TPictureFileKind&)) {
    if (LowerExt.empty()) return nullptr;
    for (const TPictureFileKind& K : FileKinds)
        for (std::string_view E : K.Extensions)
            if (E == LowerExt && (Takes == nullptr || Takes(K))) return &K;
    return nullptr;
}

// The row that reads FileName, by its extension; EInvalidGraphic naming the extension when no
// row does.
const TPictureFileKind& ReadingKind(const std::string& FileName) {
    const TPictureFileKind* K = FindKind(LowerExtension(FileName), Reads);
    if (K == nullptr) ThrowUnknownExtension(FileName);
    return *K;
}

std::string ExtensionList(bool (*Takes)(const TPictureFileKind&)) {
    std::string List;
    for (const TPictureFileKind& K : FileKinds) {
        if (!Takes(K)) continue;
        for (std::string_view E : K.Extensions) {
            if (E.empty() || FindKind(std::string(E), Takes) != &K) continue;
            if (!List.empty()) List += ", ";
            List += E;
        }
    }
    return List;
}

} // namespace

std::span<const TPictureFileKind> PictureFileKinds() {
    return FileKinds;
}

const TPictureFileKind* FindPictureFileKind(const std::string& LowerExt) {
    return FindKind(LowerExt, nullptr);
}

const TPictureFileKind* FindPictureReader(const std::string& LowerExt) {
    return FindKind(LowerExt, Reads);
}

const TPictureFileKind* FindPictureWriter(const std::string& LowerExt) {
    return FindKind(LowerExt, Writes);
}

std::unique_ptr<TGraphic> GraphicForExtension(const std::string& LowerExt) {
    const TPictureFileKind* K = FindPictureReader(LowerExt);
    return K != nullptr ? K->NewGraphic() : nullptr;
}

bool SavePictureFile(const std::string& FileName, const TGraphic* Shown, const TBitmap* Bitmap,
                     const TSaveOptions& Options) {
    const TPictureFileKind* K = FindPictureWriter(LowerExtension(FileName));
    return K != nullptr && K->Save(FileName, Shown, Bitmap, Options);
}

std::string OpenableExtensions() {
    return ExtensionList(Reads);
}

std::string SavableExtensions() {
    return ExtensionList(Writes);
}

TBitmap DrawnBitmap(const TGraphic& Graphic) {
    // A JPEG image already holds the picture it draws, and drawing it 1:1 onto a white
    // bitmap gives exactly that picture in 24 bits; taking it directly keeps Qt out of
    // programs that never draw.
    if (Graphic.Kind() == TGraphicKind::Jpeg) {
        TBitmap B = *Graphic.HeldBitmap();
        B.SetPixelFormat(pf24bit);
        return B;
    }
    TBitmap B(Graphic.Width(), Graphic.Height(), pf24bit);
    if (!B.Empty()) B.Canvas().Draw(0, 0, Graphic);
    return B;
}

void TPicture::SetGraphic(const TGraphic* Value) {
    SetGraphic(Value ? Value->Clone() : std::unique_ptr<TGraphic>());
}

void TPicture::SetGraphic(std::unique_ptr<TGraphic> Value) {
    FGraphic = std::move(Value);
    Changed();
}

TPictureInfo ReadPictureInfo(const std::string& FileName) {
    return ReadingKind(FileName).ReadInfo(FileName);
}

void TPicture::LoadFromFile(const std::string& FileName) {
    SetGraphic(ReadingKind(FileName).Open(FileName));
}

void TPicture::SaveToFile(const std::string& FileName) const {
    if (!FGraphic) throw EInvalidGraphic("There is no picture to save to \"" + FileName + "\"");
    SaveOwnFormat(*FGraphic, FileName);
}

void TPicture::Changed() {
    if (OnChange) OnChange();
}

} // namespace mirel
