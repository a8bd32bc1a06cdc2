#include "fb/Attachment.h"
#include "fb/CancelWatch.h"

#include "fb/ConnectionString.h"
#include "fb/DatabaseInfo.h"
#include "fb/DatabaseLife.h"
#include "fb/FbError.h"
#include "fb/HeldConnections.h"
#include "fb/Statement.h"
#include "fb/StatementCache.h"
#include "fb/Transaction.h"
#include "platform/DebugOutput.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <clocale>
#include <langinfo.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace orv::fb {

namespace {

std::atomic<quint64> lastConnection{0};
std::atomic<bool> databaseLifeRefused{false};

// The connections that have a holder (setHolder), with what the engine told of each at its connect; the
// number 0 while it is not connected or the engine did not tell.
struct HeldConnection {
    const Attachment* attachment;
    const void* holder;
    QString name;
    qint64 stamp = 0;
    qint64 number = 0;
};
std::mutex heldMutex;
std::vector<HeldConnection>& heldConnections() {
    // Never destroyed: an attachment of static storage may end after it would have been.
    static auto* held = new std::vector<HeldConnection>;
    return *held;
}
std::vector<HeldConnection>::iterator heldEntry(const Attachment* db) {
    auto& held = heldConnections();
    return std::find_if(held.begin(), held.end(), [db](const HeldConnection& h) { return h.attachment == db; });
}

// After a connect of a connection with a holder: the engine's number for it, the database's creation stamp
// and the name connected to. Not told (the engine did not answer): the connection is not counted.
void publishHeld(Attachment& db) {
    {
        std::lock_guard lock(heldMutex);
        if (heldEntry(&db) == heldConnections().end())
            return;
    }
    qint64 number = 0;
    qint64 stamp = 0;
    try {
        stamp = db.creationStamp();
        number = DatabaseInfo(db).attachmentId();
    } catch (const FbError& e) {
        debugOutput(QStringLiteral("Nummer der Verbindung nicht erfahren: %1").arg(e.message()));
        number = 0;
    }
    std::lock_guard lock(heldMutex);
    if (auto it = heldEntry(&db); it != heldConnections().end()) {
        it->name = db.connectedDatabaseName();
        it->stamp = stamp;
        it->number = number;
    }
}

// The connection ends: it counts no more.
void withdrawHeld(const Attachment& db) {
    std::lock_guard lock(heldMutex);
    if (auto it = heldEntry(&db); it != heldConnections().end())
        it->number = 0;
}

// Parameter names as the original components wrote them, with their DPB tags.
struct DpbName {
    const char* name;
    char tag;
};
constexpr DpbName kDpbNames[] = {
    {"user_name", isc_dpb_user_name},         {"user", isc_dpb_user_name},     {"password", isc_dpb_password},
    {"sql_role_name", isc_dpb_sql_role_name}, {"role", isc_dpb_sql_role_name}, {"lc_ctype", isc_dpb_lc_ctype},
};

int nameEnd(const QString& line) {
    const int eq = static_cast<int>(line.indexOf(QLatin1Char('=')));
    return eq < 0 ? static_cast<int>(line.size()) : eq;
}

void appendString(QByteArray& dpb, char tag, const QByteArray& value) {
    if (value.size() > 255) {
        throw FbError(QStringLiteral("Verbindungsparameter zu lang (%1 Bytes)").arg(value.size()));
    }
    dpb.append(tag);
    dpb.append(static_cast<char>(value.size()));
    dpb.append(value);
}

void appendInt(QByteArray& dpb, char tag, quint32 value) {
    dpb.append(tag);
    dpb.append(char(4));
    for (int i = 0; i < 4; ++i) {
        dpb.append(static_cast<char>((value >> (8 * i)) & 0xff));
    }
}

// What every connection over the network demands of the server, whatever the client's own firebird.conf
// says: an encrypted wire and the Srp login, never the old method whose hash travels in the clear.
constexpr char kNetworkConfig[] = "WireCrypt = Required\nAuthClient = Srp256, Srp";

} // namespace

