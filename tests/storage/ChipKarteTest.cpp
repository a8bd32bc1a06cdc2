// A chip card stored from the patient list against a writer outside the component (another program
// version, a list post, an administrator's SQL), which takes no patient lock: whatever it commits while
// the card is being stored is either kept, with a box that says so, or held off by the card's own row
// lock. Built without ORV_STORAGE_SERVER on an embedded database, with it on the isolated server.
#include "fb/FbError.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/Registry.h"
#include "tests/storage/StorageTestSupport.h"

#include <optional>

namespace orv::test::chipkartetest {
namespace {

using Schritt = TExtDBKomplett::ChipKartenSchritt;

class ChipKarte : public StorageServerTest, public ::testing::WithParamInterface<Backend> {
protected:
    static void SetUpTestSuite() { StorageTest::SetUpTestSuite(); }
    void SetUp() override {
        if (GetParam() == Backend::Embedded) {
            StorageTest::SetUp();
        } else {
            StorageServerTest::SetUpTestSuite();
            StorageServerTest::SetUp();
        }
        if (HasFatalFailure() || IsSkipped())
            return;
        Registry reg(RegRoot::LocalMachine);
        ASSERT_TRUE(reg.openKey(QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB"), true));
        reg.writeInteger(QStringLiteral("nLockWaitSeconds"), 30);
        reg.closeKey();
        ext_->SetbAktiv(true);
        ASSERT_TRUE(ext_->bAktiv);
    }
    void TearDown() override {
        TExtDBKomplett::setChipKarteSchrittForTesting(nullptr);
        StorageServerTest::TearDown();
    }

    // A patient of his own with training key data holding the card `karte`.
    void patientMitKarte(const QString& key, int karte) {
        exec({QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_, VCGESCHLECHT_, "
                             "DTGEBDATUM_) values ('%1', 'Kartenreich', 'Karla', 'W', '1961-07-08')")
                  .arg(key),
              QStringLiteral("insert into TBPATTRKDAT_ (VCSURROGAT_, VCPATSUR_, NCHIPKARTE_) values ('%1T', "
                             "'%1', %2)")
                  .arg(key)
                  .arg(karte)});
    }

    // The outside writer: a connection of its own that does not wait for a lock. Empty when it
    // committed, otherwise what the engine refused.
    std::optional<QString> dortSchreiben(const QString& key, const QString& wert) {
        auto db = attach();
        fb::Transaction tr(db.get(), fb::Transaction::readCommittedParams());
        try {
            tr.start();
            fb::Statement st(tr, QStringLiteral("update TBPATTRKDAT_ set NCHIPKARTE_ = %1 where VCPATSUR_ = "
                                                ":PAT")
                                     .arg(wert));
            st.param(QStringLiteral("PAT")).setString(key);
            st.execute();
            st.close();
            tr.commit();
            return std::nullopt;
        } catch (const fb::FbError& e) {
            return e.isLockConflict() ? QStringLiteral("lock conflict") : e.message();
        }
    }
};

// This workstation saw card 5 and stores 9; the writer outside gives the patient card 7 (or takes his
// card) at one point of the store. A number committed before the card is read stays and the box names
// it; once the card is read, its row is this store's until the commit and the writer is refused.
TEST_P(ChipKarte, AWriterOutsideTheComponentNeitherLosesItsCardNorHasItOverwrittenUnseen) {
    struct Fall {
        const char* name;
        Schritt schritt;
        const char* dortWert;
        bool dortGespeichert;
        bool okHier;
        const char* karte; // stored afterwards ("" for none)
        const char* box;   // nullptr: no box
    };
    const Fall faelle[] = {
        {"card 7 committed once the patient is held", Schritt::PatientGehalten, "7", true, false, "7",
         "Dem Patienten \u201EKartenreich, Karla, geb. 08.07.1961\u201C wurde inzwischen an anderer Stelle "
         "die Chipkarte Nr. 7 zugeordnet; diese Karte gilt weiter."},
        {"card taken once the patient is held", Schritt::PatientGehalten, "null", true, false, "",
         "Dem Patienten \u201EKartenreich, Karla, geb. 08.07.1961\u201C wurde inzwischen an anderer Stelle "
         "die Chipkarte entzogen."},
        {"card 7 between the read and the write", Schritt::KarteGelesen, "7", false, true, "9", nullptr},
        {"card taken between the read and the write", Schritt::KarteGelesen, "null", false, true, "9",
         nullptr},
    };
    int n = 0;
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        const QString key = QStringLiteral("CHK%1").arg(++n);
        patientMitKarte(key, 5);
        std::optional<QString> dort = QStringLiteral("not run");
        TExtDBKomplett::setChipKarteSchrittForTesting([&](Schritt s) {
            if (s == f.schritt)
                dort = dortSchreiben(key, QLatin1String(f.dortWert));
        });
        boxes_.clear();
        const bool okHier = ext_->ChipKarteSpeichern(key, QStringLiteral("Kartenreich, Karla"),
                                                     TExtDBKomplett::ChipKartenStand{5}, 9);
        TExtDBKomplett::setChipKarteSchrittForTesting(nullptr);
        EXPECT_EQ(!dort.has_value(), f.dortGespeichert) << dort.value_or(QString()).toStdString();
        EXPECT_EQ(okHier, f.okHier);
        EXPECT_EQ(one(QStringLiteral("select NCHIPKARTE_ from TBPATTRKDAT_ where VCPATSUR_ = '%1'").arg(key)),
                  QLatin1String(f.karte));
        if (!f.box) {
            EXPECT_EQ(boxes_.count(), 0) << boxes_.last().text.toStdString();
        } else {
            ASSERT_EQ(boxes_.count(), 1);
            EXPECT_EQ(boxes_.last().text,
                      QStringLiteral("Die Chipkartennummer 9 wurde nicht gespeichert.\n\n") +
                          QString::fromUtf8(f.box));
        }
    }
}

#ifndef ORV_STORAGE_SERVER
INSTANTIATE_TEST_SUITE_P(On, ChipKarte, ::testing::Values(Backend::Embedded), backendName);
#else
INSTANTIATE_TEST_SUITE_P(On, ChipKarte, ::testing::Values(Backend::Server), backendName);
#endif

} // namespace
} // namespace orv::test::chipkartetest
