/*
 * Turns Enter and Escape pressed anywhere in one window into two callbacks, by filtering the key
 * presses of the whole application. Presses for other windows pass through untouched.
 */
#include "ui/training/DialogKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace orv {

DialogKeyPreview::DialogKeyPreview(QWidget* window, std::function<void()> ok, std::function<void()> cancel,
                                   std::function<bool(QObject*)> keepsEnter)
    : QObject(window), window_(window), ok_(std::move(ok)), cancel_(std::move(cancel)),
      keepsEnter_(std::move(keepsEnter)) {
    // Editors a grid creates later are children too; the application sees their keys first.
    qApp->installEventFilter(this);
}

DialogKeyPreview::~DialogKeyPreview() {
    qApp->removeEventFilter(this);
}

bool DialogKeyPreview::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Qt offers a key to the native window object first, which is no widget; the cast lets that
    // pass, so the press counts once it reaches the widget.
    if (!widget || widget->window() != window_ || !window_->isVisible())
        return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (keepsEnter_ && keepsEnter_(watched))
            return false;
        ok_();
        return true;
    }
    if (key == Qt::Key_Escape) {
        cancel_();
        return true;
    }
    return false;
}

} // namespace orv
