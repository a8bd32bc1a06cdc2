/*
 * Shows the message box with which a set type reports bounds that do not fit its storage.
 */
#include "holter/SuperSet.h"

#include "platform/MessageService.h"

#include <QCoreApplication>

namespace orv {

void showSuperSetBoundsMessage(const QString& typeName) {
    showMessage(typeName + QStringLiteral(": Bereichsgrenzen überschritten!"),
                QCoreApplication::applicationName(), MB_OK);
}

} // namespace orv
