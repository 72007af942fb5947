/*
 * Tries the file's lower-cased extension against one format after another and turns the answer of
 * that format's header reader into a TPictureInfo. The first match returns, and a name that
 * matches none reaches the exception at the end. The metafile branch loads the file into memory
 * before it looks at the headers, with MaxMetafileFileSize as the limit; the other branches pass
 * the file name on.
 */
#include "platform/picture/PictureInfo.h"

#include "platform/base/Exceptions.h"
#include "platform/base/FileIO.h"
#include "platform/formats/BmpCodec.h"
#include "platform/formats/IcoCodec.h"
#include "platform/formats/JpegImage.h"
#include "platform/formats/QtImageFile.h"
#include "platform/metafile/MetafilePlayer.h"

namespace mirel {

TPictureInfo ReadPictureInfo(const std::string& FileName) {
    const std::string Ext = LowerExtension(FileName);
    if (Ext == ".bmp") {
        const TDibInfo Dib = ReadBmpFileInfo(FileName);
        return {"bitmap", Dib.Width, Dib.Height, BitsPerPixel(Dib.Format), {}};
    }
    if (Ext == ".jpg" || Ext == ".jpeg") {
        const TJpegInfo Jpeg = ReadJpegFileInfo(FileName);
        // A grey JPEG is reported with 8 bits per pixel and any other with 24.
        return {"jpeg", Jpeg.Width, Jpeg.Height, Jpeg.Grey ? 8 : 24, {}};
    }
    if (Ext == ".ico") {
        // An icon's size and depth are those of the image it shows.
        const TIcoInfo Icon = ReadIcoFileInfo(FileName);
        const TIcoImage& Shown = Icon.ShownImage();
        const std::size_t Count = Icon.Images.size();
        return {"icon", Shown.Width, Shown.Height, Shown.BitCount,
                std::to_string(Count) + (Count == 1 ? " entry" : " entries")};
    }
    if (Ext == ".wmf" || Ext == ".emf") {
        // The headers and the framing of the records; the records themselves are not read.
        const TFileBytes Bytes = ReadFileBuffer(FileName, MaxMetafileFileSize);
        const TMetafileFormat Format = SniffMetafileFormat(Bytes.Span());
        const TMetafileHeader H =
            ReadMetafileHeader(Bytes.Span(), Format, "Metafile file \"" + FileName + "\"");
        // The format comes from the bytes and not from the name, so EMF data in a file called .wmf
        // is reported as "emf".
        return {"metafile", H.Width, H.Height, 0, Format == TMetafileFormat::Emf ? "emf" : "wmf"};
    }
    if (IsQtImageExtension(Ext)) {
        const TQtImageInfo Info = ReadQtImageFileInfo(FileName);
        return {Info.Kind, Info.Width, Info.Height, Info.BitCount, {}};
    }
    throw EInvalidGraphic("Unknown picture file extension (" +
                          (Ext.empty() ? std::string("none") : Ext) + ") of \"" + FileName + "\"");
}

} // namespace mirel
