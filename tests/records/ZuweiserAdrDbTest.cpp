// The referrer list with a data module on fresh embedded databases: new keys from SPGETSURMUL_ for
// addresses and mirror rows without one, and the list kept as the system parameter "ZUWEISER" by a
// database component, which stores nothing when the list refuses to be written.
#include "db/edcSysPar.h"
#include "db/extdb.h"
#include "fb/StoredProcedure.h"
#include "fb/Transaction.h"
#include "records/edcZuweiserAdr.h"
#include "tests/records/ExamTestSupport.h"

#include <QBuffer>

namespace orv::test {

// Declared outside the unnamed namespace; inside it the name would have internal linkage and could
// not match a definition in another source file.
QByteArray goldenTwoAddresses();

namespace {

const QString kZuweiser = QStringLiteral("ZUWEISER");
const QString kStern = QStringLiteral("*");

// The database component's two referrer operations as the host requests implement them: the list from
// and to the blob of the system parameter "ZUWEISER", "*", "*", "*", "*"; nothing stored when the list
// refuses to be written.
class ZuweiserExtDB : public TExtDB {
public:
    // Counts the calls that reach the component, which shows whether a patient's list was loaded
    // again or reused.
    int loads = 0;
    TZuweiserAdressen* LoadZuweiserAdressen() override {
        ++loads;
        auto liste = std::make_unique<TZuweiserAdressen>(GetdmPat());
        QByteArray blob = orv::GetSysParBlob(*GetdmPat(), kZuweiser, kStern, kStern, kStern, kStern, nullptr);
        // With nothing stored, Read is skipped: the list is empty but not marked as failed, so it
        // can still be saved.
        if (!blob.isEmpty()) {
            QBuffer b(&blob);
            b.open(QIODevice::ReadOnly);
            liste->Read(&b, false);
        }
        // Ownership passes to the caller, who has to delete the list.
        return liste.release();
    }
    void SaveZuweiserAdressen(TZuweiserAdressen* liste, bool bListeBehalten) override {
        if (liste == nullptr)
            return;
        QByteArray bytes;
        QBuffer b(&bytes);
        b.open(QIODevice::WriteOnly);
        // The list is first written to memory, so a refusal is known before the system parameter
        // is touched and the stored bytes stay as they were.
        if (!liste->Write(&b, bListeBehalten))
            return;
        orv::SetSysParBlob(*GetdmPat(), kZuweiser, kStern, kStern, kStern, kStern, &bytes);
    }
};

// Connects the data module's key procedure to the fixture's database with a transaction of its
// own, so that lists built on dm_ can draw new keys.
class ZuweiserDb : public ExamDatabaseTest {
protected:
    void SetUp() override {
        ExamDatabaseTest::SetUp();
        keyTr_ = std::make_unique<fb::Transaction>(db_.get());
        dm_->ibspGetSurMul().setDatabase(db_.get());
        dm_->ibspGetSurMul().setTransaction(keyTr_.get());
    }
    void TearDown() override {
        // The procedure is detached from the transaction and the database before keyTr_ is
        // destroyed and the base class tears down its part, so it is not left with pointers to
        // either.
        dm_->ibspGetSurMul().setTransaction(nullptr);
        dm_->ibspGetSurMul().setDatabase(nullptr);
        keyTr_.reset();
        ExamDatabaseTest::TearDown();
    }
    // A database component connected to the test database.
    std::unique_ptr<ZuweiserExtDB> component() {
        auto ext = std::make_unique<ZuweiserExtDB>();
        // The component brings its own data module, separate from dm_, so name and login have to
        // be set on it before the connection is opened.
        TdmPat& dm = *ext->GetdmPat();
        dm.ibdbZelkova.setDatabaseName(name_);
        dm.ibdbZelkova.setParams({QStringLiteral("user_name=EKG"), QStringLiteral("password=pw"),
                                  QStringLiteral("lc_ctype=WIN1252")});
        dm.ibdbZelkova.setConnected(true);
        return ext;
    }
    // Reads the blob through a separate attachment and so sees only what was committed. An empty
    // array also stands for a missing row.
    QByteArray storedList() const {
        auto db = attach();
        fb::Transaction tr(db.get());
        fb::Statement st(tr, QStringLiteral("select BLINHALT_ from TBSYSTEM_ where VCKEY1_ = 'ZUWEISER'"));
        st.execute();
        return st.next() ? st.field(0).asByteArray() : QByteArray();
    }

