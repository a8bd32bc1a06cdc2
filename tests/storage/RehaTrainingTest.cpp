// Training sessions and evaluations through the complete component on fresh embedded databases: the
// session save with and without "as it is" (creators, edited copies, a refused creator write-back), the
// evaluation's save, load and update, the direct load under a rehabilitation host, and the creation of
// evaluations through stand-ins of the parameter dialog, the frame and the patient selection. Built with
// ORV_STORAGE_SERVER, the creation over a given period alone on the isolated server.
#include <gtest/gtest.h>

#include "db/edcBlobDaten.h"
#include "db/eddmPatient.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/DateTime.h"
#include "records/edcPatient.h"
#include "records/edcRuheEKG.h"
#include "tests/storage/StorageTestSupport.h"
#include "tests/training/FakeLastProfilWindows.h"
#include "training/edcRehaTraining.h"
#include "training/edcRTAuswBef.h"
#include "training/edcRTAuswertung.h"
#include "training/edcRTAuswPar.h"
#include "training/edcUTrEDat.h"
#include "training/edcUTrKDat.h"
#include "training/edcUTrTrDat.h"
#include "training/RTAInhalt.h"
#include "training/RTAuswWindows.h"

#include <QSet>

#include <cstring>
#include <stdexcept>

using namespace orv;
using namespace orv::test;

