// The editor as people run it every day: the real program on an X server of its own, under a
// window manager (openbox), started and closed again and again; a file that cannot be opened
// given at start; and the command line. The X tests are optional peer tests (packages xvfb,
// x11-utils, openbox and wmctrl), skipped without them.
#include "EditorFixture.h"

#include "platform/formats/BmpCodec.h"
#include "platform/picture/Picture.h"
#include "shell/CommandLine.h"
#include "shell/Placement.h"
#include "tests/support/AdobeRgbProfile.h"

#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <lcms2.h>
#include <xcb/xcb.h>

#include <functional>
#include <optional>

namespace mirel {
namespace {

bool Installed(const std::string& Programs) {
    std::string Command = "true";
    for (const QString& P : QString::fromStdString(Programs).split(' '))
        Command += " && command -v " + P.toStdString() + " >/dev/null 2>&1";
    return std::system(Command.c_str()) == 0;
}

// The standard output of a short X client, run to its end.
std::string Ask(const QProcessEnvironment& Env, const QString& Program, const QStringList& Args) {
    QProcess P;
    P.setProcessEnvironment(Env);
    P.start(Program, Args);
    if (!P.waitForFinished(30000)) {
        P.kill();
        P.waitForFinished(5000);
        return {};
    }
    return P.readAllStandardOutput().toStdString();
}

// Tries Condition until it holds, for about two minutes at most: the machine may be loaded.
bool WaitFor(const std::function<bool()>& Condition) {
    for (int Try = 0; Try < 1200; ++Try) {
        if (Condition()) return true;
        QThread::msleep(100);
    }
    return false;
}

std::string ReadFile(const QString& Name) {
    QFile File(Name);
    return File.open(QIODevice::ReadOnly) ? File.readAll().toStdString() : std::string();
}

// An X server of its own that never resets (see TheXServerHasTheCaptionAlone), with openbox.
class TDesktop {
public:
    explicit TDesktop(const QString& Folder) : FFolder(Folder) {}
    ~TDesktop() {
        for (QProcess* P : {&FManager, &FServer}) {
            if (P->state() == QProcess::NotRunning) continue;
            P->terminate();
            if (!P->waitForFinished(10000)) {
                P->kill();
                P->waitForFinished(5000);
            }
        }
    }

    bool Start() {
        FServer.setStandardErrorFile(FFolder + "/xvfb.log");
        FServer.start("Xvfb", {"-displayfd", "1", "-noreset", "-screen", "0", "1024x768x24",
                               "-nolisten", "tcp"});
        if (!FServer.waitForReadyRead(30000)) return false;
        Env = QProcessEnvironment::systemEnvironment();
        Env.insert("DISPLAY", ":" + QString::fromLatin1(FServer.readAllStandardOutput()).trimmed());
        Env.insert("QT_QPA_PLATFORM", "xcb");
        // On a display Qt opens the desktop's accessibility bus, whose library keeps its
        // buffers until exit; in a sanitizer build that would end every start with a leak
        // report of libdbus's. Our own code's leaks are checked by the tests in this process.
        Env.insert("ASAN_OPTIONS", Env.value("ASAN_OPTIONS") + ":detect_leaks=0");
        Env.insert("XDG_CONFIG_HOME", FFolder + "/config");
        FManager.setProcessEnvironment(Env);
        FManager.setProcessChannelMode(QProcess::MergedChannels);
        FManager.setStandardOutputFile(FFolder + "/openbox.log");
        FManager.start("openbox", {"--sm-disable"});
        // Ready once it has announced itself on the root window.
        return WaitFor([this] {
            return Ask(Env, "xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") !=
                   std::string::npos;
        });
    }

