// The transfer of examinations into the destination database through the complete component: two
// embedded databases (source and destination) copied from one template. Every kind copied with its
// stamps, creators, creation dates and blobs and marked in the source; the decision whether to
// transfer; the connection and its strings; failures in the destination and in the marking.
#include <gtest/gtest.h>

#include "db/edcEigenschaft.h"
#include "db/edcEigenschaftsliste.h"
#include "db/eddmPatient.h"
#include "exams/edcIPN.h"
#include "exams/edcIPNPar.h"
#include "exams/edclaktat.h"
#include "exams/edcLBDM.h"
#include "exams/edcLBDMPar.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/DebugOutput.h"
#include "platform/StringTable.h"
#include "records/edcArchivUntersuchung.h"
#include "records/edcBelastungsEKG.h"
#include "records/edcPatient.h"
#include "records/edcRhythmusEKG.h"
#include "records/edcRuheEKG.h"
#include "records/edcSpirometrie.h"
#include "records/edcUParAusw.h"
#include "tests/db/SchemaTestSupport.h"
#include "tests/storage/StorageTestSupport.h"
#include "training/edcLastprofil.h"
#include "training/edcRehaTraining.h"
#include "training/edcRTAuswBef.h"
#include "training/edcRTAuswertung.h"
#include "training/edcUTrEDat.h"

#include <QFile>
#include <QRegularExpression>

#include <functional>
#include <optional>
#include <stdexcept>

using namespace orv;
using namespace orv::test;

namespace transfertest {
namespace {

const QString kPassword = QStringLiteral("pw");

void fillBlobs(TUntersuchung& u, quint32 seed) {
    setContent(u.Divers, "DIVERS-BEYOND-TWELVE-BYTES");
    for (TDBObject* t : u.Teile())
        for (int i = 0; i < t->elEigenschaften->Count(); ++i)
            if (t->elEigenschaften->Objects(i)->bBlob) {
                setContent(t->elEigenschaften->Objects(i), patternBytes(1500 + seed % 97, seed));
                ++seed;
            }
}

void expectSameBlobs(TDBObject* expected, TDBObject* actual) {
    ASSERT_EQ(expected->elEigenschaften->Count(), actual->elEigenschaften->Count());
    for (int i = 0; i < expected->elEigenschaften->Count(); ++i) {
        TEigenschaft* e = expected->elEigenschaften->Objects(i);
        if (!e->bBlob)
            continue;
        SCOPED_TRACE(e->asName.toStdString());
        EXPECT_TRUE(content(actual->elEigenschaften->Objects(i)) == content(e));
    }
}

// Every value: blobs by content, the rest by text.
void expectSameValues(TDBObject* expected, TDBObject* actual) {
    EXPECT_EQ(keyText(actual->esPK.get()), keyText(expected->esPK.get()));
    EXPECT_EQ(actual->bNeu, expected->bNeu);
    for (auto [le, la] :
         {std::pair{expected->elForeignKeys.get(), actual->elForeignKeys.get()},
          std::pair{expected->elEigenschaften.get(), actual->elEigenschaften.get()},
          std::pair{expected->elVerwaltungsFelder.get(), actual->elVerwaltungsFelder.get()}}) {
        ASSERT_EQ(le->Count(), la->Count());
        for (int i = 0; i < le->Count(); ++i) {
            TEigenschaft* e = le->Objects(i);
            TEigenschaft* a = la->Objects(i);
            SCOPED_TRACE(e->asName.toStdString());
            if (e->bBlob)
                EXPECT_TRUE(content(a) == content(e));
            else
                EXPECT_EQ(a->vWert.toString(), e->vWert.toString());
        }
    }
}

void expectSameExamination(TUntersuchung* expected, TUntersuchung* actual) {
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
    QStringList codes; // the sub-record codes in key order
    // The record the transfer flags for XDT export in the source (null: none).
    std::function<TDBObject*(TUntersuchung*)> flagged;
    // A second record flagged after the first (the training session's edited results).
    std::function<TDBObject*(TUntersuchung*)> flaggedToo = {};
};

std::vector<Kind> kinds() {
    return {
        {"RuheEKG",
         [](TdmPat* dm) { return std::make_unique<TRuheEKG>(QString(), dm); },
         loadOf<TRuheEKG, &TExtDBKomplett::LadeRuheEKG>(),
         {"UREKGPARAUFN", "UREKGPARAUSW", "UREKGSIGN"},
         [](TUntersuchung* u) -> TDBObject* { return static_cast<TRuheEKG*>(u)->uparAusw; }},
        {"RuheEKGNK",
         [](TdmPat* dm) { return std::make_unique<TRuheEKGNK>(QString(), dm); },
         loadOf<TRuheEKGNK, &TExtDBKomplett::LadeRuheEKGNK>(),
         {"UREKGNKPARAUFN", "UREKGNKPARAUSW", "UREKGNKSIGN", "UREKGNKXML", "UREKGNKVERM", "UREKGNKBEF"},
         [](TUntersuchung* u) -> TDBObject* { return static_cast<TRuheEKGNK*>(u)->uparAusw; }},
        {"BelastungsEKG",
         [](TdmPat* dm) { return std::make_unique<TBelastungsEKG>(QString(), dm); },
         loadOf<TBelastungsEKG, &TExtDBKomplett::LadeBelastungsEKG>(),
         {"UBEKGPARAUFN", "UBEKGPARAUSW", "UBEKGSIGN", "UBIKGSIGN", "UBEKGTREND", "UBEKGLPROF", "UBEKGVERM"},
         [](TUntersuchung* u) -> TDBObject* { return static_cast<TBelastungsEKG*>(u)->uparAusw; }},
        {"RhythmusEKG",
         [](TdmPat* dm) { return std::make_unique<TRhythmusEKG>(QString(), dm); },
         loadOf<TRhythmusEKG, &TExtDBKomplett::LadeRhythmusEKG>(),
         {"URYEKGPARAUFN", "URYEKGPARAUSW", "URYEKGSIGN", "URYIKGSIGN", "URYEKGTREND", "URYEKGVERM"},
         [](TUntersuchung* u) -> TDBObject* { return static_cast<TRhythmusEKG*>(u)->uparAusw; }},
        {"RehaTraining",
         [](TdmPat* dm) { return std::make_unique<TRehaTraining>(QString(), dm); },
         loadOf<TRehaTraining, &TExtDBKomplett::LadeRehaTraining>(),
         {"URTRAINKDAT", "URTRAINEDAT", "URTRAINEDEDAT", "URTRAINTRDAT", "URTRAINEDTRDAT", "URTRAINEKG"},
         [](TUntersuchung* u) -> TDBObject* { return static_cast<TRehaTraining*>(u)->utrEDat; },
         [](TUntersuchung* u) -> TDBObject* { return static_cast<TRehaTraining*>(u)->utrEdEDat; }},
        {"RehaTrainingsAuswertung",
         [](TdmPat* dm) { return std::make_unique<TRTAuswertung>(QString(), QString(), dm); },
         loadOf<TRTAuswertung, &TExtDBKomplett::LadeRehaTrainingsAuswertung>(),
         {"URTAUSWPAR", "URTAUSWDAT", "URTAUSWBEF"},
         [](TUntersuchung* u) -> TDBObject* { return static_cast<TRTAuswertung*>(u)->RTABef; }},
        {"LangzeitBlutdruck",
         [](TdmPat* dm) { return std::make_unique<TLangzeitBlutdruckMessung>(QString(), dm); },
         loadOf<TLangzeitBlutdruckMessung, &TExtDBKomplett::LadeLangzeitBlutdruckMessung>(),
         {"ULBDMPARAUFN", "ULBDMPARAUSW", "ULBDMDAT"},
         [](TUntersuchung* u) -> TDBObject* {
             return static_cast<TLangzeitBlutdruckMessung*>(u)->lbdmParAusw;
         }},
        {"Spirometrie",
         [](TdmPat* dm) { return std::make_unique<TSpirometrie>(QString(), dm, 1); },
         loadOf<TSpirometrie, &TExtDBKomplett::LadeSpirometrie>(),
         {},
         [](TUntersuchung*) -> TDBObject* { return nullptr; }},
        {"IPNTest",
         [](TdmPat* dm) { return std::make_unique<TIPNTest>(QString(), dm); },
         loadOf<TIPNTest, &TExtDBKomplett::LadeIPNTest>(),
         {"UIPNPARAUFN", "UIPNPARAUSW", "UIPNROH", "UIPNTREND"},
         [](TUntersuchung* u) -> TDBObject* { return static_cast<TIPNTest*>(u)->ipnParAusw; }},
        {"LaktatTest",
         [](TdmPat* dm) { return std::make_unique<TLaktatTest>(QString(), dm); },
         loadOf<TLaktatTest, &TExtDBKomplett::LadeLaktatTest>(),
         {"ULAKTATPARAUFN", "ULAKTATPARAUSW", "ULAKTATROH", "ULAKTATTREND", "ULAKTATLP"},
         [](TUntersuchung* u) -> TDBObject* { return static_cast<TLaktatTest*>(u)->uParAusw; }},
        {"Archiv",
         [](TdmPat* dm) {
             return std::make_unique<TArchivUntersuchung>(QString(), dm, QStringLiteral("UARCHIV"));
         },
         loadOf<TArchivUntersuchung, &TExtDBKomplett::LadeArchivUntersuchung>(),
         {"UARCHIVPARAUFN", "UARCHIVPARAUSW", "UARCHIVPDF"},
         [](TUntersuchung* u) -> TDBObject* { return static_cast<TArchivUntersuchung*>(u)->archivParAusw; }},
    };
}

const Kind& kindNamed(const char* name) {
    static const std::vector<Kind> all = kinds();
    for (const Kind& k : all)
        if (QByteArray(k.name) == name)
            return k;
    throw std::logic_error("no such kind");
}

// The question before a repeated transfer, scripted: counts how often it was shown and answers with
// `answer` (or throws).
struct ScriptedWarnung {
    int shown = 0;
    int answer = 2; // Cancel
    bool fail = false;
};

class WarnungWindow : public MiniMergeUsWarnungWindow {
public:
    explicit WarnungWindow(ScriptedWarnung& s) : s_(s) {}
    int ShowModal() override {
        ++s_.shown;
        if (s_.fail)
            throw Error(QStringLiteral("Fenster kaputt"));
        return s_.answer;
    }

private:
    ScriptedWarnung& s_;
};

class Transfer : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        if (HasFatalFailure())
            return;
        destName_ = dir_.filePath(QStringLiteral("dest.cdb"));
        ASSERT_NO_THROW(copyTemplateDatabase(templatePath_, destName_));
        exec({QStringLiteral("update TBPATIENT_ set VCEXTID_ = 'F1' where VCSURROGAT_ = 'PAT1'")});
        ext_->bMiniMerge = true;
        ext_->ibpDestProtocol = Local;
        ext_->asDestDBFile = destName_;
        previous_ = setMiniMergeUsWarnungFactory(
            [this](TExtDB*) { return std::make_unique<WarnungWindow>(warnung_); });
        ext_->SetbAktiv(true);
        ASSERT_TRUE(ext_->bAktiv);
    }
    void TearDown() override {
        setMiniMergeUsWarnungFactory(previous_);
        StorageTest::TearDown();
    }

