// What the editor does as a program of the desktop: the titles the window system is given,
// files dropped on the window, Ctrl + wheel for the zoom, file dialogs that offer their old
// name for replacing, drawing at the screen's device pixels, and the command line.
#include "EditorFixture.h"
#include "platform/formats/BmpCodec.h"

#include <QDropEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpontaneKeyEvent>
#include <QThread>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

namespace mirel {
namespace {

// The title as the window system gets it. The platform window holds the title; on X11 and
// Wayland Qt then appends " — " and the application's display name, when one is set, to
// every title that does not already end with it.
std::string ShownTitle(const QWidget& Window) {
    EXPECT_NE(Window.windowHandle(), nullptr);
    if (Window.windowHandle() == nullptr) return {};
    QString Title = Window.windowHandle()->title();
    const QString Name = QGuiApplication::applicationDisplayName();
    if (!Name.isEmpty() && !Title.endsWith(Name)) Title += QString::fromUtf8(" — ") + Name;
    return Title.toStdString();
}

TEST_F(EditorTest, PlatformWindowTitlesAreTheCaptionsAlone) {
    Start();
    EXPECT_EQ(ShownTitle(*Form1), "Imaging");
    WriteBmpFile(Gradient(30, 20), Path("a.bmp"));
    Open(Path("a.bmp"));
    EXPECT_EQ(ShownTitle(*Form1), Caption());
    EXPECT_EQ(Caption().rfind(Path("a.bmp") + "  2KB  ( 30 \xC3\x97 20 )", 0), 0u) << Caption();
    Form1->H1->trigger();
    EXPECT_EQ(ShownTitle(*Form2), "Histgram");
    // The dialogs keep the platform's captions, alone as well.
    std::vector<std::string> DialogTitles;
    FileDialogHook = [&](QFileDialog& Dialog) {
        Dialog.show();
        DialogTitles.push_back(ShownTitle(Dialog));
        Dialog.hide();
        return QString();
    };
    Form1->Open1->trigger();
    Form1->Save1->trigger();
    ASSERT_EQ(DialogTitles.size(), 2u);
    EXPECT_EQ(DialogTitles[0], Form1->OpenDialog1->windowTitle().toStdString());
    EXPECT_EQ(DialogTitles[1], Form1->SaveDialog1->windowTitle().toStdString());
    EXPECT_EQ(DialogTitles[0].find("Mirel"), std::string::npos);
    EXPECT_FALSE(DialogTitles[0].empty());
}

// A drop as a file manager makes it, of the given items, over the picture.
bool Drop(QWidget* Target, QMimeData& Data) {
    const QPoint At(4, 4);
    QDragEnterEvent Enter(At, Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Target, &Enter);
    if (!Enter.isAccepted()) return false;
    QDropEvent Dropped(QPointF(At), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Target, &Dropped);
    QApplication::processEvents();
    return Dropped.isAccepted();
}

QMimeData* Files(const std::vector<std::string>& Paths) {
    auto* Data = new QMimeData;
    QList<QUrl> Urls;
    for (const std::string& Path : Paths)
        Urls.push_back(Path.find("://") != std::string::npos
                           ? QUrl(QString::fromStdString(Path))
                           : QUrl::fromLocalFile(QString::fromStdString(Path)));
    Data->setUrls(Urls);
    return Data;
}

TEST_F(EditorTest, ADroppedFileOpensAsIfChosenInTheOpenDialog) {
    Start();
    WriteBmpFile(Gradient(30, 20), Path("a.bmp"));
    WriteBmpFile(Gradient(12, 34), Path("b.bmp"));
    // Dropped over the picture: the event reaches the window, as from a file manager.
    QWidget* Over = Form1->TovelImage1View;
    std::unique_ptr<QMimeData> Two(Files({Path("b.bmp"), Path("a.bmp")}));
    ASSERT_TRUE(Drop(Over, *Two));
    EXPECT_EQ(Form1->PictureFile(), Path("b.bmp"));
    EXPECT_EQ(Form1->BaseBitmap().Width(), 12);
    EXPECT_EQ(Form1->OpenDir(), Path(""));
    EXPECT_EQ(Caption(), Path("b.bmp") + "  1KB  ( 12 \xC3\x97 34 )  -  24 bit Color");
    // A web address before a file: the file.
    std::unique_ptr<QMimeData> Mixed(Files({"https://example.org/c.bmp", Path("a.bmp")}));
    ASSERT_TRUE(Drop(Over, *Mixed));
    EXPECT_EQ(Form1->PictureFile(), Path("a.bmp"));
    // Anything without a file is refused and changes nothing.
    QMimeData Text;
    Text.setText(QString::fromStdString(Path("b.bmp")));
    std::unique_ptr<QMimeData> Web(Files({"https://example.org/c.bmp"}));
    for (QMimeData* Data : {&Text, Web.get()}) {
        EXPECT_FALSE(Drop(Over, *Data));
        EXPECT_EQ(Form1->PictureFile(), Path("a.bmp"));
    }
    // A file that cannot be read is reported as the open command reports it.
    WriteBytes(Path("bad.bmp"), "BM no picture");
    std::unique_ptr<QMimeData> Bad(Files({Path("bad.bmp")}));
    ASSERT_TRUE(Drop(Over, *Bad));
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_NE(Messages[0].find("bad.bmp"), std::string::npos) << Messages[0];
    EXPECT_EQ(Form1->PictureFile(), Path("a.bmp"));
}

// A turn of the mouse wheel over a widget, as from the window system: the event goes up to
// the parents that want it.
void Wheel(QWidget* Over, int Angle, Qt::KeyboardModifiers Modifiers) {
    const QPointF At(10, 10);
    QWheelEvent Event(At, Over->mapToGlobal(At), QPoint(), QPoint(0, Angle), Qt::NoButton,
                      Modifiers, Qt::NoScrollPhase, false);
    // Sending marks an event as the program's own, which is not passed up; the application
    // object passes up what the window system sends.
    QSpontaneKeyEvent::setSpontaneous(&Event);
    QApplication::instance()->notify(Over, &Event);
}

TEST_F(EditorTest, CtrlWheelStepsTheZoomSliderAndThePlainWheelScrolls) {
    Start();
    WriteBmpFile(Gradient(900, 900), Path("big.bmp"));
    Open(Path("big.bmp"));
    Form1->resize(604, 438);
    QApplication::processEvents();
    QScrollBar* Vertical = Form1->ScrollBox1->verticalScrollBar();
    QWidget* Over = Form1->TovelImage1View;
    ASSERT_GT(Vertical->maximum(), 0);
    // One notch up: one line step (10) up, and the slider's handler sizes the picture.
    Wheel(Over, 120, Qt::ControlModifier);
    EXPECT_EQ(Form1->TrackBar1->value(), 110);
    EXPECT_EQ(ControlSize(), QSize(990, 990));
    EXPECT_NE(Caption().find("  ( 990 \xC3\x97 990 )  -  24 bit Color"), std::string::npos);
    EXPECT_EQ(Vertical->value(), 0);
    // Two notches down, and half notches that add up to one.
    Wheel(Over, -240, Qt::ControlModifier);
    EXPECT_EQ(Form1->TrackBar1->value(), 90);
    Wheel(Over, 60, Qt::ControlModifier);
    EXPECT_EQ(Form1->TrackBar1->value(), 90);
    Wheel(Over, 60, Qt::ControlModifier);
    EXPECT_EQ(Form1->TrackBar1->value(), 100);
    // At the end of the range the slider stays.
    Form1->TrackBar1->setValue(200);
    Wheel(Over, 120, Qt::ControlModifier);
    EXPECT_EQ(Form1->TrackBar1->value(), 200);
    // The plain wheel scrolls the picture and leaves the zoom.
    Wheel(Over, -120, Qt::NoModifier);
    EXPECT_GT(Vertical->value(), 0);
    EXPECT_EQ(Form1->TrackBar1->value(), 200);
    EXPECT_TRUE(Messages.empty());
}

// When a file dialog opens again, its name field holds the last name or path selected, so
// that what the user types replaces it.
TEST_F(EditorTest, FileDialogsSelectTheirNameWhenTheyOpenAgain) {
    Start();
    WriteBmpFile(Gradient(30, 20), Path("a.bmp"));
    struct TSeen {
        QString Text;
        QString Selected;
        QString AfterTyping;
    };
    std::vector<TSeen> Seen;
    // The user types Typed into the shown dialog's name field and confirms Answer.
    auto Answer = [&](const QString& Typed, const std::string& Chosen) {
        FileDialogHook = [&, Typed, Chosen](QFileDialog& Dialog) {
            Dialog.show();
            QApplication::processEvents();
            auto* Name = Dialog.findChild<QLineEdit*>("fileNameEdit");
            EXPECT_NE(Name, nullptr);
            if (Name == nullptr) return QString();
            TSeen S{Name->text(), Name->selectedText(), {}};
            QTest::keyClicks(Name, Typed);
            S.AfterTyping = Name->text();
            Seen.push_back(S);
            Dialog.hide();
            return QString::fromStdString(Chosen);
        };
    };
    const QString Full = QString::fromStdString(Path("a.bmp"));
    Answer(Full, Path("a.bmp"));
    Form1->Open1->trigger();
    Answer("x", Path("a.bmp"));
    Form1->Open1->trigger();
    Answer("copy.bmp", Path("copy.bmp"));
    Form1->Save1->trigger();
    Answer("y", "");
    Form1->Save1->trigger();
    ASSERT_EQ(Seen.size(), 4u);
    // The open dialog: the path typed the first time is offered selected the second time.
    EXPECT_EQ(Seen[1].Text, Full);
    EXPECT_EQ(Seen[1].Selected, Full);
    EXPECT_EQ(Seen[1].AfterTyping, "x");
    // The save dialog proposes the picture's name, selected; and so again the next time.
    for (const TSeen& S : {Seen[2], Seen[3]}) {
        EXPECT_FALSE(S.Text.isEmpty());
        EXPECT_EQ(S.Selected, S.Text);
    }
    EXPECT_EQ(Seen[2].Text, "a.bmp");
    EXPECT_EQ(Seen[2].AfterTyping, "copy.bmp");
    EXPECT_EQ(Seen[3].AfterTyping, "y");
}

// On a screen of several device pixels per pixel the picture is drawn at the device pixels
// (each one from its own place in the picture), not drawn at the logical size and scaled up;
// the caption keeps the picture's sizes. ctest runs this also with QT_SCALE_FACTOR=2.
TEST_F(EditorTest, HiDpiViewPaintsDevicePixels) {
    Start();
    const TBitmap Picture = Gradient(37, 23);
    WriteBmpFile(Picture, Path("a.bmp"));
    Open(Path("a.bmp"));
    Form1->TrackBar1->setValue(130);
    QApplication::processEvents();
    const QSize Size(48, 29); // 37 and 23 at 130 %
    EXPECT_EQ(ControlSize(), Size);
    EXPECT_NE(Caption().find("  ( 48 \xC3\x97 29 )  -  24 bit Color"), std::string::npos);
    TImageView* View = Form1->TovelImage1View;
    const qreal Ratio = View->devicePixelRatioF();
    const QImage Shown = View->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QSize Device(qRound(Size.width() * Ratio), qRound(Size.height() * Ratio));
    ASSERT_EQ(Shown.size(), Device) << "device pixel ratio " << Ratio;
    int Wrong = 0;
    for (int Y = 0; Y < Device.height(); ++Y) {
        const std::uint8_t* Row = Picture.ScanLine(Y * 23 / Device.height());
        for (int X = 0; X < Device.width(); ++X) {
            const std::uint8_t* P = Row + 3 * (X * 37 / Device.width());
            Wrong += Shown.pixel(X, Y) != qRgb(P[2], P[1], P[0]);
        }
    }
    EXPECT_EQ(Wrong, 0) << "device pixel ratio " << Ratio;
    EXPECT_EQ(View->Rendered().size(), Device);
}

// The titles as an X server really has them, with the program started as a user starts it;
// an optional peer test (packages xvfb and x11-utils), skipped without them. The program is
// ended by a signal, so that it writes no settings beside itself.
//
// The server never resets (-noreset): by default Xvfb resets each time its last client leaves,
// and a client that connects during a reset is dropped, so the program could lose its
// display to one of the listings below while it is starting. The program's and the server's
// output go to files, never to pipes nobody reads, and are shown if the window is missing.
TEST(MirelProgram, TheXServerHasTheCaptionAlone) {
    if (std::system("command -v Xvfb >/dev/null 2>&1 && command -v xwininfo >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb or xwininfo is not installed";
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    const QString Picture = Dir.filePath("a.bmp");
    WriteBmpFile(Gradient(30, 20), Picture.toStdString());
    QProcess Server;
    Server.setStandardErrorFile(Dir.filePath("xvfb.log"));
    Server.start("Xvfb",
                 {"-displayfd", "1", "-noreset", "-screen", "0", "800x600x24", "-nolisten", "tcp"});
    ASSERT_TRUE(Server.waitForReadyRead(20000)) << "Xvfb did not start";
    QString Display = ":" + QString::fromLatin1(Server.readAllStandardOutput()).trimmed();
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert("DISPLAY", Display);
    Env.insert("QT_QPA_PLATFORM", "xcb");
    Env.insert("XDG_CONFIG_HOME", Dir.filePath("config"));
    QProcess Program;
    Program.setProcessEnvironment(Env);
    Program.setProcessChannelMode(QProcess::MergedChannels);
    Program.setStandardOutputFile(Dir.filePath("mirel.log"));
    Program.start(MIREL_PROGRAM, {Picture});
    ASSERT_TRUE(Program.waitForStarted(20000));
    const std::string Caption =
        Picture.toStdString() + "  2KB  ( 30 \xC3\x97 20 )  -  24 bit Color";
    std::string Windows;
    bool Ended = false;
    for (int Try = 0; Try < 300 && Windows.find(Caption) == std::string::npos; ++Try) {
        // Waiting on the program, not sleeping, so that its end is seen at once.
        if ((Ended = Program.waitForFinished(100))) break;
        QProcess List;
        List.setProcessEnvironment(Env);
        List.start("xwininfo", {"-root", "-tree"});
        List.waitForFinished(5000);
        Windows = List.readAllStandardOutput().toStdString();
    }
    const std::string How =
        Ended ? "the program ended by itself, " +
                    std::string(Program.exitStatus() == QProcess::NormalExit ? "exit code "
                                                                             : "signal, code ") +
                    std::to_string(Program.exitCode())
              : "the program was still running";
    Program.kill();
    Program.waitForFinished(5000);
    Server.terminate();
    Server.waitForFinished(5000);
    const auto Log = [&Dir](const char* Name) {
        QFile File(Dir.filePath(Name));
        return File.open(QIODevice::ReadOnly) ? File.readAll().toStdString() : std::string();
    };
    const std::string Logs =
        "\n" + How + "\nits output:\n" + Log("mirel.log") + "\nXvfb's output:\n" + Log("xvfb.log");
    // xwininfo shows each window's name in quotes, as the window system has it.
    EXPECT_NE(Windows.find("\"" + Caption + "\""), std::string::npos) << Windows << Logs;
    EXPECT_EQ(Windows.find("Mirel"), std::string::npos) << Windows;
}

// --help and --version answer on standard output and end without a window: with no display
// at all, where a window could not open.
TEST(MirelProgram, HelpAndVersionPrintAndEndWithoutAWindow) {
    struct TCase {
        const char* Argument;
        const char* Expected;
    };
    const TCase Cases[] = {{"--help", "Usage: mirel [FILE]\n"},
                           {"-h", "Usage: mirel [FILE]\n"},
                           {"--version", "mirel "},
                           {"-v", "mirel "}};
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Argument);
        QProcess Program;
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        Env.remove("DISPLAY");
        Env.remove("WAYLAND_DISPLAY");
        Env.insert("QT_QPA_PLATFORM", "xcb");
        Program.setProcessEnvironment(Env);
        Program.start(MIREL_PROGRAM, {Case.Argument});
        ASSERT_TRUE(Program.waitForFinished(20000));
        EXPECT_EQ(Program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(Program.exitCode(), 0);
        const std::string Out = Program.readAllStandardOutput().toStdString();
        EXPECT_EQ(Out.rfind(Case.Expected, 0), 0u) << Out;
        EXPECT_EQ(Out.back(), '\n');
        EXPECT_TRUE(Program.readAllStandardError().isEmpty());
    }
}

} // namespace
} // namespace mirel