namespace rehatrainingtest {
namespace {

QVariant& value(TDBObject* r, const char* name) {
    return r->EsName(QLatin1String(name))->vWert;
}

QDateTime at(int d, int m, int y, int h = 0) {
    return wallClock(QDate(y, m, d), QTime(h, 0));
}

// A session of 1 March 2021 (or the day given): measured results and trends that differ from their
// edited copies, and an ECG.
std::unique_ptr<TRehaTraining> newSession(TdmPat* dm, int day = 1, const char* art = "TRBFKL") {
    auto s = std::make_unique<TRehaTraining>(QString(), dm);
    value(s->utrKDat, "Trainingsbeginn") = at(day, 3, 2021, 9);
    value(s->utrKDat, "Trainingsart") = QLatin1String(art);
    value(s->utrEDat, "RuhePuls") = 71;
    value(s->utrEdEDat, "RuhePuls") = 60;
    value(s->utrTrDat, "AnzahlPuls") = 5;
    setContent(s->utrTrDat->EsName(QStringLiteral("Pulskurve")), patternBytes(400, 3));
    value(s->utrEdTrDat, "AnzahlPuls") = 2;
    setContent(s->utrEdTrDat->EsName(QStringLiteral("Pulskurve")), patternBytes(100, 4));
    setContent(s->blobEKG->EsName(QStringLiteral("Inhalt")), patternBytes(64 * 1024, 5));
    return s;
}

[[maybe_unused]] void setCreators(TUntersuchung& u, const QString& user, const QDateTime& datum) {
    std::vector<TDBObject*> records{&u};
    for (TDBObject* t : u.Teile())
        records.push_back(t);
    for (TDBObject* r : records) {
        r->VFName(QStringLiteral("CreateUser"))->vWert = user;
        r->VFName(QStringLiteral("CreateDatum"))->vWert = datum;
    }
}

qint32 sessionsIn(TRTAuswertung& a) {
    const QByteArray bytes = content(a.RTADat->EsName(QStringLiteral("Inhalt"))).left(68);
    if (bytes.size() < 68)
        return -1;
    _TRTAKopf k;
    std::memcpy(&k, bytes.constData(), sizeof k);
    return k.nAnzahl;
}

// An evaluation whose content builder fails by raising.
class ThrowingAuswertung : public TRTAuswertung {
public:
    using TRTAuswertung::TRTAuswertung;
    bool DatenZusammenstellen(fb::Attachment*, fb::Transaction*) override {
        throw std::runtime_error("content builder failed");
    }
};

// The component with a stand-in patient selection and, when asked, evaluations that fail.
class Component : public TExtDBKomplett {
public:
    TPatient* PatientAuswaehlen() override {
        ++selections;
        return nullptr;
    }
    std::unique_ptr<TRTAuswertung> NeueRehaAuswertung(const QString& name, const QString& key) override {
        if (!throwing)
            return TExtDBKomplett::NeueRehaAuswertung(name, key);
        auto rta = std::make_unique<ThrowingAuswertung>(name, key, GetdmPat());
        rta->SetedbAkt(this);
        return rta;
    }
    int selections = 0;
    bool throwing = false;
};

const char* const kBoxes[] = {"cbxPSS",       "cbxPImpuls",    "cbxPRampenIntervall",
                              "cbxLKonstant", "cbxLImpuls",    "cbxLRampenIntervall",
                              "cbxFLP",       "cbxLBKonstant", "cbxLBPSS",
                              "cbxStairKG",   "cbxIDEA",       "cbxIDEB"};

// The parameter controls as named objects: the period 1 to 31 March 2021, the first kind ticked.
struct Controls {
    Controls() {
        for (const char* name : kBoxes)
            add(name, EditControlKind::CheckBox);
        add("lbPatName", EditControlKind::Label);
        add("dedBeginn", EditControlKind::Edit);
        add("dedEnde", EditControlKind::Edit);
    }
    QObject* find(const QString& name) { return root.findChild<QObject*>(name); }
    void choose() {
        find(QStringLiteral("dedBeginn"))->setProperty("text", QStringLiteral("01.03.2021"));
        find(QStringLiteral("dedEnde"))->setProperty("text", QStringLiteral("31.03.2021"));
        for (const char* name : kBoxes)
            find(QLatin1String(name))->setProperty("checked", false);
        find(QStringLiteral("cbxLKonstant"))->setProperty("checked", true); // TRBFKL
    }
    QObject root;

private:
    void add(const char* name, EditControlKind kind) {
        auto* c = new QObject(&root);
        c->setObjectName(QLatin1String(name));
        c->setProperty("kind", static_cast<int>(kind));
    }
};

class Dialog : public TfmRTAuswPar {
public:
    explicit Dialog(int answer) : answer_(answer) {}
    QObject* control(const QString& name) override { return controls.find(name); }
    void setRecord(TRTAuswPar*) override {}
    int ShowModal() override {
        controls.choose();
        return answer_;
    }
    Controls controls;

private:
    int answer_;
};

class Frame : public TfrRTAuswPar {
public:
    QObject* control(const QString& name) override { return controls.find(name); }
    void setRecord(TRTAuswPar*) override {}
    void setParent(QObject*) override {}
    void setPosition(int, int) override {}
    Controls controls;
};

template <class Base> class RehaStorageOn : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        if (this->HasFatalFailure() || this->IsSkipped())
            return;
        auto c = std::make_unique<Component>();
        component_ = c.get();
        this->ext_ = std::move(c);
        configureComponent(*this->ext_, this->name_, QStringLiteral("EKG"), this->password_);
        previousDialog_ = setTfmRTAuswParFactory([this] { return std::make_unique<Dialog>(dialogAnswer_); });
        previousFrame_ = setTfrRTAuswParFactory([this](TExtDB*, TRTAuswPar*) {
            frame_ = new Frame;
            return frame_;
        });
    }
    void TearDown() override {
        setTfmRTAuswParFactory(previousDialog_);
        setTfrRTAuswParFactory(previousFrame_);
        Base::TearDown();
    }

