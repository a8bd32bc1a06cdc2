// The results record of a training session: the property table with its defaults and the storage of
// every property in tbUTrEDat_.
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/DateTime.h"
#include "platform/MessageService.h"
#include "tests/db/SchemaTestSupport.h"
#include "tests/support/FbTestDatabase.h"
#include "tests/support/ScopedConfigFolder.h"
#include "training/edcUTrEDat.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTemporaryDir>

namespace orv::test::utredattest {
namespace {

// Checks TUTrEDat first in memory and then against a database. The first test compares a fresh
// record's property table with expectations derived from the first letters of each column name.
// The second fills every property by the same prefix rule, saves the record and reads it into
// another one for comparison. Its fixture keeps one database copy for the suite and opens an
// attachment for each test. Blob contents pass through two stream helpers that rewind before and
// after use, so callers can read the same stream repeatedly.
QByteArray blob(TEigenschaft* e) {
    e->stAkt->seek(0);
    const QByteArray bytes = e->stAkt->readAll();
    e->stAkt->seek(0);
    return bytes;
}

// Clears the property before writing so that a shorter text cannot keep the tail of a longer one,
// and leaves the stream at 0 for whoever reads it next.
void setBlob(TEigenschaft* e, const QByteArray& bytes) {
    e->Clear();
    e->stAkt->seek(0);
    e->stAkt->write(bytes);
    e->stAkt->seek(0);
}

TEST(UTrEDat, NewResultsHoldTheirDefaultsInTheColumnsTypes) {
    TUTrEDat r;
    EXPECT_EQ(r.asTabellenname, QStringLiteral("tbUTrEDat_"));
    ASSERT_EQ(r.elForeignKeys->Count(), 3);
    EXPECT_EQ(r.elForeignKeys->Objects(0)->asFeldName, QStringLiteral("vcUEreignisSur_"));
    EXPECT_EQ(r.elForeignKeys->Objects(1)->asFeldName, QStringLiteral("vcPatEreignisSur_"));
    EXPECT_EQ(r.elForeignKeys->Objects(2)->asFeldName, QStringLiteral("vcPatSur_"));
    // An assertion that stops the test, because the checks below index Objects up to
    // nPropertyCount - 1.
    ASSERT_EQ(r.elEigenschaften->Count(), TUTrEDat::nPropertyCount);
    // Spot checks of the declaration order, on which copying by position relies.
    const std::pair<int, const char*> order[] = {
        {0, "Ereignis"},     {4, "Borg"},   {24, "LastDurchschnitt"}, {33, "SWName"},   {41, "IDEM"},
        {42, "IDEMC"},       {47, "Frei0"}, {58, "BefundetAm"},       {65, "IntFrei1"}, {80, "DoubleFrei1"},
        {94, "DoubleFrei15"}};
    for (const auto& [index, name] : order)
        EXPECT_EQ(r.elEigenschaften->Objects(index)->asName, QLatin1String(name)) << index;
    EXPECT_EQ(r.EsName(QStringLiteral("IDEMC"))->asFeldName, QStringLiteral("FIDEC_"));
    EXPECT_EQ(r.EsName(QStringLiteral("MaxZeitLastOben"))->asFeldName, QStringLiteral("nTMaxLastOben_"));

    for (int i = 0; i < TUTrEDat::nPropertyCount; ++i) {
        const TEigenschaft* e = r.elEigenschaften->Objects(i);
        const std::string name = e->asName.toStdString();
        // Only the first letter is lowered, so FIDEC_ becomes fIDEC_ and falls under the "f"
        // prefix, which stands for Float here.
        const QString c = e->asFeldName.at(0).toLower() + e->asFeldName.mid(1);
        EXPECT_EQ(e->asName, TUTrEDat::PropertyName(i));
        EXPECT_EQ(e->bMussFeld, name == "Ereignis" || name == "SWName" || name == "SWVersion") << name;
        EXPECT_EQ(e->bBlob, c.startsWith(QLatin1String("bl"))) << name;
        // LastDurchschnitt would count as Int by its column nLastDurchschnitt_, but it starts as
        // an empty string and is checked separately after the loop.
        if (e->bBlob || name == "LastDurchschnitt")
            continue;
        // Int is the fallback, as for nBorg_. The order of the tests matters: "dt" has to come
        // before "d", or dates would be expected as Double. Blob columns also begin with "b" but
        // have already been skipped.
        QMetaType::Type type = QMetaType::Int;
        if (c.startsWith(QLatin1String("vc")))
            type = QMetaType::QString;
        else if (c.startsWith(QLatin1String("dt")))
            type = QMetaType::QDateTime;
        else if (c.startsWith(QLatin1String("d")))
            type = QMetaType::Double;
        else if (c.startsWith(QLatin1String("f")))
            type = QMetaType::Float;
        else if (c.startsWith(QLatin1String("b")))
            type = QMetaType::Bool;
        EXPECT_EQ(e->vWert.typeId(), type) << name;
        if (type == QMetaType::QDateTime)
            EXPECT_EQ(e->vWert.toDateTime(), wallClock(tDateTimeEpoch(), QTime(0, 0)));
        else if (type == QMetaType::QString)
            EXPECT_EQ(e->vWert.toString(), QString()) << name;
        else
            EXPECT_EQ(e->vWert.toDouble(), 0.0) << name;
    }
    EXPECT_EQ(r.EsName(QStringLiteral("LastDurchschnitt"))->vWert, QVariant(QString()));
    EXPECT_EQ(r.EsName(QStringLiteral("BefundetAm"))->asFormat, QStringLiteral("dd.MM.yyyy hh:mm"));
}

class UTrEDatStorage : public ::testing::Test {
protected:
    // Runs before any fixture object exists, hence the static folder and file name.
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir(testDatabaseRoot() + QStringLiteral("/db-XXXXXX"));
        name_ = dir_->filePath(QStringLiteral("ute.cdb"));
        ASSERT_NO_THROW(copyTemplateDatabase(updatedDatabaseTemplate(QStringLiteral("x")), name_));
    }
    static void TearDownTestSuite() {
        // Deleting the QTemporaryDir removes the database file as well. Each test's attachment has
        // been destroyed with its fixture by then.
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { db_ = attachAs(name_, QStringLiteral("EKG"), QString()); }

    static QTemporaryDir* dir_;
    static QString name_;
    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    // Declared last and therefore destroyed first, so the attachment closes while the
    // configuration folder and the message recorder still exist.
    std::unique_ptr<fb::Attachment> db_;
};
QTemporaryDir* UTrEDatStorage::dir_ = nullptr;
QString UTrEDatStorage::name_;

TEST_F(UTrEDatStorage, TheAverageLoadStartsAsNoValueAndEveryPropertyRoundTrips) {
    // A new record is stored as it is: the empty average load becomes a column without value.
    TUTrEDat fresh;
    fresh.esPK->vWert = QStringLiteral("UTE0");
    ASSERT_TRUE(fresh.SaveToDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
    // Saving must not turn the empty string in memory into something else, because the update that
    // follows has to store the same "no value" again.
    EXPECT_EQ(fresh.EsName(QStringLiteral("LastDurchschnitt"))->vWert, QVariant(QString()));
    ASSERT_TRUE(fresh.UpdateInDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
    {
        // A transaction of its own sees only committed rows, so this also shows that the save and
        // the update were committed.
        fb::Transaction tr(db_.get());
        fb::Statement st(tr, QStringLiteral("select nLastDurchschnitt_, nBorg_ from tbUTrEDat_ where "
                                            "vcSurrogat_ = 'UTE0'"));
        st.execute();
        ASSERT_TRUE(st.next());
        // The null average is told apart from the Borg default next to it, which is stored as a
        // real 0.
        EXPECT_TRUE(st.field(0).isNull());
        EXPECT_EQ(st.field(1).asInteger(), 0);
    }

    TUTrEDat r;
    r.esPK->vWert = QStringLiteral("UTE1");
    for (int i = 0; i < 3; ++i)
        r.elForeignKeys->Objects(i)->vWert = QStringLiteral("K%1").arg(i);
    for (int i = 0; i < TUTrEDat::nPropertyCount; ++i) {
        TEigenschaft* e = r.elEigenschaften->Objects(i);
        // bBlob is tested first because "bl" columns would otherwise be filled as Bool. The values
        // depend on the index, so two swapped columns of the same kind show up: Borg at index 4
        // gets 4 * 7 - 100 = -72. No index yields 0, as 100 is not a multiple of 7, so a whole
        // number left at its default is noticed. The flags are all true for the same reason,
        // though swapped flags would go unseen.
        const QString c = e->asFeldName.at(0).toLower() + e->asFeldName.mid(1);
        if (e->bBlob)
            setBlob(e, QStringLiteral("Text %1 äö").arg(i).toLatin1());
        else if (c.startsWith(QLatin1String("vc")))
            e->vWert = QStringLiteral("T%1").arg(i);
        else if (c.startsWith(QLatin1String("dt")))
            e->vWert = wallClock(QDate(2026, 5, 4), QTime(13, 45));
        else if (c.startsWith(QLatin1String("d")))
            e->vWert = i + 0.125;
        else if (c.startsWith(QLatin1String("f")))
            e->vWert = float(i) + 0.5f;
        else if (c.startsWith(QLatin1String("b")))
            e->vWert = true;
        else
            e->vWert = qint32(i * 7 - 100);
    }
    ASSERT_TRUE(r.SaveToDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();

    // A second record is read, so the values compared below come from the database and not from r.
    TUTrEDat back;
    back.esPK->vWert = QStringLiteral("UTE1");
    ASSERT_TRUE(back.ReadFromDB(db_.get(), nullptr)) << boxes_.last().text.toStdString();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(back.elForeignKeys->Objects(i)->vWert.toString(), QStringLiteral("K%1").arg(i));
    for (int i = 0; i < TUTrEDat::nPropertyCount; ++i) {
        TEigenschaft* e = r.elEigenschaften->Objects(i);
        TEigenschaft* got = back.elEigenschaften->Objects(i);
        const std::string name = e->asName.toStdString();
        // Columns starting with "d" or "f" are compared as floats with a small tolerance, after
        // "dt" has been taken out. The last branch compares as text, so whole numbers match
        // whatever integer type the variant holds after reading.
        const QString c = e->asFeldName.at(0).toLower() + e->asFeldName.mid(1);
        if (e->bBlob)
            EXPECT_EQ(blob(got), blob(e)) << name;
        else if (c.startsWith(QLatin1String("dt")))
            EXPECT_EQ(got->vWert.toDateTime(), e->vWert.toDateTime()) << name;
        else if (c.startsWith(QLatin1String("d")) || c.startsWith(QLatin1String("f")))
            EXPECT_FLOAT_EQ(got->vWert.toFloat(), e->vWert.toFloat()) << name;
        else if (c.startsWith(QLatin1String("b")) && !c.startsWith(QLatin1String("bl")))
            EXPECT_TRUE(got->vWert.toBool()) << name;
        else
            EXPECT_EQ(got->vWert.toString(), e->vWert.toString()) << name;
    }
}

} // namespace
} // namespace orv::test::utredattest
