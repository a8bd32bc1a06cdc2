// The patient list frame, its actions and the patient selection window on fresh embedded databases with
// a few dozen patients, headless by object name: the arrangement per application kind, the rebuild with
// its sort codes and search boxes, searching, the stored sort keys, the kept patient, the actions through
// a stand-in patient dialog, the host events, and the selection window's keys and emergency-patient rule.
#include "controls/extdbgrid.h"
#include "controls/KitTimer.h"
#include "controls/QtEditControls.h"
#include "controls/SuperButtonKomp.h"
#include "db/eddmPatient.h"
#include "db/PatVerWindow.h"
#include "db/RawFolder.h"
#include "db/SchemaScripts.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/DebugOutput.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"
#include "records/edcPatient.h"
#include "records/edcUntersuchung.h"
#include "records/PatientWindow.h"
#include "tests/storage/StorageTestSupport.h"
#include "tests/support/ConnectionNumber.h"
#include "tests/support/HaltedServer.h"
#include "ui/patient/edfDBObject.h"
#include "ui/patient/edfmpatverw.h"
#include "ui/patient/edfrPatVerwaltung.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

namespace orv::test::patverwtest {
namespace {

const QString kExtDBKey = QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB");

// The controls of the patient dialog the record binds, by the names it knows.
const char* const kEdits[] = {"edExtID",           "edIntID",       "edName",          "edVorname",
                              "edGebName",         "edGeburtsort",  "edAktGewicht",    "edAktGroesse",
                              "edAktAlter",        "edPLZ",         "edWohnort",       "edStrasse",
                              "edTelefon",         "edFax",         "edEthnik",        "edMuttersprache",
                              "edVersicherungsNr", "edKassenNr",    "edKasse",         "edVStatus",
                              "edDiabetikerTyp",   "edIDEp",        "edZwSur",         "edAuftragsNummer",
                              "jvdedGebDatum",     "jvdedAufnahme", "jvdedEntlassung", "cedZuweiser",
                              "edLetzteU"};

struct DialogLog {
    int shown = 0;
    int left = 0;
    int top = 0;
    QString nameShown; // edName when the dialog was shown
};

// The patient dialog: each showing runs the next step of the script (cancel when it is done).
class StandInDialog : public PatientDialog {
public:
    using Step = std::function<int(QWidget&)>;
    StandInDialog(std::deque<Step>& script, DialogLog& log) : script_(script), log_(log) {
        for (const char* name : kEdits)
            (new QLineEdit(&w_))->setObjectName(QLatin1String(name));
        for (const char* name : {"memBemerkung", "memBemerkung2", "memDiagnostik"})
            (new QPlainTextEdit(&w_))->setObjectName(QLatin1String(name));
        auto* sex = new QComboBox(&w_);
        sex->setObjectName(QStringLiteral("cbxGeschlecht"));
        sex->addItems({QStringLiteral("männlich"), QStringLiteral("weiblich"), QStringLiteral("unbekannt"),
                       QStringLiteral("unbestimmt"), QStringLiteral("divers")});
        auto* rhythm = new QComboBox(&w_);
        rhythm->setObjectName(QStringLiteral("cbxRhythmus"));
        rhythm->addItems({QStringLiteral("-"), QStringLiteral("Sinusrhythmus")});
    }
    QObject* control(const QString& name) override { return w_.findChild<QObject*>(name); }
    void setPatient(TPatient*) override {}
    void SetbGenExtId(bool) override {}
    void SetawTyp(TAnwendung) override {}
    void place(int left, int top) override {
        log_.left = left;
        log_.top = top;
    }
    int ShowModal() override {
        ++log_.shown;
        log_.nameShown = w_.findChild<QLineEdit*>(QStringLiteral("edName"))->text();
        if (script_.empty())
            return 2;
        Step step = std::move(script_.front());
        script_.pop_front();
        return step(w_);
    }

private:
    QWidget w_;
    std::deque<Step>& script_;
    DialogLog& log_;
};

void set(QWidget& w, const char* name, const QString& text) {
    w.findChild<QLineEdit*>(QLatin1String(name))->setText(text);
}

// What a user types for a new patient the checks accept.
int neuerPatient(QWidget& w) {
    set(w, "edName", QStringLiteral("Neumann"));
    set(w, "edVorname", QStringLiteral("Nina"));
    set(w, "edAktGewicht", QStringLiteral("60"));
    set(w, "edAktGroesse", QStringLiteral("170"));
    set(w, "jvdedGebDatum", QStringLiteral("02.05.1961"));
    w.findChild<QComboBox*>(QStringLiteral("cbxGeschlecht"))->setCurrentIndex(1);
    return 1;
}

// The occupancy window as the frame's owner: its position goes to the dialogs.
class Belegung : public QObject, public PatVerwPositionOwner {
public:
    explicit Belegung(QObject* parent) : QObject(parent) {}
    int FormLeft() const override { return 120; }
    int FormTop() const override { return 45; }
};

struct Person {
    const char* key;
    const char* name;
    const char* vorname;
    const char* intId;
    const char* extId;
    const char* geb;
    const char* tier;
};
// Thirty patients; their orders by name, internal ID and external ID all differ.
const Person kPersonen[] = {
    {"P01", "Zander", "Anna", "I17", "E05", "1950-01-02", "Bello"},
    {"P02", "Müller", "Bernd", "I03", "E22", "1961-03-04", "Rex"},
    {"P03", "Albers", "Carla", "I29", "E11", "1972-05-06", "Mimi"},
    {"P04", "Becker", "Dieter", "I08", "E30", "1948-07-08", "Hasso"},
    {"P05", "Mueller", "Eva", "I21", "E02", "1983-09-10", "Kira"},
    {"P06", "Schmidt", "Frank", "I12", "E17", "1955-11-12", "Luna"},
    {"P07", "Schulz", "Gisela", "I25", "E08", "1966-01-14", "Balu"},
    {"P08", "Wagner", "Hans", "I01", "E26", "1977-03-16", "Nala"},
    {"P09", "Hoffmann", "Ina", "I19", "E14", "1988-05-18", "Sam"},
    {"P10", "Koch", "Jens", "I05", "E29", "1944-07-20", "Emma"},
    {"P11", "Richter", "Karin", "I27", "E04", "1959-09-22", "Max"},
    {"P12", "Klein", "Lutz", "I10", "E20", "1970-11-24", "Bella"},
    {"P13", "Wolf", "Maria", "I23", "E09", "1981-01-26", "Rocky"},
    {"P14", "Schröder", "Norbert", "I14", "E27", "1946-03-28", "Lucy"},
    {"P15", "Neumann", "Olga", "I02", "E13", "1957-05-30", "Charly"},
    {"P16", "Schwarz", "Paul", "I30", "E01", "1968-07-01", "Amy"},
    {"P17", "Zimmermann", "Quirin", "I07", "E24", "1979-09-03", "Benji"},
    {"P18", "Braun", "Rita", "I16", "E10", "1990-11-05", "Susi"},
    {"P19", "Krüger", "Stefan", "I26", "E19", "1941-01-07", "Tim"},
    {"P20", "Hofmann", "Tanja", "I04", "E06", "1952-03-09", "Ursel"},
    {"P21", "Hartmann", "Uwe", "I22", "E28", "1963-05-11", "Waldi"},
    {"P22", "Lange", "Vera", "I09", "E15", "1974-07-13", "Xaver"},
    {"P23", "Schmitt", "Walter", "I28", "E03", "1985-09-15", "Yoko"},
    {"P24", "Werner", "Xenia", "I11", "E23", "1949-11-17", "Zorro"},
    {"P25", "Krause", "Yvonne", "I20", "E12", "1960-01-19", "Arko"},
    {"P26", "Meier", "Zeno", "I06", "E25", "1971-03-21", "Blacky"},
    {"P27", "Lehmann", "Agnes", "I24", "E07", "1982-05-23", "Cora"},
    {"P28", "Schmid", "Bodo", "I13", "E18", "1943-07-25", "Dino"},
    {"P29", "Schulze", "Cäcilie", "I18", "E21", "1954-09-27", "Emil"},
    {"P30", "Maier", "Detlef", "I15", "E16", "1965-11-29", "Flocke"},
};

// The fixture runs on a fresh embedded database, or (ORV_PATVERW_SERVER) on the isolated server.
#ifdef ORV_PATVERW_SERVER
using PatVerwBasis = StorageServerTest;
#else
using PatVerwBasis = StorageTest;
#endif

class PatVerwTest : public PatVerwBasis {
protected:
    void SetUp() override {
        PatVerwBasis::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        installQtEditControlAccess(); // as the program does at start
        QStringList sql{QStringLiteral("delete from TBPATIENT_ where VCSURROGAT_ = 'PAT1'")};
        // The server's database is shared by the program's tests: a test before may have left them.
        for (const Person& p : kPersonen)
            sql << QStringLiteral("delete from TBPATIENT_ where VCSURROGAT_ = '%1'")
                       .arg(QLatin1String(p.key));
        for (const Person& p : kPersonen)
            sql << QStringLiteral(
                       "insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_, VCINTID_, VCEXTID_, "
                       "DTGEBDATUM_, VCGESCHLECHT_, VCGEBNAME_, VCGEBURTSORT_) values ('%1', '%2', "
                       "'%3', '%4', '%5', '%6', 'W', '%7', 'Hund')")
                       .arg(QLatin1String(p.key), QString::fromUtf8(p.name), QString::fromUtf8(p.vorname),
                            QLatin1String(p.intId), QLatin1String(p.extId), QLatin1String(p.geb),
                            QLatin1String(p.tier));
        exec(sql);
        dialogBefore_ =
            setPatientDialogFactory([this] { return std::make_unique<StandInDialog>(script_, dialogLog_); });
        ext_->SetbAktiv(true);
        ASSERT_TRUE(ext_->GetbAktiv());
        notfall_ = ext_->GetPKNotfall();
        ASSERT_FALSE(notfall_.isEmpty());
    }
    void TearDown() override {
        setPatientDialogFactory(dialogBefore_);
        PatVerwBasis::TearDown();
    }

