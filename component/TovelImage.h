// TTovelImage: the picture control of the editor, with its image operations.
//
// Every picture-changing operation follows one protocol, run by Amend: it sets FKind to its
// name, fires OnAmend, checks its arguments and the picture (returning silently when a check
// fails), changes the picture and fires OnAmended. A listener tells an operation that did
// something from one that did nothing by whether OnAmended followed OnAmend.
//
// Tone adjustments of a 24- or 32-bit bitmap wait as one composed table (PendingTone) rather
// than being written into the pixels at once: a view applies it to the pixels it shows, the
// histogram to the counts of the pixels, and anything else that reads or changes the picture
// through the control (Picture(), every other operation) writes it first (CommitTone). So a
// slider step costs what is on screen, and every pixel read through the control is the same
// as if each table had been applied at once: a composition of byte tables is exact.
//
// Each operation lives in its own source file (Tone.cpp, Enlarge.cpp, Shrink.cpp, Turn.cpp,
// Reduce.cpp, Histogram.cpp); this file's partner holds the core.
#pragma once

#include "Tone.h"

#include "platform/raster/Bitmap.h"
#include "platform/picture/Image.h"

#include <cstdint>
#include <functional>
#include <optional>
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

    // The picture, with a pending tone adjustment written into its pixels first (which may
    // fail for want of memory; then nothing has changed), so that whoever reads or changes it
    // through the control sees the pixels as shown.
    TPicture& Picture();
    // The picture as stored: with a pending tone adjustment, the pixels before it.
    const TPicture& Picture() const { return TImage::Picture(); }
    // Shows a copy of Graphic (null clears the picture); a pending tone adjustment is dropped,
    // not written.
    void ShowGraphic(const TGraphic* Graphic);
    // Shows a copy of Graphic with Pending as its pending tone adjustment (as PendingTone gave
    // it for that graphic): a state taken earlier comes back exactly. Without a table, or when
    // the graphic is not a 24- or 32-bit bitmap, as ShowGraphic(Graphic).
    void ShowGraphic(const TGraphic* Graphic, const std::optional<TToneTable>& Pending);

    // The tone adjustment pending on a 24- or 32-bit bitmap picture, or null: the picture as
    // shown is its stored pixels with every colour byte (not the fourth byte of a 32-bit
    // pixel) through this table.
    const TToneTable* PendingTone() const { return FPendingTone ? &*FPendingTone : nullptr; }
    const std::array<std::uint8_t, 256>* ShownTable() const override { return PendingTone(); }
    // Writes the pending tone adjustment into the picture's pixels, exactly as the operations
    // would have one after another. When it fails (memory), the picture and the pending
    // adjustment are as they were, and a later call can succeed.
    void CommitTone();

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
    // Keeps the NewWidth x NewHeight rectangle whose top left pixel is (Left, Top).
    void Crop(int Left, int Top, int NewWidth, int NewHeight);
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
    // The bitmap Work gets has the pending tone adjustment written into it, unless Tone: a
    // tone operation composes its table with the pending one.
    void Amend(const char* Kind, const std::function<bool(TBitmap& Picture)>& Work,
               bool Tone = false);

    void GraphicReplaced() override;

    std::string FKind;

private:
    // Applies a tone table to the picture's bitmap: kept pending on 24 and 32 bits, written at
    // once on the others (their conversion to 24 bits and back may change levels at each step).
    void ApplyTone(TBitmap& Bitmap, const TToneTable& Table);

    std::optional<TToneTable> FPendingTone;
};

// The kind of a graphic, as GetPictureType reports it (picNil for none).
TPictureType PictureTypeOf(const TGraphic* Graphic);

// Resampling workers: a new pf24bit bitmap of the given size; Source is not modified.
TBitmap EnlargeBitmap(const TBitmap& Source, int NewWidth, int NewHeight);
TBitmap ShrinkBitmap(const TBitmap& Source, int NewWidth, int NewHeight);
// A copy of a rectangle wholly inside Source, in its pixel format and with its palette.
TBitmap CroppedBitmap(const TBitmap& Source, int Left, int Top, int Width, int Height);

} // namespace mirel
