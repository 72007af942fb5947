// JPEG decoding and encoding through the libjpeg API (libjpeg-turbo).
//
// Decoding:
// 1. Header: libjpeg reads the markers up to the first scan. The colour space picks the
//    bitmap (greyscale: pf8bit with a grey palette; anything else: pf24bit). Before anything
//    large is allocated: the size against the picture limit (EOutOfMemory), the coefficient
//    memory a multi-scan file makes libjpeg hold against MaxCoefficientBytes, and the bytes
//    of data left against the fewest that can cover a picture of that size. libjpeg keeps the
//    APP1 segments it passes; libexif reads the orientation tag of the first one that is
//    EXIF, from the primary picture's directory (IFD0).
// 2. Pixels: libjpeg writes straight into the bitmap's rows in blue, green, red order.
//    CMYK and YCCK rows go through one row buffer and become RGB by R = C * K / 255 (and
//    likewise G from M, B from Y), rounded to nearest, on Adobe's inverted values; files
//    without Adobe's marker hold plain values and are inverted first.
// 3. libjpeg reads on to the end-of-image marker. A warning that means picture data is
//    missing or damaged stops the decoding and refuses the file (see JpegImage.h).
// 4. An EXIF orientation of 2 to 8 turns or mirrors the decoded bitmap into a new one.
//
// Errors: libjpeg reports them through callbacks that must not return. A C++ exception
// thrown through libjpeg's C frames is undefined behaviour, so the callbacks longjmp back to
// the small function that called into libjpeg; those functions hold no C++ objects whose
// destructors a longjmp could skip, and their callers turn the failure into an exception.
#include "platform/formats/JpegImage.h"

#include "platform/base/Exceptions.h"
#include "platform/base/FileIO.h"
#include "platform/formats/JpegTransform.h"
#include "platform/formats/PictureMetaFile.h"
#include "platform/raster/Canvas.h"
#include "platform/raster/Orientation.h"
#include "platform/raster/PixelConvert.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include <jpeglib.h>
// jerror.h's list of messages depends on the version that jpeglib.h defines.
#include <jerror.h>

#include <libexif/exif-data.h>

