// The HES run of a Holter recording with the stand-in engine: its tables through HESAnalyse into beats
// (classes, templates, links, ST values, the table grammar), failed runs (nothing imported, nothing
// stale, everything coupled back), the episode import's edge cases, the suspected-to-confirmed change
// and the analysis driver in HES mode.
#include "db/edcblob.h"
#include "db/extdb.h"
#include "ecg/HESBlocks.h"
#include "ecg/HESInterpretation.h"
#include "holter/edcLZEKG.h"
#include "platform/DateTime.h"
#include "platform/DebugOutput.h"
#include "platform/MessageService.h"
#include "platform/NamedMutex.h"
#include "platform/Registry.h"
#include "platform/TempFile.h"
#include "tests/support/ScopedConfigFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orv::test::lzekghesanalysetest {
namespace {

// Connects a record to no database: extDB gives null, the alternative database is off and progress
// reports are dropped. The one thing a test can steer is rawFolder, which SetUp fills in before
// neu hands the link over. The record is given a pointer to this object, so the link has to
// outlive it.
class Link : public DBComponentLink {
public:
    void DBProgress(const QString&, const QString&, const QString&, int) override {}
    TExtDB* extDB() override { return nullptr; }
    bool GetbUseAltDB() const override { return false; }
    QString GetasAltDBRAWPath() const override { return {}; }
    QString GetasRawFilePath() const override { return rawFolder; }
    QString rawFolder;
};

// The record with the steps of the driver that matter here written into a log.
class HESLZEKG : public TLangzeitEKG {
public:
    using TLangzeitEKG::TLangzeitEKG;
    // An entry is added before the base method runs, so the log shows which steps were started and
    // in what order, even if one of them fails. Nothing clears it; a test that needs an empty log
    // makes a new record with neu.
    std::vector<std::string> log;
    bool EreignisListenErzeugen() override {
        log.push_back("Ereignisse");
        return TLangzeitEKG::EreignisListenErzeugen();
    }
    bool HESEreignisse2EreignisListe(TEKGEreignisArten arten) override {
        log.push_back("HESEreignisse");
        return TLangzeitEKG::HESEreignisse2EreignisListe(arten);
    }
    int StatistikNeu(int nIntervall, bool bProgress, int nEnde, int nStart) override {
        log.push_back("Statistik");
        return TLangzeitEKG::StatistikNeu(nIntervall, bProgress, nEnde, nStart);
    }
    bool StreifenListeErzeugen() override {
        log.push_back("Streifen");
        return TLangzeitEKG::StreifenListeErzeugen();
    }
    void CreateLZEKGBefund(bool b) override {
        log.push_back("Befund");
        TLangzeitEKG::CreateLZEKGBefund(b);
    }
};

// Reads the whole value whatever the stream's position was and leaves it at the start, so a check
// does not disturb a later reader. A property without a stream counts as empty.
QByteArray content(TEigenschaft* e) {
    if (!e->stAkt)
        return {};
    e->stAkt->seek(0);
    const QByteArray bytes = e->stAkt->readAll();
    e->stAkt->seek(0);
    return bytes;
}

// Clear comes first so that no tail of a longer old value survives the write. The stream is used
// right afterwards without a null check, so this relies on Clear leaving one behind.
void setContent(TEigenschaft* e, const QByteArray& bytes) {
    e->Clear();
    e->stAkt->seek(0);
    e->stAkt->write(bytes);
    e->stAkt->seek(0);
}

// Has to return void because it uses a fatal assertion. A failed open ends this helper alone; the
// calling test is marked as failed but goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Makes three little-endian 16-bit values per frame. The term (i * 37) % 400 - 200 runs from -200
// to 199, so the values stay between 1848 and 2247 and still differ from one to the next, which
// lets a comparison notice shifted or lost bytes.
QByteArray samples(int frames) {
    QByteArray b;
    for (int i = 0; i < frames * 3; ++i) {
        char s[2];
        qToLittleEndian<quint16>(quint16(2048 + (i * 37) % 400 - 200), s);
        b.append(s, 2);
    }
    return b;
}

// Descriptors of this process open on the file.
int offeneDeskriptoren(const QString& path) {
    int n = 0;
    // The canonical path is empty for a file that does not exist. The test for an empty target
    // below then gives 0, instead of matching entries that have no link target either.
    const QString ziel = QFileInfo(path).canonicalFilePath();
    // Entries in this folder are symbolic links to what the descriptor refers to. QDir::System is
    // needed as well, because links to sockets, pipes and the like are not listed as plain files.
    for (const QFileInfo& fd :
         QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files))
        n += !ziel.isEmpty() && fd.symLinkTarget() == ziel;
    return n;
}

const TDateTime kBeginn = toTDateTime(wallClock(QDate(2024, 3, 4), QTime(10, 0)));

QString sperrOrdner() {
    // Static, so the tests of this process share one lock folder, which is deleted when the
    // program ends and not between two tests.
    static QTemporaryDir dir;
    return dir.path();
}

