// The two questions before an examination is stored for a merged patient or transferred again:
// texts, the preselection, the radio buttons that answer at once, Enter and the close box.
#include "controls/SuperButtonKomp.h"
#include "platform/DateTime.h"
#include "platform/MessageService.h"
#include "records/edcPatient.h"
#include "storage/extdbKomplett.h"
#include "tests/support/ScopedConfigFolder.h"
#include "ui/patient/edfmMergePatWarnung.h"
#include "ui/patient/edfmMiniMergeUsWarnung.h"
#include "ui/patient/ExtDBWindows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace orv::test::mergewarnungtest {
namespace {

// Looks the child up by object name through the widget tree. A missing child is recorded as a
// failure but the null pointer is still returned, so a caller that dereferences it at once crashes
// just after the message naming it.
template <typename T = QWidget> T* find(QWidget* w, const char* name) {
    T* c = w->findChild<T*>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// Builds a patient by writing five fields by name. The birth date is a QVariant rather than a date
// so that a test can pass an empty one.
std::unique_ptr<TPatient> patient(const QString& name, const QString& vorname, const QVariant& geburt,
                                  const QString& intId, const QString& extId) {
    auto p = std::make_unique<TPatient>(awEKG, nullptr, false);
    p->EsName(QStringLiteral("Name"))->vWert = name;
    p->EsName(QStringLiteral("Vorname"))->vWert = vorname;
    p->EsName(QStringLiteral("GebDatum"))->vWert = geburt;
    p->EsName(QStringLiteral("IntID"))->vWert = intId;
    p->EsName(QStringLiteral("ExtID"))->vWert = extId;
    return p;
}

// Shows the dialog modally and runs the action on it once it is open; the modal result.
int showAndAct(QDialog& dialog, const std::function<int()>& show,
               const std::function<void(QDialog&)>& action) {
    // The timer must be queued before show(), which blocks until the dialog closes; the dialog's
    // own event loop then runs the action. Capturing by reference works for the same reason:
    // action and dialog outlive the blocked call. An action that leaves the dialog open keeps
    // show() from returning.
    QTimer::singleShot(0, &dialog, [&] { action(dialog); });
    return show();
}

// Clicks 8 pixels from the left edge at half height, on the round indicator. A radio button reacts
// on its indicator and text, not over its full width, so a click in the centre of a wide button
// with a short text could miss.
void radioClick(QRadioButton* r) {
    QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(8, r->height() / 2));
}

class MergeQuestion : public ::testing::Test {
protected:
    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    std::unique_ptr<TPatient> alt_ =
        patient(QStringLiteral("Muster"), QStringLiteral("Erika"), wallClock(QDate(1950, 6, 15), QTime(0, 0)),
                QStringLiteral("4711"), QStringLiteral("13000042"));
    // Both records share surname and birth date and differ in first name, IntID (4711 and 4712)
    // and ExtID (13000042 and 13000043), so swapped labels would show up in the expected lines.
    std::unique_ptr<TPatient> neu_ = patient(QStringLiteral("Muster"), QStringLiteral("Erika Maria"),
                                             wallClock(QDate(1950, 6, 15), QTime(0, 0)),
                                             QStringLiteral("4712"), QStringLiteral("13000043"));
};

TEST_F(MergeQuestion, ShowsTheTextsAndBothPatientsWithTheNewRecordChosen) {
    TfmMergePatWarnung w(nullptr, alt_.get(), neu_.get());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Hinweis"));
    EXPECT_EQ(w.size(), QSize(421, 246));
    const std::pair<const char*, const char*> texte[] = {
        {"Label1", "Eine Patientenzusammenführung hat stattgefunden.  Die Daten des Patienten (alt)"},
        {"Label4", "wurden dem Patienten (neu)"},
        {"Label3", "zugeordnet."},
        {"Label6", "Was möchten Sie tun?"},
    };
    // The expected texts are UTF-8 bytes with umlauts. Reading them as Latin-1 would turn the two
    // bytes of "ü" into two characters and the comparison would fail.
    for (const auto& [name, text] : texte)
        EXPECT_EQ(find<QLabel>(&w, name)->text(), QString::fromUtf8(text)) << name;
    EXPECT_EQ(find<QRadioButton>(&w, "rbtnDestPat")->text(),
              QStringLiteral("Die Untersuchung dem neuen Patientendatensatz zuordnen."));
    EXPECT_EQ(find<QRadioButton>(&w, "rbtnSrcPat")->text(),
              QStringLiteral("Die Untersuchung dennoch dem alten (obsoleten) Patientendatensatz zuordnen."));
    EXPECT_EQ(find<TSuperButton>(&w, "bbtnOK")->GetCaption(), QStringLiteral("OK"));

    const int result = showAndAct(
        w, [&] { return w.ShowModal(); },
        [](QDialog& d) {
            // The patient lines are checked while the dialog is open, unlike the fixed captions
            // above. The line joins surname, first name, birth date as dd.MM.yyyy, then IntID
            // after "ID:" and ExtID after "FNr:".
            EXPECT_EQ(find<QLabel>(&d, "lbPatSrc")->text(),
                      QStringLiteral("Muster, Erika (* 15.06.1950), ID: 4711, FNr: 13000042"));
            EXPECT_EQ(find<QLabel>(&d, "lbPatDest")->text(),
                      QStringLiteral("Muster, Erika Maria (* 15.06.1950), ID: 4712, FNr: 13000043"));
            EXPECT_TRUE(find<QRadioButton>(&d, "rbtnDestPat")->isChecked());
            // The selection on show leaves the question open.
            EXPECT_TRUE(d.isVisible());
            d.close();
        });
    EXPECT_EQ(result, 2); // the close box keeps the old record
}

TEST_F(MergeQuestion, EnterRightAfterOpeningGivesTheNewRecord) {
    TfmMergePatWarnung w(nullptr, alt_.get(), neu_.get());
    // Return goes to the preselected radio button with nothing clicked before it, so the result 1
    // comes from the preselection alone.
    EXPECT_EQ(showAndAct(
                  w, [&] { return w.ShowModal(); },
                  [](QDialog& d) { QTest::keyClick(find<QRadioButton>(&d, "rbtnDestPat"), Qt::Key_Return); }),
              1);
}

TEST_F(MergeQuestion, ChoosingTheOldRecordClosesAtOnceChoosingTheNewOneWaitsForOK) {
    TfmMergePatWarnung alt(nullptr, alt_.get(), neu_.get());
    // One click on the button that is not preselected has to end the dialog with 2. There is no OK
    // click here, so the test would hang if the click did not answer.
    EXPECT_EQ(showAndAct(
                  alt, [&] { return alt.ShowModal(); },
                  [](QDialog& d) { radioClick(find<QRadioButton>(&d, "rbtnSrcPat")); }),
              2);

    TfmMergePatWarnung neu(nullptr, alt_.get(), neu_.get());
    EXPECT_EQ(showAndAct(
                  neu, [&] { return neu.ShowModal(); },
                  [](QDialog& d) {
                      auto* src = find<QRadioButton>(&d, "rbtnSrcPat");
                      src->setChecked(true); // chosen by the program: no answer yet
                      // The new record is preselected, so the old one is checked first to make
                      // this click a real change of selection. The dialog must survive both steps,
                      // which the visibility check right after covers.
                      radioClick(find<QRadioButton>(&d, "rbtnDestPat"));
                      EXPECT_TRUE(d.isVisible());
                      // Escape is no answer.
                      QTest::keyClick(&d, Qt::Key_Escape);
                      EXPECT_TRUE(d.isVisible());
                      // OK answers with the selection standing at that moment: the new record was
                      // clicked last, so the result is 1.
                      find<TSuperButton>(&d, "bbtnOK")->Click();
                  }),
              1);
}

// What a patient lacks is left out of his line: no "ID: , FNr: 4711" for a patient without an ID.
TEST_F(MergeQuestion, EmptyPartsOfAPatientLineAreLeftOut) {
    const QVariant geboren = wallClock(QDate(1950, 6, 15), QTime(0, 0));
    // Each row varies birth date, ID and number for the same name. A single blank counts as
    // missing, so " " and " " give "Muster, Erika (* 15.06.1950)", and an invalid birth date drops
    // the whole bracket, not just the date inside it.
    const struct {
        QVariant geburt;
        const char* id;
        const char* fnr;
        const char* zeile;
    } faelle[] = {
        {geboren, "", "4711", "Muster, Erika (* 15.06.1950), FNr: 4711"},
        {geboren, "12", "", "Muster, Erika (* 15.06.1950), ID: 12"},
        {geboren, " ", " ", "Muster, Erika (* 15.06.1950)"},
        {QVariant(), "12", "4711", "Muster, Erika, ID: 12, FNr: 4711"},
    };
    for (const auto& f : faelle) {
        // The line is built by a static function from the patient alone, so no dialog has to be
        // opened for these cases.
        auto p = patient(QStringLiteral("Muster"), QStringLiteral("Erika"), f.geburt, QLatin1String(f.id),
                         QLatin1String(f.fnr));
        EXPECT_EQ(TfmMergePatWarnung::PatientenZeile(p.get()), QLatin1String(f.zeile)) << f.zeile;
    }
}

TEST_F(MergeQuestion, PatientLinesNeverFailOnMissingValues) {
    auto leer = patient(QStringLiteral("Notfall"), QString(), QVariant(), QString(), QString());
    // The comma after the surname stays even without a first name, giving "Notfall, ", whereas a
    // missing ID or number takes its separator with it.
    EXPECT_EQ(TfmMergePatWarnung::PatientenZeile(leer.get()), QStringLiteral("Notfall, "));
    // These variants carry a type but no value: isValid() is true and isNull() is true. The first
    // call used an invalid birth date instead, and the line has to come out the same for both
    // kinds.
    leer->EsName(QStringLiteral("GebDatum"))->vWert = QVariant(QMetaType(QMetaType::QDateTime));
    leer->EsName(QStringLiteral("IntID"))->vWert = QVariant(QMetaType(QMetaType::QString));
    EXPECT_EQ(TfmMergePatWarnung::PatientenZeile(leer.get()), QStringLiteral("Notfall, "));
    EXPECT_EQ(TfmMergePatWarnung::PatientenZeile(nullptr), QString());

    // A missing patient leaves its line empty; the question is still asked.
    TfmMergePatWarnung w(nullptr, leer.get(), nullptr);
    // The keypad Enter is sent to the dialog itself, not to a radio button, and still gives 1. The
    // preselection of the new record holds even though its patient pointer is null.
    EXPECT_EQ(showAndAct(
                  w, [&] { return w.ShowModal(); },
                  [](QDialog& d) {
                      EXPECT_EQ(find<QLabel>(&d, "lbPatSrc")->text(), QStringLiteral("Notfall, "));
                      // Qt compares a null and an empty string as equal, so this accepts either.
                      EXPECT_EQ(find<QLabel>(&d, "lbPatDest")->text(), QString());
                      QTest::keyClick(&d, Qt::Key_Enter);
                  }),
              1);
}

class TransferQuestion : public ::testing::Test {
protected:
    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
};

TEST_F(TransferQuestion, ShowsTheTextsWithNoTransferChosenAndEnterKeepsIt) {
    TfmMiniMergeUsWarnung w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Hinweis"));
    EXPECT_EQ(w.size(), QSize(472, 175));
    const std::pair<const char*, const char*> texte[] = {
        {"Label1", "Diese Untersuchung wurde bereits in die zentrale Datenbank übertragen. "},
        {"Label6", "Was möchten Sie tun?"},
        {"Label2", "Die Untersuchung ist dann möglicherweise mehrfach in der zentralen Datenbank vorhanden."},
    };
    for (const auto& [name, text] : texte)
        EXPECT_EQ(find<QLabel>(&w, name)->text(), QString::fromUtf8(text)) << name;
    EXPECT_EQ(find<QRadioButton>(&w, "rbtnExport")->text(),
              QStringLiteral("Die Untersuchung erneut in die zentrale Datenbank übertragen. "));
    EXPECT_EQ(find<QRadioButton>(&w, "rbtnNoExport")->text(),
              QStringLiteral("Die Untersuchung nicht übertragen (empfohlen!)"));
    // Here the preselected answer is the one with result 2, so Return right after opening does not
    // transfer. In the merge question the same key gives 1.
    EXPECT_EQ(showAndAct(
                  w, [&] { return w.ShowModal(); },
                  [](QDialog& d) {
                      EXPECT_TRUE(find<QRadioButton>(&d, "rbtnNoExport")->isChecked());
                      EXPECT_TRUE(d.isVisible());
                      QTest::keyClick(find<QRadioButton>(&d, "rbtnNoExport"), Qt::Key_Return);
                  }),
              2);
}

TEST_F(TransferQuestion, EachRadioButtonAnswersAtOnceAndTheCloseBoxCancels) {
    // Each case names itself for the failure message. "no transfer" clicks the button that is
    // already checked, so the answer must hang on the click and not on a change of selection. In
    // the last case neither Escape nor checking by program answers; the OK click then reports the
    // checked button, 1.
    struct Fall {
        const char* name;
        std::function<void(QDialog&)> action;
        int result;
    } faelle[] = {
        {"transfer again", [](QDialog& d) { radioClick(find<QRadioButton>(&d, "rbtnExport")); }, 1},
        {"no transfer", [](QDialog& d) { radioClick(find<QRadioButton>(&d, "rbtnNoExport")); }, 2},
        {"close box", [](QDialog& d) { d.close(); }, 2},
        {"escape then OK",
         [](QDialog& d) {
             QTest::keyClick(&d, Qt::Key_Escape);
             EXPECT_TRUE(d.isVisible());
             find<QRadioButton>(&d, "rbtnExport")->setChecked(true);
             find<TSuperButton>(&d, "bbtnOK")->Click();
         },
         1},
    };
    for (const Fall& f : faelle) {
        // A fresh dialog for each case, so that the preselection of "no transfer" is back and no
        // choice carries over from the case before.
        TfmMiniMergeUsWarnung w;
        EXPECT_EQ(showAndAct(
                      w, [&] { return w.ShowModal(); }, f.action),
                  f.result)
            << f.name;
    }
}

TEST(MergeQuestions, AreInstalledWithTheComponentsWindows) {
    installExtDBWindows();
    // Setting an empty factory hands back the one it replaces, so a true result means the install
    // call had put one there. It also leaves both factories empty afterwards.
    EXPECT_TRUE(setMergePatWarnungFactory({}));
    EXPECT_TRUE(setMiniMergeUsWarnungFactory({}));
}

} // namespace
} // namespace orv::test::mergewarnungtest
