// The patient's training key data: the property table, the defaults from the settings, the two blobs
// and their storage in tbPatTrKDat_.
#include "db/extdb.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "records/edcPatient.h"
#include "tests/db/SchemaTestSupport.h"
#include "tests/support/FbTestDatabase.h"
#include "tests/support/ScopedConfigFolder.h"
#include "training/edcLastprofil.h"
#include "training/edcpattrkdat.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstring>
#include <unistd.h>

namespace orv::test::pattrkdattest {
namespace {

// Under this key lie the defaults for a new record: the property values, the free-ECG duration,
// the Qarv values and the switch for conditional saving.
const QString kKey = QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB\\Trainingskenndaten");
// This second key holds the heart rate source, nTPHFBest, and bShowTPHFBest, which decides whether
// a record may keep its own choice.
const QString kKeyMoltra = QStringLiteral("\\SOFTWARE\\Orvelle\\Moltra\\Einstellungen");

// Returns a reference into the property itself, so the tests both read and assign through it. The
// lookup result is dereferenced unchecked, so the name has to exist in the record.
QVariant& value(TDBObject& r, const char* name) {
    return r.EsName(QLatin1String(name))->vWert;
}

// Reads from the start whatever the current position is, and rewinds afterwards so that code
// reading the stream next begins at byte 0 again.
QByteArray blob(TDBObject& r, const char* name) {
    TEigenschaft* e = r.EsName(QLatin1String(name));
    e->stAkt->seek(0);
    const QByteArray bytes = e->stAkt->readAll();
    e->stAkt->seek(0);
    return bytes;
}

void setBlob(TDBObject& r, const char* name, const QByteArray& bytes) {
    TEigenschaft* e = r.EsName(QLatin1String(name));
    // Without clearing, a shorter blob would overwrite just the leading bytes and keep the old
    // tail, and an empty one would change nothing. The tests rely on both replacing the old
    // content completely.
    e->Clear();
    e->stAkt->seek(0);
    e->stAkt->write(bytes);
    e->stAkt->seek(0);
}

// Settings written before a record is made.
void writeSettings(const QString& key, const std::function<void(Registry&)>& write) {
    Registry reg;
    // The key is opened with true because it may not exist yet: most tests write settings before a
    // record has created it. A failed ASSERT leaves this helper alone, not the calling test, and
    // then the writer function is not run.
    ASSERT_TRUE(reg.openKey(key, true));
    write(reg);
}

// The blobs hold their numbers in little-endian order, so the expected bytes are built that way
// whatever the byte order of the host.
QByteArray le32(qint32 v) {
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// Builds the 28 bytes of a stored special test: tag at 0, the four integers at 4, 8, 12 and 16,
// the aghf byte at 20, three zero bytes of padding, hf at 24. The padding has to be there, as the
// tests compare whole records byte by byte.
QByteArray qarvBytes(const char tag[4], qint32 al, qint32 sh, qint32 sd, qint32 maxl, quint8 aghf,
                     qint32 hf) {
    QByteArray b(tag, 4);
    b += le32(al) + le32(sh) + le32(sd) + le32(maxl);
    b += char(aghf);
    b += QByteArray(3, '\0');
    b += le32(hf);
    return b;
}

// A load-profile image with the given counts and a recognisable start load, and the pointer slots set to
// values that must never be used.
QByteArray imageWith(qint32 anfangslast, qint32 nFR, qint32 nBDL, qint32 nBDE) {
    // Value initialisation zeroes the fields not set below, so the bytes are the same on each run.
    // The counts are written as given and need not match the entries a test appends, which is how
    // the damaged blobs are made.
    TLastProfilImage image{};
    image.nAnfangslast = anfangslast;
    image.nBelastungsform = 2;
    image.nFRLastFreiAnzahl = nFR;
    image.nBDLFreiAnzahl = nBDL;
    image.nBDEFreiAnzahl = nBDE;
    image.nFRLastFreiSlot = 0xDEADBEEF;
    image.nBDLFreiSlot = 0xDEADBEEF;
    image.nBDEFreiSlot = 0xDEADBEEF;
    return imageBytes(image);
}

// One entry of the first array takes 16 bytes. The 10 and the 60 are fixed filler; tests tell
// entries apart by stufe and last.
QByteArray frEntry(qint32 stufe, qint32 last) {
    return le32(stufe) + le32(10) + le32(last) + le32(60);
}

// An entry of the second or third array takes 8 bytes, half the size of an FRLastFrei entry, so
// the reader has to use a different step per array.
QByteArray bdEntry(qint32 n, qint32 minute) {
    return le32(n) + le32(minute);
}

// The constructor does two things here with an empty store: it fills the properties from built-in
// defaults, and it writes those defaults to the settings. The first half of the test looks at the
// object, the second half at the store.
TEST(PatTrKDat, EmptyConfigurationGivesTheDefaultsAndWritesEveryValueBack) {
    ScopedConfigFolder config;
    RecordingMessageService boxes;
    TPatTrKDat r(nullptr);
    EXPECT_EQ(boxes.count(), 0);
    EXPECT_EQ(r.asTabellenname, QStringLiteral("tbPatTrKDat_"));
    ASSERT_EQ(r.elEigenschaften->Count(), TPatTrKDat::nPropertyCount);
    ASSERT_EQ(r.elForeignKeys->Count(), 1);
    EXPECT_EQ(r.FKName(QStringLiteral("FKPatient"))->asFeldName, QStringLiteral("vcPatSur_"));
    // The foreign key starts as an empty string rather than an invalid QVariant, and comparing the
    // variants keeps the two apart.
    EXPECT_EQ(r.FKName(QStringLiteral("FKPatient"))->vWert, QVariant(QString()));
    EXPECT_EQ(r.EsName(QStringLiteral("IDEWirktest"))->asFeldName, QStringLiteral("bIDEWIRKTEST_"));
    EXPECT_EQ(r.EsName(QStringLiteral("StairRelLastRed"))->asFeldName, QStringLiteral("NSTAIRRELLASTRED_"));

    // Properties 1 to 32 with their value types: integers, integers in floating-point columns, singles.
    const QVariant expected[] = {QStringLiteral("TRBFKL"),
                                 qint32(100),
                                 qint32(40),
                                 qint32(10),
                                 qint32(5),
                                 qint32(15),
                                 qint32(0),
                                 qint32(0),
                                 qint32(15),
                                 qint32(15),
                                 qint32(2),
                                 qint32(140),
                                 qint32(400),
                                 qint32(220),
                                 qint32(100),
                                 QVariant(), // FreiesProfil
                                 false,
                                 0.0f,
                                 0.0f,
                                 1.0f,
                                 3.6f,
                                 1.0f,
                                 1.0f,
                                 3.6f,
                                 5.0f,
                                 2.0f,
                                 7.2f,
                                 qint32(0),
                                 qint32(80),
                                 qint32(90),
                                 6.0f,
                                 21.6f};
    // The index runs from 0 while the messages print i + 1 to match the numbering from 1 above.
    // Index 15 is the blob property; it has no plain value to compare, so its entry in the table
    // is a mere placeholder.
    for (int i = 0; i < 32; ++i) {
        const TEigenschaft* e = r.elEigenschaften->Objects(i);
        EXPECT_EQ(e->asName, TPatTrKDat::PropertyName(i));
        if (i == 15) {
            EXPECT_TRUE(e->bBlob);
            continue;
        }
        EXPECT_EQ(e->vWert, expected[i]) << i + 1 << " " << e->asName.toStdString();
        // Comparing values is not enough, because QVariant treats numbers of different types as
        // equal: qint32(0) equals 0.0f. The type check is what catches an integer default that
        // turned into a float, or the reverse.
        EXPECT_EQ(e->vWert.typeId(), expected[i].typeId()) << i + 1 << " " << e->asName.toStdString();
    }
    EXPECT_TRUE(blob(r, "FreiesProfil").isEmpty());
    EXPECT_TRUE(blob(r, "Ergometrie").isEmpty());
    for (const char* name : {"HFBestimmung", "ChipKartenID", "StairRelLastRed", "TAnstiegsModus"})
        EXPECT_EQ(value(r, name), QVariant(qint32(0))) << name;
    EXPECT_EQ(value(r, "StairTrainingsGang"), QVariant(0.0f));
    EXPECT_EQ(value(r, "Aktiv"), QVariant(false));
    EXPECT_EQ(value(r, "GeraeteTyp"), QVariant(QString()));
    EXPECT_EQ(r.EsName(QStringLiteral("LBTPV"))->nNachkommastellen, 1);
    EXPECT_EQ(r.EsName(QStringLiteral("AKIDE"))->nNachkommastellen, 0);

    // Without patient and component: no software name, so no value at all.
    EXPECT_EQ(r.GetedbOwner(), nullptr);
    EXPECT_FALSE(value(r, "SpeicherArt").isValid());
    EXPECT_EQ(r.nFreiEKGDauerDefault, 15);
    EXPECT_EQ(QByteArray(r.QarvLT.nTag, 4), QByteArray("QARV"));
    // These are the 24 bytes behind the tag, padding included. The constructor leaves them zero;
    // the settings reach the record later, through WerteAnpassen.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(&r.QarvLT) + 4, 24), QByteArray(24, '\0'));
    EXPECT_FALSE(r.bOKSichtbar || r.bSpeichernSichtbar || r.bBedingtesSpeichern || r.bFremdGeaendert ||
                 r.bNurFreiEKG || r.bSimpleDlg);
    EXPECT_TRUE(r.SimpleDlgButtons.empty());

    Registry reg;
    ASSERT_TRUE(reg.openKeyReadOnly(kKey));
    EXPECT_EQ(reg.readString(QStringLiteral("Trainingsart")), QStringLiteral("TRBFKL"));
    EXPECT_EQ(reg.readInteger(QStringLiteral("AGLast")), 400);
    EXPECT_EQ(reg.readInteger(QStringLiteral("IDEWirktest")), 0);
    // Floating-point settings are stored as binary values, unlike the integers and strings, so the
    // type is checked besides the number.
    EXPECT_EQ(reg.valueType(QStringLiteral("LBPSSMaxV")), RegType::Binary);
    EXPECT_EQ(reg.readFloat(QStringLiteral("LBPSSMaxV")), 6.0);
    EXPECT_EQ(reg.readInteger(QStringLiteral("FreiEKGDauer")), 15);
    EXPECT_EQ(reg.readInteger(QStringLiteral("QarvMaxL")), 400);
    EXPECT_EQ(reg.readInteger(QStringLiteral("QarvAGHF")), 1);
    EXPECT_EQ(reg.readInteger(QStringLiteral("QarvHF")), 0);
    EXPECT_EQ(reg.readInteger(QStringLiteral("TKBedingtesSpeichernAktiv")), 0);
    EXPECT_EQ(reg.readString(QStringLiteral("BedingtesSpeichernPasswort")), QStringLiteral("LimpOx"));
    // The exact total of 35 values makes the test fail when a default is added to or dropped from
    // the write-back, even one that no line above names. Adjust it together with the list of
    // defaults.
    EXPECT_EQ(reg.valueNames().size(), 27 + 7 + 1);
    ASSERT_TRUE(reg.openKeyReadOnly(kKeyMoltra));
    EXPECT_EQ(reg.readInteger(QStringLiteral("bShowTPHFBest")), 0);
    EXPECT_EQ(reg.readInteger(QStringLiteral("nTPHFBest")), 0);
}

// Stored settings win over the built-in defaults, value by value: what is not stored still falls
// back. The km/h value is calculated from the speed, so a stored 2.5 gives 2.5 * 3.6 = 9.0.
TEST(PatTrKDat, StoredSettingsAreTakenAndKeptAndKmhFollowTheStoredSpeed) {
    ScopedConfigFolder config;
    writeSettings(kKey, [](Registry& reg) {
        reg.writeString(QStringLiteral("Trainingsart"), QStringLiteral("TRBFLB"));
        reg.writeInteger(QStringLiteral("HFMax"), 118);
        reg.writeInteger(QStringLiteral("Trainingsdauer"), 25);
        reg.writeBool(QStringLiteral("IDEWirktest"), true);
        reg.writeFloat(QStringLiteral("LBTPV"), 2.5);
        reg.writeFloat(QStringLiteral("AKIDE"), 1.5);
        reg.writeInteger(QStringLiteral("FreiEKGDauer"), 30);
        reg.writeString(QStringLiteral("LBA1V"), QStringLiteral("schnell")); // mistyped: fallback
    });
    TPatTrKDat r(nullptr);
    EXPECT_EQ(value(r, "Trainingsart"), QVariant(QStringLiteral("TRBFLB")));
    EXPECT_EQ(value(r, "HFMax"), QVariant(qint32(118)));
    EXPECT_EQ(value(r, "Trainingsdauer"), QVariant(qint32(25)));
    EXPECT_EQ(value(r, "IDEWirktest"), QVariant(true));
    EXPECT_EQ(value(r, "LBTPV"), QVariant(2.5f));
    EXPECT_EQ(value(r, "LBTPVkmh"), QVariant(9.0f));
    EXPECT_EQ(value(r, "AKIDE"), QVariant(1.5f));
    // LBA1V expects a number but finds a string, so the property takes its default of 1.0. The
    // unusable string stays in the store, as the last check shows.
    EXPECT_EQ(value(r, "LBA1V"), QVariant(1.0f));
    EXPECT_EQ(r.nFreiEKGDauerDefault, 30);
    Registry reg;
    ASSERT_TRUE(reg.openKeyReadOnly(kKey));
    EXPECT_EQ(reg.readFloat(QStringLiteral("LBTPV")), 2.5);
    EXPECT_EQ(reg.readString(QStringLiteral("LBA1V")), QStringLiteral("schnell")); // never overwritten
}

TEST(PatTrKDat, QarvHFAndTheHeartRateSource) {
    ScopedConfigFolder config;
    {
        // Without a patient a stored 0 stays 0; an empty special-test blob takes the settings.
        TPatTrKDat r(nullptr);
        // This first record also writes the missing defaults to the store, so the settings written
        // after this block replace existing values. WerteAnpassen, not the constructor, is what
        // copies the Qarv settings into QarvLT.
        ASSERT_TRUE(r.WerteAnpassen());
        EXPECT_EQ(r.QarvLT.nHF, 0);
        EXPECT_EQ(r.QarvLT.nAL, 50);
        EXPECT_EQ(r.QarvLT.nSH, 25);
        EXPECT_EQ(r.QarvLT.nSD, 2);
        EXPECT_EQ(r.QarvLT.nMaxL, 400);
        EXPECT_EQ(r.QarvLT.bAGHF, 1);
        EXPECT_EQ(QByteArray(r.QarvLT.nTag, 4), QByteArray("QARV"));
    }
    writeSettings(kKey, [](Registry& reg) { reg.writeInteger(QStringLiteral("QarvHF"), 150); });
    writeSettings(kKeyMoltra, [](Registry& reg) { reg.writeInteger(QStringLiteral("nTPHFBest"), 2); });
    TPatTrKDat r(nullptr);
    ASSERT_TRUE(r.WerteAnpassen());
    EXPECT_EQ(r.QarvLT.nHF, 150);
    EXPECT_FALSE(r.bShowTPHFBest);
    EXPECT_EQ(r.nTPHFBest, 2); // the third entry of the list
    // While the source may not be chosen it is forced before every write and after every read.
    value(r, "HFBestimmung") = 0;
    // The hook is called directly with null arguments, as no database takes part. The 0 set above
    // becomes 2, the configured source, and the 1 set below does too when AfterRead runs.
    ASSERT_TRUE(r.BeforeWrite(nullptr, nullptr));
    EXPECT_EQ(value(r, "HFBestimmung").toInt(), 2);
    value(r, "HFBestimmung") = 1;
    ASSERT_TRUE(r.AfterRead(nullptr, nullptr));
    EXPECT_EQ(value(r, "HFBestimmung").toInt(), 2);

    writeSettings(kKeyMoltra, [](Registry& reg) { reg.writeBool(QStringLiteral("bShowTPHFBest"), true); });
    // A new record is made after the switch is turned on. nTPHFBest is still 2 in the store, yet
    // the record's own 1 now survives both hooks.
    TPatTrKDat shown(nullptr);
    value(shown, "HFBestimmung") = 1;
    ASSERT_TRUE(shown.BeforeWrite(nullptr, nullptr));
    ASSERT_TRUE(shown.AfterRead(nullptr, nullptr));
    EXPECT_EQ(value(shown, "HFBestimmung").toInt(), 1);
}

TEST(PatTrKDat, TestValuesOnlyLeavesThePropertyDefaultsAndReadsTheRest) {
    ScopedConfigFolder config;
    TPatTrKDat r(nullptr);
    // The snapshot has to be taken before the settings change, as it is the reference for what
    // LadeRegistry(true) must leave alone.
    const auto defaults = r.RegistryDefaults;
    writeSettings(kKey, [](Registry& reg) {
        reg.writeInteger(QStringLiteral("HFMax"), 77);
        reg.writeInteger(QStringLiteral("FreiEKGDauer"), 44);
        reg.writeInteger(QStringLiteral("QarvAL"), 70);
        reg.writeBool(QStringLiteral("QarvAGHF"), false);
        reg.writeBool(QStringLiteral("TKBedingtesSpeichernAktiv"), true);
    });
    writeSettings(kKeyMoltra, [](Registry& reg) {
        reg.writeBool(QStringLiteral("bShowTPHFBest"), true);
        reg.writeInteger(QStringLiteral("nTPHFBest"), 1);
    });
    // With true, the load skips the property defaults and the free-ECG duration, so HFMax stays
    // 100 instead of 77 and the duration 15 instead of 44. The Qarv values, the saving switch and
    // the heart rate source are read anew.
    r.LadeRegistry(true);
    EXPECT_EQ(r.RegistryDefaults, defaults);
    EXPECT_EQ(value(r, "HFMax").toInt(), 100);
    EXPECT_EQ(r.nFreiEKGDauerDefault, 15);
    EXPECT_EQ(r.QarvLT.nAL, 70);
    EXPECT_EQ(r.QarvLT.bAGHF, 0);
    EXPECT_TRUE(r.bTKBedingtesSpeichernAktiv);
    EXPECT_TRUE(r.bShowTPHFBest);
    EXPECT_EQ(r.nTPHFBest, 1);
}

TEST(PatTrKDat, DefaultsThatCannotBeWrittenAreKeptInMemoryAndOnlyAChangeIsTold) {
    ScopedConfigFolder config;
    RecordingMessageService boxes;
    QStringList told;
    const auto previous = Registry::setDamageHandler([&told](const QString& text) { told << text; });
    // The handler holds a reference to told and is installed for the whole process, so it must be
    // gone before told is. The guard is declared after told and therefore runs first, also when an
    // ASSERT leaves the test early.
    const auto restore = qScopeGuard([&] { Registry::setDamageHandler(previous); });
    // The key exists with one value; the others are missing and cannot be written back, as a folder
    // stands where the store writes its new file (even for root).
    writeSettings(kKey, [](Registry& reg) {
        reg.writeString(QStringLiteral("Trainingsart"), QStringLiteral("TRBFLB"));
    });
    const QString file = QDir(config.path()).filePath(Registry::rootFileName(RegRoot::LocalMachine));
    QFile stored(file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // The raw bytes are kept for the comparison at the end. The file is closed again because the
    // same QFile is reopened there.
    const QByteArray before = stored.readAll();
    stored.close();
    // Folders stand on the names of the store's new files, this process's "<file>.tmp-<pid>-<n>".
    ASSERT_TRUE(QDir().mkdir(file + QStringLiteral(".tmp")));
    // The number at the end of the name is a counter whose current value the test does not look
    // up, so a whole range from 0 to 4095 is blocked. If the store got past it, its writes would
    // succeed and the test would no longer cover a failing store.
    for (int n = 0; n < 4096; ++n)
        ASSERT_TRUE(QDir().mkdir(file + QStringLiteral(".tmp-%1-%2").arg(::getpid()).arg(n)));

    // What was read stays and the missing values take their defaults for this run. Nothing anyone chose
    // is lost, so nobody is told; the record itself has nothing to report either.
    TPatTrKDat r(nullptr);
    EXPECT_EQ(value(r, "Trainingsart"), QVariant(QStringLiteral("TRBFLB")));
    EXPECT_EQ(value(r, "HFMax"), QVariant(qint32(100)));
    EXPECT_EQ(r.nFreiEKGDauerDefault, 15);
    // A second record meets the same missing values and the same failing write-back, and must
    // still get its defaults without a message.
    TPatTrKDat again(nullptr);
    EXPECT_EQ(value(again, "HFMax"), QVariant(qint32(100)));
    EXPECT_TRUE(told.isEmpty()) << told.join(QLatin1Char('\n')).toStdString();
    // A setting changed is kept for the run too, and the store tells of it once, naming the file.
    writeSettings(kKey, [](Registry& reg) { reg.writeInteger(QStringLiteral("HFMax"), 120); });
    // Each call opens its own Registry object, so a value that survives has to live in state
    // shared across the process, not in one object. The second change replaces the first: the
    // record below sees 130, not 120.
    writeSettings(kKey, [](Registry& reg) { reg.writeInteger(QStringLiteral("HFMax"), 130); });
    TPatTrKDat changed(nullptr);
    EXPECT_EQ(value(changed, "HFMax"), QVariant(qint32(130)));
    // Two changes failed to reach the file but one message is expected, so the store must remember
    // that it has already told of this file.
    ASSERT_EQ(told.size(), 1) << told.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(told.first().contains(file)) << told.first().toStdString();
    EXPECT_EQ(boxes.count(), 0);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), before) << "the file is left as it was";
}

TEST(PatTrKDat, ThePatientGivesAgeAndComponentAndMakesItsKeyDataOnceRegistered) {
    ScopedConfigFolder config;
    RecordingMessageService boxes;
    TExtDB ext;
    ext.asSoftwareName = QStringLiteral("Moltra");
    // This patient has to be made before the creator is registered further down; without a creator
    // it gets no key data of its own, and the null pointer shows that.
    TPatient p(awReha, ext.GetdmPat(), false);
    EXPECT_EQ(p.ptkdAkt, nullptr);
    // The age decides the calculated heart rate: 60 years gives the 160 expected below, which is
    // 220 - 60.
    value(p, "AktAlter") = 60;
    TPatTrKDat r(&p);
    EXPECT_EQ(r.patOwner, &p);
    EXPECT_EQ(r.GetedbOwner(), &ext);
    EXPECT_EQ(value(r, "SpeicherArt"), QVariant(QStringLiteral("Moltra")));
    EXPECT_EQ(r.QarvLT.nHF, 0); // the constructor keeps only the tag
    ASSERT_TRUE(r.WerteAnpassen());
    EXPECT_EQ(r.QarvLT.nHF, 160);
    {
        Registry reg;
        ASSERT_TRUE(reg.openKeyReadOnly(kKey));
        EXPECT_EQ(reg.readInteger(QStringLiteral("QarvHF")), 0); // the fallback, not the computed value
    }
    // A stored test with values but no heart rate takes the patient's.
    const char qarv[4] = {'Q', 'A', 'R', 'V'};
    // The values come from the blob here, so nAL is 60 and not the 50 of the settings, while the
    // zero heart rate alone is replaced by the calculated 160.
    setBlob(r, "Ergometrie", qarvBytes(qarv, 60, 20, 3, 300, 1, 0));
    ASSERT_TRUE(r.WerteAnpassen());
    EXPECT_EQ(r.QarvLT.nAL, 60);
    EXPECT_EQ(r.QarvLT.nHF, 160);
    // A stored heart rate stays.
    writeSettings(kKey, [](Registry& reg) { reg.writeInteger(QStringLiteral("QarvHF"), 150); });
    setBlob(r, "Ergometrie", {});
    // The emptied blob sends WerteAnpassen back to the settings, and it picks up a value written
    // after the record was made. The stored 150 takes precedence over the calculated 160.
    ASSERT_TRUE(r.WerteAnpassen());
    EXPECT_EQ(r.QarvLT.nHF, 150);

    RegisterPatTrKDat();
    TPatient q(awReha, ext.GetdmPat(), false);
    // The creator is shared by the whole process, so it is removed right after q is built;
    // otherwise patients in later tests would get key data as well. The object q already holds is
    // not affected.
    SetPatTrKDatCreator({});
    // The patient owns this object through ptkdAkt, so the raw pointer is for looking at and must
    // not be deleted.
    auto* made = dynamic_cast<TPatTrKDat*>(q.ptkdAkt.get());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->patOwner, &q);
    EXPECT_EQ(made->GetedbOwner(), &ext);
    EXPECT_EQ(boxes.count(), 0);
}

// The free-ECG duration in the FreiesProfil trailer after a read.
TEST(PatTrKDat, FreeProfileTrailerIsFoundOrAppended) {
    ScopedConfigFolder config;
    // The 20 differs from the built-in 15, so an appended trailer that carries 20 must have come
    // from the settings.
    writeSettings(kKey, [](Registry& reg) { reg.writeInteger(QStringLiteral("FreiEKGDauer"), 20); });
    // A current step is five integers or 20 bytes, an old one four or 16 bytes. The read leaves
    // the steps of an old blob as they are and adds nothing but the trailer.
    const QByteArray step = le32(1) + le32(30) + le32(50) + le32(120) + le32(1);
    const QByteArray oldStep = le32(1) + le32(30) + le32(50) + le32(120);
    struct Case {
        const char* what;
        QByteArray stored;
        QByteArray after;
        qint32 duration;
    };
    // The trailer is F0 0F followed by a signed 16-bit little-endian duration: 1400 is 20, 2D00 is
    // 45 and FBFF is -5. It counts only as the last four bytes; F00F0500AA ends in 0F0500AA, so a
    // new trailer is appended. An empty blob first gets four zero bytes, a step count of 0.
    const Case cases[] = {
        {"new record", {}, QByteArray::fromHex("00000000F00F1400"), 20},
        {"with trailer", le32(1) + step + QByteArray::fromHex("F00F2D00"),
         le32(1) + step + QByteArray::fromHex("F00F2D00"), 45},
        {"negative duration", le32(0) + QByteArray::fromHex("F00FFBFF"),
         le32(0) + QByteArray::fromHex("F00FFBFF"), -5},
        {"old blob, no trailer", le32(1) + oldStep, le32(1) + oldStep + QByteArray::fromHex("F00F1400"), 20},
        {"three bytes", QByteArray::fromHex("010203"), QByteArray::fromHex("010203F00F1400"), 20},
        {"marker not at the end", QByteArray::fromHex("F00F0500AA"),
         QByteArray::fromHex("F00F0500AAF00F1400"), 20},
    };
    for (const Case& c : cases) {
        TPatTrKDat r(nullptr);
        setBlob(r, "FreiesProfil", c.stored);
        ASSERT_TRUE(r.AfterRead(nullptr, nullptr)) << c.what;
        EXPECT_EQ(blob(r, "FreiesProfil").toHex(), c.after.toHex()) << c.what;
        EXPECT_EQ(r.nFreiEKGDauer, c.duration) << c.what;
        EXPECT_EQ(r.EsName(QStringLiteral("FreiesProfil"))->stAkt->pos(), 0) << c.what;
    }
}

// How the Ergometrie blob is read: by its first four bytes, never beyond what it holds.
TEST(PatTrKDat, ErgometryBlobFormsAndDamagedBlobs) {
    ScopedConfigFolder config;
    const char qarv[4] = {'Q', 'A', 'R', 'V'};
    struct Case {
        const char* what;
        QByteArray stored;
        // The first group of expectations is the special-test record, the second the load profile.
        // Both are checked for each blob, since reading one form must leave the other at its
        // defaults.
        TQarvLTRecord qarv; // expected special-test record
        qint32 anfangslast; // expected load profile
        int frEntries, bdlEntries, bdeEntries;
    };
    // What QarvLT holds when the blob supplies no special-test values: the default settings. The
    // heart rate is 0 because there is no patient whose age could supply one.
    const TQarvLTRecord registry = {{'Q', 'A', 'R', 'V'}, 50, 25, 2, 400, 1, {0, 0, 0}, 0};
    // The counts 2, 1 and 1 ask for 32, 8 and 8 bytes behind the image. The arrays follow one
    // another without gaps, so an array that is cut short also hides where the next one starts;
    // that is why the later ones are dropped with it.
    const QByteArray image = imageWith(35, 2, 1, 1);
    const QByteArray fr = frEntry(1, 20) + frEntry(2, 40);
    const Case cases[] = {
        {"empty", {}, registry, 0, 0, 0, 0},
        {"special test",
         qarvBytes(qarv, 60, 20, 3, 300, 0, 130),
         {{'Q', 'A', 'R', 'V'}, 60, 20, 3, 300, 0, {}, 130},
         0,
         0,
         0,
         0},
        {"special test, only zeros",
         qarvBytes(qarv, 0, 0, 0, 0, 0, 0),
         {{'Q', 'A', 'R', 'V'}, 50, 25, 2, 400, 1, {}, 0},
         0,
         0,
         0,
         0},
        {"special test cut to 10 bytes",
         qarvBytes(qarv, 60, 20, 3, 300, 0, 130).left(10),
         {{0, 0, 0, 0}, 50, 25, 2, 400, 1, {}, 0},
         0,
         0,
         0,
         0},
        {"load profile", image + fr + bdEntry(1, 3) + bdEntry(1, 2) + "trailing", registry, 35, 2, 1, 1},
        {"load profile shorter than its image", image.left(1759), registry, 0, 0, 0, 0},
        {"second array cut", imageWith(35, 2, 3, 0) + fr + bdEntry(1, 3), registry, 35, 2, 0, 0},
        {"second array cut, third dropped too", imageWith(35, 2, 3, 1) + fr + bdEntry(1, 3), registry, 35, 2,
         0, 0},
        {"huge first count", imageWith(35, 0x7FFFFFFF, 0, 1) + bdEntry(1, 2), registry, 35, 0, 0, 0},
        {"negative counts", imageWith(35, -4, -1, 1) + bdEntry(1, 2), registry, 35, 0, 0, 1},
        {"three bytes", QByteArray("QAR"), registry, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // A new record per case, so that nothing read from one blob can be mistaken for the result
        // of the next.
        TPatTrKDat r(nullptr);
        setBlob(r, "Ergometrie", c.stored);
        ASSERT_TRUE(r.WerteAnpassen()) << c.what;
        // All 28 bytes are compared, tag and padding included, as hex so that a failure is
        // readable. The tag matters: a test cut to 10 bytes takes the settings but leaves the tag
        // zero, whereas one holding just zeros keeps it.
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(&r.QarvLT), 28).toHex(),
                  QByteArray(reinterpret_cast<const char*>(&c.qarv), 28).toHex())
            << c.what;
        EXPECT_EQ(value(*r.lpProfil, "Anfangslast").toInt(), c.anfangslast) << c.what;
        // In the load profile an array is a 4-byte count followed by its entries, so two entries
        // give 4 + 2 * 16 = 36 bytes. Without entries the blob is empty, not a count of 0. A
        // negative count is treated as 0 and reading goes on; a count larger than the data ends
        // it.
        EXPECT_EQ(blob(*r.lpProfil, "FRLastFrei").size(), c.frEntries ? 4 + 16 * c.frEntries : 0) << c.what;
        EXPECT_EQ(blob(*r.lpProfil, "BDLFrei").size(), c.bdlEntries ? 4 + 8 * c.bdlEntries : 0) << c.what;
        EXPECT_EQ(blob(*r.lpProfil, "BDEFrei").size(), c.bdeEntries ? 4 + 8 * c.bdeEntries : 0) << c.what;
        EXPECT_EQ(blob(r, "Ergometrie"), c.stored) << c.what; // reading never changes the blob
        EXPECT_TRUE(r.bOKSichtbar) << c.what;
    }
}

