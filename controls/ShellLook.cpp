#include "controls/ShellLook.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace orv {

void applyShellLook(QApplication& app) {
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    const QColor form(51, 51, 51);            // the windows' colour 3355443
    const QColor button(89, 89, 89);          // the framework buttons' 5855577
    const QColor disabled(121, 121, 121);     // a disabled framework button's 7960953 ...
    const QColor disabledText(208, 208, 208); // ... and its text 13684944
    QPalette pal;
    pal.setColor(QPalette::Window, form);
    pal.setColor(QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::AlternateBase, QColor(238, 238, 238));
    pal.setColor(QPalette::Text, Qt::black);
    pal.setColor(QPalette::PlaceholderText, QColor(110, 110, 110));
    pal.setColor(QPalette::Button, button);
    pal.setColor(QPalette::ButtonText, Qt::white);
    pal.setColor(QPalette::BrightText, Qt::white);
    pal.setColor(QPalette::Light, QColor(130, 130, 130));
    pal.setColor(QPalette::Midlight, QColor(110, 110, 110));
    pal.setColor(QPalette::Mid, QColor(70, 70, 70));
    pal.setColor(QPalette::Dark, QColor(35, 35, 35));
    pal.setColor(QPalette::Shadow, Qt::black);
    pal.setColor(QPalette::Highlight, QColor(0, 90, 170));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    pal.setColor(QPalette::ToolTipBase, QColor(255, 255, 225));
    pal.setColor(QPalette::ToolTipText, Qt::black);
    pal.setColor(QPalette::Link, QColor(120, 180, 255));
    pal.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    pal.setColor(QPalette::Disabled, QPalette::Button, disabled);
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    pal.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 120));
    pal.setColor(QPalette::Disabled, QPalette::Base, QColor(225, 225, 225));
    QApplication::setPalette(pal);
    Q_UNUSED(app);
}

} // namespace orv
