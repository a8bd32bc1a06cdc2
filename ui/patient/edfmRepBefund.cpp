#include "ui/patient/edfmRepBefund.h"

#include "controls/QtRichText.h"
#include "controls/ShellLook.h"
#include "controls/XPrinter.h"
#include "platform/Error.h"
#include "platform/MessageService.h"
#include "platform/RichText.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orv {

namespace {

constexpr double kDpi = 96.0;
constexpr double mm(double millimetres) {
    return millimetres * kDpi / 25.4;
}

// A4 landscape and the report's margins.
constexpr double kPaperWidth = mm(297);
constexpr double kPaperHeight = mm(210);
constexpr double kMarginLeft = mm(15);
constexpr double kMarginRight = mm(30);
constexpr double kMarginTop = mm(15);
constexpr double kMarginBottom = mm(10);
constexpr double kBandWidth = kPaperWidth - kMarginLeft - kMarginRight;
constexpr double kPrintableHeight = kPaperHeight - kMarginTop - kMarginBottom;

constexpr double kHeaderHeight = 62;
constexpr double kFooterHeight = 18;
constexpr double kDetailHeight = 600;
// What the detail band may take of one page.
constexpr double kDetailCapacity = kPrintableHeight - kHeaderHeight - kFooterHeight;
constexpr int kAreaLeft = 10;
// Space above the first line of a continued detail band, as above the first title.
constexpr double kContinuationSpace = 8;
constexpr int kAreaWidth = 930;

QFont labelFont(bool bold) {
    QFont font(shellFontFamily(QStringLiteral("MS Sans Serif")));
    font.setPixelSize(11);
    font.setBold(bold);
    return font;
}

QFont footerFont() {
    QFont font(shellFontFamily(QStringLiteral("Arial")));
    font.setPixelSize(8);
    return font;
}

// Texts are laid out for a 96 dpi device whatever they are drawn on; the painter's scale does the rest.
QPaintDevice* layoutDevice() {
    static QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32);
        image.setDotsPerMeterX(qRound(kDpi / 0.0254));
        image.setDotsPerMeterY(qRound(kDpi / 0.0254));
        return image;
    }();
    return &device;
}

// The header's four columns (clinic, telephone, patient, examination) begin at these lefts; a column's
// text keeps this distance from the next column.
constexpr double kHeaderColumns[] = {10, 206, 475, 691};
constexpr double kColumnGap = 8;
// Space between the header's last line and the detail band.
constexpr double kHeaderBottomSpace = 4;

double columnRight(double left) {
    for (double c : kHeaderColumns)
        if (c > left)
            return c - kColumnGap;
    return kBandWidth - 4;
}

// A header text in lines that fit the width: broken between words, and inside a word wider than the
// column.
std::unique_ptr<QTextLayout> headerLines(const QString& text, const QFont& font, double width, double* height,
                                         double* naturalWidth) {
    auto tl = std::make_unique<QTextLayout>(text, font, layoutDevice());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    tl->setTextOption(option);
    tl->beginLayout();
    double y = 0;
    double widest = 0;
    for (QTextLine line = tl->createLine(); line.isValid(); line = tl->createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    tl->endLayout();
    *height = y;
    *naturalWidth = widest;
    return tl;
}

} // namespace

// The band a label stands in. Not file-local: a member of the report's own label type has it.
enum class RepBefundBand { Header, Detail, Footer };

struct TfmRepBefund::Label {
    QString name;
    RepBefundBand band;
    int left;
    int top;
    bool bold;
    QString caption;
};

struct TfmRepBefund::Area {
    QString name;
    int labelTop; // of its title
    int top;
    int height;
    RichTextDocument text;
};

// Where everything of the detail band lies once the texts are laid out, and where pages break.
struct TfmRepBefund::Layout {
    struct PlacedArea {
        std::unique_ptr<QTextDocument> document;
        double labelTop = 0;
        double top = 0;
        double height = 0;
    };
    std::vector<PlacedArea> areas;
    double bandHeight = kDetailHeight;
    // The page header's height (it grows when its texts need more lines) and what is left of a page
    // for the detail band.
    double headerHeight = kHeaderHeight;
    double capacity = kDetailCapacity;
    // Band offsets at which the pages break: a page holds what lies wholly between its break and the
    // next; the first is 0.
    std::vector<double> pageStarts;

