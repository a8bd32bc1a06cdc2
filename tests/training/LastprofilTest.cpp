// The load-profile record: its property list and its storage in tbLastprofil_.
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/MessageService.h"
#include "tests/db/SchemaTestSupport.h"
#include "tests/support/ScopedConfigFolder.h"
#include "training/edcLastprofil.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace orv::test {
namespace {

TEST(LastProfil, DeclaresItsSixtySixPropertiesInContractOrderWithDefaults) {
    ScopedConfigFolder config;
    TLastProfil lp;
    ASSERT_EQ(lp.elEigenschaften->Count(), TLastProfil::nPropertyCount);
    EXPECT_EQ(lp.asTabellenname, QStringLiteral("tbLastprofil_"));
    EXPECT_EQ(lp.elForeignKeys->Count(), 0);
    struct Spot {
        int index;
        const char* name;
        const char* column;
        bool blob;
    };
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
    EXPECT_EQ(lp.EsName(QStringLiteral("Kuerzel"))->vWert.toString(), QString());
    EXPECT_EQ(lp.EsName(QStringLiteral("LBMaxSteigung"))->vWert, QVariant(0.0));
    EXPECT_EQ(lp.EsName(QStringLiteral("E1Typ"))->vWert, QVariant(false));
    EXPECT_FALSE(lp.GetbErgospirometrie());
}

TEST(LastProfil, ErgospirometrySwitchConvertsOnlyStageAndRampForms) {
    ScopedConfigFolder config;
    struct Case {
        const char* form;
        bool on;
        const char* result;
    };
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
        EXPECT_EQ(lp.GetbErgospirometrie(), c.on);
    }
    TLastProfil lp;
    lp.EsName(QStringLiteral("Belastungsform"))->vWert = QStringLiteral("BFSTUFE_SPIRO");
    lp.SetbHideErgospirometrie(true);
    EXPECT_EQ(lp.EsName(QStringLiteral("Belastungsform"))->vWert.toString(), QStringLiteral("BFSTUFE_SPIRO"));
    lp.SetbHideErgospirometrie(false);
    EXPECT_EQ(lp.EsName(QStringLiteral("Belastungsform"))->vWert.toString(), QStringLiteral("BFSTUFE"));
}

class LastProfilStorage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir;
        name_ = dir_->filePath(QStringLiteral("lp.cdb"));
        const QStringList failures = buildUpdatedDatabase(name_, QStringLiteral("x"));
        ASSERT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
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
    lp.EsName(QStringLiteral("BDIntervallLast"))->vWert = -2;
    const QByteArray stages = QByteArray::fromHex("0100000001000000");
    TEigenschaft* free = lp.EsName(QStringLiteral("BDLFrei"));
    free->stAkt->write(stages);
    ASSERT_TRUE(lp.SaveToDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
    const QString key = lp.esPK->vWert.toString();
    ASSERT_NE(key, QStringLiteral("NEWSUR"));

    TLastProfil back;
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
    backFree->stAkt->seek(0);
    EXPECT_EQ(backFree->stAkt->readAll(), stages);
}

TEST_F(LastProfilStorage, RowFromBeforeTheLaterColumnsReadsBackWithTheirDefaults) {
    {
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
    EXPECT_EQ(lp.EsName(QStringLiteral("Typ"))->vWert, QVariant(qint32(1)));
    EXPECT_EQ(lp.EsName(QStringLiteral("LBProtokoll"))->vWert, QVariant(qint32(1)));
    for (const char* name :
         {"LaktatAuto", "LaktatLaststufe", "LaktatLastRampe", "LaktatErholung", "LBE1Typ", "LBE2Typ"}) {
        EXPECT_EQ(lp.EsName(QLatin1String(name))->vWert, QVariant(false)) << name;
    }
    EXPECT_EQ(lp.EsName(QStringLiteral("LaktatRampeMinute"))->vWert, QVariant(qint32(0)));
    EXPECT_EQ(lp.EsName(QStringLiteral("LaktatErholungMinute"))->vWert, QVariant(qint32(0)));
    EXPECT_FALSE(lp.GetbErgospirometrie());
}

} // namespace
} // namespace orv::test
