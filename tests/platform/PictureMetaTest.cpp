// What a photo carries goes through every save: a small tagged photo (camera, date, GPS, an XMP
// title, orientation 6, 300 dpi, a colour profile, an EXIF thumbnail), made by exiv2 in each
// kind that holds it, opens upright with its meta and is saved in every such kind with the tags
// kept, the orientation 1, the size as written and no thumbnail, as exiv2 reads the files back.
#include "platform/base/FileIO.h"
#include "platform/formats/BmpCodec.h"
#include "platform/formats/ColourTransform.h"
#include "platform/formats/JpegImage.h"
#include "platform/formats/PictureMetaFile.h"
#include "platform/formats/QtImageFile.h"
#include "platform/formats/QtImageWriter.h"
#include "platform/picture/Picture.h"
#include "platform/picture/PictureInfo.h"
#include "platform/raster/Orientation.h"
#include "tests/support/AdobeRgbProfile.h"
#include "tests/support/Pixels.h"
#include "tests/support/PngChunk.h"

#include <gtest/gtest.h>

#include <QColorSpace>
#include <QImage>
#include <QString>

#include <exiv2/exiv2.hpp>
#include <libheif/heif.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <unistd.h>

// exiv2 0.27 hands out its images as std::auto_ptr.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

using namespace mirel;
using namespace mirel::test;
namespace fs = std::filesystem;