    std::unique_ptr<fb::Attachment> destAttach() const {
        return attachAs(destName_, QStringLiteral("EKG"), kPassword);
    }
    QString destOne(const QString& sql) const {
        auto db = destAttach();
        fb::Transaction tr(db.get());
        fb::Statement st(tr, sql);
        st.execute();
        return st.next() && !st.field(0).isNull() ? st.field(0).asString() : QString();
    }
    qint64 destCount(const QString& sql) const { return destOne(sql).toLongLong(); }
    void destExec(const QStringList& statements) const {
        auto db = destAttach();
        for (const QString& sql : statements) {
            fb::Transaction tr(db.get());
            fb::Statement st(tr, sql);
            st.execute();
            tr.commit();
        }
    }
    qint64 destExaminationRows() const {
        qint64 n = destCount(QStringLiteral("select count(*) from TBPATEREIGNIS_"));
        for (const QString& table : examinationTables())
            n += destCount(QStringLiteral("select count(*) from %1").arg(table));
        return n;
    }

    // Creator and creation date of a row as the database holds them, to the last digit.
    static QString creatorOf(const std::function<QString(const QString&)>& query, TDBObject* r) {
        return query(
            QStringLiteral("select vcCreateUser_ || '|' || cast(dtCreateDatum_ as varchar(30)) from %1 "
                           "where VCSURROGAT_ = '%2'")
                .arg(r->asTabellenname, keyText(r->esPK.get())));
    }