    // The part of the band a page shows: a continued page begins a little above its first line.
    double shownFrom(size_t page) const { return page == 0 ? 0 : pageStarts[page] - kContinuationSpace; }
    double pageEnd(size_t page) const {
        return page + 1 < pageStarts.size() ? pageStarts[page + 1]
                                            : std::min(bandHeight, shownFrom(page) + capacity);
    }
};

TfmRepBefund::TfmRepBefund(QObject* owner) : QObject(owner), qrBefund_(new TXPrint(this)) {
    setObjectName(QStringLiteral("fmRepBefund"));
    qrBefund_->setObjectName(QStringLiteral("qrBefund"));
    labels_ = {
        {QStringLiteral("qrlbKlinikName"), RepBefundBand::Header, 10, 7, false, {}},
        {QStringLiteral("qrlbKlinikStrasse"), RepBefundBand::Header, 10, 24, false, {}},
        {QStringLiteral("qrlbKlinikOrt"), RepBefundBand::Header, 10, 41, false, {}},
        {QStringLiteral("qrlbKlinikTelefon"), RepBefundBand::Header, 206, 7, false, {}},
        {QStringLiteral("qrlbPatientenname"), RepBefundBand::Header, 475, 7, true, {}},
        {QStringLiteral("qrlbPatientenGeburtsdatum"), RepBefundBand::Header, 475, 24, true, {}},
        {QStringLiteral("qrlbGroesse"), RepBefundBand::Header, 475, 41, true, {}},
        {QStringLiteral("qrlbUDatum"), RepBefundBand::Header, 691, 7, false, {}},
        {QStringLiteral("qrlbPatientenID"), RepBefundBand::Header, 691, 24, false, {}},
        {QStringLiteral("qrlbUArt"), RepBefundBand::Header, 691, 41, false, {}},
        {QStringLiteral("QRLabel1"), RepBefundBand::Detail, 10, 8, true, QStringLiteral("Kommentar")},
        {QStringLiteral("QRLabel2"), RepBefundBand::Detail, 10, 136, true, QStringLiteral("Befund")},
        {QStringLiteral("QRLabel3"), RepBefundBand::Detail, 10, 256, true, QStringLiteral("Medikation")},
        {QStringLiteral("QRLabel4"), RepBefundBand::Detail, 10, 384, true, QStringLiteral("Diagnose")},
        {QStringLiteral("qrlbVersion"), RepBefundBand::Footer, 0, 4, false, {}},
    };
    areas_ = {
        {QStringLiteral("qrrtKommentar"), 8, 25, 113, {}},
        {QStringLiteral("qrrtBefund"), 136, 153, 100, {}},
        {QStringLiteral("qrrtMedikation"), 256, 273, 113, {}},
        {QStringLiteral("qrrtDiagnose"), 384, 401, 113, {}},
    };
}

TfmRepBefund::~TfmRepBefund() = default;

int TfmRepBefund::labelIndex(const QString& name) const {
    for (size_t i = 0; i < labels_.size(); ++i)
        if (labels_[i].name == name)
            return int(i);
    return -1;
}

bool TfmRepBefund::SetLabelCaption(const QString& name, const QString& caption) {
    const int i = labelIndex(name);
    if (i < 0)
        return false;
    labels_[size_t(i)].caption = caption;
    layout_.reset();
    return true;
}

std::vector<TfmRepBefund::HeaderBox> TfmRepBefund::HeaderBoxes() const {
    // Each column stacks its texts: a text starts at its own line or below the text above it, whichever
    // is lower, so a text that needs two lines pushes the next one down instead of overprinting it.
    std::vector<HeaderBox> boxes;
    for (double column : kHeaderColumns) {
        double below = 0;
        for (const Label& label : labels_) {
            if (label.band != RepBefundBand::Header || label.left != column || label.caption.isEmpty())
                continue;
            const double top = std::max<double>(label.top, below);
            double height = 0;
            double width = 0;
            headerLines(label.caption, labelFont(label.bold), columnRight(label.left) - label.left, &height,
                        &width);
            boxes.push_back({label.name, QRectF(label.left, top, width, height)});
            below = top + height;
        }
    }
    return boxes;
}

