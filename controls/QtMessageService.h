#pragma once

#include "platform/MessageService.h"

namespace orv {

// Message boxes as Qt dialogs: the Windows button sets, icons and default button are mapped onto a
// QMessageBox, task-modal boxes block every window of the program, and the button chosen comes back
// as the Windows result (IDOK ... IDNO). Closing the box without a button gives the result of its
// cancel button (IDCANCEL, IDNO for a plain yes/no box, IDOK for an OK box) like the Escape key does.
class QtMessageService : public MessageService {
public:
    int messageBox(const QString& text, const QString& caption, int flags) override;
};

// Puts Qt's own German texts into the standard dialogs (file and colour dialogs, the edit menus of text
// boxes, the buttons of Qt's boxes); false when the translation file is not installed, and the program
// then runs with Qt's English texts there.
bool installGermanQtTranslations();

// Installs one QtMessageService for the rest of the process; the program calls it at start.
void installQtMessageService();

} // namespace orv
