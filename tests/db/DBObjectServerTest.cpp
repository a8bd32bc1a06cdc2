#include <gtest/gtest.h>

#include "db/edcDBObject.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/DebugOutput.h"
#include "platform/MessageService.h"
#include "tests/db/RecordTestSupport.h"
#include "tests/support/AnswerProxy.h"
#include "tests/support/FbTestDatabase.h"
#include "tests/support/ScopedConfigFolder.h"

#include <thread>

using namespace orv;

namespace dbobjectservertest {
namespace {

class TServerRecord : public TDBObject {
public:
    TServerRecord() {
        asTabellenname = QStringLiteral("tbServer_");
        Text = AddEigenschaft(std::make_unique<TEigenschaft>(
            QStringLiteral("Text"), QStringLiteral("vcText_"), QStringLiteral("vcText_"), false, false, -1, 0,
            nullptr, nullptr, false));
        Inhalt = AddEigenschaft(std::make_unique<TEigenschaft>(
            QStringLiteral("Inhalt"), QStringLiteral("blInhalt_"), QStringLiteral("blInhalt_"), false, true,
            -1, 0, nullptr, nullptr, false));
        Text->vWert = QString();
        BuildQuerySQL();
    }
    QString ClassName() const override { return QStringLiteral("TServerRecord"); }
    TEigenschaft* Text;
    TEigenschaft* Inhalt;
};

using RecordOnServer = test::FbServerTest;

const QStringList kServerSchema = {
    QStringLiteral("create generator genServer_"),
    QStringLiteral(
        "create table tbServer_ (vcSurrogat_ varchar(30) not null primary key, vcText_ varchar(100), "
        "blInhalt_ blob sub_type 0, vcStatus_ varchar(10), vcArchiv_ varchar(10), "
        "vcCreateUser_ varchar(31), vcUpdateUser_ varchar(31), dtCreateDatum_ timestamp, "
        "dtUpdateDatum_ timestamp)"),
    QStringLiteral("create trigger tbServer_bi for tbServer_ before insert as begin "
                   "if (new.vcSurrogat_ is null or new.vcSurrogat_ = 'NEWSUR') then "
                   "new.vcSurrogat_ = 'S' || gen_id(genServer_, 1); end"),
};

// The id the row holds for the blob column, as the engine hands it out.
QByteArray blobIdOf(fb::Attachment* db, const QString& key) {
    fb::Transaction tr(db, fb::Transaction::readOnlyCommittedParams());
    fb::Statement st(db, &tr);
    st.setSql(QStringLiteral("select blInhalt_ from tbServer_ where vcSurrogat_ = :k"));
    st.param(QStringLiteral("k")).setString(key);
    st.execute();
    const QByteArray id = st.next() ? st.field(0).blobId() : QByteArray();
    st.close();
    tr.commit();
    return id;
}

// The test table made afresh, and a record's text saved in it twice over a connection of its own, "eins" as
// a new record and "zwei" as a change: the insert, the update and the locking read of the text are kept
// prepared from then on. `key` is the record's key, empty when a save failed.
struct SavedTwice {
    SavedTwice(test::FbServerDatabase& server, const RecordingMessageService& boxes) {
        server.execute(kServerSchema);
        db = server.attach();
        r.Text->vWert = QStringLiteral("eins");
        key = r.InsertIntoDBSur(db.get(), TDataSetList{}, nullptr);
        EXPECT_FALSE(key.isEmpty()) << boxes.last().text.toStdString();
        r.Text->vWert = QStringLiteral("zwei");
        const bool updated = r.UpdateInDB(db.get(), TDataSetList{}, nullptr);
        EXPECT_TRUE(updated) << boxes.last().text.toStdString();
        if (!updated)
            key.clear();
    }
    std::unique_ptr<fb::Attachment> db;
    TServerRecord r;
    QString key;
};

void setBlob(TServerRecord& r, const QByteArray& value) {
    r.Inhalt->Clear();
    r.Inhalt->stAkt->write(value);
}

} // namespace

// The same record operations over the wire: texts and blobs travel through the server, and a
// conflicting workstation is waited for.
TEST_F(RecordOnServer, RoundTripAndLockConflict) {
    test::ScopedConfigFolder config;
    RecordingMessageService boxes;
    serverDb().execute(kServerSchema);
    auto db = serverDb().attach();
    TServerRecord r;
    r.Text->vWert = QStringLiteral("Größe € Öl");
    const QByteArray blob =
        QByteArray("\x01\x02\xFE", 3).repeated(200000); // 600 kB: a temporary file on reading
    r.Inhalt->stAkt->write(blob);
    const QString key = r.InsertIntoDBSur(db.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty()) << boxes.last().text.toStdString();

    TServerRecord back;
    back.esPK->vWert = key;
    ASSERT_TRUE(back.ReadFromDB(db.get(), nullptr));
    EXPECT_EQ(back.Text->vWert.toString(), QStringLiteral("Größe € Öl"));
    back.Inhalt->stAkt->seek(0);
    EXPECT_EQ(back.Inhalt->stAkt->readAll(), blob);

    // Another workstation holds the row, changing a value this one does not; the update waits for it
    // instead of failing, and both changes are kept.
    auto other = serverDb().attach();
    fb::Transaction otherTr(other.get());
    fb::Statement lock(other.get(), &otherTr);
    lock.setSql(QStringLiteral("update tbServer_ set vcStatus_ = 'x' where vcSurrogat_ = :k"));
    lock.param(QStringLiteral("k")).setString(key);
    lock.execute();
    back.nLockConflictRetrySleep = 20;
    back.nLockConflictRetries = 100;
    back.Text->vWert = QStringLiteral("neu");
    std::thread committer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        otherTr.commit();
    });
    const bool ok = back.UpdateInDB(db.get(), TDataSetList{}, nullptr);
    committer.join();
    EXPECT_TRUE(ok) << boxes.last().text.toStdString();
    EXPECT_EQ(boxes.count(), 0);
    fb::Transaction readTr(other.get());
    fb::Statement read(other.get(), &readTr);
    read.setSql(QStringLiteral("select vcText_, vcStatus_ from tbServer_ where vcSurrogat_ = :k"));
    read.param(QStringLiteral("k")).setString(key);
    read.execute();
    ASSERT_TRUE(read.next());
    EXPECT_EQ(read.field(QStringLiteral("VCTEXT_")).asString(), QStringLiteral("neu"));
    EXPECT_EQ(read.field(QStringLiteral("VCSTATUS_")).asString(), QStringLiteral("x"));
    read.close();
    readTr.commit();

    // A value the other workstation stored since this one read the row: the delete is refused with the
    // box and takes nothing; seen now, the second delete goes through. A row gone already is no failure.
    {
        fb::Transaction changeTr(other.get());
        fb::Statement change(other.get(), &changeTr);
        change.setSql(QStringLiteral("update tbServer_ set vcText_ = 'dort' where vcSurrogat_ = :k"));
        change.param(QStringLiteral("k")).setString(key);
        change.execute();
        changeTr.commit();
    }
    EXPECT_FALSE(back.DeleteFromDB(db.get(), TDataSetList{}, nullptr));
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_TRUE(boxes.last().text.contains(QStringLiteral("Es wurde nichts gelöscht")))
        << boxes.last().text.toStdString();
    EXPECT_EQ(back.Text->vWert.toString(), QStringLiteral("dort"));
    EXPECT_TRUE(back.DeleteFromDB(db.get(), TDataSetList{}, nullptr)) << boxes.last().text.toStdString();
    EXPECT_TRUE(r.DeleteFromDB(db.get(), TDataSetList{}, nullptr)) << boxes.last().text.toStdString();
    EXPECT_EQ(boxes.count(), 1);
}

