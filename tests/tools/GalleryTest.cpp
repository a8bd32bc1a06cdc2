// The window gallery run once on its scratch database: every window opens and renders, no text is cut
// off, every column title and tab caption reads at 4.5:1 or better, buttons in a row share a font size,
// rich texts show scroll bars only when needed; and the checks themselves on small windows built to pass
// or fail them. It runs under two font sets (tests/tools/CMakeLists.txt).
#include "Gallery.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTabWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <set>

using namespace orv::gallery;

namespace {

// Looks at the window checks from two sides. The GalleryRun tests share one Gallery: the suite's
// set-up runs it once, and each test then only reads its shots and findings, so the tests may run
// in any order. The GalleryChecks tests need no gallery: apart from the one on contrastRatio, they
// build small windows, show them, hand them to checkWindow or their measured extents to
// checkGrowth, and look at the kinds of finding that come back. An empty list in the first half
// means something because the second half shows that planted faults are found.
class GalleryRun : public ::testing::Test {
protected:
    // An exception from run() is kept as text instead of ending the set-up, so that SetUp can fail
    // every test of the suite with the reason.
    static void SetUpTestSuite() {
        // Created before the try block, so gallery_ still holds an object when run() throws.
        gallery_ = std::make_unique<Gallery>(QString());
        try {
            gallery_->run();
        } catch (const std::exception& e) {
            failure_ = e.what();
        }
    }
    // Destroys the gallery inside RUN_ALL_TESTS, while main's application object still exists;
    // left to static destruction it would outlive that object.
    static void TearDownTestSuite() { gallery_.reset(); }
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test judges a gallery
    // whose run broke off.
    void SetUp() override { ASSERT_TRUE(failure_.empty()) << failure_; }

    // One line per finding of this kind, "window: text". Tests compare the result with "", so a
    // failure prints every finding at once instead of a bare count.
    static std::string list(Kind kind) {
        std::string out;
        for (const Finding& f : gallery_->findings())
            if (f.kind == kind)
                out += (f.window + QStringLiteral(": ") + f.text).toStdString() + "\n";
        return out;
    }

