// window-gallery OUTDIR: every window of the component and the shell on a scratch database with sample
// data, as pictures OUTDIR/NN-name.png (default and larger size) and a page OUTDIR/index.html; prints
// what the checks found (clipped texts, unreadable column titles, ...) and ends with 1 when they found
// anything, 2 when the run failed or for a bad command line; --help (-h) prints the usage.
#include "Gallery.h"
#include "tools/common/ResultOutput.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    orv::tools::takeClosedPipeAsWriteFailure();
    const char* const usage = "usage: window-gallery OUTDIR\n";
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            return orv::tools::resultsWritten("window-gallery") ? 0 : 2;
        }
    // An option is never taken for the output folder.
    if (argc != 2 || argv[1][0] == '-') {
        if (argc == 2)
            std::fprintf(stderr, "window-gallery: unknown option %s\n", argv[1]);
        else
            std::fprintf(stderr, "window-gallery: one output folder, not %d arguments\n", argc - 1);
        std::fputs(usage, stderr);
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
    if (!orv::tools::resultsWritten("window-gallery"))
        return 2;
    return gallery.findings().empty() && gallery.missing().isEmpty() ? 0 : 1;
}
