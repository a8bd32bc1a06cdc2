#pragma once

#include "controls/KitTypes.h"
#include "platform/Error.h"
#include "platform/VersionBlock.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QStringList>

#include <functional>
#include <memory>

class QImage;
class QPainter;
class QPrinter;

namespace orv {

enum TScaling { pscDot, pscMil, pscMetric10, pscMetric100 };
enum TXPrinterOrientation { xpoPortrait, xpoLandscape };
enum TXPrinterCapability { xpcCopies = 1, xpcOrientation = 2, xpcCollation = 4 };
using TXPrinterCapabilities = int;

// Drawing on a canvas that has no device (no printer, or not printing).
class PrintError : public Error {
public:
    using Error::Error;
};

// A drawing surface in the units of its printer wrapper. Every drawing call on a canvas without a
// device throws PrintError, so a print that cannot happen never looks as if it had.
class TXCanvas {
public:
    TFont Font;
    TColor PenColor = clBlack;
    int PenWidth = 1;
    TColor BrushColor = clWhite;
    bool BrushClear = false;

    bool HasDevice() const;
    // The painter of the current page; throws PrintError without a device.
    QPainter* Painter() const;

    // Text with its top left corner at (x, y), on the brush unless the brush is clear.
    void TextOut(int x, int y, const QString& text);
    int TextWidth(const QString& text) const;
    int TextHeight(const QString& text) const;
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    void Rectangle(int left, int top, int right, int bottom);
    void FillRect(const QRect& rect);
    void Ellipse(int left, int top, int right, int bottom);
    void StretchDraw(const QRect& rect, const QImage& image);
    QPoint PenPos() const { return penPos_; }

private:
    friend class TXPrint;
    void prepare(QPainter* p, bool forText) const;

    QPainter* painter_ = nullptr;
    QPoint penPos_;
};

// Wrapper of the program's one printer: printing in physical units (dots, mils, 0.1 mm, 0.01 mm) with
// margins measured from the paper edge, and a no-printer mode in which the printer operations do
// nothing and the reads give fixed values.
//
// A caller may name a PDF file as the printer (SetPdfFileName); the file then stands for an installed
// printer with the given resolution.
class TXPrint : public QObject, public VersionBlockB {
    Q_OBJECT
public:
    // The isotropic mapping SetupPrinter chose: window and viewport extents and the viewport origin.
    struct Mapping {
        int wx = 0, wy = 0, vx = 0, vy = 0;
        QPoint origin;
    };

    explicit TXPrint(QObject* owner = nullptr);
    ~TXPrint() override;

    TScaling Scaling() const { return scaling_; }
    void SetScaling(TScaling unit);
    int MarginLeft = 0;
    int MarginTop = 0;
    int MarginRight = 0;
    int MarginBottom = 0;
    int PageWidth = 0;
    int PageHeight = 0;

    const TFont& GetFont() const;
    void SetFont(const TFont& font);
    bool GetAborted() const;
    int GetCopies() const;
    void SetCopies(int n);
    QString GetTitle() const;
    void SetTitle(const QString& title);
    TXPrinterOrientation GetOrientation() const;
    void SetOrientation(TXPrinterOrientation orientation);

    bool GetPrinterAvailable() const { return printerCount_ != 0; }
    bool GetPrinting() const;
    int GetPageNumber() const;
    TXPrinterCapabilities GetPrinterCapabilities() const;
    QStringList GetFonts() const;
    QStringList GetPrinters() const;
    QPrinter* GetHandle() const;
    int GetCurrentPrinter() const;
    void SetCurrentPrinter(int index);
    int GetMinMarginLeft() const;
    int GetMinMarginRight() const;
    int GetMinMarginTop() const;
    int GetMinMarginBottom() const;
    TXCanvas* Canvas() const { return canvas_; }

    void BeginDoc();
    void EndDoc();
    void Abort();
    void NewPage();
    void SetFontSize(int size);
    void SelectFont(const TFont& font);

    int DotValX(int v) const;
    int DotValY(int v) const;
    int ScaleValX(int v) const;
    int ScaleValY(int v) const;
    static QRect XBounds(int left, int top, int width, int height);

    // The PDF file that stands for the printer; empty returns to the installed printers.
    void SetPdfFileName(const QString& path, int dotsPerInch = 300);
    QString PdfFileName() const { return pdfFileName_; }

    // Device values as the driver reported them.
    int ResolutionX() const { return resX_; }
    int ResolutionY() const { return resY_; }
    int PhysicalWidth() const { return physWidth_; }
    int PhysicalHeight() const { return physHeight_; }
    int UnitsPerInch() const { return unitsPerInch_; }
    int CurrentFontSize() const { return currentFontSize_; }
    const Mapping& GetMapping() const { return mapping_; }
    // The extents and origin SetupPrinter uses for a resolution, unit and margins.
    static Mapping ComputeMapping(int resX, int resY, int unitsPerInch, int marginLeft, int marginTop,
                                  int offsetLeft, int offsetTop);

    // Number of installed printers, 0 when they cannot be enumerated.
    static quint16 PrintersInstalled();
    // Replaces the printer enumeration (tests simulate workstations with and without printers).
    static void SetPrinterEnumeration(std::function<int()> enumerate);

private:
    void DriverParams();
    void SetupPrinter();
    void ClosePrinting();
    quint16 installedCount() const;
    void useCanvasOfPrinter(bool printer);

    TScaling scaling_ = pscDot;
    quint16 printerCount_ = 0;
    int resX_ = 300;
    int resY_ = 300;
    int physWidth_ = 0;
    int physHeight_ = 0;
    int printableWidth_ = 0;
    int printableHeight_ = 0;
    int offsetLeft_ = 0;
    int offsetTop_ = 0;
    int unitsPerInch_ = 1;
    std::unique_ptr<TFont> savedFont_;
    int currentFontSize_ = 0;
    bool printing_ = false;
    bool aborted_ = false;
    int pageNumber_ = 1;
    bool ownCanvas_ = false;
    TXCanvas* canvas_ = nullptr;
    Mapping mapping_;
    QString pdfFileName_;
    int pdfDpi_ = 300;
};

} // namespace orv
