// The training records' boxes when the connection to the database ends during their work (ended by the
// engine, as a stopped server or a broken network ends it): each says what was not done and names the
// record as staff know it, in German words and none of the engine's.
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/DateTime.h"
#include "tests/records/ExamTestSupport.h"
#include "training/edcLastprofil.h"
#include "training/edcRTAuswertung.h"
#include "training/edcTrGruppe.h"

#include <QDateTime>

#include <functional>
#include <memory>

namespace orv::test::verbindungverlorentest {
namespace {

QVariant& value(TDBObject& r, const char* name) {
    return r.EsName(QLatin1String(name))->vWert;
}

class VerbindungVerloren : public ExamDatabaseTest {
protected:
    // Ends this test's connection db_ from a second one, as the server ends a connection it lost.
    void verbindungBeenden() {
        const qint64 nummer = connectionNumber();
        ASSERT_GT(nummer, 0);
        endConnection(nummer);
    }
};

// What was being done, on which record, with what staff must read in the box.
struct Fall {
    const char* name;
    // Makes the record over the live connection; the returned step runs after the connection ended.
    std::function<std::function<void()>(fb::Attachment*, TdmPat*, DBComponentLink*)> vorbereiten;
    std::vector<const char*> enthalten;
    std::vector<const char*> nicht;
};

std::vector<Fall> faelle() {
    return {
        {"LastprofileLesen",
         [](fb::Attachment* db, TdmPat*, DBComponentLink*) {
             auto set = std::make_shared<TLastProfile>(nullptr);
             return std::function<void()>([set, db] { EXPECT_FALSE(set->ReadFromDB(db, nullptr)); });
         },
         {"wurden nicht geladen", "Lastprofile"},
         {"gespeichert"}},
        {"LastprofilSpeichern",
         [](fb::Attachment* db, TdmPat*, DBComponentLink*) {
             // The twenty stored profiles, of which this desk changes the third.
             execSql(*db, {QStringLiteral("delete from tbLastprofil_")});
             for (int n = 1; n <= TLastProfile::nProfile; ++n) {
                 TLastProfil lp;
                 value(lp, "Nummer") = n;
                 value(lp, "Kuerzel") = QStringLiteral("Lastprofil %1").arg(n);
                 EXPECT_TRUE(lp.SaveToDB(db, TDataSetList{}, nullptr));
             }
             auto set = std::make_shared<TLastProfile>(nullptr);
             EXPECT_TRUE(set->ReadFromDB(db, nullptr));
             value(*set->Profil(2), "Kuerzel") = QStringLiteral("Stufen 25 W");
             return std::function<void()>(
                 [set, db] { EXPECT_FALSE(set->SaveToDB(db, TDataSetList{}, nullptr)); });
         },
         {"es wurde nichts gespeichert", "Lastprofil 3", "Stufen 25 W"},
         {"geladen"}},
        {"TrainingsgruppeSpeichern",
         [](fb::Attachment* db, TdmPat*, DBComponentLink*) {
             auto g = std::make_shared<TTrGruppe>(nullptr, nullptr, awReha);
             value(*g, "Kuerzel") = QStringLiteral("Mo");
             value(*g, "Name") = QStringLiteral("Herzgruppe Montag");
             value(*g, "ErgometerZahl") = 8;
             EXPECT_TRUE(g->SaveToDB(db, TDataSetList{}, nullptr));
             value(*g, "StartZeit") = QTime(10, 15);
             return std::function<void()>(
                 [g, db] { EXPECT_FALSE(g->SaveToDB(db, TDataSetList{}, nullptr)); });
         },
         {"es wurde nichts gespeichert", "Trainingsgruppe", "Herzgruppe Montag"},
         {"geladen"}},
        {"TrainingsgruppePlatzSpeichern",
         [](fb::Attachment* db, TdmPat*, DBComponentLink*) {
             auto g = std::make_shared<TTrGruppe>(nullptr, nullptr, awReha);
             value(*g, "Kuerzel") = QStringLiteral("Di");
             value(*g, "Name") = QStringLiteral("Herzgruppe Dienstag");
             value(*g, "ErgometerZahl") = 8;
             EXPECT_TRUE(g->SaveToDB(db, TDataSetList{}, nullptr));
             // The stored group as the group window reads it, a place then filled.
             auto read = std::make_shared<TTrGruppe>(nullptr, nullptr, awReha);
             read->esPK->vWert = g->esPK->vWert;
             EXPECT_TRUE(read->ReadFromDB(db, nullptr));
             read->slPatientenKeys[2] = QStringLiteral("PAT1");
             read->slPatientenNamen[2] = QStringLiteral("Muster, Erika");
             return std::function<void()>(
                 [read, db] { EXPECT_FALSE(read->SaveToDB(db, TDataSetList{}, nullptr)); });
         },
         {"es wurde nichts gespeichert", "Trainingsgruppe", "Herzgruppe Dienstag"},
         {"geladen"}},
        {"TrainingsauswertungErstellen",
         [](fb::Attachment* db, TdmPat* dm, DBComponentLink* link) {
             auto a =
                 std::make_shared<TRTAuswertung>(QStringLiteral("Muster, Erika"), QStringLiteral("PAT1"), dm);
             a->edbUntersuchung = link;
             for (TDBObject* t : a->Teile()) {
                 value(*t, "SWName") = QStringLiteral("Moltra");
                 value(*t, "SWVersion") = QStringLiteral("5.1.2");
             }
             EXPECT_TRUE(a->SaveToDB(db, TDataSetList{}, nullptr));
             return std::function<void()>([a, db] {
                 EXPECT_FALSE(a->ErzeugeAuswertung(db, nullptr, wallClock(QDate(2021, 3, 1)),
                                                   wallClock(QDate(2021, 3, 12)), QStringLiteral("TRBFKL"),
                                                   false));
             });
         },
         {"es wurde nichts gespeichert", "Trainingsauswertung", "Muster, Erika", "01.03.2021 bis 12.03.2021"},
         {"geladen"}},
    };
}

// Each box says that the connection is lost, what was not done and on what, once; never the engine's
// words nor the neutral sentence that names neither.
TEST_F(VerbindungVerloren, EachBoxSaysWhatWasNotDoneAndNamesTheRecordAsStaffKnowIt) {
    for (const Fall& fall : faelle()) {
        SCOPED_TRACE(fall.name);
        db_ = attach();
        std::function<void()> schritt = fall.vorbereiten(db_.get(), dm_.get(), &progress_);
        EXPECT_EQ(boxes_.count(), 0) << boxes_.last().text.toStdString();
        boxes_.clear();
        verbindungBeenden();
        schritt();
        EXPECT_EQ(boxes_.count(), 1);
        const QString text = boxes_.count() > 0 ? boxes_.boxes().first().text : QString();
        EXPECT_TRUE(text.contains(QStringLiteral("Die Verbindung zum Datenbankserver ist unterbrochen")))
            << text.toStdString();
        for (const char* wort : fall.enthalten)
            EXPECT_TRUE(text.contains(QString::fromUtf8(wort))) << wort << " in: " << text.toStdString();
        for (const char* wort : fall.nicht)
            EXPECT_FALSE(text.contains(QString::fromUtf8(wort))) << wort << " in: " << text.toStdString();
        for (const char* engine : {"connection", "shutdown", "Fehlercode", "Meldung der Datenbank"})
            EXPECT_FALSE(text.contains(QLatin1String(engine), Qt::CaseInsensitive)) << text.toStdString();
        boxes_.clear();
    }
}

} // namespace
} // namespace orv::test::verbindungverlorentest
