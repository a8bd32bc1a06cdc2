// tools/holter-eval on a folder of two WFDB records the test writes: synthetic ECGs with known beats
// (format 212, two signals, 200 and 360 Hz) and their annotations.
#include "HolterEval.h"
#include "SyntheticEcg.h"

#include "db/edcEigenschaft.h"
#include "holter/edcLZEKGPar.h"
#include "platform/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>

#include <sys/stat.h>

namespace orv::test {
namespace {

// Writes record `name` at `rate` Hz: signal 0 "MLII" the synthetic ECG, signal 1 "V1" half of it; the
// annotations N or V at the synthetic R positions; `seconds` long.
void writeRecord(const QString& folder, const std::string& name, int rate, int pvcEvery, std::uint32_t seed,
                 int seconds = 90) {
    ekgeval::SyntheticEcgOptions o;
    o.length = 200LL * seconds;
    o.pvcEvery = pvcEvery;
    o.seed = seed;
    const ekgeval::SyntheticEcg ecg = ekgeval::makeSyntheticEcg(o);
    const long long n = o.length * rate / 200;
    auto at = [&](long long i) {
        return ecg.samples[size_t(std::min<long long>(i * 200 / rate, o.length - 1))];
    };
    const std::string base = folder.toStdString() + "/" + name;
    std::ofstream dat(base + ".dat", std::ios::binary);
    for (long long i = 0; i < n; ++i) {
        // One frame of two 12-bit samples in three bytes; gain 204.8 units per mV: digits unchanged.
        const int a = std::clamp<int>(at(i), -2048, 2047) & 0xfff,
                  b = std::clamp<int>(at(i) / 2, -2048, 2047) & 0xfff;
        dat.put(char(a & 0xff));
        dat.put(char(((a >> 8) & 0x0f) | ((b >> 4) & 0xf0)));
        dat.put(char(b & 0xff));
    }
    std::ofstream hea(base + ".hea");
    hea << name << " 2 " << rate << ' ' << n << "\n"
        << name << ".dat 212 204.8 12 0 0 0 0 MLII\n"
        << name << ".dat 212 204.8 12 0 0 0 0 V1\n";
    std::ofstream atr(base + ".atr", std::ios::binary);
    long long last = 0;
    for (const ekgeval::SyntheticBeat& beat : ecg.beats) {
        const long long t = beat.rSample * rate / 200;
        const unsigned w = (unsigned(beat.ventricular ? 5 : 1) << 10) | unsigned(t - last);
        atr.put(char(w & 0xff));
        atr.put(char(w >> 8));
        last = t;
    }
    atr.put(0);
    atr.put(0);
}

TEST(HolterEvalTool, TwoRecordsGiveTheDetectorAlonesBeatsAndBothTables) {
    QTemporaryDir dir;
    writeRecord(dir.path(), "201", 200, 6, 3);
    writeRecord(dir.path(), "202", 360, 0, 4, 150); // long enough for 100 NN intervals
    QFile list(dir.path() + "/RECORDS");
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("201\n202\n");
    list.close();

    QProcess tool;
    tool.start(QStringLiteral(HOLTER_EVAL_TOOL), {dir.path(), dir.path() + "/out"});
    ASSERT_TRUE(tool.waitForFinished(120000));
    const QString out = QString::fromUtf8(tool.readAllStandardOutput());
    ASSERT_EQ(tool.exitCode(), 0) << out.toStdString() << tool.readAllStandardError().toStdString();
    // The analysis detector gets the detector alone's samples: no difference, both tables printed.
    EXPECT_TRUE(out.contains(QStringLiteral("201: analysis-detector beats"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("202: analysis-detector beats"))) << out.toStdString();
    EXPECT_EQ(out.count(QStringLiteral("different from the detector alone 0,")), 2) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Detector alone")));
    EXPECT_TRUE(out.contains(QStringLiteral("Holter path")));
    for (const char* name : {"201", "202"}) {
        QFile f(dir.path() + "/out/" + name + ".txt");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        const QStringList lines = QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts);
        EXPECT_GT(lines.size(), 40) << name;
        for (const QString& line : lines)
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+ [NSVPUA]$")).match(line).hasMatch())
                << line.toStdString();
    }
    // Record 201's ventricular beats come back as V.
    QFile f(dir.path() + "/out/201.txt");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_GT(QString::fromLatin1(f.readAll()).count(QStringLiteral(" V\n")), 5);
    // The statistics export (standard layout: header, the record's one hour, "Gesamt") and the findings text.
    for (const char* name : {"201", "202"}) {
        QFile csv(dir.path() + "/out/" + name + ".stats.csv");
        ASSERT_TRUE(csv.open(QIODevice::ReadOnly)) << name;
        const QStringList lines = QString::fromUtf8(csv.readAll()).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 3) << name;
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Zeit,Anzahl,Min. HF,")));
        EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Gesamt,")));
        for (const QString& line : lines)
            EXPECT_EQ(line.count(u',') + 1, 28) << line.toStdString();
        QFile text(dir.path() + "/out/" + name + ".findings.txt");
        ASSERT_TRUE(text.open(QIODevice::ReadOnly)) << name;
        EXPECT_TRUE(QString::fromUtf8(text.readAll()).startsWith(QStringLiteral("Das EKG von ")));
        // The analysis blob: a version-8 header, the day's beats behind it.
        QFile blob(dir.path() + "/out/" + name + ".blob");
        ASSERT_TRUE(blob.open(QIODevice::ReadOnly)) << name;
        const QByteArray b = blob.readAll();
        ASSERT_GT(b.size(), 212) << name;
        EXPECT_EQ(b.left(4), QByteArray("RV24"));
        EXPECT_EQ(qFromLittleEndian<qint32>(b.constData() + 8), 8);
        EXPECT_GT(qFromLittleEndian<qint32>(b.constData() + 208), 40);
    }
    // The bridge's NN intervals in hrv-tool's input form; where the HRV analysis ran, the values that depend
    // on the NN intervals alone are those hrv-tool computes from that file.
    const QStringList nurNN = {
        "nMeanNN",     "nMaxNN",      "nMinNN",       "fVarianz",     "fSDNNGesamt", "fRMSSD",
        "fSDSD",       "nNN50",       "fPNN50",       "nNN20",        "fPNN20",      "fHRVIndex",
        "fSD1Quadrat", "fSD2Quadrat", "nModus",       "nModusAnzahl", "fAMo",        "nHistoMax",
        "nHistoMin",   "nSpannweite", "nHistoBreite", "fStressIndex", "fAMoProMo",   "fKehrwertMoSpannweite"};
    auto werte = [](const QString& text) {
        QMap<QString, QString> m;
        for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts))
            m.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
        return m;
    };
    int mitHRV = 0;
    for (const char* name : {"201", "202"}) {
        const QString nn = dir.path() + "/out/" + name + ".nn.txt";
        QFile nnFile(nn);
        ASSERT_TRUE(nnFile.open(QIODevice::ReadOnly)) << name;
        const QStringList lines = QString::fromLatin1(nnFile.readAll()).split('\n', Qt::SkipEmptyParts);
        ASSERT_GT(lines.size(), 50) << name;
        for (const QString& line : lines)
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d{3}$")).match(line).hasMatch())
                << line.toStdString();
        QFile hrv(dir.path() + "/out/" + name + ".hrv.txt");
        if (!hrv.open(QIODevice::ReadOnly)) {
            EXPECT_TRUE(out.contains(QStringLiteral("%1: the HRV analysis failed").arg(name))) << name;
            continue;
        }
        ++mitHRV;
        const auto eigen = werte(QString::fromLatin1(hrv.readAll()));
        QProcess hrvTool;
        hrvTool.start(QStringLiteral(HRV_TOOL), {nn});
        ASSERT_TRUE(hrvTool.waitForFinished(60000));
        ASSERT_EQ(hrvTool.exitCode(), 0) << hrvTool.readAllStandardError().toStdString();
        const auto referenz = werte(QString::fromLatin1(hrvTool.readAllStandardOutput()));
        EXPECT_NEAR(eigen.value("nMeanNN").toInt(), 800, 5) << name; // 160 samples at 200 Hz
        for (const QString& key : nurNN) {
            ASSERT_TRUE(eigen.contains(key)) << key.toStdString();
            EXPECT_EQ(eigen.value(key), referenz.value(key)) << name << " " << key.toStdString();
        }
    }
    EXPECT_EQ(mitHRV, 1); // 90 s with every sixth beat ventricular leave record 201 fewer than 100

    // The work files are gone.
    EXPECT_FALSE(QDir(dir.path() + "/out/.201.work").exists());

    // A name that is not a bare record name is refused.
    QProcess bad;
    bad.start(QStringLiteral(HOLTER_EVAL_TOOL), {dir.path(), dir.path() + "/out", "../201"});
    ASSERT_TRUE(bad.waitForFinished(10000));
    EXPECT_EQ(bad.exitCode(), 2);
}

