#pragma once

#include <QVariant>

namespace orv {

// Type codes of a property value as the value streams and the rounding know them (the codes of the
// Windows VARIANT). Every place that needs a code asks varType(); nothing else compares metatypes.
//
//   code  name           QVariant holding
//   0     varEmpty       nothing (an invalid QVariant, QVariant())
//   1     varNull        std::nullptr_t (varNull() below); a database NULL
//   2     varSmallint    qint16
//   3     varInteger     int (qint32)
//   4     varSingle      float
//   5     varDouble      double
//   7     varDate        QDateTime, QDate or QTime (a date and time without zone, local time)
//   8     varOleStr      no QVariant type: every text of this system is a QString and has code 256
//   11    varBoolean     bool
//   16    varShortInt    qint8 (signed char)
//   17    varByte        quint8 (unsigned char)
//   18    varWord        quint16
//   19    varLongWord    quint32
//   20    varInt64       qint64 (also long long)
//   21    varUInt64      quint64
//   256   varString      QString
//   0x2011 byte array    QByteArray
//   13    varUnknown     any other type
enum VarType : int {
    varEmpty = 0,
    varNull = 1,
    varSmallint = 2,
    varInteger = 3,
    varSingle = 4,
    varDouble = 5,
    varDate = 7,
    varOleStr = 8,
    varBoolean = 11,
    varUnknown = 13,
    varShortInt = 16,
    varByte = 17,
    varWord = 18,
    varLongWord = 19,
    varInt64 = 20,
    varUInt64 = 21,
    varString = 256,
    varByteArray = 0x2011,
};

int varType(const QVariant& value);

// The database NULL as a QVariant (code 1).
QVariant varNullValue();

inline bool varIsEmptyOrNull(const QVariant& value) {
    const int t = varType(value);
    return t == varEmpty || t == varNull;
}

// A number or a boolean: what a row's numeric column gives unless it was NULL.
inline bool varIsNumber(const QVariant& value) {
    switch (varType(value)) {
    case varSmallint:
    case varInteger:
    case varSingle:
    case varDouble:
    case varBoolean:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64:
        return true;
    default:
        return false;
    }
}

} // namespace orv
