#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ecg/HESInterpretation.h"
#include "ecg/HESThread.h"
#include "platform/DateTime.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "tests/support/ScopedConfigFolder.h"

#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orv;

namespace {

// Copies the bytes instead of casting the pointer, because a field need not lie on a 4-byte
// boundary: the header has one at offset 1002. The value is read in the machine's own byte order.
std::int32_t int32At(const char* p, int offset) {
    std::int32_t v;
    std::memcpy(&v, p + offset, 4);
    return v;
}

// A slot is 255 bytes wide, so slot 3 starts at byte 765. The bounded length keeps a slot without
// a NUL from running into the next one.
QByteArray slotText(const char* block, int index) {
    const char* p = block + index * 255;
    return QByteArray(p, static_cast<int>(strnlen(p, 255)));
}

// Gives a test its own configuration, temporary folder and a THESInterpretation that is ready to
// run. Members are destroyed in reverse order, so hes goes before the folder, the message recorder
// and the configuration it was set up with.
class HESTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(work.isValid());
        configureEngine(QStringLiteral(ORV_HES_STANDIN_ENGINE));
        // Must come before the ECG file is opened below: setting the working folder also creates
        // it, and QFile does not create missing folders.
        hes.SetasWorkingDir(work.path() + QStringLiteral("/hes"));
        hes.SetasFileName(QStringLiteral("LZ0001"));
        ecgFile = work.path() + QStringLiteral("/hes/LZ0001.ecg");
        QFile f(ecgFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1024, ' '));
        f.close();
        hes.SetasECGFile(ecgFile);
        hes.SetasPMFile(QStringLiteral("Dummy.pmf"));
        hes.nLTEWert1 = 60;
        hes.nLTEWert2 = 100;
        hes.nLTEWert3 = 450;
        hes.nDauerSek = 86400;
        hes.nPollIntervalMs = 50;
        // Variables set with qputenv outlive the test that set them, so a "crash" mode or a log
        // path left by an earlier test in this process would otherwise steer this one.
        qunsetenv("HES_STANDIN_MODE");
        qunsetenv("HES_STANDIN_LOG");
        qunsetenv("HES_STANDIN_MS");
    }

    // Writes the path where Execute looks for the engine. A test may call it again after SetUp to
    // replace the path for its next run.
    static void configureEngine(const QString& path) {
        orv::Registry reg(orv::RegRoot::LocalMachine);
        ASSERT_TRUE(reg.openKey(QString::fromLatin1(hes::kRegKey), true));
        reg.writeString(QString::fromLatin1(hes::kRegEnginePath), path);
    }

    orv::test::ScopedConfigFolder config;
    orv::RecordingMessageService boxes;
    QTemporaryDir work;
    THESInterpretation hes;
    QString ecgFile;
};

} // namespace