    // A saved examination of the kind, its rows given creators and creation dates of their own (down to
    // the tenth of a millisecond), loaded back in full as a host would hand it to the transfer.
    std::unique_ptr<TUntersuchung> stored(const Kind& kind, quint32 seed, QString* key = nullptr) {
        auto u = kind.make(ext_->GetdmPat());
        fillBlobs(*u, seed);
        auto pat = patient();
        TLastProfil lp;
        const QString k = ext_->SpeichereUntersuchung(u.get(), pat.get(), &lp);
        EXPECT_FALSE(k.isEmpty());
        QStringList updates;
        int j = 0;
        std::vector<TDBObject*> records{u.get()};
        for (TDBObject* t : u->Teile())
            records.push_back(t);
        for (TDBObject* r : records) {
            updates << QStringLiteral("update %1 set vcCreateUser_ = 'Autor%2-%3', dtCreateDatum_ = "
                                      "dateadd(%3 minute to timestamp '2021-02-03 04:05:06.123') "
                                      "where VCSURROGAT_ = '%4'")
                           .arg(r->asTabellenname)
                           .arg(seed)
                           .arg(j++)
                           .arg(keyText(r->esPK.get()));
        }
        exec(updates);
        if (key)
            *key = k;
        return std::unique_ptr<TUntersuchung>(kind.load(*ext_, k, nullptr));
    }

    // A component of the test's own class in place of the fixture's, set up and connected as that was.
    template <class Komponente> Komponente* komponente() {
        auto component = std::make_unique<Komponente>();
        Komponente* ext = component.get();
        ext_->SetbAktiv(false);
        ext_ = std::move(component);
        configureComponent(*ext_, name_, QStringLiteral("EKG"), kPassword);
        ext_->bMiniMerge = true;
        ext_->ibpDestProtocol = Local;
        ext_->asDestDBFile = destName_;
        ext_->SetbAktiv(true);
        return ext;
    }

