#include "platform/formats/JxlFile.h"

#include "platform/base/Exceptions.h"
#include "platform/formats/PictureMetaFile.h"
#include "platform/raster/PixelConvert.h"

#include <jxl/decode.h>
#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace mirel {
namespace {

const std::string Kind = "JPEG XL";

// The most a colour profile, an Exif or an XMP box may take; larger ones are left behind.
constexpr std::size_t MaxJxlMetaBox = std::size_t(16) << 20;

std::string Subject(const std::string& Name) {
    return Kind + " file \"" + Name + "\"";
}

[[noreturn]] void Invalid(const std::string& Name, const std::string& What) {
    throw EInvalidGraphic(Subject(Name) + " is invalid: " + What);
}

// Counts what the decoder holds (each block carries its size in front of it) and refuses a
// request past the bound; the decoder then fails, and the load is refused as too large.
class TCountingMemory {
public:
    TCountingMemory() {
        FManager.opaque = this;
        FManager.alloc = Alloc;
        FManager.free = Free;
    }
    const JxlMemoryManager* Manager() const { return &FManager; }
    void SetBound(std::size_t Bound) { FBound = Bound; }
    bool Refused() const { return FRefused; }
    std::size_t Peak() const { return FPeak; }
    std::size_t Bound() const { return FBound; }

private:
    static constexpr std::size_t Header = 64; // keeps every block cache-line aligned as malloc's
    static void* Alloc(void* Opaque, size_t Size) {
        auto& M = *static_cast<TCountingMemory*>(Opaque);
        const std::size_t Held = M.FHeld.fetch_add(Size) + Size;
        if (Held > M.FBound.load()) {
            M.FHeld.fetch_sub(Size);
            M.FRefused = true;
            return nullptr;
        }
        std::size_t Peak = M.FPeak.load();
        while (Held > Peak && !M.FPeak.compare_exchange_weak(Peak, Held)) {
        }
        auto* P = static_cast<std::uint8_t*>(std::aligned_alloc(Header, Header + (Size + Header - 1) / Header * Header));
        if (P == nullptr) {
            M.FHeld.fetch_sub(Size);
            M.FRefused = true;
            return nullptr;
        }
        *reinterpret_cast<std::size_t*>(P) = Size;
        return P + Header;
    }
    static void Free(void* Opaque, void* Address) {
        if (Address == nullptr) return;
        auto& M = *static_cast<TCountingMemory*>(Opaque);
        auto* P = static_cast<std::uint8_t*>(Address) - Header;
        M.FHeld.fetch_sub(*reinterpret_cast<std::size_t*>(P));
        std::free(P);
    }

