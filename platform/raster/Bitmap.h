// TBitmap: a device-independent bitmap in any pixel format, with an optional palette.
//
// Rows are reached only through ScanLine (row 0 is the top row). Copies share their pixel
// memory until one of them is written: the non-const ScanLine first gives the bitmap its own
// copy; no const method writes anything (but a note, see SetNote). Big pixel
// buffers are recycled (see PixelBuffer.h), so that the copies a slider drag makes do not map
// fresh memory every time.
#pragma once

#include "platform/base/PixelBuffer.h"
#include "platform/raster/Graphic.h"
#include "platform/raster/Palette.h"
#include "platform/raster/PictureMeta.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace mirel {

enum TPixelFormat : std::uint8_t {
    pfDevice,
    pf1bit,
    pf4bit,
    pf8bit,
    pf15bit,
    pf16bit,
    pf24bit,
    pf32bit,
    pfCustom
};

enum TBitmapHandleType : std::uint8_t { bmDIB, bmDDB };

// Bits per pixel of a format (pfDevice counts as 24, pfCustom as 0).
int BitsPerPixel(TPixelFormat Format);
// The format of a bit count (1, 4, 8, 16 = 5-6-5, 24, 32); pfCustom for any other.
TPixelFormat PixelFormatOfBits(int Bits);
// Bytes in one row of Width pixels, padded to 4 bytes; checked against overflow.
std::size_t RowStride(int Width, TPixelFormat Format);
// Refuses sizes no bitmap may have: negative, or more than MaxPicturePixels pixels.
void CheckPictureSize(long long Width, long long Height);
// The same for a picture a file describes, before it is decoded: EOutOfMemory
// "<Subject> is too large: W x H pixels is more than the limit of N".
void CheckPictureSize(long long Width, long long Height, const std::string& Subject);
constexpr long long MaxPicturePixels = 1LL << 28;

class TCanvas;

// Asks a bitmap constructor to leave the pixels unset, for code that writes every pixel.
struct TUninitialized {};

