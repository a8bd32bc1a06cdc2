// Updates of stored examinations through the complete component on fresh embedded databases: the
// stamps of every kind, the dispatcher, connect on demand, a write the database refuses, a caller's open
// work, a parameters-only examination written back and an update started from a save's progress.
#include <gtest/gtest.h>

#include "db/edcBlobDaten.h"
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
#include "records/edcUParAusw.h"
#include "records/edcUTrDat.h"
#include "tests/storage/StorageTestSupport.h"
#include "training/edcLastprofil.h"

#include <functional>

using namespace orv;
using namespace orv::test;

namespace updatetest {
namespace {

const QString kAlt = QStringLiteral("Zelkova Test");
const QString kNeu = QStringLiteral("Zelkova Befundung");

void fillBlobs(TUntersuchung& u, quint32 seed) {
    for (TDBObject* t : u.Teile())
        for (int i = 0; i < t->elEigenschaften->Count(); ++i)
            if (t->elEigenschaften->Objects(i)->bBlob)
                setContent(t->elEigenschaften->Objects(i), patternBytes(3000, seed++));
}

TEigenschaft* firstBlob(TDBObject* t) {
    for (int i = 0; i < t->elEigenschaften->Count(); ++i)
        if (t->elEigenschaften->Objects(i)->bBlob)
            return t->elEigenschaften->Objects(i);
    return nullptr;
}

QString swName(TDBObject* t) {
    return t->EsName(QStringLiteral("SWName"))->vWert.toString();
}

struct Kind {
    const char* name;
    std::function<std::unique_ptr<TUntersuchung>(TdmPat*)> make;
    std::function<TUntersuchung*(TExtDBKomplett&, const QString&)> load;
    QStringList stamped; // sub-record codes the update stamps
};

template <typename T, T* (TExtDBKomplett::*Op)(QString, T*)>
std::function<TUntersuchung*(TExtDBKomplett&, const QString&)> loadOf() {
    return [](TExtDBKomplett& ext, const QString& key) -> TUntersuchung* { return (ext.*Op)(key, nullptr); };
}

std::vector<Kind> kinds() {
    return {
        {"RuheEKG",
         [](TdmPat* dm) { return std::make_unique<TRuheEKG>(QString(), dm); },
         loadOf<TRuheEKG, &TExtDBKomplett::LadeRuheEKG>(),
         {"UREKGPARAUSW"}},
        {"RuheEKGNK",
         [](TdmPat* dm) { return std::make_unique<TRuheEKGNK>(QString(), dm); },
         loadOf<TRuheEKGNK, &TExtDBKomplett::LadeRuheEKGNK>(),
         {"UREKGNKPARAUSW"}},
        {"BelastungsEKG",
         [](TdmPat* dm) { return std::make_unique<TBelastungsEKG>(QString(), dm); },
         loadOf<TBelastungsEKG, &TExtDBKomplett::LadeBelastungsEKG>(),
         {"UBEKGPARAUSW", "UBEKGSIGN", "UBIKGSIGN", "UBEKGTREND", "UBEKGVERM"}},
        {"RhythmusEKG",
         [](TdmPat* dm) { return std::make_unique<TRhythmusEKG>(QString(), dm); },
         loadOf<TRhythmusEKG, &TExtDBKomplett::LadeRhythmusEKG>(),
         {"URYEKGPARAUSW", "URYEKGSIGN", "URYIKGSIGN", "URYEKGTREND", "URYEKGVERM"}},
        {"LangzeitBlutdruck",
         [](TdmPat* dm) { return std::make_unique<TLangzeitBlutdruckMessung>(QString(), dm); },
         loadOf<TLangzeitBlutdruckMessung, &TExtDBKomplett::LadeLangzeitBlutdruckMessung>(),
         {"ULBDMPARAUFN", "ULBDMPARAUSW", "ULBDMDAT"}},
        {"Spirometrie",
         [](TdmPat* dm) { return std::make_unique<TSpirometrie>(QString(), dm, 1); },
         loadOf<TSpirometrie, &TExtDBKomplett::LadeSpirometrie>(),
         {}},
        {"IPNTest",
         [](TdmPat* dm) { return std::make_unique<TIPNTest>(QString(), dm); },
         loadOf<TIPNTest, &TExtDBKomplett::LadeIPNTest>(),
         {"UIPNPARAUFN", "UIPNPARAUSW", "UIPNTREND"}},
        {"LaktatTest",
         [](TdmPat* dm) { return std::make_unique<TLaktatTest>(QString(), dm); },
         loadOf<TLaktatTest, &TExtDBKomplett::LadeLaktatTest>(),
         {"ULAKTATPARAUFN", "ULAKTATPARAUSW", "ULAKTATROH", "ULAKTATTREND", "ULAKTATLP"}},
        {"Archiv",
         [](TdmPat* dm) {
             return std::make_unique<TArchivUntersuchung>(QString(), dm, QStringLiteral("UARCHIV"));
         },
         loadOf<TArchivUntersuchung, &TExtDBKomplett::LadeArchivUntersuchung>(),
         {"UARCHIVPARAUFN", "UARCHIVPARAUSW"}},
    };
}

class Update : public StorageTest {
protected:
    QString save(TUntersuchung& u) {
        auto pat = patient();
        TLastProfil lp;
        const QString key = ext_->SpeichereUntersuchung(&u, pat.get(), &lp);
        EXPECT_FALSE(key.isEmpty());
        return key;
    }
    // Leaves an uncommitted change of the patient's name in the default transaction.
    void openWork(const QString& name) {
        fb::Transaction& tr = ext_->GetdmPat()->ibtaDefault;
        tr.startIfInactive();
        fb::Statement st(
            tr, QStringLiteral("update TBPATIENT_ set VCNAME_ = '%1' where VCSURROGAT_ = 'PAT1'").arg(name));
        st.execute();
    }
    QString patientName() const {
        return one(QStringLiteral("select VCNAME_ from TBPATIENT_ where VCSURROGAT_ = 'PAT1'"));
    }
    QString befundetDurch(const QString& table, const QString& key) const {
        return one(
            QStringLiteral("select VCBEFUNDETDURCH_ from %1 where VCPATEREIGNISSUR_ = '%2'").arg(table, key));
    }
};

// Every kind through the dispatcher: the sub-records of the kind's table carry the code, the
// component's name and version afterwards, every other keeps the save's; keys and patient stay; in the
// database no sub-record outside the table was written. Work the caller left open is committed, the
// default transaction has ended.
TEST_F(Update, EveryKindStampsTheSubRecordsOfItsTable) {
    ext_->SetbAktiv(true);
    quint32 seed = 11;
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        ext_->asSoftwareName = kAlt;
        auto u = kind.make(ext_->GetdmPat());
        fillBlobs(*u, seed += 50);
        const QString key = save(*u);
        ASSERT_FALSE(key.isEmpty());
        std::unique_ptr<TUntersuchung> back(kind.load(*ext_, key));
        ASSERT_TRUE(back);
        QStringList keys;
        for (TDBObject* t : back->Teile())
            keys << t->esPK->vWert.toString();

        ext_->asSoftwareName = kNeu;
        openWork(QString::fromLatin1(kind.name));
        ASSERT_TRUE(ext_->UpdateUntersuchung(back.get()));
        EXPECT_FALSE(ext_->GetdmPat()->ibtaDefault.active());
        EXPECT_EQ(patientName(), QString::fromLatin1(kind.name));
        EXPECT_EQ(back->esPK->vWert.toString(), key);
        EXPECT_EQ(back->FKPatient->vWert.toString(), QStringLiteral("PAT1"));
        for (size_t j = 0; j < back->Teile().size(); ++j) {
            TDBObject* t = back->Teile()[j];
            const QString code = t->EsName(QStringLiteral("Ereignis"))->vWert.toString();
            SCOPED_TRACE(code.toStdString());
            EXPECT_EQ(swName(t), kind.stamped.contains(code) ? kNeu : kAlt);
            EXPECT_EQ(t->esPK->vWert.toString(), keys.at(qsizetype(j)));
            EXPECT_EQ(t->FKName(QStringLiteral("FKPatient"))->vWert.toString(), QStringLiteral("PAT1"));
        }

        std::unique_ptr<TUntersuchung> again(kind.load(*ext_, key));
        ASSERT_TRUE(again);
        int written = 0;
        for (TDBObject* t : again->Teile()) {
            const QString code = t->EsName(QStringLiteral("Ereignis"))->vWert.toString();
            SCOPED_TRACE(code.toStdString());
            if (swName(t) == kNeu) {
                ++written;
                EXPECT_TRUE(kind.stamped.contains(code));
                EXPECT_EQ(t->EsName(QStringLiteral("SWVersion"))->vWert.toString(),
                          ext_->GetasSoftwareVersion());
            } else {
                EXPECT_EQ(swName(t), kAlt);
            }
        }
        EXPECT_EQ(written > 0, !kind.stamped.isEmpty());
        EXPECT_EQ(boxes_.count(), 0);
    }
    ext_->SetbAktiv(false);
}

// The dispatcher takes the resting ECG with XML data as such (its own findings code), gives false for a
// plain examination and for null without touching the connection or the default transaction.
TEST_F(Update, DispatcherTakesTheFirstMatchingClass) {
    ext_->SetbAktiv(true);
    TRuheEKGNK nk(QString(), ext_->GetdmPat());
    const QString key = save(nk);
    ASSERT_FALSE(key.isEmpty());
    nk.uparAusw->EsName(QStringLiteral("Ereignis"))->vWert = QString();
    ASSERT_TRUE(ext_->UpdateUntersuchung(&nk));
    EXPECT_EQ(nk.uparAusw->EsName(QStringLiteral("Ereignis"))->vWert.toString(),
              QStringLiteral("UREKGNKPARAUSW"));
    ext_->SetbAktiv(false);

    TUntersuchung plain(QStringLiteral("PAT1"), ext_->GetdmPat());
    plain.esPK->vWert = key;
    CursorLog cursor;
    EXPECT_FALSE(ext_->UpdateUntersuchung(&plain));
    EXPECT_FALSE(ext_->UpdateUntersuchung(nullptr));
    EXPECT_FALSE(ext_->UpdateBelastungsEKG(nullptr));
    EXPECT_FALSE(ext_->bAktiv);
    EXPECT_EQ(cursor.shown, 0);
    EXPECT_EQ(boxes_.count(), 0);
}

// A component that was not connected connects, writes and disconnects again; the spirometry, which
// has no sub-records, reports true after committing the caller's work.
TEST_F(Update, ConnectsOnDemandAndDisconnectsAgain) {
    ext_->SetbAktiv(true);
    TBelastungsEKG u(QString(), ext_->GetdmPat());
    fillBlobs(u, 70);
    const QString key = save(u);
    TSpirometrie spm(QString(), ext_->GetdmPat(), 1);
    ASSERT_FALSE(save(spm).isEmpty());
    ext_->SetbAktiv(false);

    u.uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Neu");
    CursorLog cursor;
    ASSERT_TRUE(ext_->UpdateBelastungsEKG(&u));
    EXPECT_FALSE(ext_->bAktiv);
    EXPECT_EQ(cursor.shown, 1);
    EXPECT_EQ(cursor.depth(), 0);
    EXPECT_EQ(befundetDurch(QStringLiteral("TBUPARAUSW_"), key), QStringLiteral("Dr. Neu"));

    ext_->SetbAktiv(true);
    openWork(QStringLiteral("Spiro"));
    EXPECT_TRUE(ext_->UpdateSpirometrie(&spm));
    EXPECT_FALSE(ext_->GetdmPat()->ibtaDefault.active());
    EXPECT_EQ(patientName(), QStringLiteral("Spiro"));
    EXPECT_TRUE(ext_->bAktiv);
    ext_->SetbAktiv(false);
    EXPECT_EQ(boxes_.count(), 0);
}

// A write the database refuses (a trigger on the trend table, after the findings were written in the
// same transaction): false with the box, the database as it was, the stamps stay in the objects, the
// caller's open work committed before. The same update succeeds once the trigger is gone.
TEST_F(Update, RefusedWriteLeavesTheDatabaseAsItWas) {
    ext_->SetbAktiv(true);
    TBelastungsEKG u(QString(), ext_->GetdmPat());
    fillBlobs(u, 90);
    u.uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Alt");
    const QString key = save(u);
    ASSERT_FALSE(key.isEmpty());
    const QByteArray trendAlt = content(firstBlob(u.utrDat));
    ASSERT_FALSE(trendAlt.isEmpty());
    exec({QStringLiteral("create exception E_SCHREIBEN 'Schreiben gestoert'"),
          QStringLiteral("create trigger TR_TEST_UTRDAT for TBUTRDAT_ before update as begin "
                         "exception E_SCHREIBEN; end")});

    std::unique_ptr<TBelastungsEKG> back(ext_->LadeBelastungsEKG(key, nullptr));
    ASSERT_TRUE(back);
    back->uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Neu");
    setContent(firstBlob(back->utrDat), patternBytes(5000, 4242));
    ext_->asSoftwareName = kNeu;
    openWork(QStringLiteral("Vorher"));
    EXPECT_FALSE(ext_->UpdateBelastungsEKG(back.get()));
    EXPECT_FALSE(ext_->GetdmPat()->ibtaDefault.active());
    ASSERT_GE(boxes_.count(), 1);
    EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("Schreiben gestoert")));
    EXPECT_EQ(patientName(), QStringLiteral("Vorher"));
    EXPECT_EQ(befundetDurch(QStringLiteral("TBUPARAUSW_"), key), QStringLiteral("Dr. Alt"));
    EXPECT_EQ(swName(back->uparAusw), kNeu);
    EXPECT_EQ(swName(back->utrDat), kNeu);
    std::unique_ptr<TBelastungsEKG> stored(ext_->LadeBelastungsEKG(key, nullptr));
    ASSERT_TRUE(stored);
    EXPECT_EQ(swName(stored->uparAusw), kAlt);
    EXPECT_EQ(content(firstBlob(stored->utrDat)), trendAlt);

    exec({QStringLiteral("drop trigger TR_TEST_UTRDAT")});
    EXPECT_TRUE(ext_->UpdateBelastungsEKG(back.get()));
    EXPECT_EQ(befundetDurch(QStringLiteral("TBUPARAUSW_"), key), QStringLiteral("Dr. Neu"));
    ext_->SetbAktiv(false);
}

