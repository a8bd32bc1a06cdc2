/*
 * Reads and writes the values, states and captions of Qt widgets that callers hold as plain
 * QObject pointers. An accessor finds the widget's class with qobject_cast; a control of a class
 * it does not handle, or a null pointer, reads as a neutral value and is left alone by a setter.
 * Rich text passes through converter_, with plain Windows-1252 text as the fallback when a
 * converter function is empty. Captions of widgets other than buttons come from a label map shared
 * by successive calls, filled by buddyLabel() and dropped by a zero timer.
 */
#include "controls/QtEditControls.h"

#include "controls/JvSpinEdit.h"
#include "controls/myspin.h"
#include "controls/QtRichText.h"
#include "platform/Win1252.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QIODevice>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>

#include <cmath>

namespace orv {

namespace {

// The comparison is exact and case-sensitive: "Memo" is found, "memo" gives None.
EditControlKind kindFromName(const QString& name) {
    static const std::pair<const char*, EditControlKind> names[] = {
        {"Edit", EditControlKind::Edit},
        {"MaskEdit", EditControlKind::MaskEdit},
        {"FloatSpinEdit", EditControlKind::FloatSpinEdit},
        {"CSpinEdit", EditControlKind::CSpinEdit},
        {"SpinEdit", EditControlKind::SpinEdit},
        {"JvSpinEdit", EditControlKind::JvSpinEdit},
        {"Label", EditControlKind::Label},
        {"Memo", EditControlKind::Memo},
        {"CheckBox", EditControlKind::CheckBox},
        {"RichEdit", EditControlKind::RichEdit},
        {"ComboBox", EditControlKind::ComboBox},
        {"RadioButton", EditControlKind::RadioButton},
    };
    for (const auto& [n, k] : names)
        if (name == QLatin1String(n))
            return k;
    return EditControlKind::None;
}

} // namespace

EditControlKind QtEditControlAccess::kind(QObject* c) const {
    if (!c)
        return EditControlKind::None;
    // The property outranks the class. Once it is set, an unknown name gives None and does not
    // fall through to the class tests below.
    const QVariant named = c->property("editKind");
    if (named.isValid())
        return kindFromName(named.toString());
    if (auto* edit = qobject_cast<QLineEdit*>(c))
        return edit->inputMask().isEmpty() ? EditControlKind::Edit : EditControlKind::MaskEdit;
    // Tested ahead of the general spin boxes, so that it is reported as its own kind whatever it
    // derives from.
    if (qobject_cast<TFloatSpinEdit*>(c))
        return EditControlKind::FloatSpinEdit;
    if (qobject_cast<QSpinBox*>(c) || qobject_cast<QDoubleSpinBox*>(c))
        return EditControlKind::SpinEdit;
    if (qobject_cast<QLabel*>(c))
        return EditControlKind::Label;
    if (qobject_cast<QPlainTextEdit*>(c))
        return EditControlKind::Memo;
    if (qobject_cast<QTextEdit*>(c))
        return EditControlKind::RichEdit;
    if (qobject_cast<QCheckBox*>(c))
        return EditControlKind::CheckBox;
    if (qobject_cast<QRadioButton*>(c))
        return EditControlKind::RadioButton;
    if (qobject_cast<QComboBox*>(c))
        return EditControlKind::ComboBox;
    return EditControlKind::None;
}

// A spin box gives its text as shown, with any prefix and suffix; use floatValue() or intValue()
// for the number. A rich edit gives its text without formatting. A combo box or check box gives an
// empty string.
QString QtEditControlAccess::text(QObject* c) const {
    if (auto* w = qobject_cast<QLineEdit*>(c))
        return w->text();
    if (auto* w = qobject_cast<QLabel*>(c))
        return w->text();
    if (auto* w = qobject_cast<QPlainTextEdit*>(c))
        return w->toPlainText();
    if (auto* w = qobject_cast<QTextEdit*>(c))
        return w->toPlainText();
    if (auto* w = qobject_cast<QAbstractSpinBox*>(c))
        return w->text();
    return {};
}

// Spin boxes are not written here although text() reads them; their values go through
// setFloatValue() or setIntValue().
void QtEditControlAccess::setText(QObject* c, const QString& t) {
    if (auto* line = qobject_cast<QLineEdit*>(c))
        line->setText(t);
    else if (auto* label = qobject_cast<QLabel*>(c))
        label->setText(t);
    else if (auto* memo = qobject_cast<QPlainTextEdit*>(c))
        memo->setPlainText(t);
    else if (auto* rich = qobject_cast<QTextEdit*>(c))
        rich->setPlainText(t);
}

double QtEditControlAccess::floatValue(QObject* c) const {
    if (auto* w = qobject_cast<TFloatSpinEdit*>(c))
        return w->GetFloatValue();
    if (auto* w = qobject_cast<QDoubleSpinBox*>(c))
        return w->value();
    if (auto* w = qobject_cast<QSpinBox*>(c))
        return w->value();
    return 0;
}

// An integer box gets the nearest whole number, halves away from zero: 2.5 is set as 3 and -2.5 as
// -3. Without the rounding the cast would cut both to 2 and -2.
void QtEditControlAccess::setFloatValue(QObject* c, double value) {
    if (auto* fse = qobject_cast<TFloatSpinEdit*>(c))
        fse->SetFloatValue(value);
    else if (auto* dspin = qobject_cast<QDoubleSpinBox*>(c))
        dspin->setValue(value);
    else if (auto* spin = qobject_cast<QSpinBox*>(c))
        spin->setValue(static_cast<int>(std::lround(value)));
}

qint64 QtEditControlAccess::intValue(QObject* c) const {
    if (auto* w = qobject_cast<QSpinBox*>(c))
        return w->value();
    return static_cast<qint64>(std::trunc(floatValue(c)));
}

void QtEditControlAccess::setIntValue(QObject* c, qint64 value) {
    if (auto* w = qobject_cast<QSpinBox*>(c))
        w->setValue(static_cast<int>(value));
    else
        setFloatValue(c, static_cast<double>(value));
}

// TJvSpinEdit comes first because its ValueType() decides, not its class; the tests after it go by
// class alone.
SpinValueType QtEditControlAccess::spinValueType(QObject* c) const {
    if (auto* jv = qobject_cast<TJvSpinEdit*>(c))
        return jv->ValueType() == TJvSpinEdit::vtInteger ? SpinValueType::Integer : SpinValueType::Float;
    if (qobject_cast<QDoubleSpinBox*>(c) || qobject_cast<TFloatSpinEdit*>(c))
        return SpinValueType::Float;
    if (qobject_cast<QSpinBox*>(c))
        return SpinValueType::Integer;
    return SpinValueType::Other;
}

// A button that is not checkable, such as an ordinary push button, reads as false.
bool QtEditControlAccess::checked(QObject* c) const {
    auto* w = qobject_cast<QAbstractButton*>(c);
    return w && w->isCheckable() && w->isChecked();
}

void QtEditControlAccess::setChecked(QObject* c, bool value) {
    auto* w = qobject_cast<QAbstractButton*>(c);
    if (!w || !w->isCheckable())
        return;
    if (!value && w->autoExclusive() && w->isChecked()) {
        // An auto-exclusive button cannot be cleared on its own; a group with none selected is a valid
        // state of the windows (no protocol chosen), so exclusivity is lifted for the change.
        w->setAutoExclusive(false);
        // The flag has to be off at this moment and is put back straight after, so that the button
        // excludes its siblings again at the next choice.
        w->setChecked(false);
        w->setAutoExclusive(true);
        return;
    }
    w->setChecked(value);
}

// -1 stands both for a combo box with nothing selected and for a control that is no combo box.
int QtEditControlAccess::itemIndex(QObject* c) const {
    auto* w = qobject_cast<QComboBox*>(c);
    return w ? w->currentIndex() : -1;
}

// An index outside the list clears the selection: with three items, 0 to 2 select an item, while 3
// or -5 become -1.
void QtEditControlAccess::setItemIndex(QObject* c, int index) {
    if (auto* w = qobject_cast<QComboBox*>(c))
        w->setCurrentIndex(index >= -1 && index < w->count() ? index : -1);
}

// The converter is in place from construction on, so rich text loads and saves as RTF without a
// further call.
QtEditControlAccess::QtEditControlAccess()
    : converter_(qtRichTextConverter()), captionMapContext_(std::make_unique<QObject>()) {}

void QtEditControlAccess::loadRichText(QObject* c, QIODevice& source) {
    auto* w = qobject_cast<QTextEdit*>(c);
    if (!w)
        return;
    // Reads from the device's present position to its end, so the caller opens and positions it
    // first.
    const QByteArray stored = source.readAll();
    if (converter_.load)
        converter_.load(stored, *w->document());
    else
        w->setPlainText(fromWin1252(stored));
}

void QtEditControlAccess::saveRichText(QObject* c, QIODevice& target) {
    auto* w = qobject_cast<QTextEdit*>(c);
    if (!w)
        return;
    const QByteArray bytes = converter_.save ? converter_.save(*w->document()) : toWin1252(w->toPlainText());
    target.write(bytes);
}

// Answers from the map while the same window is asked about, and rebuilds it for another window or
// when an entry has gone stale. A control without an entry gets null at once; that keeps a fill
// from searching the window again for each control that has no label.
QLabel* QtEditControlAccess::buddyLabel(QWidget* w) const {
    QWidget* window = w->window();
    // An entry counts only while it still holds: the label may have been deleted (the QPointer is
    // then null), given another buddy or moved to another window since the map was built.
    const auto known = [&]() -> QLabel* {
        QLabel* label = buddyLabels_.value(w);
        return label && label->buddy() == w && label->window() == window ? label : nullptr;
    };
    if (captionWindow_ == window) {
        if (QLabel* label = known())
            return label;
        // Not known: either no label names the control, or the map is older than a change of this turn
        // that it missed; a hit that no longer holds is the one change seen here, so the map is rebuilt.
        if (!buddyLabels_.contains(w))
            return nullptr;
    }
    // One timer serves the whole turn. When the question moves from one window to another,
    // captionWindow_ is still set and the timer already pending will clear the new map too.
    if (captionWindow_.isNull())
        QTimer::singleShot(0, captionMapContext_.get(), [this] {
            captionWindow_ = nullptr;
            buddyLabels_.clear();
        });
    captionWindow_ = window;
    buddyLabels_.clear();
    for (QLabel* label : window->findChildren<QLabel*>()) {
        // The first label naming a control is its caption, as a search in the window's order finds it.
        if (QWidget* buddy = label->buddy(); buddy && !buddyLabels_.contains(buddy))
            buddyLabels_.insert(buddy, label);
    }
    return known();
}

QString QtEditControlAccess::caption(QObject* c) const {
    auto* w = qobject_cast<QWidget*>(c);
    if (!w)
        return {};
    QString text;
    // Buttons carry their own text, so a label that names one as its buddy is not consulted.
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        text = button->text();
    } else if (QLabel* label = buddyLabel(w)) {
        text = label->text();
    }
    // "&Name" shows as "Name"; "&&" is a shown ampersand.
    text.replace(QLatin1String("&&"), QStringLiteral("\u0001"));
    // Doubled ampersands are already parked as U+0001, so this removes only the shortcut markers.
    // "Fish && &Chips:" becomes "Fish & Chips:" after the next line and "Fish & Chips" at the end.
    text.remove(QLatin1Char('&'));
    text.replace(QChar(1), QLatin1Char('&'));
    text = text.trimmed();
    // One colon is cut, and the second trim takes the space that stood before it: "Name :" gives
    // "Name".
    if (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text.trimmed();
}

bool QtEditControlAccess::visible(QObject* c) const {
    auto* w = qobject_cast<QWidget*>(c);
    // A control counts as visible when it is not hidden itself, so it reads the same before the window
    // is shown.
    return w && !w->isHidden();
}

void QtEditControlAccess::setVisible(QObject* c, bool value) {
    if (auto* w = qobject_cast<QWidget*>(c))
        w->setVisible(value);
}

// Unlike visible(), this depends on the parents: a control inside a disabled group reads as false
// even after setEnabled(true).
bool QtEditControlAccess::enabled(QObject* c) const {
    auto* w = qobject_cast<QWidget*>(c);
    return w && w->isEnabled();
}

void QtEditControlAccess::setEnabled(QObject* c, bool value) {
    if (auto* w = qobject_cast<QWidget*>(c))
        w->setEnabled(value);
}

QObject* QtEditControlAccess::currentPage(QObject* c) const {
    if (auto* tabs = qobject_cast<QTabWidget*>(c))
        return tabs->currentWidget();
    if (auto* stack = qobject_cast<QStackedWidget*>(c))
        return stack->currentWidget();
    return nullptr;
}

// The page must already belong to the container; for a foreign widget indexOf() gives -1 and the
// current page stays.
void QtEditControlAccess::setCurrentPage(QObject* c, QObject* page) {
    auto* w = qobject_cast<QWidget*>(page);
    if (!w)
        return;
    if (auto* tabs = qobject_cast<QTabWidget*>(c)) {
        if (tabs->indexOf(w) >= 0)
            tabs->setCurrentWidget(w);
    } else if (auto* stack = qobject_cast<QStackedWidget*>(c)) {
        if (stack->indexOf(w) >= 0)
            stack->setCurrentWidget(w);
    }
}

// The static object outlives the windows that use the pointer, and a repeated call hands over the
// same instance with the converter it has by then.
void installQtEditControlAccess() {
    static QtEditControlAccess access;
    setEditControlAccess(&access);
}

} // namespace orv
