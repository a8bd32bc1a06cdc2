// Creating a training evaluation: the period form (dates, the automatic mark, failures reported), the
// parameter dialog and the embedded frame through stand-ins made of named objects, the kind boxes ticked
// by whole codes, and a creation killed at any step.
#include "db/edcBlobDaten.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/DateTime.h"
#include "tests/db/SchemaTestSupport.h"
#include "tests/records/ExamTestSupport.h"
#include "tests/training/FakeLastProfilWindows.h"
#include "training/edcRehaTraining.h"
#include "training/edcRTAuswBef.h"
#include "training/edcRTAuswertung.h"
#include "training/edcRTAuswPar.h"
#include "training/edcUTrKDat.h"
#include "training/RTAInhalt.h"
#include "training/RTAuswWindows.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <cstring>
#include <unistd.h>

namespace orv::test::rtauswertungerzeugentest {
namespace {

const char* const kBoxes[] = {"cbxPSS",       "cbxPImpuls",    "cbxPRampenIntervall",
                              "cbxLKonstant", "cbxLImpuls",    "cbxLRampenIntervall",
                              "cbxFLP",       "cbxLBKonstant", "cbxLBPSS",
                              "cbxStairKG",   "cbxIDEA",       "cbxIDEB"};

QVariant& value(TDBObject& r, const char* name) {
    return r.EsName(QLatin1String(name))->vWert;
}

QDateTime at(int d, int m, int y, int h = 0, int min = 0, int s = 0) {
    return wallClock(QDate(y, m, d), QTime(h, min, s));
}

// The controls of the dialog and the frame as named objects under one root.
class FakeControls {
public:
    FakeControls() {
        for (const char* name : kBoxes)
            add(name, EditControlKind::CheckBox);
        add("lbPatName", EditControlKind::Label);
        add("dedBeginn", EditControlKind::Edit);
        add("dedEnde", EditControlKind::Edit);
    }
    QObject* find(const QString& name) { return root.findChild<QObject*>(name); }
    void tick(std::initializer_list<const char*> boxes) {
        for (const char* name : kBoxes)
            find(QLatin1String(name))->setProperty("checked", false);
        for (const char* name : boxes)
            find(QLatin1String(name))->setProperty("checked", true);
    }
    QStringList ticked() {
        QStringList result;
        for (const char* name : kBoxes)
            if (find(QLatin1String(name))->property("checked").toBool())
                result << QLatin1String(name);
        return result;
    }
    void dates(const char* beginn, const char* ende) {
        find(QStringLiteral("dedBeginn"))->setProperty("text", QLatin1String(beginn));
        find(QStringLiteral("dedEnde"))->setProperty("text", QLatin1String(ende));
    }
    QString text(const char* name) { return find(QLatin1String(name))->property("text").toString(); }
    QObject root;

private:
    void add(const char* name, EditControlKind kind) {
        auto* c = new QObject(&root);
        c->setObjectName(QLatin1String(name));
        c->setProperty("kind", static_cast<int>(kind));
    }
};

// The dialog: each showing runs the next scripted step on the controls and returns its result.
class FakeDialog : public TfmRTAuswPar {
public:
    explicit FakeDialog(std::vector<std::function<int(FakeControls&)>>* steps) : steps_(steps) {}
    QObject* control(const QString& name) override { return controls.find(name); }
    void setRecord(TRTAuswPar* r) override { record = r; }
    int ShowModal() override {
        ++shown;
        if (steps_->empty())
            return 2;
        auto step = steps_->front();
        steps_->erase(steps_->begin());
        return step(controls);
    }
    FakeControls controls;
    TRTAuswPar* record = nullptr;
    int shown = 0;

private:
    std::vector<std::function<int(FakeControls&)>>* steps_;
};

class FakeFrame : public TfrRTAuswPar {
public:
    explicit FakeFrame(int* alive) : alive_(alive) { ++*alive_; }
    ~FakeFrame() override { --*alive_; }
    QObject* control(const QString& name) override { return controls.find(name); }
    void setRecord(TRTAuswPar* r) override { record = r; }
    void setParent(QObject* p) override { parent = p; }
    void setPosition(int l, int t) override {
        left = l;
        top = t;
    }
    void ok() {
        if (OnOKClick)
            OnOKClick(nullptr);
    }
    void cancel() {
        if (OnCancelClick)
            OnCancelClick(nullptr);
    }
    FakeControls controls;
    TRTAuswPar* record = nullptr;
    QObject* parent = nullptr;
    int left = 0, top = 0;

private:
    int* alive_;
};

class RTAuswertungErzeugenDb : public ExamDatabaseTest {
protected:
    void SetUp() override {
        ExamDatabaseTest::SetUp();
        previousDialog_ = setTfmRTAuswParFactory([this] { return std::make_unique<FakeDialog>(&steps_); });
        previousFrame_ = setTfrRTAuswParFactory([this](TExtDB*, TRTAuswPar*) {
            auto* f = new FakeFrame(&framesAlive_);
            lastFrame_ = f;
            return f;
        });
    }
    void TearDown() override {
        setTfmRTAuswParFactory(previousDialog_);
        setTfrRTAuswParFactory(previousFrame_);
        ExamDatabaseTest::TearDown();
    }

