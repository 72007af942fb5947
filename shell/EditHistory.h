// TEditHistory: the steps 元に戻す takes back and やり直し does again.
//
// A step is the whole editing state of the main window (TEditStep) taken just before a
// committing action; taking it back shows that state again, and the state it replaces goes
// to the redo side. Bitmaps share their pixels until one is written, so a step holds little
// more than the pixels its action replaced. The history keeps at most a memory budget
// (a quarter of the machine's memory or 1 GB, whichever is less); the oldest steps go first.
#pragma once

#include "ToneSettings.h"

#include "component/Tone.h"
#include "platform/raster/Bitmap.h"
#include "platform/raster/Graphic.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace mirel {

// What a step takes back. Whatever else comes to belong to the picture is added here.
struct TEditStep {
    // The committed picture (the main window's baseline).
    TBitmap Baseline;
    // The displayed graphic as stored (a metafile stays a metafile), null for none, and the
    // tone adjustment pending on it.
    std::shared_ptr<const TGraphic> Shown;
    std::optional<TToneTable> PendingTone;
    TToneSettings Tone;
    // The zoom slider and the control's size (a quarter turn exchanges the sides).
    int Zoom = 100;
    int ControlWidth = 0;
    int ControlHeight = 0;
    // The picture file and the pieces of the caption, and the caption itself (UTF-8).
    std::string PictureFile;
    std::string PictureSource;
    std::string SizeCaption;
    std::string DimensionCaption;
    std::string ColorCaption;
    std::string Caption;

    // The memory the step may keep to itself, in bytes (pixels shared with another step are
    // counted for each).
    std::size_t Bytes() const;
};

class TEditHistory {
public:
    // The budget of the machine: min(a quarter of its memory, 1 GB).
    static std::size_t MemoryBudget();

    explicit TEditHistory(std::size_t Budget = MemoryBudget()) : FBudget(Budget) {}

    bool CanUndo() const { return !FUndo.empty(); }
    bool CanRedo() const { return !FRedo.empty(); }
    std::size_t UndoCount() const { return FUndo.size(); }
    std::size_t RedoCount() const { return FRedo.size(); }
    std::size_t Bytes() const { return FBytes; }

    // A committing action is done; Before is the state it started from. The redo side goes.
    void Record(TEditStep Before);
    // The state to show for undo; Current goes to the redo side. CanUndo must hold.
    TEditStep Undo(TEditStep Current);
    // The state to show for redo; Current goes to the undo side. CanRedo must hold.
    TEditStep Redo(TEditStep Current);
    void Clear();

private:
    // Takes the last step of From to show; Current goes to To.
    TEditStep Move(std::deque<TEditStep>& From, std::deque<TEditStep>& To, TEditStep Current);
    // Drops the oldest undo steps, then the farthest redo steps, until the budget holds.
    void Trim();

    std::deque<TEditStep> FUndo;
    std::deque<TEditStep> FRedo;
    std::size_t FBytes = 0;
    std::size_t FBudget;
};

} // namespace mirel
