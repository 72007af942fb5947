// mirel-cli from the outside: the built program run on small files made here.
#include "platform/base/FileIO.h"
#include "platform/formats/BmpCodec.h"
#include "platform/formats/JpegImage.h"
#include "platform/raster/Bitmap.h"
#include "reduce/Reduce.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/IcoFixture.h"
#include "tests/support/PngChunk.h"

#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>
#include <lcms2.h>
#include <turbojpeg.h>

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

// exiv2 0.27 hands out its images as std::auto_ptr.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace mirel {
namespace {

namespace fs = std::filesystem;

struct TRun {
    int Status = -1;
    std::string Out, Err;
};

std::string ReadText(const fs::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

class MirelCli : public ::testing::Test {
protected:
    void SetUp() override {
        std::string Template = (fs::temp_directory_path() / "mirel-cli-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(Template.data()), nullptr);
        FDir = Template;
    }
    void TearDown() override { fs::remove_all(FDir); }

    std::string Path(const std::string& Name) const { return (FDir / Name).string(); }

    // Starts mirel-cli with the arguments in the folder Cwd (the test's folder when empty),
    // standard output and error caught in files; -1 when it cannot be started.
    pid_t Start(const std::vector<std::string>& Args, const std::string& Cwd = {}) const {
        std::vector<std::string> All = {MIREL_CLI};
        All.insert(All.end(), Args.begin(), Args.end());
        std::vector<char*> Argv;
        for (auto& A : All)
            Argv.push_back(A.data());
        Argv.push_back(nullptr);
        const std::string OutFile = Path("stdout.txt"), ErrFile = Path("stderr.txt");
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_addopen(&Actions, 1, OutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&Actions, 2, ErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        if (!Cwd.empty()) posix_spawn_file_actions_addchdir_np(&Actions, Cwd.c_str());
        pid_t Pid = 0;
        const int Spawned = posix_spawn(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ);
        posix_spawn_file_actions_destroy(&Actions);
        if (Spawned != 0) {
            ADD_FAILURE() << "cannot run " << MIREL_CLI;
            return -1;
        }
        return Pid;
    }

    // Waits for a started run; Status is the exit status, or -1 - the signal that ended it.
    TRun Finish(pid_t Pid) const {
        TRun R;
        if (Pid < 0) return R;
        int WaitStatus = 0;
        waitpid(Pid, &WaitStatus, 0);
        R.Status = WIFEXITED(WaitStatus) ? WEXITSTATUS(WaitStatus)
                   : WIFSIGNALED(WaitStatus) ? -1 - WTERMSIG(WaitStatus)
                                             : -1;
        const std::string OutFile = Path("stdout.txt"), ErrFile = Path("stderr.txt");
        R.Out = ReadText(OutFile);
        R.Err = ReadText(ErrFile);
        fs::remove(OutFile);
        fs::remove(ErrFile);
        return R;
    }

    // Runs mirel-cli with the arguments (in the folder Cwd when given).
    TRun Run(const std::vector<std::string>& Args, const std::string& Cwd = {}) const {
        return Finish(Start(Args, Cwd));
    }

    // A 24-bit bitmap file of one row of grey levels.
    std::string GreyRow(const std::string& Name, std::vector<int> Levels) const {
        TBitmap B(int(Levels.size()), 1, pf24bit);
        for (std::size_t X = 0; X < Levels.size(); ++X)
            for (int C = 0; C < 3; ++C)
                B.ScanLine(0)[3 * X + std::size_t(C)] = std::uint8_t(Levels[X]);
        WriteBmpFile(B, Path(Name));
        return Path(Name);
    }

    std::string Write(const std::string& Name, const std::string& Content) const {
        std::ofstream(Path(Name), std::ios::binary) << Content;
        return Path(Name);
    }

    fs::path FDir;
};

TBitmap Load(const std::string& File) {
    TBitmap B;
    B = ReadBmpFile(File);
    return B;
}

std::vector<int> Blues(const TBitmap& B, int Row = 0) {
    std::vector<int> V;
    for (int X = 0; X < B.Width(); ++X)
        V.push_back(B.ScanLine(Row)[3 * X]);
    return V;
}

TEST_F(MirelCli, HelpListsEveryOperation) {
    const TRun R = Run({"--help"});
    EXPECT_EQ(R.Status, 0);
    EXPECT_EQ(R.Out.rfind("Usage: mirel-cli", 0), 0u);
    for (const char* Op :
         {"bright PERCENT", "contrast PERCENT PIVOT", "gamma VALUE", "enlarge W H", "shrink W H",
          "turn ANGLE", "reverse", "convert", "histogram SCALE SHIFT MAXPERCENT", "info IN"})
        EXPECT_NE(R.Out.find(Op), std::string::npos) << Op;
    EXPECT_EQ(R.Err, "");
}

TEST_F(MirelCli, UsageErrors) {
    const std::string In = GreyRow("in.bmp", {1, 2});
    const std::vector<std::vector<std::string>> Cases = {
        {},
        {"sharpen", In, Path("out.bmp")},
        {"bright", In, Path("out.bmp")},
        {"bright", "50", "60", In, Path("out.bmp")},
        {"bright", "fifty", In, Path("out.bmp")},
        {"bright", "50%", In, Path("out.bmp")},
        {"bright", "99999999999", In, Path("out.bmp")},
        {"gamma", "", In, Path("out.bmp")},
        {"gamma", "2x", In, Path("out.bmp")},
        {"info"},
        {"info", In, In},
        {"reverse", In},
    };
    for (const auto& Args : Cases) {
        const TRun R = Run(Args);
        EXPECT_EQ(R.Status, 2) << ::testing::PrintToString(Args);
        EXPECT_NE(R.Err.find("Usage: mirel-cli"), std::string::npos);
        EXPECT_EQ(R.Out, "");
        EXPECT_FALSE(fs::exists(Path("out.bmp")));
    }
}

TEST_F(MirelCli, InfoNamesKindSizeAndBits) {
    struct TCase {
        TPixelFormat Format;
        const char* Expected;
    };
    for (const auto& C :
         {TCase{pf8bit, "bitmap 127x64 8-bit\n"}, TCase{pf1bit, "bitmap 127x64 1-bit\n"},
          TCase{pf4bit, "bitmap 127x64 4-bit\n"}, TCase{pf15bit, "bitmap 127x64 16-bit\n"},
          TCase{pf24bit, "bitmap 127x64 24-bit\n"}, TCase{pf32bit, "bitmap 127x64 32-bit\n"}}) {
        WriteBmpFile(TBitmap(127, 64, C.Format), Path("in.bmp"));
        const TRun R = Run({"info", Path("in.bmp")});
        EXPECT_EQ(R.Status, 0);
        EXPECT_EQ(R.Out, C.Expected);
    }
    TJPEGImage Colour;
    Colour.Assign(TBitmap(33, 17, pf24bit));
    Colour.SaveToFile(Path("colour.jpg"));
    EXPECT_EQ(Run({"info", Path("colour.jpg")}).Out, "jpeg 33x17 24-bit\n");
    TBitmap Grey(20, 10, pf8bit);
    std::vector<TPaletteEntry> Greys(256);
    for (int I = 0; I < 256; ++I)
        Greys[std::size_t(I)] = {std::uint8_t(I), std::uint8_t(I), std::uint8_t(I), 0};
    Grey.SetPalette(HPALETTE(std::move(Greys)));
    TJPEGImage GreyJpeg;
    GreyJpeg.Assign(Grey);
    GreyJpeg.SaveToFile(Path("grey.JPEG"));
    EXPECT_EQ(Run({"info", Path("grey.JPEG")}).Out, "jpeg 20x10 8-bit\n");
}

TEST_F(MirelCli, ToneOperations) {
    struct TCase {
        std::vector<std::string> Op;
        std::vector<int> Expected;
    };
    const TCase Cases[] = {
        {{"bright", "50"}, {0, 50, 127}},
        {{"bright", "200"}, {0, 200, 255}},
        {{"contrast", "0", "127"}, {127, 127, 127}},
        {{"contrast", "200", "127"}, {0, 73, 255}},
        {{"gamma", "2"}, {0, 160, 255}},
        {{"gamma", "0.1"}, {0, 0, 255}},
    };
    const std::string In = GreyRow("in.bmp", {0, 100, 255});
    for (const auto& C : Cases) {
        std::vector<std::string> Args = C.Op;
        Args.push_back(In);
        Args.push_back(Path("out.bmp"));
        const TRun R = Run(Args);
        ASSERT_EQ(R.Status, 0) << R.Err;
        EXPECT_EQ(R.Out, "");
        EXPECT_EQ(Blues(Load(Path("out.bmp"))), C.Expected) << C.Op[0];
    }
}

TEST_F(MirelCli, DeclinedOperationsWriteNothing) {
    const std::string In = GreyRow("in.bmp", {0, 100, 255});
    const std::string Existing = Write("existing.bmp", "keep me");
    const std::vector<std::vector<std::string>> Ops = {
        {"bright", "100"},
        {"bright", "-1"},
        {"contrast", "100", "5"},
        {"contrast", "50", "256"},
        {"gamma", "1"},
        {"gamma", "10.000000000000000001"},
        {"turn", "45"},
        {"turn", "-720"},
        {"enlarge", "2", "1"},
        {"shrink", "4", "1"},
        {"histogram", "0", "2", "0"},
        // The nearest extended value lies just below 0.1 (a double would read 0.1 itself).
        {"gamma", "0.09999999999999999999"},
    };
    for (const auto& Op : Ops) {
        for (const std::string& Out : {Path("new.bmp"), Existing}) {
            std::vector<std::string> Args = Op;
            Args.push_back(In);
            Args.push_back(Out);
            const TRun R = Run(Args);
            EXPECT_EQ(R.Status, 3) << Op[0] << " " << Op[1] << R.Err;
            EXPECT_EQ(R.Out, "unchanged\n");
        }
        EXPECT_FALSE(fs::exists(Path("new.bmp")));
        EXPECT_EQ(ReadText(Existing), "keep me");
    }
}

TEST_F(MirelCli, ErrorsLeaveAnExistingFileAlone) {
    const std::string In = GreyRow("in.bmp", {0, 100, 255});
    const std::string Existing = Write("existing.bmp", "keep me");
    struct TCase {
        std::vector<std::string> Args;
        const char* Message;
    };
    const TCase Cases[] = {
        {{"shrink", "0", "0", In, Existing}, "division by zero"},
        {{"bright", "50", Path("missing.bmp"), Existing}, "missing.bmp"},
        {{"bright", "50", Write("bad.bmp", "BM not really"), Existing}, "bad.bmp"},
        {{"bright", "50", Write("in.png", "x"), Existing}, ".png"},
        {{"bright", "50", In, Path("out.xyz")}, "out.xyz"},
        {{"bright", "50", In, Path("no-folder/out.bmp")}, "out.bmp"},
        {{"enlarge", "100000", "100000", In, Existing}, ""},
    };
    for (const auto& C : Cases) {
        const TRun R = Run(C.Args);
        EXPECT_EQ(R.Status, 1) << C.Message;
        EXPECT_NE(R.Err, "");
        EXPECT_NE(R.Err.find(C.Message), std::string::npos) << R.Err;
        EXPECT_EQ(ReadText(Existing), "keep me");
        EXPECT_FALSE(fs::exists(Path("out.xyz")));
    }
    // Nothing but the files made here is left in the folder (no temporary files).
    std::vector<std::string> Names;
    for (const auto& E : fs::directory_iterator(FDir))
        Names.push_back(E.path().filename().string());
    std::sort(Names.begin(), Names.end());
    EXPECT_EQ(Names, (std::vector<std::string>{"bad.bmp", "existing.bmp", "in.bmp", "in.png"}));
}

// A FIFO as input is refused at once instead of blocking; past the file-size limit a save
// fails with the reason (exit 1) instead of the program being killed by SIGXFSZ, and the
// old file stays with no temporary file beside it.
TEST_F(MirelCli, PipesAndTheFileSizeLimitFailCleanly) {
    ASSERT_EQ(::mkfifo(Path("pipe.bmp").c_str(), 0600), 0);
    for (const char* Op : {"info", "convert"}) {
        std::vector<std::string> Args = {Op, Path("pipe.bmp")};
        if (std::string(Op) == "convert") Args.push_back(Path("out.bmp"));
        const TRun R = Run(Args);
        EXPECT_EQ(R.Status, 1) << Op;
        EXPECT_NE(R.Err.find("pipe.bmp\". It is not a regular file"), std::string::npos) << R.Err;
    }
    fs::remove(Path("pipe.bmp"));

    WriteBmpFile(TBitmap(300, 300, pf24bit), Path("big.bmp"));
    const std::string Existing = Write("existing.bmp", "keep me");
    TRun R;
    {
        test::TFileSizeLimit Limit(65536, false);
        R = Run({"convert", Path("big.bmp"), Existing});
    }
    EXPECT_EQ(R.Status, 1);
    EXPECT_NE(R.Err.find("\"" + Existing + "\". Writing failed: File too large"), std::string::npos)
        << R.Err;
    EXPECT_EQ(ReadText(Existing), "keep me");
    std::vector<std::string> Names;
    for (const auto& E : fs::directory_iterator(FDir))
        Names.push_back(E.path().filename().string());
    std::sort(Names.begin(), Names.end());
    EXPECT_EQ(Names, (std::vector<std::string>{"big.bmp", "existing.bmp"}));
}

TEST_F(MirelCli, TurnAndReverse) {
    // (A, B) with A = 10, B = 20 in blue.
    const std::string In = GreyRow("in.bmp", {10, 20});
    ASSERT_EQ(Run({"turn", "90", In, Path("t90.bmp")}).Status, 0);
    const TBitmap T90 = Load(Path("t90.bmp"));
    ASSERT_EQ(T90.Width(), 1);
    ASSERT_EQ(T90.Height(), 2);
    EXPECT_EQ(T90.ScanLine(0)[0], 10);
    EXPECT_EQ(T90.ScanLine(1)[0], 20);
    ASSERT_EQ(Run({"turn", "-90", In, Path("t270.bmp")}).Status, 0);
    EXPECT_EQ(Load(Path("t270.bmp")).ScanLine(0)[0], 20);
    ASSERT_EQ(Run({"reverse", In, Path("r.bmp")}).Status, 0);
    EXPECT_EQ(Blues(Load(Path("r.bmp"))), (std::vector<int>{20, 10}));
}

TEST_F(MirelCli, PaletteBitmapsKeepTheirFormatAndPalette) {
    TBitmap B(5, 3, pf4bit);
    for (int Y = 0; Y < 3; ++Y) {
        B.ScanLine(Y)[0] = 0x12;
        B.ScanLine(Y)[1] = 0x34;
        B.ScanLine(Y)[2] = 0x50;
    }
    WriteBmpFile(B, Path("in.bmp"));
    ASSERT_EQ(Run({"reverse", Path("in.bmp"), Path("out.bmp")}).Status, 0);
    const TBitmap R = Load(Path("out.bmp"));
    EXPECT_EQ(R.PixelFormat(), pf4bit);
    EXPECT_EQ(R.ScanLine(0)[0], 0x54);
    EXPECT_EQ(R.ScanLine(0)[1], 0x32);
    auto Before = B.Palette().Entries(), After = R.Palette().Entries();
    EXPECT_TRUE(std::equal(Before.begin(), Before.end(), After.begin(), After.end()));
    EXPECT_EQ(Run({"info", Path("out.bmp")}).Out, "bitmap 5x3 4-bit\n");
}

TEST_F(MirelCli, Resampling) {
    ASSERT_EQ(Run({"enlarge", "4", "1", GreyRow("two.bmp", {0, 100}), Path("e.bmp")}).Status, 0);
    EXPECT_EQ(Blues(Load(Path("e.bmp"))), (std::vector<int>{0, 25, 75, 100}));
    ASSERT_EQ(
        Run({"shrink", "2", "1", GreyRow("four.bmp", {0, 100, 200, 250}), Path("s.bmp")}).Status,
        0);
    EXPECT_EQ(Blues(Load(Path("s.bmp"))), (std::vector<int>{50, 225}));
}

TEST_F(MirelCli, ConvertBetweenBitmapAndJpeg) {
    TBitmap B(40, 30, pf24bit);
    for (int Y = 0; Y < 30; ++Y)
        for (int X = 0; X < 120; ++X)
            B.ScanLine(Y)[X] = std::uint8_t(X * 2 + Y);
    WriteBmpFile(B, Path("in.bmp"));
    ASSERT_EQ(Run({"convert", Path("in.bmp"), Path("out.jpg")}).Status, 0);
    EXPECT_EQ(Run({"info", Path("out.jpg")}).Out, "jpeg 40x30 24-bit\n");
    // JPEG to JPEG writes the bytes that were read.
    ASSERT_EQ(Run({"convert", Path("out.jpg"), Path("copy.jpeg")}).Status, 0);
    EXPECT_EQ(ReadText(Path("copy.jpeg")), ReadText(Path("out.jpg")));
    // JPEG to bitmap: the decoded picture.
    ASSERT_EQ(Run({"convert", Path("out.jpg"), Path("back.bmp")}).Status, 0);
    TJPEGImage Jpeg;
    Jpeg.LoadFromFile(Path("out.jpg"));
    const TBitmap Back = Load(Path("back.bmp"));
    ASSERT_EQ(Back.PixelFormat(), pf24bit);
    for (int Y = 0; Y < 30; ++Y)
        for (int X = 0; X < 120; ++X)
            ASSERT_EQ(Back.ScanLine(Y)[X], Jpeg.Bitmap().ScanLine(Y)[X]);
    // Bitmap to bitmap keeps the format.
    WriteBmpFile(TBitmap(9, 9, pf8bit), Path("eight.bmp"));
    ASSERT_EQ(Run({"convert", Path("eight.bmp"), Path("eight2.BMP")}).Status, 0);
    EXPECT_EQ(Run({"info", Path("eight2.BMP")}).Out, "bitmap 9x9 8-bit\n");
}

// --quality N before the operation: 1..100, once; anything else is a usage error that writes
// nothing.
TEST_F(MirelCli, QualityOptionIsCheckedBeforeAnythingIsWritten) {
    const std::string In = GreyRow("in.bmp", {1, 2});
    const std::vector<std::vector<std::string>> Bad = {
        {"--quality", "0", "convert", In, Path("out.jpg")},
        {"--quality", "101", "convert", In, Path("out.jpg")},
        {"--quality", "-5", "convert", In, Path("out.jpg")},
        {"--quality", "abc", "convert", In, Path("out.jpg")},
        {"--quality", "50.5", "convert", In, Path("out.jpg")},
        {"--quality=", "convert", In, Path("out.jpg")},
        {"--quality", "50", "--quality", "60", "convert", In, Path("out.jpg")},
        {"--quality"},
        {"--quality", "50"},
        {"--quality", "50", "info", In},
        {"convert", "--quality", "50", In, Path("out.jpg")},
    };
    for (const auto& Args : Bad) {
        const TRun R = Run(Args);
        EXPECT_EQ(R.Status, 2) << ::testing::PrintToString(Args);
        EXPECT_NE(R.Err.find("Usage: mirel-cli [--quality N]"), std::string::npos) << R.Err;
        EXPECT_FALSE(fs::exists(Path("out.jpg")));
    }
    for (const auto& Args : std::vector<std::vector<std::string>>{
             {"--quality", "1", "convert", In, Path("out.jpg")},
             {"--quality=100", "convert", In, Path("out.jpg")},
             {"--quality", "75", "bright", "120", In, Path("out.jpg")}}) {
        EXPECT_EQ(Run(Args).Status, 0) << ::testing::PrintToString(Args);
        EXPECT_TRUE(fs::exists(Path("out.jpg")));
        fs::remove(Path("out.jpg"));
    }
}

// Lower quality, smaller file; the default is 90. A JPEG converted to JPEG keeps its bytes
// unless a quality is given.
TEST_F(MirelCli, QualityChoosesTheJpegEncoding) {
    TBitmap B(96, 64, pf24bit);
    for (int Y = 0; Y < 64; ++Y)
        for (int X = 0; X < 288; ++X)
            B.ScanLine(Y)[X] = std::uint8_t(X * 7 + Y * 13 + (X * Y) % 31);
    WriteBmpFile(B, Path("in.bmp"));
    auto SizeAt = [&](const std::vector<std::string>& Quality) {
        std::vector<std::string> Args = Quality;
        Args.insert(Args.end(), {"convert", Path("in.bmp"), Path("q.jpg")});
        EXPECT_EQ(Run(Args).Status, 0);
        return fs::file_size(Path("q.jpg"));
    };
    EXPECT_EQ(SizeAt({}), SizeAt({"--quality", "90"}));
    EXPECT_LT(SizeAt({"--quality", "20"}), SizeAt({}));
    EXPECT_LT(SizeAt({}), SizeAt({"--quality", "100"}));
    ASSERT_EQ(Run({"--quality", "100", "convert", Path("in.bmp"), Path("fine.jpg")}).Status, 0);
    ASSERT_EQ(Run({"convert", Path("fine.jpg"), Path("same.jpg")}).Status, 0);
    EXPECT_EQ(ReadText(Path("same.jpg")), ReadText(Path("fine.jpg")));
    ASSERT_EQ(Run({"--quality", "30", "convert", Path("fine.jpg"), Path("small.jpg")}).Status, 0);
    EXPECT_LT(fs::file_size(Path("small.jpg")), fs::file_size(Path("fine.jpg")));
}

// PNG, WebP and TIFF are written; the usage lists them.
TEST_F(MirelCli, LosslessFormatsAreWritten) {
    const std::string In = GreyRow("in.bmp", {0, 100, 255});
    for (const char* Out : {"out.png", "out.webp", "out.tif", "out.TIFF"}) {
        const TRun R = Run({"convert", In, Path(Out)});
        EXPECT_EQ(R.Status, 0) << Out << R.Err;
        EXPECT_GT(fs::file_size(Path(Out)), 0u) << Out;
    }
    const std::string Help = Run({"--help"}).Out;
    for (const char* Ext : {".png: ", ".webp: ", ".tif or .tiff: ", "--quality N"})
        EXPECT_NE(Help.find(Ext), std::string::npos) << Ext;
    const TRun Unknown = Run({"convert", In, Path("out.xyz")});
    EXPECT_EQ(Unknown.Status, 1);
    EXPECT_NE(Unknown.Err.find("use .bmp, .jpg, .jpeg, .ico, .emf, .wmf, .png, .tif, .tiff, .webp"),
              std::string::npos)
        << Unknown.Err;
}

// A photo whose EXIF orientation says "turn 90 degrees clockwise": info gives the upright
// size, and the picture written is the upright one.
TEST_F(MirelCli, ExifPhotosAreUpright) {
    const std::string Photo = std::string(MIREL_CORPUS) + "/exif/Landscape_6.jpg";
    if (!fs::exists(Photo)) GTEST_SKIP() << "no corpus";
    EXPECT_EQ(Run({"info", Photo}).Out, "jpeg 1800x1200 24-bit\n");
    ASSERT_EQ(Run({"convert", Photo, Path("upright.bmp")}).Status, 0);
    const TBitmap Upright = Load(Path("upright.bmp"));
    EXPECT_EQ(Upright.Width(), 1800);
    EXPECT_EQ(Upright.Height(), 1200);
}

// The file's bytes after exiv2 has written the metadata set on it.
std::vector<std::uint8_t> MetadataWritten(Exiv2::Image& Image) {
    Image.writeMetadata();
    Exiv2::BasicIo& Io = Image.io();
    Io.open();
    std::vector<std::uint8_t> Bytes(Io.size());
    Io.read(Bytes.data(), long(Bytes.size()));
    return Bytes;
}

// A JPEG photo with the camera, GPS, an XMP title and an sRGB profile, tagged by exiv2.
void WriteTaggedPhoto(const std::string& File) {
    std::vector<std::uint8_t> Bytes = EncodeJpeg(TBitmap(16, 8, pf24bit), 90);
    auto Image = Exiv2::ImageFactory::open(Bytes.data(), long(Bytes.size()));
    Exiv2::ExifData Exif;
    Exif["Exif.Image.Make"] = "Mirelcam";
    Exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    Exiv2::XmpData Xmp;
    Xmp["Xmp.dc.title"] = "lang=\"x-default\" Harbour";
    Image->setExifData(Exif);
    Image->setXmpData(Xmp);
    Image->setComment("pier");
    cmsHPROFILE Srgb = cmsCreate_sRGBProfile();
    cmsUInt32Number Size = 0;
    cmsSaveProfileToMem(Srgb, nullptr, &Size);
    Exiv2::DataBuf Icc{long(Size)};
    cmsSaveProfileToMem(Srgb, Icc.pData_, &Size);
    cmsCloseProfile(Srgb);
    Image->setIccProfile(Icc);
    Bytes = MetadataWritten(*Image);
    std::ofstream(File, std::ios::binary)
        .write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
}

// Make, GPS, XMP title, comment and whether there is a profile, as exiv2 reads them.
std::string Carried(const std::string& File) {
    auto Image = Exiv2::ImageFactory::open(File);
    Image->readMetadata();
    const Exiv2::ExifData& Exif = Image->exifData();
    std::string S;
    for (const char* Key : {"Exif.Image.Make", "Exif.GPSInfo.GPSLatitudeRef"}) {
        auto It = Exif.findKey(Exiv2::ExifKey(Key));
        S += (It == Exif.end() ? std::string("-") : It->toString()) + " ";
    }
    auto Title = Image->xmpData().findKey(Exiv2::XmpKey("Xmp.dc.title"));
    S += (Title == Image->xmpData().end() ? std::string("-") : Title->toString()) + " ";
    S += Image->comment().empty() ? "- " : Image->comment() + " ";
    return S + (Image->iccProfileDefined() ? "icc" : "no icc");
}

TEST_F(MirelCli, StripDropsWhatThePhotoCarriedButItsProfileWhichInfoNames) {
    const std::string In = Path("tagged.jpg");
    WriteTaggedPhoto(In);
    ASSERT_EQ(Carried(In), "Mirelcam N lang=\"x-default\" Harbour pier icc");
    ASSERT_EQ(Run({"bright", "10", In, Path("kept.jpg")}).Status, 0);
    EXPECT_EQ(Carried(Path("kept.jpg")), "Mirelcam N lang=\"x-default\" Harbour pier icc");
    for (const std::vector<std::string>& Args :
         {std::vector<std::string>{"--strip", "convert", In, Path("out.jpg")},
          {"--strip", "--quality", "80", "bright", "10", In, Path("out.jpg")},
          {"--strip", "convert", In, Path("out.png")},
          {"--strip", "turn", "90", In, Path("out.webp")},
          {"--strip", "convert", In, Path("out.tif")}}) {
        SCOPED_TRACE(Args[1] + " " + Args.back());
        ASSERT_EQ(Run(Args).Status, 0);
        EXPECT_EQ(Carried(Args.back()), "- - - - icc");
    }
    EXPECT_EQ(Run({"info", In}).Out, "jpeg 16x8 24-bit, profile \"sRGB built-in\"\n");
    EXPECT_EQ(Run({"info", Path("out.webp")}).Out, "webp 8x16 24-bit, profile \"sRGB built-in\"\n");
    EXPECT_EQ(Run({"--strip", "info", In}).Status, 2);
    EXPECT_EQ(Run({"--strip", "--strip", "convert", In, Path("x.jpg")}).Status, 2);
    EXPECT_FALSE(fs::exists(Path("x.jpg")));
}

// The profile a PNG's gAMA chunk describes is named by info, and so is the profile a JPEG XL
// or AVIF file carries: here that one, written by a save.
TEST_F(MirelCli, InfoNamesTheProfileOfAGammaPngAndOfAJpegXlOrAvif) {
    QImage Image(16, 8, QImage::Format_RGB888);
    Image.fill(QColor(200, 80, 60));
    QByteArray Bytes;
    QBuffer Buffer(&Bytes);
    ASSERT_TRUE(Buffer.open(QIODevice::WriteOnly) && Image.save(&Buffer, "PNG"));
    std::vector<std::uint8_t> Png(Bytes.begin(), Bytes.end()), Gamma;
    test::PutChunk(Gamma, "gAMA", {0, 0, 0xD9, 0x04}); // 55556: an exponent of 1.8
    Png.insert(Png.begin() + 33, Gamma.begin(), Gamma.end());
    const std::string In = Write("gamma.png", std::string(Png.begin(), Png.end()));
    EXPECT_EQ(Run({"info", In}).Out, "png 16x8 24-bit, profile \"PNG gamma 1.80\"\n");
    ASSERT_EQ(Run({"--quality", "100", "convert", In, Path("out.jxl")}).Status, 0);
    EXPECT_EQ(Run({"info", Path("out.jxl")}).Out, "jxl 16x8 24-bit, profile \"PNG gamma 1.80\"\n");
    ASSERT_EQ(Run({"convert", In, Path("out.avif")}).Status, 0);
    EXPECT_EQ(Run({"info", Path("out.avif")}).Out, "avif 16x8 24-bit, profile \"PNG gamma 1.80\"\n");
}

TEST_F(MirelCli, IconsShowTheirLargestImageAndSaveTheirBytes) {
    // A 1 x 1 image and a 3 x 2 one with alpha: opaque, transparent, half; then opaque.
    const test::TBytes Ico = test::IcoFile(
        {{test::TIcoDib(1, 1, 24, {}, {0x000000}).Bytes()},
         {test::TIcoDib(3, 2, 32, {},
                        {0xFF102030, 0x00FFFFFF, 0x80FF0000, 0xFF000000, 0xFF000000, 0xFF000000})
              .Bytes()}});
    const std::string In =
        Write("in.ico", std::string(reinterpret_cast<const char*>(Ico.data()), Ico.size()));
    TRun R = Run({"info", In});
    EXPECT_EQ(R.Status, 0);
    EXPECT_EQ(R.Out, "icon 3x2 32-bit, 2 entries\n");

    ASSERT_EQ(Run({"convert", In, Path("out.bmp")}).Status, 0);
    const TBitmap B = Load(Path("out.bmp"));
    ASSERT_EQ(B.PixelFormat(), pf24bit);
    ASSERT_EQ(B.Width(), 3);
    ASSERT_EQ(B.Height(), 2);
    const std::uint8_t* Top = B.ScanLine(0);
    EXPECT_EQ(std::vector<int>(Top, Top + 6), (std::vector<int>{0x30, 0x20, 0x10, 255, 255, 255}));
    EXPECT_NEAR(Top[6], 127, 1);
    EXPECT_NEAR(Top[8], 255, 1);

    ASSERT_EQ(Run({"convert", In, Path("copy.ICO")}).Status, 0);
    EXPECT_EQ(ReadText(Path("copy.ICO")), ReadText(In));
    // Only an icon has an icon's file.
    R = Run({"convert", GreyRow("grey.bmp", {1, 2}), Path("grey.ico")});
    EXPECT_EQ(R.Status, 1);
    EXPECT_NE(R.Err.find("a bitmap picture cannot be saved as .ico"), std::string::npos) << R.Err;
    EXPECT_FALSE(fs::exists(Path("grey.ico")));
    // Operations that need a bitmap decline an icon.
    EXPECT_EQ(Run({"bright", "150", In, Path("bright.bmp")}).Status, 3);
    R = Run({"info", Write("bad.ico", std::string("\0\0\1\0\0\0", 6))});
    EXPECT_EQ(R.Status, 1);
    EXPECT_NE(R.Err.find("is invalid: the directory lists no images"), std::string::npos) << R.Err;
}

TEST_F(MirelCli, JpegPicturesAreEditedAsBitmaps) {
    TJPEGImage Jpeg;
    Jpeg.Assign(TBitmap(16, 8, pf24bit));
    Jpeg.SaveToFile(Path("in.jpg"));
    ASSERT_EQ(Run({"turn", "90", Path("in.jpg"), Path("out.bmp")}).Status, 0);
    EXPECT_EQ(Run({"info", Path("out.bmp")}).Out, "bitmap 8x16 24-bit\n");
    ASSERT_EQ(Run({"bright", "50", Path("in.jpg"), Path("out.jpg")}).Status, 0);
    EXPECT_EQ(Run({"info", Path("out.jpg")}).Out, "jpeg 16x8 24-bit\n");
}

// A W x H JPEG of a colour pattern made by TurboJPEG with the given subsampling (TJSAMP_GRAY:
// greyscale), tagged with the EXIF orientation when it is not 1.
std::vector<std::uint8_t> MakeJpeg(int W, int H, int Subsampling, int Orientation = 1) {
    std::vector<unsigned char> Rgb(std::size_t(W) * std::size_t(H) * 3);
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X) {
            unsigned char* P = &Rgb[(std::size_t(Y) * std::size_t(W) + std::size_t(X)) * 3];
            P[0] = (unsigned char)(X * 255 / W);
            P[1] = (unsigned char)(Y * 255 / H);
            P[2] = (unsigned char)((X * 7 + Y * 13) % 256);
        }
    tjhandle Handle = tjInitCompress();
    unsigned char* Out = nullptr;
    unsigned long Size = 0;
    const int Status =
        tjCompress2(Handle, Rgb.data(), W, 0, H, TJPF_RGB, &Out, &Size, Subsampling, 85, 0);
    tjDestroy(Handle);
    std::vector<std::uint8_t> Bytes(Out, Out + (Status == 0 ? Size : 0));
    tjFree(Out);
    if (Orientation == 1 || Bytes.empty()) return Bytes;
    auto Image = Exiv2::ImageFactory::open(Bytes.data(), long(Bytes.size()));
    Exiv2::ExifData Exif;
    Exif["Exif.Image.Make"] = "Mirelcam";
    Exif["Exif.Image.Orientation"] = uint16_t(Orientation);
    Image->setExifData(Exif);
    Bytes = MetadataWritten(*Image);
    return Bytes;
}

TBitmap DecodeFile(const std::string& File) {
    const std::string Bytes = ReadText(File);
    return DecodeJpeg({reinterpret_cast<const std::uint8_t*>(Bytes.data()), Bytes.size()}, File);
}

// The mean difference of two pictures of the same size and format over their bytes; -1 when
// their size or format differ.
double MeanDifference(const TBitmap& A, const TBitmap& B) {
    if (A.Width() != B.Width() || A.Height() != B.Height() || A.PixelFormat() != B.PixelFormat())
        return -1;
    const std::size_t Row = std::size_t(A.Width()) * (A.PixelFormat() == pf8bit ? 1 : 3);
    double Sum = 0;
    for (int Y = 0; Y < A.Height(); ++Y)
        for (std::size_t X = 0; X < Row; ++X)
            Sum += std::abs(int(A.ScanLine(Y)[X]) - int(B.ScanLine(Y)[X]));
    return Sum / double(Row * std::size_t(A.Height()));
}

// A JPEG turned or mirrored into a JPEG is the file's DCT blocks transformed, as jpegtran
// -perfect transforms them, composed with the EXIF orientation the picture is shown by; the
// picture is the one the decoded picture turned would be, with orientation 1 and the camera
// data kept. Sizes are whole MCUs of each subsampling.
TEST_F(MirelCli, JpegQuarterTurnsAndMirrorsAreLossless) {
    const bool HaveJpegtran = std::system("command -v jpegtran >/dev/null 2>&1") == 0;
    struct TCase {
        const char* Name;
        int W, H, Subsampling, Orientation;
        std::vector<std::string> Op;
        const char* Jpegtran; // the same transform of the stored picture
    };
    const std::vector<TCase> Cases = {
        {"420", 48, 32, TJSAMP_420, 1, {"turn", "90"}, "-rotate 90"},
        {"420", 48, 32, TJSAMP_420, 1, {"turn", "-90"}, "-rotate 270"},
        {"420", 48, 32, TJSAMP_420, 1, {"reverse"}, "-flip horizontal"},
        {"422", 32, 24, TJSAMP_422, 1, {"turn", "270"}, "-rotate 270"},
        {"422", 32, 24, TJSAMP_422, 1, {"turn", "180"}, "-rotate 180"},
        {"444", 24, 16, TJSAMP_444, 1, {"turn", "90"}, "-rotate 90"},
        {"444", 24, 16, TJSAMP_444, 1, {"reverse"}, "-flip horizontal"},
        {"grey", 24, 16, TJSAMP_GRAY, 1, {"turn", "90"}, "-rotate 90"},
        {"grey", 24, 16, TJSAMP_GRAY, 1, {"reverse"}, "-flip horizontal"},
        // Shown turned a quarter clockwise: another quarter is a half turn of what is stored,
        // a mirror of it the transpose.
        {"420-o6", 48, 32, TJSAMP_420, 6, {"turn", "90"}, "-rotate 180"},
        {"420-o6", 48, 32, TJSAMP_420, 6, {"reverse"}, "-transpose"},
        {"444-o6", 24, 16, TJSAMP_444, 6, {"turn", "270"}, nullptr}, // back to what is stored
    };
    for (const TCase& C : Cases) {
        std::string Label = std::string(C.Name);
        for (const std::string& A : C.Op)
            Label += " " + A;
        SCOPED_TRACE(Label);
        const std::vector<std::uint8_t> Bytes = MakeJpeg(C.W, C.H, C.Subsampling, C.Orientation);
        ASSERT_FALSE(Bytes.empty());
        const std::string In = Write(std::string(C.Name) + ".jpg", {Bytes.begin(), Bytes.end()});
        const std::string Out = Path("out.jpg");
        std::vector<std::string> Args = C.Op;
        Args.push_back(In);
        Args.push_back(Out);
        ASSERT_EQ(Run(Args).Status, 0);
        const TBitmap Lossless = DecodeFile(Out);
        EXPECT_EQ(ReadJpegFileInfo(Out).Orientation, 1);
        if (C.Orientation != 1) {
            EXPECT_EQ(Carried(Out).substr(0, 9), "Mirelcam ");
        }
        // The designed picture: the decoded one turned, written as a bitmap.
        Args.back() = Path("out.bmp");
        ASSERT_EQ(Run(Args).Status, 0);
        const double Designed = MeanDifference(Lossless, Load(Path("out.bmp")));
        EXPECT_GE(Designed, 0);
        EXPECT_LT(Designed, 2.0);
        if (C.Jpegtran == nullptr) {
            // The stored picture: the file without its orientation.
            EXPECT_EQ(MeanDifference(Lossless, DecodeJpeg(MakeJpeg(C.W, C.H, C.Subsampling), In)),
                      0.0);
        } else if (HaveJpegtran) {
            const std::string Expected = Path("jpegtran.jpg");
            const std::string Command = std::string("jpegtran -perfect -copy none ") +
                                        C.Jpegtran + " -outfile '" + Expected + "' '" + In + "'";
            ASSERT_EQ(std::system(Command.c_str()), 0) << Command;
            EXPECT_EQ(MeanDifference(Lossless, DecodeFile(Expected)), 0.0);
        }
    }
    if (!HaveJpegtran) GTEST_SKIP() << "no jpegtran to compare with";
}

// Edges that are not whole blocks cannot be moved exactly: the picture is encoded as before,
// whole, never trimmed to the blocks; --quality asks for an encoding too.
TEST_F(MirelCli, JpegTurnsThatAreNotExactAreEncoded) {
    const std::vector<std::uint8_t> Bytes = MakeJpeg(33, 17, TJSAMP_420);
    ASSERT_FALSE(Bytes.empty());
    const std::string In = Write("odd.jpg", {Bytes.begin(), Bytes.end()});
    ASSERT_EQ(Run({"turn", "90", In, Path("odd-turned.jpg")}).Status, 0);
    EXPECT_EQ(Run({"info", Path("odd-turned.jpg")}).Out, "jpeg 17x33 24-bit\n");
    ASSERT_EQ(Run({"reverse", In, Path("odd-mirrored.jpg")}).Status, 0);
    EXPECT_EQ(Run({"info", Path("odd-mirrored.jpg")}).Out, "jpeg 33x17 24-bit\n");
    // With --quality the picture of the encoding, not of a transform.
    const std::vector<std::uint8_t> Exact = MakeJpeg(32, 16, TJSAMP_420);
    const std::string Whole = Write("whole.jpg", {Exact.begin(), Exact.end()});
    ASSERT_EQ(Run({"--quality", "90", "turn", "90", Whole, Path("q.jpg")}).Status, 0);
    ASSERT_EQ(Run({"turn", "90", Whole, Path("t.jpg")}).Status, 0);
    ASSERT_EQ(Run({"turn", "90", Whole, Path("t.bmp")}).Status, 0);
    TBitmap Turned = Load(Path("t.bmp"));
    const std::vector<std::uint8_t> Encoded = EncodeJpeg(Turned, 90);
    EXPECT_EQ(MeanDifference(DecodeFile(Path("q.jpg")), DecodeJpeg(Encoded, "encoded")), 0.0);
    EXPECT_NE(ReadText(Path("t.jpg")), ReadText(Path("q.jpg")));
}

TEST_F(MirelCli, HistogramDrawsTheGraph) {
    const std::string In = GreyRow("in.bmp", {0, 100, 255});
    const TRun R = Run({"histogram", "2", "2", "0", In, Path("h.bmp")});
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Out, "");
    EXPECT_EQ(Run({"info", Path("h.bmp")}).Out, "bitmap 572x350 24-bit\n");
    ASSERT_EQ(Run({"histogram", "1", "0", "50", In, Path("h.jpg")}).Status, 0);
    EXPECT_EQ(Run({"info", Path("h.jpg")}).Out, "jpeg 286x175 24-bit\n");
}

// Metafiles: info reads the size, convert records a bitmap or re-records a metafile and draws a
// metafile on a white 24-bit bitmap for the bitmap formats; histogram records the graph.
TEST_F(MirelCli, MetafilesConvertBothWays) {
    const std::string In = GreyRow("in.bmp", {0, 100, 255, 30});
    struct TCase {
        const char* Name;
        const char* Info;
    };
    for (const TCase& C :
         {TCase{"a.emf", "metafile 4x1, emf\n"}, TCase{"a.WMF", "metafile 4x1, wmf\n"}}) {
        const char* Name = C.Name;
        ASSERT_EQ(Run({"convert", In, Path(Name)}).Status, 0) << Name;
        EXPECT_EQ(Run({"info", Path(Name)}).Out, C.Info) << Name;
        ASSERT_EQ(Run({"convert", Path(Name), Path("back.bmp")}).Status, 0) << Name;
        const TBitmap Back = Load(Path("back.bmp"));
        EXPECT_EQ(Back.PixelFormat(), pf24bit);
        EXPECT_EQ(Blues(Back), (std::vector<int>{0, 100, 255, 30})) << Name;
    }
    ASSERT_EQ(Run({"convert", Path("a.WMF"), Path("b.emf")}).Status, 0);
    EXPECT_EQ(Run({"info", Path("b.emf")}).Out, "metafile 4x1, emf\n");
    ASSERT_EQ(Run({"histogram", "2", "2", "0", In, Path("h.wmf")}).Status, 0);
    EXPECT_EQ(Run({"info", Path("h.wmf")}).Out, "metafile 572x350, wmf\n");
    ASSERT_EQ(Run({"histogram", "1", "2", "0", In, Path("h.emf")}).Status, 0);
    EXPECT_EQ(Run({"info", Path("h.emf")}).Out, "metafile 286x175, emf\n");
    // A broken metafile is refused with its reader's message.
    const TRun Bad = Run({"info", Write("bad.emf", std::string("\x01\0\0\0", 4))});
    EXPECT_EQ(Bad.Status, 1);
    EXPECT_NE(Bad.Err.find("bad.emf\" is invalid"), std::string::npos) << Bad.Err;
}

// Each reduction writes the 8-bit result the reduction function makes, its palette holding
// exactly the entries made; `halftone` is the bitmap's own conversion.
TEST_F(MirelCli, ReduceAndHalftoneWriteTheEightBitResult) {
    TBitmap Source(23, 11, pf24bit);
    for (int Y = 0; Y < Source.Height(); ++Y)
        for (int X = 0; X < 3 * Source.Width(); ++X)
            Source.ScanLine(Y)[X] = std::uint8_t((X * 37 + Y * 91) % 256);
    WriteBmpFile(Source, Path("in.bmp"));
    struct TCase {
        std::vector<std::string> Method;
        TBitmap (*Reduce)(const TBitmap&);
    };
    const TCase Cases[] = {
        {{"0", "octree"}, [](const TBitmap& S) { return ReduceOctree(S, 256); }},
        {{"1", "mediancut"}, [](const TBitmap& S) { return ReduceMedianCut(S, 8); }},
        {{"2", "mediancut-variance"},
         [](const TBitmap& S) { return ReduceMedianCutVariance(S, 8); }},
        {{"3", "mediancut-diffusion"},
         [](const TBitmap& S) { return ReduceMedianCutDiffusion(S, 8); }},
        {{"4", "mediancut-variance-diffusion"},
         [](const TBitmap& S) { return ReduceMedianCutVarianceDiffusion(S, 8); }},
        {{"5", "static"}, [](const TBitmap& S) { return ReduceStaticColor(S); }},
    };
    for (const TCase& C : Cases)
        for (const std::string& Method : C.Method) {
            SCOPED_TRACE(Method);
            ASSERT_EQ(Run({"reduce", Method, Path("in.bmp"), Path("out.bmp")}).Status, 0);
            const TBitmap Got = Load(Path("out.bmp"));
            const TBitmap Want = C.Reduce(Source);
            ASSERT_EQ(Got.PixelFormat(), pf8bit);
            auto G = Got.Palette().Entries(), W = Want.Palette().Entries();
            EXPECT_TRUE(std::equal(G.begin(), G.end(), W.begin(), W.end()));
            for (int Y = 0; Y < Got.Height(); ++Y)
                EXPECT_EQ(std::memcmp(Got.ScanLine(Y), Want.ScanLine(Y), 23), 0) << "row " << Y;
        }

    ASSERT_EQ(Run({"halftone", Path("in.bmp"), Path("half.bmp")}).Status, 0);
    TBitmap Want = Source;
    Want.SetPixelFormat(pf8bit);
    const TBitmap Half = Load(Path("half.bmp"));
    EXPECT_EQ(Half.PixelFormat(), pf8bit);
    EXPECT_EQ(Half.Palette().Count(), Want.Palette().Count());
    EXPECT_EQ(std::memcmp(Half.ScanLine(5), Want.ScanLine(5), 23), 0);

    // An 8-bit picture is declined; a method past the table too; a name nobody knows is a
    // usage error.
    EXPECT_EQ(Run({"reduce", "1", Path("out.bmp"), Path("again.bmp")}).Status, 3);
    EXPECT_EQ(Run({"reduce", "6", Path("in.bmp"), Path("again.bmp")}).Status, 3);
    EXPECT_EQ(Run({"reduce", "best", Path("in.bmp"), Path("again.bmp")}).Status, 2);
    EXPECT_FALSE(fs::exists(Path("again.bmp")));
}

// Many files at once: each output is the file a one-file run writes, a bad file is named with
// its reason while the others are written, and the options are checked before any file.
TEST_F(MirelCli, ManyFilesAtOnceWriteWhatOneFileRunsWrite) {
    std::vector<std::string> Files;
    for (int I = 0; I < 5; ++I)
        Files.push_back(GreyRow("in" + std::to_string(I) + ".bmp", {I, 100 + I, 250}));
    TJPEGImage Jpeg;
    Jpeg.Assign(Load(Files[0]));
    Jpeg.SaveToFile(Path("photo.jpg"));
    Files.push_back(Path("photo.jpg"));
    const std::string Broken = Write("broken.bmp", "BM not a bitmap");
    fs::create_directory(Path("out"));
    fs::create_directory(Path("jpg"));

    std::vector<std::string> Args = {"bright", "150", "-o", Path("out"), "-j", "3"};
    Args.insert(Args.end(), Files.begin(), Files.end());
    Args.insert(Args.end() - 2, Broken);
    TRun R = Run(Args);
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Out, "");
    // Only the broken file is reported (no progress line: standard error is not a terminal).
    EXPECT_EQ(R.Err.rfind("mirel-cli: " + Broken + ": ", 0), 0u) << R.Err;
    EXPECT_EQ(std::count(R.Err.begin(), R.Err.end(), '\n'), 1) << R.Err;
    EXPECT_FALSE(fs::exists(Path("out/broken.bmp")));
    for (const std::string& F : Files) {
        const std::string Name = fs::path(F).filename().string();
        ASSERT_EQ(Run({"bright", "150", F, Path("one-" + Name)}).Status, 0);
        EXPECT_EQ(ReadText(Path("out/" + Name)), ReadText(Path("one-" + Name))) << Name;
    }

    // Nothing but the outputs: no worker left a temporary file behind.
    std::vector<std::string> Written;
    for (const auto& Entry : fs::directory_iterator(Path("out")))
        Written.push_back(Entry.path().filename().string());
    std::sort(Written.begin(), Written.end());
    EXPECT_EQ(Written, (std::vector<std::string>{"in0.bmp", "in1.bmp", "in2.bmp", "in3.bmp",
                                                 "in4.bmp", "photo.jpg"}));

    // Another format by --to; a declined file is listed and not written; -j1 runs one by one.
    R = Run({"gamma", "2", "--to", "jpg", "-o", Path("jpg"), "-j1", Files[0], Files[5]});
    EXPECT_EQ(R.Status, 0) << R.Err;
    ASSERT_EQ(Run({"gamma", "2", Files[0], Path("one.jpg")}).Status, 0);
    EXPECT_EQ(ReadText(Path("jpg/in0.jpg")), ReadText(Path("one.jpg")));
    EXPECT_TRUE(fs::exists(Path("jpg/photo.jpg")));
    R = Run({"bright", "100", "-o", Path("jpg"), Files[1]});
    EXPECT_EQ(R.Status, 0);
    EXPECT_EQ(R.Out, Files[1] + ": unchanged\n");
    EXPECT_FALSE(fs::exists(Path("jpg/in1.bmp")));

    // Two files of one name would write one output: the second is refused.
    fs::create_directory(Path("sub"));
    const std::string Twin = GreyRow("sub/in0.bmp", {9});
    R = Run({"reverse", "-o", Path("out"), Files[0], Twin});
    EXPECT_EQ(R.Status, 1);
    EXPECT_NE(R.Err.find(Twin + ": the same output"), std::string::npos) << R.Err;

    const std::vector<std::vector<std::string>> Usage = {
        {"bright", "150", "-o", Path("out")},
        {"bright", "x", "-o", Path("out"), Files[0]},
        {"bright", "150", "-o", Path("out"), "-j", "0", Files[0]},
        {"bright", "150", "-j", "2", Files[0], Path("x.bmp")},
        {"bright", "150", "-o"},
    };
    for (const auto& U : Usage)
        EXPECT_EQ(Run(U).Status, 2) << U.back();
    R = Run({"bright", "150", "-o", Path("missing"), Files[0]});
    EXPECT_EQ(R.Status, 1);
    EXPECT_NE(R.Err.find("not a folder"), std::string::npos);
}

// A long batch puts its outputs in place a few at a time: an old output is replaced with its
// permissions kept, one that cannot be replaced fails alone and stays as it was, and every
// other output is complete, with no temporary file left in the folder.
TEST_F(MirelCli, ABatchReplacesOutputsSafely) {
    std::vector<std::string> Args = {"bright", "150", "-o", Path("out"), "-j2"};
    std::vector<std::string> Expected;
    for (int I = 0; I < 40; ++I) {
        Args.push_back(GreyRow("in" + std::to_string(I) + ".bmp", {2 * I, 4 * I, 6 * I}));
        Expected.push_back("in" + std::to_string(I) + ".bmp");
    }
    std::sort(Expected.begin(), Expected.end());
    fs::create_directory(Path("out"));
    Write("out/in3.bmp", "old");
    ::chmod(Path("out/in3.bmp").c_str(), 0600);
    fs::create_directory(Path("out/in17.bmp"));

    const TRun R = Run(Args);
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Err.rfind("mirel-cli: " + Path("in17.bmp") + ": ", 0), 0u) << R.Err;
    EXPECT_NE(R.Err.find("not a regular file"), std::string::npos) << R.Err;
    EXPECT_EQ(std::count(R.Err.begin(), R.Err.end(), '\n'), 1) << R.Err;
    EXPECT_TRUE(fs::is_directory(Path("out/in17.bmp")));
    struct stat Info {};
    ASSERT_EQ(::stat(Path("out/in3.bmp").c_str(), &Info), 0);
    EXPECT_EQ(Info.st_mode & 0777, 0600u);
    std::vector<std::string> Written;
    for (const auto& Entry : fs::directory_iterator(Path("out")))
        Written.push_back(Entry.path().filename().string());
    std::sort(Written.begin(), Written.end());
    EXPECT_EQ(Written, Expected);
    for (int I = 0; I < 40; ++I) {
        if (I == 17) continue;
        const std::vector<int> Levels = {std::min(255, 3 * I), std::min(255, 6 * I),
                                         std::min(255, 9 * I)};
        EXPECT_EQ(Blues(Load(Path("out/in" + std::to_string(I) + ".bmp"))), Levels) << I;
    }
}

