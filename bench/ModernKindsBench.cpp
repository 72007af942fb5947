// HEIC, AVIF and JPEG XL: opening a 12 MP photo (4000 x 3000, the generated photo of the
// bitmap benchmarks) through Mirel's readers beside the library's own decoding alone (libheif
// to interleaved RGB, libjxl to 8-bit RGB, each with its threads); saving it as AVIF, JPEG XL
// and WebP at the default quality (90). The command-line peers (avifenc, cjxl, cwebp) are
// timed on the same picture: `modern_kinds_bench --write_photo=photo.bmp`, then as in the
// report.
#include "BenchMain.h"
#include "GradientPhoto.h"

#include "platform/formats/HeifFile.h"
#include "platform/formats/JxlFile.h"
#include "platform/formats/QtImageFile.h"
#include "platform/formats/QtImageWriter.h"
#include "platform/raster/PixelConvert.h"

#include <libheif/heif.h>
#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>

#include <stdexcept>
#include <vector>

namespace mirel {
namespace {

// Shared by File and BM_Save, so the AVIF and JPEG XL files that the opening benchmarks read are
// encoded with the same settings as the ones timed in saving.
const TLossyOptions Default{90, false};

// Write callback for libheif: Out is the vector whose address MakeHeic hands to
// heif_context_write. It appends instead of assigning, so the file comes out whole even if it is
// delivered in several pieces.
heif_error Append(heif_context*, const void* Data, size_t Size, void* Out) {
    auto& V = *static_cast<std::vector<std::uint8_t>*>(Out);
    V.insert(V.end(), static_cast<const std::uint8_t*>(Data),
             static_cast<const std::uint8_t*>(Data) + Size);
    // The message is a string literal, so the pointer stays valid after the return.
    return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// The photo as a HEIC (x265 at quality 90), the way a phone's photo comes.
std::vector<std::uint8_t> MakeHeic() {
    const TBitmap& P = GradientPhoto();
    heif_context* Ctx = heif_context_alloc();
    heif_encoder* Enc = nullptr;
    // A libheif build may lack an HEVC encoder; without this check Enc would stay null in the
    // calls below.
    if (heif_context_get_encoder_for_format(Ctx, heif_compression_HEVC, &Enc).code != heif_error_Ok)
        throw std::runtime_error("no HEVC encoder");
    heif_encoder_set_lossy_quality(Enc, 90);
    heif_image* Img = nullptr;
    heif_image_create(P.Width(), P.Height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &Img);
    heif_image_add_plane(Img, heif_channel_interleaved, P.Width(), P.Height(), 8);
    int Stride = 0;
    std::uint8_t* D = heif_image_get_plane(Img, heif_channel_interleaved, &Stride);
    // One row of scratch pixels for RowToRgb, allocated once and reused for every row.
    std::vector<TPackedPixel> Wide(static_cast<std::size_t>(P.Width()));
    // Rows are placed by Stride, not by 3 * Width, because libheif may pad each row of the plane.
    for (int Y = 0; Y < P.Height(); ++Y)
        RowToRgb(P, Y, D + std::size_t(Y) * std::size_t(Stride), Wide.data());
    heif_context_encode_image(Ctx, Img, Enc, nullptr, nullptr);
    std::vector<std::uint8_t> Out;
    // The 1 is the version of the writer structure, the one that has just the write callback.
    heif_writer W{1, Append};
    heif_context_write(Ctx, &W, &Out);
    heif_image_release(Img);
    heif_encoder_release(Enc);
    heif_context_free(Ctx);
    return Out;
}

const std::vector<std::uint8_t>& File(const char* Ext) {
    static const std::vector<std::uint8_t> Heic = MakeHeic();
    static const std::vector<std::uint8_t> Avif = EncodeAvif(GradientPhoto(), Default, "b.avif");
    static const std::vector<std::uint8_t> Jxl = EncodeJxl(GradientPhoto(), Default, "b.jxl");
    const std::string E = Ext;
    return E == ".heic" ? Heic : E == ".avif" ? Avif : Jxl;
}

// File is called before the loop, so encoding the input is not timed. The name given to the reader
// carries the extension, as in "b.heic".
void BM_Open(benchmark::State& State, const char* Ext) {
    const auto& Bytes = File(Ext);
    const std::string Name = std::string("b") + Ext;
    for (auto _ : State)
        benchmark::DoNotOptimize(DecodeQtImage(Bytes, Name));
    State.counters["file_kB"] = double(Bytes.size()) / 1000;
}
// Real time is used because decoding runs on several threads, whose work the main thread's CPU
// time would miss.
BENCHMARK_CAPTURE(BM_Open, heic, ".heic")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Open, avif, ".avif")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Open, jxl, ".jxl")->Unit(benchmark::kMillisecond)->UseRealTime();

// libheif alone: parse, decode to interleaved 8-bit RGB.
void BM_LibheifDecode(benchmark::State& State, const char* Ext) {
    const auto& Bytes = File(Ext);
    for (auto _ : State) {
        heif_context* Ctx = heif_context_alloc();
        // Nothing is copied, so Bytes must outlive Ctx; it does, being a static of File.
        heif_context_read_from_memory_without_copy(Ctx, Bytes.data(), Bytes.size(), nullptr);
        heif_image_handle* H = nullptr;
        heif_context_get_primary_image_handle(Ctx, &H);
        heif_image* Img = nullptr;
        heif_decode_image(H, &Img, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr);
        benchmark::DoNotOptimize(Img);
        heif_image_release(Img);
        heif_image_handle_release(H);
        heif_context_free(Ctx);
    }
}
BENCHMARK_CAPTURE(BM_LibheifDecode, heic, ".heic")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LibheifDecode, avif, ".avif")->Unit(benchmark::kMillisecond)->UseRealTime();

