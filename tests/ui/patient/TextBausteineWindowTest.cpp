// The text-module window on a fresh embedded database: the chosen list and its result, the modules of
// the window's language in name order, module maintenance through the navigator (a new module's
// language, a refused post, posted edits kept after a cancel) and the component's GetTextBausteine.
#include "ui/patient/edfmTextBausteine.h"
#include "ui/patient/ExtDBWindows.h"

#include "controls/extdbgrid.h"
#include "controls/ExtDBNavigator.h"
#include "controls/StringGrid.h"
#include "controls/SuperButtonKomp.h"
#include "db/eddmPatient.h"
#include "db/FbQueryModel.h"
#include "tests/storage/StorageTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

using namespace orv;
using namespace orv::test;

namespace textbausteinewindowtest {
namespace {

// Drives the text-module window by object name and checks what its widgets show and what reaches
// the database. SetUp stores three modules before the component goes active, fenster() shows a
// window whose result is preset to "Start", and waehle() moves the cursor in the data set that
// window and tests share. Tests then call the window's handlers or the navigator directly and read
// back through namen() and gespeichert(). Only the test that goes through the component runs the
// window modally, so there a timer has to act from inside the modal loop.
class TextBausteineWindowTest : public StorageTest {
protected:
    // Beta is stored before Alpha although it sorts after it, so a list in insertion or key order
    // would fail the order check. Gamma is the only module of language E and must stay out of a D
    // window. A failed assertion here keeps the test body from running.
    void SetUp() override {
        StorageTest::SetUp();
        exec({modul("T1", "D", "Beta", "Text B"), modul("T2", "D", "Alpha", "Text A\r\nZeile 2"),
              modul("T3", "E", "Gamma", "Text G")});
        ext_->SetbAktiv(true);
        ASSERT_TRUE(ext_->bAktiv);
    }