    JxlMemoryManager FManager{};
    std::atomic<std::size_t> FHeld{0};
    std::atomic<std::size_t> FPeak{0};
    std::atomic<std::size_t> FBound{64u << 20};
    std::atomic<bool> FRefused{false};
};

struct TDecoderFree {
    void operator()(JxlDecoder* D) const { JxlDecoderDestroy(D); }
};
struct TEncoderFree {
    void operator()(JxlEncoder* E) const { JxlEncoderDestroy(E); }
};
struct TRunnerFree {
    void operator()(void* R) const { JxlThreadParallelRunnerDestroy(R); }
};

struct TDecoded {
    int Width = 0;
    int Height = 0;
    bool Alpha = false;
    bool Premultiplied = false;
    std::vector<std::uint8_t> Pixels; // R, G, B (, A) rows, tightly packed
    std::vector<std::uint8_t> Icc;    // the pixels' profile, when it is not sRGB
};

bool IsSrgb(const JxlColorEncoding& C) {
    return C.white_point == JXL_WHITE_POINT_D65 && C.primaries == JXL_PRIMARIES_SRGB &&
           C.transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
}

// The profile of the pixels the decoder gives, at its colour encoding event. A picture stored
// in the colours it was made in (lossless, or a JPEG recompressed) comes in them, with the
// profile the file holds. One stored as XYB is converted by the decoder to the colour space it
// was made in when that is one it names (Display P3, say), and to sRGB when that is an ICC
// profile,
// which the decoder cannot convert to (it would choose linear sRGB, coarse in 8 bits). sRGB
// pixels are left untagged, as every untagged picture is taken for sRGB; so are grey ones,
// which the bitmap holds as colour.
bool ReadColourStage(JxlDecoder* D, const JxlBasicInfo& Info, std::vector<std::uint8_t>& Icc) {
    JxlColorEncoding Colour;
    if (!Info.uses_original_profile &&
        JxlDecoderGetColorAsEncodedProfile(D, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL,
                                           &Colour) != JXL_DEC_SUCCESS) {
        JxlColorEncodingSetToSRGB(&Colour, Info.num_color_channels == 1 ? JXL_TRUE : JXL_FALSE);
        if (JxlDecoderSetPreferredColorProfile(D, &Colour) != JXL_DEC_SUCCESS) return false;
    }
    if (Info.num_color_channels != 3) return true;
    if (JxlDecoderGetColorAsEncodedProfile(D, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &Colour) ==
            JXL_DEC_SUCCESS &&
        IsSrgb(Colour))
        return true;
    std::size_t Size = 0;
    if (JxlDecoderGetICCProfileSize(D, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &Size) !=
            JXL_DEC_SUCCESS ||
        Size == 0 || Size > MaxJxlMetaBox)
        return true; // no profile to give: the pixels are shown as stored
    Icc.resize(Size);
    if (JxlDecoderGetColorAsICCProfile(D, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, Icc.data(),
                                       Size) != JXL_DEC_SUCCESS)
        Icc.clear();
    return true;
}

// How far Decode goes: the basic information, the colour encoding, or the first frame.
enum class TJxlStage { Headers, Colour, Picture };

TDecoded Decode(std::span<const std::uint8_t> Data, const std::string& Name, TJxlStage Stage) {
    const bool HeadersOnly = Stage == TJxlStage::Headers;
    if (Data.empty()) Invalid(Name, "the file is empty");
    if (JxlSignatureCheck(Data.data(), Data.size()) == JXL_SIG_INVALID)
        Invalid(Name, "it is not a JPEG XL codestream or container");
    TCountingMemory Memory;
    const std::unique_ptr<JxlDecoder, TDecoderFree> D(JxlDecoderCreate(Memory.Manager()));
    if (!D) throw EOutOfMemory("Out of memory reading " + Subject(Name));
    std::unique_ptr<void, TRunnerFree> Runner;
    TDecoded Out;
    auto Fail = [&](const char* What) {
        if (Memory.Refused())
            throw EOutOfMemory(Subject(Name) + " is too large: " + std::to_string(Out.Width) +
                               " x " + std::to_string(Out.Height) +
                               " pixels take more than " + std::to_string(Memory.Bound() >> 20) +
                               " MB to decode");
        Invalid(Name, What);
    };
    if (JxlDecoderSubscribeEvents(D.get(), JXL_DEC_BASIC_INFO |
                                               (HeadersOnly ? 0 : JXL_DEC_COLOR_ENCODING) |
                                               (Stage == TJxlStage::Picture ? JXL_DEC_FULL_IMAGE
                                                                            : 0)) !=
        JXL_DEC_SUCCESS)
        Fail("the decoder cannot be set up");
    if (Stage == TJxlStage::Picture) {
        Runner.reset(JxlThreadParallelRunnerCreate(
            Memory.Manager(), JxlThreadParallelRunnerDefaultNumWorkerThreads()));
        if (!Runner || JxlDecoderSetParallelRunner(D.get(), JxlThreadParallelRunner,
                                                   Runner.get()) != JXL_DEC_SUCCESS)
            Fail("the decoder cannot be set up");
    }
    JxlDecoderSetInput(D.get(), Data.data(), Data.size());
    JxlDecoderCloseInput(D.get());
    JxlPixelFormat Format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    JxlBasicInfo Info;
    for (;;) {
        const JxlDecoderStatus S = JxlDecoderProcessInput(D.get());
        if (S == JXL_DEC_ERROR) Fail("the decoder found the data damaged");
        if (S == JXL_DEC_NEED_MORE_INPUT) Fail("the file ends unexpectedly");
        if (S == JXL_DEC_SUCCESS) Fail("the file holds no picture");
        if (S == JXL_DEC_BASIC_INFO) {
            if (JxlDecoderGetBasicInfo(D.get(), &Info) != JXL_DEC_SUCCESS)
                Fail("the basic information cannot be read");
            const bool Turned = Info.orientation >= JXL_ORIENT_TRANSPOSE;
            const long long W = Turned ? Info.ysize : Info.xsize;
            const long long H = Turned ? Info.xsize : Info.ysize;
            if (W <= 0 || H <= 0) Invalid(Name, "the file gives no picture size");
            CheckPictureSize(W, H, Subject(Name));
            Out.Width = int(W);
            Out.Height = int(H);
            Out.Alpha = Info.alpha_bits > 0;
            Out.Premultiplied = Out.Alpha && Info.alpha_premultiplied;
            if (HeadersOnly) return Out;
            Memory.SetBound(JxlMemoryBound(W * H * (1LL + Info.num_extra_channels)));
            Format.num_channels = Out.Alpha ? 4 : 3;
        } else if (S == JXL_DEC_COLOR_ENCODING) {
            if (!ReadColourStage(D.get(), Info, Out.Icc)) Fail("the decoder cannot be set up");
            if (Stage == TJxlStage::Colour) return Out;
        } else if (S == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            std::size_t Size = 0;
            if (JxlDecoderImageOutBufferSize(D.get(), &Format, &Size) != JXL_DEC_SUCCESS ||
                Size != std::size_t(Out.Width) * std::size_t(Out.Height) * Format.num_channels)
                Fail("the picture is not the size the file states");
            Out.Pixels.resize(Size);
            if (JxlDecoderSetImageOutBuffer(D.get(), &Format, Out.Pixels.data(), Size) !=
                JXL_DEC_SUCCESS)
                Fail("the decoder cannot be set up");
        } else if (S == JXL_DEC_FULL_IMAGE) {
            return Out;
        }
    }
}

// The Exif and XMP ("xml ") boxes of a JPEG XL container, each whole or not at all, at most
// MaxJxlMetaBox bytes (decompressed, for a box stored compressed). A bare codestream has none.
// What cannot be read is left behind: the picture opens without it.
struct TJxlBoxes {
    std::vector<std::uint8_t> Exif, Xmp;
};

TJxlBoxes ReadBoxes(std::span<const std::uint8_t> Data) {
    TJxlBoxes Boxes;
    if (JxlSignatureCheck(Data.data(), Data.size()) != JXL_SIG_CONTAINER) return Boxes;
    TCountingMemory Memory;
    const std::unique_ptr<JxlDecoder, TDecoderFree> D(JxlDecoderCreate(Memory.Manager()));
    if (!D || JxlDecoderSubscribeEvents(D.get(), JXL_DEC_BOX) != JXL_DEC_SUCCESS ||
        JxlDecoderSetDecompressBoxes(D.get(), JXL_TRUE) != JXL_DEC_SUCCESS)
        return Boxes;
    JxlDecoderSetInput(D.get(), Data.data(), Data.size());
    JxlDecoderCloseInput(D.get());
    std::vector<std::uint8_t>* Box = nullptr; // the box being read, sized to its buffer
    auto Finish = [&] {
        if (Box != nullptr) Box->resize(Box->size() - JxlDecoderReleaseBoxBuffer(D.get()));
        Box = nullptr;
    };
    for (;;) {
        const JxlDecoderStatus S = JxlDecoderProcessInput(D.get());
        if (S == JXL_DEC_BOX) {
            Finish();
            JxlBoxType Type;
            if (JxlDecoderGetBoxType(D.get(), Type, JXL_TRUE) != JXL_DEC_SUCCESS) break;
            if (std::memcmp(Type, "Exif", 4) == 0 && Boxes.Exif.empty())
                Box = &Boxes.Exif;
            else if (std::memcmp(Type, "xml ", 4) == 0 && Boxes.Xmp.empty())
                Box = &Boxes.Xmp;
            else
                continue;
            Box->resize(65536);
            if (JxlDecoderSetBoxBuffer(D.get(), Box->data(), Box->size()) != JXL_DEC_SUCCESS)
                break;
        } else if (S == JXL_DEC_BOX_NEED_MORE_OUTPUT && Box != nullptr &&
                   Box->size() < MaxJxlMetaBox) {
            const std::size_t Used = Box->size() - JxlDecoderReleaseBoxBuffer(D.get());
            Box->resize(std::min(Box->size() * 2, MaxJxlMetaBox));
            if (JxlDecoderSetBoxBuffer(D.get(), Box->data() + Used, Box->size() - Used) !=
                JXL_DEC_SUCCESS)
                break;
        } else {
            if (S == JXL_DEC_SUCCESS) Finish();
            break; // done, damaged, or a box past the bound
        }
    }
    // A box cut short by damage or the bound is not kept.
    if (Box != nullptr) {
        JxlDecoderReleaseBoxBuffer(D.get());
        Box->clear();
    }
    return Boxes;
}

} // namespace