    TdmPat* dm() const { return ext_->GetdmPat(); }

    // The opening order of the hosts.
    void oeffnen(TfrPatVerw& f, TAnwendung aw) {
        f.dmPat = dm();
        f.SetawTyp(aw);
        f.dbgPatList->SetDataSource(dm()->dsPatList.dataSet());
        dm()->ibtaDefault.startIfInactive();
        f.bErstesOeffnen = true;
        f.ListeOeffnen(false, QString());
        f.SortierungLaden();
        f.bErstesOeffnen = false;
    }

    // The keys of the list in its order (our patients only: the emergency patient is left out).
    QStringList keys(const char* field = "VCSURROGAT_") const {
        FbQueryModel& m = dm()->mdPatList;
        m.fetchAll();
        QStringList out;
        for (int r = 0; r < m.fetchedCount(); ++r)
            if (m.value(r, QStringLiteral("VCSURROGAT_")).toString() != notfall_)
                out << m.value(r, QLatin1String(field)).toString();
        return out;
    }
    QStringList sorted(const char* field) const {
        QStringList v = keys(field);
        std::sort(v.begin(), v.end());
        return v;
    }
    // Moves the list to a patient.
    void gehe(const QString& key) { ASSERT_TRUE(dm()->mdPatList.locate(QStringLiteral("VCSURROGAT_"), key)); }

    void regBool(const char* name, bool value) {
        Registry reg;
        ASSERT_TRUE(reg.openKey(kExtDBKey, true));
        reg.writeBool(QLatin1String(name), value);
    }

