/*
 * Keeps a bitmap's pixels in a reference-counted buffer that copies share, and beside it a slot of
 * notes about those pixels. Writers pass through MakeUnique or RewritePixels, which give a sharing
 * bitmap its own buffer and otherwise drop the notes. New memory enters through TakePixels, so
 * that it starts with an empty slot. Size changes go through Reallocate, while a format change of
 * a bitmap with pixels is left to ConvertPixelFormat.
 */
#include "platform/raster/Bitmap.h"

#include "platform/base/Exceptions.h"
#include "platform/raster/Canvas.h"
#include "platform/raster/PixelConvert.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <typeinfo>

namespace mirel {

int BitsPerPixel(TPixelFormat Format) {
    switch (Format) {
    case pf1bit:
        return 1;
    case pf4bit:
        return 4;
    case pf8bit:
        return 8;
    case pf15bit:
    case pf16bit:
        return 16;
    case pfDevice:
    case pf24bit:
        return 24;
    case pf32bit:
        return 32;
    case pfCustom:
        break;
    }
    return 0;
}

TPixelFormat PixelFormatOfBits(int Bits) {
    switch (Bits) {
    case 1:
        return pf1bit;
    case 4:
        return pf4bit;
    case 8:
        return pf8bit;
    // pf15bit also takes 16 bits, so going from format to bit count and back turns it into
    // pf16bit.
    case 16:
        return pf16bit;
    case 24:
        return pf24bit;
    case 32:
        return pf32bit;
    default:
        return pfCustom;
    }
}

std::size_t RowStride(int Width, TPixelFormat Format) {
    if (Width < 0) throw EInvalidGraphic("Invalid bitmap width " + std::to_string(Width));
    // Rows padded to whole 32-bit words, as device-independent bitmaps store them.
    const std::uint64_t Bits = std::uint64_t(unsigned(Width)) * unsigned(BitsPerPixel(Format));
    // Rounds up to whole words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 gives 4 words,
    // so the row takes 16 bytes, the last of them padding. The sum is done in 64 bits because a
    // large width times 32 does not fit in 32.
    return std::size_t((Bits + 31) / 32 * 4);
}

void CheckPictureSize(long long Width, long long Height) {
    if (Width < 0 || Height < 0)
        throw EInvalidGraphic("Invalid picture size " + std::to_string(Width) + " x " +
                              std::to_string(Height));
    // Each side is compared first, so the product is formed from two values of at most 2^28 and
    // cannot overflow. 16384 x 16384 is exactly the limit and passes.
    if (Width > MaxPicturePixels || Height > MaxPicturePixels || Width * Height > MaxPicturePixels)
        throw EOutOfMemory("Picture of " + std::to_string(Width) + " x " + std::to_string(Height) +
                           " pixels is larger than the limit of " +
                           std::to_string(MaxPicturePixels) + " pixels");
}

// Only the error for too many pixels is reworded to name Subject; the one for a negative size
// passes through as it is.
void CheckPictureSize(long long Width, long long Height, const std::string& Subject) {
    try {
        CheckPictureSize(Width, Height);
    } catch (const EOutOfMemory&) {
        throw EOutOfMemory(Subject + " is too large: " + std::to_string(Width) + " x " +
                           std::to_string(Height) + " pixels is more than the limit of " +
                           std::to_string(MaxPicturePixels));
    }
}

// The notes of one pixel buffer, held by the bitmaps that share it. Set changes only while Mutex
// is held, so it cannot end up disagreeing with the list.
struct TBitmap::TNoteSlot {
    std::mutex Mutex;
    std::vector<std::shared_ptr<const TPixelNote>> Notes;
    // Whether Notes has any, read without the lock by every write access.
    std::atomic<bool> Set{false};

    void Drop() {
        // Without notes a write access costs one atomic load and no lock, which counts because
        // ScanLine comes here for single rows.
        if (!Set.load(std::memory_order_acquire)) return;
        std::lock_guard Lock(Mutex);
        Notes.clear();
        Set.store(false, std::memory_order_release);
    }
};

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int Width, int Height, TPixelFormat Format) {
    FFormat = Format;
    if (IsPaletteFormat(Format)) FPalette = DefaultPalette(Format);
    Reallocate(Width, Height, Format, TFill::White);
}

TBitmap::TBitmap(int Width, int Height, TPixelFormat Format, TUninitialized) {
    FFormat = Format;
    if (IsPaletteFormat(Format)) FPalette = DefaultPalette(Format);
    Reallocate(Width, Height, Format, TFill::None);
}

