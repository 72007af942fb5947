// TPicture: holds at most one graphic, of any kind, as an independent copy.
#pragma once

#include "Graphic.h"

#include <functional>
#include <memory>
#include <string>

namespace mirel {

class TPicture {
public:
    TPicture() = default;
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;

    // The graphic held, or null.
    TGraphic* Graphic() const { return FGraphic.get(); }
    // Stores an independent copy of Value (cheap for bitmaps, which share pixels until one is
    // written); null clears the picture.
    void SetGraphic(const TGraphic* Value);
    // Takes over a graphic without copying it.
    void SetGraphic(std::unique_ptr<TGraphic> Value);

    // The graphic's size; 0 without a graphic.
    int Width() const { return FGraphic ? FGraphic->Width() : 0; }
    int Height() const { return FGraphic ? FGraphic->Height() : 0; }

    // Picks the kind by the file's extension, ignoring case (".bmp", ".jpg", ".jpeg",
    // ".ico", ".wmf", ".emf"); an unknown extension raises EInvalidGraphic naming it. A failed
    // load raises and leaves the picture as it was.
    void LoadFromFile(const std::string& FileName);
    // Writes the graphic in its own file format; EInvalidGraphic when there is none.
    void SaveToFile(const std::string& FileName) const;

    // Called after the graphic was replaced or cleared.
    std::function<void()> OnChange;

private:
    void Changed();
    std::unique_ptr<TGraphic> FGraphic;
};

// A new, empty graphic of the kind a file extension stands for ("" for none).
std::unique_ptr<TGraphic> GraphicForExtension(const std::string& LowerExt);

} // namespace mirel