    std::deque<StandInDialog::Step> script_;
    DialogLog dialogLog_;
    PatientDialogFactory dialogBefore_;
    QString notfall_;
};

#ifndef ORV_PATVERW_SERVER
TEST_F(PatVerwTest, ArrangementPerKindAndAgainOnTheSameFrame) {
    struct Fall {
        TAnwendung aw;
        QStringList sichtbar; // visible columns in order
        QString intTitel, extTitel;
        int set;
        bool chipCard, parameter;
        int editImage;
    } faelle[] = {
        {awKeine,
         {"VCNAME_", "VCVORNAME_", "DTGEBDATUM_", "VCGESCHLECHT_", "ASCALCLETZTEUNTERSUCHUNG", "VCINTID_",
          "VCEXTID_"},
         "Int. ID",
         "Ext. ID",
         0,
         false,
         false,
         0},
        {awEKG,
         {"VCNAME_", "VCVORNAME_", "DTGEBDATUM_", "VCGESCHLECHT_", "ASCALCLETZTEUNTERSUCHUNG", "VCINTID_",
          "VCEXTID_"},
         "Int. ID",
         "Ext. ID",
         0,
         false,
         false,
         0},
        {awReha,
         {"VCNAME_", "VCVORNAME_", "DTGEBDATUM_", "VCGESCHLECHT_", "ASCALCLETZTEUNTERSUCHUNG", "VCINTID_",
          "VCEXTID_"},
         "Int. ID",
         "Ext. ID",
         0,
         true,
         true,
         0},
        {awVetEKG,
         {"VCHALTERNAME_", "VCTIERNAME_", "VCTIERART_", "DTGEBDATUM_", "VCGESCHLECHT_",
          "ASCALCLETZTEUNTERSUCHUNG", "VCINTID_", "VCEXTID_"},
         "Int. ID",
         "Ext. ID",
         1,
         false,
         false,
         5},
        {awEKGHL7,
         {"VCNAME_", "VCVORNAME_", "VCINTID_", "VCEXTID_", "DTGEBDATUM_", "VCGESCHLECHT_",
          "ASCALCLETZTEUNTERSUCHUNG"},
         "Pat.-ID",
         "Fall-Nr.",
         2,
         false,
         false,
         0},
    };
    TfrPatVerw f(ext_.get());
    for (const Fall& c : faelle) {
        for (int mal = 0; mal < 2; ++mal) { // a second SetawTyp on the same frame gives the same grid
            f.SetawTyp(c.aw);
            const std::string what = std::to_string(int(c.aw)) + "/" + std::to_string(mal);
            QStringList sichtbar;
            for (int i = 0; i < f.dbgPatList->ColumnCount(); ++i) {
                TColumn* col = f.dbgPatList->Column(i);
                EXPECT_EQ(f.dbgPatList->isColumnHidden(i), !col->Visible) << what;
                if (col->Visible && col->Width > 0)
                    sichtbar << col->FieldName;
            }
            EXPECT_EQ(f.dbgPatList->Column(0)->FieldName, QStringLiteral("VCSURROGAT_")) << what;
            EXPECT_EQ(f.dbgPatList->Column(0)->Width, 0) << what;
            EXPECT_EQ(sichtbar, c.sichtbar) << what;
            EXPECT_EQ(f.dbgPatList->ColumnByFieldName(QStringLiteral("VCINTID_"))->Title.Caption, c.intTitel)
                << what;
            EXPECT_EQ(f.dbgPatList->ColumnByFieldName(QStringLiteral("VCEXTID_"))->Title.Caption, c.extTitel)
                << what;
            for (int i = 0; i < 12; ++i)
                EXPECT_EQ(f.cbxSortierung[size_t(i)]->isHidden(), i / 4 != c.set) << what << " combo " << i;
            EXPECT_EQ(f.bbtnChipCard->isHidden(), !c.chipCard) << what;
            EXPECT_EQ(f.acChipCard->isEnabled(), c.chipCard) << what;
            EXPECT_EQ(f.bbtnParameter->isHidden(), !c.parameter) << what;
            EXPECT_EQ(f.acEditPat->property("ImageIndex").toInt(), c.editImage) << what;
            EXPECT_TRUE(f.bbtnEKG->isHidden()) << what;
            EXPECT_TRUE(f.bbtnParamExport->isHidden()) << what;
            EXPECT_TRUE(f.bbtnHelp->isHidden()) << what;
        }
    }
    // The missing switches were written as false.
    Registry reg;
    ASSERT_TRUE(reg.openKey(kExtDBKey, false));
    for (const char* name : {"RehaParameterButton", "RehaParameterExportButton", "Reha12KanalEKGButton"})
        EXPECT_FALSE(reg.readBool(QLatin1String(name))) << name;
    // With the switches on: the ECG and export buttons for every kind, the parameter button but for the
    // chip-card kinds' rule.
    regBool("RehaParameterButton", true);
    regBool("RehaParameterExportButton", true);
    regBool("Reha12KanalEKGButton", true);
    f.SetawTyp(awEKG);
    EXPECT_FALSE(f.bbtnEKG->isHidden());
    EXPECT_TRUE(f.acSSCZuordnen->isEnabled());
    EXPECT_FALSE(f.bbtnParamExport->isHidden());
    EXPECT_FALSE(f.bbtnParameter->isHidden());
    EXPECT_TRUE(f.bbtnChipCard->isHidden());
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(PatVerwTest, SortKeysGiveTheOrderAndTheSearchBox) {
    TfrPatVerw f(ext_.get());
    oeffnen(f, awEKG);
    // The defaults of set 1: Name, Vorname, Geburtsdatum.
    EXPECT_EQ(f.cbxSortierung[0]->currentText(), QStringLiteral("Name"));
    EXPECT_EQ(keys("VCNAME_"), sorted("VCNAME_"));
    EXPECT_FALSE(f.gbSuchName->isHidden());
    struct Fall {
        TAnwendung aw;
        int combo;
        int item;
        const char* field;
        QGroupBox* TfrPatVerw::*box;
    } faelle[] = {
        {awEKG, 0, 6, "VCEXTID_", &TfrPatVerw::gbSuchExtID},      // "Externe ID"
        {awEKG, 0, 5, "VCINTID_", &TfrPatVerw::gbSuchIntID},      // "Interne ID"
        {awReha, 0, 3, "DTGEBDATUM_", &TfrPatVerw::gbSuchName},   // "Geburtsdatum"
        {awEKGHL7, 8, 6, "VCEXTID_", &TfrPatVerw::gbSuchFallNr},  // "Fall-Nr."
        {awEKGHL7, 8, 5, "VCINTID_", &TfrPatVerw::gbSuchPatID},   // "Pat. ID"
        {awEKGHL7, 8, 1, "VCNAME_", &TfrPatVerw::gbSuchName},     // "Name", "Vorname"
        {awVetEKG, 4, 2, "VCTIERNAME_", &TfrPatVerw::gbSuchName}, // "Tiername": code 9
        {awVetEKG, 4, 3, "VCINTID_", &TfrPatVerw::gbSuchName},    // "Tierart": code 10, all "Hund"
        {awVetEKG, 4, 6, "VCINTID_", &TfrPatVerw::gbSuchName},    // "Interne ID": code 5
    };
    for (const Fall& c : faelle) {
        f.SetawTyp(c.aw);
        for (int i = c.combo + 1; i < c.combo + 4; ++i)
            f.cbxSortierung[size_t(i)]->setCurrentIndex(-1);
        if (c.aw == awVetEKG && c.item == 3) {
            // All animals are dogs: the second key decides.
            f.cbxSortierung[size_t(c.combo + 1)]->setCurrentIndex(6);
        }
        f.cbxSortierung[size_t(c.combo)]->setCurrentIndex(c.item);
        if (c.aw == awEKGHL7 && c.item == 1)
            f.cbxSortierung[size_t(c.combo + 1)]->setCurrentIndex(2);
        f.cbxSortierungChange(f.cbxSortierung[size_t(c.combo)]);
        const std::string what = std::to_string(int(c.aw)) + "/" + std::to_string(c.item);
        EXPECT_EQ(keys(c.field), sorted(c.field)) << what;
        for (QGroupBox* b : {f.gbSuchName, f.gbSuchFallNr, f.gbSuchPatID, f.gbSuchExtID, f.gbSuchIntID})
            EXPECT_EQ(b->isHidden(), b != f.*c.box) << what << " " << b->objectName().toStdString();
        // Boxes without a choice became "<keine>".
        EXPECT_EQ(f.cbxSortierung[size_t(c.combo + 3)]->currentIndex(), 0) << what;
    }
    // awKeine lists unordered and leaves the search box.
    f.SetawTyp(awKeine);
    f.cbxSortierungChange(nullptr);
    EXPECT_FALSE(dm()->mdPatList.sql().contains(QStringLiteral("ORDER"), Qt::CaseInsensitive));
    EXPECT_EQ(keys().size(), 30);
}

TEST_F(PatVerwTest, TypingFiltersOnlyWithTheFilterOnAndEnterSwitchesItOn) {
    TfrPatVerw f(ext_.get());
    oeffnen(f, awEKG);
    f.show();
    const QStringList alle = keys();
    ASSERT_EQ(alle.size(), 30);
    QTest::keyClicks(f.edSuchName, QStringLiteral("Sch"));
    EXPECT_FALSE(f.timSuchen->IsRunning());
    EXPECT_EQ(keys(), alle);
    QTest::keyClick(f.edSuchName, Qt::Key_Return);
    EXPECT_TRUE(f.sbtnFilter->GetDown());
    const QStringList sch = keys("VCNAME_");
    EXPECT_EQ(sch, (QStringList{"Schmid", "Schmidt", "Schmitt", "Schröder", "Schulz", "Schulze", "Schwarz"}));
    // With the filter on, typing starts the timer; its expiry rebuilds.
    f.edSuchName->clear();
    QTest::keyClicks(f.edSuchName, QStringLiteral("Kr"));
    EXPECT_TRUE(f.timSuchen->IsRunning());
    EXPECT_EQ(keys("VCNAME_"), sch);
    f.timSuchenTimer();
    EXPECT_FALSE(f.timSuchen->IsRunning());
    EXPECT_EQ(keys("VCNAME_"), (QStringList{"Krause", "Krüger"}));
    // Switching the filter up shows all.
    QTest::mouseClick(f.sbtnFilter->jvtbSuper(), Qt::LeftButton);
    EXPECT_FALSE(f.sbtnFilter->GetDown());
    EXPECT_EQ(keys().size(), 30);
    // A search text the database cannot take: said, and the list shown without the search.
    f.edSuchName->setText(QStringLiteral("Ω"));
    QTest::keyClick(f.edSuchName, Qt::Key_Return);
    EXPECT_EQ(boxes_.count(), 1);
    EXPECT_TRUE(dm()->mdPatList.active());
    EXPECT_EQ(keys().size(), 30);
    // The external-ID box searches the external ID.
    f.cbxSortierung[0]->setCurrentIndex(6);
    f.cbxSortierungChange(nullptr);
    f.edSuchExtID->setText(QStringLiteral("E1"));
    QTest::keyClick(f.edSuchExtID, Qt::Key_Enter);
    EXPECT_EQ(keys("VCEXTID_"),
              (QStringList{"E10", "E11", "E12", "E13", "E14", "E15", "E16", "E17", "E18", "E19"}));
}

TEST_F(PatVerwTest, TheCurrentPatientIsKeptAsPatListSortMerkerSays) {
    TfrPatVerw f(ext_.get());
    oeffnen(f, awEKG);
    gehe(QStringLiteral("P17"));
    f.cbxSortierung[0]->setCurrentIndex(6);
    f.cbxSortierungChange(nullptr);
    EXPECT_EQ(f.AktuellerPatient(), QStringLiteral("P17"));
    // The missing value was written true.
    {
        Registry reg;
        ASSERT_TRUE(reg.openKey(kExtDBKey, false));
        EXPECT_TRUE(reg.readBool(QStringLiteral("PatListSortMerker")));
    }
    // A patient no longer in the list: the last row.
    f.sbtnFilter->SetDown(true);
    f.edSuchExtID->setText(QStringLiteral("E1"));
    f.cbxSortierungChange(nullptr);
    EXPECT_EQ(dm()->mdPatList.rowCount(), 10);
    EXPECT_EQ(dm()->mdPatList.recNo(), 9);
    // Switched off: the first row.
    f.sbtnFilter->SetDown(false);
    f.cbxSortierungChange(nullptr);
    gehe(QStringLiteral("P17"));
    regBool("PatListSortMerker", false);
    f.cbxSortierungChange(nullptr);
    EXPECT_EQ(dm()->mdPatList.recNo(), 0);
    // No key at all: false, and the key is not made. (The list is reopened directly: the rebuild stores
    // the sort rows, and a record's save reads its settings from that key.)
    {
        Registry reg;
        ASSERT_TRUE(reg.deleteKey(kExtDBKey));
    }
    f.ListeSchliessen();
    f.ListeOeffnen(false, QStringLiteral("P17"));
    EXPECT_EQ(dm()->mdPatList.recNo(), 0);
    EXPECT_FALSE(Registry().keyExists(kExtDBKey));
}

TEST_F(PatVerwTest, SortRowsAreStoredPerSetAndWorkstation) {
    auto zeile = [this](int n, const QString& sysPar) {
        return count(
            QStringLiteral(
                "select count(*) from TBSYSTEM_ where VCKEY1_ = 'Dlg' and VCKEY2_ = "
                "'PatAuswahl' and VCKEY3_ = 'Sortierung' and VCKEY4_ = '%1' and coalesce(VCKEY5_, '') = '%2'")
                .arg(n)
                .arg(sysPar));
    };
    {
        // A database without stored keys: the veterinary list by owner, animal, kind, birth date.
        TfrPatVerw f(ext_.get());
        oeffnen(f, awVetEKG);
        for (int i = 4; i < 8; ++i)
            EXPECT_EQ(f.cbxSortierung[size_t(i)]->currentIndex(), i - 3);
        for (int n = 1; n <= 12; ++n)
            EXPECT_EQ(zeile(n, QString()), 1) << n;
        f.cbxSortierung[4]->setCurrentIndex(3);
        f.cbxSortierung[5]->setCurrentIndex(0);
        f.cbxSortierungChange(nullptr);
    }
    {
        TfrPatVerw f(ext_.get());
        oeffnen(f, awVetEKG);
        EXPECT_EQ(f.cbxSortierung[4]->currentText(), QStringLiteral("Tierart"));
        EXPECT_EQ(f.cbxSortierung[5]->currentText(), QStringLiteral("<keine>"));
        EXPECT_EQ(f.cbxSortierung[0]->currentText(), QStringLiteral("Name"));
    }
    // Another workstation text keeps rows of its own; an index beyond the items shows "<keine>".
    {
        Registry reg;
        ASSERT_TRUE(reg.openKey(kExtDBKey, true));
        reg.writeString(QStringLiteral("SysPar"), QStringLiteral("WS2"));
    }
    ext_->SetSysParInt(QStringLiteral("Dlg"), QStringLiteral("PatAuswahl"), QStringLiteral("Sortierung"),
                       QStringLiteral("9"), QStringLiteral("WS2"), 42);
    TfrPatVerw f(ext_.get());
    oeffnen(f, awEKGHL7);
    EXPECT_EQ(f.cbxSortierung[8]->currentText(), QStringLiteral("<keine>"));
    EXPECT_EQ(f.cbxSortierung[4]->currentText(), QStringLiteral("Halter"));
    for (int n = 1; n <= 12; ++n)
        EXPECT_EQ(zeile(n, QStringLiteral("WS2")), 1) << n;
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(PatVerwTest, WithTwoListsOpenTheLastChoiceIsStored) {
    TfrPatVerw a(ext_.get());
    oeffnen(a, awEKG);
    TfrPatVerw b(ext_.get());
    oeffnen(b, awEKG);
    const int gelesen = a.cbxSortierung[0]->currentIndex();
    b.cbxSortierung[0]->setCurrentIndex(6);
    b.cbxSortierungChange(nullptr);
    // The first list goes back to the key it read when it opened: that is the user's last choice.
    a.cbxSortierung[0]->setCurrentIndex(gelesen);
    a.cbxSortierungChange(nullptr);
    TfrPatVerw c(ext_.get());
    oeffnen(c, awEKG);
    EXPECT_EQ(c.cbxSortierung[0]->currentIndex(), gelesen);
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(PatVerwTest, WithoutAComponentWithinThreeOwnersEachSettingsAccessSaysSoAndTheListOpens) {
    QObject a;
    QObject b(&a);
    QObject c(&b);
    a.setParent(nullptr);
    TfrPatVerw tief(&c); // c -> b -> a: no component
    oeffnen(tief, awEKG);
    // SortierungLaden and the closing rebuild's SortierungSpeichern.
    EXPECT_EQ(boxes_.count(), 2);
    EXPECT_EQ(boxes_.last().caption, LoadStr(15101));
    EXPECT_EQ(keys().size(), 30);
    // Three levels: owner, owner's owner, and the one above.
    auto* ebene2 = new QObject(ext_.get());
    auto* ebene1 = new QObject(ebene2);
    boxes_.clear();
    TfrPatVerw drei(ebene1);
    EXPECT_EQ(drei.GetedbOwner(), ext_.get());
    auto* ebene0 = new QObject(ebene1);
    TfrPatVerw vier(ebene0);
    EXPECT_EQ(vier.GetedbOwner(), nullptr);
    EXPECT_EQ(boxes_.count(), 1);
}

TEST_F(PatVerwTest, NewPatientConfirmedIsCurrentCancelledChangesNothing) {
    TfrPatVerw f(ext_.get());
    oeffnen(f, awReha);
    gehe(QStringLiteral("P05"));
    const qint64 vorher = count(QStringLiteral("select count(*) from TBPATIENT_"));
    f.acNewPat->trigger();
    EXPECT_EQ(dialogLog_.shown, 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATIENT_")), vorher);
    EXPECT_EQ(f.AktuellerPatient(), QStringLiteral("P05"));
    EXPECT_EQ(dialogLog_.left, -999999);

    script_.push_back(neuerPatient);
    f.acNewPat->trigger();
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATIENT_")), vorher + 1);
    const QString neu = f.AktuellerPatient();
    EXPECT_EQ(one(QStringLiteral("select VCNAME_ from TBPATIENT_ where VCSURROGAT_ = '%1'").arg(neu)),
              QStringLiteral("Neumann"));
    // The training key data came along.
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATTRKDAT_ where VCPATSUR_ = '%1'").arg(neu)), 1);
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(PatVerwTest, EditSavesAndPassesThePositionOfTheOccupancyWindow) {
    auto* belegung = new Belegung(ext_.get());
    TfrPatVerw f(belegung);
    oeffnen(f, awEKG);
    // A patient the program stored (New inside the occupancy window: the dialog at its corner).
    script_.push_back(neuerPatient);
    f.acNewPat->trigger();
    const QString key = f.AktuellerPatient();
    ASSERT_FALSE(key.isEmpty());
    EXPECT_EQ(dialogLog_.left, 120);
    EXPECT_EQ(dialogLog_.top, 45);
    dialogLog_ = {};
    script_.push_back([](QWidget& w) {
        set(w, "edVorname", QStringLiteral("Hannes"));
        return 1;
    });
    EXPECT_EQ(f.acEditPat->shortcut(), QKeySequence(Qt::Key_F3));
    EXPECT_EQ(f.acParamExport->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F6));
    f.acEditPat->trigger();
    EXPECT_EQ(dialogLog_.shown, 1) << boxes_.last().text.toStdString();
    EXPECT_EQ(dialogLog_.nameShown, QStringLiteral("Neumann"));
    EXPECT_EQ(dialogLog_.left, 120);
    EXPECT_EQ(dialogLog_.top, 45);
    EXPECT_EQ(one(QStringLiteral("select VCVORNAME_ from TBPATIENT_ where VCSURROGAT_ = '%1'").arg(key)),
              QStringLiteral("Hannes"));
    EXPECT_EQ(f.AktuellerPatient(), key);
    // The double click edits without position.
    script_.push_back([](QWidget&) { return 2; });
    f.OnPatListDblClick(&f);
    EXPECT_EQ(dialogLog_.shown, 2);
    EXPECT_EQ(dialogLog_.left, -999999);
    EXPECT_EQ(boxes_.count(), 0);
}

#endif

// Another workstation (a second attachment) deletes the patient while the list shows him.
TEST_F(PatVerwTest, EditOfAPatientDeletedMeanwhileReportsItAndInsertsNothing) {
    TfrPatVerw f(ext_.get());
    oeffnen(f, awEKG);
    gehe(QStringLiteral("P09"));
    exec({QStringLiteral("delete from TBPATIENT_ where VCSURROGAT_ = 'P09'")});
    script_.push_back(neuerPatient);
    f.acEditPat->trigger();
    EXPECT_EQ(dialogLog_.shown, 0);
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().text, LoadStr(15502));
    EXPECT_EQ(
        count(QStringLiteral("select count(*) from TBPATIENT_ where VCNAME_ = 'Neumann' and VCVORNAME_ = "
                             "'Nina'")),
        0);
    EXPECT_EQ(keys().size(), 29);
}

// The list's two delete handlers.
const std::function<void(TfrPatVerw&)> kLoeschHandler[] = {
    [](TfrPatVerw& f) { f.acDelPat->trigger(); },
    [](TfrPatVerw& f) { f.bbtnPatDelClick(&f); },
};

// A delete refused while it holds the patient (another workstation is writing his examination, whose row
// the delete takes after his): its one box comes only once this desk has let go of him, so that a
// workstation already waiting for him goes on while staff read the box. Guaranteed by the engine's row
// lock, which a waiting transaction waits out until the holder's transaction ends (going back to a
// savepoint does not end it).
TEST_F(PatVerwTest, DeleteRefusedWhileHoldingThePatientLetsHimGoBeforeItsOneBox) {
    exec({QStringLiteral("insert into TBPATEREIGNIS_ (VCSURROGAT_, VCPATSUR_, VCEREIGNIS_) values ('UW12', "
                         "'P12', 'UREKG')")});
    int n = 0;
    for (const auto& loeschen : kLoeschHandler) {
        SCOPED_TRACE(++n);
        std::unique_ptr<fb::Attachment> schreiberDb = attach();
        fb::Transaction schreiber(schreiberDb.get());
        schreiber.start();
        {
            fb::Statement st(schreiber, QStringLiteral("select VCSURROGAT_ from TBPATEREIGNIS_ where "
                                                       "VCSURROGAT_ = 'UW12' with lock"));
            st.execute();
            ASSERT_TRUE(st.next());
            st.close();
        }
        std::unique_ptr<fb::Attachment> dritter = attach();
        const qint64 dritterNummer = orv::test::connectionNumber(*dritter);
        TfrPatVerw f(ext_.get());
        oeffnen(f, awEKG);
        gehe(QStringLiteral("P12"));
        std::atomic<bool> hatIhn = false;
        std::thread warten;
        const DebugSink previous = setDebugSink([&](const QString& text) {
            // The engine's refusal, told to the debug output while the delete still holds the patient: a
            // third workstation starts to wait for him.
            if (!text.startsWith(QLatin1String("Firebird:")) || warten.joinable())
                return;
            wartetAufPatient(*dritter, dritterNummer, QStringLiteral("P12"), hatIhn, warten);
        });
        std::vector<bool> hatteIhnBeimKasten;
        {
            VorDemKasten kasten([&] {
                if (!warten.joinable())
                    return; // the question
                // Generous: the waiting workstation needs only the moment after the rollback.
                for (int i = 0; i < 1000 && !hatIhn; ++i)
                    QThread::msleep(20);
                hatteIhnBeimKasten.push_back(hatIhn);
            });
            boxes_.clear();
            boxes_.queueAnswer(IDYES);
            EXPECT_NO_THROW(loeschen(f));
        }
        setDebugSink(previous);
        ASSERT_TRUE(warten.joinable()) << "no refusal met";
        warten.join();
        schreiber.commit();
        QStringList alle;
        for (const auto& box : boxes_.boxes())
            alle << box.text;
        ASSERT_EQ(boxes_.count(), 2) << alle.join(QStringLiteral("\n----\n")).toStdString();
        EXPECT_EQ(boxes_.boxes().front().text, LoadStr(15117));
        EXPECT_EQ(hatteIhnBeimKasten, std::vector<bool>{true});
        EXPECT_FALSE(boxes_.last().text.contains(QStringLiteral("Meldung der Datenbank")))
            << boxes_.last().text.toStdString();
        EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATIENT_ where VCSURROGAT_ = 'P12'")), 1);
        EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = 'UW12'")), 1);
        EXPECT_TRUE(keys().contains(QStringLiteral("P12")));
    }
}

// The list's reading transaction is ended after the question and before the delete. When that fails (here
// the connection ended by an administrator just as staff answered), the delete is not made: one box says
// that nothing was deleted and why, in staff's words, naming the patient as the list row shows him, and
// the patient stays. Both delete handlers.
TEST_F(PatVerwTest, DeleteWhoseListCannotEndItsReadingSaysNothingWasDeletedInOneBox) {
    int n = 0;
    for (const auto& loeschen : kLoeschHandler) {
        SCOPED_TRACE(++n);
        const QString key = n == 1 ? QStringLiteral("P15") : QStringLiteral("P16");
        const QString wer = n == 1 ? QStringLiteral("(\u201EPatient\u201C, Neumann, Olga, geb. 30.05.1957)")
                                   : QStringLiteral("(\u201EPatient\u201C, Schwarz, Paul, geb. 01.07.1968)");
        // Connected anew by the component after the case before lost its connection.
        ASSERT_GE(ext_->UntersuchungsAnzahl(key), 0);
        const qint64 nummer = verbindungsNummer();
        ASSERT_GT(nummer, 0);
        TfrPatVerw f(ext_.get());
        oeffnen(f, awEKG);
        gehe(key);
        {
            bool gefragt = false;
            VorDemKasten kasten([&] {
                if (std::exchange(gefragt, true))
                    return;
                exec({QStringLiteral("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID = %1").arg(nummer)});
            });
            boxes_.clear();
            boxes_.queueAnswer(IDYES);
            EXPECT_NO_THROW(loeschen(f));
        }
        QStringList alle;
        for (const auto& box : boxes_.boxes())
            alle << box.text;
        ASSERT_EQ(boxes_.count(), 2) << alle.join(QStringLiteral("\n----\n")).toStdString();
        const QString box = boxes_.last().text;
        EXPECT_TRUE(box.contains(QStringLiteral("nichts gelöscht ") + wer)) << box.toStdString();
        for (const char* falsch : {"Fehlercode", "shutdown", "Meldung der Datenbank", "gespeichert"})
            EXPECT_FALSE(box.contains(QString::fromUtf8(falsch))) << box.toStdString();
        EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATIENT_ where VCSURROGAT_ = '%1'").arg(key)), 1);
    }
}

#ifdef ORV_PATVERW_SERVER
// The list's delete whose commit loses its connection: the box names the patient and says what the
// database holds (deleted after all, not deleted) once the server has let go of the connection that sent
// the commit, or that it is not known and where to look; no exception leaves the window, and the list
// shows what is stored. Guaranteed by the engine's all-or-nothing commit, its rollback of an ended
// connection's transaction and the patient's key, never handed out again.
TEST_F(PatVerwTest, DeleteWhoseCommitLosesTheConnectionSaysWhatTheDatabaseHolds) {
    enum class Stoerung { Beendet, WiederDa, BleibtAngehalten };
    struct Fall {
        const char* name;
        Stoerung stoerung;
        const char* key;
        QString wer;
    };
    const Fall faelle[] = {
        {"connection ended before the commit", Stoerung::Beendet, "P12",
         QStringLiteral("\u201EKlein, Lutz, geb. 24.11.1970\u201C")},
        {"server halted at the commit, running at the look-up", Stoerung::WiederDa, "P13",
         QStringLiteral("\u201EWolf, Maria, geb. 26.01.1981\u201C")},
        {"server halted at the commit and after", Stoerung::BleibtAngehalten, "P14",
         QString::fromUtf8("\u201ESchröder, Norbert, geb. 28.03.1946\u201C")},
    };
    int n = 0;
    for (const Fall& c : faelle) {
        SCOPED_TRACE(c.name);
        const QString key = QLatin1String(c.key);
        // Connected anew by the component after the case before lost its connection.
        ASSERT_GE(ext_->UntersuchungsAnzahl(key), 0);
        fb::Attachment& db = dm()->ibdbZelkova;
        const qint64 nummer = verbindungsNummer();
        // Short bounds, so that the case runs in moments; the data module's are the same code.
        db.setAnswerBound(std::chrono::milliseconds(1000), std::chrono::milliseconds(1000));
        db.setConnectTimeout(2);
        TfrPatVerw f(ext_.get());
        oeffnen(f, awEKG);
        gehe(key);
        {
            HaltedServer server(60);
            ASSERT_TRUE(server.known());
            TExtDBKomplett::setBeforeSaveCommitForTesting([&] {
                if (c.stoerung == Stoerung::Beendet)
                    exec({QStringLiteral("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID = %1")
                              .arg(nummer)});
                else
                    server.halt();
            });
            const DebugSink previous = setDebugSink([&](const QString& text) {
                if (c.stoerung == Stoerung::WiederDa &&
                    text.startsWith(QLatin1String("Speicherstand: Verbindung")))
                    server.resume();
            });
            boxes_.clear();
            boxes_.queueAnswer(IDYES);
            EXPECT_NO_THROW(kLoeschHandler[size_t(n++ % 2)](f));
            setDebugSink(previous);
            TExtDBKomplett::setBeforeSaveCommitForTesting({});
        }
        bisVerbindungWeg(nummer);
        QStringList alle;
        for (const auto& box : boxes_.boxes())
            alle << box.text;
        ASSERT_EQ(boxes_.count(), 2) << alle.join(QStringLiteral("\n----\n")).toStdString();
        const QString box = boxes_.last().text;
        for (const char* falsch : {"nicht sicher", "Meldung der Datenbank", "gespeichert"})
            EXPECT_FALSE(box.contains(QString::fromUtf8(falsch))) << box.toStdString();
        const qint64 patienten =
            count(QStringLiteral("select count(*) from TBPATIENT_ where VCSURROGAT_ = '%1'").arg(key));
        switch (c.stoerung) {
        case Stoerung::Beendet:
            EXPECT_TRUE(box.contains(QStringLiteral("unterbrochen"))) << box.toStdString();
            EXPECT_TRUE(box.contains(QStringLiteral("nichts gelöscht"))) << box.toStdString();
            EXPECT_EQ(patienten, 1);
            break;
        case Stoerung::WiederDa:
            EXPECT_TRUE(box.contains(c.wer)) << box.toStdString();
            if (box.contains(QStringLiteral("ist trotzdem gelöscht")))
                EXPECT_EQ(patienten, 0) << box.toStdString();
            else
                EXPECT_TRUE(box.contains(QStringLiteral("wurde nicht gelöscht")) && patienten == 1)
                    << box.toStdString();
            break;
        case Stoerung::BleibtAngehalten:
            EXPECT_TRUE(box.contains(c.wer)) << box.toStdString();
            EXPECT_TRUE(box.contains(QStringLiteral("ist nicht bekannt"))) << box.toStdString();
            EXPECT_TRUE(box.contains(QStringLiteral("in der Patientenliste nach"))) << box.toStdString();
            break;
        }
        // The list, opened again once the component is connected, shows what is stored.
        ASSERT_GE(ext_->UntersuchungsAnzahl(key), 0);
        f.ListeOeffnen(false, QString());
        EXPECT_EQ(keys().contains(key), patienten == 1);
    }
}
#endif

#ifndef ORV_PATVERW_SERVER
TEST_F(PatVerwTest, DeleteAsksRemovesTheRawFilesAfterTheCommitAndSparesTheEmergencyPatient) {
    const QString raw = dir_.filePath(QStringLiteral("RAW"));
    ASSERT_TRUE(QDir().mkpath(raw));
    ext_->SetasRawFilePath(raw + QLatin1Char('/'));
    exec({QStringLiteral(
        "insert into TBPATEREIGNIS_ (VCSURROGAT_, VCPATSUR_, VCEREIGNIS_) values ('U1', 'P12', "
        "'ULZEKG')")});
    // The database's own recording: its name carries the database's identity.
    const QString name =
        rawfolder::withOwner(QStringLiteral("U1.RAW"), schema::establishDatabaseIdentity(*attach()));
    {
        auto db = attach();
        fb::Transaction tr(db.get());
        fb::Statement st(tr,
                         QStringLiteral("insert into TBBLOBS_ (VCSURROGAT_, VCUEREIGNISSUR_, "
                                        "VCPATEREIGNISSUR_, VCPATSUR_, BLINHALT_) values ('B1', 'L1', 'U1', "
                                        "'P12', :B)"));
        QByteArray ref("ExtDBRawFile|");
        ref.append(2, '\0');
        const qint32 n = static_cast<qint32>(name.size() + 1);
        ref.append(reinterpret_cast<const char*>(&n), 4);
        ref += name.toLatin1() + QByteArray(2, '\0');
        st.param(QStringLiteral("B")).setBlob(ref);
        st.execute();
        tr.commit();
        QFile file(raw + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("signal");
        rawfolder::addDatabase(raw, schema::establishDatabaseIdentity(*db));
    }
    TfrPatVerw f(ext_.get());
    oeffnen(f, awEKG);
    gehe(QStringLiteral("P12"));
    boxes_.queueAnswer(IDNO);
    f.acDelPat->trigger();
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().text, LoadStr(15117));
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATIENT_ where VCSURROGAT_ = 'P12'")), 1);
    EXPECT_EQ(f.AktuellerPatient(), QStringLiteral("P12"));

    boxes_.queueAnswer(IDYES);
    f.acDelPat->trigger();
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATIENT_ where VCSURROGAT_ = 'P12'")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBBLOBS_ where VCSURROGAT_ = 'B1'")), 0);
    EXPECT_FALSE(QFile::exists(raw + QLatin1Char('/') + name));
    EXPECT_EQ(dm()->mdPatList.recNo(), 0);

    // The emergency patient: refused before anything is asked, in every host.
    boxes_.clear();
    gehe(notfall_);
    f.bbtnPatDelClick(&f);
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().text, LoadStr(15503));
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATIENT_ where VCSURROGAT_ = '%1'").arg(notfall_)),
              1);
}

