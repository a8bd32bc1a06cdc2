// The load-profile record: its property list and its storage in tbLastprofil_.
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/MessageService.h"
#include "tests/db/SchemaTestSupport.h"
#include "tests/support/FbTestDatabase.h"
#include "tests/support/ScopedConfigFolder.h"
#include "training/edcLastprofil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstring>

namespace orv::test::lastprofiltest {
namespace {

TEST(LastProfil, DeclaresItsSixtySixPropertiesInContractOrderWithDefaults) {
    ScopedConfigFolder config;
    TLastProfil lp;
    // Stops the test when the count is wrong, since the checks below access the list by index up
    // to 65.
    ASSERT_EQ(lp.elEigenschaften->Count(), TLastProfil::nPropertyCount);
    EXPECT_EQ(lp.asTabellenname, QStringLiteral("tbLastprofil_"));
    EXPECT_EQ(lp.elForeignKeys->Count(), 0);
    struct Spot {
        int index;
        const char* name;
        const char* column;
        bool blob;
    };
    // Samples from the first index to the last, 65, with columns whose names do not simply repeat
    // the property's, such as AGHFAktiv in bAGHF_. A property inserted in between would shift the
    // later ones.
    for (const Spot& s :
         {Spot{0, "Nummer", "nNummer_", false}, Spot{6, "Belastungsform", "vcBelastungsform_", false},
          Spot{40, "FRLastFrei", "blFRLastFrei_", true}, Spot{44, "Divers2", "blDivers2_", true},
          Spot{45, "AGHFAktiv", "bAGHF_", false},
          Spot{65, "LaktatLBAutoStop", "bLaktatLBAutoStop_", false}}) {
        const TEigenschaft* e = lp.elEigenschaften->Objects(s.index);
        EXPECT_EQ(e->asName, QLatin1String(s.name)) << s.index;
        EXPECT_EQ(e->asFeldName, QLatin1String(s.column)) << s.index;
        EXPECT_EQ(e->bBlob, s.blob) << s.index;
        EXPECT_FALSE(e->bMussFeld) << s.index;
    }
    for (int i = 0; i < TLastProfil::nPropertyCount; ++i) {
        EXPECT_EQ(lp.elEigenschaften->Objects(i)->asName, TLastProfil::PropertyName(i));
    }
    EXPECT_EQ(lp.EsName(QStringLiteral("Typ"))->vWert, QVariant(qint32(0)));
    // Compared as text, so a null and an empty string both pass.
    EXPECT_EQ(lp.EsName(QStringLiteral("Kuerzel"))->vWert.toString(), QString());
    EXPECT_EQ(lp.EsName(QStringLiteral("LBMaxSteigung"))->vWert, QVariant(0.0));
    EXPECT_EQ(lp.EsName(QStringLiteral("E1Typ"))->vWert, QVariant(false));
    EXPECT_FALSE(lp.GetbErgospirometrie());
}

// Reads the whole stream from the start and rewinds it afterwards, so the caller leaves no
// position behind that a later read would begin at.
QByteArray blob(TLastProfil& lp, const char* name) {
    TEigenschaft* e = lp.EsName(QLatin1String(name));
    e->stAkt->seek(0);
    const QByteArray bytes = e->stAkt->readAll();
    e->stAkt->seek(0);
    return bytes;
}

// Clears first, because writing fewer bytes over a longer content would leave its tail. The rewind
// lets the next reader begin at the first byte.
void setBlob(TLastProfil& lp, const char* name, const QByteArray& bytes) {
    TEigenschaft* e = lp.EsName(QLatin1String(name));
    e->Clear();
    e->stAkt->seek(0);
    e->stAkt->write(bytes);
    e->stAkt->seek(0);
}

// Appends the eight bytes of each double as they lie in memory, the layout the tests expect in
// Divers1.
QByteArray doubles(std::initializer_list<double> values) {
    QByteArray out;
    for (double v : values)
        out.append(reinterpret_cast<const char*>(&v), sizeof v);
    return out;
}

// The protocol counts from 0 and is not checked. The reference points into the profile, so it is
// valid as long as the profile lives.
const TLBStufe& stage10(const TLastProfil& lp, int protocol) {
    return lp.LBProfile[static_cast<size_t>(protocol)].Stufen[kLBStufeErholung];
}

TEST(LastProfil, ProtocolTableMatchesTheGoldenFileByteForByte) {
    ScopedConfigFolder config;
    QFile golden(QStringLiteral(ORV_TEST_DATA_DIR "/training/lastprofil-protocols.bin"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    const QByteArray expected = golden.readAll();
    ASSERT_EQ(expected.size(), 1480);
    // Two objects are compared with the file, so bytes that differ from one object to the next
    // would be noticed.
    TLastProfil a;
    TLastProfil b;
    EXPECT_EQ(a.LBProfileBytes(), expected);
    EXPECT_EQ(b.LBProfileBytes(), expected);
    // Building again resets what the user set in stage 10.
    a.LBProfile[0].Stufen[kLBStufeErholung] = {3.0, 1.0, -1};
    a.BuildLBProfile();
    EXPECT_EQ(a.LBProfileBytes(), expected);
    // Protocols 1..5 by LBProtokoll; 6 (free) and 0 select no row.
    EXPECT_STREQ(a.LBProfile[4].acName, "Balke");
    EXPECT_EQ(a.LBProfile.size(), 5u);
}

TEST(LastProfil, StageTenComesFromStageNineAndWhatDivers1Holds) {
    ScopedConfigFolder config;
    // Divers1 holds a pair of doubles per protocol, speed then gradient. Protocol p starts at byte
    // 16 * p.
    struct Case {
        const char* what;
        QByteArray divers1;
        double expected[5][2];
    };
    // With 40 bytes there are five doubles: two full pairs and the speed of the third, 3.3, whose
    // gradient becomes 0. Protocols beyond the data take their speed from stage nine, such as 2.7,
    // with gradient 0. Eighty bytes fill all five pairs.
    const Case cases[] = {
        {"empty", {}, {{2.7, 0}, {2.7, 0}, {1.6, 0}, {2.7, 0}, {2.7, 0}}},
        {"40 bytes", doubles({3.1, 1, 3.2, 2, 3.3}), {{3.1, 1}, {3.2, 2}, {3.3, 0}, {2.7, 0}, {2.7, 0}}},
        {"80 bytes", doubles({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}}},
    };
    for (const Case& c : cases) {
        TLastProfil lp;
        setBlob(lp, "Divers1", c.divers1);
        // Called directly, without a database, to run just the step that follows a read. It has to
        // cope with data that ends in the middle of a pair.
        ASSERT_TRUE(lp.AfterRead(nullptr, nullptr));
        for (int p = 0; p < 5; ++p) {
            EXPECT_DOUBLE_EQ(stage10(lp, p).dGeschwindigkeit, c.expected[p][0]) << c.what << " " << p;
            EXPECT_DOUBLE_EQ(stage10(lp, p).dSteigung, c.expected[p][1]) << c.what << " " << p;
            EXPECT_EQ(stage10(lp, p).dDauer, -1) << c.what << " " << p;
        }
    }
}

TEST(LastProfil, CopyTakesStageTenFromTheSourcesDivers1NotItsMemory) {
    ScopedConfigFolder config;
    TLastProfil source;
    source.EsName(QStringLiteral("Belastungsform"))->vWert = QStringLiteral("BFSTUFE_SPIRO");
    // Sixteen bytes, enough for protocol 0 alone. Protocol 1 therefore has to fall back to stage
    // nine in the copy, although the source holds 8.8 for it in memory.
    setBlob(source, "Divers1", doubles({5.5, 3}));
    source.LBProfile[0].Stufen[kLBStufeErholung] = {9.9, 9, 9}; // in memory only
    source.LBProfile[1].Stufen[kLBStufeErholung] = {8.8, 8, 8};
    TLastProfil copy;
    ASSERT_TRUE(copy.CopyFrom(&source, true, false));
    // The switch is not set on the copy; it follows from the load form that was copied.
    EXPECT_TRUE(copy.GetbErgospirometrie());
    EXPECT_DOUBLE_EQ(stage10(copy, 0).dGeschwindigkeit, 5.5);
    EXPECT_DOUBLE_EQ(stage10(copy, 0).dSteigung, 3);
    EXPECT_EQ(stage10(copy, 0).dDauer, -1);
    EXPECT_DOUBLE_EQ(stage10(copy, 1).dGeschwindigkeit, 2.7); // stage 9 of Modified Bruce
    EXPECT_EQ(stage10(copy, 1).dDauer, -1);
}

TEST(LastProfil, BeforeWriteReplacesDivers1WithExactlyEightyBytes) {
    ScopedConfigFolder config;
    TLastProfil lp;
    // Longer than what is written and filled with other bytes, so an overwrite without clearing
    // would leave 300 bytes.
    setBlob(lp, "Divers1", QByteArray(300, 'x'));
    lp.LBProfile[2].Stufen[kLBStufeErholung] = {2.5, 1.5, -1};
    ASSERT_TRUE(lp.BeforeWrite(nullptr, nullptr));
    const QByteArray bytes = blob(lp, "Divers1");
    ASSERT_EQ(bytes.size(), 80);
    // Five protocols of 16 bytes make 80. Protocol 2 starts at 2 * 16 = 32 with its speed and
    // gradient; the duration is not stored.
    EXPECT_EQ(bytes.mid(32, 16), doubles({2.5, 1.5}));
    // Protocols 0 and 1 still have the zeros that stage ten holds after construction, as no read
    // has filled it from stage nine.
    EXPECT_EQ(bytes.left(32), QByteArray(32, '\0'));
}

TEST(LastProfil, ErgospirometrySwitchConvertsOnlyStageAndRampForms) {
    ScopedConfigFolder config;
    struct Case {
        const char* form;
        bool on;
        const char* result;
    };
    // Turning the switch on appends _SPIRO to the stage and ramp forms, turning it off removes it.
    // Other texts, the empty one included, stay as they are.
    const Case cases[] = {
        {"BFSTUFE", true, "BFSTUFE_SPIRO"},  {"BFRAMPE", true, "BFRAMPE_SPIRO"},
        {"BFFREI", true, "BFFREI"},          {"", true, ""},
        {"BFSTUFE_SPIRO", false, "BFSTUFE"}, {"BFRAMPE_SPIRO", false, "BFRAMPE"},
        {"BFSTUFE", false, "BFSTUFE"},
    };
    for (const Case& c : cases) {
        TLastProfil lp;
        lp.EsName(QStringLiteral("Belastungsform"))->vWert = QLatin1String(c.form);
        lp.SetbErgospirometrie(c.on);
        EXPECT_EQ(lp.EsName(QStringLiteral("Belastungsform"))->vWert.toString(), QLatin1String(c.result))
            << c.form;
        // The switch keeps the value it was given even where the text could not follow: BFFREI
        // stays unchanged, yet the getter reports true.
        EXPECT_EQ(lp.GetbErgospirometrie(), c.on);
    }
    TLastProfil lp;
    lp.EsName(QStringLiteral("Belastungsform"))->vWert = QStringLiteral("BFSTUFE_SPIRO");
    // Passing true leaves the load form alone; passing false takes the _SPIRO ending away, as the
    // check after it shows.
    lp.SetbHideErgospirometrie(true);
    EXPECT_EQ(lp.EsName(QStringLiteral("Belastungsform"))->vWert.toString(), QStringLiteral("BFSTUFE_SPIRO"));
    lp.SetbHideErgospirometrie(false);
    EXPECT_EQ(lp.EsName(QStringLiteral("Belastungsform"))->vWert.toString(), QStringLiteral("BFSTUFE"));
}

// The database is shared by the suite and rows are not removed between tests, so each test finds
// its row by key and none counts the whole table.
class LastProfilStorage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir(testDatabaseRoot() + QStringLiteral("/db-XXXXXX"));
        name_ = dir_->filePath(QStringLiteral("lp.cdb"));
        ASSERT_NO_THROW(copyTemplateDatabase(updatedDatabaseTemplate(QStringLiteral("x")), name_));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { db_ = attachAs(name_, QStringLiteral("EKG"), QString()); }

    static QTemporaryDir* dir_;
    static QString name_;
    std::unique_ptr<fb::Attachment> db_;
    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
};
QTemporaryDir* LastProfilStorage::dir_ = nullptr;
QString LastProfilStorage::name_;

TEST_F(LastProfilStorage, SavedProfileReadsBackWithEveryValue) {
    TLastProfil lp;
    lp.EsName(QStringLiteral("Nummer"))->vWert = 4;
    lp.EsName(QStringLiteral("Kuerzel"))->vWert = QStringLiteral("Rampe 25 W");
    lp.EsName(QStringLiteral("Belastungsform"))->vWert = QStringLiteral("BFRAMPE_SPIRO");
    lp.EsName(QStringLiteral("Typ"))->vWert = 2;
    lp.EsName(QStringLiteral("LBAnfangGeschwindigkeit"))->vWert = 2.5;
    lp.EsName(QStringLiteral("AGVTACHAktiv"))->vWert = true;
    // A negative number, to show that the sign survives storage.
    lp.EsName(QStringLiteral("BDIntervallLast"))->vWert = -2;
    const QByteArray stages = QByteArray::fromHex("0100000001000000");
    TEigenschaft* free = lp.EsName(QStringLiteral("BDLFrei"));
    free->stAkt->write(stages);
    ASSERT_TRUE(lp.SaveToDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
    const QString key = lp.esPK->vWert.toString();
    // A new profile carries NEWSUR as its key until a save gives it a real one. Without that, the
    // read below could not find the row.
    ASSERT_NE(key, QStringLiteral("NEWSUR"));

    TLastProfil back;
    // ReadFromDB finds the row by the key set beforehand.
    back.esPK->vWert = key;
    ASSERT_TRUE(back.ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(back.EsName(QStringLiteral("Nummer"))->vWert.toInt(), 4);
    EXPECT_EQ(back.EsName(QStringLiteral("Kuerzel"))->vWert.toString(), QStringLiteral("Rampe 25 W"));
    EXPECT_EQ(back.EsName(QStringLiteral("Typ"))->vWert.toInt(), 2);
    EXPECT_DOUBLE_EQ(back.EsName(QStringLiteral("LBAnfangGeschwindigkeit"))->vWert.toDouble(), 2.5);
    EXPECT_TRUE(back.EsName(QStringLiteral("AGVTACHAktiv"))->vWert.toBool());
    EXPECT_EQ(back.EsName(QStringLiteral("BDIntervallLast"))->vWert.toInt(), -2);
    // The text of the load form stays; the switch follows it.
    EXPECT_EQ(back.EsName(QStringLiteral("Belastungsform"))->vWert.toString(),
              QStringLiteral("BFRAMPE_SPIRO"));
    EXPECT_TRUE(back.GetbErgospirometrie());
    TEigenschaft* backFree = back.EsName(QStringLiteral("BDLFrei"));
    // The stream's position after a read is not relied on, so it is rewound before its bytes are
    // compared.
    backFree->stAkt->seek(0);
    EXPECT_EQ(backFree->stAkt->readAll(), stages);
}

// Three desks on one load profile's free stages (a blob). A reads the profile; B and C save the stages in
// turn until the engine hands the blob the id A read once more; A then saves its own: refused, C's
// stages stay.
TEST_F(LastProfilStorage, StagesTwoOtherDesksSavedSinceTheyWereReadAreNotOverwritten) {
    auto setStages = [](TLastProfil& lp, const QByteArray& stages) {
        TEigenschaft* e = lp.EsName(QStringLiteral("BDLFrei"));
        e->Clear();
        e->stAkt->write(stages);
    };
    // Fetches the blob's id rather than its content, in a transaction of its own that reads
    // committed data. Gives an empty array when the key has no row.
    auto stagesId = [](fb::Attachment* desk, const QString& key) {
        fb::Transaction tr(desk, fb::Transaction::readOnlyCommittedParams());
        fb::Statement st(desk, &tr);
        st.setSql(QStringLiteral("select BLBDLFREI_ from TBLASTPROFIL_ where VCSURROGAT_ = :k"));
        st.param(QStringLiteral("k")).setString(key);
        st.execute();
        const QByteArray id = st.next() ? st.field(0).blobId() : QByteArray();
        st.close();
        tr.commit();
        return id;
    };
    auto deskB = attachAs(name_, QStringLiteral("EKG"), QString());
    auto deskC = attachAs(name_, QStringLiteral("EKG"), QString());
    TLastProfil lp;
    lp.EsName(QStringLiteral("Nummer"))->vWert = 7;
    setStages(lp, QByteArray::fromHex("01000000"));
    ASSERT_TRUE(lp.SaveToDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
    const QString key = lp.esPK->vWert.toString();
    // Saves once more through desk B, so the blob that A reads next was written over another
    // connection than A's.
    setStages(lp, QByteArray::fromHex("02000000"));
    ASSERT_TRUE(lp.SaveToDB(deskB.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();

    TLastProfil a;
    a.esPK->vWert = key;
    ASSERT_TRUE(a.ReadFromDB(db_.get(), nullptr));
    const QByteArray idReadHere = stagesId(db_.get(), key);
    QByteArray savedThere;
    bool idCameBack = false;
    // The desks take turns, B on even turns and C on odd ones. Twelve turns are the limit, so the
    // loop ends even when the id does not return.
    for (int turn = 0; turn < 12 && !idCameBack; ++turn) {
        fb::Attachment* desk = turn % 2 == 0 ? deskB.get() : deskC.get();
        // The turn number is appended as a fifth byte, so the stages differ at each turn and the
        // final check can tell which save is stored.
        savedThere = QByteArray::fromHex("03000000") + char(turn);
        TLastProfil other;
        other.esPK->vWert = key;
        // Each desk reads afresh before saving; with an older copy its own save would be refused.
        ASSERT_TRUE(other.ReadFromDB(desk, nullptr));
        setStages(other, savedThere);
        ASSERT_TRUE(other.SaveToDB(desk, TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
        // Counts from the second turn on, when both other desks have saved.
        idCameBack = turn >= 1 && stagesId(desk, key) == idReadHere;
    }
    // Without a repeated id the refusal below would prove less: a comparison of ids alone could
    // then detect the change too.
    EXPECT_TRUE(idCameBack);

    setStages(a, QByteArray::fromHex("04000000"));
    // The id is the same as when A read, but the content is not. A save that trusted the id would
    // overwrite the other desk's stages here.
    EXPECT_FALSE(a.SaveToDB(db_.get(), TDataSetList{}, nullptr));
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("an anderer Stelle geändert")))
        << boxes_.last().text.toStdString();
    TLastProfil stored;
    // Read by a new object over desk C's connection, so the result comes from the table and not
    // from what A holds.
    stored.esPK->vWert = key;
    ASSERT_TRUE(stored.ReadFromDB(deskC.get(), nullptr));
    TEigenschaft* e = stored.EsName(QStringLiteral("BDLFrei"));
    e->stAkt->seek(0);
    EXPECT_EQ(e->stAkt->readAll(), savedThere);
}

TEST_F(LastProfilStorage, RowFromBeforeTheLaterColumnsReadsBackWithTheirDefaults) {
    {
        // Names just three columns, so the rest are left to the table. The commit has to come
        // before the read, which uses another transaction.
        fb::Transaction tr(db_.get());
        fb::Statement st(
            tr, QStringLiteral("insert into TBLASTPROFIL_ (VCSURROGAT_, NNUMMER_, VCKUERZEL_) values "
                               "('LPALT', 9, 'Alt')"));
        st.execute();
        tr.commit();
    }
    TLastProfil lp;
    lp.esPK->vWert = QStringLiteral("LPALT");
    ASSERT_TRUE(lp.ReadFromDB(db_.get(), nullptr));
    // Typ reads as 1 here, while a newly constructed profile has 0, so the value comes from
    // reading the row and not from the constructor.
    EXPECT_EQ(lp.EsName(QStringLiteral("Typ"))->vWert, QVariant(qint32(1)));
    EXPECT_EQ(lp.EsName(QStringLiteral("LBProtokoll"))->vWert, QVariant(qint32(1)));
    for (const char* name :
         {"LaktatAuto", "LaktatLaststufe", "LaktatLastRampe", "LaktatErholung", "LBE1Typ", "LBE2Typ"}) {
        EXPECT_EQ(lp.EsName(QLatin1String(name))->vWert, QVariant(false)) << name;
    }
    EXPECT_EQ(lp.EsName(QStringLiteral("LaktatRampeMinute"))->vWert, QVariant(qint32(0)));
    EXPECT_EQ(lp.EsName(QStringLiteral("LaktatErholungMinute"))->vWert, QVariant(qint32(0)));
    EXPECT_FALSE(lp.GetbErgospirometrie());
    // No Divers1: the recovery stage the user sets starts as the protocol's preset one.
    EXPECT_DOUBLE_EQ(stage10(lp, 0).dGeschwindigkeit, 2.7);
    EXPECT_DOUBLE_EQ(stage10(lp, 0).dSteigung, 0);
    EXPECT_EQ(stage10(lp, 0).dDauer, -1);
}

TEST_F(LastProfilStorage, EverySaveStoresEightyBytesOfDivers1AndStageTenReadsBack) {
    TLastProfil lp;
    lp.EsName(QStringLiteral("Nummer"))->vWert = 11;
    ASSERT_TRUE(lp.SaveToDB(db_.get(), TDataSetList{}, nullptr));
    const QString key = lp.esPK->vWert.toString();
    // Asks the server for the length of the stored blob, so the check does not depend on how the
    // profile reads it.
    auto storedLength = [&] {
        fb::Transaction tr(db_.get());
        tr.start();
        fb::Statement st(db_.get(), &tr);
        st.setSql(QStringLiteral("select octet_length(blDivers1_) from tbLastprofil_ where vcSurrogat_ = '") +
                  key + QStringLiteral("'"));
        st.execute();
        EXPECT_TRUE(st.next());
        const int n = st.field(0).asInteger();
        st.close();
        tr.commit();
        return n;
    };
    EXPECT_EQ(storedLength(), 80);
    TLastProfil back;
    back.esPK->vWert = key;
    ASSERT_TRUE(back.ReadFromDB(db_.get(), nullptr));
    // The 80 stored bytes are zeros, and they count as values: speed 0 is kept and not replaced by
    // that of stage nine, as happens when Divers1 is missing.
    EXPECT_DOUBLE_EQ(stage10(back, 3).dGeschwindigkeit, 0); // saved straight after construction
    EXPECT_EQ(stage10(back, 3).dDauer, -1);

    back.LBProfile[3].Stufen[kLBStufeErholung] = {3.4, 2, -1};
    ASSERT_TRUE(back.SaveToDB(db_.get(), TDataSetList{}, nullptr));
    EXPECT_EQ(storedLength(), 80);
    TLastProfil again;
    again.esPK->vWert = key;
    ASSERT_TRUE(again.ReadFromDB(db_.get(), nullptr));
    EXPECT_DOUBLE_EQ(stage10(again, 3).dGeschwindigkeit, 3.4);
    EXPECT_DOUBLE_EQ(stage10(again, 3).dSteigung, 2);
    // Protocol 0 was not touched and still reads 0, so setting protocol 3 changed nothing but its
    // own pair.
    EXPECT_DOUBLE_EQ(stage10(again, 0).dGeschwindigkeit, 0);
}

} // namespace
} // namespace orv::test::lastprofiltest
