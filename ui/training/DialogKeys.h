#pragma once

#include <QObject>

#include <functional>

class QWidget;

namespace orv {

// The key preview of a modal training window: while the window is visible, Enter (then discarded)
// performs its OK click and Escape its Cancel click wherever the focus is, grid cell editors and memos
// included. Owned by the window it previews. Controls for which keepsEnter answers true (a list's search
// box) get their Enter themselves.
class DialogKeyPreview : public QObject {
public:
    DialogKeyPreview(QWidget* window, std::function<void()> ok, std::function<void()> cancel,
                     std::function<bool(QObject*)> keepsEnter = {});
    ~DialogKeyPreview() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    std::function<void()> ok_;
    std::function<void()> cancel_;
    std::function<bool(QObject*)> keepsEnter_;
};

} // namespace orv
