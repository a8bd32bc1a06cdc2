#pragma once

#include <QString>

class QIODevice;
class QObject;

namespace orv {

// The kinds of edit control a record's property can be bound to. The window layer tells which kind a
// control is and moves values in and out of it, so the records need no widget code.
enum class EditControlKind {
    None, // a control of another class: left alone
    Edit,
    MaskEdit,
    FloatSpinEdit,
    CSpinEdit,
    SpinEdit,
    JvSpinEdit,
    Label,
    Memo,
    CheckBox,
    RichEdit,
    ComboBox,
    RadioButton,
};

// Value type of a JvSpinEdit.
enum class SpinValueType { Integer, Float, Other };

class EditControlAccess {
public:
    virtual ~EditControlAccess() = default;

    virtual EditControlKind kind(QObject* control) const = 0;
    // Text of an edit, mask edit, label or memo (the memo's lines joined by line breaks).
    virtual QString text(QObject* control) const = 0;
    virtual void setText(QObject* control, const QString& text) = 0;
    // Spin edits: the float spin edit's FloatValue, the others' Value.
    virtual double floatValue(QObject* control) const = 0;
    virtual void setFloatValue(QObject* control, double value) = 0;
    virtual qint64 intValue(QObject* control) const = 0;
    virtual void setIntValue(QObject* control, qint64 value) = 0;
    virtual SpinValueType spinValueType(QObject* control) const = 0;
    // Check boxes and radio buttons.
    virtual bool checked(QObject* control) const = 0;
    virtual void setChecked(QObject* control, bool value) = 0;
    virtual int itemIndex(QObject* control) const = 0;
    virtual void setItemIndex(QObject* control, int index) = 0;
    // Rich text: loads the control's lines from the stream / saves them into it, in the stored format.
    virtual void loadRichText(QObject* control, QIODevice& source) = 0;
    virtual void saveRichText(QObject* control, QIODevice& target) = 0;

    // What the training windows' logic switches on any control. The defaults leave the control alone and
    // read it as visible and enabled with no page, so an access without windows needs none of them.
    virtual bool visible(QObject* control) const;
    virtual void setVisible(QObject* control, bool value);
    virtual bool enabled(QObject* control) const;
    virtual void setEnabled(QObject* control, bool value);
    // The page shown by a page control (tab or stacked pages), null when none.
    virtual QObject* currentPage(QObject* pageControl) const;
    virtual void setCurrentPage(QObject* pageControl, QObject* page);
    // The words the window shows for the control (the text of its label, of a check box or radio
    // button), without accelerator marks; empty when it shows none. Boxes name a value by them. The
    // default knows none.
    virtual QString caption(QObject* control) const;
};

// The access installed by the window layer; null in programs without windows (then no control is
// bound and nothing is transferred).
EditControlAccess* editControlAccess();
void setEditControlAccess(EditControlAccess* access);

} // namespace orv
