// The small doors of the complete component on fresh embedded databases: XDT codes and lookups, host
// events, the emergency ECG, print, export and findings requests, counting and deleting with the
// raw-data files, the occupancy window, chip-card lookups, text modules, training zones and the
// referrer list. Built with ORV_STORAGE_SERVER, the counting, deleting and chip-card cases alone on the
// isolated server.
#include <gtest/gtest.h>

#include "db/BelegungWindow.h"
#include "db/edcEigenschaft.h"
#include "db/edcSysPar.h"
#include "db/eddmPatient.h"
#include "db/RawFolder.h"
#include "db/RehaEinheit.h"
#include "db/SchemaScripts.h"
#include "db/UAuswWindow.h"
#include "exams/edcIPN.h"
#include "exams/edclaktat.h"
#include "exams/edcLBDM.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "holter/edcLZEKG.h"
#include "platform/DateTime.h"
#include "platform/DebugOutput.h"
#include "platform/StringTable.h"
#include "records/edcArchivUntersuchung.h"
#include "records/edcBelastungsEKG.h"
#include "records/edcPatient.h"
#include "records/edcRhythmusEKG.h"
#include "records/edcRuheEKG.h"
#include "records/edcSpirometrie.h"
#include "records/edcZuweiserAdr.h"
#include "tests/storage/StorageTestSupport.h"
#include "training/edcRehaTraining.h"
#include "training/edcRTAuswBef.h"
#include "training/edcRTAuswertung.h"
#include "training/edcTrainingsBereich.h"
#include "training/edcUTrEDat.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <functional>
#include <set>

using namespace orv;
using namespace orv::test;

namespace dienstetest {
namespace {

// The base fixture is a template parameter so that the same row helpers serve the embedded
// database and the isolated server. Names from a dependent base are not found unqualified, hence
// the this-> in front of each inherited member. The helpers write and count with plain SQL through
// the fixture, so what they check does not depend on the component under test.
template <class Base> class DiensteOn : public Base {
protected:
    // The key also builds the surname, so 'PZ' gives the patient 'NamePZ'. Without an intId the
    // key doubles as the internal number, which keeps a later lookup by either number unambiguous.
    // The values go into the SQL text as they are, so a key or number given here must not contain
    // a single quote.
    void patientRow(const QString& key, const QString& extId, const QString& intId = {}) {
        this->exec({QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_, VCEXTID_, "
                                   "VCINTID_) values ('%1', 'Name%1', 'Vor', '%2', '%3')")
                        .arg(key, extId, intId.isEmpty() ? key : intId)});
    }
    // Writes just the examination's own row, with no parts and no blobs. That is enough for
    // lookups, counts and deletes. A case that needs the contents of an examination saves a real
    // one through the component instead.
    void examRow(const QString& key, const QString& patKey, const QString& kind) {
        this->exec({QStringLiteral("insert into TBPATEREIGNIS_ (VCSURROGAT_, VCPATSUR_, VCEREIGNIS_) "
                                   "values ('%1', '%2', '%3')")
                        .arg(key, patKey, kind)});
    }
    // The condition goes into the statement unchanged and must not be empty, because the word
    // "where" is already there.
    qint64 rows(const QString& table, const QString& where) const {
        return this->count(QStringLiteral("select count(*) from %1 where %2").arg(table, where));
    }
    // Switching on gives no result that is used here, so success is read back from bAktiv. Cases
    // wrap the call in ASSERT_TRUE, since a failed connection would otherwise show up later as a
    // puzzling wrong count.
    bool connect() {
        this->ext_->SetbAktiv(true);
        return this->ext_->bAktiv;
    }
};

using Dienste = DiensteOn<StorageTest>;
// The counting, deleting and chip-card cases, on the embedded database here and on the isolated server
// in the server build: the server database is one for the whole program, so these cases use keys of
// their own and leave nothing behind that another case counts.
class DiensteDb : public DiensteOn<StorageBackendTest> {};

// Two workstations keep the one referrer list, each through its own component and connection.
template <class Base> class ZweiArbeitsplaetzeOn : public DiensteOn<Base> {
protected:
    void SetUp() override {
        DiensteOn<Base>::SetUp();
        // A skip or a failed ASSERT in the base SetUp only returns from that function, and control
        // comes back here. Without this test the second component would be set up on a database
        // that may not be there.
        if (this->IsSkipped() || this->HasFatalFailure())
            return;
        // A database of the isolated server is one for the whole program: the list starts empty there too.
        this->exec({QStringLiteral("delete from TBSYSTEM_ where VCKEY1_ = 'ZUWEISER'")});
        // The second workstation logs in to the same database with the same user, but has a
        // component and a connection of its own. Its view of the list is therefore as old as its
        // last load, which is what the cases rely on.
        other_ = std::make_unique<TExtDBKomplett>();
        configureComponent(*other_, this->name_, QStringLiteral("EKG"), this->password_);
        ASSERT_TRUE(this->connect());
        other_->SetbAktiv(true);
        ASSERT_TRUE(other_->bAktiv);
        // Each case starts from the two entries Z-1=Köln and Z-2=Bonn, in this order. Cases that
        // delete by position count on it: position 2 is Z-2.
        std::unique_ptr<TZuweiserAdressen> start(this->ext_->LoadZuweiserAdressen());
        start->AddZuweiserAdresse(
            adresse(QStringLiteral("Z-1"), QStringLiteral("MEIER"), QStringLiteral("Köln")));
        start->AddZuweiserAdresse(
            adresse(QStringLiteral("Z-2"), QStringLiteral("SCHULZ"), QStringLiteral("Bonn")));
        this->ext_->SaveZuweiserAdressen(start.get(), true);
    }
    // The second component goes first, so its connection is closed before the base fixture takes
    // down its own things.
    void TearDown() override {
        other_.reset();
        DiensteOn<Base>::TearDown();
    }
    // Returned as a unique_ptr because the list takes the entry over when it is added. The
    // Surrogat is what entries are found by in the list. The match code is the name a message to
    // the user shows, as the refusal case checks with SCHULZ.
    static std::unique_ptr<TZuweiserAdresse> adresse(const QString& key, const QString& match,
                                                     const QString& ort) {
        auto a = std::make_unique<TZuweiserAdresse>();
        a->Surrogat = key;
        a->MatchCode = match;
        a->Ort = ort;
        a->Aktiv = true;
        return a;
    }
    // The stored list as "key=place" in key order.
    QStringList stored() {
        // Loads the list anew on each call, so the result is what the database holds and not what
        // a list in memory shows. Positions in the list start at 1, not 0. Sorting makes the
        // comparison independent of the order in which the two workstations' entries were merged.
        std::unique_ptr<TZuweiserAdressen> liste(this->ext_->LoadZuweiserAdressen());
        QStringList out;
        for (int i = 1; i <= liste->Count(); ++i)
            out << liste->GetZuweiserAdressen(i)->Surrogat + QLatin1Char('=') +
                       liste->GetZuweiserAdressen(i)->Ort;
        out.sort();
        return out;
    }
    // Message boxes raised by this component land in the same boxes_ as those of ext_, so a count
    // of zero there covers both workstations.
    std::unique_ptr<TExtDBKomplett> other_;

    // A save reads the list stored now (under the row's lock) only where the list's row is no longer at the
    // version read or stored here: another workstation stored the list, or only locked its row, since. Then
    // what that workstation stored stays; otherwise the changes made here go in without that read. Either
    // way the next save here finds the row as this one stored it and reads nothing.
    void storedListIsReadOnlyWhereItsRowMoved() {
        // The text in "what" serves twice: it names the failing case in the trace and becomes part
        // of the stored places, so each case writes values that differ from the one before.
        // lockedReads is the number of reads under the lock that the first save may need.
        const struct {
            const char* what;
            bool lockThere;
            bool saveThere;
            int lockedReads;
        } cases[] = {
            {"nothing there", false, false, 0},
            {"only locked there", true, false, 1},
            {"stored there", false, true, 1},
        };
        // The hook counts reads of the stored value made under the row lock. It refers to this
        // local counter, so the previous hook has to be put back before the function ends.
        int reads = 0;
        const auto previous = setSysParLockedReadForTesting([&reads] { ++reads; });
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            const QString mark = QString::fromLatin1(c.what);
            // Loaded before the other side acts. The order matters: the row must move after this
            // read, or the save below would find the version it knows and the second and third
            // case would test nothing.
            std::unique_ptr<TZuweiserAdressen> a(this->ext_->LoadZuweiserAdressen());
            if (c.saveThere) {
                std::unique_ptr<TZuweiserAdressen> b(other_->LoadZuweiserAdressen());
                b->GetZuweiserAdressenBySurrogat(QStringLiteral("Z-2"))->Ort = QStringLiteral("Bonn ") + mark;
                other_->SaveZuweiserAdressen(b.get(), true);
            }
            // A third connection locks the row and commits without changing a value. In Firebird a
            // select "with lock" still leaves a new version of the row, so the version no longer
            // matches the one read above and one locked read is expected, although the content is
            // the same.
            if (c.lockThere) {
                auto db = this->attach();
                fb::Transaction tr(db.get());
                fb::Statement st(
                    tr, QStringLiteral("select VCSURROGAT_ from TBSYSTEM_ where VCKEY1_ = 'ZUWEISER' "
                                       "with lock"));
                st.execute();
                ASSERT_TRUE(st.next());
                st.close();
                tr.commit();
            }
            // Taken after the other side's work, so it holds whatever Z-2 must still be after the
            // save here. In the third case that is "Z-2=Bonn stored there"; a save that wrote back
            // its own old copy would turn it into the earlier place.
            const QString z2 = this->stored().filter(QStringLiteral("Z-2=")).value(0);
            // Set to zero only now, since the other workstation's save above may have counted
            // reads of its own.
            reads = 0;
            this->boxes_.clear();
            a->GetZuweiserAdressenBySurrogat(QStringLiteral("Z-1"))->Ort = QStringLiteral("Köln ") + mark;
            this->ext_->SaveZuweiserAdressen(a.get(), true);
            EXPECT_EQ(reads, c.lockedReads);
            EXPECT_EQ(this->stored(), (QStringList{QStringLiteral("Z-1=Köln ") + mark, z2}));
            a->AddZuweiserAdresse(adresse(QStringLiteral("Z-N"), QStringLiteral("NEU"), mark));
            this->ext_->SaveZuweiserAdressen(a.get(), true);
            // The counter was not reset between the two saves, so the unchanged number proves that
            // the second save read nothing. In the "stored there" case it stays at 1.
            EXPECT_EQ(reads, c.lockedReads);
            EXPECT_EQ(this->stored(),
                      (QStringList{QStringLiteral("Z-1=Köln ") + mark, z2, QStringLiteral("Z-N=") + mark}));
            // The save also brings the list in memory up to date: A never touched Z-2, yet shows
            // the other side's place. mid(4) cuts off the four characters "Z-2=" and leaves the
            // place.
            EXPECT_EQ(a->GetZuweiserAdressenBySurrogat(QStringLiteral("Z-2"))->Ort, z2.mid(4));
            EXPECT_EQ(this->boxes_.count(), 0);
            // Takes Z-N out again, which was added last and so stands at position Count(). The
            // next case compares the whole stored list and needs to start from two entries.
            a->DeleteZuweiserAdresse(a->Count());
            this->ext_->SaveZuweiserAdressen(a.get(), true);
        }
        setSysParLockedReadForTesting(previous);
    }
};

using ZweiArbeitsplaetze = ZweiArbeitsplaetzeOn<StorageTest>;
// The stored list's cases with two connections, on the embedded database or the isolated server.
class ZuweiserZweiArbeitsplaetze : public ZweiArbeitsplaetzeOn<StorageBackendTest> {};

#ifndef ORV_STORAGE_SERVER

// ---------------------------------------------------------------------------------------------------
// XDT

TEST_F(Dienste, XdtCodeTablesTopToBottomExactAndCaseSensitive) {
    // The misses matter as much as the hits: lower case, a trailing blank, a leading blank, an
    // unlisted number and an empty code each give an empty result. A lookup that trimmed its input
    // or ignored case would fail here.
    const QList<QPair<QString, QString>> zuKuerzel = {
        {"REHA01", "URTRAIN"},
        {"REHA02", "PATTRKDAT"},
        {"INFO00", "INFOALLG"},
        {"INFO01", "INFOAKT"},
        {"SWUP00", "SWUPDALLG"},
        {"EKG00", "UEKG"},
        {"EKG01", "UREKG"},
        {"EKG02", "URYEKG"},
        {"EKG04", "ULZEKG"},
        {"ERGO00", "UBEKG"},
        {"ERGO01", "UBEKG"},
        {"ERGO05", "UBEKG_SPIRO"},
        {"LUFU00", "USPIROMETRIE"},
        {"LUFU01", "USPIROMETRIE"},
        {"LUFU03", "USPIROMVV"},
        {"BDM00", "ULBDM"},
        {"BDM01", "ULBDM"},
        {"SWUPD00", ""},
        {"reha01", ""},
        {"REHA01 ", ""},
        {" EKG01", ""},
        {"EKG03", ""},
        {"", ""},
    };
    for (const auto& [von, nach] : zuKuerzel)
        EXPECT_EQ(ext_->XDTGVK2UKuerzel(von), nach) << von.toStdString();

    // This direction is not the mirror image of the first table. Several kinds share one code, for
    // example USPIROBGA and USPIROSMOKER both give LUFU00, and UEKG, which the first table yields
    // for EKG00, has no code of its own here.
    const QList<QPair<QString, QString>> zuXdt = {
        {"URTRAIN", "REHA01"},
        {"PATTRKDAT", "REHA02"},
        {"INFOALLG", "INFO00"},
        {"INFOAKT", "INFO01"},
        {"SWUPDALLG", "SWUPD00"},
        {"UREKGNK", "EKG01"},
        {"UREKG", "EKG01"},
        {"URYEKG", "EKG02"},
        {"UBEKG", "ERGO01"},
        {"ULZEKG", "EKG04"},
        {"UBEKG_SPIRO", "ERGO05"},
        {"USPIROMETRIE", "LUFU01"},
        {"USPIROBGA", "LUFU00"},
        {"USPIROSMOKER", "LUFU00"},
        {"USPIROMVV", "LUFU03"},
        {"ULBDM", "BDM01"},
        {"UEKG", ""},
        {"urekg", ""},
        {"UREKG ", ""},
        {"UIPN", ""},
        {"UARCHIV", ""},
    };
    for (const auto& [von, nach] : zuXdt)
        EXPECT_EQ(ext_->UKuerzel2XDTGVK(von), nach) << von.toStdString();

    // There and back loses detail: UREKGNK becomes EKG01, and EKG01 comes back as UREKG.
    EXPECT_EQ(ext_->XDTGVK2UKuerzel(ext_->UKuerzel2XDTGVK(QStringLiteral("UREKGNK"))),
              QStringLiteral("UREKG"));
    EXPECT_EQ(boxes_.count(), 0);
}