    // A top-level window by its exact name, with its outer frame as the window manager has
    // framed it; nothing while it is missing or not framed yet.
    struct TWindow {
        QString Id;
        TBounds Frame;
    };
    std::optional<TWindow> Find(const QString& Name) const {
        const QString Info = QString::fromStdString(Ask(Env, "xwininfo", {"-name", Name}));
        auto Number = [&Info](const char* Label) -> std::optional<int> {
            const auto M = QRegularExpression(QString(Label) + ":\\s+(-?\\d+)").match(Info);
            if (!M.hasMatch()) return std::nullopt;
            return M.captured(1).toInt();
        };
        const auto Id = QRegularExpression("Window id: (0x[0-9a-f]+)").match(Info);
        const auto X = Number("Absolute upper-left X"), Y = Number("Absolute upper-left Y");
        const auto W = Number("Width"), H = Number("Height");
        if (!Id.hasMatch() || !X || !Y || !W || !H || !Info.contains("IsViewable"))
            return std::nullopt;
        const QString Extents = QString::fromStdString(
            Ask(Env, "xprop", {"-id", Id.captured(1), "_NET_FRAME_EXTENTS"}));
        const auto E = QRegularExpression("= (\\d+), (\\d+), (\\d+), (\\d+)").match(Extents);
        if (!E.hasMatch()) return std::nullopt;
        const int L = E.captured(1).toInt(), R = E.captured(2).toInt();
        const int T = E.captured(3).toInt(), B = E.captured(4).toInt();
        return TWindow{Id.captured(1), {*X - L, *Y - T, *W + L + R, *H + T + B}};
    }

    // The id of the first visible window whose name matches Pattern, once there is one;
    // empty when none comes.
    QString Shown(const QString& Pattern) const {
        QString Id;
        WaitFor([&] {
            Id = QString::fromStdString(
                     Ask(Env, "xdotool", {"search", "--onlyvisible", "--name", Pattern}))
                     .trimmed()
                     .section('\n', 0, 0);
            return !Id.isEmpty();
        });
        return Id;
    }

    // Asks the window manager to close a window, as its close button does.
    void Close(const QString& Id) const { Ask(Env, "wmctrl", {"-i", "-c", Id}); }

