/*
 * Walks up the owner chain of a component to find the TExtDB it belongs to, with one variant that
 * throws and one that reports the error.
 */
#include "db/ComponentOwner.h"

#include "db/extdb.h"
#include "platform/MessageService.h"

#include <QObject>

namespace orv {

QObject* ownerOf(QObject* component) {
    if (component == nullptr)
        return nullptr;
    // An OwnedComponent names its owner itself, which takes precedence over the Qt parent.
    if (auto* owned = dynamic_cast<OwnedComponent*>(component))
        return owned->Owner();
    return component->parent();
}

// Checks the given owner, its owner and that one's owner; a TExtDB at a fourth level is not found.
// A null owner throws at once.
TExtDB* extDBAmongOwners(QObject* owner) {
    QObject* level = owner;
    for (int i = 0; i < 3 && level != nullptr; ++i) {
        if (auto* edb = dynamic_cast<TExtDB*>(level))
            return edb;
        level = ownerOf(level);
    }
    throw EVerschachtelungsTiefeZuGross(
        QString::fromUtf8("Die Datenbankkomponente wurde unter den drei nächsten Besitzern nicht gefunden."));
}

TExtDB* extDBAmongOwnersOrError(QObject* owner, const char* className) {
    try {
        return extDBAmongOwners(owner);
    } catch (const EVerschachtelungsTiefeZuGross&) {
        // Turns the exception into a message led by the class name; callers must then handle null.
        showError(QLatin1String(className) +
                  QStringLiteral(": ExtDB-Komponente kann nicht ermittelt werden!"));
    }
    return nullptr;
}

} // namespace orv
