// The Holter findings record in a scripted findings window of named widgets: the indication caption,
// the Holter summary entry, the state box by its setting, the findings date and the state read back.
#include "holter/edcLZEKGPar.h"
#include "platform/DateTime.h"
#include "platform/Registry.h"
#include "tests/records/ParAuswTestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

namespace orv::test {
namespace {

// Plays the user's part in editing a Holter findings record and checks what the record shows and
// stores. makeWindow adds the Holter controls to the base class's window, and the record and the
// tests find them by object name. Each scripted step looks at the window, changes fields and
// returns 1 to accept or 2 to cancel; a single Edit call may use up several steps in order. A
// setting that decides on the state box has to be written before Edit starts. The last test checks
// the state conversion without a window.
template <class T> T* child(QWidget& w, const char* name) {
    return w.findChild<T*>(QLatin1String(name));
}

// The findings window with the Holter findings' own controls: the diagnosis group, the summary entry and
// the state box with its label, hidden until the record shows them.
class LZEKGParAuswEdit : public ParAuswEditTest {
protected:
    std::unique_ptr<ScriptedParAusw> makeWindow() override {
        // The base window comes first, because the controls below become its children and Qt
        // deletes them together with it.
        auto window = ParAuswEditTest::makeWindow();
        QWidget& w = window->widget();
        (new QGroupBox(QStringLiteral("Diagnose"), &w))->setObjectName(QStringLiteral("gbDiagnose"));
        auto* zus = new QAction(QStringLiteral("LZEKG-Zusammenfassung"), &w);
        zus->setObjectName(QStringLiteral("miLZEKGZus"));
        // Starts invisible, so that seeing it in a step proves the record switched it on.
        zus->setVisible(false);
        auto* label = new QLabel(QStringLiteral("Zustand"), &w);
        label->setObjectName(QStringLiteral("lbZustand"));
        label->hide();
        auto* box = new QComboBox(&w);
        box->setObjectName(QStringLiteral("cbxZustand"));
        // The order matters: the index of an entry is the state number that is stored, so "unter
        // 18 h" is 2.
        box->addItems({QStringLiteral("nicht begutachtet"), QStringLiteral("nicht auswertbar"),
                       QStringLiteral("unter 18 h"), QStringLiteral("ok")});
        // An explicit hide() keeps a child widget hidden when its parent is shown, so only the
        // record can bring the box up.
        box->hide();
        return window;
    }
};

TEST_F(LZEKGParAuswEdit, HolterExtrasWithoutTheStateBoxAndFindingsReadBack) {
    TLZEKGParAusw r;
    r.EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Weiß");
    script_.steps.push_back([&](QWidget& w) {
        EXPECT_EQ(child<QGroupBox>(w, "gbDiagnose")->title(), QStringLiteral("Indikation"));
        EXPECT_TRUE(child<QAction>(w, "miLZEKGZus")->isVisible());
        EXPECT_TRUE(child<QLabel>(w, "lbZustand")->isHidden());
        EXPECT_TRUE(child<QComboBox>(w, "cbxZustand")->isHidden());
        EXPECT_EQ(script_.record, &r);
        EXPECT_EQ(child<QLineEdit>(w, "edBefundetAm")->text(), QString()); // the zero date
        EXPECT_EQ(child<QLineEdit>(w, "edBefundetDurch")->text(), QStringLiteral("Dr. Weiß"));
        // February has no 31st, so accepting is refused and the same Edit call goes on to the next
        // step.
        child<QLineEdit>(w, "edBefundetAm")->setText(QStringLiteral("31.02.2024"));
        return 1;
    });
    script_.steps.push_back([&](QWidget& w) {
        // Shown again after the impossible date.
        child<QLineEdit>(w, "edBefundetAm")->setText(QStringLiteral("05.03.2024 08:15"));
        child<QCheckBox>(w, "cbxPathologisch")->setChecked(true);
        return 1;
    });
    // One call runs through both steps and returns the result of the second.
    EXPECT_EQ(r.Edit(), 1);
    // The one message belongs to the impossible date; the corrected one passes silently.
    EXPECT_EQ(boxes_.count(), 1);
    EXPECT_EQ(r.EsName(QStringLiteral("BefundetAm"))->vWert.toDateTime(),
              wallClock(QDate(2024, 3, 5), QTime(8, 15)));
    EXPECT_TRUE(r.EsName(QStringLiteral("Pathologisch"))->vWert.toBool());
    // The state box stayed hidden and no state was set, yet a valid "0" is stored, as text.
    EXPECT_EQ(r.EsName(QStringLiteral("Zustand"))->vWert.toString(), QStringLiteral("0"));
    // The window is gone after Edit, so the record must not keep pointers to it or to its
    // controls.
    EXPECT_EQ(r.fmParAusw, nullptr);
    EXPECT_EQ(r.EsName(QStringLiteral("Befund"))->ctlEdit, nullptr);
    // The missing setting was written as false.
    Registry reg(RegRoot::LocalMachine);
    ASSERT_TRUE(reg.openKeyReadOnly(QStringLiteral("\\SOFTWARE\\Orvelle\\Brivel\\Einstellungen")));
    EXPECT_FALSE(reg.readBool(QStringLiteral("bZustandAnzeigen")));
    // The truth value is stored as an integer, so the type is checked as well as the value.
    EXPECT_EQ(reg.valueType(QStringLiteral("bZustandAnzeigen")), RegType::Integer);
}

TEST_F(LZEKGParAuswEdit, StateBoxShownBySettingInvalidStateShownAsZeroAndChosenStateStored) {
    {
        // The inner block closes this registry object before Edit reads the setting.
        Registry reg(RegRoot::LocalMachine);
        ASSERT_TRUE(reg.openKey(QStringLiteral("\\SOFTWARE\\Orvelle\\Brivel\\Einstellungen"), true));
        reg.writeBool(QStringLiteral("bZustandAnzeigen"), true);
    }
    TLZEKGParAusw r;
    // States run from 0 to 3, so 7 has to appear as index 0.
    r.EsName(QStringLiteral("Zustand"))->vWert = QStringLiteral("7");
    r.EsName(QStringLiteral("BefundetAm"))->vWert = wallClock(QDate(2024, 3, 6), QTime(11, 30));
    script_.steps.push_back([&](QWidget& w) {
        EXPECT_FALSE(child<QLabel>(w, "lbZustand")->isHidden());
        EXPECT_FALSE(child<QComboBox>(w, "cbxZustand")->isHidden());
        EXPECT_EQ(child<QComboBox>(w, "cbxZustand")->currentIndex(), 0);
        EXPECT_EQ(child<QLineEdit>(w, "edBefundetAm")->text(), QStringLiteral("06.03.2024 11:30"));
        child<QComboBox>(w, "cbxZustand")->setCurrentIndex(2);
        // An emptied date field is accepted without a message and stored as the zero date, 0.0.
        child<QLineEdit>(w, "edBefundetAm")->clear();
        return 1;
    });
    EXPECT_EQ(r.Edit(), 1);
    EXPECT_EQ(r.EsName(QStringLiteral("Zustand"))->vWert.toString(), QStringLiteral("2"));
    EXPECT_EQ(toTDateTime(r.EsName(QStringLiteral("BefundetAm"))->vWert.toDateTime()), 0.0);

    // Cancel ends at once and changes nothing.
    script_.steps.push_back([&](QWidget& w) {
        child<QComboBox>(w, "cbxZustand")->setCurrentIndex(3);
        return 2;
    });
    EXPECT_EQ(r.Edit(), 2);
    // Still the 2 from the first Edit; index 3, chosen before cancelling, is dropped.
    EXPECT_EQ(r.EsName(QStringLiteral("Zustand"))->vWert.toString(), QStringLiteral("2"));
    EXPECT_EQ(boxes_.count(), 0);
}

TEST(LZEKGParAuswState, StoredStatesOutsideZeroToThreeCountAsZero) {
    struct Case {
        // Covers text, a number, an unset value and an empty string. "ok" is the caption of state
        // 3 but gives 0, because only the number is read, not the caption.
        QVariant value;
        int expected;
    } const cases[] = {{QStringLiteral("3"), 3},
                       {QStringLiteral("0"), 0},
                       {QStringLiteral("4"), 0},
                       {QStringLiteral("-1"), 0},
                       {QStringLiteral("ok"), 0},
                       {QVariant(), 0},
                       {QString(), 0},
                       {1, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(TLZEKGParAusw::ZustandNummer(c.value), c.expected) << c.value.toString().toStdString();
    // Ties the number to its caption: position 2 in the list of texts has to match state 2.
    EXPECT_EQ(TLZEKGParAusw::ZustandTexte().at(2), QStringLiteral("unter 18 h"));
}

} // namespace
} // namespace orv::test
