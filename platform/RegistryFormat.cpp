#include "platform/RegistryFormat.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>

namespace orv::settings {

namespace {

// A "hex:" or "hex(n):" value: its registry type (3, binary, for "hex:") and its bytes, null when they
// cannot be read; nothing when the value is of another form.
struct HexValue {
    int type = 3;
    QByteArray bytes;
};
std::optional<HexValue> hexValue(const QString& rest) {
    HexValue value;
    qsizetype colon = -1;
    if (rest.startsWith(QLatin1String("hex:"), Qt::CaseInsensitive)) {
        colon = 3;
    } else if (rest.startsWith(QLatin1String("hex("), Qt::CaseInsensitive)) {
        const qsizetype close = rest.indexOf(QLatin1String("):"));
        bool ok = false;
        value.type = close > 4 ? rest.mid(4, close - 4).toInt(&ok, 16) : 0;
        if (!ok)
            return std::nullopt;
        colon = close + 1;
    } else {
        return std::nullopt;
    }
    QByteArray hex = rest.mid(colon + 1).toLatin1();
    hex.replace(',', QByteArray()).replace(' ', QByteArray()).replace('\t', QByteArray());
    const QByteArray bytes = QByteArray::fromHex(hex);
    if (hex.size() % 2 == 0 && bytes.size() * 2 == hex.size())
        value.bytes = bytes.isNull() ? QByteArray("") : bytes;
    return value;
}

} // namespace

// ---- file format -------------------------------------------------------------------------------------
// ; comment
// [SOFTWARE\Orvelle\ExtDB]
// "asServerName"="localhost"
// "nPort"=int:30500
// "fFaktor"=hex:000000000000f03f
// @="the key's default value"

QString quote(const QString& s) {
    QString out;
    out.reserve(s.size() + 2);
    out += QLatin1Char('"');
    for (QChar c : s) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

// Reads a quoted text starting at pos (at the opening quote); returns false when it is malformed.
bool unquote(const QString& line, qsizetype& pos, QString* out, QString* cause) {
    if (pos >= line.size() || line[pos] != QLatin1Char('"'))
        return false;
    ++pos;
    QString s;
    while (pos < line.size()) {
        const QChar c = line[pos++];
        if (c == QLatin1Char('"')) {
            *out = s;
            return true;
        }
        if (c != QLatin1Char('\\')) {
            s += c;
            continue;
        }
        if (pos >= line.size())
            return false;
        const QChar e = line[pos++];
        switch (e.unicode()) {
        case 'n':
            s += QLatin1Char('\n');
            break;
        case 'r':
            s += QLatin1Char('\r');
            break;
        case 't':
            s += QLatin1Char('\t');
            break;
        case 'u': {
            if (pos + 4 > line.size())
                return false;
            bool ok = false;
            const ushort code = line.mid(pos, 4).toUShort(&ok, 16);
            if (!ok)
                return false;
            s += QChar(code);
            pos += 4;
            break;
        }
        case '"':
        case '\\':
            s += e;
            break;
        default:
            if (!cause) {
                s += e;
                break;
            }
            *cause = QStringLiteral("nach \u201E\\\u201C steht \u201E%1\u201C (ein \u201E\\\u201C im Text "
                                    "wird \u201E\\\\\u201C geschrieben)")
                         .arg(e);
            return false;
        }
    }
    return false;
}

QByteArray valueLine(const ValueEntry& v, bool dword) {
    QString text = v.name.isEmpty() ? QStringLiteral("@") : quote(v.name);
    text += QLatin1Char('=');
    switch (v.type) {
    case RegType::String:
        text += quote(QString::fromUtf8(v.data));
        break;
    case RegType::Integer: {
        const qint32 n = qFromLittleEndian<qint32>(v.data.constData());
        text += dword ? QStringLiteral("dword:%1").arg(quint32(n), 8, 16, QLatin1Char('0'))
                      : QStringLiteral("int:%1").arg(n);
        break;
    }
    default:
        text += QLatin1String("hex:") + QString::fromLatin1(v.data.toHex());
        break;
    }
    return text.toUtf8();
}

QString normalizePath(const QString& path) {
    QStringList segments = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    return segments.join(QLatin1Char('\\'));
}

// The whole-file checks, linear in the size: no NUL bytes, no over-long line. The text itself is always
// readable: a file edited by more than one editor may hold an umlaut saved in the Windows code page, as
// every other text of this system is stored, beside UTF-8, even within one line; each is read as what it
// is (fromUtf8OrWin1252), so neither kind of umlaut turns into the other's mojibake, and no single byte
// makes the settings unreadable.
QString checkContent(const QByteArray& content) {
    if (content.size() > Registry::kMaxFileSize)
        return QStringLiteral("mehr als %1 Bytes").arg(Registry::kMaxFileSize);
    if (content.contains('\0'))
        return QStringLiteral("NUL-Bytes");
    for (qsizetype lineStart = 0; lineStart <= content.size();) {
        const qsizetype end = lineEnd(content, lineStart);
        if (end - lineStart > Registry::kMaxLineLength)
            return QStringLiteral("eine Zeile von mehr als %1 Bytes").arg(Registry::kMaxLineLength);
        lineStart = nextLineStart(content, end);
    }
    return {};
}

// A key path beyond the registry's own limits of depth and segment length; empty when within them.
QString keyPathDamage(const QString& path) {
    if (path.size() > Registry::kMaxKeyPathLength)
        return QStringLiteral("ein Schlüsselname von %1 Zeichen").arg(path.size());
    qsizetype depth = 0;
    qsizetype segmentStart = 0;
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != QLatin1Char('\\'))
            continue;
        if (++depth > kMaxKeyDepth)
            return QStringLiteral("ein Schlüssel tiefer als %1 Ebenen").arg(kMaxKeyDepth);
        if (i - segmentStart > kMaxKeySegmentLength)
            return QStringLiteral("ein Schlüsselnamensteil von mehr als %1 Zeichen")
                .arg(kMaxKeySegmentLength);
        segmentStart = i + 1;
    }
    return {};
}

