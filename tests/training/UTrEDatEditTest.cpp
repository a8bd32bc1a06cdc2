// The findings dialog of a session's results: Borg rating and findings date through a scripted stand-in
// of the window made of named Qt widgets.
#include "controls/QtEditControls.h"
#include "platform/DateTime.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "tests/support/ScopedConfigFolder.h"
#include "training/edcUTrEDat.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTextEdit>
#include <QWidget>

#include <deque>
#include <functional>
#include <optional>

namespace orv::test::utredatedittest {
namespace {

const QString kKey = QStringLiteral("\\Software\\Orvelle\\Moltra\\Einstellungen");

// The findings window's controls, named as the record knows them, the two Borg lists filled as the
// window fills them; each showing runs the next step of the script, which plays the user and returns
// the modal result.
class ScriptedTrEDat : public TfmTrEDat {
public:
    using Step = std::function<int(QWidget&)>;
    ScriptedTrEDat(std::deque<Step>& script, int& shown) : script_(script), shown_(shown) {
        for (const char* name : {"redBefund", "redDiagnose", "redMedikation", "redKommentar"})
            (new QTextEdit(&window_))->setObjectName(QLatin1String(name));
        for (const char* name : {"cbxBefundet", "cbxPathologisch"})
            (new QCheckBox(&window_))->setObjectName(QLatin1String(name));
        for (const char* name : {"edBefundetDurch", "edBefundetAm"})
            (new QLineEdit(&window_))->setObjectName(QLatin1String(name));
        auto* org = new QComboBox(&window_);
        org->setObjectName(QStringLiteral("cbxBorgOrg"));
        for (const char16_t* item : kBorgOrgEintraege)
            org->addItem(QString::fromUtf16(item));
        auto* mod = new QComboBox(&window_);
        mod->setObjectName(QStringLiteral("cbxBorgMod"));
        for (const char16_t* item : kBorgModEintraege)
            mod->addItem(QString::fromUtf16(item));
    }
    QObject* control(const QString& name) override { return window_.findChild<QObject*>(name); }
    void setRecord(TDBObject* record) override { record_ = record; }
    int ShowModal() override {
        ++shown_;
        if (script_.empty())
            return 2;
        Step step = std::move(script_.front());
        script_.pop_front();
        return step(window_);
    }
    void setReadOnly(const QString&, bool) override {}
    void setEnabled(const QString&, bool) override {}

private:
    QWidget window_;
    TDBObject* record_ = nullptr;
    std::deque<Step>& script_;
    int& shown_;
};

// What the user saw of the Borg lists.
struct BorgAnzeige {
    bool orgSichtbar = false;
    bool modSichtbar = false;
    int orgIndex = -2;
    int modIndex = -2;
    QString text; // of the visible list
};

BorgAnzeige anzeige(QWidget& w) {
    auto* org = w.findChild<QComboBox*>(QStringLiteral("cbxBorgOrg"));
    auto* mod = w.findChild<QComboBox*>(QStringLiteral("cbxBorgMod"));
    BorgAnzeige a;
    a.orgSichtbar = !org->isHidden();
    a.modSichtbar = !mod->isHidden();
    a.orgIndex = org->currentIndex();
    a.modIndex = mod->currentIndex();
    a.text = a.modSichtbar ? mod->currentText() : org->currentText();
    return a;
}

class UTrEDatEdit : public ::testing::Test {
protected:
    void SetUp() override {
        setEditControlAccess(&access_);
        previous_ = setTfmTrEDatFactory([this] { return std::make_unique<ScriptedTrEDat>(script_, shown_); });
    }
    void TearDown() override {
        setTfmTrEDatFactory(previous_);
        setEditControlAccess(nullptr);
    }
    static void setModifiziert(bool value) {
        Registry reg;
        ASSERT_TRUE(reg.openKey(kKey, true));
        reg.writeBool(QStringLiteral("BorgSkalaModifiziert"), value);
    }
    static std::optional<bool> storedModifiziert() {
        Registry reg;
        bool value = false;
        if (!reg.openKeyReadOnly(kKey) ||
            reg.readSetting(QStringLiteral("BorgSkalaModifiziert"), &value) != SettingRead::Read)
            return std::nullopt;
        return value;
    }
    static void setText(QWidget& w, const char* name, const QString& value) {
        if (auto* e = w.findChild<QLineEdit*>(QLatin1String(name)))
            e->setText(value);
        else
            w.findChild<QTextEdit*>(QLatin1String(name))->setPlainText(value);
    }
    static QString text(QWidget& w, const char* name) {
        return w.findChild<QLineEdit*>(QLatin1String(name))->text();
    }
    static void choose(QWidget& w, const char* list, int index) {
        w.findChild<QComboBox*>(QLatin1String(list))->setCurrentIndex(index);
    }
    static int borg(TUTrEDat& r) { return r.EsName(QStringLiteral("Borg"))->vWert.toInt(); }
    static QByteArray blob(TDBObject& r, const char* name) {
        TEigenschaft* e = r.EsName(QLatin1String(name));
        if (!e->stAkt)
            return {};
        e->stAkt->seek(0);
        const QByteArray bytes = e->stAkt->readAll();
        e->stAkt->seek(0);
        return bytes;
    }

    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    QtEditControlAccess access_;
    TfmTrEDatFactory previous_;
    std::deque<ScriptedTrEDat::Step> script_;
    int shown_ = 0;
};

// A rated session shows the list of its scale with its entry whatever the setting says; an unrated one
// (0, -1, or a code of neither scale) the list the setting names with nothing chosen, and OK without a
// choice stores "no rating".
TEST_F(UTrEDatEdit, BorgRatingSelectsItsScaleAndEntry) {
    struct Case {
        int borg;
        bool setting;
        bool mod;  // the modified list is the visible one
        int index; // selected entry of the visible list
        const char16_t* text;
        int stored; // Borg after OK without touching the list
    };
    const Case cases[] = {
        {12, true, false, 6, u"12 - geringe Belastung", 12},
        {13, false, false, 7, u"13 - mittlere Belastung", 13},
        {6, true, false, 0, u"6 - sehr geringe Belastung", 6},
        {20, false, false, 14, u"20 - sehr hohe Belastung", 20},
        {103, false, true, 3, u"2 - leicht", 103},
        {105, false, true, 5, u"4 - etwas schwer", 105},
        {100, false, true, 0, u"0 - Null", 100},
        {111, false, true, 11, u"10 - maximal", 111},
        {0, false, false, -1, u"", -1},
        {0, true, true, -1, u"", -1},
        {-1, false, false, -1, u"", -1},
        {-1, true, true, -1, u"", -1},
        {215, false, false, -1, u"", -1},
        {215, true, true, -1, u"", -1},
        {5, false, false, -1, u"", -1},
        {21, false, false, -1, u"", -1},
        {99, true, true, -1, u"", -1},
        {112, true, true, -1, u"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "Borg " << c.borg << " setting " << c.setting);
        setModifiziert(c.setting);
        TUTrEDat r;
        r.EsName(QStringLiteral("Borg"))->vWert = qint32(c.borg);
        BorgAnzeige seen;
        script_.push_back([&](QWidget& w) {
            seen = anzeige(w);
            return 1;
        });
        EXPECT_EQ(r.Edit(), 1);
        EXPECT_EQ(seen.modSichtbar, c.mod);
        EXPECT_EQ(seen.orgSichtbar, !c.mod);
        EXPECT_EQ(c.mod ? seen.modIndex : seen.orgIndex, c.index);
        EXPECT_EQ(seen.text, QString::fromUtf16(c.text));
        EXPECT_EQ(borg(r), c.stored);
    }
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(UTrEDatEdit, MissingSettingIsWrittenAsFalseAndOffersTheClassicScale) {
    ASSERT_FALSE(storedModifiziert().has_value());
    TUTrEDat r; // Borg 0: not rated
    BorgAnzeige seen;
    script_.push_back([&](QWidget& w) {
        seen = anzeige(w);
        return 2;
    });
    EXPECT_EQ(r.Edit(), 2);
    EXPECT_TRUE(seen.orgSichtbar);
    EXPECT_FALSE(seen.modSichtbar);
    EXPECT_EQ(seen.orgIndex, -1);
    EXPECT_EQ(storedModifiziert(), std::optional<bool>(false));
}

// What the user chooses is stored in the code of its scale; the empty last entry of the modified list is
// no rating.
TEST_F(UTrEDatEdit, ChosenEntryIsStoredInTheCodeOfItsScale) {
    struct Case {
        bool setting;
        const char* list;
        int index;
        int stored;
    };
    const Case cases[] = {
        {false, "cbxBorgOrg", 0, 6},   {false, "cbxBorgOrg", 6, 12}, {false, "cbxBorgOrg", 14, 20},
        {true, "cbxBorgMod", 0, 100},  {true, "cbxBorgMod", 1, 101}, {true, "cbxBorgMod", 3, 103},
        {true, "cbxBorgMod", 11, 111}, {true, "cbxBorgMod", 12, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.list << " entry " << c.index);
        setModifiziert(c.setting);
        TUTrEDat r;
        script_.push_back([&](QWidget& w) {
            choose(w, c.list, c.index);
            return 1;
        });
        EXPECT_EQ(r.Edit(), 1);
        EXPECT_EQ(borg(r), c.stored);
    }
    // A rating on the modified scale can be changed on it even where the setting names the classic one.
    setModifiziert(false);
    TUTrEDat r;
    r.EsName(QStringLiteral("Borg"))->vWert = qint32(104);
    script_.push_back([&](QWidget& w) {
        choose(w, "cbxBorgMod", 12);
        return 1;
    });
    EXPECT_EQ(r.Edit(), 1);
    EXPECT_EQ(borg(r), -1);
}

TEST_F(UTrEDatEdit, FindingsDateShowsAndStoresAsDayMonthYearHoursMinutes) {
    TUTrEDat r;
    QString shown = QStringLiteral("?");
    // A new record shows an empty date; a typed date is stored.
    script_.push_back([&](QWidget& w) {
        shown = text(w, "edBefundetAm");
        setText(w, "edBefundetAm", QStringLiteral("04.02.2021 09:30"));
        setText(w, "edBefundetDurch", QStringLiteral("Dr. Weiß"));
        setText(w, "redBefund", QStringLiteral("Belastung gut toleriert"));
        return 1;
    });
    EXPECT_EQ(r.Edit(), 1);
    EXPECT_EQ(shown, QString());
    EXPECT_EQ(r.EsName(QStringLiteral("BefundetAm"))->vWert.toDateTime(),
              wallClock(QDate(2021, 2, 4), QTime(9, 30)));
    EXPECT_EQ(r.EsName(QStringLiteral("BefundetDurch"))->vWert.toString(), QStringLiteral("Dr. Weiß"));
    EXPECT_TRUE(blob(r, "Befund").contains("Belastung gut toleriert"));

    // The stored date shows again; emptying the field stores date 0, which shows as an empty field.
    script_.push_back([&](QWidget& w) {
        shown = text(w, "edBefundetAm");
        setText(w, "edBefundetAm", QString());
        return 1;
    });
    EXPECT_EQ(r.Edit(), 1);
    EXPECT_EQ(shown, QStringLiteral("04.02.2021 09:30"));
    EXPECT_EQ(toTDateTime(r.EsName(QStringLiteral("BefundetAm"))->vWert.toDateTime()), 0.0);
    script_.push_back([&](QWidget& w) {
        shown = text(w, "edBefundetAm");
        return 2;
    });
    EXPECT_EQ(r.Edit(), 2);
    EXPECT_EQ(shown, QString());
    EXPECT_EQ(boxes_.count(), 0);
}

// A findings date that is no date: the error box, the window again with the user's entries, and a cancel
// then leaves every value of the record as it was.
TEST_F(UTrEDatEdit, NoDateShowsTheBoxAndTheWindowAgainAndCancelLeavesTheRecordUnchanged) {
    setModifiziert(false);
    TUTrEDat r;
    const QDateTime before = wallClock(QDate(2021, 2, 3), QTime(14, 5));
    r.EsName(QStringLiteral("BefundetAm"))->vWert = before;
    r.EsName(QStringLiteral("Borg"))->vWert = qint32(13);
    r.EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Weiß");
    QString secondDate;
    BorgAnzeige second;
    script_.push_back([&](QWidget& w) {
        setText(w, "redBefund", QStringLiteral("geändert"));
        setText(w, "edBefundetDurch", QStringLiteral("jemand"));
        setText(w, "edBefundetAm", QStringLiteral("31.02.2021 10:00"));
        choose(w, "cbxBorgOrg", 10);
        w.findChild<QCheckBox*>(QStringLiteral("cbxPathologisch"))->setChecked(true);
        return 1;
    });
    script_.push_back([&](QWidget& w) {
        secondDate = text(w, "edBefundetAm");
        second = anzeige(w);
        return 2;
    });
    EXPECT_EQ(r.Edit(), 2);
    EXPECT_EQ(shown_, 2);
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().caption, QStringLiteral("Fehler"));
    EXPECT_EQ(secondDate, QStringLiteral("31.02.2021 10:00")); // the user's entries are still there
    EXPECT_EQ(second.orgIndex, 10);
    EXPECT_EQ(r.EsName(QStringLiteral("BefundetAm"))->vWert.toDateTime(), before);
    EXPECT_EQ(borg(r), 13);
    EXPECT_EQ(r.EsName(QStringLiteral("BefundetDurch"))->vWert.toString(), QStringLiteral("Dr. Weiß"));
    EXPECT_FALSE(r.EsName(QStringLiteral("Pathologisch"))->vWert.toBool());
    EXPECT_EQ(blob(r, "Befund"), QByteArray());
    // The window and its bindings are gone with the dialog.
    EXPECT_EQ(r.fmTrEDat, nullptr);
    for (int i = 0; i < r.elEigenschaften->Count(); ++i)
        EXPECT_EQ(r.elEigenschaften->Objects(i)->ctlEdit, nullptr);
}

TEST_F(UTrEDatEdit, WithoutWindowLayerEditReportsItAndChangesNothing) {
    setTfmTrEDatFactory({});
    TUTrEDat r;
    r.EsName(QStringLiteral("Borg"))->vWert = qint32(13);
    EXPECT_EQ(r.Edit(), 0);
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().caption, QStringLiteral("Fehler"));
    EXPECT_EQ(borg(r), 13);
}

} // namespace
} // namespace orv::test::utredatedittest