    // Creator and creation date of the session row and its six sub-records, as stored.
    QStringList creators(const QString& key) const {
        QStringList out;
        out << this->one(
            QStringLiteral("select vcCreateUser_ || '|' || cast(dtCreateDatum_ as varchar(30)) from "
                           "TBPATEREIGNIS_ where VCSURROGAT_ = '%1'")
                .arg(key));
        for (const char* table : {"TBUTRKDAT_", "TBUTREDAT_", "TBUTRTRDAT_", "TBBLOBS_"}) {
            auto db = this->attach();
            fb::Transaction tr(db.get());
            fb::Statement st(tr, QStringLiteral("select vcCreateUser_ || '|' || cast(dtCreateDatum_ as "
                                                "varchar(30)) from %1 where VCPATEREIGNISSUR_ = '%2'")
                                     .arg(QLatin1String(table), key));
            st.execute();
            while (st.next())
                out << st.field(0).asString();
        }
        return out;
    }
    // Evaluations of the patient (the tests that run on the server too use a patient of their own).
    qint64 evaluations(const QString& patient = QStringLiteral("PAT1")) const {
        return this->count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCEREIGNIS_ = "
                                          "'URTRAINAUSW' and VCPATSUR_ = '%1'")
                               .arg(patient));
    }
    QString storeSession(int day, const QString& patient = QStringLiteral("PAT1")) {
        auto pat = this->patient(patient);
        auto s = newSession(this->ext_->GetdmPat(), day);
        return this->ext_->SpeichereUntersuchung(s.get(), pat.get(), nullptr);
    }

    Component* component_ = nullptr;
    int dialogAnswer_ = 1;
    Frame* frame_ = nullptr;
    InstalledControls controls_;
    TfmRTAuswParFactory previousDialog_;
    TfrRTAuswParFactory previousFrame_;
};

using RehaStorage = RehaStorageOn<StorageTest>;
// The creation of evaluations over a given period, on the embedded database here and on the isolated
// server in the server build, for the patient RTA1 (the server database is one for the whole program).
class RehaStorageDb : public RehaStorageOn<StorageBackendTest> {
protected:
    void SetUp() override {
        RehaStorageOn<StorageBackendTest>::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        exec(
            {QStringLiteral("update or insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_, "
                            "VCGESCHLECHT_) values ('RTA1', 'Muster', 'Rita', 'W') matching (VCSURROGAT_)")});
    }
    const QString kPatient = QStringLiteral("RTA1");
};

#ifndef ORV_STORAGE_SERVER

// ---------------------------------------------------------------------------------------------------
// Saves, loads, updates

// Without "as it is": the rows get the database's creators and creation dates, the edited copies the
// measured values; the save ends its store transaction and the component is disconnected again.
TEST_F(RehaStorage, SessionSaveTakesTheDatabasesCreatorsAndResetsTheEditedCopies) {
    auto pat = patient();
    auto s = newSession(ext_->GetdmPat());
    setCreators(*s, QStringLiteral("ALTUSER"), at(6, 5, 2019, 7));
    const QString key = ext_->SpeichereUntersuchung(s.get(), pat.get(), nullptr);
    ASSERT_FALSE(key.isEmpty()) << boxes_.last().text.toStdString();
    EXPECT_EQ(boxes_.count(), 0);
    EXPECT_EQ(rowsOfExamination(key), 1 + 6 + 6);
    const QStringList stored = creators(key);
    ASSERT_EQ(stored.size(), 7);
    for (const QString& c : stored) {
        EXPECT_TRUE(c.startsWith(QStringLiteral("EKG|"))) << c.toStdString();
        EXPECT_FALSE(c.contains(QStringLiteral("2019"))) << c.toStdString();
    }
    EXPECT_FALSE(ext_->GetbAktiv());

    ext_->SetbAktiv(true);
    std::unique_ptr<TRehaTraining> back(ext_->LadeRehaTraining(key, nullptr));
    ASSERT_TRUE(back);
    EXPECT_EQ(value(back->utrEdEDat, "RuhePuls").toInt(), 71);
    EXPECT_EQ(value(back->utrEdEDat, "Ereignis").toString(), QStringLiteral("URTRAINEDEDAT"));
    EXPECT_EQ(value(back->utrEdTrDat, "AnzahlPuls").toInt(), 5);
    EXPECT_TRUE(content(back->utrEdTrDat->EsName(QStringLiteral("Pulskurve"))) == patternBytes(400, 3));
    EXPECT_TRUE(content(back->blobEKG->EsName(QStringLiteral("Inhalt"))) == patternBytes(64 * 1024, 5));
    EXPECT_EQ(value(back->blobEKG, "SWVersion").toString(), QStringLiteral("4.00.019"));
    EXPECT_FALSE(ext_->GetdmPat()->ibtaStore.active());
}