double TfmRepBefund::HeaderHeight() const {
    double bottom = 0;
    for (const HeaderBox& b : HeaderBoxes())
        bottom = std::max(bottom, b.box.bottom());
    return std::max(kHeaderHeight, std::ceil(bottom + kHeaderBottomSpace));
}

QString TfmRepBefund::LabelCaption(const QString& name) const {
    const int i = labelIndex(name);
    return i < 0 ? QString() : labels_[size_t(i)].caption;
}

bool TfmRepBefund::LoadRichText(const QString& name, const QByteArray& stored) {
    for (Area& area : areas_)
        if (area.name == name) {
            area.text = readRichText(stored);
            layout_.reset();
            return true;
        }
    return false;
}

void TfmRepBefund::ClearRichTexts() {
    for (Area& area : areas_)
        area.text = {};
    layout_.reset();
}

void TfmRepBefund::SetPrinterIndex(int index) {
    if (index >= 0)
        qrBefund_->SetCurrentPrinter(index);
}

void TfmRepBefund::SetPdfFileName(const QString& path) {
    qrBefund_->SetPdfFileName(path);
}

const TfmRepBefund::Layout& TfmRepBefund::layout() {
    if (layout_)
        return *layout_;
    auto l = std::make_unique<Layout>();
    l->headerHeight = HeaderHeight();
    l->capacity = kPrintableHeight - l->headerHeight - kFooterHeight;
    // Lines that must not be cut by a page break, as (top, bottom) in band coordinates.
    std::vector<std::pair<double, double>> units;
    const double titleHeight = QFontMetricsF(labelFont(true), layoutDevice()).height();
    double growth = 0;
    for (const Area& area : areas_) {
        Layout::PlacedArea placed;
        placed.document = std::make_unique<QTextDocument>();
        QTextDocument& doc = *placed.document;
        doc.documentLayout()->setPaintDevice(layoutDevice());
        doc.setDocumentMargin(0);
        richTextToQTextDocument(area.text, doc);
        doc.setTextWidth(kAreaWidth);
        placed.labelTop = area.labelTop + growth;
        placed.top = area.top + growth;
        const double needed = area.text.isEmpty() ? 0 : doc.size().height();
        placed.height = std::max<double>(area.height, needed);
        units.emplace_back(placed.labelTop, placed.labelTop + titleHeight);
        if (!area.text.isEmpty())
            for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
                const QTextLayout* tl = block.layout();
                for (int i = 0; i < tl->lineCount(); ++i) {
                    const QTextLine line = tl->lineAt(i);
                    const double top = placed.top + tl->position().y() + line.y();
                    units.emplace_back(top, top + line.height());
                }
            }
        growth += placed.height - area.height;
        l->areas.push_back(std::move(placed));
    }
    l->bandHeight = kDetailHeight + growth;
    std::sort(units.begin(), units.end());
    l->pageStarts.push_back(0);
    for (const auto& [top, bottom] : units) {
        const size_t page = l->pageStarts.size() - 1;
        if (bottom - l->shownFrom(page) > l->capacity && top > l->pageStarts[page])
            l->pageStarts.push_back(top);
    }
    layout_ = std::move(l);
    return *layout_;
}

int TfmRepBefund::PageCount() {
    return int(layout().pageStarts.size());
}

QSizeF TfmRepBefund::PaperSize() {
    return {kPaperWidth, kPaperHeight};
}