// Over the server, another workstation drops the text column and adds it again while this one keeps its
// insert and update of the text prepared: the texts saved here afterwards are in the added column.
TEST_F(RecordOnServer, ATextColumnDroppedAndAddedAgainElsewhereGetsTheTextsSavedHere) {
    test::ScopedConfigFolder config;
    RecordingMessageService boxes;
    SavedTwice saved(serverDb(), boxes);
    auto& [db, r, key] = saved;
    ASSERT_FALSE(key.isEmpty());

    serverDb().execute({QStringLiteral("alter table tbServer_ drop vcText_, add vcText_ varchar(100)")});
    r.Text->vWert = QStringLiteral("drei");
    EXPECT_TRUE(r.UpdateInDB(db.get(), TDataSetList{}, nullptr)) << boxes.last().text.toStdString();
    TServerRecord neu;
    neu.Text->vWert = QStringLiteral("vier");
    const QString second = neu.InsertIntoDBSur(db.get(), TDataSetList{}, nullptr);
    EXPECT_FALSE(second.isEmpty()) << boxes.last().text.toStdString();

    auto other = serverDb().attach();
    fb::Transaction tr(other.get(), fb::Transaction::readOnlyCommittedParams());
    fb::Statement st(tr, QStringLiteral("select vcSurrogat_, vcText_ from tbServer_ order by vcText_"));
    st.execute();
    QStringList rows;
    while (st.next())
        rows << st.field(0).asString() + QLatin1Char('=') + st.field(1).asString();
    st.close();
    tr.commit();
    EXPECT_EQ(rows.join(QStringLiteral(", ")).toStdString(),
              (key + QStringLiteral("=drei, ") + second + QStringLiteral("=vier")).toStdString());
    EXPECT_EQ(boxes.count(), 0);
}

