// The raw recording of a Holter examination in memory: the header build and its offsets, the import of
// a recorder file in copy and raw-file mode, reading the header back (versions 1, 2 and HES, damaged
// headers), the tables beside the samples, sample access and the small services.
#include "holter/edcLZEKG.h"

#include "db/edcblob.h"
#include "platform/DateTime.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "platform/TempFile.h"
#include "tests/support/ScopedConfigFolder.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>

namespace orv::test::lzekgrohdatentest {
namespace {

// Stands in for the database connection. It reports no alternate database and gives no external
// one, so the raw folder is the one setting with content; raw-file imports put their files there.
class Link : public DBComponentLink {
public:
    void DBProgress(const QString&, const QString&, const QString&, int) override {}
    TExtDB* extDB() override { return nullptr; }
    bool GetbUseAltDB() const override { return false; }
    QString GetasAltDBRAWPath() const override { return {}; }
    QString GetasRawFilePath() const override { return rawFolder; }
    QString rawFolder;
};

// Returns the whole blob and leaves the stream at 0, so a test can look at the content between two
// calls without leaving the position at the end. A property without a stream counts as empty.
QByteArray content(TEigenschaft* e) {
    if (!e->stAkt)
        return {};
    e->stAkt->seek(0);
    const QByteArray bytes = e->stAkt->readAll();
    e->stAkt->seek(0);
    return bytes;
}

// Clear drops the old bytes first, because a shorter new content would otherwise leave the old
// tail behind it. The stream pointer is fetched again after Clear and must not be null here.
void setContent(TEigenschaft* e, const QByteArray& bytes) {
    e->Clear();
    e->stAkt->seek(0);
    e->stAkt->write(bytes);
    e->stAkt->seek(0);
}

QByteArray le32(qint32 v) {
    char b[4];
    qToLittleEndian<qint32>(v, b);
    return QByteArray(b, 4);
}

QByteArray leDouble(double v) {
    QByteArray b(8, '\0');
    std::memcpy(b.data(), &v, 8);
    return b;
}

QByteArray samples(int frames, int channels, int seed) {
    QByteArray b;
    for (int i = 0; i < frames * channels; ++i) {
        char s[2];
        qToLittleEndian<quint16>(quint16(2048 + ((i * 37 + seed) % 400) - 200), s);
        b.append(s, 2);
    }
    return b;
}

// A TDateTime counts in days, so kBeginn + 1 is 10:00 on the next day and kBeginn + 10.0 / 24 is
// 20:00 on the same day.
const TDateTime kBeginn = toTDateTime(wallClock(QDate(2024, 3, 4), QTime(10, 0)));

class LZEKGRohdaten : public ::testing::Test {
protected:
    // The temp folder is set before the examination exists, so that files it creates land in the
    // folder of this test. The raw folder keeps its trailing slash because file names are appended
    // to it directly.
    void SetUp() override {
        setTempFolder(temp_.path());
        link_.rawFolder = temp_.path() + QStringLiteral("/RAW/");
        QDir().mkpath(link_.rawFolder);
        u_ = std::make_unique<TLangzeitEKG>(QStringLiteral("P"), nullptr, nullptr, false);
        u_->SetedbAkt(&link_);
    }
    // The examination goes first, while its link and its folder still exist; only then is the temp
    // folder setting put back.
    void TearDown() override {
        u_.reset();
        setTempFolder(QString());
    }
    // Every call overwrites the same rekorder.dat. The local QFile closes on return, so the bytes
    // are on disk before the caller opens the path.
    QString recorderFile(const QByteArray& bytes) {
        const QString path = temp_.path() + QStringLiteral("/rekorder.dat");
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        return path;
    }
    // Version-1 or -2 header with n events, p spikes, text size t and m medication times (m < 0: v1).
    void header(int n, int p, int t, int m, bool hes = false) {
        // Only the counts are passed, the two table pointers stay null: the header reserves room,
        // and the tables are filled later by the Setze...Data calls. The file size is 0 because
        // the end is given explicitly as one day after the start. The format is 3 channels of 2
        // bytes at 200 Hz, so a frame has 6 bytes.
        u_->SetzeHeaderSonderDatenAufnPar(QStringLiteral("Rek"), 2, 0, kBeginn, kBeginn + 1, 3, 2, 200, 0.005,
                                          nullptr, n, nullptr, p, hes, t, m);
    }

    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    QTemporaryDir temp_;
    Link link_;
    // Declared last and therefore destroyed first, so the link and the temp folder outlive the
    // examination even without TearDown.
    std::unique_ptr<TLangzeitEKG> u_;
};

TEST_F(LZEKGRohdaten, HeaderBuildLaysOutTheTables) {
    // An event table takes 4 + 4n + t bytes, where t includes the text's own length word; a spike
    // table takes 4 + 4p and a medication table 4 + 8m. In the first case the events start at 72,
    // the spikes at 72 + 12 + 14 = 98 and the data at 98 + 16 = 114. An absent table has offset 0,
    // but the medication offset is -1 in version 1.
    struct Case {
        int n, p, t, m;
        int version, events, spikes, med, data;
    } cases[] = {
        {2, 3, 14, -1, 1, 72, 98, -1, 114}, // the worked example
        {0, 0, 0, 0, 2, 0, 0, 80, 84},      // version 2 reserves the count word
        {1, 0, 10, 2, 2, 80, 0, 98, 118},
        {0, 2, 0, -1, 1, 0, 72, -1, 84},
    };
    for (const Case& c : cases) {
        // The cases share one object, so each build must also clear what the previous one set: the
        // spike offset 98 of the first case has to be 0 again in the second.
        header(c.n, c.p, c.t, c.m);
        SCOPED_TRACE(testing::Message() << c.n << "/" << c.p << "/" << c.t << "/" << c.m);
        EXPECT_EQ(u_->RohHeaderV2.nVersion, c.version);
        EXPECT_EQ(u_->RohHeaderV1.nPatEventOffset, c.events);
        EXPECT_EQ(u_->RohHeaderV1.nPacerSpikeOffset, c.spikes);
        EXPECT_EQ(u_->RohHeaderV2.nMedZeitOffset, c.med);
        EXPECT_EQ(u_->RohHeaderV1.nDatenOffset, c.data);
        // Both header versions agree in their first 68 bytes, up to and including the data offset
        // at byte 64. Code that reads the common fields may therefore use either struct.
        EXPECT_EQ(std::memcmp(&u_->RohHeaderV1, &u_->RohHeaderV2, 68), 0);
        EXPECT_EQ(u_->RohHeaderV1.nHeaderLaenge, c.version == 1 ? 72 : 80);
    }
    EXPECT_EQ(u_->GetnKanalAnzahl(), 3);
    EXPECT_EQ(u_->GetnAbtastRate(), 200);
    EXPECT_EQ(u_->GetasGeraet(), QStringLiteral("Rek"));
}

TEST_F(LZEKGRohdaten, EndFromTheFileSizeAndHESOffsets) {
    // Filled with 72 foreign bytes, so the comparison at the end proves that the header build
    // itself replaced the stored copy.
    setContent(u_->lzekgHES->EsName(QStringLiteral("RHeader")), QByteArray(72, 'x'));
    // 3 channels × 2 bytes × 200 Hz × 3600 s: one hour.
    u_->SetzeHeaderSonderDatenAufnPar(QStringLiteral("Rek"), 2, 3LL * 2 * 200 * 3600, kBeginn, 0, 3, 2, 200,
                                      0.005, nullptr, 2, nullptr, 1, true, 10, 0);
    // With an end of 0 the length comes from the file size: 4,320,000 bytes / 6 per frame =
    // 720,000 frames, at 200 Hz 3600 s. The tolerance is in hours.
    EXPECT_NEAR((u_->GetdtUntersuchungsEnde() - kBeginn) * 24, 1.0, 1e-6);
    // In a HES recording the samples follow a 1024-byte header. Two events and one spike were
    // announced, yet their offsets stay 0 because the signal has no room for tables in front of
    // the samples.
    EXPECT_EQ(u_->RohHeaderV1.nDatenOffset, 1024);
    EXPECT_EQ(u_->RohHeaderV1.nPatEventOffset, 0);
    EXPECT_EQ(u_->RohHeaderV1.nPacerSpikeOffset, 0);
    EXPECT_EQ(content(u_->lzekgHES->EsName(QStringLiteral("RHeader"))),
              QByteArray(reinterpret_cast<const char*>(&u_->RohHeaderV1), 72));
}

TEST_F(LZEKGRohdaten, CopyModeImportKeepsHeaderGapAndWholeFile) {
    // Reserves 72 + 4 + 2 * 4 + 14 = 98 bytes before the samples. The import has to leave that
    // gap, since the event table is written into it afterwards.
    header(2, 0, 14, -1);
    const QByteArray data = samples(500, 3, 1);
    const int size = u_->LoadFromFile(recorderFile(data), 0, false);
    TEigenschaft* inhalt = u_->bdSignal->Inhalt;
    // The returned size covers header, gap and samples: 98 + 500 * 3 * 2 = 3098.
    EXPECT_EQ(size, 98 + data.size());
    const QByteArray c = content(inhalt);
    EXPECT_EQ(c.left(72), QByteArray(reinterpret_cast<const char*>(&u_->RohHeaderV1), 72));
    EXPECT_EQ(c.mid(98), data);
    EXPECT_TRUE(inhalt->bKomprimiert());
    EXPECT_TRUE(inhalt->bTempFile);
    EXPECT_TRUE(QFileInfo(inhalt->asFileName()).fileName().startsWith(QStringLiteral("EDB")));
    const QString hes = u_->lzekgHES->EsName(QStringLiteral("FileName"))->vWert.toString();
    // The HES name takes over the signal file's base name with the three-letter prefix exchanged,
    // which keeps the two files recognisable as a pair.
    EXPECT_EQ(hes, QStringLiteral("LZH") + QFileInfo(inhalt->asFileName()).completeBaseName().mid(3));
    EXPECT_EQ(hes.size(), 3 + 14 + 8);
    EXPECT_EQ(u_->GetnEndePos(), 500);

    // The tables land at their offsets without touching the samples.
    const int ev[] = {100, 700};
    const QStringList texte = {QStringLiteral("Kopf"), QStringLiteral("Ok")}; // 10 bytes with CR LF
    // The text block is exactly as large as reserved: a 4-byte length, then "Kopf" and "Ok" with
    // CR LF, 6 + 4 = 10 bytes. One byte more would run into the first sample at 98.
    ASSERT_TRUE(u_->SetzePatEventData(ev, 2, &texte));
    const QByteArray t = content(inhalt);
    EXPECT_EQ(t.mid(72, 12), le32(2) + le32(100) + le32(700));
    EXPECT_EQ(t.mid(84, 14), le32(10) + QByteArray("Kopf\r\nOk\r\n"));
    EXPECT_EQ(t.mid(98), data);
}

TEST_F(LZEKGRohdaten, RawFileModeDropsTheRecordersOwnHeader) {
    header(0, 0, 0, 0); // version 2, data at 84
    const QByteArray data = samples(300, 3, 2);
    // A recorder file that brings its own 72-byte header. In raw-file mode these bytes must not
    // end up among the samples, so the returned size is 84 + 1800 and not 72 more.
    QByteArray own(72, '\0');
    std::memcpy(own.data(), "RV24", 4);
    qToLittleEndian<qint32>(72, own.data() + 4);
    qToLittleEndian<qint32>(1, own.data() + 8);
    EXPECT_EQ(u_->LoadFromFile(recorderFile(own + data), 0, true), 84 + data.size());
    TEigenschaft* inhalt = u_->bdSignal->Inhalt;
    // The blob now works directly on the file in the raw folder. It is neither temporary nor
    // compressed, so it is not to be treated as a scratch copy that may be deleted.
    EXPECT_EQ(inhalt->nStreamArt, StreamArtRawFile);
    EXPECT_FALSE(inhalt->bTempFile);
    EXPECT_FALSE(inhalt->bKomprimiert());
    EXPECT_TRUE(inhalt->asRawFileName.startsWith(QStringLiteral("LZR")));
    EXPECT_TRUE(inhalt->asRawFileName.endsWith(QStringLiteral(".LZE")));
    EXPECT_TRUE(QFile::exists(link_.rawFolder + inhalt->asRawFileName));
    const QByteArray c = content(inhalt);
    EXPECT_EQ(c.left(80), QByteArray(reinterpret_cast<const char*>(&u_->RohHeaderV2), 80));
    EXPECT_EQ(c.mid(84), data);
    // The 22 characters between the prefix LZR and the extension .LZE are reused behind LZH.
    EXPECT_EQ(u_->lzekgHES->EsName(QStringLiteral("FileName"))->vWert.toString(),
              QStringLiteral("LZH") + inhalt->asRawFileName.mid(3, 22));
}

TEST_F(LZEKGRohdaten, ImportOfAMissingOrOversizedFileFails) {
    header(0, 0, 0, -1);
    EXPECT_EQ(u_->LoadFromFile(temp_.path() + QStringLiteral("/fehlt.dat"), 0, false), -1);
    // An ASSERT, because the next line takes the last box and would have none to take if the
    // import had failed silently.
    ASSERT_EQ(boxes_.boxes().size(), 1);
    EXPECT_EQ(boxes_.boxes().last().caption, QStringLiteral("Fehler"));
    // A sparse file of 2 GiB: its sample bytes do not fit the header's 32-bit counts.
    const QString big = temp_.path() + QStringLiteral("/gross.dat");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 2^31 bytes is one more than the largest signed 32-bit value, 2,147,483,647. Resizing
        // sets the length without writing any data, and the inner block closes the file before the
        // import opens it.
        ASSERT_TRUE(f.resize(qint64(1) << 31));
    }
    EXPECT_EQ(u_->LoadFromFile(big, 0, false), -1);
    EXPECT_TRUE(boxes_.boxes().last().text.contains(QStringLiteral("zu groß")));
}

TEST_F(LZEKGRohdaten, HeaderReadVersionsAndDamage) {
    auto bytesOf = [](const auto& h) { return QByteArray(reinterpret_cast<const char*>(&h), sizeof h); };
    TEigenschaft* inhalt = u_->bdSignal->Inhalt;

    header(0, 0, 0, -1);
    _TLZEKGRohHeaderV1 v1 = u_->RohHeaderV1;
    setContent(inhalt, bytesOf(v1) + samples(10, 3, 0));
    // Emptied so that the values checked below can only come from the stream. The end time set
    // next differs from the kBeginn + 1 in the stored header, which shows which of the two wins.
    u_->RohHeaderV1 = {};
    u_->SetdtUntersuchungsEnde(kBeginn + 0.5);
    EXPECT_TRUE(u_->RohdatenHeaderLesen());
    EXPECT_EQ(u_->RohHeaderV1.nDatenOffset, 72);
    EXPECT_EQ(u_->RohHeaderV2.nVersion, 1);
    EXPECT_DOUBLE_EQ(u_->RohHeaderV1.dtEnde, kBeginn + 0.5); // the parameter record's time
    EXPECT_EQ(inhalt->stAkt->pos(), 0);

    // Version 2 with two medication times.
    header(0, 0, 0, 2);
    _TLZEKGRohHeaderV2 v2 = u_->RohHeaderV2;
    // The medication table follows the 80-byte header: a count, then one double per time as a
    // fraction of a day. 80 + 4 + 2 * 8 = 100 is where the samples begin.
    setContent(inhalt, bytesOf(v2) + le32(2) + leDouble(8.0 / 24) + leDouble(20.0 / 24) + samples(10, 3, 0));
    u_->SetdtUntersuchungsBeginn(kBeginn);
    // The recording runs from 10:00 to 09:00 the next day. Of the daily times 08:00 and 20:00,
    // 08:00 on day 1 is before the start and 20:00 on day 2 after the end, which leaves 20:00
    // after 10 hours and 08:00 after 22 hours, in order of time.
    u_->SetdtUntersuchungsEnde(kBeginn + 23.0 / 24);
    EXPECT_TRUE(u_->RohdatenHeaderLesen());
    EXPECT_EQ(u_->RohHeaderV1.nDatenOffset, 100);
    EXPECT_EQ(u_->nMedZeitenGelesen, 2);
    EXPECT_EQ(u_->nMedZeiten, 2); // 20:00 day 1, 08:00 day 2
    EXPECT_NEAR(u_->dtMedZeit[0], kBeginn + 10.0 / 24, 1e-9);
    EXPECT_NEAR(u_->dtMedZeit[1], kBeginn + 22.0 / 24, 1e-9);
    EXPECT_NEAR(u_->dMedZeitRelativ[1], 22.0 / 24, 1e-9);

    // Damaged headers count as none.
    struct Damage {
        const char* what;
        int offset;
        qint32 value;
    } damages[] = {{"3 bytes per point", 40, 3},
                   {"no channel", 44, 0},
                   {"rate 0", 36, 0},
                   {"data beyond the blob", 64, 100000},
                   {"events beyond", 52, 99999}};
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        // A fresh copy for each entry, so that exactly one field is damaged at a time.
        QByteArray h = bytesOf(v1);
        qToLittleEndian<qint32>(d.value, h.data() + d.offset);
        setContent(inhalt, h + samples(10, 3, 0));
        EXPECT_FALSE(u_->RohdatenHeaderLesen());
    }

