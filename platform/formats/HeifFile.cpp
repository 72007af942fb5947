/*
 * Reads HEIF and AVIF pictures through libheif and writes bitmaps as AVIF. The three readers share
 * one entry, Open, which parses the data, finds the primary image and checks its sizes; only then
 * does DecodeHeif ask for pixels, lay alpha over white, reorder the channels and attach the
 * metadata. EncodeAvif goes the other way: it copies rows into a libheif image, encodes it, hangs
 * EXIF and XMP on the encoded picture and collects the written bytes. libheif's error codes become
 * exceptions, and its objects sit in unique_ptrs so that a throw at any step releases them.
 */
#include "platform/formats/HeifFile.h"

#include "platform/base/Exceptions.h"
#include "platform/base/FileIO.h"
#include "platform/formats/PictureMetaFile.h"
#include "platform/raster/PixelConvert.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace mirel {
namespace {

// There is no return after the last line, so ThrowUnknownExtension must not come back.
const char* KindName(const std::string& Name) {
    const std::string Ext = LowerExtension(Name);
    if (Ext == ".avif") return "AVIF";
    if (Ext == ".heic" || Ext == ".heif") return "HEIF";
    ThrowUnknownExtension(Name);
}

// Gives for example `AVIF file "a.avif"`. Because KindName throws for a foreign extension, even
// building a message for such a name ends in that error instead.
std::string Subject(const std::string& Name) {
    return std::string(KindName(Name)) + " file \"" + Name + "\"";
}

[[noreturn]] void Invalid(const std::string& Name, const std::string& What) {
    throw EInvalidGraphic(Subject(Name) + " is invalid: " + What);
}

// Turns a libheif error into an exception and returns only on success, so callers may use the
// call's results on the next line.
void Check(const heif_error& E, const std::string& Name) {
    if (E.code == heif_error_Ok) return;
    // A canvas with a side over MaxHeifSide, refused by libheif before it is allocated.
    if (E.subcode == heif_suberror_Security_limit_exceeded && E.message != nullptr) {
        // Width and height are read back out of libheif's message text: "Image size 20000x100"
        // anywhere in it gives W = 20000 and H = 100. Unless both numbers are found, the error
        // falls through to Invalid and is raised as EInvalidGraphic rather than EOutOfMemory.
        int W = 0, H = 0;
        if (const char* Size = std::strstr(E.message, "Image size ");
            Size != nullptr && std::sscanf(Size, "Image size %dx%d", &W, &H) == 2)
            throw EOutOfMemory(Subject(Name) + " is too large: " + std::to_string(W) + " x " +
                               std::to_string(H) + " pixels is more than the limit of " +
                               std::to_string(MaxHeifSide) + " pixels a side");
    }
    Invalid(Name, E.message != nullptr && *E.message != '\0' ? E.message : "libheif failed");
}

// The deleters wrap libheif's C release functions. unique_ptr doesn't call them for null, so an
// object that was never created needs no special case.
struct TContextFree {
    void operator()(heif_context* C) const { heif_context_free(C); }
};
struct THandleFree {
    void operator()(heif_image_handle* H) const { heif_image_handle_release(H); }
};
struct TImageFree {
    void operator()(heif_image* I) const { heif_image_release(I); }
};
struct TEncoderFree {
    void operator()(heif_encoder* E) const { heif_encoder_release(E); }
};
struct TOptionsFree {
    void operator()(heif_encoding_options* O) const { heif_encoding_options_free(O); }
};
using TContext = std::unique_ptr<heif_context, TContextFree>;
using THandle = std::unique_ptr<heif_image_handle, THandleFree>;
using TImage = std::unique_ptr<heif_image, TImageFree>;

// The file parsed and its primary image found, with every size it states checked.
struct TOpened {
    // Declared before Handle so that it is destroyed after it: the handle is released while its
    // context still exists.
    TContext Context;
    THandle Handle;
    int Width = 0;
    int Height = 0;
    bool Alpha = false;
};

// The context reads Data in place, without a copy, so the bytes behind the span must outlive the
// returned TOpened.
TOpened Open(std::span<const std::uint8_t> Data, const std::string& Name) {
    if (Data.empty()) Invalid(Name, "the file is empty");
    TOpened O;
    O.Context.reset(heif_context_alloc());
    if (!O.Context) throw EOutOfMemory("Out of memory reading " + Subject(Name));
    // Must come before the read, which already parses the file under this limit.
    heif_context_set_maximum_image_size_limit(O.Context.get(), MaxHeifSide);
    Check(heif_context_read_from_memory_without_copy(O.Context.get(), Data.data(), Data.size(),
                                                     nullptr),
          Name);
    heif_image_handle* H = nullptr;
    Check(heif_context_get_primary_image_handle(O.Context.get(), &H), Name);
    O.Handle.reset(H);
    O.Width = heif_image_handle_get_width(H);
    O.Height = heif_image_handle_get_height(H);
    if (O.Width <= 0 || O.Height <= 0) Invalid(Name, "the file gives no picture size");
    // The picture as shown, then the canvas the decoder fills before cropping it.
    CheckPictureSize(O.Width, O.Height, Subject(Name));
    // A negative answer counts as 0 here. A 100 x 100 picture cut from a 16000 x 16000 canvas
    // passes the check above, but this one sees 256 million pixels.
    CheckPictureSize(std::max(heif_image_handle_get_ispe_width(H), 0),
                     std::max(heif_image_handle_get_ispe_height(H), 0), Subject(Name));
    O.Alpha = heif_image_handle_has_alpha_channel(H) != 0;
    return O;
}

// A metadata item of the primary image, at most 16 MB (more is no photo's metadata).
std::vector<std::uint8_t> MetadataItem(heif_image_handle* H, heif_item_id Id) {
    // The buffer is capped, not the item: a 20 MB item gets a 16 MB buffer, the sizes then differ
    // and the result is empty rather than cut short.
    std::vector<std::uint8_t> Item(std::min<std::size_t>(heif_image_handle_get_metadata_size(H, Id),
                                                         std::size_t(16) << 20));
    // The size comparison has to stand before the read, since libheif writes the whole item and
    // would run past a capped buffer.
    if (Item.size() != heif_image_handle_get_metadata_size(H, Id) || Item.empty() ||
        heif_image_handle_get_metadata(H, Id, Item.data()).code != heif_error_Ok)
        Item.clear();
    return Item;
}

// The primary image's ICC profile; none when it has none or it cannot be read.
std::vector<std::uint8_t> HeifIcc(heif_image_handle* H) {
    std::vector<std::uint8_t> Icc;
    const heif_color_profile_type Type = heif_image_handle_get_color_profile_type(H);
    // Only these two types hold raw ICC bytes; a picture described by nclx numbers gives an empty
    // result.
    if (Type == heif_color_profile_type_prof || Type == heif_color_profile_type_rICC) {
        Icc.resize(heif_image_handle_get_raw_color_profile_size(H));
        if (Icc.empty() || heif_image_handle_get_raw_color_profile(H, Icc.data()).code != heif_error_Ok)
            Icc.clear();
    }
    return Icc;
}

// The primary image's EXIF block, its XMP packet and its ICC profile; what cannot be read is
// left behind.
TPictureMeta HeifMeta(heif_image_handle* H) {
    std::vector<std::uint8_t> Block, Xmp;
    heif_item_id Id = 0;
    // Id has room for one entry, so just the first EXIF block is taken.
    if (heif_image_handle_get_list_of_metadata_block_IDs(H, "Exif", &Id, 1) == 1)
        Block = MetadataItem(H, Id);
    const int Mime = heif_image_handle_get_number_of_metadata_blocks(H, "mime");
    std::vector<heif_item_id> Ids(std::size_t(std::max(Mime, 0)));
    heif_image_handle_get_list_of_metadata_block_IDs(H, "mime", Ids.data(), Mime);
    for (const heif_item_id Item : Ids) {
        const char* Type = heif_image_handle_get_metadata_content_type(H, Item);
        // "mime" items may hold other things than XMP, hence the content type test. The first
        // match ends the search even if its bytes turn out to be unreadable.
        if (Type != nullptr && std::string_view(Type) == "application/rdf+xml") {
            Xmp = MetadataItem(H, Item);
            break;
        }
    }
    // The view points into the local Xmp, so it is good only until this function returns.
    return MetaFromParts(ExifOfItem(Block), HeifIcc(H),
                         std::string_view(reinterpret_cast<const char*>(Xmp.data()), Xmp.size()));
}

} // namespace