// A record's signal or annotation file that is a FIFO (opening it waits for a writer) or a device (it
// never ends): refused at once.
TEST(HolterEvalTool, RefusesARecordFileThatIsNoRegularFile) {
    for (const char* file : {"204.dat", "204.atr"}) {
        for (const bool device : {false, true}) {
            SCOPED_TRACE(std::string(file) + (device ? " a device" : " a FIFO"));
            QTemporaryDir dir;
            writeRecord(dir.path(), "204", 200, 0, 5, 20);
            const QString path = dir.path() + QLatin1Char('/') + QLatin1String(file);
            ASSERT_TRUE(QFile::remove(path));
            if (device)
                ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
            else
                ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            QProcess tool;
            tool.start(QStringLiteral(HOLTER_EVAL_TOOL), {dir.path(), dir.path() + "/out", "204"});
            if (!tool.waitForFinished(60000)) {
                tool.kill();
                tool.waitForFinished();
                ADD_FAILURE() << "holter-eval did not end";
                continue;
            }
            EXPECT_EQ(tool.exitCode(), 1);
            const QByteArray err = tool.readAllStandardError();
            EXPECT_TRUE(err.contains("is not a regular file")) << err.toStdString();
        }
    }
}

// --db: the analysed record saved into a new embedded database, loaded into a second record and found
// equal in every part; the progress reports of analysis, save and load all within 0-100. A database file
// that exists already is never written into.
TEST(HolterEvalTool, DatabaseRoundTripGivesEveryPartBackEqual) {
    QTemporaryDir dir;
    writeRecord(dir.path(), "203", 200, 7, 5, 180);
    const QString db = dir.path() + "/eval.cdb";
    QProcess tool;
    tool.start(QStringLiteral(HOLTER_EVAL_TOOL), {dir.path(), dir.path() + "/out", "203", "--db", db});
    ASSERT_TRUE(tool.waitForFinished(300000));
    const QString out = QString::fromUtf8(tool.readAllStandardOutput());
    const QString err = QString::fromUtf8(tool.readAllStandardError());
    ASSERT_EQ(tool.exitCode(), 0) << out.toStdString() << err.toStdString();
    EXPECT_TRUE(err.isEmpty()) << err.toStdString(); // no box on the way (first start, save, load)
    EXPECT_TRUE(out.contains(QStringLiteral("203: database round trip equal"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("): 1 of 1 records equal"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("203: progress reports "))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral(", outside 0-100 0\n"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("HRV analysis failed"))) << out.toStdString();
    EXPECT_TRUE(QFileInfo(db).size() > 0);

    QProcess again;
    again.start(QStringLiteral(HOLTER_EVAL_TOOL), {dir.path(), dir.path() + "/out2", "203", "--db", db});
    ASSERT_TRUE(again.waitForFinished(60000));
    EXPECT_EQ(again.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(again.readAllStandardError()).contains(QStringLiteral("exists already")));
}

// What the round trip compares: two records analysed alike are equal; a change in one part of the second
// is reported as one line naming that part and its first differing item.
TEST(HolterEvalTool, ARecordThatComesBackChangedIsReportedByPartAndFirstItem) {
    QTemporaryDir dir;
    Registry::setConfigFolder(dir.path() + "/config");
    writeRecord(dir.path(), "204", 200, 7, 6, 180);
    const std::string folder = dir.path().toStdString();
    const holtereval::RecorderFile rf = holtereval::writeRecorderFile(folder, "204", folder + "/work", {});
    auto a = holtereval::importRecorderFile(rf);
    auto b = holtereval::importRecorderFile(rf);
    for (auto* r : {a.get(), b.get()}) {
        double seconds = 0;
        ASSERT_TRUE(holtereval::runWholeAnalysis(*r->u, seconds));
    }
    TLangzeitEKG& x = *a->u;
    TLangzeitEKG& y = *b->u;
    ASSERT_TRUE(holtereval::compareAnalysis(x, y).empty());
    ASSERT_GT(y.EreignisListe(ekgeAlle)->Count(), 0);
    ASSERT_GT(y.nStatistik, 1);
    ASSERT_FALSE(y.bHRVFehler);
    QIODevice* befund = y.lzekgParAusw->EsName(QStringLiteral("Befund"))->stAkt;
    ASSERT_GT(befund->size(), 0);

    struct Case {
        const char* expected; // the line's start
        std::function<void()> change, undo;
    };
    TEKGKomplex& beat = *y.ekgklHauptKomplexe->GetEKGKomplexe(10);
    TEKGEreignis& event = *y.EreignisListe(ekgeAlle)->GetEKGEreignisse(0);
    const char klasse = beat.cKlasse;
    QByteArray text;
    const Case cases[] = {
        {"beats: beat 10 differs", [&] { beat.cKlasse = klasse == 'V' ? 'N' : 'V'; },
         [&] { beat.cKlasse = klasse; }},
        {"events: event 0 differs", [&] { ++event.nAnzahl; }, [&] { --event.nAnzahl; }},
        {"interval statistics: record 1 differs", [&] { ++y.pStatistik[1].nSchlaegeV; },
         [&] { --y.pStatistik[1].nSchlaegeV; }},
        {"edited statistics: ", [&] { --y.nStatistikEdit; }, [&] { ++y.nStatistikEdit; }},
        {"trend statistics: record 0 differs", [&] { ++y.pStatistikTrend[0].nHFMax; },
         [&] { --y.pStatistikTrend[0].nHFMax; }},
        {"HRV: line 1", [&] { y.bHRVFehler = true; }, [&] { y.bHRVFehler = false; }},
        {"findings: line 1",
         [&] {
             befund->seek(0);
             text = befund->readAll();
             befund->seek(0);
             befund->write("X");
         },
         [&] {
             befund->seek(0);
             befund->write(text.left(1));
             befund->seek(0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        c.change();
        const std::vector<std::string> lines = holtereval::compareAnalysis(x, y);
        ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "" : lines[0] + " / " + lines.back());
        EXPECT_EQ(lines[0].rfind(c.expected, 0), 0u) << lines[0];
        c.undo();
        ASSERT_TRUE(holtereval::compareAnalysis(x, y).empty());
    }
}

} // namespace
} // namespace orv::test
