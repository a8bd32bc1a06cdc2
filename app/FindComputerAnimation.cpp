/*
 * Draws two computers joined by a dashed cable and a magnifying glass that sweeps between them.
 * setActive starts or stops a timer, whose ticks advance the frame counter and request a repaint;
 * paintEvent derives the glass position from that counter alone.
 */
#include "app/FindComputerAnimation.h"

#include <QPainter>
#include <QTimer>

#include <cmath>

namespace orv {

namespace {

// At 70 ms a frame, one sweep there and back takes 24 * 70 = 1680 ms.
constexpr int kFrames = 24;

void drawComputer(QPainter& p, const QRectF& screen) {
    p.setPen(QPen(QColor(0xd0, 0xd0, 0xd0), 1));
    p.setBrush(QColor(0x2e, 0x6f, 0x9e));
    p.drawRect(screen);
    p.setBrush(QColor(0xd0, 0xd0, 0xd0));
    const double cx = screen.center().x();
    p.drawRect(QRectF(cx - 2, screen.bottom(), 4, 3));
    p.drawRect(QRectF(cx - 7, screen.bottom() + 3, 14, 2));
}

} // namespace

TFindComputerAnimation::TFindComputerAnimation(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Animate"));
    setAttribute(Qt::WA_TranslucentBackground);
    timer_ = new QTimer(this);
    timer_->setInterval(70);
    connect(timer_, &QTimer::timeout, this, [this] {
        frame_ = (frame_ + 1) % kFrames;
        update();
    });
    hide();
}

void TFindComputerAnimation::setActive(bool active) {
    if (active) {
        frame_ = 0;
        timer_->start();
        show();
        // Paints at once rather than through the event loop, so the first frame shows even if the
        // caller blocks right after this.
        repaint();
    } else {
        timer_->stop();
        hide();
    }
}

bool TFindComputerAnimation::isActive() const {
    return timer_->isActive();
}

void TFindComputerAnimation::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    drawComputer(p, QRectF(2, h * 0.2, w * 0.22, h * 0.45));
    drawComputer(p, QRectF(w - 2 - w * 0.22, h * 0.2, w * 0.22, h * 0.45));
    // The cable between them, with a packet running along it.
    const double y = h * 0.42;
    p.setPen(QPen(QColor(0x9a, 0x9a, 0x9a), 1, Qt::DashLine));
    p.drawLine(QPointF(w * 0.24 + 2, y), QPointF(w * 0.76 - 2, y));
    const double phase = double(frame_) / kFrames;
    // The cosine eases the glass at both ends: frame 0 gives 0, frame 6 gives 0.5, frame 12 gives
    // 1, and frame 23 is almost back at 0, so the wrap does not jump.
    const double sweep = 0.5 - 0.5 * std::cos(phase * 2 * M_PI);
    const double gx = w * 0.26 + sweep * w * 0.40;
    const double r = h * 0.2;
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(QColor(255, 255, 255, 60));
    p.drawEllipse(QPointF(gx, y - r * 0.2), r, r);
    p.drawLine(QPointF(gx + r * 0.7, y + r * 0.5), QPointF(gx + r * 1.5, y + r * 1.4));
}

} // namespace orv