    // After a marking that failed: the source examination `key` keeps its status and its flag, the copy
    // `destKey` is in the destination once, and no transaction of the main database is left open.
    void unmarkedWithItsCopy(const Kind& kind, TUntersuchung& u, const QString& key,
                             const QString& statusBefore, const QString& destKey) const {
        EXPECT_EQ(
            one(QStringLiteral("select vcStatus_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
            statusBefore);
        TDBObject* f = kind.flagged(&u);
        EXPECT_EQ(one(QStringLiteral("select bXDTExp_ from %1 where VCSURROGAT_ = '%2'")
                          .arg(f->asTabellenname, keyText(f->esPK.get()))),
                  QStringLiteral("0"));
        EXPECT_EQ(
            destCount(
                QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(destKey)),
            1);
        EXPECT_FALSE(ext_->GetdmPat()->ibtaDefault.active());
    }

    QString destPatientKey() const {
        return destOne(QStringLiteral("select VCSURROGAT_ from TBPATIENT_ where VCEXTID_ = 'F1'"));
    }

    QString destName_;
    ScriptedWarnung warnung_;
    MiniMergeUsWarnungFactory previous_;
};

// Every kind: the copy in the destination holds the row and every sub-record with its code, the copying
// component's stamp, the destination patient's key, the source's creator and creation date to the last
// digit and identical blobs; the object holds its source keys and values again; the source is marked.
TEST_F(Transfer, EveryKindArrivesWholeAndTheSourceIsMarked) {
    auto pat = patient();
    quint32 seed = 11;
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        QString key;
        std::unique_ptr<TUntersuchung> u = stored(kind, seed += 100, &key);
        ASSERT_TRUE(u);
        std::unique_ptr<TUntersuchung> before(kind.load(*ext_, key, nullptr));
        ASSERT_TRUE(before);

        const QString destKey = ext_->SpeichereDestUntersuchung(u.get(), pat.get(), 0);
        ASSERT_FALSE(destKey.isEmpty()) << (boxes_.count() ? boxes_.last().text.toStdString() : "");
        EXPECT_EQ(boxes_.count(), 0);
        EXPECT_TRUE(ext_->bDestAktiv);

        // The object: source keys and values, in memory the status "A" and the export flag.
        before->VFName(QStringLiteral("Status"))->vWert = QStringLiteral("A");
        if (TDBObject* f = kind.flagged(before.get()))
            f->EsName(QStringLiteral("XDTExport"))->vWert = true;
        if (kind.flaggedToo)
            kind.flaggedToo(before.get())->EsName(QStringLiteral("XDTExport"))->vWert = true;
        expectSameExamination(before.get(), u.get());

        // The source: marked.
        EXPECT_EQ(
            one(QStringLiteral("select vcStatus_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
            QStringLiteral("A"));
        for (const auto& flag : {kind.flagged, kind.flaggedToo}) {
            if (TDBObject* f = flag ? flag(u.get()) : nullptr) {
                EXPECT_EQ(one(QStringLiteral("select bXDTExp_ from %1 where VCSURROGAT_ = '%2'")
                                  .arg(f->asTabellenname, keyText(f->esPK.get()))),
                          QStringLiteral("1"));
            }
        }

        // The destination.
        const QString destPat = destPatientKey();
        ASSERT_FALSE(destPat.isEmpty());
        auto db = destAttach();
        std::unique_ptr<TUntersuchung> copy = kind.make(ext_->GetdmPat());
        copy->esPK->vWert = destKey;
        ASSERT_TRUE(copy->ReadFromDB(db.get(), nullptr));
        EXPECT_EQ(copy->FKPatient->vWert.toString(), destPat);
        EXPECT_EQ(copy->Ereignis->vWert.toString(), u->Ereignis->vWert.toString());
        EXPECT_TRUE(content(copy->Divers) == content(u->Divers));
        auto srcQuery = [this](const QString& sql) { return one(sql); };
        auto destQuery = [this](const QString& sql) { return destOne(sql); };
        EXPECT_EQ(creatorOf(destQuery, copy.get()).toStdString(), creatorOf(srcQuery, u.get()).toStdString());
        EXPECT_TRUE(creatorOf(srcQuery, u.get()).startsWith(QStringLiteral("Autor")));
        EXPECT_TRUE(creatorOf(srcQuery, u.get()).endsWith(QStringLiteral(".1230")))
            << creatorOf(srcQuery, u.get()).toStdString();
        ASSERT_EQ(copy->Teile().size(), static_cast<size_t>(kind.codes.size()));
        for (size_t j = 0; j < copy->Teile().size(); ++j) {
            TDBObject* d = copy->Teile()[j];
            TDBObject* s = u->Teile()[j];
            SCOPED_TRACE(kind.codes.at(qsizetype(j)).toStdString());
            EXPECT_FALSE(d->bNeu);
            EXPECT_NE(keyText(d->esPK.get()), keyText(s->esPK.get()));
            EXPECT_EQ(d->EsName(QStringLiteral("Ereignis"))->vWert.toString(), kind.codes.at(qsizetype(j)));
            EXPECT_EQ(d->EsName(QStringLiteral("SWName"))->vWert.toString(), QStringLiteral("Zelkova Test"));
            EXPECT_EQ(d->EsName(QStringLiteral("SWVersion"))->vWert.toString(), QStringLiteral("4.00.019"));
            EXPECT_EQ(d->FKName(QStringLiteral("FKPatient"))->vWert.toString(), destPat);
            EXPECT_EQ(creatorOf(destQuery, d).toStdString(), creatorOf(srcQuery, s).toStdString());
            expectSameBlobs(s, d);
        }
    }
    // One destination patient for all, nothing else in the destination's examination tables.
    EXPECT_EQ(destCount(QStringLiteral("select count(*) from TBPATIENT_ where VCEXTID_ = 'F1'")), 1);
    EXPECT_EQ(destCount(QStringLiteral("select count(*) from TBPATEREIGNIS_")), qint64(kinds().size()));
}

// The decision: mode 0 never asks; mode 1 asks only for the status exactly "A"; mode 2 asks only when
// the destination holds the examination (kind, patient, creation date), so a transferred examination
// is found again. The question answered OK transfers, Cancel and a failing window do not.
TEST_F(Transfer, DecisionAsksOnlyWhenTheModeFindsAnEarlierTransfer) {
    auto pat = patient();
    const Kind& kind = kindNamed("RuheEKG");
    std::unique_ptr<TUntersuchung> u = stored(kind, 5);
    auto destRows = [this] { return destCount(QStringLiteral("select count(*) from TBPATEREIGNIS_")); };

    // Mode 2, not yet there: no question.
    ASSERT_FALSE(ext_->SpeichereDestUntersuchung(u.get(), pat.get(), 2).isEmpty());
    EXPECT_EQ(warnung_.shown, 0);
    EXPECT_EQ(destRows(), 1);

    // Mode 2 again: found, asked; Cancel and a failing window transfer nothing.
    EXPECT_TRUE(ext_->SpeichereDestUntersuchung(u.get(), pat.get(), 2).isEmpty());
    EXPECT_EQ(warnung_.shown, 1);
    warnung_.fail = true;
    EXPECT_TRUE(ext_->SpeichereDestUntersuchung(u.get(), pat.get(), 2).isEmpty());
    EXPECT_EQ(warnung_.shown, 2);
    warnung_.fail = false;
    EXPECT_EQ(destRows(), 1);

    // Mode 0: never asks.
    ASSERT_FALSE(ext_->SpeichereDestUntersuchung(u.get(), pat.get(), 0).isEmpty());
    EXPECT_EQ(warnung_.shown, 2);
    EXPECT_EQ(destRows(), 2);

    // Mode 1: asks for "A" (the object carries it now), not for "a".
    warnung_.answer = IDOK;
    ASSERT_FALSE(ext_->SpeichereDestUntersuchung(u.get(), pat.get(), 1).isEmpty());
    EXPECT_EQ(warnung_.shown, 3);
    EXPECT_EQ(destRows(), 3);
    u->VFName(QStringLiteral("Status"))->vWert = QStringLiteral("a");
    ASSERT_FALSE(ext_->SpeichereDestUntersuchung(u.get(), pat.get(), 1).isEmpty());
    EXPECT_EQ(warnung_.shown, 3);
    EXPECT_EQ(destRows(), 4);

    // Without a window a due question transfers nothing.
    setMiniMergeUsWarnungFactory({});
    EXPECT_TRUE(ext_->SpeichereDestUntersuchung(u.get(), pat.get(), 2).isEmpty());
    EXPECT_EQ(destRows(), 4);
    EXPECT_EQ(boxes_.count(), 0);

    // CheckMiniMergeStatus itself: null arguments give false.
    EXPECT_FALSE(ext_->CheckMiniMergeStatus(nullptr, pat.get(), 0));
    EXPECT_FALSE(ext_->CheckMiniMergeStatus(u.get(), nullptr, 0));
}

// The traces of a transfer in their order, the debug line of the insert among them.
TEST_F(Transfer, TracesInOrder) {
    auto pat = patient();
    std::unique_ptr<TUntersuchung> u = stored(kindNamed("Spirometrie"), 3);
    DebugOutputCapture capture;
    const QString destKey = ext_->SpeichereDestUntersuchung(u.get(), pat.get(), 0);
    ASSERT_FALSE(destKey.isEmpty());
    const QStringList expected{
        QStringLiteral("Verbindung zur ZielDB nicht da!"),
        QStringLiteral("Verbindung zur ZielDB hergestellt!"),
        QStringLiteral("Vor GetCreateDestPatient"),
        QStringLiteral("Nach GetCreateDestPatient"),
        QStringLiteral("Nach CheckMiniMergeStatus"),
        QStringLiteral("DBInsert: UPK: %1, DB: %2, TADB: %2").arg(destKey, destName_),
        QStringLiteral("Nach Uspeichern, asResult nicht leer"),
        QStringLiteral("bUpdateOK, Commit"),
        QStringLiteral("Fertig: asResult %1").arg(destKey),
    };
    QStringList seen;
    for (const QString& t : capture.texts())
        if (expected.contains(t))
            seen << t;
    EXPECT_EQ(seen.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
}

// bMiniMerge off: nothing at all. A destination that cannot be reached: the note under "Hinweis". A
// patient without external ID: nothing. A plain examination: nothing, after the patient was made.
TEST_F(Transfer, NothingToTransfer) {
    auto pat = patient();
    std::unique_ptr<TUntersuchung> u = stored(kindNamed("RuheEKG"), 9);

    ext_->bMiniMerge = false;
    EXPECT_TRUE(ext_->SpeichereDestUntersuchung(u.get(), pat.get(), 0).isEmpty());
    EXPECT_FALSE(ext_->bDestAktiv);
    EXPECT_EQ(boxes_.count(), 0);
    ext_->bMiniMerge = true;

    // One box per refusal: the connect's own, which says why; no second one that only repeats it.
    ext_->asDestDBFile = dir_.filePath(QStringLiteral("gibt-es-nicht.cdb"));
    EXPECT_TRUE(ext_->SpeichereDestUntersuchung(u.get(), pat.get(), 0).isEmpty());
    EXPECT_FALSE(ext_->bDestAktiv);
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_TRUE(boxes_.last().text.startsWith(QStringLiteral("Die Datenbankdatei wurde nicht gefunden.")))
        << boxes_.last().text.toStdString();
    EXPECT_EQ(one(QStringLiteral("select count(*) from TBPATEREIGNIS_ where vcStatus_ = 'A'")),
              QStringLiteral("0"));
    ext_->asDestDBFile = destName_;
    boxes_.clear();

    exec({QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_, VCGESCHLECHT_) values "
                         "('PAT2', 'Ohne', 'Fall', 'M')")});
    auto ohne = patient(QStringLiteral("PAT2"));
    EXPECT_TRUE(ext_->SpeichereDestUntersuchung(u.get(), ohne.get(), 0).isEmpty());
    EXPECT_TRUE(ext_->bDestAktiv);
    EXPECT_EQ(destCount(QStringLiteral("select count(*) from TBPATIENT_ where VCNAME_ = 'Ohne'")), 0);
    // Not silently: the box names the patient and what is missing, in staff's words.
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("\u201EOhne, Fall\u201C hat keine Fallnummer")))
        << boxes_.last().text.toStdString();
    EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("nicht übertragen")));
    EXPECT_FALSE(boxes_.last().text.contains(QStringLiteral("ExtID")));
    boxes_.clear();

    // An examination of no kind copies nothing, and its patient is not written there either.
    TUntersuchung plain(QStringLiteral("PAT1"), ext_->GetdmPat());
    EXPECT_TRUE(ext_->SpeichereDestUntersuchung(&plain, pat.get(), 0).isEmpty());
    EXPECT_EQ(destCount(QStringLiteral("select count(*) from TBPATIENT_ where VCEXTID_ = 'F1'")), 0);
    EXPECT_EQ(destExaminationRows(), 0);
    EXPECT_EQ(boxes_.count(), 0);
}