namespace {

constexpr int StoredW = 40, StoredH = 24;

TBitmap Photo() {
    TBitmap B(StoredW, StoredH, pf24bit);
    for (int Y = 0; Y < StoredH; ++Y)
        for (int X = 0; X < StoredW; ++X) {
            std::uint8_t* P = B.ScanLine(Y) + 3 * X;
            P[0] = std::uint8_t(X * 6);
            P[1] = std::uint8_t(Y * 10);
            P[2] = std::uint8_t(X < StoredW / 2 ? 200 : 40);
        }
    return B;
}

std::vector<std::uint8_t> Encoded(const TBitmap& B, const std::string& Ext) {
    if (Ext == ".jpg") return EncodeJpeg(B, 95);
    return EncodeWithQt(B,
                        Ext == ".png"    ? TQtFileFormat::Png
                        : Ext == ".webp" ? TQtFileFormat::Webp
                                         : TQtFileFormat::Tiff,
                        "photo" + Ext);
}

// The photo stored sideways in a file of the kind, tagged as a camera tags it.
std::vector<std::uint8_t> TaggedPhoto(const std::string& Ext) {
    // The kind's own resolution (JFIF density, pHYs, TIFF's) says 300 dpi as EXIF's does.
    TBitmap Stored = Photo();
    TPictureMeta Dpi;
    Dpi.XPerInch = Dpi.YPerInch = 300;
    Stored.SetMeta(Dpi);
    std::vector<std::uint8_t> File = Encoded(Stored, Ext);
    auto Image = Exiv2::ImageFactory::open(File.data(), long(File.size()));
    Exiv2::ExifData Exif;
    Exif["Exif.Image.Make"] = "Mirelcam";
    Exif["Exif.Image.Model"] = "M-1";
    Exif["Exif.Image.Orientation"] = std::uint16_t(6);
    Exif["Exif.Image.XResolution"] = Exiv2::URational(300, 1);
    Exif["Exif.Image.YResolution"] = Exiv2::URational(300, 1);
    Exif["Exif.Image.ResolutionUnit"] = std::uint16_t(2);
    Exif["Exif.Photo.DateTimeOriginal"] = "2026:05:01 10:20:30";
    Exif["Exif.Photo.PixelXDimension"] = std::uint32_t(StoredW);
    Exif["Exif.Photo.PixelYDimension"] = std::uint32_t(StoredH);
    Exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    Exiv2::URationalValue Latitude;
    Latitude.read("48/1 51/1 30/1");
    Exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitude"), &Latitude);
    if (Ext == ".jpg") {
        const std::vector<std::uint8_t> Thumb = EncodeJpeg(TBitmap(8, 8, pf24bit), 50);
        Exiv2::ExifThumb(Exif).setJpegThumbnail(Thumb.data(), long(Thumb.size()));
    }
    Exiv2::XmpData Xmp;
    Xmp["Xmp.dc.title"] = "lang=\"x-default\" Harbour at dawn";
    const std::vector<std::uint8_t> Icc = AdobeRgbProfile();
    if (Ext == ".webp") {
        // exiv2 0.27 cannot write WebP files; libwebp's muxer can.
        Exiv2::Blob ExifBytes;
        Exiv2::ExifParser::encode(ExifBytes, Exiv2::littleEndian, Exif);
        std::string Packet;
        Exiv2::XmpParser::encode(Packet, Xmp);
        const WebPData In{File.data(), File.size()}, ExifChunk{ExifBytes.data(), ExifBytes.size()},
            XmpChunk{reinterpret_cast<const std::uint8_t*>(Packet.data()), Packet.size()},
            IccChunk{Icc.data(), Icc.size()};
        WebPMux* Mux = WebPMuxCreate(&In, 1);
        WebPMuxSetChunk(Mux, "EXIF", &ExifChunk, 1);
        WebPMuxSetChunk(Mux, "XMP ", &XmpChunk, 1);
        WebPMuxSetChunk(Mux, "ICCP", &IccChunk, 1);
        WebPData Out;
        WebPMuxAssemble(Mux, &Out);
        std::vector<std::uint8_t> Bytes(Out.bytes, Out.bytes + Out.size);
        WebPDataClear(&Out);
        WebPMuxDelete(Mux);
        return Bytes;
    }
    Image->setExifData(Exif);
    Image->setXmpData(Xmp);
    if (Ext == ".jpg") Image->setComment("taken from the pier");
    Exiv2::DataBuf Profile(Icc.data(), long(Icc.size()));
    Image->setIccProfile(Profile);
    Image->writeMetadata();
    Exiv2::BasicIo& Io = Image->io();
    Io.open();
    std::vector<std::uint8_t> Out(Io.size());
    Io.read(Out.data(), long(Out.size()));
    return Out;
}

struct TSeen {
    std::string Make, Model, Date, Latitude, Title, Comment;
    long Orientation = 0, Width = 0, Height = 0;
    bool Thumbnail = false;
    std::vector<std::uint8_t> Icc;
};

std::string Text(const Exiv2::ExifData& Exif, const char* Key) {
    auto It = Exif.findKey(Exiv2::ExifKey(Key));
    return It == Exif.end() ? "" : It->toString();
}

long Number(const Exiv2::ExifData& Exif, const char* Key) {
    auto It = Exif.findKey(Exiv2::ExifKey(Key));
    return It == Exif.end() ? 0 : It->toLong();
}

// What exiv2 finds in a file.
TSeen Seen(const std::string& File) {
    auto Image = Exiv2::ImageFactory::open(File);
    Image->readMetadata();
    const Exiv2::ExifData& Exif = Image->exifData();
    TSeen S;
    S.Make = Text(Exif, "Exif.Image.Make");
    S.Model = Text(Exif, "Exif.Image.Model");
    S.Date = Text(Exif, "Exif.Photo.DateTimeOriginal");
    S.Latitude = Text(Exif, "Exif.GPSInfo.GPSLatitude");
    S.Orientation = Number(Exif, "Exif.Image.Orientation");
    S.Width = Number(Exif, "Exif.Photo.PixelXDimension");
    S.Height = Number(Exif, "Exif.Photo.PixelYDimension");
    S.Thumbnail = Exiv2::ExifThumbC(Exif).copy().size_ > 0;
    auto Title = Image->xmpData().findKey(Exiv2::XmpKey("Xmp.dc.title"));
    if (Title != Image->xmpData().end()) S.Title = Title->toString();
    S.Comment = Image->comment();
    if (Image->iccProfileDefined())
        S.Icc.assign(Image->iccProfile()->pData_,
                     Image->iccProfile()->pData_ + Image->iccProfile()->size_);
    return S;
}

class PictureMeta : public ::testing::Test {
protected:
    void SetUp() override {
        Dir = fs::temp_directory_path() / ("mirel-meta-" + std::to_string(::getpid()));
        fs::remove_all(Dir);
        fs::create_directories(Dir);
    }
    void TearDown() override { fs::remove_all(Dir); }
    std::string Path(const std::string& Name) const { return (Dir / Name).string(); }
    // B saved as Name (with the lossless choice or not) and opened again into Again; its bitmap.
    const TBitmap* SavedAndOpened(const TBitmap& B, const std::string& Name, bool Lossless,
                                  TPicture& Again) const {
        TSaveOptions Options;
        Options.Lossless = Lossless;
        if (!SavePictureFile(Path(Name), nullptr, &B, Options)) return nullptr;
        Again.LoadFromFile(Path(Name));
        return Again.Graphic()->HeldBitmap();
    }
    fs::path Dir;
};

const char* const Kinds[] = {".jpg", ".png", ".webp", ".tif"};

TEST_F(PictureMeta, TaggedPhotoOpensUprightAndEverySaveKeepsWhatItCarries) {
    const std::vector<std::uint8_t> Icc = AdobeRgbProfile();
    for (const std::string From : Kinds) {
        SCOPED_TRACE("from " + From);
        const std::string In = Path("in" + From);
        WriteFileAtomically(In, TaggedPhoto(From));
        TPicture Picture;
        Picture.LoadFromFile(In);
        const TBitmap* Loaded = Picture.Graphic()->HeldBitmap();
        ASSERT_NE(Loaded, nullptr);
        EXPECT_EQ(Loaded->Width(), StoredH);
        EXPECT_EQ(Loaded->Height(), StoredW);
        EXPECT_EQ(MetaOrientation(Loaded->Meta()), 6);
        ASSERT_TRUE(Loaded->Meta().Icc);
        EXPECT_EQ(*Loaded->Meta().Icc, Icc);
        if (From != ".jpg") {
            EXPECT_EQ(Pixels(*Loaded), Pixels(Oriented(Photo(), TOrientation::Turn90)));
        }
        EXPECT_EQ(ReadPictureInfo(In).Width, StoredH);
        EXPECT_NEAR(Loaded->Meta().XPerInch, 300, 0.01);
        EXPECT_NEAR(Loaded->Meta().YPerInch, 300, 0.01);

        // An edit made a new bitmap of another size; it carries the meta on.
        TBitmap Edited(30, 50, pf24bit);
        Edited.SetMeta(Loaded->Meta());
        for (const std::string To : Kinds) {
            SCOPED_TRACE("to " + To);
            const std::string Out = Path("out" + To);
            ASSERT_TRUE(SavePictureFile(Out, nullptr, &Edited));
            const TSeen S = Seen(Out);
            EXPECT_EQ(S.Make, "Mirelcam");
            EXPECT_EQ(S.Model, "M-1");
            EXPECT_EQ(S.Date, "2026:05:01 10:20:30");
            EXPECT_EQ(S.Latitude, "48/1 51/1 30/1");
            EXPECT_EQ(S.Title, "lang=\"x-default\" Harbour at dawn");
            EXPECT_EQ(S.Orientation, 1);
            EXPECT_EQ(S.Width, 30);
            EXPECT_EQ(S.Height, 50);
            EXPECT_FALSE(S.Thumbnail);
            EXPECT_EQ(S.Icc, Icc);
            if (From == ".jpg" && To == ".jpg") {
                EXPECT_EQ(S.Comment, "taken from the pier");
            }
            // The file opens as written: upright, the right size, 300 dpi.
            TPicture Again;
            Again.LoadFromFile(Out);
            EXPECT_EQ(Again.Width(), 30);
            EXPECT_EQ(Again.Height(), 50);
            EXPECT_NEAR(Again.Graphic()->HeldBitmap()->Meta().XPerInch, 300, 0.01);
            // As other readers see it: JFIF density, pHYs, TIFF resolution (WebP: EXIF only).
            const QImage Other(QString::fromStdString(Out));
            if (To != ".webp") {
                EXPECT_EQ(Other.dotsPerMeterX(), 11811);
            }
            // Their own profile readers (libpng drops an iCCP chunk without a name).
            const QByteArray OtherIcc = Other.colorSpace().iccProfile();
            EXPECT_EQ(std::vector<std::uint8_t>(OtherIcc.begin(), OtherIcc.end()), Icc);
        }
    }
}

TEST_F(PictureMeta, StripLeavesTheProfileAlone) {
    const std::string In = Path("in.jpg");
    WriteFileAtomically(In, TaggedPhoto(".jpg"));
    TPicture Picture;
    Picture.LoadFromFile(In);
    TSaveOptions Options;
    Options.Strip = true;
    for (const std::string To : Kinds) {
        SCOPED_TRACE(To);
        const std::string Out = Path("out" + To);
        // The JPEG image itself: without Strip it would be written as loaded.
        ASSERT_TRUE(SavePictureFile(Out, Picture.Graphic(), nullptr, Options));
        const TSeen S = Seen(Out);
        EXPECT_EQ(S.Make, "");
        EXPECT_EQ(S.Latitude, "");
        EXPECT_EQ(S.Title, "");
        EXPECT_EQ(S.Comment, "");
        EXPECT_EQ(S.Icc, AdobeRgbProfile());
        TPicture Again;
        Again.LoadFromFile(Out);
        EXPECT_EQ(Again.Width(), StoredH);
    }
}

// Metadata exiv2 cannot read costs the metadata, never the picture.
TEST_F(PictureMeta, DamagedMetadataLeavesThePicture) {
    std::vector<std::uint8_t> File = EncodeJpeg(Photo(), 90);
    // An APP1 EXIF segment whose TIFF header points far outside it.
    const std::uint8_t App1[] = {0xFF, 0xE1, 0x00, 0x12, 'E',  'x',  'i',  'f',  0, 0,
                                 'I',  'I',  42,   0,    0xFF, 0xFF, 0xFF, 0x7F, 0, 0};
    File.insert(File.begin() + 2, std::begin(App1), std::end(App1));
    const TBitmap B = DecodeJpeg(File, "damaged.jpg");
    EXPECT_EQ(B.Width(), StoredW);
    EXPECT_EQ(MetaOrientation(B.Meta()), 1);
    EXPECT_TRUE(ReadPictureMeta(std::vector<std::uint8_t>{1, 2, 3}).Empty());
}

} // namespace

