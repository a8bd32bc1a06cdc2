// The Nihon Kohden resting ECG: its storage with three further blobs, the nested resting-ECG read, and
// the two signal operations.
#include "records/edcRuheEKG.h"
#include "tests/records/ExamTestSupport.h"

#include <cmath>
#include <limits>

namespace orv::test::ruheekgnktest {
namespace {

using Percents = std::vector<int>;
// Progress reports carry the examination's name, and percents() filtered by this name or the next
// one separates the reports of the outer operation from those of the nested resting ECG.
const QString kNK = QStringLiteral("Ruhe-EKG (Nihon Kohden)");
const QString kRuheEKG = QStringLiteral("Ruhe-EKG");

// The first seek puts the write at byte 0. The last one rewinds, so a reader that starts at the
// current position gets the whole content and not an empty rest.
void setContent(TEigenschaft* e, const QByteArray& bytes) {
    e->Clear();
    e->stAkt->seek(0);
    e->stAkt->write(bytes);
    e->stAkt->seek(0);
}

// Reading moves the stream to its end, so the position is put back to 0 afterwards; a field can be
// compared here and still be saved or compared again.
QByteArray content(TEigenschaft* e) {
    e->stAkt->seek(0);
    const QByteArray bytes = e->stAkt->readAll();
    e->stAkt->seek(0);
    return bytes;
}

// dm_, db_, progress_ and boxes_ come from the base fixture. The examinations built here keep
// plain pointers to dm_ and progress_, so they must not outlive the test body.
class RuheEKGNKDb : public ExamDatabaseTest {
protected:
    // Builds an unsaved examination of which each part has a software name and version. The four
    // blobs get different bytes, so a blob stored or read under another one's code shows up in the
    // comparison.
    std::unique_ptr<TRuheEKGNK> makeNk() {
        auto u = std::make_unique<TRuheEKGNK>(QStringLiteral("PAT1"), dm_.get());
        u->edbUntersuchung = &progress_;
        for (TDBObject* t : u->Teile()) {
            t->EsName(QStringLiteral("SWName"))->vWert = QStringLiteral("TESTCLIENT");
            t->EsName(QStringLiteral("SWVersion"))->vWert = QStringLiteral("2.0.4");
        }
        u->uparAufn->EsName(QStringLiteral("Abtastrate"))->vWert = 500.0;
        setContent(u->blobSignal->Inhalt, "SIGNAL");
        setContent(u->blobXML->Inhalt, "<ECG/>");
        setContent(u->blobVermessung->Inhalt, "VERMESSUNG");
        setContent(u->blobBefund->Inhalt, "GERAETEBEFUND");
        return u;
    }
    // The patient key is left empty and only the primary key is set, because ReadFromDB finds the
    // examination by that key. Whatever else the object holds after a read came from the database.
    std::unique_ptr<TRuheEKGNK> loader(const QString& key) {
        auto u = std::make_unique<TRuheEKGNK>(QString(), dm_.get());
        u->edbUntersuchung = &progress_;
        u->esPK->vWert = key;
        return u;
    }
};

// The insert reports under its own name alone and does not run the resting ECG's insert as a
// nested step, hence the empty second list. Of the six parts four are blobs; the two parameter
// parts have tables of their own, so six index rows stand beside four rows in TBBLOBS_.
TEST_F(RuheEKGNKDb, InsertStoresSixSubRecordsUnderTheirCodes) {
    auto u = makeNk();
    const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty()) << boxes_.last().text.toStdString();
    EXPECT_EQ(progress_.percents(kNK), (Percents{0, 5, 7, 15, 35, 45, 55, 75, 85, 95, 95, 100}));
    EXPECT_EQ(progress_.percents(kRuheEKG), Percents{});
    EXPECT_EQ(one(QStringLiteral("select VCEREIGNIS_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
              QStringLiteral("UREKGNK"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBUEREIGNIS_ where VCPATEREIGNISSUR_ = '%1' and "
                                   "VCEREIGNIS_ in ('UREKGNKPARAUFN', 'UREKGNKPARAUSW', 'UREKGNKSIGN', "
                                   "'UREKGNKXML', 'UREKGNKVERM', 'UREKGNKBEF')")
                        .arg(key)),
              6);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBBLOBS_ where VCPATEREIGNISSUR_ = '%1'").arg(key)),
              4);
}

// The read nests: after its own 0 and 5 the resting ECG's read runs from 0 to 100, then the outer
// one goes on at 15 with the further blobs. The unfiltered list pins that order: 2 outer, 7 nested
// and 8 outer reports make 17.
TEST_F(RuheEKGNKDb, WholeReadRunsTheRestingECGReadAndReadsEveryBlob) {
    auto u = makeNk();
    const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    auto back = loader(key);
    progress_.clear();
    ASSERT_TRUE(back->ReadFromDB(db_.get(), nullptr)) << boxes_.last().text.toStdString();
    EXPECT_EQ(progress_.percents(kNK), (Percents{0, 5, 15, 25, 45, 65, 75, 85, 95, 100}));
    EXPECT_EQ(progress_.percents(kRuheEKG), (Percents{0, 5, 15, 35, 65, 95, 100}));
    EXPECT_EQ(progress_.percents(),
              (Percents{0, 5, 0, 5, 15, 35, 65, 95, 100, 15, 25, 45, 65, 75, 85, 95, 100}));
    EXPECT_EQ(back->Ereignis->vWert.toString(), QStringLiteral("UREKGNK"));
    EXPECT_DOUBLE_EQ(back->uparAufn->EsName(QStringLiteral("Abtastrate"))->vWert.toDouble(), 500.0);
    EXPECT_EQ(content(back->blobSignal->Inhalt), QByteArray("SIGNAL"));
    EXPECT_EQ(content(back->blobXML->Inhalt), QByteArray("<ECG/>"));
    EXPECT_EQ(content(back->blobVermessung->Inhalt), QByteArray("VERMESSUNG"));
    EXPECT_EQ(content(back->blobBefund->Inhalt), QByteArray("GERAETEBEFUND"));
    // Teile() gives the parts in the same order for both objects, so equal keys at each index show
    // that every part was read from the row its counterpart was stored in.
    for (size_t j = 0; j < 6; ++j)
        EXPECT_EQ(back->Teile()[j]->esPK->vWert, u->Teile()[j]->esPK->vWert) << j;
}

// With bNurParameterLaden the signal and the XML are skipped, while measurements and device
// findings are still read. In the reports a single 55 takes the place of the steps 25, 45 and 65.
TEST_F(RuheEKGNKDb, ParametersOnlyReadLeavesSignalAndXmlButReadsTheDeviceData) {
    auto u = makeNk();
    const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    auto back = loader(key);
    back->bNurParameterLaden = true;
    // Old content is put in first: a skipped blob keeps it, a blob that was emptied or loaded
    // would not. Without it, skipped and cleared would look the same.
    setContent(back->blobSignal->Inhalt, "ALT-S");
    setContent(back->blobXML->Inhalt, "ALT-X");
    progress_.clear();
    ASSERT_TRUE(back->ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(progress_.percents(kNK), (Percents{0, 5, 15, 55, 75, 85, 95, 100}));
    EXPECT_EQ(progress_.percents(kRuheEKG), (Percents{0, 5, 15, 55, 95, 100}));
    EXPECT_EQ(content(back->blobSignal->Inhalt), QByteArray("ALT-S"));
    EXPECT_EQ(content(back->blobXML->Inhalt), QByteArray("ALT-X"));
    EXPECT_EQ(content(back->blobVermessung->Inhalt), QByteArray("VERMESSUNG"));
    EXPECT_EQ(content(back->blobBefund->Inhalt), QByteArray("GERAETEBEFUND"));
}

// An update writes the parameters but leaves the XML blob as first stored: the changed text stays
// in memory and the row still holds the inserted one. The resting ECG's update runs between the
// outer reports 45 and 70.
TEST_F(RuheEKGNKDb, UpdateAndDeleteReportAroundTheRestingECG) {
    auto u = makeNk();
    const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    u->uparAufn->EsName(QStringLiteral("Abtastrate"))->vWert = 1000.0;
    setContent(u->blobXML->Inhalt, "NICHT GESCHRIEBEN");
    progress_.clear();
    ASSERT_TRUE(u->UpdateInDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
    EXPECT_EQ(progress_.percents(), (Percents{0, 45, 0, 45, 70, 95, 100, 70, 95, 100}));
    EXPECT_EQ(progress_.percents(kNK), (Percents{0, 45, 70, 95, 100}));
    EXPECT_EQ(
        one(QStringLiteral("select DPABTASTRATE_ from TBUPARAUFN_ where VCPATEREIGNISSUR_ = '%1'").arg(key))
            .toDouble(),
        1000.0);
    EXPECT_EQ(
        one(QStringLiteral("select BLINHALT_ from TBBLOBS_ where VCPATEREIGNISSUR_ = '%1' and VCEREIGNIS_ "
                           "= 'UREKGNKXML'")
                .arg(key)),
        QStringLiteral("<ECG/>"));

    progress_.clear();
    ASSERT_TRUE(u->DeleteFromDB(db_.get(), TDataSetList{}, nullptr));
    // The outer delete reports 30 first, then the nested one runs from 30 to 100, then the outer
    // one closes with 100. The first two reports are checked by name because the numbers alone do
    // not tell them apart.
    EXPECT_EQ(progress_.percents(), (Percents{30, 30, 100, 100}));
    EXPECT_EQ(progress_.reports.front().art, kNK);
    EXPECT_EQ(progress_.reports[1].art, kRuheEKG);
    EXPECT_EQ(
        count(QStringLiteral("select count(*) from TBUEREIGNIS_ where VCPATEREIGNISSUR_ = '%1'").arg(key)),
        0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBBLOBS_ where VCPATEREIGNISSUR_ = '%1'").arg(key)),
              0);
}

// No database is needed: the parts and their codes exist once the constructor has run, and MakeNew
// works on the objects alone.
TEST(RuheEKGNK, MakeNewAndCodesCoverTheThreeFurtherBlobs) {
    ScopedConfigFolder config;
    TRuheEKGNK u(QStringLiteral("PAT1"), nullptr);
    EXPECT_EQ(u.Ereignis->vWert.toString(), QStringLiteral("UREKGNK"));
    const char* codes[] = {"UREKGNKPARAUFN", "UREKGNKPARAUSW", "UREKGNKSIGN",
                           "UREKGNKXML",     "UREKGNKVERM",    "UREKGNKBEF"};
    // An assertion rather than an expectation, since the loop below indexes six children and would
    // run past a shorter list.
    ASSERT_EQ(u.lstChildren.size(), 6);
    for (int j = 0; j < 6; ++j) {
        EXPECT_EQ(u.lstChildren[j]->EsName(QStringLiteral("Ereignis"))->vWert.toString(),
                  QLatin1String(codes[j]));
        // Each part is made to look stored, with a key and bNeu off. Otherwise MakeNew would have
        // nothing to reset and the checks after it would pass without it.
        u.lstChildren[j]->esPK->vWert = QStringLiteral("K%1").arg(j);
        u.lstChildren[j]->bNeu = false;
    }
    EXPECT_EQ(u.blobBefund->untAkt, &u);
    u.MakeNew();
    for (TDBObject* t : u.lstChildren) {
        EXPECT_EQ(t->esPK->vWert.toString(), QStringLiteral("NEWSUR"));
        EXPECT_TRUE(t->bNeu);
    }
}

TEST(RuheEKGNK, ResampleCases) {
    ScopedConfigFolder config;
    RecordingMessageService boxes;
    TRuheEKGNK u(QString(), nullptr);
    // srcFrames and the frame count returned are per channel, while src, expected and destSize
    // count single samples, with the channels' values alternating.
    struct Case {
        const char* name;
        std::vector<qint16> src;
        int srcFrames;
        int channels;
        int srcRate;
        int destRate;
        size_t destSize;
        bool ok;
        std::vector<qint16> expected; // the frames written; for a failure none
        bool box;
    };
    // The last source frame is also the last output frame, so the count is (frames - 1) * destRate
    // / srcRate + 1. Three frames from 500 to 1000 give 2 * 2 + 1 = 5, with midpoints such as 50
    // interpolated; five frames from 1000 to 500 give 3. A destination of 4 is therefore one short
    // in the first failure case. Two channels are interpolated separately: 0, 50, 100 and 1000, 0,
    // -1000.
    const Case cases[] = {
        {"upsampled", {0, 100, 200}, 3, 1, 500, 1000, 16, true, {0, 50, 100, 150, 200}, false},
        {"downsampled keeps every second",
         {0, 10, 20, 30, 40},
         5,
         1,
         1000,
         500,
         16,
         true,
         {0, 20, 40},
         false},
        {"two channels side by side",
         {0, 1000, 100, -1000},
         2,
         2,
         500,
         1000,
         16,
         true,
         {0, 1000, 50, 0, 100, -1000},
         false},
        {"no frames", {}, 0, 1, 500, 1000, 16, true, {}, false},
        {"destination too small", {0, 100, 200}, 3, 1, 500, 1000, 4, false, {}, true},
        {"destination rate 0", {0, 100, 200}, 3, 1, 500, 0, 16, false, {}, true},
        {"source rate 0", {0, 100, 200}, 3, 1, 0, 1000, 16, false, {}, true},
        {"no channel", {0, 100, 200}, 3, 0, 500, 1000, 16, false, {}, true},
        {"negative frame count", {0, 100, 200}, -1, 1, 500, 1000, 16, false, {}, true},
        {"source shorter than its count", {0, 100}, 3, 1, 500, 1000, 16, false, {}, true},
        // Some 2 * 10^12 output frames: refused at once, not counted one by one.
        {"output count beyond 32 bits",
         std::vector<qint16>(1000),
         1000,
         1,
         1,
         std::numeric_limits<int>::max(),
         16,
         false,
         {},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        // The buffer and the frame count start with recognisable values, so that a refused call
        // can be shown to have written neither of them.
        std::vector<qint16> dest(c.destSize, 12345);
        int frames = -7;
        const bool ok = u.EKG_Resample(dest, frames, c.destRate, c.src, c.srcFrames, c.channels, c.srcRate);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(boxes.count(), c.box ? 1 : 0);
        if (ok) {
            // Must hold before the next comparison, which takes expected.size() samples from the
            // start of dest; the buffer itself is longer than the result.
            ASSERT_EQ(frames * std::max(c.channels, 1), static_cast<int>(c.expected.size()));
            EXPECT_EQ(std::vector<qint16>(dest.begin(), dest.begin() + static_cast<long>(c.expected.size())),
                      c.expected);
        } else {
            EXPECT_EQ(frames, -7);
            EXPECT_EQ(dest, std::vector<qint16>(c.destSize, 12345));
        }
    }
}

TEST(RuheEKGNK, RescaleCases) {
    ScopedConfigFolder config;
    RecordingMessageService boxes;
    TRuheEKGNK u(QString(), nullptr);
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<qint16> samples;
        double a, b;
        int c, d, e, f;
        bool ok;
        std::vector<qint16> expected;
        bool box;
    };
    // The cases fit ((sample - e) * a / b + f) * d / c, cut toward zero at the end: 7 with c = 2
    // gives 3, and -7 gives -3. 40000 keeps its low 16 bits, 40000 - 65536 = -25536. A result
    // beyond 32 bits, like 30000 * 1e6, is refused with a box; a zero divisor is refused without
    // one.
    const Case cases[] = {
        {"identity", {7, -7, 32767}, 1, 1, 1, 1, 0, 0, true, {7, -7, 32767}, false},
        {"division truncates toward zero", {7, -7}, 1, 1, 2, 1, 0, 0, true, {3, -3}, false},
        {"offsets and factor in order", {10}, 3, 2, 1, 2, 4, 1, true, {20}, false}, // ((10-4)*3/2+1)*2
        {"low 16 bits of 40000", {20000}, 1, 1, 1, 2, 0, 0, true, {-25536}, false},
        {"beyond 32 bits", {1, 30000}, 1e6, 1, 1, 1, 0, 0, false, {1, 30000}, true},
        {"not finite", {1, 2}, inf, 1, 1, 1, 0, 0, false, {1, 2}, true},
        {"c is zero", {5}, 1, 1, 0, 1, 0, 0, false, {5}, false},
        {"b is zero", {5}, 1, 0, 1, 1, 0, 0, false, {5}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        // The call works in place, so each case gets a copy. In the failing cases the expected
        // samples equal the input: even the 1, whose own result would fit, stays as it was when a
        // later sample is refused.
        std::vector<qint16> samples = c.samples;
        EXPECT_EQ(u.EKG_Rescale(samples, c.a, c.b, c.c, c.d, c.e, c.f), c.ok);
        EXPECT_EQ(samples, c.expected);
        EXPECT_EQ(boxes.count(), c.box ? 1 : 0);
    }
}

} // namespace
} // namespace orv::test::ruheekgnktest
