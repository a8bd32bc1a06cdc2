#include "controls/QtMessageService.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include <memory>

namespace orv {

namespace {

QMessageBox::StandardButton standardButton(int result) {
    switch (result) {
    case IDOK:
        return QMessageBox::Ok;
    case IDCANCEL:
        return QMessageBox::Cancel;
    case IDABORT:
        return QMessageBox::Abort;
    case IDRETRY:
        return QMessageBox::Retry;
    case IDIGNORE:
        return QMessageBox::Ignore;
    case IDYES:
        return QMessageBox::Yes;
    case IDNO:
        return QMessageBox::No;
    default:
        return QMessageBox::NoButton;
    }
}

// The buttons read German whatever the locale and whether or not Qt's own translations are installed.
QString germanText(int result) {
    switch (result) {
    case IDOK:
        return QStringLiteral("OK");
    case IDCANCEL:
        return QStringLiteral("Abbrechen");
    case IDABORT:
        return QStringLiteral("Ab&brechen");
    case IDRETRY:
        return QStringLiteral("&Wiederholen");
    case IDIGNORE:
        return QStringLiteral("&Ignorieren");
    case IDYES:
        return QStringLiteral("&Ja");
    case IDNO:
        return QStringLiteral("&Nein");
    default:
        return QString();
    }
}

QMessageBox::Icon icon(int flags) {
    switch (flags & MB_ICONMASK) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    default:
        return QMessageBox::NoIcon;
    }
}

// The button Escape and the close box stand for, as in the Windows box.
int escapeResult(const QList<int>& results) {
    if (results.contains(IDCANCEL))
        return IDCANCEL;
    if (results.size() == 1)
        return results.first();
    return results.contains(IDNO) && !results.contains(IDABORT) ? IDNO : 0;
}

} // namespace

int QtMessageService::messageBox(const QString& text, const QString& caption, int flags) {
    const QList<int> results = messageButtons(flags);
    // A box modal to its window needs one. While no window of the program is active (the user is in
    // another program, or the window system activated none) the open dialog is that window, and without
    // one the box is modal to the whole program: a box without a window would block nothing.
    QWidget* owner = nullptr;
    if (!(flags & MB_MODEMASK)) {
        owner = QApplication::activeWindow();
        if (owner == nullptr)
            owner = QApplication::activeModalWidget();
    }
    QMessageBox box(icon(flags), caption, text, QMessageBox::NoButton, owner);
    box.setObjectName(QStringLiteral("QtMessageServiceBox"));
    QList<QAbstractButton*> buttons;
    for (int r : results) {
        QPushButton* b = box.addButton(standardButton(r));
        b->setText(germanText(r));
        b->setProperty("orvResult", r);
        buttons.append(b);
    }
    box.setDefaultButton(
        qobject_cast<QPushButton*>(buttons.value(results.indexOf(defaultMessageResult(flags)))));
    const int esc = escapeResult(results);
    if (esc)
        box.setEscapeButton(buttons.value(results.indexOf(esc)));
    box.setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    if (flags & MB_SYSTEMMODAL)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
    if (QAbstractButton* clicked = box.clickedButton())
        return clicked->property("orvResult").toInt();
    return esc ? esc : IDCANCEL;
}

bool installGermanQtTranslations() {
    static bool installed = false;
    if (installed)
        return true;
    auto* app = QCoreApplication::instance();
    if (!app)
        return false;
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto* translator = new QTranslator(app);
    if (!translator->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"),
                          QStringLiteral("_"), dir)) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = true;
    return true;
}

void installQtMessageService() {
    static std::unique_ptr<QtMessageService> service;
    if (!service) {
        service = std::make_unique<QtMessageService>();
        setMessageService(service.get());
    }
}

} // namespace orv