    void storeSession(const QDateTime& beginn, const char* art) {
        TRehaTraining t(QStringLiteral("PAT1"), dm_.get());
        t.edbUntersuchung = &progress_;
        for (TDBObject* teil : t.Teile()) {
            value(*teil, "SWName") = QStringLiteral("Moltra");
            value(*teil, "SWVersion") = QStringLiteral("5.1.2");
        }
        value(*t.utrKDat, "Ergometertyp") = QStringLiteral("Ergo");
        value(*t.utrKDat, "Trainingsbeginn") = beginn;
        value(*t.utrKDat, "Trainingsart") = QLatin1String(art);
        ASSERT_FALSE(t.InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr).isEmpty());
    }

    // A new evaluation, stamped and inserted as the database component does before creating it.
    std::unique_ptr<TRTAuswertung> inserted() {
        auto a = std::make_unique<TRTAuswertung>(QStringLiteral("Muster, Erika"), QStringLiteral("PAT1"),
                                                 dm_.get());
        a->edbUntersuchung = &progress_;
        for (TDBObject* t : a->Teile()) {
            value(*t, "SWName") = QStringLiteral("Moltra");
            value(*t, "SWVersion") = QStringLiteral("5.1.2");
        }
        EXPECT_TRUE(a->SaveToDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
        return a;
    }

    // The stored evaluation read back; null when its row is gone.
    std::unique_ptr<TRTAuswertung> stored(const QString& key) {
        if (count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)) ==
            0)
            return nullptr;
        auto a = std::make_unique<TRTAuswertung>(QString(), QString(), dm_.get());
        a->esPK->vWert = key;
        EXPECT_TRUE(a->ReadFromDB(db_.get(), nullptr));
        return a;
    }

    static qint32 sessionsIn(TRTAuswertung& a) {
        TEigenschaft* e = a.RTADat->EsName(QStringLiteral("Inhalt"));
        e->stAkt->seek(0);
        const QByteArray bytes = e->stAkt->read(68);
        e->stAkt->seek(0);
        if (bytes.size() < 68)
            return -1;
        _TRTAKopf k;
        std::memcpy(&k, bytes.constData(), sizeof k);
        return k.nAnzahl;
    }

    InstalledControls controls_;
    std::vector<std::function<int(FakeControls&)>> steps_;
    TfmRTAuswParFactory previousDialog_;
    TfrRTAuswParFactory previousFrame_;
    int framesAlive_ = 0;
    FakeFrame* lastFrame_ = nullptr;
};

