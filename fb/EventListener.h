#pragma once

#include "fb/Attachment.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

namespace orv::fb {

// Database events (POST_EVENT) of one attachment. The client library waits for them on a thread of its
// own; each alert is handed to the listener's thread (the one that creates and registers it), through
// its Qt event loop, as
// eventAlert(name, count) with the number of posts since the last alert. Only events committed after the
// registration are reported. Disconnecting the attachment cancels the registration first.
class EventListener : public QObject, public AttachmentUser {
    Q_OBJECT
public:
    explicit EventListener(QObject* parent = nullptr);
    ~EventListener() override;

    void setDatabase(Attachment* database);
    Attachment* database() const { return db_; }
    void setEvents(const QStringList& names);
    const QStringList& events() const { return names_; }

    // Registers the names with the server; the attachment must be connected. Waits for the server's
    // answer, the counts at registration, as long as the attachment's answer bound (ten seconds without
    // one), on the window's thread with the window alive; raises FbError (German) when the answer does
    // not come, staff give the wait up, or the window's events end the registration or destroy the
    // listener meanwhile.
    void registerEvents();
    void unregisterEvents();
    bool registered() const { return state_ != nullptr; }

    void beforeDetach(Attachment& attachment) override;
    void attachmentDestroyed(Attachment& attachment) override;

    struct State; // shared with the client library's callback

signals:
    void eventAlert(const QString& name, int count);

private:
    enum class BaselineWait { Arrived, Ended, GivenUp, TimedOut };

    Q_INVOKABLE void deliverQueued(quint64 generation);
    void deliver(quint64 generation);
    // These touch nothing of the listener: the window's events during their waits may destroy it.
    static void queueRequest(const std::shared_ptr<State>& state, Attachment* db);
    static void cancelRequest(const std::shared_ptr<State>& state, Attachment* db);
    static BaselineWait waitForBaseline(State& state, Attachment& db);
    static FbError ended();

    Attachment* db_ = nullptr;
    QStringList names_;
    std::shared_ptr<State> state_;
};

// For tests only: asked on the client library's thread when a report of the server arrives for an
// active registration (`atRegistration`: the counts a new registration waits for); true drops it, as if
// the server had fallen silent before sending it. Empty: none.
void setEventArrivalProbe(std::function<bool(bool atRegistration)> drop);

} // namespace orv::fb