void TfmRepBefund::PaintPage(QPainter& painter, int page) {
    const Layout& l = layout();
    if (page < 0 || size_t(page) >= l.pageStarts.size())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.translate(kMarginLeft, kMarginTop);
    QPen frame(Qt::black);
    frame.setWidthF(1.0);
    frame.setCosmetic(false);
    painter.setPen(frame);
    painter.setBrush(Qt::NoBrush);

    auto drawLabel = [&](const Label& label, double top, double width, Qt::Alignment align,
                         const QFont& font) {
        if (label.caption.isEmpty())
            return;
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(label.left, top, width, kPrintableHeight), align | Qt::TextWordWrap,
                         label.caption);
    };

    // Page header, framed at top, left and right.
    const double headerHeight = l.headerHeight;
    painter.drawLine(QPointF(0, 0), QPointF(kBandWidth, 0));
    painter.drawLine(QPointF(0, 0), QPointF(0, headerHeight));
    painter.drawLine(QPointF(kBandWidth, 0), QPointF(kBandWidth, headerHeight));
    painter.setPen(Qt::black);
    for (const HeaderBox& b : HeaderBoxes()) {
        const Label& label = labels_[size_t(labelIndex(b.name))];
        double height = 0;
        double width = 0;
        const auto lines = headerLines(label.caption, labelFont(label.bold),
                                       columnRight(label.left) - label.left, &height, &width);
        lines->draw(&painter, b.box.topLeft());
    }

    // The part of the detail band on this page, framed on all sides.
    const double shown = l.shownFrom(size_t(page));
    const double height = l.pageEnd(size_t(page)) - shown;
    painter.setPen(frame);
    painter.drawRect(QRectF(0, headerHeight, kBandWidth, height));
    painter.save();
    painter.setClipRect(QRectF(0, headerHeight, kBandWidth, height));
    painter.translate(0, headerHeight - shown);
    // Only what lies wholly on this page is drawn: a clip would hide the rest, but a PDF would still
    // carry its text.
    const double start = l.pageStarts[size_t(page)];
    const double end = l.pageEnd(size_t(page));
    auto onPage = [&](double top, double bottom) { return top >= start - 0.01 && bottom <= end + 0.01; };
    const double titleHeight = QFontMetricsF(labelFont(true), layoutDevice()).height();
    for (size_t i = 0; i < l.areas.size(); ++i) {
        const Layout::PlacedArea& area = l.areas[i];
        const Label& title = labels_[size_t(labelIndex(QStringLiteral("QRLabel%1").arg(i + 1)))];
        if (onPage(area.labelTop, area.labelTop + titleHeight))
            drawLabel(title, area.labelTop, kBandWidth - title.left, Qt::AlignLeft | Qt::AlignTop,
                      labelFont(true));
        painter.setPen(Qt::black);
        for (QTextBlock block = area.document->begin(); block.isValid(); block = block.next()) {
            const QTextLayout* tl = block.layout();
            const QPointF origin = QPointF(kAreaLeft, area.top) + tl->position();
            for (int n = 0; n < tl->lineCount(); ++n) {
                const QTextLine line = tl->lineAt(n);
                if (onPage(origin.y() + line.y(), origin.y() + line.y() + line.height()))
                    line.draw(&painter, origin);
            }
        }
    }
    painter.restore();

    // Page footer: the version, right-aligned.
    const Label& version = labels_[size_t(labelIndex(QStringLiteral("qrlbVersion")))];
    drawLabel(version, kPrintableHeight - kFooterHeight + version.top, kBandWidth,
              Qt::AlignRight | Qt::AlignTop, footerFont());
    painter.restore();
}

void TfmRepBefund::Print() {
    QPrinter* printer = qrBefund_->GetHandle();
    if (!printer) {
        qrBefund_->Canvas()->Painter(); // throws: there is no printer to print on
        return;
    }
    const QPageLayout previous = printer->pageLayout();
    printer->setPageSize(QPageSize(QPageSize::A4));
    qrBefund_->SetOrientation(xpoLandscape);
    qrBefund_->SetScaling(pscDot);
    const int pages = PageCount();
    try {
        qrBefund_->BeginDoc();
        for (int page = 0; page < pages; ++page) {
            if (page > 0)
                qrBefund_->NewPage();
            QPainter* painter = qrBefund_->Canvas()->Painter();
            painter->save();
            // From the printable area's corner to the paper's, then designer pixels to dots.
            painter->translate(-qrBefund_->GetMinMarginLeft(), -qrBefund_->GetMinMarginTop());
            painter->scale(qrBefund_->ResolutionX() / kDpi, qrBefund_->ResolutionY() / kDpi);
            PaintPage(*painter, page);
            painter->restore();
        }
        qrBefund_->EndDoc();
    } catch (...) {
        if (qrBefund_->GetPrinting())
            qrBefund_->Abort();
        printer->setPageLayout(previous);
        throw;
    }
    printer->setPageLayout(previous);
}