// The period runs from midnight of the first day to 23:59:59 of the last whatever the times given; the
// content counts the sessions and is stored with the evaluation.
TEST_F(RTAuswertungErzeugenDb, PeriodFormStoresPeriodAndContent) {
    storeSession(at(1, 3, 2021, 8), "TRBFKL");
    storeSession(at(12, 3, 2021, 23, 59, 59), "TRBFRE2");
    storeSession(at(13, 3, 2021, 0, 0, 1), "TRBFKL");
    auto a = inserted();
    const QString key = a->esPK->vWert.toString();
    ASSERT_TRUE(a->ErzeugeAuswertung(db_.get(), nullptr, at(1, 3, 2021, 10, 30), at(12, 3, 2021, 14, 0),
                                     QStringLiteral("TRBFKL,TRBFRE2"), false));
    EXPECT_EQ(boxes_.count(), 0);
    auto back = stored(key);
    ASSERT_TRUE(back);
    EXPECT_EQ(value(*back->RTAPar, "ABeginn").toDateTime(), at(1, 3, 2021));
    EXPECT_EQ(value(*back->RTAPar, "AEnde").toDateTime(), at(12, 3, 2021, 23, 59, 59));
    EXPECT_EQ(value(*back->RTAPar, "RTArten").toString(), QStringLiteral("TRBFKL,TRBFRE2"));
    EXPECT_EQ(sessionsIn(*back), 2);
    EXPECT_EQ(
        one(QStringLiteral("select coalesce(VCARCHIV_, '') from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'")
                .arg(key)),
        QString());
}

