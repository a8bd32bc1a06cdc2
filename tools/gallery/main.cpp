// window-gallery OUTDIR: every window of the component and the shell on a scratch database with sample
// data, as pictures OUTDIR/NN-name.png (default and larger size) and a page OUTDIR/index.html; prints
// what the checks found (clipped texts, unreadable column titles, ...) and ends with 1 when they found
// anything, 2 when the run failed.
#include "Gallery.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: window-gallery OUTDIR\n");
        return 2;
    }
    // Headless unless a platform is asked for: the offscreen platform renders fonts as a screen does.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelkova"));
    orv::gallery::Gallery gallery(QString::fromLocal8Bit(argv[1]));
    try {
        gallery.run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "window-gallery: %s\n", e.what());
        return 2;
    }
    for (const auto& f : gallery.findings())
        std::printf("%s: %s\n", qPrintable(f.window), qPrintable(f.text));
    for (const QString& m : gallery.missing())
        std::printf("%s: nicht geöffnet\n", qPrintable(m));
    std::printf("%zu Bilder in %s\n", gallery.shots().size(), argv[1]);
    return gallery.findings().empty() && gallery.missing().isEmpty() ? 0 : 1;
}