std::unique_ptr<QDialog> TfmRepBefund::CreatePreviewWindow(QWidget* parent) {
    return std::make_unique<TfmRepBefundPreview>(this, parent);
}

void TfmRepBefund::Preview() {
    CreatePreviewWindow()->exec();
}

namespace {

// One page on white paper, scaled to fit the widget.
class PageView : public QWidget {
public:
    PageView(TfmRepBefund* report, QWidget* parent) : QWidget(parent), report_(report) {
        setMinimumSize(300, 220);
    }
    void setPage(int page) {
        page_ = page;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(128, 128, 128));
        const QSizeF paper = TfmRepBefund::PaperSize();
        const double margin = 8;
        const double scale =
            std::min((width() - 2 * margin) / paper.width(), (height() - 2 * margin) / paper.height());
        if (scale <= 0)
            return;
        const QSizeF shown = paper * scale;
        painter.translate((width() - shown.width()) / 2, (height() - shown.height()) / 2);
        painter.fillRect(QRectF(QPointF(0, 0), shown), Qt::white);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.scale(scale, scale);
        report_->PaintPage(painter, page_);
    }

private:
    TfmRepBefund* report_;
    int page_ = 0;
};

} // namespace

TfmRepBefundPreview::TfmRepBefundPreview(TfmRepBefund* report, QWidget* parent)
    : QDialog(parent), report_(report) {
    setObjectName(QStringLiteral("fmRepBefundPreview"));
    setWindowTitle(QStringLiteral("Seitenansicht"));
    auto* view = new PageView(report, this);
    view->setObjectName(QStringLiteral("pbSeite"));
    pbSeite = view;
    lbSeite = new QLabel(this);
    lbSeite->setObjectName(QStringLiteral("lbSeite"));
    btnZurueck = new QPushButton(QStringLiteral("<"), this);
    btnZurueck->setObjectName(QStringLiteral("btnZurueck"));
    btnWeiter = new QPushButton(QStringLiteral(">"), this);
    btnWeiter->setObjectName(QStringLiteral("btnWeiter"));
    btnDrucken = new QPushButton(QStringLiteral("&Drucken"), this);
    btnDrucken->setObjectName(QStringLiteral("btnDrucken"));
    btnSchliessen = new QPushButton(QStringLiteral("&Schlie\u00dfen"), this);
    btnSchliessen->setObjectName(QStringLiteral("btnSchliessen"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnZurueck);
    buttons->addWidget(lbSeite);
    buttons->addWidget(btnWeiter);
    buttons->addStretch();
    buttons->addWidget(btnDrucken);
    buttons->addWidget(btnSchliessen);
    auto* box = new QVBoxLayout(this);
    box->addWidget(view, 1);
    box->addLayout(buttons);
    connect(btnZurueck, &QPushButton::clicked, this, [this] { ShowPage(page_ - 1); });
    connect(btnWeiter, &QPushButton::clicked, this, [this] { ShowPage(page_ + 1); });
    connect(btnSchliessen, &QPushButton::clicked, this, &QDialog::accept);
    // Printing from the preview takes the report's own print path, on the printer chosen for it; a
    // failure is shown and the preview stays open.
    connect(btnDrucken, &QPushButton::clicked, this, [this] {
        try {
            report_->Print();
        } catch (const std::exception& e) {
            showError(messageOf(e));
        }
    });
    resize(1000, 760);
    ShowPage(0);
}

void TfmRepBefundPreview::ShowPage(int page) {
    const int pages = report_->PageCount();
    page_ = std::clamp(page, 0, pages - 1);
    static_cast<PageView*>(pbSeite)->setPage(page_);
    lbSeite->setText(QStringLiteral("Seite %1 von %2").arg(page_ + 1).arg(pages));
    btnZurueck->setEnabled(page_ > 0);
    btnWeiter->setEnabled(page_ + 1 < pages);
    const bool paged = pages > 1;
    btnZurueck->setVisible(paged);
    btnWeiter->setVisible(paged);
}

void installRepBefundForm() {
    setRepBefundFormFactory([](QObject* owner) { return std::make_unique<TfmRepBefund>(owner); });
}

} // namespace orv