// The emergency patient holds the emergency ECGs no patient was given yet. No delete of the list takes
// him: not from a frame that finds no database component among its owners, and not while his key
// cannot be read, when every patient is refused, since any of them might be him.
TEST_F(PatVerwTest, DeletesNeverTakeTheEmergencyPatientAndRefuseAllWhileHisKeyCannotBeRead) {
    exec({QStringLiteral("insert into TBPATEREIGNIS_ (VCSURROGAT_, VCPATSUR_, VCEREIGNIS_) values ('N1', "
                         "'%1', 'UREKG')")
              .arg(notfall_)});
    const QString unbekannt = QStringLiteral("Der Notfall-Patient kann nicht ermittelt werden. Der Patient "
                                             "wird nicht gelöscht, denn er könnte der Notfall-Patient sein.");
    struct Fall {
        const char* name;
        bool mitKomponente; // the frame finds the component among its owners
        bool schluesselLesbar;
        const char* patient; // null: the emergency patient
        QString text;
    };
    const Fall faelle[] = {
        {"frame without component, emergency patient", false, true, nullptr, LoadStr(15503)},
        {"key unreadable, emergency patient", true, false, nullptr, unbekannt},
        {"key unreadable, another patient", true, false, "P12", unbekannt},
        {"key unreadable, frame without component", false, false, "P12", unbekannt},
    };
    bool lesbar = true;
    for (const Fall& c : faelle) {
        SCOPED_TRACE(c.name);
        if (lesbar && !c.schluesselLesbar) {
            ext_->SetbAktiv(false);
            exec({QStringLiteral("create exception E_TEST_NOTFALL 'Notfall gesperrt'"),
                  QStringLiteral("alter procedure SPGETCREATEEMERGENCY_ (VCSPRACHE_ varchar(3)) returns "
                                 "(VCPKNOTFALL_ varchar(30)) as begin exception E_TEST_NOTFALL; end")});
            ext_->SetbAktiv(true);
            ASSERT_TRUE(ext_->GetbAktiv());
            ASSERT_TRUE(ext_->GetPKNotfall().isEmpty());
            lesbar = false;
        }
        QObject a;
        QObject b(&a);
        QObject c3(&b);
        QObject* owner = c.mitKomponente ? static_cast<QObject*>(ext_.get()) : &c3;
        const QString key = c.patient ? QLatin1String(c.patient) : notfall_;
        for (const auto& loeschen : kLoeschHandler) {
            TfrPatVerw f(owner);
            oeffnen(f, awEKG);
            gehe(key);
            boxes_.clear();
            // Were the user asked, he would confirm (whatever boxes came before the question).
            for (int i = 0; i < 4; ++i)
                boxes_.queueAnswer(IDYES);
            loeschen(f);
            EXPECT_EQ(
                count(QStringLiteral("select count(*) from TBPATIENT_ where VCSURROGAT_ = '%1'").arg(key)),
                1);
            EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = 'N1'")),
                      1);
            EXPECT_EQ(
                count(
                    QStringLiteral("select count(*) from TBPATIENT_ where VCSURROGAT_ = '%1'").arg(notfall_)),
                1);
            ASSERT_GT(boxes_.count(), 0);
            EXPECT_EQ(boxes_.last().text, c.text);
            for (const auto& box : boxes_.boxes())
                EXPECT_NE(box.text, LoadStr(15117)) << "asked for a delete that cannot be done";
        }
    }
}

