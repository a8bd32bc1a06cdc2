/*
 * Turns device kinds and place states into display text by bounds-checked lookup of string numbers
 * in the header's tables.
 */
#include "db/RehaEinheit.h"

#include "platform/StringTable.h"

namespace orv {

QString RehaEinheitTypBuchstabe(_TRehaEinheitTyp typ) {
    const int n = static_cast<int>(typ);
    // Kind 0 is refused too, as its table entry is no string number.
    if (n <= 0 || n >= kRehaEinheitTypAnzahl)
        return {};
    return LoadStr(kRehaEinheitTypString[n]);
}

QString RehaEinheitStatusText(_TRehaEinheitStatus status) {
    const int n = static_cast<int>(status);
    if (n < 0 || n >= kRehaEinheitStatusAnzahl)
        return {};
    return LoadStr(kRehaEinheitStatusString[n]);
}

QString RehaEinheitPlatzText(_TRehaEinheitTyp typ, int nPlatznummer) {
    const QString letter = RehaEinheitTypBuchstabe(typ);
    const QString number = QString::number(nPlatznummer);
    // Kind 9, outside the table, with place 4 gives just "4".
    return letter.isEmpty() ? number : letter + QStringLiteral(" - ") + number;
}

} // namespace orv