// Sets up a complete HES run in a temporary folder: engine path in the registry, a link without a
// database and a record with a loaded recording. A test usually sets the engine's tables with
// tabelle, calls HESAnalyse or an import on u_, then looks at beats(), blob() and the message
// boxes.
class HESLauf : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp_.isValid());
        NamedMutex::setLockFolder(sperrOrdner()); // no other program's HES run in the way
        // Must come before neu: the exchange record takes its working folder from the temporary
        // folder at the moment it is built.
        setTempFolder(temp_.path());
        link_.rawFolder = temp_.path() + QStringLiteral("/RAW/");
        QDir().mkpath(link_.rawFolder);
        QDir().mkpath(temp_.path() + QStringLiteral("/tabellen"));
        engine(QStringLiteral(ORV_HES_STANDIN_ENGINE));
        edb_.hlsAnalyse = &hes_;
        hes_.nPollIntervalMs = 20;
        // Cleared here as well as in TearDown, since a value inherited from the calling shell
        // would change what the engine does. HES_STANDIN_MS has to be set after this loop, because
        // it is in the list too.
        for (const char* v : kUmgebung)
            qunsetenv(v);
        qputenv("HES_STANDIN_MS", "20");
        neu(false);
    }
    void TearDown() override {
        for (const char* v : kUmgebung)
            qunsetenv(v);
        // The record goes while the temporary folder is still the test's own, so whatever it
        // cleans up at its end still finds its files there.
        u_.reset();
        setTempFolder(QString());
    }

    // A variable that tabelle or a test sets must be listed here. Otherwise it would stay in the
    // environment and reach the engine in the tests that follow.
    static constexpr const char* kUmgebung[] = {"HES_STANDIN_MODE", "HES_STANDIN_MS",  "HES_STANDIN_BTF",
                                                "HES_STANDIN_ETF",  "HES_STANDIN_QTF", "HES_STANDIN_STF"};

    static void engine(const QString& path) {
        Registry reg(RegRoot::LocalMachine);
        ASSERT_TRUE(reg.openKey(QString::fromLatin1(hes::kRegKey), true));
        reg.writeString(QString::fromLatin1(hes::kRegEnginePath), path);
    }

    // A fresh HES record with a 210-second recording, in copy or raw-file mode.
    void neu(bool raw) {
        // Assigning the result of make_unique alone would build the new record before the old one
        // is destroyed. Resetting first makes sure that two records never hold files in this
        // folder at the same time, and that the old one is gone before rekorder.dat is rewritten.
        u_.reset();
        u_ = std::make_unique<HESLZEKG>(QStringLiteral("P"), edb_.GetdmPat(), nullptr, true);
        u_->SetedbAkt(&link_);
        u_->nHESPauseMs = 0;
        // Times are counted in days, so 210.0 / 86400 is the 210 seconds of the recording. The
        // import tests depend on this length, because rows beyond 210000 ms are skipped.
        u_->SetzeHeaderSonderDatenAufnPar(QStringLiteral("Rek"), 2, 0, kBeginn, kBeginn + 210.0 / 86400, 3, 2,
                                          200, 0.005, nullptr, 0, nullptr, 0, true, 0, -1);
        const QString rekorder = temp_.path() + QStringLiteral("/rekorder.dat");
        // 200 frames a second for 210 seconds are 42000 frames, or 252000 bytes with three 2-byte
        // values each. The length has to fit the header set above.
        writeFile(rekorder, samples(200 * 210));
        ASSERT_GT(u_->LoadFromFile(rekorder, 0, raw), 0);
        // Checks the mode itself, so that a test running over both modes cannot quietly run twice
        // in the same one.
        ASSERT_EQ(u_->bdSignal->Inhalt->bRawFile(), raw);
    }

    // The table the stand-in engine writes for the extension (".btf", ".stf", ".etf", ".qtf").
    void tabelle(const char* ext, const QByteArray& text) {
        const QString path = temp_.path() + QStringLiteral("/tabellen/t") + QLatin1String(ext);
        writeFile(path, text);
        // Skipping the dot and changing to capitals turns ".btf" into HES_STANDIN_BTF. The setting
        // lasts until TearDown, so a test may set one table before a loop and replace just another
        // one inside it.
        qputenv((QByteArray("HES_STANDIN_") + QByteArray(ext + 1).toUpper()).constData(),
                QFile::encodeName(path));
    }

    TEKGKomplexList& beats() { return *u_->ekgklHauptKomplexe; }
    TEigenschaft* blob(const char* name) { return u_->lzekgHES->EsName(QLatin1String(name)); }
    // Joined texts of the boxes shown so far, added to the check of their count so that a failure
    // tells which message appeared.
    std::string boxTexte() const {
        std::string s;
        for (const auto& b : boxes_.boxes())
            s += b.text.toStdString() + "\n";
        return s;
    }
    // Files of the exchange folder left beside the record's own.
    QStringList reste() const { return QDir(temp_.path()).entryList({QStringLiteral("*.alt")}, QDir::Files); }

    // Members are destroyed in reverse order. The record is declared last because it uses the
    // database object and the link, and edb_ stands after hes_ because it holds a pointer to it.
    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    QTemporaryDir temp_;
    Link link_;
    THESInterpretation hes_;
    TExtDB edb_;
    std::unique_ptr<HESLZEKG> u_;
};

// ---------------------------------------------------------------------------------------------------
// Beats

