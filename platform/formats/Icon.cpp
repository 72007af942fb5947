#include "platform/formats/Icon.h"

#include "platform/base/Exceptions.h"
#include "platform/base/FileIO.h"
#include "platform/raster/Canvas.h"

namespace mirel {

void TIcon::SetWidth(int) {
    throw EInvalidGraphic("Cannot change the size of an icon");
}

void TIcon::SetHeight(int) {
    throw EInvalidGraphic("Cannot change the size of an icon");
}

void TIcon::Assign(const TGraphic& Source) {
    if (Source.Kind() == TGraphicKind::Icon) {
        *this = static_cast<const TIcon&>(Source);
        return;
    }
    TGraphic::Assign(Source);
}

std::unique_ptr<TGraphic> TIcon::Clone() const {
    return std::make_unique<TIcon>(*this);
}

int TIcon::Width() const {
    return FInfo.Images.empty() ? 0 : FInfo.ShownImage().Width;
}

int TIcon::Height() const {
    return FInfo.Images.empty() ? 0 : FInfo.ShownImage().Height;
}

void TIcon::Draw(TCanvas& Canvas, const TRect& Dest) const {
    if (!FImage.Empty()) {
        Canvas.StretchDrawBlended(Dest, FImage);
        return;
    }
    if (!FData) return;
    // Each strip into its share of Dest: rows Top to Bottom of the image go to the rows
    // Dest.Top + Top * Dest.Height() / Height and on, so that the strips meet exactly.
    const long long H = Height();
    const long long DH = (long long)Dest.Bottom - Dest.Top;
    if (H == 0 || DH == 0) return;
    auto RowAt = [&](long long Row) { return int(Dest.Top + Row * DH / H); };
    // Only the rows that land on the canvas are wanted: a view of a part of a large icon
    // widens no row above that part and decodes none below it. RowAt is monotonic, so the
    // first row to land on the canvas and the first to land below it are found by halving.
    // (An upside-down Dest, which Qt draws in its own way, is decoded whole.)
    TRowSpan Wanted;
    const std::optional<TRect> Bounds = Canvas.Bounds();
    if (Bounds && DH > 0) {
        auto FirstRow = [&](auto Reached) { // the first row for which Reached holds, or H
            long long Low = 0, High = H;
            while (Low < High) {
                const long long Mid = (Low + High) / 2;
                if (Reached(Mid))
                    High = Mid;
                else
                    Low = Mid + 1;
            }
            return int(High);
        };
        Wanted.First = FirstRow([&](long long Row) { return RowAt(Row + 1) > Bounds->Top; });
        Wanted.End = FirstRow([&](long long Row) { return RowAt(Row) >= Bounds->Bottom; });
    }
    DecodeIcoStrips(
        *FData, FInfo, FName,
        [&](int Top, const TBitmap& Strip) {
            const int From = RowAt(Top), To = RowAt(Top + Strip.Height());
            if (From != To)
                Canvas.StretchDrawBlended(TRect{Dest.Left, From, Dest.Right, To}, Strip);
        },
        Wanted);
}

void TIcon::LoadFromFile(const std::string& FileName) {
    auto Data = std::make_shared<const std::vector<std::uint8_t>>(ReadFileBytes(FileName));
    TIcoInfo Info = ReadIcoInfo(*Data, FileName);
    const TIcoImage& Shown = Info.ShownImage();
    TBitmap Image;
    if ((long long)Shown.Width * Shown.Height > MaxKeptIconPixels)
        // Checked whole now, so that a damaged image is refused here and not when drawn.
        DecodeIcoStrips(*Data, Info, FileName, nullptr);
    else
        Image = DecodeIcoImage(*Data, Info, FileName);
    FData = std::move(Data);
    FInfo = std::move(Info);
    FImage = std::move(Image);
    FName = FileName;
}

void TIcon::SaveToFile(const std::string& FileName) const {
    if (!FData) throw EInvalidGraphic("Cannot save an empty icon");
    WriteFileAtomically(FileName, *FData);
}

} // namespace mirel