    std::unique_ptr<fb::Transaction> keyTr_;
};

// NEWSUR marks a record without a real key, so it counts as no key, just like an empty string.
bool isKey(const QString& k) {
    return !k.isEmpty() && k != QStringLiteral("NEWSUR");
}

TEST_F(ZuweiserDb, AddressesAndMirrorRowsWithoutKeyGetNewKeysFromTheDataModule) {
    TZuweiserAdressen liste(dm_.get());
    auto kept = std::make_unique<TZuweiserAdresse>();
    kept->Surrogat = QStringLiteral("EIGENER");
    // The result is the address's position, counted from 1, and the same number is used to fetch
    // it below. The address that brings its own key keeps it.
    EXPECT_EQ(liste.AddZuweiserAdresse(std::move(kept)), 1);
    EXPECT_EQ(liste.AddZuweiserAdresse(std::make_unique<TZuweiserAdresse>()), 2);
    EXPECT_EQ(liste.AddZuweiserAdresse(std::make_unique<TZuweiserAdresse>()), 3);
    EXPECT_EQ(liste.GetZuweiserAdressen(1)->Surrogat, "EIGENER");
    const QString k2 = liste.GetZuweiserAdressen(2)->Surrogat;
    const QString k3 = liste.GetZuweiserAdressen(3)->Surrogat;
    EXPECT_TRUE(isKey(k2));
    EXPECT_TRUE(isKey(k3));
    EXPECT_NE(k2, k3);
    EXPECT_FALSE(keyTr_->active()); // the key batch's transaction is committed again

    // A row posted in the dialog without key gets one.
    liste.List2MD();
    // The factory replaces the modal dialog by one that adds a row and closes at once, so Edit
    // runs without a user.
    setZuweiserDialogFactory([]() -> std::unique_ptr<ZuweiserDialog> {
        struct Dialog : ZuweiserDialog {
            MemoryDataSet* ds = nullptr;
            void setDataSource(MemoryDataSet* d) override { ds = d; }
            void setZuweiserAdressen(TZuweiserAdressen*) override {}
            void setNurAktiveChecked(bool) override {}
            void setGridSortDesc(bool) override {}
            void setGridSortFieldName(const QString&) override {}
            int ShowModal() override {
                ds->append();
                ds->setFieldValue(QStringLiteral("MatchCode"), QStringLiteral("Neu"));
                ds->post();
                // The key is already there right after post, so it is assigned while the row is
                // posted and not only when Edit takes the rows over.
                EXPECT_TRUE(isKey(ds->fieldValue(QStringLiteral("Surrogat")).toString()));
                return 1;
            }
        };
        return std::make_unique<Dialog>();
    });
    liste.Edit();
    // The factory is shared beyond this test, so the replacement is removed as soon as Edit has
    // returned.
    setZuweiserDialogFactory({});
    // Three addresses from before plus the one from the dialog; Edit also makes the new one the
    // current address.
    ASSERT_EQ(liste.Count(), 4);
    const TZuweiserAdresse* neu = liste.GetZuweiserAdressenByMatchCode(QStringLiteral("Neu"));
    ASSERT_NE(neu, nullptr);
    EXPECT_TRUE(isKey(neu->Surrogat));
    EXPECT_EQ(liste.asAktSurrogat, neu->Surrogat);
}

TEST_F(ZuweiserDb, KeyProcedureErrorReachesTheCallerOfAddAndFailsARead) {
    TZuweiserAdressen liste(dm_.get());
    // A procedure name the database does not know makes each request for a key fail.
    dm_->ibspGetSurMul().setStoredProcName(QStringLiteral("SPGIBTESNICHT_"));
    EXPECT_ANY_THROW(liste.AddZuweiserAdresse(std::make_unique<TZuweiserAdresse>()));
    // The address is not added when its key cannot be fetched, so the list has no entry without a
    // key.
    EXPECT_EQ(liste.Count(), 0);
    QByteArray stream;
    {
        // A list without a data module has nowhere to get keys from and accepts the address as it
        // is. This produces a stream whose entry still needs a key when it is read.
        TZuweiserAdressen ohne;
        ohne.AddZuweiserAdresse(std::make_unique<TZuweiserAdresse>());
        QBuffer b(&stream);
        b.open(QIODevice::WriteOnly);
        ASSERT_TRUE(ohne.Write(&b, true));
    }
    QBuffer b(&stream);
    b.open(QIODevice::ReadOnly);
    boxes_.clear();
    // Add passes the exception on, but Read turns the same error into one box, a false result and
    // the failed mark.
    EXPECT_FALSE(liste.Read(&b, false));
    EXPECT_EQ(boxes_.count(), 1);
    EXPECT_TRUE(liste.bReadFailed());
}

// A list taken over fills its mirror at once when a row needs a key; the key procedure failing half-way
// leaves the mirror to be filled at its next use, never showing (and, rebuilt from it, keeping) only the
// rows before the failure.
TEST_F(ZuweiserDb, MirrorLeftHalfFilledByAFailingKeyProcedureIsFilledAtItsNextUse) {
    // The source has neither data module nor mirror, so the address without a key stays without
    // one until it is taken over.
    TZuweiserAdressen quelle(nullptr, TZuweiserAdressen::Mirror::None);
    for (const char* code : {"a", "b", "c"}) {
        auto a = std::make_unique<TZuweiserAdresse>();
        a->MatchCode = QString::fromLatin1(code);
        // Only b lacks a key, so the failure comes at the second of three rows, after a has gone
        // into the mirror and before c.
        a->Surrogat = code[0] == 'b' ? QString() : QStringLiteral("K") + QLatin1String(code);
        quelle.AddZuweiserAdresse(std::move(a));
    }
    TZuweiserAdressen liste(dm_.get());
    const QString prozedur = dm_->ibspGetSurMul().storedProcName();
    dm_->ibspGetSurMul().setStoredProcName(QStringLiteral("SPGIBTESNICHT_"));
    EXPECT_ANY_THROW(liste.TakeOver(quelle));
    dm_->ibspGetSurMul().setStoredProcName(prozedur);

    // Asking for the mirror is the next use that fills it. The procedure works again by now, so b
    // gets a real key while Ka and Kc are kept.
    MemoryDataSet& mirror = *liste.rxmdZwAdr();
    ASSERT_EQ(mirror.recordCount(), 3);
    EXPECT_EQ(mirror.value(0, QStringLiteral("Surrogat")).toString(), "Ka");
    EXPECT_TRUE(isKey(mirror.value(1, QStringLiteral("Surrogat")).toString()));
    EXPECT_EQ(mirror.value(2, QStringLiteral("Surrogat")).toString(), "Kc");
    // Rebuilding the list from a half-filled mirror would have lost b and c; three entries show
    // that the mirror was complete.
    liste.MD2List();
    ASSERT_EQ(liste.Count(), 3);
    EXPECT_EQ(liste.GetZuweiserAdressen(3)->MatchCode, "c");
}

TEST_F(ZuweiserDb, StoredListIsKeptWhenTheListWasReadOnlyInPart) {
    auto ext = component();
    {
        // The first load finds nothing stored and gives an empty list that is not marked as
        // failed, so it can be filled and saved.
        std::unique_ptr<TZuweiserAdressen> leer(ext->LoadZuweiserAdressen());
        EXPECT_EQ(leer->Count(), 0);
        EXPECT_FALSE(leer->bReadFailed());
        // The practice's list: two addresses, stored.
        QByteArray golden = goldenTwoAddresses();
        QBuffer b(&golden);
        b.open(QIODevice::ReadOnly);
        ASSERT_TRUE(leer->Read(&b, false));
        ext->SaveZuweiserAdressen(leer.get(), false);
    }
    const QByteArray stored = storedList();
    ASSERT_FALSE(stored.isEmpty());

    std::unique_ptr<TZuweiserAdressen> liste(ext->LoadZuweiserAdressen());
    EXPECT_EQ(liste->Count(), 2);
    QByteArray fremd = QByteArray::fromHex("0200000000000000");
    QBuffer b(&fremd);
    b.open(QIODevice::ReadOnly);
    // The failed read marks a list that was loaded properly before, so saving it now could replace
    // the stored addresses with an incomplete set.
    ASSERT_FALSE(liste->Read(&b, false));
    boxes_.clear();
    ext->SaveZuweiserAdressen(liste.get(), false);
    // The refusal to write shows one box, and the stored bytes are compared in full, not just
    // their number.
    EXPECT_EQ(boxes_.count(), 1);
    EXPECT_EQ(storedList(), stored);
}

TEST_F(ZuweiserDb, PatientsListIsLoadedOnceAndAgainAfterItWasFreed) {
    auto ext = component();
    ZuweiserListeOfPatient zal;
    TZuweiserAdressen* first = zal.Get(ext->GetdmPat());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->dmPat(), ext->GetdmPat());
    // The second request returns the same object without asking the component again.
    EXPECT_EQ(zal.Get(ext->GetdmPat()), first);
    EXPECT_EQ(ext->loads, 1);
    zal.Free();
    // The result is compared only with null, because the freed list's address may be given to the
    // new one.
    EXPECT_NE(zal.Get(ext->GetdmPat()), nullptr);
    EXPECT_EQ(ext->loads, 2);

    ZuweiserListeOfPatient ohne;
    EXPECT_EQ(ohne.Get(nullptr), nullptr);
    // A data module that belongs to no component has nobody to load the list, so Get returns null,
    // just as it does without a data module.
    TdmPat ohneKomponente;
    EXPECT_EQ(ohne.Get(&ohneKomponente), nullptr);
}

} // namespace
} // namespace orv::test