// The examination selection the data module opens for several matches: it lists the rows it was
// given and picks one, or is cancelled.
class StandInSelection : public UAuswWindow {
public:
    // The component creates and destroys the window, so what the window saw has to live outside
    // it, in the test. "choose" is a row counted from 0, and "result" is the modal result: 1
    // accepts the choice, 2 cancels.
    struct Log {
        int made = 0;
        QStringList kinds;
        int choose = 0;
        int result = 1;
    };
    StandInSelection(Log& log, TdmPat* dm) : log_(log), dm_(dm) {}
    void SetFrameDataModule(TdmPat*, TAnwendung) override {}
    void SetColor(TDBColor) override {}
    // Fetches the whole result first so that the loop sees each row, then notes the kinds in the
    // order shown. Moving the data set to the chosen row is how the choice is handed back: the
    // lookup returns the key and kind of that row when the result is 1.
    int ShowModal() override {
        auto* m = dynamic_cast<FbQueryModel*>(dm_->dsUList.dataSet());
        m->fetchAll();
        for (int r = 0; r < m->rowCount(); ++r)
            log_.kinds << m->value(r, QStringLiteral("VCEREIGNIS_")).toString();
        m->setRecNo(log_.choose);
        return log_.result;
    }
    // Gives the text of a column in the current row, so it follows the row that ShowModal has set.
    QString GridColumnText(int column) const override {
        auto* m = dynamic_cast<FbQueryModel*>(dm_->dsUList.dataSet());
        return m->data(m->index(m->recNo(), column)).toString();
    }

private:
    Log& log_;
    TdmPat* dm_;
};

