#include "platform/formats/PngFile.h"

#include "platform/base/Exceptions.h"
#include "platform/raster/PixelConvert.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace mirel {
namespace {

// libpng reports errors by calling back, and its callback may not return: it jumps back to
// the setjmp of the stage that called libpng. Each stage is a function of its own with
// nothing but plain data in its frame, and every C++ object it writes to exists before it.
struct TPngJob {
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    const std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
    std::size_t Pos = 0;
    char Message[200] = "";
    std::jmp_buf Jump;

    TPngJob(std::span<const std::uint8_t> Bytes) : Data(Bytes.data()), Size(Bytes.size()) {}
    ~TPngJob() { png_destroy_read_struct(&Png, &Info, nullptr); }
    TPngJob(const TPngJob&) = delete;
    TPngJob& operator=(const TPngJob&) = delete;
};

void PngError(png_structp Png, png_const_charp Message) {
    auto* Job = static_cast<TPngJob*>(png_get_error_ptr(Png));
    std::snprintf(Job->Message, sizeof Job->Message, "%s", Message);
    std::longjmp(Job->Jump, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngRead(png_structp Png, png_bytep Out, std::size_t Length) {
    auto* Job = static_cast<TPngJob*>(png_get_io_ptr(Png));
    if (Length > Job->Size - Job->Pos) png_error(Png, "the file ends before the picture does");
    std::memcpy(Out, Job->Data + Job->Pos, Length);
    Job->Pos += Length;
}

// What the headers say, and how the rows are turned into the bitmap's.
struct THeader {
    png_uint_32 Width = 0, Height = 0;
    int Depth = 0, ColourType = 0, Interlace = 0;
    TPixelFormat Format = pf24bit;
    bool HasTrns = false;
    png_color_16 Trns{};
    std::vector<png_color> Colours; // PLTE
    std::vector<png_byte> Alphas;   // tRNS of a palette picture
    // The rows libpng gives are the bitmap's rows as they are.
    bool Direct = false;
};

bool ReadHeaderStage(TPngJob& Job, THeader& H) {
    if (setjmp(Job.Jump)) return false;
    png_read_info(Job.Png, Job.Info);
    png_get_IHDR(Job.Png, Job.Info, &H.Width, &H.Height, &H.Depth, &H.ColourType, &H.Interlace,
                 nullptr, nullptr);
    png_colorp Palette = nullptr;
    int Count = 0;
    if (png_get_PLTE(Job.Png, Job.Info, &Palette, &Count) != 0 && Palette != nullptr)
        H.Colours.assign(Palette, Palette + Count);
    png_bytep Alpha = nullptr;
    png_color_16p Colour = nullptr;
    int AlphaCount = 0;
    if (png_get_tRNS(Job.Png, Job.Info, &Alpha, &AlphaCount, &Colour) != 0) {
        H.HasTrns = true;
        if (Colour != nullptr) H.Trns = *Colour;
        if (Alpha != nullptr && H.ColourType == PNG_COLOR_TYPE_PALETTE)
            H.Alphas.assign(Alpha, Alpha + AlphaCount);
    }
    return true;
}

// The rule: palette and grey pictures keep 8 bits (1 bit when they have 1), since laying
// their transparency on white keeps them grey or palette pictures; colour ones get 24.
void ChooseFormat(THeader& H) {
    const bool Indexed = H.ColourType == PNG_COLOR_TYPE_PALETTE ||
                         H.ColourType == PNG_COLOR_TYPE_GRAY ||
                         H.ColourType == PNG_COLOR_TYPE_GRAY_ALPHA;
    H.Format = !Indexed ? pf24bit : H.Depth == 1 ? pf1bit : pf8bit;
    H.Direct = (H.ColourType == PNG_COLOR_TYPE_PALETTE || H.ColourType == PNG_COLOR_TYPE_GRAY)
                   ? H.Depth <= 8
                   : H.ColourType == PNG_COLOR_TYPE_RGB && H.Depth == 8 && !H.HasTrns;
}

HPALETTE PaletteOf(const THeader& H) {
    std::vector<TPaletteEntry> Entries;
    if (H.ColourType == PNG_COLOR_TYPE_PALETTE) {
        for (std::size_t I = 0; I < H.Colours.size(); ++I) {
            const unsigned A = I < H.Alphas.size() ? H.Alphas[I] : 255;
            const png_color& C = H.Colours[I];
            Entries.push_back({ChannelOverWhite(C.red, A), ChannelOverWhite(C.green, A),
                               ChannelOverWhite(C.blue, A), 0});
        }
        // Every index a row can hold has an entry: a short palette reads as black past its end.
        Entries.resize(std::max<std::size_t>(Entries.size(), H.Format == pf1bit ? 2 : 0));
        return HPALETTE(std::move(Entries));
    }
    // Grey: the levels of its bit depth (16 bits are rounded to 8 first); the transparent
    // level, if any, is white.
    const int Levels = H.Depth >= 8 ? 256 : 1 << H.Depth;
    for (int I = 0; I < Levels; ++I) {
        const auto V = std::uint8_t(I * 255 / (Levels - 1));
        Entries.push_back({V, V, V, 0});
    }
    if (H.HasTrns && H.ColourType == PNG_COLOR_TYPE_GRAY && H.Depth <= 8 && H.Trns.gray < Levels)
        Entries[H.Trns.gray] = {255, 255, 255, 0};
    return HPALETTE(std::move(Entries));
}

// One row of samples as libpng gives them (16-bit ones big-endian) into the bitmap's row.
void ConvertRow(const THeader& H, const png_byte* S, std::uint8_t* D) {
    const bool Wide = H.Depth == 16;
    auto At = [&](int I) -> unsigned {
        return Wide ? unsigned(S[2 * I] << 8 | S[2 * I + 1]) : S[I];
    };
    auto To8 = [&](unsigned V) -> unsigned { return Wide ? Round16To8(V) : V; };
    const int W = int(H.Width);
    switch (H.ColourType) {
    case PNG_COLOR_TYPE_GRAY: // 16 bits only; fewer are direct
        for (int X = 0; X < W; ++X) {
            const unsigned V = At(X);
            D[X] = H.HasTrns && V == H.Trns.gray ? 255 : std::uint8_t(To8(V));
        }
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        for (int X = 0; X < W; ++X)
            D[X] = ChannelOverWhite(To8(At(2 * X)), To8(At(2 * X + 1)));
        break;
    case PNG_COLOR_TYPE_RGB:
        for (int X = 0; X < W; ++X, D += 3) {
            const unsigned R = At(3 * X), G = At(3 * X + 1), B = At(3 * X + 2);
            const bool Clear =
                H.HasTrns && R == H.Trns.red && G == H.Trns.green && B == H.Trns.blue;
            D[0] = Clear ? 255 : std::uint8_t(To8(B));
            D[1] = Clear ? 255 : std::uint8_t(To8(G));
            D[2] = Clear ? 255 : std::uint8_t(To8(R));
        }
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        for (int X = 0; X < W; ++X, D += 3) {
            const unsigned A = To8(At(4 * X + 3));
            D[0] = ChannelOverWhite(To8(At(4 * X + 2)), A);
            D[1] = ChannelOverWhite(To8(At(4 * X + 1)), A);
            D[2] = ChannelOverWhite(To8(At(4 * X)), A);
        }
        break;
    default:
        break;
    }
}

// Decodes into Rows (the bitmap's rows); Buffer holds the whole picture as libpng gives it
// when that is not the bitmap's own layout and the picture is interlaced, else one row.
bool ReadPixelStage(TPngJob& Job, const THeader& H, std::uint8_t* const* Rows,
                    std::vector<png_bytep>& BufferRows) {
    if (setjmp(Job.Jump)) return false;
    if (H.Direct) {
        png_read_image(Job.Png, const_cast<png_bytepp>(Rows));
    } else if (BufferRows.size() == H.Height) {
        png_read_image(Job.Png, BufferRows.data());
        for (png_uint_32 Y = 0; Y < H.Height; ++Y)
            ConvertRow(H, BufferRows[Y], Rows[Y]);
    } else {
        for (png_uint_32 Y = 0; Y < H.Height; ++Y) {
            png_read_row(Job.Png, BufferRows[0], nullptr);
            ConvertRow(H, BufferRows[0], Rows[Y]);
        }
    }
    // The chunks after the picture, through IEND: a file cut after its last IDAT, or with a
    // bad CRC there, is damaged too.
    png_read_end(Job.Png, nullptr);
    return true;
}

[[noreturn]] void Invalid(const std::string& Name, const std::string& What) {
    throw EInvalidGraphic("PNG file \"" + Name + "\" is invalid: " + What);
}

// Opens the job and reads the headers, checked as a decode checks them.
THeader ReadHeaders(TPngJob& Job, const std::string& Name) {
    if (Job.Size == 0) Invalid(Name, "the file is empty");
    Job.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &Job, PngError, PngWarning);
    if (Job.Png == nullptr) throw EOutOfMemory("Out of memory reading \"" + Name + "\"");
    Job.Info = png_create_info_struct(Job.Png);
    if (Job.Info == nullptr) throw EOutOfMemory("Out of memory reading \"" + Name + "\"");
    png_set_read_fn(Job.Png, &Job, PngRead);
    // The picture limit is checked below; libpng's own is only a second guard.
    png_set_user_limits(Job.Png, 0x7FFFFFFF, 0x7FFFFFFF);
    THeader H;
    if (!ReadHeaderStage(Job, H)) Invalid(Name, Job.Message);
    if (H.ColourType == PNG_COLOR_TYPE_PALETTE && H.Colours.empty())
        Invalid(Name, "a palette picture without a palette");
    CheckPictureSize(H.Width, H.Height, "PNG file \"" + Name + "\"");
    // Deflate makes at most 1032 bytes of one: a file too short for its picture even at that
    // rate is refused before the picture is allocated.
    const unsigned long long PixelBytes =
        (std::uint64_t(H.Width) * png_get_channels(Job.Png, Job.Info) * unsigned(H.Depth) + 7) / 8 *
        H.Height;
    if (std::uint64_t(Job.Size) * 1032 < PixelBytes)
        Invalid(Name, "its " + std::to_string(Job.Size) + " bytes cannot hold a picture of " +
                          std::to_string(H.Width) + " x " + std::to_string(H.Height) + " pixels");
    ChooseFormat(H);
    return H;
}

} // namespace

TQtImageInfo ReadPngInfo(std::span<const std::uint8_t> Data, const std::string& Name) {
    TPngJob Job(Data);
    const THeader H = ReadHeaders(Job, Name);
    return {"png", int(H.Width), int(H.Height), BitsPerPixel(H.Format)};
}

TBitmap DecodePng(std::span<const std::uint8_t> Data, const std::string& Name) {
    TPngJob Job(Data);
    const THeader H = ReadHeaders(Job, Name);
    // Palette and grey rows of fewer than 8 bits (but 1) one index a byte; colour, when the
    // rows are the bitmap's, as B, G, R.
    if (H.Depth < 8 && H.Format == pf8bit) png_set_packing(Job.Png);
    if (H.Direct && H.ColourType == PNG_COLOR_TYPE_RGB) png_set_bgr(Job.Png);
    const int Passes = png_set_interlace_handling(Job.Png);
    png_read_update_info(Job.Png, Job.Info);
    const std::size_t RowBytes = png_get_rowbytes(Job.Png, Job.Info);

    TBitmap B(int(H.Width), int(H.Height), H.Format, TUninitialized{});
    if (H.Format != pf24bit) B.SetPalette(PaletteOf(H));
    std::vector<std::uint8_t*> Rows = B.ScanLines();
    std::vector<std::uint8_t> Buffer;
    std::vector<png_bytep> BufferRows;
    if (!H.Direct) {
        const std::size_t Count = Passes > 1 ? H.Height : 1;
        Buffer.resize(RowBytes * Count);
        for (std::size_t Y = 0; Y < Count; ++Y)
            BufferRows.push_back(Buffer.data() + Y * RowBytes);
    }
    if (!ReadPixelStage(Job, H, Rows.data(), BufferRows)) Invalid(Name, Job.Message);
    return B;
}

} // namespace mirel
