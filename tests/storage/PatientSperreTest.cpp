// A save of every examination kind and the delete of its patient at another workstation (a second
// component with its own connection and transactions on the same database): exactly one of them wins,
// the other is told so in German, and no row names a patient that is gone. On an embedded database and,
// built with ORV_STORAGE_SERVER, on the isolated server.
#include <gtest/gtest.h>

#include "db/eddmPatient.h"
#include "exams/edcIPN.h"
#include "exams/edclaktat.h"
#include "exams/edcLBDM.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "holter/edcLZEKG.h"
#include "platform/DebugOutput.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"
#include "records/edcArchivUntersuchung.h"
#include "records/edcBelastungsEKG.h"
#include "records/edcPatient.h"
#include "records/edcRhythmusEKG.h"
#include "records/edcRuheEKG.h"
#include "records/edcSpirometrie.h"
#include "tests/storage/StorageTestSupport.h"
#include "training/edcLastprofil.h"
#include "training/edcRehaTraining.h"
#include "training/edcRTAuswertung.h"

#include <functional>

using namespace orv;
using namespace orv::test;

namespace patientsperretest {
namespace {

class PatientSperre : public StorageBackendTest {
protected:
    void SetUp() override {
        StorageBackendTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        // A conflict is reported at once instead of after the retries.
        Registry reg(RegRoot::LocalMachine);
        ASSERT_TRUE(reg.openKey(QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB"), true));
        reg.writeInteger(QStringLiteral("nLockConflictRetries"), 0);
        reg.writeInteger(QStringLiteral("nLockConflictRetrySleep"), 0);
        reg.closeKey();
        andere_ = std::make_unique<TExtDBKomplett>();
        configureComponent(*andere_, name_, QStringLiteral("EKG"), password_);
        andere_->SetbAktiv(true);
        ASSERT_TRUE(andere_->bAktiv);
    }
    void TearDown() override {
        TExtDBKomplett::setBeforeSaveCommitForTesting(nullptr);
        andere_.reset();
        StorageBackendTest::TearDown();
    }

    // A patient of his own for each case.
    std::unique_ptr<TPatient> neuerPatient(const QString& key) {
        exec({QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_, VCGESCHLECHT_) "
                             "values ('%1', 'Wettlauf', 'Wilma', 'W')")
                  .arg(key)});
        return patient(key);
    }

    // Rows of every table with a patient column that name none of this test's patients (all keys begin
    // with "WL") that is still stored; the server's database is shared by the program's tests.
    qint64 verwaist() const {
        auto db = attach();
        QStringList tables;
        {
            fb::Transaction tr(db.get());
            tr.start();
            fb::Statement st(tr, QStringLiteral("select trim(f.RDB$RELATION_NAME) from RDB$RELATION_FIELDS f "
                                                "join RDB$RELATIONS r on r.RDB$RELATION_NAME = "
                                                "f.RDB$RELATION_NAME where f.RDB$FIELD_NAME = 'VCPATSUR_' "
                                                "and r.RDB$VIEW_BLR is null"));
            st.execute();
            while (st.next())
                tables << st.field(0).asString();
            tr.commit();
        }
        EXPECT_TRUE(tables.contains(QStringLiteral("TBUTRKDAT_")));
        qint64 n = 0;
        for (const QString& table : tables)
            n += countSql(*db,
                          QStringLiteral("select count(*) from %1 t where t.VCPATSUR_ starting with 'WL' and "
                                         "not exists (select 1 from TBPATIENT_ p where "
                                         "p.VCSURROGAT_ = t.VCPATSUR_)")
                              .arg(table));
        return n;
    }

    // The other workstation's delete of the patient, begun in `loeschen` and not committed.
    static void loeschenBeginnen(fb::Transaction& loeschen, const QString& key) {
        loeschen.start();
        fb::Statement st(loeschen, QStringLiteral("delete from TBPATIENT_ where VCSURROGAT_ = :SUR"));
        st.param(QStringLiteral("SUR")).setString(key);
        st.execute();
    }

