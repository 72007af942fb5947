// The editor's windows, offscreen, on a 4000 x 3000 photo with the histogram window open.
//
// Targets:
//   BM_ToneSliderStep          <= 1.5 x BM_PictureCopy (a memcpy of the photo's pixel bytes)
//                              with MIREL_ISA=best or avx2, <= 3 x with baseline: one
//                              brightness step, from the slider's change to the
//                              view and the histogram drawn again; its parts are
//                              BM_Part_HistogramGraph and BM_Part_ViewRender (the tone
//                              table waits on the control: BM_Part_Bright is what writing
//                              it costs, BM_Part_CopyBaseline the copy alone)
//   BM_ToneSliderStepAt100     the same at zoom 100 % in a 1280 x 800 window, painted as the
//                              window system asks: the pixels on screen, not the picture
//   BM_OpenJpeg                <= 1.3 x BM_DecodeJpeg: from the open dialog's answer to the
//                              picture painted
//   BM_ProcessStart            <= 0.4 s: a new process until the main window is shown and
//                              painted (this program started again with --start_child)
//   BM_HistogramRedraw         < 16 ms: the histogram window drawn again
//   BM_ToneSliderStepAt100Tagged  the same on the photo tagged with an Adobe RGB-like profile:
//                              the view converts the pixels on screen to the screen's profile
//                              (counter colour_method: 1 matrix/shaper tables, 2 lattice);
//                              its goal is the step's, and within about 1-2 ms of the untagged
//                              step (bench/ColourBench.cpp times the conversion alone)
//   BM_UndoRedo                a step back and forward again (元に戻す, やり直し) after a
//                              mirror, the view drawn each time: the pixels are shared, so
//                              each costs a view's drawing, not a copy of the photo
//   BM_Memory (counters)       resident memory with the photo open and adjusted, above the
//                              program with no picture: at most 3 x 36 MB
#include "shell/Application.h"
#include "shell/Frame.h"
#include "shell/Histgram.h"

#include "component/Histogram.h"
#include "component/Tone.h"
#include "platform/formats/ColourTransform.h"
#include "platform/formats/JpegImage.h"

