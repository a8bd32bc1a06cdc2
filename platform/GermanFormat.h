#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

// The system's number, date and time formats are the German ones whatever the host's locale: decimal
// comma, "dd.mm.yyyy", "hh:nn:ss". Every module formats and parses through these.
namespace orv::de {

inline constexpr QChar kDecimalSeparator = u',';
inline constexpr QChar kDateSeparator = u'.';
inline constexpr QChar kTimeSeparator = u':';

// Fixed decimals with a decimal comma, no grouping: formatFloat(2.5, 2) == "2,50".
QString formatFloat(double value, int decimals);
// Shortest text that reads back as the same double, with a decimal comma: 2.5 -> "2,5", 3 -> "3".
QString formatFloat(double value);
// "dd.mm.yyyy"
QString formatDate(const QDate& date);
// "hh:nn:ss"
QString formatTime(const QTime& time);
// "dd.mm.yyyy hh:nn:ss"
QString formatDateTime(const QDateTime& dateTime);

// A decimal number with "," or "." as decimal separator (only one of them, once), optional sign and
// exponent, blanks around it allowed. No thousands separators. False in *ok (and 0) otherwise, also for
// NaN or infinity.
double parseFloat(const QString& text, bool* ok = nullptr);
// Whole number in int32 range, blanks around it allowed.
int parseInt(const QString& text, bool* ok = nullptr);
// "d.m.yyyy" (leading zeros optional); invalid QDate otherwise.
QDate parseDate(const QString& text);
// "h:n" or "h:n:s"; invalid QTime otherwise.
QTime parseTime(const QString& text);

} // namespace orv::de