TEST(PatTrKDat, AShortSpecialTestIsStoredWithItsTagAgain) {
    ScopedConfigFolder config;
    const char qarv[4] = {'Q', 'A', 'R', 'V'};
    TPatTrKDat r(nullptr);
    // The training type decides which form BeforeWrite puts in the blob; this one selects the
    // special test, while the default type would write a load profile.
    value(r, "Trainingsart") = QStringLiteral("TRBFQARVLT");
    setBlob(r, "Ergometrie", qarvBytes(qarv, 60, 20, 3, 300, 0, 130).left(10));
    ASSERT_TRUE(r.WerteAnpassen());
    ASSERT_TRUE(r.BeforeWrite(nullptr, nullptr));
    // The blob is rebuilt from QarvLT, not patched, so the 10 bytes are gone and 28 bytes with the
    // values of the settings take their place. The tag must be written again, or the next read
    // would not recognise the form.
    EXPECT_EQ(blob(r, "Ergometrie"), qarvBytes(qarv, 50, 25, 2, 400, 1, 0));
    TPatTrKDat back(nullptr);
    setBlob(back, "Ergometrie", blob(r, "Ergometrie"));
    ASSERT_TRUE(back.WerteAnpassen());
    EXPECT_EQ(back.QarvLT.nMaxL, 400);
}

