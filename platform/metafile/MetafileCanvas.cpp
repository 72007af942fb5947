// What the canvas operations record:
//   FillRect     a solid brush of Brush.Color, then a pattern block transfer (PATCOPY);
//   MoveTo       nothing until a line starts somewhere else than the last one ended;
//   LineTo       a pen of Pen.Color and Pen.Width, then the line;
//   TextOut      the font, Font.Color on an opaque Brush.Color background, aligned top-left,
//                as UTF-16 text with the advance of each character, measured as the bitmap
//                canvas measures it, so that every reader lays it out as TextWidth says;
//   Draw         bitmaps as DIBs (SRCCOPY), metafiles by playing their records, clipped to
//                the destination and with the canvas's own state saved around them.
#include "platform/metafile/MetafileCanvas.h"

#include "platform/base/Charsets.h"
#include "platform/metafile/EmfRecorder.h"
#include "platform/metafile/Metafile.h"
#include "platform/raster/Bitmap.h"
#include "platform/raster/PaintTarget.h"

#include <QFontMetrics>

namespace mirel {

HDC GetDC(std::uintptr_t Window) {
    (void)Window;
    return 1;
}

int ReleaseDC(std::uintptr_t Window, HDC DC) {
    (void)Window;
    return DC == 1 ? 1 : 0;
}

TMetafileCanvas::TMetafileCanvas(TMetafile& Metafile, HDC ReferenceDevice)
    : FMetafile(Metafile),
      FRecorder(std::make_unique<TEmfRecorder>(Metafile.Width(), Metafile.Height())) {
    (void)ReferenceDevice; // the screen, 96 pixels per inch, is the only device
}

TMetafileCanvas::~TMetafileCanvas() {
    try {
        Close();
    } catch (...) {
        // Nothing can be raised here: the metafile keeps what it had.
    }
}

void TMetafileCanvas::Close() {
    if (!FRecorder) return;
    const std::unique_ptr<TEmfRecorder> Recorder = std::move(FRecorder);
    std::vector<std::uint8_t> Bytes = Recorder->Finish();
    if (!FMetafile.Empty()) FMetafile.SetRecording(std::move(Bytes));
}

void TMetafileCanvas::FillRect(const TRect& R) {
    if (!FRecorder) return;
    TLogBrush B;
    B.Color = Brush.Color;
    FRecorder->SelectBrush(B);
    FRecorder->PatBlt(R, RopPatCopy);
}

void TMetafileCanvas::LineTo(int X, int Y) {
    if (!FRecorder) return;
    TLogPen P;
    P.Color = Pen.Color;
    P.Width = Pen.Width;
    P.Geometric = Pen.Width > 1;
    FRecorder->SelectPen(P);
    if (!FRecordedPosKnown || !(FRecordedPos == FPenPos)) FRecorder->MoveTo(FPenPos);
    FRecorder->LineTo({X, Y});
    FPenPos = FRecordedPos = {X, Y};
    FRecordedPosKnown = true;
}

void TMetafileCanvas::TextOut(int X, int Y, const std::string& Text) {
    if (!FRecorder) return;
    TLogFont F;
    F.Height = Font.Height();
    F.FaceName = Utf8ToUtf16(Font.Name);
    FRecorder->SelectFont(F);
    FRecorder->SetTextColor(Font.Color);
    FRecorder->SetBkColor(Brush.Color);
    FRecorder->SetBkMode(TBkMode::Opaque);
    FRecorder->SetTextAlign(0);
    TTextRun Run;
    Run.Reference = {X, Y};
    Run.Text = Utf8ToUtf16(Text);
    const QFontMetrics M(MakeQFont(QString::fromStdString(Font.Name), Font.Height()));
    const QString S = QString::fromStdU16String(Run.Text);
    for (qsizetype I = 0; I < S.size(); ++I) {
        if (S.at(I).isHighSurrogate() && I + 1 < S.size()) {
            Run.Dx.push_back(M.horizontalAdvance(S.mid(I, 2)));
            Run.Dx.push_back(0);
            ++I;
        } else {
            Run.Dx.push_back(M.horizontalAdvance(S.at(I)));
        }
    }
    FRecorder->TextOut(Run);
}

void TMetafileCanvas::StretchDrawBitmap(const TRect& Dest, const TBitmap& Source) {
    if (!FRecorder || Source.Empty() || Dest.Width() == 0 || Dest.Height() == 0) return;
    FRecorder->StretchBitmap(Dest, Source, Rect(0, 0, Source.Width(), Source.Height()), RopSrcCopy);
}

void TMetafileCanvas::StretchDrawMetafile(const TRect& Dest, const TMetafile& Source) {
    if (!FRecorder || Dest.Width() == 0 || Dest.Height() == 0) return;
    FRecorder->SaveDC();
    FRecorder->IntersectClipRect(Normalized(Dest.Left, Dest.Top, Dest.Right, Dest.Bottom));
    Source.Play(*FRecorder, Dest, false);
    FRecorder->RestoreDC();
    FRecordedPosKnown = false;
}

std::unique_ptr<TMetafile> RecordMetafile(const TGraphic& Source, int Width, int Height) {
    auto Metafile = std::make_unique<TMetafile>();
    Metafile->SetWidth(Width);
    Metafile->SetHeight(Height);
    // The screen's device context is released after the canvas, also when drawing fails.
    struct TScreen {
        HDC DC = GetDC(0);
        ~TScreen() { ReleaseDC(0, DC); }
    } Screen;
    {
        TMetafileCanvas Canvas(*Metafile, Screen.DC);
        Canvas.StretchDraw(Rect(0, 0, Width, Height), Source);
        Canvas.Close();
    }
    Metafile->SetInch(1);
    return Metafile;
}

} // namespace mirel
