// The connection test of the wizard: it tries the server and the file, asks the server for its own path
// of the database, finds out whether the database is one file or several containers, and checks the
// workstation's path and the raw-data folder, moving the wizard's state as it goes.
#include "app/FindComputerAnimation.h"
#include "app/fsfmDB.h"
#include "app/NetworkPath.h"
#include "app/ShellFileEdit.h"
#include "app/ShellStyle.h"
#include "app/WizardDatabase.h"
#include "controls/FlatLEDKomp.h"
#include "db/extdb.h"
#include "db/RawFolder.h"
#include "db/SchemaScripts.h"
#include "fb/DatabaseHeader.h"
#include "fb/FbError.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/MessageService.h"
#include "platform/PrivateFolder.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {

namespace {

constexpr int kDBCheckError = 17505;
constexpr int kHint = 17506;
constexpr int kUNCMissing = 17508;
constexpr int kRawOutside = 17511;
constexpr int kStatusConnect = 17517;
constexpr int kStatusContainers = 17518;
constexpr int kStatusPath = 17519;
constexpr int kRawMissing = 17520;
constexpr int kRemoteDBLocalPath = 17521;
constexpr int kLocalDBNetworkPath = 17522;
constexpr int kAdjustPath = 17523;
constexpr int kRemoteDBLocalRaw = 17524;
constexpr int kLocalDBNetworkRaw = 17525;
constexpr int kAdjustRaw = 17526;

const QString kConfirmCaption = QStringLiteral("Bestätigen");

// The questions are task-modal, as the test's errors and warnings: modal to the wizard whichever window
// is active, so the wizard takes no input while one is open.
bool askYes(const QString& text) {
    return showMessage(text, kConfirmCaption, MB_YESNO | MB_ICONQUESTION | MB_TASKMODAL) == IDYES;
}

void errorBox(const QString& text) {
    showMessage(text, shellText(kDBCheckError), MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

void warningBox(int id) {
    showMessage(shellText(id), shellText(kHint), MB_OK | MB_ICONWARNING | MB_TASKMODAL);
}

// The folder part of a file name, ending in "/".
QString folderOf(const QString& fileName) {
    const QString trimmed = fileName.trimmed();
    const int slash = std::max(trimmed.lastIndexOf(QLatin1Char('/')), trimmed.lastIndexOf(QLatin1Char('\\')));
    QString dir = slash >= 0 ? trimmed.left(slash + 1).trimmed() : QString();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

using fb::DatabaseHeader;
using fb::HeaderRead;
using fb::readDatabaseHeader;

// When the file was last written, as this computer sees it (to the nanosecond where the file system
// keeps it); false when it cannot be asked.
bool lastWritten(const QString& fileName, struct timespec* when, int* error) {
    struct stat st {};
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0) {
        *error = errno;
        return false;
    }
    *when = st.st_mtim;
    return true;
}

// The file's size as this computer sees it, also where this login may not read the file; -1 when it
// cannot be asked.
qint64 sizeOf(const QString& fileName) {
    struct stat st {};
    return ::stat(QFile::encodeName(fileName).constData(), &st) == 0 ? qint64(st.st_size) : -1;
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

QString shownFile(const QString& file) {
    return QStringLiteral("\u201E%1\u201C").arg(file);
}

// Questions running in threads of their own, those the window gave up on included.
std::atomic<int> questionsAsking{0};

// The wizard's test login and database as a recipe: each question makes its own attachment from it in
// its own thread, so nothing of the window's is touched there.
struct ConnectionRecipe {
    QString name;
    QStringList params;
    QString passwordOrigin;
    int dialect = 1;
    int connectTimeout = fb::Attachment::kDefaultConnectTimeout;

    explicit ConnectionRecipe(const fb::Attachment& from)
        : name(from.databaseName()), params(from.params()), passwordOrigin(from.passwordOrigin()),
          dialect(from.sqlDialect()), connectTimeout(from.connectTimeout()) {}

    std::unique_ptr<fb::Attachment> make() const {
        auto db = std::make_unique<fb::Attachment>();
        db->setDatabaseName(name);
        db->setParams(params);
        db->setPasswordOrigin(passwordOrigin);
        db->setSqlDialect(dialect);
        db->setConnectTimeout(connectTimeout);
        // A server that stops answering after the connect ends the question as well; the window does not
        // wait for this, it has its own bound.
        db->setAnswerBound(std::chrono::seconds(20));
        return db;
    }
};

// The wizard's connection, disconnected and named `name`, as the recipe of a question's own copy.
ConnectionRecipe recipeFor(fb::Attachment& wizards, const QString& name) {
    wizards.disconnect();
    wizards.setDatabaseName(name);
    return ConnectionRecipe(wizards);
}

// The server's own path of the database `db` opened.
QString serverPathOf(fb::Attachment& db, fb::Transaction& tr) {
    fb::Statement path(&db, &tr);
    path.setSql(QStringLiteral("select rdb$get_context('SYSTEM', 'DB_NAME') from rdb$database"));
    path.execute();
    const QString answer = path.next() ? path.field(0).asString() : QString();
    path.close();
    return answer;
}

// The question whether the server takes the wizard's login for its database.
std::function<void(const std::atomic<bool>&)> connectOnly(const ConnectionRecipe& recipe) {
    return [recipe](const std::atomic<bool>&) {
        const std::unique_ptr<fb::Attachment> db = recipe.make();
        db->connect();
        db->disconnect();
    };
}

// The same question, whose connection then reads what the test's later questions would each connect for:
// the server's own path of the database and the database's identity. A read that fails is left unanswered
// (its own question asks it later and says why); only the connect decides this question.
std::function<void(const std::atomic<bool>&)> connectAndRead(const ConnectionRecipe& recipe,
                                                             std::shared_ptr<TfmDB::TestAnswers> answers) {
    return [recipe, answers](const std::atomic<bool>& givenUp) {
        const std::unique_ptr<fb::Attachment> db = recipe.make();
        db->connect();
        TfmDB::TestAnswers read;
        read.name = recipe.name;
        try {
            fb::Transaction tr(db.get(), fb::Transaction::readOnlyCommittedParams());
            tr.start();
            read.serverPath = serverPathOf(*db, tr);
            if (!givenUp)
                read.identity = schema::databaseIdentity(tr);
            tr.commit();
        } catch (const std::exception&) {
        }
        db->disconnect();
        *answers = read;
    };
}

// How long the look at a path waits for an automount point to mount what it serves before it takes the
// path for a share; well within the window's bound for the whole look.
constexpr std::chrono::seconds kAutomountBound{5};

// The look at a path itself. Its file system may be a share that does not answer; then this waits in its
// own thread, and holds only its own copies.
TfmDB::PathLook lookAtPath(const QString& path, const QString& mountTable) {
    TfmDB::PathLook look;
    if (path.isEmpty())
        return look;
    // First, before anything below an automount point is looked at: an automount point nothing is
    // mounted over yet serves a share or a local disk, and only the look that mounts it tells which.
    look.networkPath = isNetworkPathLookingAtAutomounts(path, mountTable, kAutomountBound);
    const QFileInfo info(path);
    look.isFile = info.isFile();
    look.isDir = info.isDir();
    if (look.isDir)
        look.marked = rawfolder::markedDatabases(path);
    return look;
}

std::mutex pathLookerMutex;
TfmDB::PathLooker pathLookerForTesting;

TfmDB::PathLooker currentPathLooker() {
    const std::lock_guard lock(pathLookerMutex);
    return pathLookerForTesting ? pathLookerForTesting : TfmDB::PathLooker(lookAtPath);
}

// What the server says of the database it opened.
struct ServerDatabase {
    QString file;
    int pageSize = 0;
    qint64 pages = 0;
    int odsMajor = 0;
    int odsMinor = 0;
    QDateTime created;
};

// Asks the server over a connection of its own; the attachment and its committed transaction also make
// the server write into its file.
ServerDatabase askServerDatabase(const ConnectionRecipe& recipe) {
    ServerDatabase answer;
    const std::unique_ptr<fb::Attachment> db = recipe.make();
    fb::Transaction tr(db.get());
    db->setDefaultTransaction(&tr);
    db->connect();
    tr.start();
    fb::Statement query(db.get(), &tr);
    query.setSql(QStringLiteral("select mon$database_name, mon$page_size, mon$ods_major, "
                                "mon$ods_minor, mon$creation_date, mon$pages from mon$database"));
    query.execute();
    if (query.next()) {
        answer.file = query.field(0).asString().trimmed();
        answer.pageSize = query.field(1).asInteger();
        answer.odsMajor = query.field(2).asInteger();
        answer.odsMinor = query.field(3).asInteger();
        answer.created = query.field(4).asDateTime();
        answer.pages = query.field(5).asInt64();
    }
    query.close();
    tr.commit();
    db->disconnect();
    return answer;
}

// How the file a workstation names compares with the database the server opened.
struct SameDatabaseLook {
    enum Verdict { Same, Unreachable, NotADatabase, Unreadable, HeaderDiffers, SizeDiffers, Unchanged };
    Verdict verdict = Same;
    int error = 0;
    ServerDatabase server;
};

// The look at the file and the server's answers, all of it off the window: a share that hangs holds
// this as a silent server does. A failure of the server is thrown.
SameDatabaseLook lookAtDatabase(const QString& file, const ConnectionRecipe& recipe,
                                const std::atomic<bool>& givenUp) {
    SameDatabaseLook look;
    struct timespec before {};
    if (!lastWritten(file, &before, &look.error)) {
        look.verdict = SameDatabaseLook::Unreachable;
        return look;
    }
    DatabaseHeader here;
    const HeaderRead read = readDatabaseHeader(file, &here, &look.error);
    if (read == HeaderRead::NotADatabase || read == HeaderRead::Failed) {
        look.verdict =
            read == HeaderRead::NotADatabase ? SameDatabaseLook::NotADatabase : SameDatabaseLook::Unreadable;
        return look;
    }
    look.server = askServerDatabase(recipe);
    const ServerDatabase& server = look.server;
    if (read == HeaderRead::Read &&
        !(server.pageSize == here.pageSize && server.odsMajor == here.odsMajor &&
          server.odsMinor == here.odsMinor && server.created.date() == here.creationDate &&
          server.created.time() == here.creationTime)) {
        look.verdict = SameDatabaseLook::HeaderDiffers;
        return look;
    }

    // The server's database is as long as the pages the server says it holds, also where this login may not
    // read it; another database of that name (one something writes into, a second practice database) is
    // not. Asked once more when the server's database grew between its answer and the look at the file.
    const auto sizeMatches = [&] {
        return look.server.pageSize > 0 && sizeOf(file) == qint64(look.server.pageSize) * look.server.pages;
    };
    if (!sizeMatches()) {
        look.server = askServerDatabase(recipe);
        if (!sizeMatches()) {
            look.verdict = SameDatabaseLook::SizeDiffers;
            return look;
        }
    }

    // A byte copy of the server's database (a backup on the share) has its size and header; the server's
    // own file, unlike the copy, changes when the server writes into it. This only ever refuses: what
    // passes has passed the size and header above. A share may keep times to the second and cache them
    // for a moment, so the test looks again for up to about two seconds, with a second write after the
    // first second.
    QElapsedTimer clock;
    clock.start();
    bool wroteAgain = false;
    while (!givenUp) {
        struct timespec after {};
        int error = 0;
        if (lastWritten(file, &after, &error) && !sameTime(before, after))
            return look;
        if (clock.elapsed() > 2500)
            break;
        if (!wroteAgain && clock.elapsed() > 1100) {
            wroteAgain = true;
            askServerDatabase(recipe);
            continue;
        }
        QThread::msleep(100);
    }
    look.verdict = SameDatabaseLook::Unchanged;
    return look;
}

} // namespace

void TfmDB::SetPathLookForTesting(PathLooker looker) {
    const std::lock_guard lock(pathLookerMutex);
    pathLookerForTesting = std::move(looker);
}

int TfmDB::questionsStillAsking() {
    return questionsAsking.load();
}

void TfmDB::setnAnswerWaitSeconds(int seconds) {
    nAnswerWaitSeconds_ = std::max(1, seconds);
    // The browse dialogs wait for a folder they read as long as the test waits for a look.
    for (TShellFileEdit* edit : findChildren<TShellFileEdit*>())
        edit->setReadSeconds(nAnswerWaitSeconds_);
}

void TfmDB::done(int r) {
    // "Abbrechen", Esc or closing the window while the test waits for a server ends the test: nothing
    // of it is taken.
    if (r == QDialog::Rejected && (bTestLaeuft_ || bWaiting_))
        bTestCancelled_ = true;
    QDialog::done(r);
}

void TfmDB::noAnswerBox(int seconds) {
    errorBox(QStringLiteral("%1 hat in %2 Sekunden nicht geantwortet; der Test wurde beendet, und es wurde "
                            "nichts übernommen. Bitte prüfen Sie, ob der Datenbank-Server läuft und von "
                            "diesem Computer aus erreichbar ist, und testen Sie dann erneut.")
                 .arg(rbtnLocal_->isChecked() ? QStringLiteral("Die Datenbank")
                                              : QStringLiteral("Der Datenbank-Server"))
                 .arg(seconds));
}

// The question runs in a thread of its own while the window goes on: it repaints, its timers tick, the
// status line shows the seconds waited, and "Abbrechen" (or Esc, or closing the window) ends the wait at
// once. The wait is bounded on the clock by `seconds`, whatever the server does. The question owns all it
// touches, so one still waiting for its server after the window gave up (or after the window is gone)
// ends on its own, bounded by its attachment's connect timeout and answer bound, and its outcome is
// dropped.
TfmDB::Waited TfmDB::askOffTheWindow(const QString& status, int seconds, ServerQuestion question,
                                     std::exception_ptr* failure) {
    struct Trial {
        std::mutex mutex;
        bool done = false;
        std::exception_ptr failure;
        std::atomic<bool> givenUp = false;
    };
    auto trial = std::make_shared<Trial>();
    // A question asked outside a test (as TestAliasConnect) starts uncancelled; within a test "Abbrechen"
    // holds for all its questions.
    if (!bTestLaeuft_)
        bTestCancelled_ = false;
    ++questionsAsking;
    std::thread([trial, question = std::move(question)]() mutable {
        std::exception_ptr thrown;
        {
            // Whatever the question holds goes before it counts as ended.
            const ServerQuestion work = std::move(question);
            try {
                work(trial->givenUp);
            } catch (...) {
                thrown = std::current_exception();
            }
        }
        {
            const std::lock_guard lock(trial->mutex);
            trial->failure = thrown;
            trial->done = true;
        }
        --questionsAsking;
    }).detach();

    // Only "Abbrechen" takes input meanwhile: nothing else of the wizard may change or be taken.
    QList<QWidget*> disabled;
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child == bbtnAbbrechen_ || child == StatusBar_ || !child->isEnabled())
            continue;
        child->setEnabled(false);
        disabled << child;
    }
    QApplication::setOverrideCursor(Qt::BusyCursor);
    setStatus(status);
    Waited result = Waited::Answered;
    QElapsedTimer clock;
    clock.start();
    int shownSeconds = 0;
    QEventLoop wait;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &wait, [&] {
        if (bTestCancelled_) {
            result = Waited::Cancelled;
            wait.quit();
            return;
        }
        {
            const std::lock_guard lock(trial->mutex);
            if (trial->done) {
                wait.quit();
                return;
            }
        }
        const int waited = int(clock.elapsed() / 1000);
        if (waited >= seconds) {
            result = Waited::NoAnswer;
            wait.quit();
        } else if (waited != shownSeconds) {
            shownSeconds = waited;
            // The seconds always show; a long database name gives way in its middle (whole in the tip).
            const QString counted =
                QStringLiteral(" (%1 von höchstens %2 Sekunden gewartet)").arg(waited).arg(seconds);
            const QFontMetrics metrics(statusPanel_->font());
            const int room = statusPanel_->contentsRect().width() - metrics.horizontalAdvance(counted) - 4;
            setStatus(metrics.elidedText(status, Qt::ElideMiddle, std::max(room, 0)) + counted);
            statusPanel_->setToolTip(status);
        }
    });
    look.start(30);
    bWaiting_ = true;
    wait.exec();
    bWaiting_ = false;
    statusPanel_->setToolTip(QString());
    QApplication::restoreOverrideCursor();
    for (QWidget* child : disabled)
        child->setEnabled(true);
    if (result != Waited::Answered) {
        trial->givenUp = true;
        return result;
    }
    const std::lock_guard lock(trial->mutex);
    if (failure)
        *failure = trial->failure;
    return result;
}