TEST(PatTrKDat, WriteCutsTheBlobToTheFormItWrites) {
    ScopedConfigFolder config;
    TPatTrKDat r(nullptr);
    // The old content is longer than either form and consists of bytes that would show up, so a
    // write that failed to truncate would be seen in the size.
    setBlob(r, "Ergometrie", QByteArray(5000, 'x'));
    value(*r.lpProfil, "Anfangslast") = 25;
    setBlob(*r.lpProfil, "FRLastFrei", le32(2) + frEntry(1, 20) + frEntry(2, 40));
    setBlob(*r.lpProfil, "BDEFrei", le32(5) + bdEntry(1, 2)); // claims five, holds one
    ASSERT_TRUE(r.BeforeWrite(nullptr, nullptr));
    const QByteArray written = blob(r, "Ergometrie");
    // The size is the 1760-byte image plus two entries of 16 bytes and one of 8, that is 1800. The
    // third array counts as one entry because the count is taken from the bytes present, not from
    // the 5 it claims.
    ASSERT_EQ(written.size(), 1760 + 32 + 8);
    const TLastProfilImage image = imageFromBytes(written);
    EXPECT_EQ(image.nAnfangslast, 25);
    EXPECT_EQ(image.nFRLastFreiAnzahl, 2);
    EXPECT_EQ(image.nBDLFreiAnzahl, 0);
    EXPECT_EQ(image.nBDEFreiAnzahl, 1);
    // The OR is zero just when the three slots are each zero, so no pointer value ends up in the
    // stored blob.
    EXPECT_EQ(image.nFRLastFreiSlot | image.nBDLFreiSlot | image.nBDEFreiSlot, 0u);
    // The arrays follow the image without the 4-byte counts they carry in the profile, as the
    // counts are already in the image.
    EXPECT_EQ(written.mid(1760), frEntry(1, 20) + frEntry(2, 40) + bdEntry(1, 2));

    value(r, "Trainingsart") = QStringLiteral("TRBFQARVLT");
    r.QarvLT.nAL = 90;
    ASSERT_TRUE(r.BeforeWrite(nullptr, nullptr));
    // Writing the same record in the other form shrinks the blob from 1800 to 28 bytes; leftover
    // profile bytes would fail here.
    EXPECT_EQ(blob(r, "Ergometrie").size(), 28);
    EXPECT_EQ(blob(r, "Ergometrie").left(8), QByteArray("QARV") + le32(90));
}

