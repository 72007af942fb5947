// The settings file across runs: the first close writes it, later starts restore from it,
// and a damaged one is reported once while the editor still starts fully working.
#include "EditorFixture.h"
#include "platform/formats/BmpCodec.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <iconv.h>
#include <map>

namespace mirel {
namespace {

// Shift-JIS bytes of UTF-8 text, by the C library's converter.
std::string ShiftJis(const std::string& Utf8) {
    iconv_t C = iconv_open("SHIFT_JIS", "UTF-8");
    EXPECT_NE(C, iconv_t(-1));
    std::string In = Utf8, Out(In.size() * 2, '\0');
    char* Src = In.data();
    char* Dst = Out.data();
    size_t SrcLeft = In.size(), DstLeft = Out.size();
    EXPECT_NE(iconv(C, &Src, &SrcLeft, &Dst, &DstLeft), size_t(-1));
    iconv_close(C);
    Out.resize(Out.size() - DstLeft);
    return Out;
}

std::vector<std::string> Lines(const std::string& Bytes) {
    std::vector<std::string> Result;
    size_t Start = 0, End;
    while ((End = Bytes.find("\r\n", Start)) != std::string::npos) {
        Result.push_back(Bytes.substr(Start, End - Start));
        Start = End + 2;
    }
    EXPECT_EQ(Start, Bytes.size()) << "every line ends with CR LF";
    return Result;
}

std::string Header() {
    return ShiftJis("Mirel.exe 環境設定ファイル --- このファイルは、編集しないで下さい。");
}

// The thirteen designed lines first, in their order, then the JPEG quality and the lossless
// choice.
TEST_F(EditorTest, FirstCloseWritesThirteenLinesInOrder) {
    Start();
    Form1->move(50, 60);
    Stop();
    const std::vector<std::string> Expected = {
        Header(),        "Left=50",      "Top=60",         "Width=604",     "Height=438",
        "WindowState=0", "OpenDir=\x1A", "SaveDir=\x1A",   "HLeft=694",     "HTop=496",
        "HWidth=294",    "HHeight=209",  "HWindowState=0", "JpegQuality=90",
        "LosslessSaves=0"};
    EXPECT_EQ(Lines(Settings()), Expected);
}

TEST_F(EditorTest, StartRestoresAndAMaximizedCloseKeepsTheBounds) {
    Start();
    Form1->move(30, 40);
    Form1->resize(700, 500);
    const QRect Outer = Form1->frameGeometry();
    const QRect Client = Form1->geometry();
    Stop();
    Start();
    EXPECT_EQ(Form1->frameGeometry(), Outer);
    Form1->showMaximized();
    QApplication::processEvents();
    Stop();
    std::vector<std::string> L = Lines(Settings());
    EXPECT_EQ(
        std::vector<std::string>(L.begin() + 1, L.begin() + 6),
        (std::vector<std::string>{"Left=30", "Top=40", "Width=" + std::to_string(Outer.width()),
                                  "Height=" + std::to_string(Outer.height()), "WindowState=2"}));
    Start();
    EXPECT_TRUE(Form1->isMaximized());
    EXPECT_EQ(Form1->normalGeometry().size(), Client.size());
}

TEST_F(EditorTest, AnEmptySettingsFileIsAFirstRun) {
    WriteBytes(Path("mirel.ini"), "");
    Start();
    Stop();
    EXPECT_TRUE(Messages.empty());
    EXPECT_EQ(Lines(Settings()).size(), 15u);
}

// A damaged file is reported once; every readable value is kept, the rest take the design
// values, the editor works, and the next close completes the file around the other lines.
TEST_F(EditorTest, ADamagedSettingsFileIsReportedOnceAndMended) {
    struct TCase {
        const char* Name;
        std::string File;
        const char* Error;
    };
    const TCase Cases[] = {
        {"header only", Header() + "\r\n", "設定に名前 'Left' がありません。"},
        {"not a number",
         Header() +
             "\r\nLeft=abc\r\nTop=70\r\nWidth=640\r\nHeight=480\r\nWindowState=0\r\n"
             "OpenDir=/x/\r\nSaveDir=\x1A\r\nMine=kept\r\nHLeft=1\r\nHTop=2\r\nHWidth=300\r\n"
             "HHeight=200\r\nHWindowState=0\r\n",
         "'abc' は正しい整数値ではありません。"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Messages.clear();
        WriteBytes(Path("mirel.ini"), Case.File);
        Start();
        ASSERT_EQ(Messages.size(), 1u);
        EXPECT_NE(Messages[0].find(Case.Error), std::string::npos) << Messages[0];
        // The editor works: a picture opens and the histogram window shows.
        WriteBmpFile(Gradient(20, 10), Path("a.bmp"));
        Open(Path("a.bmp"));
        EXPECT_EQ(Form1->BaseBitmap().Width(), 20);
        Form1->H1->trigger();
        EXPECT_TRUE(Form2->isVisible());
        EXPECT_EQ(Messages.size(), 1u);
        Stop();
        std::vector<std::string> L = Lines(Settings());
        EXPECT_EQ(L[0], Header());
        // The file opened is the one recent file, on the last line.
        EXPECT_EQ(L.back(), "Recent1=" + Path("a.bmp"));
        L.pop_back();
        std::vector<std::string> Keys;
        for (const std::string& Line : L)
            Keys.push_back(Line.substr(0, Line.find('=')));
        if (std::string(Case.Name) == "header only") {
            EXPECT_EQ(Keys, (std::vector<std::string>{Header(), "Left", "Top", "Width", "Height",
                                                      "WindowState", "OpenDir", "SaveDir", "HLeft",
                                                      "HTop", "HWidth", "HHeight", "HWindowState",
                                                      "JpegQuality", "LosslessSaves"}));
        } else {
            EXPECT_EQ(L[2], "Top=70");
            EXPECT_EQ(L[8], "Mine=kept");
            EXPECT_EQ(L.size(), 16u);
            EXPECT_EQ(L[14], "JpegQuality=90");
            EXPECT_EQ(L.back(), "LosslessSaves=0");
        }
    }
}

// JpegQuality is read quietly: a line that is missing, not a number or outside 1..100 gives
// 90 and no message; the quality chooses the JPEG a save writes, and a close writes it back
// after the designed lines.
TEST_F(EditorTest, TheJpegQualityKeyIsReadDefaultedAndWritten) {
    Start();
    Stop();
    std::string Designed = Settings();
    Designed.erase(Designed.find("JpegQuality="));
    WriteBmpFile(Gradient(64, 48), Path("a.bmp"));
    const struct {
        const char* Line;
        int Quality;
    } Cases[] = {{"", 90},
                 {"JpegQuality=30\r\n", 30},
                 {"jpegquality=100\r\n", 100},
                 {"JpegQuality=0\r\n", 90},
                 {"JpegQuality=101\r\n", 90},
                 {"JpegQuality=abc\r\n", 90},
                 {"JpegQuality=\r\n", 90}};
    std::map<int, std::uintmax_t> Sizes;
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Line);
        Messages.clear();
        WriteBytes(Path("mirel.ini"), Designed + Case.Line);
        Start();
        EXPECT_TRUE(Messages.empty());
        EXPECT_EQ(Form1->JpegQuality(), Case.Quality);
        Open(Path("a.bmp"));
        Save(Path("a.jpg"));
        Sizes[Case.Quality] = std::filesystem::file_size(Path("a.jpg"));
        Stop();
        const std::vector<std::string> L = Lines(Settings());
        // After them the lossless choice and the recent files (the saved file and the opened one).
        ASSERT_EQ(L.size(), 17u);
        EXPECT_EQ(L[15], "Recent1=" + Path("a.jpg"));
        EXPECT_EQ(L[16], "Recent2=" + Path("a.bmp"));
        EXPECT_EQ(L[12], "HWindowState=0");
        EXPECT_EQ(L[13], "JpegQuality=" + std::to_string(Case.Quality));
        EXPECT_EQ(L[14], "LosslessSaves=0");
    }
    EXPECT_LT(Sizes[30], Sizes[90]);
    EXPECT_LT(Sizes[90], Sizes[100]);
}

// オプション → 保存の品質...: the dialog shows the kept quality and lossless choice, OK keeps
// what was chosen (saves use it, the close writes both keys after the designed lines), Cancel
// keeps nothing; the settings give them back at the next start.
TEST_F(EditorTest, TheSaveQualityDialogChoosesTheQualityOfLossySaves) {
    Start();
    const QList<QAction*> Items = Form1->O2->actions();
    ASSERT_EQ(Items.size(), 3);
    EXPECT_EQ(Items[0], Form1->H1);
    EXPECT_TRUE(Items[1]->isSeparator());
    EXPECT_EQ(Items[2]->objectName(), "SaveQuality1");
    EXPECT_EQ(Items[2]->text(), QString::fromUtf8("保存の品質(&Q)..."));
    WriteBmpFile(Gradient(96, 64), Path("a.bmp"));
    Open(Path("a.bmp"));
    // Sets the dialog's controls, then presses Button.
    auto Choose = [&](int Quality, bool Lossless, const char* Button) {
        QTimer::singleShot(0, Form1.get(), [=] {
            auto* Dialog = QApplication::activeModalWidget();
            ASSERT_NE(Dialog, nullptr);
            EXPECT_EQ(Dialog->objectName(), "SaveQualityDialog");
            auto* Spin = Dialog->findChild<QSpinBox*>("QualitySpin");
            auto* Check = Dialog->findChild<QCheckBox*>("LosslessCheck");
            ASSERT_NE(Spin, nullptr);
            ASSERT_NE(Check, nullptr);
            for (QWidget* W : Dialog->findChildren<QWidget*>()) {
                if (W->inherits("QAbstractButton") || W->inherits("QAbstractSpinBox")) {
                    EXPECT_FALSE(W->accessibleName().isEmpty()) << W->objectName().toStdString();
                }
            }
            Spin->setValue(Quality);
            Check->setChecked(Lossless);
            Dialog->findChild<QPushButton*>(Button)->click();
        });
        Form1->SaveQuality1->trigger();
    };
    Choose(40, true, "SaveQualityOK");
    EXPECT_EQ(Form1->JpegQuality(), 40);
    EXPECT_TRUE(Form1->LosslessSaves());
    Choose(70, false, "SaveQualityCancel");
    EXPECT_EQ(Form1->JpegQuality(), 40);
    EXPECT_TRUE(Form1->LosslessSaves());
    Save(Path("a.webp"));
    const std::string Webp = ReadBytes(Path("a.webp"));
    EXPECT_NE(Webp.find("VP8L"), std::string::npos) << "lossless as chosen";
    Stop();
    const std::vector<std::string> L = Lines(Settings());
    // Then the recent files: the saved one and the opened one.
    ASSERT_EQ(L.size(), 17u);
    EXPECT_EQ(L[13], "JpegQuality=40");
    EXPECT_EQ(L[14], "LosslessSaves=1");
    Start();
    EXPECT_EQ(Form1->JpegQuality(), 40);
    EXPECT_TRUE(Form1->LosslessSaves());
    Open(Path("a.bmp"));
    Choose(40, false, "SaveQualityOK");
    Save(Path("b.webp"));
    EXPECT_NE(ReadBytes(Path("b.webp")).find("VP8 "), std::string::npos) << "lossy";
    Stop();
}

TEST_F(EditorTest, ASettingsFileThatCannotBeWrittenIsReportedWithItsName) {
    Start();
    Form1->Parameter1.SetDir(Path("missing/folder"));
    Stop();
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_NE(Messages[0].find("missing/folder/mirel.ini"), std::string::npos) << Messages[0];
}

} // namespace
} // namespace mirel
