/*
 * Holds one graphic and swaps it as a whole: loading picks a class by extension, fills a new
 * object and hands it to SetGraphic, which reports the change. Saving is left to the graphic
 * itself.
 */
#include "Picture.h"

#include "Bitmap.h"
#include "Exceptions.h"
#include "FileIO.h"
#include "JpegImage.h"

namespace mirel {

std::unique_ptr<TGraphic> GraphicForExtension(const std::string& LowerExt) {
    if (LowerExt == ".bmp") return std::make_unique<TBitmap>();
    if (LowerExt == ".jpg" || LowerExt == ".jpeg") return std::make_unique<TJPEGImage>();
    return nullptr;
}

// The clone is finished before the old graphic is released, so Value may be the graphic already
// held.
void TPicture::SetGraphic(const TGraphic* Value) {
    SetGraphic(Value ? Value->Clone() : std::unique_ptr<TGraphic>());
}

void TPicture::SetGraphic(std::unique_ptr<TGraphic> Value) {
    FGraphic = std::move(Value);
    Changed();
}

void TPicture::LoadFromFile(const std::string& FileName) {
    std::string Ext = LowerExtension(FileName);
    std::unique_ptr<TGraphic> G = GraphicForExtension(Ext);
    if (!G)
        throw EInvalidGraphic("Unknown picture file extension (" + (Ext.empty() ? std::string("none") : Ext) +
                              ") of \"" + FileName + "\"");
    // Loading into a separate object means an exception here leaves FGraphic untouched and
    // OnChange uncalled.
    G->LoadFromFile(FileName);
    SetGraphic(std::move(G));
}

void TPicture::SaveToFile(const std::string& FileName) const {
    if (!FGraphic) throw EInvalidGraphic("There is no picture to save to \"" + FileName + "\"");
    FGraphic->SaveToFile(FileName);
}

void TPicture::Changed() {
    if (OnChange) OnChange();
}

} // namespace mirel
