#include "platform/formats/Icon.h"

#include "platform/raster/Canvas.h"
#include "platform/base/Exceptions.h"
#include "platform/base/FileIO.h"

namespace mirel {

void TIcon::SetWidth(int) {
    throw EInvalidGraphic("Cannot change the size of an icon");
}

void TIcon::SetHeight(int) {
    throw EInvalidGraphic("Cannot change the size of an icon");
}

void TIcon::Assign(const TGraphic& Source) {
    if (auto* Icon = dynamic_cast<const TIcon*>(&Source)) {
        *this = *Icon;
        return;
    }
    TGraphic::Assign(Source);
}

std::unique_ptr<TGraphic> TIcon::Clone() const {
    return std::make_unique<TIcon>(*this);
}

void TIcon::Draw(TCanvas& Canvas, const TRect& Dest) const {
    if (!FImage.Empty()) Canvas.StretchDrawBlended(Dest, FImage);
}

void TIcon::LoadFromFile(const std::string& FileName) {
    auto Data = std::make_shared<const std::vector<std::uint8_t>>(ReadFileBytes(FileName));
    TIcoPicture Picture = DecodeIco(*Data, FileName);
    FData = std::move(Data);
    FInfo = std::move(Picture.Info);
    FImage = std::move(Picture.Image);
}

void TIcon::SaveToFile(const std::string& FileName) const {
    if (!FData) throw EInvalidGraphic("Cannot save an empty icon");
    WriteFileAtomically(FileName, *FData);
}

} // namespace mirel
