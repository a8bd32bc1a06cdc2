#pragma once

#include "platform/Error.h"

#include <QString>

#include <memory>

namespace orv {

class NamedMutexError : public Error {
public:
    using Error::Error;
};

// A mutex known by name to every thread and process of the user, with the semantics of a Windows mutex:
// - alreadyExisted(): another handle of that name (in this or another process) was open when this one
//   was made;
// - initialOwner takes ownership only when this handle created the mutex;
// - ownership belongs to a thread, is recursive for that thread (every wait needs its release), and only
//   the owning thread may release it;
// - wait() with a timeout in milliseconds, -1 waits for ever, 0 only tries;
// - when the owning process ends, however it ends, the mutex becomes free.
// Handles of the same name in one process share one state, so a thread owning it through one handle owns
// it through all. Across processes, ownership is a lock on a file in the per-user lock folder; the
// system drops such locks when a process dies. A thread that ends while owning the mutex abandons it: the
// next thread of the process that waits takes it over.
class NamedMutex {
public:
    // Throws NamedMutexError when the lock folder or file cannot be used.
    explicit NamedMutex(const QString& name, bool initialOwner = false);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    const QString& name() const { return name_; }
    bool alreadyExisted() const { return alreadyExisted_; }

    // True when the calling thread owns the mutex (again) within timeoutMs.
    bool wait(int timeoutMs = -1);
    // False when the calling thread does not own the mutex.
    bool release();
    // Whether the calling thread owns it.
    bool isOwnedByCurrentThread() const;

    // The per-user folder of the lock files: $XDG_RUNTIME_DIR/orvelle-locks, or /tmp/orvelle-locks-<uid>
    // without a runtime folder; created 0700. When another user owns that name (made it first), every
    // instance of this user takes one fixed folder of its own instead: "orvelle/locks-<computer>" below
    // $XDG_STATE_HOME (or ~/.local/state).
    static QString lockFolder();
    // For tests: another folder (empty: the default). Set it before any mutex is opened.
    static void setLockFolder(const QString& path);

    struct Shared;

private:
    void close();

    QString name_;
    int fd_ = -1; // this handle's open file: its presence lock lives here
    bool alreadyExisted_ = false;
    std::shared_ptr<Shared> shared_;
};

} // namespace orv
