// mirel-cli: the image component's operations on picture files, for batch work.
//
//   mirel-cli [--quality N] [--strip] OP [ARGS...] IN OUT
//                                    IN loaded into a TTovelImage, OP run, the picture saved
//                                    to OUT by OUT's extension; --quality N (1..100, default
//                                    90) is the quality of a JPEG OUT; --strip leaves out
//                                    what IN carried but its colour profile
//   mirel-cli convert IN OUT         IN saved in OUT's format
//   mirel-cli histogram SCALE SHIFT MAXPERCENT IN OUT
//   mirel-cli OP [ARGS...] -o DIR [--to EXT] [-j N] [--] FILE...
//                                    OP on every FILE, written to DIR/<FILE's name> (with
//                                    the extension EXT when given), N files at a time (the
//                                    number of processors); "--" ends the options; see
//                                    Batch.h
//   mirel-cli info IN                "bitmap 127x64 8-bit"; for icons the shown image and the
//                                    number of images: "icon 48x48 32-bit, 3 entries"; for
//                                    metafiles the size and format: "metafile 200x150, wmf";
//                                    the kinds Qt's plugins read by their short names:
//                                    "png 32x32 8-bit", "webp 200x150 24-bit"; a colour
//                                    profile by its description: "jpeg 40x24 24-bit,
//                                    profile "Adobe RGB (1998)""
//
// Exit status: 0 done; 1 an error (its message on standard error, nothing written, an
// existing OUT left as it was: the platform's writers replace a file only when the new one is
// complete); 2 a usage error (the usage text on standard error); 3 the operation declined
// (it fired OnAmend but not OnAmended): "unchanged" is printed and nothing is written.
//
// A JPEG picture is edited as the bitmap it decodes to, as the editor does when it opens one;
// convert and info see the JPEG image itself (convert writes a JPEG's own bytes to a JPEG OUT
// unless --quality asks for another encoding). turn and reverse of a JPEG into a JPEG OUT
// without --quality transform the file's DCT blocks when the edges are whole blocks (no
// generation lost; the same picture, orientation 1), and encode otherwise. An icon is written as ".ico" with the bytes it
// was loaded from; info reads only its headers. A metafile is written as a bitmap or JPEG by
// drawing it on a white 24-bit bitmap of its size; a bitmap is written as a metafile by
// recording it into one of its size. Nothing starts Qt but drawing text (the
// histogram), which brings up the offscreen platform on demand: start-up costs nothing else.
#include "Batch.h"

#include "component/TovelImage.h"
#include "platform/base/Exceptions.h"
#include "platform/base/FileIO.h"
#include "platform/formats/JpegImage.h"
#include "platform/formats/PictureMetaFile.h"
#include "platform/formats/QtImageFile.h"
#include "platform/metafile/Metafile.h"
#include "platform/picture/PictureInfo.h"
#include "programs/GraphicsStart.h"
#include "reduce/ReduceMethod.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace mirel {
namespace {

enum TExitStatus { ExitDone = 0, ExitError = 1, ExitUsage = 2, ExitUnchanged = 3 };

// A command line that does not fit the usage.
class EUsage : public Exception {
public:
    using Exception::Exception;
};

// Runs an operation on the control and gives the graphic to write: the control's picture, or
// one the operation made; null when the operation declined without events.
using TAction = std::function<const TGraphic*(TTovelImage& Image)>;

// The arguments between OP and the file names, read to numbers before any file is touched.
class TArgs {
public:
    TArgs(const std::vector<const char*>& Names, char** Values) : FNames(Names), FValues(Values) {}

    int Int(std::size_t I) const {
        const char* Text = FValues[I];
        char* End = nullptr;
        errno = 0;
        const long V = std::strtol(Text, &End, 10);
        if (End == Text || *End != '\0' || errno == ERANGE || V < INT_MIN || V > INT_MAX)
            throw EUsage(std::string(FNames[I]) + " must be a whole number, not \"" + Text + "\"");
        return int(V);
    }