namespace {

// A lock folder may be used only when it is this user's own and closed to everyone else: another local
// user who made it first (or put a link there) could otherwise read or block the engine's lock files.
bool privateFolderOfThisUser(const QByteArray& path) {
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// The per-user folder under `base`; when that name is taken by something not ours and private, a folder
// of this user's own with a name of its own beside it (one left by an earlier run is taken again).
QString privateFolderUnder(const QString& base) {
    const QString name = QStringLiteral("orv-firebird-%1").arg(::geteuid());
    const QByteArray path = QFile::encodeName(base + QLatin1Char('/') + name);
    ::mkdir(path.constData(), 0700);
    if (privateFolderOfThisUser(path))
        return QFile::decodeName(path);
    const QStringList earlier = QDir(base).entryList({name + QStringLiteral("-*")},
                                                     QDir::Dirs | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& entry : earlier) {
        const QByteArray other = QFile::encodeName(base + QLatin1Char('/') + entry);
        if (privateFolderOfThisUser(other))
            return QFile::decodeName(other);
    }
    QByteArray pattern = path + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr || !privateFolderOfThisUser(pattern))
        return {};
    return QFile::decodeName(pattern);
}

// The engine converts a file name between UTF-8 and the character set of the locale it finds at its
// first conversion, and keeps that. Under the C locale no umlaut survives ("Cannot transliterate"), so a
// database in a folder such as "srv-Müller" could not be opened. File names are UTF-8 here, as Qt takes
// them whatever the locale: the character classes are switched to UTF-8 before the engine's first use.
QByteArray engineFileName(const QString& name) {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* codeset = ::nl_langinfo(CODESET);
        if (codeset == nullptr || qstrcmp(codeset, "UTF-8") != 0)
            std::setlocale(LC_CTYPE, "C.UTF-8");
    });
    return name.toUtf8();
}

} // namespace

QString ensurePrivateLockFolder() {
    static std::once_flag once;
    static QString folder;
    std::call_once(once, [] {
        if (qEnvironmentVariableIsSet("FIREBIRD_LOCK")) {
            folder = qEnvironmentVariable("FIREBIRD_LOCK");
            return;
        }
        // The user's runtime folder when there is one, else the temporary folder.
        QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (base.isEmpty()) {
            base = QDir::tempPath();
        }
        const QString candidate = privateFolderUnder(base);
        if (candidate.isEmpty()) {
            return; // no private folder can be made: leave the engine's own default
        }
        qputenv("FIREBIRD_LOCK", QFile::encodeName(candidate));
        folder = candidate;
    });
    return folder;
}

Attachment::Attachment() : cancelThread_(std::make_unique<CancelWatchThread>()) {}

Attachment::~Attachment() {
    // Destroyed by the window's events during a wait of its own on this thread (its owner deleted from a
    // timer, say): the waiting frame below holds this attachment, its runner and the caller's statements,
    // and would go on in freed memory, where it may write anything, into what it is about to store too.
    // Nothing can be given back from here, so the program ends at once and says why, before that frame
    // runs on. A window's events that end the owner of a connection use deleteLater, never delete it
    // directly.
    if (aliveWaits_.load(std::memory_order_acquire) > 0)
        qFatal("Datenbankverbindung zerstört, während ein eigener Aufruf mit lebendem Fenster wartet: "
               "ihr Besitzer wurde von den Ereignissen des Fensters gelöscht");
    try {
        disconnect();
    } catch (...) {
        // A destructor cannot report; the server ends the attachment when the connection drops.
    }
    statementCache_.reset();
    committedReads_.reset();
    const auto users = users_;
    for (AttachmentUser* user : users) {
        user->attachmentDestroyed(*this);
    }
    setHolder(*this, nullptr);
}

void Attachment::setAnswerBound(std::chrono::milliseconds bound, std::chrono::milliseconds grace) {
    if (bound.count() <= 0) {
        answerWatch_.reset();
        return;
    }
    if (!answerWatch_ || answerWatch_->bound() != bound)
        answerWatch_ = std::make_unique<AnswerWatch>(bound, grace);
}

std::chrono::milliseconds Attachment::answerBound() const {
    return answerWatch_ ? answerWatch_->bound() : std::chrono::milliseconds(0);
}

bool Attachment::lost() const {
    return broken_.load(std::memory_order_acquire) || (answerWatch_ && answerWatch_->lost());
}