TEST_F(HESLauf, BeatRowsBecomeBeatsOfTheirCodesClassAndTemplateLinkedInFileOrder) {
    // Positions are samples of 5 ms counted from 10, so 1000 ms gives 1000 / 5 + 10 = 210. Between
    // beats 160 samples apart, 3/5 of the distance, 96, belongs to the end of the earlier beat and
    // 2/5, 64, to the beginning of the later one. The artefact at 530 has no end, and the V beat
    // 180 samples after it has beginning 0.
    struct Case {
        const char* zeile;
        qint32 nPos;
        quint8 byTyp;
        char cKlasse;
        quint16 nTemplate;
        qint32 nRR;
        qint16 nBegin, nEnd;
    } cases[] = {
        {"1 1000 1", 210, 1, 'N', 1, 160, 24, 96}, // the first begins 24 before its position
        {"2 1800 3", 370, 1, 'N', 3, 160, 64, 96},
        {"3 2600 5", 530, 0, 'A', 5, 180, 64, 0}, // an artefact: only its RR to the next beat's begin
        {"4 3500 12", 710, 5, 'V', 4, 140, 0, 84},
        {"5 4200 65", 850, 12, 'P', 1, 160, 56, 96},
        {"6 5000 70", 1010, 2, 'S', 1, 160, 64, 96},
        {"7 5800 0", 1170, 13, 'U', 1, 160, 64, 96},
        {"8 6600 99", 1330, 13, 'U', 3, 160, 64, 96},
        {"9 7400 104", 1490, 1, 'N', 10, 0, 64, 0}, // the last keeps RR and end 0
    };
    QByteArray btf = "HES BEAT TABLE\n";
    for (const Case& c : cases)
        btf += QByteArray(c.zeile) + "\n";
    tabelle(".btf", btf);
    // Three header lines and no rows, so the ST values of the beats must stay zero, as checked
    // below.
    tabelle(".stf", "ST\nL2\nL3\n");

    ASSERT_TRUE(u_->HESAnalyse(true, false));
    ASSERT_EQ(beats().Count(), int(std::size(cases)));
    for (int i = 0; i < beats().Count(); ++i) {
        const Case& c = cases[i];
        const TEKGKomplex* k = beats().GetEKGKomplexe(i);
        SCOPED_TRACE(c.zeile);
        EXPECT_EQ(k->nPos, c.nPos);
        EXPECT_EQ(k->byTyp, c.byTyp);
        EXPECT_EQ(k->cKlasse, c.cKlasse);
        EXPECT_EQ(k->nTemplate, c.nTemplate);
        EXPECT_EQ(k->nRR, c.nRR);
        EXPECT_EQ(k->nBegin, c.nBegin);
        EXPECT_EQ(k->nEnd, c.nEnd);
        EXPECT_TRUE(k->bErweitert);
        // The way back from position to time: (210 - 10) * 5 = 1000 ms, the value in the table
        // row.
        EXPECT_EQ(k->nZeitMS, quint32((c.nPos - 10) * 5));
        EXPECT_EQ(k->nHESWerte, (std::array<qint16, 7>{}));
    }
    EXPECT_EQ(boxes_.count(), 0) << boxTexte();
}

