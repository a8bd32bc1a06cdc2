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

#include <QtEndian>

#include <functional>

using namespace orv;
using namespace orv::test;

namespace ladentest {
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
    EXPECT_TRUE(neu->bNeu);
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
    EXPECT_EQ(boxes_.last().text, LoadStr(16201));
    EXPECT_EQ(rowsOfExamination(key2), rowsOfExamination(key));
    std::unique_ptr<TRuheEKG> back(ext_->LadeRuheEKG(key2, nullptr));
    ASSERT_TRUE(back);
    expectSameExamination(&second, back.get());
    ext_->SetbAktiv(false);
}

// A read that fails (here the kind's key procedure raises) gives null; a record handed in stays the
// caller's and usable, one made by the load is freed (the sanitizer run sees any leak or double free).
// The record's own box reports the error; the default transaction is active again afterwards.
TEST_F(Laden, FailedReadGivesNullAndLeavesAHandedInRecordAlive) {
    ext_->SetbAktiv(true);
    TBelastungsEKG saved(QString(), ext_->GetdmPat());
    fillBlobs(saved, 300);
    const QString key = save(saved);
    ASSERT_FALSE(key.isEmpty());
    exec({QStringLiteral("create exception E_LESEN 'Lesen gestoert'"),
          QStringLiteral(
              "alter procedure SPGETUBEKGSUR_ (VCPATEREIGNISSUR_ VARCHAR(30)) returns "
              "(VCUPARAUFNSUR_ VARCHAR(30), VCUPARAUSWSUR_ VARCHAR(30), VCEKGSIGNALSUR_ VARCHAR(30), "
              "VCIKGSIGNALSUR_ VARCHAR(30), VCTRENDSUR_ VARCHAR(30), VCLASTPROFILSUR_ VARCHAR(30), "
              "VCVERMSUR_ VARCHAR(30)) as begin exception E_LESEN; end")});

    EXPECT_EQ(ext_->LadeBelastungsEKG(key, nullptr), nullptr);
    auto handed = std::make_unique<TBelastungsEKG>(QString(), ext_->GetdmPat());
    handed->esPK->vWert = QStringLiteral("VORHER");
    EXPECT_EQ(ext_->LadeBelastungsEKG(key, handed.get()), nullptr);
    // Still the caller's: usable and freed by the caller.
    EXPECT_TRUE(handed->bNeu);
    EXPECT_TRUE(handed->Teile().front()->bNeu);
    handed.reset();
    ext_->awTyp = awEKG;
    std::unique_ptr<TUntersuchung> direkt(ext_->UntersuchungDirektLaden(key, QStringLiteral("UBEKG"), false));
    EXPECT_FALSE(direkt);
    EXPECT_TRUE(ext_->GetdmPat()->ibtaDefault.active());
    ASSERT_GE(boxes_.count(), 3);
    EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("Lesen gestoert")));
    ext_->SetbAktiv(false);
}

// On a connection lost under the component the load fails with its box, no exception reaches the
// caller; a record handed in is still the caller's.
TEST_F(Laden, ClosedConnectionFailsWithItsBoxAndKeepsTheHandedInRecord) {
    ext_->SetbAktiv(true);
    TRuheEKG saved(QString(), ext_->GetdmPat());
    const QString key = save(saved);
    ASSERT_FALSE(key.isEmpty());
    ext_->GetdmPat()->ibdbZelkova.disconnect();
    auto handed = std::make_unique<TRuheEKG>(QString(), ext_->GetdmPat());
    boxes_.clear();
    EXPECT_EQ(ext_->LadeRuheEKG(key, handed.get()), nullptr);
    EXPECT_EQ(ext_->LadeRuheEKG(key, nullptr), nullptr);
    EXPECT_GT(boxes_.count(), 0);
    EXPECT_TRUE(handed->bNeu);
    handed.reset();
    // The direct load reads in a transaction of its own: the failed read is null with the record's box.
    ext_->awTyp = awEKG;
    std::unique_ptr<TUntersuchung> direkt(ext_->UntersuchungDirektLaden(key, QStringLiteral("UREKG"), false));
    EXPECT_FALSE(direkt);
}

