/*
 * Maps a QVariant to its numeric type code by metatype, and makes the variant for a database NULL,
 * which varType reports as varNull and not as varEmpty.
 */
#include "db/VariantType.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace orv {

int varType(const QVariant& value) {
    if (!value.isValid())
        return varEmpty;
    switch (value.metaType().id()) {
    case QMetaType::Nullptr:
        return varNull;
    case QMetaType::Short:
        return varSmallint;
    case QMetaType::Int:
        return varInteger;
    case QMetaType::Float:
        return varSingle;
    case QMetaType::Double:
        return varDouble;
    case QMetaType::QDateTime:
    case QMetaType::QDate:
    case QMetaType::QTime:
        return varDate;
    case QMetaType::Bool:
        return varBoolean;
    case QMetaType::SChar:
        return varShortInt;
    case QMetaType::UChar:
        return varByte;
    case QMetaType::UShort:
        return varWord;
    case QMetaType::UInt:
        return varLongWord;
    case QMetaType::Long: // 64 bits on this platform
    case QMetaType::LongLong:
        return varInt64;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return varUInt64;
    case QMetaType::Char:
        return varShortInt;
    case QMetaType::QString:
        return varString;
    case QMetaType::QByteArray:
        return varByteArray;
    default:
        break;
    }
    // Only types without a case of their own get here, and a null one counts as varNull. A null
    // value of a listed type has already returned that type's code.
    return value.isNull() ? varNull : varUnknown;
}

QVariant varNullValue() {
    // This variant is valid and holds nullptr; a default QVariant() would come out as varEmpty.
    return QVariant::fromValue(nullptr);
}

} // namespace orv