Attachment::BoundedCall::BoundedCall(Attachment* db, ISC_STATUS* status, StaffCancel staffCancel)
    : db_(db), status_(status), staffCancel_(staffCancel) {
    if (!db)
        return;
    if (db->waitingWithWindowAlive() && onWindowThread()) {
        mode_ = Mode::Refused;
        return;
    }
    if (db->network_ && db->answerWait_ && db->connected() && onWindowThread())
        mode_ = Mode::Runner;
    if (!db->answerWatch_ || db->ownWatches_.load(std::memory_order_relaxed) > 0 || !db->connected())
        return;
    watch_ = db->answerWatch_.get();
    watch_->begin(db->handle_);
}

ISC_STATUS Attachment::BoundedCall::runAway(CallRunner::Invoke invoke, void* call) {
    if (mode_ == Mode::Refused) {
        debugOutput(QStringLiteral("Datenbankaufruf abgewiesen: die Verbindung wartet noch auf die Antwort "
                                   "eines anderen Aufrufs"));
        status_[0] = isc_arg_gds;
        status_[1] = isc_cancelled;
        status_[2] = isc_arg_end;
        return status_[1];
    }
    if (!db_->runner_)
        db_->runner_ = std::make_unique<CallRunner>();
    CallRunner& runner = *db_->runner_;
    runner.start(invoke, call);
    if (runner.waitFor(kAnswerWaitMoment))
        return runner.result();
    // From here on the call runs on its own, and this frame must outlive it whatever the window does:
    // nothing leaves before the runner reports its end.
    WindowAliveScope alive(*db_);
    const auto waitStart = std::chrono::steady_clock::now() - kAnswerWaitMoment;
    std::unique_ptr<AnswerWaitWindow> window;
    std::unique_ptr<CancelWatch> cancel;
    try {
        window = db_->answerWait_();
        if (window && staffCancel_ == StaffCancel::NotAllowed)
            window->offerCancel(false);
    } catch (const std::exception& e) {
        debugOutput(
            QStringLiteral("Warten auf den Datenbankserver: %1").arg(QString::fromLocal8Bit(e.what())));
    }
    while (!runner.waitFor(std::chrono::milliseconds(40))) {
        if (!window)
            continue;
        bool goOn = true;
        try {
            goOn = window->waiting(std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - waitStart));
        } catch (...) {
            // The window's events must not end the wait: the call still runs on this frame's data.
            debugOutput(QStringLiteral("Warten auf den Datenbankserver: Fehler im Fenster"));
        }
        if (!goOn && !cancel && staffCancel_ == StaffCancel::Allowed) {
            debugOutput(QStringLiteral("Warten auf den Datenbankserver: abgebrochen"));
            try {
                cancel = std::make_unique<CancelWatch>(*db_, std::chrono::milliseconds(0));
            } catch (const std::exception&) {
            }
        }
    }
    cancel.reset();
    window.reset();
    // The call has its answer: its bound ends here, before the end of the wait carries out the rollbacks
    // refused meanwhile, each of which is a call under a bound of its own (one sharing this call's,
    // nearly used up after a slow call, would be cut off and the connection taken for lost).
    endWatch();
    return runner.result();
}

void Attachment::BoundedCall::endWatch() {
    if (watch_)
        watch_->end(status_ && status_[0] == isc_arg_gds && status_[1] == isc_cancelled);
    watch_ = nullptr;
}

Attachment::BoundedCall::~BoundedCall() {
    endWatch();
    // The vector is read only when the call failed: its first entry says so (isc_arg_gds and a code).
    if (db_ && status_ && status_[0] == isc_arg_gds && status_[1] != 0 &&
        FbError(QString(), {qint64(status_[1])}).isConnectionLost())
        db_->broken_.store(true, std::memory_order_release);
}

void Attachment::rollBackOnceFree(isc_tr_handle transaction) {
    if (transaction != 0)
        refusedRollbacks_.push_back(transaction);
}

namespace {

std::mutex& catchUpProbeMutex() {
    static std::mutex m;
    return m;
}
std::function<void(Attachment&)>& catchUpProbeSlot() {
    static std::function<void(Attachment&)> probe;
    return probe;
}

} // namespace

void setCatchUpRollbackProbe(std::function<void(Attachment&)> probe) {
    std::lock_guard lock(catchUpProbeMutex());
    catchUpProbeSlot() = std::move(probe);
}

