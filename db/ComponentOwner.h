#pragma once

#include "platform/Error.h"

class QObject;

namespace orv {

class TExtDB;

// No database component among the owners a window or frame looks at; carries only its message.
class EVerschachtelungsTiefeZuGross : public Error {
public:
    explicit EVerschachtelungsTiefeZuGross(const QString& message) : Error(message) {}
};

// An application kind that the examination selection and the examination lists do not serve; carries
// only its message.
class EAnwendungNichtDefiniert : public Error {
public:
    explicit EAnwendungNichtDefiniert(const QString& message) : Error(message) {}
};

// A window or frame that has an owner of its own beside its Qt parent: the window that embeds it, the
// occupancy window, or the database component that placed it. The owner outlives it.
class OwnedComponent {
public:
    virtual ~OwnedComponent() = default;
    virtual QObject* Owner() const = 0;
};

// The owner of a component: an OwnedComponent's Owner, else its Qt parent (the database component's
// owner is the window it was made on). Null for null.
QObject* ownerOf(QObject* component);

// The first database component among owner, owner's owner and the owner above that (the search stops
// where the chain ends). Raises EVerschachtelungsTiefeZuGross when none of the three is one.
TExtDB* extDBAmongOwners(QObject* owner);

// The same for the handlers of a window or frame: when none is found, the "Fehler" box says
// "<className>: ExtDB-Komponente kann nicht ermittelt werden!" and the result is null.
TExtDB* extDBAmongOwnersOrError(QObject* owner, const char* className);

} // namespace orv
