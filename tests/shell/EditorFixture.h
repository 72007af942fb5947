// A running editor for the tests: both windows, a settings file in a temporary folder, and
// dialogs answered by the test (file names queued in advance, message boxes recorded).
#pragma once

#include "shell/Application.h"
#include "shell/Frame.h"
#include "shell/Histgram.h"

#include "component/TovelImage.h"
#include "platform/raster/Bitmap.h"

#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace mirel {

// What a file dialog looked like when the test answered it.
struct TDialogSeen {
    QString Directory;
    QString Proposed;
};

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        FileDialogHook = [this](QFileDialog& Dialog) {
            Dialogs.push_back({Dialog.directory().absolutePath(), Dialog.selectedFiles().value(0)});
            if (Answers.empty()) return QString();
            QString Answer = QString::fromStdString(Answers.front());
            Answers.pop_front();
            return Answer;
        };
        MessageBoxHook = [this](QMessageBox& Box) {
            Messages.push_back(Box.text().toStdString());
            return int(QMessageBox::Ok);
        };
    }

    void TearDown() override {
        Stop();
        FileDialogHook = nullptr;
        MessageBoxHook = nullptr;
    }

    // Starts the program as its entry does, with the settings file in the test's folder.
    void Start() {
        Form1 = std::make_unique<TForm1>();
        Form2 = std::make_unique<TForm2>(*Form1);
        Form1->Form2 = Form2.get();
        Form1->Parameter1.SetDir(Path(""));
        Form1->Parameter1.SetFileName("mirel.ini");
        Form1->show();
    }

    // Closes the main window as the user does.
    void Stop() {
        if (!Form1) return;
        Form1->close();
        Form2.reset();
        Form1.reset();
    }

    void Restart() {
        Stop();
        Start();
    }

    std::string Path(const std::string& Name) const {
        return Dir.path().toStdString() + "/" + Name;
    }
    std::string Settings() const { return ReadBytes(Path("mirel.ini")); }
    static std::string ReadBytes(const std::string& File) {
        std::ifstream In(File, std::ios::binary);
        return {std::istreambuf_iterator<char>(In), {}};
    }
    static void WriteBytes(const std::string& File, const std::string& Bytes) {
        std::ofstream(File, std::ios::binary) << Bytes;
    }

    // Chooses File in the open dialog.
    void Open(const std::string& File) {
        Answers.push_back(File);
        Form1->Open1->trigger();
    }
    void Save(const std::string& File) {
        Answers.push_back(File);
        Form1->Save1->trigger();
    }

    std::string Caption() const { return Form1->windowTitle().toStdString(); }
    // The picture shown, as the view draws it.
    QImage Shown() const { return Form1->TovelImage1View->Rendered(); }
    const TGraphic* Displayed() const { return Form1->TovelImage1.Picture().Graphic(); }
    const TBitmap& DisplayedBitmap() const {
        auto* B = dynamic_cast<const TBitmap*>(Displayed());
        EXPECT_NE(B, nullptr);
        static const TBitmap None;
        return B != nullptr ? *B : None;
    }
    QSize ControlSize() const { return {Form1->TovelImage1.Width(), Form1->TovelImage1.Height()}; }
    std::vector<int> Sliders() const {
        return {Form1->TrackBar1->value(), Form1->TrackBar2->value(), Form1->TrackBar3->value(),
                Form1->TrackBar4->value()};
    }
    static std::string Text(const QLabel* Label) { return Label->text().toStdString(); }

    // Presses a key on a control that has the focus, as the user does.
    static void Press(QWidget* Control, Qt::Key Key, int Times = 1) {
        for (int I = 0; I < Times; ++I)
            QTest::keyClick(Control, Key);
    }
    static void Click(QPushButton* Button) { QTest::mouseClick(Button, Qt::LeftButton); }

    QTemporaryDir Dir;
    std::unique_ptr<TForm1> Form1;
    std::unique_ptr<TForm2> Form2;
    std::deque<std::string> Answers;
    std::vector<TDialogSeen> Dialogs;
    std::vector<std::string> Messages;
};

// A 24-bit picture whose every pixel differs from its neighbours.
inline TBitmap Gradient(int Width, int Height) {
    TBitmap B(Width, Height, pf24bit);
    for (int Y = 0; Y < Height; ++Y) {
        std::uint8_t* Row = B.ScanLine(Y);
        for (int X = 0; X < Width; ++X) {
            Row[3 * X] = std::uint8_t(X * 255 / std::max(1, Width - 1));
            Row[3 * X + 1] = std::uint8_t(Y * 255 / std::max(1, Height - 1));
            Row[3 * X + 2] = std::uint8_t((X + Y) * 7);
        }
    }
    return B;
}

// The picture with the tone operations applied as the component applies them.
inline TBitmap Adjusted(const TBitmap& Base, int Bright, int Contrast, int Gamma) {
    TTovelImage Image;
    Image.Picture().SetGraphic(&Base);
    Image.Gamma(std::pow(10.0L, (long double)Gamma / 20));
    Image.Contrast(Contrast, 127);
    Image.Bright(Bright);
    return *dynamic_cast<const TBitmap*>(Image.Picture().Graphic());
}

inline bool SamePixels(const TBitmap& A, const TBitmap& B) {
    if (A.Width() != B.Width() || A.Height() != B.Height() || A.PixelFormat() != B.PixelFormat())
        return false;
    const std::size_t Bytes = std::size_t(A.Width()) * std::size_t(std::max(1, A.BitCount())) / 8;
    for (int Y = 0; Y < A.Height(); ++Y)
        if (std::memcmp(A.ScanLine(Y), B.ScanLine(Y), Bytes) != 0) return false;
    return true;
}

} // namespace mirel