namespace {

// A bitmap file keeps its resolution in pixels per metre; one without a resolution is written
// at 72 dpi, as before.
TEST_F(PictureMeta, BitmapFilesKeepTheirResolution) {
    TBitmap B = Photo();
    TPictureMeta Dpi;
    Dpi.XPerInch = 300;
    Dpi.YPerInch = 150;
    B.SetMeta(Dpi);
    ASSERT_TRUE(SavePictureFile(Path("a.bmp"), nullptr, &B));
    const TBitmap Read = ReadBmpFile(Path("a.bmp"));
    EXPECT_NEAR(Read.Meta().XPerInch, 300, 0.01);
    // Half a pixel per metre is 0.0127 dpi.
    EXPECT_NEAR(Read.Meta().YPerInch, 150, 0.02);
    EXPECT_EQ(QImage(QString::fromStdString(Path("a.bmp"))).dotsPerMeterX(), 11811);
    ASSERT_TRUE(SavePictureFile(Path("b.bmp"), nullptr, &Read));
    EXPECT_NEAR(ReadBmpFile(Path("b.bmp")).Meta().XPerInch, 300, 0.01);
    ASSERT_TRUE(SavePictureFile(Path("c.bmp"), nullptr, &static_cast<const TBitmap&>(Photo())));
    EXPECT_NEAR(ReadBmpFile(Path("c.bmp")).Meta().XPerInch, 72, 0.01);
}

} // namespace

