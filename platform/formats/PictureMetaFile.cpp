// Metadata through exiv2.
//
// Reading: exiv2 opens the bytes in memory and reads the EXIF, XMP and IPTC tags, the comment
// and the ICC profile. The tags that describe the file's own storage are erased (see
// StorageTags); what is left is kept as exiv2's own containers behind TPictureMeta's tags.
// Writing:
// 1. The tags are copied and mended: the orientation (EXIF and XMP) becomes 1; the EXIF and XMP
//    image sizes become the written size where they are given; the EXIF thumbnail is erased.
// 2. exiv2 opens the new file's bytes in memory, is given the tags, the comment and the profile,
//    and writes them in the way of the file's kind; the bytes it leaves replace the file's.
// exiv2 reports through exceptions (Exiv2::AnyError, a std::exception) and a log, which is
// silenced once: its complaints about a file become nothing (reading) or the message raised
// (writing).
#include "platform/formats/PictureMetaFile.h"

#include "platform/base/Exceptions.h"
#include "platform/base/FileIO.h"
#include "platform/formats/HeifFile.h"
#include "platform/formats/JxlFile.h"
#include "platform/formats/PngFile.h"

#include <exiv2/exiv2.hpp>
#include <lcms2.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>

// exiv2 0.27 hands out its images and IO objects as std::auto_ptr.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace mirel {
namespace {

struct TExivTags : TPictureMeta::TTags {
    Exiv2::ExifData Exif;
    Exiv2::XmpData Xmp;
    Exiv2::IptcData Iptc;
    std::string Comment;
};

void InitExiv2() {
    static std::once_flag Once;
    std::call_once(Once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
    });
}

// Tags of the primary picture's directory that say how a file stores its pixels, or that hold
// what exiv2 keeps elsewhere (XMP, IPTC, the profile).
constexpr std::uint16_t StorageTags[] = {
    0x00FE, 0x00FF, 0x0100, 0x0101, 0x0102, 0x0103, 0x0106, 0x0107, 0x0108, 0x0109, 0x010A, 0x0111,
    0x0115, 0x0116, 0x0117, 0x011C, 0x0122, 0x0123, 0x0124, 0x0125, 0x013D, 0x0140, 0x0142, 0x0143,
    0x0144, 0x0145, 0x014A, 0x0152, 0x0153, 0x0154, 0x0155, 0x015B, 0x0200, 0x0201, 0x0202, 0x0203,
    0x0205, 0x0206, 0x0207, 0x0208, 0x0209, 0x0212, 0x02BC, 0x83BB, 0x8649, 0x8773};

bool IsStorageTag(const Exiv2::Exifdatum& D) {
    if (D.groupName() != "Image") return false;
    return std::find(std::begin(StorageTags), std::end(StorageTags), D.tag()) !=
           std::end(StorageTags);
}

void SetIfPresent(Exiv2::ExifData& Exif, const char* Key, std::uint32_t Value) {
    auto It = Exif.findKey(Exiv2::ExifKey(Key));
    if (It == Exif.end()) return;
    if (It->typeId() == Exiv2::unsignedShort && Value <= 0xFFFF)
        It->setValue(std::to_string(Value));
    else
        *It = Value;
}

void SetIfPresent(Exiv2::XmpData& Xmp, const char* Key, std::uint32_t Value) {
    auto It = Xmp.findKey(Exiv2::XmpKey(Key));
    if (It != Xmp.end()) It->setValue(std::to_string(Value));
}

bool IsWebp(const std::vector<std::uint8_t>& File) {
    return File.size() >= 12 && std::memcmp(File.data(), "RIFF", 4) == 0 &&
           std::memcmp(File.data() + 8, "WEBP", 4) == 0;
}

// The tags as written beside Width x Height upright pixels: the orientation (EXIF and XMP) 1,
// the image sizes the written ones where they are given, no EXIF thumbnail.
void MendTags(const TExivTags& Tags, int Width, int Height, Exiv2::ExifData& Exif,
              Exiv2::XmpData& Xmp) {
    Exif = Tags.Exif;
    Exiv2::ExifThumb(Exif).erase();
    SetIfPresent(Exif, "Exif.Image.Orientation", 1);
    SetIfPresent(Exif, "Exif.Photo.PixelXDimension", std::uint32_t(Width));
    SetIfPresent(Exif, "Exif.Photo.PixelYDimension", std::uint32_t(Height));
    Xmp = Tags.Xmp;
    SetIfPresent(Xmp, "Xmp.tiff.Orientation", 1);
    SetIfPresent(Xmp, "Xmp.tiff.ImageWidth", std::uint32_t(Width));
    SetIfPresent(Xmp, "Xmp.tiff.ImageLength", std::uint32_t(Height));
    SetIfPresent(Xmp, "Xmp.exif.PixelXDimension", std::uint32_t(Width));
    SetIfPresent(Xmp, "Xmp.exif.PixelYDimension", std::uint32_t(Height));
}