bool TfmDB::askServer(const QString& status, int seconds, ServerQuestion question,
                      const std::function<void(const QString&)>& tellFailure) {
    std::exception_ptr failure;
    const Waited waited = askOffTheWindow(status, seconds, std::move(question), &failure);
    setStatus(QString());
    if (waited == Waited::Cancelled)
        return false;
    if (waited == Waited::NoAnswer) {
        noAnswerBox(seconds);
        return false;
    }
    if (!failure)
        return true;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        tellFailure(exceptionText(e));
    } catch (...) {
        tellFailure(QString());
    }
    return false;
}

bool TfmDB::lookOffTheWindow(const QStringList& paths, QList<PathLook>* looks) {
    // Everything the look needs is copied here, in the window's thread: one that never returns holds
    // nothing the window or the program still uses.
    const PathLooker looker = currentPathLooker();
    const QString mountTable = currentMountTable();
    auto seen = std::make_shared<QList<PathLook>>();
    std::exception_ptr failure;
    const Waited waited = askOffTheWindow(
        shellText(kStatusPath, paths.value(0)), nAnswerWaitSeconds_,
        [looker, mountTable, paths, seen](const std::atomic<bool>& givenUp) {
            for (const QString& path : paths) {
                if (givenUp)
                    return;
                // A folder named twice (the one given is the one beside the database) is looked at once:
                // each look may wait for its share or automount point.
                const auto same = [&](const QString& earlier) {
                    return QDir::cleanPath(earlier) == QDir::cleanPath(path);
                };
                const auto earlier = std::find_if(paths.begin(), paths.begin() + seen->size(), same);
                seen->append(earlier != paths.begin() + seen->size() ? seen->at(earlier - paths.begin())
                                                                     : looker(path, mountTable));
            }
        },
        &failure);
    setStatus(QString());
    if (waited == Waited::NoAnswer) {
        errorBox(
            QStringLiteral("Der Pfad %1 war in %2 Sekunden nicht zu erreichen (etwa ein Laufwerk oder eine "
                           "Freigabe, deren Computer nicht antwortet); der Test wurde beendet, und es wurde "
                           "nichts übernommen. Bitte prüfen Sie, ob das Laufwerk von diesem Computer aus "
                           "erreichbar ist, und testen Sie dann erneut.")
                .arg(shownFile(paths.value(0)))
                .arg(nAnswerWaitSeconds_));
    }
    if (waited != Waited::Answered || failure || seen->size() != paths.size()) {
        bTestEnded_ = true;
        return false;
    }
    *looks = *seen;
    return true;
}

