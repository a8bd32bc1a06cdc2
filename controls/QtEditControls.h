#pragma once

#include "platform/EditControls.h"

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QTextDocument;
class QWidget;

namespace orv {

// Moves record values in and out of Qt widgets. The kind of a control follows its widget class:
// QLineEdit is an edit (a mask edit when it has an input mask), TFloatSpinEdit the float spin edit,
// QSpinBox and QDoubleSpinBox spin edits, QLabel a label, QPlainTextEdit a memo, QTextEdit a rich
// edit, QCheckBox a check box, QRadioButton a radio button and QComboBox a combo box. A window that needs one
// of the other spin edit classes of the records (CSpinEdit, JvSpinEdit) names it in the widget's dynamic
// property "editKind" ("CSpinEdit", "SpinEdit", "JvSpinEdit", "Memo", "RichEdit", ...).
class QtEditControlAccess : public EditControlAccess {
public:
    // How rich text is stored in a blob: RTF as rich edits write it (plain Windows-1252 text is read
    // as well). An empty converter stores plain Windows-1252 text.
    struct RichTextConverter {
        std::function<void(const QByteArray& stored, QTextDocument& document)> load;
        std::function<QByteArray(const QTextDocument& document)> save;
    };
    QtEditControlAccess();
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
    // Any widget; pages of a QTabWidget or QStackedWidget.
    bool visible(QObject* control) const override;
    void setVisible(QObject* control, bool value) override;
    bool enabled(QObject* control) const override;
    void setEnabled(QObject* control, bool value) override;
    QObject* currentPage(QObject* pageControl) const override;
    void setCurrentPage(QObject* pageControl, QObject* page) override;
    // A check box's or radio button's text; for other widgets the text of the label whose buddy it is.
    QString caption(QObject* control) const override;

private:
    QLabel* buddyLabel(QWidget* control) const;

    RichTextConverter converter_;
    // Which label is whose buddy in the window last asked about, built at its first question and kept
    // until the event loop next runs: a fill asks for every control of the window, and a search of the
    // window's labels for each one made filling a large window quadratic in its size. Labels made or
    // given another buddy later are seen from the next turn of the event loop on.
    mutable QPointer<QWidget> captionWindow_;
    mutable QHash<const QWidget*, QPointer<QLabel>> buddyLabels_;
    // The context of the timer that drops the map; gone with the access, so no timer reaches it then.
    std::unique_ptr<QObject> captionMapContext_;
};

// Installs one access for the program's windows (call once at start).
void installQtEditControlAccess();

} // namespace orv