TMetaBlocks EncodeBlocks(const Exiv2::ExifData& Exif, const Exiv2::XmpData& Xmp) {
    TMetaBlocks Blocks;
    if (!Exif.empty()) {
        Exiv2::Blob Blob;
        Exiv2::ExifParser::encode(Blob, Exiv2::littleEndian, Exif);
        Blocks.Exif.assign(Blob.begin(), Blob.end());
    }
    if (!Xmp.empty() && Exiv2::XmpParser::encode(Blocks.Xmp, Xmp) != 0)
        throw Exiv2::Error(Exiv2::kerImageWriteFailed);
    return Blocks;
}

// exiv2 0.27 writes WebP chunks under wrong names, so WebP files get their EXIF, XMP and ICC
// chunks through libwebp's own muxer; exiv2 only encodes the tags.
void WriteWebpMeta(std::vector<std::uint8_t>& File, const TMetaBlocks& Blocks,
                   const std::vector<std::uint8_t>* Icc) {
    const WebPData In{File.data(), File.size()};
    std::unique_ptr<WebPMux, void (*)(WebPMux*)> Mux(WebPMuxCreate(&In, 1), WebPMuxDelete);
    if (!Mux) throw Exiv2::Error(Exiv2::kerNotAnImage, "WebP");
    auto Set = [&](const char* Id, const std::uint8_t* Bytes, std::size_t Size) {
        if (Size == 0) return;
        const WebPData Chunk{Bytes, Size};
        if (WebPMuxSetChunk(Mux.get(), Id, &Chunk, 1) != WEBP_MUX_OK)
            throw Exiv2::Error(Exiv2::kerImageWriteFailed);
    };
    Set("EXIF", Blocks.Exif.data(), Blocks.Exif.size());
    Set("XMP ", reinterpret_cast<const std::uint8_t*>(Blocks.Xmp.data()), Blocks.Xmp.size());
    if (Icc != nullptr) Set("ICCP", Icc->data(), Icc->size());
    WebPData Out{nullptr, 0};
    if (WebPMuxAssemble(Mux.get(), &Out) != WEBP_MUX_OK)
        throw Exiv2::Error(Exiv2::kerImageWriteFailed);
    std::vector<std::uint8_t> Written(Out.bytes, Out.bytes + Out.size);
    WebPDataClear(&Out);
    File = std::move(Written);
}

bool IsPng(const std::vector<std::uint8_t>& File) {
    return File.size() >= 8 && std::memcmp(File.data(), "\x89PNG\r\n\x1A\n", 8) == 0;
}

// exiv2 names a PNG's iCCP chunk by the name it read from the file, and a file Qt has just
// written has none: an iCCP chunk with an empty name is invalid, and libpng (so ImageMagick and
// libvips) drops the profile. exiv2 0.27 keeps that name private and offers no setter, so it is
// reached the one way C++ allows, through an explicit instantiation with the member's address.
std::string& ProfileName(Exiv2::PngImage& Image);
template <std::string Exiv2::PngImage::*Member> struct TProfileNameAccess {
    friend std::string& ProfileName(Exiv2::PngImage& Image) { return Image.*Member; }
};
template struct TProfileNameAccess<&Exiv2::PngImage::profileName_>;

Exiv2::Image::AutoPtr OpenForWriting(std::vector<std::uint8_t>& File) {
    if (IsPng(File)) {
        auto Png = std::make_unique<Exiv2::PngImage>(
            Exiv2::BasicIo::AutoPtr(new Exiv2::MemIo(File.data(), long(File.size()))), false);
        ProfileName(*Png) = "ICC profile"; // the name GIMP and others give it
        return Exiv2::Image::AutoPtr(Png.release());
    }
    return Exiv2::ImageFactory::open(File.data(), long(File.size()));
}

[[noreturn]] void CannotWrite(const std::string& Name, const std::exception& E) {
    throw EInvalidGraphic("Cannot write the metadata of \"" + Name + "\": " + E.what());
}

} // namespace