TEST(HESBlocks, SizesAndFixedValues) {
    // The sum holds only if the compiler puts no padding between the six blocks.
    static_assert(sizeof(hes::Blocks) == 24 + 516 + 1024 + 20 + 1316 + 2044);
    orv::test::ScopedConfigFolder config;
    THESInterpretation h;
    h.nLTEWert1 = 60;
    h.nLTEWert2 = 100;
    h.nLTEWert3 = 450;
    h.nDauerSek = 3600;
    h.SetasFileName(QStringLiteral("B"));
    h.BuildFileNamesAndFillStructs();
    const auto& b = h.blocks;
    EXPECT_EQ(b.LTEPar.size(), 24u);
    EXPECT_EQ(b.LTEIn.size(), 516u);
    EXPECT_EQ(b.LTEOut.size(), 1024u);
    EXPECT_EQ(b.STAPar.size(), 20u);
    EXPECT_EQ(b.STAIn.size(), 1316u);
    EXPECT_EQ(b.STAOut.size(), 2044u);
    EXPECT_EQ(int32At(b.LTEPar.data(), 4), 0);
    EXPECT_EQ(int32At(b.LTEPar.data(), 12), 60);
    EXPECT_EQ(int32At(b.LTEPar.data(), 20), 450);
    EXPECT_EQ(int32At(b.LTEIn.data(), 512), 3600);
    const std::int32_t staPar[5] = {1, 0, 0, 6, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(int32At(b.STAPar.data(), 4 * i), staPar[i]) << i;
    const std::int32_t staIn[10] = {0, 1, 1, 0, 1, 1, 0, 1, 0, 0};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(int32At(b.STAIn.data(), 1276 + 4 * i), staIn[i]) << i;
    // Slot 4 covers bytes 1020 to 1274 and the first number starts at 1276; the single byte
    // between them must be zero.
    EXPECT_EQ(b.STAIn[1275], 0);
}

// The folder is given with a trailing slash, which the setter drops; otherwise the slots would
// hold a double slash. The index picks the extension, and the engine relies on that order: it
// refuses output slots that do not end in .btf, .etf, .qtf and .stf in turn.
TEST(HESBlocks, SlotsHoldWorkingFolderBaseNameAndExtension) {
    orv::test::ScopedConfigFolder config;
    QTemporaryDir dir;
    THESInterpretation h;
    h.SetasWorkingDir(dir.path() + QStringLiteral("/"));
    EXPECT_EQ(h.asWorkingDir(), dir.path());
    h.SetasFileName(QStringLiteral("LZ"));
    h.BuildFileNamesAndFillStructs();
    EXPECT_EQ(slotText(h.blocks.LTEOut.data(), 0), QFile::encodeName(dir.path() + QStringLiteral("/LZ.btf")));
    EXPECT_EQ(slotText(h.blocks.LTEOut.data(), 3), QFile::encodeName(dir.path() + QStringLiteral("/LZ.stf")));
    EXPECT_EQ(slotText(h.blocks.STAOut.data(), 7), QFile::encodeName(dir.path() + QStringLiteral("/LZ.smy")));
    EXPECT_EQ(slotText(h.blocks.STAIn.data(), 4), QFile::encodeName(dir.path() + QStringLiteral("/LZ.uef")));
}

TEST(HESBlocks, NamesAreCutAt250AndSlotsAt254) {
    orv::test::ScopedConfigFolder config;
    THESInterpretation h;
    h.SetasFileName(QString(300, QLatin1Char('n')));
    EXPECT_EQ(h.asFileName().size(), 250);
    h.SetasECGFile(QString(300, QLatin1Char('e')));
    EXPECT_EQ(h.asECGFile(), QString(250, QLatin1Char('e')));
    h.SetasFileName(QString(250, QLatin1Char('n')));
    h.BuildFileNamesAndFillStructs();
    // "/" + 250 + ".btf" is longer than a slot: 254 characters and the NUL remain.
    const char* slot = h.blocks.LTEOut.data();
    // The count would be 255 if the slot had no NUL, so 254 shows both the cut and the terminator.
    EXPECT_EQ(strnlen(slot, 255), 254u);
    EXPECT_EQ(slot[254], 0);
}

TEST(HESBlocks, WorkingFolderIsCreatedPrivateWithParents) {
    orv::test::ScopedConfigFolder config;
    QTemporaryDir dir;
    THESInterpretation h;
    const QString deep = dir.path() + QStringLiteral("/a/b/c");
    h.SetasWorkingDir(deep + QStringLiteral("/"));
    ASSERT_TRUE(QFileInfo(deep).isDir());
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(deep).constData(), &st), 0);
    // The mask removes the file type bits and leaves the permissions: full access for the owner,
    // none for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    h.SetasWorkingDir(QString());
    EXPECT_TRUE(h.asWorkingDir().isEmpty());
}