void Attachment::aliveWaitEnded() {
    if (--aliveWaits_ > 0 || refusedRollbacks_.empty() || !onWindowThread())
        return;
    // The rollback may wait with the window alive itself and meet new refusals, which are added to the
    // list and carried out here too.
    while (!refusedRollbacks_.empty()) {
        isc_tr_handle transaction = refusedRollbacks_.back();
        refusedRollbacks_.pop_back();
        if (!connected() || lost()) {
            // The server ends the transactions of a connection that is gone.
            refusedRollbacks_.clear();
            return;
        }
        {
            std::function<void(Attachment&)> probe;
            {
                std::lock_guard lock(catchUpProbeMutex());
                probe = catchUpProbeSlot();
            }
            if (probe)
                probe(*this);
        }
        ISC_STATUS_ARRAY status;
        ISC_STATUS failed = 0;
        try {
            BoundedCall call(this, status, BoundedCall::StaffCancel::NotAllowed);
            failed = call.run([&] { return isc_rollback_transaction(status, &transaction); });
        } catch (...) {
            // Called from a scope's end, which cannot report: handled as a failed rollback.
            status[0] = isc_arg_gds;
            status[1] = isc_cancelled;
            status[2] = isc_arg_end;
            failed = status[1];
        }
        if (failed) {
            debugOutput(QStringLiteral("Zurückgewiesenes Zurücksetzen nachgeholt, fehlgeschlagen: %1")
                            .arg(FbError::fromStatus(status).message()));
            // Still held by the server: it ends the transaction when this connection is let go of.
            markLost();
            refusedRollbacks_.clear();
            return;
        }
    }
}

void Attachment::setParamValue(const QString& name, const QString& value) {
    const bool login = std::any_of(std::begin(kDpbNames), std::end(kDpbNames), [&name](const DpbName& n) {
        return (n.tag == isc_dpb_user_name || n.tag == isc_dpb_password) &&
               name.trimmed().compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0;
    });
    if (login) {
        passwordOrigin_.clear();
    }
    for (int i = 0; i < params_.size(); ++i) {
        const QString& line = params_[i];
        if (line.left(nameEnd(line)).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            params_.removeAt(i);
            --i;
        }
    }
    if (!value.isEmpty()) {
        params_.append(name + QLatin1Char('=') + value);
    }
}

QString Attachment::paramValue(const QString& name) const {
    for (const QString& line : params_) {
        const int eq = nameEnd(line);
        if (line.left(eq).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            return line.mid(eq + 1);
        }
    }
    return {};
}

void Attachment::setConnected(bool value) {
    if (value) {
        connect();
    } else {
        disconnect();
    }
}

void Attachment::connect() {
    if (connected()) {
        return;
    }
    // Asked from the window's events while this attachment's own connect waits for the server.
    if (waitingWithWindowAlive() && onWindowThread())
        throw FbError(QStringLiteral("Die Verbindung zur Datenbank wird noch von einem anderen Vorgang "
                                     "gebraucht und wurde nicht hergestellt."));
    doConnect();
}

void Attachment::doConnect() {
    attachToDatabase();
}

QByteArray Attachment::buildDpb(bool forCreate, int pageSize, int forcedWrites) const {
    QByteArray dpb;
    dpb.append(char(isc_dpb_version1));
    QString charset;
    for (const QString& line : params_) {
        const int eq = nameEnd(line);
        const QString name = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1);
        if (name.isEmpty()) {
            continue;
        }
        const auto* known = std::find_if(std::begin(kDpbNames), std::end(kDpbNames), [&](const DpbName& n) {
            return name.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0;
        });
        if (known == std::end(kDpbNames)) {
            throw FbError(QStringLiteral("Unbekannter Verbindungsparameter \"%1\"").arg(name));
        }
        if (value.isEmpty()) {
            continue; // never send an empty login item
        }
        if (known->tag == isc_dpb_lc_ctype) {
            charset = value.trimmed();
            appendString(dpb, isc_dpb_lc_ctype, charset.toLatin1());
            if (forCreate) {
                appendString(dpb, isc_dpb_set_db_charset, charset.toLatin1());
            }
        } else {
            // UTF-8, as the isc_dpb_utf8_filename below declares for every text of the block and as the
            // server's own tools send a login on this platform: a password set there with an umlaut is
            // the same bytes here (in Windows-1252 "ä" would be another password).
            appendString(dpb, known->tag, value.toUtf8());
        }
    }
    // The database name goes out as UTF-8 and says so: the client library would otherwise take it in the
    // locale's character set, and a folder such as "srv-Müller" could not be reached under the C locale.
    dpb.append(char(isc_dpb_utf8_filename));
    dpb.append(char(0));
    appendInt(dpb, isc_dpb_sql_dialect, static_cast<quint32>(dialect_));
    if (forCreate) {
        appendInt(dpb, isc_dpb_set_db_sql_dialect, static_cast<quint32>(dialect_));
        if (pageSize > 0) {
            appendInt(dpb, isc_dpb_page_size, static_cast<quint32>(pageSize));
        }
    }
    if (forcedWrites >= 0) {
        appendInt(dpb, isc_dpb_force_write, static_cast<quint32>(forcedWrites));
    }
    if (isNetworkName(databaseName_)) {
        appendString(dpb, isc_dpb_config, QByteArray(kNetworkConfig));
        if (connectTimeout_ > 0)
            appendInt(dpb, isc_dpb_connect_timeout, static_cast<quint32>(connectTimeout_));
    }
    return dpb;
}

