#include "fb/EventListener.h"

#include "fb/FbError.h"
#include "platform/DebugOutput.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <ibase.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace orv::fb {

// What the client library's callback touches. The callback runs on the library's event thread; it only
// copies the updated counts and posts a call to the listener's thread. The state outlives the listener
// as long as a callback may still hold it.
struct EventListener::State {
    std::mutex mutex;
    bool active = true;
    EventListener* owner = nullptr; // guarded by mutex; cleared (active = false) before it dies
    std::vector<std::string> names;
    QByteArray eventBuffer;  // counts as last seen
    QByteArray resultBuffer; // counts as the server last reported them
    ISC_LONG eventId = 0;
    bool idValid = false;
    bool first = true; // the first callback only reports the counts at registration
    quint64 generation = 0;
    // Registration waits for that first callback, so posts committed after registerEvents() returns are
    // never taken for the counts at registration.
    bool waitingForBaseline = true;
    bool baselineArrived = false;
    std::condition_variable baselineCv;
};

namespace {

// Event parameter block: version byte, then per name its length, the name and a 4-byte count.
QByteArray buildEpb(const std::vector<std::string>& names) {
    QByteArray epb;
    epb.append(char(1)); // EPB_version1
    for (const std::string& n : names) {
        epb.append(static_cast<char>(n.size()));
        epb.append(n.data(), static_cast<qsizetype>(n.size()));
        epb.append(QByteArray(4, '\0'));
    }
    return epb;
}

quint32 countAt(const QByteArray& epb, qsizetype offset) {
    const auto* p = reinterpret_cast<const unsigned char*>(epb.constData() + offset);
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

std::mutex arrivalProbeMutex;
std::function<bool(bool)> arrivalProbe;

bool reportDropped(bool atRegistration) {
    std::lock_guard lock(arrivalProbeMutex);
    return arrivalProbe && arrivalProbe(atRegistration);
}

void eventCallback(void* arg, ISC_USHORT length, const ISC_UCHAR* updated) {
    auto* raw = static_cast<std::weak_ptr<EventListener::State>*>(arg);
    const std::shared_ptr<EventListener::State> state = raw->lock();
    if (!state) {
        return;
    }
    std::lock_guard lock(state->mutex);
    if (!state->active || !updated || length == 0) {
        return;
    }
    if (reportDropped(state->waitingForBaseline))
        return;
    state->resultBuffer = QByteArray(reinterpret_cast<const char*>(updated),
                                     std::min<qsizetype>(length, state->eventBuffer.size()));
    if (state->waitingForBaseline) {
        state->baselineArrived = true;
        state->baselineCv.notify_all();
        return;
    }
    // Posting is thread-safe; a call still queued when the listener dies is dropped by Qt.
    QMetaObject::invokeMethod(state->owner, "deliverQueued", Qt::QueuedConnection,
                              Q_ARG(quint64, state->generation));
}

// Callback arguments must stay valid as long as the library may call; they are kept for the life of
// the process (a few bytes per registration) because the library gives no guarantee when a cancelled
// request's last callback has run.
std::weak_ptr<EventListener::State>* keepCallbackArg(const std::shared_ptr<EventListener::State>& state) {
    static std::mutex mutex;
    static std::vector<std::unique_ptr<std::weak_ptr<EventListener::State>>> args;
    std::lock_guard lock(mutex);
    args.push_back(std::make_unique<std::weak_ptr<EventListener::State>>(state));
    return args.back().get();
}

} // namespace

void setEventArrivalProbe(std::function<bool(bool atRegistration)> drop) {
    std::lock_guard lock(arrivalProbeMutex);
    arrivalProbe = std::move(drop);
}

EventListener::EventListener(QObject* parent) : QObject(parent) {}

EventListener::~EventListener() {
    try {
        unregisterEvents();
    } catch (...) {
    }
    if (db_) {
        db_->removeUser(this);
    }
}

void EventListener::setDatabase(Attachment* database) {
    if (database == db_) {
        return;
    }
    unregisterEvents();
    if (db_) {
        db_->removeUser(this);
    }
    db_ = database;
    if (db_) {
        db_->addUser(this);
    }
}

void EventListener::setEvents(const QStringList& names) {
    const bool wasRegistered = registered();
    unregisterEvents();
    names_ = names;
    if (wasRegistered) {
        registerEvents();
    }
}

void EventListener::registerEvents() {
    if (registered()) {
        return;
    }
    if (!db_ || !db_->connected()) {
        throw FbError(QStringLiteral("Ereignisse: die Datenbank ist nicht verbunden."));
    }
    if (names_.isEmpty()) {
        return;
    }
    static std::atomic<quint64> nextGeneration{1};
    auto state = std::make_shared<State>();
    state->owner = this;
    state->generation = nextGeneration++;
    for (const QString& n : names_) {
        const QByteArray bytes = encodeText(n, db_->textEncoding());
        if (bytes.isEmpty() || bytes.size() > 255) {
            throw FbError(QStringLiteral("Ungültiger Ereignisname \"%1\"").arg(n));
        }
        state->names.emplace_back(bytes.constData(), static_cast<size_t>(bytes.size()));
    }
    state->eventBuffer = buildEpb(state->names);
    state->resultBuffer = state->eventBuffer;
    state_ = state;
    // Both waits below keep the window alive, and the window's events may end this registration or
    // destroy the listener (its window closed) meanwhile: after each wait only what this frame holds is
    // looked at (the state, the attachment, the guard), and the listener only where the guard says it
    // still lives.
    Attachment* const db = db_;
    const QPointer<EventListener> self(this);
    const auto forget = [&] {
        if (self && state_ == state)
            state_.reset();
    };
    // Asks the server for the counts; the window's events may have ended the registration meanwhile.
    const auto request = [&] {
        try {
            queueRequest(state, db);
        } catch (...) {
            forget();
            throw;
        }
        if (!self || state_ != state) {
            cancelRequest(state, db);
            throw ended();
        }
    };
    request();
    // The server answers a new registration at once with the current counts. Take them here, before
    // returning, instead of from the event loop later: a post committed in between would otherwise be
    // counted into the baseline and lost.
    const BaselineWait waited = waitForBaseline(*state, *db);
    if (waited == BaselineWait::Ended) {
        // Ended by the window's events, whose cancel was refused during the wait.
        forget();
        cancelRequest(state, db);
        throw ended();
    }
    if (waited != BaselineWait::Arrived) {
        // The request stays with the server until the connection ends (asking it to cancel would wait for
        // the silent server again); what it still reports is ignored.
        {
            std::lock_guard lock(state->mutex);
            state->active = false;
        }
        forget();
        debugOutput(QStringLiteral("Datenbankereignisse: keine Zählerstände vom Server (%1)")
                        .arg(waited == BaselineWait::GivenUp ? QStringLiteral("abgebrochen")
                                                             : QStringLiteral("Zeitgrenze")));
        throw FbError(
            waited == BaselineWait::GivenUp
                ? QStringLiteral("Die Anmeldung für die Ereignisse der Datenbank wurde abgebrochen; "
                                 "Änderungen anderer Arbeitsplätze werden nicht gemeldet.")
                : QStringLiteral("Der Datenbankserver hat die Anmeldung für die Ereignisse der "
                                 "Datenbank nicht beantwortet; Änderungen anderer Arbeitsplätze "
                                 "werden nicht gemeldet."));
    }
    request();
}

FbError EventListener::ended() {
    return FbError(QStringLiteral("Die Anmeldung für die Ereignisse der Datenbank wurde beendet, bevor der "
                                  "Datenbankserver sie bestätigt hatte."));
}

EventListener::BaselineWait EventListener::waitForBaseline(State& s, Attachment& db) {
    using Clock = std::chrono::steady_clock;
    // Bounded like every call of the attachment; one without a bound of its own still waits no longer
    // than ten seconds for an answer the server gives at once.
    const std::chrono::milliseconds bound =
        db.answerBound().count() > 0 ? db.answerBound() : std::chrono::milliseconds(10000);
    const bool keepAlive = db.answerWait() && onWindowThread();
    // The window's own calls on this attachment are refused meanwhile, as during any call's wait.
    std::optional<Attachment::WindowAliveScope> alive;
    if (keepAlive)
        alive.emplace(db);
    std::unique_ptr<AnswerWaitWindow> window;
    bool windowMade = false;
    const auto start = Clock::now();
    const auto waited = [start] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    };
    std::unique_lock lock(s.mutex);
    const auto over = [&s] { return s.baselineArrived || !s.active; };
    for (;;) {
        if (s.baselineArrived || !s.active || waited() >= bound)
            break;
        const auto rest = bound - waited();
        const auto slice = keepAlive ? std::min(std::chrono::milliseconds(40), rest) : rest;
        if (s.baselineCv.wait_for(lock, slice, over))
            break;
        if (!keepAlive || waited() < kAnswerWaitMoment)
            continue;
        // The window's events run unlocked: the library's thread must be able to deliver meanwhile, and
        // the events may end the registration (unregisterEvents takes this mutex).
        lock.unlock();
        bool goOn = true;
        try {
            if (!windowMade) {
                windowMade = true;
                window = db.answerWait()();
            }
            if (window)
                goOn = window->waiting(waited());
        } catch (const std::exception& e) {
            debugOutput(
                QStringLiteral("Warten auf den Datenbankserver: %1").arg(QString::fromLocal8Bit(e.what())));
        } catch (...) {
            // The window's events must not end the wait: the library's thread still reports to the state.
            debugOutput(QStringLiteral("Warten auf den Datenbankserver: Fehler im Fenster"));
        }
        lock.lock();
        if (!goOn && !over()) {
            s.waitingForBaseline = false;
            return BaselineWait::GivenUp;
        }
    }
    s.waitingForBaseline = false;
    if (!s.active)
        return BaselineWait::Ended;
    if (!s.baselineArrived)
        return BaselineWait::TimedOut;
    s.eventBuffer = s.resultBuffer;
    s.first = false;
    s.idValid = false; // answered; the next request is queued by the caller
    return BaselineWait::Arrived;
}

