/*
 * Joins a line edit and a browse button into one path field. The line edit holds the only copy of
 * the text, and its signals are passed on as textChanged for each change and edited for the user's
 * own. browse works out a start folder, lets an optional callback change or refuse it, runs the
 * folder dialog and writes the choice back.
 */
#include "app/ShellFileEdit.h"
#include "app/OrdnerAuswahl.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>

namespace orv {

TShellFileEdit::TShellFileEdit(Mode mode, const QString& objectName, QWidget* parent)
    : QWidget(parent), mode_(mode) {
    setObjectName(objectName);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(objectName + QStringLiteral("Edit"));
    button_ = new QToolButton(this);
    button_->setObjectName(objectName + QStringLiteral("Button"));
    button_->setText(QStringLiteral("..."));
    button_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(edit_, 1);
    layout->addWidget(button_);
    // Focus given to the field goes to the line edit; the button takes none, so the field is a
    // single tab stop.
    setFocusProxy(edit_);
    connect(edit_, &QLineEdit::textChanged, this, &TShellFileEdit::textChanged);
    connect(edit_, &QLineEdit::textEdited, this, &TShellFileEdit::edited);
    connect(button_, &QToolButton::clicked, this, &TShellFileEdit::browse);
}

QString TShellFileEdit::text() const {
    return edit_->text();
}

void TShellFileEdit::setText(const QString& value) {
    edit_->setText(value);
}

void TShellFileEdit::setTextQuietly(const QString& value) {
    // Blocks the line edit's signals until the function returns, so nothing is passed on to
    // listeners.
    const QSignalBlocker blocker(edit_);
    edit_->setText(value);
}

void TShellFileEdit::setButtonVisible(bool visible) {
    button_->setVisible(visible);
}

bool TShellFileEdit::buttonVisible() const {
    // Asks for the button's own hidden state, as isVisible would also be false while the window is
    // not shown.
    return !button_->isHidden();
}

void TShellFileEdit::setButtonHint(const QString& hint) {
    button_->setToolTip(hint);
    edit_->setToolTip(hint);
}

QString TShellFileEdit::buttonHint() const {
    return button_->toolTip();
}

void TShellFileEdit::setReadOnly(bool readOnly) {
    edit_->setReadOnly(readOnly);
}

bool TShellFileEdit::isReadOnly() const {
    return edit_->isReadOnly();
}

void TShellFileEdit::browse() {
    // File mode takes the folder part by text alone: "/data/a.cdb" gives "/data".
    const QString wanted = mode_ == DirectoryMode ? text() : QFileInfo(text()).path();
    QString start = wanted;
    if (startFolder_) {
        const std::optional<QString> decided = startFolder_(wanted);
        if (!decided)
            return;
        start = *decided;
    }
    // Qt's file dialog looks at the folders it shows on the window's thread: a share that does not answer
    // would hold the window with no way out. This one reads them in a thread of its own.
    TOrdnerAuswahl dialog(this, dialogTitle_,
                          mode_ == DirectoryMode ? TOrdnerAuswahl::Folder : TOrdnerAuswahl::File,
                          patternsOfFilter(filter_), readSeconds_);
    // Only starts the reading; its answer is picked up by a timer, which needs the event loop that
    // exec runs.
    dialog.showFolder(start);
    QString chosen;
    if (dialog.exec() == QDialog::Accepted)
        chosen = dialog.chosen();
    // Cancelling leaves chosen empty, and choosing the same path again changes nothing, so neither
    // raises a signal.
    if (!chosen.isEmpty() && chosen != text()) {
        setText(chosen);
        // Raised by hand, because QLineEdit reports textEdited for typing but not for setText.
        emit edited();
    }
}

} // namespace orv