    // The nearest extended value to the decimal text, as strtold reads it.
    long double Extended(std::size_t I) const {
        const char* Text = FValues[I];
        char* End = nullptr;
        const long double V = std::strtold(Text, &End);
        if (End == Text || *End != '\0')
            throw EUsage(std::string(FNames[I]) + " must be a number, not \"" + Text + "\"");
        return V;
    }

    const char* Text(std::size_t I) const { return FValues[I]; }
    // OUT, the last argument.
    std::string OutputName() const { return FValues[FNames.size() + 1]; }

private:
    const std::vector<const char*>& FNames;
    char** FValues;
};

struct TOperation {
    const char* Name;
    std::vector<const char*> Args;
    std::string Help;
    // Whether a JPEG picture is first replaced by the bitmap it decodes to.
    bool EditsBitmap;
    // Reads the arguments and returns the action.
    std::function<TAction(const TArgs&)> Parse;
};

// The picture as it stands after the operation.
const TGraphic* ThePicture(TTovelImage& Image) {
    return Image.Picture().Graphic();
}

// "0 octree, 1 mediancut, ...": the reduction methods by number and name.
std::string MethodList() {
    std::string List;
    for (const TReduceMethodInfo& M : ReduceMethods())
        List +=
            (List.empty() ? "" : ", ") + std::to_string(int(M.Method)) + " " + std::string(M.Name);
    return List;
}

// The operations; the usage text is made from this table.
const std::vector<TOperation>& Operations() {
    static const std::vector<TOperation> Table = {
        {"bright",
         {"PERCENT"},
         "brightness in percent (100 leaves the picture as it is)",
         true,
         [](const TArgs& A) -> TAction {
             const int Percent = A.Int(0);
             return [=](TTovelImage& I) {
                 I.Bright(Percent);
                 return ThePicture(I);
             };
         }},
        {"contrast",
         {"PERCENT", "PIVOT"},
         "contrast in percent around the level PIVOT (0..255)",
         true,
         [](const TArgs& A) -> TAction {
             const int Percent = A.Int(0), Pivot = A.Int(1);
             return [=](TTovelImage& I) {
                 I.Contrast(Percent, Pivot);
                 return ThePicture(I);
             };
         }},
        {"gamma",
         {"VALUE"},
         "gamma 0.1..10 (1 leaves the picture as it is)",
         true,
         [](const TArgs& A) -> TAction {
             const long double Value = A.Extended(0);
             return [=](TTovelImage& I) {
                 I.Gamma(Value);
                 return ThePicture(I);
             };
         }},
        {"enlarge",
         {"W", "H"},
         "bilinear enlarging to W x H, each at least the picture's",
         true,
         [](const TArgs& A) -> TAction {
             const int W = A.Int(0), H = A.Int(1);
             return [=](TTovelImage& I) {
                 I.Enlarge(W, H);
                 return ThePicture(I);
             };
         }},
        {"shrink",
         {"W", "H"},
         "area-averaging shrinking to W x H, each at most the picture's",
         true,
         [](const TArgs& A) -> TAction {
             const int W = A.Int(0), H = A.Int(1);
             return [=](TTovelImage& I) {
                 I.Shrink(W, H);
                 return ThePicture(I);
             };
         }},
        {"turn",
         {"ANGLE"},
         "turn clockwise by a multiple of 90 degrees",
         true,
         [](const TArgs& A) -> TAction {
             const int Angle = A.Int(0);
             return [=](TTovelImage& I) {
                 I.Turn(Angle);
                 return ThePicture(I);
             };
         }},
        {"reverse",
         {},
         "mirror left to right",
         true,
         [](const TArgs&) -> TAction {
             return [](TTovelImage& I) {
                 I.Reverse();
                 return ThePicture(I);
             };
         }},
        {"reduce",
         {"METHOD"},
         "reduce to at most 256 colours by METHOD, a number or a name: " + MethodList() +
             " (static: the fixed palette); a picture of 8 bits or fewer is left as it is",
         true,
         [](const TArgs& A) -> TAction {
             int Method = -1;
             for (const TReduceMethodInfo& M : ReduceMethods())
                 if (A.Text(0) == M.Name) Method = int(M.Method);
             // Other numbers of a byte reach the component, which declines them.
             if (Method < 0) {
                 try {
                     Method = A.Int(0);
                 } catch (const EUsage&) {
                 }
             }
             if (Method < 0 || Method > 255)
                 throw EUsage("METHOD must be one of " + MethodList() + ", not \"" + A.Text(0) +
                              "\"");
             return [=](TTovelImage& I) {
                 I.Reduce(std::uint8_t(Method));
                 return ThePicture(I);
             };
         }},
        {"halftone",
         {},
         "the halftone conversion to 8 bits per pixel: the picture's colours as the palette "
         "when there are at most 256, else the halftone palette",
         true,
         [](const TArgs&) -> TAction {
             return [](TTovelImage& I) -> const TGraphic* {
                 TBitmap* B = I.Picture().Graphic() != nullptr
                                  ? I.Picture().Graphic()->EditableBitmap()
                                  : nullptr;
                 if (B == nullptr) return nullptr;
                 B->SetPixelFormat(pf8bit);
                 return B;
             };
         }},
        {"convert",
         {},
         "write IN in OUT's format (a JPEG decoded to a bitmap for .bmp)",
         false,
         [](const TArgs&) -> TAction { return ThePicture; }},
        {"histogram",
         {"SCALE", "SHIFT", "MAXPERCENT"},
         "draw the colour histogram into OUT: size factor SCALE 1..5, 256 >> SHIFT bins "
         "(SHIFT 0..3), top of the scale MAXPERCENT 0..100 (0: chosen from the data)",
         false,
         [](const TArgs& A) -> TAction {
             const int Scale = A.Int(0), Shift = A.Int(1), MaxPercent = A.Int(2);
             // A metafile when OUT is one, so that the graph is recorded, not rasterised.
             std::shared_ptr<TGraphic> Target = GraphicForExtension(LowerExtension(A.OutputName()));
             if (Target == nullptr || Target->Kind() != TGraphicKind::Metafile)
                 Target = std::make_shared<TBitmap>();
             return [=](TTovelImage& I) -> const TGraphic* {
                 I.Histogram(*Target, Scale, Shift, MaxPercent);
                 // Arguments out of range draw nothing.
                 return Target->Empty() ? nullptr : Target.get();
             };
         }},
    };
    return Table;
}

// "  NAME ARGS   help", the help wrapped to the width of a terminal.
std::string UsageLine(const std::string& Synopsis, const std::string& Help) {
    constexpr std::size_t Column = 36, Width = 92;
    std::string Line = "  " + Synopsis;
    Line.resize(std::max(Line.size() + 2, Column), ' ');
    std::string Text;
    std::size_t Start = 0;
    while (Start < Help.size()) {
        std::size_t End = Help.size();
        if (Line.size() + (End - Start) > Width) {
            End = Help.rfind(' ', Start + (Width - Line.size()));
            if (End == std::string::npos || End <= Start) End = Help.size();
        }
        Text += Line + Help.substr(Start, End - Start) + "\n";
        Line.assign(Column, ' ');
        Start = End + (End < Help.size() ? 1 : 0);
    }
    return Text;
}

std::string UsageText() {
    std::string Text = std::string("Usage: mirel-cli [--quality N] [--strip] OP [ARGS...] IN OUT\n"
                                   "       mirel-cli [--quality N] [--strip] OP [ARGS...] -o DIR "
                                   "[--to EXT] [-j N] [--] FILE...\n"
                                   "       mirel-cli info IN\n"
                                   "       mirel-cli --help\n") +
                       "\nIN is a picture file (" + OpenableExtensions() +
                       "). OUT's extension chooses what is written:\n";
    for (const TPictureFileKind& Kind : PictureFileKinds()) {
        if (Kind.Save == nullptr) continue;
        std::string Names;
        for (std::string_view E : Kind.Extensions)
            if (!E.empty()) Names += (Names.empty() ? "" : " or ") + std::string(E);
        Text += "  " + Names + ": " + std::string(Kind.Writes) + "\n";
    }
    Text += "\nOperations:\n";
    for (const TOperation& Op : Operations()) {
        std::string Synopsis = Op.Name;
        for (const char* Arg : Op.Args)
            Synopsis += std::string(" ") + Arg;
        Text += UsageLine(Synopsis, Op.Help);
    }
    Text += UsageLine("info IN", "print the picture's kind, size and bit count");
    Text += "\nOptions:\n" + UsageLine("--quality N",
                                       "JPEG quality 1..100 of a .jpg or .jpeg OUT (default 90); "
                                       "convert then encodes a JPEG IN anew") +
            UsageLine("--strip", "leave out the EXIF, XMP and IPTC tags and comments of IN (the "
                                 "camera, the date, GPS), keep its colour profile; convert then "
                                 "writes a JPEG IN's blocks anew (upright, nothing lost)");
    Text += "\nWith -o, every FILE is written to DIR under its own name (with the extension EXT "
            "when\n--to is given), N files at a time (-j, default: the number of processors); "
            "a file that\nfails is reported with its reason and the others go on. A FILE that "
            "its output would\nreplace (a FILE inside DIR without --to) is refused: use --to or "
            "another folder.\n-o, --to and -j may stand anywhere, each once; \"--\" ends the "
            "options, so that what\nfollows is a file even when it begins with \"-\".\n"
            "SIGINT, SIGTERM or SIGHUP stops the files' processes with the command, which then "
            "ends\nby that signal: outputs already written stay, no temporary is left and "
            "nothing is\nwritten after it has ended.\n";
    Text += "\nExit status: 0 done, 1 error (with -o: any file failed), 2 usage error, 3 the "
            "operation\ndeclined (\"unchanged\"; nothing is written).\n";
    return Text;
}

const TOperation* FindOperation(const std::string& Name) {
    for (const TOperation& Op : Operations())
        if (Name == Op.Name) return &Op;
    return nullptr;
}

std::string KindName(const TGraphic& Graphic) {
    if (Graphic.Kind() == TGraphicKind::Jpeg) return "jpeg";
    switch (PictureTypeOf(&Graphic)) {
    case picBitmap:
        return "bitmap";
    case picMetafile:
        return "metafile";
    case picIcon:
        return "icon";
    default:
        return Graphic.ClassName();
    }
}

void CheckOutputName(const std::string& FileName) {
    const std::string Ext = LowerExtension(FileName);
    if (FindPictureWriter(Ext) == nullptr)
        throw EInvalidGraphic(
            "Cannot write \"" + FileName + "\": unknown picture file extension (" +
            (Ext.empty() ? std::string("none") : Ext) + "); use " + SavableExtensions());
}

// Writes a graphic by the file's extension; a kind that has nothing to write for this picture
// is an error here, since the caller asked for that file.
void Save(const TGraphic& Graphic, const std::string& FileName, const TSaveOptions& Options) {
    if (!SavePictureFile(FileName, &Graphic, nullptr, Options))
        throw EInvalidGraphic("Cannot write \"" + FileName + "\": a " + KindName(Graphic) +
                              " picture cannot be saved as " + LowerExtension(FileName));
}

// From the headers alone: a file that claims a huge picture costs nothing to describe.
int Info(const std::string& In) {
    const TPictureInfo I = ReadPictureInfo(In);
    // A metafile has no bit count of its own.
    const std::string Bits = I.BitCount > 0 ? " " + std::to_string(I.BitCount) + "-bit" : "";
    // The kinds that carry a colour profile name it.
    const bool Carries = I.Kind == "jpeg" || I.Kind == "png" || I.Kind == "webp" ||
                         I.Kind == "tiff" || I.Kind == "jxl" || I.Kind == "heif" ||
                         I.Kind == "avif";
    const std::string Name = Carries ? FileProfileDescription(In) : "";
    const std::string Profile = Name.empty() ? "" : ", profile \"" + Name + "\"";
    std::printf("%s %dx%d%s%s%s\n", I.Kind.c_str(), I.Width, I.Height, Bits.c_str(),
                I.Details.empty() ? "" : (", " + I.Details).c_str(), Profile.c_str());
    return ExitDone;
}

// Loads In, runs the action and saves the result to Out; false when the operation declined
// and nothing was written. A JPEG turned or mirrored into a JPEG is written from its DCT
// blocks when the transform is exact and no quality is asked for (the bitmap carries the
// loaded file, see JpegTransform.h): the same picture as the decoded one turned, without
// another generation of loss.
bool Apply(const TOperation& Op, const TAction& Action, const std::string& In,
           const std::string& Out, const TSaveOptions& Options) {
    CheckOutputName(Out);
    TTovelImage Image;
    Image.Picture().LoadFromFile(In);
    if (Op.EditsBitmap)
        if (const TGraphic* Shown = Image.Picture().Graphic();
            Shown != nullptr && Shown->Kind() == TGraphicKind::Jpeg)
            Image.Picture().SetGraphic(std::make_unique<TBitmap>(*Shown->HeldBitmap()));
    bool Amend = false, Amended = false;
    Image.OnAmend = [&](TTovelImage&, const std::string&) { Amend = true; };
    Image.OnAmended = [&](TTovelImage&, const std::string&) { Amended = true; };
    const TGraphic* Result = Action(Image);
    if ((Amend && !Amended) || Result == nullptr) return false;
    Save(*Result, Out, Options);
    return true;
}

int Run(const TOperation& Op, const TAction& Action, const std::string& In, const std::string& Out,
        const TSaveOptions& Options) {
    if (Apply(Op, Action, In, Out, Options)) return ExitDone;
    std::printf("unchanged\n");
    return ExitUnchanged;
}

// OP's action for one file of a batch: the arguments read again with that file's names, as a
// one-file run reads them (the histogram's target depends on OUT).
TAction ActionFor(const TOperation& Op, const std::vector<std::string>& OpArgs,
                  const std::string& In, const std::string& Out) {
    std::vector<std::string> Values = OpArgs;
    Values.push_back(In);
    Values.push_back(Out);
    std::vector<char*> Pointers;
    for (std::string& V : Values)
        Pointers.push_back(V.data());
    return Op.Parse(TArgs(Op.Args, Pointers.data()));
}

// OP's arguments are read once here, so that a bad one is a usage error before any file.
int RunOnFiles(const TOperation& Op, std::vector<std::string> Rest, const TBatchOptions& Options,
               const TSaveOptions& Save) {
    if (Rest.size() < Op.Args.size() + 1) {
        std::string Expected;
        for (const char* Arg : Op.Args)
            Expected += std::string(Arg) + " ";
        throw EUsage(std::string(Op.Name) + " takes " + Expected + "-o DIR FILE...");
    }
    const std::vector<std::string> Files(Rest.begin() + std::ptrdiff_t(Op.Args.size()), Rest.end());
    const std::vector<std::string> OpArgs(Rest.begin(),
                                          Rest.begin() + std::ptrdiff_t(Op.Args.size()));
    ActionFor(Op, OpArgs, Files.front(), BatchOutputName(Files.front(), Options));
    return RunBatch(
        [&](const std::string& In, const std::string& Out) {
            return Apply(Op, ActionFor(Op, OpArgs, In, Out), In, Out, Save);
        },
        Files, Options);
}

// "--quality N" or "--quality=N": a whole number 1..100.
std::optional<int> ReadQuality(int& Argc, char**& Argv) {
    const bool Joined = Argv[1][9] == '=';
    if (!Joined && Argc < 3) throw EUsage("--quality needs a number from 1 to 100");
    const char* Text = Joined ? Argv[1] + 10 : Argv[2];
    char* End = nullptr;
    errno = 0;
    const long V = std::strtol(Text, &End, 10);
    if (End == Text || *End != '\0' || errno == ERANGE || V < 1 || V > 100)
        throw EUsage(std::string("--quality must be a whole number from 1 to 100, not \"") +
                     Text + "\"");
    const int Used = Joined ? 1 : 2;
    Argc -= Used;
    Argv += Used;
    return int(V);
}

// The options before the operation, in any order: --quality N and --strip.
TSaveOptions ReadSaveOptions(int& Argc, char**& Argv) {
    TSaveOptions Options;
    bool Strip = false;
    for (;;) {
        if (Argc < 2) break;
        const char* Arg = Argv[1];
        if (std::strncmp(Arg, "--quality", 9) == 0 && (Arg[9] == '\0' || Arg[9] == '=')) {
            if (Options.JpegQuality) throw EUsage("--quality is given twice");
            Options.JpegQuality = ReadQuality(Argc, Argv);
        } else if (std::strcmp(Arg, "--strip") == 0) {
            if (Strip) throw EUsage("--strip is given twice");
            Strip = Options.Strip = true;
            --Argc;
            ++Argv;
        } else {
            break;
        }
    }
    return Options;
}

int Main(int Argc, char** Argv) {
    if (Argc >= 2 && (std::strcmp(Argv[1], "--help") == 0 || std::strcmp(Argv[1], "-h") == 0)) {
        std::fputs(UsageText().c_str(), stdout);
        return ExitDone;
    }
    const TSaveOptions Options = ReadSaveOptions(Argc, Argv);
    if (Argc < 2) throw EUsage("No operation given");
    const std::string Name = Argv[1];
    if (Name == "info") {
        if (Options.JpegQuality) throw EUsage("--quality is for writing; info writes nothing");
        if (Options.Strip) throw EUsage("--strip is for writing; info writes nothing");
        if (Argc != 3) throw EUsage("info takes one file: IN");
        return Info(Argv[2]);
    }
    const TOperation* Op = FindOperation(Name);
    if (Op == nullptr) throw EUsage("Unknown operation \"" + Name + "\"");
    std::vector<std::string> Rest(Argv + 2, Argv + Argc);
    std::optional<TBatchOptions> Batch;
    try {
        Batch = TakeBatchOptions(Rest);
    } catch (const std::invalid_argument& E) {
        throw EUsage(E.what());
    }
    if (Batch) return RunOnFiles(*Op, Rest, *Batch, Options);
    // One file: "--" may stand before IN as well, and is gone from Rest.
    if (Rest.size() != Op->Args.size() + 2) {
        std::string Expected;
        for (const char* Arg : Op->Args)
            Expected += std::string(Arg) + " ";
        throw EUsage(Name + " takes " + Expected + "IN OUT");
    }
    std::vector<char*> Values;
    for (std::string& V : Rest)
        Values.push_back(V.data());
    const TAction Action = Op->Parse(TArgs(Op->Args, Values.data()));
    return Run(*Op, Action, Rest[Rest.size() - 2], Rest.back(), Options);
}

} // namespace
} // namespace mirel

int main(int argc, char** argv) {
    using namespace mirel;
    // Drawing (the histogram's text, a metafile's) starts Qt at its first need, so that plain
    // conversions never pay for it; without a display, always. Its uncategorised warnings (a
    // missing XDG_RUNTIME_DIR under root) are no business of a batch tool's standard error.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (std::getenv("QT_LOGGING_RULES") == nullptr)
        setenv("QT_LOGGING_RULES", "default.warning=false", 1);
    StartGraphicsAtFirstNeed();
    // Past ulimit -f a save then fails with its reason instead of killing the program.
    IgnoreFileSizeSignal();
    InitPictureReaders();
    try {
        return Main(argc, argv);
    } catch (const EUsage& E) {
        std::fprintf(stderr, "mirel-cli: %s\n\n%s", E.what(), UsageText().c_str());
        return ExitUsage;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "Out of memory\n");
        return ExitError;
    } catch (const std::exception& E) {
        std::fprintf(stderr, "%s\n", E.what());
        return ExitError;
    }
}