// The batch options read as every Unix tool reads them: "--" ends them, so that files named
// like options are files (and a second "--" is a file too), and an option given twice is a
// usage error that writes nothing.
TEST_F(MirelCli, BatchOptionsEndAtTheDoubleDashAndComeOnce) {
    fs::create_directory(Path("out"));
    fs::create_directory(Path("other"));
    GreyRow("-jpeg-scan.bmp", {10, 20});
    GreyRow("-o.bmp", {30});
    GreyRow("plain.bmp", {40});
    Write("-o", "not a picture");
    TRun R = Run({"reverse", "-o", "out", "--", "-jpeg-scan.bmp", "-o", "-o.bmp", "--", "--to",
                  "plain.bmp"},
                 FDir.string());
    EXPECT_EQ(R.Status, 1) << R.Err;
    // "-o", "--" and "--to" after the first "--" are files that cannot be read, each named.
    for (const char* File : {"-o", "--", "--to"})
        EXPECT_NE(R.Err.find(std::string("mirel-cli: ") + File + ": "), std::string::npos)
            << File << "\n" << R.Err;
    EXPECT_EQ(std::count(R.Err.begin(), R.Err.end(), '\n'), 3) << R.Err;
    std::vector<std::string> Written;
    for (const auto& Entry : fs::directory_iterator(Path("out")))
        Written.push_back(Entry.path().filename().string());
    std::sort(Written.begin(), Written.end());
    EXPECT_EQ(Written, (std::vector<std::string>{"-jpeg-scan.bmp", "-o.bmp", "plain.bmp"}));
    EXPECT_TRUE(fs::is_empty(Path("other")));
    EXPECT_EQ(Blues(Load(Path("out/-jpeg-scan.bmp"))), (std::vector<int>{20, 10}));

    // One file: "--" before IN.
    R = Run({"reverse", "--", "-jpeg-scan.bmp", "one.bmp"}, FDir.string());
    EXPECT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(Blues(Load(Path("one.bmp"))), (std::vector<int>{20, 10}));

    const std::vector<std::vector<std::string>> Twice = {
        {"reverse", "-o", "out", "-o", "other", "plain.bmp"},
        {"reverse", "-o", "out", "plain.bmp", "-o", "other"},
        {"reverse", "--to", "png", "-o", "out", "--to", "bmp", "plain.bmp"},
        {"reverse", "-j", "2", "-o", "out", "-j3", "plain.bmp"},
        {"reverse", "-j1", "-o", "out", "-j1", "plain.bmp"},
    };
    fs::remove_all(Path("out"));
    fs::create_directory(Path("out"));
    for (const auto& Args : Twice) {
        R = Run(Args, FDir.string());
        EXPECT_EQ(R.Status, 2) << ::testing::PrintToString(Args);
        EXPECT_NE(R.Err.find("is given twice"), std::string::npos) << R.Err;
        EXPECT_TRUE(fs::is_empty(Path("out")));
        EXPECT_TRUE(fs::is_empty(Path("other")));
    }
}

