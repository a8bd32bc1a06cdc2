// Two workstations (two attachments of one embedded database) on what one of them read: a delete checks
// the whole record it saw, a refused save or an opened patient leaves no row locked, and what a cancelled
// dialog shows again is what is stored.
#include "db/extdb.h"
#include "fb/FbError.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/DateTime.h"
#include "records/edcPatADat.h"
#include "records/edcPatient.h"
#include "records/edcRuheEKG.h"
#include "tests/records/ExamTestSupport.h"
#include "tests/support/RestoreOverPath.h"
#include "training/edcpattrkdat.h"

#include <functional>
#include <optional>

namespace orv::test::deskswholerecordtest {
namespace {

void setContent(TEigenschaft* e, const QByteArray& bytes) {
    e->Clear();
    e->stAkt->seek(0);
    e->stAkt->write(bytes);
    e->stAkt->seek(0);
}

// The patient dialog as staff use it: each call of Edit runs the next step and returns its result.
class ScriptedPatient : public TPatient {
public:
    using TPatient::TPatient;
    int Edit() override { return steps.at(static_cast<size_t>(next++))(); }
    std::vector<std::function<int()>> steps;
    int next = 0;
};

// Records each box and whether another workstation could lock the patient's row at that moment.
class BoxWithLockState : public MessageService {
public:
    explicit BoxWithLockState(std::function<bool()> rowFree)
        : rowFree_(std::move(rowFree)), previous_(setMessageService(this)) {}
    ~BoxWithLockState() override { setMessageService(previous_); }
    int messageBox(const QString& text, const QString&, int flags) override {
        texts << text;
        freeAtBox << rowFree_();
        return defaultMessageResult(flags);
    }
    QStringList texts;
    QList<bool> freeAtBox;

private:
    std::function<bool()> rowFree_;
    MessageService* previous_;
};

class DesksWholeRecord : public ExamDatabaseTest {
protected:
    void SetUp() override {
        ExamDatabaseTest::SetUp();
        other_ = attach();
        SetPatTrKDatCreator([](TPatient* owner) { return std::make_unique<TPatTrKDat>(owner); });
    }
    void TearDown() override {
        SetPatTrKDatCreator({});
        other_.reset();
        ExamDatabaseTest::TearDown();
    }
    // Whether the other workstation gets the patient's row at once (a save of his would not wait).
    bool patientRowFree() const {
        fb::Transaction tr(other_.get(), {QStringLiteral("read_committed"), QStringLiteral("rec_version"),
                                          QStringLiteral("nowait")});
        tr.start();
        try {
            fb::Statement st(other_.get(), &tr);
            st.setSql(
                QStringLiteral("select VCSURROGAT_ from TBPATIENT_ where VCSURROGAT_ = 'PAT1' with lock"));
            st.execute();
            st.next();
            st.close();
        } catch (const fb::FbError& e) {
            tr.rollback();
            if (e.isLockConflict())
                return false;
            throw;
        }
        tr.rollback();
        return true;
    }
    // Statements of the other workstation, committed.
    void otherDesk(const QStringList& statements) const { execSql(*other_, statements); }
    std::unique_ptr<TPatient> readPatient(fb::Attachment* db) {
        auto p = std::make_unique<TPatient>(awReha, dm_.get(), false);
        // The component that knows the emergency patient, whom no delete takes.
        p->SetedbAkt(&ext_);
        p->esPK->vWert = QStringLiteral("PAT1");
        EXPECT_TRUE(p->ReadFromDB(db, nullptr));
        return p;
    }
    // A resting ECG of his stored over `db`.
    std::unique_ptr<TRuheEKG> storedEkg(fb::Attachment* db) {
        auto u = std::make_unique<TRuheEKG>(QStringLiteral("PAT1"), dm_.get());
        u->edbUntersuchung = &progress_;
        u->uparAufn->EsName(QStringLiteral("UBeginn"))->vWert = wallClock(QDate(2021, 2, 3), QTime(14, 5));
        u->uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Weiß");
        setContent(u->uparAusw->EsName(QStringLiteral("Befund")), "Sinusrhythmus");
        setContent(u->blobSignal->Inhalt, "SIGNAL");
        EXPECT_FALSE(u->InsertIntoDBSur(db, TDataSetList{}, nullptr).isEmpty());
        return u;
    }
    std::unique_ptr<TRuheEKG> readEkg(fb::Attachment* db, const QString& key) {
        auto u = std::make_unique<TRuheEKG>(QString(), dm_.get());
        u->edbUntersuchung = &progress_;
        u->esPK->vWert = key;
        EXPECT_TRUE(u->ReadFromDB(db, nullptr));
        return u;
    }
    // The patient read here is not deleted, as the other desk saved an examination of his since: one box
    // says so, and he and that examination stay.
    void deleteRefusedForAnExaminationSavedThere(TPatient& here) {
        boxes_.clear();
        EXPECT_FALSE(here.DeleteFromDB(db_.get(), TDataSetList{}, nullptr));
        ASSERT_EQ(boxes_.count(), 1);
        EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("Eine Untersuchung wurde dort gespeichert")))
            << boxes_.last().text.toStdString();
        EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATIENT_ where VCSURROGAT_ = 'PAT1'")), 1);
        EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCPATSUR_ = 'PAT1'")), 1);
    }

