// The program asked to end (SIGTERM) at moments of its first start and while a box is open: it ends
// within a bound, by its normal end (exit status 0) or, where a start hangs in a step that has no safe
// point, by the bound (the forced end's own status), and the next start completes the database to what an
// uninterrupted start leaves. Asked to end while it saves a 24-hour Holter, it lets the save commit and
// then ends normally.
//
// The program runs as itself: a copy of it in a fresh folder, which is then its writable program folder
// and holds its default database. The save runs in a small program that takes the request as the program
// does (termination_save).
#include "app/DatenbankAuswahl.h"
#include "app/fsfmDB.h"
#include "app/fsmain.h"
#include "app/TerminationSignals.h"
#include "db/extdb.h"
#include "db/SchemaScripts.h"
#include "holter/edcLZEKG.h"
#include "platform/MessageService.h"
#include "platform/NamedMutex.h"
#include "platform/Registry.h"
#include "tests/app/ProgramRunTestSupport.h"
#include "tests/storage/StorageTestSupport.h"
#include "tests/support/DatabaseListing.h"
#include "tests/support/FbTestDatabase.h"
#include "training/edcLastprofil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orv::test {
namespace {

// How long the program may take to end after the request, at any moment of its work. An uninterrupted
// first start takes about a minute on a loaded machine.
constexpr int kEndBoundMs = 2000;

// One installation of the program: the program file, its settings and runtime folders.
class Installation {
public:
    Installation() : dir_(testDatabaseRoot() + QStringLiteral("/term-XXXXXX")) {
        QDir(dir_.path()).mkpath(QStringLiteral("config"));
        QDir(dir_.path()).mkpath(QStringLiteral("run"));
        ::chmod(QFile::encodeName(dir_.path() + QStringLiteral("/run")).constData(), 0700);
    }
    QString path() const { return dir_.path(); }
    QString config() const { return dir_.path() + QStringLiteral("/config"); }
    QString defaultFile() const { return dir_.path() + QStringLiteral("/DB/zelkova.cdb"); }
    // The settings file the store reads (made damaged by the box test).
    QString settingsFile() const { return config() + QStringLiteral("/HKEY_LOCAL_MACHINE.ini"); }

private:
    QTemporaryDir dir_;
};

// How a program asked to end ended.
enum class End {
    Normal,     // by its normal end, exit status 0
    Forced,     // by the bound, with the forced end's own status
    BeforeMain, // the system's way, while the process was still being loaded
    Other,
};

End endOf(const QProcess& p) {
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return End::Normal;
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == TerminationSignals::kForcedEndExitStatus)
        return End::Forced;
    if (p.exitStatus() == QProcess::CrashExit && p.exitCode() == SIGTERM)
        return End::BeforeMain;
    return End::Other;
}

const char* endName(End end) {
    switch (end) {
    case End::Normal:
        return "normal end";
    case End::Forced:
        return "forced end";
    case End::BeforeMain:
        return "killed before main";
    case End::Other:
        break;
    }
    return "other end";
}

// What a start in this process showed and reached.
struct InProcessStart {
    QStringList boxes;
    int selectionsOffered = 0; // each cancelled
    bool connected = false;
};

// The start as the program makes it, in this process: the main window on the installation's folder and
// settings, the database opened, every box recorded, a database selection offered cancelled.
InProcessStart startInProcess(const Installation& inst) {
    const QString previousConfig = Registry::setConfigFolder(inst.config());
    const QString previousData = TExtDB::setDefaultDataFolderForTesting(inst.path());
    // The installation's own lock folder, as its child starts have: the single-instance mutex of a
    // program test running beside this one must not count as another instance here, nor this one there.
    NamedMutex::setLockFolder(inst.path() + QStringLiteral("/locks"));
    RegisterLastProfilForUpdate();
    RegisterLastProfileSet();
    InProcessStart start;
    {
        RecordingMessageService recorder;
        {
            TfmMain fmMain({QStringLiteral("zelkova")}, inst.path() + QStringLiteral("/zelkova"));
            fmMain.DatenbankAuswahl()->OnWizardCreated = [&start](TfmDB* wizard) {
                ++start.selectionsOffered;
                QTimer::singleShot(0, wizard, [wizard] { wizard->reject(); });
            };
            fmMain.OpenDatabase();
            start.connected = fmMain.ExtDB()->bAktiv;
        }
        for (const auto& box : recorder.boxes()) {
            start.boxes << box.text;
        }
    }
    NamedMutex::setLockFolder(QString());
    TExtDB::setDefaultDataFolderForTesting(previousData);
    Registry::setConfigFolder(previousConfig);
    return start;
}

class ProgramEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Installation inst;
        const InProcessStart start = startInProcess(inst);
        EXPECT_TRUE(start.connected);
        EXPECT_TRUE(start.boxes.isEmpty()) << start.boxes.join(QLatin1Char('\n')).toStdString();
        reference_ = new QStringList(databaseListing(inst.defaultFile()));
    }
    static void TearDownTestSuite() {
        delete reference_;
        reference_ = nullptr;
    }

    // Starts the program on the installation, asks it to end after `afterMs`, and expects it to end
    // within the bound by one of the `allowed` ends. With `reached`, the `afterMs` count from the moment it
    // holds (waited for up to a minute), so a slow machine still ends the program at that moment of its
    // work.
    void startAndEnd(const Installation& inst, int afterMs,
                     const std::function<bool(const QByteArray& output)>& reached,
                     std::initializer_list<End> allowed, int boundMs = kEndBoundMs) {
        const QString program = inst.path() + QStringLiteral("/zelkova");
        QFile::remove(program);
        ASSERT_TRUE(QFile::copy(QStringLiteral(ORV_PROGRAM_FILE), program));
        QProcess p;
        p.setProcessEnvironment(programEnvironment(inst.path()));
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, {});
        ASSERT_TRUE(p.waitForStarted(30000));
        QByteArray output;
        if (reached) {
            QElapsedTimer waited;
            waited.start();
            while (!reached(output += p.readAll()) && waited.elapsed() < 60000 &&
                   p.state() == QProcess::Running) {
                p.waitForFinished(50);
            }
            EXPECT_TRUE(reached(output)) << output.toStdString();
        }
        EXPECT_FALSE(p.waitForFinished(afterMs))
            << "the program ended on its own: " << (output + p.readAll()).toStdString();
        ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
        QElapsedTimer ended;
        ended.start();
        const bool finished = p.waitForFinished(boundMs);
        if (!finished) {
            p.kill();
            p.waitForFinished(30000);
        }
        EXPECT_TRUE(finished) << "still running " << boundMs << " ms after the request";
        // The program takes the request from its first statement on; one that comes while the process
        // is still being loaded ends it the system's way, before any work began.
        End end = endOf(p);
        if (end == End::BeforeMain && QFileInfo::exists(inst.defaultFile()))
            end = End::Other;
        EXPECT_TRUE(std::find(allowed.begin(), allowed.end(), end) != allowed.end())
            << endName(end) << ": exit status " << p.exitStatus() << ", code " << p.exitCode() << "\n"
            << (output + p.readAll()).toStdString();
        std::printf("asked to end after %d ms: %s %lld ms later\n", afterMs, endName(end),
                    static_cast<long long>(ended.elapsed()));
    }

    // The next start completes the database: no box, the listing of an uninterrupted start.
    void expectNextStartCompletes(const Installation& inst) {
        ASSERT_NE(reference_, nullptr);
        const InProcessStart start = startInProcess(inst);
        EXPECT_TRUE(start.connected);
        EXPECT_TRUE(start.boxes.isEmpty()) << start.boxes.join(QLatin1Char('\n')).toStdString();
        const QStringList got = databaseListing(inst.defaultFile());
        EXPECT_TRUE(got == *reference_) << listingDifference(got, *reference_);
        EXPECT_FALSE(QFileInfo::exists(schema::unfinishedMarkPath(inst.defaultFile())));
    }

    static QStringList* reference_;
};

QStringList* ProgramEnd::reference_ = nullptr;

