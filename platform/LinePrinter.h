#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace orv {

// The operations of the printer wrapper that text listings use (a record's column listing). The
// window layer provides it over its printer wrapper; logic only asks for one through the factory.
class LinePrinter {
public:
    virtual ~LinePrinter() = default;
    virtual void setFont(const QString& name, int pointSize) = 0;
    // Coordinates in 0.01 mm from here on.
    virtual void setScalingMetric100() = 0;
    virtual void setMargins(int left, int right, int top, int bottom) = 0;
    virtual void beginDoc() = 0;
    virtual void textOut(int x, int y, const QString& text) = 0;
    // Absolute height of the current font, in the current units.
    virtual int fontHeight() const = 0;
    virtual int pageHeight() const = 0;
    virtual void newPage() = 0;
    virtual void endDoc() = 0;
};

using LinePrinterFactory = std::function<std::unique_ptr<LinePrinter>()>;

// A new printer for one listing; throws orv::Error when no printing is set up.
std::unique_ptr<LinePrinter> createLinePrinter();
void setLinePrinterFactory(LinePrinterFactory factory);

} // namespace orv