    // Deletes `here` over db_: refused with one box saying that it could not be checked whether his
    // examinations were saved or changed elsewhere (not that they were); he and his examination stay.
    void deleteRefusedAsNotChecked(TPatient& here) {
        boxes_.clear();
        EXPECT_FALSE(here.DeleteFromDB(db_.get(), TDataSetList{}, nullptr));
        ASSERT_EQ(boxes_.count(), 1);
        const QString box = boxes_.last().text;
        EXPECT_TRUE(box.contains(QStringLiteral("konnte nicht geprüft werden"))) << box.toStdString();
        EXPECT_FALSE(box.contains(QStringLiteral("dort gespeichert oder geändert"))) << box.toStdString();
        EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATIENT_ where VCSURROGAT_ = 'PAT1'")), 1);
        EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCPATSUR_ = 'PAT1'")), 1);
    }

    TExtDB ext_;
    std::unique_ptr<fb::Attachment> other_;
};

TEST_F(DesksWholeRecord, ARefusedSaveFreesThePatientsRowBeforeItsBoxAndWhileTheDialogIsShownAgain) {
    readPatient(db_.get()); // his companion rows exist from here on
    ScriptedPatient p(awReha, dm_.get(), false);
    p.esPK->vWert = QStringLiteral("PAT1");
    fb::Transaction windowTr(db_.get());
    windowTr.start();
    ASSERT_TRUE(p.ReadFromDB(db_.get(), &windowTr));
    otherDesk({QStringLiteral("update TBPATIENT_ set VCNAME_ = 'Dort' where VCSURROGAT_ = 'PAT1'")});
    BoxWithLockState boxes([this] { return patientRowFree(); });
    bool freeWhileShownAgain = false;
    p.steps = {[&] {
                   p.EsName(QStringLiteral("Name"))->vWert = QStringLiteral("Hier");
                   p.EsName(QStringLiteral("Bemerkung"))->vWert = QStringLiteral("getippt");
                   return IDOK;
               },
               [&] {
                   freeWhileShownAgain = patientRowFree();
                   return IDCANCEL;
               }};
    EXPECT_FALSE(p.EditAndSaveToDB(db_.get(), TDataSetList{}, &windowTr, false));
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("hier gelesen"))) << boxes.texts[0].toStdString();
    EXPECT_TRUE(boxes.freeAtBox[0]);
    EXPECT_TRUE(freeWhileShownAgain);
    // Nothing of the refused save stays in the window's transaction.
    windowTr.commit();
    EXPECT_EQ(one(QStringLiteral("select VCNAME_ from TBPATIENT_ where VCSURROGAT_ = 'PAT1'")),
              QStringLiteral("Dort"));
    EXPECT_EQ(one(QStringLiteral("select VCBEMERKUNG_ from TBPATIENT_ where VCSURROGAT_ = 'PAT1'")),
              QString());
}

