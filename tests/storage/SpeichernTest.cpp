// Saving examinations through the complete component on fresh embedded databases: the dispatcher over
// every kind it serves, the stamps, the Divers content, the two guard styles and their failures, the
// transaction a save ends, and the patient a save refuses. Built with ORV_STORAGE_SERVER, the
// dispatcher table alone on the isolated server.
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
#include "platform/DateTime.h"
#include "records/edcArchivUntersuchung.h"
#include "records/edcBelastungsEKG.h"
#include "records/edcPatient.h"
#include "records/edcRhythmusEKG.h"
#include "records/edcRuheEKG.h"
#include "records/edcSpirometrie.h"
#include "records/edcULastProfil.h"
#include "tests/storage/StorageTestSupport.h"
#include "training/edcLastprofil.h"
#include "training/edcpattrkdat.h"

#include <QDateTime>

#include <functional>

using namespace orv;
using namespace orv::test;

namespace speicherntest {
namespace {

const QString kVersion = QStringLiteral("4.00.019");

// Every blob of the examination and its sub-records gets its own bytes.
void fillBlobs(TUntersuchung& u, quint32 seed, qint64 size = 2000) {
    setContent(u.Divers, "DIVERS-BEYOND-TWELVE-BYTES");
    for (TDBObject* t : u.Teile())
        for (int i = 0; i < t->elEigenschaften->Count(); ++i)
            if (t->elEigenschaften->Objects(i)->bBlob)
                setContent(t->elEigenschaften->Objects(i), patternBytes(size, seed++));
}

struct Kind {
    const char* name;
    std::function<std::unique_ptr<TUntersuchung>(TdmPat*)> make;
    // Sub-record codes in the order of the examination's sub-records.
    QStringList codes;
};

std::vector<Kind> kinds() {
    return {
        {"RuheEKG",
         [](TdmPat* dm) { return std::make_unique<TRuheEKG>(QString(), dm); },
         {"UREKGPARAUFN", "UREKGPARAUSW", "UREKGSIGN"}},
        {"RuheEKGNK",
         [](TdmPat* dm) { return std::make_unique<TRuheEKGNK>(QString(), dm); },
         {"UREKGNKPARAUFN", "UREKGNKPARAUSW", "UREKGNKSIGN", "UREKGNKXML", "UREKGNKVERM", "UREKGNKBEF"}},
        {"BelastungsEKG",
         [](TdmPat* dm) { return std::make_unique<TBelastungsEKG>(QString(), dm); },
         {"UBEKGPARAUFN", "UBEKGPARAUSW", "UBEKGSIGN", "UBIKGSIGN", "UBEKGTREND", "UBEKGLPROF", "UBEKGVERM"}},
        {"RhythmusEKG",
         [](TdmPat* dm) { return std::make_unique<TRhythmusEKG>(QString(), dm); },
         {"URYEKGPARAUFN", "URYEKGPARAUSW", "URYEKGSIGN", "URYIKGSIGN", "URYEKGTREND", "URYEKGVERM"}},
        {"LangzeitBlutdruck",
         [](TdmPat* dm) { return std::make_unique<TLangzeitBlutdruckMessung>(QString(), dm); },
         {"ULBDMPARAUFN", "ULBDMPARAUSW", "ULBDMDAT"}},
        {"Spirometrie", [](TdmPat* dm) { return std::make_unique<TSpirometrie>(QString(), dm, 1); }, {}},
        {"IPNTest",
         [](TdmPat* dm) { return std::make_unique<TIPNTest>(QString(), dm); },
         {"UIPNPARAUFN", "UIPNPARAUSW", "UIPNROH", "UIPNTREND"}},
        {"LaktatTest",
         [](TdmPat* dm) { return std::make_unique<TLaktatTest>(QString(), dm); },
         {"ULAKTATPARAUFN", "ULAKTATPARAUSW", "ULAKTATROH", "ULAKTATTREND", "ULAKTATLP"}},
        {"Archiv",
         [](TdmPat* dm) {
             return std::make_unique<TArchivUntersuchung>(QString(), dm, QStringLiteral("UARCHIV"));
         },
         {"UARCHIVPARAUFN", "UARCHIVPARAUSW", "UARCHIVPDF"}},
    };
}

std::unique_ptr<TLastProfil> profile(const QString& kuerzel) {
    auto lp = std::make_unique<TLastProfil>();
    lp->EsName(QStringLiteral("Kuerzel"))->vWert = kuerzel;
    lp->EsName(QStringLiteral("Anfangslast"))->vWert = 50;
    return lp;
}

// The dispatcher table, on an embedded file or on the server.
template <class Base> class EveryKind : public Base {
protected:
    void storesEveryKind();
};

// Every kind the dispatcher serves: the row and each sub-record row carry their code, the patient, the
// software name and version and an index row; the examination reads back with identical blobs.
template <class Base> void EveryKind<Base>::storesEveryKind() {
    auto lp = profile(QStringLiteral("P-BEL"));
    // Connected once: each save keeps the connection it found (connecting is what costs here).
    this->ext_->SetbAktiv(true);
    ASSERT_TRUE(this->ext_->bAktiv);
    quint32 seed = 1;
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        auto pat = this->patient();
        auto u = kind.make(this->ext_->GetdmPat());
        fillBlobs(*u, seed += 100);
        // Codes the constructor or a host set are replaced by the save's.
        for (TDBObject* t : u->Teile())
            t->EsName(QStringLiteral("Ereignis"))->vWert = QStringLiteral("FALSCH");
        const QString kindCode = u->Ereignis->vWert.toString();

        const QString key = this->ext_->SpeichereUntersuchung(u.get(), pat.get(), lp.get());
        ASSERT_FALSE(key.isEmpty()) << (this->boxes_.count() ? this->boxes_.last().text.toStdString()
                                                             : std::string());
        EXPECT_EQ(this->boxes_.count(), 0);
        EXPECT_TRUE(this->ext_->bAktiv);
        EXPECT_FALSE(this->ext_->GetdmPat()->ibtaDefault.active());

        EXPECT_EQ(
            this->one(
                QStringLiteral("select VCPATSUR_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
            QStringLiteral("PAT1"));
        EXPECT_EQ(
            this->one(
                QStringLiteral("select VCEREIGNIS_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
            kindCode);
        ASSERT_EQ(static_cast<int>(u->Teile().size()), kind.codes.size());
        for (size_t j = 0; j < u->Teile().size(); ++j) {
            TDBObject* t = u->Teile()[j];
            const QString code = kind.codes.at(static_cast<int>(j));
            SCOPED_TRACE(code.toStdString());
            EXPECT_EQ(t->EsName(QStringLiteral("Ereignis"))->vWert.toString(), code);
            const QString index = t->FKName(QStringLiteral("FKUEreignis"))->vWert.toString();
            const QString where =
                QStringLiteral(" from %1 where VCUEREIGNISSUR_ = '%2'").arg(t->asTabellenname, index);
            EXPECT_EQ(this->one("select VCEREIGNIS_" + where), code);
            EXPECT_EQ(this->one("select VCPATSUR_" + where), QStringLiteral("PAT1"));
            EXPECT_EQ(this->one("select VCPATEREIGNISSUR_" + where), key);
            EXPECT_EQ(this->one("select VCSOFTWARENAME_" + where), QStringLiteral("Zelkova Test"));
            EXPECT_EQ(this->one("select VCSOFTWAREVERSION_" + where), kVersion);
            EXPECT_EQ(
                this->one(QStringLiteral("select VCEREIGNIS_ from TBUEREIGNIS_ where VCSURROGAT_ = '%1' and "
                                         "VCPATEREIGNISSUR_ = '%2' and VCPATSUR_ = 'PAT1'")
                              .arg(index, key)),
                code);
        }

        auto back = kind.make(this->ext_->GetdmPat());
        back->esPK->vWert = key;
        ASSERT_TRUE(back->ReadFromDB(&this->ext_->GetdmPat()->ibdbZelkova, nullptr));
        EXPECT_EQ(content(back->Divers), content(u->Divers));
        for (size_t j = 0; j < u->Teile().size(); ++j) {
            TDBObject* t = u->Teile()[j];
            TDBObject* b = back->Teile()[j];
            for (int i = 0; i < t->elEigenschaften->Count(); ++i) {
                TEigenschaft* e = t->elEigenschaften->Objects(i);
                if (e->bBlob) {
                    EXPECT_EQ(content(b->elEigenschaften->Objects(i)), content(e)) << e->asName.toStdString();
                }
            }
            EXPECT_EQ(b->EsName(QStringLiteral("SWVersion"))->vWert.toString(), kVersion);
        }
    }
}

#ifndef ORV_STORAGE_SERVER

class Speichern : public EveryKind<StorageTest> {};

TEST_F(Speichern, DispatcherStoresEveryKindWithItsStampsAndReadsBackIdentically) {
    storesEveryKind();
}

TEST_F(Speichern, StressEcgAndLactateTestStoreTheGivenProfile) {
    auto pat = patient();
    auto lp = profile(QStringLiteral("P-GEGEBEN"));
    TBelastungsEKG bekg(QString(), ext_->GetdmPat());
    TLaktatTest lkt(QString(), ext_->GetdmPat());
    for (TUntersuchung* u : std::initializer_list<TUntersuchung*>{&bekg, &lkt}) {
        const QString key = ext_->SpeichereUntersuchung(u, pat.get(), lp.get());
        ASSERT_FALSE(key.isEmpty());
        EXPECT_EQ(one(QStringLiteral("select VCKUERZEL_ from TBULASTPROFIL_ where VCPATEREIGNISSUR_ = '%1'")
                          .arg(key)),
                  QStringLiteral("P-GEGEBEN"));
    }
}

// Divers holds version 1, the weight and the height as whole numbers, halves to the even neighbour,
// written over the start of the content without truncating; a plain examination stores nothing.
TEST_F(Speichern, DiversTakesWeightAndHeightAndAPlainExaminationStoresNothing) {
    auto pat = patient();
    TUntersuchung plain(QString(), ext_->GetdmPat());
    setContent(plain.Divers, QByteArray(16, '\x77'));
    EXPECT_TRUE(ext_->SpeichereUntersuchung(&plain, pat.get(), nullptr).isEmpty());
    EXPECT_EQ(content(plain.Divers), QByteArray::fromHex("01000000"
                                                         "48000000"
                                                         "B4000000"
                                                         "77777777"));
    EXPECT_EQ(allExaminationRows(), 0);
    EXPECT_EQ(boxes_.count(), 0);

    struct Case {
        QVariant weight;
        QVariant height;
        QByteArray expected;
    };
    const Case cases[] = {
        {73.5, 180.0,
         QByteArray::fromHex("01000000"
                             "4A000000"
                             "B4000000")},
        {72.4999, 0.5,
         QByteArray::fromHex("01000000"
                             "48000000"
                             "00000000")},
        {QVariant(), QVariant(),
         QByteArray::fromHex("01000000"
                             "00000000"
                             "00000000")},
    };
    for (const Case& c : cases) {
        pat->EsName(QStringLiteral("AktGewicht"))->vWert = c.weight;
        pat->EsName(QStringLiteral("AktGroesse"))->vWert = c.height;
        TRuheEKG u(QString(), ext_->GetdmPat());
        const QString key = ext_->SpeichereUntersuchung(&u, pat.get(), nullptr);
        ASSERT_FALSE(key.isEmpty());
        EXPECT_EQ(content(u.Divers), c.expected);
    }
    // A kind's own operation called directly leaves Divers alone.
    TRuheEKG direct(QString(), ext_->GetdmPat());
    setContent(direct.Divers, "HOST");
    ASSERT_FALSE(ext_->SpeichereRuheEKG(&direct, pat.get()).isEmpty());
    EXPECT_EQ(content(direct.Divers), QByteArray("HOST"));
}

TEST_F(Speichern, SoftwareVersionText) {
    EXPECT_EQ(ext_->GetasSoftwareVersion(), kVersion);
    ext_->nMajorVersion = 2;
    ext_->nMinorVersion = 0;
    ext_->nBuild = 4;
    EXPECT_EQ(ext_->GetasSoftwareVersion(), QStringLiteral("2.00.004"));
}

// The failures per guard style: what the host gets, the box, the connection, the hourglass.
TEST_F(Speichern, FailuresOfGuardStyleA) {
    CursorLog cursor;
    auto pat = patient();
    TRuheEKG u(QString(), ext_->GetdmPat());

    // Null patient: at once, nothing connected, nothing shown, even with a null examination.
    EXPECT_TRUE(ext_->SpeichereRuheEKG(&u, nullptr).isEmpty());
    EXPECT_TRUE(ext_->SpeichereRuheEKG(nullptr, nullptr).isEmpty());
    EXPECT_EQ(cursor.shown, 0);
    EXPECT_EQ(boxes_.count(), 0);
    EXPECT_FALSE(ext_->bAktiv);

    // Null examination: no exception reaches the caller, the box says what is missing; the connection
    // made stays open.
    EXPECT_TRUE(ext_->SpeichereRuheEKG(nullptr, pat.get()).isEmpty());
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().text,
              QStringLiteral("SpeichereRuheEKG(): Parameter rekgDaten darf nicht NULL sein"));
    EXPECT_TRUE(ext_->bAktiv);
    EXPECT_EQ(cursor.depth(), 0);
    EXPECT_FALSE(ext_->GetdmPat()->ibtaDefault.active());
    ext_->SetbAktiv(false);

    // Lactate test without a profile and a patient without training profile: the box, no exception.
    TLaktatTest lkt(QString(), ext_->GetdmPat());
    pat->ptkdAkt.reset();
    boxes_.clear();
    EXPECT_TRUE(ext_->SpeichereLaktatTest(&lkt, pat.get(), nullptr).isEmpty());
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().text,
              QStringLiteral("SpeichereLaktatTest(): Parameter lpAkt darf nicht NULL sein"));
    EXPECT_EQ(cursor.depth(), 0);
    EXPECT_FALSE(ext_->GetdmPat()->ibtaDefault.active());
    ext_->SetbAktiv(false);

    // No connection: empty key, no box of the save's own (the connect shows why).
    ext_->SetasDBFile(dir_.filePath(QStringLiteral("fehlt.cdb")));
    boxes_.clear();
    EXPECT_TRUE(ext_->SpeichereRuheEKG(&u, pat.get()).isEmpty());
    EXPECT_EQ(boxes_.count(), 1);
    EXPECT_FALSE(ext_->bAktiv);
    EXPECT_EQ(cursor.depth(), 0);
    EXPECT_EQ(allExaminationRows(), 0);
}

TEST_F(Speichern, FailuresOfGuardStyleB) {
    CursorLog cursor;
    auto pat = patient();
    auto lp = profile(QStringLiteral("P"));
    TBelastungsEKG bekg(QString(), ext_->GetdmPat());
    TRhythmusEKG ryekg(QString(), ext_->GetdmPat());
    TLangzeitBlutdruckMessung lbdm(QString(), ext_->GetdmPat());

    struct Case {
        const char* what;
        std::function<QString()> save;
        QString box;
    };
    const Case cases[] = {
        {"null examination first", [&] { return ext_->SpeichereBelastungsEKG(nullptr, nullptr, nullptr); },
         QStringLiteral("SpeichereBelastungsEKG(): Parameter bekgDaten darf nicht NULL sein")},
        {"null patient", [&] { return ext_->SpeichereRhythmusEKG(&ryekg, nullptr); },
         QStringLiteral("SpeichereRhythmusEKG(): Parameter patAkt darf nicht NULL sein")},
        {"null profile", [&] { return ext_->SpeichereBelastungsEKG(&bekg, pat.get(), nullptr); },
         QStringLiteral("SpeichereBelastungsEKG(): Parameter lpAkt darf nicht NULL sein")},
        {"blood pressure names lbdmDaten",
         [&] { return ext_->SpeichereLangzeitBlutdruckMessung(nullptr, pat.get()); },
         QStringLiteral("SpeichereLangzeitBlutdruckMessung(): Parameter lbdmDaten darf nicht NULL sein")},
        {"IPN test under the guard", [&] { return ext_->SpeichereIPNTest(nullptr, pat.get()); },
         QStringLiteral("SpeichereIPNTest(): Parameter ipntDaten darf nicht NULL sein")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes_.clear();
        EXPECT_TRUE(c.save().isEmpty());
        ASSERT_EQ(boxes_.count(), 1);
        EXPECT_EQ(boxes_.last().text, c.box);
        EXPECT_EQ(boxes_.last().caption, QStringLiteral("Fehler"));
        EXPECT_FALSE(ext_->bAktiv);
        EXPECT_EQ(cursor.depth(), 0);
    }

    // No connection: the stress and rhythm ECG say so, the blood-pressure save returns quietly.
    ext_->SetasDBFile(dir_.filePath(QStringLiteral("fehlt.cdb")));
    boxes_.clear();
    EXPECT_TRUE(ext_->SpeichereBelastungsEKG(&bekg, pat.get(), lp.get()).isEmpty());
    ASSERT_EQ(boxes_.count(), 2); // the connect's box, then the save's
    EXPECT_EQ(boxes_.last().text,
              QStringLiteral("Verbindung zur Datenbank konnte nicht hergestellt werden!"));
    boxes_.clear();
    EXPECT_TRUE(ext_->SpeichereLangzeitBlutdruckMessung(&lbdm, pat.get()).isEmpty());
    EXPECT_EQ(boxes_.count(), 1);
    EXPECT_EQ(cursor.depth(), 0);
    EXPECT_FALSE(ext_->bAktiv);
}

// The patient's date of last examination: a blood-pressure examination sets it to its programming time
// when it is stored, each further one again; a resting ECG's parameters have no trigger that would.
// The patient's examination list open in the host while it saves, once in another order and then in the
// one the save sets: after each save of every kind it shows the examination just saved, and no
// transaction is left open.
TEST_F(Speichern, AnOpenExaminationListShowsEachExaminationJustSaved) {
    auto lp = profile(QStringLiteral("P-BEL"));
    ext_->SetbAktiv(true);
    ASSERT_TRUE(ext_->bAktiv);
    auto pat = patient();
    TdmPat* dm = ext_->GetdmPat();
    dm->mdUList.setParamValue(QStringLiteral("vcSelPatSur_"), QStringLiteral("PAT1"));
    dm->SetUListSQL({ulsText});
    for (const Kind& kind : kinds()) {
        for (int mal = 1; mal <= 2; ++mal) {
            SCOPED_TRACE(std::string(kind.name) + (mal == 1 ? ", first" : ", second"));
            dm->mdUList.open();
            auto u = kind.make(dm);
            const QString key = ext_->SpeichereUntersuchung(u.get(), pat.get(), lp.get());
            ASSERT_FALSE(key.isEmpty()) << (boxes_.count() ? boxes_.last().text.toStdString() : std::string());
            EXPECT_TRUE(shownExaminations(*dm).contains(key));
            EXPECT_FALSE(dm->ibtaDefault.active());
        }
        dm->SetUListSQL({ulsText});
    }
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(Speichern, BloodPressureSetsThePatientsLastExamination) {
    auto pat = patient();
    const auto letzte = [this] {
        return one(QStringLiteral("select cast(DTLETZTEUNTERSUCHUNG_ as varchar(30)) from TBPATIENT_ "
                                  "where VCSURROGAT_ = 'PAT1'"));
    };
    const QString vorher = letzte();
    TRuheEKG rekg(QString(), ext_->GetdmPat());
    ASSERT_FALSE(ext_->SpeichereRuheEKG(&rekg, pat.get()).isEmpty());
    EXPECT_EQ(letzte(), vorher);
    for (int tag : {4, 5, 6}) {
        SCOPED_TRACE(tag);
        TLangzeitBlutdruckMessung lbdm(QString(), ext_->GetdmPat());
        lbdm.lbdmParAufn->EsName(QStringLiteral("ProgZeitPunkt"))->vWert =
            wallClock(QDate(2024, 3, tag), QTime(9, 30));
        ASSERT_FALSE(ext_->SpeichereLangzeitBlutdruckMessung(&lbdm, pat.get()).isEmpty());
        EXPECT_EQ(letzte(), QStringLiteral("2024-03-0%1 09:30:00.0000").arg(tag));
    }
    EXPECT_EQ(boxes_.count(), 0);
}

// A connected component stays connected; a caller's open work in the default transaction is committed
// before the save starts its own, and no transaction is left open.
TEST_F(Speichern, ConnectedComponentStaysConnectedAndOpenWorkIsCommittedFirst) {
    auto pat = patient();
    ext_->SetbAktiv(true);
    ASSERT_TRUE(ext_->bAktiv);
    fb::Transaction& tr = ext_->GetdmPat()->ibtaDefault;
    tr.startIfInactive();
    {
        fb::Statement st(&ext_->GetdmPat()->ibdbZelkova, &tr);
        st.setSql(QStringLiteral("update TBPATIENT_ set VCVORNAME_ = 'Offen' where VCSURROGAT_ = 'PAT1'"));
        st.execute();
    }
    TRuheEKG u(QString(), ext_->GetdmPat());
    const QString key = ext_->SpeichereUntersuchung(&u, pat.get(), nullptr);
    ASSERT_FALSE(key.isEmpty());
    EXPECT_TRUE(ext_->bAktiv);
    EXPECT_FALSE(tr.active());
    EXPECT_EQ(one(QStringLiteral("select VCVORNAME_ from TBPATIENT_ where VCSURROGAT_ = 'PAT1'")),
              QStringLiteral("Offen"));
    EXPECT_EQ(rowsOfExamination(key), 1 + 3 + 3);
}

// A key that names no stored patient is refused with a box naming it; nothing is written.
TEST_F(Speichern, PatientsThatAreNotStoredAreRefused) {
    for (const QString& key : {QString(), QStringLiteral("NEWSUR"), QStringLiteral("UNBEKANNT")}) {
        SCOPED_TRACE(key.toStdString());
        TPatient pat(awEKG, ext_->GetdmPat(), false);
        pat.esPK->vWert = key;
        for (int k = 0; k < 2; ++k) {
            boxes_.clear();
            std::unique_ptr<TUntersuchung> u;
            if (k == 0)
                u = std::make_unique<TSpirometrie>(QString(), ext_->GetdmPat(), 1);
            else
                u = std::make_unique<TRuheEKG>(QString(), ext_->GetdmPat());
            EXPECT_TRUE(ext_->SpeichereUntersuchung(u.get(), &pat, nullptr).isEmpty());
            ASSERT_EQ(boxes_.count(), 1);
            // Told in words, never by the key.
            EXPECT_TRUE(boxes_.last().text.startsWith(
                QStringLiteral("Die Untersuchung wurde nicht gespeichert: Der Patient ist nicht")))
                << boxes_.last().text.toStdString();
            if (!key.isEmpty()) {
                EXPECT_FALSE(boxes_.last().text.contains(key)) << boxes_.last().text.toStdString();
            }
            EXPECT_FALSE(ext_->GetdmPat()->ibtaDefault.active());
        }
    }
    EXPECT_EQ(allExaminationRows(), 0);
}

#else

class SpeichernServer : public EveryKind<StorageServerTest> {};

TEST_F(SpeichernServer, DispatcherStoresEveryKindWithItsStampsAndReadsBackIdentically) {
    storesEveryKind();
}

#endif

} // namespace

} // namespace speicherntest
