/*
 * Gives the program its look: the Fusion style, a dark palette with light entry fields, and fonts
 * chosen from the installed families. shellFontFamily() maps common Windows and generic font names
 * to a substitute, looked up in a table that is built once. applyShellLook() sets style, palette
 * and font for the whole application and uses the same mapping, so it needs the application object
 * to exist.
 */
#include "controls/ShellLook.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QStyleFactory>

#include <initializer_list>

namespace orv {

namespace {

struct ShellFamilies {
    QString sans;
    QString mono;
};

// Built at the first call and kept, so fonts installed later are not noticed. The font database
// needs a running QGuiApplication, which shellFontFamily() checks before it comes here.
const ShellFamilies& shellFamiliesOfLook() {
    static const ShellFamilies families = [] {
        const QStringList installed = QFontDatabase::families();
        // The order of the candidates is the order of preference: with only "DejaVu Sans"
        // installed, that one is taken. If none is there the family stays empty.
        const auto firstInstalled = [&installed](std::initializer_list<const char*> candidates) {
            for (const char* c : candidates)
                if (installed.contains(QLatin1String(c)))
                    return QString::fromLatin1(c);
            return QString();
        };
        return ShellFamilies{firstInstalled({"Liberation Sans", "Arimo", "DejaVu Sans"}),
                             firstInstalled({"Liberation Mono", "Cousine", "DejaVu Sans Mono"})};
    }();
    return families;
}

} // namespace

QString shellFontFamily(const QString& name) {
    static const QStringList sansNames{QStringLiteral("Arial"),      QStringLiteral("MS Sans Serif"),
                                       QStringLiteral("Tahoma"),     QStringLiteral("Sans Serif"),
                                       QStringLiteral("sans-serif"), QStringLiteral("Helvetica")};
    static const QStringList monoNames{QStringLiteral("Courier New"), QStringLiteral("Courier"),
                                       QStringLiteral("monospace")};
    // Without a GUI application the name comes back unchanged, and the table is not built, so a
    // later call can still fill it properly.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return name;
    const ShellFamilies& families = shellFamiliesOfLook();
    QString chosen;
    // Case and outer spaces do not matter for the match, so " tahoma " is found. An empty name
    // asks for the sans family.
    if (name.trimmed().isEmpty() || sansNames.contains(name.trimmed(), Qt::CaseInsensitive))
        chosen = families.sans;
    else if (monoNames.contains(name.trimmed(), Qt::CaseInsensitive))
        chosen = families.mono;
    // A name in neither list, or one whose substitute is not installed, is returned as it came;
    // for an empty name the result can therefore be empty.
    return chosen.isEmpty() ? name : chosen;
}

QColor shellTabColour(bool chosen) {
    return chosen ? QColor(240, 240, 240) : QColor(180, 180, 180);
}

void applyShellLook(QApplication& app) {
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    // The decimal numbers pack the three channels into one value: 51 * (65536 + 256 + 1) =
    // 3355443. As the channels are equal, their order makes no difference.
    const QColor form(51, 51, 51);            // the windows' colour 3355443
    const QColor button(89, 89, 89);          // the framework buttons' 5855577
    const QColor disabled(121, 121, 121);     // a disabled framework button's 7960953 ...
    const QColor disabledText(208, 208, 208); // ... and its text 13684944
    QPalette pal;
    pal.setColor(QPalette::Window, form);
    pal.setColor(QPalette::WindowText, Qt::white);
    // Entry fields are white with black text on the dark windows. Base and Text belong together,
    // as Window and WindowText do; changing one alone can make text unreadable.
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
    // setColor() without a group sets the disabled group as well, so these lines must follow the
    // general ones or they would be overwritten.
    pal.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    pal.setColor(QPalette::Disabled, QPalette::Button, disabled);
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    pal.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 120));
    pal.setColor(QPalette::Disabled, QPalette::Base, QColor(225, 225, 225));
    QApplication::setPalette(pal);
    // Widgets without a font of their own: the same family as the rest, at the platform's size.
    QFont font = QApplication::font();
    const QString sans = shellFontFamily(QString());
    // Empty when none of the sans candidates is installed; the platform's font then stays in use.
    if (!sans.isEmpty()) {
        font.setFamilies({sans});
        QApplication::setFont(font);
    }
    Q_UNUSED(app);
}

} // namespace orv