    // Static because GoogleTest makes a new fixture object for each test; a plain member would be
    // lost between them.
    static std::unique_ptr<Gallery> gallery_;
    static std::string failure_;
};

std::unique_ptr<Gallery> GalleryRun::gallery_;
// Stays empty when run() ends without an exception, which is what SetUp takes as success.
std::string GalleryRun::failure_;

TEST_F(GalleryRun, EveryWindowOpensAndRenders) {
    EXPECT_TRUE(gallery_->missing().isEmpty()) << gallery_->missing().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(list(Kind::Picture), "");
    EXPECT_EQ(list(Kind::Failure), "");
    // The check goes one way: each expected name must be among the shots, while additional
    // pictures pass. EXPECT rather than ASSERT lets one run name every absent picture.
    std::set<QString> names;
    for (const Shot& s : gallery_->shots())
        names.insert(s.name);
    for (const char* expected : {"patientenverwaltung-leer",
                                 "patientenverwaltung",
                                 "patient",
                                 "patient-fehlermeldung",
                                 "anamnese",
                                 "untersuchungsauswahl",
                                 "befund",
                                 "textbausteine",
                                 "analyse-einstellungen",
                                 "zuweiser",
                                 "zusammenfuehrung-patient",
                                 "zusammenfuehrung-untersuchung",
                                 "belegung",
                                 "trainingsgruppe-auswahl",
                                 "trainingsgruppe",
                                 "lastprofile",
                                 "trainingsparameter",
                                 "trainingsbereiche",
                                 "herzfrequenzrechner",
                                 "chipkarte",
                                 "hauptfenster",
                                 "verbindungsassistent"})
        EXPECT_TRUE(names.count(QLatin1String(expected))) << expected;
}

// The windows and states beyond each window's first picture: pages, modes, the states a device or a
// failure brings about, and windows with the data they are made for.
TEST_F(GalleryRun, PagesModesAndStatesAreTaken) {
    std::set<QString> names;
    for (const Shot& s : gallery_->shots())
        names.insert(s.name);
    for (const char* expected :
         {"patient-fehler", "textbausteine-bearbeiten", "analyse-einstellungen-ereignisse",
          "analyse-einstellungen-autom-streifen", "zuweiser-liste-liste", "belegung-gruppen",
          "lastprofile-profil", "trainingsparameter-fahrrad-ergometrie", "trainingsparameter-freies-profil",
          "trainingsparameter-laufband-ergometrie", "trainingsauswahl", "auswertung-trainings",
          "chipkarte-karte", "chipkarte-geschrieben", "chipkarte-fehler", "versionsbericht",
          "datenbank-fehlermeldung", "verbindungsassistent-fehlgeschlagen"})
        EXPECT_TRUE(names.count(QLatin1String(expected))) << expected;
}

TEST_F(GalleryRun, NoTextIsCutOff) {
    EXPECT_EQ(list(Kind::Clipped), "");
}

// Kind::Contrast covers tab captions as well as column titles, so a failure here may name a tab.
TEST_F(GalleryRun, ColumnTitlesAreReadable) {
    EXPECT_EQ(list(Kind::Contrast), "");
}

TEST_F(GalleryRun, EveryWindowHasTheShellsLook) {
    EXPECT_EQ(list(Kind::Look), "");
}

TEST_F(GalleryRun, ButtonsOfARowShareAFontSizeAndScrollBarsShowOnlyWhenNeeded) {
    EXPECT_EQ(list(Kind::ButtonFonts), "");
    EXPECT_EQ(list(Kind::ScrollBar), "");
}

TEST_F(GalleryRun, TicksStandOutFromEmptyBoxes) {
    EXPECT_EQ(list(Kind::Tick), "");
}

TEST_F(GalleryRun, ContentFollowsAResizableWindow) {
    EXPECT_EQ(list(Kind::Growth), "");
}

// ---------------------------------------------------------------------------------------------------
// The checks on windows made to pass or fail them

TEST(GalleryChecks, FindTextsThatDoNotFitAndUnreadableTitles) {
    // Each case after the first changes one property of the window that passes, so at most one
    // kind is expected. Comparing whole sets also catches a check that fires on a window it should
    // leave alone.
    struct Case {
        const char* what;
        int labelWidth;
        const char* headerStyle;
        int buttonPixels; // font size of the second button
        bool dark;        // the shell's colours
        std::set<Kind> expected;
    };
    // Black on white has the highest possible ratio, 21:1, so the titles can only be reported in
    // the case that brings its own header style.
    const char* const readable = "color: black; background: white;";
    const Case cases[] = {
        {"everything fits", 400, readable, 12, true, {}},
        {"a narrow label", 30, readable, 12, true, {Kind::Clipped}},
        {"white titles on light grey",
         400,
         "color: white; background: rgb(200,200,200);",
         12,
         true,
         {Kind::Contrast}},
        {"two font sizes in a row", 400, readable, 14, true, {Kind::ButtonFonts}},
        {"a light window", 400, readable, 12, false, {Kind::Look}},
    };
    for (const Case& c : cases) {
        QWidget w;
        w.resize(500, 300);
        // The window colours are set explicitly, so the verdict on the look does not depend on the
        // palette of the platform the test runs on.
        QPalette pal = w.palette();
        pal.setColor(QPalette::Window, c.dark ? QColor(51, 51, 51) : QColor(239, 239, 239));
        pal.setColor(QPalette::WindowText, c.dark ? Qt::white : Qt::black);
        w.setPalette(pal);
        auto* label = new QLabel(QStringLiteral("Letzte Untersuchung"), &w);
        label->setGeometry(10, 10, c.labelWidth, 20);
        auto* table = new QTableView(&w);
        table->setGeometry(10, 40, 400, 150);
        // setModel takes no ownership. The model is declared after the window and so is destroyed
        // before it; the view lets go of a model that is destroyed.
        QStandardItemModel model(2, 2);
        model.setHorizontalHeaderLabels({QStringLiteral("Befund"), QStringLiteral("Kommentar")});
        table->setModel(&model);
        // White on rgb(200,200,200) comes to about 1.7:1, far below the 4.5:1 the titles need.
        table->horizontalHeader()->setStyleSheet(
            QStringLiteral("QHeaderView::section { %1 }").arg(QLatin1String(c.headerStyle)));
        auto* ok = new QPushButton(QStringLiteral("OK"), &w);
        ok->setGeometry(10, 250, 90, 25);
        // Both buttons take the same font and differ in pixel size alone. They share top edge and
        // height, 250 and 25, which makes them a row; 12 against 14 is then the planted fault.
        QFont f = ok->font();
        f.setPixelSize(12);
        ok->setFont(f);
        auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), &w);
        cancel->setGeometry(110, 250, 90, 25);
        f.setPixelSize(c.buttonPixels);
        cancel->setFont(f);
        // Shown before the picture is taken, so the children count as visible and the header has
        // its final layout.
        w.show();
        const QImage picture = w.grab().toImage();
        std::set<Kind> found;
        for (const Finding& x : checkWindow(&w, picture, QStringLiteral("probe")))
            found.insert(x.kind);
        EXPECT_EQ(found, c.expected) << c.what;
    }
}