// Expects the extension already in lower case and with its dot: ".HEIC" or "heic" gives false.
bool IsHeifExtension(const std::string& LowerExt) {
    return LowerExt == ".heic" || LowerExt == ".heif" || LowerExt == ".avif";
}

std::vector<std::uint8_t> HeifProfile(std::span<const std::uint8_t> Data, const std::string& Name) {
    // The temporary TOpened lives to the end of the full expression, so the handle is still valid
    // while HeifIcc copies the profile out.
    return HeifIcc(Open(Data, Name).Handle.get());
}

TQtImageInfo ReadHeifInfo(std::span<const std::uint8_t> Data, const std::string& Name) {
    const TOpened O = Open(Data, Name);
    const std::string Ext = LowerExtension(Name);
    // 24 is the depth of the bitmap DecodeHeif makes, whatever depth the file stores.
    return {Ext == ".avif" ? "avif" : "heif", O.Width, O.Height, 24};
}

TBitmap DecodeHeif(std::span<const std::uint8_t> Data, const std::string& Name) {
    const TOpened O = Open(Data, Name);
    heif_image* Raw = nullptr;
    // 8 bits a channel whatever the file's depth: libheif rounds 10 and 12 bits to 8.
    Check(heif_decode_image(O.Handle.get(), &Raw, heif_colorspace_RGB,
                            O.Alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                            nullptr),
          Name);
    const TImage Image(Raw);
    const int W = heif_image_get_width(Raw, heif_channel_interleaved);
    const int H = heif_image_get_height(Raw, heif_channel_interleaved);
    int Stride = 0;
    const std::uint8_t* Pixels = heif_image_get_plane_readonly(Raw, heif_channel_interleaved, &Stride);
    // Open checked the stated size, so a different decoded size is refused before the bitmap is
    // allocated from W and H.
    if (Pixels == nullptr || W != O.Width || H != O.Height)
        Invalid(Name, "the decoded picture is not the size the file states");
    const bool Premultiplied = O.Alpha && heif_image_handle_is_premultiplied_alpha(O.Handle.get());
    // Left uninitialized because whichever loop runs below writes all W pixels of each row.
    TBitmap B(W, H, pf24bit, TUninitialized{});
    for (int Y = 0; Y < H; ++Y) {
        // Rows are Stride bytes apart, which may be more than the pixels need.
        const std::uint8_t* S = Pixels + std::size_t(Y) * std::size_t(Stride);
        std::uint8_t* D = B.ScanLine(Y);
        if (!O.Alpha) {
            for (int X = 0; X < W; ++X, S += 3, D += 3) {
                // libheif delivers red, green, blue; a pf24bit row holds blue, green, red.
                D[0] = S[2];
                D[1] = S[1];
                D[2] = S[0];
            }
        } else if (!Premultiplied) {
            for (int X = 0; X < W; ++X, S += 4, D += 3) {
                D[0] = ChannelOverWhite(S[2], S[3]);
                D[1] = ChannelOverWhite(S[1], S[3]);
                D[2] = ChannelOverWhite(S[0], S[3]);
            }
        } else {
            for (int X = 0; X < W; ++X, S += 4, D += 3) {
                // The colour is already multiplied by alpha, so only white's share, 255 - alpha,
                // is added: 64 at alpha 128 gives 64 + 127 = 191, and a fully transparent 0 gives
                // 255. The cap catches colours larger than their alpha, such as 200 at alpha 100,
                // which would reach 355 and wrap in a byte.
                D[0] = std::uint8_t(std::min(255, S[2] + 255 - S[3]));
                D[1] = std::uint8_t(std::min(255, S[1] + 255 - S[3]));
                D[2] = std::uint8_t(std::min(255, S[0] + 255 - S[3]));
            }
        }
    }
    // What the photo carries goes with it.
    TPictureMeta Meta = HeifMeta(O.Handle.get());
    if (!Meta.Empty()) B.SetMeta(std::move(Meta));
    return B;
}

