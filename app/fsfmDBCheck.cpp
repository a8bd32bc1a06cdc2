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
#include "db/SchemaScripts.h"
#include "fb/DatabaseHeader.h"
#include "fb/FbError.h"
#include "fb/Statement.h"
#include "platform/MessageService.h"
#include "platform/PrivateFolder.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QWidget>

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

// Hourglass for the length of one check.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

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

} // namespace

// Connects a copy of `attachment` (its database, login and timeout) in a thread of its own and
// disconnects it again, while the window goes on: it repaints, its timers tick, and "Abbrechen" ends the
// wait at once (bConnectCancelled_). The thread owns all it touches, so a connect still waiting for a
// server after "Abbrechen" (or after the window is gone) ends on its own, bounded by the attachment's
// connect timeout, and its outcome is dropped. Returns the connect's failure, none when it succeeded.
std::exception_ptr TfmDB::connectOffTheWindow(const fb::Attachment& attachment) {
    struct Trial {
        std::mutex mutex;
        bool done = false;
        std::exception_ptr failure;
    };
    auto trial = std::make_shared<Trial>();
    auto copy = std::make_shared<fb::Attachment>();
    copy->setDatabaseName(attachment.databaseName());
    copy->setParams(attachment.params());
    copy->setPasswordOrigin(attachment.passwordOrigin());
    copy->setSqlDialect(attachment.sqlDialect());
    copy->setConnectTimeout(attachment.connectTimeout());
    std::thread([trial, copy] {
        std::exception_ptr failure;
        try {
            copy->connect();
            copy->disconnect();
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard lock(trial->mutex);
        trial->failure = failure;
        trial->done = true;
    }).detach();

    // Only "Abbrechen" takes input meanwhile: nothing else of the wizard may change or be taken.
    QList<QWidget*> disabled;
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child == bbtnAbbrechen_ || child == StatusBar_ || !child->isEnabled())
            continue;
        child->setEnabled(false);
        disabled << child;
    }
    bConnecting_ = true;
    bConnectCancelled_ = false;
    QEventLoop wait;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &wait, [&] {
        const std::lock_guard lock(trial->mutex);
        if (trial->done || bConnectCancelled_)
            wait.quit();
    });
    look.start(30);
    wait.exec();
    bConnecting_ = false;
    for (QWidget* child : disabled)
        child->setEnabled(true);
    const std::lock_guard lock(trial->mutex);
    return bConnectCancelled_ ? std::exception_ptr() : trial->failure;
}