TEST(HESConfigFile, ByteForByte) {
    orv::test::ScopedConfigFolder config;
    THESInterpretation h;
    QByteArray zeros;
    for (int i = 0; i < 17; ++i)
        zeros += "  0";
    EXPECT_EQ(h.cfgFileContents(), "  0  0" + zeros + "0  0\r\n");
    h.bDebug = true;
    EXPECT_EQ(h.cfgFileContents(), "  1  0" + zeros + "0  0\r\n");
    // 6 characters in front, 17 times 3 for the zeros and 6 at the end, line break included, make
    // 63. The debug flag changes a digit, not the length.
    EXPECT_EQ(h.cfgFileContents().size(), 63);

    QTemporaryDir dir;
    h.SetasWorkingDir(dir.path());
    ASSERT_TRUE(h.SchreibeCFGFile());
    QFile f(dir.path() + QStringLiteral("/RUN_LTE.CFG"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), h.cfgFileContents());
}

// The buffer starts uninitialised, so the blanks and zero bytes expected below must have been
// written by FillHeader itself.
TEST(HESHeader, MarkersAndFields) {
    char header[1024];
    THESInterpretation::FillHeader(header, QStringLiteral("Müller-Lüdenscheidt, Hans-Peter Maximilian von X"),
                                   'M', QDate(1950, 3, 4), 74, 1234, 180,
                                   wallClock(QDate(2024, 1, 2), QTime(13, 4, 5)), false, 0, 3, 5000, 4900, 12,
                                   5000, 50, 4, 74, 0);
    const QByteArray h(header, 1024);
    // The name is stored as Latin-1, one byte per umlaut, and cut at 40 bytes. The literal is
    // split after \xFC because the following "de" would otherwise be read as further hex digits.
    EXPECT_EQ(h.mid(0, 40), QByteArray("M\xFCller-L\xFC"
                                       "denscheidt, Hans-Peter Maximilian")
                                .left(40));
    EXPECT_EQ(h.mid(40, 8), "02012024");
    EXPECT_EQ(h.mid(48, 6), "130405");
    EXPECT_EQ(h.mid(54, 2), "  ");
    EXPECT_EQ(h.mid(56, 8), "04031950");
    // Three characters wide: 1234 loses its last digit, while the shorter 74 below is padded on
    // the left.
    EXPECT_EQ(h.mid(96, 3), "123");
    EXPECT_EQ(h.mid(99, 3), "180");
    EXPECT_EQ(h.mid(102, 3), " 74");
    EXPECT_EQ(h[105], 'M');
    EXPECT_EQ(h.mid(138, 2), "  ");
    EXPECT_EQ(h[140], 'H');
    EXPECT_EQ(h.mid(152, 2), "11");
    EXPECT_EQ(h[159], '1');
    EXPECT_EQ(h.mid(894, 6), "zHYeWs");
    EXPECT_EQ(h[900], 3);
    EXPECT_EQ(h[901], 3);
    EXPECT_EQ(h[990], 'm');
    EXPECT_EQ(h[991], 0);
    auto i16 = [&](int o) {
        std::int16_t v;
        std::memcpy(&v, header + o, 2);
        return v;
    };
    EXPECT_EQ(i16(992), 5000);
    EXPECT_EQ(i16(994), 4900);
    EXPECT_EQ(i16(996), 4900);
    EXPECT_EQ(i16(998), 12);
    EXPECT_EQ(int32At(header, 1002), 5000);
    EXPECT_EQ(i16(1006), 50);
    EXPECT_EQ(i16(1008), 4);
    EXPECT_EQ(i16(1010), 74);
    EXPECT_EQ(h.mid(1022, 2), "\r\n");
    EXPECT_EQ(h.mid(902, 88), QByteArray(88, '\0'));

    // Fills the same buffer again with the flag set: "P" and the given letter now replace the two
    // blanks seen at offset 138 before.
    THESInterpretation::FillHeader(header, QStringLiteral("X"), 'F', QDate(1950, 3, 4), 5, 70, 160,
                                   wallClock(QDate(2024, 1, 2), QTime(0, 0)), true, 'Q', 0, 0, 0, 0, 0, 0, 0,
                                   0, 0);
    EXPECT_EQ(QByteArray(header + 138, 2), "PQ");
    EXPECT_EQ(QByteArray(header + 102, 3), "  5");
}

