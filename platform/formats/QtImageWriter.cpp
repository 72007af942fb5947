// Lossless writing through Qt's image writers:
// 1. The bitmap becomes a QImage Qt's writers take as it is (see QtImageWriter.h): 1-bit rows
//    are copied byte for byte (both pack the leftmost pixel into the top bit) where the
//    writer keeps their colours (PNG always, TIFF for black and white), else spread to a byte
//    a pixel like 4-bit rows; 8-bit rows are copied; palette indices past the palette's end
//    read as black, as everywhere else, so the colour table is padded with black to cover
//    them. Direct formats go through 32 bits to RGB888 rows, 24-bit ones by a byte swap.
// 2. QImageWriter encodes into the vector that is returned: PNG at zlib's default level, WebP
//    lossy at the quality asked for photos, else lossless (Qt's writer turns lossless on at
//    quality 100), TIFF with LZW (compression 1).
#include "platform/formats/QtImageWriter.h"

#include "platform/base/Exceptions.h"
#include "platform/raster/PixelConvert.h"

#include <QIODevice>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mirel {
namespace {

// The colour table of a palette bitmap, at least long enough for every index it uses.
QList<QRgb> ColourTable(const TBitmap& Bitmap, int Used) {
    QList<QRgb> Table;
    for (const TPaletteEntry& E : Bitmap.Palette().Entries())
        Table.push_back(qRgb(E.peRed, E.peGreen, E.peBlue));
    while (Table.size() < Used)
        Table.push_back(qRgb(0, 0, 0));
    return Table;
}

// Qt's TIFF writer keeps 1-bit pictures in 1 bit only as black (0) and white (1).
bool BlackAndWhite(const TBitmap& Bitmap) {
    const auto P = Bitmap.Palette().Entries();
    return P.size() == 2 && P[0] == TPaletteEntry{0, 0, 0, 0} &&
           P[1] == TPaletteEntry{255, 255, 255, 0};
}

QImage PaletteImage(const TBitmap& Bitmap, bool OneBit) {
    const int W = Bitmap.Width(), H = Bitmap.Height();
    const TPixelFormat Format = Bitmap.PixelFormat();
    if (OneBit) {
        QImage Image(W, H, QImage::Format_Mono);
        const std::size_t Bytes = (std::size_t(W) + 7) / 8;
        for (int Y = 0; Y < H; ++Y)
            std::memcpy(Image.scanLine(Y), Bitmap.ScanLine(Y), Bytes);
        Image.setColorTable(ColourTable(Bitmap, 2));
        return Image;
    }
    QImage Image(W, H, QImage::Format_Indexed8);
    int Used = 0;
    for (int Y = 0; Y < H; ++Y) {
        const std::uint8_t* S = Bitmap.ScanLine(Y);
        std::uint8_t* D = Image.scanLine(Y);
        if (Format == pf1bit) {
            for (int X = 0; X < W; ++X)
                D[X] = std::uint8_t(S[X / 8] >> (7 - X % 8) & 1);
        } else if (Format == pf4bit) {
            for (int X = 0; X < W; ++X)
                D[X] = std::uint8_t(X % 2 ? S[X / 2] & 0x0F : S[X / 2] >> 4);
        } else {
            std::memcpy(D, S, std::size_t(W));
        }
        Used = std::max(Used, int(*std::max_element(D, D + W)) + 1);
    }
    Image.setColorTable(ColourTable(Bitmap, Used));
    return Image;
}

QImage RgbImage(const TBitmap& Bitmap) {
    const int W = Bitmap.Width(), H = Bitmap.Height();
    QImage Image(W, H, QImage::Format_RGB888);
    std::vector<TPackedPixel> Wide(static_cast<std::size_t>(W));
    for (int Y = 0; Y < H; ++Y)
        RowToRgb(Bitmap, Y, Image.scanLine(Y), Wide.data());
    return Image;
}

// Qt's writers write into this: the file's bytes straight into the vector that becomes the
// file, room for an uncompressed picture reserved at once, so that a large picture is neither
// copied as it grows nor copied again at the end.
class TVectorDevice : public QIODevice {
public:
    explicit TVectorDevice(std::vector<std::uint8_t>& Out) : FOut(Out) {
        open(QIODevice::WriteOnly);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return qint64(FOut.size()); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* Data, qint64 Count) override {
        // Writers may seek back to patch a header (TIFF's directory offsets).
        const auto At = std::size_t(pos());
        if (FOut.size() < At + std::size_t(Count)) FOut.resize(At + std::size_t(Count));
        std::memcpy(FOut.data() + At, Data, std::size_t(Count));
        return Count;
    }

private:
    std::vector<std::uint8_t>& FOut;
};

struct TFormatNames {
    const char* Qt;
    const char* Shown;
};

TFormatNames NamesOf(TQtFileFormat Format) {
    switch (Format) {
    case TQtFileFormat::Png:
        return {"png", "PNG"};
    case TQtFileFormat::Webp:
        return {"webp", "WebP"};
    case TQtFileFormat::Tiff:
        return {"tiff", "TIFF"};
    }
    return {"", ""};
}

} // namespace

std::vector<std::uint8_t> EncodeWithQt(const TBitmap& Bitmap, TQtFileFormat Format,
                                       const std::string& Name, const TLossyOptions& Lossy) {
    const TFormatNames Names = NamesOf(Format);
    auto Fail = [&](const std::string& Reason) {
        return EInvalidGraphic("Cannot write \"" + Name + "\" as " + Names.Shown + ": " + Reason);
    };
    if (Bitmap.Empty()) throw Fail("the picture is empty");
    // WebP has no palette pictures; its writer would only widen them again.
    const bool Palette = IsPaletteFormat(Bitmap.PixelFormat()) && Format != TQtFileFormat::Webp;
    const bool OneBit =
        Bitmap.PixelFormat() == pf1bit && (Format == TQtFileFormat::Png || BlackAndWhite(Bitmap));
    QImage Image = Palette ? PaletteImage(Bitmap, OneBit) : RgbImage(Bitmap);
    // PNG's pHYs and TIFF's resolution; WebP keeps it in the EXIF tags only.
    if (const TPictureMeta& Meta = Bitmap.Meta(); Meta.HasResolution()) {
        Image.setDotsPerMeterX(int(std::lround(Meta.XPerInch / 0.0254)));
        Image.setDotsPerMeterY(int(std::lround(Meta.YPerInch / 0.0254)));
    }

    std::vector<std::uint8_t> Bytes;
    Bytes.reserve(std::size_t(Image.sizeInBytes()) + 4096);
    TVectorDevice Device(Bytes);
    QImageWriter Writer(&Device, Names.Qt);
    if (Format == TQtFileFormat::Webp) {
        const bool Photo = Bitmap.PixelFormat() == pf24bit || Bitmap.PixelFormat() == pf32bit;
        Writer.setQuality(Photo && !Lossy.Lossless ? std::clamp(Lossy.Quality, 1, 99) : 100);
    }
    if (Format == TQtFileFormat::Tiff) Writer.setCompression(1);
    if (!Writer.write(Image)) throw Fail(Writer.errorString().toStdString());
    return Bytes;
}

} // namespace mirel
