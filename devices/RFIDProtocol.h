#pragma once

#include <QByteArray>
#include <QString>

namespace orv::rfid {

// The terminal's ASCII protocol: commands ended by CR, replies read with one read of a fixed count
// into a zeroed 20-byte buffer.
inline constexpr int kReplyBufferSize = 20;
inline constexpr int kVersionReplySize = 20;
inline constexpr int kIdReplySize = 8;
inline constexpr int kCardReplySize = 5;
inline constexpr int kWriteReplySize = 9;

QByteArray versionCommand(); // "#GV" CR
QByteArray idCommand();      // "#GI" CR
QByteArray cardCommand();    // "#GK" CR
// "#SI", the identifier as five decimal digits with leading zeros, CR.
QByteArray writeCommand(quint16 id);

// The reply in a buffer: up to its first zero byte, and never beyond the bytes read (a 20-byte
// version reply has no zero inside the buffer).
QByteArray replyText(const char* buffer, int bytesRead);

bool isErrorReply(const QByteArray& reply);   // begins with "#E"
bool isVersionReply(const QByteArray& reply); // begins with "#GV"
// Without its first three and its last character.
QString versionOf(const QByteArray& reply);
bool isIdReply(const QByteArray& reply); // begins with "#GI"
// The rest after "#GI" as a decimal number; 1 to 65535 is the identifier, anything else 0.
quint16 idOf(const QByteArray& reply);
bool isCardReply(const QByteArray& reply); // begins with "#GK"
bool cardOf(const QByteArray& reply);      // fourth character "1"

// Text and code of an error: "#E01" to "#E04" their strings and codes 1 to 4; an empty text or only
// blanks and control characters "Schreiben fehlgeschlagen" with code 5; any other text itself, code 6.
struct Error {
    QString text;
    int code;
};
Error classifyError(const QString& textOrReply);
// The text of the direct exchanges' error box: the strings of "#E01" to "#E04", else the reply itself.
QString errorBoxText(const QByteArray& reply);

} // namespace orv::rfid