// Each automatic creation appends the mark, written by its own bound statement (a quote in the archive
// text is kept).
TEST_F(RTAuswertungErzeugenDb, AutomaticMarkIsAppendedEachTime) {
    auto a = inserted();
    const QString key = a->esPK->vWert.toString();
    a->VFName(QStringLiteral("Archiv"))->vWert = QStringLiteral("O'Neill");
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(a->ErzeugeAuswertung(db_.get(), nullptr, at(1, 3, 2021), at(2, 3, 2021),
                                         QStringLiteral("'TRBFKL'"), true));
    EXPECT_EQ(one(QStringLiteral("select VCARCHIV_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
              QStringLiteral("O'Neill<Modus>AUTO</Modus><Modus>AUTO</Modus>"));
}

// A content or an update that failed is no success: the host then deletes the evaluation.
TEST_F(RTAuswertungErzeugenDb, FailedUpdateIsReportedAsFailure) {
    auto a = inserted();
    value(*a->RTABef, "SWName") = QString(60, QLatin1Char('x')); // the column holds 50
    EXPECT_FALSE(a->ErzeugeAuswertung(db_.get(), nullptr, at(1, 3, 2021), at(2, 3, 2021),
                                      QStringLiteral("'TRBFKL'"), false));
    EXPECT_GE(boxes_.count(), 1);
    EXPECT_FALSE(a->ErzeugeAuswertung(nullptr, nullptr, at(1, 3, 2021), at(2, 3, 2021),
                                      QStringLiteral("'TRBFKL'"), false));
}

// The dialog: the boxes show the stored kinds by whole codes; OK without a kind gives the hint and the
// dialog again; the chosen kinds become the quoted list, the end day ends at 23:59:59.
TEST_F(RTAuswertungErzeugenDb, DialogFormReadsKindsAndDates) {
    storeSession(at(2, 3, 2021, 9), "TRBFKL");
    storeSession(at(3, 3, 2021, 9), "TRBFRE");
    auto a = inserted();
    const QString key = a->esPK->vWert.toString();
    value(*a->RTAPar, "RTArten") = QStringLiteral("'TRBFRE2', 'TRBFDR2'");
    value(*a->RTAPar, "ABeginn") = at(1, 3, 2021);
    QStringList shownTicked;
    QString shownName, shownBeginn;
    steps_.push_back([&](FakeControls& c) {
        shownTicked = c.ticked();
        shownName = c.text("lbPatName");
        shownBeginn = c.text("dedBeginn");
        c.tick({});
        c.dates("01.03.2021", "31.12.2021");
        return 1;
    });
    steps_.push_back([](FakeControls& c) {
        c.tick({"cbxLKonstant", "cbxLImpuls"});
        return 1;
    });
    ASSERT_TRUE(a->ErzeugeAuswertung(db_.get(), nullptr)) << boxes_.last().text.toStdString();
    EXPECT_EQ(shownTicked,
              (QStringList{QStringLiteral("cbxLImpuls"), QStringLiteral("cbxLRampenIntervall")}));
    EXPECT_EQ(shownName, QStringLiteral("Muster, Erika"));
    EXPECT_EQ(shownBeginn, QStringLiteral("01.03.2021"));
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().text, QStringLiteral("Sie müssen mindestens eine Trainingsart auswählen!"));
    EXPECT_EQ(boxes_.last().caption, QStringLiteral("Hinweis"));
    auto back = stored(key);
    ASSERT_TRUE(back);
    EXPECT_EQ(value(*back->RTAPar, "RTArten").toString(), QStringLiteral("'TRBFKL', 'TRBFRE2'"));
    EXPECT_EQ(value(*back->RTAPar, "AEnde").toDateTime(), at(31, 12, 2021, 23, 59, 59));
    EXPECT_EQ(sessionsIn(*back), 1);

    // Cancelled: false, and the parameters are read back as stored.
    steps_.push_back([](FakeControls& c) {
        c.tick({"cbxPSS"});
        return 2;
    });
    EXPECT_FALSE(a->ErzeugeAuswertung(db_.get(), nullptr));
    EXPECT_EQ(value(*a->RTAPar, "RTArten").toString(), QStringLiteral("'TRBFKL', 'TRBFRE2'"));
}

// A content that could not be built is not stored afterwards: one box, the one that says why, and none
// for an update of the half-made content. The dialog answered with Yes takes its parameters as shown
// without saving them, so the connection can end between the dialog and the content.
TEST_F(RTAuswertungErzeugenDb, DialogFormWhoseContentFailsShowsOneBoxAndStoresNothingAfter) {
    auto a = inserted();
    const qint64 nummer = connectionNumber();
    ASSERT_GT(nummer, 0);
    boxes_.clear();
    steps_.push_back([&](FakeControls& c) {
        c.tick({"cbxLKonstant"});
        endConnection(nummer);
        return IDYES;
    });
    EXPECT_FALSE(a->ErzeugeAuswertung(db_.get(), nullptr));
    ASSERT_EQ(boxes_.count(), 1) << boxes_.last().text.toStdString();
    const QString text = boxes_.last().text;
    EXPECT_TRUE(text.contains(QStringLiteral("Die Verbindung zum Datenbankserver ist unterbrochen")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Trainingsauswertung"))) << text.toStdString();
}

// A code that begins another one ticks only its own box, in both stored forms of the list.
TEST_F(RTAuswertungErzeugenDb, BoxesAreTickedByWholeCodes) {
    const struct {
        const char* arten;
        QStringList boxes;
    } cases[] = {
        {"'TRBFRE2'", {QStringLiteral("cbxLImpuls")}},
        {"TRBFLBPSS,TRBFDR2", {QStringLiteral("cbxLRampenIntervall"), QStringLiteral("cbxLBPSS")}},
        {"'TRBFRE', 'TRBFLB'", {QStringLiteral("cbxPImpuls"), QStringLiteral("cbxLBKonstant")}},
        {"TRBFPSS,TRBFRE,TRBFDR,TRBFKL,TRBFRE2,TRBFDR2,TRBFFREI,TRBFLB,TRBFLBPSS,TRBFIDEPTESTA,TRBFIDEPTESTB,"
         "TRBFSTKG",
         {}},
        {"'TRBFKLX', 'XTRBFKL'", {}},
    };
    for (const auto& c : cases) {
        TRTAuswertung a(QString(), QStringLiteral("PAT1"), dm_.get());
        value(*a.RTAPar, "RTArten") = QLatin1String(c.arten);
        QStringList ticked;
        steps_.push_back([&](FakeControls& f) {
            ticked = f.ticked();
            return 2;
        });
        a.RTAPar->Edit();
        if (c.boxes.isEmpty() && QByteArray(c.arten).startsWith("TRBFPSS"))
            EXPECT_EQ(ticked.size(), 12) << c.arten;
        else
            EXPECT_EQ(ticked, c.boxes) << c.arten;
    }
}

// The frame: OK without a kind or with a date that cannot be read shows why and stays armed without a
// report; OK with valid entries saves, builds the content and reports true; OK while not armed does
// nothing.
TEST_F(RTAuswertungErzeugenDb, FrameCreationReportsOnceTheEntriesAreValid) {
    storeSession(at(2, 3, 2021, 9), "TRBFKL");
    auto a = inserted();
    const QString key = a->esPK->vWert.toString();
    std::vector<bool> reports;
    TRTAuswertung* reported = nullptr;
    TfrRTAuswPar* frame = nullptr;
    QObject parent;
    ASSERT_TRUE(a->ErzeugeAuswertungFrame(db_.get(), nullptr, frame, &parent, 10, 20,
                                          [&](QObject*, TRTAuswertung* rta, bool ok) {
                                              reports.push_back(ok);
                                              reported = rta;
                                          }));
    ASSERT_EQ(frame, lastFrame_);
    EXPECT_EQ(lastFrame_->parent, &parent);
    EXPECT_EQ(lastFrame_->left, 10);
    EXPECT_EQ(lastFrame_->top, 20);
    EXPECT_TRUE(a->RTAPar->bFrameSpeichern);
    EXPECT_EQ(lastFrame_->controls.text("lbPatName"), QStringLiteral("Muster, Erika"));

    lastFrame_->controls.tick({});
    lastFrame_->controls.dates("01.03.2021", "12.03.2021");
    lastFrame_->ok();
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(a->RTAPar->bFrameSpeichern);
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().caption, QStringLiteral("Hinweis"));

    lastFrame_->controls.tick({"cbxLKonstant"});
    lastFrame_->controls.dates("01.03.2021", "32.03.2021");
    lastFrame_->ok();
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(a->RTAPar->bFrameSpeichern);
    ASSERT_EQ(boxes_.count(), 2);
    EXPECT_EQ(boxes_.last().caption, QStringLiteral("Fehler"));

    lastFrame_->controls.dates("01.03.2021", "12.03.2021");
    lastFrame_->ok();
    EXPECT_EQ(reports, std::vector<bool>{true});
    EXPECT_EQ(reported, a.get());
    EXPECT_FALSE(a->RTAPar->bFrameSpeichern);
    auto back = stored(key);
    ASSERT_TRUE(back);
    EXPECT_EQ(value(*back->RTAPar, "RTArten").toString(), QStringLiteral("'TRBFKL'"));
    EXPECT_EQ(sessionsIn(*back), 1);

    lastFrame_->ok();
    EXPECT_EQ(reports.size(), 1u);

    a->RTAPar->EditFrameLoeschen(frame);
    EXPECT_EQ(frame, nullptr);
    EXPECT_EQ(framesAlive_, 0);
    EXPECT_EQ(a->RTAPar->frEdit, nullptr);
}

// A temporary evaluation is built, reported and deleted again; a cancelled one is deleted and reported
// false.
TEST_F(RTAuswertungErzeugenDb, FrameTemporaryAndCancelledLeaveNoRow) {
    storeSession(at(2, 3, 2021, 9), "TRBFKL");
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel);
        auto a = inserted();
        a->bTemporaer = !cancel;
        const QString key = a->esPK->vWert.toString();
        std::vector<bool> reports;
        TfrRTAuswPar* frame = nullptr;
        QObject parent;
        ASSERT_TRUE(
            a->ErzeugeAuswertungFrame(db_.get(), nullptr, frame, &parent, 0, 0,
                                      [&](QObject*, TRTAuswertung*, bool ok) { reports.push_back(ok); }));
        lastFrame_->controls.tick({"cbxLKonstant"});
        lastFrame_->controls.dates("01.03.2021", "12.03.2021");
        if (cancel)
            lastFrame_->cancel();
        else
            lastFrame_->ok();
        EXPECT_EQ(reports, std::vector<bool>{!cancel});
        EXPECT_EQ(
            count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
            0);
        EXPECT_EQ(
            count(QStringLiteral("select count(*) from TBURTAPAR_ where VCPATEREIGNISSUR_ = '%1'").arg(key)),
            0);
        if (!cancel) {
            EXPECT_EQ(sessionsIn(*a), 1); // the filled object stays with the host
        }
        a->RTAPar->EditFrameLoeschen(frame);
    }
    // Without a parent control nothing is shown.
    auto a = inserted();
    TfrRTAuswPar* frame = nullptr;
    EXPECT_FALSE(a->ErzeugeAuswertungFrame(db_.get(), nullptr, frame, nullptr, 0, 0, {}));
    EXPECT_EQ(frame, nullptr);
}

