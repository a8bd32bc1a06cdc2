// The training-zone window on a fresh embedded database: its controls, the zones of its language in
// number order with their colour cells, the insert limit over all languages, the default zones (also
// with the database failing half-way), the colour dialog, and what "&OK" and Escape keep.
#include "ui/training/edfmTrainingsBereiche.h"
#include "ui/training/TrainingWindows.h"

#include "controls/extdbgrid.h"
#include "controls/ExtDBNavigator.h"
#include "controls/SuperButtonKomp.h"
#include "db/eddmPatient.h"
#include "db/FbQueryModel.h"
#include "platform/TextLayout.h"
#include "tests/storage/StorageTestSupport.h"
#include "training/edcTrainingsBereich.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

using namespace orv;
using namespace orv::test;

namespace trainingsbereichetest {
namespace {

// Fixture of the window tests: the base class supplies the database, the component ext_ and the
// message-box record boxes_. A test seeds its rows with exec() before it calls fenster(), as the
// window reads the zones when it opens.
class TrainingsBereicheTest : public StorageTest {
protected:
    // The base must run first because it provides ext_. If the component doesn't become active,
    // the ASSERT fails here and gtest skips the test body.
    void SetUp() override {
        StorageTest::SetUp();
        ext_->SetbAktiv(true);
        ASSERT_TRUE(ext_->bAktiv);
    }
    // The colour dialog goes back before the base tears down. A test may have installed a lambda
    // that refers to its own locals, and those are gone once the test body has returned.
    void TearDown() override {
        setFarbDialog(vorherDialog_);
        StorageTest::TearDown();
    }

    // Builds one insert: the key becomes the surrogate and also the description, so key Z1 gets
    // "Text Z1"; the range is 50 to 60 in each row. The values are pasted into the SQL as they
    // are, so they must not contain an apostrophe. The multi-argument arg() replaces both %1 in
    // one pass.
    static QString zone(const QString& key, const QString& sprache, const QString& nummer,
                        const QString& farbe, const QString& name = QStringLiteral("Zone")) {
        return QStringLiteral(
                   "insert into TBSYSTEM_ (VCSURROGAT_, VCKEY1_, VCKEY2_, VCKEY3_, VCKEY4_, VCKEY5_, "
                   "VCINHALT_, NINHALT_, DPINHALT_, BLINHALT_) values ('%1', 'TRAININGSBEREICH', "
                   "'%2', '%3', '*', '%4', '%5', 50, 60, 'Text %1')")
            .arg(key, sprache, nummer, farbe, name);
    }
    // Shows the window without a modal loop, so the test can go on and call its slots directly.
    // Pending events are handled first, so that the window is laid out before anything is checked
    // or clicked.
    std::unique_ptr<TfmTrainingsBereiche> fenster(const QString& sprache = QStringLiteral("D")) {
        auto w = std::make_unique<TfmTrainingsBereiche>(ext_.get(), sprache, ext_->GetdmPat());
        w->show();
        QApplication::processEvents();
        return w;
    }
    // The data set belongs to the component's patient module and not to the window, which is why
    // the tests can still ask for its state after the window has closed.
    FbQueryModel& ds() { return ext_->GetdmPat()->ibdsTrainingsBereiche; }
    // One field of the rows fetched so far, in the data set's own order, so it checks both the
    // selection and the sorting.
    QStringList spalte(const QString& feld) {
        QStringList werte;
        for (int r = 0; r < ds().fetchedCount(); ++r)
            werte << ds().value(r, feld).toString();
        return werte;
    }
    // Looks a control up by object name and type; the result is null when either doesn't match.
    template <typename T> static T* find(QWidget& w, const char* name) {
        return w.findChild<T*>(QLatin1String(name));
    }
    // The zone rows as stored: "language number colour name von bis" ordered by language and number.
    QStringList gespeichert() const {
        // Reads through an attachment and transaction of its own, so it sees only what is
        // committed and nothing the window still holds open. The cast in the order clause puts
        // zone 10 after zone 2, where text order would put it before.
        QStringList rows;
        auto db = attach();
        fb::Transaction t(db.get());
        fb::Statement q(
            t,
            QStringLiteral("select VCKEY2_ || ' ' || VCKEY3_ || ' ' || VCKEY5_ || ' ' || VCINHALT_ || ' ' || "
                           "NINHALT_ || ' ' || cast(DPINHALT_ as integer) from TBSYSTEM_ where VCKEY1_ = "
                           "'TRAININGSBEREICH' order by VCKEY2_, cast(VCKEY3_ as integer)"));
        q.execute();
        while (q.next())
            rows << q.field(0).asString();
        return rows;
    }