// A row has 16 words: the time comes first, and words 3, 8 and 13 end up in values 1, 2 and 3 of
// the beat. In the second row 65636 - 65536 leaves 100 and so 20 again, while 32768 becomes -32768
// and ends as -6710. The 29999 in the first row marks a missing value and gives 0.
TEST_F(HESLauf, STValuesComeFromTheFirstRowAtOrAfterTheBeatAndAreZeroAfterTheTable) {
    const QByteArray zeilen = "1000 0 100 0 0 0 0 -100 0 0 0 0 29999 0 0 0\n"
                              "2000 0 65636 0 0 0 0 32768 0 0 0 0 -5 0 0 0\n";
    struct Case {
        const char* name;
        QByteArray kopf;
        std::vector<std::array<qint16, 3>> werte; // of the beats at 1000, 1500, 2000, 2500 ms
    } cases[] = {
        // 100 µV-units and no value; the low 16 bits as signed; a beat between rows takes the next row;
        // the beat after the table's end gets none.
        {"three header lines",
         "HES ST TABLE\nLINE 2\nLINE 3\n",
         {{20, -20, 0}, {20, -6710, -1}, {20, -6710, -1}, {0, 0, 0}}},
        {"header line of 253 characters",
         QByteArray(253, 'x') + "\nLINE 2\nLINE 3\n",
         {{20, -20, 0}, {20, -6710, -1}, {20, -6710, -1}, {0, 0, 0}}},
        // A longer line is read as two: the third header line is read as data and the rows are out of step.
        {"header line of 300 characters",
         QByteArray(300, 'x') + "\nLINE 2\nLINE3\n",
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    };
    tabelle(".btf", "HES BEAT TABLE\n1 1000 1\n2 1500 1\n3 2000 1\n4 2500 1\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tabelle(".stf", c.kopf + zeilen);
        // Empties the beat list, so the beats counted below come from this case's run.
        u_->ResetHauptKomplexListe();
        ASSERT_TRUE(u_->HESAnalyse(true, false));
        ASSERT_EQ(beats().Count(), 4);
        for (int i = 0; i < 4; ++i) {
            const auto& w = beats().GetEKGKomplexe(i)->nHESWerte;
            EXPECT_EQ((std::array<qint16, 3>{w[1], w[2], w[3]}), c.werte[size_t(i)]) << i;
            // Values 0 and 4 have no source in these rows and must stay 0, which would show a
            // column stored one place off.
            EXPECT_EQ(w[0], 0);
            EXPECT_EQ(w[4], 0);
        }
    }
}

// The header is three words and a row is three more: number, time, code. In the last case the 22
// digits split after 19, giving time 123456 and code 789; the final 1 starts a row that is cut
// short and dropped.
TEST_F(HESLauf, TheBeatTableIsReadWordByWord) {
    QByteArray viele = "HES BEAT TABLE\n";
    // Beats 200 ms apart are 40 samples apart, so a beginning of 2/5 is 16. The last row is at
    // 1000 + 999 * 200 = 200800 ms, still inside the recording; more rows or a wider step would
    // soon be skipped as outside.
    for (int i = 0; i < 1000; ++i)
        viele += QByteArray::number(i) + " " + QByteArray::number(1000 + i * 200) + " 1\n";
    struct Case {
        const char* name;
        QByteArray btf;
        std::vector<std::pair<quint32, qint16>> beats; // time, code
    } cases[] = {
        {"empty file", "", {}},
        {"header cut short", "HES BEAT", {}},
        {"header only", "HES BEAT TABLE\n", {}},
        {"last row cut short", "HES BEAT TABLE\n1 1000 1\n2 1800 5\n3 2600\n", {{1000, 1}, {1800, 5}}},
        // Line breaks do not matter; a word is read from its beginning; no number reads as 0.
        {"words", "H B T 1 1000x 1 2 +1800 -1\n3 abc 70", {{1000, 1}, {1800, -1}, {0, 70}}},
        // A word has at most 19 characters: the rest is the next word.
        {"long word", "H B T 1 0000000000000123456789 1", {{123456, 789}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tabelle(".btf", c.btf);
        u_->ResetHauptKomplexListe();
        ASSERT_TRUE(u_->HESAnalyse(true, false));
        ASSERT_EQ(beats().Count(), int(c.beats.size()));
        for (int i = 0; i < beats().Count(); ++i) {
            EXPECT_EQ(beats().GetEKGKomplexe(i)->nZeitMS, c.beats[size_t(i)].first) << i;
            EXPECT_EQ(beats().GetEKGKomplexe(i)->nHESTyp, c.beats[size_t(i)].second) << i;
        }
    }

    // n rows, n beats; the first begins 24 before its position, the others 2/5 of the distance.
    tabelle(".btf", viele);
    u_->ResetHauptKomplexListe();
    ASSERT_TRUE(u_->HESAnalyse(true, false));
    ASSERT_EQ(beats().Count(), 1000);
    EXPECT_EQ(beats().GetEKGKomplexe(0)->nBegin, 24);
    EXPECT_EQ(beats().GetEKGKomplexe(999)->nBegin, 16);
    EXPECT_EQ(beats().GetEKGKomplexe(999)->nPos, 10 + (1000 + 999 * 200) / 5);
    EXPECT_EQ(boxes_.count(), 0) << boxTexte();
}

// Rows outside the 210 seconds of the recording are no beats or episodes of it: skipped, and counted in
// the import's trace.
TEST_F(HESLauf, RowsOutsideTheRecordingAreSkippedAndCounted) {
    struct Case {
        const char* name;
        QByteArray btf, etf;
        std::vector<quint32> beats; // times in ms
        int episodes;               // of kind 24
        const char* told;           // in the trace, or empty
    } cases[] = {
        {"beats at 2,000,000,000 ms and before the start",
         "H B T\n1 1000 1\n2 2000000000 1\n3 -5 1\n4 -2147483648 1\n5 210000 1\n6 210001 1\n",
         "",
         {1000, 210000},
         0,
         "4 Zeilen der Schlagtabelle"},
        {"episodes beyond the end, before the start, reaching past the end and of negative length",
         "H B T\n",
         "1 20000 51 1000\n2 2000000000 51 1000\n3 -20000 51 1000\n4 209000 51 2000\n5 30000 51 -1000\n",
         {},
         1,
         "4 Zeilen der Ereignistabelle"},
        {"every row inside", "H B T\n1 1000 1\n", "1 20000 51 1000\n", {1000}, 1, ""},
    };
    TEKGEreignisArten arten;
    arten << ekgeVorhofFlimmernFlattern;
    tabelle(".stf", "ST\nL2\nL3\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tabelle(".btf", c.btf);
        u_->ResetHauptKomplexListe();
        u_->ResetEreignisListen();
        // Starts after the lists were reset and covers the run as well as the event import,
        // because the beat and the event tables are counted in different steps.
        DebugOutputCapture trace;
        ASSERT_TRUE(u_->HESAnalyse(true, false));
        // Written after the run, because the run uses the exchange files of this record itself,
        // while the event import below reads these two by their names.
        writeFile(u_->lzekgHES->AustauschDatei(QStringLiteral(".etf")), "HES EVENT TABLE V1\n" + c.etf);
        writeFile(u_->lzekgHES->AustauschDatei(QStringLiteral(".qtf")), "HES QT TABLE V1\n");
        EXPECT_TRUE(u_->HESEreignisse2EreignisListe(arten));
        std::vector<quint32> got;
        for (int i = 0; i < beats().Count(); ++i)
            got.push_back(beats().GetEKGKomplexe(i)->nZeitMS);
        EXPECT_EQ(got, c.beats);
        EXPECT_EQ(u_->EreignisListe(ekgeVorhofFlimmernFlattern)->Count(), c.episodes);
        // The case without skipped rows must not mention "außerhalb", so a message about 0 rows
        // would fail here.
        const QString texts = trace.texts().join(QLatin1Char('\n'));
        if (*c.told)
            EXPECT_TRUE(texts.contains(QLatin1String(c.told))) << texts.toStdString();
        else
            EXPECT_FALSE(texts.contains(QLatin1String("außerhalb"))) << texts.toStdString();
    }
    EXPECT_EQ(boxes_.count(), 0) << boxTexte();
}

// ---------------------------------------------------------------------------------------------------
// The run and what it leaves

TEST_F(HESLauf, ASuccessfulRunTakesTheNewTablesAndGivesTheRecordingBackIntact) {
    for (bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "raw file" : "copy");
        neu(raw);
        TEigenschaft* inhalt = u_->bdSignal->Inhalt;
        const QString datei = inhalt->asFileName();
        const QByteArray vorher = content(inhalt);
        // An old table with a single beat. Had the run kept it, the count would be 1 instead of 3
        // and the start of the content would differ.
        setContent(blob("BeatTable"), "OLD BEAT TABLE\n1 500 1\n");

        ASSERT_TRUE(u_->HESAnalyse(true, false));
        EXPECT_EQ(beats().Count(), 3); // the engine's own table
        EXPECT_TRUE(content(blob("BeatTable")).startsWith("HES BEAT TABLE"));
        EXPECT_TRUE(content(blob("ST")).startsWith("HES ST TABLE"));
        EXPECT_EQ(blob("BeatTable")->asFileName(), u_->lzekgHES->AustauschDatei(QStringLiteral(".btf")));
        // The engine was given the recording's own file name, and the recording must carry the
        // same name again after the run.
        EXPECT_EQ(hes_.asECGFile(), datei);
        EXPECT_EQ(hes_.asPMFile(), QStringLiteral("Dummy.pmf"));
        EXPECT_EQ(hes_.nDauerSek, 210);
        EXPECT_EQ(inhalt->asFileName(), datei);
        EXPECT_EQ(content(inhalt), vorher);
        EXPECT_EQ(inhalt->bRawFile(), raw);
        if (raw) {
            // Still a reference: the next save stores the file's name, not its samples.
            EXPECT_EQ(inhalt->nStreamArt, StreamArtRawFile);
            QIODevice* gespeichert = inhalt->blobToStore();
            EXPECT_TRUE(gespeichert->readAll().startsWith(kRawFileMarker));
        }
        EXPECT_TRUE(reste().isEmpty());
        EXPECT_EQ(boxes_.count(), 0) << boxTexte();
    }
}

// For each kind of failure, in both modes, the old tables hold content that could be imported by
// mistake: two beats in alteBeats and a text as events. The list must stay empty, the user must
// get a message, and recording and tables must be as they were before.
TEST_F(HESLauf, AFailedRunImportsNothingKeepsTheTablesAndCouplesEverythingBack) {
    std::mutex m;
    std::condition_variable cv;
    // halten asks the thread to keep the lock, gehalten reports that it has it. Both are guarded
    // by m and share one condition variable, hence the checks in the waits.
    bool halten = false, gehalten = false;
    // Another run holding the lock: a thread of its own owns it until told. It is told to hold before it
    // starts: a thread that took the lock before being told would find nothing to hold for, let go at once
    // and leave the lock free to the run (as under load, when the new thread runs first).
    std::thread sperre;
    auto sperren = [&] {
        {
            std::lock_guard<std::mutex> l(m);
            halten = true;
        }
        sperre = std::thread([&] {
            NamedMutex mutex(QStringLiteral("HESMUTEX"));
            mutex.wait();
            std::unique_lock<std::mutex> l(m);
            gehalten = true;
            cv.notify_all();
            cv.wait(l, [&] { return !halten; });
            mutex.release();
        });
        // Returns once the lock is really held. Without this wait the run could get to the lock
        // first and succeed.
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return gehalten; });
    };
    // Lets the thread go and joins it before gehalten is reset, so no other thread touches the
    // flag by then. The reset matters because the case runs again in the second mode, where
    // sperren would otherwise return before the lock is taken.
    auto freigeben = [&] {
        {
            std::lock_guard<std::mutex> l(m);
            halten = false;
        }
        cv.notify_all();
        sperre.join();
        gehalten = false;
    };

    struct Case {
        const char* name;
        std::function<void()> vorher;
        std::function<void()> nachher;
    } cases[] = {
        {"no engine", [&] { engine(QString()); }, [&] { engine(QStringLiteral(ORV_HES_STANDIN_ENGINE)); }},
        {"engine error", [] { qputenv("HES_STANDIN_MODE", "fail"); }, [] { qunsetenv("HES_STANDIN_MODE"); }},
        {"engine crash", [] { qputenv("HES_STANDIN_MODE", "crash"); }, [] { qunsetenv("HES_STANDIN_MODE"); }},
        // The exchange record had its tables out already: the engine must write them anew.
        {"no result tables", [] { qputenv("HES_STANDIN_MODE", "nofiles"); },
         [] { qunsetenv("HES_STANDIN_MODE"); }},
        {"lock not obtained",
         [&] {
             Registry reg(RegRoot::LocalMachine);
             reg.openKey(QString::fromLatin1(hes::kRegKey), true);
             // The lock is released in nachher, after HESAnalyse has returned. The run therefore
             // has to give up by itself; with an endless wait the test would hang.
             reg.writeInteger(QString::fromLatin1(hes::kRegMutexTimeout), 0);
             sperren();
         },
         [&] { freigeben(); }},
        // Execute raises when it cannot write its configuration file.
        {"setup error",
         [&] {
             // A folder with the configuration file's name makes opening it for writing fail. A
             // file left there by an earlier case would stop mkpath from making the folder, so it
             // is removed first. nachher takes the folder away again for the runs that follow.
             const QString cfg = temp_.path() + QStringLiteral("/RUN_LTE.CFG");
             QFile::remove(cfg); // of the runs before
             ASSERT_TRUE(QDir().mkpath(cfg));
         },
         [&] { QDir().rmdir(temp_.path() + QStringLiteral("/RUN_LTE.CFG")); }},
    };
    for (bool raw : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (raw ? " (raw file)" : ""));
            // A new record per case, so an empty beat list and an intact recording do not depend
            // on what the previous failure left.
            neu(raw);
            TEigenschaft* inhalt = u_->bdSignal->Inhalt;
            const QString datei = inhalt->asFileName();
            const QByteArray aufnahme = content(inhalt);
            const QByteArray alteBeats = "OLD BEAT TABLE\n1 500 1\n2 1300 1\n";
            setContent(blob("BeatTable"), alteBeats);
            setContent(blob("EventTable"), "OLD EVENTS");
            boxes_.clear();

            c.vorher();
            const bool r = u_->HESAnalyse(true, false);
            // Undone before the checks, so the surroundings are restored whatever the checks find.
            // For the lock case this also joins the thread.
            c.nachher();

            EXPECT_FALSE(r);
            EXPECT_EQ(beats().Count(), 0);
            EXPECT_GE(boxes_.count(), 1);
            EXPECT_EQ(content(blob("BeatTable")), alteBeats);
            EXPECT_EQ(content(blob("EventTable")), QByteArray("OLD EVENTS"));
            EXPECT_EQ(blob("BeatTable")->nStreamArt, StreamArtFile);
            EXPECT_EQ(inhalt->asFileName(), datei);
            EXPECT_EQ(content(inhalt), aufnahme);
            EXPECT_EQ(inhalt->bRawFile(), raw);
            EXPECT_EQ(inhalt->nStreamArt, raw ? StreamArtRawFile : StreamArtFile);
            EXPECT_TRUE(reste().isEmpty()) << reste().join(QLatin1Char(' ')).toStdString();
        }
    }
}

