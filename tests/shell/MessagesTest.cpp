// The editor in Japanese: the table of message forms, what the error box shows when a reader
// refuses a file, Qt's own texts; and the file dialogs as a user meets them first.
#include "EditorFixture.h"

#include "platform/formats/BmpCodec.h"
#include "shell/JapaneseMessages.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace mirel {
namespace {

TEST(JapaneseMessage, MainFormsKeepNamesAndReasons) {
    struct TCase {
        const char* English;
        const char* Japanese;
    };
    const TCase Cases[] = {
        {"PNG file \"/p/a b.png\" is invalid: the picture data is damaged or cut short",
         "PNG ファイル \"/p/a b.png\" は壊れているか、途中で切れています。"},
        {"Bitmap file \"/p/x.bmp\" is invalid: the file is empty",
         "ビットマップ ファイル \"/p/x.bmp\" は空です。"},
        // The reader's own reason is carried over as it is.
        {"Icon file \"/p/写真.ico\" is invalid: the icon mask is truncated",
         "アイコン ファイル \"/p/写真.ico\" は正しくありません: the icon mask is truncated"},
        {"JPEG file \"/p/big.jpg\" is too large: 70000 x 70000 pixels is more than the limit of "
         "268435456",
         "JPEG ファイル \"/p/big.jpg\" は大きすぎます: 70000 × 70000 ピクセルは上限の 268435456 "
         "ピクセルを超えています。"},
        {"Metafile file \"/p/m.emf\" is too complex to draw: drawing it at 10 x 10 pixels needs "
         "more than 5 million units of work",
         "メタファイル ファイル \"/p/m.emf\" は複雑すぎて描けません: drawing it at 10 x 10 pixels "
         "needs more than 5 million units of work"},
        {"File \"/p/huge.tif\" is too large (9000000000 bytes)",
         "ファイル \"/p/huge.tif\" は大きすぎます (9000000000 バイト)。"},
        {"Unknown picture file extension (.xyz) of \"/p/a.xyz\"",
         "ファイル \"/p/a.xyz\" の拡張子 .xyz は、開ける画像の種類ではありません。"},
        {"Unknown picture file extension (none) of \"/p/README\"",
         "ファイル \"/p/README\" には拡張子がないため、画像の種類がわかりません。"},
        {"Cannot open file \"/p/gone.bmp\". No such file or directory",
         "ファイル \"/p/gone.bmp\" を開けません。No such file or directory"},
        {"Cannot create file \"/usr/bin/mirel.ini\". Cannot make a file in its folder: Permission "
         "denied",
         "ファイル \"/usr/bin/mirel.ini\" を作成できません。Cannot make a file in its folder: "
         "Permission denied"},
        {"Nothing was written to \"/p/a.xyz\": this picture cannot be saved as .xyz. Possible "
         "extensions: .bmp, .png (an icon is saved as .ico only while it is shown).",
         "\"/p/a.xyz\" には何も書き込みませんでした: この画像は .xyz では保存できません。"
         "保存できる拡張子: .bmp, .png (アイコンを .ico で保存できるのは、それを表示しているときだけです)。"},
        // The settings error carries TParameter's message, in Japanese too.
        {"The settings file \"/h/.config/mirel/mirel.ini\" could not be read completely: Name "
         "'Left' is not found in parameters. The design values are used instead.",
         "設定ファイル \"/h/.config/mirel/mirel.ini\" を最後まで読めませんでした: 設定に名前 'Left' "
         "がありません。読めなかった値には設計時の値を使います。"},
        {"The settings file \"/s.ini\" could not be read completely: 'abc' is not a valid "
         "integer value The design values are used instead.",
         "設定ファイル \"/s.ini\" を最後まで読めませんでした: 'abc' は正しい整数値ではありません。"
         "読めなかった値には設計時の値を使います。"},
        // What the table does not know is shown as it is.
        {"Assertion failure (Turn, line 12)", "Assertion failure (Turn, line 12)"},
        {"", ""},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.English);
        EXPECT_EQ(JapaneseMessage(Case.English), Case.Japanese);
    }
}

// The error box as the user sees it when a file cannot be opened: Japanese around the file's
// name, and the picture shown before stays.
TEST_F(EditorTest, ReadersRefusalsAreShownInJapanese) {
    Start();
    WriteBmpFile(Gradient(8, 8), Path("p.bmp"));
    Open(Path("p.bmp"));
    WriteBytes(Path("empty.png"), "");
    WriteBytes(Path("notes.xyz"), "text");
    struct TCase {
        std::string File;
        std::string Shown;
    };
    const TCase Cases[] = {
        {Path("empty.png"), "PNG ファイル \"" + Path("empty.png") + "\" は空です。"},
        {Path("notes.xyz"), "ファイル \"" + Path("notes.xyz") +
                                "\" の拡張子 .xyz は、開ける画像の種類ではありません。"},
        {Path("absent.bmp"), "ファイル \"" + Path("absent.bmp") + "\" を開けません。"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.File);
        Messages.clear();
        Open(Case.File);
        ASSERT_EQ(Messages.size(), 1u);
        EXPECT_EQ(Messages[0].rfind(Case.Shown, 0), 0u) << Messages[0];
        EXPECT_EQ(Form1->PictureFile(), Path("p.bmp"));
    }
}

// Qt's standard buttons and dialog titles are Japanese, whatever the locale.
TEST_F(EditorTest, QtsOwnTextsAreJapanese) {
    Start();
    QMessageBox Box;
    Box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(Box.button(QMessageBox::Cancel)->text(), QString::fromUtf8("キャンセル"));
    QFileDialog Dialog;
    Dialog.setOption(QFileDialog::DontUseNativeDialog);
    Dialog.setAcceptMode(QFileDialog::AcceptSave);
    EXPECT_EQ(Dialog.windowTitle(), QString::fromUtf8("名前を付けて保存"));
}

// With no folder stored, both dialogs open at the user's home folder, a real folder (not
// the "Computer" list); a stored folder is kept.
TEST_F(EditorTest, DialogsWithoutAStoredFolderOpenAtHome) {
    Start();
    WriteBmpFile(Gradient(8, 8), Path("p.bmp"));
    Form1->Save1->trigger();
    Open(Path("p.bmp"));
    Form1->Open1->trigger();
    ASSERT_EQ(Dialogs.size(), 3u);
    EXPECT_EQ(Dialogs[0].Directory, QDir::homePath());
    EXPECT_EQ(Dialogs[1].Directory, QDir::homePath());
    EXPECT_EQ(Dialogs[2].Directory + "/", QString::fromStdString(Path("")));
}

// Qt's file dialog keeps its history in QtProject.conf among the user's settings; the
// editor's dialogs leave no such file.
TEST_F(EditorTest, FileDialogsLeaveNoQtSettingsFile) {
    Start();
    const QString File = QSettings(QSettings::UserScope, "QtProject").fileName();
    const bool There = QFileInfo::exists(File);
    Form1->OpenDialog1->setDirectory(QString::fromStdString(Path("")));
    Form1->OpenDialog1->show();
    Form1->OpenDialog1->hide();
    {
        QFileDialog Dialog;
        Dialog.setOption(QFileDialog::DontUseNativeDialog);
        Dialog.setDirectory(QString::fromStdString(Path("")));
        Dialog.show();
    }
    Stop();
    QSettings(QSettings::UserScope, "QtProject").sync();
    EXPECT_FALSE(There) << File.toStdString();
    EXPECT_FALSE(QFileInfo::exists(File)) << File.toStdString();
}

} // namespace
} // namespace mirel