// The name a value line means, as far as it can be told: the quoted name, or the text before "=" of a
// line written the way INI files are (DBFile=...).
QString nameOfLine(const QString& line, qsizetype pos) {
    QString name;
    if (unquote(line, pos, &name))
        return name;
    const qsizetype eq = line.indexOf(QLatin1Char('='), pos);
    name = (eq < 0 ? QString() : line.mid(pos, eq - pos)).trimmed();
    if (name.startsWith(QLatin1Char('"')))
        name.remove(0, 1);
    return name.size() <= Registry::kMaxValueNameLength ? name : QString();
}

// Whether a line is a "hex" value continued on the next line, as registry exports wrap long ones.
bool continuesHexValue(const QString& line) {
    static const QRegularExpression hexStart(
        QStringLiteral("^\\s*(@|\"([^\"\\\\]|\\\\.)*\")\\s*=\\s*hex(\\([0-9a-fA-F]+\\))?:"),
        QRegularExpression::CaseInsensitiveOption);
    const QString trimmed = line.trimmed();
    return trimmed.endsWith(QLatin1Char('\\')) && hexStart.match(line).hasMatch();
}

QString parseValue(const QString& line, qsizetype pos, ValueEntry* v, bool* nameTooLong, bool* dword) {
    QString name;
    QString cause;
    if (line[pos] == QLatin1Char('@'))
        ++pos;
    else if (line[pos] != QLatin1Char('"'))
        return QStringLiteral("der Wertname steht nicht in Anführungszeichen");
    else if (!unquote(line, pos, &name, &cause))
        return cause.isEmpty() ? QStringLiteral("der Wertname ist nicht abgeschlossen") : cause;
    if (name.size() > Registry::kMaxValueNameLength) {
        *nameTooLong = true;
        return QStringLiteral("der Wertname ist zu lang");
    }
    if (pos >= line.size() || line[pos] != QLatin1Char('='))
        return QStringLiteral("nach dem Wertnamen fehlt \u201E=\u201C");
    ++pos;
    v->name = name;
    const QString rest = line.mid(pos).trimmed();
    if (rest.startsWith(QLatin1Char('"'))) {
        QString s;
        qsizetype p = 0;
        if (!unquote(rest, p, &s, &cause))
            return cause.isEmpty() ? QStringLiteral("der Text ist nicht abgeschlossen") : cause;
        v->type = RegType::String;
        v->data = s.toUtf8();
    } else if (rest.startsWith(QLatin1String("int:"), Qt::CaseInsensitive)) {
        bool ok = false;
        const qint32 n = rest.mid(4).trimmed().toInt(&ok);
        if (!ok)
            return QStringLiteral("nach \u201Eint:\u201C steht keine ganze Zahl");
        v->type = RegType::Integer;
        v->data.resize(4);
        qToLittleEndian<qint32>(n, v->data.data());
    } else if (rest.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
        // A registry export's notation: up to eight hexadecimal digits.
        const QString digits = rest.mid(6).trimmed();
        bool ok = digits.size() >= 1 && digits.size() <= 8;
        const quint32 n = ok ? digits.toUInt(&ok, 16) : 0;
        if (!ok)
            return QStringLiteral("nach \u201Edword:\u201C steht keine Zahl aus bis zu acht "
                                  "Hexadezimalziffern");
        v->type = RegType::Integer;
        v->data.resize(4);
        qToLittleEndian<quint32>(n, v->data.data());
        *dword = true;
    } else if (const auto hex = hexValue(rest)) {
        // "hex:" binary; a registry export's "hex(n):" gives the registry type: 1 and 2 are texts (UTF-16
        // with its terminator), 4 an integer; others are kept as bytes.
        if (hex->bytes.isNull())
            return QStringLiteral("nach \u201Ehex:\u201C stehen keine lesbaren Bytes");
        if (hex->type == 1 || hex->type == 2) {
            if (hex->bytes.size() % 2 != 0)
                return QStringLiteral("nach \u201Ehex(%1):\u201C steht kein Text").arg(hex->type);
            QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(hex->bytes.constData()),
                                              hex->bytes.size() / 2);
            while (text.endsWith(QChar(0)))
                text.chop(1);
            v->type = RegType::String;
            v->data = text.toUtf8();
        } else if (hex->type == 4) {
            if (hex->bytes.size() != 4)
                return QStringLiteral("nach \u201Ehex(4):\u201C stehen nicht vier Bytes");
            v->type = RegType::Integer;
            v->data = hex->bytes;
        } else {
            v->type = RegType::Binary;
            v->data = hex->bytes;
        }
    } else {
        return QStringLiteral("der Wert steht weder in Anführungszeichen noch als \u201Eint:\u201C, "
                              "\u201Edword:\u201C oder \u201Ehex:\u201C");
    }
    return {};
}

