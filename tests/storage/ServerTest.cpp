// The complete component against other workstations and an administrator on the isolated server: an
// update meeting a findings row another workstation holds locked, and transfers whose destination
// attachment the administrator cuts (MON$ATTACHMENTS) in the middle of the copy and before the
// duplicate lookup. The server database is built once for the program (with the chip-card and delete
// cases of DiensteTest.cpp and the training evaluations of RehaTrainingTest.cpp); each test checks the
// rows of its own keys.
#include <gtest/gtest.h>

#include "db/edcEigenschaft.h"
#include "db/edcEigenschaftsliste.h"
#include "db/eddmPatient.h"
#include "db/RawFolder.h"
#include "db/SchemaScripts.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/DebugOutput.h"
#include "platform/Registry.h"
#include "records/edcBelastungsEKG.h"
#include "records/edcPatient.h"
#include "records/edcUParAusw.h"
#include "records/edcUTrDat.h"
#include "tests/db/SchemaTestSupport.h"
#include "tests/storage/StorageTestSupport.h"
#include "tests/support/HaltedServer.h"
#include "training/edcLastprofil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using namespace orv;
using namespace orv::test;

namespace servertest {
namespace {

void fillBlobs(TUntersuchung& u, quint32 seed, int size) {
    for (TDBObject* t : u.Teile())
        for (int i = 0; i < t->elEigenschaften->Count(); ++i)
            if (t->elEigenschaften->Objects(i)->bBlob)
                setContent(t->elEigenschaften->Objects(i), patternBytes(size, seed++));
}

TEigenschaft* firstBlob(TDBObject* t) {
    for (int i = 0; i < t->elEigenschaften->Count(); ++i)
        if (t->elEigenschaften->Objects(i)->bBlob)
            return t->elEigenschaften->Objects(i);
    return nullptr;
}

// Every stored value of an examination, blobs included, as one text: the row and the rows of every
// examination table under its key, in key order.
QString examinationRows(const QString& database, const QString& password, const QString& key) {
    auto db = attachAs(database, QStringLiteral("EKG"), password);
    fb::Transaction tr(db.get());
    QString out;
    QStringList tables = examinationTables();
    tables.prepend(QStringLiteral("TBPATEREIGNIS_"));
    for (const QString& table : tables) {
        const QString column = table == QLatin1String("TBPATEREIGNIS_") ? QStringLiteral("VCSURROGAT_")
                                                                        : QStringLiteral("VCPATEREIGNISSUR_");
        fb::Statement st(
            tr, QStringLiteral("select * from %1 where %2 = :K order by VCSURROGAT_").arg(table, column));
        st.param(QStringLiteral("K")).setString(key);
        st.execute();
        while (st.next()) {
            out += table;
            for (int i = 0; i < st.fieldCount(); ++i) {
                const fb::Field f = st.field(i);
                out += QLatin1Char('|') + f.name() + QLatin1Char('=');
                out += f.isNull()   ? QStringLiteral("<null>")
                       : f.isBlob() ? QString::fromLatin1(f.asByteArray().toHex())
                                    : f.asString();
            }
            out += QLatin1Char('\n');
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------
// A second workstation holds a row of the examination

class LockServer : public StorageServerTest {};

// The update retries a locked row as often as the settings say, then fails with the record's box and
// leaves every row as it was, also those it had written before; once the other workstation has let go,
// the same update goes through.
TEST_F(LockServer, UpdateOfALockedRowRetriesFailsWithItsBoxAndSucceedsOnceReleased) {
    constexpr int kRetries = 4;
    constexpr int kSleepMs = 100;
    {
        Registry reg(RegRoot::LocalMachine);
        ASSERT_TRUE(reg.openKey(QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB"), true));
        reg.writeInteger(QStringLiteral("nLockConflictRetries"), kRetries);
        reg.writeInteger(QStringLiteral("nLockConflictRetrySleep"), kSleepMs);
    }
    ext_->SetbAktiv(true);
    ASSERT_TRUE(ext_->bAktiv);
    auto pat = patient();
    TBelastungsEKG saved(QString(), ext_->GetdmPat());
    fillBlobs(saved, 17, 20000);
    saved.uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Alt");
    TLastProfil lp;
    const QString key = ext_->SpeichereUntersuchung(&saved, pat.get(), &lp);
    ASSERT_FALSE(key.isEmpty());
    const QString before = examinationRows(name_, password_, key);

    std::unique_ptr<TBelastungsEKG> u(ext_->LadeBelastungsEKG(key, nullptr));
    ASSERT_TRUE(u);
    u->uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Neu");
    // The update writes the trend and the measurement.
    setContent(firstBlob(u->utrDat), patternBytes(30000, 99));
    setContent(firstBlob(u->blobVermessung), patternBytes(25000, 98));

    // The other workstation holds a row locked in a transaction it keeps open: the findings, which the
    // update writes first, and the measurement, which it writes after the findings and the trend.
    for (auto [table, teil] : {std::pair{"TBUPARAUSW_", static_cast<TDBObject*>(u->uparAusw)},
                               std::pair{"TBBLOBS_", static_cast<TDBObject*>(u->blobVermessung)}}) {
        SCOPED_TRACE(table);
        auto other = attach();
        fb::Transaction otherTr(other.get());
        {
            fb::Statement lock(otherTr, QStringLiteral("select VCSURROGAT_ from %1 where VCSURROGAT_ = :K "
                                                       "with lock")
                                            .arg(QLatin1String(table)));
            lock.param(QStringLiteral("K")).setString(keyText(teil->esPK.get()));
            lock.execute();
            ASSERT_TRUE(lock.next());
        }
        boxes_.clear();
        QElapsedTimer waited;
        waited.start();
        EXPECT_FALSE(ext_->UpdateBelastungsEKG(u.get()));
        EXPECT_GE(waited.elapsed(), kRetries * kSleepMs); // it waited before each retry
        ASSERT_EQ(boxes_.count(), 1);
        // In staff's words: the engine's English goes to the debug output only. The holder comes from this
        // computer: no other workstation is named.
        EXPECT_TRUE(boxes_.last().text.contains(QLatin1String("an anderer Stelle bearbeitet")))
            << boxes_.last().text.toStdString();
        EXPECT_FALSE(boxes_.last().text.contains(QLatin1String("concurrent")))
            << boxes_.last().text.toStdString();
        EXPECT_FALSE(ext_->GetdmPat()->ibtaDefault.active());
        EXPECT_EQ(examinationRows(name_, password_, key), before);
        otherTr.rollback();
    }

    // Let go: the same update goes through.
    boxes_.clear();
    EXPECT_TRUE(ext_->UpdateBelastungsEKG(u.get()));
    EXPECT_EQ(boxes_.count(), 0);
    EXPECT_EQ(one(QStringLiteral("select VCBEFUNDETDURCH_ from TBUPARAUSW_ where VCPATEREIGNISSUR_ = '%1'")
                      .arg(key)),
              QStringLiteral("Dr. Neu"));
    std::unique_ptr<TBelastungsEKG> back(ext_->LadeBelastungsEKG(key, nullptr));
    ASSERT_TRUE(back);
    EXPECT_TRUE(content(firstBlob(back->utrDat)) == patternBytes(30000, 99));
    EXPECT_TRUE(content(firstBlob(back->blobVermessung)) == patternBytes(25000, 98));
    ext_->SetbAktiv(false);
}

// ---------------------------------------------------------------------------------------------------
// The destination attachment cut by the administrator

// The source an embedded database, the destination the program's server database.
class TransferServer : public StorageServerTest {
protected:
    static void SetUpTestSuite() {
        StorageTest::SetUpTestSuite();
        StorageServerTest::SetUpTestSuite();
    }
    void SetUp() override {
        StorageServerTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        destName_ = name_;
        StorageTest::SetUp();
        if (HasFatalFailure())
            return;
        // The embedded source takes any password: the component's login is the destination's.
        configureComponent(*ext_, name_, QStringLiteral("EKG"), serverPassword_);
        exec({QStringLiteral("update TBPATIENT_ set VCEXTID_ = 'F-SRV' where VCSURROGAT_ = 'PAT1'")});
        ext_->bMiniMerge = true;
        const qsizetype colon = destName_.indexOf(QLatin1Char(':'), 2);
        ext_->ibpDestProtocol = TCP;
        ext_->asDestServerName = destName_.left(colon);
        ext_->asDestDBFile = destName_.mid(colon + 1);
        previousWarnung_ = setMiniMergeUsWarnungFactory([this](TExtDB*) {
            ++asked_;
            return std::unique_ptr<MiniMergeUsWarnungWindow>();
        });
    }
    void TearDown() override {
        setDebugSink({});
        setMiniMergeUsWarnungFactory(previousWarnung_);
        StorageTest::TearDown();
    }

    // Rows of every examination table of the destination together.
    qint64 destinationRows() const {
        auto db = attachAs(destName_, QStringLiteral("EKG"), serverPassword_);
        qint64 n = countSql(*db, QStringLiteral("select count(*) from TBPATEREIGNIS_"));
        for (const QString& table : examinationTables())
            n += countSql(*db, QStringLiteral("select count(*) from %1").arg(table));
        return n;
    }

    // What the administrator does: every attachment of the component's login to the destination ends.
    void cutDestination() const {
        auto admin = attachAs(destName_, QStringLiteral("SYSDBA"), FbTestServer::password());
        fb::Transaction tr(admin.get());
        fb::Statement st(tr, QStringLiteral("delete from MON$ATTACHMENTS where MON$USER = 'EKG' and "
                                            "MON$ATTACHMENT_ID <> current_connection"));
        st.execute();
        tr.commit();
    }

    // A stress ECG with blobs large enough for the copy to report progress, stored in the source.
    QString storeExamination(std::unique_ptr<TPatient>& pat) {
        pat = patient();
        TBelastungsEKG saved(QString(), ext_->GetdmPat());
        fillBlobs(saved, 3, 200 * 1024);
        TLastProfil lp;
        return ext_->SpeichereUntersuchung(&saved, pat.get(), &lp);
    }

    // The source left unmarked: status and export flag as before the transfer.
    QString marking(const QString& key) const {
        return one(QStringLiteral("select coalesce(e.VCSTATUS_, '-') || '/' || coalesce(a.bXDTExp_, -1) "
                                  "from TBPATEREIGNIS_ e join TBUPARAUSW_ a on a.VCPATEREIGNISSUR_ = "
                                  "e.VCSURROGAT_ where e.VCSURROGAT_ = '%1'")
                       .arg(key));
    }

    QString destName_;
    int asked_ = 0;
    MiniMergeUsWarnungFactory previousWarnung_;
};

void expectSourceKeys(TBelastungsEKG* u, TBelastungsEKG* stored) {
    EXPECT_EQ(keyText(u->esPK.get()), keyText(stored->esPK.get()));
    EXPECT_EQ(u->bNeu, stored->bNeu);
    ASSERT_EQ(u->Teile().size(), stored->Teile().size());
    for (size_t j = 0; j < u->Teile().size(); ++j) {
        TDBObject* t = u->Teile()[j];
        TDBObject* s = stored->Teile()[j];
        EXPECT_EQ(keyText(t->esPK.get()), keyText(s->esPK.get()));
        EXPECT_EQ(t->bNeu, s->bNeu);
        EXPECT_EQ(t->FKName(QStringLiteral("FKPatient"))->vWert.toString(),
                  s->FKName(QStringLiteral("FKPatient"))->vWert.toString());
        EXPECT_EQ(t->VFName(QStringLiteral("CreateDatum"))->vWert.toDateTime(),
                  s->VFName(QStringLiteral("CreateDatum"))->vWert.toDateTime());
        for (int i = 0; i < t->elEigenschaften->Count(); ++i)
            if (t->elEigenschaften->Objects(i)->bBlob) {
                EXPECT_TRUE(content(t->elEigenschaften->Objects(i)) ==
                            content(s->elEigenschaften->Objects(i)));
            }
    }
}

// Cut while the copy inserts its sub-records: the error box, the empty key, nothing of the examination
// in the destination, the object with its source keys and values, the source unmarked.
TEST_F(TransferServer, DestinationCutInTheMiddleOfTheCopyLeavesNothingThere) {
    ext_->SetbAktiv(true);
    ASSERT_TRUE(ext_->bAktiv);
    std::unique_ptr<TPatient> pat;
    const QString key = storeExamination(pat);
    ASSERT_FALSE(key.isEmpty());
    std::unique_ptr<TBelastungsEKG> u(ext_->LadeBelastungsEKG(key, nullptr));
    std::unique_ptr<TBelastungsEKG> stored(ext_->LadeBelastungsEKG(key, nullptr));
    ASSERT_TRUE(u && stored);
    const QString markingBefore = marking(key);
    const qint64 destBefore = destinationRows();

    // The copy runs from the duplicate check to its insert's trace; the cut comes at its second
    // progress report, with the examination row and a sub-record written.
    bool copying = false;
    int reports = 0;
    QStringList trace;
    setDebugSink([&](const QString& text) {
        trace << text;
        if (text == QLatin1String("Nach CheckMiniMergeStatus"))
            copying = true;
        if (text.startsWith(QLatin1String("DBInsert:")))
            copying = false;
    });
    ext_->OnDBProgress = [&](QObject*, const QString&, const QString&, const QString&, int) {
        if (copying && ++reports == 2) {
            cutDestination();
            trace << QStringLiteral("cut");
        }
    };
    boxes_.clear();
    const QString destKey = ext_->SpeichereDestUntersuchung(u.get(), pat.get(), 0);
    ext_->OnDBProgress = nullptr;
    setDebugSink({});
    ASSERT_GE(reports, 2) << trace.join(QLatin1Char('\n')).toStdString();
    // The insert had not returned when the attachment went.
    const qsizetype inserted = trace.indexOf(QRegularExpression(QStringLiteral("^DBInsert:")));
    EXPECT_TRUE(inserted < 0 || inserted > trace.indexOf(QStringLiteral("cut")));
    EXPECT_TRUE(destKey.isEmpty());
    EXPECT_GE(boxes_.count(), 1);

    expectSourceKeys(u.get(), stored.get());
    EXPECT_EQ(marking(key), markingBefore);
    EXPECT_EQ(destinationRows(), destBefore);
    ext_->SetbDestAktiv(false);
    ext_->SetbAktiv(false);
}

// The copy's commit in the destination gets no answer because the destination's server halts just as it
// goes out (as a cut network looks): the box says whether the examination is in the destination, not
// there, or not known and where to look, never that it is uncertain without having looked; the key is
// returned and the source marked only when the copy is there. Guaranteed by the engine's all-or-nothing
// commit, its rollback of an ended connection's transaction, and the copy's key from the destination's
// generator, never handed out again.
TEST_F(TransferServer, CopyWhoseCommitGotNoAnswerSaysWhatTheDestinationHolds) {
    ext_->SetbAktiv(true);
    ASSERT_TRUE(ext_->bAktiv);
    // The server runs again once the transfer looks what its commit left (else only after the transfer).
    for (const bool weiterBeimNachsehen : {true, false}) {
        SCOPED_TRACE(weiterBeimNachsehen ? "ServerLaeuftBeimNachsehenWieder" : "ServerBleibtAngehalten");
        std::unique_ptr<TPatient> pat;
        const QString key = storeExamination(pat);
        ASSERT_FALSE(key.isEmpty());
        std::unique_ptr<TBelastungsEKG> u(ext_->LadeBelastungsEKG(key, nullptr));
        ASSERT_TRUE(u);
        const QString markingBefore = marking(key);
        const qint64 destBefore = destinationRows();
        // A connection of its own for each case, with short bounds, so that the case runs in moments.
        ext_->SetbDestAktiv(false);
        ext_->SetbDestAktiv(true);
        ASSERT_TRUE(ext_->bDestAktiv);
        fb::Attachment& ziel = ext_->GetdmPat()->ibdbDestZelkova;
        laufendeSchranke(ziel);
        ziel.setConnectTimeout(2);
        QString destKey;
        {
            orv::test::HaltedServer server(60);
            ASSERT_TRUE(server.known());
            TExtDBKomplett::setBeforeSaveCommitForTesting([&] { anhaltenMitKurzerSchranke(server, ziel); });
            setDebugSink([&](const QString& text) {
                if (weiterBeimNachsehen && text.startsWith(QLatin1String("Speicherstand: Verbindung")))
                    weiterMitLaufenderSchranke(server, ziel);
            });
            boxes_.clear();
            EXPECT_NO_THROW(destKey = ext_->SpeichereDestUntersuchung(u.get(), pat.get(), 0));
            setDebugSink({});
            TExtDBKomplett::setBeforeSaveCommitForTesting({});
        }
        laufendeSchranke(ziel);
        ASSERT_EQ(boxes_.count(), 1);
        const QString box = boxes_.last().text;
        // What the destination holds once its server has let go of that connection (it may still carry
        // out the commit it read before).
        {
            auto admin = attachAs(destName_, QStringLiteral("SYSDBA"), FbTestServer::password());
            for (int i = 0; i < 300 && countSql(*admin, QStringLiteral("select count(*) from MON$ATTACHMENTS "
                                                                       "where MON$USER = 'EKG'")) > 0;
                 ++i)
                QThread::msleep(100);
        }
        const qint64 destAfter = destinationRows();
        for (const char* falsch : {"nicht sicher", "Meldung der Datenbank", "nicht hergestellt"})
            EXPECT_FALSE(box.contains(QString::fromUtf8(falsch))) << box.toStdString();
        EXPECT_TRUE(box.contains(shownPatient(*pat))) << box.toStdString();
        if (box.contains(QString::fromUtf8("trotzdem vollständig in die Ziel-Datenbank übertragen"))) {
            EXPECT_GT(destAfter, destBefore);
            EXPECT_FALSE(destKey.isEmpty());
            EXPECT_NE(marking(key), markingBefore);
        } else if (box.contains(QString::fromUtf8("wurde nicht in die Ziel-Datenbank übertragen"))) {
            EXPECT_EQ(destAfter, destBefore);
            EXPECT_TRUE(destKey.isEmpty());
            EXPECT_EQ(marking(key), markingBefore);
        } else {
            EXPECT_TRUE(box.contains(QStringLiteral("ist nicht bekannt"))) << box.toStdString();
            EXPECT_TRUE(box.contains(QStringLiteral("in der Ziel-Datenbank in den Untersuchungen")))
                << box.toStdString();
            EXPECT_TRUE(destKey.isEmpty());
            EXPECT_EQ(marking(key), markingBefore);
        }
        // A server that could not be asked leaves the outcome unknown; one running again tells it.
        EXPECT_EQ(box.contains(QStringLiteral("ist nicht bekannt")), !weiterBeimNachsehen)
            << box.toStdString();
    }
    ext_->SetbDestAktiv(false);
    ext_->SetbAktiv(false);
}

// Cut before the duplicate lookup of mode 2: not knowing whether the destination holds the examination
// already, the transfer copies nothing and asks nothing; connected anew, the same transfer goes through.
TEST_F(TransferServer, FailedDuplicateLookupStopsTheTransfer) {
    ext_->SetbAktiv(true);
    ASSERT_TRUE(ext_->bAktiv);
    std::unique_ptr<TPatient> pat;
    const QString key = storeExamination(pat);
    ASSERT_FALSE(key.isEmpty());
    std::unique_ptr<TBelastungsEKG> u(ext_->LadeBelastungsEKG(key, nullptr));
    std::unique_ptr<TBelastungsEKG> stored(ext_->LadeBelastungsEKG(key, nullptr));
    ASSERT_TRUE(u && stored);
    const QString markingBefore = marking(key);
    const qint64 destBefore = destinationRows();

    QStringList trace;
    setDebugSink([&](const QString& text) {
        trace << text;
        if (text == QLatin1String("Nach GetCreateDestPatient"))
            cutDestination();
    });
    boxes_.clear();
    const QString destKey = ext_->SpeichereDestUntersuchung(u.get(), pat.get(), 2);
    setDebugSink({});
    EXPECT_TRUE(destKey.isEmpty());
    EXPECT_EQ(boxes_.count(), 1);
    EXPECT_EQ(asked_, 0);
    EXPECT_FALSE(trace.contains(QStringLiteral("Nach CheckMiniMergeStatus")))
        << trace.join(QLatin1Char('\n')).toStdString();
    expectSourceKeys(u.get(), stored.get());
    EXPECT_EQ(marking(key), markingBefore);
    EXPECT_EQ(destinationRows(), destBefore);

    ext_->SetbDestAktiv(false);
    ext_->SetbDestAktiv(true);
    ASSERT_TRUE(ext_->bDestAktiv);
    EXPECT_FALSE(ext_->SpeichereDestUntersuchung(u.get(), pat.get(), 2).isEmpty());
    EXPECT_EQ(asked_, 0);
    EXPECT_EQ(destinationRows(), destBefore + 1 + 7 + 7);
    EXPECT_NE(marking(key), markingBefore);
    ext_->SetbDestAktiv(false);
    ext_->SetbAktiv(false);
}

// ---------------------------------------------------------------------------------------------------
// Raw-data copies of creations cut short

class RawCleanUpServer : public StorageServerTest {};

// Creations on this workstation cut short before their commit (the program killed) leave their copies
// marked for the server database in its raw-data folder. The next connect of this workstation removes
// them with their marks, also on a server database whose other workstations' locks it cannot see; a copy
// another computer's creation marked, and one a creation here still holds, stay.
TEST_F(RawCleanUpServer, CutShortCopiesOfThisComputerGoAtTheNextConnect) {
    const QString identity = schema::establishDatabaseIdentity(*attach());
    const QString raw = dir_.filePath(QStringLiteral("RAW")) + QLatin1Char('/');
    ASSERT_TRUE(QDir().mkpath(raw));
    rawfolder::addDatabase(raw, identity);
    auto copyWithMark = [&](const QString& name) {
        const QString path = raw + rawfolder::withOwner(name, identity);
        std::unique_ptr<QFile> mark = schema::markRawFileUnfinished(path, identity);
        QFile copy(path);
        EXPECT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write("samples");
        return std::make_pair(path, std::move(mark));
    };
    QStringList killed;
    for (int i = 1; i <= 4; ++i)
        killed << copyWithMark(QStringLiteral("LZR%1.LZE").arg(i)).first; // its lock went with the process
    const QString elsewhere = copyWithMark(QStringLiteral("LZR5.LZE")).first;
    {
        QFile mark(elsewhere + QStringLiteral(".unfinished"));
        ASSERT_TRUE(mark.open(QIODevice::WriteOnly | QIODevice::Truncate));
        mark.write(identity.toLatin1() + "\nRechner 0123456789abcdef\n");
    }
    auto running = copyWithMark(QStringLiteral("LZR6.LZE"));

    ext_->SetasRawFilePath(raw);
    ext_->SetbAktiv(true);
    ASSERT_TRUE(ext_->bAktiv);
    ext_->SetbAktiv(false);
    for (const QString& path : std::as_const(killed)) {
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".unfinished"))) << path.toStdString();
    }
    for (const QString& path : {elsewhere, running.first}) {
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
        EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral(".unfinished"))) << path.toStdString();
    }
}

} // namespace

} // namespace servertest