TPictureMeta ReadPictureMeta(std::span<const std::uint8_t> Data) {
    InitExiv2();
    TPictureMeta Meta;
    try {
        auto Image = Exiv2::ImageFactory::open(Data.data(), long(Data.size()));
        if (Image.get() == nullptr) return Meta;
        Image->readMetadata();
        auto Tags = std::make_shared<TExivTags>();
        Tags->Exif = Image->exifData();
        for (auto It = Tags->Exif.begin(); It != Tags->Exif.end();)
            It = IsStorageTag(*It) ? Tags->Exif.erase(It) : std::next(It);
        Tags->Xmp = Image->xmpData();
        Tags->Iptc = Image->iptcData();
        Tags->Comment = Image->comment();
        const auto X = Tags->Exif.findKey(Exiv2::ExifKey("Exif.Image.XResolution"));
        const auto Y = Tags->Exif.findKey(Exiv2::ExifKey("Exif.Image.YResolution"));
        const auto Unit = Tags->Exif.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"));
        // Unit 2 (or none) is the inch, 3 the centimetre; 1 says there is no unit.
        const long U = Unit == Tags->Exif.end() ? 2 : Unit->toLong();
        if (X != Tags->Exif.end() && Y != Tags->Exif.end() && (U == 2 || U == 3)) {
            const double Scale = U == 3 ? 2.54 : 1;
            const double XValue = X->toFloat() * Scale, YValue = Y->toFloat() * Scale;
            if (XValue > 0 && YValue > 0 && XValue < 1e6 && YValue < 1e6) {
                Meta.XPerInch = XValue;
                Meta.YPerInch = YValue;
            }
        }
        if (!Tags->Exif.empty() || !Tags->Xmp.empty() || !Tags->Iptc.empty() ||
            !Tags->Comment.empty())
            Meta.Tags = std::move(Tags);
        const Exiv2::DataBuf* Icc = Image->iccProfile();
        if (Icc != nullptr && Icc->pData_ != nullptr && Icc->size_ > 0)
            Meta.Icc = std::make_shared<const std::vector<std::uint8_t>>(Icc->pData_,
                                                                         Icc->pData_ + Icc->size_);
    } catch (const std::exception&) {
        // Metadata that cannot be read is left behind; the picture opens without it.
        return {};
    }
    return Meta;
}

TPictureMeta MetaFromParts(std::span<const std::uint8_t> Exif, std::span<const std::uint8_t> Icc,
                           std::string_view Xmp) {
    InitExiv2();
    TPictureMeta Meta;
    if (!Icc.empty())
        Meta.Icc = std::make_shared<const std::vector<std::uint8_t>>(Icc.begin(), Icc.end());
    auto Tags = std::make_shared<TExivTags>();
    // Tags that cannot be read are left behind, as in every other file.
    try {
        if (!Exif.empty() && Exif.size() <= 0xFFFFFFFFu)
            Exiv2::ExifParser::decode(Tags->Exif, Exif.data(), std::uint32_t(Exif.size()));
        for (auto It = Tags->Exif.begin(); It != Tags->Exif.end();)
            It = IsStorageTag(*It) || It->key() == "Exif.Image.Orientation"
                     ? Tags->Exif.erase(It)
                     : std::next(It);
    } catch (const std::exception&) {
        Tags->Exif.clear();
    }
    try {
        if (!Xmp.empty() && Exiv2::XmpParser::decode(Tags->Xmp, std::string(Xmp)) != 0)
            Tags->Xmp.clear();
        if (auto It = Tags->Xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
            It != Tags->Xmp.end())
            Tags->Xmp.erase(It);
    } catch (const std::exception&) {
        Tags->Xmp.clear();
    }
    if (!Tags->Exif.empty() || !Tags->Xmp.empty()) Meta.Tags = std::move(Tags);
    return Meta;
}

std::span<const std::uint8_t> ExifOfItem(std::span<const std::uint8_t> Item) {
    if (Item.size() <= 4) return {};
    const std::size_t Offset = 4 + (std::size_t(Item[0]) << 24 | std::size_t(Item[1]) << 16 |
                                    std::size_t(Item[2]) << 8 | Item[3]);
    return Offset < Item.size() ? Item.subspan(Offset) : std::span<const std::uint8_t>();
}

TMetaBlocks EncodedMetaBlocks(const TPictureMeta& Meta, int Width, int Height,
                              const std::string& Name) {
    const auto* Tags = dynamic_cast<const TExivTags*>(Meta.Tags.get());
    if (Tags == nullptr) return {};
    InitExiv2();
    try {
        Exiv2::ExifData Exif;
        Exiv2::XmpData Xmp;
        MendTags(*Tags, Width, Height, Exif, Xmp);
        return EncodeBlocks(Exif, Xmp);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& E) {
        CannotWrite(Name, E);
    }
}

