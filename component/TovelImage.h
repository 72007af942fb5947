// TTovelImage: the picture control of the editor, with its image operations.
//
// Every picture-changing operation follows one protocol, run by Amend: it sets FKind to its
// name, fires OnAmend, checks its arguments and the picture (returning silently when a check
// fails), changes the picture and fires OnAmended. A listener tells an operation that did
// something from one that did nothing by whether OnAmended followed OnAmend.
//
// Each operation lives in its own source file (Tone.cpp, Enlarge.cpp, Shrink.cpp, Turn.cpp,
// Reduce.cpp, Histogram.cpp); this file's partner holds the core.
#pragma once

#include "platform/raster/Bitmap.h"
#include "platform/picture/Image.h"

#include <cstdint>
#include <functional>
#include <string>

namespace mirel {

enum TPictureType : std::uint8_t { picNil, picBitmap, picMetafile, picIcon, picUnknown };

class TTovelImage;
using TNotifyAmendEvent = std::function<void(TTovelImage& Sender, const std::string& Kind)>;

class TTovelImage : public TImage {
public:
    TTovelImage();
    ~TTovelImage() override;

    TPictureType GetPictureType() const;
    void SetPictureType(TPictureType Value);
    TPictureType PictureType() const { return GetPictureType(); }

    TNotifyAmendEvent OnAmend;
    TNotifyAmendEvent OnAmended;

    // The name of the operation in progress, or of the last one.
    const std::string& Kind() const { return FKind; }

    void Bright(int Percent);
    void Contrast(int Percent, int Pivot);
    void Gamma(long double Value);
    void Enlarge(int NewWidth, int NewHeight);
    void Shrink(int NewWidth, int NewHeight);
    void Turn(int Angle);
    void Reverse();
    void Reduce(std::uint8_t Method);
    // Draws the per-channel histogram of the picture into Target (a TBitmap or a metafile);
    // changes neither the picture nor FKind, and fires no event.
    void Histogram(TGraphic& Target, int Scale, int Shift, int MaxPercent);

protected:
    virtual void DoAmend();
    virtual void DoAmended();

    // Runs an operation under the protocol: FKind becomes Kind and OnAmend fires; then, when
    // the picture is a bitmap, Work checks its arguments and that bitmap and returns false to
    // stop without a change, or changes the picture and returns true, and OnAmended fires.
    void Amend(const char* Kind, const std::function<bool(TBitmap& Picture)>& Work);

    std::string FKind;
};

// The kind of a graphic, as GetPictureType reports it (picNil for none).
TPictureType PictureTypeOf(const TGraphic* Graphic);

// Resampling workers: a new pf24bit bitmap of the given size; Source is not modified.
TBitmap EnlargeBitmap(const TBitmap& Source, int NewWidth, int NewHeight);
TBitmap ShrinkBitmap(const TBitmap& Source, int NewWidth, int NewHeight);

} // namespace mirel