#include "GradientPhoto.h"
#include "tests/support/AdobeRgbProfile.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QSlider>
#include <QTest>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace mirel {
namespace {

std::string Program;

std::string PhotoJpegName() {
    return QDir::tempPath().toStdString() + "/mirel-shell-bench.jpg";
}

// The photo as a JPEG file, written once per run.
std::string PhotoJpeg() {
    static const std::string File = [] {
        std::string Name = PhotoJpegName();
        TJPEGImage Jpeg;
        Jpeg.Assign(GradientPhoto());
        Jpeg.SaveToFile(Name);
        return Name;
    }();
    return File;
}

// The photo tagged with an Adobe RGB (1998)-like profile, as a JPEG.
std::string TaggedPhotoJpeg() {
    static const std::string File = [] {
        TBitmap Photo = GradientPhoto();
        TPictureMeta Meta;
        Meta.Icc = std::make_shared<const std::vector<std::uint8_t>>(test::AdobeRgbProfile());
        Photo.SetMeta(Meta);
        std::string Name = QDir::tempPath().toStdString() + "/mirel-shell-bench-tagged.jpg";
        TJPEGImage Jpeg;
        Jpeg.Assign(Photo);
        Jpeg.SaveToFile(Name);
        return Name;
    }();
    return File;
}

// Both windows, shown, with the photo open and the histogram window visible.
struct TEditor {
    TForm1 Form1;
    TForm2 Form2{Form1};
    TEditor() {
        Form1.Form2 = &Form2;
        Form1.Parameter1.SetDir(QDir::tempPath().toStdString());
        Form1.Parameter1.SetFileName("mirel-shell-bench.ini");
        Form1.show();
        if (!QTest::qWaitForWindowExposed(&Form1))
            throw std::runtime_error("the window was not shown");
    }
    void Open(const std::string& File) {
        FileDialogHook = [File](QFileDialog&) { return QString::fromStdString(File); };
        Form1.Open1->trigger();
        FileDialogHook = nullptr;
        Form1.TovelImage1View->Rendered();
    }
    void ShowHistogram() {
        Form1.H1->trigger();
        Form2.Image1View->Rendered();
    }
};

void BM_ToneSliderStep(benchmark::State& State) {
    TEditor Editor;
    Editor.Open(PhotoJpeg());
    Editor.ShowHistogram();
    int Position = 150;
    for (auto _ : State) {
        Position = Position == 150 ? 160 : 150;
        Editor.Form1.TrackBar2->setValue(Position);
        Editor.Form1.TovelImage1View->Rendered();
        Editor.Form2.Image1View->Rendered();
    }
}
BENCHMARK(BM_ToneSliderStep)->Unit(benchmark::kMillisecond)->UseRealTime();

// A step at zoom 100 %, where people look at detail: the main window at 1280 x 800, the view
// painted as the window system asks for it (the part the scroll area shows), the histogram
// window painted too.
void ToneSliderStepAt100(benchmark::State& State, const std::string& File) {
    TEditor Editor;
    Editor.Form1.resize(1280, 800);
    Editor.Open(File);
    Editor.ShowHistogram();
    Editor.Form1.TrackBar1->setValue(100);
    QCoreApplication::processEvents();
    Editor.Form1.TovelImage1View->repaint();
    int Position = 150;
    for (auto _ : State) {
        Position = Position == 150 ? 160 : 150;
        Editor.Form1.TrackBar2->setValue(Position);
        Editor.Form1.TovelImage1View->repaint();
        Editor.Form2.Image1View->repaint();
    }
    const QRect Painted = Editor.Form1.TovelImage1View->PaintedArea();
    State.counters["painted_pixels"] = double(Painted.width()) * Painted.height();
    // Whether the photo opened carries its profile (the view converts it).
    const TGraphic* Shown = Editor.Form1.TovelImage1.Picture().Graphic();
    const TBitmap* Bitmap = Shown != nullptr ? Shown->HeldBitmap() : nullptr;
    State.counters["tagged"] = Bitmap != nullptr && Bitmap->Meta().Icc != nullptr;
    // How the view converts it: 1 through the matrix/shaper tables, 2 through the lattice.
    const auto Colour = Bitmap != nullptr ? TColourTransform::For(Bitmap->Meta().Icc, nullptr)
                                          : nullptr;
    State.counters["colour_method"] =
        !Colour ? 0 : Colour->Method() == TColourTransform::TMethod::MatrixShaper ? 1 : 2;
}
void BM_ToneSliderStepAt100(benchmark::State& State) {
    ToneSliderStepAt100(State, PhotoJpeg());
}
BENCHMARK(BM_ToneSliderStepAt100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ToneSliderStepAt100Tagged(benchmark::State& State) {
    ToneSliderStepAt100(State, TaggedPhotoJpeg());
}
BENCHMARK(BM_ToneSliderStepAt100Tagged)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UndoRedo(benchmark::State& State) {
    TEditor Editor;
    Editor.Open(PhotoJpeg());
    Editor.Form1.R1->trigger();
    for (auto _ : State) {
        Editor.Form1.Undo1->trigger();
        Editor.Form1.TovelImage1View->Rendered();
        Editor.Form1.Redo1->trigger();
        Editor.Form1.TovelImage1View->Rendered();
    }
}
BENCHMARK(BM_UndoRedo)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick of a step: one read and one write of the picture's pixel bytes.
void BM_PictureCopy(benchmark::State& State) {
    TBitmap Photo = GradientPhoto();
    const TBitmap::TPixelBlock Block = Photo.PixelBlock();
    const std::size_t Step = std::size_t(Block.RowStep < 0 ? -Block.RowStep : Block.RowStep);
    const std::size_t Bytes = Step * std::size_t(Photo.Height());
    const std::uint8_t* Pixels =
        Block.RowStep < 0 ? Block.Top + Block.RowStep * (Photo.Height() - 1) : Block.Top;
    std::vector<std::uint8_t> Copy(Bytes, 1);
    for (auto _ : State) {
        std::memcpy(Copy.data(), Pixels, Bytes);
        benchmark::DoNotOptimize(Copy.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PictureCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Part_CopyBaseline(benchmark::State& State) {
    const TBitmap& Base = GradientPhoto();
    for (auto _ : State) {
        TBitmap Copy = Base;
        benchmark::DoNotOptimize(Copy.ScanLine(0)); // the write that makes the copy
    }
}
BENCHMARK(BM_Part_CopyBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

// Bright on a picture that shares the photo's pixels, then its pixels written: the table
// pass at the level's kernel, fused with the copy. A slider step leaves the table pending (the
// view and the histogram apply it themselves); the OK button or any other operation writes it.
void BM_Part_Bright(benchmark::State& State) {
    TTovelImage Image;
    int Percent = 150;
    for (auto _ : State) {
        Percent = Percent == 150 ? 149 : 150;
        Image.Picture().SetGraphic(&GradientPhoto());
        Image.Bright(Percent);
        Image.CommitTone();
        benchmark::DoNotOptimize(
            dynamic_cast<const TBitmap&>(*Image.Picture().Graphic()).ScanLine(0));
    }
}
BENCHMARK(BM_Part_Bright)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Part_HistogramGraph(benchmark::State& State) {
    TEditor Editor;
    Editor.Open(PhotoJpeg());
    for (auto _ : State)
        benchmark::DoNotOptimize(Editor.Form1.HistogramGraph());
}
BENCHMARK(BM_Part_HistogramGraph)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Part_HistogramCount(benchmark::State& State) {
    for (auto _ : State)
        benchmark::DoNotOptimize(CountLevels(GradientPhoto()));
}
BENCHMARK(BM_Part_HistogramCount)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Part_HistogramDraw(benchmark::State& State) {
    const THistogramGraph Graph =
        MakeHistogramGraph(CountLevels(GradientPhoto()), 4000LL * 3000, 2, 2, 0);
    for (auto _ : State) {
        TBitmap Target(572, 350, pf24bit);
        DrawCurves(Target.Canvas(), Graph);
        DrawAxes(Target.Canvas(), Graph);
    }
}
BENCHMARK(BM_Part_HistogramDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Part_ViewRender(benchmark::State& State) {
    TEditor Editor;
    Editor.Open(PhotoJpeg());
    for (auto _ : State) {
        Editor.Form1.TovelImage1.Invalidate();
        Editor.Form1.TovelImage1View->Rendered();
    }
}
BENCHMARK(BM_Part_ViewRender)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HistogramRedraw(benchmark::State& State) {
    TEditor Editor;
    Editor.Open(PhotoJpeg());
    Editor.ShowHistogram();
    for (auto _ : State) {
        Editor.Form1.TovelImage1Amended(Editor.Form1.TovelImage1, "Bright");
        Editor.Form2.Image1View->Rendered();
    }
}
BENCHMARK(BM_HistogramRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeJpeg(benchmark::State& State) {
    const std::string File = PhotoJpeg();
    for (auto _ : State) {
        TJPEGImage Jpeg;
        Jpeg.LoadFromFile(File);
        benchmark::DoNotOptimize(Jpeg.Width());
    }
}
BENCHMARK(BM_DecodeJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenJpeg(benchmark::State& State) {
    const std::string File = PhotoJpeg();
    TEditor Editor;
    for (auto _ : State)
        Editor.Open(File);
}
BENCHMARK(BM_OpenJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

long ResidentBytes() {
    std::ifstream Statm("/proc/self/statm");
    long Pages = 0, Resident = 0;
    Statm >> Pages >> Resident;
    return Resident * sysconf(_SC_PAGESIZE);
}

// Measured in a fresh process (this program started again with --memory_child=FILE), so
// that nothing the other benchmarks left behind is counted.
double MemoryChild() {
    const std::string File = PhotoJpegName(); // written by the parent
    TEditor Editor;
    Editor.ShowHistogram();
    const long Empty = ResidentBytes();
    Editor.Open(File);
    Editor.Form1.TrackBar2->setValue(150);
    Editor.Form1.TovelImage1View->Rendered();
    return double(ResidentBytes() - Empty) / 1e6;
}

int RunChild(const std::vector<std::string>& Arguments) {
    std::vector<char*> Argv{Program.data()};
    std::vector<std::string> Copy = Arguments;
    for (std::string& A : Copy)
        Argv.push_back(A.data());
    Argv.push_back(nullptr);
    pid_t Child = 0;
    if (posix_spawn(&Child, Program.c_str(), nullptr, nullptr, Argv.data(), environ) != 0)
        return -1;
    int Status = 0;
    waitpid(Child, &Status, 0);
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

void BM_Memory(benchmark::State& State) {
    const std::string File = QDir::tempPath().toStdString() + "/mirel-shell-bench-memory.txt";
    PhotoJpeg();
    for (auto _ : State) {
        if (RunChild({"--memory_child=" + File}) != 0) {
            State.SkipWithError("child failed");
            return;
        }
    }
    double Above = 0;
    std::ifstream(File) >> Above;
    State.counters["above_empty_MB"] = Above;
    State.counters["picture_MB"] = 4000.0 * 3000 * 3 / 1e6;
}
BENCHMARK(BM_Memory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_ProcessStart(benchmark::State& State) {
    for (auto _ : State)
        if (RunChild({"--start_child"}) != 0) State.SkipWithError("child failed");
}
BENCHMARK(BM_ProcessStart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace
} // namespace mirel

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    mirel::Program = argv[0];
    mirel::TApplication App(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--start_child") == 0) {
        // What the program does at start, until its main window is shown and painted.
        mirel::TForm1 Form1;
        mirel::TForm2 Form2(Form1);
        Form1.Form2 = &Form2;
        Form1.Parameter1.SetDir(QDir::tempPath().toStdString());
        Form1.Parameter1.SetFileName("mirel-shell-bench-start.ini");
        Form1.show();
        return QTest::qWaitForWindowExposed(&Form1) ? 0 : 1;
    }
    const char* MemoryFlag = "--memory_child=";
    if (argc > 1 && std::strncmp(argv[1], MemoryFlag, std::strlen(MemoryFlag)) == 0) {
        std::ofstream(argv[1] + std::strlen(MemoryFlag)) << mirel::MemoryChild() << "\n";
        return 0;
    }
    mirel::GradientPhoto();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
