// The HES exchange record: its columns, the fifteen exchange files out and back byte for byte, the
// failures (a missing file, a name that is no bare file name, an existing target) and the pacemaker file.
#include "holter/edcLZEKGHES.h"
#include "platform/MessageService.h"
#include "platform/TempFile.h"
#include "tests/support/ScopedConfigFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace orv::test::lzekghestest {
namespace {

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

void setContent(TEigenschaft* e, const QByteArray& bytes) {
    e->Clear();
    e->stAkt->seek(0);
    e->stAkt->write(bytes);
    e->stAkt->seek(0);
}

QByteArray content(TEigenschaft* e) {
    if (!e->stAkt)
        return {};
    e->stAkt->seek(0);
    const QByteArray bytes = e->stAkt->readAll();
    e->stAkt->seek(0);
    return bytes;
}

// Every byte value, different per property, so a mixed-up file shows.
QByteArray bytesFor(int i) {
    QByteArray b;
    for (int k = 0; k < 300 + i * 17; ++k)
        b.append(char((k * 7 + i * 31) & 0xFF));
    return b;
}

class HESFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp_.isValid());
        setTempFolder(temp_.path());
        hes_.asWorkingDir = temp_.path() + QLatin1Char('/'); // built before the folder was set
        hes_.EsName(QStringLiteral("FileName"))->vWert = QStringLiteral("LZH2024030412000011aa22bb");
    }
    void TearDown() override { setTempFolder(QString()); }

    QString exchange(const char16_t* ext) const {
        return QDir(temp_.path())
            .filePath(QStringLiteral("LZH2024030412000011aa22bb") + QString::fromUtf16(ext));
    }

    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    QTemporaryDir temp_;
    TLZEKGHES hes_;
};

TEST(LZEKGHESRecord, DeclaresItsColumnsInOrderAndWorksInThePrivateTemporaryFolder) {
    ScopedConfigFolder config;
    TLZEKGHES hes;
    EXPECT_EQ(hes.asTabellenname, QStringLiteral("tbLZEKGHES_"));
    ASSERT_EQ(hes.elForeignKeys->Count(), 3);
    EXPECT_EQ(hes.elForeignKeys->Objects(2)->asFeldName, QStringLiteral("vcPatSur_"));
    ASSERT_EQ(hes.elEigenschaften->Count(), 25);
    const char* expected[] = {"Ereignis",    "SWName",       "SWVersion",  "FileName",      "RHeader",
                              "Frei1",       "Frei2",        "Frei3",      "Frei4",         "PatEvents",
                              "PaceMaker",   "BeatTable",    "EventTable", "QTInt",         "ST",
                              "UpdateBeats", "UpdateEvents", "SigEvents",  "EventsPerHour", "NN",
                              "HRV",         "Summary",      "FFT",        "LOMB",          "ARM"};
    for (int i = 0; i < 25; ++i) {
        TEigenschaft* e = hes.elEigenschaften->Objects(i);
        EXPECT_EQ(e->asName, QLatin1String(expected[i]));
        EXPECT_EQ(e->bBlob, i >= 4) << expected[i];
        if (!e->bBlob) {
            EXPECT_EQ(e->vWert, QVariant(QString())) << expected[i];
        }
    }
    EXPECT_EQ(hes.EsName(QStringLiteral("beattable"))->asFeldName, QStringLiteral("blBeatTable_"));
    EXPECT_EQ(hes.asWorkingDir, tempFolder() + QLatin1Char('/'));
    EXPECT_EQ(QFileInfo(tempFolder()).permissions() & 0x0077, 0); // nobody else may enter
}