// Both runs use the same record, so the first run's tables are at hand when the second one writes
// none. They must be kept as content but not counted as a new result.
TEST_F(HESLauf, ARunThatWritesNoTablesAfterAGoodOneDoesNotImportTheOldOnes) {
    ASSERT_TRUE(u_->HESAnalyse(true, false));
    ASSERT_EQ(beats().Count(), 3);
    // This local copy hides the fixture's method of the same name for the rest of the test.
    const QByteArray tabelle = content(blob("BeatTable"));
    u_->ResetHauptKomplexListe();
    qputenv("HES_STANDIN_MODE", "nofiles");
    EXPECT_FALSE(u_->HESAnalyse(true, false));
    EXPECT_EQ(beats().Count(), 0);
    EXPECT_EQ(content(blob("BeatTable")), tabelle);
    ASSERT_EQ(boxes_.count(), 1) << boxTexte();
    EXPECT_TRUE(boxes_.boxes()[0].text.contains(QStringLiteral("Ergebnisdatei fehlt")));
}

TEST_F(HESLauf, WithoutTheHESComponentOrAnExchangeNameNothingIsTouched) {
    TEigenschaft* inhalt = u_->bdSignal->Inhalt;
    const QString datei = inhalt->asFileName();
    // A name that leads out of the exchange folder is refused with one box, before the recording
    // is set out.
    u_->lzekgHES->EsName(QStringLiteral("FileName"))->vWert = QStringLiteral("../x");
    EXPECT_FALSE(u_->HESAnalyse(true, false));
    EXPECT_EQ(boxes_.count(), 1) << boxTexte();
    EXPECT_EQ(inhalt->asFileName(), datei);

    edb_.hlsAnalyse = nullptr;
    // Made after hlsAnalyse was set to null and given no recording. The boxes are not cleared in
    // between, so its message is the second one.
    HESLZEKG ohne(QStringLiteral("P"), edb_.GetdmPat(), nullptr, true);
    EXPECT_FALSE(ohne.HESAnalyse(true, false));
    EXPECT_EQ(boxes_.count(), 2);
}

