#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace orv::gallery {

// One picture of a window as staff meet it.
struct Shot {
    QString file;    // "NN-name.png" (empty when no folder was given)
    QString name;    // "patientenliste-gefuellt"
    QString caption; // the window's caption
    QSize size;
    QImage image;
    // The window's largest list at this size (empty when it has none): a list that does not grow with a
    // resizable window is seen here.
    QSize listSize;
    bool larger = false; // the picture at the larger size
};

// What a look at a window found wrong: a clipped text, an unreadable column title, a row of buttons in
// several font sizes, a scroll bar shown without need, a tick that cannot be told from an empty box, a
// resizable window whose content stays behind when it grows, a window that did not render.
enum class Kind { Picture, Clipped, Contrast, ButtonFonts, ScrollBar, Look, Tick, Growth, Failure };
struct Finding {
    QString window;
    QString text;
    Kind kind = Kind::Failure;
};

// Opens every window and dialog of the patient, examination and training component and of the shell
// on a scratch embedded database with sample data, in the states staff meet (empty, filled, with an
// error shown), renders each at its default and at a larger size and checks what it sees. Runs in the
// calling thread's event loop; windows opened modally by the component's operations are taken as they
// appear and closed by Cancel.
class Gallery {
public:
    // outDir: where the pictures and index.html go; empty writes nothing (the checks only).
    explicit Gallery(QString outDir);
    ~Gallery();
    Gallery(const Gallery&) = delete;
    Gallery& operator=(const Gallery&) = delete;

    // Runs everything; raises std::runtime_error when the scratch database cannot be made.
    void run();

    const std::vector<Shot>& shots() const { return shots_; }
    const std::vector<Finding>& findings() const { return findings_; }
    // Windows expected but not opened by their operation.
    const QStringList& missing() const { return missing_; }

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
    std::vector<Shot> shots_;
    std::vector<Finding> findings_;
    QStringList missing_;
    QStringList unwritten_; // pictures that could not be saved
    friend struct Impl;
};

// The checks on a window at its current size, with its picture: texts that do not fit, column titles
// below 4.5:1 contrast on the rendered header, buttons of one row in different font sizes, scroll bars
// of rich texts that fit, a window in another look than the shell's dark grey, check boxes whose tick
// does not stand out from the empty box. Public for the test of the checks themselves.
std::vector<Finding> checkWindow(QWidget* window, const QImage& picture, const QString& name);

// What of a window is drawn by its controls: the smallest rectangle round every visible control that holds
// no visible control of its own (an empty panel that grows with the window is no content).
QRect contentExtent(QWidget* window);

// A resizable window taken at two sizes: the part of it that its content leaves empty must not grow with
// the window (a margin of plain background where the content stayed at its old size).
std::vector<Finding> checkGrowth(const QString& name, QSize normal, const QRect& normalContent, QSize larger,
                                 const QRect& largerContent);

// The contrast ratio of two colours (1 to 21) by their relative luminance.
double contrastRatio(unsigned rgb1, unsigned rgb2);

// The gallery page: a grid of the pictures with their windows' captions.
QString indexHtml(const std::vector<Shot>& shots);

} // namespace orv::gallery