// One test, so the uninterrupted reference start is made once.
TEST_F(ProgramEnd, AtMomentsOfTheFirstStartAndWhileABoxIsOpenTheProgramEndsAndTheNextStartCompletes) {
    // While the database is made; while its containers are added or the update runs.
    for (int afterMs : {1500, 6000}) {
        SCOPED_TRACE(afterMs);
        Installation inst;
        // A step of the database's creation may have no safe point; the bound then ends it. A write the
        // request finds open is waited for, within the program's bound for writes.
        startAndEnd(inst, afterMs, {}, {End::Normal, End::Forced, End::BeforeMain},
                    TerminationSignals::kWriteEndBoundMs + kEndBoundMs);
        expectNextStartCompletes(inst);
    }
    // A damaged settings file is set aside at start: the database is unknown, and the user is told in a
    // box, which nobody answers here. Neither that start nor the next makes a database; the next tells
    // again and offers the database selection.
    SCOPED_TRACE("box open");
    Installation inst;
    {
        QFile settings(inst.settingsFile());
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(QByteArray("[x]\0\0\0", 6));
    }
    const auto setAsideFiles = [&inst] {
        return QDir(inst.config())
            .entryList({QStringLiteral("HKEY_LOCAL_MACHINE.ini.damaged-*")}, QDir::Files);
    };
    startAndEnd(inst, 1500, [&](const QByteArray&) { return !setAsideFiles().isEmpty(); },
                {End::Normal, End::Forced});
    const QStringList setAside = setAsideFiles();
    EXPECT_EQ(setAside.size(), 1) << "the box is about the set-aside file";
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(inst.defaultFile()).path())) << "no database was made";
    const InProcessStart next = startInProcess(inst);
    EXPECT_FALSE(next.connected);
    EXPECT_EQ(next.selectionsOffered, 1);
    ASSERT_EQ(next.boxes.size(), 1) << next.boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(next.boxes[0].contains(inst.config() + QLatin1Char('/') + setAside.value(0)))
        << next.boxes[0].toStdString();
    EXPECT_TRUE(next.boxes[0].contains(QStringLiteral("Datenbankverbindung ist daher unbekannt")))
        << next.boxes[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(inst.defaultFile()).path())) << "no database was made";
}