    // The values are pasted into quoted SQL literals and read as Latin-1, so they have to be plain
    // ASCII without apostrophes. The language goes into VCKEY2_ and the name into VCKEY3_, the
    // column the other helpers search and the grid shows.
    static QString modul(const char* key, const char* sprache, const char* name, const char* text) {
        return QStringLiteral(
                   "insert into TBSYSTEM_ (VCSURROGAT_, VCKEY1_, VCKEY2_, VCKEY3_, VCKEY4_, VCKEY5_, "
                   "BLINHALT_) values ('%1', 'TEXTBAUSTEIN', '%2', '%3', '*', '*', '%4')")
            .arg(QLatin1String(key), QLatin1String(sprache), QLatin1String(name), QLatin1String(text));
    }
    // Presets the result to "Start", which lets a test tell a result left alone ("Start") from one
    // rebuilt out of an empty list (an empty string).
    std::unique_ptr<TfmTextBausteine> fenster(const QString& sprache = QStringLiteral("D")) {
        auto w = std::make_unique<TfmTextBausteine>(ext_.get(), sprache, ext_->GetdmPat());
        w->SetErgebnis(QStringLiteral("Start"));
        w->show();
        return w;
    }
    // The data set belongs to the component's data module and not to the window, so it can still
    // be asked for its state after the window has closed the list.
    FbQueryModel& ds() { return ext_->GetdmPat()->ibdsTextBausteine; }
    // Makes the module of that name current, as a click into the list does.
    void waehle(const QString& name) {
        // Looks only at rows already fetched. Without a match the current row stays as it was, so
        // a misspelt name shows up only in the later checks.
        for (int r = 0; r < ds().fetchedCount(); ++r)
            if (ds().value(r, QStringLiteral("VCKEY3_")).toString() == name)
                ds().setRecNo(r);
    }
    // The search goes through all levels of children, so widgets on either tab page are found. The
    // result is null when no child of type T has that name.
    template <typename T> static T* find(QWidget& w, const char* name) {
        return w.findChild<T*>(QLatin1String(name));
    }
    // Includes the blank row that ends the list, so an empty selection reads as one empty string
    // and not as an empty QStringList. A null QString equals "" in these comparisons.
    static QStringList namen(TfmTextBausteine& w) {
        QStringList n;
        TStringGrid* g = find<TStringGrid>(w, "sgNamen");
        for (int r = 0; r < g->RowCount(); ++r)
            n << g->Cell(0, r);
        return n;
    }
    // The cast turns the blob into a string the query helper can return; it limits the texts of
    // these tests to 200 characters.
    QString gespeichert(const QString& key) const {
        return one(
            QStringLiteral("select cast(BLINHALT_ as varchar(200)) from TBSYSTEM_ where VCSURROGAT_ = '%1'")
                .arg(key));
    }
};

TEST_F(TextBausteineWindowTest, ShowsTheModulesOfItsLanguageInNameOrder) {
    auto w = fenster();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Textbausteine"));
    EXPECT_EQ(w->size(), QSize(475, 372));
    QTabWidget* seiten = find<QTabWidget>(*w, "PageControl1");
    EXPECT_EQ(seiten->tabText(0), QStringLiteral("Auswählen"));
    EXPECT_EQ(seiten->tabText(1), QStringLiteral("Bearbeiten"));
    for (const char* name : {"bbtnInsert", "bbtnDelete", "bbtnUp", "bbtnDown", "BitBtn1", "BitBtn2"})
        EXPECT_NE(find<TSuperButton>(*w, name), nullptr) << name;
    EXPECT_EQ(find<TSuperButton>(*w, "bbtnInsert")->GetCaption(), QStringLiteral("&Ein&fügen"));
    EXPECT_EQ(find<TSuperButton>(*w, "BitBtn2")->GetCaption(), QStringLiteral("&Abbrechen"));
    TExtDBNavigator* nav = find<TExtDBNavigator>(*w, "dbnavTBSt");
    EXPECT_EQ(nav->Button(nbInsert)->toolTip(), QStringLiteral("Neuer Textbaustein "));
    EXPECT_EQ(nav->Button(nbPost)->toolTip(), QStringLiteral("Übernehmen"));
    EXPECT_FALSE(nav->VisibleButton(nbRefresh));

    TExtDBGrid* grid = find<TExtDBGrid>(*w, "dbgNamen");
    ASSERT_EQ(grid->ColumnCount(), 1);
    EXPECT_EQ(grid->Column(0)->FieldName, QStringLiteral("VCKEY3_"));
    // Two of the three stored modules: Gamma has language E.
    ASSERT_EQ(ds().fetchedCount(), 2);
    EXPECT_EQ(ds().value(0, QStringLiteral("VCKEY3_")).toString(), QStringLiteral("Alpha"));
    EXPECT_EQ(ds().value(1, QStringLiteral("VCKEY3_")).toString(), QStringLiteral("Beta"));
    TStringGrid* sg = find<TStringGrid>(*w, "sgNamen");
    // The list has a second column that is kept at width 0, so the user sees the names alone.
    EXPECT_EQ(sg->ColCount(), 2);
    EXPECT_EQ(sg->ColWidth(1), 0);
    EXPECT_EQ(namen(*w), QStringList{QString()});

    // The current module is shown in the view, read-only until the navigator edits it.
    waehle(QStringLiteral("Alpha"));
    EXPECT_EQ(find<QLineEdit>(*w, "dbedTBName")->text(), QStringLiteral("Alpha"));
    // The stored text has a CR LF; the edit field hands back its line breaks as a single LF.
    EXPECT_EQ(find<QPlainTextEdit>(*w, "dbmemTBText")->toPlainText(), QStringLiteral("Text A\nZeile 2"));
    EXPECT_TRUE(find<QLineEdit>(*w, "dbedTBName")->isReadOnly());
    w->BitBtn2Click();
    EXPECT_FALSE(ds().active());
}

TEST_F(TextBausteineWindowTest, TheChosenListBuildsTheResult) {
    auto w = fenster();
    QPlainTextEdit* result = find<QPlainTextEdit>(*w, "memResult");
    EXPECT_TRUE(result->isReadOnly());
    // An empty list: removing does nothing, so the caller's text stays; up and down rebuild it empty.
    w->bbtnDeleteClick();
    EXPECT_EQ(w->GetErgebnis(), QStringLiteral("Start"));
    EXPECT_EQ(result->toPlainText(), QStringLiteral("Start"));
    w->bbtnUpClick();
    EXPECT_EQ(w->GetErgebnis(), QString());
    // The click on up has just emptied the result, so it is preset again. Otherwise the check
    // after down could not tell a rebuild from what up left behind.
    w->SetErgebnis(QStringLiteral("Start"));
    w->bbtnDownClick();
    EXPECT_EQ(w->GetErgebnis(), QString());
    EXPECT_EQ(namen(*w), QStringList{QString()});

    // A, then B at the end, then B up: B before A.
    waehle(QStringLiteral("Alpha"));
    w->bbtnInsertClick();
    waehle(QStringLiteral("Beta"));
    w->bbtnInsertClick();
    EXPECT_EQ(namen(*w), (QStringList{"Alpha", "Beta", ""}));
    // Each insert on the blank last row pushes that row down and leaves it current, which is why
    // two inserts in a row append in the order they were made: row 0 Alpha, row 1 Beta, row 2
    // blank.
    EXPECT_EQ(find<TStringGrid>(*w, "sgNamen")->Row(), 2);
    // Each module's text is followed by its own CR LF, the last one too, and the break inside
    // Alpha's text is kept as stored.
    EXPECT_EQ(w->GetErgebnis(), QStringLiteral("Text A\r\nZeile 2\r\nText B\r\n"));
    // The column comes first in SetCurrentCell: this is column 0, row 1, the row of Beta.
    find<TStringGrid>(*w, "sgNamen")->SetCurrentCell(0, 1);
    w->bbtnUpClick();
    EXPECT_EQ(namen(*w), (QStringList{"Beta", "Alpha", ""}));
    // The current row follows the moved module, so repeated clicks on up would carry the same
    // module further.
    EXPECT_EQ(find<TStringGrid>(*w, "sgNamen")->Row(), 0);
    EXPECT_EQ(w->GetErgebnis(), QStringLiteral("Text B\r\nText A\r\nZeile 2\r\n"));
    EXPECT_EQ(result->toPlainText(), QStringLiteral("Text B\nText A\nZeile 2\n"));
    // The first row goes no higher, the last chosen no lower.
    w->bbtnUpClick();
    EXPECT_EQ(namen(*w), (QStringList{"Beta", "Alpha", ""}));
    // Row 1 is Alpha, the last chosen module, with only the blank row below it. Down must not swap
    // the two, or the blank row would no longer end the list.
    find<TStringGrid>(*w, "sgNamen")->SetCurrentCell(0, 1);
    w->bbtnDownClick();
    EXPECT_EQ(namen(*w), (QStringList{"Beta", "Alpha", ""}));
    find<TStringGrid>(*w, "sgNamen")->SetCurrentCell(0, 0);
    w->bbtnDownClick();
    EXPECT_EQ(namen(*w), (QStringList{"Alpha", "Beta", ""}));
    EXPECT_EQ(find<TStringGrid>(*w, "sgNamen")->Row(), 1);

    // Inserting on a chosen row puts the module before it.
    waehle(QStringLiteral("Alpha"));
    find<TStringGrid>(*w, "sgNamen")->SetCurrentCell(0, 1);
    w->bbtnInsertClick();
    EXPECT_EQ(namen(*w), (QStringList{"Alpha", "Alpha", "Beta", ""}));
    // The current row stays on Beta, which the new Alpha has pushed from row 1 to row 2.
    EXPECT_EQ(find<TStringGrid>(*w, "sgNamen")->Row(), 2);

    // Removing: the empty last row stays; the current row moves up.
    find<TStringGrid>(*w, "sgNamen")->SetCurrentCell(0, 3);
    w->bbtnDeleteClick();
    EXPECT_EQ(namen(*w), (QStringList{"Alpha", "Alpha", "Beta", ""}));
    find<TStringGrid>(*w, "sgNamen")->SetCurrentCell(0, 2);
    // The first click removes Beta in row 2 and moves the current row up to 1, so the second click
    // takes the Alpha there without a new selection. One Alpha and the blank row remain.
    w->bbtnDeleteClick();
    w->bbtnDeleteClick();
    EXPECT_EQ(namen(*w), (QStringList{"Alpha", ""}));
    find<TStringGrid>(*w, "sgNamen")->SetCurrentCell(0, 0);
    w->bbtnDeleteClick();
    EXPECT_EQ(namen(*w), QStringList{QString()});
    // The result is empty and not "Start": once something has been chosen, removing it rebuilds
    // the result from the list.
    EXPECT_EQ(w->GetErgebnis(), QString());
    w->BitBtn2Click();
}

TEST_F(TextBausteineWindowTest, ANewModuleGetsTheWindowsLanguageAndPostedEditsOutliveACancel) {
    auto w = fenster(QStringLiteral("E"));
    ASSERT_EQ(ds().fetchedCount(), 1);
    TExtDBNavigator* nav = find<TExtDBNavigator>(*w, "dbnavTBSt");
    nav->BtnClick(nbInsert);
    QLineEdit* name = find<QLineEdit>(*w, "dbedTBName");
    QPlainTextEdit* text = find<QPlainTextEdit>(*w, "dbmemTBText");
    EXPECT_FALSE(name->isReadOnly());
    EXPECT_EQ(name->text(), QString());
    name->setText(QStringLiteral("Delta"));
    // The breaks are set as a single LF here; the checks on the stored bytes below show what the
    // post makes of them.
    text->setPlainText(QStringLiteral("Zeile 1\nZeile 2"));
    nav->BtnClick(nbPost);
    EXPECT_EQ(boxes_.count(), 0);
    EXPECT_EQ(ds().state(), dsBrowse);

    waehle(QStringLiteral("Gamma"));
    nav->BtnClick(nbEdit);
    text->setPlainText(QStringLiteral("Text G neu"));
    nav->BtnClick(nbPost);
    // Cancel ends the transaction, yet both posts must be found afterwards: the new module and the
    // changed text of Gamma.
    w->BitBtn2Click();
    EXPECT_FALSE(ext_->GetdmPat()->ibtaTextBausteine.active());

    EXPECT_EQ(one("select VCKEY2_ from TBSYSTEM_ where VCKEY3_ = 'Delta'"), QStringLiteral("E"));
    EXPECT_EQ(one("select VCKEY1_ || VCKEY4_ || VCKEY5_ from TBSYSTEM_ where VCKEY3_ = 'Delta'"),
              QStringLiteral("TEXTBAUSTEIN**"));
    // Stored with Windows line breaks.
    const QString delta = QStringLiteral(" from TBSYSTEM_ where VCKEY3_ = 'Delta'");
    // "Zeile 1" and "Zeile 2" have 7 characters each; with CR LF between them that makes 7 + 2 + 7
    // = 16 bytes. A lone LF would give 15. The pair starts at position 8, counted from 1.
    EXPECT_EQ(one("select octet_length(BLINHALT_)" + delta), QStringLiteral("16"));
    EXPECT_EQ(one("select position(ascii_char(13) || ascii_char(10) in BLINHALT_)" + delta),
              QStringLiteral("8"));
    EXPECT_EQ(gespeichert(QStringLiteral("T3")), QStringLiteral("Text G neu"));
}

// The text with the arrow is the one the post refuses; the same sentence with "nach" in its place
// goes through. The count of boxes runs on through the test, so 2 after the last post means that
// no further message came.
TEST_F(TextBausteineWindowTest, ARefusedPostIsReportedAndTheTypedTextStays) {
    auto w = fenster();
    TExtDBNavigator* nav = find<TExtDBNavigator>(*w, "dbnavTBSt");
    waehle(QStringLiteral("Beta"));
    nav->BtnClick(nbEdit);
    QPlainTextEdit* text = find<QPlainTextEdit>(*w, "dbmemTBText");
    text->setPlainText(QStringLiteral("Pfeil \u2192 rechts"));
    nav->BtnClick(nbPost);
    EXPECT_EQ(boxes_.count(), 1);
    EXPECT_EQ(ds().state(), dsEdit);
    EXPECT_EQ(text->toPlainText(), QStringLiteral("Pfeil \u2192 rechts"));
    EXPECT_FALSE(text->isReadOnly());
    // Moving on posts first; while that fails the module stays current.
    nav->BtnClick(nbFirst);
    EXPECT_EQ(boxes_.count(), 2);
    EXPECT_EQ(ds().fieldValue(QStringLiteral("VCKEY3_")).toString(), QStringLiteral("Beta"));

    text->setPlainText(QStringLiteral("Pfeil nach rechts"));
    nav->BtnClick(nbPost);
    EXPECT_EQ(boxes_.count(), 2);
    EXPECT_EQ(ds().state(), dsBrowse);
    w->BitBtn1Click();
    EXPECT_EQ(gespeichert(QStringLiteral("T1")), QStringLiteral("Pfeil nach rechts"));
}

TEST_F(TextBausteineWindowTest, TheComponentReturnsTheChoiceOnOKAndTheGivenTextOtherwise) {
    installExtDBWindows();
    bool ok = true;
    // GetTextBausteine blocks in the window's modal loop, so the user's part runs from a timer and
    // tries again every 10 ms until the window is the active modal one. The function refers to
    // itself and to ok by reference; both outlive the two calls below.
    std::function<void()> act = [&] {
        auto* w = qobject_cast<TfmTextBausteine*>(QApplication::activeModalWidget());
        if (!w) {
            QTimer::singleShot(10, act);
            return;
        }
        waehle(QStringLiteral("Beta"));
        w->bbtnInsertClick();
        if (ok)
            find<TSuperButton>(*w, "BitBtn1")->Click();
        else
            find<TSuperButton>(*w, "BitBtn2")->Click();
    };
    QTimer::singleShot(0, act);
    // The chosen text replaces the given "Vorher" and is not appended to it.
    EXPECT_EQ(ext_->GetTextBausteine(QStringLiteral("Vorher"), QString()), QStringLiteral("Text B\r\n"));
    ok = false;
    QTimer::singleShot(0, act);
    // The module was inserted this time too, so the window's own result had changed; after cancel
    // the component still hands back the text it was given.
    EXPECT_EQ(ext_->GetTextBausteine(QStringLiteral("Vorher"), QString()), QStringLiteral("Vorher"));
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(TextBausteineWindowTest, DoubleClicksChooseAndRemoveAndTheListOperationsOpenAndClose) {
    auto w = fenster();
    TExtDBGrid* grid = find<TExtDBGrid>(*w, "dbgNamen");
    waehle(QStringLiteral("Beta"));
    // Row 1 of the grid is Beta, the row waehle() has just made current. The signal is emitted by
    // hand, so the cursor has to be set first as a real click would do.
    emit grid->doubleClicked(grid->model()->index(1, 0));
    EXPECT_EQ(namen(*w), (QStringList{"Beta", ""}));
    TStringGrid* sg = find<TStringGrid>(*w, "sgNamen");
    sg->SetCurrentCell(0, 0);
    emit sg->doubleClicked(sg->model()->index(0, 0));
    EXPECT_EQ(namen(*w), QStringList{QString()});

    TdmPat* dm = ext_->GetdmPat();
    // Closing ends the data set and its transaction together, and opening starts both again. The
    // cursor returns to Beta, the row current before the close, and not to Alpha, the first in
    // name order.
    EXPECT_TRUE(w->ListeSchliessen());
    EXPECT_FALSE(ds().active());
    EXPECT_FALSE(dm->ibtaTextBausteine.active());
    EXPECT_TRUE(w->ListeOeffnen());
    EXPECT_TRUE(ds().active());
    EXPECT_TRUE(dm->ibtaTextBausteine.active());
    EXPECT_EQ(ds().fieldValue(QStringLiteral("VCKEY3_")).toString(), QStringLiteral("Beta"));
    w->BitBtn1Click();
    EXPECT_FALSE(dm->ibtaTextBausteine.active());
    EXPECT_EQ(boxes_.count(), 0);
}

// Pictures of both pages for a look by eye (ORV_SCREENSHOT_DIR set, run under Xvfb).
TEST_F(TextBausteineWindowTest, Screenshot) {
    const QString dir = qEnvironmentVariable("ORV_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "ORV_SCREENSHOT_DIR not set";
    auto w = fenster();
    waehle(QStringLiteral("Beta"));
    w->bbtnInsertClick();
    waehle(QStringLiteral("Alpha"));
    w->bbtnInsertClick();
    // Lets pending layout and paint events run before the window is grabbed; the same is needed
    // again after the page change.
    QApplication::processEvents();
    EXPECT_TRUE(w->grab().save(dir + QStringLiteral("/textbausteine-auswaehlen.png")));
    find<QTabWidget>(*w, "PageControl1")->setCurrentIndex(1);
    QApplication::processEvents();
    EXPECT_TRUE(w->grab().save(dir + QStringLiteral("/textbausteine-bearbeiten.png")));
    w->BitBtn2Click();
}

} // namespace

} // namespace textbausteinewindowtest
