#pragma once

#include "platform/VersionBlock.h"
#include <QAbstractSpinBox>

namespace orv {

// Spin edit for a floating-point value with its own step and range. The value lives only in the
// edit's text; reading an unreadable text gives MinFloatValue, and equal bounds mean no range.
//
// Both "," and "." are read as the decimal separator, so a value typed either way is understood;
// values are written with the decimal comma.
class TFloatSpinEdit : public QAbstractSpinBox, public VersionBlockB {
    Q_OBJECT
public:
    explicit TFloatSpinEdit(QWidget* parent = nullptr);

    double MinFloatValue = 0.0;
    double MaxFloatValue = 0.0;
    double FloatIncrement = 1.0;

    double GetFloatValue() const;
    void SetFloatValue(double value);
    double CheckFloatValue(double value) const;

    QString Text() const;
    void SetText(const QString& text);
    bool ReadOnly() const { return isReadOnly(); }
    void SetReadOnly(bool value) { setReadOnly(value); }

    virtual void UpClick(QObject* Sender);
    virtual void DownClick(QObject* Sender);

    // The text of a value: general format with up to 15 significant digits and the decimal comma.
    static QString FloatToText(double value);
    // Reads a text with either decimal separator; false for anything else.
    static bool TextToFloat(const QString& text, double* value);

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString&) const override {}

protected:
    StepEnabled stepEnabled() const override;
    void focusOutEvent(QFocusEvent* event) override;
    // The focus-leave handling: writes a value outside the range back as the nearer bound.
    void CMExit();
};

} // namespace orv