TEST_F(PatVerwTest, WritesTheDatabaseRefusesMidwayLeaveNothingHalfWritten) {
    TfrPatVerw f(ext_.get());
    oeffnen(f, awReha);
    gehe(QStringLiteral("P14"));
    const qint64 patienten = count(QStringLiteral("select count(*) from TBPATIENT_"));
    const qint64 kenndaten = count(QStringLiteral("select count(*) from TBPATTRKDAT_"));
    // The training key data, written after the patient row in the same transaction, are refused.
    exec({QStringLiteral("create exception E_TEST 'verweigert'"),
          QStringLiteral(
              "create trigger T_TEST_TRK for TBPATTRKDAT_ before insert as begin exception E_TEST; end"),
          QStringLiteral(
              "create trigger T_TEST_DEL for TBPATEREIGNIS_ before delete as begin exception E_TEST; "
              "end"),
          QStringLiteral(
              "insert into TBPATEREIGNIS_ (VCSURROGAT_, VCPATSUR_, VCEREIGNIS_) values ('U9', 'P14', "
              "'UREKG')")});
    script_.push_back(neuerPatient); // refused; the dialog comes again and is cancelled
    f.acNewPat->trigger();
    EXPECT_EQ(dialogLog_.shown, 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATIENT_")), patienten);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATTRKDAT_")), kenndaten);
    EXPECT_EQ(f.AktuellerPatient(), QStringLiteral("P14"));
    // The delete of the patient's examination is refused: the patient stays whole.
    boxes_.clear();
    boxes_.queueAnswer(IDYES);
    f.acDelPat->trigger();
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATIENT_ where VCSURROGAT_ = 'P14'")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = 'U9'")), 1);
    EXPECT_GE(boxes_.count(), 2); // the question and the refusal
    EXPECT_TRUE(dm()->mdPatList.active());
    EXPECT_EQ(keys().size(), 30);
}

