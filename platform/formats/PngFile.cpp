#include "platform/formats/PngFile.h"

#include "platform/base/Exceptions.h"
#include "platform/raster/PixelConvert.h"

#include <lcms2.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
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
    // The png_read_row calls still to come, and what the last one may read: libpng inflates
    // the rest of the compressed data when its last row is done, and is stopped once it has
    // read more than that row can need (ReadRow).
    unsigned long long CallsLeft = 0;
    bool Final = false;
    std::size_t FinalBytes = 0, FinalLimit = 0;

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

// What setjmp gives back when libpng was stopped after the last row (the rows are whole).
constexpr int RowsDone = 2;

void PngRead(png_structp Png, png_bytep Out, std::size_t Length) {
    auto* Job = static_cast<TPngJob*>(png_get_io_ptr(Png));
    if (Job->Final && (Job->FinalBytes += Length) > Job->FinalLimit) std::longjmp(Job->Jump, RowsDone);
    if (Length > Job->Size - Job->Pos) png_error(Png, "the file ends before the picture does");
    std::memcpy(Out, Job->Data + Job->Pos, Length);
    Job->Pos += Length;
}

// Made ready for Calls png_read_row calls, once png_read_update_info has run: the last may
// read 16 times its row (chunk framing included) and 64 KiB more before libpng is stopped.
void CountRows(TPngJob& Job, unsigned long long Calls) {
    Job.CallsLeft = Calls;
    Job.FinalLimit = 16 * (png_get_rowbytes(Job.Png, Job.Info) + 1) + 65536;
}

// png_read_row, which on the last row stops libpng where the rows end (PngRead).
void ReadRow(TPngJob& Job, png_bytep Row) {
    Job.Final = --Job.CallsLeft == 0;
    png_read_row(Job.Png, Row, nullptr);
    Job.Final = false;
}