// Pixels and notes are shared with Other, but the palette is duplicated. The canvas is not copied,
// since it is bound to the bitmap it was made for.
TBitmap::TBitmap(const TBitmap& Other)
    : TGraphic(Other), FWidth(Other.FWidth), FHeight(Other.FHeight), FFormat(Other.FFormat),
      FHandleType(Other.FHandleType), FStride(Other.FStride), FPixels(Other.FPixels),
      FNotes(Other.FNotes), FPalette(CopyPalette(Other.FPalette)), FMeta(Other.FMeta) {}

TBitmap& TBitmap::operator=(const TBitmap& Other) {
    if (this != &Other) {
        FWidth = Other.FWidth;
        FHeight = Other.FHeight;
        FFormat = Other.FFormat;
        FHandleType = Other.FHandleType;
        FStride = Other.FStride;
        FPixels = Other.FPixels;
        FNotes = Other.FNotes;
        FPalette = CopyPalette(Other.FPalette);
        FMeta = Other.FMeta;
    }
    return *this;
}

TBitmap::TBitmap(TBitmap&& Other) noexcept
    : FWidth(Other.FWidth), FHeight(Other.FHeight), FFormat(Other.FFormat),
      FHandleType(Other.FHandleType), FStride(Other.FStride), FPixels(std::move(Other.FPixels)),
      FNotes(std::move(Other.FNotes)), FPalette(std::move(Other.FPalette)),
      FMeta(std::move(Other.FMeta)) {
    // The source has lost its pixels, so its size and stride must become 0 too; otherwise its row
    // methods would compute addresses from a null buffer.
    Other.FWidth = Other.FHeight = 0;
    Other.FStride = 0;
}

TBitmap& TBitmap::operator=(TBitmap&& Other) noexcept {
    if (this != &Other) {
        FWidth = Other.FWidth;
        FHeight = Other.FHeight;
        FFormat = Other.FFormat;
        FHandleType = Other.FHandleType;
        FStride = Other.FStride;
        FPixels = std::move(Other.FPixels);
        FNotes = std::move(Other.FNotes);
        FPalette = std::move(Other.FPalette);
        FMeta = std::move(Other.FMeta);
        Other.FWidth = Other.FHeight = 0;
        Other.FStride = 0;
    }
    return *this;
}

TBitmap::~TBitmap() = default;

void TBitmap::SetWidth(int Value) {
    SetSize(Value, FHeight);
}
void TBitmap::SetHeight(int Value) {
    SetSize(FWidth, Value);
}

void TBitmap::SetSize(int NewWidth, int NewHeight) {
    // An unchanged size returns before any new memory is taken, so sharing and notes survive.
    if (NewWidth == FWidth && NewHeight == FHeight) return;
    Reallocate(NewWidth, NewHeight, FFormat, TFill::Keep);
}

// The new buffer is filled before the size, format and pixels change, so a refused size or a
// failed allocation leaves those as they were. TFill::Keep copies raw bytes from the old rows and
// therefore needs Format to equal FFormat, as it does in SetSize.
void TBitmap::Reallocate(int NewWidth, int NewHeight, TPixelFormat Format, TFill Fill) {
    CheckPictureSize(NewWidth, NewHeight);
    // WhiteByte needs the palette below, because pixel values of a palette format are indexes into
    // it.
    if (IsPaletteFormat(Format) && !FPalette) FPalette = DefaultPalette(Format);
    std::size_t Stride = RowStride(NewWidth, Format);
    TPixelBufferRef Pixels = AcquirePixelBuffer(Stride * std::size_t(NewHeight));
    // Every byte is set, padding included, so that what is saved does not depend on what
    // the memory held before.
    if (Fill == TFill::None) {
        // Zero the padding only (the last four bytes of a row cover it), so that saved files
        // do not carry what the memory held before.
        if (Stride >= 4)
            for (int Y = 0; Y < NewHeight; ++Y)
                std::memset(Pixels.get() + std::size_t(Y) * Stride + Stride - 4, 0, 4);
        TakePixels(std::move(Pixels));
        FWidth = NewWidth;
        FHeight = NewHeight;
        FFormat = Format;
        FStride = Stride;
        return;
    }
    const std::uint8_t White = WhiteByte(Format, FPalette);
    int KeepRows = Fill == TFill::Keep ? std::min(FHeight, NewHeight) : 0;
    std::size_t KeepBytes = 0;
    if (KeepRows > 0) {
        // Whole bytes of the kept pixels; a partial byte at the end is merged below.
        std::size_t KeepBits = std::size_t(std::min(FWidth, NewWidth)) * BitsPerPixel(Format);
        KeepBytes = KeepBits / 8;
        unsigned Tail = unsigned(KeepBits % 8);
        for (int Y = 0; Y < KeepRows; ++Y) {
            std::uint8_t* D = Pixels.get() + std::size_t(Y) * Stride;
            const std::uint8_t* S = FPixels.get() + std::size_t(Y) * FStride;
            std::memcpy(D, S, KeepBytes);
            std::memset(D + KeepBytes, White, Stride - KeepBytes);
            if (Tail != 0) {
                // Merges the byte in which the kept pixels end, after the fill above has set it to
                // white. With 11 kept pixels of 1 bit, KeepBytes is 1 and Tail is 3, so Mask is
                // 0xE0: the top three bits come from the old row and the other five stay white.
                std::uint8_t Mask = std::uint8_t(0xFF00 >> Tail);
                D[KeepBytes] = std::uint8_t((S[KeepBytes] & Mask) | (White & ~Mask));
            }
        }
    }
    // Rows below the kept ones; when nothing is kept, this is the whole buffer.
    std::size_t Rest = Stride * std::size_t(NewHeight - KeepRows);
    if (Rest != 0) std::memset(Pixels.get() + std::size_t(KeepRows) * Stride, White, Rest);
    TakePixels(std::move(Pixels));
    FWidth = NewWidth;
    FHeight = NewHeight;
    FFormat = Format;
    FStride = Stride;
}

