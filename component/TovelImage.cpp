// TTovelImage's core: construction, the two events and the picture type.
//
// PictureType reads the class of the picture's graphic: none is picNil, a bitmap picBitmap,
// a metafile picMetafile, an icon picIcon, anything else (a JPEG image) picUnknown.
// Setting it:
//   1. to the current type, or to picIcon or picUnknown: nothing happens;
//   2. to picNil: the picture is cleared;
//   3. otherwise a working bitmap B is made: a copy of a bitmap picture; the graphic drawn at
//      (0, 0) on a bitmap of its size for a metafile, icon or other picture; empty without one;
//   4. picBitmap: B becomes the picture;
//   5. picMetafile: B is recorded into a metafile of the picture's size (Inch 1), which
//      becomes the picture.
#include "TovelImage.h"

#include "platform/raster/Canvas.h"
#include "platform/base/Exceptions.h"
#include "platform/formats/Icon.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafileCanvas.h"

#include <memory>

namespace mirel {

TPictureType PictureTypeOf(const TGraphic* Graphic) {
    if (Graphic == nullptr) return picNil;
    switch (Graphic->Kind()) {
    case TGraphicKind::Bitmap:
        return picBitmap;
    case TGraphicKind::Icon:
        return picIcon;
    case TGraphicKind::Metafile:
        return picMetafile;
    case TGraphicKind::Jpeg:
    case TGraphicKind::Other:
        break;
    }
    return picUnknown;
}

TTovelImage::TTovelImage() : FKind() {}

TTovelImage::~TTovelImage() = default;

void TTovelImage::DoAmend() {
    if (OnAmend) OnAmend(*this, FKind);
}

void TTovelImage::DoAmended() {
    if (OnAmended) OnAmended(*this, FKind);
}

void TTovelImage::Amend(const char* Kind, const std::function<bool(TBitmap& Picture)>& Work,
                        bool Tone) {
    FKind = Kind;
    DoAmend();
    if (GetPictureType() != picBitmap) return;
    if (!Tone) CommitTone();
    // Operations make new bitmaps; what the photo carried stays with the picture until it is
    // saved.
    const TPictureMeta Meta = static_cast<const TBitmap&>(*TImage::Picture().Graphic()).Meta();
    if (!Work(static_cast<TBitmap&>(*TImage::Picture().Graphic()))) return;
    // An operation that handed the meta on itself (a quarter turn) knows better.
    if (TGraphic* Result = TImage::Picture().Graphic(); Result && Result->EditableBitmap()) {
        TBitmap& R = *Result->EditableBitmap();
        if (R.Meta().Empty() && !R.Meta().HasResolution()) R.SetMeta(Meta);
    }
    DoAmended();
}

TPicture& TTovelImage::Picture() {
    CommitTone();
    return TImage::Picture();
}

void TTovelImage::ShowGraphic(const TGraphic* Graphic) {
    TImage::Picture().SetGraphic(Graphic);
}

void TTovelImage::ShowGraphic(const TGraphic* Graphic, const std::optional<TToneTable>& Pending) {
    ShowGraphic(Graphic);
    const TBitmap* Shown = GetPictureType() == picBitmap
                               ? static_cast<const TBitmap*>(TImage::Picture().Graphic())
                               : nullptr;
    if (!Pending || Shown == nullptr || !TonePendsOn(Shown->PixelFormat())) return;
    FPendingTone = *Pending;
    Invalidate();
}

void TTovelImage::GraphicReplaced() {
    FPendingTone.reset();
}

TPictureType TTovelImage::GetPictureType() const {
    return PictureTypeOf(TImage::Picture().Graphic());
}

void TTovelImage::SetPictureType(TPictureType Value) {
    const TPictureType Current = GetPictureType();
    if (Value == Current || Value == picIcon || Value == picUnknown || Value > picUnknown) return;
    if (Value == picNil) {
        Picture().SetGraphic(std::unique_ptr<TGraphic>());
        return;
    }
    const TGraphic* Graphic = Picture().Graphic();
    TBitmap B;
    if (Current == picBitmap)
        B.Assign(*Graphic);
    else if (Current != picNil)
        B = DrawnBitmap(*Graphic);
    if (Value == picBitmap) {
        Picture().SetGraphic(std::make_unique<TBitmap>(std::move(B)));
        return;
    }
    // picMetafile: the sizes are those of the graphic still in the picture.
    Picture().SetGraphic(RecordMetafile(B, Picture().Width(), Picture().Height()));
}

} // namespace mirel