// A file that its own output would replace (the output folder holds it, without --to; by
// another spelling of the path; through a link) is refused with a line that says what to do,
// left as it was, and the other files are still written.
TEST_F(MirelCli, BatchRefusesToReplaceAnInputByItsOutput) {
    fs::create_directory(Path("out"));
    const std::string Inside = GreyRow("out/inside.bmp", {1, 2});
    const std::string Again = GreyRow("out/again.bmp", {3, 4});
    const std::string Target = GreyRow("target.bmp", {5, 6});
    fs::create_symlink(Target, Path("out/target.bmp"));
    const std::string Other = GreyRow("other.bmp", {7, 8});
    const std::string Before = ReadText(Inside);
    const TRun R = Run({"reverse", "-o", "out", "out/inside.bmp", "./out/../out/again.bmp",
                        "target.bmp", "other.bmp"},
                       FDir.string());
    EXPECT_EQ(R.Status, 1);
    for (const char* File : {"out/inside.bmp", "./out/../out/again.bmp", "target.bmp"}) {
        const std::size_t At = R.Err.find(std::string("mirel-cli: ") + File + ": ");
        ASSERT_NE(At, std::string::npos) << File << "\n" << R.Err;
        const std::string Line = R.Err.substr(At, R.Err.find('\n', At) - At);
        EXPECT_NE(Line.find("is the file itself; use --to"), std::string::npos) << Line;
    }
    EXPECT_EQ(std::count(R.Err.begin(), R.Err.end(), '\n'), 3) << R.Err;
    EXPECT_EQ(ReadText(Inside), Before);
    EXPECT_EQ(Blues(Load(Again)), (std::vector<int>{3, 4}));
    EXPECT_EQ(Blues(Load(Target)), (std::vector<int>{5, 6}));
    EXPECT_EQ(Blues(Load(Path("out/other.bmp"))), (std::vector<int>{8, 7}));

    // With another extension the outputs are other files.
    EXPECT_EQ(Run({"reverse", "-o", "out", "--to", "png", "out/inside.bmp"}, FDir.string()).Status,
              0);
    EXPECT_TRUE(fs::exists(Path("out/inside.png")));
}