TEST_F(HESFiles, FifteenFilesGoOutAndComeBackByteForByte) {
    int i = 0;
    for (const auto& a : TLZEKGHES::kAustausch)
        setContent(hes_.EsName(QString::fromUtf16(a.property)), bytesFor(i++));
    setContent(hes_.EsName(QStringLiteral("RHeader")), "RV24 stays");

    ASSERT_TRUE(hes_.EntkoppeleFiles());
    EXPECT_EQ(boxes_.count(), 0);
    i = 0;
    for (const auto& a : TLZEKGHES::kAustausch) {
        SCOPED_TRACE(QString::fromUtf16(a.property).toStdString());
        const QString path = exchange(a.extension);
        EXPECT_EQ(readFile(path), bytesFor(i++));
        EXPECT_EQ(QFileInfo(path).permissions() & 0x0077, 0); // patient data: the user's only
        EXPECT_TRUE(content(hes_.EsName(QString::fromUtf16(a.property))).isEmpty());
    }
    // The beat table goes out under the name the HES engine reads and writes.
    EXPECT_TRUE(QFileInfo::exists(exchange(u".btf")));
    EXPECT_EQ(content(hes_.EsName(QStringLiteral("RHeader"))), QByteArray("RV24 stays"));

    // The engine rewrites a result file; coupling takes every file back as the content.
    writeFile(exchange(u".smy"), "new summary");
    ASSERT_TRUE(hes_.KoppeleFiles());
    i = 0;
    for (const auto& a : TLZEKGHES::kAustausch) {
        const QByteArray expected = QString::fromUtf16(a.extension) == QLatin1String(".smy")
                                        ? QByteArray("new summary")
                                        : bytesFor(i);
        ++i;
        EXPECT_EQ(content(hes_.EsName(QString::fromUtf16(a.property))), expected)
            << QString::fromUtf16(a.property).toStdString();
    }
    // Once the properties let go, the exchange files are gone.
    for (const auto& a : TLZEKGHES::kAustausch)
        hes_.EsName(QString::fromUtf16(a.property))->ResetStream();
    for (const auto& a : TLZEKGHES::kAustausch)
        EXPECT_FALSE(QFileInfo::exists(exchange(a.extension)))
            << QString::fromUtf16(a.extension).toStdString();
}

TEST_F(HESFiles, FilesCoupledBackGoOutAgainUnderTheirNames) {
    // After a run the properties hold the exchange files themselves; the next run sets them out again.
    int i = 0;
    for (const auto& a : TLZEKGHES::kAustausch)
        setContent(hes_.EsName(QString::fromUtf16(a.property)), bytesFor(i++));
    ASSERT_TRUE(hes_.EntkoppeleFiles());
    ASSERT_TRUE(hes_.KoppeleFiles());
    ASSERT_EQ(hes_.EsName(QStringLiteral("BeatTable"))->asFileName(), exchange(u".btf"));
    ASSERT_TRUE(hes_.EntkoppeleFiles());
    EXPECT_EQ(boxes_.count(), 0);
    i = 0;
    for (const auto& a : TLZEKGHES::kAustausch) {
        EXPECT_EQ(readFile(exchange(a.extension)), bytesFor(i++))
            << QString::fromUtf16(a.property).toStdString();
        EXPECT_TRUE(content(hes_.EsName(QString::fromUtf16(a.property))).isEmpty());
    }
    ASSERT_TRUE(hes_.KoppeleFiles());
    EXPECT_EQ(content(hes_.EsName(QStringLiteral("ST"))), bytesFor(3));
}

TEST_F(HESFiles, AnEmptyPropertyCountsAsMovedOutWithoutAFile) {
    EXPECT_TRUE(hes_.EntkoppeleSingleFile(QStringLiteral("NN"), QStringLiteral(".raf")));
    // An empty value in memory becomes an empty temporary file, which becomes the exchange file.
    EXPECT_EQ(readFile(exchange(u".raf")), QByteArray());
    // A property whose value file is gone: true, and no exchange file.
    TEigenschaft* e = hes_.EsName(QStringLiteral("FFT"));
    e->CreateFileA();
    QFile::remove(e->asFileName());
    EXPECT_TRUE(hes_.EntkoppeleSingleFile(QStringLiteral("FFT"), QStringLiteral(".fft")));
    EXPECT_FALSE(QFileInfo::exists(exchange(u".fft")));
    EXPECT_EQ(boxes_.count(), 0);
}

