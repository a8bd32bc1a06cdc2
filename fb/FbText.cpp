#include "fb/FbText.h"

#include "fb/FbError.h"
#include "platform/Win1252.h"

namespace orv::fb {

TextEncoding encodingForCharset(const QString& lcCtype) {
    const QString cs = lcCtype.trimmed().toUpper();
    if (cs == QLatin1String("UTF8") || cs == QLatin1String("UNICODE_FSS")) {
        return TextEncoding::Utf8;
    }
    return TextEncoding::Win1252;
}

QByteArray encodeText(const QString& text, TextEncoding encoding) {
    if (encoding == TextEncoding::Utf8) {
        return text.toUtf8();
    }
    bool ok = true;
    QByteArray bytes = orv::toWin1252(text, &ok);
    if (!ok) {
        throw FbError(QStringLiteral("Der Text enthält Zeichen, die der Zeichensatz WIN1252 nicht darstellen "
                                     "kann: \"%1\"")
                          .arg(text.left(80)));
    }
    return bytes;
}

QString decodeText(const QByteArray& bytes, TextEncoding encoding) {
    if (encoding == TextEncoding::Utf8) {
        return QString::fromUtf8(bytes);
    }
    return orv::fromWin1252(bytes);
}

QString decodeServerText(const QByteArray& bytes) {
    // The client library's own messages are ASCII; values quoted in them come in the attachment's
    // character set, WIN1252 for the system's attachments.
    return orv::fromWin1252(bytes);
}

} // namespace orv::fb