void EventListener::queueRequest(const std::shared_ptr<State>& state, Attachment* db) {
    State& s = *state;
    void* arg = keepCallbackArg(state);
    ISC_STATUS_ARRAY status;
    ISC_LONG id = 0;
    const QByteArray buffer = [&s] {
        std::lock_guard lock(s.mutex);
        return s.eventBuffer;
    }();
    // A round trip to the server (the first one also opens the connection the events come back on): like
    // every call of the attachment it is bounded on the clock and, made on the window's thread, waits
    // with the window alive.
    ISC_STATUS failed = 0;
    {
        Attachment::BoundedCall call(db, status);
        failed = call.run([&] {
            return isc_que_events(status, db->handle(), &id, static_cast<short>(buffer.size()),
                                  reinterpret_cast<const ISC_UCHAR*>(buffer.constData()), eventCallback, arg);
        });
    }
    if (failed) {
        throw FbError::fromStatus(status);
    }
    std::lock_guard lock(s.mutex);
    s.eventId = id;
    s.idValid = true;
}

void EventListener::cancelRequest(const std::shared_ptr<State>& state, Attachment* db) {
    ISC_LONG id = 0;
    {
        std::lock_guard lock(state->mutex);
        state->active = false;
        state->baselineCv.notify_all();
        if (!state->idValid)
            return;
        id = state->eventId;
    }
    if (!db || !db->connected())
        return;
    ISC_STATUS_ARRAY status;
    ISC_STATUS failed = 0;
    {
        Attachment::BoundedCall call(db, status);
        // Refused while another call of the attachment waits with the window alive: the request then
        // stays with the server until it is cancelled later or the connection ends, and what it reports
        // is ignored (the state is no longer active).
        if (call.refused())
            return;
        failed = call.run([&] { return isc_cancel_events(status, db->handle(), &id); });
    }
    {
        std::lock_guard lock(state->mutex);
        state->idValid = false;
    }
    if (failed)
        throw FbError::fromStatus(status);
}