std::optional<QString> TfmDB::browseStartFolder(const QString& folder) {
    const QString path = folder.trimmed();
    if (path.isEmpty())
        return path;
    const PathLooker looker = currentPathLooker();
    const QString mountTable = currentMountTable();
    auto seen = std::make_shared<PathLook>();
    std::exception_ptr failure;
    const Waited waited = askOffTheWindow(
        shellText(kStatusPath, path), nAnswerWaitSeconds_,
        [looker, mountTable, path, seen](const std::atomic<bool>&) { *seen = looker(path, mountTable); },
        &failure);
    setStatus(QString());
    if (waited == Waited::Cancelled)
        return std::nullopt;
    // The program's own data folder lies on this computer; the dialog may list it on the window's thread.
    const QString local = QDir::cleanPath(TExtDB::defaultDataFolder());
    if (waited == Waited::NoAnswer) {
        showMessage(QStringLiteral("Der Ordner %1 war in %2 Sekunden nicht zu erreichen (etwa ein Laufwerk "
                                   "oder eine Freigabe, deren Computer nicht antwortet). Die Auswahl "
                                   "beginnt deshalb im Ordner %3 dieses Computers.")
                        .arg(shownFile(path))
                        .arg(nAnswerWaitSeconds_)
                        .arg(shownFile(local)),
                    shellText(kHint), MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
        return local;
    }
    // A folder that is not there starts the dialog here as well: Qt would look for one above it.
    if (failure || !seen->isDir)
        return local;
    return path;
}

void TfmDB::bbtnTestconnectClick() {
    if (bTestLaeuft_)
        return;
    bTestLaeuft_ = true;
    bTestCancelled_ = false;
    bTestEnded_ = false;
    testAnswers_.reset();
    const auto testEnded = qScopeGuard([this] {
        bTestLaeuft_ = false;
        testAnswers_.reset();
    });
    SetAliasDBPath(QString());
    if (IsAlias(fnedDBFile_->text()) && nDBWizState_ >= 8)
        SetState(0);
    // Each check may wait for the server; after "Abbrechen" the test ends there, and the state, the
    // lamp and the fields stay as they were.
    const auto cancelled = [this] { return bTestCancelled_ || bTestEnded_; };
    const int state = nDBWizState_;
    if (state <= 3) {
        const int r = CheckDBConnection();
        if (r == -5)
            return;
        if (r == -2) {
            SetState(8);
        } else if (r == 1) {
            const QString path = GetAliasDBPath();
            if (cancelled())
                return;
            SetAliasDBPath(path);
            const bool single = CheckSingleFile();
            if (cancelled())
                return;
            if (single) {
                if (!checkRawInState(1, 2, 3))
                    return;
            } else {
                SetState(4);
            }
        } else {
            SetState(0);
        }
    } else if (state <= 7) {
        const int r = CheckDBConnection();
        if (r == -5)
            return;
        if (r == -2) {
            SetState(8);
        } else if (r == 1) {
            const QString path = GetAliasDBPath();
            if (cancelled())
                return;
            SetAliasDBPath(path);
            const bool workstationPath = CheckWSPath();
            if (cancelled())
                return;
            if (workstationPath) {
                if (!checkRawInState(5, 6, 7))
                    return;
            } else {
                SetState(4);
            }
        } else {
            SetState(0);
        }
    } else if (state <= 11) {
        const int r = CheckDBConnection();
        if (r == -5)
            return;
        if (r == 1) {
            const bool here = serverIsLocalhost() || rbtnLocal_->isChecked();
            const QString unc =
                (here && !IsAlias(fnedDBFile_->text()) ? fnedDBFile_->text() : fnedUNCDBName_->text())
                    .trimmed();
            const bool single = CheckSingleFile();
            if (cancelled())
                return;
            bool same = true;
            if (single && !here && !unc.isEmpty()) {
                same = CheckSameDatabase(unc);
                if (cancelled())
                    return;
            }
            if (here && !IsAlias(fnedDBFile_->text()))
                setFileText(fnedUNCDBName_, fnedDBFile_->text());
            if (!single) {
                SetState(here ? 13 : 12);
            } else if (!same) {
                // The file this workstation names is another database than the server's: the question
                // for the workstation's path, with that file shown to mend.
                SetState(12);
            } else if (!checkRawInState(9, 10, 11)) {
                return;
            }
        } else {
            SetState(8);
        }
    } else {
        const int r = CheckDBConnection();
        if (r == -5)
            return;
        if (r == 1) {
            const bool workstationPath = CheckWSPath();
            if (cancelled())
                return;
            if (workstationPath) {
                if (!checkRawInState(14, 15, 16))
                    return;
            } else {
                SetState(12);
            }
        } else {
            SetState(8);
        }
    }
    ShowState();
    bSkipExit_ = true;
    bTestFehlgeschlagen_ = !LED_->bStatus();
}

int TfmDB::CheckDBConnection() {
    if (rbtnLocal_->isChecked()) {
        const QString refusal = schema::localDatabasePathRefusal(fnedDBFile_->text().trimmed());
        if (!refusal.isEmpty()) {
            errorBox(refusal);
            return -4;
        }
    }
    int result = 1;
    Animate_->setActive(true);
    const QString name = GetDBConnectName(GetFbPortFromCtrl());
    const ConnectionRecipe recipe = recipeFor(ibdbZelkova_, name);
    testAnswers_.reset();
    std::exception_ptr failure;
    // The connect's own timeout says more than the window's bound; the window waits a little longer.
    const int seconds = std::max(nAnswerWaitSeconds_, ibdbZelkova_.connectTimeout() + 5);
    // Within the test its connection also serves the later questions that would each connect anew; the
    // answers are taken only from a question that answered in time and not cancelled.
    auto answers = std::make_shared<TestAnswers>();
    const Waited waited =
        askOffTheWindow(shellText(kStatusConnect, name), seconds,
                        bTestLaeuft_ ? connectAndRead(recipe, answers) : connectOnly(recipe), &failure);
    if (bTestLaeuft_ && waited == Waited::Answered && !failure)
        testAnswers_ = *answers;
    if (waited == Waited::Cancelled) {
        setStatus(QString());
        Animate_->setActive(false);
        return -5;
    }
    if (waited == Waited::NoAnswer) {
        result = -4;
        noAnswerBox(seconds);
    }
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const fb::FbError& e) {
        // The engine's code, not its English text, which boxes no longer carry.
        if (e.hasCode(fb::gds::ioError))
            result = IsAlias(fnedDBFile_->text()) ? -2 : -3;
        else
            result = -4;
        if (result != -2)
            errorBox(e.message());
    } catch (const std::exception& e) {
        result = -4;
        errorBox(exceptionText(e));
    } catch (...) {
        result = -4;
    }
    setStatus(QString());
    Animate_->setActive(false);
    return result;
}

