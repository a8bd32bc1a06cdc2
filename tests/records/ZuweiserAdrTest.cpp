// The referrer list: its stream byte for byte, damaged and foreign streams, the refusal to write a list
// read in part, files, look-ups, the mirror with its sort and filter, and the dialog driven through a
// scripted stand-in that works on the mirror as a user would.
#include "records/edcZuweiserAdr.h"

#include "platform/BinaryStream.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "tests/support/ScopedConfigFolder.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orv::test {

// Returns the stored reference stream that the tests compare with and damage. EXPECT is used since
// gtest's ASSERT macros need a function returning void; if the file can't be opened, the result is
// empty and the callers' comparisons fail as well.
QByteArray goldenTwoAddresses() {
    QFile f(QStringLiteral(ORV_TEST_DATA_DIR "/referrers/two-addresses.zwl"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
    return f.readAll();
}

// Sets only the fields the tests look at and leaves the rest at their defaults. The caller hands
// the result on with std::move, so that the list takes over ownership.
std::unique_ptr<TZuweiserAdresse> address(const QString& key, const QString& matchCode, bool aktiv = true,
                                          const QString& ort = {}) {
    auto a = std::make_unique<TZuweiserAdresse>();
    a->Surrogat = key;
    a->MatchCode = matchCode;
    a->Aktiv = aktiv;
    a->Ort = ort;
    return a;
}

// With keep set, Write puts out the list as it stands; without it, the list is first rebuilt from
// the mirror, so the order is the mirror's and an address the mirror never got is missing.
QByteArray written(TZuweiserAdressen& liste, bool keep) {
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    EXPECT_TRUE(liste.Write(&b, keep));
    return bytes;
}

// The bytes are taken by value because QBuffer wants a pointer to an array it could change; the
// copy stays alive for the whole Read.
bool readInto(TZuweiserAdressen& liste, QByteArray bytes, bool append = false) {
    QBuffer b(&bytes);
    b.open(QIODevice::ReadOnly);
    return liste.Read(&b, append);
}

// Positions in the list run from 1 to Count(); position 0 yields a null pointer, so the loop must
// not start there.
QStringList keys(const TZuweiserAdressen& liste) {
    QStringList out;
    for (int i = 1; i <= liste.Count(); ++i)
        out << liste.GetZuweiserAdressen(i)->Surrogat;
    return out;
}

// Rows of the mirror count from 0, unlike positions in the list. Only rows that the filter lets
// through are counted, so a hidden referrer is missing from the result.
QStringList mirrorKeys(const TZuweiserAdressen& liste) {
    QStringList out;
    for (int i = 0; i < liste.rxmdZwAdr()->recordCount(); ++i)
        out << liste.rxmdZwAdr()->value(i, QStringLiteral("Surrogat")).toString();
    return out;
}

// Stream pieces for hand-made streams.
struct StreamBuilder {
    // The order of the three members matters: the buffer is built on the address of bytes and the
    // writer on the address of the buffer. For the same reason a test copies only bytes out of a
    // builder, not the builder itself.
    QByteArray bytes;
    QBuffer buffer{&bytes};
    BinaryWriter out{&buffer};
    // The buffer has to be open before the first piece is written, and the constructor body runs
    // before a chained call can start.
    StreamBuilder() { buffer.open(QIODevice::WriteOnly); }
    StreamBuilder& i32(qint32 v) {
        out.writeInt32(v);
        return *this;
    }
    StreamBuilder& u8(quint8 v) {
        out.writeUInt8(v);
        return *this;
    }
    StreamBuilder& raw(const QByteArray& b) {
        out.writeBytes(b);
        return *this;
    }
    // A text is its 32-bit byte count followed by the bytes. The cases with a bad string count
    // imitate this with i32 and raw, since text cannot write a count that doesn't fit its bytes.
    StreamBuilder& text(const QByteArray& b) {
        out.writeByteString(b);
        return *this;
    }
    // One record: the given version, key, flag, match code and 15 empty texts.
    StreamBuilder& record(const QByteArray& key, const QByteArray& matchCode, qint32 version = 1) {
        // The empty text between flag and match code is the ZID.
        i32(version).text(key).u8(1).text("").text(matchCode);
        // These 14 texts are the fields from Praxis1 to Frei4. Key, flag, ZID and match code plus
        // 14 make the 18 fields of a record; one text more or less would shift everything behind
        // it in the stream.
        for (int i = 0; i < 14; ++i)
            text("");
        return *this;
    }
    StreamBuilder& trailer(const QByteArray& sortField = "Ort", bool desc = false, bool nurAktive = false) {
        // The filter flag is the last byte of a stream; other tests rely on this when they switch
        // it on by overwriting that byte.
        return text(sortField).u8(desc).u8(nurAktive);
    }
};

class ZuweiserListe : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so every test starts with its own configuration
    // folder and with no recorded boxes.
    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
};

// --- stream ---------------------------------------------------------------------------------------------

TZuweiserAdressen* twoAddresses(TZuweiserAdressen& liste) {
    // These values are tied to the stored stream byte for byte, so a changed text here needs a new
    // data file. The dash and the euro sign further down lie outside Latin-1 and show that texts
    // survive beyond that range.
    auto a1 = std::make_unique<TZuweiserAdresse>();
    a1->Surrogat = QStringLiteral("ZW0001");
    a1->Aktiv = true;
    a1->ZID = QStringLiteral("4711");
    a1->MatchCode = QStringLiteral("Müller");
    a1->Praxis1 = QStringLiteral("Praxis Dr. Müller");
    a1->Praxis2 = QStringLiteral("Innere Medizin");
    a1->StrasseNr = QStringLiteral("Hauptstraße 5");
    a1->PLZ = QStringLiteral("10115");
    a1->Ort = QStringLiteral("Berlin");
    a1->Telefon = QStringLiteral("030 123456");
    a1->Fax = QStringLiteral("030 123457");
    a1->EMail = QStringLiteral("info@praxis-mueller.de");
    // Aktiv is left untouched here; the reading test expects false for this address, so it also
    // pins the default.
    auto a2 = std::make_unique<TZuweiserAdresse>();
    a2->Surrogat = QStringLiteral("ZW0002");
    a2->MatchCode = QStringLiteral("Weiß");
    a2->Praxis1 = QStringLiteral("Gemeinschaftspraxis Weiß");
    a2->StrasseNr = QStringLiteral("Domplatz 1");
    a2->PLZ = QStringLiteral("50667");
    a2->Ort = QStringLiteral("Köln");
    a2->Frei1 = QStringLiteral("Frei 1");
    a2->Frei4 = QStringLiteral("Frei 4 – €");
    liste.AddZuweiserAdresse(std::move(a1));
    liste.AddZuweiserAdresse(std::move(a2));
    // Nothing copies the two addresses into the mirror, so a caller has to write this list with
    // keep set; a rebuild would lose them.
    liste.SetasSortField(QStringLiteral("Ort"));
    liste.SetbSortDesc(true);
    return &liste;
}

TEST_F(ZuweiserListe, TwoAddressListWritesTheGoldenStreamAndReadsItBack) {
    TZuweiserAdressen liste;
    twoAddresses(liste);
    const QByteArray golden = goldenTwoAddresses();
    EXPECT_EQ(written(liste, true), golden);

    // Reading into a fresh list shows that the settings come from the stream: the sort field and
    // direction differ from the defaults, MatchCode and ascending.
    TZuweiserAdressen back;
    ASSERT_TRUE(readInto(back, golden));
    EXPECT_EQ(boxes_.count(), 0);
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.asSortField(), "Ort");
    EXPECT_TRUE(back.bSortDesc());
    EXPECT_FALSE(back.bNurAktive());
    const TZuweiserAdresse* a = back.GetZuweiserAdressen(2);
    EXPECT_EQ(a->MatchCode, "Weiß");
    EXPECT_EQ(a->Ort, "Köln");
    EXPECT_EQ(a->Frei4, "Frei 4 – €");
    EXPECT_FALSE(a->Aktiv);
    EXPECT_TRUE(back.GetZuweiserAdressen(1)->Aktiv);
    EXPECT_EQ(back.GetZuweiserAdressen(1)->EMail, "info@praxis-mueller.de");
    // Written again after a rebuild from the mirror: the mirror's order (Ort descending: Köln, Berlin).
    TZuweiserAdressen again;
    ASSERT_TRUE(readInto(again, written(back, false)));
    EXPECT_EQ(keys(again), QStringList({"ZW0002", "ZW0001"}));
}

