// The training group: defaults, the two place lists in their blobs, and the dialog loop with a window
// made of named objects.
#include "db/PatientLock.h"
#include "fb/FbError.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/DateTime.h"
#include "platform/MessageService.h"
#include "tests/db/SchemaTestSupport.h"
#include "tests/support/FbTestDatabase.h"
#include "tests/support/ScopedConfigFolder.h"
#include "tests/training/FakeLastProfilWindows.h"
#include "training/edcTrGruppe.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTemporaryDir>

#include <functional>
#include <utility>

namespace orv::test::trgruppetest {
namespace {

// Returns a reference into the record, so the tests use it both to read a value and to assign one.
// The name has to be one the record has, because the result of EsName is dereferenced directly.
QVariant& value(TDBObject& r, const char* name) {
    return r.EsName(QLatin1String(name))->vWert;
}

// Reads the raw bytes, so a test can check encoding and line breaks as they are stored. The stream
// is rewound first because its position may be anywhere, and again afterwards so that the next
// reader starts at byte 0.
QByteArray blob(TDBObject& r, const char* name) {
    TEigenschaft* e = r.EsName(QLatin1String(name));
    e->stAkt->seek(0);
    const QByteArray bytes = e->stAkt->readAll();
    e->stAkt->seek(0);
    return bytes;
}

// Expected numbers run from Sunday 1 to Saturday 7. In terms of Qt's dayOfWeek (Monday 1 to Sunday
// 7) that is dayOfWeek % 7 + 1: Sunday gives 7 % 7 + 1 = 1, Saturday 6 % 7 + 1 = 7.
TEST(TrGruppe, WeekdayIsCountedFromSunday) {
    struct Case {
        QDate date;
        int weekday;
    };
    // Both ends of the week are here, where an offset by one shows, and the leap day of a century
    // year.
    const Case cases[] = {
        {QDate(2024, 3, 3), 1},  // Sunday
        {QDate(2024, 3, 4), 2},  // Monday
        {QDate(2024, 3, 6), 4},  // Wednesday
        {QDate(2024, 3, 9), 7},  // Saturday
        {QDate(2000, 2, 29), 3}, // Tuesday
    };
    for (const Case& c : cases)
        EXPECT_EQ(TTrGruppe::WochentagVon(c.date), c.weekday) << c.date.toString().toStdString();
}

TEST(TrGruppe, NewGroupHoldsTodayTheCurrentTimeAndNoPlaces) {
    ScopedConfigFolder config;
    // The constructor takes the clock itself, so its value can only be bounded: one reading before
    // it and one after.
    const QTime before = QTime::currentTime();
    TTrGruppe g(nullptr, nullptr, awReha);
    const QTime after = QTime::currentTime();
    EXPECT_EQ(g.asTabellenname, QStringLiteral("tbRTrainGruppe_"));
    EXPECT_EQ(g.awTyp, awReha);
    for (const char* date : {"TherapieBeginn", "TherapieEnde"})
        EXPECT_EQ(value(g, date).toDateTime(), wallClock(QDate::currentDate(), QTime(0, 0))) << date;
    EXPECT_EQ(value(g, "Wochentag").toInt(), TTrGruppe::WochentagVon(QDate::currentDate()));
    // The second of slack on both sides allows for a stored time without its fraction: a start at
    // 10:00:00.400 kept as 10:00:00 would otherwise lie before the first reading.
    for (const char* time : {"StartZeit", "EndeZeit"}) {
        const QTime t = value(g, time).toTime();
        EXPECT_TRUE(t >= before.addSecs(-1) && t <= after.addSecs(1)) << time;
    }
    EXPECT_EQ(value(g, "ErgometerZahl").toInt(), 0);
    EXPECT_EQ(value(g, "GruppenLaufzeit").toDouble(), 0.0);
    EXPECT_EQ(g.FKName(QStringLiteral("FKTherapeut"))->asFeldName, QStringLiteral("vcTherapeutSur_"));
    // A new group's lists are really empty. The 32 entries come only with reading, so code that
    // indexes a place of a new group has to fill the list first.
    EXPECT_TRUE(g.slPatientenKeys.isEmpty());
    EXPECT_TRUE(g.slPatientenNamen.isEmpty());
}

// Runs without a database: the bytes are put into the two blob streams by hand and AfterRead is
// called directly, as the step that turns blobs into lists.
TEST(TrGruppe, PlaceBlobsAreSplitAtAnyLineBreakAndPaddedTo32) {
    ScopedConfigFolder config;
    struct Case {
        const char* what;
        QByteArray blob;
        // Only the leading entries are compared with this list; count is the expected size of the
        // whole list after padding.
        QStringList first;
        int count;
    };
    // A CR LF pair is one break, or "A\r\nB\r\n" would give an empty entry between A and B, while
    // a lone CR or LF also ends a line. A last line without a break still counts. The byte FC must
    // come out as ü, so the text is one byte per character. 32 is a minimum and not a limit: 40
    // lines stay 40.
    const Case cases[] = {
        {"empty", {}, {}, 32},
        {"crlf", "A\r\nB\r\n", {"A", "B"}, 32},
        {"cr and lf", "A\rB\nC", {"A", "B", "C"}, 32},
        {"empty lines kept", "\r\n\r\nC\r\n", {"", "", "C"}, 32},
        {"umlaut", "M\xFCller\r\n", {QStringLiteral("Müller")}, 32},
        {"40 lines", QByteArray("x\r\n").repeated(40), {"x"}, 40},
    };
    for (const Case& c : cases) {
        TTrGruppe g(nullptr, nullptr, awReha);
        for (const char* name : {"PatientenKeys", "PatientenNamen"}) {
            TEigenschaft* e = g.EsName(QLatin1String(name));
            e->stAkt->write(c.blob);
            // Writing leaves the position behind the last byte, so it is set back to the start
            // before AfterRead runs.
            e->stAkt->seek(0);
        }
        ASSERT_TRUE(g.AfterRead(nullptr, nullptr));
        EXPECT_EQ(g.slPatientenKeys.size(), c.count) << c.what;
        EXPECT_EQ(g.slPatientenNamen.size(), c.count) << c.what;
        EXPECT_EQ(g.slPatientenKeys.mid(0, c.first.size()), c.first) << c.what;
        // The last entry is padding and therefore empty, except with 40 lines, where nothing was
        // padded.
        EXPECT_TRUE(g.slPatientenKeys.at(c.count - 1).isEmpty() || c.count == 40) << c.what;
    }
}

// All tests of the suite share one database file, while the attachment, the recorded boxes and the
// config folder are new for each test. Rows a test stores stay for the later ones, so tests find
// their group by its key and never by counting the table. Members are destroyed in reverse order:
// the attachment closes first, while the message recorder still exists.
class TrGruppeStorage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The Xs are replaced by a unique suffix, and deleting the object in TearDownTestSuite
        // removes the folder with the database in it.
        dir_ = new QTemporaryDir(testDatabaseRoot() + QStringLiteral("/trgruppe-XXXXXX"));
        name_ = dir_->filePath(QStringLiteral("gr.cdb"));
        copyTemplateDatabase(updatedDatabaseTemplate(QStringLiteral("x")), name_);
        // A place is filled only with a stored patient: the group's save holds his row.
        auto db = attachAs(name_, QStringLiteral("EKG"), QString());
        fb::Transaction tr(db.get());
        tr.start();
        // These are the keys the tests may put on a place and save; a test that needs another one
        // has to add it here. Each patient is called 'Platz', yet the tests read back other names,
        // which shows that those come from the group's own blob and not from the patient's row.
        for (const char* key : {"P1", "P2", "P3", "P4", "P9", "K", "K9"}) {
            fb::Statement st(
                tr, QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_) values (:K, 'Platz')"));
            st.param(QStringLiteral("K")).setString(QLatin1String(key));
            st.execute();
        }
        // Without the commit the attachments opened later by the tests would not see these rows.
        tr.commit();
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { db_ = attachAs(name_, QStringLiteral("EKG"), QString()); }