// Only the first ending of the frame edit counts: a Cancel on the still visible frame after a saved OK
// keeps the stored evaluation and does not report again.
TEST_F(RTAuswertungErzeugenDb, FrameCancelAfterSavedOKKeepsTheEvaluation) {
    storeSession(at(2, 3, 2021, 9), "TRBFKL");
    auto a = inserted();
    const QString key = a->esPK->vWert.toString();
    std::vector<bool> reports;
    TfrRTAuswPar* frame = nullptr;
    QObject parent;
    ASSERT_TRUE(a->ErzeugeAuswertungFrame(db_.get(), nullptr, frame, &parent, 0, 0,
                                          [&](QObject*, TRTAuswertung*, bool ok) { reports.push_back(ok); }));
    lastFrame_->controls.tick({"cbxLKonstant"});
    lastFrame_->controls.dates("01.03.2021", "12.03.2021");
    lastFrame_->ok();
    lastFrame_->cancel();
    EXPECT_EQ(reports, std::vector<bool>{true});
    auto back = stored(key);
    ASSERT_TRUE(back);
    EXPECT_EQ(sessionsIn(*back), 1);
    a->RTAPar->EditFrameLoeschen(frame);
}

// The frame and the record forget each other whichever goes first: a frame the host keeps after
// freeing the evaluation calls nothing, and a frame the host frees is no longer the record's.
TEST_F(RTAuswertungErzeugenDb, FrameAndRecordForgetEachOtherWhicheverGoesFirst) {
    TfrRTAuswPar* frame = nullptr;
    QObject parent;
    {
        auto a = inserted();
        ASSERT_TRUE(a->ErzeugeAuswertungFrame(db_.get(), nullptr, frame, &parent, 0, 0,
                                              [](QObject*, TRTAuswertung*, bool) {}));
    }
    auto* kept = static_cast<FakeFrame*>(frame);
    EXPECT_FALSE(kept->OnOKClick);
    EXPECT_FALSE(kept->OnCancelClick);
    EXPECT_FALSE(kept->OnUndoClick);
    EXPECT_FALSE(kept->OnHelpClick);
    EXPECT_EQ(kept->record, nullptr);
    kept->cancel();
    delete kept;
    EXPECT_EQ(framesAlive_, 0);

    auto a = inserted();
    frame = nullptr;
    ASSERT_TRUE(a->ErzeugeAuswertungFrame(db_.get(), nullptr, frame, &parent, 0, 0, {}));
    delete frame;
    EXPECT_EQ(a->RTAPar->frEdit, nullptr);
    EXPECT_FALSE(a->RTAPar->bFrameEdit);
    EXPECT_FALSE(a->RTAPar->bFrameSpeichern);
}

