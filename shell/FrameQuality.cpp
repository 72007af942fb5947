// The dialog for the quality of lossy saves (JPEG, WebP, AVIF, JPEG XL), from the オプション
// menu: the quality the settings keep in JpegQuality, and the lossless choice they keep in
// LosslessSaves (WebP, AVIF and JPEG XL written losslessly; JPEG has no such choice).
#include "Frame.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace mirel {

void TForm1::SaveQuality1Click() {
    QDialog Dialog(this);
    Dialog.setObjectName("SaveQualityDialog");
    Dialog.setWindowTitle(QString::fromUtf8("保存の品質"));
    Dialog.setAccessibleName(QString::fromUtf8("保存の品質"));
    auto* Layout = new QVBoxLayout(&Dialog);

    auto* QualityLabel =
        new QLabel(QString::fromUtf8("JPEG, WebP, AVIF, JPEG XL の品質 (1～100)(&Q):"), &Dialog);
    QualityLabel->setObjectName("QualityLabel");
    QualityLabel->setAccessibleName(QualityLabel->text());
    auto* Quality = new QSpinBox(&Dialog);
    Quality->setObjectName("QualitySpin");
    Quality->setAccessibleName(QString::fromUtf8("品質"));
    Quality->setRange(1, 100);
    Quality->setValue(FJpegQuality);
    QualityLabel->setBuddy(Quality);

    auto* Lossless =
        new QCheckBox(QString::fromUtf8("WebP, AVIF, JPEG XL を可逆圧縮で保存する(&L)"), &Dialog);
    Lossless->setObjectName("LosslessCheck");
    Lossless->setAccessibleName(Lossless->text());
    Lossless->setChecked(FLosslessSaves);

    auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &Dialog);
    Buttons->setObjectName("SaveQualityButtons");
    QPushButton* Ok = Buttons->button(QDialogButtonBox::Ok);
    Ok->setObjectName("SaveQualityOK");
    Ok->setAccessibleName("OK");
    QPushButton* Cancel = Buttons->button(QDialogButtonBox::Cancel);
    Cancel->setObjectName("SaveQualityCancel");
    Cancel->setText(QString::fromUtf8("キャンセル"));
    Cancel->setAccessibleName(Cancel->text());
    connect(Buttons, &QDialogButtonBox::accepted, &Dialog, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, &Dialog, &QDialog::reject);

    Layout->addWidget(QualityLabel);
    Layout->addWidget(Quality);
    Layout->addWidget(Lossless);
    Layout->addWidget(Buttons);
    if (Dialog.exec() != QDialog::Accepted) return;
    FJpegQuality = Quality->value();
    FLosslessSaves = Lossless->isChecked();
}

} // namespace mirel
