#include "fb/EventListener.h"

#include "fb/FbError.h"
#include "platform/DebugOutput.h"

#include <atomic>
#include <QMetaObject>
#include <QTimer>

#include <ibase.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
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
    try {
        queue();
    } catch (...) {
        state_.reset();
        throw;
    }
    // The server answers a new registration at once with the current counts. Take them here, before
    // returning, instead of from the event loop later: a post committed in between would otherwise be
    // counted into the baseline and lost.
    bool baseline = false;
    {
        std::unique_lock lock(state->mutex);
        state->baselineCv.wait_for(lock, std::chrono::seconds(10), [&] { return state->baselineArrived; });
        state->waitingForBaseline = false;
        if (state->baselineArrived) {
            state->eventBuffer = state->resultBuffer;
            state->first = false;
            state->idValid = false;
            baseline = true;
        }
    }
    if (baseline) {
        try {
            queue();
        } catch (...) {
            state_.reset();
            throw;
        }
    }
}

void EventListener::queue() {
    State& s = *state_;
    void* arg = keepCallbackArg(state_);
    ISC_STATUS_ARRAY status;
    ISC_LONG id = 0;
    QByteArray& buffer = s.eventBuffer;
    // A round trip to the server (the first one also opens the connection the events come back on): like
    // every call of the attachment it is bounded on the clock and, made on the window's thread, waits
    // with the window alive.
    ISC_STATUS failed = 0;
    {
        Attachment::BoundedCall call(db_, status);
        failed = call.run([&] {
            return isc_que_events(status, db_->handle(), &id, static_cast<short>(buffer.size()),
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

void EventListener::deliverQueued(quint64 generation) {
    // The event loop runs while a call of the attachment waits for the server with the window kept
    // alive; the alert and its readers come once that call has its answer.
    if (db_ && db_->waitingWithWindowAlive()) {
        QTimer::singleShot(100, this, [this, generation] { deliverQueued(generation); });
        return;
    }
    // Runs from the event loop, which must not see an exception: a registration that cannot be renewed
    // (the connection is gone) ends here and is reported to the debug output.
    try {
        deliver(generation);
    } catch (const FbError& e) {
        state_.reset();
        orv::debugOutput(QStringLiteral("Datenbankereignisse: %1").arg(e.message()));
    }
}

void EventListener::deliver(quint64 generation) {
    if (!state_ || state_->generation != generation || !db_ || !db_->connected()) {
        return;
    }
    QList<QPair<QString, int>> alerts;
    {
        std::lock_guard lock(state_->mutex);
        State& s = *state_;
        s.idValid = false; // a request is answered once; the next one is queued below
        qsizetype offset = 1;
        for (const std::string& n : s.names) {
            offset += 1 + static_cast<qsizetype>(n.size());
            const quint32 before = countAt(s.eventBuffer, offset);
            const quint32 after = countAt(s.resultBuffer, offset);
            if (!s.first && after > before) {
                alerts.append(
                    {decodeText(QByteArray(n.data(), static_cast<qsizetype>(n.size())), db_->textEncoding()),
                     static_cast<int>(after - before)});
            }
            offset += 4;
        }
        s.first = false;
        s.eventBuffer = s.resultBuffer;
    }
    queue();
    for (const auto& alert : alerts) {
        emit eventAlert(alert.first, alert.second);
    }
}

void EventListener::unregisterEvents() {
    if (!state_) {
        return;
    }
    std::shared_ptr<State> state = std::move(state_);
    ISC_LONG id = 0;
    bool cancel = false;
    {
        std::lock_guard lock(state->mutex);
        state->active = false;
        id = state->eventId;
        cancel = state->idValid;
    }
    if (cancel && db_ && db_->connected()) {
        ISC_STATUS_ARRAY status;
        if (isc_cancel_events(status, db_->handle(), &id)) {
            throw FbError::fromStatus(status);
        }
    }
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
