#pragma once

#include "platform/EditControls.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace orv {

// Moves record values in and out of Qt widgets. The kind of a control follows its widget class:
// QLineEdit is an edit (a mask edit when it has an input mask), TFloatSpinEdit the float spin edit,
// QSpinBox and QDoubleSpinBox spin edits, QLabel a label, QPlainTextEdit a memo, QTextEdit a rich
// edit, QCheckBox a check box and QComboBox a combo box. A window that needs one of the other spin
// edit classes of the records (CSpinEdit, JvSpinEdit) names it in the widget's dynamic property
// "editKind" ("CSpinEdit", "SpinEdit", "JvSpinEdit", "Memo", "RichEdit", ...).
class QtEditControlAccess : public EditControlAccess {
public:
    // How rich text is stored in a blob: the default keeps it as plain text in Windows-1252; the
    // findings editor installs its converter.
    struct RichTextConverter {
        std::function<QString(const QByteArray& stored)> toHtml;
        std::function<QByteArray(const QString& html, const QString& plain)> fromDocument;
    };
    void setRichTextConverter(RichTextConverter converter) { converter_ = std::move(converter); }

    EditControlKind kind(QObject* control) const override;
    QString text(QObject* control) const override;
    void setText(QObject* control, const QString& text) override;
    double floatValue(QObject* control) const override;
    void setFloatValue(QObject* control, double value) override;
    qint64 intValue(QObject* control) const override;
    void setIntValue(QObject* control, qint64 value) override;
    SpinValueType spinValueType(QObject* control) const override;
    bool checked(QObject* control) const override;
    void setChecked(QObject* control, bool value) override;
    int itemIndex(QObject* control) const override;
    void setItemIndex(QObject* control, int index) override;
    void loadRichText(QObject* control, QIODevice& source) override;
    void saveRichText(QObject* control, QIODevice& target) override;

private:
    RichTextConverter converter_;
};

// Installs one access for the program's windows (call once at start).
void installQtEditControlAccess();

} // namespace orv