// Desktops often have no temporary folder of their own: another local user who makes "orvelle-<uid>" in
// /tmp first must not stop a Holter load or creation, nor see its files. The record works in a private
// folder of this user beside the planted one; when no temporary folder can be had at all, the record is
// still made and the exchange of its files says why in German.
TEST(LZEKGHESRecord, APlantedTemporaryFolderIsAvoidedAndNoneAtAllIsAGermanBox) {
    ScopedConfigFolder config;
    RecordingMessageService boxes;
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    setTempFolder(QString());
    const QString planted = tmp.path() + QStringLiteral("/orvelle-%1").arg(::geteuid());
    ASSERT_TRUE(QDir().mkdir(planted));
    if (::chown(QFile::encodeName(planted).constData(), 12345, 12345) != 0 ||
        ::chmod(QFile::encodeName(planted).constData(), 0777) != 0) {
        qputenv("TMPDIR", savedTmp);
        GTEST_SKIP() << "planting a folder of another user needs root";
    }
    {
        TLZEKGHES hes;
        EXPECT_NE(hes.asWorkingDir, planted + QLatin1Char('/'));
        EXPECT_TRUE(hes.asWorkingDir.startsWith(planted + QLatin1Char('-')))
            << hes.asWorkingDir.toStdString();
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(tempFolder()).constData(), &st), 0);
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        hes.EsName(QStringLiteral("FileName"))->vWert = QStringLiteral("LZH2024030412000011aa22bb");
        EXPECT_TRUE(hes.KoppeleSingleFile(QStringLiteral("LOMB"), QStringLiteral(".lmb")));
        EXPECT_TRUE(QDir(planted).isEmpty());
    }
    // A later start finds the same private folder again.
    setTempFolder(QString());
    const QString first = tempFolder();
    setTempFolder(QString());
    EXPECT_EQ(tempFolder(), first);

    qputenv("TMPDIR", QFile::encodeName(tmp.path() + QStringLiteral("/nicht-da")));
    setTempFolder(QString());
    {
        TLZEKGHES hes;
        EXPECT_TRUE(hes.asWorkingDir.isEmpty());
        hes.EsName(QStringLiteral("FileName"))->vWert = QStringLiteral("LZH2024030412000011aa22bb");
        EXPECT_FALSE(hes.KoppeleSingleFile(QStringLiteral("LOMB"), QStringLiteral(".lmb")));
        ASSERT_EQ(boxes.count(), 1);
        EXPECT_TRUE(boxes.last().text.startsWith(QStringLiteral("Der Ordner für temporäre Dateien")))
            << boxes.last().text.toStdString();
    }
    qputenv("TMPDIR", savedTmp);
    setTempFolder(QString());
}

TEST_F(HESFiles, CouplingAMissingFileGivesAnEmptyContentAndAnEmptyFolderMeansTheTemporaryFolder) {
    hes_.asWorkingDir.clear();
    ASSERT_TRUE(hes_.KoppeleSingleFile(QStringLiteral("LOMB"), QStringLiteral(".lmb")));
    EXPECT_TRUE(content(hes_.EsName(QStringLiteral("LOMB"))).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(exchange(u".lmb")));
    EXPECT_EQ(hes_.EsName(QStringLiteral("LOMB"))->asFileName(), exchange(u".lmb"));
}

TEST_F(HESFiles, AnUnknownPropertyFailsWithTheErrorBoxAndTheOthersGoOn) {
    EXPECT_FALSE(hes_.EntkoppeleSingleFile(QStringLiteral("Nix"), QStringLiteral(".nix")));
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().caption, QStringLiteral("Fehler"));
    EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("Eigenschaft nicht gefunden")));
}