// What the headers say, and how the rows are turned into the bitmap's.
struct THeader {
    png_uint_32 Width = 0, Height = 0;
    int Depth = 0, ColourType = 0, Interlace = 0;
    TPixelFormat Format = pf24bit;
    bool HasTrns = false;
    double XPerInch = 0, YPerInch = 0; // pHYs in metres; 0: none
    // The colour chunks as libpng took them (it drops values out of range, and all of them
    // when one is): sRGB, iCCP, gAMA (100000 times the exponent that encoded the samples; 0:
    // none) and cHRM (100000 times the white point's and the primaries' x and y; none: empty).
    bool Srgb = false, Iccp = false;
    png_fixed_point Gamma = 0;
    std::array<png_fixed_point, 8> Chromaticities{};
    bool HasChromaticities = false;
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
    png_uint_32 XPerMetre = 0, YPerMetre = 0;
    int Unit = 0;
    if (png_get_pHYs(Job.Png, Job.Info, &XPerMetre, &YPerMetre, &Unit) != 0 &&
        Unit == PNG_RESOLUTION_METER && XPerMetre > 0 && YPerMetre > 0) {
        H.XPerInch = XPerMetre * 0.0254;
        H.YPerInch = YPerMetre * 0.0254;
    }
    H.Srgb = png_get_valid(Job.Png, Job.Info, PNG_INFO_sRGB) != 0;
    H.Iccp = png_get_valid(Job.Png, Job.Info, PNG_INFO_iCCP) != 0;
    if (png_get_gAMA_fixed(Job.Png, Job.Info, &H.Gamma) == 0) H.Gamma = 0;
    auto& C = H.Chromaticities;
    H.HasChromaticities = png_get_valid(Job.Png, Job.Info, PNG_INFO_cHRM) != 0 &&
                          png_get_cHRM_fixed(Job.Png, Job.Info, &C[0], &C[1], &C[2], &C[3], &C[4],
                                             &C[5], &C[6], &C[7]) != 0;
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

// sRGB's white point and primaries as cHRM gives them: white, red, green, blue, x then y.
constexpr std::array<png_fixed_point, 8> SrgbChromaticities = {31270, 32900, 64000, 33000,
                                                               30000, 60000, 15000, 6000};

// The colour profile a colour picture's gAMA chunk (and cHRM, when it has one) describes,
// made with littleCMS: those primaries and white point (sRGB's without cHRM) and the curve of
// exponent 1 / gAMA. None when the file has an iCCP or sRGB chunk, which come first, when it
// has no gAMA, when its values make no profile, or when it describes sRGB as browsers take it
// (gAMA 1/2.2 with sRGB's chromaticities or none): such a picture shows and saves as an
// untagged one, which every program takes for sRGB. A grey picture keeps its grey levels
// untagged: an RGB profile does not belong with them in a grey file.
std::shared_ptr<const std::vector<std::uint8_t>> ChunkProfile(const THeader& H) {
    if (H.Srgb || H.Iccp || H.Gamma <= 0) return nullptr;
    if (H.ColourType != PNG_COLOR_TYPE_RGB && H.ColourType != PNG_COLOR_TYPE_RGB_ALPHA &&
        H.ColourType != PNG_COLOR_TYPE_PALETTE)
        return nullptr;
    const double Exponent = 100000.0 / H.Gamma;
    if (!(Exponent >= 0.1 && Exponent <= 10)) return nullptr;
    const auto& C = H.HasChromaticities ? H.Chromaticities : SrgbChromaticities;
    bool SrgbPoints = true;
    for (std::size_t I = 0; I < C.size(); ++I) {
        if (C[I] <= 0 || C[I] > 100000) return nullptr;
        SrgbPoints = SrgbPoints && std::abs(C[I] - SrgbChromaticities[I]) <= 100;
    }
    if (SrgbPoints && std::abs(H.Gamma - 45455) <= 455) return nullptr;
    auto Xy = [&](std::size_t I) { return cmsCIExyY{C[I] / 1e5, C[I + 1] / 1e5, 1.0}; };
    const cmsCIExyY White = Xy(0);
    const cmsCIExyYTRIPLE Primaries = {Xy(2), Xy(4), Xy(6)};
    std::unique_ptr<cmsToneCurve, void (*)(cmsToneCurve*)> Curve(cmsBuildGamma(nullptr, Exponent),
                                                                 cmsFreeToneCurve);
    if (!Curve) return nullptr;
    cmsToneCurve* Curves[3] = {Curve.get(), Curve.get(), Curve.get()};
    std::unique_ptr<void, cmsBool (*)(cmsHPROFILE)> Profile(
        cmsCreateRGBProfile(&White, &Primaries, Curves), cmsCloseProfile);
    if (!Profile) return nullptr; // primaries that make no matrix
    // Version 2, which every program that reads profiles takes (some still skip version 4).
    cmsSetProfileVersion(Profile.get(), 2.1);
    char Text[96];
    std::snprintf(Text, sizeof Text, "PNG gamma %.2f%s", Exponent,
                  H.HasChromaticities ? ", chromaticities of the file" : "");
    std::unique_ptr<cmsMLU, void (*)(cmsMLU*)> Description(cmsMLUalloc(nullptr, 1), cmsMLUfree);
    if (!Description || !cmsMLUsetASCII(Description.get(), "en", "US", Text) ||
        !cmsWriteTag(Profile.get(), cmsSigProfileDescriptionTag, Description.get()))
        return nullptr;
    cmsUInt32Number Size = 0;
    if (!cmsSaveProfileToMem(Profile.get(), nullptr, &Size) || Size < 128) return nullptr;
    auto Bytes = std::make_shared<std::vector<std::uint8_t>>(Size);
    if (!cmsSaveProfileToMem(Profile.get(), Bytes->data(), &Size)) return nullptr;
    // The same chunks make the same bytes: no date of making (header bytes 24 to 35).
    std::fill_n(Bytes->begin() + 24, 12, std::uint8_t(0));
    return Bytes;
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

// One row of 8-bit samples as libpng gives them (16-bit ones already rounded, a tRNS colour
// already made an opacity) into the bitmap's row: grey, grey and opacity, colour, colour and
// opacity by their Channels.
void ConvertRow(int Channels, int Width, const png_byte* S, std::uint8_t* D) {
    switch (Channels) {
    case 1:
        std::copy_n(S, Width, D);
        break;
    case 2:
        for (int X = 0; X < Width; ++X)
            D[X] = ChannelOverWhite(S[2 * X], S[2 * X + 1]);
        break;
    case 3:
        for (int X = 0; X < Width; ++X, S += 3, D += 3) {
            D[0] = S[2];
            D[1] = S[1];
            D[2] = S[0];
        }
        break;
    default:
        for (int X = 0; X < Width; ++X, S += 4, D += 3) {
            D[0] = ChannelOverWhite(S[2], S[3]);
            D[1] = ChannelOverWhite(S[1], S[3]);
            D[2] = ChannelOverWhite(S[0], S[3]);
        }
        break;
    }
}

// Decodes into Rows (the bitmap's rows). Rows libpng gives in another layout go through
// Spare, one row; of an interlaced picture the even rows are held in Even while the first six
// passes fill them in (the seventh sends the odd rows whole), so no copy of the whole picture
// is made beside the bitmap.
bool ReadPixelStage(TPngJob& Job, const THeader& H, int Passes, int Channels,
                    std::uint8_t* const* Rows, png_bytep Even, std::size_t RowBytes,
                    png_bytep Spare) {
    const int Width = int(H.Width);
    const png_uint_32 Last = H.Height - 1;
    auto Held = [&](png_uint_32 Y) { return Y % 2 == 0 ? Even + Y / 2 * RowBytes : Spare; };
    if (const int Jumped = setjmp(Job.Jump)) {
        if (Jumped != RowsDone) return false;
        // Stopped within the last row's call, after its row was delivered.
        if (!H.Direct) ConvertRow(Channels, Width, Passes > 1 ? Held(Last) : Spare, Rows[Last]);
        return true;
    }
    if (H.Direct) {
        for (int Pass = 0; Pass < Passes; ++Pass)
            for (png_uint_32 Y = 0; Y < H.Height; ++Y)
                ReadRow(Job, const_cast<png_bytep>(Rows[Y]));
    } else if (Passes > 1) {
        for (int Pass = 0; Pass + 1 < Passes; ++Pass)
            for (png_uint_32 Y = 0; Y < H.Height; ++Y)
                ReadRow(Job, Held(Y));
        for (png_uint_32 Y = 0; Y < H.Height; ++Y) {
            ReadRow(Job, Spare); // an even row is not in the last pass
            ConvertRow(Channels, Width, Held(Y), Rows[Y]);
        }
    } else {
        for (png_uint_32 Y = 0; Y < H.Height; ++Y) {
            ReadRow(Job, Spare);
            ConvertRow(Channels, Width, Spare, Rows[Y]);
        }
    }
    return true;
}

[[noreturn]] void Invalid(const TPngFault& Message, const std::string& What) {
    throw EInvalidGraphic(Message(What));
}

TPngFault FileFault(const std::string& Name) {
    return
        [Name](const std::string& What) { return "PNG file \"" + Name + "\" is invalid: " + What; };
}

std::uint32_t BigEndian32(const std::uint8_t* P) {
    return std::uint32_t(P[0]) << 24 | std::uint32_t(P[1]) << 16 | std::uint32_t(P[2]) << 8 | P[3];
}

// Once the rows are read: the chunks after them are followed by their lengths through IEND and
// every critical chunk's CRC checked, so that a file cut after its last row, or with a bad CRC
// there, is damaged as a file cut anywhere else. libpng's png_read_end would do this too, but
// it inflates whatever compressed data follows the last row, at the cost of its whole length:
// here what follows the rows costs no more than reading its bytes.
void CheckChunksAfterRows(const TPngJob& Job, const TPngFault& Message) {
    std::size_t At = 8;
    for (;;) {
        if (Job.Size - At < 12) Invalid(Message, "the file ends before the picture does");
        const std::uint32_t Length = BigEndian32(Job.Data + At);
        if (Length > 0x7FFFFFFFu || Job.Size - At - 12 < Length)
            Invalid(Message, "the file ends before the picture does");
        const std::uint8_t* Type = Job.Data + At + 4;
        const std::string Name(reinterpret_cast<const char*>(Type), 4);
        if ((Type[0] & 0x20) == 0 &&
            crc32(crc32(0, nullptr, 0), Type, 4 + Length) != BigEndian32(Type + 4 + Length))
            Invalid(Message, Name + ": CRC error");
        if (Name == "IEND") return;
        At += 12 + std::size_t(Length);
    }
}

// The lengths of the chunks before the first IDAT, the ones libpng reads whole with the
// headers, within the file. The image data itself is streamed, never held whole: a file cut
// in it still has whole headers (and is refused when its rows are read).
void CheckChunkLengths(const TPngJob& Job, const TPngFault& Message) {
    for (std::size_t At = 8; At + 8 <= Job.Size;) {
        if (std::memcmp(Job.Data + At + 4, "IDAT", 4) == 0) return;
        const std::uint32_t Length = BigEndian32(Job.Data + At);
        if (Length > 0x7FFFFFFFu || Job.Size - At - 8 < std::size_t(Length) + 4)
            Invalid(Message, "the file ends before the picture does");
        At += 12 + std::size_t(Length);
    }
}

// Opens the job and reads the headers, checked as a decode checks them; Subject names the
// picture in the size limit's message.
THeader ReadHeaders(TPngJob& Job, const std::string& Subject, const TPngFault& Message) {
    if (Job.Size == 0) Invalid(Message, "the file is empty");
    Job.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &Job, PngError, PngWarning);
    if (Job.Png == nullptr) throw EOutOfMemory("Out of memory reading " + Subject);
    Job.Info = png_create_info_struct(Job.Png);
    if (Job.Info == nullptr) throw EOutOfMemory("Out of memory reading " + Subject);
    png_set_read_fn(Job.Png, &Job, PngRead);
    // The picture limit is checked below; libpng's own is only a second guard.
    png_set_user_limits(Job.Png, 0x7FFFFFFF, 0x7FFFFFFF);
    // libpng takes (and clears) the memory a chunk's length asks for before it reads the
    // chunk: a length the file does not hold is refused first.
    CheckChunkLengths(Job, Message);
    THeader H;
    if (!ReadHeaderStage(Job, H)) Invalid(Message, Job.Message);
    if (H.ColourType == PNG_COLOR_TYPE_PALETTE && H.Colours.empty())
        Invalid(Message, "a palette picture without a palette");
    CheckPictureSize(H.Width, H.Height, Subject);
    // Deflate makes at most 1032 bytes of one: a file too short for its picture even at that
    // rate is refused before the picture is allocated.
    const unsigned long long PixelBytes =
        (std::uint64_t(H.Width) * png_get_channels(Job.Png, Job.Info) * unsigned(H.Depth) + 7) / 8 *
        H.Height;
    if (std::uint64_t(Job.Size) * 1032 < PixelBytes)
        Invalid(Message, "its " + std::to_string(Job.Size) + " bytes cannot hold a picture of " +
                             std::to_string(H.Width) + " x " + std::to_string(H.Height) +
                             " pixels");
    ChooseFormat(H);
    return H;
}

// Count rows into Rows (every one into Rows[0] with Same).
bool ReadRowsStage(TPngJob& Job, png_bytep* Rows, png_uint_32 Count, bool Same) {
    if (const int Jumped = setjmp(Job.Jump)) return Jumped == RowsDone;
    for (png_uint_32 Y = 0; Y < Count; ++Y)
        ReadRow(Job, Rows[Same ? 0 : Y]);
    return true;
}

// The rows come from libpng as narrow as they are stored, 16-bit samples made 8 (an index or
// a grey level: 1, 2, 4 or 8 bits a pixel; grey and opacity: 2 bytes; colour: 3; colour and
// opacity: 4), and are widened to B, G, R, A here, only for the strips wanted: a strip above
// them costs its decoding alone.
// An interlaced picture (Adam7) sends its even rows in its first six passes and its odd rows,
// whole, in the seventh. So its even rows are held while the first six passes fill them in;
// the seventh is then read a strip at a time, each strip made of its odd rows and the held
// even ones. libpng, which deinterlaces, is asked for every row in every pass and returns at
// once for rows outside the pass. A picture that is not interlaced is read a strip at a time.
void DecodeStrips(TPngJob& Job, const THeader& H, const TPngFault& Message, int StripRows,
                  const TPngStrip& Take, TRowSpan Wanted) {
    const bool Palette = H.ColourType == PNG_COLOR_TYPE_PALETTE;
    png_set_scale_16(Job.Png);
    if (!Palette && H.HasTrns) png_set_tRNS_to_alpha(Job.Png); // also widens grey to 8 bits
    const int Passes = png_set_interlace_handling(Job.Png);
    const bool Interlaced = Passes > 1;
    png_read_update_info(Job.Png, Job.Info);
    CountRows(Job, (unsigned long long)Passes * H.Height);
    const int Channels = png_get_channels(Job.Png, Job.Info);
    const int Bits = png_get_bit_depth(Job.Png, Job.Info); // of a sample, as libpng gives it
    const std::size_t RowBytes = png_get_rowbytes(Job.Png, Job.Info);
    const png_uint_32 Height = H.Height;
    std::vector<std::uint8_t> Even(Interlaced ? RowBytes * ((Height + 1) / 2) : 0);
    // The strip's rows read now: the odd ones of an interlaced picture, all of another.
    std::vector<std::uint8_t> Sent(RowBytes * std::size_t(StripRows));
    // Where libpng may write a row outside its pass (it does not), and so never a row kept.
    std::vector<std::uint8_t> Spare(RowBytes);
    auto EvenRow = [&](png_uint_32 Y) { return Even.data() + std::size_t(Y / 2) * RowBytes; };
    std::vector<png_bytep> Rows(Interlaced ? Height : png_uint_32(StripRows));
    if (Interlaced) {
        for (png_uint_32 Y = 0; Y < Height; ++Y)
            Rows[Y] = Y % 2 == 0 ? EvenRow(Y) : Spare.data();
        for (int Pass = 0; Pass + 1 < Passes; ++Pass)
            if (!ReadRowsStage(Job, Rows.data(), Height, false)) Invalid(Message, Job.Message);
    }
    // Palette entries (with their opacity) and grey levels as B, G, R, A.
    std::array<std::uint32_t, 256> Lookup{};
    if (Palette) {
        for (std::size_t I = 0; I < H.Colours.size() && I < 256; ++I) {
            const png_color& C = H.Colours[I];
            const unsigned A = I < H.Alphas.size() ? H.Alphas[I] : 255;
            Lookup[I] = std::uint32_t(A) << 24 | std::uint32_t(C.red) << 16 |
                        std::uint32_t(C.green) << 8 | C.blue;
        }
        for (std::size_t I = H.Colours.size(); I < 256; ++I)
            Lookup[I] = 0xFF000000u; // an index past the palette's end reads as black
    } else {
        const int Levels = Channels == 1 && H.Depth < 8 ? 1 << H.Depth : 256;
        for (int I = 0; I < Levels; ++I) {
            const std::uint32_t V = std::uint32_t(I * 255 / (Levels - 1));
            Lookup[std::size_t(I)] = 0xFF000000u | V << 16 | V << 8 | V;
        }
    }
    const int Width = int(H.Width);
    auto Widen = [&](const png_byte* S, std::uint32_t* D) {
        if (Bits < 8) { // indices or grey levels packed in bytes, the first in the high bits
            const unsigned Mask = (1u << Bits) - 1;
            for (int X = 0; X < Width; ++X) {
                const int Bit = X * Bits;
                D[X] = Lookup[unsigned(S[Bit >> 3]) >> (8 - Bits - (Bit & 7)) & Mask];
            }
            return;
        }
        // One loop for each layout, so that the compiler can vectorise it.
        switch (Channels) {
        case 1:
            for (int X = 0; X < Width; ++X)
                D[X] = Lookup[S[X]];
            return;
        case 2:
            for (int X = 0; X < Width; ++X)
                D[X] = (Lookup[S[2 * X]] & 0xFFFFFFu) | std::uint32_t(S[2 * X + 1]) << 24;
            return;
        case 3:
            for (int X = 0; X < Width; ++X)
                D[X] = 0xFF000000u | std::uint32_t(S[3 * X]) << 16 |
                       std::uint32_t(S[3 * X + 1]) << 8 | S[3 * X + 2];
            return;
        default:
            for (int X = 0; X < Width; ++X) // R, G, B, A to B, G, R, A: bytes 0 and 2 swapped
                D[X] = std::uint32_t(S[4 * X + 3]) << 24 | std::uint32_t(S[4 * X]) << 16 |
                       std::uint32_t(S[4 * X + 1]) << 8 | S[4 * X + 2];
        }
    };
    TBitmap Strip;
    for (png_uint_32 Top = 0; Top < Height && int(Top) < Wanted.End;
         Top += png_uint_32(StripRows)) {
        const png_uint_32 Count = std::min(png_uint_32(StripRows), Height - Top);
        auto Fresh = [&](png_uint_32 Y) { return !Interlaced || (Top + Y) % 2 == 1; };
        for (png_uint_32 Y = 0; Y < Count; ++Y)
            Rows[Y] = Fresh(Y) ? Sent.data() + Y * RowBytes : Spare.data();
        if (!ReadRowsStage(Job, Rows.data(), Count, false)) Invalid(Message, Job.Message);
        if (Top + Count == Height) CheckChunksAfterRows(Job, Message);
        if (!Wanted.Holds(int(Top), int(Count))) continue;
        if (Strip.Height() != int(Count))
            Strip = TBitmap(Width, int(Count), pf32bit, TUninitialized{});
        for (png_uint_32 Y = 0; Y < Count; ++Y)
            Widen(Fresh(Y) ? Sent.data() + Y * RowBytes : EvenRow(Top + Y),
                  reinterpret_cast<std::uint32_t*>(Strip.ScanLine(int(Y))));
        Take(int(Top), Strip);
    }
}

} // namespace