TEST_F(PatVerwTest, ExportAndEcgEventsCarryTheCurrentPatient) {
    QString exportiert;
    ext_->OnTrainingsDatenExport = [&](QObject*, QString key) { exportiert = key; };
    struct Ekg {
        QString name, key;
        quint32 ccid = 99;
        int left = 0, top = 0;
    } ekg;
    ext_->OnEKGZuordnen = [&](QObject*, QString name, QString key, quint32 ccid, int left, int top) {
        ekg = {name, key, ccid, left, top};
    };
    TfrPatVerw f(ext_.get());
    oeffnen(f, awReha);
    gehe(QStringLiteral("P03"));
    f.acParamExport->trigger();
    EXPECT_EQ(exportiert, QStringLiteral("P03"));
    regBool("Reha12KanalEKGButton", true);
    f.SetawTyp(awReha);
    f.acSSCZuordnen->trigger();
    EXPECT_EQ(ekg.name, QStringLiteral("Albers, Carla"));
    EXPECT_EQ(ekg.key, QStringLiteral("P03"));
    EXPECT_EQ(ekg.ccid, 0u);
    EXPECT_EQ(ekg.left, -999999);
    EXPECT_EQ(ekg.top, -999999);
    EXPECT_EQ(boxes_.count(), 0);
}