int MetaOrientation(const TPictureMeta& Meta) {
    const auto* Tags = dynamic_cast<const TExivTags*>(Meta.Tags.get());
    if (Tags == nullptr) return 1;
    auto It = Tags->Exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (It == Tags->Exif.end() || It->count() < 1) return 1;
    const long Value = It->toLong(0);
    return Value >= 1 && Value <= 8 ? int(Value) : 1;
}

void WritePictureMeta(std::vector<std::uint8_t>& File, const TPictureMeta& Meta, int Width,
                      int Height, const std::string& Name) {
    if (Meta.Empty()) return;
    InitExiv2();
    const auto* Tags = dynamic_cast<const TExivTags*>(Meta.Tags.get());
    try {
        Exiv2::ExifData Exif;
        Exiv2::XmpData Xmp;
        if (Tags != nullptr) MendTags(*Tags, Width, Height, Exif, Xmp);
        const bool HasIcc = Meta.Icc && !Meta.Icc->empty();
        if (IsWebp(File)) {
            WriteWebpMeta(File, EncodeBlocks(Exif, Xmp), HasIcc ? Meta.Icc.get() : nullptr);
            return;
        }
        auto Image = OpenForWriting(File);
        if (Image.get() == nullptr) throw Exiv2::Error(Exiv2::kerFileContainsUnknownImageType);
        if (Tags != nullptr) {
            // Each kind takes what it can hold: PNG has no IPTC, only JPEG a comment.
            if (Image->supportsMetadata(Exiv2::mdExif)) Image->setExifData(Exif);
            if (Image->supportsMetadata(Exiv2::mdXmp)) Image->setXmpData(Xmp);
            if (Image->supportsMetadata(Exiv2::mdIptc)) Image->setIptcData(Tags->Iptc);
            if (Image->supportsMetadata(Exiv2::mdComment) && !Tags->Comment.empty())
                Image->setComment(Tags->Comment);
        }
        if (HasIcc) {
            Exiv2::DataBuf Icc(Meta.Icc->data(), long(Meta.Icc->size()));
            Image->setIccProfile(Icc, false);
        }
        Image->writeMetadata();
        Exiv2::BasicIo& Io = Image->io();
        if (Io.open() != 0) throw Exiv2::Error(Exiv2::kerDataSourceOpenFailed, "memory");
        const long Size = long(Io.size());
        std::vector<std::uint8_t> Written(std::size_t(std::max(Size, 0L)));
        Io.seek(0, Exiv2::BasicIo::beg);
        if (Size > 0 && Io.read(Written.data(), Size) != Size)
            throw Exiv2::Error(Exiv2::kerFailedToReadImageData);
        Io.close();
        File = std::move(Written);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& E) {
        CannotWrite(Name, E);
    }
}

std::string ProfileDescription(std::span<const std::uint8_t> Icc) {
    if (Icc.empty()) return {};
    cmsHPROFILE Profile = cmsOpenProfileFromMem(Icc.data(), cmsUInt32Number(Icc.size()));
    if (Profile == nullptr) return {};
    std::string Text(cmsGetProfileInfoASCII(Profile, cmsInfoDescription, "en", "US", nullptr, 0),
                     '\0');
    if (!Text.empty())
        cmsGetProfileInfoASCII(Profile, cmsInfoDescription, "en", "US", Text.data(),
                               cmsUInt32Number(Text.size()));
    cmsCloseProfile(Profile);
    Text.resize(std::strlen(Text.c_str()));
    return Text;
}

std::string FileProfileDescription(const std::string& FileName) {
    InitExiv2();
    const std::string Ext = LowerExtension(FileName);
    try {
        if (Ext == ".jxl") return ProfileDescription(JxlPixelProfile(ReadFileBuffer(FileName).Span()));
        if (IsHeifExtension(Ext))
            return ProfileDescription(HeifProfile(ReadFileBuffer(FileName).Span(), FileName));
        auto Image = Exiv2::ImageFactory::open(FileName, false);
        if (Image.get() == nullptr) return {};
        Image->readMetadata();
        const Exiv2::DataBuf* Icc = Image->iccProfile();
        if (Icc != nullptr && Icc->pData_ != nullptr && Icc->size_ > 0)
            return ProfileDescription({Icc->pData_, std::size_t(Icc->size_)});
        // The profile a PNG's gAMA and cHRM describe, when none is embedded.
        if (Ext == ".png")
            if (const auto Profile = PngChunkProfile(ReadFileBuffer(FileName).Span()))
                return ProfileDescription(*Profile);
        return {};
    } catch (const std::exception&) {
        return {};
    }
}

TPictureMeta StrippedMeta(const TPictureMeta& Meta) {
    TPictureMeta Out;
    Out.Icc = Meta.Icc;
    return Out;
}

} // namespace mirel
