// The findings record's editor through a scripted window of named Qt widgets.
#include "platform/DateTime.h"
#include "records/edcArchivUntersuchung.h"
#include "records/edcUParAusw.h"
#include "tests/records/ParAuswTestSupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTextEdit>
#include <QWidget>

namespace orv::test::parauswedittest {
namespace {

// Reaches the window's controls by object name, so the names used in the tests must match those
// ScriptedParAusw gives its widgets. text and setText look for a line edit first and take the
// control for a rich text edit otherwise.
class ParAuswEdit : public ParAuswEditTest {
protected:
    static QString text(QWidget& w, const char* name) {
        if (auto* e = w.findChild<QLineEdit*>(QLatin1String(name)))
            return e->text();
        return w.findChild<QTextEdit*>(QLatin1String(name))->toPlainText();
    }
    // Writes into a locked control too, since Qt's read-only flag stops the keyboard and not the
    // program. Tests about locked controls must use type or tick, which ask editable first.
    static void setText(QWidget& w, const char* name, const QString& value) {
        if (auto* e = w.findChild<QLineEdit*>(QLatin1String(name)))
            e->setText(value);
        else
            w.findChild<QTextEdit*>(QLatin1String(name))->setPlainText(value);
    }
    // The user types where the window lets them: not into a read-only or disabled control.
    static bool editable(QWidget& w, const char* name) {
        auto* c = w.findChild<QWidget*>(QLatin1String(name));
        if (!c->isEnabled())
            return false;
        // QWidget has no common read-only flag, so each text class is asked for its own. A check
        // box has none and counts as editable as soon as it is enabled.
        if (auto* e = qobject_cast<QLineEdit*>(c))
            return !e->isReadOnly();
        if (auto* r = qobject_cast<QTextEdit*>(c))
            return !r->isReadOnly();
        return true;
    }
    static void type(QWidget& w, const char* name, const QString& value) {
        if (editable(w, name))
            setText(w, name, value);
    }
    static void tick(QWidget& w, const char* name, bool value) {
        if (editable(w, name))
            w.findChild<QCheckBox*>(QLatin1String(name))->setChecked(value);
    }
    static QByteArray blob(TDBObject& r, const char* name) {
        TEigenschaft* e = r.EsName(QLatin1String(name));
        // Rewinding first gives the whole blob wherever the stream stood; rewinding afterwards
        // lets the next reader start at the beginning.
        e->stAkt->seek(0);
        const QByteArray bytes = e->stAkt->readAll();
        e->stAkt->seek(0);
        return bytes;
    }
};

TEST_F(ParAuswEdit, ShowsTheDateAndStoresWhatOkTakesOver) {
    TUParAusw r;
    r.EsName(QStringLiteral("BefundetAm"))->vWert = wallClock(QDate(2021, 2, 3), QTime(14, 5));
    r.EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Weiß");
    QString shownDate, shownBy;
    // The step runs inside Edit while the window exists, so what it shows is copied out here and
    // checked after Edit has returned.
    script_.steps.push_back([&](QWidget& w) {
        shownDate = text(w, "edBefundetAm");
        shownBy = text(w, "edBefundetDurch");
        setText(w, "redBefund", QStringLiteral("Sinusrhythmus, normal"));
        setText(w, "edBefundetAm", QStringLiteral("04.02.2021 09:30"));
        w.findChild<QCheckBox*>(QStringLiteral("cbxPathologisch"))->setChecked(true);
        return 1;
    });
    EXPECT_EQ(r.Edit(), 1);
    EXPECT_EQ(shownDate, QStringLiteral("03.02.2021 14:05"));
    EXPECT_EQ(shownBy, QStringLiteral("Dr. Weiß"));
    // The entry is read day first: 04.02.2021 09:30 is the 4th of February, not the 2nd of April.
    EXPECT_EQ(r.EsName(QStringLiteral("BefundetAm"))->vWert.toDateTime(),
              wallClock(QDate(2021, 2, 4), QTime(9, 30)));
    EXPECT_TRUE(r.EsName(QStringLiteral("Pathologisch"))->vWert.toBool());
    // The rich edit stores its text as RTF.
    const QByteArray befund = blob(r, "Befund");
    EXPECT_TRUE(befund.startsWith("{\\rtf1")) << befund.toStdString();
    EXPECT_TRUE(befund.contains("Sinusrhythmus, normal")) << befund.toStdString();
    EXPECT_EQ(boxes_.count(), 0);
    // The bindings went with the window.
    EXPECT_EQ(r.fmParAusw, nullptr);
    // The widgets are destroyed with the window, so a ctlEdit left set would point to a deleted
    // control.
    for (int i = 0; i < r.elEigenschaften->Count(); ++i)
        EXPECT_EQ(r.elEigenschaften->Objects(i)->ctlEdit, nullptr);
}

TEST_F(ParAuswEdit, EmptyDateFieldStoresNoDate) {
    TUParAusw r;
    r.EsName(QStringLiteral("BefundetAm"))->vWert = wallClock(QDate(2021, 2, 3), QTime(14, 5));
    // Starts with a text the field would not show, so the final check fails if the second step
    // never ran.
    QString shown = QStringLiteral("?");
    script_.steps.push_back([&](QWidget& w) {
        setText(w, "edBefundetAm", QString());
        return 1;
    });
    EXPECT_EQ(r.Edit(), 1);
    // The record began with a real date, so 0.0 shows that the empty field cleared it and did not
    // merely leave it alone.
    EXPECT_EQ(toTDateTime(r.EsName(QStringLiteral("BefundetAm"))->vWert.toDateTime()), 0.0);

    // A new record shows an empty date field.
    TUParAusw fresh;
    script_.steps.push_back([&](QWidget& w) {
        shown = text(w, "edBefundetAm");
        return 2;
    });
    EXPECT_EQ(fresh.Edit(), 2);
    EXPECT_EQ(shown, QString());
}

TEST_F(ParAuswEdit, ImpossibleDateShowsTheBoxAndTheWindowAgainAndCancelLeavesTheRecord) {
    TUParAusw r;
    const QDateTime before = wallClock(QDate(2021, 2, 3), QTime(14, 5));
    r.EsName(QStringLiteral("BefundetAm"))->vWert = before;
    QString secondShowing;
    // Returns OK with a date that does not exist, the 31st of February. One call of Edit then uses
    // up both steps: the refused OK brings the window back and the second step cancels it.
    script_.steps.push_back([&](QWidget& w) {
        setText(w, "redBefund", QStringLiteral("geändert"));
        setText(w, "edBefundetAm", QStringLiteral("31.02.2021 10:00"));
        return 1;
    });
    script_.steps.push_back([&](QWidget& w) {
        secondShowing = text(w, "edBefundetAm");
        return 2;
    });
    EXPECT_EQ(r.Edit(), 2);
    EXPECT_EQ(script_.shown, 2);
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().caption, QStringLiteral("Fehler"));
    EXPECT_EQ(secondShowing, QStringLiteral("31.02.2021 10:00")); // the user's entry is still there
    EXPECT_EQ(r.EsName(QStringLiteral("BefundetAm"))->vWert.toDateTime(), before);
    // The findings text was valid by itself, but nothing of the refused entry may reach the
    // record, so the blob is still empty.
    EXPECT_EQ(blob(r, "Befund"), QByteArray());
}

// Archived findings are shown as archived: the texts, who wrote them and the findings flag are locked and
// stay byte for byte as stored; the pathological flag and the date can change.
TEST_F(ParAuswEdit, ArchivedFindingsChangeOnlyTheirPathologicalFlagAndDate) {
    TArchivParAusw r;
    TEigenschaft* befund = r.EsName(QStringLiteral("Befund"));
    befund->Clear();
    // The text goes in as plain bytes without an RTF header. If the editor stored the control's
    // text again, it would come back as RTF and the byte comparison at the end would fail.
    befund->stAkt->write("Sinusrhythmus, Lagetyp normal");
    befund->stAkt->seek(0);
    r.EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Weiß");
    r.EsName(QStringLiteral("Befundet"))->vWert = qint32(1);
    const QVariant befundetBefore = r.EsName(QStringLiteral("Befundet"))->vWert;
    struct State {
        bool readOnly[5];
        bool befundetEnabled;
        bool pathologischEnabled;
        QString shownText;
    } state{};
    // The order ties each name to its place in state.readOnly; another name needs a larger array
    // and larger loop bounds as well.
    const char* const texts[] = {"redBefund", "redDiagnose", "redMedikation", "redKommentar",
                                 "edBefundetDurch"};
    // Notes the state of the controls before typing, so that shownText is what the window
    // displayed and not what the attempt left behind. type and tick then act only where editable
    // allows it.
    auto tryEverything = [&](QWidget& w) {
        for (int i = 0; i < 5; ++i)
            state.readOnly[i] = !editable(w, texts[i]);
        state.befundetEnabled = w.findChild<QCheckBox*>(QStringLiteral("cbxBefundet"))->isEnabled();
        state.pathologischEnabled = w.findChild<QCheckBox*>(QStringLiteral("cbxPathologisch"))->isEnabled();
        state.shownText = text(w, "redBefund");
        for (const char* name : texts)
            type(w, name, QStringLiteral("überschrieben"));
        tick(w, "cbxBefundet", false);
        tick(w, "cbxPathologisch", true);
        type(w, "edBefundetAm", QStringLiteral("05.03.2024 10:15"));
    };
    script_.steps.push_back([&](QWidget& w) {
        tryEverything(w);
        return 2;
    });
    EXPECT_EQ(r.Edit(), 2);
    EXPECT_FALSE(r.EsName(QStringLiteral("Pathologisch"))->vWert.toBool()); // cancel takes nothing over

    // Repeats the same attempts and differs only in the result, 1 for 2. What changes in the
    // record now is therefore due to OK alone.
    script_.steps.push_back([&](QWidget& w) {
        tryEverything(w);
        return 1;
    });
    EXPECT_EQ(r.Edit(), 1);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(state.readOnly[i]) << texts[i];
    EXPECT_FALSE(state.befundetEnabled);
    EXPECT_TRUE(state.pathologischEnabled);
    EXPECT_EQ(state.shownText, QStringLiteral("Sinusrhythmus, Lagetyp normal"));
    EXPECT_TRUE(r.EsName(QStringLiteral("Pathologisch"))->vWert.toBool());
    EXPECT_EQ(r.EsName(QStringLiteral("BefundetAm"))->vWert.toDateTime(),
              wallClock(QDate(2024, 3, 5), QTime(10, 15)));
    EXPECT_EQ(blob(r, "Befund"), QByteArray("Sinusrhythmus, Lagetyp normal"));
    // These three were empty from the start and must stay so, although the step tried to type into
    // them.
    for (const char* name : {"Diagnose", "Medikation", "Kommentar"})
        EXPECT_EQ(blob(r, name), QByteArray()) << name;
    EXPECT_EQ(r.EsName(QStringLiteral("BefundetDurch"))->vWert.toString(), QStringLiteral("Dr. Weiß"));
    EXPECT_EQ(r.EsName(QStringLiteral("Befundet"))->vWert, befundetBefore);
    EXPECT_EQ(boxes_.count(), 0);
    EXPECT_EQ(r.fmParAusw, nullptr);
    for (int i = 0; i < r.elEigenschaften->Count(); ++i)
        EXPECT_EQ(r.elEigenschaften->Objects(i)->ctlEdit, nullptr);
}

TEST_F(ParAuswEdit, WithoutAWindowLayerEditReturnsZero) {
    // Takes out the factory SetUp installed. Nothing has to be put back here, because TearDown
    // restores previous_, which was saved before that.
    setParAuswWindowFactory({});
    TUParAusw r;
    EXPECT_EQ(r.Edit(), 0);
    EXPECT_EQ(script_.shown, 0);
}

} // namespace
} // namespace orv::test::parauswedittest