// ---- The selection window ----------------------------------------------------------------------------

class PatVerTest : public PatVerwTest {
protected:
    std::unique_ptr<TfmPatVer> fenster(TAnwendung aw) {
        auto fm = std::make_unique<TfmPatVer>(ext_.get());
        fm->frPatVerw->SetawTyp(aw);
        fm->frPatVerw->dmPat = dm();
        fm->show();
        return fm;
    }
    void taste(QWidget* w, Qt::Key key) {
        w->setFocus();
        QTest::keyClick(w, key);
    }
};

TEST_F(PatVerTest, DoubleClickEnterAndEscapeCloseTheWindow) {
    {
        auto fm = fenster(awEKG);
        gehe(QStringLiteral("P04"));
        fm->frPatVerw->OnPatListDblClick(fm->frPatVerw->dbgPatList);
        EXPECT_EQ(fm->result(), 1);
        EXPECT_FALSE(fm->isVisible());
        EXPECT_EQ(fm->frPatVerw->AktuellerPatient(), QStringLiteral("P04"));
        EXPECT_EQ(dialogLog_.shown, 0);
    }
    {
        auto fm = fenster(awEKG);
        taste(fm->frPatVerw->dbgPatList, Qt::Key_Return);
        EXPECT_EQ(fm->result(), 1);
    }
    {
        auto fm = fenster(awEKG);
        taste(fm->frPatVerw->dbgPatList, Qt::Key_Escape);
        EXPECT_EQ(fm->result(), 2);
        EXPECT_FALSE(fm->isVisible());
    }
    // Hidden: the query no longer calls the window.
    EXPECT_FALSE(bool(dm()->mdPatList.afterAction));

    // A handler the query had before (an embedded list's) is given back when the window hides.
    int embedded = 0;
    dm()->mdPatList.afterAction = [&](DataSetAction) { ++embedded; };
    {
        auto fm = fenster(awEKG);
        taste(fm->frPatVerw->dbgPatList, Qt::Key_Escape);
    }
    ASSERT_TRUE(bool(dm()->mdPatList.afterAction));
    embedded = 0;
    dm()->mdPatList.afterAction(DataSetAction::Scroll);
    EXPECT_EQ(embedded, 1);
    dm()->mdPatList.afterAction = nullptr;
}