QString TfmDB::GetAliasDBPath() {
    const ConnectionRecipe recipe(ibdbZelkova_);
    if (bTestLaeuft_ && testAnswers_ && testAnswers_->name == recipe.name && testAnswers_->serverPath)
        return *testAnswers_->serverPath;
    auto path = std::make_shared<QString>();
    const bool answered = askServer(
        shellText(kStatusConnect, recipe.name), nAnswerWaitSeconds_,
        [recipe, path](const std::atomic<bool>&) {
            const std::unique_ptr<fb::Attachment> db = recipe.make();
            fb::Transaction tr(db.get());
            db->setDefaultTransaction(&tr);
            db->connect();
            tr.start();
            *path = serverPathOf(*db, tr);
            tr.commit();
            db->disconnect();
        },
        [](const QString& failure) {
            // Of an unknown failure there is nothing to tell but the empty path.
            if (!failure.isEmpty())
                showMessage(failure, QString(), MB_OK | MB_TASKMODAL);
        });
    return answered ? *path : QString();
}

void TfmDB::SetAliasDBPath(const QString& path) {
    lbDBName_->setText(path);
    lbDBName2_->setText(path);
    lbDBName3_->setText(path);
}

bool TfmDB::CheckSingleFile() {
    if (!edbExtDB)
        return false;
    edbExtDB->SetbAktiv(false);
    const int port = GetFbPortFromCtrl();
    // The component is asked for the database the wizard names without being given it: its setters
    // would store the values, and a test given up must leave the settings as they were.
    WizardDatabase::ContainerQuestion question;
    if (rbtnLocal_->isChecked())
        question = edbExtDB->containerQuestion(Local, edServer_->text(), fnedDBFile_->text());
    else
        question = edbExtDB->containerQuestion(
            TCP, edServer_->text() + QLatin1Char('/') + QString::number(port), fnedDBFile_->text());
    auto answer = std::make_shared<WizardDatabase::ContainerAnswer>();
    const bool answered = askServer(
        shellText(kStatusContainers, GetDBConnectName(port)), nAnswerWaitSeconds_,
        [question, answer](const std::atomic<bool>&) { *answer = question(); },
        [](const QString& failure) {
            errorBox(failure.isEmpty()
                         ? QStringLiteral("Der Status der Datenbank konnte nicht festgestellt werden.")
                         : failure);
        });
    return answered && answer->fileCount < 2 && answer->singleContainer == 1;
}

