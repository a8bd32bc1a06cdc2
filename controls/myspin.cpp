/*
 * Implements a spin edit that keeps its number as text in the line edit and parses it anew for
 * each read. Steps, SetFloatValue and the focus-leave check all go through CheckFloatValue and
 * FloatToText, so written values are in range and uniformly formatted. SetText bypasses both and
 * stores what it is given.
 */
#include "controls/myspin.h"

#include <QApplication>
#include <QLineEdit>

#include <cmath>

namespace orv {

TFloatSpinEdit::TFloatSpinEdit(QWidget* parent) : QAbstractSpinBox(parent), VersionBlockB("TFloatSpinEdit") {
    setAccelerated(false);
    SetText(QStringLiteral("0.0"));
    FloatIncrement = 1.0;
}

QString TFloatSpinEdit::Text() const {
    return lineEdit()->text();
}

void TFloatSpinEdit::SetText(const QString& text) {
    lineEdit()->setText(text);
}

QString TFloatSpinEdit::FloatToText(double value) {
    if (value == 0.0)
        value = 0.0; // no "-0"
    // Fifteen digits hide binary rounding noise: 0.1 + 0.2 comes out as "0,3".
    QString s = QString::number(value, 'g', 15);
    s.replace(QLatin1Char('.'), QLatin1Char(','));
    return s;
}

// A text with both separators is refused, so "1.234,5" fails instead of being guessed at. On
// failure *value is left untouched.
bool TFloatSpinEdit::TextToFloat(const QString& text, double* value) {
    QString s = text.trimmed();
    if (s.isEmpty() || (s.contains(QLatin1Char(',')) && s.contains(QLatin1Char('.'))))
        return false;
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    for (QChar c : s)
        if (!(c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('+') || c == QLatin1Char('-') ||
              c == QLatin1Char('e') || c == QLatin1Char('E')))
            return false;
    bool ok = false;
    const double v = s.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

double TFloatSpinEdit::GetFloatValue() const {
    double v = 0.0;
    return TextToFloat(Text(), &v) ? v : MinFloatValue;
}

void TFloatSpinEdit::SetFloatValue(double value) {
    SetText(FloatToText(CheckFloatValue(value)));
}

// With bounds 0 and 10, 12 becomes 10 and -1 becomes 0.
double TFloatSpinEdit::CheckFloatValue(double value) const {
    if (MaxFloatValue == MinFloatValue)
        return value;
    if (value < MinFloatValue)
        return MinFloatValue;
    if (value > MaxFloatValue)
        return MaxFloatValue;
    return value;
}

// Steps from the parsed text, so an unreadable text counts up from MinFloatValue. The result is
// clamped: 9,5 plus 1 with a maximum of 10 gives "10".
void TFloatSpinEdit::UpClick(QObject*) {
    if (ReadOnly())
        QApplication::beep();
    else
        SetFloatValue(GetFloatValue() + FloatIncrement);
}

void TFloatSpinEdit::DownClick(QObject*) {
    if (ReadOnly())
        QApplication::beep();
    else
        SetFloatValue(GetFloatValue() - FloatIncrement);
}

// Repeats single clicks so that overrides of UpClick and DownClick see every step.
void TFloatSpinEdit::stepBy(int steps) {
    for (; steps > 0; --steps)
        UpClick(this);
    for (; steps < 0; ++steps)
        DownClick(this);
}

// Accepts any text while typing; parsing happens when the value is read.
QValidator::State TFloatSpinEdit::validate(QString&, int&) const {
    return QValidator::Acceptable;
}

QAbstractSpinBox::StepEnabled TFloatSpinEdit::stepEnabled() const {
    // Read-only edits still take the clicks, to beep at them.
    return StepUpEnabled | StepDownEnabled;
}

void TFloatSpinEdit::focusOutEvent(QFocusEvent* event) {
    QAbstractSpinBox::focusOutEvent(event);
    CMExit();
}

// Rewrites the text only if clamping changes the value, so "1.50" within the range stays as typed.
// An unreadable text reads as the lower bound and normally stays too.
void TFloatSpinEdit::CMExit() {
    if (CheckFloatValue(GetFloatValue()) != GetFloatValue())
        SetFloatValue(GetFloatValue());
}

} // namespace orv