// The test never ticks the box itself: the picture handed over shows it empty, and the last
// expectation requires it to be unticked after the check too.
TEST(GalleryChecks, FindTicksThatDoNotStandOutFromTheBox) {
    const struct {
        const char* what;
        const char* style;
        bool found;
    } cases[] = {
        {"the platform's tick", "", false},
        {"a white tick on the white box", "QCheckBox { color: white }", true},
    };
    for (const auto& c : cases) {
        QWidget w;
        w.resize(300, 80);
        QPalette pal = w.palette();
        pal.setColor(QPalette::Window, QColor(51, 51, 51));
        pal.setColor(QPalette::WindowText, Qt::white);
        w.setPalette(pal);
        auto* box = new QCheckBox(QStringLiteral("Puls Steady State"), &w);
        box->setStyleSheet(QLatin1String(c.style));
        box->setGeometry(10, 10, 250, 24);
        w.show();
        int ticks = 0;
        // Adds 1 for each tick finding, so the same box reported twice would fail as well.
        for (const Finding& f : checkWindow(&w, w.grab().toImage(), QStringLiteral("probe")))
            ticks += f.kind == Kind::Tick;
        EXPECT_EQ(ticks, c.found ? 1 : 0) << c.what;
        EXPECT_FALSE(box->isChecked()) << "the check leaves the box as it was";
    }
}

TEST(GalleryChecks, FindContentThatStaysWhenTheWindowGrows) {
    for (const bool laidOut : {false, true}) {
        QWidget w;
        w.resize(300, 200);
        auto* list = new QTableView(&w);
        auto* ok = new QPushButton(QStringLiteral("OK"), &w);
        if (laidOut) {
            auto* layout = new QVBoxLayout(&w);
            // The stretch of 1 gives the list the additional height, while the button keeps its
            // own.
            layout->addWidget(list, 1);
            layout->addWidget(ok);
        } else {
            // Fixed places: the content ends at x = 295 and y = 190 and stays there when the
            // window grows to 420 by 280.
            list->setGeometry(5, 5, 290, 150);
            ok->setGeometry(5, 165, 90, 25);
        }
        w.show();
        // Lets waiting layout and resize events run, so the extent is measured on the settled
        // window; the same is needed after the resize below.
        QCoreApplication::processEvents();
        // Read back instead of assuming 300 by 200, since a layout's minimum size can make the
        // window larger than asked for.
        const QSize normal = w.size();
        const QRect before = contentExtent(&w);
        w.resize(420, 280);
        QCoreApplication::processEvents();
        std::set<Kind> found;
        for (const Finding& f :
             checkGrowth(QStringLiteral("probe"), normal, before, w.size(), contentExtent(&w)))
            found.insert(f.kind);
        // The set folds several findings of one kind into one, so the count stays 1 even if width
        // and height were reported separately.
        EXPECT_EQ(found.size(), laidOut ? 0u : 1u) << (laidOut ? "laid out" : "fixed places");
    }
}