    // Runs while the fixture is constructed, before SetUp: it takes the installed dialog out and
    // keeps it for TearDown.
    FarbDialog vorherDialog_ = setFarbDialog({});
};

TEST_F(TrainingsBereicheTest, ShowsTheControlsAndTheZonesOfItsLanguageInNumberOrder) {
    // The numbers are seeded out of order and chosen so that text order (1, 10, 2) differs from
    // number order (1, 2, 10). Z4 belongs to language E and must not appear.
    exec({zone("Z1", "D", "10", "255"), zone("Z2", "D", "2", ""), zone("Z3", "D", "1", "abc"),
          zone("Z4", "E", "3", "65280")});
    auto w = fenster();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Trainings-Bereiche"));
    TExtDBNavigator* nav = find<TExtDBNavigator>(*w, "dbnavTrBer");
    ASSERT_NE(nav, nullptr);
    // Indexed by TNavigateBtn, so the order must be that of the enum from nbFirst to nbRefresh.
    // The blank at the end of "Neuer Textbaustein " is part of the comparison.
    const QStringList hinweise{
        "Erster Textbaustein",  "Vorheriger Textbaustein", "Nächster Textbaustein",   "Letzter Textbaustein",
        "Neuer Textbaustein ",  "Textbaustein löschen",    "Textbaustein bearbeiten", "Übernehmen",
        "Bearbeiten abbrechen", "Daten aktualisieren"};
    for (int i = nbFirst; i <= nbRefresh; ++i)
        EXPECT_EQ(nav->Button(TNavigateBtn(i))->toolTip(), hinweise[i]) << i;
    // The refresh button has its hint but isn't offered.
    EXPECT_FALSE(nav->VisibleButton(nbRefresh));
    EXPECT_EQ(find<TSuperButton>(*w, "sbtnDefault")->GetCaption(),
              QStringLiteral("&Default-Werte eintragen"));
    EXPECT_EQ(find<TSuperButton>(*w, "BitBtn3")->GetCaption(), QStringLiteral("Default-Werte eintragen"));
    EXPECT_EQ(find<QLabel>(*w, "Label2")->text(), QStringLiteral("Doppelklicken  zum Auswählen der Farbe"));
    EXPECT_EQ(find<TSuperButton>(*w, "bbtnOK")->GetCaption(), QStringLiteral("&OK"));
    EXPECT_EQ(find<TSuperButton>(*w, "bbtnCancel")->GetCaption(), QStringLiteral("&Abbrechen"));
    // The button is there but hidden; the tests cancel by calling its slot.
    EXPECT_FALSE(find<TSuperButton>(*w, "bbtnCancel")->isVisible());
    ASSERT_NE(find<QPlainTextEdit>(*w, "dbmTrBerBeschreibung"), nullptr);

    TExtDBGrid* grid = find<TExtDBGrid>(*w, "dbgTrainingsBereiche");
    // The colour is the fifth column, index 4, which farbeInZeile below relies on.
    const QStringList felder{"VCKEY3_", "VCINHALT_", "NINHALT_", "DPINHALT_", "VCKEY5_"};
    const QStringList titel{"Nr.", "Bezeichnung", "von [%]", "bis [%]", "Farbe"};
    const int breiten[] = {45, 350, 45, 45, 45};
    ASSERT_EQ(grid->ColumnCount(), 5);
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(grid->Column(c)->FieldName, felder[c]);
        EXPECT_EQ(grid->Column(c)->Title.Caption, titel[c]);
        EXPECT_EQ(grid->Column(c)->Width, breiten[c]);
    }
    EXPECT_EQ(spalte(QStringLiteral("VCKEY3_")), (QStringList{"1", "2", "10"}));

