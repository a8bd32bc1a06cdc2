#pragma once

#include <QByteArray>
#include <QString>

namespace orv::fb {

// How texts travel between the program and an attachment. The system's databases use WIN1252; an
// attachment with lc_ctype UTF8 (or NONE, treated like WIN1252) is possible for tools.
enum class TextEncoding { Win1252, Utf8 };

TextEncoding encodingForCharset(const QString& lcCtype);

// Encodes a text for the attachment. A character that the character set cannot hold raises FbError:
// storing a "?" in its place would silently alter clinical text.
QByteArray encodeText(const QString& text, TextEncoding encoding);
QString decodeText(const QByteArray& bytes, TextEncoding encoding);

// Message texts of the client library and the server (object names, values in messages).
QString decodeServerText(const QByteArray& bytes);

} // namespace orv::fb
