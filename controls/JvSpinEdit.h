#pragma once

#include <QDoubleSpinBox>

#include <functional>

namespace orv {

// The component pack's spin edit: an integer or a floating-point value with its own step and range
// (equal bounds: no range). While the user types, the edit keeps any number text, a negative one or one
// beyond the range included; Value is the clamped value, TextValue what the text says. Values are shown
// with the decimal comma; both "," and "." are read.
class TJvSpinEdit : public QDoubleSpinBox {
    Q_OBJECT
public:
    enum TValueType { vtInteger, vtFloat };

    explicit TJvSpinEdit(TValueType type = vtInteger, QWidget* parent = nullptr);

    TValueType ValueType() const { return valueType_; }
    // The limits; equal values lift them.
    void SetMinValue(double value);
    void SetMaxValue(double value);
    void SetIncrement(double value) { setSingleStep(value); }
    double Value() const { return value(); }
    void SetValue(double value) { setValue(value); }
    // The number the text holds (0 when it holds none), before the range applies.
    double TextValue() const;
    // Shows the value's own text (after a typed text outside the range).
    void ShowValue();

    QValidator::State validate(QString& input, int& pos) const override;
    double valueFromText(const QString& text) const override;
    QString textFromValue(double value) const override;
    void fixup(QString& input) const override;

    // Runs after an arrow button changed the value (the pack's OnTopClick and OnBottomClick).
    std::function<void(QObject*)> OnArrowClick;

    void stepBy(int steps) override;

private:
    void applyRange();

    TValueType valueType_;
    double min_ = 0;
    double max_ = 0;
};

} // namespace orv