std::size_t JxlMemoryBound(long long Pixels) {
    // A fixed allowance for the decoder's tables and groups, plus what a picture of that many
    // pixels needs at most: three planes of 32-bit floats for the picture, as many again for
    // upsampling and blending.
    return (std::size_t(256) << 20) + std::size_t(std::max(Pixels, 0LL)) * 24;
}

TQtImageInfo ReadJxlInfo(std::span<const std::uint8_t> Data, const std::string& Name) {
    const TDecoded D = Decode(Data, Name, TJxlStage::Headers);
    return {"jxl", D.Width, D.Height, 24};
}

TBitmap DecodeJxl(std::span<const std::uint8_t> Data, const std::string& Name) {
    const TDecoded D = Decode(Data, Name, TJxlStage::Picture);
    const int W = D.Width, H = D.Height;
    TBitmap B(W, H, pf24bit, TUninitialized{});
    const std::size_t Channels = D.Alpha ? 4 : 3;
    for (int Y = 0; Y < H; ++Y) {
        const std::uint8_t* S = D.Pixels.data() + std::size_t(Y) * std::size_t(W) * Channels;
        std::uint8_t* Row = B.ScanLine(Y);
        for (int X = 0; X < W; ++X, S += Channels, Row += 3) {
            if (!D.Alpha) {
                Row[0] = S[2];
                Row[1] = S[1];
                Row[2] = S[0];
            } else if (!D.Premultiplied) {
                for (int C = 0; C < 3; ++C)
                    Row[C] = ChannelOverWhite(S[2 - C], S[3]);
            } else {
                for (int C = 0; C < 3; ++C)
                    Row[C] = std::uint8_t(std::min(255, S[2 - C] + 255 - S[3]));
            }
        }
    }
    const TJxlBoxes Boxes = ReadBoxes(Data);
    TPictureMeta Meta = MetaFromParts(
        ExifOfItem(Boxes.Exif), D.Icc,
        std::string_view(reinterpret_cast<const char*>(Boxes.Xmp.data()), Boxes.Xmp.size()));
    if (!Meta.Empty()) B.SetMeta(std::move(Meta));
    return B;
}