TEST_F(PatVerTest, EnterInEverySearchBoxFiltersAndKeepsTheWindowOpen) {
    auto fm = fenster(awEKG);
    TfrPatVerw* f = fm->frPatVerw;
    for (QLineEdit* e : {f->edSuchName, f->edSuchFallNr, f->edSuchPatID, f->edSuchExtID, f->edSuchIntID}) {
        f->sbtnFilter->SetDown(false);
        taste(e, Qt::Key_Return);
        EXPECT_TRUE(fm->isVisible()) << e->objectName().toStdString();
        EXPECT_TRUE(f->sbtnFilter->GetDown()) << e->objectName().toStdString();
    }
    f->edSuchName->setText(QStringLiteral("Zi"));
    f->gbSuchName->show();
    taste(f->edSuchName, Qt::Key_Enter);
    EXPECT_EQ(keys(), QStringList{QStringLiteral("P17")});
    EXPECT_TRUE(fm->isVisible());
}

TEST_F(PatVerTest, EmergencyRowDisablesEditDeleteAndAssignmentExceptForAnimals) {
    auto fm = fenster(awEKG);
    TfrPatVerw* f = fm->frPatVerw;
    gehe(notfall_);
    EXPECT_FALSE(fm->bbtnNotfall->GetEnabled());
    EXPECT_FALSE(f->bbtnEdit->GetEnabled());
    EXPECT_FALSE(f->bbtnPatDel->GetEnabled());
    EXPECT_FALSE(f->acEditPat->isEnabled());
    EXPECT_FALSE(f->acDelPat->isEnabled());
    EXPECT_TRUE(fm->bbtnSelect->GetEnabled());
    // Also after a rebuild that keeps the emergency row current.
    f->cbxSortierungChange(nullptr);
    EXPECT_EQ(f->AktuellerPatient(), notfall_);
    EXPECT_FALSE(f->bbtnEdit->GetEnabled());
    gehe(QStringLiteral("P01"));
    EXPECT_TRUE(fm->bbtnNotfall->GetEnabled());
    EXPECT_TRUE(f->acEditPat->isEnabled());
    fm.reset();

    auto vet = fenster(awVetEKG);
    gehe(notfall_);
    EXPECT_TRUE(vet->bbtnNotfall->isHidden());
    EXPECT_TRUE(vet->frPatVerw->acEditPat->isEnabled());
    EXPECT_TRUE(vet->frPatVerw->bbtnPatDel->GetEnabled());
}

TEST_F(PatVerTest, EmptyListDisablesSelectAndEnterReportsNoPatient) {
    auto fm = fenster(awEKG);
    fm->frPatVerw->edSuchName->setText(QStringLiteral("Niemand"));
    taste(fm->frPatVerw->edSuchName, Qt::Key_Return);
    EXPECT_EQ(dm()->mdPatList.rowCount(), 0);
    EXPECT_FALSE(fm->bbtnSelect->GetEnabled());
    EXPECT_FALSE(fm->frPatVerw->bbtnEdit->GetEnabled());
    taste(fm->frPatVerw->dbgPatList, Qt::Key_Return);
    EXPECT_EQ(fm->result(), 1);
    EXPECT_TRUE(fm->frPatVerw->AktuellerPatient().isEmpty());
}

TEST_F(PatVerTest, EmergencyAssignmentAsksTheExaminationSelectionAndReopensOnThePatient) {
    // The component's examination selection: the emergency patient has no ECGs, so it hints 15134 and
    // gives nothing.
    auto fm = fenster(awEKG);
    gehe(QStringLiteral("P06"));
    boxes_.clear();
    fm->bbtnNotfall->Click();
    EXPECT_EQ(fm->frPatVerw->AktuellerPatient(), QStringLiteral("P06"));
    EXPECT_TRUE(fm->isVisible());
}

TEST_F(PatVerTest, SelectionThroughTheComponentReturnsThePatientAndLeavesItDisconnected) {
    ext_->SetbAktiv(false);
    installPatVerWindow();
    // The modal window is answered from inside its event loop, once it has shown its list.
    int versuche = 0;
    QTimer spieler;
    spieler.setInterval(10);
    QObject::connect(&spieler, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* fm = qobject_cast<TfmPatVer*>(w);
            if (fm && fm->isVisible() && dm()->mdPatList.afterAction) {
                spieler.stop();
                gehe(QStringLiteral("P21"));
                fm->bbtnSelect->Click();
                return;
            }
        }
        if (++versuche > 1000) {
            spieler.stop();
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                d->reject();
        }
    });
    spieler.start();
    std::unique_ptr<TPatient> p(ext_->PatientAuswaehlen());
    setPatVerWindowFactory({});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetasAnzeigeName(), QStringLiteral("Hartmann, Uwe"));
    EXPECT_FALSE(ext_->GetbAktiv());
}

// ---- The record-edit dialog template ------------------------------------------------------------------

class PatientDialogVorlage : public TfmDBOObject {
public:
    explicit PatientDialogVorlage(TPatient* p) {
        dboObject = p;
        edName = new QLineEdit(ScrollBox1->widget());
        edName->setObjectName(QStringLiteral("edName"));
        cbx = new QComboBox(ScrollBox1->widget());
        cbx->addItems({QStringLiteral("a"), QStringLiteral("b")});
        memo = new QPlainTextEdit(ScrollBox1->widget());
    }
    QLineEdit* edName;
    QComboBox* cbx;
    QPlainTextEdit* memo;
};

TEST_F(PatVerwTest, RecordDialogTemplateUndoClosingAndKeys) {
    TPatient p(awEKG, dm(), false);
    PatientDialogVorlage d(&p);
    EXPECT_EQ(d.size(), QSize(690, 441));
    d.SetawTyp(awReha);
    EXPECT_EQ(d.awTyp, awReha);
    d.show();
    d.edName->setText(QStringLiteral("x"));
    d.cbx->setCurrentIndex(1);
    d.memo->setPlainText(QStringLiteral("y"));
    d.bbtnUndo->Click(); // a new record: cleared
    EXPECT_TRUE(d.edName->text().isEmpty());
    EXPECT_EQ(d.cbx->currentIndex(), -1);
    EXPECT_TRUE(d.memo->toPlainText().isEmpty());
    // OK with a mandatory field empty keeps the window open.
    p.EsName(QStringLiteral("Name"))->vWert = QVariant();
    d.memo->setFocus();
    QTest::keyClick(d.memo, Qt::Key_Return);
    const bool offen = d.isVisible();
    EXPECT_EQ(offen, !p.MussFelderChecken());
    QTest::keyClick(d.edName, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), 2);
    // Without a record OK closes.
    d.dboObject = nullptr;
    d.show();
    d.bbtnOK->Click();
    EXPECT_EQ(d.result(), 1);
}

// Pictures of the frame per kind and of the selection window, for a look under a real X server:
// ORV_SCREENSHOT_DIR=<folder> QT_QPA_PLATFORM=xcb test_ui_patient --gtest_filter=PatVerTest.Bilder
TEST_F(PatVerTest, Bilder) {
    const QString ordner = qEnvironmentVariable("ORV_SCREENSHOT_DIR");
    if (ordner.isEmpty())
        GTEST_SKIP() << "ORV_SCREENSHOT_DIR not set";
    for (TAnwendung aw : {awEKG, awReha, awVetEKG, awEKGHL7}) {
        TfrPatVerw f(ext_.get());
        oeffnen(f, aw);
        f.show();
        QTest::qWait(100);
        EXPECT_TRUE(f.grab().save(ordner + QStringLiteral("/frPatVerw-%1.png").arg(int(aw))));
    }
    auto fm = fenster(awEKG);
    gehe(QStringLiteral("P03"));
    QTest::qWait(100);
    EXPECT_TRUE(fm->grab().save(ordner + QStringLiteral("/fmPatVer.png")));
}

#endif

} // namespace
} // namespace orv::test::patverwtest
