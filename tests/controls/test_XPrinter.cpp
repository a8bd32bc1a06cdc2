#include "controls/XPrinter.h"
#include "controls/XPrintLinePrinter.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orv;

namespace {

class XPrint : public ::testing::Test {
protected:
    void TearDown() override { TXPrint::SetPrinterEnumeration(nullptr); }
    void withoutPrinters() {
        TXPrint::SetPrinterEnumeration([] { return 0; });
    }
    QString pdf(const char* name) const { return dir.filePath(QLatin1String(name)); }

    static QString pdftotext(const QString& file, bool bbox = false) {
        QProcess p;
        QStringList args;
        if (bbox)
            args << QStringLiteral("-bbox");
        args << file << QStringLiteral("-");
        p.start(QStringLiteral("pdftotext"), args);
        EXPECT_TRUE(p.waitForFinished(30000));
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(XPrint, ScalingConvertsTheMarginsThroughDots) {
    withoutPrinters();
    TXPrint p;
    p.MarginLeft = p.MarginTop = p.MarginRight = p.MarginBottom = 300;
    p.SetScaling(pscMetric100);
    EXPECT_EQ(p.UnitsPerInch(), 2540);
    EXPECT_EQ(p.MarginLeft, 2540);
    EXPECT_EQ(p.MarginBottom, 2540);
    p.SetScaling(pscMil);
    EXPECT_EQ(p.MarginTop, 1000);
    p.SetScaling(pscMetric10);
    EXPECT_EQ(p.MarginRight, 254);
    p.SetScaling(pscDot);
    EXPECT_EQ(p.UnitsPerInch(), 1);
    EXPECT_EQ(p.MarginLeft, 300);
    EXPECT_EQ(p.DotValX(123), 123);
}

TEST_F(XPrint, DotAndScaleValuesUseIntegerDivision) {
    withoutPrinters();
    TXPrint p;
    p.SetScaling(pscMetric100);
    EXPECT_EQ(p.DotValX(2540), 300);
    EXPECT_EQ(p.DotValY(1000), 118); // 1000 * 300 / 2540 = 118.1
    EXPECT_EQ(p.ScaleValX(1), 8);    // 2540 / 300 = 8.47
    EXPECT_EQ(p.XBounds(10, 20, 30, 40), QRect(QPoint(10, 20), QPoint(39, 59)));
}

TEST_F(XPrint, MappingExtentsAreHalvedBelowTheSixteenBitLimit) {
    const auto metric = TXPrint::ComputeMapping(300, 300, 2540, 0, 0, 0, 0);
    EXPECT_EQ(metric.wx, 30480);
    EXPECT_EQ(metric.vx, 3600);
    EXPECT_EQ(metric.wy, 30480);
    EXPECT_EQ(metric.vy, 3600);
    const auto mil = TXPrint::ComputeMapping(600, 600, 1000, 1000, 500, 25, 30);
    EXPECT_EQ(mil.wx, 12000);
    EXPECT_EQ(mil.vx, 7200);
    EXPECT_EQ(mil.origin, QPoint(600 - 25, 300 - 30));
}

TEST_F(XPrint, WithoutPrinterOperationsDoNothingAndReadsGiveFixedValues) {
    withoutPrinters();
    TXPrint p;
    EXPECT_FALSE(p.GetPrinterAvailable());
    p.SetCopies(3);
    p.SetTitle(QStringLiteral("Befund"));
    p.SetOrientation(xpoLandscape);
    p.BeginDoc();
    p.NewPage();
    p.SetFontSize(12);
    EXPECT_FALSE(p.GetPrinting());
    EXPECT_FALSE(p.GetAborted());
    EXPECT_EQ(p.GetPageNumber(), 1);
    EXPECT_EQ(p.GetCopies(), 1);
    EXPECT_EQ(p.GetTitle(), QString());
    EXPECT_EQ(p.GetOrientation(), xpoPortrait);
    EXPECT_EQ(p.GetCurrentPrinter(), 0);
    EXPECT_EQ(p.GetPrinterCapabilities(), 0);
    EXPECT_TRUE(p.GetPrinters().isEmpty());
    EXPECT_TRUE(p.GetFonts().isEmpty());
    EXPECT_EQ(p.GetHandle(), nullptr);
    EXPECT_EQ(p.CurrentFontSize(), 0);
    p.EndDoc();
    p.Abort();
    EXPECT_EQ(p.asVersionString(),
              QStringLiteral("XPrint                               2.00.000     09.04.2020"));
}

TEST_F(XPrint, DrawingWithoutPrinterFailsVisibly) {
    withoutPrinters();
    TXPrint p;
    ASSERT_NE(p.Canvas(), nullptr);
    EXPECT_FALSE(p.Canvas()->HasDevice());
    try {
        p.Canvas()->TextOut(0, 0, QStringLiteral("x"));
        FAIL() << "drawing without a device must throw";
    } catch (const PrintError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Leinwand/Bild erlaubt kein Zeichnen"));
    }
    EXPECT_THROW(p.Canvas()->LineTo(5, 5), PrintError);
    EXPECT_THROW(p.Canvas()->TextWidth(QStringLiteral("x")), PrintError);
    TFont f(QStringLiteral("Arial"), 10, clRed);
    p.SetFont(f); // the font works without a printer
    EXPECT_EQ(p.GetFont().Name, QStringLiteral("Arial"));
    EXPECT_EQ(p.GetFont().Color, clRed);
}

TEST_F(XPrint, FontSizeIsScaledToLogicalUnitsOnlyWhilePrintingScaled) {
    withoutPrinters();
    TXPrint p;
    p.SetPdfFileName(pdf("font.pdf"), 600);
    EXPECT_TRUE(p.GetPrinterAvailable());
    p.SetFontSize(12);
    EXPECT_EQ(p.GetFont().Size(), 12);
    p.SetScaling(pscMetric100);
    p.BeginDoc();
    EXPECT_EQ(p.ResolutionY(), 600);
    EXPECT_EQ(p.GetFont().PixelsPerInch, 600);
    p.SetFontSize(12);
    EXPECT_EQ(p.GetFont().Size(), 50); // 12 * 2540 / 600
    EXPECT_EQ(p.CurrentFontSize(), 12);

    p.SetScaling(pscDot); // refused while printing
    EXPECT_EQ(p.Scaling(), pscMetric100);
    p.EndDoc();
    EXPECT_FALSE(p.GetPrinting());
}

TEST_F(XPrint, PdfPageCarriesTheTextAtItsMetricPosition) {
    withoutPrinters();
    TXPrint p;
    const QString file = pdf("page.pdf");
    p.SetPdfFileName(file, 300);
    p.SetScaling(pscMetric100);
    p.MarginLeft = p.MarginTop = p.MarginRight = p.MarginBottom = 2000;
    p.SetTitle(QStringLiteral("Befund"));
    p.BeginDoc();
    EXPECT_TRUE(p.GetPrinting());
    EXPECT_EQ(p.GetPageNumber(), 1);
    EXPECT_NEAR(p.PhysicalWidth(), 2480, 1); // A4 at 300 dpi
    // Margins of 20 mm are 236 dots.
    EXPECT_EQ(p.PageWidth, (p.PhysicalWidth() - 236 - 236 - 1) * 2540 / 300);
    EXPECT_EQ(p.GetMapping().wx, 30480);
    p.SetFontSize(12);
    p.Canvas()->BrushClear = true;
    p.Canvas()->TextOut(2000, 1000, QStringLiteral("Ruhe-EKG Befund"));
    p.Canvas()->MoveTo(0, 0);
    p.Canvas()->LineTo(p.PageWidth, 0);
    p.EndDoc();

    const QString text = pdftotext(file);
    EXPECT_TRUE(text.contains(QStringLiteral("Ruhe-EKG Befund"))) << text.toStdString();
    EXPECT_EQ(text.count(QLatin1Char('\f')), 1);

    // Left edge: 20 mm margin + 20 mm = 40 mm = 113.4 pt from the paper edge.
    const QString boxes = pdftotext(file, true);
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>Ruhe-EKG"))
            .match(boxes);
    ASSERT_TRUE(m.hasMatch()) << boxes.toStdString();
    EXPECT_NEAR(m.captured(1).toDouble(), 40.0 / 25.4 * 72, 2.0);
    EXPECT_NEAR(m.captured(2).toDouble(), 30.0 / 25.4 * 72, 3.0); // top of the text line at 30 mm
}

TEST_F(XPrint, NewPageCountsPagesAndKeepsTheFontSize) {
    withoutPrinters();
    TXPrint p;
    const QString file = pdf("pages.pdf");
    p.SetPdfFileName(file);
    p.SetScaling(pscMil);
    p.BeginDoc();
    p.SetFontSize(10);
    p.Canvas()->TextOut(0, 0, QStringLiteral("Seite eins"));
    p.NewPage();
    EXPECT_EQ(p.GetPageNumber(), 2);
    EXPECT_EQ(p.CurrentFontSize(), 10);
    p.Canvas()->TextOut(0, 0, QStringLiteral("Seite zwei"));
    p.EndDoc();
    const QString text = pdftotext(file);
    EXPECT_EQ(text.count(QLatin1Char('\f')), 2);
    EXPECT_LT(text.indexOf(QStringLiteral("Seite eins")), text.indexOf(QStringLiteral("Seite zwei")));
}

TEST_F(XPrint, PrintThatCannotStartThrowsAndLeavesTheWrapperIdle) {
    withoutPrinters();
    TXPrint p;
    p.SetPdfFileName(dir.filePath(QStringLiteral("missing/folder/x.pdf")));
    EXPECT_THROW(p.BeginDoc(), PrintError);
    EXPECT_FALSE(p.GetPrinting());
    EXPECT_THROW(p.Canvas()->TextOut(0, 0, QStringLiteral("x")), PrintError);
    p.SetPdfFileName(pdf("after.pdf"));
    p.BeginDoc();
    EXPECT_TRUE(p.GetPrinting());
    p.EndDoc();
}

TEST_F(XPrint, EndDocRestoresTheCanvasFontOfBeginDoc) {
    withoutPrinters();
    TXPrint p;
    p.SetPdfFileName(pdf("restore.pdf"));
    TFont f(QStringLiteral("DejaVu Sans"), 9, clBlue);
    p.SetFont(f);
    p.BeginDoc();
    p.SetFontSize(20);
    TFont big(QStringLiteral("DejaVu Serif"), 14, clBlack, true);
    p.SelectFont(big);
    EXPECT_EQ(p.GetFont().Name, QStringLiteral("DejaVu Serif"));
    p.Abort();
    EXPECT_TRUE(p.GetAborted());
    EXPECT_EQ(p.GetFont().Name, QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(p.GetFont().Color, clBlue);
}

TEST_F(XPrint, LineListingBreaksPagesByThePageHeight) {
    withoutPrinters();
    const QString file = pdf("listing.pdf");
    setLinePrinterFactory([file] { return std::make_unique<XPrintLinePrinter>(file); });
    // The record listing's sequence: Courier New 12, 0.01 mm, 20 mm margins.
    std::unique_ptr<LinePrinter> printer = createLinePrinter();
    printer->setFont(QStringLiteral("Courier New"), 12);
    printer->setScalingMetric100();
    printer->setMargins(2000, 2000, 2000, 2000);
    printer->beginDoc();
    // 12 pt at 300 dpi: size 12 * 2540 / 300 = 101, height -MulDiv(101, 300, 72) = -421 (4.21 mm).
    EXPECT_EQ(printer->fontHeight(), -421);
    const int perPage = (printer->pageHeight() + 420) / 421;
    EXPECT_EQ(perPage, 62); // 297 mm less 40 mm margins
    int y = 0;
    for (int i = 1; i <= 80; ++i) {
        printer->textOut(0, y, QStringLiteral("Zeile %1").arg(i));
        y += std::abs(printer->fontHeight());
        if (y >= printer->pageHeight()) {
            y = 0;
            printer->newPage();
        }
    }
    printer->endDoc();
    setLinePrinterFactory(nullptr);

    const QString text = pdftotext(file);
    EXPECT_EQ(text.count(QLatin1Char('\f')), 2);
    const int pageBreak = text.indexOf(QLatin1Char('\f'));
    EXPECT_LT(text.indexOf(QStringLiteral("Zeile 62\n")), pageBreak);
    EXPECT_GT(text.indexOf(QStringLiteral("Zeile 63\n")), pageBreak);
    EXPECT_TRUE(text.contains(QStringLiteral("Zeile 80")));
}

TEST_F(XPrint, LineListingWithoutPrinterFailsInsteadOfPrintingNothing) {
    withoutPrinters();
    XPrintLinePrinter printer;
    printer.setScalingMetric100();
    printer.beginDoc();
    EXPECT_THROW(printer.textOut(0, 0, QStringLiteral("x")), PrintError);
}