namespace mirel {
namespace {

// libjpeg holds every coefficient of a progressive (or otherwise multi-scan) file until the
// last scan: 128 bytes per 8 x 8 block and component. This allows the largest colour picture
// within MaxPicturePixels at 4:2:0 sampling; beyond it the file is refused with a clear
// message instead of libjpeg's own about backing store.
constexpr unsigned long long MaxCoefficientBytes = 1ULL << 30;
// Real progressive files have around ten scans; thousands of tiny scans over a large picture
// would keep the decoder busy for minutes.
constexpr int MaxScans = 500;
// Huffman codes spend at least one bit on the DC coefficient of every block a scan covers,
// and a picture needs at least one scan, so data shorter than a bit for each block of the
// smallest component cannot cover the picture. Arithmetic coding has no such floor: a flat
// picture of any size codes into a few bytes and cannot be told from a file whose data is
// missing. Pictures of that coding larger than ArithmeticFreePixels (48 MB as RGB) need a
// byte of data for every ArithmeticPixelsPerByte pixels, hundreds of times less than any
// real picture holds.
constexpr unsigned long long ArithmeticFreePixels = 1ULL << 24;
constexpr unsigned long long ArithmeticPixelsPerByte = 4096;
// The first read of a file whose headers alone are wanted; it grows fourfold while the
// headers go on past it (large EXIF or ICC segments).
constexpr std::size_t FirstHeaderRead = std::size_t(64) << 10;

struct TJpegErrors {
    jpeg_error_mgr Pub; // first, so that libjpeg's pointer to it is a pointer to this
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

TJpegErrors& ErrorsOf(j_common_ptr Info) {
    return *reinterpret_cast<TJpegErrors*>(Info->err);
}

[[noreturn]] void Fail(j_common_ptr Info) {
    TJpegErrors& E = ErrorsOf(Info);
    (*E.Pub.format_message)(Info, E.Message);
    std::longjmp(E.Jump, 1);
}

void ErrorExit(j_common_ptr Info) {
    Fail(Info);
}

// Warnings that mean part of the picture would be made up (grey fill after a premature
// end, garbage after a bad code) refuse the file; the rest are harmless.
bool MeansDamage(int Code) {
    switch (Code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
        return true;
    default:
        return false;
    }
}

void EmitMessage(j_common_ptr Info, int Level) {
    if (Level < 0 && MeansDamage(Info->err->msg_code)) Fail(Info);
}

void ProgressMonitor(j_common_ptr Info) {
    if (!Info->is_decompressor) return;
    if (reinterpret_cast<j_decompress_ptr>(Info)->input_scan_number > MaxScans) {
        TJpegErrors& E = ErrorsOf(Info);
        std::snprintf(E.Message, sizeof E.Message, "more than %d scans", MaxScans);
        std::longjmp(E.Jump, 1);
    }
}

void InitErrors(TJpegErrors& E) {
    jpeg_std_error(&E.Pub);
    E.Pub.error_exit = ErrorExit;
    E.Pub.emit_message = EmitMessage;
    E.Message[0] = '\0';
}

inline std::uint8_t MulDiv255(unsigned A, unsigned B) {
    unsigned T = A * B + 128;
    return std::uint8_t((T + (T >> 8)) >> 8);
}

void CmykToBgr(const std::uint8_t* Cmyk, std::uint8_t* Bgr, unsigned Width, bool Inverted) {
    const unsigned Flip = Inverted ? 0 : 255;
    for (unsigned X = 0; X < Width; ++X, Cmyk += 4, Bgr += 3) {
        unsigned K = Cmyk[3] ^ Flip;
        Bgr[0] = MulDiv255(Cmyk[2] ^ Flip, K);
        Bgr[1] = MulDiv255(Cmyk[1] ^ Flip, K);
        Bgr[2] = MulDiv255(Cmyk[0] ^ Flip, K);
    }
}

// --- decoding ---

struct TDecoder {
    jpeg_decompress_struct Info{};
    TJpegErrors Errors{};
    jpeg_progress_mgr Progress{};