struct StreamCase {
    const char* name;
    QByteArray stream;
    bool result;
    QString box; // empty: no box; "*": any text
    // The keys the list holds after the read, also after a failed one; an empty string stands for
    // an entry that was made but not filled.
    QStringList keys;
};

TEST_F(ZuweiserListe, DamagedAndForeignStreamsFailWithTheBoxAndNeverInventAddresses) {
    const QString wrongVersion = LoadStr(15330);
    // An empty text in the table means that no box is expected. If the string were missing, the
    // two version cases would silently ask for the opposite of what they test.
    ASSERT_FALSE(wrongVersion.isEmpty());
    // The length 8 has to be given, 3 letters, the zero and 4 letters, since a plain C string
    // would end at the zero and the stream would not contain it.
    QByteArray withZero =
        StreamBuilder().i32(1).i32(1).record("K1", QByteArray("Mue\0ller", 8)).trailer().bytes;
    // The trailer takes 4 + 3 + 1 + 1 = 9 bytes. Cutting 12 bytes off the end therefore also
    // removes 3 bytes of the last text count of K2, and the read breaks off inside that record.
    const QByteArray two = StreamBuilder().i32(1).i32(2).record("K1", "A").record("K2", "B").trailer().bytes;
    // Whether entries remain depends on where reading stops. The smallest record takes 73 bytes,
    // so three need 219, but only 161 follow the head when two are held: the expected list is
    // empty. With a wrong version in the second of three records, K1 is filled and two empty
    // entries remain. The 80 filler bytes in the string count cases give 88 bytes after the head,
    // enough for one record, so the string count is what fails there.
    const StreamCase cases[] = {
        {"empty", {}, true, {}, {}},
        {"version 2 head",
         StreamBuilder().i32(2).i32(1).record("K1", "A").trailer().bytes,
         false,
         wrongVersion,
         {}},
        {"version 2 in the middle",
         StreamBuilder()
             .i32(1)
             .i32(3)
             .record("K1", "A")
             .record("K2", "B", 2)
             .record("K3", "C")
             .trailer()
             .bytes,
         false,
         wrongVersion,
         {"K1", "", ""}},
        {"zero byte in a text", withZero, true, {}, {"K1"}},
        {"cut inside the head", StreamBuilder().i32(1).u8(2).bytes, false, "*", {}},
        {"cut inside a record", two.left(two.size() - 12), false, "*", {"K1", ""}},
        {"three announced, two held",
         StreamBuilder().i32(1).i32(3).record("K1", "A").record("K2", "B").trailer().bytes,
         false,
         "*",
         {}},
        {"count 2^31-1",
         StreamBuilder().i32(1).i32(0x7FFFFFFF).record("K1", "A").trailer().bytes,
         false,
         "*",
         {}},
        {"negative count", StreamBuilder().i32(1).i32(-1).trailer().bytes, false, "*", {}},
        {"string count -1",
         StreamBuilder().i32(1).i32(1).i32(1).i32(-1).raw(QByteArray(80, 'x')).bytes,
         false,
         "*",
         {""}},
        {"string count past the end",
         StreamBuilder().i32(1).i32(1).i32(1).i32(1000).raw(QByteArray(80, 'x')).bytes,
         false,
         "*",
         {""}},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder is shared by all cases of the loop, so the boxes of the previous case have
        // to go first.
        boxes_.clear();
        TZuweiserAdressen liste;
        liste.SetbNurAktive(true); // flags of a rejected stream stay as they were
        EXPECT_EQ(readInto(liste, c.stream), c.result);
        EXPECT_EQ(keys(liste), c.keys);
        // The mirror follows the list even after a failed read, with one row for each entry,
        // filled or not.
        EXPECT_EQ(mirrorKeys(liste).size(), c.keys.size());
        // An empty stream counts as a successful read but carries no trailer, so the default sort
        // field stays, just as it does after a rejected stream.
        EXPECT_EQ(liste.asSortField(), c.result && !c.stream.isEmpty() ? "Ort" : "MatchCode");
        if (c.box.isEmpty()) {
            EXPECT_EQ(boxes_.count(), 0);
        } else {
            // ASSERT rather than EXPECT, because last() needs a recorded box. It must be exactly
            // one: an error deep in a record may not be reported again further up.
            ASSERT_EQ(boxes_.count(), 1);
            EXPECT_EQ(boxes_.last().caption, "Fehler");
            if (c.box != "*") {
                EXPECT_EQ(boxes_.last().text, c.box);
            }
        }
        if (!c.result) {
            EXPECT_TRUE(liste.bNurAktive());
            EXPECT_TRUE(liste.bReadFailed());
        }
    }
    // The table compares only keys, so the text with the zero byte is checked here: it reads up to
    // the zero, and the record behind it is still taken in step.
    TZuweiserAdressen cut;
    ASSERT_TRUE(readInto(cut, withZero));
    EXPECT_EQ(cut.GetZuweiserAdressen(1)->MatchCode, "Mue");
}