    // HES: the signal starts with the HES header, the raw header is in RHeader.
    QByteArray hes(1024, ' ');
    hes.replace(894, 6, "zHYeWs");
    header(0, 0, 0, -1, true);
    v1 = u_->RohHeaderV1;
    setContent(u_->lzekgHES->EsName(QStringLiteral("RHeader")), bytesOf(v1));
    setContent(inhalt, hes + samples(10, 3, 0));
    // Cleared again, so the data offset 1024 must have been read from RHeader.
    u_->RohHeaderV1 = {};
    EXPECT_TRUE(u_->RohdatenHeaderLesen());
    EXPECT_EQ(u_->RohHeaderV1.nDatenOffset, 1024);
    // (1084 - 1024) / 6 = 10 frames; the HES header is not counted as samples.
    EXPECT_EQ(u_->GetnEndePos(), 10);
}

// The header goes into the signal's first bytes; a value file that holds it already is left unwritten
// (its write stamp is what tells a changed recording), one whose header differs gets it.
TEST_F(LZEKGRohdaten, HeaderWrittenBackInForceAndOnlyWhereItDiffers) {
    for (const bool file : {false, true}) {
        SCOPED_TRACE(file ? "value file" : "memory");
        header(0, 0, 0, 0);
        TEigenschaft* inhalt = u_->bdSignal->Inhalt;
        // Set before the content is filled, so the blob is built in the wanted kind of storage.
        // The ASSERT below confirms that the stream in use really is the file in one pass and not
        // in the other; otherwise the stamp checks would prove nothing.
        inhalt->SetbForceFileStream(file);
        setContent(inhalt, QByteArray(200, 'z'));
        ASSERT_EQ(inhalt->fsInhalt && inhalt->stAkt == inhalt->fsInhalt.get(), file);
        EXPECT_TRUE(u_->RohdatenHeaderSchreiben());
        const auto kopf = [this] { return QByteArray(reinterpret_cast<const char*>(&u_->RohHeaderV2), 80); };
        QByteArray c = content(inhalt);
        EXPECT_EQ(c.left(80), kopf());
        // Writing the header replaces the first 80 of 200 bytes and must neither cut off nor shift
        // the rest.
        EXPECT_EQ(c.mid(80), QByteArray(120, 'z'));
        if (!file)
            continue;
        // Taken after the first write, when file and header agree. The second write must leave the
        // stamp alone; the changed channel count further down must move it.
        const quint64 stamp = inhalt->fsInhalt->contentStamp();
        EXPECT_TRUE(u_->RohdatenHeaderSchreiben());
        EXPECT_EQ(inhalt->fsInhalt->contentStamp(), stamp);
        EXPECT_EQ(content(inhalt), c);
        u_->RohHeaderV2.nKanalAnzahl = 2;
        EXPECT_TRUE(u_->RohdatenHeaderSchreiben());
        EXPECT_NE(inhalt->fsInhalt->contentStamp(), stamp);
        c = content(inhalt);
        EXPECT_EQ(c.left(80), kopf());
        EXPECT_EQ(c.mid(80), QByteArray(120, 'z'));
    }
}