// ---------------------------------------------------------------------------------------------------
// Episodes

struct Ereignis {
    qint32 nStart, nEnde, nAnzahl, nHF;
    bool operator==(const Ereignis&) const = default;
};

// A missing list gives an empty result, so a caller need not test for null first.
std::vector<Ereignis> ereignisse(const TEKGEreignisList* l) {
    std::vector<Ereignis> v;
    for (int i = 0; l && i < l->Count(); ++i) {
        const TEKGEreignis* e = l->GetEKGEreignisse(i);
        v.push_back({e->nStart, e->nEnde, e->nAnzahl, e->nHF});
    }
    return v;
}

// Times become negative sample numbers without the offset of 10 that beats have: 20000 ms is
// -4000, and its end after 1000 ms is -4200. A row before 10000 ms is dropped, and so is the
// unknown code 77. Three joined rows end at 30000 ms, or -6000, with length 10000 and QT (400 +
// 500) / 2 = 450. An event without QT carries -1.
TEST_F(HESLauf, EpisodesBecomeEventsWithTheirQTMergedAndSortedByStart) {
    struct Case {
        const char* name;
        QByteArray etf, qtf;
        std::vector<Ereignis> verdacht, sicher; // kinds 23 and 24
    } cases[] = {
        {"before and from 10 s",
         "1 9999 51 5000\n2 10000 51 5000\n",
         "10000 0 0 400\n",
         {},
         {{-2000, -3000, 5000, 400}}},
        // The second row starts where the first ended: one event; the QT mean runs over the values > 0.
        {"continued episode and QT mean",
         "1 20000 50 5000\n2 25000 50 3000\n3 28000 50 2000\n",
         "20000 0 0 400\n25000 0 0 500\n28000 0 0 29999\n",
         {{-4000, -6000, 10000, 450}},
         {}},
        // 29999 is no value; after the QT table's end there is none either.
        {"no QT value",
         "1 20000 51 1000\n2 40000 51 1000\n",
         "20000 0 0 29999\n",
         {},
         {{-4000, -4200, 1000, -1}, {-8000, -8200, 1000, -1}}},
        {"sorted by start",
         "1 50000 51 1000\n2 20000 51 1000\n3 30000 77 1000\n",
         "60000 0 0 300\n",
         {},
         {{-4000, -4200, 1000, 300}, {-10000, -10200, 1000, 300}}},
        {"empty tables", "", "", {}, {}},
    };
    TEKGEreignisArten arten;
    arten << ekgeVerdachtVorhofFlimmernFlattern << ekgeVorhofFlimmernFlattern;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same record serves the whole loop. Without the reset the events of earlier cases
        // would be counted again, in ekgeAlle too.
        u_->ResetEreignisListen();
        const QString etf = u_->lzekgHES->AustauschDatei(QStringLiteral(".etf"));
        const QString qtf = u_->lzekgHES->AustauschDatei(QStringLiteral(".qtf"));
        writeFile(etf, "HES EVENT TABLE V1\n" + c.etf);
        writeFile(qtf, "HES QT TABLE V1\n" + c.qtf);

        EXPECT_TRUE(u_->HESEreignisse2EreignisListe(arten));
        EXPECT_EQ(ereignisse(u_->EreignisListe(ekgeVerdachtVorhofFlimmernFlattern)), c.verdacht);
        EXPECT_EQ(ereignisse(u_->EreignisListe(ekgeVorhofFlimmernFlattern)), c.sicher);
        EXPECT_EQ(u_->EreignisListe(ekgeAlle)->Count(), int(c.verdacht.size() + c.sicher.size()));
        for (_TEKGEreignisArt art : {ekgeVerdachtVorhofFlimmernFlattern, ekgeVorhofFlimmernFlattern}) {
            const TEKGEreignisList* l = u_->EreignisListe(art);
            for (int i = 0; i < l->Count(); ++i) {
                const TEKGEreignis* e = l->GetEKGEreignisse(i);
                EXPECT_EQ(e->eaTyp, art);
                EXPECT_EQ(e->nDauer, -1);
                EXPECT_TRUE(e->bAuto);
                EXPECT_FALSE(e->bDrucken);
                // The general list must hold the very same object as the list of its kind, since
                // the search is by pointer.
                EXPECT_GE(u_->EreignisListe(ekgeAlle)->IndexOf(e), 0);
            }
        }
        // The import has to close both tables again, even when they hold nothing but the header.
        EXPECT_EQ(offeneDeskriptoren(etf), 0);
        EXPECT_EQ(offeneDeskriptoren(qtf), 0);
    }
    EXPECT_EQ(boxes_.count(), 0) << boxTexte();
}