    // The colour cells are solid patches of the stored colour; text that is no number paints black.
    for (const auto& [text, farbe] : std::vector<std::pair<QString, TColor>>{
             {"255", 255}, {"", 0}, {"abc", 0}, {" 16711680", 16711680}, {"12.5", 0}})
        EXPECT_EQ(TfmTrainingsBereiche::FarbeAus(text), farbe) << text.toStdString();
    grid->resize(600, 160);
    const QImage bild = grid->grab().toImage();
    // visualRect gives viewport coordinates while the picture shows the whole grid with header and
    // frame, so the point is mapped first. The centre of the cell keeps clear of grid lines.
    auto farbeInZeile = [&](int row) {
        const QRect r = grid->visualRect(grid->model()->index(row, 4));
        return QColor(bild.pixel(grid->viewport()->mapTo(grid, r.center())));
    };
    EXPECT_EQ(farbeInZeile(0), QColor(Qt::black)); // "abc"
    EXPECT_EQ(farbeInZeile(1), QColor(Qt::black)); // ""
    EXPECT_EQ(farbeInZeile(2), QColor(255, 0, 0)); // 255: red in the low byte
    w->bbtnCancelClick();
    // Closing the window must close the data set and end its transaction as well, since both
    // outlive the window.
    EXPECT_FALSE(ds().active());
    EXPECT_FALSE(ext_->GetdmPat()->ibtaTrainingsBereiche.active());
}

TEST_F(TrainingsBereicheTest, TenZonesOfAnyLanguageDisableInsertUntilOneIsDeleted) {
    // Nine zones in D and one in E: the window lists nine, yet the limit of ten is reached because
    // the count covers all languages.
    QStringList rows;
    for (int i = 1; i <= 9; ++i)
        rows << zone(QStringLiteral("D%1").arg(i), "D", QString::number(i), "0");
    rows << zone("E1", "E", "1", "0");
    exec(rows);
    auto w = fenster();
    TExtDBNavigator* nav = find<TExtDBNavigator>(*w, "dbnavTrBer");
    EXPECT_EQ(ext_->GetdmPat()->nAnzahlTrainingsBereiche, 10);
    EXPECT_FALSE(nav->Button(nbInsert)->isEnabled());
    // Moving to another row updates the buttons again, and that must not bring the insert button
    // back. It also makes zone 1 the row deleted next.
    nav->BtnClick(nbFirst);
    EXPECT_FALSE(nav->Button(nbInsert)->isEnabled());
    // No answer is queued, and the row still goes, so the unqueued delete question counts as
    // agreed. Eight zones stay in D and nine in all, one below the limit.
    nav->BtnClick(nbDelete);
    EXPECT_EQ(ds().fetchedCount(), 8);
    EXPECT_TRUE(nav->Button(nbInsert)->isEnabled());
    // A new zone makes ten again.
    nav->BtnClick(nbInsert);
    ds().setFieldValue(QStringLiteral("VCKEY3_"), QStringLiteral("9"));
    nav->BtnClick(nbPost);
    EXPECT_FALSE(nav->Button(nbInsert)->isEnabled());
    w->bbtnOKClick();
    // The test filled in only the number, so a count of nine shows that the new row got its key,
    // language and '*' from the code under test. D9 still exists, so a number may occur twice.
    EXPECT_EQ(count("select count(*) from TBSYSTEM_ where VCKEY1_ = 'TRAININGSBEREICH' and VCKEY2_ = 'D' and "
                    "VCKEY4_ = '*'"),
              9);
    EXPECT_EQ(boxes_.count(), 1); // the navigator's delete question
}

TEST_F(TrainingsBereicheTest, DefaultZonesReplaceTheZonesOfAllLanguagesOnlyAfterYes) {
    exec({zone("Z1", "D", "1", "255", "Alt"), zone("Z2", "E", "1", "0", "Old")});
    const QStringList vorher = gespeichert();
    auto w = fenster();
    // The answer has to be queued before the click, as the question is answered while the slot
    // runs.
    boxes_.queueAnswer(IDNO);
    w->sbtnDefaultClick();
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.boxes()[0].text, QStringLiteral("Achtung! Bevor die Default-Werte eingetragen werden, "
                                                     "werden alle vorhanden Trainingsbereichs-Datensätze "
                                                     "gelöscht! Wollen Sie wirklich fortsetzen?"));
    // The mask leaves only the kind of buttons and drops icon and default-button flags.
    EXPECT_EQ(boxes_.boxes()[0].flags & MB_TYPEMASK, MB_YESNO);
    EXPECT_EQ(gespeichert(), vorher);

