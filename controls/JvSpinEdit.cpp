/*
 * Adapts Qt's spin box to free typing with a decimal comma. validate lets any finite number
 * through, whatever the range, and valueFromText turns it into a value that the base class then
 * clamps. The text and the value can therefore differ until ShowValue or the base class rewrites
 * the text.
 */
#include "controls/JvSpinEdit.h"

#include <QLineEdit>

#include <cmath>
#include <limits>

namespace orv {

namespace {

// Reads a number with either decimal separator; false for anything else.
bool parseNumber(const QString& text, double* value) {
    QString t = text.trimmed();
    // Both separators become a point, so "1,5" reads as 1.5, but "1.234,5" turns into "1.234.5"
    // and is refused.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    if (t.isEmpty())
        return false;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (ok && std::isfinite(v))
        *value = v;
    return ok && std::isfinite(v);
}

} // namespace

TJvSpinEdit::TJvSpinEdit(TValueType type, QWidget* parent) : QDoubleSpinBox(parent), valueType_(type) {
    setProperty("editKind", QStringLiteral("JvSpinEdit"));
    setDecimals(type == vtInteger ? 0 : 1);
    setSingleStep(type == vtInteger ? 1.0 : 0.1);
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    setKeyboardTracking(true);
    applyRange();
}

void TJvSpinEdit::SetMinValue(double value) {
    min_ = value;
    applyRange();
}

void TJvSpinEdit::SetMaxValue(double value) {
    max_ = value;
    applyRange();
}

void TJvSpinEdit::applyRange() {
    // Each setter applies the pair at once. SetMinValue(10) with a maximum still at 0 gives Qt the
    // range 10 to 10 until SetMaxValue follows, so set the value after both limits.
    if (min_ == max_) {
        // No range: what the value can hold.
        const double big = valueType_ == vtInteger ? double(std::numeric_limits<qint32>::max()) : 1e12;
        setRange(-big, big);
    } else {
        setRange(min_, max_);
    }
}

double TJvSpinEdit::TextValue() const {
    double v = 0;
    return parseNumber(lineEdit()->text(), &v) ? v : 0.0;
}

void TJvSpinEdit::ShowValue() {
    lineEdit()->setText(textFromValue(value()));
}

QValidator::State TJvSpinEdit::validate(QString& input, int&) const {
    const QString t = input.trimmed();
    // Not a number yet but the start of one; Invalid would block the keystroke.
    if (t.isEmpty() || t == QLatin1String("-") || t == QLatin1String("+"))
        return QValidator::Intermediate;
    double v = 0;
    if (!parseNumber(t, &v))
        return QValidator::Invalid;
    // Whole numbers refuse the separator itself, so even "3,0" cannot be typed.
    if (valueType_ == vtInteger && (t.contains(QLatin1Char(',')) || t.contains(QLatin1Char('.'))))
        return QValidator::Invalid;
    // Any number is kept while typing; the range applies to the value.
    return QValidator::Acceptable;
}

double TJvSpinEdit::valueFromText(const QString& text) const {
    double v = 0;
    return parseNumber(text, &v) ? v : 0.0;
}

QString TJvSpinEdit::textFromValue(double value) const {
    if (valueType_ == vtInteger)
        return QString::number(static_cast<qint64>(std::llround(value)));
    return QString::number(value, 'f', decimals()).replace(QLatin1Char('.'), QLatin1Char(','));
}

void TJvSpinEdit::fixup(QString& input) const {
    // An unfinished text such as "-" gives way to the current value.
    input = textFromValue(value());
}

void TJvSpinEdit::stepBy(int steps) {
    // The base class steps first, so the handler sees the new value. It is also called when a
    // limit kept the value unchanged.
    QDoubleSpinBox::stepBy(steps);
    if (OnArrowClick)
        OnArrowClick(this);
}

} // namespace orv