namespace {

// What a connect was made with, copied before it starts: the attach's thread reports a failure while the
// window's events, run during the wait, may change the attachment's settings.
struct ConnectTried {
    QString databaseName;
    QString user;
    QString passwordOrigin;
};

FbError connectFailure(const intptr_t* status, const QElapsedTimer& waited, const ConnectTried& tried) {
    const ConnectionString target = parseConnectionString(tried.databaseName);
    QString server = target.server;
    if (!target.port.isEmpty())
        server += QLatin1Char('/') + target.port;
    const bool network = isNetworkName(tried.databaseName);
    return FbError::fromStatus(status, {},
                               LoginOrigin{tried.user, tried.passwordOrigin, network ? server : QString(),
                                           network ? int((waited.elapsed() + 500) / 1000) : 0,
                                           FailureStage::Connect});
}

} // namespace

FbError Attachment::attachFailure(const intptr_t* status, const QElapsedTimer& waited) const {
    return connectFailure(
        status, waited,
        ConnectTried{databaseName_, paramValue(QStringLiteral("user_name")), passwordOrigin_});
}

void Attachment::attachToDatabase() {
    ensurePrivateLockFolder();
    const QByteArray dpb = buildDpb(false, 0);
    const QByteArray name = engineFileName(databaseName_);
    // The wait below may run the window's events, which may change the settings: from here on only these
    // copies count, on the attach's thread and for the connection made.
    const ConnectTried tried{databaseName_, paramValue(QStringLiteral("user_name")), passwordOrigin_};
    const QString charset = paramValue(QStringLiteral("lc_ctype"));
    const QStringList params = params_;
    ISC_STATUS_ARRAY status;
    isc_db_handle handle = 0;
    QElapsedTimer waited;
    waited.start();
    if (isNetworkName(databaseName_) && connectTimeout_ > 0) {
        // The whole login on the clock: the connect time-out for the first answer, the answer bound (or
        // the time-out again) for the rest.
        const auto bound =
            std::chrono::milliseconds(connectTimeout_ * 1000) +
            (answerBound().count() > 0 ? answerBound() : std::chrono::seconds(connectTimeout_));
        const QByteArray host = parseConnectionString(databaseName_).server.toUtf8();
        // On the window's thread the wait keeps the window alive, and staff may give it up (an attach
        // left so is closed at once when it still succeeds). The window's own calls meanwhile are
        // refused, a connect of this attachment among them.
        std::optional<WindowAliveScope> alive;
        std::unique_ptr<AnswerWaitWindow> window;
        std::function<bool(std::chrono::milliseconds)> keepAlive;
        if (answerWait_ && onWindowThread()) {
            alive.emplace(*this);
            keepAlive = [this, &window, made = false](std::chrono::milliseconds waited) mutable {
                if (!made) {
                    made = true;
                    try {
                        window = answerWait_();
                    } catch (const std::exception& e) {
                        debugOutput(QStringLiteral("Warten auf den Datenbankserver: %1")
                                        .arg(QString::fromLocal8Bit(e.what())));
                    }
                }
                return !window || window->waiting(waited);
            };
        }
        handle = attachWithinBound(
            name, dpb, bound,
            [&tried, &waited](const ISC_STATUS* failed) { return connectFailure(failed, waited, tried); },
            [&tried, &waited, &host] {
                const ISC_STATUS silent[] = {isc_arg_gds, isc_network_error, isc_arg_string,
                                             reinterpret_cast<ISC_STATUS>(host.constData()), isc_arg_end};
                return connectFailure(silent, waited, tried);
            },
            keepAlive);
    } else if (isc_attach_database(status, static_cast<short>(name.size()), name.constData(), &handle,
                                   static_cast<short>(dpb.size()), dpb.constData())) {
        throw connectFailure(status, waited, tried);
    }
    handle_ = handle;
    refusedRollbacks_.clear();
    connection_ = ++lastConnection;
    connectedName_ = tried.databaseName;
    connectedParams_ = params;
    connectedOnce_ = true;
    network_ = isNetworkName(tried.databaseName);
    encoding_ = encodingForCharset(charset);
    broken_.store(false, std::memory_order_release);
    if (answerWatch_)
        answerWatch_->resetLost();
    learnCreationStamp();
    publishHeld(*this);
}