TEST(PatTrKDat, ConditionalSavingFollowsTheStampAndTheSwitch) {
    ScopedConfigFolder config;
    struct Case {
        QVariant speicherArt;
        bool aktiv;
        bool bedingt;
        QString after;
    };
    const Case cases[] = {
        {QStringLiteral("HL7"), true, true, QStringLiteral("HL7")},
        {QStringLiteral("HL7"), false, false, QStringLiteral("HL7")},
        {QStringLiteral("Moltra"), true, false, QStringLiteral("Moltra")},
        {QStringLiteral("hl7"), true, false, QStringLiteral("hl7")},
        {QVariant(), true, false, QString()},
        {varNullValue(), true, false, QString()},
    };
    for (const Case& c : cases) {
        writeSettings(kKey, [&](Registry& reg) {
            reg.writeBool(QStringLiteral("TKBedingtesSpeichernAktiv"), c.aktiv);
        });
        TPatTrKDat r(nullptr);
        value(r, "SpeicherArt") = c.speicherArt;
        ASSERT_TRUE(r.AfterRead(nullptr, nullptr));
        // Saving is conditional when the switch is on and the stamp is exactly HL7; the lower-case
        // hl7 does not count.
        EXPECT_EQ(r.bBedingtesSpeichern, c.bedingt) << c.after.toStdString();
        EXPECT_EQ(r.bSpeichernSichtbar, c.bedingt) << c.after.toStdString();
        EXPECT_TRUE(r.bOKSichtbar);
        // An invalid or null stamp comes out of AfterRead as an empty string, while a text stays
        // as it was stored.
        EXPECT_EQ(value(r, "SpeicherArt"), QVariant(c.after));
    }
}

