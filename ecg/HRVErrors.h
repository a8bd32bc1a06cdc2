#pragma once

#include "platform/Error.h"

#include <QString>

class QIODevice;

namespace orv {

// Version of the HRV stream and of every container record inside it.
inline constexpr qint32 kHRVVersion = 13;

// Text numbers of the HRV calculator and its containers.
inline constexpr int kStrHRVFehler = 21101;
inline constexpr int kStrHRVStreamFehlt = 21103;
inline constexpr int kStrHRVVersion = 21104;
inline constexpr int kStrHRVAnalyse = 21105;
inline constexpr int kStrHRVNNFehlt = 21106;
inline constexpr int kStrHRVAnalyseFehler = 21107;
inline constexpr int kStrHRVZuWenigNN = 21108;

// Exceptions of the HRV unit. They carry only their message and never leave the operation that
// raises them: each operation turns them into its false result and, unless silent, a message box.
class EHRVError : public Error {
public:
    using Error::Error;
};
class EHRVCalcMissingNNArray : public EHRVError {
public:
    using EHRVError::EHRVError;
};
class EHRVCalcNotEnoughNNIntervals : public EHRVError {
public:
    using EHRVError::EHRVError;
};
class EHRVDatStreamError : public EHRVError {
public:
    using EHRVError::EHRVError;
};
class EHRVDatVersionError : public EHRVError {
public:
    using EHRVError::EHRVError;
};

namespace hrv {

// The two box styles of the HRV unit, both captioned "Fehler" (21101).
enum class BoxStyle {
    ErrorTaskModal, // task-modal, error icon, OK
    PlainOkCancel,  // no owner, no icon, OK and Cancel (the answer is not used)
};
void showBox(const QString& text, BoxStyle style);
// The text of an exception caught by an HRV operation (platform errors keep their Qt text).
QString errorText(const std::exception& e);

[[noreturn]] void throwNoStream();
[[noreturn]] void throwVersion();
// A stored count or index that cannot belong to a record this software wrote.
[[noreturn]] void throwBadContent();

} // namespace hrv
} // namespace orv