TEST_F(LZEKGRohdaten, PatientEventsSkipCloseOnesAndTakeTheHeartRate) {
    u_->nMinPatEventTimeDiff = 2000;
    // 5000 ms at 200 Hz are 1000 samples, hence the event from 1000 to 2000 below.
    u_->nPatEventDauer = 5000;
    header(3, 0, 0, -1);
    setContent(u_->bdSignal->Inhalt, QByteArray(72 + 4 + 12 + 4 + 600, '\0'));
    // Beats every 200 samples (60/min); 1000 samples of events: five beats.
    for (int p = 0; p < 20000; p += 200) {
        auto* k = new TEKGKomplex();
        k->nPos = p;
        u_->ekgklHauptKomplexe->Add(k);
    }
    // A sample lasts 5 ms. The third event passes against either neighbour: 701 samples or 3505 ms
    // after the first, 401 samples or 2005 ms after the skipped one.
    const int ev[] = {1000, 1300, 1701}; // 300 samples = 1500 ms ≤ 2000: skipped; 701 kept
    const QStringList texte = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    ASSERT_TRUE(u_->SetzePatEventData(ev, 3, &texte));
    ASSERT_TRUE(u_->PatEvents2EreignisListe());
    TEKGEreignisList* l = u_->EreignisListe(ekgePatEvent);
    ASSERT_EQ(l->Count(), 2);
    // The list holds start and end of these patient events as negated sample positions, so code
    // that uses them has to turn the sign back.
    EXPECT_EQ(l->GetEKGEreignisse(0)->nStart, -1000);
    EXPECT_EQ(l->GetEKGEreignisse(0)->nEnde, -2000);
    EXPECT_EQ(l->GetEKGEreignisse(0)->asText, QStringLiteral("a"));
    EXPECT_EQ(l->GetEKGEreignisse(0)->nHF, 60);
    EXPECT_EQ(l->GetEKGEreignisse(1)->asText, QStringLiteral("c"));
    EXPECT_EQ(u_->EreignisListe(ekgeAlle)->Count(), 2);

    // A damaged table: a count far beyond the blob gives false and no events.
    QIODevice* st = u_->bdSignal->Inhalt->stAkt;
    // Byte 72 holds the event count. The list is reset afterwards because the two events from the
    // first read would otherwise still be in it and hide what the failed read leaves behind.
    st->seek(72);
    st->write(le32(0x7fffffff));
    u_->ResetEreignisListen();
    EXPECT_FALSE(u_->PatEvents2EreignisListe());
    EXPECT_EQ(u_->EreignisListe(ekgePatEvent)->Count(), 0);
}

