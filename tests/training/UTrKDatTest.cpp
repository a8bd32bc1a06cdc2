// The key data of a training session: defaults, the copy from the patient, the load profile in the
// Ergometrie blob (damaged blobs too) and the storage of every property in tbUTrKDat_.
#include "db/extdb.h"
#include "platform/DateTime.h"
#include "platform/MessageService.h"
#include "records/edcPatient.h"
#include "tests/db/SchemaTestSupport.h"
#include "tests/support/FbTestDatabase.h"
#include "tests/support/ScopedConfigFolder.h"
#include "training/edcLastprofil.h"
#include "training/edcpattrkdat.h"
#include "training/edcUTrKDat.h"
#include "training/LastProfilStruct.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>
#include <QTemporaryDir>
#include <QtEndian>

namespace orv::test::utrkdattest {
namespace {

// Gives a reference to the property's value itself, so the tests use it both to read and to
// assign. The name must be one the record has, because the looked-up property is dereferenced
// without a check.
QVariant& value(TDBObject& r, const char* name) {
    return r.EsName(QLatin1String(name))->vWert;
}

// Reads from the first byte whatever the stream's position was, and rewinds afterwards so that the
// next reader also starts at the beginning.
QByteArray blob(TDBObject& r, const char* name) {
    TEigenschaft* e = r.EsName(QLatin1String(name));
    e->stAkt->seek(0);
    const QByteArray bytes = e->stAkt->readAll();
    e->stAkt->seek(0);
    return bytes;
}

// Clears before writing, because writing from position 0 replaces only as many bytes as it brings
// and a longer old content would keep its tail. The final rewind matters too: a write leaves the
// position behind the last byte.
void setBlob(TDBObject& r, const char* name, const QByteArray& bytes) {
    TEigenschaft* e = r.EsName(QLatin1String(name));
    e->Clear();
    e->stAkt->seek(0);
    e->stAkt->write(bytes);
    e->stAkt->seek(0);
}

// Four bytes, lowest first, on every host: le32(60) gives 3C 00 00 00.
QByteArray le32(qint32 v) {
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// A patient with registered training key data, both holding recognisable values.
struct PatientWithKeyData {
    PatientWithKeyData() {
        ext.asSoftwareName = QStringLiteral("Moltra");
        // Must come before the patient is built; the lines below dereference its ptkdAkt.
        RegisterPatTrKDat();
        patient = std::make_unique<TPatient>(awReha, ext.GetdmPat(), false);
        // Takes the registration back at once, so that a patient built later in the same test has
        // no key data. The refusal case with the bare patient depends on this.
        SetPatTrKDatCreator({});
        // The first four values belong to the patient itself, the following ones to its key data;
        // a filled session has to gather both.
        value(*patient, "AktGewicht") = 81.5;
        value(*patient, "AktGroesse") = 178.0;
        value(*patient, "Diabetikertyp") = QStringLiteral("II");
        value(*patient, "IDEP") = 1.25f;
        TDBObject& k = *patient->ptkdAkt;
        value(k, "Trainingsart") = QStringLiteral("TRBFLB");
        value(k, "HFMax") = 131;
        value(k, "Trainingsdauer") = 25;
        value(k, "AGDiastole") = 105;
        value(k, "IDEWirktest") = true;
        value(k, "LBTPVkmh") = 7.5; // a km/h value held as a double
        value(k, "LBPSSMaxVkmh") = 20.5f;
        value(k, "LBPSSHFMax") = 95;
        // These three are not to be copied. Each differs from what the receiving record holds (3
        // against 9, 4 against 0, false against true), so an unwanted copy would show.
        value(k, "HFBestimmung") = 3;
        value(k, "StairRelLastRed") = 4;
        value(k, "Aktiv") = false;
        setBlob(k, "FreiesProfil", QByteArray::fromHex("0100000002000000F00F1E00"));
        // Filler that must not arrive in the session record, whose own ergometry blob has to stay
        // empty.
        setBlob(k, "Ergometrie", QByteArray(28, 'x'));
    }
    TExtDB ext;
    std::unique_ptr<TPatient> patient;
};

// Checks a new record property by property: the order of names, mandatory marks, decimals, column
// names and the default that belongs to each type.
TEST(UTrKDat, NewKeyDataHoldTheirDefaults) {
    ScopedConfigFolder config;
    TUTrKDat r;
    EXPECT_EQ(r.asTabellenname, QStringLiteral("tbUTrKDat_"));
    ASSERT_EQ(r.elEigenschaften->Count(), TUTrKDat::nPropertyCount);
    ASSERT_EQ(r.elForeignKeys->Count(), 3);
    // The pairs stand in the order in which the record lists its foreign keys; the loop compares
    // by index, so a changed order fails as well.
    const char* const fks[][2] = {{"FKUEreignis", "vcUEreignisSur_"},
                                  {"FKPatEreignis", "vcPatEreignisSur_"},
                                  {"FKPatient", "vcPatSur_"}};
    for (int i = 0; i < 3; ++i) {
        const TEigenschaft* fk = r.elForeignKeys->Objects(i);
        EXPECT_EQ(fk->asName, QLatin1String(fks[i][0]));
        EXPECT_EQ(fk->asFeldName, QLatin1String(fks[i][1]));
        EXPECT_EQ(fk->vWert, QVariant(QString()));
    }
    // Searches all properties for each of these column names, since a name's spelling counts here
    // but its position does not.
    for (const char* capital : {"BIDEWIRKTEST_", "FAKIDE_", "FIDEP_", "NSTAIRRELLASTRED_"}) {
        bool found = false;
        for (int i = 0; i < TUTrKDat::nPropertyCount; ++i)
            found = found || r.elEigenschaften->Objects(i)->asFeldName == QLatin1String(capital);
        EXPECT_TRUE(found) << capital;
    }
    const QDateTime midnight = wallClock(QDate::currentDate(), QTime(0, 0));
    for (int i = 0; i < TUTrKDat::nPropertyCount; ++i) {
        const TEigenschaft* e = r.elEigenschaften->Objects(i);
        const std::string name = e->asName.toStdString();
        EXPECT_EQ(e->asName, TUTrKDat::PropertyName(i));
        EXPECT_EQ(e->nNachkommastellen, 0) << name;
        // Exactly these four properties are mandatory; the comparison with the flag also fails
        // when any other property is marked.
        const bool mandatory =
            e->asName == QLatin1String("Ereignis") || e->asName == QLatin1String("SWName") ||
            e->asName == QLatin1String("SWVersion") || e->asName == QLatin1String("Ergometertyp");
        EXPECT_EQ(e->bMussFeld, mandatory) << name;
        // A blob's content lies in its stream and not in vWert, so it is checked for being empty
        // there and skips the value checks.
        if (e->bBlob) {
            EXPECT_TRUE(blob(r, e->asName.toLatin1().constData()).isEmpty()) << name;
            continue;
        }
        // The first letter of the column name tells which default to expect. It is lowered because
        // some columns are written in capitals: BIDEWIRKTEST_ gives 'b' and expects false, FIDEP_
        // gives 'f' and falls through to the number 0.
        const QChar prefix = e->asFeldName.at(0).toLower();
        // Aktiv and SpeicherArt have defaults of their own, so they are picked by name before the
        // prefix decides.
        if (e->asName == QLatin1String("Aktiv"))
            EXPECT_EQ(e->vWert, QVariant(true));
        else if (e->asName == QLatin1String("SpeicherArt"))
            EXPECT_EQ(e->vWert, QVariant(QStringLiteral("MLT")));
        else if (prefix == u'd') {
            EXPECT_EQ(e->vWert.toDateTime(), midnight) << name;
            EXPECT_EQ(e->asFormat, QStringLiteral("dd.MM.yyyy"));
        } else if (prefix == u'v')
            EXPECT_EQ(e->vWert, QVariant(QString())) << name;
        else if (prefix == u'b')
            EXPECT_EQ(e->vWert, QVariant(false)) << name;
        else
            EXPECT_EQ(e->vWert.toDouble(), 0.0) << name;
    }
    // Value types as held: integers even in floating-point columns, singles, the patient's doubles.
    EXPECT_EQ(value(r, "Trainingsdauer").typeId(), QMetaType::Int);
    // A value of 0 compares equal as a number whatever its type, so the loop above cannot tell a
    // single from a double; the held types are checked separately here.
    EXPECT_EQ(value(r, "EKGVorschub").typeId(), QMetaType::Float);
    EXPECT_EQ(value(r, "AktGewicht").typeId(), QMetaType::Double);
    EXPECT_FALSE(r.bSaveAsItIs);
}

TEST(UTrKDat, FillFromPatParaCopiesThePrescriptionAndNothingElse) {
    ScopedConfigFolder config;
    RecordingMessageService boxes;
    PatientWithKeyData p;

    // Both refusals use one record: no patient at all, then a patient without key data.
    TUTrKDat none;
    EXPECT_FALSE(none.FillFromPatPara(nullptr));
    TPatient bare(awReha, p.ext.GetdmPat(), false); // no training key data registered
    ASSERT_EQ(bare.ptkdAkt, nullptr);
    // A weight that would be noticed. The target still holds 0.0 after the refusal, so nothing is
    // copied before the key data are found missing.
    value(bare, "AktGewicht") = 70.0;
    EXPECT_FALSE(none.FillFromPatPara(&bare));
    EXPECT_EQ(value(none, "AktGewicht"), QVariant(0.0));

    TUTrKDat r;
    setBlob(r, "FreiesProfil", QByteArray(64, '\x7f')); // longer than the patient's: nothing may stay
    // Neither the default 0 nor the patient's 3, so the 9 found later proves that filling left the
    // field alone.
    value(r, "HFBestimmung") = 9;
    ASSERT_TRUE(r.FillFromPatPara(p.patient.get()));
    EXPECT_EQ(boxes.count(), 0);
    EXPECT_EQ(value(r, "AktGewicht"), QVariant(81.5));
    EXPECT_EQ(value(r, "AktGroesse"), QVariant(178.0));
    EXPECT_EQ(value(r, "Diabetikertyp"), QVariant(QStringLiteral("II")));
    EXPECT_EQ(value(r, "IDEP"), QVariant(1.25f));
    EXPECT_EQ(value(r, "Trainingsart"), QVariant(QStringLiteral("TRBFLB")));
    EXPECT_EQ(value(r, "HFMax"), QVariant(qint32(131)));
    EXPECT_EQ(value(r, "Trainingsdauer"), QVariant(qint32(25)));
    EXPECT_EQ(value(r, "AGDiastole"), QVariant(qint32(105)));
    EXPECT_EQ(value(r, "IDEWirktest"), QVariant(true));
    EXPECT_EQ(value(r, "LBTPVkmh"), QVariant(7.5)); // the type it was held with
    EXPECT_EQ(value(r, "LBPSSMaxVkmh"), QVariant(20.5f));
    EXPECT_EQ(value(r, "LBPSSHFMax"), QVariant(qint32(95)));
    EXPECT_EQ(blob(r, "FreiesProfil"), QByteArray::fromHex("0100000002000000F00F1E00"));
    // Not copied: the heart-rate source, stair and host values, the activity mark, the storage mark and
    // the ergometry blob.
    EXPECT_EQ(value(r, "HFBestimmung"), QVariant(qint32(9)));
    EXPECT_EQ(value(r, "StairRelLastRed"), QVariant(qint32(0)));
    EXPECT_EQ(value(r, "Aktiv"), QVariant(true));
    EXPECT_EQ(value(r, "SpeicherArt"), QVariant(QStringLiteral("MLT")));
    EXPECT_TRUE(blob(r, "Ergometrie").isEmpty());

    // Key data given whole by a stream are never refilled.
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    // Written after filling, so the stream carries the HFMax of 131 that the loaded record must
    // keep.
    ASSERT_TRUE(r.WriteToStream(&stream, true, true, true, true, true));
    stream.seek(0);
    TUTrKDat given;
    ASSERT_TRUE(given.LoadFromStream(&stream, true, true));
    EXPECT_TRUE(given.bSaveAsItIs);
    // Changed only after the stream was read: a refill would now bring 77, while the loaded record
    // has to stay at 131.
    value(*p.patient->ptkdAkt, "HFMax") = 77;
    EXPECT_FALSE(given.FillFromPatPara(p.patient.get()));
    EXPECT_EQ(value(given, "HFMax").toInt(), 131);
    // The flag alone is enough to refuse. This record was filled successfully above and never
    // loaded from a stream, yet with the flag set it keeps its 131.
    r.bSaveAsItIs = true;
    EXPECT_FALSE(r.FillFromPatPara(p.patient.get()));
    EXPECT_EQ(value(r, "HFMax").toInt(), 131);
}

// Goes both ways through the blob: BeforeWrite packs the load profile into Ergometrie, AfterRead
// unpacks it. The second half feeds images whose counts, slots or length do not fit their content.
TEST(UTrKDat, ErgometryBlobIsTheBareImageAndNeverFollowsItsSlotsOrCounts) {
    ScopedConfigFolder config;
    TUTrKDat r;
    value(*r.lpProfil, "Anfangslast") = 50;
    // Twenty bytes of free profile data, which the packed image below counts as one entry.
    setBlob(*r.lpProfil, "FRLastFrei", le32(1) + le32(1) + le32(10) + le32(20) + le32(60));
    // The profile reaches the blob only through this call; setting values in lpProfil does not
    // touch Ergometrie. No connection or transaction is needed for the conversion.
    ASSERT_TRUE(r.BeforeWrite(nullptr, nullptr));
    QByteArray bytes = blob(r, "Ergometrie");
    ASSERT_EQ(bytes.size(), 1760);
    TLastProfilImage image = imageFromBytes(bytes);
    EXPECT_EQ(image.nAnfangslast, 50);
    EXPECT_EQ(image.nFRLastFreiAnzahl, 1);
    // The slots are written as 0, so no address from memory gets into the stored bytes.
    EXPECT_EQ(image.nFRLastFreiSlot, 0u);
    EXPECT_EQ(image.nBDLFreiSlot, 0u);
    EXPECT_EQ(image.nBDEFreiSlot, 0u);

    // Slots and counts of a stored image are ignored; bytes behind the image are not read.
    image.nFRLastFreiAnzahl = 0x7fffffff;
    image.nFRLastFreiSlot = 0xDEADBEEF;
    image.nBDLFreiAnzahl = 3;
    image.nBDLFreiSlot = 0xDEADBEEF;
    TUTrKDat back;
    // Eight further bytes follow the image. They could pass for entries of a list, yet the three
    // free lists must come back empty although the image claims 0x7fffffff and 3 entries.
    setBlob(back, "Ergometrie", imageBytes(image) + le32(1) + le32(2));
    ASSERT_TRUE(back.AfterRead(nullptr, nullptr));
    EXPECT_EQ(value(*back.lpProfil, "Anfangslast").toInt(), 50);
    EXPECT_TRUE(blob(*back.lpProfil, "FRLastFrei").isEmpty());
    EXPECT_TRUE(blob(*back.lpProfil, "BDLFrei").isEmpty());
    EXPECT_TRUE(blob(*back.lpProfil, "BDEFrei").isEmpty());

    // A short blob (and an empty one) gives the profile of an all-zero image.
    TUTrKDat zero;
    // The reference profile is built from a cleared structure instead of being written out as
    // values, so the test follows the profile's own conversion of zeros.
    TLastProfilStruct cleared;
    zero.lpProfil->SetFromStruct(&cleared);
    // One byte too few, a mere fragment and nothing at all: a blob below 1760 bytes is not used in
    // part.
    for (const QByteArray& shortBlob : {bytes.left(1759), bytes.left(4), QByteArray()}) {
        TUTrKDat s;
        // Set beforehand so that a profile left untouched by AfterRead would be noticed: 70 would
        // remain.
        value(*s.lpProfil, "Anfangslast") = 70;
        setBlob(s, "Ergometrie", shortBlob);
        ASSERT_TRUE(s.AfterRead(nullptr, nullptr));
        // Both profiles are of the same class and list their properties in the same order, so
        // equal indexes mean the same property.
        for (int i = 0; i < zero.lpProfil->elEigenschaften->Count(); ++i) {
            const TEigenschaft* e = s.lpProfil->elEigenschaften->Objects(i);
            if (!e->bBlob) {
                EXPECT_EQ(e->vWert, zero.lpProfil->elEigenschaften->Objects(i)->vWert)
                    << shortBlob.size() << " " << e->asName.toStdString();
            }
        }
    }
}

// The tests share one database file copied from the template, and each opens its own connection to
// it. Rows stored by one test are therefore there for the next.
class UTrKDatStorage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir(testDatabaseRoot() + QStringLiteral("/db-XXXXXX"));
        name_ = dir_->filePath(QStringLiteral("utk.cdb"));
        ASSERT_NO_THROW(copyTemplateDatabase(updatedDatabaseTemplate(QStringLiteral("x")), name_));
    }
    static void TearDownTestSuite() {
        // Deleting the object also removes the folder with the database in it.
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { db_ = attachAs(name_, QStringLiteral("EKG"), QString()); }

    static QTemporaryDir* dir_;
    static QString name_;
    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    std::unique_ptr<fb::Attachment> db_;
};
QTemporaryDir* UTrKDatStorage::dir_ = nullptr;
QString UTrKDatStorage::name_;

TEST_F(UTrKDatStorage, EveryPropertyIsStoredAndReadBack) {
    TUTrKDat r;
    r.esPK->vWert = QStringLiteral("UTK1");
    r.FKName(QStringLiteral("FKUEreignis"))->vWert = QStringLiteral("UE1");
    r.FKName(QStringLiteral("FKPatEreignis"))->vWert = QStringLiteral("PE1");
    r.FKName(QStringLiteral("FKPatient"))->vWert = QStringLiteral("P1");
    // Gives every property a value made from its index, so that swapped columns would be noticed.
    // Index 5 yields T5, 5.5, 5.25 or 16, depending on the type held.
    for (int i = 0; i < TUTrKDat::nPropertyCount; ++i) {
        TEigenschaft* e = r.elEigenschaften->Objects(i);
        // A reference to the held value: its type is asked before the assignment replaces it, and
        // each new value keeps that type. Index 30 as a date gives 3 March, 10:30:07, as the
        // remainder by 28 keeps the day valid.
        const QVariant& v = e->vWert;
        if (e->bBlob)
            continue;
        if (v.typeId() == QMetaType::QString)
            e->vWert = QStringLiteral("T%1").arg(i);
        else if (v.typeId() == QMetaType::Double)
            e->vWert = i + 0.5;
        else if (v.typeId() == QMetaType::Float)
            e->vWert = float(i) + 0.25f;
        else if (v.typeId() == QMetaType::Int)
            e->vWert = qint32(i * 3 + 1);
        else if (v.typeId() == QMetaType::Bool)
            e->vWert = !v.toBool();
        else if (v.typeId() == QMetaType::QDateTime)
            e->vWert = wallClock(QDate(2026, 3, i % 28 + 1), QTime(10, i % 60, 7));
        else
            ADD_FAILURE() << e->asName.toStdString();
    }
    setBlob(r, "FreiesProfil", QByteArray::fromHex("0100000002000000F00F1E00"));
    // The profile has no column of its own in this test; its 35 travels inside the Ergometrie
    // blob, which saving has to fill and reading has to unpack.
    value(*r.lpProfil, "Anfangslast") = 35;
    ASSERT_TRUE(r.SaveToDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();

    TUTrKDat back;
    // The primary key is all that the second record is given; everything compared below comes from
    // the database.
    back.esPK->vWert = QStringLiteral("UTK1");
    ASSERT_TRUE(back.ReadFromDB(db_.get(), nullptr)) << boxes_.last().text.toStdString();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(back.elForeignKeys->Objects(i)->vWert.toString(),
                  r.elForeignKeys->Objects(i)->vWert.toString());
    for (int i = 0; i < TUTrKDat::nPropertyCount; ++i) {
        TEigenschaft* e = r.elEigenschaften->Objects(i);
        const QVariant& got = back.elEigenschaften->Objects(i)->vWert;
        const std::string name = e->asName.toStdString();
        if (e->bBlob)
            continue;
        // Chooses the comparison by the type that was written, since the type read back may
        // differ. Singles and doubles are compared with a tolerance of a few last digits, the
        // remaining types as text.
        switch (e->vWert.typeId()) {
        case QMetaType::Float:
            EXPECT_FLOAT_EQ(got.toFloat(), e->vWert.toFloat()) << name;
            break;
        case QMetaType::Double:
            EXPECT_DOUBLE_EQ(got.toDouble(), e->vWert.toDouble()) << name;
            break;
        case QMetaType::Bool: // a boolean column reads back as its number
            EXPECT_EQ(got.toBool(), e->vWert.toBool()) << name;
            break;
        case QMetaType::QDateTime:
            EXPECT_EQ(got.toDateTime(), e->vWert.toDateTime()) << name;
            break;
        default:
            EXPECT_EQ(got.toString(), e->vWert.toString()) << name;
        }
    }
    EXPECT_EQ(blob(back, "FreiesProfil"), QByteArray::fromHex("0100000002000000F00F1E00"));
    EXPECT_EQ(blob(back, "Ergometrie").size(), 1760);
    EXPECT_EQ(value(*back.lpProfil, "Anfangslast").toInt(), 35);
}

} // namespace
} // namespace orv::test::utrkdattest