TQtImageInfo ReadPngInfo(std::span<const std::uint8_t> Data, const std::string& Name) {
    TPngJob Job(Data);
    const THeader H = ReadHeaders(Job, "PNG file \"" + Name + "\"", FileFault(Name));
    return {"png", int(H.Width), int(H.Height), BitsPerPixel(H.Format)};
}

std::shared_ptr<const std::vector<std::uint8_t>> PngChunkProfile(std::span<const std::uint8_t> Data) {
    try {
        TPngJob Job(Data);
        return ChunkProfile(ReadHeaders(Job, "PNG file", FileFault("")));
    } catch (const Exception&) { // damaged or too large: no profile to name
        return nullptr;
    }
}

void DecodePngStrips(std::span<const std::uint8_t> Data, const std::string& Subject,
                     const TPngFault& Message, int StripRows, const TPngStrip& Take,
                     TRowSpan Wanted) {
    TPngJob Job(Data);
    const THeader H = ReadHeaders(Job, Subject, Message);
    if (!Take) {
        // Only checked: every row decoded as stored into one row, every pass of an interlaced
        // picture, then the chunks through IEND.
        const png_uint_32 Rows = H.Height * png_uint_32(png_set_interlace_handling(Job.Png));
        png_read_update_info(Job.Png, Job.Info);
        CountRows(Job, Rows);
        std::vector<std::uint8_t> Row(png_get_rowbytes(Job.Png, Job.Info));
        png_bytep Into = Row.data();
        if (!ReadRowsStage(Job, &Into, Rows, true)) Invalid(Message, Job.Message);
        CheckChunksAfterRows(Job, Message);
        return;
    }
    DecodeStrips(Job, H, Message, StripRows, Take, Wanted);
}