TEST_F(HESTest, RunThroughEngineReportsProgressAndWritesResults) {
    QList<int> progress;
    QStringList texts;
    hes.OnHESProgress = [&](THESInterpretation*, const QString& s1, const QString&, const QString&, int p) {
        texts << s1;
        progress << p;
    };
    ASSERT_TRUE(hes.Execute(true, true)) << hes.asLastError().toStdString();
    EXPECT_TRUE(boxes.boxes().isEmpty());
    EXPECT_EQ(hes.hesThread()->nLTEResult, 0);
    EXPECT_EQ(hes.hesThread()->nSTAResult, 0);
    EXPECT_GE(progress.size(), 2);
    EXPECT_EQ(progress.first(), 0);
    EXPECT_EQ(texts.first(), QStringLiteral("HES-Analyse"));
    for (const char* ext : hes::kLTEOutExt)
        EXPECT_TRUE(QFileInfo::exists(hes.resultFileName(ext))) << ext;
    for (const char* ext : hes::kSTAOutExt)
        EXPECT_TRUE(QFileInfo::exists(hes.resultFileName(ext))) << ext;
    EXPECT_TRUE(QFileInfo::exists(hes.asWorkingDir() + QStringLiteral("/RUN_LTE.CFG")));
    // The program's own current folder is left alone.
    EXPECT_NE(QDir::currentPath(), hes.asWorkingDir());
}

TEST_F(HESTest, OnlyTheRequestedRunsHappen) {
    ASSERT_TRUE(hes.Execute(true, false));
    // The second analysis writes .smy, and the temporary folder is new for this test, so its
    // absence shows that this analysis did not run.
    EXPECT_FALSE(QFileInfo::exists(hes.resultFileName(".smy")));
    EXPECT_TRUE(QFileInfo::exists(hes.resultFileName(".btf")));
    // Asking for neither analysis counts as success.
    ASSERT_TRUE(hes.Execute(false, false));
}

// An abort inside this process would end the test program, so the "crash" case also shows that the
// engine runs outside it. With "nofiles" the engine returns 0, so success depends on the result
// files as well as on the return code.
TEST_F(HESTest, FailuresAreReportedNotSwallowed) {
    struct Case {
        const char* mode;
        const char* expect;
    } cases[] = {
        {"crash", "abgebrochen"},
        {"fail", "meldet Fehler 7"},
        {"nofiles", "Ergebnisdatei fehlt"},
    };
    for (const Case& c : cases) {
        qputenv("HES_STANDIN_MODE", c.mode);
        // Emptied before each run so that the count below covers this failure alone.
        boxes.clear();
        EXPECT_FALSE(hes.Execute(true, false)) << c.mode;
        EXPECT_TRUE(hes.asLastError().contains(QString::fromLatin1(c.expect)))
            << hes.asLastError().toStdString();
        ASSERT_EQ(boxes.boxes().size(), 1) << c.mode;
        EXPECT_EQ(boxes.boxes().first().caption, QStringLiteral("Fehler"));
    }
}

TEST_F(HESTest, UnavailableEngineIsAFailure) {
    // Works on a copy because the last case changes the file's permissions, which must not happen
    // to the engine the other tests load.
    const QString copy = work.path() + QStringLiteral("/engine.so");
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORV_HES_STANDIN_ENGINE), copy));
    struct Case {
        QString path;
        mode_t mode;
    } cases[] = {
        {QString(), 0},
        {QStringLiteral("relative/engine.so"), 0},
        {work.path() + QStringLiteral("/missing.so"), 0},
        {copy, 0757}, // writable by others
    };
    for (const Case& c : cases) {
        configureEngine(c.path);
        if (c.mode) {
            ASSERT_EQ(chmod(QFile::encodeName(c.path).constData(), c.mode), 0);
        }
        EXPECT_FALSE(hes.Execute(true, false)) << c.path.toStdString();
        EXPECT_TRUE(hes.asLastError().startsWith(QStringLiteral("HES-Analyse nicht verfügbar")))
            << hes.asLastError().toStdString();
    }
}