// Saved parameters whose content cannot be stored count as cancelled: the evaluation is deleted and the
// host hears false.
TEST_F(RTAuswertungErzeugenDb, FrameFailedUpdateCountsAsCancelled) {
    auto a = inserted();
    const QString key = a->esPK->vWert.toString();
    value(*a->RTABef, "SWName") = QString(60, QLatin1Char('x')); // the column holds 50
    std::vector<bool> reports;
    TfrRTAuswPar* frame = nullptr;
    QObject parent;
    ASSERT_TRUE(a->ErzeugeAuswertungFrame(db_.get(), nullptr, frame, &parent, 0, 0,
                                          [&](QObject*, TRTAuswertung*, bool ok) { reports.push_back(ok); }));
    lastFrame_->controls.tick({"cbxLKonstant"});
    lastFrame_->controls.dates("01.03.2021", "12.03.2021");
    lastFrame_->ok();
    EXPECT_EQ(reports, std::vector<bool>{false});
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
              0);
    EXPECT_GE(boxes_.count(), 1);
    a->RTAPar->EditFrameLoeschen(frame);
}

TEST_F(RTAuswertungErzeugenDb, EditWithoutFindingsGivesZero) {
    auto a = inserted();
    TRTAuswBef* befund = a->RTABef;
    a->RTABef = nullptr;
    EXPECT_EQ(a->Edit(), 0);
    a->RTABef = befund;
}