TEST_F(LZEKGRohdaten, HESRecordingKeepsEventsAndMedicationInPatEvents) {
    // The flag sends both table writers to the PatEvents property, since the signal's first 1024
    // bytes belong to the HES header.
    u_->SetbHES(true);
    header(1, 0, 6, 1, true);
    setContent(u_->bdSignal->Inhalt, QByteArray(1024 + 60, ' '));
    setContent(u_->lzekgHES->EsName(QStringLiteral("PatEvents")), QByteArray());
    const int ev[] = {400};
    const QStringList texte = {QStringLiteral("Kopf")};
    ASSERT_TRUE(u_->SetzePatEventData(ev, 1, &texte));
    const double med[] = {14.0 / 24};
    ASSERT_TRUE(u_->SetzeTCMedZeitData(med, 1));
    EXPECT_EQ(content(u_->bdSignal->Inhalt), QByteArray(1024 + 60, ' ')); // HES header untouched
    // One property holds both tables back to back: event count, positions, text length, text, then
    // medication count and times, 30 bytes here. The medication part begins where the text ends,
    // so the events are written first.
    EXPECT_EQ(content(u_->lzekgHES->EsName(QStringLiteral("PatEvents"))),
              le32(1) + le32(400) + le32(6) + QByteArray("Kopf\r\n") + le32(1) + leDouble(14.0 / 24));
    ASSERT_TRUE(u_->PatEvents2EreignisListe());
    ASSERT_EQ(u_->EreignisListe(ekgePatEvent)->Count(), 1);
    EXPECT_EQ(u_->EreignisListe(ekgePatEvent)->GetEKGEreignisse(0)->asText, QStringLiteral("Kopf"));
    ASSERT_TRUE(u_->MedZeiten2Arrays());
    // 14:00 occurs once between 10:00 and 10:00 the next day.
    EXPECT_EQ(u_->nMedZeiten, 1);
}