int TfmDB::GetDBSingleContainer() {
    if (!edbExtDB)
        return -7;
    return edbExtDB->GetSysParInt(QStringLiteral("Datenbank"), QStringLiteral("SingleContainer"),
                                  QStringLiteral("*"), QStringLiteral("*"), QStringLiteral("*"), -6);
}

int TfmDB::GetDBFileCount() {
    if (!edbExtDB)
        return -7;
    try {
        return edbExtDB->GetDBFileCount();
    } catch (const std::exception&) {
        return -6;
    }
}

bool TfmDB::TestAliasConnect() {
    const ConnectionRecipe recipe =
        recipeFor(ibdbZelkova_, edServer_->text() + QLatin1Char('/') + QString::number(GetFbPortFromCtrl()) +
                                    QStringLiteral(":ZELKOVA"));
    const int seconds = std::max(nAnswerWaitSeconds_, ibdbZelkova_.connectTimeout() + 5);
    return askServer(shellText(kStatusConnect, recipe.name), seconds, connectOnly(recipe),
                     [](const QString& failure) {
                         if (!failure.isEmpty())
                             showMessage(failure, shellText(kDBCheckError), MB_OK | MB_ICONERROR);
                     });
}

bool TfmDB::CheckWSPath() {
    const QString unc = fnedUNCDBName_->text();
    setStatus(shellText(kStatusPath, unc));
    processMessages();
    QList<PathLook> looks;
    if (!lookOffTheWindow({unc.trimmed()}, &looks))
        return false;
    bool result = false;
    if (!uncKindFits(looks[0].networkPath, true) && askYes(shellText(kAdjustPath))) {
        result = false;
    } else {
        result = looks[0].isFile;
        if (!result)
            errorBox(shellText(kUNCMissing));
        // A file of that name is not enough: it must be the very database the server has opened, or
        // container files and raw data would go beside another database.
        else
            result = CheckSameDatabase(unc.trimmed());
    }
    setStatus(QString());
    return result;
}

