// Saving: the format is chosen by the extension typed in the save dialog. What is written is
// the baseline (pending tone adjustments are not saved), except that a displayed metafile is
// written as itself and a displayed icon can be saved only as an icon.
#include "Frame.h"

#include "Application.h"
#include "GraphicKinds.h"

#include "platform/Exceptions.h"
#include "platform/FileIO.h"
#include "platform/JpegImage.h"

#include <QFile>
#include <QFileDialog>

namespace mirel {
namespace {

const char KnownExtensions[] = ".bmp, .emf, .wmf, .jpg, .jpeg, and .ico while an icon is shown";

// Writes by the file's extension; false when the extension writes nothing.
bool WritePicture(const std::string& FileName, const TBitmap& Baseline, const TTovelImage& Image) {
    const std::string Ext = LowerExtension(FileName);
    const TGraphic* Displayed = Image.Picture().Graphic();
    if (Ext == ".bmp") {
        Baseline.SaveToFile(FileName);
    } else if (Ext == ".emf" || Ext == ".wmf") {
        if (Image.PictureType() == picMetafile)
            Displayed->SaveToFile(FileName);
        else
            RecordedMetafile(Baseline, Baseline.Width(), Baseline.Height())->SaveToFile(FileName);
    } else if (Ext == ".jpg" || Ext == ".jpeg") {
        TJPEGImage Jpeg;
        Jpeg.Assign(Baseline);
        Jpeg.SaveToFile(FileName);
    } else if (Ext == ".ico" && Image.PictureType() == picIcon) {
        Displayed->SaveToFile(FileName);
    } else {
        return false;
    }
    return true;
}

std::string FileNamePart(const std::string& Path) {
    return Path.substr(Path.rfind('/') + 1);
}
std::string FolderOf(const std::string& Path) {
    return Path.substr(0, Path.rfind('/') + 1);
}

} // namespace

void TForm1::Save1Click() {
    SaveDialog1->setDirectory(QFile::decodeName(FSaveDir.c_str()));
    SaveDialog1->selectFile(QFile::decodeName(FileNamePart(FPictureFile).c_str()));
    const QString Chosen = RunFileDialog(*SaveDialog1);
    if (Chosen.isEmpty()) return;
    const std::string FileName = QFile::encodeName(Chosen).toStdString();
    TWaitCursor Wait;
    const bool Written = WritePicture(FileName, FBaseBitmap, TovelImage1);
    FSaveDir = FolderOf(FileName);
    if (!Written)
        throw EInvalidGraphic("Nothing was written to \"" + FileName +
                              "\": the extension does not name a format Mirel can write. "
                              "Possible extensions: " +
                              KnownExtensions + ".");
}

} // namespace mirel