TEST_F(LZEKGRohdaten, TableWriterReportsAFailedWrite) {
    header(1, 1, 0, -1);
    TEigenschaft* inhalt = u_->bdSignal->Inhalt;
    // A read-only buffer makes every write fail while seeking and reading still work.
    QBuffer nurLesen;
    nurLesen.setData(QByteArray(200, '\0'));
    nurLesen.open(QIODevice::ReadOnly);
    QIODevice* vorher = inhalt->stAkt;
    inhalt->stAkt = &nurLesen;
    const int pos[] = {5};
    // EXPECT and not ASSERT until the stream is restored: leaving the test early would keep the
    // blob pointing at a local buffer that is already gone when TearDown runs.
    EXPECT_FALSE(u_->SetzePacerData(pos, 1));
    EXPECT_FALSE(u_->SetzePatEventData(pos, 1, nullptr));
    inhalt->stAkt = vorher;
    // One message per failed table, so a caller gets both the false result and a visible report.
    ASSERT_EQ(boxes_.boxes().size(), 2);
    EXPECT_EQ(boxes_.boxes().first().caption, QStringLiteral("Fehler"));
}

TEST_F(LZEKGRohdaten, SpikesRoundTripThroughTheSignalBlob) {
    header(0, 3, 0, -1);
    // 72 bytes of header, 16 for the spike table (count and three positions) and 30 for samples.
    // The table must fit in front of the samples.
    setContent(u_->bdSignal->Inhalt, QByteArray(72 + 16 + 30, '\0'));
    const int pos[] = {10, 20, 30};
    ASSERT_TRUE(u_->SetzePacerData(pos, 3));
    EXPECT_TRUE(u_->PacerSpikesLesen());
    EXPECT_EQ(u_->pslPacerSpikes->Count(), 3);
}