bool TfmDB::CheckSameDatabase(const QString& file) {
    const QString shown = shownFile(file);
    const ConnectionRecipe recipe = recipeFor(ibdbZelkova_, GetDBConnectName(GetFbPortFromCtrl()));
    auto look = std::make_shared<SameDatabaseLook>();
    const bool answered = askServer(
        shellText(kStatusPath, file), nAnswerWaitSeconds_,
        [file, recipe, look](const std::atomic<bool>& givenUp) {
            *look = lookAtDatabase(file, recipe, givenUp);
        },
        [](const QString& failure) {
            if (!failure.isEmpty())
                errorBox(failure);
        });
    if (!answered)
        return false;
    const QString askThisComputersPath =
        QStringLiteral(" Bitte geben Sie den Pfad an, unter dem dieser Computer die Datenbankdatei des "
                       "Datenbank-Servers erreicht.");
    const ServerDatabase& server = look->server;
    const QString serverHolds =
        QStringLiteral("Der Server hält die Datei %1 (so wie er sie sieht; angelegt am %2)")
            .arg(shownFile(server.file), server.created.toString(QStringLiteral("dd.MM.yyyy 'um' HH:mm")));
    const QString askPath =
        QStringLiteral("Bitte geben Sie den Pfad an, unter dem dieser Computer diese Datei "
                       "erreicht, zum Beispiel über die eingebundene Freigabe des Servers.");
    switch (look->verdict) {
    case SameDatabaseLook::Same:
        return true;
    case SameDatabaseLook::Unreachable:
        errorBox((look->error == ENOENT || look->error == ENOTDIR
                      ? QStringLiteral("Die Datei %1 ist von diesem Computer aus nicht zu finden.").arg(shown)
                      : QStringLiteral("Die Datei %1 ist von diesem Computer aus nicht zu erreichen (%2).")
                            .arg(shown, systemErrorGerman(look->error))) +
                 askThisComputersPath);
        return false;
    case SameDatabaseLook::NotADatabase:
        errorBox(QStringLiteral("Die Datei %1 ist keine Firebird-Datenbankdatei.").arg(shown) +
                 askThisComputersPath);
        return false;
    case SameDatabaseLook::Unreadable:
        errorBox(QStringLiteral("Die Datei %1 kann nicht gelesen werden (%2).")
                     .arg(shown, systemErrorGerman(look->error)) +
                 askThisComputersPath);
        return false;
    case SameDatabaseLook::HeaderDiffers:
        errorBox(
            QStringLiteral("Die Datei %1 ist nicht die Datenbank, die der Datenbank-Server geöffnet hat. "
                           "%2; dieser Computer erreicht sie unter dem angegebenen Pfad nicht. %3")
                .arg(shown, serverHolds, askPath));
        return false;
    case SameDatabaseLook::SizeDiffers:
        errorBox(
            QStringLiteral("Die Datei %1 ist nicht die Datenbank, die der Datenbank-Server geöffnet hat: "
                           "Ihre Größe passt nicht zu den %2 Seiten zu %3 Bytes, die der Server für seine "
                           "Datenbank angibt (sie ist etwa eine andere Datenbank). %4; dieser Computer "
                           "erreicht sie unter dem angegebenen Pfad nicht. %5")
                .arg(shown, QLocale(QLocale::German).toString(server.pages),
                     QLocale(QLocale::German).toString(server.pageSize), serverHolds, askPath));
        return false;
    case SameDatabaseLook::Unchanged:
        break;
    }
    errorBox(
        QStringLiteral("Die Datei %1 ist nicht die Datenbank, die der Datenbank-Server geöffnet hat: Sie "
                       "ändert sich nicht, wenn der Server in seine Datenbank schreibt (sie ist etwa eine "
                       "Kopie oder Sicherung der Datenbank oder eine andere Datenbank). %2; dieser "
                       "Computer erreicht sie unter dem angegebenen Pfad nicht. %3")
            .arg(shown, serverHolds, askPath));
    return false;
}