quint64 Attachment::latestConnectionNumber() {
    return lastConnection.load();
}

void Attachment::refuseDatabaseLifeForTesting(bool refuse) {
    databaseLifeRefused = refuse;
}

void Attachment::askDatabaseLife(qint64& stamp, qint64* next) {
    if (databaseLifeRefused)
        throw FbError(QStringLiteral("Die Datenbank hat ihr Erstellungsdatum nicht genannt."));
    const char items[] = {isc_info_creation_date, isc_info_next_transaction};
    char buffer[64] = {};
    ISC_STATUS_ARRAY status;
    BoundedCall call(this, status);
    if (call.run([&] {
            return isc_database_info(status, &handle_, static_cast<short>(next ? 2 : 1), items, sizeof buffer,
                                     buffer);
        }))
        throw FbError::fromStatus(status);
    bool stampGiven = false;
    bool nextGiven = false;
    for (const char* at = buffer; at + 3 <= buffer + sizeof buffer && *at != isc_info_end;) {
        const char item = *at;
        const int length = static_cast<int>(isc_vax_integer(at + 1, 2));
        const char* value = at + 3;
        if (length < 0 || value + length > buffer + sizeof buffer)
            break;
        if (item == isc_info_creation_date && length == 8) {
            // An ISC_TIMESTAMP: the day, then the time of day in 1/10000 s.
            const qint64 day = isc_vax_integer(value, 4);
            const qint64 time = static_cast<quint32>(isc_vax_integer(value + 4, 4));
            stamp = (day << 32) | time;
            stampGiven = true;
        } else if (item == isc_info_next_transaction && next && length > 0 && length <= 8) {
            *next = static_cast<qint64>(
                isc_portable_integer(reinterpret_cast<const ISC_UCHAR*>(value), static_cast<short>(length)));
            nextGiven = *next > 0;
        } else if (item == isc_info_truncated || item == isc_info_error) {
            break;
        }
        at = value + length;
    }
    if (!stampGiven)
        throw FbError(QStringLiteral("Die Datenbank hat ihr Erstellungsdatum nicht genannt."));
    if (next && !nextGiven)
        *next = 0;
}

void Attachment::learnCreationStamp() {
    try {
        qint64 stamp = 0;
        qint64 next = 0;
        askDatabaseLife(stamp, &next);
        creationStamp_ = stamp;
        creationStampConnection_ = connection_;
        nextAtConnect_ = next;
        nextAtConnectConnection_ = next > 0 ? connection_ : 0;
    } catch (const FbError& e) {
        debugOutput(QStringLiteral("Erstellungsdatum der Datenbank nach dem Verbinden: %1").arg(e.message()));
    }
}

qint64 Attachment::creationStamp() {
    if (!connected())
        throw FbError(QStringLiteral("Die Datenbank ist nicht verbunden."));
    if (databaseLifeRefused)
        throw FbError(QStringLiteral("Die Datenbank hat ihr Erstellungsdatum nicht genannt."));
    if (creationStampConnection_ == connection_)
        return creationStamp_;
    // Not given with the connect: asked again (the next transaction number of the connect is past).
    qint64 stamp = 0;
    askDatabaseLife(stamp, nullptr);
    creationStamp_ = stamp;
    creationStampConnection_ = connection_;
    return creationStamp_;
}

