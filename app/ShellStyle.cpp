/*
 * Helpers the shell's windows share for their look, position, buttons, texts and error display.
 * Click handlers of buttons made here run through runHandled, which catches what they throw and
 * shows it in a message box.
 */
#include "app/ShellStyle.h"

#include "controls/SuperButtonKomp.h"
#include "platform/Error.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QScreen>
#include <QWidget>

namespace orv {

void styleShellForm(QWidget* form, TColor color) {
    QPalette pal = form->palette();
    pal.setColor(QPalette::Window, colorFromTColor(color));
    form->setPalette(pal);
    // Without this a child widget would not paint the palette's window colour itself.
    form->setAutoFillBackground(true);
    TFont font; // "MS Sans Serif", height -11: 8 pt
    form->setFont(font.toQFont());
}

void centerOnScreen(QWidget* window) {
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame includes the title bar and borders, and move places the frame too. With 1920x1040
    // available from 0,0, a frame of 800x600 lands at 560,220.
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

TSuperButton* makeShellButton(QWidget* parent, const QString& objectName, const QString& caption,
                              const QRect& geometry, std::function<void()> onClick) {
    auto* button = new TSuperButton(parent);
    button->setObjectName(objectName);
    button->setGeometry(geometry);
    button->SetCaption(caption);
    // An empty handler is not connected: calling it would throw, and runHandled would show an
    // error box at each click.
    if (onClick)
        button->SetOnClick([handler = std::move(onClick)](QObject*) { runHandled(handler); });
    button->Loaded();
    return button;
}

void setWrappedText(QLabel* label, const QString& text) {
    // Uses the label's present width and font, so both must be set before the call.
    const QFontMetrics metrics(label->font());
    const int width = label->width();
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        QStringList words = line.split(QLatin1Char(' '));
        // Words are split at spaces only, so a path containing spaces is measured piece by piece.
        // At a width of 100 an 80 pixel word stays and a 150 pixel word is shortened to fit.
        for (QString& word : words)
            if (metrics.horizontalAdvance(word) > width)
                word = metrics.elidedText(word, Qt::ElideMiddle, width);
        line = words.join(QLatin1Char(' '));
    }
    label->setText(lines.join(QLatin1Char('\n')));
}

void releaseCaptionKey(TSuperButton* button) {
    // A QLabel claims the key marked in its text for its buddy; without one the key is free and
    // the caption stays.
    button->lbSuper()->setBuddy(nullptr);
}

QString shellText(int id) {
    QString text = LoadStr(id);
    text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    return text;
}

QString shellText(int id, const QString& value) {
    // Line break marks are turned before the value goes in, so a "\n" within the value, as in
    // "C:\new", stays as it is.
    QString text = shellText(id);
    text.replace(QStringLiteral("%s"), value);
    return text;
}

QString exceptionText(const std::exception& e) {
    if (const auto* err = dynamic_cast<const Error*>(&e))
        return err->message();
    return QString::fromLocal8Bit(e.what());
}

void showApplicationException(const std::exception& e) {
    showMessage(exceptionText(e), QCoreApplication::applicationName(), MB_OK | MB_ICONERROR);
}

// Stops exceptions here, as they must not pass through Qt's event loop. Something thrown that is
// no std::exception has no text to show, so its box is empty.
void runHandled(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        showApplicationException(e);
    } catch (...) {
        showMessage(QString(), QCoreApplication::applicationName(), MB_OK | MB_ICONERROR);
    }
}

} // namespace orv
