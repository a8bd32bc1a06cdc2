#pragma once

#include "controls/QtEditControls.h"
#include "platform/RichText.h"

class QTextDocument;

namespace orv {

// The stored findings text in a QTextDocument and back. The rich edit's default font ("MS Sans
// Serif", 8 pt) shows as the system's sans font; every font name read is kept with its text and
// written back unchanged, as are indents and sizes the user did not touch.
void richTextToQTextDocument(const RichTextDocument& text, QTextDocument& document);
RichTextDocument richTextFromQTextDocument(const QTextDocument& document);

// Stored bytes (RTF or plain Windows-1252) into a document, and a document as RTF.
void loadRichTextDocument(const QByteArray& stored, QTextDocument& document);
QByteArray saveRichTextDocument(const QTextDocument& document);

// The converter every rich edit of the program loads and saves through.
QtEditControlAccess::RichTextConverter qtRichTextConverter();
// Installs it in the program's edit-control access (when that is the Qt one).
void installQtRichTextConverter();

} // namespace orv