std::vector<std::uint8_t> JxlPixelProfile(std::span<const std::uint8_t> Data) {
    try {
        return Decode(Data, "", TJxlStage::Colour).Icc;
    } catch (const Exception&) { // damaged or too large: no profile to name
        return {};
    }
}

float JxlQualityToDistance(int Quality) {
    // cjxl's curve: 100 is lossless, 90 is distance 1 (visually lossless), each step below
    // adds 0.09 down to 30 (distance 6.4); below 30 the distance grows faster (quadratic,
    // meeting the line at 30) up to 25 at quality 0.
    const double Q = std::clamp(Quality, 0, 100);
    if (Q >= 100) return 0.0f;
    if (Q >= 30) return float(0.1 + (100 - Q) * 0.09);
    return float(53.0 / 3000.0 * Q * Q - 23.0 / 20.0 * Q + 25.0);
}

std::vector<std::uint8_t> EncodeJxl(const TBitmap& Bitmap, const TLossyOptions& Options,
                                    const std::string& Name, const TPictureMeta& Meta) {
    auto Fail = [&](const std::string& Reason) {
        return EInvalidGraphic("Cannot write \"" + Name + "\" as JPEG XL: " + Reason);
    };
    if (Bitmap.Empty()) throw Fail("the picture is empty");
    const int W = Bitmap.Width(), H = Bitmap.Height();
    std::vector<std::uint8_t> Rgb(std::size_t(W) * std::size_t(H) * 3);
    std::vector<TPackedPixel> Wide(static_cast<std::size_t>(W));
    for (int Y = 0; Y < H; ++Y)
        RowToRgb(Bitmap, Y, Rgb.data() + std::size_t(Y) * std::size_t(W) * 3, Wide.data());

    const std::unique_ptr<JxlEncoder, TEncoderFree> E(JxlEncoderCreate(nullptr));
    const std::unique_ptr<void, TRunnerFree> Runner(
        JxlThreadParallelRunnerCreate(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads()));
    if (!E || !Runner) throw Fail("out of memory");
    auto Check = [&](JxlEncoderStatus S, const char* What) {
        if (S != JXL_ENC_SUCCESS) throw Fail(What);
    };
    Check(JxlEncoderSetParallelRunner(E.get(), JxlThreadParallelRunner, Runner.get()),
          "the encoder cannot be set up");
    const bool Lossless = Options.Lossless || Options.Quality >= 100;
    JxlBasicInfo Info;
    JxlEncoderInitBasicInfo(&Info);
    Info.xsize = std::uint32_t(W);
    Info.ysize = std::uint32_t(H);
    Info.bits_per_sample = 8;
    Info.num_color_channels = 3;
    Info.uses_original_profile = Lossless ? JXL_TRUE : JXL_FALSE;
    Check(JxlEncoderSetBasicInfo(E.get(), &Info), "the picture's size is refused");
    // A profile libjxl cannot use (not RGB, damaged) leaves the pixels taken as sRGB.
    if (!Meta.Icc || Meta.Icc->empty() ||
        JxlEncoderSetICCProfile(E.get(), Meta.Icc->data(), Meta.Icc->size()) != JXL_ENC_SUCCESS) {
        JxlColorEncoding Colour;
        JxlColorEncodingSetToSRGB(&Colour, JXL_FALSE);
        Check(JxlEncoderSetColorEncoding(E.get(), &Colour), "the colour encoding is refused");
    }
    const TMetaBlocks Blocks = EncodedMetaBlocks(Meta, W, H, Name);
    if (!Blocks.Exif.empty() || !Blocks.Xmp.empty())
        Check(JxlEncoderUseBoxes(E.get()), "the metadata boxes are refused");
    if (!Blocks.Exif.empty()) {
        // The box starts with the offset of the TIFF header after these four bytes: none.
        std::vector<std::uint8_t> Box(4, 0);
        Box.insert(Box.end(), Blocks.Exif.begin(), Blocks.Exif.end());
        Check(JxlEncoderAddBox(E.get(), "Exif", Box.data(), Box.size(), JXL_FALSE),
              "the Exif box is refused");
    }
    if (!Blocks.Xmp.empty())
        Check(JxlEncoderAddBox(E.get(), "xml ",
                               reinterpret_cast<const std::uint8_t*>(Blocks.Xmp.data()),
                               Blocks.Xmp.size(), JXL_FALSE),
              "the XMP box is refused");
    JxlEncoderFrameSettings* Frame = JxlEncoderFrameSettingsCreate(E.get(), nullptr);
    if (Lossless) {
        Check(JxlEncoderSetFrameLossless(Frame, JXL_TRUE), "lossless is refused");
        Check(JxlEncoderSetFrameDistance(Frame, 0.0f), "lossless is refused");
    } else {
        Check(JxlEncoderSetFrameDistance(Frame, JxlQualityToDistance(Options.Quality)),
              "the quality is refused");
    }
    const JxlPixelFormat Format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    Check(JxlEncoderAddImageFrame(Frame, &Format, Rgb.data(), Rgb.size()),
          "the picture cannot be encoded");
    JxlEncoderCloseInput(E.get());

    std::vector<std::uint8_t> Bytes(std::max<std::size_t>(Rgb.size() / 4, 65536));
    std::size_t Used = 0;
    for (;;) {
        std::uint8_t* Next = Bytes.data() + Used;
        std::size_t Room = Bytes.size() - Used;
        const JxlEncoderStatus S = JxlEncoderProcessOutput(E.get(), &Next, &Room);
        Used = std::size_t(Next - Bytes.data());
        if (S == JXL_ENC_SUCCESS) break;
        if (S != JXL_ENC_NEED_MORE_OUTPUT) throw Fail("the encoder failed");
        Bytes.resize(Bytes.size() * 2);
    }
    Bytes.resize(Used);
    return Bytes;
}

} // namespace mirel