// Killed at any step of a creation in the caller's transaction (insert, content, update, commit), the
// program leaves the whole evaluation with its content or nothing of it.
TEST_F(RTAuswertungErzeugenDb, KilledAtAnyStepLeavesTheWholeEvaluationOrNothing) {
    storeSession(at(2, 3, 2021, 9), "TRBFKL");
    storeSession(at(3, 3, 2021, 9), "TRBFKL");
    bool completed = false;
    int leftNothing = 0;
    for (int step = 1; step <= 40 && !completed; ++step) {
        SCOPED_TRACE(step);
        const ChildTestRun child =
            runKillChild(QStringLiteral("RTAuswertungKillChild.CreatesAndDies"),
                         {{QStringLiteral("ORV_RTA_KILL_STEP"), QString::number(step)}});
        ASSERT_TRUE(child.finished);
        ASSERT_TRUE(child.exitCode == 55 || child.exitCode == 0) << child.output;
        completed = child.exitCode == 0;
        const qint64 rows = count(
            QStringLiteral("select (select count(*) from TBPATEREIGNIS_ where VCEREIGNIS_ = 'URTRAINAUSW') + "
                           "(select count(*) from TBURTAPAR_) + (select count(*) from TBURTABEF_) + "
                           "(select count(*) from TBBLOBS_ where VCEREIGNIS_ = 'URTAUSWDAT' and "
                           "octet_length(BLINHALT_) = 68 + 2 * 952) from RDB$DATABASE"));
        EXPECT_TRUE(rows == 0 || rows == 4) << rows;
        if (completed) {
            EXPECT_EQ(rows, 4);
        }
        leftNothing += rows == 0 ? 1 : 0;
    }
    EXPECT_TRUE(completed);
    EXPECT_GE(leftNothing, 3); // killed before, during and after the insert, and in the update
}

// The child of the kill test: a creation in one transaction of its own as the database component runs
// it; it dies with 55 at the given pump and ends with 0 when the creation finished first.
class RTAuswertungKillChild : public ExamKillChild {};

TEST_F(RTAuswertungKillChild, CreatesAndDies) {
    const int stepAt = qEnvironmentVariableIntValue("ORV_RTA_KILL_STEP");
    int seen = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++seen >= stepAt)
            _exit(55);
    });
    TRTAuswertung a(QStringLiteral("Muster, Erika"), QStringLiteral("PAT1"), dm_.get());
    for (TDBObject* t : a.Teile()) {
        value(*t, "SWName") = QStringLiteral("Moltra");
        value(*t, "SWVersion") = QStringLiteral("5.1.2");
    }
    timer.start(0);
    fb::Transaction tr(db_.get());
    tr.start();
    bool ok = a.SaveToDB(db_.get(), TDataSetList{}, &tr);
    QCoreApplication::processEvents();
    ok = ok && a.ErzeugeAuswertung(db_.get(), &tr, at(1, 3, 2021), at(12, 3, 2021),
                                   QStringLiteral("'TRBFKL'"), true);
    QCoreApplication::processEvents();
    if (ok)
        tr.commit();
    _exit(ok ? 0 : 1);
}

} // namespace
} // namespace orv::test::rtauswertungerzeugentest