// A training session whose measured results the source does not hold: the edited results alone are
// flagged, and the marking is committed.
TEST_F(Transfer, TrainingSessionHoldingOnlyEditedResultsFlagsThose) {
    auto pat = patient();
    QString key;
    std::unique_ptr<TUntersuchung> first = stored(kindNamed("RehaTraining"), 7, &key);
    ASSERT_TRUE(first);
    const QString measured = keyText(static_cast<TRehaTraining*>(first.get())->utrEDat->esPK.get());
    exec({QStringLiteral("delete from TBUEREIGNIS_ where VCDATSUR_ = '%1'").arg(measured),
          QStringLiteral("delete from TBUTREDAT_ where VCSURROGAT_ = '%1'").arg(measured)});
    std::unique_ptr<TRehaTraining> u(ext_->LadeRehaTraining(key, nullptr));
    ASSERT_TRUE(u);
    boxes_.clear();
    ASSERT_FALSE(ext_->SpeichereDestUntersuchung(u.get(), pat.get(), 0).isEmpty());
    EXPECT_EQ(boxes_.count(), 0) << boxes_.last().text.toStdString();
    EXPECT_EQ(one(QStringLiteral("select vcStatus_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
              QStringLiteral("A"));
    EXPECT_EQ(one(QStringLiteral("select count(*) || '|' || max(bXDTExp_) from TBUTREDAT_ where "
                                 "VCPATEREIGNISSUR_ = '%1'")
                      .arg(key)),
              QStringLiteral("1|1"));
    EXPECT_EQ(u->utrEdEDat->EsName(QStringLiteral("XDTExport"))->vWert.toBool(), true);
}

// The connection string by protocol; assigning one changes nothing; SPX and named pipes are refused
// with a clear message.
TEST_F(Transfer, ConnectionStrings) {
    ext_->asDestServerName = QStringLiteral("zentrale/3050");
    ext_->asDestDBFile = QStringLiteral("/daten/ziel.cdb");
    const struct {
        TProtocol protocol;
        const char* expected;
    } cases[] = {{TCP, "zentrale/3050:/daten/ziel.cdb"},
                 {SPX, "zentrale/3050@/daten/ziel.cdb"},
                 {NamedPipe, "\\\\zentrale/3050\\/daten/ziel.cdb"},
                 {Local, "/daten/ziel.cdb"}};
    for (const auto& c : cases) {
        ext_->ibpDestProtocol = c.protocol;
        ext_->SetasDestDBName(QStringLiteral("anders"));
        EXPECT_EQ(ext_->GetasDestDBName(), QString::fromLatin1(c.expected));
    }
    for (TProtocol p : {SPX, NamedPipe}) {
        boxes_.clear();
        ext_->ibpDestProtocol = p;
        ext_->SetbDestAktiv(true);
        EXPECT_FALSE(ext_->bDestAktiv);
        ASSERT_EQ(boxes_.count(), 1);
        EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("Linux")));
    }
    ext_->ibpDestProtocol = Local;
    ext_->asDestDBFile = destName_;
    ext_->SetbDestAktiv(true);
    EXPECT_TRUE(ext_->bDestAktiv);
    ext_->SetbDestAktiv(false);
    EXPECT_FALSE(ext_->bDestAktiv);
}

// An examination read without its blobs arrives with all of them.
TEST_F(Transfer, ParametersOnlyExaminationArrivesWithItsBlobs) {
    auto pat = patient();
    QString key;
    std::unique_ptr<TUntersuchung> full = stored(kindNamed("BelastungsEKG"), 21, &key);
    TBelastungsEKG u(QString(), ext_->GetdmPat());
    u.bNurParameterLaden = true;
    ASSERT_EQ(ext_->LadeBelastungsEKG(key, &u), &u);
    EXPECT_TRUE(content(u.blobSignal->Inhalt).isEmpty());

    const QString destKey = ext_->SpeichereDestUntersuchung(&u, pat.get(), 0);
    ASSERT_FALSE(destKey.isEmpty());
    auto db = destAttach();
    TBelastungsEKG copy(QString(), ext_->GetdmPat());
    copy.esPK->vWert = destKey;
    ASSERT_TRUE(copy.ReadFromDB(db.get(), nullptr));
    for (size_t j = 0; j < full->Teile().size(); ++j)
        expectSameBlobs(full->Teile()[j], copy.Teile()[j]);
    EXPECT_FALSE(content(copy.blobSignal->Inhalt).isEmpty());
}