TBitmap DecodePng(std::span<const std::uint8_t> Data, const std::string& Name) {
    TPngJob Job(Data);
    const THeader H = ReadHeaders(Job, "PNG file \"" + Name + "\"", FileFault(Name));
    // Palette and grey rows of fewer than 8 bits (but 1) one index a byte; colour, when the
    // rows are the bitmap's, as B, G, R. Other rows come 8 bits a sample, a tRNS colour or
    // grey level as an opacity, and are laid on white row by row.
    if (H.Depth < 8 && H.Format == pf8bit) png_set_packing(Job.Png);
    if (H.Direct && H.ColourType == PNG_COLOR_TYPE_RGB) png_set_bgr(Job.Png);
    if (!H.Direct) {
        png_set_scale_16(Job.Png);
        if (H.HasTrns) png_set_tRNS_to_alpha(Job.Png);
    }
    const int Passes = png_set_interlace_handling(Job.Png);
    png_read_update_info(Job.Png, Job.Info);
    CountRows(Job, (unsigned long long)Passes * H.Height);
    const std::size_t RowBytes = png_get_rowbytes(Job.Png, Job.Info);
    const int Channels = png_get_channels(Job.Png, Job.Info);

    TBitmap B(int(H.Width), int(H.Height), H.Format, TUninitialized{});
    if (H.Format != pf24bit) B.SetPalette(PaletteOf(H));
    std::vector<std::uint8_t*> Rows = B.ScanLines();
    std::vector<std::uint8_t> Even, Spare;
    if (!H.Direct) {
        Spare.resize(RowBytes);
        if (Passes > 1) Even.resize(RowBytes * ((std::size_t(H.Height) + 1) / 2));
    }
    if (!ReadPixelStage(Job, H, Passes, Channels, Rows.data(), Even.data(), RowBytes,
                        Spare.data()))
        Invalid(FileFault(Name), Job.Message);
    CheckChunksAfterRows(Job, FileFault(Name));
    if (H.ColourType == PNG_COLOR_TYPE_PALETTE) CoverPaletteIndices(B);
    TPictureMeta Meta;
    Meta.XPerInch = H.XPerInch;
    Meta.YPerInch = H.YPerInch;
    Meta.Icc = ChunkProfile(H);
    B.SetMeta(std::move(Meta));
    return B;
}

} // namespace mirel