// libjxl alone: the first frame as 8-bit RGB, with its thread pool.
void BM_LibjxlDecode(benchmark::State& State) {
    const auto& Bytes = File(".jxl");
    // Tightly packed RGB, 4000 * 3000 * 3 = 36,000,000 bytes, allocated outside the loop so that
    // only decoding is timed.
    std::vector<std::uint8_t> Pixels(std::size_t(PhotoWidth) * PhotoHeight * 3);
    for (auto _ : State) {
        JxlDecoder* D = JxlDecoderCreate(nullptr);
        void* Runner = JxlThreadParallelRunnerCreate(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads());
        JxlDecoderSetParallelRunner(D, JxlThreadParallelRunner, Runner);
        // Only the full image is subscribed to, so the decoder does not stop for basic info or
        // colour events.
        JxlDecoderSubscribeEvents(D, JXL_DEC_FULL_IMAGE);
        JxlDecoderSetInput(D, Bytes.data(), Bytes.size());
        // Tells the decoder that no more bytes will follow.
        JxlDecoderCloseInput(D);
        // Three channels of 8 bits; the final 0 asks for no row padding, which matches the size of
        // Pixels.
        const JxlPixelFormat F{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        // The decoder first stops to ask for an output buffer, then runs on until the frame is
        // complete. An error or a request for more input leaves the loop.
        for (JxlDecoderStatus S = JxlDecoderProcessInput(D); S != JXL_DEC_FULL_IMAGE;
             S = JxlDecoderProcessInput(D)) {
            if (S == JXL_DEC_NEED_IMAGE_OUT_BUFFER)
                JxlDecoderSetImageOutBuffer(D, &F, Pixels.data(), Pixels.size());
            else if (S != JXL_DEC_SUCCESS)
                break;
        }
        JxlThreadParallelRunnerDestroy(Runner);
        JxlDecoderDestroy(D);
    }
}
BENCHMARK(BM_LibjxlDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

// An extension other than .avif and .jxl is saved as WebP. Size keeps the length of the last
// encoding, reported in units of 1000 bytes.
void BM_Save(benchmark::State& State, const char* Ext) {
    const std::string E = Ext;
    std::size_t Size = 0;
    for (auto _ : State) {
        const auto Bytes = E == ".avif"  ? EncodeAvif(GradientPhoto(), Default, "b.avif")
                           : E == ".jxl" ? EncodeJxl(GradientPhoto(), Default, "b.jxl")
                                         : EncodeWithQt(GradientPhoto(), TQtFileFormat::Webp,
                                                        "b.webp", Default);
        Size = Bytes.size();
    }
    State.counters["file_kB"] = double(Size) / 1000;
}
// The count is fixed at two iterations, so the library does not repeat a slow encoding to find one
// itself.
BENCHMARK_CAPTURE(BM_Save, avif, ".avif")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_Save, jxl, ".jxl")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_Save, webp, ".webp")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace
} // namespace mirel

int main(int argc, char** argv) {
    // GradientPhoto is passed as a function, not called here.
    return mirel::RunBenchmarks(argc, argv, mirel::GradientPhoto);
}