TEST_F(LZEKGRohdaten, SamplesMaximaEndPositionAndFilter) {
    header(0, 0, 0, -1);
    TEigenschaft* inhalt = u_->bdSignal->Inhalt;
    setContent(inhalt, QByteArray(72, '\0'));
    EXPECT_EQ(u_->GetnEndePos(), 0); // only the header
    QByteArray frames;
    // Two frames of three channels, low byte first. By channel the distances from 2048 are 5 and
    // 100, 300 and 7, 0 and 1; the larger of each pair is the expected maximum, regardless of
    // sign.
    for (int v : {2048 + 5, 2048 - 300, 2048, 2048 + 100, 2048 + 7, 2048 - 1})
        frames += QByteArray(1, char(v & 0xff)) + QByteArray(1, char(v >> 8));
    setContent(inhalt, QByteArray(72, '\0') + frames + QByteArray(3, '\0')); // two frames and a short one
    // 15 bytes behind the header make two whole frames; the 3 left over are half a frame and do
    // not count.
    EXPECT_EQ(u_->GetnEndePos(), 2);
    unsigned char buf[36];
    // More frames are asked for than exist. The result is the number of frames actually read, and
    // the caller must go by it, because the rest of the buffer is not filled from the stream.
    EXPECT_EQ(u_->GetSamples(inhalt->stAkt, 3, 2, 0, 72, 0, 5, buf), 2);
    short maxima[3];
    EXPECT_TRUE(u_->GetMaxValues(inhalt->stAkt, 3, 2, 72, 0, maxima));
    EXPECT_EQ(maxima[0], 100);
    EXPECT_EQ(maxima[1], 300);
    EXPECT_EQ(maxima[2], 1);

    // The 1 as second argument starts the filter afresh. It keeps its state between calls, so a
    // run over a new stretch of signal has to begin this way. A constant input of 25 must then
    // settle at exactly 25, without gain or offset.
    u_->lpfiltNeu(0, 1);
    short y = 0;
    for (int i = 0; i < 40; ++i)
        y = u_->lpfiltNeu(25, 0);
    EXPECT_EQ(y, 25);

    u_->RohHeaderV1.nAbtastRate = 200;
    u_->RohHeaderV1.dtBeginn = kBeginn;
    // The way through a floating-point day fraction must give back the same sample, even for
    // 123456 / 200 = 617.28 s, where cutting off instead of rounding could end one sample too low.
    EXPECT_EQ(u_->DateTime2RPos(u_->RPos2DateTime(123456)), 123456);
    EXPECT_NEAR(u_->RPos2DateTime(200 * 3600) - kBeginn, 1.0 / 24, 1e-9);
}

