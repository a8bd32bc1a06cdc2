#include "fb/FbError.h"

#include "fb/FbErrorText.h"
#include "fb/FbText.h"
#include "platform/DebugOutput.h"

#include <ibase.h>

#include <QStringList>
#include <QThread>

#include <algorithm>
#include <initializer_list>

namespace orv::fb {

FbError::FbError(const QString& message, QList<qint64> gdsCodes, int sqlCode, QString sqlState)
    : orv::Error(message), gdsCodes_(std::move(gdsCodes)), sqlCode_(sqlCode), sqlState_(std::move(sqlState)) {
}

namespace {

// The sentence of a failure no explanation fits; the callers that know the operation say more.
constexpr const char* kRefusedSentence =
    "Die Datenbank hat den Auftrag abgelehnt; er wurde nicht ausgeführt.";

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

namespace {

// What the system answered to a file operation of the engine, as far as a sentence depends on it.
enum class FileAnswer { Any, NoSpace, Busy, NotFound };

// Sentences whose words depend on the failure's circumstances.
enum class Phrasing { Fixed, Login, Connection };

// One failure staff can meet: any of its GDS codes in the chain (or, with no code, the system's answer
// alone), the system's answer it needs, the words of the engine's text that also mark it (for the
// engine's internal checks, which carry their cause as text only), and the sentence. Rows are tried in
// order: the first that fits explains the failure.
struct Explanation {
    std::initializer_list<qint64> codes;
    FileAnswer answer;
    std::initializer_list<const char*> engineWords;
    const char* sentence;
    Phrasing phrasing = Phrasing::Fixed;
};

const char kConnectionCheck[] =
    "Bitte prüfen Sie, ob der Rechner mit der Datenbank eingeschaltet und über das Netzwerk erreichbar ist "
    "und der Datenbankdienst dort läuft, und ob Servername und Port in den Verbindungseinstellungen stimmen.";

const Explanation kExplanations[] = {
    {{isc_wirecrypt_incompatible, isc_miss_wirecrypt, isc_wirecrypt_key, isc_wirecrypt_plugin},
     FileAnswer::Any,
     {},
     "Der Datenbank-Server verschlüsselt die Verbindung nicht; dieser Arbeitsplatz verbindet sich nur "
     "verschlüsselt, damit keine Patientendaten und Passwörter im Klartext durch das Netzwerk gehen. Es "
     "wurde "
     "keine Verbindung aufgebaut. Bitte lassen Sie den Administrator des Servers in dessen firebird.conf "
     "\"WireCrypt = Required\" (oder \"WireCrypt = Enabled\") setzen und den Datenbankdienst neu starten."},
    {{isc_login_error},
     FileAnswer::Any,
     {},
     "Der Datenbank-Server bietet die sichere Anmeldung (Srp) nicht an; dieser Arbeitsplatz meldet sich nur "
     "mit ihr an, weil das alte Verfahren (Legacy_Auth) das Passwort ungeschützt überträgt. Es wurde keine "
     "Verbindung aufgebaut. Bitte lassen Sie den Administrator des Servers in dessen firebird.conf "
     "\"AuthServer = Srp256, Srp\" setzen, die Logins mit dem Verfahren Srp anlegen und den Datenbankdienst "
     "neu starten; Einzelheiten stehen in der firebird.log des Servers."},
    // A database shut down for maintenance says so with its own code; a connection that merely ended
    // (the server restarted, the attachment was cut, the network dropped) is not told as maintenance.
    {{isc_shutdown, isc_shutinprog},
     FileAnswer::Any,
     {},
     "Die Datenbank ist zur Wartung heruntergefahren und nimmt keine Arbeit an. Bitte warten Sie, bis die "
     "Wartung beendet ist, und wenden Sie sich an Ihre Systembetreuung, wenn die Datenbank nicht wieder "
     "erreichbar wird."},
    {{isc_network_error, isc_net_connect_err, isc_net_connect_listen_err, isc_net_read_err, isc_net_write_err,
      isc_net_lookup_err, isc_connect_reject, isc_unavailable, isc_conn_lost, isc_lost_db_connection,
      isc_net_server_shutdown, isc_att_shutdown},
     FileAnswer::Any,
     {},
     "",
     Phrasing::Connection},
    {{isc_login},
     FileAnswer::Any,
     {},
     "Die Anmeldung an der Datenbank wurde abgelehnt: Benutzername oder Passwort sind falsch.",
     Phrasing::Login},
    {{isc_db_corrupt, isc_corrupt, isc_badpage, isc_page_type_err, isc_metadata_corrupt},
     FileAnswer::Any,
     {},
     "Die Datenbankdatei scheint beschädigt zu sein. Der Vorgang wurde abgebrochen; an der Datenbank wurde "
     "nichts verändert. Bitte arbeiten Sie nicht weiter mit dieser Datenbank und rufen Sie den "
     "Administrator: Er muss die Datenbankdatei prüfen lassen und sie nötigenfalls aus der letzten "
     "Datensicherung wiederherstellen."},
    {{},
     FileAnswer::NoSpace,
     {},
     "Auf dem Datenträger der Datenbank ist kein Platz mehr frei; der Vorgang wurde nicht "
     "abgeschlossen. Bitte schaffen Sie Platz auf dem Datenträger (oder wenden Sie sich an Ihre "
     "Systembetreuung) und wiederholen Sie den Vorgang."},
    // A database locked for a file-level backup writes its changes into a difference file beside it; that
    // file missing or out of reach is not the database file missing.
    {{isc_wrong_backup_state},
     FileAnswer::Any,
     {".delta\""},
     "Die Datenbank ist noch für eine Datensicherung gesperrt, und ihre Änderungsdatei (Delta-Datei) "
     "fehlt oder ist nicht erreichbar; an der Datenbank wurde nichts verändert. Bitte rufen Sie den "
     "Administrator: Er muss die Sicherungssperre der Datenbank beenden (oder die Änderungsdatei "
     "wiederherstellen), bevor wieder mit ihr gearbeitet werden kann."},
    {{isc_already_opened},
     FileAnswer::Any,
     {},
     "Die Datenbankdatei ist von einem anderen Programm oder einem anderen Datenbankdienst geöffnet. "
     "Bitte beenden Sie das andere Programm, oder verbinden Sie sich über den Datenbank-Server, der "
     "die Datei geöffnet hat."},
    {{},
     FileAnswer::Busy,
     {},
     "Die Datenbankdatei ist von einem anderen Programm oder einem anderen Datenbankdienst geöffnet. "
     "Bitte beenden Sie das andere Programm, oder verbinden Sie sich über den Datenbank-Server, der "
     "die Datei geöffnet hat."},
    {{isc_io_error},
     FileAnswer::NotFound,
     {},
     "Die Datenbankdatei wurde nicht gefunden. Bitte prüfen Sie den Pfad der Datenbank in den "
     "Verbindungseinstellungen und ob das Laufwerk oder die Freigabe erreichbar ist."},
    {{isc_foreign_key_references_present},
     FileAnswer::Any,
     {},
     "Der Datensatz wird noch von anderen Daten verwendet, die inzwischen gespeichert wurden "
     " (zum Beispiel eine Untersuchung des Patienten); es wurde nichts gelöscht. Bitte "
     "laden Sie die Daten neu und entscheiden Sie dann, ob Sie weiterhin löschen wollen."},
    {{isc_foreign_key, isc_foreign_key_target_doesnt_exist, isc_foreign_key_notfound},
     FileAnswer::Any,
     {},
     "Ein Datensatz, auf den sich diese Daten beziehen (zum Beispiel der Patient oder die Untersuchung), "
     "wurde inzwischen gelöscht; es wurde nichts gespeichert. Bitte laden Sie die Daten neu."},
    {{isc_bad_segstr_id},
     FileAnswer::Any,
     {"blob not found"},
     "Ein Datenteil (Blob), auf den sich diese Daten beziehen, ist nicht mehr in der Datenbank, meist weil "
     "die Daten inzwischen gelöscht wurden; es wurde nichts gespeichert. Bitte laden Sie "
     " die Daten neu und wiederholen Sie den Vorgang."},
    // Given up by staff while it waited for the database, or not started because the connection still
    // waited for another call's answer: the operation ends with its transaction rolled back.
    {{isc_cancelled},
     FileAnswer::Any,
     {},
     "Der Vorgang wurde abgebrochen, bevor die Datenbank ihn beendet hatte; dabei wurde nichts "
     "gespeichert. Bitte wiederholen Sie ihn, wenn nötig."},
    {{isc_lock_conflict, isc_deadlock, isc_update_conflict, isc_concurrent_transaction},
     FileAnswer::Any,
     {},
     "Die Daten werden gerade an anderer Stelle bearbeitet. Bitte warten Sie einen "
     "Moment und versuchen Sie es dann erneut."},
};

// A server that cannot be reached or a connection that broke: what was stored depends on when.
QString connectionSentence(const QList<qint64>& codes, const LoginOrigin& context) {
    const QString server = context.server.isEmpty()
                               ? QStringLiteral("Der Datenbank-Server")
                               : QStringLiteral("Der Datenbank-Server \u201E%1\u201C").arg(context.server);
    const QString check = QString::fromUtf8(kConnectionCheck);
    switch (context.stage) {
    case FailureStage::Connect: {
        // A connect refused at once (no service on the port, an unknown host, a name the client cannot
        // use) waited for nothing and had no answer to miss.
        const QString what =
            context.waitedSeconds <= 0 ? QStringLiteral(" ist nicht erreichbar")
            : context.waitedSeconds == 1
                ? QStringLiteral(
                      " ist nicht erreichbar oder hat nicht geantwortet (gewartet wurde 1 Sekunde)")
                : QStringLiteral(
                      " ist nicht erreichbar oder hat nicht geantwortet (gewartet wurde %1 Sekunden)")
                      .arg(context.waitedSeconds);
        return server + what +
               QStringLiteral("; es wurde keine Verbindung aufgebaut und nichts gespeichert. ") + check;
    }
    case FailureStage::Commit:
        // The server refused the commit (it ended the attachment) or it was never sent: it did not
        // happen. Only an answer that did not come back leaves it open.
        if (!codes.contains(isc_net_read_err) && !codes.contains(isc_conn_lost))
            return QStringLiteral(
                       "Die Verbindung zum Datenbank-Server ist beim Abschließen des Vorgangs "
                       "abgebrochen, bevor der Server ihn abschließen konnte; was gespeichert werden "
                       "sollte, wurde nicht gespeichert. Bitte wiederholen Sie den Vorgang, sobald "
                       "die Verbindung wieder steht. ") +
                   check;
        return QStringLiteral(
                   "Die Verbindung zum Datenbank-Server ist beim Abschließen des Speicherns "
                   "abgebrochen; ob die letzten Änderungen noch gespeichert wurden, ist nicht "
                   "sicher. Bitte laden Sie die Daten neu, sobald die Verbindung wieder steht, und "
                   "prüfen Sie, ob sie vollständig gespeichert sind, bevor Sie sie erneut eingeben. ") +
               check;
    case FailureStage::Unknown:
        break;
    }
    // What was being done (a load, a save, a delete) and so what was not done is said by the layer that
    // knows it; this one knows only that the connection is gone.
    return QStringLiteral("Die Verbindung zum Datenbank-Server ist unterbrochen oder der Server ist nicht "
                          "erreichbar. Bitte wiederholen Sie den Vorgang, sobald die Verbindung wieder "
                          "steht. ") +
           check;
}

FileAnswer fileAnswerOf(const QList<qint64>& codes, qint64 unixError, qint64 windowsError,
                        const QString& text) {
    // The system's answer to a file operation on the server, as the server's text gives it.
    if (codes.contains(isc_io_error) && unixError == 0 && windowsError == 0) {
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
    if (unixError == kUnixNoSpace || windowsError == kWinDiskFull || windowsError == kWinHandleDiskFull)
        return FileAnswer::NoSpace;
    if (unixError == kUnixAgain || unixError == kUnixBusy || windowsError == kWinSharing ||
        windowsError == kWinLock)
        return FileAnswer::Busy;
    if (unixError == kUnixNotFound || windowsError == kWinFileNotFound || windowsError == kWinPathNotFound)
        return FileAnswer::NotFound;
    return FileAnswer::Any;
}

// Which login was refused and where its password belongs, so that staff can put it right.
QString loginOriginSentence(const LoginOrigin& login) {
    if (login.user.isEmpty())
        return {};
    QString sentence = QStringLiteral(" Abgelehnt wurde das Login \"%1\".").arg(login.user);
    if (!login.passwordOrigin.isEmpty())
        sentence += QLatin1Char(' ') + login.passwordOrigin;
    return sentence;
}

} // namespace

QString explainFailure(const QList<qint64>& codes, qint64 unixError, qint64 windowsError,
                       const QString& engineText, const LoginOrigin& login) {
    const QString text = engineText.toLower();
    const FileAnswer answer = fileAnswerOf(codes, unixError, windowsError, text);
    for (const Explanation& row : kExplanations) {
        const bool byCode = std::any_of(row.codes.begin(), row.codes.end(),
                                        [&codes](qint64 code) { return codes.contains(code); });
        const bool byWords =
            std::any_of(row.engineWords.begin(), row.engineWords.end(),
                        [&text](const char* words) { return text.contains(QLatin1String(words)); });
        const bool codeFits = row.codes.size() == 0 || byCode || byWords;
        const bool answerFits = row.answer == FileAnswer::Any || row.answer == answer;
        if (!codeFits || !answerFits)
            continue;
        if (row.phrasing == Phrasing::Connection)
            return connectionSentence(codes, login);
        QString sentence = QString::fromUtf8(row.sentence);
        if (row.phrasing == Phrasing::Login) {
            sentence += loginOriginSentence(login);
            if (login.passwordOrigin.isEmpty())
                sentence +=
                    QString::fromUtf8(" Bitte prüfen Sie die Anmeldedaten oder wenden Sie sich an Ihre "
                                      "Systembetreuung.");
        }
        return sentence;
    }
    return QString();
}

QString withExplanation(const QString& engineText, const QList<qint64>& codes, qint64 unixError,
                        qint64 windowsError, const LoginOrigin& login) {
    QString sentence = explainFailure(codes, unixError, windowsError, engineText, login);
    // A failure no sentence explains (a malformed statement, a practice's check or trigger, a missing right)
    // is still said in German: the layers above, knowing what was being done, say what was not done.
    if (sentence.isEmpty())
        sentence = QString::fromUtf8(kRefusedSentence);
    // The engine's English is no help to staff; the code lets the support find it in the debug output.
    return sentence + QStringLiteral("\n\nFehlercode: %1").arg(codes.isEmpty() ? 0 : codes.first());
}

FbError FbError::fromStatus(const intptr_t* status, const QString& context, const LoginOrigin& login) {
    QList<qint64> codes;
    qint64 unixError = 0;
    qint64 windowsError = 0;
    qint64 holdingTransaction = 0;
    QStringList exceptionTexts;
    // Walk the clumplets: every isc_arg_gds entry is one error of the chain; the others are its
    // arguments, the operating system's error numbers, warnings or the SQLSTATE entry.
    for (const ISC_STATUS* p = status; *p != isc_arg_end;) {
        const ISC_STATUS kind = p[0];
        if (kind == isc_arg_gds) {
            codes.append(static_cast<qint64>(p[1]));
            // "concurrent transaction number is @1": the number follows as the code's argument, as a
            // number, or as its decimal text where the engine counts transactions in 64 bits.
            if (p[1] == isc_concurrent_transaction && p[2] == isc_arg_number)
                holdingTransaction = static_cast<qint64>(p[3]);
            else if (p[1] == isc_concurrent_transaction && p[2] == isc_arg_string && p[3] != 0)
                holdingTransaction = QByteArray(reinterpret_cast<const char*>(p[3])).toLongLong();
            // An exception a practice's trigger or procedure raised: the exception's name, then its own
            // message follow it as texts of the chain (the place in the trigger after them).
            else if (p[1] == isc_random && p[2] == isc_arg_string && p[3] != 0 && codes.contains(isc_except))
                exceptionTexts.append(decodeServerText(QByteArray(reinterpret_cast<const char*>(p[3]))));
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
    // A statement that waited for a row another transaction had deleted, and found it erased once that
    // transaction committed, gets no conflict code from this engine but an internal error with this
    // text (a delete's triggers, run before the statement meets the lock of the row it deletes, end so).
    // It is that transaction's committed delete, an update conflict: tried again, the statement finds
    // the row gone.
    if (codes.contains(isc_random) && !codes.contains(isc_update_conflict) &&
        message.contains(QLatin1String("cannot update erased record"), Qt::CaseInsensitive))
        codes.append(isc_update_conflict);
    if (message.isEmpty()) {
        message = QStringLiteral("Firebird error %1").arg(codes.isEmpty() ? 0 : codes.first());
    }
    if (!context.isEmpty()) {
        message = context + QLatin1Char('\n') + message;
    }
    const bool unexplained = explainFailure(codes, unixError, windowsError, message, login).isEmpty();
    debugOutput(QStringLiteral("Firebird: ") + message);
    const QString engineText = message;
    message = withExplanation(message, codes, unixError, windowsError, login);
    // A practice's own exception text is written for its staff, in their words: the box keeps it.
    const QString practiceText = exceptionTexts.size() >= 2 ? exceptionTexts.at(1).trimmed() : QString();
    if (unexplained && !practiceText.isEmpty())
        message.insert(message.indexOf(QLatin1Char('\n')), QLatin1Char('\n') + practiceText);
    FbError error(message, std::move(codes), sqlCode, QString::fromLatin1(state));
    error.unexplained_ = unexplained;
    error.practiceText_ = practiceText;
    error.engineText_ = engineText;
    error.stage_ = login.stage;
    error.holdingTransaction_ = holdingTransaction;
    return error;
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

bool FbError::isConnectionLost() const noexcept {
    for (qint64 code : gdsCodes_) {
        if (code == isc_network_error || code == isc_net_read_err || code == isc_net_write_err ||
            code == isc_lost_db_connection || code == isc_conn_lost || code == isc_att_shutdown ||
            code == isc_shutdown || code == isc_bad_db_handle) {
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