QString Attachment::databaseLife() {
    if (!connected())
        throw FbError(QStringLiteral("Die Datenbank ist nicht verbunden."));
    if (lifeConnection_ == connection_)
        return life_;
    // What cannot be read is not kept: it counts as no life this time, and is asked again next time.
    try {
        Statement st(this, &committedReads());
        // As text: the description's blob would take a request of its own for each of its steps.
        st.setSql(QStringLiteral("select cast(RDB$DESCRIPTION as varchar(8000)) from RDB$DATABASE"));
        st.execute();
        life_ = st.next() && !st.field(0).isNull() ? lifeInDescription(st.field(0).asString()) : QString();
        lifeConnection_ = connection_;
        return life_;
    } catch (const FbError& e) {
        debugOutput(QStringLiteral("Datenbankstand: %1").arg(e.message()));
        return {};
    }
}

void Attachment::createDatabase(int pageSize, bool forcedWrites) {
    if (connected()) {
        throw FbError(QStringLiteral("Die Verbindung ist bereits geöffnet."));
    }
    ensurePrivateLockFolder();
    const QByteArray dpb = buildDpb(true, pageSize, forcedWrites ? 1 : 0);
    const QByteArray name = engineFileName(databaseName_);
    ISC_STATUS_ARRAY status;
    isc_db_handle handle = 0;
    QElapsedTimer waited;
    waited.start();
    if (isc_create_database(status, static_cast<short>(name.size()), name.constData(), &handle,
                            static_cast<short>(dpb.size()), dpb.constData(), 0)) {
        throw attachFailure(status, waited);
    }
    handle_ = handle;
    refusedRollbacks_.clear();
    connection_ = ++lastConnection;
    connectedName_ = databaseName_;
    connectedParams_ = params_;
    connectedOnce_ = true;
    network_ = isNetworkName(databaseName_);
    encoding_ = encodingForCharset(paramValue(QStringLiteral("lc_ctype")));
    broken_.store(false, std::memory_order_release);
    if (answerWatch_)
        answerWatch_->resetLost();
    learnCreationStamp();
    publishHeld(*this);
}

void Attachment::setForcedWrites(bool on) {
    ensurePrivateLockFolder();
    const QByteArray dpb = buildDpb(false, 0, on ? 1 : 0);
    const QByteArray name = engineFileName(databaseName_);
    ISC_STATUS_ARRAY status;
    isc_db_handle handle = 0;
    QElapsedTimer waited;
    waited.start();
    if (isc_attach_database(status, static_cast<short>(name.size()), name.constData(), &handle,
                            static_cast<short>(dpb.size()), dpb.constData())) {
        throw attachFailure(status, waited);
    }
    // The engine writes the flag into the header while attaching; the detach finishes it.
    if (isc_detach_database(status, &handle)) {
        throw FbError::fromStatus(status);
    }
}

void Attachment::disconnect() {
    if (!connected()) {
        return;
    }
    // Asked from the window's events while a call of this attachment waits for its answer: the statements
    // and transactions of the waiting operation are still in use.
    if (waitingWithWindowAlive() && onWindowThread())
        throw FbError(QStringLiteral("Die Verbindung zur Datenbank wird noch von einem anderen Vorgang "
                                     "gebraucht und wurde nicht getrennt."));
    withdrawHeld(*this);
    const auto users = users_;
    for (AttachmentUser* user : users) {
        user->beforeDetach(*this);
    }
    forgetKeptStatements();
    ISC_STATUS_ARRAY status;
    ISC_STATUS failed = 0;
    {
        // Not given up by staff: a connection closed on this side leaves the server's part of it (its
        // transactions and their row locks) in place until the server notices.
        BoundedCall call(this, status, BoundedCall::StaffCancel::NotAllowed);
        failed = call.run([&] { return isc_detach_database(status, &handle_); });
    }
    if (failed) {
        const FbError error = FbError::fromStatus(status);
        // A detach the server refused (a transaction it still holds whose handle this side let go of,
        // after its rollback failed) leaves the attachment on the server with that transaction's row
        // locks, until this program ends. It is ended by force: the engine rolls back the transactions
        // of an attachment that ends.
        if (!error.isConnectionLost() && endByForce(error)) {
            handle_ = 0;
            refusedRollbacks_.clear();
            return;
        }
        // A failed detach (a lost connection) leaves nothing usable behind: the attachment counts as
        // closed either way, and the error tells the caller what happened. The server ends the
        // transactions of the connection with it.
        handle_ = 0;
        refusedRollbacks_.clear();
        throw error;
    }
    handle_ = 0;
    refusedRollbacks_.clear();
}