// "As it is": the session row and its six sub-records keep the creators and creation dates they came
// with, and the edited copies their own values. A refused creator write-back stores nothing at all.
TEST_F(RehaStorage, SessionGivenAsItIsKeepsCreatorsOrIsNotStored) {
    auto pat = patient();
    auto s = newSession(ext_->GetdmPat());
    setCreators(*s, QStringLiteral("ALTUSER"), at(6, 5, 2019, 7));
    s->SetbSaveAsItIs(true);
    const QString key = ext_->SpeichereUntersuchung(s.get(), pat.get(), nullptr);
    ASSERT_FALSE(key.isEmpty()) << boxes_.last().text.toStdString();
    EXPECT_EQ(creators(key), QStringList(7, QStringLiteral("ALTUSER|2019-05-06 07:00:00.0000")));
    EXPECT_EQ(one(QStringLiteral("select nRuhePuls_ from TBUTREDAT_ where VCPATEREIGNISSUR_ = '%1' and "
                                 "VCEREIGNIS_ = 'URTRAINEDEDAT'")
                      .arg(key)),
              QStringLiteral("60"));

    exec({QStringLiteral("create exception E_TESTFEHLER 'Testfehler'"),
          QStringLiteral("create trigger T_TESTFEHLER for TBUTRTRDAT_ before update position 99 as begin "
                         "exception E_TESTFEHLER; end")});
    const qint64 before = allExaminationRows();
    auto refused = newSession(ext_->GetdmPat());
    setCreators(*refused, QStringLiteral("ALTUSER"), at(6, 5, 2019, 7));
    refused->SetbSaveAsItIs(true);
    boxes_.clear();
    EXPECT_TRUE(ext_->SpeichereUntersuchung(refused.get(), pat.get(), nullptr).isEmpty());
    EXPECT_EQ(boxes_.count(), 1);
    EXPECT_EQ(allExaminationRows(), before);
    EXPECT_FALSE(ext_->GetdmPat()->ibtaStore.active());

    // Guard styles: the session reports a missing patient, the evaluation returns quietly.
    boxes_.clear();
    EXPECT_TRUE(ext_->SpeichereRehaTraining(refused.get(), nullptr).isEmpty());
    EXPECT_EQ(boxes_.last().text,
              QStringLiteral("SpeichereRehaTraining(): Parameter patAkt darf nicht NULL sein"));
    TRTAuswertung rta(QString(), QStringLiteral("PAT1"), ext_->GetdmPat());
    EXPECT_TRUE(ext_->SpeichereRehaTrainingsAuswertung(&rta, nullptr).isEmpty());
    EXPECT_EQ(boxes_.count(), 1);
    EXPECT_FALSE(ext_->GetbAktiv());
}