    TDecoder() {
        InitErrors(Errors);
        Info.err = &Errors.Pub;
    }
    ~TDecoder() { jpeg_destroy_decompress(&Info); }
    TDecoder(const TDecoder&) = delete;
    TDecoder& operator=(const TDecoder&) = delete;
};

J_COLOR_SPACE OutputSpaceFor(J_COLOR_SPACE Stored) {
    switch (Stored) {
    case JCS_GRAYSCALE:
        return JCS_GRAYSCALE;
    case JCS_YCbCr:
    case JCS_RGB:
        return JCS_EXT_BGR;
    case JCS_CMYK:
    case JCS_YCCK:
        return JCS_CMYK;
    default:
        return JCS_UNKNOWN;
    }
}

// Stage 1. False with the reason in D.Errors.Message when libjpeg fails.
bool ReadHeader(TDecoder& D, const std::uint8_t* Data, std::size_t Size) {
    if (setjmp(D.Errors.Jump)) return false;
    jpeg_create_decompress(&D.Info);
    D.Info.mem->max_memory_to_use = long(MaxCoefficientBytes + (64 << 20));
    D.Progress.progress_monitor = ProgressMonitor;
    D.Info.progress = &D.Progress;
    jpeg_mem_src(&D.Info, Data, static_cast<unsigned long>(Size));
    jpeg_save_markers(&D.Info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&D.Info, TRUE);
    D.Info.out_color_space = OutputSpaceFor(D.Info.jpeg_color_space);
    if (D.Info.out_color_space != JCS_UNKNOWN) jpeg_calc_output_dimensions(&D.Info);
    return true;
}

// The orientation tag of IFD0 in the first EXIF segment; 1 when there is none or it is not a
// value from 1 to 8.
int ExifOrientation(const jpeg_decompress_struct& Info) {
    static constexpr unsigned char Signature[] = {'E', 'x', 'i', 'f', 0, 0};
    for (jpeg_saved_marker_ptr M = Info.marker_list; M != nullptr; M = M->next) {
        if (M->marker != JPEG_APP0 + 1 || M->data_length < sizeof Signature ||
            std::memcmp(M->data, Signature, sizeof Signature) != 0)
            continue;
        ExifData* Exif = exif_data_new();
        if (Exif == nullptr) return 1;
        // Read as stored: libexif's repairs would add the tags a camera must write.
        exif_data_unset_option(Exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
        exif_data_load_data(Exif, M->data, M->data_length);
        int Value = 1;
        const ExifEntry* E = exif_content_get_entry(Exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
        if (E != nullptr && E->format == EXIF_FORMAT_SHORT && E->components >= 1 && E->size >= 2)
            Value = exif_get_short(E->data, exif_data_get_byte_order(Exif));
        exif_data_unref(Exif);
        return Value >= 1 && Value <= 8 ? Value : 1;
    }
    return 1;
}

// Stage 2 and 3: Rows are the bitmap's rows; CmykRow, when not null, a buffer of four bytes
// per pixel through which CMYK rows pass.
bool ReadPixels(TDecoder& D, JSAMPROW* Rows, std::uint8_t* CmykRow) {
    if (setjmp(D.Errors.Jump)) return false;
    jpeg_start_decompress(&D.Info);
    const JDIMENSION Height = D.Info.output_height;
    while (D.Info.output_scanline < Height) {
        const JDIMENSION Y = D.Info.output_scanline;
        JDIMENSION Read;
        if (CmykRow != nullptr) {
            JSAMPROW Row = CmykRow;
            Read = jpeg_read_scanlines(&D.Info, &Row, 1);
            if (Read == 1)
                CmykToBgr(CmykRow, Rows[Y], D.Info.output_width, D.Info.saw_Adobe_marker);
        } else {
            Read = jpeg_read_scanlines(&D.Info, Rows + Y, Height - Y);
        }
        if (Read == 0) {
            std::snprintf(D.Errors.Message, sizeof D.Errors.Message, "no rows after row %u",
                          unsigned(Y));
            return false;
        }
    }
    jpeg_finish_decompress(&D.Info);
    return true;
}

unsigned long long CoefficientBytes(const jpeg_decompress_struct& Info) {
    unsigned long long Total = 0;
    for (int C = 0; C < Info.num_components; ++C) {
        const jpeg_component_info& Comp = Info.comp_info[C];
        auto RoundUp = [](unsigned long long V, int M) { return (V + M - 1) / M * M; };
        Total += RoundUp(Comp.width_in_blocks, Comp.h_samp_factor) *
                 RoundUp(Comp.height_in_blocks, Comp.v_samp_factor) * sizeof(JBLOCK);
    }
    return Total;
}

// The fewest bytes of data after the headers that can cover the picture.
unsigned long long LeastDataBytes(const jpeg_decompress_struct& Info) {
    if (Info.arith_code) {
        const unsigned long long Pixels = (unsigned long long)Info.image_width * Info.image_height;
        return Pixels > ArithmeticFreePixels ? Pixels / ArithmeticPixelsPerByte : 0;
    }
    unsigned long long Blocks = ~0ULL;
    for (int C = 0; C < Info.num_components; ++C)
        Blocks = std::min(Blocks, (unsigned long long)Info.comp_info[C].width_in_blocks *
                                      Info.comp_info[C].height_in_blocks);
    return Blocks / 8;
}

HPALETTE GreyPalette() {
    std::vector<TPaletteEntry> E(256);
    for (int I = 0; I < 256; ++I)
        E[I] = {std::uint8_t(I), std::uint8_t(I), std::uint8_t(I), 0};
    return HPALETTE(std::move(E));
}

[[noreturn]] void Refuse(const std::string& Name, const std::string& Reason) {
    throw EInvalidGraphic("JPEG file \"" + Name + "\" is invalid: " + Reason);
}

// Stage 1's checks, for decoding and for the headers alone: everything the headers show to
// be refused is refused before anything large is allocated. DataBytes: the bytes of the file
// after the headers.
TJpegInfo CheckHeader(const jpeg_decompress_struct& Info, unsigned long long DataBytes,
                      const std::string& Name) {
    if (Info.out_color_space == JCS_UNKNOWN)
        Refuse(Name, "unsupported colour space with " + std::to_string(Info.num_components) +
                         " components");
    if (Info.output_width == 0 || Info.output_height == 0)
        Refuse(Name, "the picture has no pixels");
    const std::string Size =
        std::to_string(Info.output_width) + " x " + std::to_string(Info.output_height);
    try {
        CheckPictureSize(Info.output_width, Info.output_height);
    } catch (const EOutOfMemory&) {
        throw EOutOfMemory("JPEG file \"" + Name + "\" is too large: " + Size +
                           " pixels is more than the limit of " + std::to_string(MaxPicturePixels));
    }
    const bool MultiScan = Info.progressive_mode || Info.comps_in_scan < Info.num_components;
    if (MultiScan && CoefficientBytes(Info) > MaxCoefficientBytes)
        Refuse(Name, "a picture of " + Size +
                         " pixels in several scans needs more memory to decode than is allowed");
    const unsigned long long Least = LeastDataBytes(Info);
    if (DataBytes < Least)
        Refuse(Name, "Premature end of JPEG file: " + std::to_string(DataBytes) +
                         " bytes of data cannot cover " + Size + " pixels (" +
                         (Info.arith_code ? "arithmetic" : "Huffman") + " coding needs at least " +
                         std::to_string(Least) + ")");
    const int Orientation = ExifOrientation(Info);
    const bool Quarter = Orientation >= int(TOrientation::Transpose);
    return {int(Quarter ? Info.output_height : Info.output_width),
            int(Quarter ? Info.output_width : Info.output_height),
            Info.out_color_space == JCS_GRAYSCALE, Orientation};
}

// --- encoding ---

// libjpeg's output goes into a vector that doubles when full.
struct TVectorDestination {
    jpeg_destination_mgr Pub; // first, as with TJpegErrors
    std::vector<std::uint8_t>* Out;
};

TVectorDestination& DestinationOf(j_compress_ptr Info) {
    return *reinterpret_cast<TVectorDestination*>(Info->dest);
}

// Grows the vector to Size bytes; on failure reports to libjpeg, outside the handler, so
// that its longjmp leaves no exception half-handled.
void GrowOutput(j_compress_ptr Info, std::size_t Size) {
    TVectorDestination& Dest = DestinationOf(Info);
    bool Failed = false;
    try {
        Dest.Out->resize(Size);
    } catch (const std::bad_alloc&) {
        Failed = true;
    } catch (const std::length_error&) {
        Failed = true;
    }
    if (Failed) ERREXIT1(Info, JERR_OUT_OF_MEMORY, 0);
}

void InitDestination(j_compress_ptr Info) {
    TVectorDestination& Dest = DestinationOf(Info);
    GrowOutput(Info, std::size_t(64) << 10);
    Dest.Pub.next_output_byte = Dest.Out->data();
    Dest.Pub.free_in_buffer = Dest.Out->size();
}

boolean EmptyOutputBuffer(j_compress_ptr Info) {
    TVectorDestination& Dest = DestinationOf(Info);
    const std::size_t Used = Dest.Out->size();
    GrowOutput(Info, Used * 2);
    Dest.Pub.next_output_byte = Dest.Out->data() + Used;
    Dest.Pub.free_in_buffer = Dest.Out->size() - Used;
    return TRUE;
}

void TermDestination(j_compress_ptr Info) {
    TVectorDestination& Dest = DestinationOf(Info);
    Dest.Out->resize(Dest.Out->size() - Dest.Pub.free_in_buffer);
}

struct TEncoder {
    jpeg_compress_struct Info{};
    TJpegErrors Errors{};
    TVectorDestination Dest{};

    TEncoder() {
        InitErrors(Errors);
        Info.err = &Errors.Pub;
    }
    ~TEncoder() { jpeg_destroy_compress(&Info); }
    TEncoder(const TEncoder&) = delete;
    TEncoder& operator=(const TEncoder&) = delete;
};

// Where the rows libjpeg compresses come from: the bitmap's own rows when libjpeg can take
// them as they are (24 and 32 bits), else rows unpacked to 32 bits, or to grey bytes for
// palette bitmaps whose colours are all grey.
struct TRowSource {
    enum TKind { Direct, Wide, Grey };
    const TBitmap* Bitmap = nullptr;
    TKind Kind = Direct;
    std::span<const TPaletteEntry> Palette;
    TPackedPixel* WideRow = nullptr;
    std::uint8_t* GreyRow = nullptr;

    JSAMPROW Row(int Y) const {
        const std::uint8_t* Pixels = Bitmap->ScanLine(Y);
        if (Kind == Direct) return const_cast<JSAMPROW>(Pixels); // libjpeg only reads input
        const int Width = Bitmap->Width();
        UnpackRow(Pixels, Bitmap->PixelFormat(), Palette, Width, WideRow);
        if (Kind == Wide) return reinterpret_cast<JSAMPROW>(WideRow);
        for (int X = 0; X < Width; ++X)
            GreyRow[X] = BlueOf(WideRow[X]);
        return GreyRow;
    }
};

bool Compress(TEncoder& E, std::vector<std::uint8_t>& Out, const TRowSource& Source,
              J_COLOR_SPACE Space, int Components, int Quality) {
    if (setjmp(E.Errors.Jump)) return false;
    jpeg_create_compress(&E.Info);
    E.Dest.Out = &Out;
    E.Dest.Pub.init_destination = InitDestination;
    E.Dest.Pub.empty_output_buffer = EmptyOutputBuffer;
    E.Dest.Pub.term_destination = TermDestination;
    E.Info.dest = &E.Dest.Pub;
    E.Info.image_width = JDIMENSION(Source.Bitmap->Width());
    E.Info.image_height = JDIMENSION(Source.Bitmap->Height());
    E.Info.input_components = Components;
    E.Info.in_color_space = Space;
    jpeg_set_defaults(&E.Info);
    jpeg_set_quality(&E.Info, Quality, TRUE);
    if (const TPictureMeta& Meta = Source.Bitmap->Meta(); Meta.HasResolution()) {
        E.Info.density_unit = 1;
        E.Info.X_density = UINT16(std::clamp(std::lround(Meta.XPerInch), 1L, 65535L));
        E.Info.Y_density = UINT16(std::clamp(std::lround(Meta.YPerInch), 1L, 65535L));
    }
    jpeg_start_compress(&E.Info, TRUE);
    while (E.Info.next_scanline < E.Info.image_height) {
        JSAMPROW Row = Source.Row(int(E.Info.next_scanline));
        jpeg_write_scanlines(&E.Info, &Row, 1);
    }
    jpeg_finish_compress(&E.Info);
    return true;
}

bool AllGrey(std::span<const TPaletteEntry> Palette) {
    for (const TPaletteEntry& E : Palette)
        if (E.peRed != E.peGreen || E.peGreen != E.peBlue) return false;
    return true;
}

} // namespace

TJpegInfo ReadJpegInfo(std::span<const std::uint8_t> Data, const std::string& Name) {
    TDecoder D;
    if (!ReadHeader(D, Data.data(), Data.size())) Refuse(Name, D.Errors.Message);
    return CheckHeader(D.Info, D.Info.src->bytes_in_buffer, Name);
}

TJpegInfo ReadJpegFileInfo(const std::string& FileName) {
    TInputFile File(FileName);
    CheckPictureFileSize(FileName, File.Size());
    std::vector<std::uint8_t> Head;
    std::size_t Want = FirstHeaderRead;
    for (;;) {
        const std::size_t Had = Head.size();
        Head.resize(std::size_t(std::min<std::uint64_t>(Want, File.Size())));
        Head.resize(Had + File.Read(Head.data() + Had, Head.size() - Had));
        TDecoder D;
        const bool Read = ReadHeader(D, Head.data(), Head.size());
        // Headers cut short by the end of what was read are read again from more.
        if (!Read && Head.size() < File.Size() && Head.size() > Had) {
            Want *= 4;
            continue;
        }
        if (!Read) Refuse(FileName, D.Errors.Message);
        const std::uint64_t Used = Head.size() - D.Info.src->bytes_in_buffer;
        return CheckHeader(D.Info, File.Size() - Used, FileName);
    }
}

TBitmap DecodeJpeg(std::span<const std::uint8_t> Data, const std::string& Name) {
    TDecoder D;
    if (!ReadHeader(D, Data.data(), Data.size())) Refuse(Name, D.Errors.Message);
    const jpeg_decompress_struct& Info = D.Info;
    const TJpegInfo Header = CheckHeader(Info, Info.src->bytes_in_buffer, Name);

    const int Width = int(Info.output_width);
    const int Height = int(Info.output_height);
    const bool Grey = Header.Grey;
    TBitmap Bitmap(Width, Height, Grey ? pf8bit : pf24bit, TUninitialized{});
    if (Grey) Bitmap.SetPalette(GreyPalette());
    std::vector<JSAMPROW> Rows = Bitmap.ScanLines();
    std::vector<std::uint8_t> CmykRow;
    if (Info.out_color_space == JCS_CMYK) CmykRow.resize(std::size_t(Width) * 4);

    if (!ReadPixels(D, Rows.data(), CmykRow.empty() ? nullptr : CmykRow.data()))
        Refuse(Name, D.Errors.Message);
    if (Header.Orientation != 1) Bitmap = Oriented(Bitmap, TOrientation(Header.Orientation));
    TPictureMeta Meta = ReadPictureMeta(Data);
    // The JFIF density, when it has a unit, is the resolution (EXIF's otherwise).
    if (Info.saw_JFIF_marker && (Info.density_unit == 1 || Info.density_unit == 2) &&
        Info.X_density > 0 && Info.Y_density > 0) {
        const double Scale = Info.density_unit == 2 ? 2.54 : 1;
        Meta.XPerInch = Info.X_density * Scale;
        Meta.YPerInch = Info.Y_density * Scale;
    }
    // The resolution is the stored picture's: across becomes down when it is turned upright.
    if (Header.Orientation >= int(TOrientation::Transpose)) std::swap(Meta.XPerInch, Meta.YPerInch);
    Bitmap.SetMeta(std::move(Meta));
    return Bitmap;
}

std::vector<std::uint8_t> EncodeJpeg(const TBitmap& Bitmap, int Quality) {
    if (Quality < 1 || Quality > 100)
        throw ERangeError("JPEG quality " + std::to_string(Quality) + " is not within 1..100");
    if (Bitmap.Empty()) throw EInvalidGraphic("Cannot encode an empty picture as JPEG");

    const TPixelFormat Format = Bitmap.PixelFormat();
    TRowSource Source;
    Source.Bitmap = &Bitmap;
    if (Bitmap.Palette()) Source.Palette = Bitmap.Palette().Entries();
    J_COLOR_SPACE Space;
    int Components;
    constexpr bool Little = std::endian::native == std::endian::little;
    if (Format == pf24bit) {
        Source.Kind = TRowSource::Direct;
        Space = JCS_EXT_BGR;
        Components = 3;
    } else if (Format == pf32bit && Little) {
        Source.Kind = TRowSource::Direct;
        Space = JCS_EXT_BGRX;
        Components = 4;
    } else {
        // Unpacked pixels are TPackedPixel words: 0x00RRGGBB.
        Source.Kind = IsPaletteFormat(Format) && AllGrey(Source.Palette) ? TRowSource::Grey
                                                                         : TRowSource::Wide;
        Space = Source.Kind == TRowSource::Grey ? JCS_GRAYSCALE
                : Little                        ? JCS_EXT_BGRX
                                                : JCS_EXT_XRGB;
        Components = Source.Kind == TRowSource::Grey ? 1 : 4;
    }
    std::vector<TPackedPixel> WideRow;
    std::vector<std::uint8_t> GreyRow;
    if (Source.Kind != TRowSource::Direct) {
        WideRow.resize(std::size_t(Bitmap.Width()));
        Source.WideRow = WideRow.data();
    }
    if (Source.Kind == TRowSource::Grey) {
        GreyRow.resize(std::size_t(Bitmap.Width()));
        Source.GreyRow = GreyRow.data();
    }

    std::vector<std::uint8_t> Out;
    TEncoder E;
    if (!Compress(E, Out, Source, Space, Components, Quality))
        throw EInvalidGraphic(std::string("Cannot encode the picture as JPEG: ") +
                              E.Errors.Message);
    return Out;
}

void TJPEGImage::SetWidth(int) {
    throw EInvalidGraphic("Cannot change the size of a JPEG image");
}

void TJPEGImage::SetHeight(int) {
    throw EInvalidGraphic("Cannot change the size of a JPEG image");
}

void TJPEGImage::SetCompressionQuality(int Value) {
    if (Value < 1 || Value > 100)
        throw ERangeError("JPEG quality " + std::to_string(Value) + " is not within 1..100");
    FCompressionQuality = Value;
}

void TJPEGImage::Assign(const TGraphic& Source) {
    if (&Source == this) return;
    if (Source.Kind() == TGraphicKind::Jpeg) {
        *this = static_cast<const TJPEGImage&>(Source);
        return;
    }
    // A bitmap is encoded as it is; anything else is drawn first.
    const TBitmap* Picture = Source.HeldBitmap();
    TBitmap Drawn;
    if (Picture == nullptr) {
        Drawn.Assign(Source);
        Picture = &Drawn;
    }
    if (Picture->Empty()) {
        FData.reset();
        FBitmap = TBitmap();
        return;
    }
    std::vector<std::uint8_t> Data = EncodeJpeg(*Picture, FCompressionQuality);
    WritePictureMeta(Data, Picture->Meta(), Picture->Width(), Picture->Height(),
                     "(encoded picture)");
    // What is shown is what a reader of the saved file will see, compression loss included.
    TBitmap Decoded = DecodeJpeg(Data, "(encoded picture)");
    Hold(std::move(Data), std::move(Decoded));
}

std::unique_ptr<TGraphic> TJPEGImage::Clone() const {
    return std::make_unique<TJPEGImage>(*this);
}

void TJPEGImage::Draw(TCanvas& Canvas, const TRect& Dest) const {
    if (!FBitmap.Empty()) Canvas.StretchDrawBitmap(Dest, FBitmap);
}

void TJPEGImage::LoadFromFile(const std::string& FileName) {
    std::vector<std::uint8_t> Data = ReadFileBytes(FileName);
    TBitmap Decoded = DecodeJpeg(Data, FileName);
    Hold(std::move(Data), std::move(Decoded));
}

void TJPEGImage::Hold(std::vector<std::uint8_t> Data, TBitmap Decoded) {
    const TOrientation Shown = TOrientation(ReadJpegInfo(Data, "(decoded picture)").Orientation);
    auto Bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(Data));
    Decoded.SetNote(std::make_shared<const TJpegBlocksNote>(Bytes, Shown));
    FData = std::move(Bytes);
    FBitmap = std::move(Decoded);
}

void TJPEGImage::SaveToFile(const std::string& FileName) const {
    if (!FData || FData->empty()) throw EInvalidGraphic("Cannot save an empty JPEG image");
    WriteFileAtomically(FileName, *FData);
}

} // namespace mirel
