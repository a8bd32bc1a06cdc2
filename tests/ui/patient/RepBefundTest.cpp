// The printed findings page: labels and texts in the PDF, texts that outgrow their areas continuing on
// further pages, the layout of texts that fit, and the preview.
#include <gtest/gtest.h>

#include "controls/XPrinter.h"
#include "db/RepBefundForm.h"
#include "platform/RichText.h"
#include "ui/patient/edfmRepBefund.h"
#include "ui/patient/ExtDBWindows.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace orv;

namespace repbefundtest {
namespace {

// Fills the findings form with labels and rich texts, prints it to a PDF in a temporary folder and
// reads the file back with the external program pdftotext, which has to be on the path. Depending
// on the options, that gives the text of the pages or the box of each word, so content, page
// breaks and positions are checked on the printed result. The usual order is fill, then print,
// which sets the file name and returns the path, then pdftotext or page. The preview tests take a
// window from a filled form and work its buttons.
QString pdftotext(const QString& file, QStringList options = {}) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), options << QStringLiteral("-layout") << file << QStringLiteral("-"));
    EXPECT_TRUE(p.waitForFinished(30000));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Limits pdftotext to a single page by passing n as both first and last page, counted from 1.
QString page(const QString& file, int n) {
    return pdftotext(file,
                     {QStringLiteral("-f"), QString::number(n), QStringLiteral("-l"), QString::number(n)});
}

// Label names with the captions that fill sets. The first test also uses the list as its expected
// texts, so a new entry is checked there without further code.
const std::pair<const char*, const char*> kHeader[] = {
    {"qrlbKlinikName", "Kardiologische Praxis Nord"},
    {"qrlbKlinikStrasse", "Lindenstra\u00dfe 12"},
    {"qrlbKlinikOrt", "24103 Kiel"},
    {"qrlbKlinikTelefon", "Tel. 0431 123456"},
    {"qrlbPatientenname", "M\u00fcller, J\u00fcrgen"},
    {"qrlbPatientenGeburtsdatum", "geb. am: 03.04.1951"},
    {"qrlbGroesse", "178 cm, 84 kg"},
    {"qrlbUDatum", "U-Datum: 12.12.2026 09:15:00"},
    {"qrlbPatientenID", "ID: 4711"},
    {"qrlbUArt", "Belastungs-EKG"},
    {"qrlbVersion", "Zelkova 2.01.005"},
};

// Turns each line into a paragraph of its own with a single run, so a text of 60 lines becomes 60
// paragraphs. bold applies to the whole text.
QByteArray rtf(const QString& text, bool bold = false) {
    RichCharFormat format;
    format.bold = bold;
    RichTextDocument d;
    for (const QString& line : text.split(QLatin1Char('\n')))
        d.paragraphs.append(RichParagraph{{}, {RichRun{line, format}}});
    return writeRichText(d);
}

class RepBefund : public ::testing::Test {
protected:
    // Sets the header captions and the four texts; just the findings vary from test to test. An
    // ASSERT that fails here leaves fill and not the calling test.
    void fill(TfmRepBefund& form, const QByteArray& befund) {
        for (const auto& [name, caption] : kHeader)
            ASSERT_TRUE(form.SetLabelCaption(QString::fromUtf8(name), QString::fromUtf8(caption)));
        ASSERT_TRUE(
            form.LoadRichText(QStringLiteral("qrrtKommentar"), rtf(QStringLiteral("Gute Mitarbeit"))));
        ASSERT_TRUE(form.LoadRichText(QStringLiteral("qrrtBefund"), befund));
        // Plain bytes with a line break, not RTF like its neighbours, so LoadRichText has to
        // accept both forms.
        ASSERT_TRUE(form.LoadRichText(QStringLiteral("qrrtMedikation"),
                                      QByteArray("Metoprolol 47,5 mg 1-0-0\r\nASS 100")));
        ASSERT_TRUE(
            form.LoadRichText(QStringLiteral("qrrtDiagnose"), rtf(QStringLiteral("KHK, Z. n. PTCA"), true)));
    }
    QString print(TfmRepBefund& form, const char* name) {
        const QString file = dir.filePath(QLatin1String(name));
        form.SetPdfFileName(file);
        form.Print();
        // For looking at the pages: ORV_SCREENSHOT_DIR=<folder> keeps a copy.
        const QString shots = qEnvironmentVariable("ORV_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            // QFile::copy does not overwrite, so a picture left by an earlier run has to go first.
            QFile::remove(QDir(shots).filePath(QLatin1String(name)));
            QFile::copy(file, QDir(shots).filePath(QLatin1String(name)));
        }
        return file;
    }
    // A new folder for each test, removed together with the fixture, so tests may use the same
    // file names.
    QTemporaryDir dir;
};

} // namespace