// What stands in place of the settings is no settings file: the start tells the user in its box (naming
// the path), runs without a database, ends within the bound when asked, and leaves what stood there as it
// was, or set aside unchanged as a damaged file is.
TEST_F(ProgramEnd, SettingsThatAreNoSettingsFileAreToldAndLeftAsTheyWere) {
    // Twenty keys 8,000 levels deep: a file built to exhaust the store.
    QByteArray deep;
    for (int i = 0; i < 20; ++i) {
        const QByteArray segment = QByteArray(1, char('a' + i % 26)) + QByteArray::number(i);
        deep += "[" + (segment + "\\").repeated(7999) + segment + "]\n";
    }
    struct Case {
        const char* what;
        std::function<void(const Installation&)> make;
        bool folder; // the settings folder itself is what is in the way
    };
    const Case cases[] = {
        {"a FIFO",
         [](const Installation& inst) {
             ASSERT_EQ(::mkfifo(QFile::encodeName(inst.settingsFile()).constData(), 0600), 0);
         },
         false},
        {"a folder", [](const Installation& inst) { ASSERT_TRUE(QDir().mkpath(inst.settingsFile())); },
         false},
        {"a file in place of the settings folder",
         [](const Installation& inst) {
             ASSERT_TRUE(QDir(inst.config()).removeRecursively());
             QFile f(inst.config());
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("keine Einstellungen\n");
         },
         true},
        {"keys 8000 levels deep",
         [&deep](const Installation& inst) {
             QFile f(inst.settingsFile());
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(deep);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Installation inst;
        c.make(inst);
        const QString inTheWay = c.folder ? inst.config() : inst.settingsFile();
        struct stat before {};
        ASSERT_EQ(::lstat(QFile::encodeName(inTheWay).constData(), &before), 0);
        // The machine's settings leave the database unknown, which the program says (not that it works
        // with the defaults).
        const auto told = [&](const QByteArray& output) {
            return output.contains(QFile::encodeName(inTheWay)) &&
                   output.contains("Datenbankverbindung ist daher unbekannt");
        };
        startAndEnd(inst, 300, told, {End::Normal, End::Forced});
        struct stat after {};
        if (QByteArray(c.what).contains("deep")) {
            // Set aside as a damaged file is, never changed.
            const QStringList aside =
                QDir(inst.config())
                    .entryList({QStringLiteral("HKEY_LOCAL_MACHINE.ini.damaged-*")}, QDir::Files);
            ASSERT_EQ(aside.size(), 1);
            QFile f(inst.config() + QLatin1Char('/') + aside[0]);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_TRUE(f.readAll() == deep);
            continue;
        }
        ASSERT_EQ(::lstat(QFile::encodeName(inTheWay).constData(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
}

// A practice server that takes connections and never answers: a start on it hangs in the connect, a
// step without a safe point.
class SilentServer {
public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(fd_, 8) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() {
        for (int fd : taken_)
            ::close(fd);
        if (fd_ >= 0)
            ::close(fd_);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    int port() const { return port_; }
    // Whether a client has connected by now (its connection is held open, unanswered).
    bool connected() {
        for (int fd; (fd = ::accept(fd_, nullptr, nullptr)) >= 0;)
            taken_.push_back(fd);
        return !taken_.empty();
    }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> taken_;
};

TEST_F(ProgramEnd, AStartThatHangsIsEndedByTheBoundWithTheForcedStatus) {
    SilentServer server;
    ASSERT_NE(server.port(), 0);
    Installation inst;
    {
        const QString previous = Registry::setConfigFolder(inst.config());
        {
            Registry reg;
            EXPECT_TRUE(reg.openKey(TExtDB::configKey(), true));
            reg.writeInteger(QStringLiteral("Protocol"), TCP);
            reg.writeString(QStringLiteral("ServerName"), QStringLiteral("127.0.0.1/%1").arg(server.port()));
            reg.writeString(QStringLiteral("DBFile"), QStringLiteral("/daten/zelkova.cdb"));
            reg.closeKey();
        }
        Registry::setConfigFolder(previous);
    }
    startAndEnd(inst, 300, [&server](const QByteArray&) { return server.connected(); }, {End::Forced});
}

// Asked to end while it saves a 24-hour Holter, the program lets the save commit (it takes longer than
// the bound of a start that hangs), stores the examination whole and ends by its normal end after it.
class HolterSaveEnd : public StorageTest {};

TEST_F(HolterSaveEnd, AskedToEndDuringA24HourHolterSaveItStoresItWholeAndEndsAfterTheCommit) {
    const QString home = dir_.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/config")));
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/run")));
    ::chmod(QFile::encodeName(home + QStringLiteral("/run")).constData(), 0700);
    const QString recorder = dir_.filePath(QStringLiteral("rekorder.dat"));
    QProcess p;
    p.setProcessEnvironment(programEnvironment(home));
    p.start(QStringLiteral(ORV_TERMINATION_SAVE), {name_, QStringLiteral("EKG"), password_, recorder});
    ASSERT_TRUE(p.waitForStarted(30000));
    QByteArray output;
    QElapsedTimer waited;
    waited.start();
    while (!output.contains("saving\n") && waited.elapsed() < 300000 && p.state() == QProcess::Running) {
        p.waitForReadyRead(50);
        output += p.readAllStandardOutput();
    }
    ASSERT_TRUE(output.contains("saving\n"))
        << output.toStdString() << p.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    QElapsedTimer ended;
    ended.start();
    const bool finished = p.waitForFinished(TerminationSignals::kWriteEndBoundMs + 30000);
    if (!finished) {
        p.kill();
        p.waitForFinished(30000);
    }
    output += p.readAllStandardOutput();
    const QByteArray errors = p.readAllStandardError();
    ASSERT_TRUE(finished);
    std::printf("asked to end during the save: %s %lld ms later\n", endName(endOf(p)),
                static_cast<long long>(ended.elapsed()));
    EXPECT_STREQ(endName(endOf(p)), endName(End::Normal)) << ", code " << p.exitCode() << "\n"
                                                          << output.toStdString() << errors.toStdString();

    // The save returned with its key after the request, and the program ended only then.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^key (\\S+) requested\nended\n"),
                                                         QRegularExpression::MultilineOption)
                                          .match(QString::fromLocal8Bit(output));
    ASSERT_TRUE(m.hasMatch()) << output.toStdString() << errors.toStdString();
    const QString key = m.captured(1);
    ASSERT_NE(key, QStringLiteral("-"));

    // Stored whole: every row of a Holter, the samples as recorded.
    EXPECT_EQ(rowsOfExamination(key), 1 + 5 + 5);
    QFile rec(recorder);
    ASSERT_TRUE(rec.open(QIODevice::ReadOnly));
    const QByteArray samples = rec.readAll();
    ext_->SetbAktiv(true);
    ASSERT_TRUE(ext_->bAktiv);
    std::unique_ptr<TLangzeitEKG> back(ext_->LadeLangzeitEKG(key, nullptr));
    ASSERT_TRUE(back);
    EXPECT_TRUE(content(back->bdSignal->Inhalt).right(samples.size()) == samples);
}

} // namespace
} // namespace orv::test