    std::unique_ptr<TExtDBKomplett> andere_;
};

std::unique_ptr<TLastProfil> profil() {
    auto lp = std::make_unique<TLastProfil>();
    lp->EsName(QStringLiteral("Kuerzel"))->vWert = QStringLiteral("P-SP");
    return lp;
}

// The other workstation has deleted the patient and not yet committed: the save waits for it, then
// stores nothing and says the patient was deleted; nothing names him.
TEST_P(PatientSperre, SaveMeetingADeleteInProgressWaitsStoresNothingAndSaysSo) {
    auto lp = profil();
    int n = 0;
    for (const ExaminationKind& art : examinationKinds()) {
        SCOPED_TRACE(art.name);
        const QString key = QStringLiteral("WLA%1").arg(++n);
        auto pat = neuerPatient(key);
        ASSERT_TRUE(pat);
        auto andere = attach();
        fb::Transaction loeschen(andere.get());
        loeschenBeginnen(loeschen, key);
        auto u = art.make(ext_->GetdmPat());
        boxes_.clear();
        {
            OnWait commit([&loeschen] { loeschen.commit(); });
            EXPECT_TRUE(ext_->SpeichereUntersuchung(u.get(), pat.get(), lp.get()).isEmpty());
            EXPECT_TRUE(commit.happened());
        }
        ASSERT_EQ(boxes_.count(), 1);
        EXPECT_TRUE(boxes_.last().text.contains(QString::fromUtf8("inzwischen gelöscht")))
            << boxes_.last().text.toStdString();
        EXPECT_FALSE(ext_->GetdmPat()->ibtaDefault.active());
        EXPECT_FALSE(ext_->GetdmPat()->ibtaStore.active());
        if (loeschen.active())
            loeschen.commit();
    }
    // Once every delete has committed.
    EXPECT_EQ(verwaist(), 0);
    EXPECT_EQ(
        count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCPATSUR_ starting with 'WLA'")), 0);
}

// Creating a training evaluation (for a period, or in a frame the host embeds) while the other
// workstation deletes the patient: it waits for the delete, creates nothing, and the box says why.
TEST_P(PatientSperre, EvaluationCreatedWhileTheDeleteRunsIsRefusedWithItsBox) {
    struct Form {
        const char* name;
        std::function<bool(TExtDBKomplett&, const QString&)> erzeuge;
    };
    QObject parent;
    const Form formen[] = {
        {"Zeitraum",
         [](TExtDBKomplett& ext, const QString& key) {
             std::unique_ptr<TRTAuswertung> rta(ext.ErzeugeRehaAuswertung(
                 QStringLiteral("Wettlauf, Wilma"), key, 0, 0, QStringLiteral("'TRBFKL'"), false, false));
             return rta != nullptr;
         }},
        {"Rahmen",
         [&parent](TExtDBKomplett& ext, const QString& key) {
             TfrRTAuswPar* frame = nullptr;
             const bool erzeugt = ext.ErzeugeRehaAuswertungFrame(QStringLiteral("Wettlauf, Wilma"), key,
                                                                 frame, &parent, 0, 0, {}, false);
             EXPECT_EQ(frame, nullptr);
             return erzeugt;
         }},
    };
    int n = 0;
    for (const Form& form : formen) {
        SCOPED_TRACE(form.name);
        const QString key = QStringLiteral("WLAUSW%1").arg(++n);
        auto pat = neuerPatient(key);
        ASSERT_TRUE(pat);
        auto andere = attach();
        fb::Transaction loeschen(andere.get());
        loeschenBeginnen(loeschen, key);
        boxes_.clear();
        {
            OnWait commit([&loeschen] { loeschen.commit(); });
            EXPECT_FALSE(form.erzeuge(*ext_, key));
            EXPECT_TRUE(commit.happened());
        }
        // The box says so, whichever form the creation took; the creation knows the patient only by his
        // key, which means nothing to staff, and his name went with him.
        ASSERT_EQ(boxes_.count(), 1);
        EXPECT_EQ(boxes_.last().text,
                  QString::fromUtf8("Die Untersuchung wurde nicht gespeichert: Der Patient ist nicht mehr in "
                                    "der Datenbank; er wurde inzwischen gelöscht."));
        EXPECT_FALSE(ext_->GetdmPat()->ibtaStore.active());
        if (loeschen.active())
            loeschen.commit();
        EXPECT_EQ(
            count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCPATSUR_ = '%1'").arg(key)), 0);
    }
    EXPECT_EQ(verwaist(), 0);
}

// Deleted and committed before the save takes its lock: the save says the patient was deleted
// meanwhile.
TEST_P(PatientSperre, SaveAfterTheDeleteCommittedSaysThePatientWasDeletedMeanwhile) {
    auto lp = profil();
    auto pat = neuerPatient(QStringLiteral("WLWEG"));
    ASSERT_TRUE(andere_->PatientLoeschen(QStringLiteral("WLWEG")));
    for (const ExaminationKind& art : examinationKinds()) {
        SCOPED_TRACE(art.name);
        auto u = art.make(ext_->GetdmPat());
        boxes_.clear();
        EXPECT_TRUE(ext_->SpeichereUntersuchung(u.get(), pat.get(), lp.get()).isEmpty());
        ASSERT_EQ(boxes_.count(), 1);
        EXPECT_TRUE(boxes_.last().text.contains(QString::fromUtf8("inzwischen gelöscht")))
            << boxes_.last().text.toStdString();
    }
    EXPECT_EQ(verwaist(), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCPATSUR_ = 'WLWEG'")), 0);
}

// The other workstation deletes the patient while the save has written everything and not yet
// committed, at a workstation set not to wait for another's lock (the delete here runs inside the save on
// one thread and could not wait for it): the delete is refused with its box, the save is stored whole; a
// delete afterwards takes the examination with the patient.
TEST_P(PatientSperre, DeleteMeetingASaveInProgressIsRefusedAndTheSaveIsStoredWhole) {
    setzeWartezeit(0);
    auto lp = profil();
    int n = 0;
    for (const ExaminationKind& art : examinationKinds()) {
        SCOPED_TRACE(art.name);
        const QString key = QStringLiteral("WLB%1").arg(++n);
        auto pat = neuerPatient(key);
        ASSERT_TRUE(pat);
        int geloescht = -1;
        QString box;
        TExtDBKomplett::setBeforeSaveCommitForTesting([&] {
            const int vorher = boxes_.count();
            geloescht = andere_->PatientLoeschen(key) ? 1 : 0;
            if (boxes_.count() > vorher)
                box = boxes_.last().text;
        });
        auto u = art.make(ext_->GetdmPat());
        boxes_.clear();
        const QString uKey = ext_->SpeichereUntersuchung(u.get(), pat.get(), lp.get());
        TExtDBKomplett::setBeforeSaveCommitForTesting(nullptr);
        ASSERT_FALSE(uKey.isEmpty()) << boxes_.last().text.toStdString();
        EXPECT_EQ(geloescht, 0);
        EXPECT_EQ(boxes_.count(), 1);
        // He is quoted as the records quote him in their boxes.
        EXPECT_TRUE(box.startsWith(QString::fromUtf8("Der Patient \u201E"))) << box.toStdString();
        EXPECT_TRUE(box.contains(QString::fromUtf8("\u201C wird gerade an anderer Stelle geschrieben")))
            << box.toStdString();
        EXPECT_TRUE(box.contains(QString::fromUtf8("nicht gelöscht"))) << box.toStdString();
        EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATIENT_ where VCSURROGAT_ = '%1'").arg(key)),
                  1);
        EXPECT_EQ(
            count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(uKey)),
            1);

        EXPECT_TRUE(andere_->PatientLoeschen(key));
        EXPECT_EQ(rowsOfExamination(uKey), 0);
    }
    EXPECT_EQ(verwaist(), 0);
}

#ifndef ORV_STORAGE_SERVER
INSTANTIATE_TEST_SUITE_P(On, PatientSperre, ::testing::Values(Backend::Embedded), backendName);
#else
INSTANTIATE_TEST_SUITE_P(On, PatientSperre, ::testing::Values(Backend::Server), backendName);
#endif

} // namespace
} // namespace patientsperretest