    boxes_.queueAnswer(IDYES);
    // The second button takes the same path as sbtnDefault. One more box means the question alone,
    // without an error.
    w->BitBtn3Click();
    EXPECT_EQ(boxes_.count(), 2);
    // The E zone is gone too, and only D zones are entered. The colours run from blue to red with
    // blue in the high byte: 13107250 is 200 * 65536 + 50, so blue 200 and red 50, and 3277000 is
    // 50 * 65536 + 200, so blue 50 and red 200.
    EXPECT_EQ(
        gespeichert(),
        (QStringList{"D 1 16711680 Erholungsbereich 50 60",
                     "D 2 13107250 regenerativer, niedrig extensiver Ausdauerbereich 60 70",
                     "D 3 9830500 extensiver Ausdauerbereich 70 80",
                     "D 4 6553750 intensiver Ausdauerbereich I 80 90",
                     "D 5 3277000 intensiver Ausdauerbereich II 90 100", "D 6 255 Warnbereich 100 110"}));
    // No language is needed here, because each number now occurs once. In zone 1 the first line
    // has 44 characters, so CR LF is at 45 and 46 and 30 bytes follow, 76 in all.
    const QString von = QStringLiteral(" from TBSYSTEM_ where VCKEY1_ = 'TRAININGSBEREICH' and VCKEY3_ = ");
    // 15414 stored with its CR LF (the whole text is 76 bytes in WIN1252).
    EXPECT_EQ(one("select octet_length(BLINHALT_) || '|' || position(ascii_char(13) || ascii_char(10) in "
                  "BLINHALT_) || '|' || substring(BLINHALT_ from 1 for 44)" +
                  von + "'1'"),
              QStringLiteral("76|45|Muskellockerung / Entspannung / aktive Pause"));
    EXPECT_EQ(one("select cast(BLINHALT_ as varchar(200))" + von + "'6'"),
              QStringLiteral("Sympathikusaktivierung, hochintensive Belastung"));
    EXPECT_EQ(
        one("select count(*)" + von + "'5' and position(ascii_char(13) || ascii_char(10) in BLINHALT_) > 0"),
        QStringLiteral("1"));
    // The window shows the new zones.
    EXPECT_TRUE(ds().active());
    EXPECT_EQ(spalte(QStringLiteral("VCKEY3_")), (QStringList{"1", "2", "3", "4", "5", "6"}));
    // The defaults were already committed when gespeichert() read them, so cancelling only closes
    // the window and asks nothing more.
    w->bbtnCancelClick();
    EXPECT_EQ(boxes_.count(), 2);
}

TEST_F(TrainingsBereicheTest, DefaultZonesFailingHalfWayLeaveTheZonesAsTheyWere) {
    // The trigger divides by zero for zone number 4 alone, so the replacement breaks off in the
    // middle. The old zones survive only if deleting and inserting share one transaction that is
    // rolled back.
    exec({zone("Z1", "D", "1", "255", "Alt"), zone("Z2", "E", "1", "0", "Old"),
          QStringLiteral("create trigger TRG_TEST_FEHLER for TBSYSTEM_ before insert position 30 as begin "
                         "if (new.VCKEY1_ = 'TRAININGSBEREICH' and new.VCKEY3_ = '4') then "
                         "new.NINHALT_ = 1 / 0; end")});
    const QStringList vorher = gespeichert();
    auto w = fenster();
    boxes_.queueAnswer(IDYES);
    w->sbtnDefaultClick();
    EXPECT_EQ(boxes_.count(), 2); // the question and the error
    EXPECT_EQ(gespeichert(), vorher);
    // The window goes on with the zones as they were.
    EXPECT_TRUE(ds().active());
    // Only "Alt" is listed, as "Old" belongs to language E.
    EXPECT_EQ(spalte(QStringLiteral("VCINHALT_")), QStringList{"Alt"});
    // "&OK" must not commit anything left over from the failed attempt.
    w->bbtnOKClick();
    EXPECT_EQ(gespeichert(), vorher);
}