TEST_F(Dienste, XdtLookupsFindPatientsAndExaminationsByGroupAndLetTheUserChoose) {
    // PX has different external and internal numbers, so the flag that selects between them can be
    // told apart. He gets one examination of each of six kinds, X0 to X5.
    patientRow(QStringLiteral("PX"), QStringLiteral("4711"), QStringLiteral("I-9"));
    const QStringList kinds = {"UREKG", "URYEKG", "UBEKG", "ULZEKG", "USPIROMETRIE", "ULBDM"};
    for (int i = 0; i < kinds.size(); ++i)
        examRow(QStringLiteral("X%1").arg(i), QStringLiteral("PX"), kinds[i]);
    // An examination of another patient with a kind that is also in the ECG group. If the lookup
    // forgot to filter by patient, the lists below would have five and seven rows instead of four
    // and six.
    examRow(QStringLiteral("Y1"), QStringLiteral("PAT1"), QStringLiteral("UREKG"));
    ASSERT_TRUE(connect());

    EXPECT_EQ(ext_->XDTGetPKPatient(QStringLiteral("4711"), false), QStringLiteral("PX"));
    EXPECT_EQ(ext_->XDTGetPKPatient(QStringLiteral("I-9"), true), QStringLiteral("PX"));
    // The external number asked for as an internal one finds nobody: the flag chooses the column,
    // and there is no second try with the other one.
    EXPECT_EQ(ext_->XDTGetPKPatient(QStringLiteral("4711"), true), QString());

    StandInSelection::Log log;
    // The factory replaces the window for the whole program, so the previous one is kept and set
    // again at the end. The owner passed in is the data module, whose data set the window reads.
    // "made" counts how often a window was opened.
    const UAuswWindowFactory previous = setUAuswWindowFactory(
        [&log](QObject* owner, const TUADlgButtons&, const QString&, const QString&, bool) {
            ++log.made;
            return std::make_unique<StandInSelection>(log, static_cast<TdmPat*>(owner));
        });
    QString pat, us, kind;
    // One match: no window.
    ext_->XDTGetPKUntersuchung(QStringLiteral("4711"), QStringLiteral("EKG02"), QString(), pat, us, kind,
                               false);
    EXPECT_EQ(log.made, 0);
    EXPECT_EQ(pat, QStringLiteral("PX"));
    EXPECT_EQ(us, QStringLiteral("X1"));
    EXPECT_EQ(kind, QStringLiteral("URYEKG"));

    // The ECG group: the four ECG kinds of this patient, and the user's choice.
    log.choose = 3;
    ext_->XDTGetPKUntersuchung(QStringLiteral("4711"), QStringLiteral("EKG00"), QString(), pat, us, kind,
                               false);
    EXPECT_EQ(log.made, 1);
    // Compared as a set, because the order of the rows is not part of what is checked. The choice
    // is compared through log.kinds[3], the row that was picked in whatever order they came.
    EXPECT_EQ(std::set<QString>(log.kinds.begin(), log.kinds.end()),
              (std::set<QString>{"UREKG", "URYEKG", "UBEKG", "ULZEKG"}));
    EXPECT_EQ(pat, QStringLiteral("PX"));
    EXPECT_EQ(kind, log.kinds[3]);
    // Looks the returned key up in the database, so that key and kind are shown to come from the
    // same row.
    EXPECT_EQ(one(QStringLiteral("select VCEREIGNIS_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(us)),
              kind);

    // A code outside the table: every kind of the patient.
    log.kinds.clear();
    // The log collects over all showings. Without clearing it the size below would be 4 + 6 = 10.
    ext_->XDTGetPKUntersuchung(QStringLiteral("4711"), QStringLiteral("XYZ"), QString(), pat, us, kind,
                               false);
    EXPECT_EQ(log.kinds.size(), kinds.size());

    // Cancelled: the three arguments as they were.
    log.result = 2;
    pat = QStringLiteral("p");
    us = QStringLiteral("u");
    kind = QStringLiteral("k");
    ext_->XDTGetPKUntersuchung(QStringLiteral("4711"), QStringLiteral("EKG00"), QString(), pat, us, kind,
                               false);
    EXPECT_EQ(pat, QStringLiteral("p"));
    EXPECT_EQ(us, QStringLiteral("u"));
    EXPECT_EQ(kind, QStringLiteral("k"));

    // No match: both keys empty.
    ext_->XDTGetPKUntersuchung(QStringLiteral("0815"), QStringLiteral("EKG01"), QString(), pat, us, kind,
                               false);
    // No match differs from a cancelled choice: here both keys are emptied, while a cancel leaves
    // the caller's values alone. A caller can therefore tell "nothing found" by the empty keys.
    EXPECT_TRUE(pat.isEmpty());
    EXPECT_TRUE(us.isEmpty());
    setUAuswWindowFactory(previous);
    EXPECT_EQ(boxes_.count(), 0);
}

// ---------------------------------------------------------------------------------------------------
// Host events

TEST_F(Dienste, EventMethodsPassEveryArgumentInOrderAndLeaveReferencesAloneWhenUnassigned) {
    // The events are declared on the base class, so the calls go through a reference to it. The
    // same reference gives the address each handler compares its sender with.
    TExtDB& c = *ext_;
    QStringList seen;
    // Turns any list of arguments into one line joined by "|", by way of QVariant: a bool becomes
    // "true" or "false" and a number its digits. s(true, 7, 2, 3, "K", "N") gives
    // "true|7|2|3|K|N", so one string compares the values and their order at once.
    auto s = [&seen](auto... parts) {
        seen << (QStringList{} << ... << QVariant(parts).toString()).join('|');
    };
    // Setting the handler and making the call are kept apart so that the loop can make the same
    // call twice, first without and then with a handler.
    struct Case {
        const char* name;
        std::function<void()> assign;
        std::function<void()> call;
        QString expected;
    };
    // These variables are passed by reference into the status and device events. In the expected
    // lines retL appears as 2 and resAktiv as 3, their numeric values.
    _TRehaEinheitTyp geraet = retL;
    _TRehaEinheitStatus zustand = resAktiv;
    QString key = QStringLiteral("K");
    QString name = QStringLiteral("N");
    // An invented address that points at no object. It is only passed through and compared, so
    // neither the event method nor a handler may follow it.
    TPatTrKDat* ptkd = reinterpret_cast<TPatTrKDat*>(0x10);
    const std::vector<Case> cases = {
        {"REStatusRequest",
         [&] {
             c.OnREStatusRequest = [&](QObject* o, int n, _TRehaEinheitTyp& g, _TRehaEinheitStatus& z,
                                       QString& k, QString& a) {
                 s(o == &c, n, int(g), int(z), k, a);
                 g = retUe;
                 z = resAlarm;
                 k = QStringLiteral("K2");
                 a = QStringLiteral("N2");
             };
         },
         [&] { c.REStatusRequest(7, geraet, zustand, key, name); }, "true|7|2|3|K|N"},
        {"REStatusChanged",
         [&] {
             c.OnREStatusChanged = [&](QObject* o, int n, _TRehaEinheitTyp& g, _TRehaEinheitStatus& z,
                                       QString& k, QString& a) {
                 s(o == &c, n, int(g), int(z), k, a);
                 g = retUe;
                 z = resAlarm;
                 k = QStringLiteral("K2");
                 a = QStringLiteral("N2");
             };
         },
         [&] { c.REStatusChanged(8, geraet, zustand, key, name); }, "true|8|2|3|K|N"},
        {"REGeraetRequest",
         [&] {
             c.OnREGeraetRequest = [&](QObject* o, int n, _TRehaEinheitTyp& g) {
                 s(o == &c, n, int(g));
                 g = retUe;
             };
         },
         [&] { c.REGeraetRequest(9, geraet); }, "true|9|2"},
        {"GruppeChanged",
         [&] { c.OnGruppeChanged = [&](QObject* o, int n, QString g) { s(o == &c, n, g); }; },
         [&] { c.GruppeChanged(30, QStringLiteral("G")); }, "true|30|G"},
        {"ChipKarteSchreiben",
         [&] {
             c.OnChipKarteSchreiben = [&](QObject* o, QString a, QString b, quint32 id, int l, int t) {
                 s(o == &c, a, b, id, l, t);
             };
         },
         [&] { c.ChipKarteSchreiben(QStringLiteral("A"), QStringLiteral("B"), 65535u, -999999, 3); },
         "true|A|B|65535|-999999|3"},
        {"EKGZuordnen",
         [&] {
             c.OnEKGZuordnen = [&](QObject* o, QString a, QString b, quint32 id, int l, int t) {
                 s(o == &c, a, b, id, l, t);
             };
         },
         [&] { c.EKGZuordnen(QStringLiteral("A"), QStringLiteral("B"), 1u, 2, 3); }, "true|A|B|1|2|3"},
        {"TrainingsDatenChanged",
         [&] {
             c.OnTrainingsDatenChanged = [&](QObject* o, QString p, TPatTrKDat* d) {
                 s(o == &c, p, d == ptkd);
             };
         },
         [&] { c.TrainingsDatenChanged(QStringLiteral("P"), ptkd); }, "true|P|true"},
        {"DiagnostikDatenChanged",
         [&] { c.OnDiagnostikDatenChanged = [&](QObject* o, QString p) { s(o == &c, p); }; },
         [&] { c.DiagnostikDatenChanged(QStringLiteral("P")); }, "true|P"},
        {"TrainingsDatenExport",
         [&] { c.OnTrainingsDatenExport = [&](QObject* o, QString p) { s(o == &c, p); }; },
         [&] { c.TrainingsDatenExport(QStringLiteral("P")); }, "true|P"},
        {"PatMerged", [&] { c.OnPatMerged = [&](QObject* o, QString p, QString a) { s(o == &c, p, a); }; },
         [&] { c.PatMerged(QStringLiteral("P"), QStringLiteral("A")); }, "true|P|A"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The handlers of an earlier case may have overwritten these through the references, for
        // instance geraet with retUe. Setting them again gives each case the same input.
        geraet = retL;
        zustand = resAktiv;
        key = QStringLiteral("K");
        name = QStringLiteral("N");
        seen.clear();
        k.call(); // unassigned
        EXPECT_TRUE(seen.isEmpty());
        EXPECT_EQ(geraet, retL);
        EXPECT_EQ(zustand, resAktiv);
        EXPECT_EQ(key, QStringLiteral("K"));
        EXPECT_EQ(name, QStringLiteral("N"));
        k.assign();
        k.call();
        // The list must equal exactly one line, which also shows that the handler ran once and not
        // twice.
        EXPECT_EQ(seen, QStringList{k.expected});
        // The host's answers come back by reference.
        if (QLatin1String(k.name).startsWith(QLatin1String("RE"))) {
            EXPECT_EQ(geraet, retUe);
        }
        // Of the three events whose names start with "RE", REGeraetRequest has the device type as
        // its only answer. State, key and name are therefore checked just for the two REStatus
        // events.
        if (QLatin1String(k.name).startsWith(QLatin1String("REStatus"))) {
            EXPECT_EQ(zustand, resAlarm);
            EXPECT_EQ(key, QStringLiteral("K2"));
            EXPECT_EQ(name, QStringLiteral("N2"));
        }
    }
    EXPECT_EQ(boxes_.count(), 0);
}

TEST(RehaEinheit, LettersAndStateTextsComeFromTheStringTable) {
    // The position in the array is the numeric value of the type. The loops run up to the counts
    // of the enumerations, so a new type or state needs a new entry here, or the loop reads past
    // the end of the array.
    const char* letters[] = {"", "E", "L", "S", "C", "U", "R", "Ü"};
    for (int i = 0; i < kRehaEinheitTypAnzahl; ++i)
        EXPECT_EQ(RehaEinheitTypBuchstabe(_TRehaEinheitTyp(i)), QString::fromUtf8(letters[i]));
    const char* states[] = {"",       "fehlt",    "inaktiv", "aktiv",           "reserviert",
                            "belegt", "Training", "Alarm",   "Warte auf BTEKG", "Warte auf EKG"};
    for (int i = 0; i < kRehaEinheitStatusAnzahl; ++i)
        EXPECT_EQ(RehaEinheitStatusText(_TRehaEinheitStatus(i)), QString::fromUtf8(states[i]));
    // The ten states are numbered 0 to 9. Value 10 lies just outside and has to give an empty text
    // rather than another entry of the string table.
    EXPECT_EQ(RehaEinheitStatusText(_TRehaEinheitStatus(10)), QString());
    // Without a device type the place is its number alone; with one, the letter and " - " come
    // before it.
    EXPECT_EQ(RehaEinheitPlatzText(retKein, 4), QStringLiteral("4"));
    EXPECT_EQ(RehaEinheitPlatzText(retE, 12), QStringLiteral("E - 12"));
}

// ---------------------------------------------------------------------------------------------------
// Emergency ECG

TEST_F(Dienste, EmergencyEcgIsStoredUnderTheEmergencyPatientWithFlagsTwo) {
    for (bool nk : {false, true}) {
        SCOPED_TRACE(nk ? "RuheEKGNK" : "RuheEKG");
        // The object is built on the data module of a component that is not connected yet.
        // SpeichereNotfallEKG opens the connection itself and closes it again, which the check on
        // bAktiv after the save shows.
        std::unique_ptr<TRuheEKG> ekg = nk ? std::make_unique<TRuheEKGNK>(QString(), ext_->GetdmPat())
                                           : std::make_unique<TRuheEKG>(QString(), ext_->GetdmPat());
        const QString key = ext_->SpeichereNotfallEKG(ekg.get());
        ASSERT_FALSE(key.isEmpty());
        EXPECT_FALSE(ext_->bAktiv); // connected for the save only
        // The patient is read from the stored row, not asked from the component, so the test sees
        // where the ECG really went. It must be some patient, and not the ordinary one of the
        // fixture.
        const QString notfall =
            one(QStringLiteral("select VCPATSUR_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key));
        EXPECT_FALSE(notfall.isEmpty());
        EXPECT_NE(notfall, QStringLiteral("PAT1"));
        EXPECT_EQ(
            one(QStringLiteral("select VCEREIGNIS_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
            nk ? QStringLiteral("UREKGNK") : QStringLiteral("UREKG"));
        // The text from the database is turned into a number before comparing, so that the way the
        // column prints its decimals makes no difference.
        EXPECT_EQ(
            one(QStringLiteral("select FLART_ from TBUPARAUFN_ where VCPATEREIGNISSUR_ = '%1'").arg(key))
                .toDouble(),
            2.0);
    }
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(Dienste, EmergencyEcgWithoutEmergencyKeyIsRefusedAndNothingStored) {
    // Replaces the procedure that supplies the emergency patient's key with one that returns an
    // empty text. The save then has no patient to file the ECG under, and has to stop before it
    // writes.
    exec({QStringLiteral("alter procedure SPGETCREATEEMERGENCY_ (VCSPRACHE_ varchar(3)) "
                         "returns (VCPKNOTFALL_ varchar(30)) as begin VCPKNOTFALL_ = ''; end")});
    // The rows are counted over all examinations, because a save that went wrong here would have
    // no known key to look for.
    const qint64 before = allExaminationRows();
    TRuheEKG ekg(QString(), ext_->GetdmPat());
    EXPECT_TRUE(ext_->SpeichereNotfallEKG(&ekg).isEmpty());
    EXPECT_EQ(allExaminationRows(), before);
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().caption, LoadStr(15101));
}

// The emergency patient's key cannot be read (its procedure fails): no delete can tell him from another
// patient, so both deletes refuse every patient, him and any other, with the box.
TEST_F(Dienste, DeletesRefuseEveryPatientWhenTheEmergencyKeyCannotBeRead) {
    // The true key has to be fetched while the procedure still works. Afterwards the component is
    // switched off, the procedure is changed to raise an exception, and the component connects
    // again. The check that GetPKNotfall now gives an empty key makes sure the case really tests
    // the failure.
    ASSERT_TRUE(connect());
    const QString notfall = ext_->GetPKNotfall();
    ASSERT_FALSE(notfall.isEmpty());
    examRow(QStringLiteral("N1"), notfall, QStringLiteral("UREKG"));
    ext_->SetbAktiv(false);
    exec({QStringLiteral("create exception E_TEST_NOTFALL 'Notfall gesperrt'"),
          QStringLiteral("alter procedure SPGETCREATEEMERGENCY_ (VCSPRACHE_ varchar(3)) "
                         "returns (VCPKNOTFALL_ varchar(30)) as begin exception E_TEST_NOTFALL; end")});
    ASSERT_TRUE(connect());
    ASSERT_TRUE(ext_->GetPKNotfall().isEmpty());
    // Both ways to delete are tried on both patients. In mode 3 the examination key does not
    // matter, hence "egal".
    const std::function<bool()> deletes[] = {
        [&] { return ext_->PatientLoeschen(notfall); },
        [&] { return ext_->UntersuchungPatientLoeschen(QStringLiteral("egal"), notfall, 3); },
        [&] { return ext_->PatientLoeschen(QStringLiteral("PAT1")); },
        [&] { return ext_->UntersuchungPatientLoeschen(QStringLiteral("egal"), QStringLiteral("PAT1"), 3); },
    };
    for (const auto& loeschen : deletes) {
        // Cleared for each call, so the count of one below shows that each refusal raised a box of
        // its own.
        boxes_.clear();
        EXPECT_FALSE(loeschen());
        ASSERT_EQ(boxes_.count(), 1);
        EXPECT_EQ(boxes_.last().text, QStringLiteral("Der Notfall-Patient kann nicht ermittelt werden. Der "
                                                     "Patient wird nicht gelöscht, denn er könnte der "
                                                     "Notfall-Patient sein."));
        EXPECT_EQ(boxes_.last().caption, LoadStr(15101));
        EXPECT_EQ(rows(QStringLiteral("TBPATIENT_"), QStringLiteral("VCSURROGAT_ = '%1'").arg(notfall)), 1);
        EXPECT_EQ(rows(QStringLiteral("TBPATEREIGNIS_"), QStringLiteral("VCSURROGAT_ = 'N1'")), 1);
        EXPECT_EQ(rows(QStringLiteral("TBPATIENT_"), QStringLiteral("VCSURROGAT_ = 'PAT1'")), 1);
    }
}

// ---------------------------------------------------------------------------------------------------
// Print, export and findings requests

// Records the examination the component would load directly, as the host sees it.
class DirektLadenKomponente : public TExtDBKomplett {
public:
    // Stands in for the load from the database. It still asks the host through
    // DBUntersuchungLaden, so a veto in OnDBUntersuchungLaden works as usual, and then builds a
    // resting ECG that carries nothing but its key. A veto or a kind other than UREKG gives null.
    // The caller owns the object returned.
    TUntersuchung* UntersuchungDirektLaden(QString asPK, QString asEreignis, bool bNurParameter) override {
        ++loads;
        lastFlag = bNurParameter;
        bool bCanLoad = true;
        DBUntersuchungLaden(asPK, bCanLoad);
        if (!bCanLoad || asEreignis != QLatin1String("UREKG"))
            return nullptr;
        auto* us = new TRuheEKG(QString(), nullptr);
        us->esPK->vWert = asPK;
        return us;
    }
    int loads = 0;
    bool lastFlag = true;
    TDBObject* edited = nullptr;
    int editCalls = 0;
    bool editResult = true;
    // Replaces the editing window: it opens nothing, writes nothing, and notes the record and the
    // number of calls.
    bool EditAndSaveToDB(TDBObject* dbo, fb::Transaction*, bool) override {
        ++editCalls;
        edited = dbo;
        return editResult;
    }
};

TEST_F(Dienste, FindingsPrintLoadsThePatientOnlyForAHandler) {
    // Without a handler nothing is loaded: the component stays as it was.
    ext_->BefundDrucken(QStringLiteral("PAT1"), nullptr);
    EXPECT_FALSE(ext_->bAktiv);
    EXPECT_FALSE(ext_->GetdmPat()->ibdbZelkova.connected());

    ASSERT_TRUE(connect());
    TRuheEKG us(QString(), nullptr);
    QStringList seen;
    // The handler is called even when the patient does not exist, with a null pointer in his
    // place, so a host has to test the pointer. "PAT1/Muster" shows that the patient arrives with
    // his data read and not just his key.
    ext_->OnBefundDrucken = [&](QObject* sender, TPatient* p, TUntersuchung* u) {
        EXPECT_EQ(sender, ext_.get());
        EXPECT_EQ(u, &us);
        seen << (p ? p->esPK->vWert.toString() + QLatin1Char('/') +
                         p->EsName(QStringLiteral("Name"))->vWert.toString()
                   : QStringLiteral("null"));
    };
    ext_->BefundDrucken(QStringLiteral("PAT1"), &us);
    ext_->BefundDrucken(QStringLiteral("NOBODY"), &us);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("PAT1/Muster"), QStringLiteral("null")}));
}

TEST_F(Dienste, PrintAndExportRequestsHandTheLoadedExaminationToTheHost) {
    // This component has no database behind it: the overridden load builds the examination in
    // memory, so the case shows just how the requests deal with what the load returns.
    DirektLadenKomponente c;
    bool veto = false;
    c.OnDBUntersuchungLaden = [&](QObject*, const QString&, bool& bCanLoad) { bCanLoad = !veto; };
    QStringList seen;
    // The handler notes bHandled as it comes in and then sets it to true. The next call must still
    // bring 0, so the flag starts anew with each request. Unlike the export handler further down,
    // this one does not take the examination over.
    c.OnUntersuchungDrucken = [&](QObject* sender, TUntersuchung* u, bool& bHandled) {
        EXPECT_EQ(sender, &c);
        seen << QStringLiteral("D:%1:%2")
                    .arg(u ? u->esPK->vWert.toString() : QStringLiteral("null"))
                    .arg(bHandled);
        bHandled = true;
    };
    c.UntersuchungDrucken(QStringLiteral("U1"), QStringLiteral("UREKG"));
    EXPECT_FALSE(c.lastFlag); // everything, blobs included
    veto = true;
    c.UntersuchungDrucken(QStringLiteral("U1"), QStringLiteral("UREKG"));
    veto = false;
    c.UntersuchungDrucken(QStringLiteral("U1"), QStringLiteral("UXYZ"));
    // The three calls are a normal load, one the host vetoed and one of an unknown kind. The host
    // hears of the last two as well, with a null examination, and can tell the user.
    EXPECT_EQ(seen, (QStringList{"D:U1:0", "D:null:0", "D:null:0"}));

    // Export: the handler owns what it gets; without one the component frees it (the sanitizer run
    // shows nothing leaked).
    c.UntersuchungXDTExportieren(QStringLiteral("U2"), QStringLiteral("UREKG"));
    std::unique_ptr<TUntersuchung> owned;
    c.OnUntersuchungXDTExportieren = [&](QObject*, TUntersuchung* u, bool& bHandled) {
        EXPECT_FALSE(bHandled);
        owned.reset(u);
    };
    c.UntersuchungXDTExportieren(QStringLiteral("U3"), QStringLiteral("UREKG"));
    ASSERT_TRUE(owned);
    EXPECT_EQ(owned->esPK->vWert.toString(), QStringLiteral("U3"));
    // Three print requests and two exports. The export of U2 counts too, although no handler was
    // set, so that request loads in any case. The findings print above behaves differently and
    // loads nothing without a handler.
    EXPECT_EQ(c.loads, 5);
}

TEST_F(Dienste, PrintAndExportLoadTheStoredExaminationThroughTheDirectLoad) {
    // The same requests through the component's own load, on an examination really saved. The
    // findings text travels as a blob, so finding it in the handler shows that the load brought
    // the blobs along.
    TRuheEKG ekg(QString(), ext_->GetdmPat());
    setContent(ekg.uparAusw->EsName(QStringLiteral("Befund")), "Befundtext");
    std::unique_ptr<TPatient> pat = patient();
    const QString key = ext_->SpeichereRuheEKG(&ekg, pat.get());
    ASSERT_FALSE(key.isEmpty());
    ASSERT_TRUE(connect());
    ext_->awTyp = awEKG; // without an application kind the direct load builds a plain examination
    bool veto = false;
    ext_->OnDBUntersuchungLaden = [&](QObject*, const QString&, bool& bCanLoad) { bCanLoad = !veto; };
    QStringList seen;
    // The cast also checks the class: an object that is not a resting ECG would be noted as
    // "null". Each request adds two entries, the text and the incoming flag.
    ext_->OnUntersuchungDrucken = [&](QObject*, TUntersuchung* u, bool& bHandled) {
        auto* r = dynamic_cast<TRuheEKG*>(u);
        seen << (r ? QString::fromLatin1(content(r->uparAusw->EsName(QStringLiteral("Befund"))))
                   : QStringLiteral("null"))
             << QString::number(bHandled);
    };
    ext_->UntersuchungDrucken(key, QStringLiteral("UREKG"));
    veto = true;
    ext_->UntersuchungDrucken(key, QStringLiteral("UREKG"));
    EXPECT_EQ(seen, (QStringList{"Befundtext", "0", "null", "0"}));
    veto = false;
    std::unique_ptr<TUntersuchung> exportiert;
    // The handler becomes the owner and has to free the examination, which the unique_ptr does
    // here.
    ext_->OnUntersuchungXDTExportieren = [&](QObject*, TUntersuchung* u, bool&) { exportiert.reset(u); };
    ext_->UntersuchungXDTExportieren(key, QStringLiteral("UREKG"));
    ASSERT_TRUE(exportiert);
    EXPECT_EQ(exportiert->esPK->vWert.toString(), key);
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(Dienste, CommentingOpensTheFindingsRecordOfEachClass) {
    DirektLadenKomponente c;
    TdmPat* dm = ext_->GetdmPat();
    TRuheEKGNK nk(QString(), dm);
    TRuheEKG ruhe(QString(), dm);
    TBelastungsEKG belastung(QString(), dm);
    TRhythmusEKG rhythmus(QString(), dm);
    TRehaTraining training(QString(), dm);
    TRTAuswertung auswertung(QString(), QString(), dm);
    TLangzeitBlutdruckMessung lbdm(QString(), dm);
    TLangzeitEKG lzekg(QString(), dm, nullptr, false);
    TIPNTest ipn(QString(), dm);
    TLaktatTest laktat(QString(), dm);
    TArchivUntersuchung archiv(QString(), dm, QString());
    TUntersuchung plain(QStringLiteral("0"), nullptr);
    TSpirometrie spiro(QString(), dm, 3);
    // Pairs each examination with the record that should open for editing. Null means that there
    // is nothing to edit for it. The check compares addresses, so a record of the same class from
    // another examination would not pass.
    const std::vector<std::pair<TUntersuchung*, TDBObject*>> table = {
        {&nk, nk.uparAusw},
        {&ruhe, ruhe.uparAusw},
        {&belastung, belastung.uparAusw},
        {&rhythmus, rhythmus.uparAusw},
        {&training, training.utrEdEDat},
        {&auswertung, auswertung.RTABef},
        {&lbdm, lbdm.lbdmParAusw},
        {&lzekg, lzekg.lzekgParAusw},
        {&ipn, ipn.ipnParAusw},
        {&laktat, laktat.uParAusw},
        {&archiv, nullptr},
        {&plain, nullptr},
        {nullptr, nullptr},
    };
    // Run with both answers to show that the result is the editor's own. Where there is no
    // findings record the result is false even while the editor would say true, because it is not
    // called.
    for (bool answer : {true, false}) {
        c.editResult = answer;
        for (const auto& [us, befund] : table) {
            SCOPED_TRACE(us ? us->ClassName().toStdString() : "null");
            c.edited = nullptr;
            c.editCalls = 0;
            const bool result = c.UntersuchungKommentieren(us, nullptr, false);
            EXPECT_EQ(c.editCalls, befund ? 1 : 0);
            EXPECT_EQ(c.edited, befund);
            EXPECT_EQ(result, befund ? answer : false);
        }
    }
    // Spirometry has no findings editor: true without a window.
    c.editCalls = 0;
    EXPECT_TRUE(c.UntersuchungKommentieren(&spiro, nullptr, false));
    EXPECT_EQ(c.editCalls, 0);
    EXPECT_EQ(training.utrEdEDat->EsName(QStringLiteral("Ereignis"))->vWert.toString(),
              QStringLiteral("URTRAINEDEDAT"));
}

#endif // ORV_STORAGE_SERVER

// ---------------------------------------------------------------------------------------------------
// Counting, deleting and chip cards

TEST_P(DiensteDb, CountingGivesItsCodesAndTrace) {
    // Captures the debug output from here on, since the count reports its result there as "UA:
    // <patient> <count>".
    DebugOutputCapture trace;
    // Three results look alike to a careless caller: -1 for an empty key, refused before any
    // connection is made, -2 when the database cannot be opened, and 0 for a patient without
    // examinations or an unknown one. A test for "none left" must therefore compare with 0 and not
    // with "less than 1".
    EXPECT_EQ(ext_->UntersuchungsAnzahl(QString()), -1);
    EXPECT_FALSE(ext_->GetdmPat()->ibdbZelkova.connected());
    patientRow(QStringLiteral("PZ"), QStringLiteral("E-PZ"));
    examRow(QStringLiteral("E1"), QStringLiteral("PZ"), QStringLiteral("UREKG"));
    examRow(QStringLiteral("E2"), QStringLiteral("PZ"), QStringLiteral("URTRAIN"));
    // The third row is of kind PATTRKDAT and is not counted as an examination, so the three rows
    // give 2.
    examRow(QStringLiteral("E3"), QStringLiteral("PZ"), QStringLiteral("PATTRKDAT"));
    EXPECT_EQ(ext_->UntersuchungsAnzahl(QStringLiteral("PZ")), 2);
    EXPECT_FALSE(ext_->bAktiv); // connected for the count only
    EXPECT_EQ(ext_->UntersuchungsAnzahl(QStringLiteral("NOBODY")), 0);
    EXPECT_TRUE(trace.texts().contains(QStringLiteral("UA: PZ 2")));

    ext_->SetasDBFile(dir_.filePath(QStringLiteral("missing.cdb")));
    EXPECT_EQ(ext_->UntersuchungsAnzahl(QStringLiteral("PAT1")), -2);
}

TEST_P(DiensteDb, DeletingByModeKeepsThePatientWhileExaminationsRemain) {
    patientRow(QStringLiteral("P2"), QStringLiteral("E2"));
    examRow(QStringLiteral("A1"), QStringLiteral("P2"), QStringLiteral("UREKG"));
    examRow(QStringLiteral("A2"), QStringLiteral("P2"), QStringLiteral("UBEKG"));
    ASSERT_TRUE(connect());
    DebugOutputCapture trace;
    // Modes outside 1 to 3 are refused and nothing is deleted, which the count of two rows after
    // the loop confirms.
    for (int mode : {0, 4, -1}) {
        EXPECT_FALSE(ext_->UntersuchungPatientLoeschen(QStringLiteral("A1"), QStringLiteral("P2"), mode));
    }
    EXPECT_EQ(rows(QStringLiteral("TBPATEREIGNIS_"), QStringLiteral("VCPATSUR_ = 'P2'")), 2);

    // Mode 2 deletes the examination and then the patient if he has none left. False here does not
    // mean failure: A1 is gone, but the patient stays because of A2. With A2 deleted too, the
    // count is 0, the patient goes and the result is true.
    EXPECT_FALSE(ext_->UntersuchungPatientLoeschen(QStringLiteral("A1"), QStringLiteral("P2"), 2));
    EXPECT_EQ(rows(QStringLiteral("TBPATEREIGNIS_"), QStringLiteral("VCSURROGAT_ = 'A1'")), 0);
    EXPECT_EQ(rows(QStringLiteral("TBPATIENT_"), QStringLiteral("VCSURROGAT_ = 'P2'")), 1);
    EXPECT_TRUE(ext_->UntersuchungPatientLoeschen(QStringLiteral("A2"), QStringLiteral("P2"), 2));
    EXPECT_EQ(rows(QStringLiteral("TBPATIENT_"), QStringLiteral("VCSURROGAT_ = 'P2'")), 0);
    // One "UPL" line is written on entry, even for a refused mode. The "UPL2" lines come with mode
    // 2 alone, the second of them with a flag for whether the patient goes and the number of
    // examinations left: "UPL2 0: P2 1", then "UPL2 1: P2 0".
    EXPECT_EQ(trace.texts().filter(QStringLiteral("UPL")),
              (QStringList{"UPL: A1 P2 0", "UPL: A1 P2 4", "UPL: A1 P2 -1", "UPL: A1 P2 2", "UPL2: A1 P2 2",
                           "UPL2 0: P2 1", "UPL: A2 P2 2", "UPL2: A2 P2 2", "UPL2 1: P2 0"}));

    // Mode 1 the examination only, mode 3 the patient with what it still has.
    patientRow(QStringLiteral("P3"), QStringLiteral("E3"));
    examRow(QStringLiteral("B1"), QStringLiteral("P3"), QStringLiteral("UREKG"));
    examRow(QStringLiteral("B2"), QStringLiteral("P3"), QStringLiteral("UREKG"));
    EXPECT_TRUE(ext_->UntersuchungPatientLoeschen(QStringLiteral("B1"), QStringLiteral("P3"), 1));
    EXPECT_EQ(rows(QStringLiteral("TBPATEREIGNIS_"), QStringLiteral("VCPATSUR_ = 'P3'")), 1);
    EXPECT_TRUE(ext_->UntersuchungPatientLoeschen(QStringLiteral("egal"), QStringLiteral("P3"), 3));
    EXPECT_EQ(rows(QStringLiteral("TBPATIENT_"), QStringLiteral("VCSURROGAT_ = 'P3'")), 0);
    EXPECT_EQ(rows(QStringLiteral("TBPATEREIGNIS_"), QStringLiteral("VCPATSUR_ = 'P3'")), 0);
    // A key that names nothing deletes zero rows, which is no failure.
    EXPECT_TRUE(ext_->UntersuchungLoeschen(QStringLiteral("NOTHERE")));
    EXPECT_EQ(boxes_.count(), 0);
}

// The emergency patient keeps every emergency ECG not yet assigned: neither delete takes him, whatever
// the examinations he has, and says why.
TEST_P(DiensteDb, EmergencyPatientIsRefusedByBothDeletes) {
    ASSERT_TRUE(connect());
    const QString notfall = ext_->GetPKNotfall();
    ASSERT_FALSE(notfall.isEmpty());
    examRow(QStringLiteral("N1"), notfall, QStringLiteral("UREKG"));
    // The second call adds two blanks to the key. An SQL comparison ignores trailing blanks, so
    // such a key still matches his row, and a plain string comparison in the check would let it
    // through.
    const std::function<bool()> deletes[] = {
        [&] { return ext_->PatientLoeschen(notfall); },
        [&] { return ext_->PatientLoeschen(notfall + QStringLiteral("  ")); },
        [&] { return ext_->UntersuchungPatientLoeschen(QStringLiteral("egal"), notfall, 3); },
    };
    for (const auto& loeschen : deletes) {
        boxes_.clear();
        EXPECT_FALSE(loeschen());
        ASSERT_EQ(boxes_.count(), 1);
        EXPECT_EQ(boxes_.last().text, LoadStr(15503));
        EXPECT_EQ(rows(QStringLiteral("TBPATIENT_"), QStringLiteral("VCSURROGAT_ = '%1'").arg(notfall)), 1);
        EXPECT_EQ(rows(QStringLiteral("TBPATEREIGNIS_"), QStringLiteral("VCSURROGAT_ = 'N1'")), 1);
    }
}

TEST_P(DiensteDb, PatientDeleteDoesNotConnect) {
    // Other methods of the component, such as the count, connect for the time of the call. The
    // patient delete works on an open connection only and gives false without one, leaving the
    // patient in place.
    EXPECT_FALSE(ext_->PatientLoeschen(QStringLiteral("PAT1")));
    EXPECT_FALSE(ext_->bAktiv);
    EXPECT_EQ(rows(QStringLiteral("TBPATIENT_"), QStringLiteral("VCSURROGAT_ = 'PAT1'")), 1);
}

// Builds the content of a blob that names a raw-data file instead of holding the signal: a 13-byte
// text, two zero bytes, a 4-byte number, the name and two more zero bytes. The number is the
// length of the name plus one, so a name of six characters has 7 there and the whole reference is
// 27 bytes long.
QByteArray rawReference(const QByteArray& name) {
    QByteArray r("ExtDBRawFile|");
    r.append(2, '\0');
    const qint32 n = static_cast<qint32>(name.size() + 1);
    r.append(reinterpret_cast<const char*>(&n), 4);
    return r + name + QByteArray(2, '\0');
}

TEST_P(DiensteDb, RawFilesOfADeletedExaminationGoAfterTheCommitAndStayWhenTheDeleteFails) {
    const QString raw = dir_.filePath(QStringLiteral("RAW"));
    ASSERT_TRUE(QDir().mkpath(raw));
    ext_->SetasRawFilePath(raw + QLatin1Char('/'));
    // Files of this database carry its identity in their names; the folder is marked for it (the
    // administrator's step on a server).
    const QString identity = schema::establishDatabaseIdentity(*attach());
    rawfolder::addDatabase(raw, identity);
    const auto tagged = [&identity](const QString& name) { return rawfolder::withOwner(name, identity); };
    examRow(QStringLiteral("R1"), QStringLiteral("PAT1"), QStringLiteral("ULZEKG"));
    examRow(QStringLiteral("R2"), QStringLiteral("PAT1"), QStringLiteral("ULZEKG"));
    // Each examination gets a blob that refers to a file and the file itself, under the same
    // tagged name. Both are needed: the reference lets the database know which file belongs to the
    // row, and the file shows whether it was removed. The name in the blob and the name on disk
    // have to agree.
    for (const char* k : {"R1", "R2"}) {
        auto db = attach();
        fb::Transaction tr(db.get());
        fb::Statement st(
            tr, QStringLiteral("insert into TBBLOBS_ (VCSURROGAT_, VCUEREIGNISSUR_, VCPATEREIGNISSUR_, "
                               "VCPATSUR_, BLINHALT_) values (:S, :L, :E, 'PAT1', :B)"));
        // The values are bound as parameters because the reference contains zero bytes, which
        // could not stand in the text of a statement.
        st.param(QStringLiteral("S")).setString(QStringLiteral("B") + QLatin1String(k));
        st.param(QStringLiteral("L")).setString(QStringLiteral("L") + QLatin1String(k));
        st.param(QStringLiteral("E")).setString(QLatin1String(k));
        st.param(QStringLiteral("B"))
            .setBlob(rawReference(tagged(QLatin1String(k) + QStringLiteral(".RAW")).toLatin1()));
        st.execute();
        // Committed before the component deletes: it works on a connection of its own and would
        // not see rows that are still pending.
        tr.commit();
        QFile f(raw + QLatin1Char('/') + tagged(QLatin1String(k) + QStringLiteral(".RAW")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("signal");
    }
    ASSERT_TRUE(connect());
    // Mode 1 takes the examination alone. Its file goes and the neighbour's stays, and the queue
    // table TBROHDATEILOESCHEN_ is empty afterwards, so the file was both queued and dealt with
    // inside this one call.
    EXPECT_TRUE(ext_->UntersuchungPatientLoeschen(QStringLiteral("R1"), QStringLiteral("PAT1"), 1));
    EXPECT_FALSE(QFile::exists(raw + QLatin1Char('/') + tagged(QStringLiteral("R1.RAW"))));
    EXPECT_TRUE(QFile::exists(raw + QLatin1Char('/') + tagged(QStringLiteral("R2.RAW"))));
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBROHDATEILOESCHEN_")), 0);

    // A delete the database refuses: the row, its blob and its file stay.
    exec({QStringLiteral("create exception E_TEST_DEL 'Loeschen verweigert'"),
          QStringLiteral("create trigger T_TEST_DEL for TBPATEREIGNIS_ before delete as begin "
                         "if (old.VCSURROGAT_ = 'R2') then exception E_TEST_DEL; end")});
    EXPECT_FALSE(ext_->UntersuchungPatientLoeschen(QStringLiteral("R2"), QStringLiteral("PAT1"), 1));
    // The trigger raises an exception for R2, so the transaction is undone. The file must still be
    // there, because a restored row whose recording had already been removed could not be
    // repaired. This is why files go after the commit and not before it.
    EXPECT_EQ(boxes_.count(), 1);
    EXPECT_TRUE(QFile::exists(raw + QLatin1Char('/') + tagged(QStringLiteral("R2.RAW"))));
    EXPECT_EQ(rows(QStringLiteral("TBBLOBS_"), QStringLiteral("VCPATEREIGNISSUR_ = 'R2'")), 1);
}

// The queue names files; only those no stored blob refers to any more go. A planted row and a file two
// examinations share are dropped from the queue and the file kept, told in the debug output.
TEST_P(DiensteDb, QueuedRawFileStillReferredToSurvivesADelete) {
    const QString raw = dir_.filePath(QStringLiteral("RAW"));
    ASSERT_TRUE(QDir().mkpath(raw));
    ext_->SetasRawFilePath(raw + QLatin1Char('/'));
    // Files of this database carry its identity in their names; the folder is marked for it (the
    // administrator's step on a server).
    const QString identity = schema::establishDatabaseIdentity(*attach());
    rawfolder::addDatabase(raw, identity);
    const auto tagged = [&identity](const QString& name) { return rawfolder::withOwner(name, identity); };
    patientRow(QStringLiteral("P9"), QStringLiteral("E9"));
    struct Blob {
        const char* exam;
        const char* patient;
        const char* file;
    };
    // LIVE: an untouched examination; S1 and S2 share SHARED; X9 is the unrelated examination deleted.
    for (const Blob& b : {Blob{"LIVE", "PAT1", "LIVE.RAW"}, Blob{"S1", "PAT1", "SHARED.RAW"},
                          Blob{"S2", "PAT1", "SHARED.RAW"}, Blob{"X9", "P9", "X9.RAW"}}) {
        examRow(QLatin1String(b.exam), QLatin1String(b.patient), QStringLiteral("ULZEKG"));
        auto db = attach();
        fb::Transaction tr(db.get());
        fb::Statement st(
            tr, QStringLiteral("insert into TBBLOBS_ (VCSURROGAT_, VCUEREIGNISSUR_, VCPATEREIGNISSUR_, "
                               "VCPATSUR_, BLINHALT_) values (:S, :L, :E, :P, :B)"));
        st.param(QStringLiteral("S")).setString(QStringLiteral("B") + QLatin1String(b.exam));
        st.param(QStringLiteral("L")).setString(QStringLiteral("L") + QLatin1String(b.exam));
        st.param(QStringLiteral("E")).setString(QLatin1String(b.exam));
        st.param(QStringLiteral("P")).setString(QLatin1String(b.patient));
        st.param(QStringLiteral("B")).setBlob(rawReference(tagged(QLatin1String(b.file)).toLatin1()));
        st.execute();
        tr.commit();
    }
    // ORPHAN.RAW exists on disk but no blob refers to it, which makes it the one planted name that
    // may really be removed.
    for (const char* file : {"LIVE.RAW", "SHARED.RAW", "X9.RAW", "ORPHAN.RAW"}) {
        QFile f(raw + QLatin1Char('/') + tagged(QLatin1String(file)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("signal");
    }
    // Rows any login may insert: one naming a live recording, one a file nobody refers to.
    exec({QStringLiteral("insert into TBROHDATEILOESCHEN_ (VCDATEINAME_) values ('%1')")
              .arg(tagged("LIVE.RAW")),
          QStringLiteral("insert into TBROHDATEILOESCHEN_ (VCDATEINAME_) values ('%1')")
              .arg(tagged("ORPHAN.RAW"))});
    ASSERT_TRUE(connect());
    DebugOutputCapture trace;

    struct Case {
        const char* exam;
        const char* patient;
        int mode;
        QStringList present;
        QStringList gone;
    };
    // X9 is the last examination of P9, so mode 2 takes him as well, and the same pass works off
    // the planted rows: ORPHAN goes, LIVE is still referred to and stays. Deleting S1 leaves
    // SHARED in place because S2 refers to it. When S2 goes too, nothing refers to the file any
    // more and it is removed.
    const Case cases[] = {
        {"X9", "P9", 2, {"LIVE.RAW", "SHARED.RAW"}, {"X9.RAW", "ORPHAN.RAW"}},
        {"S1", "PAT1", 1, {"LIVE.RAW", "SHARED.RAW"}, {}},
        {"S2", "PAT1", 1, {"LIVE.RAW"}, {"SHARED.RAW"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exam);
        EXPECT_TRUE(
            ext_->UntersuchungPatientLoeschen(QLatin1String(c.exam), QLatin1String(c.patient), c.mode));
        for (const QString& file : c.present)
            EXPECT_TRUE(QFile::exists(raw + QLatin1Char('/') + tagged(file))) << qPrintable(file);
        for (const QString& file : c.gone)
            EXPECT_FALSE(QFile::exists(raw + QLatin1Char('/') + tagged(file))) << qPrintable(file);
        // The queue is empty after each delete, also where a file was kept. A name that is still
        // referred to is dropped from the queue, not left to be tried again at each later delete.
        EXPECT_EQ(count(QStringLiteral("select count(*) from TBROHDATEILOESCHEN_")), 0);
    }
    EXPECT_EQ(rows(QStringLiteral("TBBLOBS_"), QStringLiteral("VCPATEREIGNISSUR_ = 'LIVE'")), 1);
    // Each kept file is reported exactly once. LIVE shows up for the first delete only, since its
    // row has left the queue by the second.
    EXPECT_EQ(trace.texts().filter(QStringLiteral("verweist noch")),
              (QStringList{
                  "Rohdaten: " + tagged("LIVE.RAW") + " bleibt, eine Untersuchung verweist noch darauf",
                  "Rohdaten: " + tagged("SHARED.RAW") + " bleibt, eine Untersuchung verweist noch darauf"}));
    EXPECT_EQ(boxes_.count(), 0);
}

// Runs the delete program stepped and kills it right after line killAfter (every line answered and the
// program run to its end for -1). Returns the lines it printed.
QStringList runDeleteChild(const QStringList& args, int killAfter) {
    // The program under test prints a line and then waits for one on its input. Holding back the
    // answer therefore keeps it standing at a known point, where it can be killed without any
    // timing. If it cannot be started the result is empty, and the caller's check on the number of
    // lines fails.
    QProcess p;
    p.setProgram(QStringLiteral(ORV_CRASH_DELETE));
    p.setArguments(QStringList{QStringLiteral("--step")} + args);
    p.start();
    QStringList lines;
    if (!p.waitForStarted(20000))
        return lines;
    QByteArray pending;
    bool killed = false;
    // The loop ends when the program was killed, when it closed its output, or after 60 seconds
    // without a new line. Output may arrive in pieces, so incomplete lines wait in "pending" until
    // their line end has come.
    while (!killed && p.waitForReadyRead(60000)) {
        pending += p.readAllStandardOutput();
        while (pending.contains('\n')) {
            const qsizetype n = pending.indexOf('\n');
            lines << QString::fromLocal8Bit(pending.left(n));
            pending.remove(0, n + 1);
            // killAfter counts lines from 0. The kill comes before the answer is sent, so with
            // killAfter 0 the program has printed its first line and done nothing beyond it. With
            // -1 the condition is never met and each line is answered.
            if (lines.size() - 1 == killAfter) {
                p.kill();
                killed = true;
                break;
            }
            p.write("\n");
        }
    }
    // Waits until the process is really gone, so that its connection is closed before the caller
    // looks at the database.
    p.waitForFinished(60000);
    return lines;
}

// The examination, the count and the patient are one transaction: killed anywhere before its commit,
// the program leaves the examination and the patient as they were.
TEST_P(DiensteDb, KilledDeleteIfEmptyLeavesAllOrNothing) {
    const QStringList expectedLines = {"UPL: %1 %2 2", "UPL2: %1 %2 2", "UA: %2 0", "UPL2 1: %2 0",
                                       "result 1"};
    for (int kill = 0; kill < expectedLines.size(); ++kill) {
        SCOPED_TRACE(kill);
        const QString pkKey = QStringLiteral("PK%1").arg(kill); // a patient of its own for each kill
        patientRow(pkKey, QStringLiteral("E-") + pkKey);
        TRuheEKG ekg(QString(), ext_->GetdmPat());
        for (TDBObject* t : ekg.Teile())
            for (int i = 0; i < t->elEigenschaften->Count(); ++i)
                if (t->elEigenschaften->Objects(i)->bBlob)
                    setContent(t->elEigenschaften->Objects(i), patternBytes(200000, 11 + i));
        std::unique_ptr<TPatient> pk = patient(pkKey);
        const QString key = ext_->SpeichereRuheEKG(&ekg, pk.get());
        ASSERT_FALSE(key.isEmpty());
        ASSERT_FALSE(ext_->GetdmPat()->ibdbZelkova.connected());
        const qint64 whole = rowsOfExamination(key);
        // The examination has to consist of several rows. With a single row a delete that was cut
        // off halfway could not be seen.
        ASSERT_GT(whole, 3);

        const QStringList lines = runDeleteChild({name_, QStringLiteral("EKG"), password_, key, pkKey}, kill);
        ASSERT_EQ(lines.size(), kill + 1);
        QString expected = expectedLines[kill];
        expected.replace(QLatin1String("%1"), key).replace(QLatin1String("%2"), pkKey);
        EXPECT_EQ(lines.last(), expected);
        // Before the commit the count must be the full number and not merely more than zero: one
        // missing part would mean that the delete was not a single transaction. Killed at the last
        // line, the whole examination and the patient are gone.
        const qint64 left = rowsOfExamination(key);
        EXPECT_EQ(left, kill < 4 ? whole : 0);
        EXPECT_EQ(rows(QStringLiteral("TBPATIENT_"), QStringLiteral("VCSURROGAT_ = '%1'").arg(pkKey)),
                  kill < 4 ? 1 : 0);
        EXPECT_EQ(rows(QStringLiteral("TBPATIENT_"), QStringLiteral("VCSURROGAT_ = 'PAT1'")), 1);
    }
}

TEST_P(DiensteDb, ChipCardLookupsFindTheCardHolder) {
    // Card number 0 is answered with null before the database is asked, so patients without a card
    // cannot be found by it.
    EXPECT_EQ(ext_->LadePatientCCID(0), nullptr);
    EXPECT_FALSE(ext_->GetdmPat()->ibdbZelkova.connected()); // no query for card 0
    exec({QStringLiteral("insert into TBPATTRKDAT_ (VCSURROGAT_, VCPATSUR_, NCHIPKARTE_) "
                         "values ('TK1', 'PAT1', 4242)")});
    ASSERT_TRUE(connect());
    EXPECT_EQ(ext_->GetPKPatientCCID(4242), QStringLiteral("PAT1"));
    std::unique_ptr<TPatient> p(ext_->LadePatientCCID(4242));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->esPK->vWert.toString(), QStringLiteral("PAT1"));
    // An unknown card gives null from the load and an empty key from the key lookup; neither
    // counts as an error.
    EXPECT_EQ(ext_->LadePatientCCID(4243), nullptr);
    EXPECT_TRUE(ext_->GetPKPatientCCID(4243).isEmpty());
}

#ifndef ORV_STORAGE_SERVER

// ---------------------------------------------------------------------------------------------------
// Occupancy window

class StandInBelegung : public BelegungWindow {
public:
    // The log belongs to the test and outlives each window. "calls" keeps the setter calls in
    // order, so a case can check what was set and also that it was set before the window was
    // shown.
    struct Log {
        int made = 0;
        QStringList calls;
        int result = 1;
        bool connectedWhenShown = false;
    };
    StandInBelegung(Log& log, TExtDB* owner) : log_(log), owner_(owner) {}
    void SetnPlaetze(int n) override { log_.calls << QStringLiteral("Plaetze %1").arg(n); }
    void SetbEinzelReserviert(bool b) override { log_.calls << QStringLiteral("Einzel %1").arg(b); }
    void SetbGruppeReserviert(bool b) override { log_.calls << QStringLiteral("Gruppe %1").arg(b); }
    void SetbGruppenBelegung(bool b) override { log_.calls << QStringLiteral("Gruppen %1").arg(b); }
    void SetColor(TDBColor c) override { log_.calls << QStringLiteral("Farbe %1").arg(c); }
    void SetPatFrame(TdmPat* dm, TAnwendung aw, bool gen) override {
        log_.calls << QStringLiteral("Pat %1 %2 %3").arg(dm == owner_->GetdmPat()).arg(int(aw)).arg(gen);
    }
    void SetTrGrFrame(TdmPat* dm, TAnwendung aw) override {
        log_.calls << QStringLiteral("TrGr %1 %2").arg(dm == owner_->GetdmPat()).arg(int(aw));
    }
    void Zentrieren() override { log_.calls << QStringLiteral("Mitte"); }
    void Platzieren(int l, int t) override { log_.calls << QStringLiteral("An %1 %2").arg(l).arg(t); }
    // The connection state is noted at the moment of showing, the one time at which the window
    // needs the database. After the call the component is disconnected again.
    int ShowModal() override {
        log_.connectedWhenShown = owner_->bAktiv;
        return log_.result;
    }

private:
    Log& log_;
    TExtDB* owner_;
};

TEST_F(Dienste, OccupancyWindowConnectsForItsTimeAndPlacesItself) {
    StandInBelegung::Log log;
    const BelegungWindowFactory previous = setBelegungWindowFactory([&log](TExtDB* owner) {
        ++log.made;
        return std::make_unique<StandInBelegung>(log, owner);
    });
    ext_->bRehaBelegungEinzelReserviert = true;
    ext_->bRehaBelegungGruppen = true;
    ext_->colPatVerw = 3355443;
    ext_->awTyp = awReha;
    ext_->bGenExtId = true;
    EXPECT_TRUE(ext_->REBelegung(12, -999999, 5));
    EXPECT_TRUE(log.connectedWhenShown);
    EXPECT_FALSE(ext_->bAktiv);
    // The group reservation was not switched on above and arrives as 0, which shows that the two
    // reservation flags are not mixed up. The placement comes last, after the frames have their
    // data module.
    EXPECT_EQ(log.calls, (QStringList{"Plaetze 12", "Einzel 1", "Gruppe 0", "Gruppen 1", "Farbe 3355443",
                                      QStringLiteral("Pat 1 %1 1").arg(int(awReha)),
                                      QStringLiteral("TrGr 1 %1").arg(int(awReha)), "Mitte"}));
    // One coordinate at or below -999999 is enough to centre the window, whichever of the two it
    // is. -999998 is the first value taken as a real position, so a window on a screen far to the
    // left is still placed where it was asked for.
    const std::vector<std::tuple<int, int, QString>> placements = {
        {5, -999999, "Mitte"}, {-1000000, 0, "Mitte"}, {-999998, 0, "An -999998 0"}, {10, 20, "An 10 20"}};
    for (const auto& [l, t, expected] : placements) {
        log.calls.clear();
        ext_->REBelegung(1, l, t);
        EXPECT_EQ(log.calls.last(), expected);
    }
    log.result = 2;
    EXPECT_FALSE(ext_->REBelegung(1, 0, 0));

    // No connection: no window.
    const int made = log.made;
    ext_->SetasDBFile(dir_.filePath(QStringLiteral("missing.cdb")));
    boxes_.clear();
    EXPECT_FALSE(ext_->REBelegung(1, 0, 0));
    // Without a connection the factory is not called at all, and the result is false, the same as
    // for a cancelled window.
    EXPECT_EQ(log.made, made);
    setBelegungWindowFactory(previous);
}

// ---------------------------------------------------------------------------------------------------
// Text modules and training zones

TEST_F(Dienste, LanguageFallsBackToTheComponentsThenGerman) {
    // Collects the language each window was opened with. The order of choice is the argument, then
    // the component's asTxtSprache, then "D", and the three calls below take one step each.
    QStringList languages;
    int answer = 1;
    // Holds a reference to "answer", so the case can change the result of later windows from
    // accepted (1) to cancelled (2) without another factory. The text it returns differs from the
    // one it was given, so a cancelled window whose text was used all the same would be noticed.
    class Window : public TextBausteineWindow {
    public:
        explicit Window(int& a) : a_(a) {}
        void SetErgebnis(const QString& t) override { text_ = t; }
        QString GetErgebnis() const override { return text_ + QStringLiteral(" + Baustein"); }
        int ShowModal() override { return a_; }

    private:
        int& a_;
        QString text_;
    };
    const auto previous = setTextBausteineWindowFactory([&](TExtDB*, const QString& l, TdmPat*) {
        languages << l;
        return std::make_unique<Window>(answer);
    });
    EXPECT_EQ(ext_->GetTextBausteine(QStringLiteral("Befund"), QString()),
              QStringLiteral("Befund + Baustein"));
    answer = 2;
    EXPECT_EQ(ext_->GetTextBausteine(QStringLiteral("Befund"), QStringLiteral("E")),
              QStringLiteral("Befund"));
    ext_->asTxtSprache = QStringLiteral("F");
    ext_->GetTextBausteine(QStringLiteral("x"), QString());
    setTextBausteineWindowFactory(previous);
    EXPECT_EQ(ext_->GetTextBausteine(QStringLiteral("ohne Fenster"), QString()),
              QStringLiteral("ohne Fenster"));
    EXPECT_EQ(languages, (QStringList{"D", "E", "F"}));

    class ZonenWindow : public TrainingsBereicheWindow {
    public:
        int ShowModal() override { return 6; }
    };
    const auto previousZonen = setTrainingsBereicheWindowFactory([&](TExtDB*, const QString& l, TdmPat*) {
        languages << l;
        return std::make_unique<ZonenWindow>();
    });
    // The component's language is still "F" from above. Cleared, the empty argument falls through
    // to "D" again. The window's result, 6 here, is handed to the caller as it is.
    ext_->asTxtSprache.clear();
    EXPECT_EQ(ext_->EditTrainingsBereiche(QString()), 6);
    setTrainingsBereicheWindowFactory(previousZonen);
    EXPECT_EQ(languages.last(), QStringLiteral("D"));
}

TEST_F(Dienste, TrainingZonesComeSortedWithTheirValues) {
    // The zone numbers are stored as text and written in the order 10, 2, 1. Sorted as text they
    // would come as 1, 10, 2; the list has to give 1, 2, 10. Z2 has a colour that is not a number,
    // which becomes 0, and Z4 belongs to another language and must not appear in the German list.
    const QStringList rowsSql = {
        "insert into TBSYSTEM_ (VCSURROGAT_, VCKEY1_, VCKEY2_, VCKEY3_, VCKEY4_, VCKEY5_, VCINHALT_, "
        "NINHALT_, "
        "DPINHALT_, BLINHALT_) values ('Z1', 'TRAININGSBEREICH', 'D', '10', '*', '255', 'Hoch', 80, 92.5, "
        "'Beschreibung zehn')",
        "insert into TBSYSTEM_ (VCSURROGAT_, VCKEY1_, VCKEY2_, VCKEY3_, VCKEY4_, VCKEY5_, VCINHALT_, "
        "NINHALT_, "
        "DPINHALT_) values ('Z2', 'TRAININGSBEREICH', 'D', '2', '*', 'x', 'Mittel', 60, 71.5)",
        "insert into TBSYSTEM_ (VCSURROGAT_, VCKEY1_, VCKEY2_, VCKEY3_, VCKEY4_, VCKEY5_, VCINHALT_, "
        "NINHALT_, "
        "DPINHALT_) values ('Z3', 'TRAININGSBEREICH', 'D', '1', '*', '65280', 'Leicht', 40, 59.49)",
        "insert into TBSYSTEM_ (VCSURROGAT_, VCKEY1_, VCKEY2_, VCKEY3_, VCKEY4_, VCKEY5_, VCINHALT_, "
        "NINHALT_, "
        "DPINHALT_) values ('Z4', 'TRAININGSBEREICH', 'E', '1', '*', '1', 'Light', 40, 60)",
    };
    exec(rowsSql);
    ASSERT_TRUE(connect());
    std::unique_ptr<TTrainingsBereichsList> zonen(ext_->GetTrainingsBereiche(QString()));
    ASSERT_TRUE(zonen);
    ASSERT_EQ(zonen->Count(), 3);
    EXPECT_TRUE(zonen->GetbOwnsItems());
    const std::vector<std::tuple<int, QString, int, int, quint32>> expected = {
        {1, "Leicht", 40, 59, 65280}, {2, "Mittel", 60, 72, 0}, {10, "Hoch", 80, 92, 255}};
    for (int i = 0; i < 3; ++i) {
        TTrainingsBereich* z = zonen->GetTrainingsBereiche(i);
        EXPECT_EQ(z->nNummer, std::get<0>(expected[i]));
        EXPECT_EQ(z->asBezeichnung, std::get<1>(expected[i]));
        EXPECT_EQ(z->nVonProzent, std::get<2>(expected[i]));
        EXPECT_EQ(z->nBisProzent, std::get<3>(expected[i])); // 71.5 to 72, 92.5 to 92: halves to even
        EXPECT_EQ(z->colFarbe, std::get<4>(expected[i]));
    }
    EXPECT_EQ(zonen->GetTrainingsBereiche(2)->asBeschreibung, QStringLiteral("Beschreibung zehn"));
    // The data set is closed again after the read, so a second call with another language starts
    // afresh.
    EXPECT_FALSE(ext_->GetdmPat()->ibtaTrainingsBereiche.active());
    std::unique_ptr<TTrainingsBereichsList> englisch(ext_->GetTrainingsBereiche(QStringLiteral("E")));
    ASSERT_TRUE(englisch);
    EXPECT_EQ(englisch->Count(), 1);
    EXPECT_EQ(boxes_.count(), 0);
}

// ---------------------------------------------------------------------------------------------------
// Referrer list

TEST_F(Dienste, ReferrerListIsStoredWholeOrNotAtAll) {
    ASSERT_TRUE(connect());
    const QString where = QStringLiteral("VCKEY1_ = 'ZUWEISER'");
    std::unique_ptr<TZuweiserAdressen> leer(ext_->LoadZuweiserAdressen());
    ASSERT_TRUE(leer);
    EXPECT_EQ(leer->Count(), 0);
    // A null list is ignored: no row is written and no box is shown.
    ext_->SaveZuweiserAdressen(nullptr, true);
    EXPECT_EQ(rows(QStringLiteral("TBSYSTEM_"), where), 0);

    auto adresse = std::make_unique<TZuweiserAdresse>();
    adresse->Surrogat = QStringLiteral("Z-1");
    adresse->ZID = QStringLiteral("0815");
    adresse->Praxis1 = QStringLiteral("Praxis Dr. Öztürk");
    // The list takes the entry over; "adresse" is empty after this line.
    leer->AddZuweiserAdresse(std::move(adresse));
    ext_->SaveZuweiserAdressen(leer.get(), true);
    EXPECT_EQ(rows(QStringLiteral("TBSYSTEM_"), where), 1);
    std::unique_ptr<TZuweiserAdressen> wieder(ext_->LoadZuweiserAdressen());
    ASSERT_EQ(wieder->Count(), 1);
    EXPECT_EQ(wieder->GetZuweiserAdressen(1)->Praxis1, QStringLiteral("Praxis Dr. Öztürk"));
    EXPECT_EQ(wieder->GetZuweiserAdressen(1)->ZID, QStringLiteral("0815"));
    EXPECT_EQ(boxes_.count(), 0);

    // Another version: box 15330 and an empty list; saving that list must not replace the stored one.
    QBuffer fremd;
    fremd.open(QIODevice::ReadWrite);
    // Builds a stored list that begins with version 2, followed by four zero bytes. The version is
    // one this reader does not accept, so the content after it is not looked at.
    const qint32 version = 2;
    fremd.write(reinterpret_cast<const char*>(&version), 4);
    fremd.write(QByteArray(4, '\0'));
    ASSERT_TRUE(ext_->SetSysParBlob(QStringLiteral("ZUWEISER"), "*", "*", "*", "*", &fremd));
    std::unique_ptr<TZuweiserAdressen> anders(ext_->LoadZuweiserAdressen());
    ASSERT_TRUE(anders);
    EXPECT_EQ(anders->Count(), 0);
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().text, LoadStr(15330));
    // The list in memory is empty because its load failed, not because there are no referrers. The
    // save has to tell these apart, or it would overwrite a list that a newer program can still
    // read. The stored bytes are compared one to one.
    ext_->SaveZuweiserAdressen(anders.get(), true);
    std::unique_ptr<QBuffer> stored(
        ext_->GetSysParBlob(QStringLiteral("ZUWEISER"), "*", "*", "*", "*", nullptr));
    EXPECT_EQ(stored->data(), fremd.data());
}

TEST_F(ZweiArbeitsplaetze, ReferrersAddedChangedAndRemovedAtEachWorkstationAreAllKept) {
    // Both lists are loaded before either side saves, so B's copy is out of date when B saves. A
    // save that simply wrote its own list would undo A's changes.
    std::unique_ptr<TZuweiserAdressen> a(ext_->LoadZuweiserAdressen());
    std::unique_ptr<TZuweiserAdressen> b(other_->LoadZuweiserAdressen());
    // A adds one and changes Z-1; B adds one and removes Z-2.
    a->AddZuweiserAdresse(adresse(QStringLiteral("Z-A"), QStringLiteral("NEU A"), QStringLiteral("Aachen")));
    a->GetZuweiserAdressenBySurrogat(QStringLiteral("Z-1"))->Ort = QStringLiteral("Köln-Mitte");
    ext_->SaveZuweiserAdressen(a.get(), true);
    b->AddZuweiserAdresse(adresse(QStringLiteral("Z-B"), QStringLiteral("NEU B"), QStringLiteral("Berlin")));
    // Position 2 is Z-2 from the start list, as the new entry was added behind it.
    b->DeleteZuweiserAdresse(2);
    other_->SaveZuweiserAdressen(b.get(), true);
    EXPECT_EQ(boxes_.count(), 0);
    const QStringList expected = {QStringLiteral("Z-1=Köln-Mitte"), QStringLiteral("Z-A=Aachen"),
                                  QStringLiteral("Z-B=Berlin")};
    EXPECT_EQ(stored(), expected);
    // B's list shows what is stored now.
    EXPECT_NE(b->GetZuweiserAdressenBySurrogat(QStringLiteral("Z-A")), nullptr);
    EXPECT_EQ(b->GetZuweiserAdressenBySurrogat(QStringLiteral("Z-1"))->Ort, QStringLiteral("Köln-Mitte"));
}

TEST_F(ZweiArbeitsplaetze, PickingAReferrerWithoutAChangeWritesNothing) {
    std::unique_ptr<TZuweiserAdressen> a(ext_->LoadZuweiserAdressen());
    std::unique_ptr<TZuweiserAdressen> b(other_->LoadZuweiserAdressen());
    b->AddZuweiserAdresse(adresse(QStringLiteral("Z-B"), QStringLiteral("NEU B"), QStringLiteral("Berlin")));
    other_->SaveZuweiserAdressen(b.get(), true);
    // The update trigger stamps every write (the row lock alone does not run it).
    const QString stamp = QStringLiteral("select DTUPDATEDATUM_ from TBSYSTEM_ where VCKEY1_ = 'ZUWEISER'");
    const QString before = one(stamp);
    // The check compares two time stamps. The pause makes sure that a write after this point would
    // carry a later one; without it an unwanted write could go unnoticed.
    QThread::msleep(5);
    // A picks Z-2 from its list as it was read (the mirror rebuilt into the list, as the patient window
    // saves it).
    a->asAktSurrogat = QStringLiteral("Z-2");
    ext_->SaveZuweiserAdressen(a.get(), false);
    EXPECT_EQ(one(stamp), before);
    // A's list still has two entries, while three are stored. The third is B's, so A's save did
    // not put its older list in place of the newer one.
    EXPECT_EQ(stored().size(), 3);
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(ZweiArbeitsplaetze, TheSameReferrerChangedAtBothIsRefusedByNameAndTheRestIsSaved) {
    // The first save wins. B's change to Z-2 is refused and B's list then shows "Bonn A", but the
    // entry B added is stored all the same. The box names the referrer by his match code, because
    // the key means nothing to staff.
    std::unique_ptr<TZuweiserAdressen> a(ext_->LoadZuweiserAdressen());
    std::unique_ptr<TZuweiserAdressen> b(other_->LoadZuweiserAdressen());
    a->GetZuweiserAdressenBySurrogat(QStringLiteral("Z-2"))->Ort = QStringLiteral("Bonn A");
    ext_->SaveZuweiserAdressen(a.get(), true);
    b->GetZuweiserAdressenBySurrogat(QStringLiteral("Z-2"))->Ort = QStringLiteral("Bonn B");
    b->AddZuweiserAdresse(adresse(QStringLiteral("Z-B"), QStringLiteral("NEU B"), QStringLiteral("Berlin")));
    other_->SaveZuweiserAdressen(b.get(), true);
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("SCHULZ"))) << boxes_.last().text.toStdString();
    EXPECT_FALSE(boxes_.last().text.contains(QStringLiteral("Z-2")));
    const QStringList expected = {QStringLiteral("Z-1=Köln"), QStringLiteral("Z-2=Bonn A"),
                                  QStringLiteral("Z-B=Berlin")};
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(b->GetZuweiserAdressenBySurrogat(QStringLiteral("Z-2"))->Ort, QStringLiteral("Bonn A"));
}

// The server build runs the same cases on the isolated server (ZuweiserZweiArbeitsplaetze).
TEST_F(ZweiArbeitsplaetze, TheStoredListIsReadOnlyWhereItsRowMovedSinceItWasReadHere) {
    storedListIsReadOnlyWhereItsRowMoved();
}

// A practice network's list: 3,000 referrers, each workstation changing, removing and adding hundreds.
// Whichever order the saves come in, every change of both is kept where the other did not touch the
// same referrer, and each referrer both touched is named once; a save right after the workstation's own
// (the stored list then is the one it wrote) keeps the other's changes made before as well.
TEST_F(ZweiArbeitsplaetze, ThreeThousandReferrersKeepBothWorkstationsChanges) {
    constexpr int kCount = 3000;
    // The number is padded to four digits, G-0005 for example, so that the keys sort as text in
    // the same order as their numbers.
    const auto key = [](int i) { return QStringLiteral("G-%1").arg(i, 4, 10, QLatin1Char('0')); };
    {
        std::unique_ptr<TZuweiserAdressen> start(ext_->LoadZuweiserAdressen());
        while (start->Count() > 0)
            start->DeleteZuweiserAdresse(1);
        for (int i = 0; i < kCount; ++i)
            start->AddZuweiserAdresse(
                adresse(key(i), QStringLiteral("PRAXIS %1").arg(i), QStringLiteral("Ort %1").arg(i)));
        ext_->SaveZuweiserAdressen(start.get(), true);
    }
    // The two removal rules leave out the numbers the same side changes, so a workstation never
    // does both to one referrer. Overlaps between the sides remain on purpose: 35 is changed by
    // both, 5 is changed by B and removed by A, 84 is changed by A and removed by B, and 71 is
    // removed by both.
    const auto aChanges = [](int i) { return i % 7 == 0; };
    const auto aRemoves = [](int i) { return i % 11 == 5 && i % 7 != 0; };
    const auto bChanges = [](int i) { return i % 5 == 0; };
    const auto bRemoves = [](int i) { return i % 13 == 6 && i % 5 != 0; };
    // Deleting goes by position, and each delete moves the entries behind it forward. The position
    // is therefore looked up anew every time. It counts from 1, and 0 means that the key is not in
    // the list.
    const auto positionOf = [](const TZuweiserAdressen& liste, const QString& k) {
        for (int n = 1; n <= liste.Count(); ++n)
            if (liste.GetZuweiserAdressen(n)->Surrogat == k)
                return n;
        return 0;
    };
    std::unique_ptr<TZuweiserAdressen> a(ext_->LoadZuweiserAdressen());
    std::unique_ptr<TZuweiserAdressen> b(other_->LoadZuweiserAdressen());
    ASSERT_EQ(a->Count(), kCount);
    // A saves twice: the second save finds the list it stored itself.
    for (int half = 0; half < 2; ++half) {
        // The first round takes the even numbers and the second the odd ones, so both saves have
        // changes, removals and 25 additions to bring in.
        for (int i = half; i < kCount; i += 2) {
            if (aChanges(i))
                a->GetZuweiserAdressenBySurrogat(key(i))->Ort = QStringLiteral("A %1").arg(i);
            if (aRemoves(i))
                a->DeleteZuweiserAdresse(positionOf(*a, key(i)));
        }
        for (int n = 0; n < 25; ++n)
            a->AddZuweiserAdresse(adresse(QStringLiteral("A-NEU-%1-%2").arg(half).arg(n),
                                          QStringLiteral("NEU A"), QStringLiteral("Aachen")));
        ext_->SaveZuweiserAdressen(a.get(), true);
    }
    EXPECT_EQ(boxes_.count(), 0);
    for (int i = 0; i < kCount; ++i) {
        if (bChanges(i))
            b->GetZuweiserAdressenBySurrogat(key(i))->Ort = QStringLiteral("B %1").arg(i);
    }
    for (int i = 0; i < kCount; ++i)
        if (bRemoves(i))
            b->DeleteZuweiserAdresse(positionOf(*b, key(i)));
    for (int n = 0; n < 50; ++n)
        b->AddZuweiserAdresse(
            adresse(QStringLiteral("B-NEU-%1").arg(n), QStringLiteral("NEU B"), QStringLiteral("Berlin")));
    other_->SaveZuweiserAdressen(b.get(), true);

    QStringList expected;
    int conflicts = 0;
    for (int i = 0; i < kCount; ++i) {
        // A conflict is a referrer that both touched with different outcomes. Number 71, removed
        // by both, is not one: the two agree and there is nothing to tell.
        if ((bChanges(i) && (aChanges(i) || aRemoves(i))) || (bRemoves(i) && aChanges(i)))
            ++conflicts;
        // The order of the tests follows the order of the saves. A stored first, so A's removal or
        // change stands wherever both touched an entry, and B's counts only for the rest. Number
        // 84 stays as "A 84" although B removed it, and number 10, which A left alone, becomes "B
        // 10".
        if (aRemoves(i))
            continue;
        if (aChanges(i))
            expected << key(i) + QStringLiteral("=A %1").arg(i);
        else if (bRemoves(i))
            continue;
        else if (bChanges(i))
            expected << key(i) + QStringLiteral("=B %1").arg(i);
        else
            expected << key(i) + QStringLiteral("=Ort %1").arg(i);
    }
    for (int half = 0; half < 2; ++half)
        for (int n = 0; n < 25; ++n)
            expected << QStringLiteral("A-NEU-%1-%2=Aachen").arg(half).arg(n);
    for (int n = 0; n < 50; ++n)
        expected << QStringLiteral("B-NEU-%1=Berlin").arg(n);
    expected.sort();
    EXPECT_EQ(stored(), expected);
    ASSERT_EQ(boxes_.count(), 1);
    // Each refused change is listed with " (dort " and what happened there, so counting that text
    // counts the conflicts, whether the other side changed or deleted the entry.
    EXPECT_EQ(boxes_.last().text.count(QStringLiteral(" (dort ")), conflicts);
    EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("PRAXIS 35 (dort geändert)")));
    EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("PRAXIS 5 (dort gelöscht)")));
    // B's list and its mirror show what is stored now.
    EXPECT_EQ(b->Count(), expected.size());
    // The list keeps a second copy of its entries in a table for display. Both must have the
    // merged size, or a window would show other referrers than the ones stored.
    EXPECT_EQ(b->rxmdZwAdr()->recordCount(), expected.size());

    // A saves once more, over B's list: B's changes stay.
    boxes_.clear();
    a->GetZuweiserAdressenBySurrogat(key(1))->Ort = QStringLiteral("A zuletzt");
    ext_->SaveZuweiserAdressen(a.get(), true);
    // Number 1 is touched by none of the four rules, so it still stands as "Ort 1". Replacing it
    // in place keeps the expected list sorted, because the keys in front are unique.
    expected.replace(expected.indexOf(key(1) + QStringLiteral("=Ort 1")),
                     key(1) + QStringLiteral("=A zuletzt"));
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(boxes_.count(), 0);
}

// Runs the referrer program stepped; `killAfterMs` >= 0 kills it that long after "saving" was answered,
// -1 lets it end. Returns its lines.
QStringList runReferrerChild(const QStringList& args, int killAfterMs) {
    // The counterpart to runDeleteChild with a different way to kill. There the program stands
    // still at a line; here it has to be caught while it writes, so it is let go after "saving"
    // and killed a given time later.
    QProcess p;
    p.setProgram(QStringLiteral(ORV_CRASH_REFERRERS));
    p.setArguments(QStringList{QStringLiteral("--step")} + args);
    p.start();
    QStringList lines;
    if (!p.waitForStarted(20000))
        return lines;
    QByteArray pending;
    bool killed = false;
    while (!killed && p.waitForReadyRead(60000)) {
        pending += p.readAllStandardOutput();
        while (pending.contains('\n')) {
            const qsizetype n = pending.indexOf('\n');
            lines << QString::fromLocal8Bit(pending.left(n));
            pending.remove(0, n + 1);
            p.write("\n");
            if (lines.last() == QStringLiteral("saving") && killAfterMs >= 0) {
                // QProcess buffers what is written to it. Waiting until the line has gone out
                // makes the time below count from the program's start of the save and not from a
                // moment before it.
                p.waitForBytesWritten(1000);
                QThread::msleep(static_cast<unsigned long>(killAfterMs));
                p.kill();
                killed = true;
                break;
            }
        }
    }
    p.waitForFinished(60000);
    return lines;
}

// The list is one blob: a save killed while it writes leaves the list as it was or the whole new one,
// never a part of it.
TEST_F(Dienste, AReferrerListSaveKilledWhileWritingLeavesTheOldOrTheWholeNewList) {
    ASSERT_TRUE(connect());
    {
        std::unique_ptr<TZuweiserAdressen> start(ext_->LoadZuweiserAdressen());
        for (int i = 0; i < 3; ++i) {
            auto a = std::make_unique<TZuweiserAdresse>();
            a->Surrogat = QStringLiteral("ALT%1").arg(i);
            a->MatchCode = QStringLiteral("ALT %1").arg(i);
            start->AddZuweiserAdresse(std::move(a));
        }
        ext_->SaveZuweiserAdressen(start.get(), true);
    }
    // The component disconnects before the program runs and connects only for each check, so its
    // own connection has no part in what the program meets.
    ext_->SetbAktiv(false);
    constexpr int kAdded = 3000;
    int before = 3;
    bool sawNew = false;
    // The delays only make different moments of the save likely; where a kill really falls depends
    // on the machine. The checks therefore accept the old list as well as the new one. The last
    // run is not killed, so at least one run ends with the new list.
    const int killAfter[] = {0, 1, 3, 8, 15, 30, 60, -1};
    for (int run = 0; run < int(std::size(killAfter)); ++run) {
        SCOPED_TRACE(killAfter[run]);
        // A prefix of its own for each run keeps the added keys apart from those of earlier runs.
        // The list grows by 3000 each time a save got through, from 3 to 3003 and so on, and
        // "before" carries the current size into the next run.
        const QString prefix = QStringLiteral("K%1-").arg(run);
        const QStringList lines = runReferrerChild(
            {name_, QStringLiteral("EKG"), password_, prefix, QString::number(kAdded)}, killAfter[run]);
        ASSERT_GE(lines.size(), 2) << lines.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(lines.first(), QStringLiteral("loaded %1").arg(before));
        if (killAfter[run] < 0) {
            EXPECT_EQ(lines.last(), QStringLiteral("saved"));
        }
        ASSERT_TRUE(connect());
        boxes_.clear();
        std::unique_ptr<TZuweiserAdressen> back(ext_->LoadZuweiserAdressen());
        ext_->SetbAktiv(false);
        EXPECT_EQ(boxes_.count(), 0);
        // Asked before the size is judged, since a list that could not be read is empty too.
        ASSERT_FALSE(back->bReadFailed());
        const bool isNew = back->Count() == before + kAdded;
        EXPECT_TRUE(back->Count() == before || isNew) << back->Count();
        if (isNew) {
            // Looks at seven entries spread over the new ones, from 0 to 2994 in steps of 499.
            // With the right size and the places correct up to the end, the blob was not cut off.
            for (int i = 0; i < kAdded; i += 499) {
                const TZuweiserAdresse* a = back->GetZuweiserAdressenBySurrogat(prefix + QString::number(i));
                ASSERT_NE(a, nullptr);
                EXPECT_EQ(a->Ort, QStringLiteral("Ort %1").arg(i));
            }
        }
        sawNew = sawNew || isNew;
        before = back->Count();
    }
    EXPECT_TRUE(sawNew);
}

// ---------------------------------------------------------------------------------------------------
// Archive copies

class Archiv : public Dienste {
protected:
    // The document only has to exist with a known content; the archive code stores its bytes and
    // these cases do not need a real PDF.
    void SetUp() override {
        Dienste::SetUp();
        document_ = dir_.filePath(QStringLiteral("befund.pdf"));
        QFile f(document_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4 Befund");
    }
    // The document's content is a property of the PDF part, reached by name. It tells where the
    // bytes come from and how they are to be stored.
    static TEigenschaft* inhalt(TArchivUntersuchung* a) {
        return a->blobPDF->EsName(QStringLiteral("Inhalt"));
    }
    static QString aufn(TArchivUntersuchung* a, const char* name) {
        return a->archivParAufn->EsName(QLatin1String(name))->vWert.toString();
    }
    QString document_;
};

TEST_F(Archiv, EveryKnownCodeGivesItsArchiveCodeInBothOverloads) {
    // The archive code is the source's code with an "A" put in after the leading "U", so UREKG
    // becomes UAREKG.
    const QList<QPair<QString, QString>> codes = {
        {"UREKGNK", "UAREKGNK"},
        {"UREKG", "UAREKG"},
        {"URYEKG", "UARYEKG"},
        {"UBEKG", "UABEKG"},
        {"UBEKG_LAKTAT", "UABEKG_LAKTAT"},
        {"URTRAIN", "UARTRAIN"},
        {"ULBDM", "UALBDM"},
        {"ULZEKG", "UALZEKG"},
        {"UIPN", "UAIPN"},
        {"ULAKTAT", "UALAKTAT"},
        {"ULAKTATQARVLT", "UALAKTATQARVLT"},
    };
    // Begin and end lie on different days and at different times, so an exchange of the two would
    // be seen.
    const TDateTime beginn = toTDateTime(wallClock(QDate(2025, 3, 4), QTime(8, 15, 30)));
    const TDateTime ende = toTDateTime(wallClock(QDate(2025, 3, 5), QTime(9, 0)));
    for (const auto& [quelle, archiv] : codes) {
        SCOPED_TRACE(quelle.toStdString());
        std::unique_ptr<TArchivUntersuchung> neu(
            ext_->ErzeugeArchivUntersuchung(quelle, document_, beginn, ende));
        ASSERT_TRUE(neu);
        EXPECT_EQ(neu->Ereignis->vWert.toString(), archiv);
        // A new copy has no key of the database yet and carries "NEWSUR" until it is stored. The
        // component is set as its owner in edbAkt at the same time.
        EXPECT_EQ(neu->esPK->vWert.toString(), QStringLiteral("NEWSUR"));
        EXPECT_EQ(neu->edbAkt, ext_.get());
        EXPECT_EQ(neu->archivParAufn->EsName(QStringLiteral("UBeginn"))->vWert.toDateTime(),
                  fromTDateTime(beginn));
        EXPECT_EQ(neu->archivParAufn->EsName(QStringLiteral("UEnde"))->vWert.toDateTime(),
                  fromTDateTime(ende));
        EXPECT_TRUE(aufn(neu.get(), "OrgUSur").isEmpty());
        // The document is opened for reading only, so creating the copy cannot alter the user's
        // file. The two overloads differ in one point: made from a code the content is marked as
        // not compressed, made from an object it is marked as compressed.
        EXPECT_TRUE(inhalt(neu.get())->bReadOnly());
        EXPECT_FALSE(inhalt(neu.get())->bKomprimiert());
        EXPECT_EQ(inhalt(neu.get())->asFileName(), document_);

        // The copy of an object of the code's class (a plain one where the class does not matter here).
        TUntersuchung quelleObj(QStringLiteral("P"), nullptr);
        quelleObj.Ereignis->vWert = quelle;
        quelleObj.esPK->vWert = QStringLiteral("SRC-") + quelle;
        std::unique_ptr<TArchivUntersuchung> kopie(ext_->ErzeugeArchivUntersuchung(&quelleObj, document_));
        ASSERT_TRUE(kopie);
        EXPECT_EQ(kopie->Ereignis->vWert.toString(), archiv);
        // Only the copy made from an object knows its source and notes that key in OrgUSur. The
        // overload that takes a code leaves the field empty, as checked above.
        EXPECT_EQ(aufn(kopie.get(), "OrgUSur"), QStringLiteral("SRC-") + quelle);
        EXPECT_TRUE(inhalt(kopie.get())->bKomprimiert());
        EXPECT_TRUE(inhalt(kopie.get())->bReadOnly());
        // A plain object has no findings: they stay empty; begin and end of a copy stay empty as well.
        EXPECT_TRUE(content(kopie->archivParAusw->EsName(QStringLiteral("Befund"))).isEmpty());
        TArchivUntersuchung frisch(QString(), nullptr, QString());
        EXPECT_EQ(aufn(kopie.get(), "UBeginn"), aufn(&frisch, "UBeginn"));
        EXPECT_EQ(aufn(kopie.get(), "UEnde"), aufn(&frisch, "UEnde"));
    }
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(Archiv, CodesThatCannotBeArchivedGiveTheNoticeWithTheShortText) {
    ASSERT_TRUE(connect());
    // A null examination and an empty code give null without a box: nothing was asked for, so
    // there is nothing to tell the user. The cast is needed to choose between the two overloads.
    EXPECT_EQ(ext_->ErzeugeArchivUntersuchung(static_cast<TUntersuchung*>(nullptr), document_), nullptr);
    EXPECT_EQ(ext_->ErzeugeArchivUntersuchung(QString(), document_, 0, 0), nullptr);
    EXPECT_EQ(boxes_.count(), 0);

    TBelastungsEKG spiro(QString(), ext_->GetdmPat());
    // The code decides and not the class: this object is an ordinary stress ECG, which could be
    // archived, until its code is changed to the spirometry one.
    spiro.Ereignis->vWert = QStringLiteral("UBEKG_SPIRO");
    EXPECT_EQ(ext_->ErzeugeArchivUntersuchung(&spiro, document_), nullptr);
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().caption, LoadStr(15102));
    // The message names the kind by its short text and not by its code. The text is looked up
    // through the component, which is why the case connects first.
    const QString kurz = ext_->GetText(QStringLiteral("UBEKG_SPIRO"), false, QString());
    ASSERT_FALSE(kurz.isEmpty());
    EXPECT_EQ(boxes_.last().text,
              QStringLiteral("Eine Untersuchung vom Typ \"%1\" kann nicht archiviert werden!").arg(kurz));

    EXPECT_EQ(ext_->ErzeugeArchivUntersuchung(QStringLiteral("UARCHIV"), document_, 0, 0), nullptr);
    ASSERT_EQ(boxes_.count(), 2);
    EXPECT_EQ(boxes_.last().caption, LoadStr(15102));
    // Codes are compared with their case: "urekg" is refused although UREKG can be archived.
    EXPECT_EQ(ext_->ErzeugeArchivUntersuchung(QStringLiteral("urekg"), document_, 0, 0), nullptr);
    EXPECT_EQ(boxes_.count(), 3);
}

TEST_F(Archiv, CopyOfARestingEcgCarriesItsFindingsAndLeavesTheSourceAlone) {
    TRuheEKG ekg(QString(), ext_->GetdmPat());
    ekg.esPK->vWert = QStringLiteral("U-77");
    // Each of the four blobs gets a length and a pattern of its own, 3000 bytes with seed 7 up to
    // 3003 bytes with seed 10. Two blobs exchanged in the copy would therefore not compare equal.
    const QStringList blobs = {"Befund", "Diagnose", "Medikation", "Kommentar"};
    for (int i = 0; i < blobs.size(); ++i)
        setContent(ekg.uparAusw->EsName(blobs[i]), patternBytes(3000 + i, 7 + i));
    ekg.uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Ärztin");
    const QDateTime am = wallClock(QDate(2025, 1, 2), QTime(10, 11, 12));
    ekg.uparAusw->EsName(QStringLiteral("BefundetAm"))->vWert = am;
    ekg.uparAusw->EsName(QStringLiteral("Befundet"))->vWert = true;
    ekg.uparAusw->EsName(QStringLiteral("XDTExport"))->vWert = true;
    // The one flag set to false among those set to true. A copy that set the flags instead of
    // carrying them over would fail on it.
    ekg.uparAusw->EsName(QStringLiteral("Pathologisch"))->vWert = false;

    std::unique_ptr<TArchivUntersuchung> kopie(ext_->ErzeugeArchivUntersuchung(&ekg, document_));
    ASSERT_TRUE(kopie);
    EXPECT_EQ(kopie->Ereignis->vWert.toString(), QStringLiteral("UAREKG"));
    EXPECT_EQ(aufn(kopie.get(), "OrgUSur"), QStringLiteral("U-77"));
    for (int i = 0; i < blobs.size(); ++i) {
        EXPECT_EQ(content(kopie->archivParAusw->EsName(blobs[i])), patternBytes(3000 + i, 7 + i));
        // The source is read again after the copy, since a copy that moved the content or shared
        // its stream could leave the examination empty.
        EXPECT_EQ(content(ekg.uparAusw->EsName(blobs[i])), patternBytes(3000 + i, 7 + i));
    }
    EXPECT_EQ(kopie->archivParAusw->EsName(QStringLiteral("BefundetDurch"))->vWert.toString(),
              QStringLiteral("Dr. Ärztin"));
    EXPECT_EQ(kopie->archivParAusw->EsName(QStringLiteral("BefundetAm"))->vWert.toDateTime(), am);
    EXPECT_TRUE(kopie->archivParAusw->EsName(QStringLiteral("Befundet"))->vWert.toBool());
    EXPECT_TRUE(kopie->archivParAusw->EsName(QStringLiteral("XDTExport"))->vWert.toBool());
    EXPECT_FALSE(kopie->archivParAusw->EsName(QStringLiteral("Pathologisch"))->vWert.toBool());
    EXPECT_EQ(ekg.uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert.toString(),
              QStringLiteral("Dr. Ärztin"));

    // A training's findings come from its edited results.
    TRehaTraining training(QString(), ext_->GetdmPat());
    // Both result records hold a findings text, and the two differ, so the text in the copy tells
    // which record it was taken from.
    setContent(training.utrEdEDat->EsName(QStringLiteral("Befund")), "bearbeitet");
    setContent(training.utrEDat->EsName(QStringLiteral("Befund")), "gemessen");
    std::unique_ptr<TArchivUntersuchung> tr(ext_->ErzeugeArchivUntersuchung(&training, document_));
    ASSERT_TRUE(tr);
    EXPECT_EQ(content(tr->archivParAusw->EsName(QStringLiteral("Befund"))), QByteArray("bearbeitet"));

    // A lactate test is archived like every other kind.
    TLaktatTest laktat(QString(), ext_->GetdmPat());
    setContent(laktat.uParAusw->EsName(QStringLiteral("Befund")), "Laktat-Befund");
    std::unique_ptr<TArchivUntersuchung> lk(ext_->ErzeugeArchivUntersuchung(&laktat, document_));
    ASSERT_TRUE(lk);
    EXPECT_EQ(lk->Ereignis->vWert.toString(), QStringLiteral("UALAKTAT"));
    EXPECT_EQ(content(lk->archivParAusw->EsName(QStringLiteral("Befund"))), QByteArray("Laktat-Befund"));
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(Archiv, MissingDocumentIsRefusedAndNotCreated) {
    const QString missing = dir_.filePath(QStringLiteral("fehlt.pdf"));
    TRuheEKG ekg(QString(), ext_->GetdmPat());
    EXPECT_EQ(ext_->ErzeugeArchivUntersuchung(&ekg, missing), nullptr);
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().caption, LoadStr(15101));
    EXPECT_TRUE(boxes_.last().text.contains(missing));
    EXPECT_EQ(ext_->ErzeugeArchivUntersuchung(QStringLiteral("UREKG"), missing, 0, 0), nullptr);
    EXPECT_EQ(boxes_.count(), 2);
    // Opening a file for writing would create it. The check makes sure that the refused attempt
    // left no empty document behind under the missing name.
    EXPECT_FALSE(QFile::exists(missing));
}

TEST_F(Archiv, CopyIsStoredWithItsDocument) {
    TRuheEKG ekg(QString(), ext_->GetdmPat());
    ekg.esPK->vWert = QStringLiteral("U-1");
    setContent(ekg.uparAusw->EsName(QStringLiteral("Befund")), "Sinusrhythmus");
    std::unique_ptr<TArchivUntersuchung> kopie(ext_->ErzeugeArchivUntersuchung(&ekg, document_));
    ASSERT_TRUE(kopie);
    std::unique_ptr<TPatient> pat = patient();
    // The whole way once: create the copy, store it, load it by its key and compare. The source
    // itself was never saved, so its key U-1 in OrgUSur is kept as plain text here and need not
    // name a stored row.
    const QString key = ext_->SpeichereArchivUntersuchung(kopie.get(), pat.get());
    ASSERT_FALSE(key.isEmpty());
    ASSERT_TRUE(connect()); // loads work on the open connection
    std::unique_ptr<TArchivUntersuchung> geladen(ext_->LadeArchivUntersuchung(key, nullptr));
    ASSERT_TRUE(geladen);
    EXPECT_EQ(geladen->Ereignis->vWert.toString(), QStringLiteral("UAREKG"));
    EXPECT_EQ(aufn(geladen.get(), "OrgUSur"), QStringLiteral("U-1"));
    EXPECT_EQ(content(geladen->archivParAusw->EsName(QStringLiteral("Befund"))), QByteArray("Sinusrhythmus"));
    // The load puts the document into a file and gives its name in asPDFFileName. The bytes read
    // from there are compared with those written in SetUp, so the storage and any compression on
    // the way must give them back unchanged.
    QFile copy(geladen->asPDFFileName);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("%PDF-1.4 Befund"));
    EXPECT_EQ(boxes_.count(), 0);
}

// Runs the DiensteDb cases on the embedded database. The build chooses one of the two branches, so
// a single program never mixes both backends.
INSTANTIATE_TEST_SUITE_P(On, DiensteDb, ::testing::Values(Backend::Embedded), backendName);

#else

// The same DiensteDb cases on the isolated server. The TEST_F cases of this program are left out
// of this build.
INSTANTIATE_TEST_SUITE_P(On, DiensteDb, ::testing::Values(Backend::Server), backendName);

// The check itself lives in the shared fixture template, so both builds run the same steps and
// differ only in where the database is. Here it covers the row version and the lock as the server
// handles them between separate connections.
TEST_P(ZuweiserZweiArbeitsplaetze, TheStoredListIsReadOnlyWhereItsRowMovedSinceItWasReadHere) {
    storedListIsReadOnlyWhereItsRowMoved();
}
INSTANTIATE_TEST_SUITE_P(On, ZuweiserZweiArbeitsplaetze, ::testing::Values(Backend::Server), backendName);

#endif // ORV_STORAGE_SERVER

} // namespace

} // namespace dienstetest