TEST_F(ZuweiserListe, ListReadInPartRefusesToBeWrittenUntilReadAgain) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("zuweiser.zwl"));
    TZuweiserAdressen stored;
    ASSERT_TRUE(readInto(stored, goldenTwoAddresses()));
    ASSERT_TRUE(stored.SaveToFile(file));
    // Written without keep, as the file is, so these bytes are in the mirror's order and can be
    // compared with the file's contents.
    const QByteArray before = written(stored, false);

    TZuweiserAdressen liste;
    // This leaves K1 and two empty entries in the list. Writing that over the stored file would
    // replace real addresses with blanks.
    const QByteArray damaged = StreamBuilder()
                                   .i32(1)
                                   .i32(3)
                                   .record("K1", "A")
                                   .record("K2", "B", 2)
                                   .record("K3", "C")
                                   .trailer()
                                   .bytes;
    ASSERT_FALSE(readInto(liste, damaged));
    // Drops the box of the failed read, so that the count below covers the refusals alone.
    boxes_.clear();
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    EXPECT_FALSE(liste.Write(&b, false));
    EXPECT_FALSE(liste.Write(&b, true));
    // A refusal comes before the first byte, so not even the version and count of the head reach
    // the device.
    EXPECT_TRUE(out.isEmpty());
    EXPECT_FALSE(liste.SaveToFile(file));
    // One box for each refusal: two from Write and one from SaveToFile.
    EXPECT_EQ(boxes_.count(), 3);
    EXPECT_EQ(boxes_.last().caption, "Fehler");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    f.close();

    // A good read (here from the file) makes the list writable again; an append does not.
    ASSERT_FALSE(readInto(liste, damaged));
    // The append itself succeeds, but the blank entries of the damaged read are still in the list,
    // so the mark has to stay.
    ASSERT_TRUE(readInto(liste, before, true));
    EXPECT_TRUE(liste.bReadFailed());
    ASSERT_TRUE(liste.LoadFromFile(file));
    EXPECT_FALSE(liste.bReadFailed());
    EXPECT_EQ(written(liste, true), before);
    EXPECT_EQ(keys(liste), QStringList({"ZW0002", "ZW0001"})); // saved in the mirror's order
}

TEST_F(ZuweiserListe, ReadingWithAppendKeepsTheListAndTakesTheStreamsSettings) {
    TZuweiserAdressen liste;
    liste.AddZuweiserAdresse(address(QStringLiteral("K0"), QStringLiteral("Erster")));
    // Appended addresses go behind those already there, while sort field and direction are
    // replaced by the stream's and not merged.
    ASSERT_TRUE(readInto(liste, goldenTwoAddresses(), true));
    EXPECT_EQ(keys(liste), QStringList({"K0", "ZW0001", "ZW0002"}));
    EXPECT_EQ(liste.asSortField(), "Ort");
    EXPECT_TRUE(liste.bSortDesc());
    // The same stream without append first empties the list, so K0 is gone and the two addresses
    // are not doubled.
    ASSERT_TRUE(readInto(liste, goldenTwoAddresses(), false));
    EXPECT_EQ(keys(liste), QStringList({"ZW0001", "ZW0002"}));
}

TEST_F(ZuweiserListe, AddressAddedAfterTheLastCopyIntoTheMirrorIsDroppedByARebuildingWrite) {
    TZuweiserAdressen liste;
    ASSERT_TRUE(readInto(liste, goldenTwoAddresses()));
    liste.AddZuweiserAdresse(address(QStringLiteral("K9"), QStringLiteral("Neu")));
    TZuweiserAdressen kept;
    // Written with keep, the list goes out as it stands, with K9 as its third address.
    ASSERT_TRUE(readInto(kept, written(liste, true)));
    EXPECT_EQ(kept.Count(), 3);
    TZuweiserAdressen rebuilt;
    // The mirror was last filled by the read and holds only the two addresses. K9 is therefore
    // missing, and the order is Ort descending.
    ASSERT_TRUE(readInto(rebuilt, written(liste, false)));
    EXPECT_EQ(keys(rebuilt), QStringList({"ZW0002", "ZW0001"}));
}

// --- files ----------------------------------------------------------------------------------------------

TEST_F(ZuweiserListe, LoadFromAMissingFileFailsWithAnUncaptionedBox) {
    QTemporaryDir dir;
    TZuweiserAdressen liste;
    EXPECT_FALSE(liste.LoadFromFile(dir.filePath(QStringLiteral("fehlt.zwl"))));
    ASSERT_EQ(boxes_.count(), 1);
    // The box for a file that can't be opened has no caption, unlike the box for a bad stream,
    // which is captioned "Fehler".
    EXPECT_EQ(boxes_.last().caption, "");
    EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("fehlt.zwl")));
}

