#include "fb/FbError.h"

#include "fb/FbErrorText.h"
#include "fb/FbText.h"

#include <ibase.h>

#include <QStringList>
#include <QThread>

#include <initializer_list>

namespace orv::fb {

FbError::FbError(const QString& message, QList<qint64> gdsCodes, int sqlCode, QString sqlState)
    : orv::Error(message), gdsCodes_(std::move(gdsCodes)), sqlCode_(sqlCode), sqlState_(std::move(sqlState)) {
}

namespace {

// Operating-system error numbers the engine passes on with a failed file operation.
constexpr qint64 kUnixNotFound = 2;       // ENOENT
constexpr qint64 kUnixAgain = 11;         // EAGAIN / EWOULDBLOCK: the file is locked by another process
constexpr qint64 kUnixBusy = 16;          // EBUSY
constexpr qint64 kUnixNoSpace = 28;       // ENOSPC
constexpr qint64 kWinFileNotFound = 2;    // ERROR_FILE_NOT_FOUND
constexpr qint64 kWinPathNotFound = 3;    // ERROR_PATH_NOT_FOUND
constexpr qint64 kWinSharing = 32;        // ERROR_SHARING_VIOLATION
constexpr qint64 kWinLock = 33;           // ERROR_LOCK_VIOLATION
constexpr qint64 kWinHandleDiskFull = 39; // ERROR_HANDLE_DISK_FULL
constexpr qint64 kWinDiskFull = 112;      // ERROR_DISK_FULL

} // namespace

QString explainFailure(const QList<qint64>& codes, qint64 unixError, qint64 windowsError,
                       const QString& engineText) {
    auto has = [&codes](qint64 code) { return codes.contains(code); };
    // The system's answer to a file operation on the server, as the server's text gives it.
    if (has(isc_io_error) && unixError == 0 && windowsError == 0) {
        const QString text = engineText.toLower();
        auto says = [&text](std::initializer_list<const char*> phrases) {
            for (const char* p : phrases)
                if (text.contains(QLatin1String(p)))
                    return true;
            return false;
        };
        if (says({"no space left on device", "not enough space on the disk"}))
            unixError = kUnixNoSpace;
        else if (says({"resource temporarily unavailable", "device or resource busy",
                       "being used by another process"}))
            unixError = kUnixAgain;
        else if (says({"no such file or directory", "cannot find the file", "cannot find the path"}))
            unixError = kUnixNotFound;
    }
    if (has(isc_network_error) || has(isc_net_connect_err) || has(isc_unavailable))
        return QString::fromUtf8(
            "Der Datenbank-Server ist nicht erreichbar. Bitte prüfen Sie, ob der Rechner mit der Datenbank "
            "eingeschaltet und über das Netzwerk erreichbar ist und der Datenbankdienst dort läuft, und ob "
            "Servername und Port in den Verbindungseinstellungen stimmen.");
    if (has(isc_login))
        return QString::fromUtf8(
            "Die Anmeldung an der Datenbank wurde abgelehnt: Benutzername oder Passwort sind falsch. Bitte "
            "prüfen Sie die Anmeldedaten oder wenden Sie sich an Ihre Systembetreuung.");
    if (unixError == kUnixNoSpace || windowsError == kWinDiskFull || windowsError == kWinHandleDiskFull)
        return QString::fromUtf8(
            "Auf dem Datenträger der Datenbank ist kein Platz mehr frei; der Vorgang wurde nicht "
            "abgeschlossen. Bitte schaffen Sie Platz auf dem Datenträger (oder wenden Sie sich an Ihre "
            "Systembetreuung) und wiederholen Sie den Vorgang.");
    if (has(isc_already_opened) || unixError == kUnixAgain || unixError == kUnixBusy ||
        windowsError == kWinSharing || windowsError == kWinLock)
        return QString::fromUtf8(
            "Die Datenbankdatei ist von einem anderen Programm oder einem anderen Datenbankdienst geöffnet. "
            "Bitte beenden Sie das andere Programm, oder verbinden Sie sich über den Datenbank-Server, der "
            "die Datei geöffnet hat.");
    if (has(isc_io_error) &&
        (unixError == kUnixNotFound || windowsError == kWinFileNotFound || windowsError == kWinPathNotFound))
        return QString::fromUtf8(
            "Die Datenbankdatei wurde nicht gefunden. Bitte prüfen Sie den Pfad der Datenbank in den "
            "Verbindungseinstellungen und ob das Laufwerk oder die Freigabe erreichbar ist.");
    if (has(isc_lock_conflict) || has(isc_deadlock) || has(isc_update_conflict) ||
        has(isc_concurrent_transaction))
        return QString::fromUtf8(
            "Die Daten werden gerade an einem anderen Arbeitsplatz bearbeitet. Bitte warten Sie einen "
            "Moment und versuchen Sie es dann erneut.");
    return QString();
}

QString withExplanation(const QString& engineText, const QList<qint64>& codes, qint64 unixError,
                        qint64 windowsError) {
    const QString sentence = explainFailure(codes, unixError, windowsError, engineText);
    if (sentence.isEmpty())
        return engineText;
    return sentence + QStringLiteral("\n\nMeldung der Datenbank:\n") + engineText +
           QStringLiteral("\nFehlercode: %1").arg(codes.isEmpty() ? 0 : codes.first());
}

FbError FbError::fromStatus(const intptr_t* status, const QString& context) {
    QList<qint64> codes;
    qint64 unixError = 0;
    qint64 windowsError = 0;
    // Walk the clumplets: every isc_arg_gds entry is one error of the chain; the others are its
    // arguments, the operating system's error numbers, warnings or the SQLSTATE entry.
    for (const ISC_STATUS* p = status; *p != isc_arg_end;) {
        const ISC_STATUS kind = p[0];
        if (kind == isc_arg_gds) {
            codes.append(static_cast<qint64>(p[1]));
            p += 2;
        } else if (kind == isc_arg_unix) {
            unixError = static_cast<qint64>(p[1]);
            p += 2;
        } else if (kind == isc_arg_win32) {
            windowsError = static_cast<qint64>(p[1]);
            p += 2;
        } else if (kind == isc_arg_cstring) {
            p += 3;
        } else {
            p += 2;
        }
    }

    const int sqlCode = static_cast<int>(isc_sqlcode(status));
    char state[FB_SQLSTATE_SIZE] = {};
    fb_sqlstate(state, status);

    QStringList lines;
    char buffer[1024];
    const ISC_STATUS* cursor = status;
    while (fb_interpret(buffer, sizeof buffer, &cursor) > 0) {
        lines.append(decodeServerText(QByteArray(buffer)));
    }
    QString message = lines.join(QLatin1Char('\n'));
    if (message.isEmpty()) {
        message = QStringLiteral("Firebird error %1").arg(codes.isEmpty() ? 0 : codes.first());
    }
    if (!context.isEmpty()) {
        message = context + QLatin1Char('\n') + message;
    }
    message = withExplanation(message, codes, unixError, windowsError);
    return FbError(message, std::move(codes), sqlCode, QString::fromLatin1(state));
}

bool FbError::isLockConflict() const noexcept {
    for (qint64 code : gdsCodes_) {
        if (code == gds::deadlock || code == gds::updateConflict || code == gds::concurrentTransaction ||
            code == gds::lockConflict) {
            return true;
        }
    }
    return false;
}

void runWithLockConflictRetry(int retries, int sleepMs, const std::function<void()>& attempt) {
    int count = 0;
    for (;;) {
        try {
            attempt();
            return;
        } catch (const FbError& e) {
            if (!e.isLockConflict()) {
                throw;
            }
            if (sleepMs > 0) {
                QThread::msleep(static_cast<unsigned long>(sleepMs));
            }
            ++count;
            if (count > retries) {
                throw;
            }
        }
    }
}

} // namespace orv::fb