// A HEIF photo (as phones write them) keeps its EXIF item and its colour profile through a save;
// its orientation is the file's own turn, already applied, so none is carried.
TEST_F(PictureMeta, AHeifPhotoKeepsItsExifXmpAndProfile) {
    heif_context* Context = heif_context_alloc();
    heif_encoder* Encoder = nullptr;
    if (heif_context_get_encoder_for_format(Context, heif_compression_AV1, &Encoder).code !=
        heif_error_Ok) {
        heif_context_free(Context);
        GTEST_SKIP() << "libheif has no AV1 encoder here";
    }
    heif_image* Image = nullptr;
    ASSERT_EQ(heif_image_create(32, 16, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &Image)
                  .code,
              heif_error_Ok);
    heif_image_add_plane(Image, heif_channel_interleaved, 32, 16, 8);
    int Stride = 0;
    std::uint8_t* Plane = heif_image_get_plane(Image, heif_channel_interleaved, &Stride);
    for (int Y = 0; Y < 16; ++Y)
        std::memset(Plane + Y * Stride, 100 + Y, 32 * 3);
    const std::vector<std::uint8_t> Icc = AdobeRgbProfile();
    heif_image_set_raw_color_profile(Image, "prof", Icc.data(), Icc.size());
    heif_image_handle* Handle = nullptr;
    ASSERT_EQ(heif_context_encode_image(Context, Image, Encoder, nullptr, &Handle).code,
              heif_error_Ok);
    Exiv2::ExifData Exif;
    Exif["Exif.Image.Make"] = "Mirel Phone";
    Exif["Exif.Image.Orientation"] = std::uint16_t(6);
    Exif["Exif.Photo.DateTimeOriginal"] = "2026:05:01 10:20:30";
    Exiv2::Blob Block;
    Exiv2::ExifParser::encode(Block, Exiv2::littleEndian, Exif);
    ASSERT_EQ(heif_context_add_exif_metadata(Context, Handle, Block.data(), int(Block.size())).code,
              heif_error_Ok);
    Exiv2::XmpData Xmp;
    Xmp["Xmp.dc.title"] = "lang=\"x-default\" Harbour at dawn";
    std::string Packet;
    ASSERT_EQ(Exiv2::XmpParser::encode(Packet, Xmp), 0);
    ASSERT_EQ(
        heif_context_add_XMP_metadata(Context, Handle, Packet.data(), int(Packet.size())).code,
        heif_error_Ok);
    ASSERT_EQ(heif_context_write_to_file(Context, Path("p.avif").c_str()).code, heif_error_Ok);
    heif_image_handle_release(Handle);
    heif_image_release(Image);
    heif_encoder_release(Encoder);
    heif_context_free(Context);

    TPicture Picture;
    Picture.LoadFromFile(Path("p.avif"));
    const TBitmap* B = Picture.Graphic()->HeldBitmap();
    ASSERT_NE(B, nullptr);
    ASSERT_TRUE(B->Meta().Icc);
    EXPECT_EQ(*B->Meta().Icc, Icc);
    EXPECT_EQ(MetaOrientation(B->Meta()), 1);
    ASSERT_TRUE(SavePictureFile(Path("p.jpg"), nullptr, B));
    const TSeen S = Seen(Path("p.jpg"));
    EXPECT_EQ(S.Make, "Mirel Phone");
    EXPECT_EQ(S.Date, "2026:05:01 10:20:30");
    EXPECT_LE(S.Orientation, 1); // none, or the upright one
    EXPECT_EQ(S.Icc, Icc);
    EXPECT_EQ(S.Title, "lang=\"x-default\" Harbour at dawn");

    // Mirel's own AVIF files carry them too, lossy and lossless (exact).
    for (const bool Lossless : {false, true}) {
        SCOPED_TRACE(Lossless ? "lossless" : "lossy");
        TPicture Again;
        const TBitmap* A = SavedAndOpened(*B, "again.avif", Lossless, Again);
        ASSERT_NE(A, nullptr);
        ASSERT_TRUE(A->Meta().Icc);
        EXPECT_EQ(*A->Meta().Icc, Icc);
        if (Lossless) {
            EXPECT_EQ(Pixels(*A), Pixels(*B));
        }
        ASSERT_TRUE(SavePictureFile(Path("again.jpg"), nullptr, A));
        EXPECT_EQ(Seen(Path("again.jpg")).Make, "Mirel Phone");
        EXPECT_EQ(Seen(Path("again.jpg")).Date, "2026:05:01 10:20:30");
        EXPECT_EQ(Seen(Path("again.jpg")).Title, "lang=\"x-default\" Harbour at dawn");
    }
}

