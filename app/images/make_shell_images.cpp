// Draws the shell's pictures and writes them as JPEG files into a folder (resources/images/):
//   make-shell-images <folder>
// The pictures are our own drawings; the program decodes them with libjpeg at run time.
#include "app/JpegImage.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

// Paints two small pictures and stores them as JPEG. Each has its own drawing function, which
// starts from this panel grey and lays a curve from ecgTrace on top, scaled to the box it passes.
// main joins the two writes with &&, so when the first picture cannot be stored the second is not
// even drawn.
const QColor kPanel(0x33, 0x33, 0x33);

// An ECG complex as a polyline across a box: baseline, P wave, QRS, T wave.
QPainterPath ecgTrace(const QRectF& box) {
    const double x0 = box.left();
    const double w = box.width();
    const double base = box.top() + box.height() * 0.62;
    const double h = box.height();
    QPainterPath path(QPointF(x0, base));
    // Fractions of the box, with y counted from the baseline and negative upwards. In the icon's
    // box (5, 24, 38, 20) the baseline is 24 + 12.4 = 36.4, and the peak (0.48, -0.55) lands at
    // (23.24, 25.4). A y between -0.62 and 0.38 stays inside the box.
    const QList<QPointF> points = {{0.18, 0.0},  {0.24, -0.08}, {0.30, 0.0},  {0.38, 0.0},
                                   {0.42, 0.10}, {0.48, -0.55}, {0.54, 0.22}, {0.58, 0.0},
                                   {0.68, 0.0},  {0.76, -0.14}, {0.84, 0.0},  {1.0, 0.0}};
    for (const QPointF& p : points)
        path.lineTo(x0 + p.x() * w, base + p.y() * h);
    return path;
}

QImage programIcon() {
    QImage img(48, 48, QImage::Format_RGB32);
    // JPEG keeps no transparency, so the corners outside the rounded square need a solid colour.
    img.fill(kPanel);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 48);
    g.setColorAt(0, QColor(0x2e, 0x8b, 0x7a));
    g.setColorAt(1, QColor(0x17, 0x4f, 0x45));
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(2, 2, 44, 44), 9, 9);
    // A leaf of the tree the program is named after.
    QPainterPath leaf;
    leaf.moveTo(24, 6);
    leaf.cubicTo(36, 10, 38, 22, 24, 28);
    leaf.cubicTo(10, 22, 12, 10, 24, 6);
    p.setBrush(QColor(0xa8, 0xd5, 0x8c));
    p.drawPath(leaf);
    p.setPen(QPen(QColor(0x4d, 0x7a, 0x3a), 1.2));
    p.drawLine(QPointF(24, 8), QPointF(24, 27));
    p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // With a brush set, drawPath would fill the open trace as if its ends were joined.
    p.setBrush(Qt::NoBrush);
    p.drawPath(ecgTrace(QRectF(5, 24, 38, 20)));
    return img;
}

QImage makerLogo() {
    QImage img(150, 56, QImage::Format_RGB32);
    img.fill(kPanel);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(26);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, 150, 34), Qt::AlignCenter, QStringLiteral("Orvelle"));
    p.setPen(QPen(QColor(0xe0, 0x4a, 0x3c), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(ecgTrace(QRectF(8, 34, 134, 20)));
    return img;
}

// False when the file cannot be opened, the encoder returns nothing or fewer bytes are written
// than offered.
bool write(const QString& path, const QImage& image) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray jpeg = orv::encodeJpeg(image, 92);
    return !jpeg.isEmpty() && file.write(jpeg) == jpeg.size();
}

} // namespace

int main(int argc, char** argv) {
    // Lets the tool run without a display. It must be set before QGuiApplication is made, which
    // loads the platform plugin; a platform the caller chose is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Qt has already taken the options it knows out of argc.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-shell-images <folder>\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    const bool ok = write(dir.filePath(QStringLiteral("program-icon.jpg")), programIcon()) &&
                    write(dir.filePath(QStringLiteral("maker-logo.jpg")), makerLogo());
    if (!ok)
        std::fprintf(stderr, "make-shell-images: cannot write into %s\n", argv[1]);
    return ok ? 0 : 1;
}