// SIGINT, SIGTERM or SIGHUP to the batch alone (a job runner's timeout) stops its workers with
// it: the batch ends by that signal, the outputs already written stay whole, nothing appears
// afterwards and no temporary is left.
TEST_F(MirelCli, ASignalToTheBatchStopsItsWorkers) {
    std::vector<std::string> Inputs;
    for (int I = 0; I < 64; ++I) {
        TBitmap B(500, 500, pf24bit);
        B.ScanLine(0)[0] = std::uint8_t(I);
        Inputs.push_back(Path("in" + std::to_string(I) + ".bmp"));
        WriteBmpFile(B, Inputs.back());
    }
    for (const int Signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(Signal);
        fs::remove_all(Path("out"));
        fs::create_directory(Path("out"));
        std::vector<std::string> Args = {"shrink", "400", "400", "-o", Path("out"), "-j2"};
        Args.insert(Args.end(), Inputs.begin(), Inputs.end());
        const pid_t Pid = Start(Args);
        ASSERT_GT(Pid, 0);
        // Once the first output is in place, the batch is on its way.
        for (int Wait = 0; Wait < 2000 && fs::is_empty(Path("out")); ++Wait)
            ::usleep(5000);
        ::kill(Pid, Signal);
        const TRun R = Finish(Pid);
        EXPECT_EQ(R.Status, -1 - Signal) << R.Err;
        EXPECT_NE(R.Err.find("stopped by signal"), std::string::npos) << R.Err;
        auto Listing = [&] {
            std::vector<std::string> Names;
            for (const auto& Entry : fs::directory_iterator(Path("out")))
                Names.push_back(Entry.path().filename().string());
            std::sort(Names.begin(), Names.end());
            return Names;
        };
        const std::vector<std::string> After = Listing();
        ::usleep(300000);
        EXPECT_EQ(Listing(), After);
        EXPECT_LT(After.size(), Inputs.size());
        for (const std::string& Name : After) {
            EXPECT_NE(Name.front(), '.') << Name;
            EXPECT_EQ(Load(Path("out/" + Name)).Width(), 400) << Name;
        }
    }
}

