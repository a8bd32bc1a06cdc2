#pragma once

#include "db/RepBefundForm.h"

#include <QDialog>
#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

class QLabel;
class QPainter;
class QPushButton;
class QTextDocument;

namespace orv {

class TXPrint;

// The findings report (report qrBefund): A4 landscape, margins 15 mm top, 10 mm bottom, 15 mm left and
// 30 mm right, a framed page header with the clinic, the patient and the examination, the framed
// detail band with the four findings texts under their bold titles, and the version in the page
// footer. Positions are designer pixels at 96 per inch. An area too small for its text grows, moving
// what lies below it, and the detail band continues on further pages, each with page header and
// footer; no line is ever cut.
class TfmRepBefund : public QObject, public RepBefundForm {
    Q_OBJECT
public:
    explicit TfmRepBefund(QObject* owner = nullptr);
    ~TfmRepBefund() override;

    // RepBefundForm
    bool SetLabelCaption(const QString& name, const QString& caption) override;
    QString LabelCaption(const QString& name) const override;
    bool LoadRichText(const QString& name, const QByteArray& stored) override;
    void ClearRichTexts() override;
    void SetPrinterIndex(int index) override;
    void SetPdfFileName(const QString& path) override;
    int PageCount() override;
    void Preview() override;
    void Print() override;

    // Where the page header's texts are drawn, in designer pixels from the header's top left corner; no
    // two overlap, whatever their lengths.
    struct HeaderBox {
        QString name;
        QRectF box;
    };
    std::vector<HeaderBox> HeaderBoxes() const;
    // The page header's height: its designed height, or more when its texts need more lines.
    double HeaderHeight() const;
    // The paper in designer pixels.
    static QSizeF PaperSize();
    // Draws a page (from 0) with the paper's top left corner at the painter's origin, in designer pixels.
    void PaintPage(QPainter& painter, int page);
    // The preview window, not yet shown.
    std::unique_ptr<QDialog> CreatePreviewWindow(QWidget* parent = nullptr);

    TXPrint* qrBefund() const { return qrBefund_; }

private:
    struct Label;
    struct Area;
    struct Layout;
    int labelIndex(const QString& name) const;
    const Layout& layout();

    TXPrint* qrBefund_;
    std::vector<Label> labels_;
    std::vector<Area> areas_;
    std::unique_ptr<Layout> layout_;
};

// The preview: one page zoomed to fit the window, with paging when the report has several.
class TfmRepBefundPreview : public QDialog {
    Q_OBJECT
public:
    TfmRepBefundPreview(TfmRepBefund* report, QWidget* parent = nullptr);

    void ShowPage(int page);
    int CurrentPage() const { return page_; }

    QWidget* pbSeite = nullptr;
    QLabel* lbSeite = nullptr;
    QPushButton* btnZurueck = nullptr;
    QPushButton* btnWeiter = nullptr;
    QPushButton* btnDrucken = nullptr;
    QPushButton* btnSchliessen = nullptr;

private:
    TfmRepBefund* report_;
    int page_ = 0;
};

// Installs TfmRepBefund as the database component's findings report form.
void installRepBefundForm();

} // namespace orv