// The old slot is let go and not emptied, because other bitmaps may still share it along with the
// old pixels.
void TBitmap::TakePixels(TPixelBufferRef Pixels) {
    FPixels = std::move(Pixels);
    FNotes = FPixels ? std::make_shared<TNoteSlot>() : nullptr;
}

// Must run before a writable pointer is handed out. It may replace FPixels, so pointers fetched
// earlier can refer to the buffer the other copies keep. After copying a bitmap, fetch row
// pointers again before writing.
void TBitmap::MakeUnique() {
    if (FPixels && FPixels.use_count() > 1) {
        std::size_t Size = FStride * std::size_t(FHeight);
        TPixelBufferRef Own = AcquirePixelBuffer(Size);
        std::memcpy(Own.get(), FPixels.get(), Size);
        TakePixels(std::move(Own));
    } else if (FNotes) {
        FNotes->Drop();
    }
}

void TBitmap::RewritePixels(const TRowRewrite& Rewrite) {
    if (FWidth == 0 || FHeight == 0) return;
    // Rounded up to whole bytes: 11 pixels of 1 bit give 2 bytes, the second with 5 unused bits
    // that Rewrite also receives.
    const std::size_t Bytes = (std::size_t(FWidth) * std::size_t(BitsPerPixel(FFormat)) + 7) / 8;
    const auto Rows = static_cast<std::size_t>(FHeight);
    // Everything that may fail is allocated before the bitmap changes.
    std::vector<const std::uint8_t*> From(Rows);
    std::vector<std::uint8_t*> To(Rows);
    // Must be asked before Target exists: for unshared pixels Target is a second reference to
    // FPixels, which would then look shared.
    const bool Shared = FPixels.use_count() > 1;
    TPixelBufferRef Target = Shared ? AcquirePixelBuffer(FStride * Rows) : FPixels;
    for (std::size_t Y = 0; Y < Rows; ++Y) {
        From[Y] = FPixels.get() + Y * FStride;
        To[Y] = Target.get() + Y * FStride;
        // New memory gets the padding after the pixel bytes.
        if (Shared) std::memcpy(To[Y] + Bytes, From[Y] + Bytes, FStride - Bytes);
    }
    // In the shared case the bitmap still holds its old pixels here; the new memory is installed
    // only after the pass has returned.
    Rewrite(From.data(), To.data(), FHeight, Bytes);
    if (Shared)
        TakePixels(std::move(Target));
    else
        FNotes->Drop();
}

// Returns a copy of the list, so the caller can walk it without the lock, and the notes in it stay
// alive even if a write drops them meanwhile.
std::vector<std::shared_ptr<const TBitmap::TPixelNote>> TBitmap::Notes() const {
    if (!FNotes || !FNotes->Set.load(std::memory_order_acquire)) return {};
    std::lock_guard Lock(FNotes->Mutex);
    return FNotes->Notes;
}

void TBitmap::SetNote(std::shared_ptr<const TPixelNote> Note) const {
    if (!FNotes || !Note) return;
    std::lock_guard Lock(FNotes->Mutex);
    const TPixelNote& New = *Note;
    const auto Same = std::find_if(FNotes->Notes.begin(), FNotes->Notes.end(),
                                   [&](const auto& Old) { return typeid(*Old) == typeid(New); });
    // Replacing in place keeps the note's position in the order.
    if (Same != FNotes->Notes.end())
        *Same = std::move(Note);
    else
        FNotes->Notes.push_back(std::move(Note));
    // Stored after the list is complete; the release pairs with the acquire in Notes and Drop.
    FNotes->Set.store(true, std::memory_order_release);
}