TEST_F(HESFiles, ANameThatIsNoBareFileNameWritesNothing) {
    setContent(hes_.EsName(QStringLiteral("BeatTable")), "beats");
    const QString outside = QDir(temp_.path()).filePath(QStringLiteral("sub"));
    QDir().mkpath(outside);
    for (const QString& bad :
         {QStringLiteral("../evil"), QStringLiteral("sub/x"), QStringLiteral("a\\b"), QStringLiteral(".."),
          QStringLiteral("."), QStringLiteral("x\ny"), QString()}) {
        SCOPED_TRACE(bad.toStdString());
        boxes_.clear();
        hes_.EsName(QStringLiteral("FileName"))->vWert = bad;
        EXPECT_FALSE(hes_.EntkoppeleFiles());
        EXPECT_FALSE(hes_.KoppeleFiles());
        EXPECT_EQ(boxes_.count(), 2);
        EXPECT_THROW(hes_.ErzeugePacerSpikesFile(nullptr, 0, 200, QStringLiteral("ID")), Error);
    }
    // Nothing was written anywhere, and the content is still there.
    EXPECT_TRUE(QDir(temp_.path()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QDir(temp_.path()).filePath(QStringLiteral("../evil.btf"))));
    EXPECT_EQ(content(hes_.EsName(QStringLiteral("BeatTable"))), QByteArray("beats"));
}

TEST_F(HESFiles, AnExistingExchangeFileIsNeverReplacedAndTheContentStays) {
    writeFile(exchange(u".etf"), "another run");
    setContent(hes_.EsName(QStringLiteral("EventTable")), "events of this record");
    setContent(hes_.EsName(QStringLiteral("QTInt")), "qt");
    EXPECT_FALSE(hes_.EntkoppeleFiles());
    EXPECT_EQ(boxes_.count(), 1);
    EXPECT_EQ(readFile(exchange(u".etf")), QByteArray("another run"));
    EXPECT_EQ(content(hes_.EsName(QStringLiteral("EventTable"))), QByteArray("events of this record"));
    // The others were still moved out.
    EXPECT_EQ(readFile(exchange(u".qtf")), QByteArray("qt"));
}

TEST_F(HESFiles, PacemakerFileLinesAndItsPlaceAsContent) {
    struct Case {
        QString id;
        std::vector<qint32> positions;
        int rate;
        QByteArray expected;
    } const cases[] = {
        {QStringLiteral("4711"),
         {0, 199, 200},
         200,
         QByteArray("4711").leftJustified(40, ' ') + "\r\n0\r\n995\r\n1000\r\n"},
        {QString(45, QLatin1Char('X')) + QStringLiteral("Ä"), {}, 200, QByteArray(40, 'X') + "\r\n"},
        {QString(), {}, 128, QByteArray(40, ' ') + "\r\n"},
        {QStringLiteral("Müller"),
         {-1, 1},
         3,
         QByteArray("M\xFCller").leftJustified(40, ' ') + "\r\n-333\r\n333\r\n"},
    };
    // A file left by an earlier run, readable by others: overwritten and made private.
    writeFile(exchange(u".pmf"), "old");
    QFile::setPermissions(exchange(u".pmf"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        hes_.ErzeugePacerSpikesFile(c.positions.data(), int(c.positions.size()), c.rate, c.id);
        const QByteArray file = readFile(exchange(u".pmf"));
        EXPECT_EQ(file, c.expected);
        EXPECT_EQ(file.indexOf("\r\n"), 40);
        EXPECT_EQ(content(hes_.EsName(QStringLiteral("PaceMaker"))), c.expected);
        EXPECT_EQ(QFileInfo(exchange(u".pmf")).permissions() & 0x0077, 0);
    }
    // The file the content refers to is not the property's to delete.
    hes_.EsName(QStringLiteral("PaceMaker"))->ResetStream();
    EXPECT_TRUE(QFileInfo::exists(exchange(u".pmf")));
}

TEST_F(HESFiles, PacemakerFileThatCannotBeCreatedRaisesToTheCaller) {
    hes_.asWorkingDir = temp_.path() + QStringLiteral("/missing/");
    const qint32 p[] = {1};
    EXPECT_THROW(hes_.ErzeugePacerSpikesFile(p, 1, 200, QStringLiteral("ID")), Error);
}

} // namespace
} // namespace orv::test::lzekghestest