TEST_F(HESLauf, AnEventImportWithoutAKindOfTheHESOpensNoFile) {
    const QString etf = u_->lzekgHES->AustauschDatei(QStringLiteral(".etf"));
    writeFile(etf, "HES EVENT TABLE V1\n1 20000 51 1000\n");
    writeFile(u_->lzekgHES->AustauschDatei(QStringLiteral(".qtf")), "HES QT TABLE V1\n");
    // The watch starts after the two tables were written, so opening them for writing is not
    // counted. Non-blocking, because the loop below reads until nothing is left and would
    // otherwise wait there.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(temp_.path()).constData(), IN_OPEN), 0);
    // Counts successful reads, not events, as one read can return several. Just zero or more than
    // zero has a meaning. Reading also empties the queue, so the next call sees what was opened
    // since this one.
    auto geoeffnet = [&] {
        char buffer[4096];
        int n = 0;
        while (read(watch, buffer, sizeof buffer) > 0)
            ++n;
        return n;
    };

    TEKGEreignisArten andere;
    andere << ekgeVPaar << ekgeManuell << ekgeSchrittmacher;
    EXPECT_FALSE(u_->HESEreignisse2EreignisListe(andere));
    EXPECT_EQ(geoeffnet(), 0);
    EXPECT_FALSE(u_->HESEreignisse2EreignisListe(TEKGEreignisArten()));
    EXPECT_EQ(geoeffnet(), 0);

    TEKGEreignisArten verdacht;
    verdacht << ekgeVerdachtVorhofFlimmernFlattern; // code 51 is not asked for: nothing, but read
    // True although nothing is added: the result says that the tables could be read, not that
    // events were found.
    EXPECT_TRUE(u_->HESEreignisse2EreignisListe(verdacht));
    EXPECT_GT(geoeffnet(), 0);
    EXPECT_EQ(u_->EreignisListe(ekgeAlle)->Count(), 0);
    close(watch);

    // Tables that cannot be read: false, no box.
    QFile::remove(etf);
    EXPECT_FALSE(u_->HESEreignisse2EreignisListe(verdacht));
    EXPECT_EQ(boxes_.count(), 0) << boxTexte();
}