// The evaluation: its three sub-records with keys of their own; loaded back whole; the update stamps
// and writes parameters and content, the findings keep the stamp they were saved with. The session's
// update writes its edited copies, never the measured records.
TEST_F(RehaStorage, EvaluationAndSessionSaveLoadAndUpdate) {
    auto pat = patient();
    TRTAuswertung rta(QStringLiteral("Muster, Erika"), QStringLiteral("PAT1"), ext_->GetdmPat());
    value(rta.RTAPar, "RTArten") = QStringLiteral("'TRBFKL'");
    setContent(rta.RTADat->EsName(QStringLiteral("Inhalt")), patternBytes(3000, 9));
    const QString key = ext_->SpeichereUntersuchung(&rta, pat.get(), nullptr);
    ASSERT_FALSE(key.isEmpty()) << boxes_.last().text.toStdString();
    QStringList keys{key};
    for (TDBObject* t : {static_cast<TDBObject*>(rta.RTAPar), static_cast<TDBObject*>(rta.RTADat),
                         static_cast<TDBObject*>(rta.RTABef)}) {
        keys << keyText(t->esPK.get()) << t->FKName(QStringLiteral("FKUEreignis"))->vWert.toString();
        EXPECT_EQ(
            one(QStringLiteral("select count(*) from %1 where VCSURROGAT_ = '%2' and VCPATEREIGNISSUR_ = "
                               "'%3'")
                    .arg(t->asTabellenname, keyText(t->esPK.get()), key)),
            QStringLiteral("1"));
    }
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), 7);
    EXPECT_FALSE(keys.contains(QStringLiteral("NEWSUR")));

    ext_->SetbAktiv(true);
    std::unique_ptr<TRTAuswertung> back(ext_->LadeRehaTrainingsAuswertung(key, nullptr));
    ASSERT_TRUE(back);
    EXPECT_EQ(value(back->RTAPar, "RTArten").toString(), QStringLiteral("'TRBFKL'"));
    EXPECT_TRUE(content(back->RTADat->EsName(QStringLiteral("Inhalt"))) == patternBytes(3000, 9));
    EXPECT_EQ(keyText(back->RTABef->esPK.get()), keyText(rta.RTABef->esPK.get()));

    ext_->asSoftwareName = QStringLiteral("Zelkova Neu");
    value(back->RTAPar, "RTArten") = QStringLiteral("'TRBFRE2'");
    setContent(back->RTADat->EsName(QStringLiteral("Inhalt")), patternBytes(5000, 10));
    ASSERT_TRUE(ext_->UpdateUntersuchung(back.get()));
    auto swName = [this, &key](const char* table) {
        return one(QStringLiteral("select vcSoftwareName_ from %1 where VCPATEREIGNISSUR_ = '%2'")
                       .arg(QLatin1String(table), key));
    };
    EXPECT_EQ(swName("TBURTAPAR_"), QStringLiteral("Zelkova Neu"));
    EXPECT_EQ(swName("TBBLOBS_"), QStringLiteral("Zelkova Neu"));
    EXPECT_EQ(swName("TBURTABEF_"), QStringLiteral("Zelkova Test"));
    std::unique_ptr<TRTAuswertung> again(ext_->LadeRehaTrainingsAuswertung(key, nullptr));
    ASSERT_TRUE(again);
    EXPECT_EQ(value(again->RTAPar, "RTArten").toString(), QStringLiteral("'TRBFRE2'"));
    EXPECT_TRUE(content(again->RTADat->EsName(QStringLiteral("Inhalt"))) == patternBytes(5000, 10));

    const QString sessionKey = storeSession(1);
    ASSERT_FALSE(sessionKey.isEmpty());
    std::unique_ptr<TRehaTraining> s(ext_->LadeRehaTraining(sessionKey, nullptr));
    ASSERT_TRUE(s);
    ext_->asSoftwareName = QStringLiteral("Zelkova Drei");
    value(s->utrEDat, "RuhePuls") = 55;
    value(s->utrEdEDat, "RuhePuls") = 99;
    ASSERT_TRUE(ext_->UpdateRehaTraining(s.get()));
    auto puls = [this, &sessionKey](const char* code) {
        return one(QStringLiteral("select nRuhePuls_ || '|' || vcSoftwareName_ from TBUTREDAT_ where "
                                  "VCPATEREIGNISSUR_ = '%1' and VCEREIGNIS_ = '%2'")
                       .arg(sessionKey, QLatin1String(code)));
    };
    EXPECT_EQ(puls("URTRAINEDEDAT"), QStringLiteral("99|Zelkova Drei"));
    EXPECT_EQ(puls("URTRAINEDAT"), QStringLiteral("71|Zelkova Neu"));
    EXPECT_FALSE(ext_->GetdmPat()->ibtaDefault.active());
}