bool TfmDB::CheckUNCDBName(bool warn) {
    const PathKind kind = pathKind(fnedUNCDBName_->text().trimmed(), currentMountTable());
    // Below an automount point nothing is mounted over yet only a look tells the kind, and that look may
    // wait for a server: the test makes it, off the window's thread.
    if (kind == PathKind::NotKnown)
        return true;
    return uncKindFits(kind == PathKind::Network, warn);
}

bool TfmDB::uncKindFits(bool networkPath, bool warn) {
    const bool remote = databaseIsRemote();
    if (networkPath == remote)
        return true;
    if (warn)
        warningBox(remote ? kRemoteDBLocalPath : kLocalDBNetworkPath);
    return false;
}

namespace {

// The folders CheckRAW may need: the one given, and the one beside the database file that the check may
// put in its place.
QStringList rawFolderCandidates(const QString& raw, const QString& unc) {
    return {raw.trimmed(), folderOf(unc) + QStringLiteral("RAW")};
}

} // namespace

bool TfmDB::CheckRAW() {
    QList<PathLook> looks;
    QString identity;
    if (!lookAtRawFolders(&looks, &identity))
        return false;
    return checkRawWith(looks, identity);
}

bool TfmDB::checkRawInState(int checking, int passed, int failed) {
    // Looked at before the state moves: a look given up leaves the wizard as it was.
    QList<PathLook> looks;
    QString identity;
    if (!lookAtRawFolders(&looks, &identity))
        return false;
    SetState(checking);
    SetState(checkRawWith(looks, identity) ? passed : failed);
    return true;
}

