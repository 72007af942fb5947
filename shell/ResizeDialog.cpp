/*
 * Asks for a target size and reports it in pixels whatever unit is showing. The spin boxes hold
 * the only copy of the entered numbers; ChosenSize reads them through PixelsOf, which interprets
 * them by FUnit. An edit goes through SideChanged, which updates the other side, and a new unit
 * goes through UnitChanged, which rewrites both. Both set values that signal in turn, so they
 * share FFollowing to keep those signals from being taken for edits.
 */
#include "ResizeDialog.h"

#include "Application.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <cmath>

namespace mirel {
namespace {

QString Text(const char* Utf8) {
    return QString::fromUtf8(Utf8);
}

// Halves round away from zero: 2.5 gives 3.
int Rounded(double Value) {
    return int(std::lround(Value));
}

} // namespace

// Raising both sides of the original to at least 1 keeps the later divisions by FOriginal from
// dividing by zero.
TResizeDialog::TResizeDialog(QSize Original, QWidget* Parent)
    : QDialog(Parent), FOriginal(Original.expandedTo(QSize(1, 1))) {
    setObjectName("ResizeDialog1");
    setWindowTitle(Text("サイズ変更"));
    setAccessibleName(Text("サイズ変更"));
    setFont(WindowFont(12));

    auto Spin = [this](const char* Name, const char* Caption, int Value) {
        auto* Box = new QSpinBox(this);
        Box->setObjectName(Name);
        Box->setAccessibleName(Text(Caption));
        // The range goes first, since a new spin box stops at 99 and would cut a larger value.
        Box->setRange(1, MaxSide);
        Box->setValue(Value);
        return Box;
    };
    auto Label = [this](const char* Name, const char* Caption, QWidget* Buddy) {
        auto* L = new QLabel(Text(Caption), this);
        L->setObjectName(Name);
        L->setBuddy(Buddy);
        return L;
    };
    ResizeWidth = Spin("ResizeWidth", "幅", FOriginal.width());
    ResizeWidthLabel = Label("ResizeWidthLabel", "幅(&W):", ResizeWidth);
    ResizeHeight = Spin("ResizeHeight", "高さ", FOriginal.height());
    ResizeHeightLabel = Label("ResizeHeightLabel", "高さ(&H):", ResizeHeight);
    ResizeUnit = new QComboBox(this);
    ResizeUnit->setObjectName("ResizeUnit");
    ResizeUnit->setAccessibleName(Text("単位"));
    ResizeUnit->addItem(Text("ピクセル"));
    ResizeUnit->addItem(Text("パーセント"));
    ResizeUnitLabel = Label("ResizeUnitLabel", "単位(&U):", ResizeUnit);
    ResizeKeepAspect = new QCheckBox(Text("縦横比を保持する(&K)"), this);
    ResizeKeepAspect->setObjectName("ResizeKeepAspect");
    ResizeKeepAspect->setAccessibleName(Text("縦横比を保持する"));
    ResizeKeepAspect->setChecked(true);
    ResizeButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ResizeButtons->setObjectName("ResizeButtons");
    QPushButton* Ok = ResizeButtons->button(QDialogButtonBox::Ok);
    Ok->setObjectName("ResizeOK");
    Ok->setText("OK");
    Ok->setAccessibleName("OK");
    QPushButton* Cancel = ResizeButtons->button(QDialogButtonBox::Cancel);
    Cancel->setObjectName("ResizeCancel");
    Cancel->setText(Text("キャンセル"));
    Cancel->setAccessibleName(Text("キャンセル"));

    auto* Layout = new QGridLayout(this);
    Layout->addWidget(ResizeWidthLabel, 0, 0);
    Layout->addWidget(ResizeWidth, 0, 1);
    Layout->addWidget(ResizeHeightLabel, 1, 0);
    Layout->addWidget(ResizeHeight, 1, 1);
    Layout->addWidget(ResizeUnitLabel, 2, 0);
    Layout->addWidget(ResizeUnit, 2, 1);
    Layout->addWidget(ResizeKeepAspect, 3, 0, 1, 2);
    Layout->addWidget(ResizeButtons, 4, 0, 1, 2);

    // Connected only after the initial values are set, so filling the boxes triggers no handler.
    connect(ResizeWidth, &QSpinBox::valueChanged, this, [this] { SideChanged(ResizeWidth); });
    connect(ResizeHeight, &QSpinBox::valueChanged, this, [this] { SideChanged(ResizeHeight); });
    connect(ResizeUnit, &QComboBox::currentIndexChanged, this, [this] { UnitChanged(); });
    connect(ResizeKeepAspect, &QCheckBox::toggled, this, [this](bool Checked) {
        // Locking the aspect again keeps the width and recomputes the height from it.
        if (Checked) SideChanged(ResizeWidth);
    });
    connect(ResizeButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ResizeButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

int TResizeDialog::PixelsOf(int Value, int Original) const {
    if (FUnit == Pixels) return Value;
    // A small share may round to nothing, so 10 percent of 3 pixels, 0.3, is raised to 1.
    return std::max(1, Rounded(double(Original) * Value / 100));
}

QSize TResizeDialog::ChosenSize() const {
    return {PixelsOf(ResizeWidth->value(), FOriginal.width()),
            PixelsOf(ResizeHeight->value(), FOriginal.height())};
}

void TResizeDialog::SideChanged(QSpinBox* Edited) {
    if (FFollowing || !ResizeKeepAspect->isChecked()) return;
    // Without this the other box's signal would come back and alter the number being typed: for a
    // 3 x 2 original, width 4 gives height 3, which would turn the width into 5.
    FFollowing = true;
    if (FUnit == Percent) {
        (Edited == ResizeWidth ? ResizeHeight : ResizeWidth)->setValue(Edited->value());
    } else if (Edited == ResizeWidth) {
        // For an 800 x 600 original, width 400 gives height 300. The product is taken in double
        // because two large sides can exceed an int.
        ResizeHeight->setValue(std::max(
            1, Rounded(double(ResizeWidth->value()) * FOriginal.height() / FOriginal.width())));
    } else {
        ResizeWidth->setValue(std::max(
            1, Rounded(double(ResizeHeight->value()) * FOriginal.width() / FOriginal.height())));
    }
    FFollowing = false;
}

// The size stays what it was; the numbers change to the new unit.
void TResizeDialog::UnitChanged() {
    // Must be read before FUnit changes, as the boxes still hold numbers in the old unit.
    const QSize Size = ChosenSize();
    // The combo box entries must stay in the order of TUnit's values.
    FUnit = TUnit(ResizeUnit->currentIndex());
    // Also covers setRange, which signals when it has to pull a value into the new range.
    FFollowing = true;
    if (FUnit == Percent) {
        ResizeWidth->setRange(1, MaxPercent);
        ResizeHeight->setRange(1, MaxPercent);
        ResizeWidth->setValue(std::max(1, Rounded(100.0 * Size.width() / FOriginal.width())));
        ResizeHeight->setValue(std::max(1, Rounded(100.0 * Size.height() / FOriginal.height())));
    } else {
        // Widened before the values are set, or 1500 pixels would be cut to the percent limit of
        // 1000.
        ResizeWidth->setRange(1, MaxSide);
        ResizeHeight->setRange(1, MaxSide);
        ResizeWidth->setValue(Size.width());
        ResizeHeight->setValue(Size.height());
    }
    FFollowing = false;
}

} // namespace mirel