void EventListener::deliverQueued(quint64 generation) {
    // The event loop runs while a call of the attachment waits for the server with the window kept
    // alive; the alert and its readers come once that call has its answer.
    if (db_ && db_->waitingWithWindowAlive()) {
        QTimer::singleShot(100, this, [this, generation] { deliverQueued(generation); });
        return;
    }
    // Runs from the event loop, which must not see an exception: a registration that cannot be renewed
    // (the connection is gone) ends here and is reported to the debug output.
    const std::shared_ptr<State> state = state_;
    const QPointer<EventListener> self(this);
    try {
        deliver(generation);
    } catch (const FbError& e) {
        if (self && state_ == state)
            state_.reset();
        orv::debugOutput(QStringLiteral("Datenbankereignisse: %1").arg(e.message()));
    }
}

void EventListener::deliver(quint64 generation) {
    if (!state_ || state_->generation != generation || !db_ || !db_->connected()) {
        return;
    }
    const std::shared_ptr<State> state = state_;
    Attachment* const db = db_;
    QList<QPair<QString, int>> alerts;
    {
        std::lock_guard lock(state->mutex);
        State& s = *state;
        s.idValid = false; // a request is answered once; the next one is queued below
        qsizetype offset = 1;
        for (const std::string& n : s.names) {
            offset += 1 + static_cast<qsizetype>(n.size());
            const quint32 before = countAt(s.eventBuffer, offset);
            const quint32 after = countAt(s.resultBuffer, offset);
            if (!s.first && after > before) {
                alerts.append(
                    {decodeText(QByteArray(n.data(), static_cast<qsizetype>(n.size())), db->textEncoding()),
                     static_cast<int>(after - before)});
            }
            offset += 4;
        }
        s.first = false;
        s.eventBuffer = s.resultBuffer;
    }
    // The renewal may wait with the window alive, and the window's events (or a reader of the alerts
    // below) may end the registration or destroy the listener.
    const QPointer<EventListener> self(this);
    queueRequest(state, db);
    if (!self || state_ != state) {
        cancelRequest(state, db);
        return;
    }
    for (const auto& alert : alerts) {
        emit eventAlert(alert.first, alert.second);
        if (!self)
            return;
    }
}

void EventListener::unregisterEvents() {
    if (!state_) {
        return;
    }
    // A registration still waiting for its first answer (the window's events run during that wait) is
    // cancelled by the registering frame once its wait is over.
    const std::shared_ptr<State> state = std::move(state_);
    cancelRequest(state, db_);
}

void EventListener::beforeDetach(Attachment&) {
    try {
        unregisterEvents();
    } catch (const FbError&) {
        // The detach ends the registration on the server anyway.
    }
}

void EventListener::attachmentDestroyed(Attachment& attachment) {
    if (db_ == &attachment) {
        state_.reset();
        db_ = nullptr;
    }
}

} // namespace orv::fb
