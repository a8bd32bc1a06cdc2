/*
 * Prints text listings by passing each LinePrinter call on to a TXPrint of its own, and installs a
 * factory that makes a new one for each listing.
 */
#include "controls/XPrintLinePrinter.h"

namespace orv {

XPrintLinePrinter::XPrintLinePrinter(const QString& pdfFileName) {
    if (!pdfFileName.isEmpty())
        print_.SetPdfFileName(pdfFileName);
}

void XPrintLinePrinter::setFont(const QString& name, int pointSize) {
    print_.Canvas()->Font.Name = name;
    print_.Canvas()->Font.SetSize(pointSize);
}

// Has to come before beginDoc, because the wrapper ignores a change of unit while it is printing.
void XPrintLinePrinter::setScalingMetric100() {
    print_.SetScaling(pscMetric100);
}

void XPrintLinePrinter::setMargins(int left, int right, int top, int bottom) {
    print_.MarginLeft = left;
    print_.MarginRight = right;
    print_.MarginTop = top;
    print_.MarginBottom = bottom;
}

void XPrintLinePrinter::beginDoc() {
    print_.BeginDoc();
}

void XPrintLinePrinter::textOut(int x, int y, const QString& text) {
    print_.Canvas()->TextOut(x, y, text);
}

int XPrintLinePrinter::fontHeight() const {
    return print_.Canvas()->Font.Height;
}

// The height between the margins in the chosen unit, worked out at beginDoc and again at each
// newPage.
int XPrintLinePrinter::pageHeight() const {
    return print_.PageHeight;
}

void XPrintLinePrinter::newPage() {
    print_.NewPage();
}

void XPrintLinePrinter::endDoc() {
    print_.EndDoc();
}

void installXPrintLinePrinter() {
    setLinePrinterFactory([] { return std::make_unique<XPrintLinePrinter>(); });
}

} // namespace orv