TEST_F(RepBefund, PdfHoldsEveryLabelAndAllFourTexts) {
    TfmRepBefund form;
    fill(form, rtf(QStringLiteral("Sinusrhythmus, keine ST-Ver\u00e4nderungen bis 125 W")));
    EXPECT_EQ(form.PageCount(), 1);
    const QString text = pdftotext(print(form, "befund.pdf"));
    for (const auto& [name, caption] : kHeader)
        EXPECT_TRUE(text.contains(QString::fromUtf8(caption))) << name << "\n" << text.toStdString();
    for (const char* expected : {"Kommentar", "Befund", "Medikation", "Diagnose", "Gute Mitarbeit",
                                 "Sinusrhythmus, keine ST-Ver\u00e4nderungen bis 125 W",
                                 "Metoprolol 47,5 mg 1-0-0", "ASS 100", "KHK, Z. n. PTCA"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    // pdftotext ends each page with a form feed. This counts the pages in the file, whereas
    // PageCount above is the form's own figure before printing.
    EXPECT_EQ(text.count(QLatin1Char('\f')), 1); // one page
}

TEST_F(RepBefund, SixtyLineFindingsContinueOnASecondPageWithHeaderAndFooter) {
    TfmRepBefund form;
    QStringList lines;
    // The numbers run from 01 to 60 and make each line unique, so a count finds that line and no
    // other.
    for (int i = 1; i <= 60; ++i)
        lines << QStringLiteral("Befundzeile %1 von 60").arg(i, 2, 10, QLatin1Char('0'));
    fill(form, rtf(lines.join(QLatin1Char('\n'))));
    ASSERT_EQ(form.PageCount(), 2);
    const QString file = print(form, "lang.pdf");
    const QString first = page(file, 1);
    const QString second = page(file, 2);
    // A sum of 1 over both pages means that no line is lost at the page break and none is printed
    // twice.
    for (const QString& line : lines)
        EXPECT_EQ(first.count(line) + second.count(line), 1) << line.toStdString();
    EXPECT_TRUE(first.contains(lines.first()));
    EXPECT_TRUE(second.contains(lines.last()));
    // Page header and footer on both pages; the texts below the long one moved to the second.
    for (const QString& p : {first, second}) {
        EXPECT_TRUE(p.contains(QStringLiteral("Kardiologische Praxis Nord")));
        EXPECT_TRUE(p.contains(QStringLiteral("M\u00fcller, J\u00fcrgen")));
        EXPECT_TRUE(p.contains(QStringLiteral("Zelkova 2.01.005")));
    }
    EXPECT_TRUE(second.contains(QStringLiteral("KHK, Z. n. PTCA")));
    EXPECT_TRUE(second.contains(QStringLiteral("Metoprolol")));
}

TEST_F(RepBefund, TextsThatFitKeepTheirPlaces) {
    TfmRepBefund form;
    fill(form, rtf(QStringLiteral("Kurzbefund")));
    const QString boxes = pdftotext(print(form, "lage.pdf"), {QStringLiteral("-bbox")});
    // Finds the first word that equals the given one and returns its left, top and right edge in
    // points. The > and < around it demand the whole word, so "Befund" does not match inside
    // "Kurzbefund". Without a match the captures are empty and the edges come out as 0.
    auto box = [&](const QString& word) {
        const QRegularExpression re(QStringLiteral("xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                                                   "yMax=\"[\\d.]+\">%1<")
                                        .arg(QRegularExpression::escape(word)));
        const auto m = re.match(boxes);
        EXPECT_TRUE(m.hasMatch()) << word.toStdString();
        return std::array<double, 3>{m.captured(1).toDouble(), m.captured(2).toDouble(),
                                     m.captured(3).toDouble()};
    };
    // Designer pixels (96 per inch) to PDF points (72 per inch), from the paper's corner.
    const double left = 15 / 25.4 * 72;
    const double top = 15 / 25.4 * 72;
    const double detail = top + 62 * 0.75;
    struct Expected {
        const char* word;
        double x;
        double y;
    };
    // A negative x means that the horizontal position is not checked: "Kiel" follows the postcode,
    // so its left edge depends on the width of the text before it.
    const Expected expected[] = {
        {"Kardiologische", left + 10 * 0.75, top + 7 * 0.75},
        {"Tel.", left + 206 * 0.75, top + 7 * 0.75},
        {"Kiel", -1, top + 41 * 0.75},
        {"M\u00fcller,", left + 475 * 0.75, top + 7 * 0.75},
        {"ID:", left + 691 * 0.75, top + 24 * 0.75},
        {"Kommentar", left + 10 * 0.75, detail + 8 * 0.75},
        {"Gute", left + 10 * 0.75, detail + 25 * 0.75},
        {"Befund", left + 10 * 0.75, detail + 136 * 0.75},
        {"Kurzbefund", left + 10 * 0.75, detail + 153 * 0.75},
        {"Medikation", left + 10 * 0.75, detail + 256 * 0.75},
        {"Metoprolol", left + 10 * 0.75, detail + 273 * 0.75},
        {"Diagnose", left + 10 * 0.75, detail + 384 * 0.75},
        {"KHK,", left + 10 * 0.75, detail + 401 * 0.75},
    };
    for (const Expected& e : expected) {
        const auto b = box(QString::fromUtf8(e.word));
        if (e.x >= 0) {
            EXPECT_NEAR(b[0], e.x, 2.0) << e.word;
        }
        // The tolerance is wider than for x, as a word's box need not begin exactly at the top of
        // its label.
        EXPECT_NEAR(b[1], e.y, 4.0) << e.word;
    }
    // The version ends at the right edge of the band.
    EXPECT_NEAR(box(QStringLiteral("2.01.005"))[2], (297 - 30) / 25.4 * 72, 2.0);
}

TEST_F(RepBefund, LabelsAreReachedByNameAndTheFourthTitleIsSettable) {
    TfmRepBefund form;
    EXPECT_EQ(form.LabelCaption(QStringLiteral("QRLabel4")), QStringLiteral("Diagnose"));
    EXPECT_TRUE(form.SetLabelCaption(QStringLiteral("QRLabel4"), QStringLiteral("Indikation")));
    // Unknown names are reported by false, for labels and texts alike, and do not throw.
    EXPECT_FALSE(form.SetLabelCaption(QStringLiteral("qrlbGibtEsNicht"), QStringLiteral("x")));
    EXPECT_FALSE(form.LoadRichText(QStringLiteral("qrrtGibtEsNicht"), QByteArray("x")));
    // fill does not touch QRLabel4, so the new title survives it. The empty findings must be
    // accepted too.
    fill(form, QByteArray());
    const QString text = pdftotext(print(form, "indikation.pdf"));
    EXPECT_TRUE(text.contains(QStringLiteral("Indikation")));
    EXPECT_FALSE(text.contains(QStringLiteral("Diagnose")));
}

TEST_F(RepBefund, PrintingWithoutAPrinterFails) {
    // Pretends that no printer is installed. No PDF name is set yet, so Print needs one and has to
    // throw. The function is static and shared with other tests, which is why it is reset with
    // null right after the check.
    TXPrint::SetPrinterEnumeration([] { return 0; });
    TfmRepBefund form;
    fill(form, QByteArray("kurz"));
    EXPECT_THROW(form.Print(), Error);
    TXPrint::SetPrinterEnumeration(nullptr);

    // The folder "fehlt" does not exist in the temporary folder, so the PDF cannot be created
    // there.
    form.SetPdfFileName(dir.filePath(QStringLiteral("fehlt/befund.pdf")));
    EXPECT_THROW(form.Print(), Error);
    // The failed print leaves the printer usable.
    const QString text = pdftotext(print(form, "danach.pdf"));
    EXPECT_TRUE(text.contains(QStringLiteral("kurz")));
}

TEST_F(RepBefund, PreviewShowsThePagesAndIsTheInstalledForm) {
    // After this call createRepBefundForm has to deliver the real form, which the cast checks.
    installExtDBWindows();
    std::unique_ptr<RepBefundForm> created = createRepBefundForm(nullptr);
    ASSERT_NE(dynamic_cast<TfmRepBefund*>(created.get()), nullptr);

    TfmRepBefund form;
    QStringList lines;
    for (int i = 1; i <= 60; ++i)
        lines << QStringLiteral("Befundzeile %1").arg(i);
    fill(form, rtf(lines.join(QLatin1Char('\n'))));
    // Made after fill, as it shows the pages of the filled form. form is declared earlier and
    // therefore outlives the preview.
    auto preview = form.CreatePreviewWindow();
    preview->show();
    auto* lbSeite = preview->findChild<QLabel*>(QStringLiteral("lbSeite"));
    auto* btnWeiter = preview->findChild<QPushButton*>(QStringLiteral("btnWeiter"));
    ASSERT_TRUE(lbSeite && btnWeiter);
    EXPECT_EQ(lbSeite->text(), QStringLiteral("Seite 1 von 2"));
    // Grabbed on both pages and compared below, so the button has to change the picture and not
    // just the page label.
    const QImage first = preview->grab().toImage();
    btnWeiter->click();
    EXPECT_EQ(lbSeite->text(), QStringLiteral("Seite 2 von 2"));
    // Page 2 of 2 is the last, so there is nowhere left to go.
    EXPECT_FALSE(btnWeiter->isEnabled());
    const QImage second = preview->grab().toImage();
    EXPECT_NE(first, second);
    // For looking at the page: ORV_SCREENSHOT_DIR=<folder>.
    const QString shots = qEnvironmentVariable("ORV_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        first.save(QDir(shots).filePath(QStringLiteral("repbefund-preview-1.png")));
        second.save(QDir(shots).filePath(QStringLiteral("repbefund-preview-2.png")));
    }
}

// The header's texts at their longest, for the date line of every kind of examination: on the printed
// page no two words overprint, and every text stays in the header above the detail band.
TEST_F(RepBefund, HeaderTextsNeverOverprint) {
    const std::pair<const char*, const char*> longest[] = {
        {"qrlbKlinikName", "Gemeinschaftspraxis f\u00fcr Kardiologie und Angiologie am Stadtpark"},
        {"qrlbKlinikStrasse", "Hauptstra\u00dfe 123a, Hinterhaus, 3. Obergeschoss"},
        {"qrlbKlinikOrt", "60594 Frankfurt am Main-Sachsenhausen"},
        {"qrlbKlinikTelefon", "Tel. 069 12345678-90, Fax 069 12345678-99"},
        {"qrlbPatientenname", "Mustermann-Sch\u00f6nberger-L\u00fcdenscheid, Maximiliane-Friederike"},
        {"qrlbPatientenGeburtsdatum", "geb. am: 31.12.1999"},
        {"qrlbGroesse", "199 cm, 149 kg"},
        {"qrlbPatientenID", "ID: 1234567890123456789012345"},
        {"qrlbUArt", "Reha-Training-Auswertung (Langzeit-Blutdruckmessung)"},
        {"qrlbVersion", "Zelkova 2.01.005"},
    };
    const char* datumsZeilen[] = {
        "U-Datum: 31/12/2026 23:59 - 01/01/2027 23:59",            // ambulatory blood pressure
        "U-Datum: 31.12.2026 - 31.12.2026 23:59:59",               // training evaluation
        "U-Datum: 31.12.2026 23:59:59 - 01.01.2027 23:59:59",      // long-term ECG recording period
        "U-Datum: 31.12.2026 23:59:59",                            // resting, stress, training
        "U-Datum: Donnerstag, 31. Dezember 2026 23:59:59 Uhr MEZ", // a long date format
    };
    int n = 0;
    for (const char* datum : datumsZeilen) {
        TfmRepBefund form;
        // Sets the ordinary captions and texts first; the loop below then replaces the captions
        // with their longest forms. The form is new for each date line.
        fill(form, rtf(QStringLiteral("Befund")));
        for (const auto& [name, caption] : longest)
            ASSERT_TRUE(form.SetLabelCaption(QString::fromUtf8(name), QString::fromUtf8(caption)));
        ASSERT_TRUE(form.SetLabelCaption(QStringLiteral("qrlbUDatum"), QString::fromUtf8(datum)));

        // The overlap is checked twice: here on the boxes the form reports, and further down on
        // the words in the PDF, where the real fonts count.
        const auto boxes = form.HeaderBoxes();
        EXPECT_EQ(boxes.size(), 10u);
        for (const auto& b : boxes) {
            EXPECT_LE(b.box.bottom(), form.HeaderHeight()) << b.name.toStdString();
            // The addresses are compared to leave out the box itself, which would intersect with
            // itself.
            for (const auto& other : boxes)
                if (&b != &other) {
                    EXPECT_FALSE(b.box.intersects(other.box))
                        << b.name.toStdString() << " and " << other.name.toStdString() << " with " << datum;
                }
        }

        // The words as the printed page has them.
        const QString file = print(form, QStringLiteral("kopf-%1.pdf").arg(++n).toLatin1().constData());
        const QString html = pdftotext(file, {QStringLiteral("-bbox")});
        static const QRegularExpression word(QStringLiteral(
            "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)<"));
        std::vector<std::pair<QRectF, QString>> words;
        for (auto it = word.globalMatch(html); it.hasNext();) {
            const auto m = it.next();
            const QRectF r(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                           QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()));
            // Each box is shrunk by 0.3 points on all sides, so words that merely touch do not
            // count as overprinted.
            words.emplace_back(r.adjusted(0.3, 0.3, -0.3, -0.3), m.captured(5));
        }
        // Without this check a page with few or no recognised words would pass the comparison
        // below for want of pairs.
        ASSERT_GT(words.size(), 40u) << html.toStdString();
        for (size_t i = 0; i < words.size(); ++i)
            for (size_t j = i + 1; j < words.size(); ++j)
                EXPECT_FALSE(words[i].first.intersects(words[j].first))
                    << words[i].second.toStdString() << " / " << words[j].second.toStdString() << " with "
                    << datum;
    }
}

// The preview prints through the report's own print path, and closes.
TEST_F(RepBefund, PreviewPrintsAndCloses) {
    TfmRepBefund form;
    fill(form, rtf(QStringLiteral("Vorschaubefund")));
    const QString file = dir.filePath(QStringLiteral("aus-vorschau.pdf"));
    // Set on the form before the preview is made. The preview's print button has to write to this
    // very file, which shows that it goes through the form.
    form.SetPdfFileName(file);
    auto preview = form.CreatePreviewWindow();
    preview->show();
    auto* drucken = preview->findChild<QPushButton*>(QStringLiteral("btnDrucken"));
    auto* schliessen = preview->findChild<QPushButton*>(QStringLiteral("btnSchliessen"));
    ASSERT_TRUE(drucken && schliessen);
    EXPECT_EQ(drucken->text(), QStringLiteral("&Drucken"));
    // The click returns after printing, so the file can be read at once. Printing leaves the
    // preview open until it is closed with its own button.
    drucken->click();
    EXPECT_TRUE(pdftotext(file).contains(QStringLiteral("Vorschaubefund")));
    EXPECT_TRUE(preview->isVisible());
    schliessen->click();
    EXPECT_FALSE(preview->isVisible());
}
} // namespace repbefundtest
