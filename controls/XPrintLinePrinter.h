#pragma once

#include "controls/XPrinter.h"
#include "platform/LinePrinter.h"

namespace orv {

// Text listings (a record's column listing) printed through a printer wrapper of their own.
class XPrintLinePrinter : public LinePrinter {
public:
    // An empty pdfFileName prints on the installed printer.
    explicit XPrintLinePrinter(const QString& pdfFileName = QString());

    void setFont(const QString& name, int pointSize) override;
    void setScalingMetric100() override;
    void setMargins(int left, int right, int top, int bottom) override;
    void beginDoc() override;
    void textOut(int x, int y, const QString& text) override;
    int fontHeight() const override;
    int pageHeight() const override;
    void newPage() override;
    void endDoc() override;

    TXPrint& wrapper() { return print_; }

private:
    TXPrint print_;
};

// Makes every listing print through a new XPrintLinePrinter; the program calls it at start.
void installXPrintLinePrinter();

} // namespace orv