bool Attachment::endByForce(const FbError& refusal) {
    debugOutput(QStringLiteral("Trennen abgelehnt, die Verbindung wird beendet: %1").arg(refusal.message()));
    ISC_STATUS_ARRAY status;
    // Over the network this closes the connection on this side, without waiting for the server: the
    // server reads its end and ends the attachment. The embedded engine marks the attachment shut down.
    if (fb_cancel_operation(status, &handle_, fb_cancel_abort)) {
        debugOutput(
            QStringLiteral("Verbindung nicht beendet: %1").arg(FbError::fromStatus(status).message()));
        return false;
    }
    // Lets go of what the client library keeps of the attachment; over a closed connection it reports
    // the connection gone, which is what was asked for.
    ISC_STATUS_ARRAY detachStatus;
    {
        BoundedCall call(this, detachStatus, BoundedCall::StaffCancel::NotAllowed);
        if (call.run([&] { return isc_detach_database(detachStatus, &handle_); }))
            debugOutput(QStringLiteral("Trennen nach dem Beenden: %1")
                            .arg(FbError::fromStatus(detachStatus).message()));
    }
    return true;
}

void Attachment::dropDatabase() {
    if (!connected()) {
        throw FbError(QStringLiteral("Die Verbindung ist nicht geöffnet."));
    }
    const auto users = users_;
    for (AttachmentUser* user : users) {
        user->beforeDetach(*this);
    }
    forgetKeptStatements();
    withdrawHeld(*this);
    ISC_STATUS_ARRAY status;
    if (isc_drop_database(status, &handle_)) {
        throw FbError::fromStatus(status);
    }
    handle_ = 0;
}

void Attachment::addUser(AttachmentUser* user) {
    if (std::find(users_.begin(), users_.end(), user) == users_.end()) {
        users_.push_back(user);
    }
}

void Attachment::removeUser(AttachmentUser* user) {
    std::erase(users_, user);
}

StatementCache& Attachment::statementCache() {
    if (!statementCache_)
        statementCache_ = std::make_unique<StatementCache>(*this);
    return *statementCache_;
}

void Attachment::forgetKeptStatements() {
    if (statementCache_)
        statementCache_->clear();
}

Transaction& Attachment::committedReads() {
    // A handle of an earlier connection is never used on this one; its server ended it with the
    // connection, and the rollback of the destructor reports nothing.
    if (committedReads_ && committedReads_->active() && committedReadsConnection_ != connectionNumber())
        committedReads_.reset();
    if (!committedReads_)
        committedReads_ = std::make_unique<Transaction>(this, Transaction::readOnlyCommittedParams());
    if (!committedReads_->active()) {
        committedReads_->start();
        committedReadsConnection_ = connectionNumber();
    }
    return *committedReads_;
}

void setHolder(Attachment& db, const void* holder) {
    std::lock_guard lock(heldMutex);
    auto& held = heldConnections();
    const auto it = heldEntry(&db);
    if (holder == nullptr) {
        if (it != held.end())
            held.erase(it);
    } else if (it == held.end()) {
        held.push_back({&db, holder, QString(), 0, 0});
    } else {
        it->holder = holder;
    }
}

const void* holderOf(const Attachment& db) {
    std::lock_guard lock(heldMutex);
    const auto it = heldEntry(&db);
    return it != heldConnections().end() ? it->holder : nullptr;
}

bool heldAlongside(const Attachment& over, qint64 attachmentId) {
    if (attachmentId <= 0)
        return false;
    std::lock_guard lock(heldMutex);
    const auto& held = heldConnections();
    const auto self = heldEntry(&over);
    if (self == held.end() || self->number <= 0)
        return false;
    return std::any_of(held.begin(), held.end(), [&](const HeldConnection& h) {
        return h.holder == self->holder && h.number == attachmentId && h.stamp == self->stamp &&
               h.name == self->name;
    });
}

} // namespace orv::fb