namespace {

// Write callback for heif_context_write; Out is the vector passed there as user data. Appending
// keeps the result whole if libheif delivers it in several pieces.
heif_error AppendBytes(heif_context*, const void* Data, size_t Size, void* Out) {
    auto& V = *static_cast<std::vector<std::uint8_t>*>(Out);
    const auto* P = static_cast<const std::uint8_t*>(Data);
    V.insert(V.end(), P, P + Size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

} // namespace

std::vector<std::uint8_t> EncodeAvif(const TBitmap& Bitmap, const TLossyOptions& Options,
                                     const std::string& Name, const TPictureMeta& Meta) {
    // Builds the exception without throwing it, so call sites read `throw Fail(...)`.
    auto Fail = [&](const std::string& Reason) {
        return EInvalidGraphic("Cannot write \"" + Name + "\" as AVIF: " + Reason);
    };
    // Hides the file-level Check inside this function, so that errors say the picture cannot be
    // written instead of calling a file invalid.
    auto Check = [&](const heif_error& E) {
        if (E.code != heif_error_Ok) throw Fail(E.message != nullptr ? E.message : "libheif failed");
    };
    if (Bitmap.Empty()) throw Fail("the picture is empty");
    const int W = Bitmap.Width(), H = Bitmap.Height();
    const TContext Context(heif_context_alloc());
    heif_encoder* RawEncoder = nullptr;
    Check(heif_context_get_encoder_for_format(Context.get(), heif_compression_AV1, &RawEncoder));
    const std::unique_ptr<heif_encoder, TEncoderFree> Encoder(RawEncoder);

    heif_image* Raw = nullptr;
    // Scratch row handed to RowToRgb, allocated once and reused for all rows; Rgb is needed by the
    // lossless branch alone.
    std::vector<TPackedPixel> Wide(static_cast<std::size_t>(W));
    std::vector<std::uint8_t> Rgb(std::size_t(W) * 3);
    if (Options.Lossless) {
        // Lossless: the planes carry G, B and R themselves (4:4:4 with the identity matrix,
        // matrix_coefficients 0, full range), so that nothing is lost to a colour conversion.
        Check(heif_image_create(W, H, heif_colorspace_YCbCr, heif_chroma_444, &Raw));
    } else {
        Check(heif_image_create(W, H, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &Raw));
    }
    const TImage Image(Raw);
    if (Options.Lossless) {
        for (heif_channel C : {heif_channel_Y, heif_channel_Cb, heif_channel_Cr})
            Check(heif_image_add_plane(Raw, C, W, H, 8));
        int Strides[3] = {};
        // Each plane has its own stride, so row addresses are worked out per plane.
        std::uint8_t* Planes[3] = {heif_image_get_plane(Raw, heif_channel_Y, &Strides[0]),
                                   heif_image_get_plane(Raw, heif_channel_Cb, &Strides[1]),
                                   heif_image_get_plane(Raw, heif_channel_Cr, &Strides[2])};
        for (int Y = 0; Y < H; ++Y) {
            RowToRgb(Bitmap, Y, Rgb.data(), Wide.data());
            std::uint8_t* G = Planes[0] + std::size_t(Y) * std::size_t(Strides[0]);
            std::uint8_t* B = Planes[1] + std::size_t(Y) * std::size_t(Strides[1]);
            std::uint8_t* R = Planes[2] + std::size_t(Y) * std::size_t(Strides[2]);
            for (int X = 0; X < W; ++X) {
                // Y takes green, Cb blue and Cr red, the order the GBR matrix set below stands
                // for: the pixel 10, 20, 30 is stored as Y = 20, Cb = 30, Cr = 10.
                R[X] = Rgb[3 * std::size_t(X)];
                G[X] = Rgb[3 * std::size_t(X) + 1];
                B[X] = Rgb[3 * std::size_t(X) + 2];
            }
        }
    } else {
        Check(heif_image_add_plane(Raw, heif_channel_interleaved, W, H, 8));
        int Stride = 0;
        std::uint8_t* Pixels = heif_image_get_plane(Raw, heif_channel_interleaved, &Stride);
        // Here rows are converted straight into libheif's interleaved plane, with no copy through
        // Rgb.
        for (int Y = 0; Y < H; ++Y)
            RowToRgb(Bitmap, Y, Pixels + std::size_t(Y) * std::size_t(Stride), Wide.data());
    }

    const std::unique_ptr<heif_encoding_options, TOptionsFree> Encoding(heif_encoding_options_alloc());
    heif_color_profile_nclx* Nclx = heif_nclx_color_profile_alloc();
    // Encoding only points at this profile in the lossless case, so the owner has to live past the
    // encode call.
    const std::unique_ptr<heif_color_profile_nclx, void (*)(heif_color_profile_nclx*)> NclxOwner(
        Nclx, heif_nclx_color_profile_free);
    if (Options.Lossless) {
        // The encoder's lossless switch is not enough alone: 4:4:4 keeps chroma at full
        // resolution, and the same matrix and range on the input image and the output profile
        // leave no colour conversion between them.
        Check(heif_encoder_set_lossless(Encoder.get(), 1));
        Check(heif_encoder_set_parameter(Encoder.get(), "chroma", "444"));
        Nclx->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
        Nclx->full_range_flag = 1;
        Check(heif_image_set_nclx_color_profile(Raw, Nclx));
        Encoding->output_nclx_profile = Nclx;
    } else {
        // Quality outside 1 to 100 is pulled in rather than refused: 0 becomes 1, 150 becomes 100.
        Check(heif_encoder_set_lossy_quality(Encoder.get(), std::clamp(Options.Quality, 1, 100)));
    }
    // The profile belongs to the image, so it must be set before encoding.
    if (Meta.Icc && !Meta.Icc->empty())
        Check(heif_image_set_raw_color_profile(Raw, "prof", Meta.Icc->data(), Meta.Icc->size()));
    const TMetaBlocks Blocks = EncodedMetaBlocks(Meta, W, H, Name);
    heif_image_handle* Handle = nullptr;
    Check(heif_context_encode_image(Context.get(), Raw, Encoder.get(), Encoding.get(), &Handle));
    const std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> HandleOwner(
        Handle, heif_image_handle_release);
    // EXIF and XMP are attached to the encoded picture through its handle, so they can be added
    // only after the encode and must be in place before the context is written.
    if (!Blocks.Exif.empty())
        Check(heif_context_add_exif_metadata(Context.get(), Handle, Blocks.Exif.data(),
                                             int(Blocks.Exif.size())));
    if (!Blocks.Xmp.empty())
        Check(heif_context_add_XMP_metadata(Context.get(), Handle, Blocks.Xmp.data(),
                                            int(Blocks.Xmp.size())));

    std::vector<std::uint8_t> Bytes;
    heif_writer Writer{};
    Writer.writer_api_version = 1;
    Writer.write = AppendBytes;
    // Passes Bytes through to AppendBytes; the vector is complete once this returns without an
    // error.
    Check(heif_context_write(Context.get(), &Writer, &Bytes));
    return Bytes;
}

} // namespace mirel