void TBitmap::SetPixelFormat(TPixelFormat Value) {
    if (Value == pfDevice) Value = pf24bit;
    if (Value == FFormat || Value == pfCustom) return;
    if (FWidth == 0 || FHeight == 0) {
        // The palette is replaced here because Reallocate makes one only when there is none, and
        // would keep that of the former format.
        FPalette = IsPaletteFormat(Value) ? DefaultPalette(Value) : HPALETTE();
        Reallocate(FWidth, FHeight, Value, TFill::White);
        return;
    }
    ConvertPixelFormat(*this, Value);
}

int TBitmap::BitCount() const {
    if (FWidth == 0 || FHeight == 0) return 0;
    return BitsPerPixel(FFormat);
}

std::vector<std::uint8_t*> TBitmap::ScanLines() {
    std::vector<std::uint8_t*> Rows(static_cast<std::size_t>(FHeight));
    if (FHeight == 0) return Rows;
    // Done once, before the loop, because it may move the pixels to another buffer.
    MakeUnique();
    for (int Y = 0; Y < FHeight; ++Y)
        Rows[std::size_t(Y)] = FPixels.get() + std::size_t(Y) * FStride;
    return Rows;
}

// Leaves sharing and notes alone. The pointers hold no reference, so they last only while some
// bitmap keeps this buffer.
std::vector<const std::uint8_t*> TBitmap::ScanLines() const {
    std::vector<const std::uint8_t*> Rows(static_cast<std::size_t>(FHeight));
    for (int Y = 0; Y < FHeight; ++Y)
        Rows[std::size_t(Y)] = FPixels.get() + std::size_t(Y) * FStride;
    return Rows;
}

TBitmap::TPixelBlock TBitmap::PixelBlock() {
    if (FHeight == 0 || FWidth == 0) return {};
    MakeUnique();
    return {FPixels.get(), std::ptrdiff_t(FStride)};
}

std::uint8_t* TBitmap::ScanLine(int Row) {
    if (Row < 0 || Row >= FHeight)
        throw ERangeError("Scan line index " + std::to_string(Row) + " out of range");
    // Follows the range check, so a bad index raises without making a copy of shared pixels.
    MakeUnique();
    return FPixels.get() + std::size_t(Row) * FStride;
}

const std::uint8_t* TBitmap::ScanLine(int Row) const {
    if (Row < 0 || Row >= FHeight)
        throw ERangeError("Scan line index " + std::to_string(Row) + " out of range");
    return FPixels.get() + std::size_t(Row) * FStride;
}

// Leaves the pixels shared, so afterwards two bitmaps can have one buffer but separate note slots.
void TBitmap::SetPalette(HPALETTE Value) {
    FPalette = std::move(Value);
    // The palette says what the pixel values mean: the notes about them go, from this bitmap
    // only (its copies keep theirs, and their palettes).
    if (FNotes && FNotes.use_count() > 1)
        FNotes = std::make_shared<TNoteSlot>();
    else if (FNotes)
        FNotes->Drop();
}

TCanvas& TBitmap::Canvas() {
    if (!FCanvas) FCanvas = std::make_unique<TCanvas>(*this);
    return *FCanvas;
}

// For a source that is not a bitmap, the result is a new pf24bit bitmap, white where the source
// draws nothing; the former format, palette and meta are replaced as well.
void TBitmap::Assign(const TGraphic& Source) {
    if (&Source == this) return;
    if (Source.Kind() == TGraphicKind::Bitmap) {
        *this = static_cast<const TBitmap&>(Source);
        return;
    }
    TBitmap Drawn(Source.Width(), Source.Height(), pf24bit);
    Source.Draw(Drawn.Canvas(), Rect(0, 0, Source.Width(), Source.Height()));
    // This canvas is bound to Drawn, so it goes before the pixels are moved out. The target's own
    // canvas is untouched by the move, and references to it stay valid.
    Drawn.FCanvas.reset();
    *this = std::move(Drawn);
}

std::unique_ptr<TGraphic> TBitmap::Clone() const {
    return std::make_unique<TBitmap>(*this);
}

void TBitmap::Draw(TCanvas& Canvas, const TRect& Dest) const {
    Canvas.StretchDrawBitmap(Dest, *this);
}

// Two bitmaps without pixel memory do not count as sharing.
bool TBitmap::SharesPixelsWith(const TBitmap& Other) const {
    return FPixels != nullptr && FPixels == Other.FPixels;
}

} // namespace mirel