TEST_F(DesksWholeRecord, OpeningAPatientWithoutCompanionRowsAddsThemAndLeavesHisRowFree) {
    fb::Transaction windowTr(db_.get());
    windowTr.start();
    TPatient p(awReha, dm_.get(), false);
    p.esPK->vWert = QStringLiteral("PAT1");
    ASSERT_TRUE(p.ReadFromDB(db_.get(), &windowTr));
    EXPECT_TRUE(patientRowFree());
    // Added for good, whatever becomes of the window's transaction.
    windowTr.rollback();
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATTRADAT_ where VCPATSUR_ = 'PAT1'")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATTRKDAT_ where VCPATSUR_ = 'PAT1'")), 1);
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(DesksWholeRecord, ACancelledDialogComparesWithWhatIsStoredNotWithAWriteTheCallerUndoes) {
    readPatient(db_.get());
    ScriptedPatient p(awReha, dm_.get(), false);
    p.esPK->vWert = QStringLiteral("PAT1");
    ASSERT_TRUE(p.ReadFromDB(db_.get(), nullptr));
    fb::Transaction windowTr(db_.get());
    windowTr.start();
    {
        fb::Statement st(db_.get(), &windowTr);
        st.setSql(QStringLiteral("update TBPATIENT_ set VCNAME_ = 'Vorläufig' where VCSURROGAT_ = 'PAT1'"));
        st.execute();
    }
    p.steps = {[] { return IDCANCEL; }};
    EXPECT_FALSE(p.EditAndSaveToDB(db_.get(), TDataSetList{}, &windowTr, false));
    windowTr.rollback();
    EXPECT_EQ(p.EsName(QStringLiteral("Name"))->vWert.toString(), QStringLiteral("Muster"));
    // Nobody else changed him: this workstation's change is saved without a box.
    p.EsName(QStringLiteral("Name"))->vWert = QStringLiteral("Neu");
    EXPECT_TRUE(p.SaveToDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
    EXPECT_EQ(boxes_.count(), 0);
    EXPECT_EQ(one(QStringLiteral("select VCNAME_ from TBPATIENT_ where VCSURROGAT_ = 'PAT1'")),
              QStringLiteral("Neu"));
}

TEST_F(DesksWholeRecord, AnExaminationWhoseFindingsAnotherDeskChangedIsNotDeleted) {
    const QString key = storedEkg(db_.get())->esPK->vWert.toString();
    auto here = readEkg(db_.get(), key);
    auto there = readEkg(other_.get(), key);
    there->uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Dort");
    ASSERT_TRUE(there->UpdateInDB(other_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
    boxes_.clear();

    EXPECT_FALSE(here->DeleteFromDB(db_.get(), TDataSetList{}, nullptr));
    ASSERT_EQ(boxes_.count(), 1);
    const QString text = boxes_.last().text;
    EXPECT_TRUE(text.contains(QStringLiteral("Ruhe-EKG vom 03.02.2021"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Befund der Untersuchung"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Dr. Dort"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("nichts gelöscht"))) << text.toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
              1);
    // The refused delete shows what is stored there; deleted again, the examination goes.
    EXPECT_EQ(here->uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert.toString(),
              QStringLiteral("Dr. Dort"));
    EXPECT_TRUE(here->DeleteFromDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
              0);
}

// The other workstation wrote the findings' row and the examination's row with the values they hold
// (as its lock would): their versions are new, what they hold is what was read here. The delete goes
// without a box, the contents deciding where the versions differ.
TEST_F(DesksWholeRecord, AnExaminationWhoseRowsAnotherDeskWroteAlikeIsDeleted) {
    const QString key = storedEkg(db_.get())->esPK->vWert.toString();
    auto here = readEkg(db_.get(), key);
    otherDesk({QStringLiteral("update TBUPARAUSW_ set VCBEFUNDETDURCH_ = VCBEFUNDETDURCH_ where "
                              "VCPATEREIGNISSUR_ = '%1'")
                   .arg(key),
               QStringLiteral("update TBPATEREIGNIS_ set VCSTATUS_ = VCSTATUS_ where VCSURROGAT_ = '%1'")
                   .arg(key)});
    boxes_.clear();
    EXPECT_TRUE(here->DeleteFromDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
    EXPECT_EQ(boxes_.count(), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
              0);
    EXPECT_EQ(
        count(QStringLiteral("select count(*) from TBUPARAUSW_ where VCPATEREIGNISSUR_ = '%1'").arg(key)), 0);
}

// The host sets the database name for its next connect while this desk is still connected to the one
// it read the patient in: the delete still compares his examinations with those read here, and an
// examination the other desk saved since keeps him (taken for a list read in another database, the
// check counted nothing, and the delete took that examination with him unseen).
TEST_F(DesksWholeRecord, APatientDeleteAfterANameSetForTheNextConnectStillSeesAnExaminationSavedThere) {
    readPatient(db_.get()); // his companion rows exist from here on
    auto here = readPatient(db_.get());
    storedEkg(other_.get());
    db_->setDatabaseName(db_->databaseName() + QStringLiteral(".naechstes"));
    deleteRefusedForAnExaminationSavedThere(*here);
}

// The administrator puts an earlier state of the database back over its path (a backup restored with
// gbak or nbackup, or a copy of the file) while this desk keeps a patient it read before (its connection
// made again), and then gives the database a new life, as the tool run with the maintenance password
// does. Transaction numbers go back with it, so the other desk's change of his examination can carry the
// very row version read here: the delete must not take him and the examination unseen, whether this desk
// connects again before that change or only after it, when the restored database has handed out more
// numbers than this desk knew of. Whether his examinations were changed there cannot be told, and the
// box says so. Without the administrator's step, a desk that connects again before that change is still
// guarded: the engine's numbers at its connect are below the ones it read.
struct PutBackCase {
    PutBack kind;
    bool connectedAgainLast;
    bool renewed = true; // the administrator gave the database a new life after putting it back
};

class PatientDeleteAfterPutBack : public DesksWholeRecord,
                                  public ::testing::WithParamInterface<PutBackCase> {};

TEST_P(PatientDeleteAfterPutBack, KeepsHimAndSaysHisExaminationsCouldNotBeChecked) {
    const PutBack kind = GetParam().kind;
    const QString ekg = storedEkg(db_.get())->esPK->vWert.toString();
    readPatient(db_.get()); // his companion rows exist from here on
    db_->disconnect();
    other_->disconnect();
    ASSERT_EQ(takeBackup(kind, name_, dir_.path(), QStringLiteral("masterkey")), QString());
    db_->connect();
    other_->connect();
    // Numbers well past those of the copy and of what the restore uses itself, so that the other desk can
    // reach the one read here.
    for (int i = 0; i < 100; ++i) {
        fb::Transaction tr(db_.get());
        tr.start();
        tr.commit();
    }
    execSql(*db_, {QStringLiteral("update TBPATEREIGNIS_ set DTCREATEDATUM_ = '2021-03-04 09:00:00' where "
                                  "VCSURROGAT_ = '%1'")
                       .arg(ekg)});
    auto here = readPatient(db_.get());
    const qint64 gelesen = count(
        QStringLiteral("select RDB$RECORD_VERSION from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(ekg));
    db_->disconnect();
    other_->disconnect();
    ASSERT_EQ(putBackOverPath(kind, name_, dir_.path(), QStringLiteral("masterkey")), QString());
    if (GetParam().renewed)
        ASSERT_EQ(renewLifeAsAdministrator(name_, QStringLiteral("masterkey")), QString());

    if (!GetParam().connectedAgainLast)
        db_->connect();
    other_->connect();
    ASSERT_EQ(writeInTransactionNumbered(*other_, gelesen,
                                         QStringLiteral("update TBPATEREIGNIS_ set DTCREATEDATUM_ = "
                                                        "'2021-03-04 10:00:00' where VCSURROGAT_ = :K"),
                                         ekg),
              QString());
    if (GetParam().connectedAgainLast) {
        // The other desk works on; only then this desk's program connects again.
        for (int i = 0; i < 5; ++i) {
            fb::Transaction tr(other_.get());
            tr.start();
            tr.commit();
        }
        db_->connect();
    }
    deleteRefusedAsNotChecked(*here);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PatientDeleteAfterPutBack,
    ::testing::Values(PutBackCase{PutBack::GbakRestore, false}, PutBackCase{PutBack::FileCopy, false},
                      PutBackCase{PutBack::NbackupRestore, false}, PutBackCase{PutBack::GbakRestore, true},
                      PutBackCase{PutBack::FileCopy, true}, PutBackCase{PutBack::NbackupRestore, true},
                      // Without the administrator's step, a desk connecting again before the change there.
                      PutBackCase{PutBack::FileCopy, false, false},
                      PutBackCase{PutBack::NbackupRestore, false, false}),
    [](const ::testing::TestParamInfo<PutBackCase>& info) {
        return std::string(putBackName(info.param.kind)) +
               (info.param.connectedAgainLast ? "ConnectedAgainAfterTheChange" : "ConnectedAgainBeforeTheChange") +
               (info.param.renewed ? "" : "WithoutTheAdministratorsStep");
    });

// This desk connects again with nothing put back over the database (a restarted server): what it read
// before still counts while the database's life is the one it was read under, and the delete of a
// patient nobody changed meanwhile goes through. Once the administrator gave the database a new life, or
// where the database names none (made by an earlier release), it counts only over the connection it was
// read on: whether his examinations were changed cannot be told, and the box says so.
TEST_F(DesksWholeRecord, APatientDeleteAfterConnectingAgainCountsWhatWasReadOnlyInTheSameLife) {
    const struct {
        const char* name;
        const char* lifeMeanwhile; // what the owner did to the description; null: nothing
        bool deleted;
    } cases[] = {
        {"the same life", nullptr, true},
        {"a new life", "new", false},
        {"no life line", "comment on database is 'Datenbankkennung {6f1c1a52-0d7e-4d4b-9a3e-1c2f6b0e7a11}'",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (count(QStringLiteral("select count(*) from TBPATIENT_ where VCSURROGAT_ = 'PAT1'")) == 0)
            exec({QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_, VCGESCHLECHT_) "
                                 "values ('PAT1', 'Muster', 'Erika', 'W')")});
        storedEkg(db_.get());
        readPatient(db_.get()); // his companion rows exist from here on
        auto here = readPatient(db_.get());
        db_->disconnect();
        if (c.lifeMeanwhile && QByteArray(c.lifeMeanwhile) == "new") {
            ASSERT_EQ(renewLifeAsAdministrator(name_, QStringLiteral("masterkey")), QString());
        } else if (c.lifeMeanwhile) {
            auto owner = attachAs(name_, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
            execSql(*owner, {QString::fromUtf8(c.lifeMeanwhile)});
        }
        db_->connect();
        if (c.deleted) {
            boxes_.clear();
            EXPECT_TRUE(here->DeleteFromDB(db_.get(), TDataSetList{}, nullptr));
            EXPECT_EQ(boxes_.count(), 0);
            EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATIENT_ where VCSURROGAT_ = 'PAT1'")), 0);
        } else {
            deleteRefusedAsNotChecked(*here);
            execSql(*db_, {QStringLiteral("delete from TBPATEREIGNIS_ where VCPATSUR_ = 'PAT1'")});
        }
    }
}

// The engine does not tell the database's creation stamp, when his examinations are read with him or
// when he is deleted: whether examinations of his were saved or changed at another desk since cannot be
// told. The delete keeps him and says just that, not that examinations were changed there.
TEST_F(DesksWholeRecord, APatientDeleteWhoseExaminationsCannotBeCheckedSaysSoAndKeepsHim) {
    storedEkg(db_.get());
    readPatient(db_.get()); // his companion rows exist from here on
    for (const bool refusedAtRead : {true, false}) {
        SCOPED_TRACE(refusedAtRead ? "refused at the read" : "refused at the delete");
        std::unique_ptr<TPatient> here;
        std::optional<test::DatabaseLifeRefused> refused;
        if (refusedAtRead)
            refused.emplace();
        here = readPatient(db_.get());
        refused.emplace();
        deleteRefusedAsNotChecked(*here);
    }
}

// A patient read here, then changed at the other workstation in a part he consists of.
struct PatientCase {
    const char* name;
    std::function<void(DesksWholeRecord&)> changeThere;
    const char* boxNames;
};

class PatientDeleteAfterChangeThere : public DesksWholeRecord,
                                      public ::testing::WithParamInterface<PatientCase> {
public:
    void otherDeskPublic(const QStringList& statements) const { otherDesk(statements); }
    void storedEkgThere() { storedEkg(other_.get()); }
};

TEST_P(PatientDeleteAfterChangeThere, IsRefusedNamingWhatChanged) {
    readPatient(db_.get()); // his companion rows exist from here on
    auto here = readPatient(db_.get());
    GetParam().changeThere(*this);
    boxes_.clear();
    EXPECT_FALSE(here->DeleteFromDB(db_.get(), TDataSetList{}, nullptr));
    ASSERT_EQ(boxes_.count(), 1);
    const QString text = boxes_.last().text;
    EXPECT_TRUE(text.contains(QString::fromUtf8(GetParam().boxNames))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("nicht gelöscht"))) << text.toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATIENT_ where VCSURROGAT_ = 'PAT1'")), 1);
    // Read again, he goes.
    auto again = readPatient(db_.get());
    EXPECT_TRUE(again->DeleteFromDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATIENT_ where VCSURROGAT_ = 'PAT1'")), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PatientDeleteAfterChangeThere,
    ::testing::Values(PatientCase{"TrainingKeyData",
                                  [](DesksWholeRecord& t) {
                                      static_cast<PatientDeleteAfterChangeThere&>(t).otherDeskPublic(
                                          {QStringLiteral("update TBPATTRKDAT_ set NUNTERESLASTNIVEAU_ = 77 "
                                                          "where VCPATSUR_ = 'PAT1'")});
                                  },
                                  "Trainings-Stammdaten des Patienten"},
                      PatientCase{"Anamnesis",
                                  [](DesksWholeRecord& t) {
                                      static_cast<PatientDeleteAfterChangeThere&>(t).otherDeskPublic(
                                          {QStringLiteral(
                                              "update TBPATTRADAT_ set BLMEDIKDIVERS_ = 'Ramipril abgesetzt' "
                                              "where VCPATSUR_ = 'PAT1'")});
                                  },
                                  "Anamnese des Patienten"},
                      PatientCase{"RestingEcgSavedThere",
                                  [](DesksWholeRecord& t) {
                                      static_cast<PatientDeleteAfterChangeThere&>(t).storedEkgThere();
                                  },
                                  "Eine Untersuchung wurde dort gespeichert"}),
    [](const ::testing::TestParamInfo<PatientCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace orv::test::deskswholerecordtest