// The destination fails in the middle (a sub-record insert, the write-back of the creators): nothing of
// the examination there, the source unmarked, the object with its source keys and values.
TEST_F(Transfer, DestinationFailingMidCopyLeavesNothing) {
    auto pat = patient();
    const Kind& kind = kindNamed("RuheEKGNK");
    destExec({QStringLiteral("create exception E_TESTFEHLER 'Testfehler im Ziel'")});
    const QStringList triggers{
        // The fourth sub-record (the XML file), after three were written.
        QStringLiteral("create trigger T_TEST for TBBLOBS_ before insert as begin if (new.vcEreignis_ = "
                       "'UREKGNKXML') then exception E_TESTFEHLER; end"),
        // The write-back of the creators, on the last sub-record.
        QStringLiteral("create trigger T_TEST for TBBLOBS_ before update as begin if (new.vcEreignis_ = "
                       "'UREKGNKBEF' and new.vcCreateUser_ is distinct from old.vcCreateUser_) then "
                       "exception E_TESTFEHLER; end"),
    };
    quint32 seed = 40;
    for (const QString& trigger : triggers) {
        SCOPED_TRACE(trigger.toStdString());
        destExec({trigger});
        QString key;
        std::unique_ptr<TUntersuchung> u = stored(kind, seed += 10, &key);
        std::unique_ptr<TUntersuchung> before(kind.load(*ext_, key, nullptr));
        boxes_.clear();
        const QString statusBefore =
            one(QStringLiteral("select vcStatus_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key));
        EXPECT_NE(statusBefore, QStringLiteral("A"));

        EXPECT_TRUE(ext_->SpeichereDestUntersuchung(u.get(), pat.get(), 0).isEmpty());
        EXPECT_GE(boxes_.count(), 1);
        EXPECT_EQ(destExaminationRows(), 0);
        EXPECT_FALSE(ext_->GetdmPat()->ibtaDestDefault.active());
        EXPECT_EQ(
            one(QStringLiteral("select vcStatus_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
            statusBefore);
        expectSameExamination(before.get(), u.get());
        // Nor its patient: it is committed only with the examination.
        EXPECT_EQ(destCount(QStringLiteral("select count(*) from TBPATIENT_ where VCEXTID_ = 'F1'")), 0);
        destExec({QStringLiteral("drop trigger T_TEST")});
    }
}

// Every kind loaded here and deleted at another workstation before its transfer: refused in German,
// nothing in the destination, the object as it was loaded and no row written back into the source.
TEST_F(Transfer, ExaminationDeletedMeanwhileIsRefusedForEveryKind) {
    auto pat = patient();
    quint32 seed = 70;
    TExtDBKomplett andere;
    configureComponent(andere, name_, QStringLiteral("EKG"), kPassword);
    andere.SetbAktiv(true);
    ASSERT_TRUE(andere.bAktiv);
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        QString key;
        std::unique_ptr<TUntersuchung> u = stored(kind, seed += 10, &key);
        ASSERT_TRUE(u);
        std::unique_ptr<TUntersuchung> before(kind.load(*ext_, key, nullptr));
        ASSERT_TRUE(andere.UntersuchungLoeschen(key));
        const qint64 sourceRows = allExaminationRows();
        boxes_.clear();

        EXPECT_TRUE(ext_->SpeichereDestUntersuchung(u.get(), pat.get(), 0).isEmpty());
        ASSERT_EQ(boxes_.count(), 1);
        EXPECT_EQ(boxes_.last().text, QStringLiteral("Die Untersuchung wurde inzwischen gelöscht und "
                                                     "wird nicht in die Ziel-Datenbank übertragen."));
        EXPECT_EQ(destExaminationRows(), 0);
        EXPECT_FALSE(ext_->GetdmPat()->ibtaDestDefault.active());
        EXPECT_EQ(allExaminationRows(), sourceRows);
        expectSameExamination(before.get(), u.get());
    }
}

// A component whose read-back of a rhythm ECG fails after the copy.
class ReadBackFails : public TExtDBKomplett {
public:
    TRhythmusEKG* LadeRhythmusEKG(QString asPK, TRhythmusEKG* ryekgDaten) override {
        if (fail)
            return nullptr;
        return TExtDBKomplett::LadeRhythmusEKG(asPK, ryekgDaten);
    }
    bool fail = false;
};

// The object is given back its source keys even when it cannot be read back from the source after the
// copy; the marking then works on the source.
TEST_F(Transfer, ObjectKeepsItsSourceKeysWhenTheReadBackFails) {
    ReadBackFails* ext = komponente<ReadBackFails>();
    ASSERT_TRUE(ext_->bAktiv);

    auto pat = patient();
    const Kind& kind = kindNamed("RhythmusEKG");
    QString key;
    std::unique_ptr<TUntersuchung> u = stored(kind, 77, &key);
    std::unique_ptr<TUntersuchung> before(kind.load(*ext_, key, nullptr));
    ext->fail = true;
    const QString destKey = ext_->SpeichereDestUntersuchung(u.get(), pat.get(), 0);
    ext->fail = false;
    EXPECT_FALSE(destKey.isEmpty());
    // Keys, foreign keys, new flags and values as loaded; the marking in memory and in the source.
    before->VFName(QStringLiteral("Status"))->vWert = QStringLiteral("A");
    kind.flagged(before.get())->EsName(QStringLiteral("XDTExport"))->vWert = true;
    expectSameExamination(before.get(), u.get());
    EXPECT_EQ(one(QStringLiteral("select vcStatus_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
              QStringLiteral("A"));
    EXPECT_EQ(
        destCount(
            QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(destKey)),
        1);
}

// The marking fails (the source's findings record refuses the update): the copy stays and its key is
// returned, the source's status and flags are unchanged, and one box says so in place of the record's.
TEST_F(Transfer, FailedMarkingKeepsTheCopy) {
    auto pat = patient();
    const Kind& kind = kindNamed("LaktatTest");
    QString key;
    std::unique_ptr<TUntersuchung> u = stored(kind, 88, &key);
    exec({QStringLiteral("create exception E_MARKIEREN 'Befund gesperrt'"),
          QStringLiteral("create trigger T_MARKIEREN for TBUPARAUSW_ before update as begin exception "
                         "E_MARKIEREN; end")});
    boxes_.clear();
    const QString statusBefore =
        one(QStringLiteral("select vcStatus_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key));
    const QString destKey = ext_->SpeichereDestUntersuchung(u.get(), pat.get(), 0);
    EXPECT_FALSE(destKey.isEmpty());
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_TRUE(boxes_.last().text.contains(
        QStringLiteral("konnte in der Datenbank aber nicht als übertragen gekennzeichnet werden")))
        << boxes_.last().text.toStdString();
    unmarkedWithItsCopy(kind, *u, key, statusBefore, destKey);
}

// A component that runs `danach` right after the copy has read the lactate test back from the source, between
// the copy's commit in the destination and the marking of the source.
class NachDemZuruecklesen : public TExtDBKomplett {
public:
    TLaktatTest* LadeLaktatTest(QString asPK, TLaktatTest* lktDaten) override {
        TLaktatTest* gelesen = TExtDBKomplett::LadeLaktatTest(asPK, lktDaten);
        if (danach)
            danach();
        return gelesen;
    }
    std::function<void()> danach;
};

// Another workstation holds a row the marking writes (the examination's own, or its findings'): the copy
// stays and its key is returned, the source stays unmarked, and one box says that the examination (by
// kind, date and patient) is in the destination but not marked here, without asking to save or transfer
// again: a second transfer would make a second copy.
TEST_F(Transfer, MarkingMeetingARowHeldElsewhereSaysTheCopyIsThereAndAsksForNoSecondTransfer) {
    // Another workstation takes a row of the source examination, so that the marking meets its lock.
    NachDemZuruecklesen* ext = komponente<NachDemZuruecklesen>();
    ASSERT_TRUE(ext_->bAktiv);
    auto pat = patient();
    const Kind& kind = kindNamed("LaktatTest");
    quint32 seed = 91;
    const struct {
        bool befund;
        bool patientRead; // a delete refused before read the patient for its box
    } cases[] = {{false, false}, {true, false}, {false, true}};
    for (const auto& c : cases) {
        const bool befund = c.befund;
        SCOPED_TRACE(befund ? "findings row held" : "examination row held");
        SCOPED_TRACE(c.patientRead ? "patient read by a refused delete" : "patient not read before");
        QString key;
        std::unique_ptr<TUntersuchung> u = stored(kind, seed++, &key);
        ASSERT_TRUE(u);
        if (c.patientRead) {
            // As a refused delete leaves the record: the examination and its patient read for its box.
            u->shownAs = QStringLiteral("Laktattest vom 03.12.2026");
            u->setShownPatient(shownPatient(*pat));
        }
        TDBObject* f = kind.flagged(u.get());
        const QString table = befund ? f->asTabellenname : u->asTabellenname;
        const QString row = befund ? keyText(f->esPK.get()) : key;
        const QString statusBefore =
            one(QStringLiteral("select vcStatus_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key));

        std::unique_ptr<fb::Attachment> anderer = attachAs(name_, QStringLiteral("EKG"), kPassword);
        fb::Transaction haelt(anderer.get());
        ext->danach = [&] {
            haelt.start();
            fb::Statement st(
                haelt,
                QStringLiteral("select VCSURROGAT_ from %1 where VCSURROGAT_ = :SUR with lock").arg(table));
            st.param(QStringLiteral("SUR")).setString(row);
            st.execute();
            EXPECT_TRUE(st.next());
            st.close();
        };
        boxes_.clear();
        QString destKey;
        std::optional<DebugOutputCapture> debug;
        debug.emplace();
        EXPECT_NO_THROW(destKey = ext_->SpeichereDestUntersuchung(u.get(), pat.get(), 0));
        // The marking's own refusal is not shown, but its words stay in the debug output.
        EXPECT_TRUE(debug->texts().join(QLatin1Char('\n')).contains(QStringLiteral("Meldung nicht gezeigt")))
            << debug->texts().join(QLatin1Char('\n')).toStdString();
        debug.reset();
        ext->danach = {};
        ASSERT_TRUE(haelt.active());
        haelt.rollback();

        EXPECT_FALSE(destKey.isEmpty());
        ASSERT_EQ(boxes_.count(), 1);
        const QString text = boxes_.last().text;
        for (const QString& must :
             {QStringLiteral("wurde in die Ziel-Datenbank übertragen, konnte in der Datenbank aber nicht als "
                             "übertragen gekennzeichnet werden"),
              u->shownAs.isEmpty() ? QStringLiteral("Die Untersuchung von %1").arg(shownPatient(*pat))
                                   : QStringLiteral("Die Untersuchung \u201E%1\u201C von %2")
                                         .arg(u->shownAs, shownPatient(*pat)),
              QStringLiteral("nicht noch einmal")})
            EXPECT_TRUE(text.contains(must)) << must.toStdString() << "\n" << text.toStdString();
        // Each name in quotes of its own, never one inside another; the patient named once.
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("\u201E[^\u201C]*\u201E"))))
            << text.toStdString();
        EXPECT_EQ(text.count(shownPatient(*pat)), 1) << text.toStdString();
        for (const QString& mustNot : {QStringLiteral("nichts gespeichert"), QStringLiteral("speichern Sie"),
                                       QStringLiteral("erneut"), QStringLiteral("TB")})
            EXPECT_FALSE(text.contains(mustNot)) << mustNot.toStdString() << "\n" << text.toStdString();
        EXPECT_EQ(boxes_.last().caption, LoadStr(15101));

        unmarkedWithItsCopy(kind, *u, key, statusBefore, destKey);
    }
}

// The main database fails after the destination committed the copy: the host gets the copy's key and
// no exception, the user a box; the source stays unmarked, and the next transfer that looks for the copy
// (mode 2) finds it and asks before copying again.
TEST_F(Transfer, MainDatabaseGoneBeforeTheMarkingKeepsTheCopyRecognisable) {
    // The main database goes away right after the copy has read the examination back from it.
    NachDemZuruecklesen* ext = komponente<NachDemZuruecklesen>();
    ASSERT_TRUE(ext_->bAktiv);

    auto pat = patient();
    const Kind& kind = kindNamed("LaktatTest");
    QString key;
    std::unique_ptr<TUntersuchung> u = stored(kind, 63, &key);
    ASSERT_TRUE(u);
    const QString statusBefore =
        one(QStringLiteral("select vcStatus_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key));
    boxes_.clear();
    ext->danach = [ext] { ext->GetdmPat()->ibdbZelkova.disconnect(); };
    QString destKey;
    EXPECT_NO_THROW(destKey = ext_->SpeichereDestUntersuchung(u.get(), pat.get(), 0));
    ext->danach = {};
    EXPECT_FALSE(destKey.isEmpty());
    ASSERT_GE(boxes_.count(), 1);
    const QString text = boxes_.last().text;
    EXPECT_TRUE(
        text.contains(QStringLiteral("wurde in die Ziel-Datenbank übertragen, konnte in der Datenbank "
                                     "aber nicht als übertragen gekennzeichnet werden")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("nicht noch einmal"))) << text.toStdString();
    // Nothing asks to do it again: the copy is in the destination.
    for (const char* never : {"wiederholen", "erneut", "nicht gespeichert"})
        EXPECT_FALSE(text.contains(QString::fromUtf8(never))) << text.toStdString();
    EXPECT_EQ(boxes_.last().caption, LoadStr(15101));
    unmarkedWithItsCopy(kind, *u, key, statusBefore, destKey);

    // Back again: the copy is recognised by the duplicate check; declined, nothing is copied twice.
    ext_->SetbAktiv(false);
    ext_->SetbAktiv(true);
    ASSERT_TRUE(ext_->bAktiv);
    std::unique_ptr<TUntersuchung> again(kind.load(*ext_, key, nullptr));
    ASSERT_TRUE(again);
    warnung_ = {};
    EXPECT_TRUE(ext_->SpeichereDestUntersuchung(again.get(), pat.get(), 2).isEmpty());
    EXPECT_EQ(warnung_.shown, 1);
    EXPECT_EQ(destCount(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCEREIGNIS_ = 'ULAKTAT'")),
              1);
}

// The main database is gone when the transfer starts, either unreachable or lost under a component that
// still counts as connected: nothing is written into the destination, the host gets no exception, the
// user is told.
TEST_F(Transfer, MainDatabaseGoneWritesNothingAnywhere) {
    const Kind& kind = kindNamed("LaktatTest");
    const QString hauptDB = ext_->GetasDBFile();
    struct Fall {
        const char* was;
        std::function<void()> weg;
    } faelle[] = {
        {"unreachable",
         [&] {
             ext_->SetbAktiv(false);
             ext_->SetasDBFile(dir_.filePath(QStringLiteral("gone.cdb")));
         }},
        {"lost while connected", [&] { ext_->GetdmPat()->ibdbZelkova.disconnect(); }},
    };
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.was);
        auto pat = patient();
        QString key;
        std::unique_ptr<TUntersuchung> u = stored(kind, 61, &key);
        ASSERT_TRUE(u);
        ASSERT_TRUE(ext_->bDestAktiv || (ext_->SetbDestAktiv(true), ext_->bDestAktiv));
        const qint64 vorher = destExaminationRows();
        boxes_.clear();
        fall.weg();
        QString destKey = QStringLiteral("unset");
        EXPECT_NO_THROW(destKey = ext_->SpeichereDestUntersuchung(u.get(), pat.get(), 0));
        EXPECT_TRUE(destKey.isEmpty());
        EXPECT_EQ(destExaminationRows(), vorher);
        ASSERT_GE(boxes_.count(), 1);
        EXPECT_EQ(boxes_.last().text,
                  QStringLiteral("Die Verbindung zur Datenbank konnte nicht hergestellt werden!"));
        EXPECT_NE(
            one(QStringLiteral("select vcStatus_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
            QStringLiteral("A"));
        // Back again, the same transfer goes through.
        ext_->SetbAktiv(false);
        ext_->SetasDBFile(hauptDB);
        ext_->SetbAktiv(true);
        ASSERT_TRUE(ext_->bAktiv);
        EXPECT_FALSE(ext_->SpeichereDestUntersuchung(u.get(), pat.get(), 0).isEmpty());
        EXPECT_EQ(
            one(QStringLiteral("select vcStatus_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
            QStringLiteral("A"));
    }
}

// A destination whose connection was lost meanwhile is connected anew before anything is written.
TEST_F(Transfer, LostDestinationIsConnectedAgainFirst) {
    auto pat = patient();
    QString key;
    std::unique_ptr<TUntersuchung> u = stored(kindNamed("LaktatTest"), 62, &key);
    ext_->SetbDestAktiv(true);
    ASSERT_TRUE(ext_->bDestAktiv);
    ext_->GetdmPat()->ibdbDestZelkova.disconnect();
    boxes_.clear();
    const QString destKey = ext_->SpeichereDestUntersuchung(u.get(), pat.get(), 0);
    EXPECT_FALSE(destKey.isEmpty());
    EXPECT_EQ(
        destCount(
            QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(destKey)),
        1);
    EXPECT_EQ(one(QStringLiteral("select vcStatus_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
              QStringLiteral("A"));
    EXPECT_EQ(boxes_.count(), 0);
}

// A copy called on its own: a missing patient or a closed destination is reported and changes nothing.
TEST_F(Transfer, CopyArgumentChecks) {
    const Kind& kind = kindNamed("RuheEKG");
    QString key;
    std::unique_ptr<TUntersuchung> u = stored(kind, 31, &key);
    std::unique_ptr<TUntersuchung> before(kind.load(*ext_, key, nullptr));
    auto* r = static_cast<TRuheEKG*>(u.get());
    boxes_.clear();
    EXPECT_TRUE(ext_->SpeichereDestRuheEKG(r, nullptr).isEmpty());
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().text,
              QStringLiteral("SpeichereDestRuheEKG(): Parameter patAkt darf nicht NULL sein"));
    auto pat = patient();
    EXPECT_TRUE(ext_->SpeichereDestRuheEKG(r, pat.get()).isEmpty());
    ASSERT_EQ(boxes_.count(), 2);
    EXPECT_EQ(boxes_.last().text,
              QStringLiteral("Verbindung zur Datenbank konnte nicht hergestellt werden!"));
    EXPECT_TRUE(ext_->SpeichereDestRuheEKG(nullptr, pat.get()).isEmpty());
    EXPECT_EQ(boxes_.last().text,
              QStringLiteral("SpeichereDestRuheEKG(): Parameter rekgDaten darf nicht NULL sein"));
    expectSameExamination(before.get(), u.get());
}

// The export flag: written into the evaluation record of an ECG; an IPN test writes nothing; a default
// transaction active on entry is active again afterwards.
TEST_F(Transfer, ExportFlag) {
    QString key;
    std::unique_ptr<TUntersuchung> u = stored(kindNamed("RuheEKG"), 61, &key);
    auto* r = static_cast<TRuheEKG*>(u.get());
    fb::Transaction& tr = ext_->GetdmPat()->ibtaDefault;
    tr.startIfInactive();
    ext_->SetzeExportFlag(u.get(), true);
    EXPECT_TRUE(tr.active());
    EXPECT_EQ(one(QStringLiteral("select bXDTExp_ from TBUPARAUSW_ where VCSURROGAT_ = '%1'")
                      .arg(keyText(r->uparAusw->esPK.get()))),
              QStringLiteral("1"));
    ext_->SetzeExportFlag(u.get(), false);
    EXPECT_EQ(one(QStringLiteral("select bXDTExp_ from TBUPARAUSW_ where VCSURROGAT_ = '%1'")
                      .arg(keyText(r->uparAusw->esPK.get()))),
              QStringLiteral("0"));

    std::unique_ptr<TUntersuchung> ipn = stored(kindNamed("IPNTest"), 62);
    auto* i = static_cast<TIPNTest*>(ipn.get());
    tr.commit();
    ext_->SetzeExportFlag(ipn.get(), true);
    EXPECT_FALSE(tr.active());
    EXPECT_EQ(one(QStringLiteral("select bXDTExp_ from %1 where VCSURROGAT_ = '%2'")
                      .arg(i->ipnParAusw->asTabellenname, keyText(i->ipnParAusw->esPK.get()))),
              QStringLiteral("0"));
    EXPECT_EQ(boxes_.count(), 0);
}

} // namespace

} // namespace transfertest
