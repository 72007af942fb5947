// TResizeDialog: the size a picture is resampled to, in pixels or in percent of its size, the
// aspect kept unless unlocked.
#pragma once

#include <QDialog>
#include <QSize>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QSpinBox;

namespace mirel {

class TResizeDialog : public QDialog {
public:
    // For a picture of Original pixels (both sides at least 1).
    TResizeDialog(QSize Original, QWidget* Parent);

    enum TUnit { Pixels = 0, Percent = 1 };

    // The size chosen, in pixels (each side at least 1).
    QSize ChosenSize() const;

    // Controls (each one's objectName is its name here).
    QLabel* ResizeWidthLabel;
    QSpinBox* ResizeWidth;
    QLabel* ResizeHeightLabel;
    QSpinBox* ResizeHeight;
    QLabel* ResizeUnitLabel;
    QComboBox* ResizeUnit;
    QCheckBox* ResizeKeepAspect;
    QDialogButtonBox* ResizeButtons;

    // The largest side in pixels and the largest percentage the dialog offers.
    static constexpr int MaxSide = 1 << 20;
    static constexpr int MaxPercent = 1000;

private:
    void UnitChanged();
    // One side was edited: the other follows when the aspect is kept.
    void SideChanged(QSpinBox* Edited);
    // A side in pixels of a value in the current unit.
    int PixelsOf(int Value, int Original) const;

    QSize FOriginal;
    TUnit FUnit = Pixels;
    bool FFollowing = false;
};

} // namespace mirel
