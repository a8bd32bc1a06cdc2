/*
 * Prints through one QPrinter and one QPainter that the TXPrint wrappers share, with a canvas that
 * keeps font, pen and brush itself and puts them on the painter as it draws. A job runs from
 * BeginDoc through drawing and NewPage to EndDoc or Abort; outside a job, drawing throws
 * PrintError. BeginDoc reads the device's sizes in dots, and SetupPrinter turns them and the
 * margins into a page size and a painter transform, so that callers draw in the unit chosen with
 * SetScaling. With no printer installed and no PDF file named, a wrapper has its own canvas
 * without a painter, and the job calls do nothing.
 */
#include "controls/XPrinter.h"

#include "platform/StringTable.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <cstdlib>

namespace orv {

namespace {

constexpr int kCanvasWithoutDevice = 19003;
constexpr int kPrintStartFailed = 19004;

// The program's one printer and its canvas, shared by every wrapper like the platform's global
// printer object.
struct GlobalPrinter {
    // Declared before the painter and so destroyed after it: a painter must not outlive its paint
    // device.
    QPrinter printer{QPrinter::HighResolution};
    QPainter painter;
    TXCanvas canvas;
};

GlobalPrinter* globalInstance = nullptr;

GlobalPrinter& global() {
    if (!globalInstance) {
        globalInstance = new GlobalPrinter;
        // Deletes the printer while the application object goes down, because Qt's print and paint
        // classes need a living application; a plain static would be destroyed too late.
        qAddPostRoutine([] {
            delete globalInstance;
            globalInstance = nullptr;
        });
    }
    return *globalInstance;
}

std::function<int()>& enumeration() {
    static std::function<int()> f;
    return f;
}

} // namespace

// ---- canvas ----

bool TXCanvas::HasDevice() const {
    // The pointer alone is not enough: ~TXPrint can end the painter while the canvas still points
    // to it.
    return painter_ && painter_->isActive();
}

QPainter* TXCanvas::Painter() const {
    if (!HasDevice())
        throw PrintError(LoadStr(kCanvasWithoutDevice));
    return painter_;
}

void TXCanvas::prepare(QPainter* p, bool forText) const {
    p->setFont(Font.toQFont());
    if (forText) {
        p->setPen(Font.qcolor());
    } else {
        QPen pen(colorFromTColor(PenColor));
        pen.setWidth(PenWidth);
        // A QPen of width 0 still draws a thin line in Qt, so widths of 0 and below get no pen at
        // all.
        p->setPen(PenWidth > 0 ? pen : QPen(Qt::NoPen));
    }
    p->setBrush(BrushClear ? QBrush(Qt::NoBrush) : QBrush(colorFromTColor(BrushColor)));
}

void TXCanvas::TextOut(int x, int y, const QString& text) {
    QPainter* p = Painter();
    prepare(p, true);
    // The metrics are taken for the printer, since widths depend on its resolution. Callers give
    // the top of the text but drawText wants the baseline, hence the ascent; the background is
    // filled first so as not to cover the text.
    const QFontMetrics fm(p->font(), p->device());
    if (!BrushClear)
        p->fillRect(QRect(x, y, fm.horizontalAdvance(text), fm.height()), colorFromTColor(BrushColor));
    p->drawText(QPoint(x, y + fm.ascent()), text);
    penPos_ = QPoint(x + fm.horizontalAdvance(text), y);
}

int TXCanvas::TextWidth(const QString& text) const {
    QPainter* p = Painter();
    return QFontMetrics(Font.toQFont(), p->device()).horizontalAdvance(text);
}

int TXCanvas::TextHeight(const QString&) const {
    QPainter* p = Painter();
    return QFontMetrics(Font.toQFont(), p->device()).height();
}

void TXCanvas::MoveTo(int x, int y) {
    Painter();
    penPos_ = QPoint(x, y);
}

void TXCanvas::LineTo(int x, int y) {
    QPainter* p = Painter();
    prepare(p, false);
    p->drawLine(penPos_, QPoint(x, y));
    penPos_ = QPoint(x, y);
}

void TXCanvas::Rectangle(int left, int top, int right, int bottom) {
    QPainter* p = Painter();
    prepare(p, false);
    // The two-point QRect includes both corners, so right and bottom are lowered by one:
    // Rectangle(0, 0, 10, 10) gives a QRect 10 wide and 10 high.
    p->drawRect(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
}

void TXCanvas::FillRect(const QRect& rect) {
    QPainter* p = Painter();
    p->fillRect(rect, colorFromTColor(BrushColor));
}

void TXCanvas::Ellipse(int left, int top, int right, int bottom) {
    QPainter* p = Painter();
    prepare(p, false);
    p->drawEllipse(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
}

void TXCanvas::StretchDraw(const QRect& rect, const QImage& image) {
    Painter()->drawImage(rect, image);
}

// ---- wrapper ----

void TXPrint::SetPrinterEnumeration(std::function<int()> enumerate) {
    enumeration() = std::move(enumerate);
}

quint16 TXPrint::PrintersInstalled() {
    try {
        const int n = enumeration() ? enumeration()() : int(QPrinterInfo::availablePrinterNames().size());
        // Clamped before narrowing: a count of 65536 would otherwise wrap to 0, which means no
        // printer.
        return quint16(qBound(0, n, 65535));
    } catch (...) {
        return 0;
    }
}

TXPrint::TXPrint(QObject* owner) : QObject(owner), VersionBlockB("TXPrint") {
    printerCount_ = PrintersInstalled();
    if (printerCount_ != 0) {
        const QString name = QPrinterInfo::defaultPrinterName();
        if (!name.isEmpty())
            global().printer.setPrinterName(name);
    }
    useCanvasOfPrinter(printerCount_ != 0);
    printing_ = false;
    resX_ = resY_ = 300;
    unitsPerInch_ = 1;
}

TXPrint::~TXPrint() {
    if (printing_ && printerCount_ != 0 && global().painter.isActive())
        global().painter.end();
    if (ownCanvas_)
        delete canvas_;
}

void TXPrint::useCanvasOfPrinter(bool printer) {
    // An own canvas is deleted together with its font settings, and pointers to it become invalid,
    // so the PDF file has to be named before the font is set.
    if (ownCanvas_)
        delete canvas_;
    if (printer) {
        canvas_ = &global().canvas;
        ownCanvas_ = false;
    } else {
        canvas_ = new TXCanvas;
        ownCanvas_ = true;
    }
}

quint16 TXPrint::installedCount() const {
    // A PDF file counts as one installed printer, so a machine without printers can still print to
    // it.
    return pdfFileName_.isEmpty() ? PrintersInstalled() : quint16(1);
}

void TXPrint::SetPdfFileName(const QString& path, int dotsPerInch) {
    if (printing_)
        return;
    pdfFileName_ = path;
    pdfDpi_ = dotsPerInch > 0 ? dotsPerInch : 300;
    printerCount_ = installedCount();
    useCanvasOfPrinter(printerCount_ != 0);
}

void TXPrint::DriverParams() {
    QPrinter& printer = global().printer;
    if (!pdfFileName_.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfFileName_);
        printer.setResolution(pdfDpi_);
        printer.setFullPage(false);
        printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    } else if (printer.outputFormat() == QPrinter::PdfFormat) {
        // Another wrapper may have left the shared printer in PDF mode, so a wrapper without a
        // file name switches it back.
        printer.setOutputFileName(QString());
        printer.setOutputFormat(QPrinter::NativeFormat);
    }
    resX_ = printer.resolution();
    resY_ = printer.resolution();
    const QRect paper = printer.paperRect(QPrinter::DevicePixel).toRect();
    const QRect page = printer.pageRect(QPrinter::DevicePixel).toRect();
    physWidth_ = paper.width();
    physHeight_ = paper.height();
    printableWidth_ = page.width();
    printableHeight_ = page.height();
    offsetLeft_ = page.left() - paper.left();
    offsetTop_ = page.top() - paper.top();
}

TXPrint::Mapping TXPrint::ComputeMapping(int resX, int resY, int unitsPerInch, int marginLeft, int marginTop,
                                         int offsetLeft, int offsetTop) {
    Mapping m;
    // The scale is kept as the ratio of v to w, both halved until w fits into 16 signed bits. At
    // 300 dots and 2540 units per inch, w is 24 * 2540 = 60960 and becomes 30480, v becomes 3600,
    // and 3600 / 30480 equals 300 / 2540.
    m.wx = (7200 / resX) * unitsPerInch;
    m.vx = 7200;
    while (m.wx > 32767) {
        m.wx /= 2;
        m.vx /= 2;
    }
    m.wy = (7200 / resY) * unitsPerInch;
    m.vy = 7200;
    while (m.wy > 32767) {
        m.wy /= 2;
        m.vy /= 2;
    }
    // Margins count from the paper's edge but the painter starts at the printable corner, so the
    // offset is subtracted: a margin of 1000 at 300 dots and 2540 units per inch is 118 dots, and
    // an offset of 40 leaves 78.
    m.origin =
        QPoint(marginLeft * resX / unitsPerInch - offsetLeft, marginTop * resY / unitsPerInch - offsetTop);
    return m;
}

void TXPrint::SetupPrinter() {
    if (printerCount_ == 0)
        return;
    QPainter& painter = global().painter;
    if (scaling_ == pscDot) {
        PageWidth = physWidth_ - MarginLeft - MarginRight - 1;
        PageHeight = physHeight_ - MarginTop - MarginBottom - 1;
        mapping_ = Mapping{};
        if (painter.isActive())
            painter.resetTransform();
        return;
    }
    // Subtracts in dots and converts the rest back. Paper 2480 dots wide at 300 dots and 2540
    // units per inch, with margins of 1000 each, leaves 2480 - 118 - 118 - 1 = 2243 dots, which is
    // 18990 units.
    PageWidth = (physWidth_ - DotValX(MarginLeft) - DotValX(MarginRight) - 1) * unitsPerInch_ / resX_;
    PageHeight = (physHeight_ - DotValY(MarginTop) - DotValY(MarginBottom) - 1) * unitsPerInch_ / resY_;
    mapping_ = ComputeMapping(resX_, resY_, unitsPerInch_, MarginLeft, MarginTop, offsetLeft_, offsetTop_);
    if (painter.isActive()) {
        // Isotropic: one scale for both axes, the smaller of the two.
        const double sx = double(mapping_.vx) / mapping_.wx;
        const double sy = double(mapping_.vy) / mapping_.wy;
        const double s = qMin(sx, sy);
        QTransform t;
        t.translate(mapping_.origin.x(), mapping_.origin.y());
        t.scale(s, s);
        painter.setTransform(t);
    }
}

void TXPrint::BeginDoc() {
    if (printerCount_ == 0)
        return;
    DriverParams();
    GlobalPrinter& g = global();
    aborted_ = false;
    // The canvas gets its painter only after this has succeeded. printing_ in turn has to be set
    // before the SetFontSize call below, which scales sizes only while printing.
    if (!g.painter.begin(&g.printer))
        throw PrintError(
            LoadStr(kPrintStartFailed).arg(pdfFileName_.isEmpty() ? g.printer.printerName() : pdfFileName_));
    g.canvas.painter_ = &g.painter;
    printing_ = true;
    pageNumber_ = 1;
    SetupPrinter();
    // The size is read before the resolution changes and set again after it, so the font keeps its
    // point size on the new device.
    const int size = canvas_->Font.Size();
    canvas_->Font.PixelsPerInch = resY_;
    canvas_->Font.SetSize(size);
    savedFont_ = std::make_unique<TFont>(canvas_->Font);
    SetFontSize(canvas_->Font.Size());
}

void TXPrint::EndDoc() {
    if (printerCount_ == 0)
        return;
    if (global().painter.isActive())
        global().painter.end();
    ClosePrinting();
}

void TXPrint::Abort() {
    if (printerCount_ == 0)
        return;
    GlobalPrinter& g = global();
    g.printer.abort();
    if (g.painter.isActive())
        g.painter.end();
    aborted_ = true;
    ClosePrinting();
}

void TXPrint::NewPage() {
    if (installedCount() != 0 && printing_) {
        global().printer.newPage();
        ++pageNumber_;
        // Margins changed since the last page take effect here. currentFontSize_ holds the
        // unscaled size, so the repeated call does not scale it twice; a size set directly on the
        // canvas font gives way to it.
        SetupPrinter();
        SetFontSize(currentFontSize_);
    }
}

void TXPrint::ClosePrinting() {
    if (printerCount_ != 0 && savedFont_) {
        canvas_->Font = *savedFont_;
        savedFont_.reset();
    }
    global().canvas.painter_ = nullptr;
    printing_ = false;
}

void TXPrint::SetFontSize(int size) {
    if (printerCount_ == 0)
        return;
    currentFontSize_ = size;
    // Enlarges the size to make up for the painter's scaling: 10 points with 2540 units and 300
    // pixels per inch become 25400 / 300 = 84, which the transform shrinks to about 10 again.
    int value = std::abs(size);
    if (scaling_ != pscDot && printing_)
        value = value * unitsPerInch_ / canvas_->Font.PixelsPerInch;
    canvas_->Font.SetSize(value);
}

// Takes over everything but the colour and fits the size to the current unit; SetFont copies the
// colour too but leaves the size unscaled.
void TXPrint::SelectFont(const TFont& font) {
    if (printerCount_ == 0)
        return;
    canvas_->Font.Height = -std::abs(font.Height);
    canvas_->Font.Name = font.Name;
    canvas_->Font.FontPitch = font.FontPitch;
    canvas_->Font.Bold = font.Bold;
    canvas_->Font.Italic = font.Italic;
    canvas_->Font.Underline = font.Underline;
    canvas_->Font.StrikeOut = font.StrikeOut;
    SetFontSize(font.Size());
}

const TFont& TXPrint::GetFont() const {
    return canvas_->Font;
}

void TXPrint::SetFont(const TFont& font) {
    canvas_->Font.Color = font.Color;
    canvas_->Font.Height = font.Height;
    canvas_->Font.Name = font.Name;
    canvas_->Font.FontPitch = font.FontPitch;
    canvas_->Font.SetSize(font.Size());
    canvas_->Font.Bold = font.Bold;
    canvas_->Font.Italic = font.Italic;
    canvas_->Font.Underline = font.Underline;
    canvas_->Font.StrikeOut = font.StrikeOut;
}

void TXPrint::SetScaling(TScaling unit) {
    if (printing_)
        return;
    // Margins pass through dots: out of the old unit before scaling_ and unitsPerInch_ change,
    // into the new one after. In pscMetric10 a margin of 254 is 300 dots at 300 per inch, which
    // pscMil turns into 1000. Fractions of a dot are lost.
    MarginLeft = DotValX(MarginLeft);
    MarginRight = DotValX(MarginRight);
    MarginTop = DotValY(MarginTop);
    MarginBottom = DotValY(MarginBottom);
    scaling_ = unit;
    switch (unit) {
    case pscMil:
        unitsPerInch_ = 1000;
        break;
    case pscMetric10:
        unitsPerInch_ = 254;
        break;
    case pscMetric100:
        unitsPerInch_ = 2540;
        break;
    default:
        unitsPerInch_ = 1;
        break;
    }
    MarginLeft = ScaleValX(MarginLeft);
    MarginRight = ScaleValX(MarginRight);
    MarginTop = ScaleValY(MarginTop);
    MarginBottom = ScaleValY(MarginBottom);
}

int TXPrint::DotValX(int v) const {
    return scaling_ == pscDot ? v : int(qint64(v) * resX_ / unitsPerInch_);
}
int TXPrint::DotValY(int v) const {
    return scaling_ == pscDot ? v : int(qint64(v) * resY_ / unitsPerInch_);
}
int TXPrint::ScaleValX(int v) const {
    return scaling_ == pscDot ? v : int(qint64(v) * unitsPerInch_ / resX_);
}
int TXPrint::ScaleValY(int v) const {
    return scaling_ == pscDot ? v : int(qint64(v) * unitsPerInch_ / resY_);
}

QRect TXPrint::XBounds(int left, int top, int width, int height) {
    return QRect(QPoint(left, top), QPoint(left + width - 1, top + height - 1));
}

int TXPrint::GetMinMarginLeft() const {
    return ScaleValX(offsetLeft_);
}
int TXPrint::GetMinMarginRight() const {
    // What the paper has left after the printable area and the left strip: 2480 - 2400 - 40 = 40
    // dots, or 338 at 2540 units and 300 dots per inch.
    return ScaleValX(physWidth_ - printableWidth_ - offsetLeft_);
}
int TXPrint::GetMinMarginTop() const {
    return ScaleValY(offsetTop_);
}
int TXPrint::GetMinMarginBottom() const {
    return ScaleValY(physHeight_ - printableHeight_ - offsetTop_);
}

bool TXPrint::GetPrinting() const {
    return printerCount_ != 0 && printing_ && global().painter.isActive();
}

bool TXPrint::GetAborted() const {
    return printerCount_ != 0 && aborted_;
}

int TXPrint::GetPageNumber() const {
    return printerCount_ != 0 ? pageNumber_ : 1;
}

int TXPrint::GetCopies() const {
    return printerCount_ != 0 ? global().printer.copyCount() : 1;
}

void TXPrint::SetCopies(int n) {
    if (printerCount_ != 0)
        global().printer.setCopyCount(n);
}

QString TXPrint::GetTitle() const {
    return printerCount_ != 0 ? global().printer.docName() : QString();
}

void TXPrint::SetTitle(const QString& title) {
    if (printerCount_ != 0)
        global().printer.setDocName(title);
}

TXPrinterOrientation TXPrint::GetOrientation() const {
    if (printerCount_ == 0)
        return xpoPortrait;
    return global().printer.pageLayout().orientation() == QPageLayout::Landscape ? xpoLandscape : xpoPortrait;
}

void TXPrint::SetOrientation(TXPrinterOrientation orientation) {
    if (printerCount_ != 0)
        global().printer.setPageOrientation(orientation == xpoLandscape ? QPageLayout::Landscape
                                                                        : QPageLayout::Portrait);
}

TXPrinterCapabilities TXPrint::GetPrinterCapabilities() const {
    if (printerCount_ == 0)
        return 0;
    // Qt offers copies, orientation and collation on every printer it drives.
    return xpcCopies | xpcOrientation | xpcCollation;
}

QStringList TXPrint::GetFonts() const {
    return printerCount_ != 0 ? QFontDatabase::families() : QStringList();
}

QStringList TXPrint::GetPrinters() const {
    return printerCount_ != 0 ? QPrinterInfo::availablePrinterNames() : QStringList();
}

QPrinter* TXPrint::GetHandle() const {
    return printerCount_ != 0 ? &global().printer : nullptr;
}

int TXPrint::GetCurrentPrinter() const {
    if (printerCount_ == 0)
        return 0;
    return qMax(0, int(GetPrinters().indexOf(global().printer.printerName())));
}

void TXPrint::SetCurrentPrinter(int index) {
    if (printerCount_ == 0)
        return;
    const QStringList printers = GetPrinters();
    if (index >= 0 && index < printers.size())
        global().printer.setPrinterName(printers.at(index));
    // Sizes and offsets depend on the printer, so they are read again; an index out of range keeps
    // the printer and still refreshes them.
    DriverParams();
}

} // namespace orv