// The maxima are those of every frame from the first one asked for: a peak only a few samples long is
// not skipped, whatever the channel count and sample size.
TEST_F(LZEKGRohdaten, MaximaExamineEveryFrameFromTheStart) {
    // One-byte samples are scaled differently: they have no zero line at 2048 and count a quarter,
    // so 200 gives 50 and 40 gives 10. Two-byte samples give the distance from 2048. If no frame
    // lies at or after the start, the call still succeeds and each maximum is -1.
    struct Case {
        const char* what;
        int kanaele;
        int bytes;
        qint64 start;
        std::vector<int> samples; // stored values, frame by frame
        std::vector<short> maxima;
    } const cases[] = {
        {"2 channels of 1 byte, peak in frame 1", 2, 1, 0, {4, 8, 200, 12, 0, 40}, {50, 10}},
        {"1 channel of 2 bytes from frame 1", 1, 2, 1, {2048 + 900, 2048 - 3, 2048 + 20}, {20}},
        {"3 channels of 2 bytes, peak in frame 5",
         3,
         2,
         0,
         {2048, 2048, 2048, 2048 + 1, 2048,       2048,     2048, 2048, 2048, 2048, 2048,
          2048, 2048, 2048, 2048,     2048 - 700, 2048 + 2, 2048, 2048, 2048, 2048},
         {700, 2, 0}},
        {"nothing at or after the start", 2, 2, 3, {2048, 2048, 2048, 2048}, {-1, -1}},
    };
    for (const Case& c : cases) {
        // Five filler bytes in front make the data offset odd; reading from 0 or from an aligned
        // position would give wrong values.
        QByteArray data(5, 'x'); // data offset 5
        for (int v : c.samples) {
            data.append(char(v & 0xff));
            if (c.bytes == 2)
                data.append(char(v >> 8));
        }
        QBuffer stream(&data);
        ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
        // Filled with 99, which no case expects, so a channel the function leaves out shows up.
        std::vector<short> maxima(size_t(c.kanaele), 99);
        EXPECT_TRUE(u_->GetMaxValues(&stream, c.kanaele, c.bytes, 5, c.start, maxima.data())) << c.what;
        EXPECT_EQ(maxima, c.maxima) << c.what;
    }
}