// Over the server, this workstation keeps the locking read of its text prepared from an earlier save while
// another one drops the column and adds it again (this one reads the row afterwards) or widens it, and then
// stores a text there: the next save here is refused in staff's words and shows that text.
TEST_F(RecordOnServer, ASaveAfterAnotherWorkstationChangedTheTextColumnAndThenTheTextIsRefused) {
    test::ScopedConfigFolder config;
    RecordingMessageService boxes;
    const struct {
        const char* what;
        const char* ddl;
        bool readAgain;
    } cases[] = {
        {"dropped and added again", "alter table tbServer_ drop vcText_, add vcText_ varchar(100)", true},
        {"widened", "alter table tbServer_ alter column vcText_ type varchar(300)", false},
    };
    const QString there(250, QChar(0xF6));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        SavedTwice saved(serverDb(), boxes);
        auto& [db, r, key] = saved;
        ASSERT_FALSE(key.isEmpty());
        serverDb().execute({QString::fromLatin1(c.ddl)});
        if (c.readAgain)
            ASSERT_TRUE(r.ReadFromDB(db.get(), nullptr));
        {
            auto other = serverDb().attach();
            fb::Transaction tr(other.get());
            fb::Statement st(tr, QStringLiteral("update tbServer_ set vcText_ = :t where vcSurrogat_ = :k"));
            st.param(QStringLiteral("t")).setString(c.readAgain ? QStringLiteral("dort") : there);
            st.param(QStringLiteral("k")).setString(key);
            st.execute();
            tr.commit();
        }
        const QString box = test::refusedSaveOfHier(r, *r.Text, db.get(), boxes,
                                                    QStringLiteral("an anderer Stelle geändert"));
        ASSERT_FALSE(box.isEmpty());
        for (const char* never : {"truncation", "string", "Dynamic SQL", "tbServer_"})
            EXPECT_FALSE(box.contains(QLatin1String(never))) << box.toStdString();
        EXPECT_EQ(r.Text->vWert.toString(), c.readAgain ? QStringLiteral("dort") : there);
        db.reset();
        serverDb().execute({QStringLiteral("drop trigger tbServer_bi"),
                            QStringLiteral("drop table tbServer_"),
                            QStringLiteral("drop generator genServer_")});
    }
}