// The direct load: a rehabilitation host opens the two training kinds only; the examination hosts open
// them as well.
TEST_F(RehaStorage, DirectLoadOfTheTrainingKinds) {
    auto pat = patient();
    const QString session = storeSession(2);
    TRTAuswertung rta(QString(), QStringLiteral("PAT1"), ext_->GetdmPat());
    const QString evaluation = ext_->SpeichereUntersuchung(&rta, pat.get(), nullptr);
    TRuheEKG ekg(QString(), ext_->GetdmPat());
    const QString resting = ext_->SpeichereUntersuchung(&ekg, pat.get(), nullptr);
    ASSERT_FALSE(session.isEmpty() || evaluation.isEmpty() || resting.isEmpty());
    ext_->SetbAktiv(true);
    for (TAnwendung aw : {awReha, awEKG}) {
        SCOPED_TRACE(int(aw));
        ext_->awTyp = aw;
        std::unique_ptr<TUntersuchung> s(
            ext_->UntersuchungDirektLaden(session, QStringLiteral("URTRAIN"), false));
        auto* t = dynamic_cast<TRehaTraining*>(s.get());
        ASSERT_TRUE(t);
        EXPECT_EQ(value(t->utrEDat, "RuhePuls").toInt(), 71);
        std::unique_ptr<TUntersuchung> e(
            ext_->UntersuchungDirektLaden(evaluation, QStringLiteral("URTRAINAUSW"), true));
        ASSERT_TRUE(dynamic_cast<TRTAuswertung*>(e.get()));
        EXPECT_EQ(keyText(e->esPK.get()), evaluation);
        std::unique_ptr<TUntersuchung> r(
            ext_->UntersuchungDirektLaden(resting, QStringLiteral("UREKG"), false));
        EXPECT_EQ(r == nullptr, aw == awReha);
    }
}

// ---------------------------------------------------------------------------------------------------
// Creating evaluations

// Nothing to create for: a cancelled patient selection touches no database, an empty key gives null
// (false for the frame) before anything is made.
TEST_F(RehaStorage, CreationWithoutPatientTouchesNothing) {
    const qint64 rows = allExaminationRows();
    EXPECT_EQ(ext_->ErzeugeRehaAuswertung(static_cast<TPatient*>(nullptr)), nullptr);
    EXPECT_EQ(ext_->ErzeugeRehaAuswertung(nullptr, toTDateTime(at(1, 3, 2021)), toTDateTime(at(31, 3, 2021)),
                                          QStringLiteral("'TRBFKL'"), false),
              nullptr);
    EXPECT_EQ(component_->selections, 2);
    EXPECT_FALSE(ext_->GetbAktiv());
    EXPECT_EQ(ext_->ErzeugeRehaAuswertung(QStringLiteral("Muster"), QString()), nullptr);
    EXPECT_EQ(ext_->ErzeugeRehaAuswertung(QStringLiteral("Muster"), QString(), 0, 0, QString(), false, false),
              nullptr);
    TfrRTAuswPar* frame = nullptr;
    EXPECT_FALSE(ext_->ErzeugeRehaAuswertungFrame(QStringLiteral("Muster"), QString(), frame, nullptr, 0, 0,
                                                  {}, false));
    EXPECT_FALSE(ext_->GetbAktiv());
    EXPECT_EQ(frame_, nullptr);
    EXPECT_EQ(allExaminationRows(), rows);
    EXPECT_EQ(boxes_.count(), 0);
}