// The hive a settings file holds, by its name: a registry export names it before each key path.
QString hiveNameOf(const QString& file) {
    return QFileInfo(file).fileName().startsWith(QLatin1String("HKEY_CURRENT_USER"), Qt::CaseInsensitive)
               ? QStringLiteral("HKEY_CURRENT_USER")
               : QStringLiteral("HKEY_LOCAL_MACHINE");
}

// The first line of a registry export.
bool isExportVersionLine(const QString& line) {
    const QString t = line.trimmed();
    return t.compare(QLatin1String("Windows Registry Editor Version 5.00"), Qt::CaseInsensitive) == 0 ||
           t.compare(QLatin1String("REGEDIT4"), Qt::CaseInsensitive) == 0;
}

TextEncoding encodingOf(const QByteArray& content) {
    if (content.startsWith("\xFF\xFE"))
        return TextEncoding::Utf16LE;
    if (content.startsWith("\xFE\xFF"))
        return TextEncoding::Utf16BE;
    return TextEncoding::Utf8;
}

// The text of a UTF-16 file as the 8-bit text the reader works on, its byte-order mark kept as UTF-8's,
// so every line, line end included, maps to the same line again when written back.
QString decodeUtf16(const QByteArray& content, TextEncoding encoding) {
    QString text(content.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const uchar lo = uchar(content[2 * i + (encoding == TextEncoding::Utf16LE ? 0 : 1)]);
        const uchar hi = uchar(content[2 * i + (encoding == TextEncoding::Utf16LE ? 1 : 0)]);
        text[i] = QChar(char16_t(lo | (hi << 8)));
    }
    return text;
}

QByteArray encodeText(const QByteArray& text, TextEncoding encoding) {
    if (encoding == TextEncoding::Utf8)
        return text;
    QString units = QString::fromUtf8(text);
    // The mark tells every reader, regedit too, how the file is written.
    if (!units.startsWith(QChar(0xFEFF)))
        units.prepend(QChar(0xFEFF));
    QByteArray out(units.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < units.size(); ++i) {
        const char16_t u = units[i].unicode();
        out[2 * i + (encoding == TextEncoding::Utf16LE ? 0 : 1)] = char(u & 0xFF);
        out[2 * i + (encoding == TextEncoding::Utf16LE ? 1 : 0)] = char(u >> 8);
    }
    return out;
}

// The file's text as the reader works on it; empty damage when it can be read. A UTF-16 file that would not
// come back byte for byte when written (an odd byte count, a lone surrogate) is damaged: a rewrite would
// change lines nobody changed.
QByteArray textOf(const QByteArray& content, TextEncoding encoding, QString* damage) {
    if (encoding == TextEncoding::Utf8)
        return content;
    if (content.size() % 2 != 0) {
        *damage = QStringLiteral("UTF-16 mit ungerader Byte-Anzahl");
        return {};
    }
    const QByteArray text = decodeUtf16(content, encoding).toUtf8();
    if (encodeText(text, encoding) != content) {
        *damage = QStringLiteral("ungültige UTF-16-Zeichen");
        return {};
    }
    return text;
}

} // namespace orv::settings