// A save the database refuses for a reason no sentence explains (a practice's check or trigger) tells staff
// in German that nothing was stored, with the engine's code; the engine's English is only in the debug
// output. A practice's own exception text is kept: it is written for its staff.
TEST_F(RecordOnServer, ASaveTheDatabaseRefusesIsToldInGermanWithTheCode) {
    test::ScopedConfigFolder config;
    RecordingMessageService boxes;
    const struct {
        const char* what;
        QStringList ddl;
        const char* engineWords;
        const char* practiceText;
    } cases[] = {
        {"check constraint",
         {QStringLiteral("alter table tbServer_ add constraint ckServer_ check (vcText_ <> 'nein')")},
         "CHECK constraint",
         ""},
        {"trigger exception",
         {QStringLiteral("create exception exServer_ 'Texte mit nein nimmt die Praxis nicht.'"),
          QStringLiteral("create trigger tbServer_nein for tbServer_ before insert as begin "
                         "if (new.vcText_ = 'nein') then exception exServer_; end")},
         "EXSERVER_",
         "Texte mit nein nimmt die Praxis nicht."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        serverDb().execute(kServerSchema);
        serverDb().execute(c.ddl);
        {
            auto db = serverDb().attach();
            DebugOutputCapture debug;
            boxes.clear();
            TServerRecord r;
            r.Text->vWert = QStringLiteral("nein");
            EXPECT_TRUE(r.InsertIntoDBSur(db.get(), TDataSetList{}, nullptr).isEmpty());
            ASSERT_EQ(boxes.count(), 1);
            const QString box = boxes.last().text;
            EXPECT_TRUE(
                box.startsWith(QStringLiteral("Die Datenbank hat das Speichern abgelehnt; es wurde nichts "
                                              "gespeichert")))
                << box.toStdString();
            EXPECT_TRUE(box.contains(QString::fromUtf8(c.practiceText))) << box.toStdString();
            EXPECT_TRUE(box.contains(QStringLiteral("\n\nFehlercode: 3355"))) << box.toStdString();
            for (const char* never : {"violat", "exception", "EXSERVER_", "CKSERVER_", "TBSERVER_", "trigger",
                                      "Dynamic SQL", "At trigger"})
                EXPECT_FALSE(box.contains(QLatin1String(never), Qt::CaseInsensitive)) << box.toStdString();
            EXPECT_TRUE(debug.texts().join(QLatin1Char('\n')).contains(QLatin1String(c.engineWords)))
                << debug.texts().join(QLatin1Char('\n')).toStdString();
        }
        serverDb().execute(
            {QStringLiteral("drop table tbServer_"), QStringLiteral("drop generator genServer_")});
        if (c.practiceText[0] != '\0')
            serverDb().execute({QStringLiteral("drop exception exServer_")});
    }
}

// Three workstations over the server: A reads the row, B and C store a text blob in turn until the
// engine hands out the id A read once more, then A saves its own text: refused, C's text stays. A
// workstation that only locked the row meanwhile is no conflict.
TEST_F(RecordOnServer, ASaveOverABlobTwoOtherWorkstationsStoredSinceIsRefused) {
    test::ScopedConfigFolder config;
    RecordingMessageService boxes;
    serverDb().execute(kServerSchema);
    auto deskA = serverDb().attach();
    auto deskB = serverDb().attach();
    auto deskC = serverDb().attach();
    for (const bool onlyLocked : {false, true}) {
        SCOPED_TRACE(onlyLocked ? "only locked there" : "stored twice there");
        boxes.clear();
        // A row that was saved before, as a patient's is.
        TServerRecord first;
        setBlob(first, "vorher");
        const QString key = first.InsertIntoDBSur(deskA.get(), TDataSetList{}, nullptr);
        ASSERT_FALSE(key.isEmpty()) << boxes.last().text.toStdString();
        setBlob(first, "Ramipril 5 mg");
        ASSERT_TRUE(first.UpdateInDB(deskB.get(), TDataSetList{}, nullptr))
            << boxes.last().text.toStdString();
        TServerRecord a;
        a.esPK->vWert = key;
        ASSERT_TRUE(a.ReadFromDB(deskA.get(), nullptr));
        const QByteArray idReadHere = blobIdOf(deskA.get(), key);
        QByteArray storedThere;
        if (onlyLocked) {
            fb::Transaction tr(deskB.get());
            fb::Statement lock(deskB.get(), &tr);
            lock.setSql(QStringLiteral("select vcText_ from tbServer_ where vcSurrogat_ = :k with lock"));
            lock.param(QStringLiteral("k")).setString(key);
            lock.execute();
            ASSERT_TRUE(lock.next());
            lock.close();
            tr.commit();
        } else {
            // In turn until the engine hands out the id A read once more.
            bool idCameBack = false;
            for (int turn = 0; turn < 12 && !idCameBack; ++turn) {
                fb::Attachment* desk = turn % 2 == 0 ? deskB.get() : deskC.get();
                storedThere = turn == 0 ? QByteArray("Ramipril abgesetzt")
                                        : "Ramipril abgesetzt (Husten) " + QByteArray::number(turn);
                TServerRecord other;
                other.esPK->vWert = key;
                ASSERT_TRUE(other.ReadFromDB(desk, nullptr));
                setBlob(other, storedThere);
                ASSERT_TRUE(other.UpdateInDB(desk, TDataSetList{}, nullptr))
                    << boxes.last().text.toStdString();
                idCameBack = turn >= 1 && blobIdOf(desk, key) == idReadHere;
            }
            EXPECT_TRUE(idCameBack);
        }
        setBlob(a, "Ramipril 10 mg");
        const bool saved = a.UpdateInDB(deskA.get(), TDataSetList{}, nullptr);
        TServerRecord stored;
        stored.esPK->vWert = key;
        ASSERT_TRUE(stored.ReadFromDB(deskC.get(), nullptr));
        stored.Inhalt->stAkt->seek(0);
        if (onlyLocked) {
            EXPECT_TRUE(saved) << boxes.last().text.toStdString();
            EXPECT_EQ(stored.Inhalt->stAkt->readAll(), QByteArray("Ramipril 10 mg"));
        } else {
            EXPECT_FALSE(saved);
            ASSERT_EQ(boxes.count(), 1);
            EXPECT_TRUE(boxes.last().text.contains(QStringLiteral("Inhalt: dort geändert")))
                << boxes.last().text.toStdString();
            EXPECT_EQ(stored.Inhalt->stAkt->readAll(), storedThere);
        }
    }
}

// A row another connection holds: the box names another workstation only where the server saw the holder
// come from another address than this desk (here the holder's connection goes out from 127.0.0.2 through a
// proxy, as from another computer); a holder the server sees coming from this desk's own address is named
// by no place. Decided by the addresses the engine recorded for each connection (MON$ATTACHMENTS), nothing
// a client says of itself. Nothing is stored either way.
TEST_F(RecordOnServer, AHeldRowsBoxNamesAnotherWorkstationOnlyWhereTheServerSawItComeFromElsewhere) {
    test::ScopedConfigFolder config;
    RecordingMessageService boxes;
    SavedTwice saved(serverDb(), boxes);
    auto& [db, r, key] = saved;
    ASSERT_FALSE(key.isEmpty());
    r.nLockConflictRetrySleep = 1;
    r.nLockConflictRetries = 0;
    test::AnswerProxy otherComputer;
    ASSERT_GT(otherComputer.port(), 0);
    ASSERT_TRUE(otherComputer.comeFrom("127.0.0.2"));
    const struct {
        const char* what;
        bool throughOtherComputer;
        const char* says;
    } cases[] = {
        {"from another address", true, "werden gerade an einem anderen Arbeitsplatz bearbeitet"},
        {"from this desk's address", false, "werden gerade an anderer Stelle bearbeitet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fb::Attachment holder;
        serverDb().configure(holder);
        if (c.throughOtherComputer)
            holder.setDatabaseName(otherComputer.through(serverDb().databaseName()));
        holder.connect();
        fb::Transaction holderTr(&holder);
        fb::Statement lock(&holder, &holderTr);
        lock.setSql(QStringLiteral("update tbServer_ set vcStatus_ = 'x' where vcSurrogat_ = :k"));
        lock.param(QStringLiteral("k")).setString(key);
        lock.execute();

        const QString box = test::refusedSaveOfHier(r, *r.Text, db.get(), boxes, QString::fromUtf8(c.says));
        EXPECT_TRUE(box.contains(QStringLiteral("es wurde nichts gespeichert"))) << box.toStdString();
        if (!c.throughOtherComputer)
            EXPECT_FALSE(box.contains(QStringLiteral("Arbeitsplatz"))) << box.toStdString();
        lock.close();
        holderTr.rollback();
        holder.disconnect();
    }
    fb::Transaction tr(db.get(), fb::Transaction::readOnlyCommittedParams());
    fb::Statement st(tr, QStringLiteral("select vcText_, vcStatus_ from tbServer_ where vcSurrogat_ = :k"));
    st.param(QStringLiteral("k")).setString(key);
    st.execute();
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.field(0).asString(), QStringLiteral("zwei"));
    EXPECT_TRUE(st.field(1).isNull());
    st.close();
    tr.commit();
}

} // namespace dbobjectservertest