// The tests share one copy of the template database for the suite, since copying it for each would
// be slow work repeated; the attachment, the settings folder and the message recorder are new for
// each test. Rows therefore stay behind, and tests must not assume empty tables.
class PatTrKDatStorage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir(testDatabaseRoot() + QStringLiteral("/db-XXXXXX"));
        name_ = dir_->filePath(QStringLiteral("ptk.cdb"));
        ASSERT_NO_THROW(copyTemplateDatabase(updatedDatabaseTemplate(QStringLiteral("x")), name_));
    }
    static void TearDownTestSuite() {
        // Deleting the object removes the folder with the database. By then the last fixture is
        // destroyed and its attachment with it.
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { db_ = attachAs(name_, QStringLiteral("EKG"), QString()); }

    // Stores the record under a new key and reads it into a new object.
    std::unique_ptr<TPatTrKDat> roundTrip(TPatTrKDat& r) {
        // One counter serves the whole suite, giving PTK1, PTK2 and so on, so that keys do not
        // collide with rows left by earlier tests.
        static int n = 0;
        r.esPK->vWert = QStringLiteral("PTK%1").arg(++n);
        r.FKName(QStringLiteral("FKPatient"))->vWert = QStringLiteral("P%1").arg(n);
        // The message text is evaluated when the check fails, so an empty recorder does no harm on
        // success.
        EXPECT_TRUE(r.SaveToDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
        // Reading into a fresh object shows what the row holds; the old one would still carry its
        // values in memory.
        auto back = std::make_unique<TPatTrKDat>(nullptr);
        back->esPK->vWert = r.esPK->vWert;
        EXPECT_TRUE(back->ReadFromDB(db_.get(), nullptr)) << boxes_.last().text.toStdString();
        return back;
    }

    static QTemporaryDir* dir_;
    static QString name_;
    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    std::unique_ptr<fb::Attachment> db_;
};
QTemporaryDir* PatTrKDatStorage::dir_ = nullptr;
QString PatTrKDatStorage::name_;

TEST_F(PatTrKDatStorage, NewRecordStoresEveryValueAndGetsItsFreeProfileTrailerOnTheFirstRead) {
    TPatTrKDat r(nullptr);
    value(r, "ChipKartenID") = 4711;
    value(r, "LBTPV") = 2.3f;
    value(r, "BDMIntervall") = -999;
    value(r, "SpeicherArt") = QStringLiteral("HL7");
    value(r, "GeraeteTyp") = QStringLiteral("Ergoline ü");
    auto back = roundTrip(r);
    EXPECT_EQ(back->FKName(QStringLiteral("FKPatient"))->vWert.toString(),
              r.FKName(QStringLiteral("FKPatient"))->vWert.toString());
    EXPECT_EQ(value(*back, "ChipKartenID").toInt(), 4711);
    EXPECT_EQ(value(*back, "Trainingsart").toString(), QStringLiteral("TRBFKL"));
    EXPECT_FLOAT_EQ(value(*back, "LBTPV").toFloat(), 2.3f);
    EXPECT_FLOAT_EQ(value(*back, "LBPSSMaxVkmh").toFloat(), 21.6f);
    EXPECT_EQ(value(*back, "BDMIntervall").toInt(), -999);
    EXPECT_EQ(value(*back, "Trainingsdauer").toInt(), 15);
    EXPECT_EQ(value(*back, "SpeicherArt").toString(), QStringLiteral("HL7"));
    EXPECT_EQ(value(*back, "GeraeteTyp").toString(), QStringLiteral("Ergoline ü"));
    EXPECT_FALSE(value(*back, "IDEWirktest").toBool());
    // The record was saved without touching this blob, so the 8 bytes are a zero step count and a
    // trailer with the default duration: 0F00 is 15.
    EXPECT_EQ(blob(*back, "FreiesProfil"), QByteArray::fromHex("00000000F00F0F00"));
    EXPECT_EQ(back->nFreiEKGDauer, 15);
    // A never-stored record has a load-profile blob: an all-zero profile reads back.
    EXPECT_EQ(blob(*back, "Ergometrie").size(), 1760);
    EXPECT_EQ(value(*back->lpProfil, "Anfangslast").toInt(), 0);
    EXPECT_EQ(back->QarvLT.nAL, 50);
}

TEST_F(PatTrKDatStorage, BothErgometryFormsRoundTrip) {
    TPatTrKDat lp(nullptr);
    value(lp, "Trainingsart") = QStringLiteral("TRBFFRERGOMETRIE");
    value(*lp.lpProfil, "Anfangslast") = 50;
    value(*lp.lpProfil, "Belastungsform") = QStringLiteral("BFRAMPE");
    // 2.7 has no exact binary form, so a detour through single precision would give about
    // 2.70000005 and fail the double comparison below.
    value(*lp.lpProfil, "LBAnfangGeschwindigkeit") = 2.7;
    setBlob(*lp.lpProfil, "FRLastFrei", le32(2) + frEntry(1, 20) + frEntry(2, 40));
    setBlob(*lp.lpProfil, "BDEFrei", le32(1) + bdEntry(1, 2));
    auto back = roundTrip(lp);
    EXPECT_EQ(value(*back->lpProfil, "Anfangslast").toInt(), 50);
    // The image stores this property as a number, nBelastungsform, so the name must survive being
    // translated in both directions.
    EXPECT_EQ(value(*back->lpProfil, "Belastungsform").toString(), QStringLiteral("BFRAMPE"));
    EXPECT_DOUBLE_EQ(value(*back->lpProfil, "LBAnfangGeschwindigkeit").toDouble(), 2.7);
    EXPECT_EQ(blob(*back->lpProfil, "FRLastFrei"), le32(2) + frEntry(1, 20) + frEntry(2, 40));
    EXPECT_EQ(blob(*back->lpProfil, "BDEFrei"), le32(1) + bdEntry(1, 2));
    EXPECT_TRUE(blob(*back->lpProfil, "BDLFrei").isEmpty());

    TPatTrKDat q(nullptr);
    value(q, "Trainingsart") = QStringLiteral("TRBFQARVLT");
    value(*q.lpProfil, "Anfangslast") = 50; // not stored with the special test
    q.QarvLT = {{'Q', 'A', 'R', 'V'}, 75, 25, 3, 350, 0, {}, 155};
    auto qback = roundTrip(q);
    EXPECT_EQ(blob(*qback, "Ergometrie").size(), 28);
    // Comparing the 28 bytes includes the padding, which the empty braces set to zero. The 155
    // comes back too, as a stored heart rate is not replaced.
    EXPECT_EQ(std::memcmp(&qback->QarvLT, &q.QarvLT, 28), 0);
    EXPECT_EQ(value(*qback->lpProfil, "Anfangslast").toInt(), 0);

    // The same row written again with a load profile holds exactly that profile.
    value(*qback, "Trainingsart") = QStringLiteral("TRBFLBERGOMETRIE");
    ASSERT_TRUE(qback->SaveToDB(db_.get(), TDataSetList{}, nullptr));
    TPatTrKDat again(nullptr);
    again.esPK->vWert = qback->esPK->vWert;
    ASSERT_TRUE(again.ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(blob(again, "Ergometrie").size(), 1760);
    EXPECT_EQ(again.QarvLT.nAL, 50); // the settings again, as for every load-profile blob
}

TEST_F(PatTrKDatStorage, AFailingUpdateIsReportedAndLeavesTheStoredRowWhole) {
    {
        // The database refuses one particular row in the middle of the update.
        fb::Transaction tr(db_.get());
        // Dividing by zero makes the database raise an error for rows whose card number is 666.
        // The trigger stays in the shared database, but it acts on updates alone and with this
        // number alone, so other tests are not disturbed.
        fb::Statement st(tr,
                         QStringLiteral("create trigger trTestFailPTK for tbPatTrKDat_ before update as "
                                        "declare variable x integer; begin if (new.nChipKarte_ = 666) then "
                                        "x = 1 / 0; end"));
        st.execute();
        // The commit makes the trigger effective for the transactions that the record opens itself
        // later.
        tr.commit();
    }
    TPatTrKDat r(nullptr);
    value(r, "Trainingsart") = QStringLiteral("TRBFQARVLT");
    r.QarvLT = {{'Q', 'A', 'R', 'V'}, 75, 25, 3, 350, 1, {}, 155};
    auto stored = roundTrip(r);
    const QByteArray ergometrie = blob(*stored, "Ergometrie");
    // Both blobs are taken after a read and compared after a read, so a trailer appended while
    // reading is on both sides of the comparison.
    const QByteArray frei = blob(*stored, "FreiesProfil");

    value(*stored, "ChipKartenID") = 666;
    value(*stored, "HFMax") = 99;
    value(*stored, "Trainingsart") = QStringLiteral("TRBFLB");
    setBlob(*stored, "FreiesProfil", QByteArray::fromHex("00000000F00F3C00"));
    // Earlier messages are dropped so that the count of 1 belongs to the refused update.
    boxes_.clear();
    EXPECT_FALSE(stored->UpdateInDB(db_.get(), TDataSetList{}, nullptr));
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().caption, QStringLiteral("Fehler"));

    // The row is read into a new object, because stored still holds the edited values. Plain
    // columns and blobs must both be the old ones: a half-done update could leave a new blob
    // beside old columns.
    TPatTrKDat back(nullptr);
    back.esPK->vWert = r.esPK->vWert;
    ASSERT_TRUE(back.ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(value(back, "ChipKartenID").toInt(), 0);
    EXPECT_EQ(value(back, "HFMax").toInt(), 100);
    EXPECT_EQ(value(back, "Trainingsart").toString(), QStringLiteral("TRBFQARVLT"));
    EXPECT_EQ(blob(back, "Ergometrie"), ergometrie);
    EXPECT_EQ(blob(back, "FreiesProfil"), frei);

    // The same edit without the refused value is stored whole.
    value(*stored, "ChipKartenID") = 667;
    // The failed update left the edits in the object, so changing the refused number is enough to
    // save them now.
    ASSERT_TRUE(stored->UpdateInDB(db_.get(), TDataSetList{}, nullptr));
    ASSERT_TRUE(back.ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(value(back, "HFMax").toInt(), 99);
    // The new training type is not the special test, so the 28-byte blob has become a bare
    // 1760-byte image without entries.
    EXPECT_EQ(blob(back, "Ergometrie").size(), 1760);
    EXPECT_EQ(blob(back, "FreiesProfil"), QByteArray::fromHex("00000000F00F3C00"));
    // The duration is decoded from the stored trailer, 3C00 being 60, and not taken from the
    // default of 15.
    EXPECT_EQ(back.nFreiEKGDauer, 60);
}

} // namespace
} // namespace orv::test::pattrkdattest