TEST_F(ZuweiserListe, SaveThatFailsPartWayLeavesTheOldFileIntact) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("zuweiser.zwl"));
    QByteArray before;
    {
        TZuweiserAdressen old;
        ASSERT_TRUE(readInto(old, goldenTwoAddresses()));
        ASSERT_TRUE(old.SaveToFile(file));
        before = written(old, false);
        // The mirror's order only swaps the two records, so the size must equal the reference
        // stream's. This makes sure the old file is a full one before the failing save is tried.
        ASSERT_EQ(before.size(), goldenTwoAddresses().size());
    }
    // The file size limit and the ignored signal apply to a whole process, so the failing save
    // runs in a child and the test run keeps its own settings.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A disk that fills up: files may not grow past 4 KiB, and the write fails instead of killing.
        ::signal(SIGXFSZ, SIG_IGN);
        // The 200 addresses below carry 200 characters each in Frei1 alone, 40000 in all, so the
        // save runs into the 4096 byte limit part way.
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // What the child records stays in its own memory, so the number of boxes can reach the
        // parent only through the exit code.
        RecordingMessageService boxes;
        TZuweiserAdressen big;
        for (int i = 0; i < 200; ++i) {
            auto a = address(QStringLiteral("K%1").arg(i), QStringLiteral("Praxis %1").arg(i));
            a->Frei1 = QString(200, QLatin1Char('x'));
            big.AddZuweiserAdresse(std::move(a));
        }
        // SaveToFile writes what the mirror holds. Without this copy the mirror would be empty and
        // the small file would fit under the limit.
        big.List2MD();
        // The exit code carries two answers: 1 if the save reported success, plus 2 if exactly one
        // box came. The parent wants 2. _exit ends the child without running destructors, so the
        // child's copy of the temporary folder object doesn't delete the folder the parent still
        // has to look at.
        const bool ok = big.SaveToFile(file);
        ::_exit((ok ? 1 : 0) | (boxes.count() == 1 ? 2 : 0));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2) << "expected: false and one box";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    // The old file must also be the only one: a failed save may not leave a half-written one
    // beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"zuweiser.zwl"}));
}

// --- list operations ------------------------------------------------------------------------------------

TEST_F(ZuweiserListe, LookupsCompareUpperCasedAToZAndTrimmedButKeysExactly) {
    TZuweiserAdressen liste;
    liste.AddZuweiserAdresse(address(QStringLiteral("ab12"), QStringLiteral("MÜLLER")));
    liste.AddZuweiserAdresse(address(QStringLiteral("cd34"), QStringLiteral("Mueller")));
    // The stored text has blanks and small letters too, which shows that both sides of the
    // comparison are trimmed and upper-cased, not just the text searched for.
    liste.GetZuweiserAdressen(2)->ZID = QStringLiteral("\tid-7 ");
    EXPECT_EQ(liste.GetZuweiserAdressenByMatchCode(QStringLiteral(" mueller ")),
              liste.GetZuweiserAdressen(2));
    // Only a to z are upper-cased, so "müller" becomes "MüLLER" and differs from the stored
    // "MÜLLER". The next look-up finds it because only the line end has to be trimmed.
    EXPECT_EQ(liste.GetZuweiserAdressenByMatchCode(QStringLiteral("müller")), nullptr);
    EXPECT_EQ(liste.GetZuweiserAdressenByMatchCode(QStringLiteral("MÜLLER\r\n")),
              liste.GetZuweiserAdressen(1));
    EXPECT_EQ(liste.GetZuweiserAdressenByID(QStringLiteral("ID-7")), liste.GetZuweiserAdressen(2));
    EXPECT_EQ(liste.GetZuweiserAdressenBySurrogat(QStringLiteral("cd34")), liste.GetZuweiserAdressen(2));
    EXPECT_EQ(liste.GetZuweiserAdressenBySurrogat(QStringLiteral("CD34")), nullptr);
    // Keys are compared as they are: neither the other case above nor the trailing blank here is
    // forgiven.
    EXPECT_EQ(liste.GetZuweiserAdressenBySurrogat(QStringLiteral("cd34 ")), nullptr);
    EXPECT_EQ(liste.GetZuweiserAdressen(0), nullptr);
    EXPECT_EQ(liste.GetZuweiserAdressen(3), nullptr);
    // Positions outside 1 to Count() are ignored when deleting, as a look-up there gives a null
    // pointer.
    liste.DeleteZuweiserAdresse(3);
    liste.DeleteZuweiserAdresse(0);
    EXPECT_EQ(liste.Count(), 2);
    liste.DeleteZuweiserAdresse(1);
    EXPECT_EQ(keys(liste), QStringList({"cd34"}));
}

TEST_F(ZuweiserListe, AddWithoutDataModuleKeepsTheKeyItHasAndRefusesNull) {
    TZuweiserAdressen liste;
    // The result is the new address's position, counted from 1. Without a data module no key is
    // made up, so the second address keeps its empty one.
    EXPECT_EQ(liste.AddZuweiserAdresse(address(QStringLiteral("K1"), QStringLiteral("A"))), 1);
    EXPECT_EQ(liste.AddZuweiserAdresse(address(QString(), QStringLiteral("B"))), 2);
    // The null pointer gives -1 and adds nothing, which the two keys below confirm.
    EXPECT_EQ(liste.AddZuweiserAdresse(static_cast<TZuweiserAdresse*>(nullptr)), -1);
    EXPECT_EQ(keys(liste), QStringList({"K1", ""}));
}

// Negative, zero or positive, as a comparison function for the list. It is a named function
// because the list recognises a repeated setting by the function itself.
int byMatchCode(const TZuweiserAdresse* a, const TZuweiserAdresse* b) {
    return a->MatchCode.compare(b->MatchCode);
}

TEST_F(ZuweiserListe, SettingTheSameCompareFunctionAgainDoesNotSortAgain) {
    TZuweiserAdressen liste;
    liste.AddZuweiserAdresse(address(QStringLiteral("K1"), QStringLiteral("C")));
    liste.AddZuweiserAdresse(address(QStringLiteral("K2"), QStringLiteral("B")));
    liste.SetlscAktSort(byMatchCode);
    EXPECT_EQ(keys(liste), QStringList({"K2", "K1"}));
    liste.AddZuweiserAdresse(address(QStringLiteral("K3"), QStringLiteral("A")));
    // K3 has the smallest match code but stays last, as setting the function already in force has
    // no effect. Code that adds an address can't use this call to sort it in.
    liste.SetlscAktSort(byMatchCode);
    EXPECT_EQ(keys(liste), QStringList({"K2", "K1", "K3"}));
    // Clearing the function leaves the order alone. It is the way to force a new sort, since the
    // next call then counts as a change.
    liste.SetlscAktSort(nullptr);
    EXPECT_EQ(keys(liste), QStringList({"K2", "K1", "K3"}));
    liste.SetlscAktSort(byMatchCode);
    EXPECT_EQ(keys(liste), QStringList({"K3", "K2", "K1"}));
}

