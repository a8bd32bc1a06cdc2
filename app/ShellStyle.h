#pragma once

#include "controls/KitTypes.h"

#include <QRect>
#include <QString>

#include <functional>

class QLabel;
class QWidget;

namespace orv {

class TSuperButton;

// The colour of the shell's windows (a dark grey, 0x333333).
inline constexpr TColor kShellFormColor = 3355443;

// Colour and font the shell's windows share: the form colour and "MS Sans Serif" 8 pt.
void styleShellForm(QWidget* form, TColor color = kShellFormColor);
// Places a window in the middle of its screen (the windows' "centred on the screen" position).
void centerOnScreen(QWidget* window);
// A framework button on parent, placed and captioned as the window definition has it. An exception
// leaving the click handler is shown by the application's exception display, as with every event.
TSuperButton* makeShellButton(QWidget* parent, const QString& objectName, const QString& caption,
                              const QRect& geometry, std::function<void()> onClick);
// Gives up the key of a button's caption, for a window whose own keys take precedence.
void releaseCaptionKey(TSuperButton* button);
// Sets a word-wrapping label's text; a word too wide for the label (a long path) is shortened in its
// middle, so that it neither runs out of the label nor hides what follows.
void setWrappedText(QLabel* label, const QString& text);
// A string of the table with its "\n" marks turned into line breaks.
QString shellText(int id);
// The string with its "%s" replaced by value.
QString shellText(int id, const QString& value);
// The text of an exception as the message boxes show it.
QString exceptionText(const std::exception& e);
// The application's exception display: the text in an error box captioned with the program's title.
void showApplicationException(const std::exception& e);
// Runs an event handler and shows what it throws through the exception display.
void runHandled(const std::function<void()>& handler);

} // namespace orv