TEST_F(TrainingsBereicheTest, ADoubleClickChoosesTheColourAndACancelledDialogLeavesIt) {
    exec({zone("Z1", "D", "1", "255")});
    QColor vorgabe;
    // Empty stands for a cancelled dialog. The lambda refers to this variable, so changing it
    // later changes the answer without installing the dialog again.
    std::optional<QColor> antwort;
    setFarbDialog([&](QWidget*, const QColor& vorher) {
        vorgabe = vorher;
        return antwort;
    });
    auto w = fenster();
    TExtDBGrid* grid = find<TExtDBGrid>(*w, "dbgTrainingsBereiche");
    // The click is on the name column: the dialog opens from there too, not just from the colour
    // cell. It is offered the stored colour, 255, as red.
    emit grid->doubleClicked(grid->model()->index(0, 1));
    EXPECT_EQ(vorgabe, QColor(255, 0, 0));
    // The row is already in edit state although the dialog was cancelled; only the value stays.
    // nbCancel ends that edit before the second round.
    EXPECT_EQ(ds().state(), dsEdit);
    EXPECT_EQ(ds().fieldValue(QStringLiteral("VCKEY5_")).toString(), QStringLiteral("255"));
    find<TExtDBNavigator>(*w, "dbnavTrBer")->BtnClick(nbCancel);

    antwort = QColor(0, 0, 255);
    w->dbgTrainingsBereicheDblClick();
    // Blue 255 goes into the high byte: 255 * 65536 = 16711680.
    EXPECT_EQ(ds().fieldValue(QStringLiteral("VCKEY5_")).toString(), QStringLiteral("16711680"));
    find<TExtDBNavigator>(*w, "dbnavTrBer")->BtnClick(nbPost);
    // Cancelling drops only an edit not yet posted; the colour posted just before is kept in the
    // database.
    w->bbtnCancelClick();
    EXPECT_EQ(one("select VCKEY5_ from TBSYSTEM_ where VCSURROGAT_ = 'Z1'"), QStringLiteral("16711680"));
}

TEST_F(TrainingsBereicheTest, OKPostsTheRowBeingEditedAndEscapeDropsIt) {
    // The trigger refuses an update only when the name is FEHLER, so the test decides by the name
    // whether a post succeeds.
    exec({zone("Z1", "D", "1", "255", "Alt"),
          QStringLiteral("create trigger TRG_TEST_FEHLER for TBSYSTEM_ before update position 30 as begin "
                         "if (new.VCINHALT_ = 'FEHLER') then new.NINHALT_ = 1 / 0; end")});
    auto w = fenster();
    QPlainTextEdit* memo = find<QPlainTextEdit>(*w, "dbmTrBerBeschreibung");
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("Text Z1"));

    // Escape drops what was typed.
    memo->setFocus();
    // Changing the text of the memo is enough to put the data set into edit state.
    memo->setPlainText(QStringLiteral("Neu"));
    EXPECT_EQ(ds().state(), dsEdit);
    QTest::keyClick(memo, Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(one("select cast(BLINHALT_ as varchar(100)) from TBSYSTEM_ where VCSURROGAT_ = 'Z1'"),
              QStringLiteral("Text Z1"));

    // A refused post keeps the window open with the row; Enter in the memo is "&OK".
    w = fenster();
    // The memo is looked up again because the old one was destroyed with the first window.
    memo = find<QPlainTextEdit>(*w, "dbmTrBerBeschreibung");
    memo->setPlainText(QStringLiteral("Zeile 1\nZeile 2"));
    ds().setFieldValue(QStringLiteral("VCINHALT_"), QStringLiteral("FEHLER"));
    // In a plain text edit Return would add a line. Here it has to post instead, and the unchanged
    // text below shows that no line was added.
    QTest::keyClick(memo, Qt::Key_Return);
    // The one box is the database error. The row stays in edit state with all that was typed, so
    // the user can correct it and try again.
    EXPECT_EQ(boxes_.count(), 1);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(ds().state(), dsEdit);
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("Zeile 1\nZeile 2"));

    // With another name the trigger lets the update pass; this time the keypad's Enter is tried.
    ds().setFieldValue(QStringLiteral("VCINHALT_"), QStringLiteral("Neu"));
    QTest::keyClick(memo, Qt::Key_Enter);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->result(), IDOK);
    EXPECT_FALSE(ext_->GetdmPat()->ibtaTrainingsBereiche.active());
    // The memo's single line feed is stored as CR LF: 7 + 2 + 7 = 16 bytes, with the break at
    // position 8.
    EXPECT_EQ(one("select VCINHALT_ || '|' || octet_length(BLINHALT_) || '|' || "
                  "position(ascii_char(13) || ascii_char(10) in BLINHALT_) from TBSYSTEM_ where VCSURROGAT_ "
                  "= 'Z1'"),
              QStringLiteral("Neu|16|8"));
}

