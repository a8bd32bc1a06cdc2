/*
 * Formats and parses numbers, dates and times in fixed German notation, independent of the host's
 * locale. Numbers are converted with a point by Qt's C-locale routines, and the separator is
 * swapped before or after. The parsers first match the whole text against a pattern or let Qt's
 * conversion reject it, then report failure through *ok or an invalid value.
 */
#include "platform/GermanFormat.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace orv::de {

namespace {
QString commaFor(QString text) {
    text.replace(QLatin1Char('.'), kDecimalSeparator);
    return text;
}
} // namespace

QString formatFloat(double value, int decimals) {
    return commaFor(QString::number(value, 'f', std::max(0, decimals)));
}

QString formatFloat(double value) {
    // Very large or small values take exponent form, such as "1e+30", which parseFloat reads back.
    return commaFor(QString::number(value, 'g', QLocale::FloatingPointShortest));
}

QString formatDate(const QDate& date) {
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

QString formatTime(const QTime& time) {
    return time.toString(QStringLiteral("hh:mm:ss"));
}

QString formatDateTime(const QDateTime& dateTime) {
    return formatDate(dateTime.date()) + QLatin1Char(' ') + formatTime(dateTime.time());
}

double parseFloat(const QString& text, bool* ok) {
    if (ok)
        *ok = false;
    // Letters such as "nan" or "inf" fail here, before the conversion could accept them, and so
    // does "1.234,5" with its two separators.
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*[+-]?(\\d+([.,]\\d*)?|[.,]\\d+)([eE][+-]?\\d+)?\\s*$"));
    if (!pattern.match(text).hasMatch())
        return 0.0;
    QString plain = text.trimmed();
    plain.replace(QLatin1Char(','), QLatin1Char('.'));
    bool converted = false;
    const double value = QLocale::c().toDouble(plain, &converted);
    // "1e999" fits the pattern but exceeds a double, so it is rejected here.
    if (!converted || !std::isfinite(value))
        return 0.0;
    if (ok)
        *ok = true;
    return value;
}

int parseInt(const QString& text, bool* ok) {
    bool converted = false;
    const int value = text.trimmed().toInt(&converted, 10);
    if (ok)
        *ok = converted;
    return converted ? value : 0;
}

QDate parseDate(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^\\s*(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})\\s*$"));
    const auto m = pattern.match(text);
    if (!m.hasMatch())
        return {};
    // The pattern checks only the digits; QDate checks the calendar, so "31.2.2024" gives an
    // invalid date.
    return QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
}

QTime parseTime(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?\\s*$"));
    const auto m = pattern.match(text);
    if (!m.hasMatch())
        return {};
    // Missing seconds are captured as an empty text and count as 0; "25:00" matches but gives an
    // invalid time.
    return QTime(m.captured(1).toInt(), m.captured(2).toInt(),
                 m.captured(3).isEmpty() ? 0 : m.captured(3).toInt());
}

} // namespace orv::de
