#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelkova"));
    QLabel window(QStringLiteral("Zelkova 2.00.004"));
    window.setObjectName(QStringLiteral("fmMain"));
    window.resize(593, 450);
    window.show();
    return app.exec();
}