TEST_F(TrainingsBereicheTest, TheComponentOpensTheWindowOfItsLanguageAndTheListOperationsWork) {
    exec({zone("Z1", "D", "1", "255"), zone("Z2", "D", "2", "0"), zone("Z3", "E", "1", "0")});
    // Connects the window with the component, so that EditTrainingsBereiche can open it.
    installTrainingWindows();
    // Stays -1 if the callback never reaches the window.
    int zeilen = -1;
    // The component shows the window modally and blocks until it closes, so the test has to act
    // from a timer. While the window isn't up yet, the function schedules itself again every 10
    // ms. It captures itself by reference, so it must live until the modal call has returned.
    std::function<void()> act = [&] {
        auto* w = qobject_cast<TfmTrainingsBereiche*>(QApplication::activeModalWidget());
        if (!w) {
            QTimer::singleShot(10, act);
            return;
        }
        zeilen = ds().fetchedCount();
        // The list can be closed and opened again under the open window; after that the current
        // row is Z2, the last of the two zones.
        EXPECT_TRUE(w->ListeSchliessen());
        EXPECT_FALSE(ds().active());
        EXPECT_FALSE(ext_->GetdmPat()->ibtaTrainingsBereiche.active());
        EXPECT_TRUE(w->ListeOeffnen());
        EXPECT_EQ(ds().fieldValue(QStringLiteral("VCSURROGAT_")).toString(), QStringLiteral("Z2"));
        find<TSuperButton>(*w, "bbtnOK")->Click();
    };
    QTimer::singleShot(0, act);
    // Returns only after the callback has clicked "&OK", hence the timer is started before it.
    EXPECT_EQ(ext_->EditTrainingsBereiche(QString()), IDOK);
    EXPECT_EQ(zeilen, 2);
    EXPECT_FALSE(ds().active());
    EXPECT_EQ(boxes_.count(), 0);
}

// The training windows install the text layout through which a zone wraps its description: the rich
// edit's word wrap at the given width, every hard break ending a line, the edit's width given back.
TEST(TrainingsBereichLayoutTest, FormatBeschreibungWrapsThroughTheInstalledService) {
    // The layout service is shared by the whole process, so the former one is kept and put back at
    // the end.
    TextLayoutService* vorher = textLayoutService();
    installTrainingWindows();
    ASSERT_NE(textLayoutService(), nullptr);
    QTextEdit red;
    // A known width, different from both wrap widths, shows that the edit gets its own width back.
    red.resize(400, 100);
    const QString wort = QStringLiteral("Ausdauerbereich");
    TTrainingsBereich zone(1, QStringLiteral("Zone"), 50, 60,
                           QStringList(6, wort).join(QLatin1Char(' ')) + QStringLiteral("\r\nZweite Zeile"),
                           0);
    // Room for two words and the blank between them, plus a little for frame and margin, but not
    // for three. It is measured with the edit's own font, so the test doesn't depend on which font
    // is installed.
    const int breite =
        red.fontMetrics().horizontalAdvance(wort + QStringLiteral(" ") + wort) + 4 * red.frameWidth() + 8;
    zone.FormatBeschreibung(&red, breite);
    EXPECT_EQ(red.width(), 400);
    // Six words at no more than two a line need at least three lines, and the second paragraph
    // adds one.
    ASSERT_GE(zone.slZeilen.size(), 4) << zone.slZeilen.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(zone.slZeilen.last(), QStringLiteral("Zweite Zeile"));
    // Each wrapped line begins with a whole word, so the breaks fall between words and not inside
    // them.
    for (const QString& zeile : zone.slZeilen.mid(0, zone.slZeilen.size() - 1))
        EXPECT_TRUE(zeile.trimmed().startsWith(wort)) << zeile.toStdString();
    // Wide enough, the first paragraph is one line.
    zone.FormatBeschreibung(&red, 4000);
    // One line for each paragraph. The second call has also replaced the earlier lines and not
    // added to them.
    EXPECT_EQ(zone.slZeilen.size(), 2);
    setTextLayoutService(vorher);
}

// A picture for a look by eye (ORV_SCREENSHOT_DIR set, run under Xvfb).
TEST_F(TrainingsBereicheTest, Screenshot) {
    const QString dir = qEnvironmentVariable("ORV_SCREENSHOT_DIR");
    // Without the directory the test counts as skipped, so ordinary runs write no file.
    if (dir.isEmpty())
        GTEST_SKIP() << "ORV_SCREENSHOT_DIR not set";
    auto w = fenster();
    boxes_.queueAnswer(IDYES);
    w->sbtnDefaultClick();
    // Lets the window paint the new default zones before the picture is taken.
    QApplication::processEvents();
    EXPECT_TRUE(w->grab().save(dir + QStringLiteral("/trainingsbereiche.png")));
    w->bbtnCancelClick();
}

} // namespace

} // namespace trainingsbereichetest