void TfmDB::bbtnTestconnectClick() {
    if (bTestLaeuft_)
        return;
    bTestLaeuft_ = true;
    const auto testEnded = qScopeGuard([this] { bTestLaeuft_ = false; });
    SetAliasDBPath(QString());
    if (IsAlias(fnedDBFile_->text()) && nDBWizState_ >= 8)
        SetState(0);
    const int state = nDBWizState_;
    if (state <= 3) {
        const int r = CheckDBConnection();
        if (r == -5)
            return;
        if (r == -2) {
            SetState(8);
        } else if (r == 1) {
            SetAliasDBPath(GetAliasDBPath());
            if (CheckSingleFile()) {
                SetState(1);
                SetState(CheckRAW() ? 2 : 3);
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
            SetAliasDBPath(GetAliasDBPath());
            if (CheckWSPath()) {
                SetState(5);
                SetState(CheckRAW() ? 6 : 7);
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
            if (here && !IsAlias(fnedDBFile_->text()))
                setFileText(fnedUNCDBName_, fnedDBFile_->text());
            const QString unc = fnedUNCDBName_->text().trimmed();
            if (!CheckSingleFile()) {
                SetState(here ? 13 : 12);
            } else if (!here && !unc.isEmpty() && !CheckSameDatabase(unc)) {
                // The file this workstation names is another database than the server's: the question
                // for the workstation's path, with that file shown to mend.
                SetState(12);
            } else {
                SetState(9);
                SetState(CheckRAW() ? 10 : 11);
            }
        } else {
            SetState(8);
        }
    } else {
        const int r = CheckDBConnection();
        if (r == -5)
            return;
        if (r == 1) {
            if (CheckWSPath()) {
                SetState(14);
                SetState(CheckRAW() ? 15 : 16);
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
    {
        Animate_->setActive(true);
        ibdbZelkova_.disconnect();
        const QString name = GetDBConnectName(GetFbPortFromCtrl());
        ibdbZelkova_.setDatabaseName(name);
        setStatus(shellText(kStatusConnect, name));
        const std::exception_ptr failure = connectOffTheWindow(ibdbZelkova_);
        if (bConnectCancelled_) {
            bConnectCancelled_ = false;
            setStatus(QString());
            Animate_->setActive(false);
            return -5;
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
    }
    return result;
}

QString TfmDB::GetAliasDBPath() {
    QString path;
    try {
        ibdbZelkova_.connect();
        ibtaZelkova_.startIfInactive();
        fb::Statement ibquDBPath(&ibdbZelkova_, &ibtaZelkova_);
        ibquDBPath.setSql(QStringLiteral("select rdb$get_context('SYSTEM', 'DB_NAME') from rdb$database"));
        ibquDBPath.execute();
        if (ibquDBPath.next())
            path = ibquDBPath.field(0).asString();
        ibquDBPath.close();
        ibtaZelkova_.commit();
    } catch (const std::exception& e) {
        showMessage(exceptionText(e), QString(), MB_OK | MB_TASKMODAL);
        try {
            if (ibtaZelkova_.active())
                ibtaZelkova_.rollback();
        } catch (const std::exception&) {
            // The connection is going anyway.
        }
        path.clear();
    }
    try {
        ibdbZelkova_.disconnect();
    } catch (const std::exception&) {
        // Nothing is left to release on a broken connection.
    }
    return path;
}

void TfmDB::SetAliasDBPath(const QString& path) {
    lbDBName_->setText(path);
    lbDBName2_->setText(path);
    lbDBName3_->setText(path);
}

bool TfmDB::CheckSingleFile() {
    if (!edbExtDB)
        return false;
    WaitCursor wait;
    edbExtDB->SetbAktiv(false);
    const TProtocol protocol = edbExtDB->GetibpProtocol();
    const QString server = edbExtDB->GetasServerName();
    const QString file = edbExtDB->GetasDBFile();
    int count = -6;
    int single = -6;
    try {
        const int port = GetFbPortFromCtrl();
        if (rbtnLocal_->isChecked()) {
            edbExtDB->SetibpProtocol(Local);
            edbExtDB->SetasServerName(edServer_->text());
        } else {
            edbExtDB->SetibpProtocol(TCP);
            edbExtDB->SetasServerName(edServer_->text() + QLatin1Char('/') + QString::number(port));
        }
        edbExtDB->SetasDBFile(fnedDBFile_->text());
        setStatus(shellText(kStatusContainers, GetDBConnectName(port)));
        processMessages();
        count = edbExtDB->GetDBFileCount();
        single = GetDBSingleContainer();
    } catch (const std::exception& e) {
        errorBox(exceptionText(e));
    }
    try {
        edbExtDB->SetibpProtocol(protocol);
        edbExtDB->SetasServerName(server);
        edbExtDB->SetasDBFile(file);
    } catch (const std::exception& e) {
        errorBox(exceptionText(e));
    }
    setStatus(QString());
    return count < 2 && single == 1;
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
    try {
        ibdbZelkova_.disconnect();
        ibdbZelkova_.setDatabaseName(edServer_->text() + QLatin1Char('/') +
                                     QString::number(GetFbPortFromCtrl()) + QStringLiteral(":ZELKOVA"));
        ibdbZelkova_.connect();
        ibdbZelkova_.disconnect();
        return true;
    } catch (const std::exception& e) {
        showMessage(exceptionText(e), shellText(kDBCheckError), MB_OK | MB_ICONERROR);
        return false;
    }
}

bool TfmDB::CheckWSPath() {
    const QString unc = fnedUNCDBName_->text();
    setStatus(shellText(kStatusPath, unc));
    processMessages();
    bool result = false;
    if (!CheckUNCDBName(true) && askYes(shellText(kAdjustPath))) {
        result = false;
    } else {
        result = QFileInfo(unc.trimmed()).isFile();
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
    struct timespec before {};
    int error = 0;
    if (!lastWritten(file, &before, &error)) {
        errorBox(
            (error == ENOENT || error == ENOTDIR
                 ? QStringLiteral("Die Datei %1 ist von diesem Computer aus nicht zu finden.").arg(shown)
                 : QStringLiteral("Die Datei %1 ist von diesem Computer aus nicht zu erreichen (%2).")
                       .arg(shown, systemErrorGerman(error))) +
            QStringLiteral(" Bitte geben Sie den Pfad an, unter dem dieser Computer die Datenbankdatei des "
                           "Datenbank-Servers erreicht."));
        return false;
    }
    DatabaseHeader here;
    const HeaderRead read = readDatabaseHeader(file, &here, &error);
    if (read == HeaderRead::NotADatabase || read == HeaderRead::Failed) {
        errorBox(
            (read == HeaderRead::NotADatabase
                 ? QStringLiteral("Die Datei %1 ist keine Firebird-Datenbankdatei.").arg(shown)
                 : QStringLiteral("Die Datei %1 kann nicht gelesen werden (%2).")
                       .arg(shown, systemErrorGerman(error))) +
            QStringLiteral(" Bitte geben Sie den Pfad an, unter dem dieser Computer die Datenbankdatei des "
                           "Datenbank-Servers erreicht."));
        return false;
    }

    // What the server says of the database it opened; the attachment and its committed transaction also
    // make the server write into that file, which the file this computer names must then show.
    QString serverFile;
    int pageSize = 0;
    qint64 pages = 0;
    int odsMajor = 0;
    int odsMinor = 0;
    QDateTime created;
    auto askServer = [&]() -> bool {
        WaitCursor wait;
        try {
            ibdbZelkova_.disconnect();
            ibdbZelkova_.setDatabaseName(GetDBConnectName(GetFbPortFromCtrl()));
            ibdbZelkova_.connect();
            ibtaZelkova_.startIfInactive();
            fb::Statement query(&ibdbZelkova_, &ibtaZelkova_);
            query.setSql(QStringLiteral("select mon$database_name, mon$page_size, mon$ods_major, "
                                        "mon$ods_minor, mon$creation_date, mon$pages from mon$database"));
            query.execute();
            if (query.next()) {
                serverFile = query.field(0).asString().trimmed();
                pageSize = query.field(1).asInteger();
                odsMajor = query.field(2).asInteger();
                odsMinor = query.field(3).asInteger();
                created = query.field(4).asDateTime();
                pages = query.field(5).asInt64();
            }
            query.close();
            ibtaZelkova_.commit();
        } catch (const std::exception& e) {
            try {
                if (ibtaZelkova_.active())
                    ibtaZelkova_.rollback();
                ibdbZelkova_.disconnect();
            } catch (const std::exception&) {
                // The connection is going anyway.
            }
            errorBox(exceptionText(e));
            return false;
        }
        try {
            ibdbZelkova_.disconnect();
        } catch (const std::exception&) {
            // Nothing is left to release on a broken connection.
        }
        return true;
    };
    if (!askServer())
        return false;
    const QString serverHolds =
        QStringLiteral("Der Server hält die Datei %1 (so wie er sie sieht; angelegt am %2)")
            .arg(shownFile(serverFile), created.toString(QStringLiteral("dd.MM.yyyy 'um' HH:mm")));
    const QString askPath =
        QStringLiteral("Bitte geben Sie den Pfad an, unter dem dieser Computer diese Datei "
                       "erreicht, zum Beispiel über die eingebundene Freigabe des Servers.");
    if (read == HeaderRead::Read &&
        !(pageSize == here.pageSize && odsMajor == here.odsMajor && odsMinor == here.odsMinor &&
          created.date() == here.creationDate && created.time() == here.creationTime)) {
        errorBox(
            QStringLiteral("Die Datei %1 ist nicht die Datenbank, die der Datenbank-Server geöffnet hat. "
                           "%2; dieser Computer erreicht sie unter dem angegebenen Pfad nicht. %3")
                .arg(shown, serverHolds, askPath));
        return false;
    }

    // The server's database is as long as the pages the server says it holds, also where this login may not
    // read it; another database of that name (one something writes into, a second practice database) is
    // not. Asked once more when the server's database grew between its answer and the look at the file.
    const auto sizeMatches = [&] { return pageSize > 0 && sizeOf(file) == qint64(pageSize) * pages; };
    if (!sizeMatches() && (!askServer() || !sizeMatches())) {
        errorBox(
            QStringLiteral("Die Datei %1 ist nicht die Datenbank, die der Datenbank-Server geöffnet hat: "
                           "Ihre Größe passt nicht zu den %2 Seiten zu %3 Bytes, die der Server für seine "
                           "Datenbank angibt (sie ist etwa eine andere Datenbank). %4; dieser Computer "
                           "erreicht sie unter dem angegebenen Pfad nicht. %5")
                .arg(shown, QLocale(QLocale::German).toString(pages),
                     QLocale(QLocale::German).toString(pageSize), serverHolds, askPath));
        return false;
    }

    // The server's own file changes when the server writes into it; a copy of it (a backup on the share)
    // or another database does not. A share may keep times to the second and cache them for a moment, so
    // the test looks again for up to about two seconds, with a second write after the first second.
    QElapsedTimer clock;
    clock.start();
    bool wroteAgain = false;
    for (;;) {
        struct timespec after {};
        if (lastWritten(file, &after, &error) && !sameTime(before, after))
            return true;
        if (clock.elapsed() > 2500)
            break;
        if (!wroteAgain && clock.elapsed() > 1100) {
            wroteAgain = true;
            if (!askServer())
                return false;
            continue;
        }
        processMessages();
        QThread::msleep(100);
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
    const bool networkPath = isNetworkPath(fnedUNCDBName_->text().trimmed());
    const bool remote = databaseIsRemote();
    if (networkPath == remote)
        return true;
    if (warn)
        warningBox(remote ? kRemoteDBLocalPath : kLocalDBNetworkPath);
    return false;
}

bool TfmDB::CheckRAW() {
    setStatus(shellText(kStatusPath, fnedUNCDBName_->text()));
    processMessages();
    const int r = CheckRawFilePath(true);
    bool result = false;
    if (r == -2) {
        result = false;
    } else if (r == 0 && askYes(shellText(kAdjustRaw))) {
        result = false;
    } else {
        result = QFileInfo(dredRawFilePath_->text().trimmed()).isDir();
        if (!result)
            errorBox(shellText(kRawMissing));
    }
    setStatus(QString());
    return result;
}

int TfmDB::CheckRawFilePath(bool warn) {
    const QString raw = dredRawFilePath_->text().trimmed();
    const QString dir = folderOf(fnedUNCDBName_->text());
    if (dredRawFilePath_->text() != raw)
        dredRawFilePath_->setTextQuietly(raw);
    if (bAnselv_)
        return 0;
    switch (nDBWizState_) {
    case 1:
    case 9: {
        const bool networkRaw = isNetworkPath(raw);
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