TEST(GalleryChecks, FindAColumnTheListsEdgeCutsWithoutAScrollBar) {
    for (const Qt::ScrollBarPolicy policy : {Qt::ScrollBarAlwaysOff, Qt::ScrollBarAsNeeded}) {
        QWidget w;
        w.resize(300, 200);
        auto* table = new QTableView(&w);
        table->setGeometry(10, 10, 250, 150);
        table->setHorizontalScrollBarPolicy(policy);
        QStandardItemModel model(2, 3);
        model.setHorizontalHeaderLabels(
            {QStringLiteral("Name"), QStringLiteral("Start"), QStringLiteral("Gruppenlaufzeit")});
        table->setModel(&model);
        // Widths can be set only once the model has given the header its sections. Three columns
        // of 110 need 330 pixels in a list 250 wide: the third starts at 220 and is cut. With a
        // scroll bar it can still be reached and is not a finding.
        for (int c = 0; c < 3; ++c)
            table->setColumnWidth(c, 110);
        w.show();
        int clipped = 0;
        for (const Finding& f : checkWindow(&w, w.grab().toImage(), QStringLiteral("probe")))
            clipped += f.kind == Kind::Clipped;
        EXPECT_EQ(clipped, policy == Qt::ScrollBarAlwaysOff ? 1 : 0) << policy;
    }
}

// Captions in the window definitions' maroon and black: unreadable on the windows' greys, readable on a
// light tab.
TEST(GalleryChecks, FindTabCaptionsThatDoNotReadAgainstTheirTab) {
    struct Case {
        const char* style;
        bool unreadable;
    };
    // Black on #595959 is about 3.0:1 and maroon on #333333 about 1.2:1, both under 4.5:1. On the
    // light tabs the pairs reach about 10.1:1 and 9.6:1.
    const Case cases[] = {
        {"QTabBar::tab { background: #595959; color: black; }"
         "QTabBar::tab:selected { background: #333333; color: maroon; }",
         true},
        {"QTabBar::tab { background: #b4b4b4; color: black; }"
         "QTabBar::tab:selected { background: #f0f0f0; color: maroon; }",
         false},
    };
    for (const Case& c : cases) {
        QWidget w;
        w.resize(300, 120);
        auto* tabs = new QTabWidget(&w);
        tabs->setGeometry(10, 10, 280, 100);
        // The first tab added becomes the current one, so each case shows one selected and one
        // unselected caption, and both style rules are tried.
        tabs->addTab(new QWidget, QStringLiteral("Auswählen"));
        tabs->addTab(new QWidget, QStringLiteral("Bearbeiten"));
        tabs->tabBar()->setStyleSheet(QLatin1String(c.style));
        w.show();
        // A list of texts rather than a set of kinds, because both captions must be reported, not
        // just one of them.
        std::vector<QString> found;
        for (const Finding& x : checkWindow(&w, w.grab().toImage(), QStringLiteral("probe")))
            if (x.kind == Kind::Contrast)
                found.push_back(x.text);
        EXPECT_EQ(found.size(), c.unreadable ? 2u : 0u) << c.style;
    }
}

// A label one pixel lower than its font's line height cuts the descenders: the check sees it.
TEST(GalleryChecks, FindLabelsLowerThanTheirFontsLine) {
    // Tries both sides of the limit: exactly the line height passes, one pixel less is reported.
    for (const int less : {0, 1}) {
        QWidget w;
        w.resize(300, 100);
        auto* label = new QLabel(QStringLiteral("Bäcker, Erika"), &w);
        QFont f = label->font();
        f.setPixelSize(16);
        label->setFont(f);
        // Measured with the very font the label uses. The width of 250 leaves ample room for the
        // text, so only the height can cause a finding.
        label->setGeometry(10, 10, 250, QFontMetrics(f).height() - less);
        w.show();
        std::set<Kind> found;
        for (const Finding& x : checkWindow(&w, w.grab().toImage(), QStringLiteral("probe")))
            found.insert(x.kind);
        EXPECT_EQ(found.count(Kind::Clipped), less > 0 ? 1u : 0u) << less;
    }
}

// White on black is (1 + 0.05) / (0 + 0.05) = 21, the upper end, and equal colours give 1, the
// lower. The grey pair just misses 4.5. The lighter colour comes first in one pair and second in
// another, so the order of the arguments must not matter.
TEST(GalleryChecks, ContrastRatioOfKnownPairs) {
    EXPECT_NEAR(contrastRatio(0xffffff, 0x000000), 21.0, 0.01);
    EXPECT_NEAR(contrastRatio(0x777777, 0xffffff), 4.48, 0.01);
    EXPECT_NEAR(contrastRatio(0x333333, 0x333333), 1.0, 0.001);
}

} // namespace