// A stress ECG loaded parameters-only from a list, its findings changed and written back: the findings
// are changed, every blob of the examination is byte for byte as saved.
TEST_F(Update, ParametersOnlyExaminationKeepsItsBlobs) {
    ext_->SetbAktiv(true);
    ext_->awTyp = awEKG;
    TBelastungsEKG u(QString(), ext_->GetdmPat());
    fillBlobs(u, 120);
    const QString key = save(u);
    ASSERT_FALSE(key.isEmpty());

    std::unique_ptr<TUntersuchung> params(ext_->UntersuchungDirektLaden(key, QStringLiteral("UBEKG"), true));
    auto* p = dynamic_cast<TBelastungsEKG*>(params.get());
    ASSERT_TRUE(p);
    p->uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Liste");
    setContent(p->uparAusw->EsName(QStringLiteral("Befund")), "Belastung ohne Befund");
    ASSERT_TRUE(ext_->UpdateUntersuchung(p));

    std::unique_ptr<TBelastungsEKG> whole(ext_->LadeBelastungsEKG(key, nullptr));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert.toString(),
              QStringLiteral("Dr. Liste"));
    EXPECT_EQ(content(whole->uparAusw->EsName(QStringLiteral("Befund"))),
              QByteArray("Belastung ohne Befund"));
    for (size_t j = 0; j < u.Teile().size(); ++j) {
        TDBObject* t = u.Teile()[j];
        if (t == u.uparAusw)
            continue;
        for (int i = 0; i < t->elEigenschaften->Count(); ++i) {
            TEigenschaft* e = t->elEigenschaften->Objects(i);
            if (!e->bBlob)
                continue;
            SCOPED_TRACE(e->asName.toStdString() + " of sub-record " + std::to_string(j));
            EXPECT_TRUE(content(whole->Teile()[j]->elEigenschaften->Objects(i)) == content(e));
        }
    }
    EXPECT_EQ(boxes_.count(), 0);
    ext_->SetbAktiv(false);
}

// An update started from a save's progress would commit the save's transaction half-written: refused
// with the box, the save stored whole.
TEST_F(Update, UpdateStartedFromASaveIsRefused) {
    ext_->SetbAktiv(true);
    TRuheEKG first(QString(), ext_->GetdmPat());
    const QString key = save(first);
    ASSERT_FALSE(key.isEmpty());
    TRuheEKG second(QString(), ext_->GetdmPat());
    fillBlobs(second, 5);
    bool tried = false;
    bool result = true;
    ext_->OnDBProgress = [&](QObject*, const QString&, const QString&, const QString&, int percent) {
        if (percent >= 25 && !tried) {
            tried = true;
            result = ext_->UpdateUntersuchung(&first);
        }
    };
    const QString key2 = save(second);
    ext_->OnDBProgress = nullptr;
    ASSERT_TRUE(tried);
    EXPECT_FALSE(result);
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().text, LoadStr(16201));
    EXPECT_EQ(rowsOfExamination(key2), rowsOfExamination(key));
    EXPECT_TRUE(ext_->UpdateUntersuchung(&first));
    ext_->SetbAktiv(false);
}

} // namespace

} // namespace updatetest
