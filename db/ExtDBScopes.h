#pragma once

// Scopes the database component's operations share, in db/ and in the complete component (storage/).
#include "db/extdb.h"

namespace orv {

// Connect on demand: connects when the component was not connected and puts the state it found back at
// the end of the scope (a component that was disconnected is disconnected again). With
// KeepStateOnException the state is left as it is when the scope is left by an exception: the save
// operations report the connection they made as still open after a failure that passed.
class OnDemand {
public:
    enum Restore { Always, KeepStateOnException };
    explicit OnDemand(TExtDB& component, Restore restore = Always);
    ~OnDemand();
    OnDemand(const OnDemand&) = delete;
    OnDemand& operator=(const OnDemand&) = delete;
    bool connected() const;
    bool wasActive() const { return wasActive_; }

private:
    TExtDB& component_;
    bool wasActive_;
    Restore restore_;
    int exceptionsAtStart_;
};

// Shows the installed hourglass (setBusyCursorHook) for its lifetime.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    BusyCursorHook hook_;
};

} // namespace orv