namespace {

std::vector<std::uint8_t> BigEndian(std::initializer_list<std::uint32_t> Values) {
    std::vector<std::uint8_t> Out;
    for (std::uint32_t V : Values)
        for (int I = 3; I >= 0; --I)
            Out.push_back(std::uint8_t(V >> (8 * I)));
    return Out;
}

using TChunks = std::vector<std::pair<const char*, std::vector<std::uint8_t>>>;

// The photo as a PNG (Qt's, which writes no colour chunk) with Chunks after its header.
std::vector<std::uint8_t> PngWithChunks(const TChunks& Chunks) {
    std::vector<std::uint8_t> File = Encoded(Photo(), ".png"), Put;
    for (const auto& [Type, Body] : Chunks)
        PutChunk(Put, Type, Body);
    File.insert(File.begin() + 33, Put.begin(), Put.end());
    return File;
}

std::vector<std::string> ChunkTypes(const std::vector<std::uint8_t>& Png) {
    std::vector<std::string> Types;
    for (std::size_t At = 8; At + 12 <= Png.size();) {
        Types.emplace_back(reinterpret_cast<const char*>(Png.data() + At + 4), 4);
        At += 12 + (std::size_t(Png[At]) << 24 | std::size_t(Png[At + 1]) << 16 |
                    std::size_t(Png[At + 2]) << 8 | Png[At + 3]);
    }
    return Types;
}

constexpr std::uint32_t SrgbPoints[] = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
constexpr std::uint32_t AdobePoints[] = {31270, 32900, 64000, 33000, 21000, 71000, 15000, 6000};

std::vector<std::uint8_t> Chrm(const std::uint32_t (&P)[8]) {
    return BigEndian({P[0], P[1], P[2], P[3], P[4], P[5], P[6], P[7]});
}

// The profile littleCMS makes of those chromaticities and the curve of that exponent.
cmsHPROFILE GammaProfile(const std::uint32_t (&P)[8], double Exponent) {
    cmsToneCurve* Curve = cmsBuildGamma(nullptr, Exponent);
    cmsToneCurve* Curves[3] = {Curve, Curve, Curve};
    const cmsCIExyY White{P[0] / 1e5, P[1] / 1e5, 1};
    const cmsCIExyYTRIPLE Primaries{
        {P[2] / 1e5, P[3] / 1e5, 1}, {P[4] / 1e5, P[5] / 1e5, 1}, {P[6] / 1e5, P[7] / 1e5, 1}};
    cmsHPROFILE Profile = cmsCreateRGBProfile(&White, &Primaries, Curves);
    cmsFreeToneCurve(Curve);
    return Profile;
}

// A few colours converted to sRGB by littleCMS from the profile (which it closes).
std::vector<int> InSrgb(cmsHPROFILE Profile) {
    EXPECT_NE(Profile, nullptr);
    if (Profile == nullptr) return {};
    cmsHPROFILE Srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM T = cmsCreateTransform(Profile, TYPE_RGB_8, Srgb, TYPE_RGB_8,
                                         INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
    const std::uint8_t In[] = {200, 80, 60, 30, 30, 30, 128, 128, 128, 250, 10, 240, 0, 0, 255};
    std::uint8_t Out[sizeof In];
    cmsDoTransform(T, In, Out, sizeof In / 3);
    cmsDeleteTransform(T);
    cmsCloseProfile(Srgb);
    cmsCloseProfile(Profile);
    return std::vector<int>(std::begin(Out), std::end(Out));
}

std::vector<int> InSrgb(const std::vector<std::uint8_t>& Icc) {
    return InSrgb(cmsOpenProfileFromMem(Icc.data(), cmsUInt32Number(Icc.size())));
}

void ExpectNear(const std::vector<int>& A, const std::vector<int>& B, const std::string& What) {
    ASSERT_EQ(A.size(), B.size()) << What;
    for (std::size_t I = 0; I < A.size(); ++I)
        EXPECT_NEAR(A[I], B[I], 1) << What << ", sample " << I;
}

struct TChunkCase {
    const char* What;
    TChunks Chunks;
    double Exponent;               // of the profile the picture carries; 0: none
    const std::uint32_t (*Points)[8]; // its chromaticities
    bool Embedded;                 // the iCCP profile itself
};

std::vector<std::uint8_t> Iccp(const std::vector<std::uint8_t>& Icc) {
    std::vector<std::uint8_t> Body = {'I', 'C', 'C', 0, 0};
    std::vector<std::uint8_t> Packed(compressBound(uLong(Icc.size())));
    uLongf Size = uLongf(Packed.size());
    compress2(Packed.data(), &Size, Icc.data(), uLong(Icc.size()), 9);
    Body.insert(Body.end(), Packed.begin(), Packed.begin() + long(Size));
    return Body;
}

const std::vector<TChunkCase>& ChunkCases() {
    static const std::vector<TChunkCase> Cases = {
        {"gAMA 1/1.8 alone", {{"gAMA", BigEndian({55556})}}, 100000.0 / 55556, &SrgbPoints, false},
        {"gAMA 1/2.2 and Adobe RGB's cHRM",
         {{"gAMA", BigEndian({45455})}, {"cHRM", Chrm(AdobePoints)}},
         100000.0 / 45455, &AdobePoints, false},
        {"gAMA 1 (linear) and sRGB's cHRM",
         {{"gAMA", BigEndian({100000})}, {"cHRM", Chrm(SrgbPoints)}}, 1.0, &SrgbPoints, false},
        {"gAMA 1/2.2 alone, sRGB as browsers take it", {{"gAMA", BigEndian({45455})}}, 0,
         nullptr, false},
        {"gAMA 1/2.2 and sRGB's cHRM", {{"gAMA", BigEndian({45455})}, {"cHRM", Chrm(SrgbPoints)}},
         0, nullptr, false},
        {"sRGB with the gAMA and cHRM it implies",
         {{"sRGB", {0}}, {"gAMA", BigEndian({45455})}, {"cHRM", Chrm(SrgbPoints)}}, 0, nullptr,
         false},
        {"sRGB beside gAMA 1/1.8", {{"sRGB", {0}}, {"gAMA", BigEndian({55556})}}, 0, nullptr,
         false},
        {"iCCP and sRGB", {{"iCCP", Iccp(AdobeRgbProfile())}, {"sRGB", {0}}}, 0, nullptr, true},
        {"iCCP beside gAMA 1/1.8",
         {{"gAMA", BigEndian({55556})}, {"iCCP", Iccp(AdobeRgbProfile())}}, 0, nullptr, true},
        {"gAMA 0", {{"gAMA", BigEndian({0})}}, 0, nullptr, false},
        {"gAMA 0 and Adobe RGB's cHRM", {{"gAMA", BigEndian({0})}, {"cHRM", Chrm(AdobePoints)}}, 0,
         nullptr, false},
        {"gAMA 1/100000", {{"gAMA", BigEndian({1})}}, 0, nullptr, false},
        {"gAMA cut short", {{"gAMA", {0, 0}}}, 0, nullptr, false},
        {"cHRM out of range beside gAMA 1/1.8",
         {{"gAMA", BigEndian({55556})},
          {"cHRM", BigEndian({31270, 32900, 164000, 33000, 30000, 60000, 15000, 6000})}},
         100000.0 / 55556, &SrgbPoints, false},
        {"cHRM of one point thrice beside gAMA 1/1.8",
         {{"gAMA", BigEndian({55556})},
          {"cHRM", BigEndian({31270, 32900, 64000, 33000, 64000, 33000, 64000, 33000})}},
         100000.0 / 55556, &SrgbPoints, false},
        {"cHRM alone", {{"cHRM", Chrm(AdobePoints)}}, 0, nullptr, false},
    };
    return Cases;
}

} // namespace

// A PNG's colour chunks: iCCP first, then sRGB, then gAMA with cHRM, made into a profile when
// they describe something other than sRGB; a chunk whose values libpng or littleCMS cannot use
// is ignored (a bad cHRM leaves gAMA with sRGB's primaries).
// The pixels stay as stored in every case.
TEST_F(PictureMeta, PngColourChunksGiveThePictureTheProfileTheyDescribe) {
    const std::vector<std::uint32_t> Stored = Pixels(Photo());
    for (const TChunkCase& C : ChunkCases()) {
        SCOPED_TRACE(C.What);
        const std::vector<std::uint8_t> File = PngWithChunks(C.Chunks);
        const TBitmap B = DecodeQtImage(File, "chunks.png");
        EXPECT_EQ(Pixels(B), Stored);
        const auto& Icc = B.Meta().Icc;
        if (C.Embedded) {
            ASSERT_TRUE(Icc);
            EXPECT_EQ(*Icc, AdobeRgbProfile());
        } else if (C.Exponent == 0) {
            EXPECT_FALSE(Icc);
        } else {
            ASSERT_TRUE(Icc);
            ExpectNear(InSrgb(*Icc), InSrgb(GammaProfile(*C.Points, C.Exponent)), C.What);
            EXPECT_NE(ProfileDescription(*Icc).find("PNG gamma"), std::string::npos);
            EXPECT_TRUE(TColourTransform::For(Icc, nullptr)); // the view shows it converted
            // Made the same each time, so that a save writes the same bytes.
            EXPECT_EQ(*DecodeQtImage(File, "again.png").Meta().Icc, *Icc);
        }
    }
}

// The profile a PNG's gAMA and cHRM describe is written with every save that holds one: as
// iCCP in a PNG, never beside an sRGB chunk (nor gAMA or cHRM); a JPEG's converts colours as
// littleCMS converts them from the profile of those chunks.
TEST_F(PictureMeta, AGammaPngsProfileIsWrittenWithEverySave) {
    const std::vector<std::uint8_t> File =
        PngWithChunks({{"gAMA", BigEndian({55556})}, {"cHRM", Chrm(AdobePoints)}});
    WriteFileAtomically(Path("gamma.png"), File);
    TPicture Picture;
    Picture.LoadFromFile(Path("gamma.png"));
    const TBitmap* B = Picture.Graphic()->HeldBitmap();
    ASSERT_NE(B, nullptr);
    ASSERT_TRUE(B->Meta().Icc);
    const std::vector<int> Expected = InSrgb(GammaProfile(AdobePoints, 100000.0 / 55556));
    for (const char* Ext : Kinds) {
        SCOPED_TRACE(Ext);
        const std::string Out = Path(std::string("saved") + Ext);
        ASSERT_TRUE(SavePictureFile(Out, nullptr, B));
        const TSeen S = Seen(Out);
        EXPECT_EQ(S.Icc, *B->Meta().Icc);
        ExpectNear(InSrgb(S.Icc), Expected, Ext);
    }
    const std::vector<std::string> Types = ChunkTypes(ReadFileBytes(Path("saved.png")));
    EXPECT_NE(std::find(Types.begin(), Types.end(), "iCCP"), Types.end());
    for (const char* Other : {"sRGB", "gAMA", "cHRM"})
        EXPECT_EQ(std::find(Types.begin(), Types.end(), Other), Types.end()) << Other;
    // libpng takes the chunk (it refuses one without a keyword), as Qt's plugin reads it.
    const QByteArray Read =
        QImage(QString::fromStdString(Path("saved.png"))).colorSpace().iccProfile();
    EXPECT_EQ(std::vector<std::uint8_t>(Read.begin(), Read.end()), *B->Meta().Icc);
}

namespace {

// The mean difference of two pictures' samples.
double MeanDifference(const TBitmap& A, const TBitmap& B) {
    const std::vector<std::uint32_t> PA = Pixels(A), PB = Pixels(B);
    EXPECT_EQ(PA.size(), PB.size());
    double Sum = 0;
    for (std::size_t I = 0; I < PA.size() && I < PB.size(); ++I)
        for (int Shift : {0, 8, 16})
            Sum += std::abs(int(PA[I] >> Shift & 0xFF) - int(PB[I] >> Shift & 0xFF));
    return Sum / (3.0 * double(std::max<std::size_t>(PA.size(), 1)));
}

// The picture's pixels converted by littleCMS from the profile to sRGB.
TBitmap InSrgb(const TBitmap& Picture, const std::vector<std::uint8_t>& Icc) {
    TBitmap Out(Picture.Width(), Picture.Height(), pf24bit);
    cmsHPROFILE From = cmsOpenProfileFromMem(Icc.data(), cmsUInt32Number(Icc.size()));
    cmsHPROFILE Srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM T = cmsCreateTransform(From, TYPE_BGR_8, Srgb, TYPE_BGR_8, INTENT_PERCEPTUAL,
                                         cmsFLAGS_NOOPTIMIZE);
    for (int Y = 0; Y < Picture.Height(); ++Y)
        cmsDoTransform(T, Picture.ScanLine(Y), Out.ScanLine(Y), cmsUInt32Number(Picture.Width()));
    cmsDeleteTransform(T);
    cmsCloseProfile(Srgb);
    cmsCloseProfile(From);
    return Out;
}

} // namespace

// A JPEG XL photo opens upright with its EXIF and XMP, no orientation carried, and the profile
// of the pixels libjxl gives: made by cjxl from a tagged JPEG (orientation 6, an Adobe RGB
// profile, the EXIF and XMP in compressed boxes, its DCT data kept), the file's own profile;
// saved lossy by Mirel (XYB, the profile as the encoded one, the tags in boxes), none, since
// libjxl converts XYB to sRGB for an encoded ICC profile it cannot convert to. A save as JPEG keeps
// them, and so does Mirel's own lossless JPEG XL writer.
TEST_F(PictureMeta, AJpegXlPhotoKeepsItsExifXmpAndProfile) {
    const std::vector<std::uint8_t>& Icc = AdobeRgbProfile();
    const std::string In = Path("tagged.jpg"), Jxl = Path("tagged.jxl");
    WriteFileAtomically(In, TaggedPhoto(".jpg"));
    TPicture Jpeg;
    Jpeg.LoadFromFile(In);
    const TBitmap Upright = *Jpeg.Graphic()->HeldBitmap();
    for (const bool Xyb : {false, true}) {
        SCOPED_TRACE(Xyb ? "XYB, saved by Mirel" : "the JPEG's DCT data kept by cjxl");
        if (Xyb) {
            ASSERT_TRUE(SavePictureFile(Jxl, nullptr, &Upright));
        } else if (std::system("command -v cjxl >/dev/null 2>&1") != 0) {
            std::cout << "no cjxl: the JPEG XL it makes is not tried\n";
            continue;
        } else {
            ASSERT_EQ(std::system(("cjxl --lossless_jpeg=1 '" + In + "' '" + Jxl +
                                   "' >/dev/null 2>&1")
                                      .c_str()),
                      0);
        }
        TPicture Picture;
        Picture.LoadFromFile(Jxl);
        const TBitmap* B = Picture.Graphic()->HeldBitmap();
        ASSERT_NE(B, nullptr);
        ASSERT_EQ(B->Width(), StoredH); // upright
        EXPECT_EQ(MetaOrientation(B->Meta()), 1);
        if (Xyb) {
            EXPECT_FALSE(B->Meta().Icc);
            const double Converted = MeanDifference(*B, InSrgb(Upright, Icc));
            EXPECT_LE(Converted, 3.0);
            EXPECT_LT(Converted, MeanDifference(*B, Upright));
        } else {
            ASSERT_TRUE(B->Meta().Icc);
            EXPECT_EQ(*B->Meta().Icc, Icc);
            EXPECT_LE(MeanDifference(*B, Upright), 1.0);
        }

        ASSERT_TRUE(SavePictureFile(Path("from-jxl.jpg"), nullptr, B));
        TSeen S = Seen(Path("from-jxl.jpg"));
        EXPECT_EQ(S.Make, "Mirelcam");
        EXPECT_EQ(S.Date, "2026:05:01 10:20:30");
        EXPECT_EQ(S.Title, "lang=\"x-default\" Harbour at dawn");
        EXPECT_LE(S.Orientation, 1);
        EXPECT_EQ(S.Icc, Xyb ? std::vector<std::uint8_t>() : Icc);

        // Mirel's writer: the boxes and, losslessly, the profile itself.
        TPicture Again;
        const TBitmap* A = SavedAndOpened(*B, "again.jxl", true, Again);
        ASSERT_NE(A, nullptr);
        EXPECT_EQ(Pixels(*A), Pixels(*B));
        EXPECT_EQ(bool(A->Meta().Icc), !Xyb);
        if (A->Meta().Icc) {
            EXPECT_EQ(*A->Meta().Icc, Icc);
        }
        ASSERT_TRUE(SavePictureFile(Path("again.jpg"), nullptr, A));
        S = Seen(Path("again.jpg"));
        EXPECT_EQ(S.Make, "Mirelcam");
        EXPECT_EQ(S.Title, "lang=\"x-default\" Harbour at dawn");
        EXPECT_LE(S.Orientation, 1);
    }
}