// Interactive: a cancelled dialog leaves no row and null; OK stores the evaluation with its content.
// The default transaction is active afterwards either way.
TEST_F(RehaStorage, InteractiveCreation) {
    ASSERT_FALSE(storeSession(2).isEmpty());
    ASSERT_FALSE(storeSession(3).isEmpty());
    ext_->SetbAktiv(true);
    auto pat = patient();
    dialogAnswer_ = 2;
    EXPECT_EQ(ext_->ErzeugeRehaAuswertung(pat.get()), nullptr);
    EXPECT_EQ(evaluations(), 0);
    EXPECT_TRUE(ext_->GetdmPat()->ibtaDefault.active());

    dialogAnswer_ = 1;
    std::unique_ptr<TRTAuswertung> rta(ext_->ErzeugeRehaAuswertung(pat.get()));
    ASSERT_TRUE(rta) << boxes_.last().text.toStdString();
    EXPECT_TRUE(ext_->GetdmPat()->ibtaDefault.active());
    EXPECT_EQ(sessionsIn(*rta), 2);
    EXPECT_EQ(value(rta->RTAPar, "RTArten").toString(), QStringLiteral("'TRBFKL'"));
    EXPECT_EQ(value(rta->RTABef, "SWName").toString(), QStringLiteral("Zelkova Test"));
    EXPECT_EQ(component_->selections, 0);
    ext_->GetdmPat()->ibtaDefault.commit();
    EXPECT_EQ(evaluations(), 1);
    EXPECT_EQ(one(QStringLiteral("select VCSOFTWAREVERSION_ from TBURTAPAR_ where VCPATEREIGNISSUR_ = '%1'")
                      .arg(keyText(rta->esPK.get()))),
              QStringLiteral("4.00.019"));
}

// The frame: shown at once with the evaluation stored; its OK builds the content and hands the
// evaluation to the callback (a temporary one deleted again); its Cancel deletes it.
TEST_F(RehaStorage, FrameCreationEndsInTheCallback) {
    ASSERT_FALSE(storeSession(5).isEmpty());
    struct Received {
        TRTAuswertung* rta = nullptr;
        bool erzeugt = false;
        int calls = 0;
    } received;
    auto callback = [&received](QObject*, TRTAuswertung* rta, bool erzeugt) {
        ++received.calls;
        received.rta = rta;
        received.erzeugt = erzeugt;
    };
    QObject parent;
    for (bool temporaer : {false, true}) {
        SCOPED_TRACE(temporaer);
        received = {};
        TfrRTAuswPar* frame = nullptr;
        ASSERT_TRUE(ext_->ErzeugeRehaAuswertungFrame(QStringLiteral("Muster"), QStringLiteral("PAT1"), frame,
                                                     &parent, 10, 20, callback, temporaer));
        ASSERT_TRUE(frame);
        EXPECT_TRUE(ext_->GetbAktiv());
        const qint64 stored = evaluations();
        frame_->controls.choose();
        frame_->OnOKClick(nullptr);
        ASSERT_EQ(received.calls, 1);
        std::unique_ptr<TRTAuswertung> owned(received.rta);
        EXPECT_TRUE(received.erzeugt);
        EXPECT_EQ(sessionsIn(*owned), 1);
        EXPECT_EQ(evaluations(), temporaer ? stored - 1 : stored);
        owned->RTAPar->EditFrameLoeschen(frame);
    }
    received = {};
    TfrRTAuswPar* frame = nullptr;
    const qint64 before = evaluations();
    ASSERT_TRUE(ext_->ErzeugeRehaAuswertungFrame(QStringLiteral("Muster"), QStringLiteral("PAT1"), frame,
                                                 &parent, 0, 0, callback, false));
    EXPECT_EQ(evaluations(), before + 1);
    frame_->OnCancelClick(nullptr);
    ASSERT_EQ(received.calls, 1);
    EXPECT_FALSE(received.erzeugt);
    std::unique_ptr<TRTAuswertung> owned(received.rta);
    owned->RTAPar->EditFrameLoeschen(frame);
    EXPECT_EQ(evaluations(), before);

    // No place to show the frame: nothing is left stored.
    TfrRTAuswPar* none = nullptr;
    EXPECT_FALSE(ext_->ErzeugeRehaAuswertungFrame(QStringLiteral("Muster"), QStringLiteral("PAT1"), none,
                                                  nullptr, 0, 0, callback, false));
    EXPECT_EQ(evaluations(), before);
    EXPECT_EQ(received.calls, 1);
}

