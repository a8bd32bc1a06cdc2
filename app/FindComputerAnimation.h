#pragma once

#include <QWidget>

class QTimer;

namespace orv {

// The wizard's search animation: a magnifying glass sweeping between two computers while a check waits
// for the network or the server. Hidden while idle.
class TFindComputerAnimation : public QWidget {
    Q_OBJECT
public:
    explicit TFindComputerAnimation(QWidget* parent = nullptr);

    // Starts (shows) or stops (hides) the animation.
    void setActive(bool active);
    bool isActive() const;
    int frame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* timer_ = nullptr;
    int frame_ = 0;
};

} // namespace orv
