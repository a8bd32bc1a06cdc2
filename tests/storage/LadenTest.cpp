// Typed loads of stored examinations through the complete component on fresh embedded databases:
// every kind saved and loaded back into a new record and into one handed in, the resting ECG stored
// with XML data, a key without examination, an empty key and a load started from a save's progress.
#include <gtest/gtest.h>

#include "db/edcEigenschaft.h"
#include "db/edcEigenschaftsliste.h"
#include "db/eddmPatient.h"
#include "exams/edcIPN.h"
#include "exams/edclaktat.h"
#include "exams/edcLBDM.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/StringTable.h"
#include "records/edcArchivUntersuchung.h"
#include "records/edcBelastungsEKG.h"
#include "records/edcPatient.h"
#include "records/edcRhythmusEKG.h"
#include "records/edcRuheEKG.h"
#include "records/edcSpirometrie.h"
#include "tests/storage/StorageTestSupport.h"
#include "training/edcLastprofil.h"

#include <functional>

using namespace orv;
using namespace orv::test;

namespace {

void fillBlobs(TUntersuchung& u, quint32 seed) {
    setContent(u.Divers, "DIVERS-BEYOND-TWELVE-BYTES");
    for (TDBObject* t : u.Teile())
        for (int i = 0; i < t->elEigenschaften->Count(); ++i)
            if (t->elEigenschaften->Objects(i)->bBlob)
                setContent(t->elEigenschaften->Objects(i), patternBytes(1500, seed++));
}

// Every property of a record: blobs by content, the rest by value.
void expectSameValues(TDBObject* expected, TDBObject* actual) {
    ASSERT_EQ(expected->elEigenschaften->Count(), actual->elEigenschaften->Count());
    for (int i = 0; i < expected->elEigenschaften->Count(); ++i) {
        TEigenschaft* e = expected->elEigenschaften->Objects(i);
        TEigenschaft* a = actual->elEigenschaften->Objects(i);
        SCOPED_TRACE(e->asName.toStdString());
        if (e->bBlob)
            EXPECT_EQ(content(a), content(e));
        else if (e->vWert.typeId() == QMetaType::Bool)
            EXPECT_EQ(a->vWert.toBool(), e->vWert.toBool());
        else
            EXPECT_EQ(a->vWert.toString(), e->vWert.toString());
    }
}

void expectSameExamination(TUntersuchung* expected, TUntersuchung* actual) {
    EXPECT_EQ(actual->esPK->vWert.toString(), expected->esPK->vWert.toString());
    expectSameValues(expected, actual);
    ASSERT_EQ(actual->Teile().size(), expected->Teile().size());
    for (size_t j = 0; j < expected->Teile().size(); ++j)
        expectSameValues(expected->Teile()[j], actual->Teile()[j]);
}

using Load = std::function<TUntersuchung*(TExtDBKomplett&, const QString&, TUntersuchung*)>;

template <typename T, T* (TExtDBKomplett::*Op)(QString, T*)> Load loadOf() {
    return [](TExtDBKomplett& ext, const QString& key, TUntersuchung* into) -> TUntersuchung* {
        return (ext.*Op)(key, static_cast<T*>(into));
    };
}

struct Kind {
    const char* name;
    std::function<std::unique_ptr<TUntersuchung>(TdmPat*)> make;
    Load load;
};

std::vector<Kind> kinds() {
    return {
        {"RuheEKG", [](TdmPat* dm) { return std::make_unique<TRuheEKG>(QString(), dm); },
         loadOf<TRuheEKG, &TExtDBKomplett::LadeRuheEKG>()},
        {"RuheEKGNK", [](TdmPat* dm) { return std::make_unique<TRuheEKGNK>(QString(), dm); },
         loadOf<TRuheEKGNK, &TExtDBKomplett::LadeRuheEKGNK>()},
        {"BelastungsEKG", [](TdmPat* dm) { return std::make_unique<TBelastungsEKG>(QString(), dm); },
         loadOf<TBelastungsEKG, &TExtDBKomplett::LadeBelastungsEKG>()},
        {"RhythmusEKG", [](TdmPat* dm) { return std::make_unique<TRhythmusEKG>(QString(), dm); },
         loadOf<TRhythmusEKG, &TExtDBKomplett::LadeRhythmusEKG>()},
        {"LangzeitBlutdruck",
         [](TdmPat* dm) { return std::make_unique<TLangzeitBlutdruckMessung>(QString(), dm); },
         loadOf<TLangzeitBlutdruckMessung, &TExtDBKomplett::LadeLangzeitBlutdruckMessung>()},
        {"Spirometrie", [](TdmPat* dm) { return std::make_unique<TSpirometrie>(QString(), dm, 1); },
         loadOf<TSpirometrie, &TExtDBKomplett::LadeSpirometrie>()},
        {"IPNTest", [](TdmPat* dm) { return std::make_unique<TIPNTest>(QString(), dm); },
         loadOf<TIPNTest, &TExtDBKomplett::LadeIPNTest>()},
        {"LaktatTest", [](TdmPat* dm) { return std::make_unique<TLaktatTest>(QString(), dm); },
         loadOf<TLaktatTest, &TExtDBKomplett::LadeLaktatTest>()},
        {"Archiv",
         [](TdmPat* dm) {
             return std::make_unique<TArchivUntersuchung>(QString(), dm, QStringLiteral("UARCHIV"));
         },
         loadOf<TArchivUntersuchung, &TExtDBKomplett::LadeArchivUntersuchung>()},
    };
}

class Laden : public StorageTest {
protected:
    QString save(TUntersuchung& u) {
        auto pat = patient();
        TLastProfil lp;
        const QString key = ext_->SpeichereUntersuchung(&u, pat.get(), &lp);
        EXPECT_FALSE(key.isEmpty());
        return key;
    }
};

// Every kind: loaded into a new record and into one handed in, every value and blob as saved; the
// default transaction is active afterwards and work left in it before the load was committed.
TEST_F(Laden, EveryKindLoadsBackWhatWasSaved) {
    ext_->SetbAktiv(true);
    ASSERT_TRUE(ext_->bAktiv);
    quint32 seed = 7;
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        auto u = kind.make(ext_->GetdmPat());
        fillBlobs(*u, seed += 100);
        const QString key = save(*u);
        ASSERT_FALSE(key.isEmpty());

        fb::Transaction& tr = ext_->GetdmPat()->ibtaDefault;
        tr.startIfInactive();
        {
            fb::Statement st(tr,
                             QStringLiteral("update TBPATIENT_ set VCNAME_ = '%1' where VCSURROGAT_ = 'PAT1'")
                                 .arg(QString::fromLatin1(kind.name)));
            st.execute();
        }
        std::unique_ptr<TUntersuchung> neu(kind.load(*ext_, key, nullptr));
        ASSERT_TRUE(neu);
        EXPECT_TRUE(tr.active());
        EXPECT_EQ(one(QStringLiteral("select VCNAME_ from TBPATIENT_ where VCSURROGAT_ = 'PAT1'")),
                  QString::fromLatin1(kind.name));
        EXPECT_FALSE(neu->bNeu);
        expectSameExamination(u.get(), neu.get());

        auto into = kind.make(ext_->GetdmPat());
        EXPECT_EQ(kind.load(*ext_, key, into.get()), into.get());
        expectSameExamination(u.get(), into.get());
        EXPECT_TRUE(tr.active());
        EXPECT_EQ(boxes_.count(), 0);
    }
    ext_->SetbAktiv(false);
}