    // Saves the group and reads it into a new object.
    std::unique_ptr<TTrGruppe> roundTrip(TTrGruppe& g) {
        // The checks here are EXPECT because gtest's ASSERT macros work only in functions
        // returning void. The text after << is evaluated only on failure, so last() is not asked
        // for a box when the save went well.
        EXPECT_TRUE(g.SaveToDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
        auto back = std::make_unique<TTrGruppe>(nullptr, nullptr, awReha);
        // Only the key is carried over, so whatever else the new object holds was read from the
        // database.
        back->esPK->vWert = g.esPK->vWert;
        EXPECT_TRUE(back->ReadFromDB(db_.get(), nullptr));
        return back;
    }

    static QTemporaryDir* dir_;
    static QString name_;
    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    std::unique_ptr<fb::Attachment> db_;
};
QTemporaryDir* TrGruppeStorage::dir_ = nullptr;
QString TrGruppeStorage::name_;

TEST_F(TrGruppeStorage, ThreeOccupiedPlacesReadBackAsThirtyTwoEntriesWithTheirTimes) {
    TTrGruppe g(nullptr, nullptr, awReha);
    value(g, "Kuerzel") = QStringLiteral("HSG1");
    value(g, "StartZeit") = QTime(14, 30);
    value(g, "EndeZeit") = QTime(15, 15);
    value(g, "TherapieBeginn") = wallClock(QDate(2025, 2, 1), QTime(0, 0));
    // The position in the list is the place. The empty string keeps place 2 free, so P3 stays on
    // place 3 instead of moving up.
    g.slPatientenKeys = {QStringLiteral("P1"), QString(), QStringLiteral("P3"), QStringLiteral("P4")};
    g.slPatientenNamen = {QStringLiteral("Ahrens, Jörg"), QString(), QStringLiteral("Brück, Anna"),
                          QStringLiteral("Öztürk, Ümit")};
    auto back = roundTrip(g);
    ASSERT_EQ(back->slPatientenKeys.size(), 32);
    ASSERT_EQ(back->slPatientenNamen.size(), 32);
    EXPECT_EQ(back->slPatientenKeys.mid(0, 5),
              (QStringList{QStringLiteral("P1"), QString(), QStringLiteral("P3"), QStringLiteral("P4"),
                           QString()}));
    EXPECT_EQ(back->slPatientenNamen[3], QStringLiteral("Öztürk, Ümit"));
    // Four entries were saved and four lines are stored: padding to 32 happens in the list after
    // reading and not in the blob. The free place is an empty line. The literal is split after
    // \xFC because a hex escape takes every hex digit that follows, and the c of "ck" would be
    // one.
    EXPECT_EQ(blob(*back, "PatientenNamen"), QByteArray("Ahrens, J\xF6rg\r\n\r\nBr\xFC"
                                                        "ck, Anna\r\n\xD6zt\xFCrk, \xDCmit\r\n"));
    EXPECT_EQ(value(*back, "StartZeit").toTime(), QTime(14, 30));
    EXPECT_EQ(value(*back, "EndeZeit").toTime(), QTime(15, 15));
    EXPECT_EQ(value(*back, "TherapieBeginn").toDateTime().date(), QDate(2025, 2, 1));
    EXPECT_EQ(value(*back, "Kuerzel").toString(), QStringLiteral("HSG1"));
}

// A group saved here whose places another workstation changed before this one changes them too: the box
// names the group by its name and the places by what staff call them, never the record's columns.
TEST_F(TrGruppeStorage, AConflictOverThePlacesNamesTheGroupAndThePlacesAsStaffKnowThem) {
    TTrGruppe g(nullptr, nullptr, awReha);
    value(g, "Name") = QStringLiteral("Herzgruppe Montag");
    value(g, "Kuerzel") = QStringLiteral("HGM");
    g.slPatientenKeys = {QStringLiteral("P1")};
    g.slPatientenNamen = {QStringLiteral("Ahrens, Jörg")};
    // From this save on the group knows P1 as the stored place, which is what the next save
    // compares with; it is not read again in between.
    ASSERT_TRUE(g.SaveToDB(db_.get(), TDataSetList{}, nullptr));
    {
        auto other = attachAs(name_, QStringLiteral("EKG"), QString());
        fb::Transaction tr(other.get());
        // Now place 1 has three different values: P1 as last known here, P9 in the row and soon P2
        // in the object. That makes it a conflict and not a change that could be merged.
        fb::Statement st(tr, QStringLiteral("update tbRTrainGruppe_ set blPatientenKeys_ = 'P9', "
                                            "blPatientenNamen_ = 'Dort, Doris' where vcSurrogat_ = :k"));
        st.param(QStringLiteral("k")).setString(g.esPK->vWert.toString());
        st.execute();
        tr.commit();
    }
    g.slPatientenKeys = {QStringLiteral("P2")};
    g.slPatientenNamen = {QStringLiteral("Brück, Anna")};
    // Cleared so that the count below belongs to the second save alone.
    boxes_.clear();
    g.SaveToDB(db_.get(), TDataSetList{}, nullptr);
    ASSERT_EQ(boxes_.count(), 1);
    const QString box = boxes_.last().text;
    EXPECT_TRUE(box.contains(QStringLiteral("Herzgruppe Montag"))) << box.toStdString();
    // The fragments cover property names, column names and the table name; "blPatienten" matches
    // both blob columns.
    for (const char* never : {"PatientenKeys", "PatientenNamen", "blPatienten", "tbRTrainGruppe"})
        EXPECT_FALSE(box.contains(QLatin1String(never))) << box.toStdString();
}

// This workstation keeps the locking read of the places prepared from an earlier save while another one
// drops the keys' column and adds it again (a structure update does), and then places a patient there. A
// lock compiled before the change reads the dropped column (as empty as the added one was when the group
// was read here, so "unchanged") and the place would go to this workstation's patient without a word.
TEST_F(TrGruppeStorage, APlaceFilledElsewhereAfterItsColumnWasDroppedAndAddedAgainIsNotOverwritten) {
    TTrGruppe g(nullptr, nullptr, awReha);
    value(g, "Name") = QStringLiteral("Herzgruppe Dienstag");
    g.slPatientenKeys = {QStringLiteral("P1")};
    g.slPatientenNamen = {QStringLiteral("Ahrens, Jörg")};
    ASSERT_TRUE(g.SaveToDB(db_.get(), TDataSetList{}, nullptr));
    const QString key = g.esPK->vWert.toString();
    TTrGruppe here(nullptr, nullptr, awReha);
    here.esPK->vWert = key;
    ASSERT_TRUE(here.ReadFromDB(db_.get(), nullptr));
    // Kept from here on: the locking read of the places.
    here.slPatientenKeys[0] = QStringLiteral("P2");
    // Changes place 1 from P1 to P2 so that the places are really locked and written over this
    // attachment, which the test goes on using to the end.
    ASSERT_TRUE(here.SaveToDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
    auto other = attachAs(name_, QStringLiteral("EKG"), QString());
    // Each statement gets its own committed transaction. Firebird carries out structure changes at
    // commit, so the column can be added again only once its drop is committed.
    auto atOther = [&](const QString& sql) {
        fb::Transaction tr(other.get());
        fb::Statement st(tr, sql);
        st.execute();
        tr.commit();
    };
    atOther(QStringLiteral("alter table TBRTRAINGRUPPE_ drop BLPATIENTENKEYS_"));
    atOther(QStringLiteral("alter table TBRTRAINGRUPPE_ add BLPATIENTENKEYS_ DOSTANDARDBLOB_"));
    // Reads the new, still empty column, so this object now takes place 1 as free. P9 is written
    // only after this read.
    ASSERT_TRUE(here.ReadFromDB(db_.get(), nullptr));
    atOther(QStringLiteral("update TBRTRAINGRUPPE_ set BLPATIENTENKEYS_ = 'P9' where VCSURROGAT_ = '%1'")
                .arg(key));

    // Index 0 exists although the column was empty, because reading pads the list to 32.
    here.slPatientenKeys[0] = QStringLiteral("P3");
    boxes_.clear();
    here.SaveToDB(db_.get(), TDataSetList{}, nullptr);
    ASSERT_EQ(boxes_.count(), 1);
    const QString box = boxes_.last().text;
    EXPECT_TRUE(box.contains(QStringLiteral("Herzgruppe Dienstag"))) << box.toStdString();
    // The box counts places from 1, so index 0 is "Platz 1".
    EXPECT_TRUE(box.contains(QStringLiteral("Platz 1"))) << box.toStdString();
    // A separate object is read, since the one that was saved still holds its own P3.
    TTrGruppe stored(nullptr, nullptr, awReha);
    stored.esPK->vWert = key;
    ASSERT_TRUE(stored.ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(stored.slPatientenKeys.value(0), QStringLiteral("P9"));
}

TEST_F(TrGruppeStorage, ARemovedLongNameLeavesExactlyTheCurrentLines) {
    TTrGruppe g(nullptr, nullptr, awReha);
    // The long first line makes the first blob 302 + 6 = 308 bytes. The second one has 2 + 6 + 60
    // = 68, so bytes left over from the old content would show up behind the new.
    g.slPatientenNamen = {QString(300, QLatin1Char('L')), QStringLiteral("Kurz")};
    auto back = roundTrip(g);
    // The list read back has 32 entries, so this save writes 32 lines where the first wrote 2.
    back->slPatientenNamen[0].clear();
    ASSERT_TRUE(back->SaveToDB(db_.get(), TDataSetList{}, nullptr));
    TTrGruppe again(nullptr, nullptr, awReha);
    again.esPK->vWert = g.esPK->vWert;
    ASSERT_TRUE(again.ReadFromDB(db_.get(), nullptr));
    // One empty line for the cleared place, one for "Kurz" and 30 for the padding: 32 lines in
    // all.
    QByteArray expected = "\r\nKurz\r\n";
    expected += QByteArray("\r\n").repeated(30);
    EXPECT_EQ(blob(again, "PatientenNamen"), expected);
}

// A group read here whose row another workstation left alone, only locked, or wrote a value of since:
// the place set here and the name go in, whatever that workstation stored stays, and no box appears.
// The next save and the delete here then find the row as this workstation stored it: no box either,
// unless it still shows a value the other one stored another of.
TEST_F(TrGruppeStorage, APlaceSetHereKeepsWhatAnotherWorkstationStoredSinceAndTheNextSaveAndDeleteGoQuietly) {
    // An SQL string literal has no escape for a line break, so CR and LF are joined in as
    // characters: 'P1'%1'P9' becomes 'P1' || ascii_char(13) || ascii_char(10) || 'P9'.
    const QString crlf = QStringLiteral(" || ascii_char(13) || ascii_char(10) || ");
    const struct {
        const char* what;
        QString there; // the statement of the other workstation, %1 the group's key
        // Both this and place2 are what the database must hold after the save here, whoever wrote
        // it.
        const char* kuerzel;
        const char* place2;
        // This workstation still shows its own value where the other one stored another: its delete is
        // refused with a box naming it.
        const char* deleteRefusedFor;
    } cases[] = {
        {"nothing there", QString(), "HIER", "", nullptr},
        {"only locked there",
         QStringLiteral("select VCSURROGAT_ from TBRTRAINGRUPPE_ where VCSURROGAT_ = '%1' "
                        "with lock"),
         "HIER", "", nullptr},
        {"another value there",
         QStringLiteral("update TBRTRAINGRUPPE_ set VCKUERZEL_ = 'DORT' where "
                        "VCSURROGAT_ = '%1'"),
         "DORT", "", "Kürzel"},
        {"another place there",
         QStringLiteral("update TBRTRAINGRUPPE_ set BLPATIENTENKEYS_ = 'P1'%1'P9', BLPATIENTENNAMEN_ = "
                        "'Ahrens'%1'Dort, Doris' where VCSURROGAT_ = '%2'")
             .arg(crlf, QStringLiteral("%1")),
         "HIER", "P9", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case stores a group of its own, so a row changed or left behind by one case does
        // not touch the next.
        TTrGruppe g(nullptr, nullptr, awReha);
        value(g, "Name") = QStringLiteral("Gruppe vorher");
        value(g, "Kuerzel") = QStringLiteral("HIER");
        g.slPatientenKeys = {QStringLiteral("P1")};
        g.slPatientenNamen = {QStringLiteral("Ahrens")};
        ASSERT_TRUE(g.SaveToDB(db_.get(), TDataSetList{}, nullptr));
        const QString key = g.esPK->vWert.toString();
        TTrGruppe here(nullptr, nullptr, awReha);
        here.esPK->vWert = key;
        ASSERT_TRUE(here.ReadFromDB(db_.get(), nullptr));
        if (!c.there.isEmpty()) {
            auto other = attachAs(name_, QStringLiteral("EKG"), QString());
            fb::Transaction tr(other.get());
            // One %1 is left in every statement for the key. In the last case the two-argument arg
            // replaced %1 and %2 in a single pass, so the %1 it inserted was not replaced in turn.
            fb::Statement st(tr, c.there.arg(key));
            st.execute();
            // Firebird locks a row when it is fetched and not when the statement is executed, so
            // without next() this case would lock nothing.
            if (c.there.startsWith(QLatin1String("select")))
                ASSERT_TRUE(st.next());
            st.close();
            tr.commit();
        }
        // Only place 1 and the name are edited here. The other workstation writes the short name
        // or place 2, so no value is changed on both sides.
        here.slPatientenKeys[0] = QStringLiteral("P2");
        here.slPatientenNamen[0] = QStringLiteral("Brück, Anna");
        value(here, "Name") = QStringLiteral("Gruppe hier");
        boxes_.clear();
        ASSERT_TRUE(here.SaveToDB(db_.get(), TDataSetList{}, nullptr));
        EXPECT_EQ(boxes_.count(), 0) << boxes_.last().text.toStdString();
        TTrGruppe stored(nullptr, nullptr, awReha);
        stored.esPK->vWert = key;
        ASSERT_TRUE(stored.ReadFromDB(db_.get(), nullptr));
        // The places are merged one by one and not as a whole blob: with P1, P9 in the row and P2
        // on place 1 here, the result is P2, P9.
        EXPECT_EQ(stored.slPatientenKeys.mid(0, 2),
                  (QStringList{QStringLiteral("P2"), QLatin1String(c.place2)}));
        EXPECT_EQ(stored.slPatientenNamen.value(0), QStringLiteral("Brück, Anna"));
        EXPECT_EQ(value(stored, "Name").toString(), QStringLiteral("Gruppe hier"));
        // This object still shows HIER but did not change it, so the save must leave a DORT in the
        // row alone.
        EXPECT_EQ(value(stored, "Kuerzel").toString(), QLatin1String(c.kuerzel));

        // The object is not read again first: this save relies on what the previous one left in it
        // as the known state of the row, and place 2 must still keep the other workstation's
        // value.
        here.slPatientenKeys[2] = QStringLiteral("P3");
        value(here, "Name") = QStringLiteral("Gruppe danach");
        ASSERT_TRUE(here.SaveToDB(db_.get(), TDataSetList{}, nullptr));
        ASSERT_TRUE(stored.ReadFromDB(db_.get(), nullptr));
        EXPECT_EQ(stored.slPatientenKeys.mid(0, 3),
                  (QStringList{QStringLiteral("P2"), QLatin1String(c.place2), QStringLiteral("P3")}));
        EXPECT_EQ(value(stored, "Name").toString(), QStringLiteral("Gruppe danach"));
        // In the case with DORT the object still shows HIER, so the delete returns false and the
        // row stays; in the others it returns true.
        EXPECT_EQ(here.DeleteFromDB(db_.get(), TDataSetList{}, nullptr), c.deleteRefusedFor == nullptr);
        if (c.deleteRefusedFor) {
            // The boxes were last cleared before the first save, so this count, like the zero in
            // the other branch, also covers both saves.
            EXPECT_EQ(boxes_.count(), 1);
            // fromUtf8 is needed for the ü, which takes two bytes in the literal and would become
            // two characters as Latin-1. The count is tested first so that last() is not called on
            // an empty list.
            EXPECT_TRUE(boxes_.count() > 0 &&
                        boxes_.last().text.contains(QString::fromUtf8(c.deleteRefusedFor)));
        } else {
            EXPECT_EQ(boxes_.count(), 0) << boxes_.last().text.toStdString();
        }
        // Asks the table itself, so the check does not depend on what DeleteFromDB returned.
        fb::Transaction tr(db_.get());
        fb::Statement st(tr, QStringLiteral("select count(*) from TBRTRAINGRUPPE_ where VCSURROGAT_ = :k"));
        st.param(QStringLiteral("k")).setString(key);
        st.execute();
        ASSERT_TRUE(st.next());
        EXPECT_EQ(st.field(0).asInt64(), c.deleteRefusedFor ? 1 : 0);
        st.close();
        tr.commit();
    }
}

// A save refused for a value another workstation changed, then read again and saved: that save tells no
// refusal any more (the window would otherwise keep asking for the edit again).
TEST_F(TrGruppeStorage, ASaveAfterARefusedOneAndAFreshReadTellsNoRefusal) {
    TTrGruppe g(nullptr, nullptr, awReha);
    value(g, "Kuerzel") = QStringLiteral("HIER");
    g.slPatientenKeys = {QStringLiteral("P1")};
    ASSERT_TRUE(g.SaveToDB(db_.get(), TDataSetList{}, nullptr));
    TTrGruppe here(nullptr, nullptr, awReha);
    here.esPK->vWert = g.esPK->vWert;
    ASSERT_TRUE(here.ReadFromDB(db_.get(), nullptr));
    {
        auto other = attachAs(name_, QStringLiteral("EKG"), QString());
        fb::Transaction tr(other.get());
        fb::Statement st(
            tr, QStringLiteral("update TBRTRAINGRUPPE_ set VCKUERZEL_ = 'DORT' where VCSURROGAT_ = :k"));
        st.param(QStringLiteral("k")).setString(g.esPK->vWert.toString());
        st.execute();
        tr.commit();
    }
    // The same value is changed on both sides: HIER was read, DORT is stored, NEU is wanted.
    // Unlike an edit of another value this cannot be merged, so the save is refused.
    value(here, "Kuerzel") = QStringLiteral("NEU");
    EXPECT_FALSE(here.SaveToDB(db_.get(), TDataSetList{}, nullptr));
    ASSERT_TRUE(here.changedElsewhere());
    // Replaces the refused NEU by the stored DORT and makes the row as it is now the state that
    // the next save compares with.
    ASSERT_TRUE(here.ReadFromDB(db_.get(), nullptr));
    here.slPatientenKeys[1] = QStringLiteral("P2");
    boxes_.clear();
    ASSERT_TRUE(here.SaveToDB(db_.get(), TDataSetList{}, nullptr));
    EXPECT_EQ(boxes_.count(), 0);
    // Checked after both the read and the save: together they must take back the mark that the
    // refusal set.
    EXPECT_FALSE(here.changedElsewhere());
}

// The database fails the group's update after the newly placed patient was taken: nothing of the save
// stays, the patient is free at once for another workstation, and the next save stores it all.
TEST_F(TrGruppeStorage, AnUpdateTheDatabaseFailsLeavesNothingHeldOrStoredAndTheNextSaveStores) {
    TTrGruppe g(nullptr, nullptr, awReha);
    value(g, "Name") = QStringLiteral("Gruppe Fehler");
    g.slPatientenKeys = {QStringLiteral("P1")};
    ASSERT_TRUE(g.SaveToDB(db_.get(), TDataSetList{}, nullptr));
    const QString key = g.esPK->vWert.toString();
    TTrGruppe here(nullptr, nullptr, awReha);
    here.esPK->vWert = key;
    ASSERT_TRUE(here.ReadFromDB(db_.get(), nullptr));
    auto other = attachAs(name_, QStringLiteral("EKG"), QString());
    auto atOther = [&](const QString& sql) {
        fb::Transaction tr(other.get());
        fb::Statement st(tr, sql);
        st.execute();
        // The fetch is what takes the lock in a locking select; the commit below gives it back at
        // once.
        if (sql.startsWith(QLatin1String("select")))
            st.next();
        st.close();
        tr.commit();
    };
    // The cast of 'kein' to an integer fails when it runs, and only for an update that sets this
    // one name. So the failure comes from inside the database during the group's update, and other
    // updates of the table still work.
    atOther(QStringLiteral("create trigger ORV_TEST_GRUPPE_FEHLER for TBRTRAINGRUPPE_ before update as begin "
                           "if (new.VCNAME_ = 'Gruppe hier') then new.VCKUERZEL_ = cast('kein' as integer); "
                           "end"));
    // P4 is new on this group, so the save has to take his row before it comes to the failing
    // update.
    here.slPatientenKeys[1] = QStringLiteral("P4");
    here.slPatientenNamen[1] = QStringLiteral("Vier, Viktor");
    // The name the trigger waits for.
    value(here, "Name") = QStringLiteral("Gruppe hier");
    boxes_.clear();
    EXPECT_FALSE(here.SaveToDB(db_.get(), TDataSetList{}, nullptr));
    EXPECT_EQ(boxes_.count(), 1);
    // Not held: a locking read at another workstation that does not wait gets the patient's row.
    EXPECT_NO_THROW(
        atOther(QStringLiteral("select VCSURROGAT_ from TBPATIENT_ where VCSURROGAT_ = 'P4' with lock")));
    TTrGruppe stored(nullptr, nullptr, awReha);
    stored.esPK->vWert = key;
    ASSERT_TRUE(stored.ReadFromDB(db_.get(), nullptr));
    // Neither the place nor the name arrived, so the save is undone as a whole and not value by
    // value.
    EXPECT_EQ(stored.slPatientenKeys.mid(0, 2), (QStringList{QStringLiteral("P1"), QString()}));
    EXPECT_EQ(value(stored, "Name").toString(), QStringLiteral("Gruppe Fehler"));

    // Needed for the retry, and also because the later tests share this database.
    atOther(QStringLiteral("drop trigger ORV_TEST_GRUPPE_FEHLER"));
    boxes_.clear();
    // The same object is saved again without a fresh read. Its edits must have outlived the
    // failure, and it must still know the row as last read and not as the failed save wanted it.
    EXPECT_TRUE(here.SaveToDB(db_.get(), TDataSetList{}, nullptr));
    EXPECT_EQ(boxes_.count(), 0) << boxes_.last().text.toStdString();
    ASSERT_TRUE(stored.ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(stored.slPatientenKeys.mid(0, 2), (QStringList{QStringLiteral("P1"), QStringLiteral("P4")}));
    EXPECT_EQ(stored.slPatientenNamen.value(1), QStringLiteral("Vier, Viktor"));
    EXPECT_EQ(value(stored, "Name").toString(), QStringLiteral("Gruppe hier"));
}

// Two workstations placing the same two patients: another one holds the patient of the lower key and is
// about to take the other next, as its own group save would. This one waits for it, whatever places the
// two patients have here, and holds neither meanwhile: the other takes the second patient at once, ends,
// and this save then stores both. Holding the second patient while waiting for the first left the other
// waiting for it until its engine time-out ran out.
TEST_F(TrGruppeStorage, PatientsPlacedAtTwoWorkstationsAreTakenInOneOrderSoNeitherWaitsOutTheOther) {
    // The order of locking must follow the keys and not the places. Taken by place, the second
    // case would hold P4 while waiting for P3, and the other workstation could not get P4.
    const struct {
        const char* what;
        QStringList keys;
    } cases[] = {
        {"the lower key on the first place", {QStringLiteral("P3"), QStringLiteral("P4")}},
        {"the lower key on the second place", {QStringLiteral("P4"), QStringLiteral("P3")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes_.clear();
        TTrGruppe g(nullptr, nullptr, awReha);
        value(g, "Name") = QStringLiteral("Herzgruppe Mittwoch");
        g.slPatientenKeys = c.keys;
        g.slPatientenNamen = {QStringLiteral("Erster, Emil"), QStringLiteral("Zweiter, Zoe")};

        // Both workstations run in this one thread. Without a time limit on its waits the other
        // one could block for good, and the save that would have to release the row could never go
        // on.
        auto other = attachAs(name_, QStringLiteral("EKG"), QString());
        // The other workstation waits for a lock at most a second (the engine's time-out).
        fb::Transaction dort(other.get(), {QStringLiteral("read_committed"), QStringLiteral("rec_version"),
                                           QStringLiteral("wait"), QStringLiteral("lock_timeout=1")});
        // Closing the statement does not release the row: it stays locked until dort ends. If the
        // row is held elsewhere longer than the time-out, this throws an FbError.
        auto take = [&](const char* key) {
            fb::Statement st(other.get(), &dort);
            st.setSql(QStringLiteral("select VCSURROGAT_ from TBPATIENT_ where VCSURROGAT_ = :K with lock"));
            st.param(QStringLiteral("K")).setString(QLatin1String(key));
            st.execute();
            const bool found = st.next();
            st.close();
            return found;
        };
        dort.start();
        // P3 has to be held before the save starts, or the save would find both rows free and
        // never wait.
        ASSERT_TRUE(take("P3"));

        // Once this workstation waits for P3, the other goes on to P4 and ends its transaction.
        bool otherTookP4 = false;
        bool waited = false;
        // Stands in for the window shown during a wait and serves as the hook that lets the other
        // workstation act in the middle of SaveToDB.
        class Step : public LockWaitWindow {
        public:
            explicit Step(std::function<void()> f) : f_(std::move(f)) {}
            void Gewartet(int) override {
                // The function is taken out before it is called, so further calls during the same
                // wait do nothing; dort is to be committed only once.
                if (auto f = std::exchange(f_, nullptr))
                    f();
            }
            bool Abgebrochen() const override { return false; }

        private:
            std::function<void()> f_;
        };
        // The factory refers to local variables of this loop pass, so it must be replaced again
        // before they go out of scope. The former one is kept for that.
        const LockWaitWindowFactory before = setLockWaitWindowFactory([&](const QString&, int) {
            return std::make_unique<Step>([&] {
                // Runs while the save waits for P3. Taking P4 shows that the save does not hold
                // it, and the commit then frees both rows so that the save can go on.
                waited = true;
                try {
                    otherTookP4 = take("P4");
                } catch (const fb::FbError&) {
                    otherTookP4 = false; // its engine time-out ran out: this workstation held P4
                }
                dort.commit();
            });
        });
        const bool saved = g.SaveToDB(db_.get(), TDataSetList{}, nullptr);
        setLockWaitWindowFactory(before);
        // Still active only if the save never waited; otherwise the hook has already committed it.
        if (dort.active())
            dort.rollback();

        EXPECT_TRUE(waited);
        EXPECT_TRUE(otherTookP4);
        EXPECT_TRUE(saved) << boxes_.last().text.toStdString();
        TTrGruppe back(nullptr, nullptr, awReha);
        back.esPK->vWert = g.esPK->vWert;
        ASSERT_TRUE(back.ReadFromDB(db_.get(), nullptr));
        // The places keep the order they were given in: P4, P3 comes back as P4, P3 although P3
        // was locked first.
        EXPECT_EQ(back.slPatientenKeys.mid(0, 2), c.keys);
        EXPECT_EQ(boxes_.count(), 0);
    }
}

// The group window as named objects: its controls and its two place arrays.
class FakeGroupWindow : public TrainingsGruppeWindow {
public:
    // The log and the flag belong to the caller and have to outlive the window, since the
    // destructor still writes the flag.
    explicit FakeGroupWindow(std::vector<QString>* log, bool* alive) : log_(log), alive_(alive) {
        *alive_ = true;
        const std::pair<const char*, EditControlKind> controls[] = {
            {"edKuerzel", EditControlKind::Edit},           {"edName", EditControlKind::Edit},
            {"edGruppenLaufzeit", EditControlKind::Edit},   {"medTherapieBeginn", EditControlKind::MaskEdit},
            {"medTherapieEnde", EditControlKind::MaskEdit}, {"medStartZeit", EditControlKind::MaskEdit},
            {"medEndeZeit", EditControlKind::MaskEdit},     {"cbxWochentag", EditControlKind::ComboBox},
            {"memBeschreibung", EditControlKind::None},
        };
        // The controls are children of root, which both deletes them with the window and lets
        // Control find them by name.
        for (const auto& [name, kind] : controls) {
            auto* c = new QObject(&root);
            c->setObjectName(QLatin1String(name));
            c->setProperty("kind", static_cast<int>(kind));
        }
    }
    // Lets a test see after Edit that the window is really gone.
    ~FakeGroupWindow() override { *alive_ = false; }
    // Gives null for a name that is not in the list above, so a control newly used by the dialog
    // has to be added there.
    QObject* Control(const QString& name) const override { return root.findChild<QObject*>(name); }
    QObject* operator[](const char* name) const { return Control(QLatin1String(name)); }
    void SetPatVerw(TdmPat*, TAnwendung aw) override {
        log_->push_back(QStringLiteral("patverw %1").arg(aw));
    }
    void SetnPlaetze(int n) override { log_->push_back(QStringLiteral("plaetze %1").arg(n)); }
    void SetTrGruppe(TTrGruppe* g) override { group = g; }
    QString GetPlatzKey(int i) const override { return keys[static_cast<size_t>(i)]; }
    // A run of key calls leaves a single "fill" in the log, so filling 32 places counts as one
    // step and the log shows the order of the steps. The index counts from 0 and must be below 32.
    void SetPlatzKey(int i, const QString& k) override {
        if (log_->empty() || !log_->back().startsWith(QLatin1String("fill")))
            log_->push_back(QStringLiteral("fill"));
        keys[static_cast<size_t>(i)] = k;
    }
    QString GetPlatzName(int i) const override { return names[static_cast<size_t>(i)]; }
    void SetPlatzName(int i, const QString& n) override { names[static_cast<size_t>(i)] = n; }
    void Platzieren(bool centred, int left, int top) override {
        log_->push_back(centred ? QStringLiteral("centred") : QStringLiteral("at %1,%2").arg(left).arg(top));
    }
    // Without a handler the window closes with 2, the Windows value of IDCANCEL.
    int ShowModal() override { return onShow ? onShow(*this) : 2; }

    QObject root;
    TTrGruppe* group = nullptr;
    std::array<QString, 32> keys;
    std::array<QString, 32> names;
    std::function<int(FakeGroupWindow&)> onShow;

private:
    std::vector<QString>* log_;
    bool* alive_;
};

// Installs the fake window for its own lifetime and puts the previous factory back at the end. The
// factory holds a pointer to this object, so it must not be moved while installed.
struct InstalledGroupWindows {
    std::vector<QString> log;
    bool alive = false;
    std::function<int(FakeGroupWindow&)> onShow;
    TrainingsGruppeWindowFactory previous;
    InstalledGroupWindows() {
        previous = setTrainingsGruppeWindowFactory([this](TExtDB*) {
            auto w = std::make_unique<FakeGroupWindow>(&log, &alive);
            // Looks up onShow when the window is shown and not when it is made, so a test can set
            // its handler after installing.
            w->onShow = [this](FakeGroupWindow& win) { return onShow ? onShow(win) : 2; };
            return w;
        });
    }
    ~InstalledGroupWindows() { setTrainingsGruppeWindowFactory(previous); }
};

TEST_F(TrGruppeStorage, DialogIsShownAgainUntilItReadsBackAndStores32Lines) {
    InstalledControls controls;
    InstalledGroupWindows windows;
    TTrGruppe g(nullptr, nullptr, awReha);
    value(g, "ErgometerZahl") = 8;
    value(g, "Kuerzel") = QStringLiteral("Mo-Gruppe");
    value(g, "StartZeit") = QTime(9, 5);
    // More keys than the window has places and fewer names, so filling has to cope with both:
    // surplus keys are left out and missing names are not read past the end of the list.
    g.slPatientenKeys = QStringList(40, QStringLiteral("K"));
    g.slPatientenNamen = {QStringLiteral("Jürgens")};
    int shows = 0;
    windows.onShow = [&](FakeGroupWindow& w) {
        ++shows;
        // During the dialog each side knows the other: the window has the group and the group has
        // the window.
        EXPECT_EQ(w.group, &g);
        EXPECT_EQ(g.fmTrainingsGruppe, &w);
        if (shows == 1) {
            EXPECT_EQ(w["edKuerzel"]->property("text").toString(), QStringLiteral("Mo-Gruppe"));
            EXPECT_EQ(w["medStartZeit"]->property("text").toString(), QStringLiteral("09:05"));
            EXPECT_EQ(w["medTherapieBeginn"]->property("text").toString(),
                      QDate::currentDate().toString(QStringLiteral("dd.MM.yy")));
            EXPECT_EQ(w.keys[31], QStringLiteral("K")); // the first 32 of 40 are shown
            EXPECT_EQ(w.names[0], QStringLiteral("Jürgens"));
            w["medTherapieBeginn"]->setProperty("text", QStringLiteral("31.02.20xx")); // not a date
            return IDOK;
        }
        // The field is filled with a two-digit year but must accept four digits as well.
        w["medTherapieBeginn"]->setProperty("text", QStringLiteral("03.03.2025"));
        w["medStartZeit"]->setProperty("text", QStringLiteral("10:15"));
        w.keys[8] = QStringLiteral("K9"); // dropped onto place 9 of a group of 8
        return IDOK;
    };
    EXPECT_EQ(g.Edit(), IDOK);
    EXPECT_EQ(shows, 2);
    // One box for the one failed reading; the second showing ends the loop without another.
    EXPECT_EQ(boxes_.count(), 1);
    EXPECT_FALSE(windows.alive);
    // The window is destroyed by now, so neither the group nor its properties may still point to
    // it or to its controls.
    EXPECT_EQ(g.fmTrainingsGruppe, nullptr);
    EXPECT_EQ(g.EsName(QStringLiteral("Kuerzel"))->ctlEdit, nullptr);
    // Setting up and filling happen once, while the placing comes before each showing. A second
    // "fill" would overwrite what the user had typed before the refused OK.
    EXPECT_EQ(windows.log, (std::vector<QString>{QStringLiteral("patverw 2"), QStringLiteral("plaetze 8"),
                                                 QStringLiteral("fill"), QStringLiteral("centred"),
                                                 QStringLiteral("centred")}));
    // The list is rebuilt from the window's 32 places, which cuts the 40 entries down. Places
    // beyond ErgometerZahl are taken too, so K9 on index 8 is kept with a count of 8.
    ASSERT_EQ(g.slPatientenKeys.size(), 32);
    EXPECT_EQ(g.slPatientenKeys[8], QStringLiteral("K9"));
    EXPECT_EQ(value(g, "StartZeit").toTime(), QTime(10, 15));
    EXPECT_EQ(value(g, "TherapieBeginn").toDateTime().date(), QDate(2025, 3, 3));

    auto back = roundTrip(g);
    // Both blobs have 32 lines, also the names, of which only one was given: after the dialog both
    // lists have their full length.
    EXPECT_EQ(blob(*back, "PatientenKeys").count("\r\n"), 32);
    EXPECT_EQ(blob(*back, "PatientenNamen").count("\r\n"), 32);
    EXPECT_EQ(back->slPatientenKeys.size(), 32);
    EXPECT_EQ(value(*back, "StartZeit").toTime(), QTime(10, 15));
}

TEST_F(TrGruppeStorage, CancelledDialogAtAStoredPositionKeepsTheLists) {
    InstalledControls controls;
    InstalledGroupWindows windows;
    TTrGruppe g(nullptr, nullptr, awEKG);
    // With a stored position the window is opened there; the group of the test before had none set
    // and was centred.
    g.nEditLeft = 120;
    g.nEditTop = 40;
    g.slPatientenKeys = {QStringLiteral("A")};
    // Changes the window's copy only. The group must take it over on IDOK and not on cancelling.
    windows.onShow = [](FakeGroupWindow& w) {
        w.keys[0] = QStringLiteral("geändert");
        return 2;
    };
    EXPECT_EQ(g.Edit(), 2);
    // The list still has its single entry, so a cancelled dialog does not even pad it to 32.
    EXPECT_EQ(g.slPatientenKeys, QStringList{QStringLiteral("A")});
    EXPECT_EQ(windows.log.back(), QStringLiteral("at 120,40"));
    EXPECT_FALSE(windows.alive);

    // Without a window factory the dialog is an error box, not a crash.
    setTrainingsGruppeWindowFactory({});
    // The 0 differs from both IDOK and the 2 of a cancelled dialog, so a caller can tell that no
    // dialog was shown.
    EXPECT_EQ(g.Edit(), 0);
    EXPECT_EQ(boxes_.last().caption, QStringLiteral("Fehler"));
}

} // namespace
} // namespace orv::test::trgruppetest