bool TfmDB::lookAtRawFolders(QList<PathLook>* looks, QString* identity) {
    // The identity is the database's own description, which only its owner and the administrator's role
    // may change: read through the engine, as every use of the folder does, never taken from the folder.
    // Within the test the test's connection read it already, for the database named as now.
    const QString name = GetDBConnectName(GetFbPortFromCtrl());
    auto read = std::make_shared<QString>();
    if (bTestLaeuft_ && testAnswers_ && testAnswers_->name == name && testAnswers_->identity) {
        *read = *testAnswers_->identity;
    } else {
        const ConnectionRecipe recipe = recipeFor(ibdbZelkova_, name);
        const bool answered = askServer(
            shellText(kStatusConnect, recipe.name), nAnswerWaitSeconds_,
            [recipe, read](const std::atomic<bool>&) {
                const std::unique_ptr<fb::Attachment> db = recipe.make();
                fb::Transaction tr(db.get(), fb::Transaction::readOnlyCommittedParams());
                db->connect();
                tr.start();
                *read = schema::databaseIdentity(tr);
                tr.commit();
                db->disconnect();
            },
            [](const QString& failure) {
                errorBox(failure.isEmpty()
                             ? QStringLiteral("Die Kennung der Datenbank konnte nicht gelesen werden.")
                             : failure);
            });
        if (!answered) {
            bTestEnded_ = true;
            return false;
        }
    }
    if (!lookOffTheWindow(rawFolderCandidates(dredRawFilePath_->text(), fnedUNCDBName_->text()), looks))
        return false;
    *identity = *read;
    return true;
}

bool TfmDB::rawFolderMarkedForTheDatabase(const QString& folder, const PathLook& look,
                                          const QString& identity) const {
    // The folder beside a database file this computer's embedded engine opens is that database's alone:
    // the program makes and marks it at its first use (and gives the database its identity then).
    if (rbtnLocal_->isChecked()) {
        const QString own = rawfolder::ownFolderOf(fnedDBFile_->text().trimmed());
        if (!own.isEmpty() && QDir::cleanPath(own) == QDir::cleanPath(QDir(folder).absolutePath()))
            return true;
    }
    const QUuid id = QUuid::fromString(identity.trimmed());
    if (id.isNull())
        return false;
    for (const QString& marked : look.marked)
        if (QUuid::fromString(marked) == id)
            return true;
    return false;
}

bool TfmDB::checkRawWith(const QList<PathLook>& looks, const QString& identity) {
    const QStringList looked = rawFolderCandidates(dredRawFilePath_->text(), fnedUNCDBName_->text());
    // What was looked at, by the path as it now reads.
    const auto seen = [&](const QString& path) {
        const int at = looked.indexOf(path);
        return at >= 0 && at < looks.size() ? looks[at] : PathLook{};
    };
    const int r = rawFilePathFits(true, [&](const QString& path) { return seen(path).networkPath; });
    bool result = false;
    if (r == -2) {
        result = false;
    } else if (r == 0 && askYes(shellText(kAdjustRaw))) {
        result = false;
    } else {
        const QString raw = dredRawFilePath_->text().trimmed();
        const PathLook look = seen(raw);
        result = look.isDir;
        if (!result) {
            errorBox(shellText(kRawMissing));
        } else if (!rawFolderMarkedForTheDatabase(raw, look, identity)) {
            // A folder that merely exists (an empty mount point, a local copy, another practice's
            // folder) is refused at use; the lamp says so now instead of at the first recording.
            result = false;
            errorBox(QStringLiteral("Der Rohdatenordner %1 ist nicht für diese Datenbank gekennzeichnet: "
                                    "Langzeit-EKG-Rohdaten werden dort weder gespeichert noch gelesen. "
                                    "Kennzeichnen kann ihn der Betreuer der Praxiscomputer mit "
                                    "tools/mark-raw-folder.")
                         .arg(shownFile(raw)));
        }
    }
    return result;
}

int TfmDB::CheckRawFilePath(bool warn) {
    return rawFilePathFits(warn, [](const QString& path) { return isNetworkPath(path); });
}

int TfmDB::rawFilePathFits(bool warn, const std::function<bool(const QString&)>& networkPath) {
    const QString raw = dredRawFilePath_->text().trimmed();
    const QString dir = folderOf(fnedUNCDBName_->text());
    if (dredRawFilePath_->text() != raw)
        dredRawFilePath_->setTextQuietly(raw);
    if (bAnselv_)
        return 0;
    switch (nDBWizState_) {
    case 1:
    case 9: {
        const bool networkRaw = networkPath(raw);
        const bool remote = databaseIsRemote();
        if (networkRaw == remote)
            return 1;
        if (warn)
            warningBox(remote ? kRemoteDBLocalRaw : kLocalDBNetworkRaw);
        return 0;
    }
    case 5:
    case 14: {
        if (raw.isEmpty())
            return -2;
        // Paths on this system are case-sensitive, so the folder is compared as written.
        if (raw.contains(dir))
            return 1;
        if (askYes(shellText(kRawOutside))) {
            bRawPathAdjusting_ = true;
            dredRawFilePath_->setText(dir + QStringLiteral("RAW"));
            bRawPathAdjusting_ = false;
            return -1;
        }
        return 1;
    }
    default:
        return 0;
    }
}

} // namespace orv