TEST_F(LZEKGRohdaten, RawFileReleasedAndReattached) {
    header(0, 0, 0, -1);
    u_->LoadFromFile(recorderFile(samples(100, 3, 4)), 0, true);
    TEigenschaft* inhalt = u_->bdSignal->Inhalt;
    const QString raw = inhalt->asFileName();
    const QByteArray vorher = content(inhalt);
    // A position other than 0, to show that releasing and reattaching bring it back.
    inhalt->stAkt->seek(50);
    u_->EntkoppeleRohdatenFile();
    EXPECT_NE(inhalt->asFileName(), raw);
    EXPECT_EQ(content(inhalt).size(), 0);
    const QString temp = inhalt->asFileName();
    u_->KoppeleRohdatenFile();
    EXPECT_EQ(inhalt->asFileName(), raw);
    EXPECT_EQ(inhalt->stAkt->pos(), 50);
    EXPECT_FALSE(QFile::exists(temp));
    EXPECT_EQ(inhalt->nStreamArt, StreamArtRawFile);
    EXPECT_EQ(content(inhalt), vorher);
    // If the flag were carried over from the temporary file, the recording itself could be deleted
    // as a scratch file.
    EXPECT_FALSE(inhalt->bTempFile); // the raw file stays
}

// The signal in a temporary file, released to the outside analysis (which reads it by name), is still in
// use: a process starting meanwhile leaves it alone.
TEST_F(LZEKGRohdaten, ReleasedSignalFileSurvivesTheCleanUpOfAStartingProcess) {
    header(0, 0, 0, -1);
    const QByteArray data = samples(100, 3, 4);
    ASSERT_GT(u_->LoadFromFile(recorderFile(data), 0, false), 0);
    TEigenschaft* inhalt = u_->bdSignal->Inhalt;
    const QString signal = inhalt->asFileName();
    ASSERT_TRUE(QFileInfo(signal).fileName().startsWith(QStringLiteral("EDB")));
    const QByteArray vorher = content(inhalt);
    u_->EntkoppeleRohdatenFile();
    // Run between release and reattachment, when the blob itself no longer holds the file open.
    // The file must be protected by something other than the open stream.
    removeLeftoverTempFiles();
    EXPECT_TRUE(QFile::exists(signal));
    u_->KoppeleRohdatenFile();
    EXPECT_EQ(inhalt->asFileName(), signal);
    EXPECT_EQ(content(inhalt), vorher);
}

TEST_F(LZEKGRohdaten, MedicationIndicationAndAuthor) {
    // An empty medication is stored as the text "keine Angabe", while an empty author stays empty.
    u_->SetzeMedIndArzt(QString(), QStringLiteral("Synkope"), QString());
    EXPECT_EQ(content(u_->lzekgParAusw->EsName(QStringLiteral("Medikation"))), QByteArray("keine Angabe"));
    EXPECT_EQ(content(u_->lzekgParAusw->EsName(QStringLiteral("Diagnose"))), QByteArray("Synkope"));
    EXPECT_EQ(u_->lzekgParAusw->EsName(QStringLiteral("BefundetDurch"))->vWert.toString(), QString());
}

} // namespace
} // namespace orv::test::lzekgrohdatentest