TEST_F(HESTest, BadNamesAreRefusedBeforeAnyRun) {
    hes.SetasFileName(QStringLiteral("../escape"));
    EXPECT_FALSE(hes.Execute(true, false));
    hes.SetasFileName(QStringLiteral("ok"));
    hes.SetasECGFile(QStringLiteral("/") + QString(249, QLatin1Char('x')));
    // The folder name, two slashes and "ok.btf" take 248 of a slot's 254 characters, leaving 6 for
    // the temporary path, which is longer. The ECG path of 250 characters fits, so the folder is
    // what makes the path too long.
    hes.SetasWorkingDir(work.path() + QStringLiteral("/") + QString(240, QLatin1Char('w')));
    EXPECT_FALSE(hes.Execute(true, false));
    EXPECT_TRUE(hes.asLastError().contains(QStringLiteral("Pfad zu lang")));
}

TEST_F(HESTest, TwoProcessesAreSerialisedByTheLock) {
    const QString log = work.path() + QStringLiteral("/runs.log");
    qputenv("HES_STANDIN_LOG", QFile::encodeName(log));
    qputenv("HES_STANDIN_MS", "400");
    // Both processes inherit the log path, the run time and the engine setting, so these are set
    // before the fork. The child uses its own folder and base name, which keeps the two sets of
    // results apart.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        THESInterpretation other;
        other.SetasWorkingDir(work.path() + QStringLiteral("/other"));
        other.SetasFileName(QStringLiteral("LZ0002"));
        other.SetasECGFile(ecgFile);
        other.SetasPMFile(QStringLiteral("Dummy.pmf"));
        other.nLTEWert1 = 60;
        other.nLTEWert2 = 100;
        other.nLTEWert3 = 450;
        other.nDauerSek = 10;
        other.nPollIntervalMs = 50;
        // Leaves without running destructors; a normal return would let the child's copy of the
        // fixture delete the temporary folder while the parent still uses it.
        _exit(other.Execute(true, false) ? 0 : 1);
    }
    const bool ours = hes.Execute(true, false);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(ours);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Trimming drops the final line break, which would otherwise give an empty fifth entry. Only
    // the first analysis is requested, so each process logs one begin and one end, and either may
    // come first.
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 4);
    // begin, end, begin, end: the runs never overlap.
    EXPECT_TRUE(lines[0].startsWith("begin"));
    EXPECT_TRUE(lines[1].startsWith("end"));
    EXPECT_TRUE(lines[2].startsWith("begin"));
    EXPECT_TRUE(lines[3].startsWith("end"));
}

TEST_F(HESTest, UnwritableConfigFileRaises) {
    // A folder in the way of "RUN_LTE.CFG" cannot be written over, not even by root.
    ASSERT_TRUE(QDir().mkpath(hes.asWorkingDir() + QStringLiteral("/RUN_LTE.CFG")));
    // Unlike an engine failure, which makes Execute return false, this one leaves it as an
    // exception that the caller has to catch.
    EXPECT_THROW(hes.Execute(true, false), EHESError);
}

TEST(HESVersion, Line) {
    orv::test::ScopedConfigFolder config;
    THESInterpretation h;
    // The version set here must not show up in the line, which keeps its own fixed number.
    h.SetasVersion(QStringLiteral("9.99.999"));
    QStringList list;
    h.EVI(&list, 2);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0], QStringLiteral("-HESInterpretation                    2.00.000     09.04.2020"));
}