INSTANTIATE_TEST_SUITE_P(On, RehaStorageDb, ::testing::Values(Backend::Embedded), backendName);

#else

INSTANTIATE_TEST_SUITE_P(On, RehaStorageDb, ::testing::Values(Backend::Server), backendName);

#endif // ORV_STORAGE_SERVER

// Given period: the memory-only flag hands out a filled evaluation and leaves no row; the store
// transaction is inactive afterwards; only the key form sets the automatic mark.
TEST_P(RehaStorageDb, PeriodCreation) {
    ASSERT_FALSE(storeSession(2, kPatient).isEmpty());
    ASSERT_FALSE(storeSession(20, kPatient).isEmpty());
    ext_->SetbAktiv(true);
    const TDateTime von = toTDateTime(at(1, 3, 2021));
    const TDateTime bis = toTDateTime(at(31, 3, 2021));
    auto pat = patient(kPatient);
    const qint64 before = evaluations(kPatient);

    std::unique_ptr<TRTAuswertung> memory(
        ext_->ErzeugeRehaAuswertung(pat.get(), von, bis, QStringLiteral("'TRBFKL'"), true));
    ASSERT_TRUE(memory) << boxes_.last().text.toStdString();
    EXPECT_EQ(sessionsIn(*memory), 2);
    EXPECT_EQ(evaluations(kPatient), before);
    EXPECT_FALSE(ext_->GetdmPat()->ibtaStore.active());

    std::unique_ptr<TRTAuswertung> viaPatient(
        ext_->ErzeugeRehaAuswertung(pat.get(), von, bis, QStringLiteral("'TRBFKL'"), false));
    ASSERT_TRUE(viaPatient);
    std::unique_ptr<TRTAuswertung> automatic(ext_->ErzeugeRehaAuswertung(
        QStringLiteral("Muster"), kPatient, von, bis, QStringLiteral("'TRBFKL'"), false, true));
    ASSERT_TRUE(automatic);
    EXPECT_EQ(evaluations(kPatient), before + 2);
    auto archiv = [this](TRTAuswertung& a) {
        return one(
            QStringLiteral("select coalesce(VCARCHIV_, '') from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'")
                .arg(keyText(a.esPK.get())));
    };
    EXPECT_EQ(archiv(*viaPatient), QString());
    EXPECT_EQ(archiv(*automatic), QStringLiteral("<Modus>AUTO</Modus>"));
    EXPECT_FALSE(ext_->GetdmPat()->ibtaStore.active());
    EXPECT_EQ(boxes_.count(), 0);
}

// A content builder that raises: both forms give null and leave no evaluation row behind.
TEST_P(RehaStorageDb, FailingContentLeavesNoRow) {
    ext_->SetbAktiv(true);
    component_->throwing = true;
    auto pat = patient(kPatient);
    const qint64 before = evaluations(kPatient);
    const qint64 rows = GetParam() == Backend::Embedded ? allExaminationRows() : 0;
    EXPECT_EQ(ext_->ErzeugeRehaAuswertung(pat.get(), toTDateTime(at(1, 3, 2021)),
                                          toTDateTime(at(31, 3, 2021)), QStringLiteral("'TRBFKL'"), false),
              nullptr);
    EXPECT_FALSE(ext_->GetdmPat()->ibtaStore.active());
    EXPECT_EQ(ext_->ErzeugeRehaAuswertung(pat.get()), nullptr);
    EXPECT_TRUE(ext_->GetdmPat()->ibtaDefault.active());
    ext_->GetdmPat()->ibtaDefault.commit();
    EXPECT_EQ(evaluations(kPatient), before);
    // The server database holds other cases' rows: its count is of the patient's.
    if (GetParam() == Backend::Embedded) {
        EXPECT_EQ(allExaminationRows(), rows);
    }
}

} // namespace

} // namespace rehatrainingtest
