// Saving: the format is chosen by the extension typed in the save dialog. What is written is
// the baseline (pending tone adjustments are not saved), except that a displayed metafile
// saved as a metafile is written as itself. ".ico" writes only while an icon is displayed,
// the icon itself; a displayed icon saved under another extension writes its baseline. A JPEG
// only turned and mirrored since it was opened, saved as JPEG at the default quality, is its
// file's blocks turned when the edges allow (the baseline carries the file, see
// JpegTransform.h); the history keeps that with each step's baseline.
#include "Frame.h"

#include "Application.h"

#include "platform/base/Exceptions.h"
#include "platform/base/FileIO.h"
#include "platform/base/PathParts.h"
#include "platform/picture/Picture.h"

#include <QFile>
#include <QFileDialog>

#include <utility>

namespace mirel {
void TForm1::Save1Click() {
    SaveDialog1->setDirectory(DialogFolder(FSaveDir));
    SaveDialog1->selectFile(QFile::decodeName(FileNamePart(FPictureFile).c_str()));
    const QString Chosen = RunFileDialog(*SaveDialog1);
    if (Chosen.isEmpty()) return;
    const std::string FileName = QFile::encodeName(Chosen).toStdString();
    TWaitCursor Wait;
    TSaveOptions Options;
    // At the default quality the save is what mirel-cli writes without --quality: a JPEG only
    // turned or mirrored since it was opened keeps its blocks. Another quality asks for an
    // encoding at it.
    if (FJpegQuality != DefaultJpegQuality) Options.JpegQuality = FJpegQuality;
    Options.Lossless = FLosslessSaves;
    const bool Written =
        SavePictureFile(FileName, std::as_const(TovelImage1).Picture().Graphic(), &FBaseBitmap,
                        Options);
    FSaveDir = FolderOf(FileName);
    if (!Written) {
        const std::string Ext = LowerExtension(FileName);
        throw EInvalidGraphic("Nothing was written to \"" + FileName +
                              "\": this picture cannot be " + "saved " +
                              (Ext.empty() ? "without an extension" : "as " + Ext) +
                              ". Possible extensions: " + SavableExtensions() +
                              " (an icon is saved as .ico only while it is shown).");
    }
    RememberRecent(FileName);
}

} // namespace mirel