// --- the mirror -----------------------------------------------------------------------------------------

TEST_F(ZuweiserListe, MirrorHasTheEighteenFieldsWithTheirSizes) {
    TZuweiserAdressen liste;
    // A new list is examined here: the mirror must have its fields and be active before anything
    // was read or copied into it.
    const MemoryDataSet& ds = *liste.rxmdZwAdr();
    EXPECT_EQ(ds.fieldNames(), QStringList({"Surrogat", "Aktiv", "ZID", "MatchCode", "Praxis1", "Praxis2",
                                            "Praxis3", "Praxis4", "StrasseNr", "PLZ", "Ort", "Telefon", "Fax",
                                            "Email", "Frei1", "Frei2", "Frei3", "Frei4"}));
    // The sizes are limits in characters, and longer texts are cut when they pass through the
    // mirror. The 0 belongs to Aktiv, which is no text.
    const int sizes[] = {30, 0, 60, 60, 60, 60, 60, 60, 60, 20, 60, 20, 20, 60, 255, 255, 255, 255};
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(ds.field(i).size, sizes[i]) << ds.field(i).name.toStdString();
    EXPECT_TRUE(ds.active());
}

TEST_F(ZuweiserListe, SortFieldFallsBackToMatchCodeUnlessItNamesAFieldExactly) {
    struct Case {
        const char* given;
        const char* kept;
    };
    const Case cases[] = {
        {"Email", "Email"}, {"EMail", "MatchCode"}, {"Nix", "MatchCode"}, {"", "MatchCode"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        TZuweiserAdressen liste;
        // The values make the two fields sort in opposite ways: by match code K2 comes first, by
        // mail address K1. The row order thus shows which field was really used. "B@x" would
        // precede "a@x" if case counted.
        liste.AddZuweiserAdresse(address(QStringLiteral("K1"), QStringLiteral("b")));
        liste.AddZuweiserAdresse(address(QStringLiteral("K2"), QStringLiteral("A")));
        liste.GetZuweiserAdressen(1)->EMail = QStringLiteral("a@x");
        liste.GetZuweiserAdressen(2)->EMail = QStringLiteral("B@x");
        // Starts from a third field, so that falling back to MatchCode is a real change of field
        // and the mirror has to be sorted anew.
        liste.SetasSortField(QStringLiteral("Ort"));
        liste.List2MD();
        liste.SetasSortField(QLatin1String(c.given));
        EXPECT_EQ(liste.asSortField(), c.kept);
        // Case-insensitive: "A" before "b", "a@x" before "B@x".
        EXPECT_EQ(mirrorKeys(liste),
                  QString(c.kept) == "Email" ? QStringList({"K1", "K2"}) : QStringList({"K2", "K1"}));
    }
}

TEST_F(ZuweiserListe, RepeatingASortOrFilterValueDoesNothing) {
    TZuweiserAdressen liste;
    liste.AddZuweiserAdresse(address(QStringLiteral("K1"), QStringLiteral("A"), false));
    liste.AddZuweiserAdresse(address(QStringLiteral("K2"), QStringLiteral("B"), true));
    liste.List2MD();
    liste.SetasSortField(QStringLiteral("Ort"));
    int sorts = 0;
    // A sort shows itself as a reset of the model, so counting resets counts sorts. The connection
    // is made after the field was set to Ort, which keeps that first sort out of the count.
    QObject::connect(liste.rxmdZwAdr(), &QAbstractItemModel::modelReset, [&] { ++sorts; });
    liste.SetasSortField(QStringLiteral("Ort"));
    liste.SetbSortDesc(false);
    liste.SetbNurAktive(false);
    EXPECT_EQ(sorts, 0);
    // An empty name falls back to MatchCode, which differs from the current Ort, so exactly one
    // sort follows.
    liste.SetasSortField(QString());
    EXPECT_EQ(sorts, 1);

    liste.SetbNurAktive(true);
    EXPECT_EQ(mirrorKeys(liste), QStringList({"K2"}));
    liste.List2MD(); // switches the filter off
    EXPECT_EQ(mirrorKeys(liste).size(), 2);
    // The list's flag stayed true when the copy switched the filter off, so this is a repeated
    // value and both rows stay visible. To filter again, the flag has to go to false and then back
    // to true.
    liste.SetbNurAktive(true);
    EXPECT_EQ(mirrorKeys(liste).size(), 2);
    liste.SetbSortDesc(true);
    EXPECT_EQ(mirrorKeys(liste), QStringList({"K2", "K1"}));
}

TEST_F(ZuweiserListe, CopyIntoTheMirrorKeepsEqualRowsInListOrderAndRowsWithoutAktivAreInactive) {
    TZuweiserAdressen liste;
    for (const char* k : {"K1", "K2", "K3", "K4"})
        liste.AddZuweiserAdresse(address(QLatin1String(k), QStringLiteral("gleich")));
    // "Anfang" sorts before "gleich", so K3 moves to the front while the three equal rows keep the
    // order of the list.
    liste.GetZuweiserAdressen(3)->MatchCode = QStringLiteral("Anfang");
    liste.SetasSortField(QStringLiteral("MatchCode"));
    liste.List2MD();
    EXPECT_EQ(mirrorKeys(liste), QStringList({"K3", "K1", "K2", "K4"}));

    // The new row gets no value for Aktiv. With the filter on it is hidden like an inactive one.
    MemoryDataSet& ds = *liste.rxmdZwAdr();
    ds.append();
    ds.setFieldValue(QStringLiteral("Surrogat"), QStringLiteral("K5"));
    ds.setFieldValue(QStringLiteral("MatchCode"), QStringLiteral("Zuletzt"));
    ds.post();
    liste.SetbNurAktive(true);
    EXPECT_EQ(mirrorKeys(liste), QStringList({"K3", "K1", "K2", "K4"}));
    // The rebuild also takes rows the filter hides. If it took only the visible ones, switching
    // the filter on would cost the list its inactive referrers.
    liste.MD2List();
    EXPECT_EQ(keys(liste).last(), "K5");
    EXPECT_FALSE(liste.GetZuweiserAdressen(5)->Aktiv);
}

// After a save the list takes over what is stored; its mirror is filled from that when it is next used,
// and must then show the list as taken over: sorted, and without what changed in the list since.
TEST_F(ZuweiserListe, TakenOverListIsWhatTheMirrorShowsNotWhatChangedInTheListSince) {
    TZuweiserAdressen stored;
    stored.AddZuweiserAdresse(address(QStringLiteral("K1"), QStringLiteral("b")));
    stored.AddZuweiserAdresse(address(QStringLiteral("K2"), QStringLiteral("A"), false));
    stored.AddZuweiserAdresse(address(QStringLiteral("K3"), QStringLiteral("c")));
    stored.SetasSortField(QStringLiteral("MatchCode"));
    stored.SetbNurAktive(true);
    struct Case {
        const char* name;
        std::function<void(TZuweiserAdressen&)> takeOver;
    };
    const Case cases[] = {
        {"TakeOver", [&](TZuweiserAdressen& l) { l.TakeOver(stored); }},
        {"TakeOverAsStored",
         [&](TZuweiserAdressen& l) {
             // This list has no mirror of its own and serves only to be moved into the target,
             // together with the stream it was stored as.
             TZuweiserAdressen merged(nullptr, TZuweiserAdressen::Mirror::None);
             merged.TakeOver(stored);
             l.TakeOverAsStored(std::move(merged), written(stored, true));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TZuweiserAdressen liste;
        // The target starts with an old address and a filled mirror, so the test would notice if
        // rows from before the take-over stayed.
        liste.AddZuweiserAdresse(address(QStringLiteral("K0"), QStringLiteral("alt")));
        liste.List2MD();
        c.takeOver(liste);
        // Both changes come before the mirror is used for the first time after the take-over;
        // asking for rows earlier would fill it and the test would no longer cover the late copy.
        // With the changes, K4 ("0") would lead and K1 ("später") would come last. As taken over,
        // the order is A, b, c: K2, K1, K3.
        liste.GetZuweiserAdressen(1)->MatchCode = QStringLiteral("später");
        liste.AddZuweiserAdresse(address(QStringLiteral("K4"), QStringLiteral("0")));
        EXPECT_EQ(liste.asSortField(), "MatchCode");
        EXPECT_TRUE(liste.bNurAktive());
        EXPECT_EQ(mirrorKeys(liste), QStringList({"K2", "K1", "K3"})); // the copy switches the filter off
        // The flag is already true from the take-over, so it has to be turned off first for the
        // filter to take hold.
        liste.SetbNurAktive(false);
        liste.SetbNurAktive(true);
        EXPECT_EQ(mirrorKeys(liste), QStringList({"K1", "K3"}));
        TZuweiserAdressen rebuilt;
        // K2 is hidden at this moment and is still written. K1 goes out as "b", since a write
        // without keep uses the mirror and not the later change.
        ASSERT_TRUE(readInto(rebuilt, written(liste, false)));
        EXPECT_EQ(keys(rebuilt), QStringList({"K2", "K1", "K3"}));
        EXPECT_EQ(rebuilt.GetZuweiserAdressenBySurrogat(QStringLiteral("K1"))->MatchCode, "b");
    }
    EXPECT_EQ(boxes_.count(), 0);
}

// A save merges into the list the database holds; the stream this list last stored or read stands for
// what the list kept of it, any other stream is read.
TEST_F(ZuweiserListe, StoredListOfTheStreamLastStoredIsThatListAndOfAnyOtherStreamWhatItReads) {
    const QByteArray golden = goldenTwoAddresses();
    TZuweiserAdressen liste;
    ASSERT_TRUE(readInto(liste, golden));
    // From here on, these bytes stand for the list as it is now. The two changes that follow must
    // not show in what StoredListOf returns for them.
    liste.TakeAsStored(golden);
    liste.GetZuweiserAdressen(1)->Ort = QStringLiteral("hier geändert");
    liste.AddZuweiserAdresse(address(QStringLiteral("K9"), QStringLiteral("hier neu")));

    TZuweiserAdressen one;
    one.AddZuweiserAdresse(
        address(QStringLiteral("ZW0001"), QStringLiteral("dort"), true, QStringLiteral("Bonn")));
    one.SetasSortField(QStringLiteral("PLZ"));
    // Written with keep, because the one address was never copied into that list's mirror.
    const QByteArray other = written(one, true);
    // A stream that differs from the one stored here only in its last byte (the filter flag).
    QByteArray flagged = golden;
    // The addresses are the same, so only the rewritten stream below can tell whether the flag was
    // taken from this stream or from the remembered one.
    flagged[flagged.size() - 1] = char(flagged.back() == 0 ? 1 : 0);
    struct Case {
        const char* name;
        QByteArray stream;
        QStringList keys;
        QString firstOrt;
    };
    const Case cases[] = {
        {"the stream stored here", golden, {"ZW0001", "ZW0002"}, QStringLiteral("Berlin")},
        {"another stream", other, {"ZW0001"}, QStringLiteral("Bonn")},
        {"one byte changed", flagged, {"ZW0001", "ZW0002"}, QStringLiteral("Berlin")},
        {"an empty stream", QByteArray(), {}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is a list of its own without a mirror, owned by the caller, and is therefore
        // written with keep set.
        std::unique_ptr<TZuweiserAdressen> stored = liste.StoredListOf(c.stream);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->rxmdZwAdr(), nullptr);
        EXPECT_EQ(keys(*stored), c.keys);
        // An empty stream gives an empty list, which has no first address, and writing it would
        // still produce a head and a trailer.
        if (!c.keys.isEmpty()) {
            EXPECT_EQ(stored->GetZuweiserAdressen(1)->Ort, c.firstOrt);
            // Written back, it is the stream it stands for, flags and sort field included.
            EXPECT_EQ(written(*stored, true), c.stream);
        }
    }
    EXPECT_EQ(boxes_.count(), 0);

    // The version's low byte comes first in the stream, so changing this one byte is enough. Such
    // a stream yields no list at all, not an empty one, and the box tells why.
    QByteArray foreign = golden;
    foreign[0] = 2; // version 2
    EXPECT_EQ(liste.StoredListOf(foreign), nullptr);
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().text, LoadStr(15330));
}

// --- the dialog -----------------------------------------------------------------------------------------

// The dialog as the window layer would drive it: the radio buttons and the grid's column sort call back
// into the list; ShowModal runs a script that works on the mirror.
class ScriptedDialog : public ZuweiserDialog {
public:
    using Script = std::function<int(MemoryDataSet&, TZuweiserAdressen&)>;
    // What the dialog showed when it opened; kept by the test, since Edit frees the dialog.
    struct Seen {
        QString openedOn;
        // -1 means that the dialog was never shown, as opposed to 0 for one opened on an empty
        // mirror.
        int shownRows = -1;
    };
    // The dialog only borrows the record, which must outlive it; the fixture holds it for this
    // reason.
    ScriptedDialog(Script script, Seen* seen) : script_(std::move(script)), seen_(seen) {}
    void setDataSource(MemoryDataSet* ds) override { ds_ = ds; }
    void setZuweiserAdressen(TZuweiserAdressen* liste) override { liste_ = liste; }
    // Goes straight to the list, so the list must have been handed over before. The sort setters
    // likewise need both the list and the mirror.
    void setNurAktiveChecked(bool nurAktive) override { liste_->SetbNurAktive(nurAktive); }
    void setGridSortDesc(bool desc) override {
        // Like a real grid, this reacts only to a change. It starts with an ascending sort and no
        // field.
        if (desc == desc_)
            return;
        desc_ = desc;
        columnSort();
    }
    void setGridSortFieldName(const QString& field) override {
        if (field == field_)
            return;
        field_ = field;
        columnSort();
    }
    int ShowModal() override {
        // Reads the row the mirror stands on when the dialog opens. This has to happen before the
        // script, which may move to another row or change the data.
        seen_->openedOn =
            ds_->recordCount() ? ds_->fieldValue(QStringLiteral("Surrogat")).toString() : QString();
        seen_->shownRows = ds_->recordCount();
        return script_(*ds_, *liste_);
    }
    // A click on a column title.
    void clickTitle(const QString& field) {
        // A second click on the same title reverses the direction, and a click on another one
        // starts ascending. The comparison needs the old field, so the direction has to be set
        // first.
        desc_ = field == field_ ? !desc_ : false;
        field_ = field;
        columnSort();
    }

private:
    void columnSort() {
        // If the direction is set before a field is known, the name is still empty and nothing is
        // sorted; the sort then follows when the field arrives.
        if (ds_->fieldNames().contains(field_)) {
            liste_->SetasSortField(field_);
            liste_->SetbSortDesc(desc_);
            ds_->sortOnField(field_, true, desc_);
        }
    }

    Script script_;
    Seen* seen_;
    MemoryDataSet* ds_ = nullptr;
    TZuweiserAdressen* liste_ = nullptr;
    QString field_;
    bool desc_ = false;
};

class ZuweiserEdit : public ZuweiserListe {
protected:
    // The factory is global and holds a pointer to this fixture, so it has to be removed before
    // the fixture goes away.
    void TearDown() override { setZuweiserDialogFactory({}); }
    void install(ScriptedDialog::Script script) {
        setZuweiserDialogFactory([this, script]() -> std::unique_ptr<ZuweiserDialog> {
            auto d = std::make_unique<ScriptedDialog>(script, &seen_);
            // The pointer is noted before ownership leaves this function; scripts use it to click
            // titles while the dialog is open.
            last_ = d.get();
            return d;
        });
    }
    ScriptedDialog* last_ = nullptr; // valid while the dialog is shown
    ScriptedDialog::Seen seen_;
};

// Moves the mirror to the row with this key and posts the change. ASSERT leaves only this helper,
// not the calling script, so a missing key is reported and no other row gets edited.
void editRow(MemoryDataSet& ds, const QString& key, const QString& field, const QString& value) {
    ASSERT_TRUE(ds.locate(QStringLiteral("Surrogat"), key));
    ds.edit();
    ds.setFieldValue(field, value);
    ds.post();
}

TEST_F(ZuweiserEdit, WithoutDialogNothingChanges) {
    TZuweiserAdressen liste;
    ASSERT_TRUE(readInto(liste, goldenTwoAddresses()));
    liste.asAktSurrogat = QStringLiteral("ZW0001");
    liste.AddZuweiserAdresse(address(QStringLiteral("K9"), QStringLiteral("Neu")));
    // With no factory set, Edit reports success but doesn't rebuild the list from the mirror. K9,
    // which the mirror never got, would otherwise be lost.
    EXPECT_TRUE(liste.Edit());
    EXPECT_EQ(liste.asAktSurrogat, "ZW0001");
    EXPECT_EQ(liste.Count(), 3);
}

TEST_F(ZuweiserEdit, EveryWayOfClosingKeepsThePostedEditsAndOnlyChoosingSetsTheKey) {
    struct Case {
        int result;
        const char* aktSurrogat;
    };
    // Result 1 means a referrer was chosen; 7 and 2 close the dialog without a choice.
    for (const Case c : {Case{1, "ZW0001"}, Case{7, ""}, Case{2, ""}}) {
        SCOPED_TRACE(c.result);
        TZuweiserAdressen liste;
        ASSERT_TRUE(readInto(liste, goldenTwoAddresses()));
        liste.asAktSurrogat = QStringLiteral("ZW0002");
        install([&](MemoryDataSet& ds, TZuweiserAdressen&) {
            editRow(ds, QStringLiteral("ZW0002"), QStringLiteral("Ort"), QStringLiteral("Aachen"));
            // Moves away from the row the dialog opened on, so that a chosen key can be told from
            // the one selected before.
            EXPECT_TRUE(ds.locate(QStringLiteral("Surrogat"), QStringLiteral("ZW0001")));
            if (c.result == 2) { // a pending edit is cancelled by the window's cancel
                ds.edit();
                ds.setFieldValue(QStringLiteral("Ort"), QStringLiteral("Verworfen"));
                ds.cancel();
            }
            return c.result;
        });
        EXPECT_TRUE(liste.Edit());
        EXPECT_EQ(seen_.openedOn, "ZW0002");
        // Closing without a choice empties the selected key; it does not go back to the ZW0002
        // from before.
        EXPECT_EQ(liste.asAktSurrogat, c.aktSurrogat);
        ASSERT_EQ(liste.Count(), 2);
        EXPECT_EQ(liste.GetZuweiserAdressenBySurrogat(QStringLiteral("ZW0002"))->Ort, "Aachen");
        EXPECT_EQ(liste.GetZuweiserAdressenBySurrogat(QStringLiteral("ZW0001"))->Ort, "Berlin");
    }
}

TEST_F(ZuweiserEdit, OnlyActiveHidesTheSelectedInactiveReferrerAndChoosingTakesTheShownRow) {
    TZuweiserAdressen liste;
    QByteArray stream = goldenTwoAddresses();
    stream[stream.size() - 1] = 1; // only-active flag
    ASSERT_TRUE(readInto(liste, stream));
    EXPECT_TRUE(liste.bNurAktive());
    EXPECT_EQ(mirrorKeys(liste).size(), 2);         // the flag alone does not filter
    liste.asAktSurrogat = QStringLiteral("ZW0002"); // inactive
    install([](MemoryDataSet&, TZuweiserAdressen&) { return 1; });
    // The filter applied for the dialog hides the inactive ZW0002, so the mirror stands on ZW0001,
    // and choosing takes that row although another key was selected.
    liste.Edit();
    EXPECT_EQ(seen_.shownRows, 1);
    EXPECT_EQ(seen_.openedOn, "ZW0001");
    EXPECT_EQ(liste.asAktSurrogat, "ZW0001");
    EXPECT_EQ(keys(liste).size(), 2); // the hidden referrer stays in the list
}

TEST_F(ZuweiserEdit, NewRowWithoutDataModuleStaysWithoutKeyAndTextsAreCutToTheirFields) {
    TZuweiserAdressen liste;
    // Built by hand because record() leaves the PLZ empty; the second builder supplies the rest of
    // the record, which must again come to 14 texts.
    QByteArray stream = StreamBuilder().i32(1).i32(1).i32(1).text("K1").u8(1).text("").text("Praxis").bytes;
    {
        StreamBuilder rest;
        // Praxis1 to Praxis4 and StrasseNr, the five texts before the PLZ.
        for (int i = 0; i < 5; ++i)
            rest.text("");
        rest.text(QByteArray(25, '7')); // PLZ
        // Ort, Telefon, Fax, Email and the four Frei texts, the eight behind the PLZ.
        for (int i = 0; i < 8; ++i)
            rest.text("");
        rest.trailer("MatchCode");
        stream += rest.bytes;
    }
    ASSERT_TRUE(readInto(liste, stream));
    EXPECT_EQ(liste.GetZuweiserAdressen(1)->PLZ.size(), 25); // the list holds it whole until Edit
    install([](MemoryDataSet& ds, TZuweiserAdressen&) {
        ds.insert();
        ds.setFieldValue(QStringLiteral("MatchCode"), QStringLiteral("Neue Praxis"));
        ds.setFieldValue(QStringLiteral("Aktiv"), true);
        ds.post();
        return 1;
    });
    liste.Edit();
    ASSERT_EQ(liste.Count(), 2);
    // The field holds 20 characters, so 5 of the 25 digits are lost on the way through the mirror,
    // even though this row was never edited.
    EXPECT_EQ(liste.GetZuweiserAdressenBySurrogat(QStringLiteral("K1"))->PLZ, QString(20, QLatin1Char('7')));
    TZuweiserAdresse* neu = liste.GetZuweiserAdressenByMatchCode(QStringLiteral("Neue Praxis"));
    ASSERT_NE(neu, nullptr);
    EXPECT_TRUE(neu->Surrogat.isEmpty());
    EXPECT_TRUE(neu->Aktiv);
    // The chosen row is the new one, which has no key, so an empty selection is the result
    // although the dialog was closed by choosing.
    EXPECT_EQ(liste.asAktSurrogat, "");
}

TEST_F(ZuweiserEdit, ListAfterwardsHasTheGridsOrderAndLosesAddressesTheMirrorNeverSaw) {
    TZuweiserAdressen liste;
    ASSERT_TRUE(readInto(liste, goldenTwoAddresses())); // Ort descending
    liste.AddZuweiserAdresse(address(QStringLiteral("K9"), QStringLiteral("Nie gezeigt")));
    install([this](MemoryDataSet&, TZuweiserAdressen&) {
        // The first click changes from Ort to MatchCode, ascending; the second reverses it to
        // descending.
        last_->clickTitle(QStringLiteral("MatchCode"));
        last_->clickTitle(QStringLiteral("MatchCode"));
        return 7;
    });
    liste.Edit();
    EXPECT_EQ(keys(liste), QStringList({"ZW0002", "ZW0001"})); // Weiß, Müller: MatchCode descending
    EXPECT_EQ(liste.asSortField(), "MatchCode");
    EXPECT_TRUE(liste.bSortDesc());

    install([this](MemoryDataSet&, TZuweiserAdressen&) {
        // Ort is a new field for the grid here, so one click sorts ascending. The new order is
        // kept even though the dialog is closed with 2.
        last_->clickTitle(QStringLiteral("Ort"));
        return 2;
    });
    liste.Edit();
    EXPECT_EQ(keys(liste), QStringList({"ZW0001", "ZW0002"})); // Berlin, Köln
    EXPECT_FALSE(liste.bSortDesc());
}

TEST_F(ZuweiserEdit, AnErrorInsideTheDialogReachesTheCaller) {
    TZuweiserAdressen liste;
    // The return type is spelled out because a body that only throws would make the lambda return
    // void, which doesn't fit the script's int.
    install([](MemoryDataSet&, TZuweiserAdressen&) -> int { throw Error(QStringLiteral("kaputt")); });
    EXPECT_THROW(liste.Edit(), Error);
}

} // namespace orv::test