    QProcessEnvironment Env;

private:
    QString FFolder;
    QProcess FServer;
    QProcess FManager;
};

std::string Describe(const TBounds& B) {
    return std::to_string(B.Left) + "," + std::to_string(B.Top) + " " + std::to_string(B.Width) +
           "x" + std::to_string(B.Height);
}

// The main window's bounds in a settings file; Left, Top, Width and Height lines.
std::optional<TBounds> StoredBounds(const std::string& Settings) {
    auto Value = [&Settings](const std::string& Key) -> std::optional<int> {
        const std::size_t At = Settings.find("\r\n" + Key + "=");
        if (At == std::string::npos) return std::nullopt;
        return std::atoi(Settings.c_str() + At + Key.size() + 3);
    };
    const auto L = Value("Left"), T = Value("Top"), W = Value("Width"), H = Value("Height");
    if (!L || !T || !W || !H) return std::nullopt;
    return TBounds{*L, *T, *W, *H};
}

std::string WithBounds(std::string Settings, const TBounds& B) {
    const std::pair<const char*, int> Keys[] = {
        {"Left", B.Left}, {"Top", B.Top}, {"Width", B.Width}, {"Height", B.Height}};
    for (const auto& [Key, Value] : Keys) {
        const std::size_t At = Settings.find("\r\n" + std::string(Key) + "=") + 2;
        const std::size_t End = Settings.find("\r\n", At);
        Settings.replace(At, End - At, std::string(Key) + "=" + std::to_string(Value));
    }
    return Settings;
}

// A copy of the program in Folder, so that its settings are written beside it.
QString CopyOfTheProgram(const QString& Folder) {
    const QString Copy = Folder + "/mirel";
    EXPECT_TRUE(QFile::copy(MIREL_PROGRAM, Copy));
    QFile(Copy).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return Copy;
}

// Starts the editor on the desktop with Args, its output in mirel.log of Folder.
void StartEditor(QProcess& Editor, const TDesktop& Desktop, const QString& Folder,
                 const QStringList& Args = {}) {
    Editor.setProcessEnvironment(Desktop.Env);
    Editor.setProcessChannelMode(QProcess::MergedChannels);
    Editor.setStandardOutputFile(Folder + "/mirel.log");
    Editor.start(Folder + "/mirel", Args);
    ASSERT_TRUE(Editor.waitForStarted(30000));
}

// Starts and closes the editor again and again under openbox: what a close stores is the
// frame the window manager shows, and the next start shows exactly that again; a place
// edited into the file is taken as it is, and one off the screen is pulled onto it.
TEST(MirelProgram, UnderAWindowManagerTheWindowStaysWhereItWasLeft) {
    if (!Installed("Xvfb openbox xwininfo xprop wmctrl"))
        GTEST_SKIP() << "Xvfb, openbox, xwininfo, xprop or wmctrl is not installed";
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    const QString Program = CopyOfTheProgram(Dir.path());
    const QString Ini = Dir.filePath("mirel.ini");
    TDesktop Desktop(Dir.path());
    ASSERT_TRUE(Desktop.Start()) << ReadFile(Dir.filePath("xvfb.log"))
                                 << ReadFile(Dir.filePath("openbox.log"));
    struct TStart {
        const char* What;
        std::optional<TBounds> Edited;   // written into the settings before the start
        std::optional<TBounds> Expected; // else: what the last close stored
    };
    const TStart Starts[] = {
        {"first start", {}, {}},
        {"second start", {}, {}},
        {"third start", {}, {}},
        {"fourth start", {}, {}},
        {"an edited place", TBounds{37, 45, 500, 400}, TBounds{37, 45, 500, 400}},
        {"after the edited place", {}, {}},
        {"a place off the screen", TBounds{3000, -500, 500, 400}, TBounds{524, 0, 500, 400}},
        {"after the place off the screen", {}, {}},
    };
    std::optional<TBounds> Stored;
    for (const TStart& Start : Starts) {
        SCOPED_TRACE(Start.What);
        if (Start.Edited) {
            const std::string Settings = ReadFile(Ini);
            QFile File(Ini);
            ASSERT_TRUE(File.open(QIODevice::WriteOnly));
            File.write(QByteArray::fromStdString(WithBounds(Settings, *Start.Edited)));
        }
        const std::optional<TBounds> Expected = Start.Expected ? Start.Expected : Stored;
        QProcess Editor;
        Editor.setProcessEnvironment(Desktop.Env);
        Editor.setProcessChannelMode(QProcess::MergedChannels);
        Editor.setStandardOutputFile(Dir.filePath("mirel.log"));
        Editor.start(Program, {});
        ASSERT_TRUE(Editor.waitForStarted(30000));
        // The window may first show where the window system puts it and then take its place.
        std::optional<TDesktop::TWindow> Shown;
        const bool Placed = WaitFor([&] {
            Shown = Desktop.Find("Imaging");
            if (!Shown) return false;
            const TBounds& F = Shown->Frame;
            if (!Expected)
                return F.Width == MainWindowDesign.Width && F.Height == MainWindowDesign.Height;
            return F.Left == Expected->Left && F.Top == Expected->Top &&
                   F.Width == Expected->Width && F.Height == Expected->Height;
        });
        ASSERT_TRUE(Shown.has_value()) << "no framed window" << ReadFile(Dir.filePath("mirel.log"));
        EXPECT_TRUE(Placed) << "shown " << Describe(Shown->Frame) << ", expected "
                            << (Expected ? Describe(*Expected) : "the design size");
        Desktop.Close(Shown->Id);
        ASSERT_TRUE(Editor.waitForFinished(60000)) << "the editor did not close";
        EXPECT_EQ(Editor.exitCode(), 0) << ReadFile(Dir.filePath("mirel.log"));
        Stored = StoredBounds(ReadFile(Ini));
        ASSERT_TRUE(Stored.has_value()) << ReadFile(Ini);
        EXPECT_EQ(Describe(*Stored), Describe(Shown->Frame));
        if (!Placed) break;
    }
}

// F11 under openbox: the window fills the screen, and a close in full screen stores the bounds
// the window had before, in the normal state.
TEST(MirelProgram, ClosingInFullScreenStoresTheWindowsNormalBounds) {
    if (!Installed("Xvfb openbox xwininfo xprop wmctrl xdotool"))
        GTEST_SKIP() << "Xvfb, openbox, xwininfo, xprop, wmctrl or xdotool is not installed";
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    CopyOfTheProgram(Dir.path());
    const QString Ini = Dir.filePath("mirel.ini");
    TDesktop Desktop(Dir.path());
    ASSERT_TRUE(Desktop.Start()) << ReadFile(Dir.filePath("xvfb.log"))
                                 << ReadFile(Dir.filePath("openbox.log"));
    QProcess Editor;
    StartEditor(Editor, Desktop, Dir.path());
    std::optional<TDesktop::TWindow> Shown;
    ASSERT_TRUE(WaitFor([&] {
        Shown = Desktop.Find("Imaging");
        return Shown && Shown->Frame.Width == MainWindowDesign.Width;
    })) << ReadFile(Dir.filePath("mirel.log"));
    // Once the placer has stopped looking again (3 s after the window showed).
    QThread::msleep(3500);
    Shown = Desktop.Find("Imaging");
    ASSERT_TRUE(Shown.has_value());
    const TBounds Normal = Shown->Frame;
    Ask(Desktop.Env, "xdotool", {"windowactivate", "--sync", Shown->Id, "key", "F11"});
    const bool Full = WaitFor([&] {
        const QString Info =
            QString::fromStdString(Ask(Desktop.Env, "xwininfo", {"-id", Shown->Id}));
        return Info.contains(QRegularExpression("Width:\\s+1024\\b")) &&
               Info.contains(QRegularExpression("Height:\\s+768\\b"));
    });
    EXPECT_TRUE(Full) << Ask(Desktop.Env, "xwininfo", {"-id", Shown->Id});
    Desktop.Close(Shown->Id);
    ASSERT_TRUE(Editor.waitForFinished(60000)) << "the editor did not close";
    EXPECT_EQ(Editor.exitCode(), 0) << ReadFile(Dir.filePath("mirel.log"));
    const std::string Settings = ReadFile(Ini);
    const std::optional<TBounds> Stored = StoredBounds(Settings);
    ASSERT_TRUE(Stored.has_value()) << Settings;
    EXPECT_EQ(Describe(*Stored), Describe(Normal));
    EXPECT_NE(Settings.find("\r\nWindowState=0\r\n"), std::string::npos) << Settings;
}

// The added items driven from the keyboard through the menus, as a user or a screen reader
// does, under openbox: a quarter turn (回転 > 90°回転), 元に戻す by its key, やり直し and
// 元に戻す through the 編集 menu's mnemonics; the caption tells the picture's shape.
TEST(MirelProgram, TheHistoryWorksFromTheKeyboardAndTheMenus) {
    if (!Installed("Xvfb openbox xwininfo xprop wmctrl xdotool"))
        GTEST_SKIP() << "Xvfb, openbox, xwininfo, xprop, wmctrl or xdotool is not installed";
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    CopyOfTheProgram(Dir.path());
    WriteBmpFile(Gradient(30, 20), Dir.filePath("p.bmp").toStdString());
    TDesktop Desktop(Dir.path());
    ASSERT_TRUE(Desktop.Start()) << ReadFile(Dir.filePath("xvfb.log"));
    QProcess Editor;
    StartEditor(Editor, Desktop, Dir.path(), {Dir.filePath("p.bmp")});
    const QString Id = Desktop.Shown("p\\.bmp");
    ASSERT_FALSE(Id.isEmpty()) << ReadFile(Dir.filePath("mirel.log"));
    auto Caption = [&] {
        return Ask(Desktop.Env, "xprop", {"-id", Id, "WM_NAME", "_NET_WM_NAME"});
    };
    auto Shows = [&](const char* Size) {
        return WaitFor([&] { return Caption().find(Size) != std::string::npos; });
    };
    ASSERT_TRUE(Shows("( 30 ")) << Caption();
    QThread::msleep(3500); // the placer has stopped looking again
    const std::pair<QStringList, const char*> Steps[] = {
        {{"alt+t", "q"}, "( 20 "}, // 回転 > 90°回転
        {{"ctrl+z"}, "( 30 "},     // 元に戻す
        {{"alt+e", "y"}, "( 20 "}, // 編集 > やり直し
        {{"alt+e", "z"}, "( 30 "}, // 編集 > 元に戻す
        {{"ctrl+shift+z"}, "( 20 "},
    };
    for (const auto& [Keys, Size] : Steps) {
        SCOPED_TRACE(Keys.join(' ').toStdString());
        QStringList Args = {"windowactivate", "--sync", Id, "key", "--delay", "200"};
        Args += Keys;
        Ask(Desktop.Env, "xdotool", Args);
        EXPECT_TRUE(Shows(Size)) << Caption();
    }
    Desktop.Close(Id);
    ASSERT_TRUE(Editor.waitForFinished(60000)) << "the editor did not close";
    EXPECT_EQ(Editor.exitCode(), 0) << ReadFile(Dir.filePath("mirel.log"));
}

// A display with a colour manager: the root window's _ICC_PROFILE holds a wide-gamut screen
// profile (ProPhoto-like primaries, gamma 1.8). A picture tagged Adobe RGB shows on the real
// window as littleCMS converts its colour from the picture's profile to the screen's.
std::vector<std::uint8_t> WideScreenProfile() {
    return test::MakeRgbProfile({0.3457, 0.3585, 1.0},
                                {{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}},
                                1.8, "Test wide screen");
}

TEST(MirelProgram, ATaggedPictureShowsInTheColoursOfTheScreensProfile) {
    if (!Installed("Xvfb openbox xwininfo xprop wmctrl xdotool"))
        GTEST_SKIP() << "Xvfb, openbox, xwininfo, xprop, wmctrl or xdotool is not installed";
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    CopyOfTheProgram(Dir.path());
    const std::vector<std::uint8_t> Picture = test::AdobeRgbProfile(), Screen = WideScreenProfile();
    const std::uint8_t Stored[3] = {200, 80, 60};
    TBitmap Flat(64, 48, pf24bit);
    for (int Y = 0; Y < Flat.Height(); ++Y)
        for (int X = 0; X < Flat.Width(); ++X)
            for (int C = 0; C < 3; ++C)
                Flat.ScanLine(Y)[3 * X + C] = Stored[2 - C];
    TPictureMeta Meta;
    Meta.Icc = std::make_shared<const std::vector<std::uint8_t>>(Picture);
    Flat.SetMeta(Meta);
    ASSERT_TRUE(SavePictureFile(Dir.filePath("tagged.png").toStdString(), nullptr, &Flat));

    std::uint8_t Expected[3];
    {
        cmsHPROFILE From = cmsOpenProfileFromMem(Picture.data(), cmsUInt32Number(Picture.size()));
        cmsHPROFILE To = cmsOpenProfileFromMem(Screen.data(), cmsUInt32Number(Screen.size()));
        cmsHTRANSFORM T = cmsCreateTransform(From, TYPE_RGB_8, To, TYPE_RGB_8, INTENT_PERCEPTUAL,
                                             cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
        cmsDoTransform(T, Stored, Expected, 1);
        cmsDeleteTransform(T);
        cmsCloseProfile(From);
        cmsCloseProfile(To);
    }

    TDesktop Desktop(Dir.path());
    ASSERT_TRUE(Desktop.Start()) << ReadFile(Dir.filePath("xvfb.log"));
    const std::string Display = Desktop.Env.value("DISPLAY").toStdString();
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> X(
        xcb_connect(Display.c_str(), nullptr), xcb_disconnect);
    ASSERT_EQ(xcb_connection_has_error(X.get()), 0);
    const xcb_window_t Root = xcb_setup_roots_iterator(xcb_get_setup(X.get())).data->root;
    static const char Name[] = "_ICC_PROFILE";
    xcb_intern_atom_reply_t* Atom =
        xcb_intern_atom_reply(X.get(), xcb_intern_atom(X.get(), 0, sizeof Name - 1, Name), nullptr);
    ASSERT_NE(Atom, nullptr);
    xcb_change_property(X.get(), XCB_PROP_MODE_REPLACE, Root, Atom->atom, XCB_ATOM_CARDINAL, 8,
                        std::uint32_t(Screen.size()), Screen.data());
    std::free(Atom);
    // A round trip, so the property is set before the editor starts.
    std::free(xcb_get_input_focus_reply(X.get(), xcb_get_input_focus(X.get()), nullptr));

    QProcess Editor;
    StartEditor(Editor, Desktop, Dir.path(), {Dir.filePath("tagged.png")});
    const QString Id = Desktop.Shown("tagged\\.png");
    ASSERT_FALSE(Id.isEmpty()) << ReadFile(Dir.filePath("mirel.log"));
    const xcb_window_t Window = xcb_window_t(Id.toUInt(nullptr, 0));
    // The window's pixels near the picture's colours: those as converted, those as stored.
    auto Count = [&](const std::uint8_t* Colour) {
        xcb_get_geometry_reply_t* G =
            xcb_get_geometry_reply(X.get(), xcb_get_geometry(X.get(), Window), nullptr);
        if (G == nullptr) return -1;
        const int W = G->width, H = G->height;
        std::free(G);
        xcb_get_image_reply_t* Image =
            xcb_get_image_reply(X.get(),
                                xcb_get_image(X.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, Window, 0, 0,
                                              std::uint16_t(W), std::uint16_t(H), ~0u),
                                nullptr);
        if (Image == nullptr) return -1;
        const auto* Pixels = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(Image));
        const int N = std::min(W * H, xcb_get_image_data_length(Image) / 4);
        int Near = 0;
        for (int I = 0; I < N; ++I) {
            const int R = (Pixels[I] >> 16) & 0xFF, Gr = (Pixels[I] >> 8) & 0xFF,
                      B = Pixels[I] & 0xFF;
            if (std::abs(R - Colour[0]) <= 1 && std::abs(Gr - Colour[1]) <= 1 &&
                std::abs(B - Colour[2]) <= 1)
                ++Near;
        }
        std::free(Image);
        return Near;
    };
    EXPECT_TRUE(WaitFor([&] { return Count(Expected) >= 64 * 48; }))
        << Count(Expected) << " pixels near " << int(Expected[0]) << "," << int(Expected[1]) << ","
        << int(Expected[2]) << "; " << Count(Stored) << " as stored";
    EXPECT_EQ(Count(Stored), 0);
    Desktop.Close(Id);
    ASSERT_TRUE(Editor.waitForFinished(60000)) << "the editor did not close";
}

// A file given at start that cannot be opened shows its error box over the main window,
// every time; closing the box leaves the empty window, which then closes normally.
TEST(MirelProgram, AFileThatCannotBeOpenedAtStartShowsItsErrorBox) {
    if (!Installed("Xvfb openbox xwininfo xprop wmctrl"))
        GTEST_SKIP() << "Xvfb, openbox, xwininfo, xprop or wmctrl is not installed";
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    const QString Program = CopyOfTheProgram(Dir.path());
    ASSERT_TRUE(QDir(Dir.path()).mkdir("folder.bmp"));
    QFile Broken(Dir.filePath("broken.bmp"));
    ASSERT_TRUE(Broken.open(QIODevice::WriteOnly));
    Broken.write("BM no picture");
    Broken.close();
    TDesktop Desktop(Dir.path());
    ASSERT_TRUE(Desktop.Start()) << ReadFile(Dir.filePath("xvfb.log"));
    for (const char* Name :
         {"missing.bmp", "folder.bmp", "broken.bmp", "missing.bmp", "folder.bmp", "broken.bmp"}) {
        SCOPED_TRACE(Name);
        QProcess Editor;
        Editor.setProcessEnvironment(Desktop.Env);
        Editor.setProcessChannelMode(QProcess::MergedChannels);
        Editor.setStandardOutputFile(Dir.filePath("mirel.log"));
        Editor.start(Program, {Dir.filePath(Name)});
        ASSERT_TRUE(Editor.waitForStarted(30000));
        std::optional<TDesktop::TWindow> Box, Main;
        const bool Shown = WaitFor([&] {
            if (Editor.state() == QProcess::NotRunning) return true;
            Box = Desktop.Find("Mirel");
            Main = Desktop.Find("Imaging");
            return Box && Main;
        });
        ASSERT_TRUE(Shown && Box && Main)
            << "box " << Box.has_value() << ", window " << Main.has_value() << "\n"
            << ReadFile(Dir.filePath("mirel.log"));
        // The box belongs to the main window.
        EXPECT_NE(Ask(Desktop.Env, "xprop", {"-id", Box->Id, "WM_TRANSIENT_FOR"})
                      .find(Main->Id.toStdString()),
                  std::string::npos);
        // The box waits for the user.
        EXPECT_TRUE(Desktop.Find("Mirel").has_value());
        Desktop.Close(Box->Id);
        EXPECT_TRUE(WaitFor([&] { return !Desktop.Find("Mirel").has_value(); }));
        const auto Still = Desktop.Find("Imaging");
        ASSERT_TRUE(Still.has_value());
        Desktop.Close(Still->Id);
        ASSERT_TRUE(Editor.waitForFinished(60000)) << "the editor did not close";
        EXPECT_EQ(Editor.exitCode(), 0) << ReadFile(Dir.filePath("mirel.log"));
    }
}

// What the command line asks for, once Qt has taken out its own options.
TEST(CommandLine, OptionsFilesAndTheEndOfOptions) {
    struct TCase {
        QStringList Arguments;
        QString Unknown;
        QString File;
        QStringList NotOpened;
    };
    const TCase Cases[] = {
        {{}, "", "", {}},
        {{"a.png"}, "", "a.png", {}},
        {{"a.png", "b.png", "c.png"}, "", "a.png", {"b.png", "c.png"}},
        {{"--bogus"}, "--bogus", "", {}},
        {{"a.png", "-x", "--y"}, "-x", "a.png", {}},
        {{"--", "-x"}, "", "-x", {}},
        {{"--", "--", "-x"}, "", "--", {"-x"}},
        {{"-x", "--", "-y"}, "-x", "-y", {}},
        {{"-"}, "", "-", {}},
        {{"--help", "a.png"}, "", "a.png", {}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Arguments.join(' ').toStdString());
        const TCommandLine Line = ParseCommandLine(QStringList{"mirel"} + Case.Arguments);
        EXPECT_EQ(Line.Unknown, Case.Unknown);
        EXPECT_EQ(Line.File, Case.File);
        EXPECT_EQ(Line.NotOpened, Case.NotOpened);
    }
}

// The program itself, on the offscreen platform: an unknown option ends it at once with the
// usage on standard error and status 2 (a Qt option is not one); extra files are named.
TEST(MirelProgram, UnknownOptionsAreRefusedAndExtraFilesNamed) {
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert("QT_QPA_PLATFORM", "offscreen");
    Env.insert("XDG_CONFIG_HOME", Dir.filePath("config"));
    for (const QStringList& Arguments :
         {QStringList{"--bogus"}, QStringList{"-style", "fusion", "-x.bmp"},
          QStringList{"a.bmp", "--bogus"}}) {
        SCOPED_TRACE(Arguments.join(' ').toStdString());
        QProcess Editor;
        Editor.setProcessEnvironment(Env);
        Editor.start(MIREL_PROGRAM, Arguments);
        ASSERT_TRUE(Editor.waitForFinished(30000));
        EXPECT_EQ(Editor.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(Editor.exitCode(), 2);
        const std::string Error = Editor.readAllStandardError().toStdString();
        EXPECT_NE(Error.find("mirel: unknown option '" + Arguments.last().toStdString() + "'"),
                  std::string::npos)
            << Error;
        EXPECT_NE(Error.find("Usage: mirel [FILE]\n"), std::string::npos) << Error;
        EXPECT_TRUE(Editor.readAllStandardOutput().isEmpty());
    }
    // After "--" a name that starts with '-' is the file; the files after it are named.
    WriteBmpFile(Gradient(4, 4), Dir.filePath("-x.bmp").toStdString());
    QProcess Editor;
    Editor.setProcessEnvironment(Env);
    Editor.setWorkingDirectory(Dir.path());
    Editor.start(MIREL_PROGRAM, {"--", "-x.bmp", "b.bmp", "-c.bmp"});
    ASSERT_TRUE(Editor.waitForStarted(30000));
    std::string Error;
    WaitFor([&] {
        Editor.waitForReadyRead(100);
        Error += Editor.readAllStandardError().toStdString();
        return Error.find("-c.bmp\n") != std::string::npos ||
               Editor.state() == QProcess::NotRunning;
    });
    Editor.kill();
    Editor.waitForFinished(10000);
    EXPECT_NE(Error.find("mirel: not opened (one picture at a time): b.bmp\n"
                         "mirel: not opened (one picture at a time): -c.bmp\n"),
              std::string::npos)
        << Error;
    EXPECT_EQ(Error.find("-x.bmp"), std::string::npos) << Error;
    EXPECT_EQ(Error.find("unknown option"), std::string::npos) << Error;
}

} // namespace
} // namespace mirel