// The direct load's class by application kind and code: exact, case-sensitive codes, prefixes only as
// whole prefixes, the decided codes of the lactate stress ECG and the spirometry programs; training and
// long-term ECG codes load nothing here. A key without examination: initial values, key set, still new.
TEST_F(Laden, DirectLoadPicksTheClassByApplicationAndCode) {
    ext_->SetbAktiv(true);
    struct Case {
        TAnwendung aw;
        const char* code;
        const char* klasse; // null: no record
    };
    const Case cases[] = {
        {awEKG, "UREKGNK", "TRuheEKGNK"},
        {awEKG, "UREKG", "TRuheEKG"},
        {awVetEKG, "UBEKG", "TBelastungsEKG"},
        {awEKGHL7, "UBEKG_SPIRO", "TBelastungsEKG"},
        {awEKG, "UBEKG_LAKTAT", "TBelastungsEKG"},
        {awEKG, "UBEKG_SPIRO_LAKTAT", "TBelastungsEKG"},
        {awEKG, "URYEKG", "TRhythmusEKG"},
        {awEKG, "ULBDM", "TLangzeitBlutdruckMessung"},
        {awEKG, "USPIROMETRIE", "TSpirometrie"},
        {awEKG, "USPIRO", "TSpirometrie"},
        {awEKG, "USPIR", nullptr},
        {awEKG, "UMVV", "TSpirometrie"},
        {awEKG, "UBGA", "TSpirometrie"},
        {awEKG, "USMOKER", "TSpirometrie"},
        {awEKG, "UIPN", "TIPNTest"},
        {awEKG, "ULAKTAT", "TLaktatTest"},
        {awEKG, "ULAKTATQARVLT", "TLaktatTest"},
        {awEKG, "ULAKTA", nullptr},
        {awEKG, "UARCHIV", "TArchivUntersuchung"},
        {awEKG, "UAREKG", "TArchivUntersuchung"},
        {awEKG, "U", nullptr},
        {awEKG, "urekg", nullptr},
        {awEKG, "UREKG ", nullptr},
        {awEKG, "", nullptr},
        {awEKG, "URTRAIN", "TRehaTraining"},
        {awEKG, "URTRAINAUSW", "TRTAuswertung"},
        {awEKG, "ULZEKG", "TLangzeitEKG"},
        {awEKG, "ULZEKGX", nullptr},
        {awReha, "UREKG", nullptr},
        {awReha, "URTRAIN", "TRehaTraining"},
        {awReha, "URTRAINAUSW", "TRTAuswertung"},
        {awReha, "URTRAINAUS", nullptr},
        {awKeine, "UREKG", "TUntersuchung"},
        {awKeine, "XYZ", "TUntersuchung"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " under " + std::to_string(c.aw));
        ext_->awTyp = c.aw;
        std::unique_ptr<TUntersuchung> u(
            ext_->UntersuchungDirektLaden(QStringLiteral("GIBTESNICHT"), QString::fromLatin1(c.code), false));
        if (c.klasse == nullptr) {
            EXPECT_FALSE(u);
            continue;
        }
        ASSERT_TRUE(u);
        EXPECT_EQ(u->ClassName(), QString::fromLatin1(c.klasse));
        EXPECT_EQ(u->esPK->vWert.toString(), QStringLiteral("GIBTESNICHT"));
        EXPECT_TRUE(u->bNeu);
        if (c.aw == awKeine) {
            EXPECT_EQ(u->FKPatient->vWert.toString(), QStringLiteral("0"));
            EXPECT_EQ(u->dmPatAkt, nullptr);
            EXPECT_TRUE(u->Teile().empty());
        } else {
            EXPECT_EQ(u->dmPatAkt, ext_->GetdmPat());
        }
    }
    EXPECT_EQ(boxes_.count(), 0);
    ext_->SetbAktiv(false);
}