TEST_F(HESLauf, ASuspectedEpisodeBecomesAConfirmedOne) {
    writeFile(u_->lzekgHES->AustauschDatei(QStringLiteral(".etf")),
              "HES EVENT TABLE V1\n1 20000 50 1000\n2 40000 50 1000\n3 60000 51 1000\n");
    writeFile(u_->lzekgHES->AustauschDatei(QStringLiteral(".qtf")), "HES QT TABLE V1\n");
    TEKGEreignisArten arten;
    arten << ekgeVerdachtVorhofFlimmernFlattern << ekgeVorhofFlimmernFlattern;
    ASSERT_TRUE(u_->HESEreignisse2EreignisListe(arten));
    TEKGEreignisList* verdacht = u_->EreignisListe(ekgeVerdachtVorhofFlimmernFlattern);
    TEKGEreignisList* sicher = u_->EreignisListe(ekgeVorhofFlimmernFlattern);
    // The pointer is kept across the change to show below that the object itself moves to the
    // other list and is not copied.
    TEKGEreignis* zweites = verdacht->GetEKGEreignisse(1);

    // The list has two entries, so -1 and 2 lie just outside on either side. Both must be refused
    // and leave the lists alone.
    for (int index : {-1, 2})
        EXPECT_FALSE(u_->HESChangeCVFF2VFF(index)) << index;
    EXPECT_TRUE(u_->HESChangeCVFF2VFF(1));
    EXPECT_EQ(verdacht->Count(), 1);
    ASSERT_EQ(sicher->Count(), 2);
    // The moved event starts at 40000 ms but stands behind the one at 60000 ms.
    EXPECT_EQ(sicher->GetEKGEreignisse(1), zweites); // appended, not sorted in
    EXPECT_EQ(zweites->eaTyp, ekgeVorhofFlimmernFlattern);
    EXPECT_GE(u_->EreignisListe(ekgeAlle)->IndexOf(zweites), 0);
    EXPECT_EQ(u_->EreignisListe(ekgeAlle)->Count(), 3);
    // One suspected event is left, so index 1, valid a moment ago, is now out of range.
    EXPECT_FALSE(u_->HESChangeCVFF2VFF(1));
}

// ---------------------------------------------------------------------------------------------------
// The analysis driver in HES mode

TEST_F(HESLauf, TheAnalysisOfAHESRecordingRunsOnTheEnginesResultOrFailsWithoutTheGuardedSteps) {
    QByteArray btf = "HES BEAT TABLE\n";
    // The last beat lies at 1000 + 249 * 800 = 200200 ms, inside the 210 seconds, so no row is
    // skipped and 250 beats are expected.
    for (int i = 0; i < 250; ++i)
        btf += QByteArray::number(i) + " " + QByteArray::number(1000 + i * 800) + " 1\n";
    tabelle(".btf", btf);
    tabelle(".etf", "HES EVENT TABLE V1\n1 20000 51 30000\n2 120000 50 10000\n");
    tabelle(".qtf", "HES QT TABLE V1\n20000 0 0 380\n120000 0 0 390\n");
    struct Case {
        const char* mode;
        bool ergebnis;
        int beats;
        const char* log;
    } cases[] = {
        {"", true, 250, "Ereignisse HESEreignisse Statistik Streifen Befund"},
        {"fail", false, 0, "Befund"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // A new record also brings an empty log, so the steps of the first case do not show up in
        // the second.
        neu(false);
        qputenv("HES_STANDIN_MODE", c.mode);
        boxes_.clear();
        u_->lsStartAnalyse = 3;
        u_->bLZEKGStatOrgSave = false;
        u_->nLZEKGStatistikIntervallLaenge = 60;
        u_->nLZEKGStatistikTrendIntervallLaenge = 60;
        EXPECT_EQ(u_->StartAnalyse(), c.ergebnis);
        std::string log;
        for (const std::string& s : u_->log)
            log += (log.empty() ? "" : " ") + s;
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(beats().Count(), c.beats);
        if (c.ergebnis) {
            // 20000 ms and 20000 + 30000 = 50000 ms become -4000 and -10000; the QT value 380 is
            // from the row at the same time.
            EXPECT_EQ(ereignisse(u_->EreignisListe(ekgeVorhofFlimmernFlattern)),
                      (std::vector<Ereignis>{{-4000, -10000, 30000, 380}}));
            EXPECT_EQ(u_->EreignisListe(ekgeVerdachtVorhofFlimmernFlattern)->Count(), 1);
            // Fatal on purpose, because the next line reads the first element.
            ASSERT_FALSE(u_->pStatistik.empty());
            EXPECT_GT(u_->pStatistik[0].nSchlaege, 0);
            EXPECT_EQ(boxes_.count(), 0) << boxTexte();
        } else {
            // The event table is still set for this case, so an import despite the failure would
            // show here as one event.
            EXPECT_EQ(u_->EreignisListe(ekgeVorhofFlimmernFlattern)->Count(), 0);
            EXPECT_EQ(boxes_.count(), 1) << boxTexte();
        }
    }
}

} // namespace
} // namespace orv::test::lzekghesanalysetest