// A resting ECG stored with XML data comes back as such; a record handed in stays the caller's.
TEST_F(Laden, RestingEcgStoredWithXmlLoadsAsSuch) {
    ext_->SetbAktiv(true);
    TRuheEKGNK nk(QString(), ext_->GetdmPat());
    fillBlobs(nk, 500);
    const QString key = save(nk);
    ASSERT_FALSE(key.isEmpty());

    std::unique_ptr<TRuheEKG> neu(ext_->LadeRuheEKG(key, nullptr));
    ASSERT_TRUE(dynamic_cast<TRuheEKGNK*>(neu.get()));
    expectSameExamination(&nk, neu.get());

    auto handed = std::make_unique<TRuheEKG>(QString(), ext_->GetdmPat());
    std::unique_ptr<TRuheEKG> result(ext_->LadeRuheEKG(key, handed.get()));
    ASSERT_TRUE(result);
    ASSERT_NE(result.get(), handed.get());
    EXPECT_TRUE(dynamic_cast<TRuheEKGNK*>(result.get()));
    expectSameExamination(&nk, result.get());
    // Still the caller's and usable.
    EXPECT_EQ(handed->esPK->vWert.toString(), key);
    EXPECT_EQ(handed->Ereignis->vWert.toString(), QStringLiteral("UREKGNK"));
    handed.reset();
    ext_->SetbAktiv(false);
}

// A key without examination is no failure: initial values, key set, no box. An empty key
// gives null and leaves a record handed in untouched.
TEST_F(Laden, MissingAndEmptyKeys) {
    ext_->SetbAktiv(true);
    std::unique_ptr<TBelastungsEKG> neu(ext_->LadeBelastungsEKG(QStringLiteral("GIBTESNICHT"), nullptr));
    ASSERT_TRUE(neu);
    EXPECT_EQ(neu->esPK->vWert.toString(), QStringLiteral("GIBTESNICHT"));
    EXPECT_TRUE(neu->Teile().front()->bNeu);
    EXPECT_EQ(neu->Ereignis->vWert.toString(), QStringLiteral("UBEKG"));
    EXPECT_EQ(boxes_.count(), 0);

    TSpirometrie into(QString(), ext_->GetdmPat(), 1);
    into.esPK->vWert = QStringLiteral("VORHER");
    EXPECT_EQ(ext_->LadeSpirometrie(QString(), &into), nullptr);
    EXPECT_EQ(into.esPK->vWert.toString(), QStringLiteral("VORHER"));
    EXPECT_EQ(ext_->LadeRuheEKG(QString(), nullptr), nullptr);
    ext_->SetbAktiv(false);
}

// A typed load started while a save writes (from its progress report) is refused with the box; the
// save is stored whole and the load works afterwards.
TEST_F(Laden, LoadStartedFromASaveIsRefused) {
    ext_->SetbAktiv(true);
    TRuheEKG first(QString(), ext_->GetdmPat());
    fillBlobs(first, 900);
    const QString key = save(first);
    ASSERT_FALSE(key.isEmpty());

    TRuheEKG second(QString(), ext_->GetdmPat());
    TRuheEKG* nested = &first;
    bool tried = false;
    ext_->OnDBProgress = [&](QObject*, const QString&, const QString&, const QString&, int percent) {
        if (percent >= 25 && !tried) {
            tried = true;
            nested = ext_->LadeRuheEKG(key, nullptr);
        }
    };
    const QString key2 = save(second);
    ext_->OnDBProgress = nullptr;
    ASSERT_TRUE(tried);
    EXPECT_EQ(nested, nullptr);
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().text, LoadStr(16201).arg(QStringLiteral("LadeRuheEKG")));
    EXPECT_EQ(rowsOfExamination(key2), rowsOfExamination(key));
    std::unique_ptr<TRuheEKG> back(ext_->LadeRuheEKG(key2, nullptr));
    ASSERT_TRUE(back);
    expectSameExamination(&second, back.get());
    ext_->SetbAktiv(false);
}

} // namespace