class TBitmap : public TGraphic {
public:
    TBitmap();
    // A white bitmap (palette formats get their default palette).
    TBitmap(int Width, int Height, TPixelFormat Format = pf24bit);
    // Pixels unset but for the row padding, which is zero.
    TBitmap(int Width, int Height, TPixelFormat Format, TUninitialized);
    TBitmap(const TBitmap& Other);
    TBitmap& operator=(const TBitmap& Other);
    TBitmap(TBitmap&& Other) noexcept;
    TBitmap& operator=(TBitmap&& Other) noexcept;
    ~TBitmap() override;

    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }
    // Changing the size keeps the overlapping top-left pixels; new pixels are white.
    void SetWidth(int Value) override;
    void SetHeight(int Value) override;
    void SetSize(int NewWidth, int NewHeight);

    TPixelFormat PixelFormat() const { return FFormat; }
    // Converts the pixels. To a palette format: when the picture has no more distinct
    // colours than the format holds the palette is exactly those colours; otherwise a fixed
    // palette (8 bits: halftone, 4 bits: VGA, 1 bit: black and white) by nearest colour.
    void SetPixelFormat(TPixelFormat Value);

    TBitmapHandleType HandleType() const { return FHandleType; }
    void SetHandleType(TBitmapHandleType Value) { FHandleType = Value; }

    // Bits per pixel of the pixel memory: 1, 4, 8, 16, 24 or 32; 0 for an empty bitmap.
    int BitCount() const;

    std::uint8_t* ScanLine(int Row);
    const std::uint8_t* ScanLine(int Row) const;
    // Every row, top row first, for kernels that address pixels by row; the non-const form
    // first gives the bitmap its own pixels, as ScanLine does.
    std::vector<std::uint8_t*> ScanLines();
    std::vector<const std::uint8_t*> ScanLines() const;

    // The pixel memory as one block, for handing it to another library's image type: the
    // top row and the distance in bytes from one row to the next (rows padded to 4 bytes).
    struct TPixelBlock {
        std::uint8_t* Top = nullptr;
        std::ptrdiff_t RowStep = 0;
    };
    TPixelBlock PixelBlock();

    // One pass that reads every pixel byte and writes its new value, given every row at once:
    // Rewrite(From, To, Rows, Bytes) reads the Bytes pixel bytes of row Y at From[Y] and must
    // write all of them at To[Y]. When the pixels are shared, To is new memory of the bitmap's
    // own and From the shared pixels, so the pass is also the copy that a write makes;
    // otherwise From[Y] == To[Y]. The padding after each row's pixel bytes is kept.
    using TRowRewrite = std::function<void(const std::uint8_t* const* From, std::uint8_t* const* To,
                                           int Rows, std::size_t Bytes)>;
    void RewritePixels(const TRowRewrite& Rewrite);

    // Facts about the pixels (a histogram's counts, the file they were decoded from), kept with
    // them for the next caller that needs one: bitmaps that share their pixels share their
    // notes, and every access that may change the pixels (the non-const ScanLine, ScanLines,
    // PixelBlock, RewritePixels, a new size, format or palette) drops them. A row pointer
    // taken before a note is set must not be written after. Setting a note changes no pixel,
    // so it is allowed on a const bitmap; it is safe from several threads.
    struct TPixelNote {
        virtual ~TPixelNote() = default;
    };
    // Every note, in the order they were first set.
    std::vector<std::shared_ptr<const TPixelNote>> Notes() const;
    // The note of kind T, or null.
    template <class T> std::shared_ptr<const T> NoteOf() const {
        for (const std::shared_ptr<const TPixelNote>& Note : Notes())
            if (auto Of = std::dynamic_pointer_cast<const T>(Note)) return Of;
        return nullptr;
    }
    // Sets Note in place of the note of its own kind (its dynamic type), if any; null is
    // ignored.
    void SetNote(std::shared_ptr<const TPixelNote> Note) const;

    // The palette (null for formats above 8 bits). A palette given to the bitmap is owned by
    // it; its entries are what the pixel values of a palette format index.
    const HPALETTE& Palette() const { return FPalette; }
    void SetPalette(HPALETTE Value);

    // The canvas that draws on this bitmap. It lives as long as the bitmap.
    TCanvas& Canvas();

    // A bitmap source is shared (copy-on-write); any other graphic is drawn onto a bitmap
    // of its size.
    void Assign(const TGraphic& Source) override;
    std::unique_ptr<TGraphic> Clone() const override;
    void Draw(TCanvas& Canvas, const TRect& Dest) const override;
    const char* ClassName() const override { return "TBitmap"; }

    TGraphicKind Kind() const override { return TGraphicKind::Bitmap; }
    const TBitmap* HeldBitmap() const override { return this; }
    TBitmap* EditableBitmap() override { return this; }

    // What the photo carried (camera data, colour profile): copied with the bitmap and kept
    // through every change of its pixels, size or format; operations that make a new bitmap
    // hand it on (see TTovelImage::Amend).
    const TPictureMeta& Meta() const { return FMeta; }
    void SetMeta(TPictureMeta Value) { FMeta = std::move(Value); }

    // Whether two bitmaps share one pixel memory (for tests of copy-on-write).
    bool SharesPixelsWith(const TBitmap& Other) const;

private:
    enum class TFill { White, Keep, None };
    void Reallocate(int NewWidth, int NewHeight, TPixelFormat Format, TFill Fill);
    void MakeUnique();
    // New pixel memory, with a note slot of its own.
    void TakePixels(TPixelBufferRef Pixels);

    struct TNoteSlot;

    int FWidth = 0;
    int FHeight = 0;
    TPixelFormat FFormat = pf24bit;
    TBitmapHandleType FHandleType = bmDIB;
    std::size_t FStride = 0;
    TPixelBufferRef FPixels;
    // Shared exactly as FPixels is.
    mutable std::shared_ptr<TNoteSlot> FNotes;
    HPALETTE FPalette;
    TPictureMeta FMeta;
    std::unique_ptr<TCanvas> FCanvas;
};

} // namespace mirel