// The kinds read through Qt's plugins: info from the headers, convert to a bitmap with the
// same pixels, and a damaged file refused with one line naming kind and file, writing nothing.
TEST_F(MirelCli, OpensPngWebpTiffAndTheOtherPluginKinds) {
    QImage Colour(4, 3, QImage::Format_RGB32);
    for (int Y = 0; Y < 3; ++Y)
        for (int X = 0; X < 4; ++X)
            Colour.setPixel(X, Y, qRgb(60 * X, 80 * Y, 200));
    QImage Palette(5, 2, QImage::Format_Indexed8);
    Palette.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255), qRgba(0, 255, 0, 0)});
    for (int X = 0; X < 5; ++X)
        Palette.setPixel(X, 0, X % 3), Palette.setPixel(X, 1, (X + 1) % 3);
    ASSERT_TRUE(Colour.save(QString::fromStdString(Path("c.webp")), "webp", 100));
    ASSERT_TRUE(Colour.save(QString::fromStdString(Path("c.TIF")), "tiff"));
    ASSERT_TRUE(Colour.save(QString::fromStdString(Path("c.ppm")), "ppm"));
    ASSERT_TRUE(Palette.save(QString::fromStdString(Path("p.png")), "png"));
    const struct {
        const char* File;
        const char* Info;
    } Cases[] = {{"c.webp", "webp 4x3 24-bit\n"},
                 {"c.TIF", "tiff 4x3 24-bit\n"},
                 {"c.ppm", "pnm 4x3 24-bit\n"},
                 {"p.png", "png 5x2 8-bit\n"}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.File);
        EXPECT_EQ(Run({"info", Path(C.File)}).Out, C.Info);
        ASSERT_EQ(Run({"convert", Path(C.File), Path("out.bmp")}).Status, 0);
        const TBitmap B = Load(Path("out.bmp"));
        const QImage& Source = C.File[0] == 'p' ? Palette : Colour;
        ASSERT_EQ(B.Width(), Source.width());
        for (int Y = 0; Y < Source.height(); ++Y)
            for (int X = 0; X < Source.width(); ++X) {
                const QRgb P = Source.pixel(X, Y);
                // The transparent entry is white.
                const QRgb Want = qAlpha(P) == 0 ? qRgb(255, 255, 255) : P;
                TBitmap Row = B;
                Row.SetPixelFormat(pf24bit);
                const std::uint8_t* D = Row.ScanLine(Y) + 3 * X;
                EXPECT_EQ(qRgb(D[2], D[1], D[0]), Want) << X << "," << Y;
            }
    }
    // A PNG cut inside its pixel data, and a TIFF cut before its directory.
    const std::string Png = ReadText(Path("p.png")), Tif = ReadText(Path("c.TIF"));
    Write("cut.png", Png.substr(0, Png.size() - 20));
    Write("cut.tif", Tif.substr(0, Tif.size() / 2));
    Write("kept.bmp", "old");
    for (const char* Kind : {"PNG", "TIFF"}) {
        const std::string In = Path(std::string("cut.") + (Kind[0] == 'P' ? "png" : "tif"));
        const TRun R = Run({"convert", In, Path("kept.bmp")});
        EXPECT_EQ(R.Status, 1);
        EXPECT_EQ(R.Err.rfind(std::string(Kind) + " file \"" + In + "\" is invalid: ", 0), 0u)
            << R.Err;
        EXPECT_EQ(std::count(R.Err.begin(), R.Err.end(), '\n'), 1) << R.Err;
        EXPECT_EQ(ReadText(Path("kept.bmp")), "old");
        // The headers alone: the PNG's are whole, the TIFF's directory was at its end.
        EXPECT_EQ(Run({"info", In}).Status, Kind[0] == 'P' ? 0 : 1);
    }
    EXPECT_NE(Run({"--help"}).Out.find(".png, .gif, .tif, .tiff, .webp"), std::string::npos);
}

} // namespace
} // namespace mirel
