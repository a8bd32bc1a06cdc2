/*
 * Builds the command bytes for the RFID terminal and takes its replies apart. A raw buffer first
 * goes through replyText; the prefix tests then decide which of versionOf, idOf or cardOf applies,
 * as those do not check the prefix themselves. Error texts are mapped to string table entries.
 */
#include "devices/RFIDProtocol.h"

#include "platform/StringTable.h"

namespace orv::rfid {

QByteArray versionCommand() {
    return QByteArrayLiteral("#GV\r");
}

QByteArray idCommand() {
    return QByteArrayLiteral("#GI\r");
}

QByteArray cardCommand() {
    return QByteArrayLiteral("#GK\r");
}

QByteArray writeCommand(quint16 id) {
    // Identifier 42 gives "#SI00042" and CR, nine bytes; a quint16 never needs more than five
    // digits.
    return QByteArrayLiteral("#SI") + QByteArray::number(id).rightJustified(5, '0') + '\r';
}

QByteArray replyText(const char* buffer, int bytesRead) {
    if (!buffer || bytesRead <= 0)
        return {};
    int n = 0;
    // The bounds come first, so buffer[n] is never read past the data.
    while (n < bytesRead && n < kReplyBufferSize && buffer[n] != '\0')
        ++n;
    return QByteArray(buffer, n);
}

bool isErrorReply(const QByteArray& reply) {
    return reply.startsWith("#E");
}

bool isVersionReply(const QByteArray& reply) {
    return reply.startsWith("#GV");
}

QString versionOf(const QByteArray& reply) {
    // chopped needs at least one character to drop, so a bare "#GV" loses nothing.
    return QString::fromLatin1(reply.mid(3).chopped(reply.size() > 3 ? 1 : 0));
}

bool isIdReply(const QByteArray& reply) {
    return reply.startsWith("#GI");
}

quint16 idOf(const QByteArray& reply) {
    const QByteArray rest = reply.mid(3);
    // Rejects signs and blanks, which toLongLong would accept; "#GI00042" yields 42, "#GI70000" 0.
    for (char c : rest)
        if (c < '0' || c > '9')
            return 0;
    bool ok = false;
    const qlonglong n = rest.toLongLong(&ok);
    return ok && n >= 1 && n <= 65535 ? quint16(n) : 0;
}

bool isCardReply(const QByteArray& reply) {
    return reply.startsWith("#GK");
}

bool cardOf(const QByteArray& reply) {
    return reply.size() > 3 && reply[3] == '1';
}

namespace {
int errorNumber(const QString& text) {
    static const char* const kCodes[] = {"#E01", "#E02", "#E03", "#E04"};
    for (int i = 0; i < 4; ++i)
        if (text.startsWith(QLatin1String(kCodes[i])))
            return i + 1;
    return 0;
}
} // namespace

Error classifyError(const QString& text) {
    // "#E03" gives string 59005 and code 3.
    if (const int n = errorNumber(text))
        return {LoadStr(59002 + n), n};
    bool blank = true;
    for (QChar c : text)
        blank = blank && c.unicode() <= 32;
    if (blank)
        return {LoadStr(59006), 5};
    return {text, 6};
}

QString errorBoxText(const QByteArray& reply) {
    const QString text = QString::fromLatin1(reply);
    if (const int n = errorNumber(text))
        return LoadStr(59002 + n);
    return text;
}

} // namespace orv::rfid