// A stored resting ECG through the direct load: whole, parameters only (no signal content, the
// findings there), and under awKeine as its examination row alone. The default transaction is not
// touched: work left open in it stays open and uncommitted.
TEST_F(Laden, DirectLoadReadsInItsOwnTransaction) {
    ext_->SetbAktiv(true);
    ext_->awTyp = awEKG;
    TRuheEKG saved(QString(), ext_->GetdmPat());
    fillBlobs(saved, 40);
    saved.uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Muster");
    const QString key = save(saved);
    ASSERT_FALSE(key.isEmpty());

    fb::Transaction& tr = ext_->GetdmPat()->ibtaDefault;
    tr.startIfInactive();
    {
        fb::Statement st(
            tr, QStringLiteral("update TBPATIENT_ set VCNAME_ = 'Offen' where VCSURROGAT_ = 'PAT1'"));
        st.execute();
    }
    std::unique_ptr<TUntersuchung> whole(ext_->UntersuchungDirektLaden(key, QStringLiteral("UREKG"), false));
    ASSERT_TRUE(dynamic_cast<TRuheEKG*>(whole.get()));
    expectSameExamination(&saved, whole.get());
    EXPECT_FALSE(whole->bNurParameterLaden);

    std::unique_ptr<TUntersuchung> params(ext_->UntersuchungDirektLaden(key, QStringLiteral("UREKG"), true));
    auto* p = dynamic_cast<TRuheEKG*>(params.get());
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->bNurParameterLaden);
    EXPECT_TRUE(content(p->blobSignal->Inhalt).isEmpty());
    EXPECT_TRUE(p->blobSignal->bNeu);
    expectSameValues(saved.uparAusw, p->uparAusw);
    expectSameValues(saved.uparAufn, p->uparAufn);

    ext_->awTyp = awKeine;
    std::unique_ptr<TUntersuchung> row(ext_->UntersuchungDirektLaden(key, QStringLiteral("UREKG"), false));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->ClassName(), QStringLiteral("TUntersuchung"));
    EXPECT_EQ(row->Ereignis->vWert.toString(), QStringLiteral("UREKG"));
    EXPECT_EQ(row->FKPatient->vWert.toString(), QStringLiteral("PAT1"));
    EXPECT_FALSE(row->bNeu);

    EXPECT_TRUE(tr.active());
    EXPECT_EQ(one(QStringLiteral("select VCNAME_ from TBPATIENT_ where VCSURROGAT_ = 'PAT1'")),
              QStringLiteral("Muster"));
    tr.rollback();
    EXPECT_EQ(boxes_.count(), 0);
    ext_->SetbAktiv(false);
}

// The host is asked first, with the key, also for an empty key: a veto gives null before the
// hourglass; an empty key with a code of the tables gives the record with its initial values.
TEST_F(Laden, DirectLoadAsksTheHostFirst) {
    ext_->SetbAktiv(true);
    ext_->awTyp = awEKG;
    QStringList asked;
    bool erlauben = false;
    ext_->OnDBUntersuchungLaden = [&](QObject* sender, const QString& asPK, bool& bCanLoad) {
        EXPECT_EQ(sender, ext_.get());
        EXPECT_TRUE(bCanLoad);
        asked << asPK;
        bCanLoad = erlauben;
    };
    {
        CursorLog cursor;
        std::unique_ptr<TUntersuchung> u(
            ext_->UntersuchungDirektLaden(QStringLiteral("K1"), QStringLiteral("UREKG"), false));
        EXPECT_FALSE(u);
        EXPECT_EQ(cursor.shown, 0);
    }
    erlauben = true;
    {
        CursorLog cursor;
        std::unique_ptr<TUntersuchung> u(
            ext_->UntersuchungDirektLaden(QString(), QStringLiteral("UBEKG"), false));
        ASSERT_TRUE(dynamic_cast<TBelastungsEKG*>(u.get()));
        EXPECT_TRUE(u->esPK->vWert.toString().isEmpty());
        EXPECT_TRUE(u->bNeu);
        EXPECT_EQ(cursor.shown, 1);
        EXPECT_EQ(cursor.depth(), 0);
    }
    EXPECT_EQ(asked, (QStringList{QStringLiteral("K1"), QString()}));
    ext_->SetbAktiv(false);
}

} // namespace

} // namespace ladentest
