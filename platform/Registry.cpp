#include "platform/Registry.h"

#include "platform/DebugOutput.h"
#include "platform/Win1252.h"
#include "platform/WriteInProgress.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {

namespace {

struct ValueEntry {
    QString name;
    RegType type = RegType::Unknown;
    QByteArray data; // text as UTF-8, integer as 4 bytes little-endian, binary as is
};

// The registry's own limits of a key path, beyond the whole path's length.
constexpr int kMaxKeyDepth = 512;
constexpr int kMaxKeySegmentLength = 255;

QString fold(const QString& s) {
    return s.toCaseFolded();
}

// A line the store cannot read, kept as it was, with where it stands and why it cannot be read.
struct UnparsedLine {
    QString text;
    UnreadableLine where;
    int doc = -1; // its line in the file's document
};

// One line of a settings file as it was read, so that a save writes back byte for byte every line it does
// not change: comments, blank lines, line ends, the order of keys and keys given twice. A value wrapped
// over several lines (a long "hex:" value of a registry export) is one line here.
struct DocLine {
    enum Kind { Other, Header, Value, Unparsed };
    QByteArray raw; // as read, without the final line end
    QByteArray end; // "\r\n", "\n", "\r", or empty for a last line without one
    Kind kind = Other;
    int key = -1; // the key whose section the line stands in; -1 before the first key
    QString name; // a value line's name, case-folded
    RegType type = RegType::Unknown;
    QByteArray data;    // a value line's value as read
    bool dword = false; // written as "dword:" (a registry export): a new value keeps that form
};

struct KeyNode {
    QString name;                 // the key's own segment as created; empty for the root
    int parent = -1;              // position of the parent key, -1 for the root
    bool removed = false;         // deleted with its subtree; kept out of every look-up and save
    QHash<QString, int> children; // folded segment -> position in the hive
    QList<ValueEntry> values;
    QHash<QString, int> valueIndex; // folded name -> position in values
    QList<UnparsedLine> unparsed;   // lines of this key the store cannot read, kept as they were
    int insertAfter = -1;           // the document line after which new values go; -1: no section yet

    int indexOf(const QString& name) const { return valueIndex.value(fold(name), -1); }
    void append(const ValueEntry& v) {
        valueIndex.insert(fold(v.name), int(values.size()));
        values.append(v);
    }
    void removeAt(int i) {
        values.removeAt(i);
        valueIndex.clear();
        for (int j = 0; j < values.size(); ++j)
            valueIndex.insert(fold(values[j].name), j);
    }
};

// A settings file is read as 8-bit text, unless it starts with a UTF-16 byte-order mark: regedit writes its
// exports that way, and an administrator copies exactly such a file from another workstation.
enum class TextEncoding { Utf8, Utf16LE, Utf16BE };

// One root's keys in file order, as a tree: each key knows its own segment and parent only, so a deep
// path costs its own length once and never a copy per level. The root is the key at position 0 and
// always exists.
struct Hive {
    QList<KeyNode> keys;                        // unreadable lines before the first key are the root's
    QList<DocLine> doc;                         // the file's lines as read
    QByteArray lineEnd;                         // the line end new lines get: the file's first one
    TextEncoding encoding = TextEncoding::Utf8; // how the file's bytes are written, kept on every rewrite

    Hive() { keys.append(KeyNode{}); }

    // The path as created, segments joined by one backslash, no leading backslash.
    QString pathOf(const KeyNode& node) const {
        QStringList segments;
        for (const KeyNode* n = &node; n->parent >= 0; n = &keys[n->parent])
            segments.prepend(n->name);
        return segments.join(QLatin1Char('\\'));
    }
    int indexOf(const QString& path) const {
        int at = 0;
        if (path.isEmpty())
            return at;
        for (const QString& segment : path.split(QLatin1Char('\\'))) {
            auto it = keys[at].children.constFind(fold(segment));
            if (it == keys[at].children.constEnd())
                return -1;
            at = *it;
        }
        return at;
    }
    const KeyNode* find(const QString& path) const {
        const int at = indexOf(path);
        return at < 0 ? nullptr : &keys[at];
    }
    KeyNode* find(const QString& path) {
        const int at = indexOf(path);
        return at < 0 ? nullptr : &keys[at];
    }
    // Creates the key and its missing parents; a new segment keeps the caller's spelling.
    KeyNode* create(const QString& path) {
        int at = 0;
        if (!path.isEmpty()) {
            for (const QString& segment : path.split(QLatin1Char('\\'))) {
                const QString folded = fold(segment);
                auto it = keys[at].children.constFind(folded);
                if (it != keys[at].children.constEnd()) {
                    at = *it;
                    continue;
                }
                KeyNode node;
                node.name = segment;
                node.parent = at;
                const int added = int(keys.size());
                keys.append(node);
                keys[at].children.insert(folded, added);
                at = added;
            }
        }
        return &keys[at];
    }
    bool remove(const QString& path) {
        const int at = path.isEmpty() ? -1 : indexOf(path);
        if (at < 0)
            return false;
        KeyNode& node = keys[at];
        keys[node.parent].children.remove(fold(node.name));
        QList<int> pending{at};
        while (!pending.isEmpty()) {
            KeyNode& gone = keys[pending.takeLast()];
            gone.removed = true;
            for (int child : std::as_const(gone.children))
                pending.append(child);
            gone.children.clear();
        }
        return true;
    }
    QStringList children(const QString& path) const {
        QStringList names;
        const KeyNode* node = find(path);
        if (!node)
            return names;
        QList<int> order = node->children.values();
        std::sort(order.begin(), order.end()); // file order
        for (int child : order)
            names.append(keys[child].name);
        return names;
    }
};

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
bool unquote(const QString& line, qsizetype& pos, QString* out) {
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
        default:
            s += e;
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

// Writes the hive as a file: the lines it was read from, byte for byte where nothing changed; a changed
// value in its own line (the last of its name in the key, the one that counts); a new value after the last
// value of its key's last section; a new key at the end.
QByteArray serializeText(const Hive& hive, RegRoot root) {
    const QByteArray nl = hive.lineEnd.isEmpty() ? QByteArray("\n") : hive.lineEnd;
    QByteArray out;
    bool pendingEnd = false; // the line written last had no line end of its own
    const auto startLine = [&] {
        if (pendingEnd)
            out += nl;
        pendingEnd = false;
    };
    const auto finish = [&](const QByteArray& end) {
        if (end.isEmpty())
            pendingEnd = true;
        else
            out += end;
    };
    if (hive.doc.isEmpty()) {
        out = QStringLiteral("; %1, written by the program. Key paths and value names are case-insensitive.")
                  .arg(root == RegRoot::LocalMachine ? QStringLiteral("HKEY_LOCAL_MACHINE")
                                                     : QStringLiteral("HKEY_CURRENT_USER"))
                  .toUtf8() +
              nl;
    }
    QHash<QPair<int, QString>, int> effective; // the line that counts for a key's value
    QHash<int, QList<int>> insertions;         // line -> keys whose new values follow it
    QSet<int> keptUnparsed;
    for (int i = 0; i < hive.doc.size(); ++i)
        if (hive.doc[i].kind == DocLine::Value)
            effective.insert({hive.doc[i].key, hive.doc[i].name}, i);
    for (int n = 0; n < hive.keys.size(); ++n) {
        const KeyNode& node = hive.keys[n];
        if (node.removed)
            continue;
        if (node.insertAfter >= 0)
            insertions[node.insertAfter].append(n);
        for (const UnparsedLine& line : node.unparsed)
            keptUnparsed.insert(line.doc);
    }
    const auto newValues = [&](int n) {
        for (const ValueEntry& v : hive.keys[n].values) {
            if (effective.contains({n, fold(v.name)}))
                continue;
            startLine();
            out += valueLine(v, false) + nl;
        }
    };
    for (int i = 0; i < hive.doc.size(); ++i) {
        const DocLine& line = hive.doc[i];
        if (line.key < 0 || !hive.keys[line.key].removed) {
            bool keep = true;
            if (line.kind == DocLine::Value) {
                const KeyNode& node = hive.keys[line.key];
                const int at = node.indexOf(line.name);
                // A value deleted goes with every line of its name, so none of them comes back.
                keep = at >= 0;
                if (keep && effective.value({line.key, line.name}) == i &&
                    (node.values[at].type != line.type || node.values[at].data != line.data)) {
                    startLine();
                    out += valueLine(node.values[at], line.dword);
                    finish(line.end);
                    keep = false;
                }
            } else if (line.kind == DocLine::Unparsed) {
                keep = keptUnparsed.contains(i);
            }
            if (keep) {
                startLine();
                out += line.raw;
                finish(line.end);
            }
        }
        for (int n : insertions.value(i))
            newValues(n);
    }
    for (int n = 0; n < hive.keys.size(); ++n) {
        const KeyNode& node = hive.keys[n];
        // A key without values of its own is written only when no subkey's path names it already, so a
        // deep key is written once and not once per level.
        if (node.removed || node.insertAfter >= 0 ||
            (node.values.isEmpty() && (node.parent < 0 || !node.children.isEmpty())))
            continue;
        const QString path = hive.pathOf(node);
        // A key name with line breaks or quotes is written quoted, so it cannot break the line structure.
        const bool plain = std::none_of(path.cbegin(), path.cend(), [](QChar c) {
            return c.unicode() < 0x20 || c == QLatin1Char('"') || c.unicode() == 0x7f;
        });
        startLine();
        out += nl + QByteArray("[") + (plain ? path : quote(path)).toUtf8() + QByteArray("]") + nl;
        for (const ValueEntry& v : node.values)
            out += valueLine(v, false) + nl;
    }
    if (pendingEnd && out.isEmpty())
        pendingEnd = false;
    return out;
}

QString normalizePath(const QString& path) {
    QStringList segments = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    return segments.join(QLatin1Char('\\'));
}

// A file's content read into a hive, or why it cannot be a settings file.
struct Parsed {
    Hive hive;
    QString damage; // empty: readable
};

// Lines end in CR LF, LF, or a lone CR (as old Mac editors and some copy tools leave them).
bool isCR(char c) {
    return c == '\r';
}
bool isLF(char c) {
    return c == '\n';
}

template <class Text> qsizetype lineEnd(const Text& text, qsizetype from) {
    qsizetype end = from;
    while (end < text.size() && !isLF(text[end]) && !isCR(text[end]))
        ++end;
    return end;
}

// Where the next line starts after the line end at `end`.
template <class Text> qsizetype nextLineStart(const Text& text, qsizetype end) {
    if (end + 1 < text.size() && isCR(text[end]) && isLF(text[end + 1]))
        return end + 2;
    return end + 1;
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

// Reads one value line (pos after leading blanks); returns why the store cannot read it, empty when read.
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
    if (line[pos] == QLatin1Char('@'))
        ++pos;
    else if (line[pos] != QLatin1Char('"'))
        return QStringLiteral("der Wertname steht nicht in Anführungszeichen");
    else if (!unquote(line, pos, &name))
        return QStringLiteral("der Wertname ist nicht abgeschlossen");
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
        if (!unquote(rest, p, &s))
            return QStringLiteral("der Text ist nicht abgeschlossen");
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

// Reads the lines of a settings file into result->hive, and each line into its document. Strict (a file the
// store uses): a key header that cannot be read, or a key or value name beyond the registry's limits, makes
// the whole file damaged. Salvaging (what can still be read from a file set aside as damaged): such a line
// is passed over, and the values below an unreadable header belong to no key.
void parseLines(const QByteArray& content, const QString& hiveName, bool salvaging, Parsed* result) {
    Hive& hive = result->hive;
    int current = -1; // the key of the section the line stands in
    bool inUnknownKey = false;
    qsizetype lineNumber = 0;
    for (qsizetype lineStart = 0; lineStart < content.size();) {
        qsizetype end = lineEnd(content, lineStart);
        qsizetype next = nextLineStart(content, end);
        ++lineNumber;
        const qsizetype firstLine = lineNumber;
        DocLine doc;
        doc.raw = content.mid(lineStart, end - lineStart);
        doc.end = content.mid(end, next - end);
        if (hive.lineEnd.isEmpty())
            hive.lineEnd = doc.end;
        QString line = fromUtf8OrWin1252(doc.raw);
        lineStart = next;
        // A long "hex" value of a registry export goes on over the next lines, each ending in a backslash.
        while (continuesHexValue(line) && lineStart < content.size()) {
            end = lineEnd(content, lineStart);
            next = nextLineStart(content, end);
            ++lineNumber;
            const QByteArray raw = content.mid(lineStart, end - lineStart);
            line = line.trimmed();
            line.chop(1);
            line += fromUtf8OrWin1252(raw).trimmed();
            doc.raw += doc.end + raw;
            doc.end = content.mid(end, next - end);
            lineStart = next;
        }
        doc.key = current;
        const int docIndex = int(hive.doc.size());
        hive.doc.append(doc);
        DocLine& kept = hive.doc.last();
        // Byte-order marks: one an editor wrote before the first line, more where files were joined.
        qsizetype pos = 0;
        while (pos < line.size() && (line[pos] == QLatin1Char(' ') || line[pos] == QLatin1Char('\t') ||
                                     line[pos] == QChar(0xFEFF)))
            ++pos;
        if (pos >= line.size() || line[pos] == QLatin1Char(';') || line[pos] == QLatin1Char('#'))
            continue;
        if (current < 0 && !inUnknownKey && isExportVersionLine(line.mid(pos)))
            continue;
        if (line[pos] == QLatin1Char('[')) {
            const qsizetype close = line.lastIndexOf(QLatin1Char(']'));
            QString path;
            bool readable = close > pos;
            bool quoted = false;
            if (readable) {
                qsizetype start = pos + 1;
                if (start < line.size() && line[start] == QLatin1Char('"')) {
                    readable = unquote(line, start, &path);
                    quoted = true;
                } else {
                    path = line.mid(start, close - start);
                }
            }
            QString damage;
            if (!readable) {
                // The values below a header nobody can read belong to a key nobody can tell: read as
                // missing, the program would write its defaults beside them (a new empty database in
                // place of the practice's).
                damage = QStringLiteral("eine unlesbare Schlüsselzeile in Zeile %1").arg(firstLine);
            } else {
                // Blanks around the path are an editor's; a registry export names the hive first.
                path = normalizePath(quoted ? path : path.trimmed());
                const qsizetype slash = path.indexOf(QLatin1Char('\\'));
                if ((slash < 0 ? path : path.left(slash)).compare(hiveName, Qt::CaseInsensitive) == 0)
                    path = slash < 0 ? QString() : path.mid(slash + 1);
                damage = keyPathDamage(path);
            }
            if (!damage.isEmpty()) {
                if (!salvaging) {
                    result->damage = damage;
                    return;
                }
                current = -1;
                inUnknownKey = true;
                continue;
            }
            KeyNode* node = hive.create(path);
            current = int(node - hive.keys.data());
            node->insertAfter = docIndex;
            kept.kind = DocLine::Header;
            kept.key = current;
            inUnknownKey = false;
            continue;
        }
        ValueEntry v;
        bool nameTooLong = false;
        bool dword = false;
        const QString cause = current >= 0 ? parseValue(line, pos, &v, &nameTooLong, &dword)
                                           : QStringLiteral("die Zeile steht vor dem ersten Schlüssel");
        if (cause.isEmpty()) {
            KeyNode& node = hive.keys[current];
            const int existing = node.indexOf(v.name);
            if (existing >= 0)
                node.values[existing] = v;
            else
                node.append(v);
            node.insertAfter = docIndex;
            kept.kind = DocLine::Value;
            kept.name = fold(v.name);
            kept.type = v.type;
            kept.data = v.data;
            kept.dword = dword;
            continue;
        }
        if (nameTooLong && !salvaging) {
            result->damage =
                QStringLiteral("ein Wertname von mehr als %1 Zeichen").arg(Registry::kMaxValueNameLength);
            return;
        }
        if (inUnknownKey)
            continue;
        // An unreadable line stays where it belongs: with its key, or with the root when it has none.
        kept.kind = DocLine::Unparsed;
        KeyNode& node = hive.keys[current < 0 ? 0 : current];
        node.unparsed.append(
            UnparsedLine{line, UnreadableLine{firstLine, nameOfLine(line, pos), cause}, docIndex});
        if (current >= 0)
            node.insertAfter = docIndex;
    }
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

// The hive as the file's bytes, in the encoding the file was read in.
QByteArray serialize(const Hive& hive, RegRoot root) {
    return encodeText(serializeText(hive, root), hive.encoding);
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

Parsed parse(const QByteArray& content, const QString& file) {
    Parsed result;
    if (content.size() > Registry::kMaxFileSize) {
        result.damage = QStringLiteral("mehr als %1 Bytes").arg(Registry::kMaxFileSize);
        return result;
    }
    const TextEncoding encoding = encodingOf(content);
    const QByteArray text = textOf(content, encoding, &result.damage);
    if (result.damage.isEmpty())
        result.damage = checkContent(text);
    if (result.damage.isEmpty()) {
        parseLines(text, hiveNameOf(file), false, &result);
        result.hive.encoding = encoding;
    }
    return result;
}

// ---- files, locks and the read cache ------------------------------------------------------------------

std::mutex g_registryFolderMutex;
QString g_configFolder; // empty: the default
std::atomic<Registry::WriteInterruptHook> g_interruptHook{nullptr};

QString defaultFolder() {
    const QByteArray env = qgetenv("ORV_CONFIG_DIR");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    QString base = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/orvelle");
}

QString errnoText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// The cause of a failed file operation as the user is told it: the usual ones in German, others in the
// system's words.
QString causeText(int err) {
    switch (err) {
    case EACCES:
    case EPERM:
        return QStringLiteral("keine Berechtigung");
    case EROFS:
        return QStringLiteral("das Dateisystem ist schreibgeschützt");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("kein Speicherplatz frei");
    case EIO:
        return QStringLiteral("Ein-/Ausgabefehler");
    default:
        return errnoText(err);
    }
}

// A settings file, its folder, lock or temporary file that cannot be read or written: what failed and the
// system's error number, for the box that tells the user.
class StoreFailure : public RegistryError {
public:
    StoreFailure(const QString& what, const QString& file, int err)
        : RegistryError(QStringLiteral("%1 %2: %3").arg(what, file, errnoText(err))), err_(err) {}
    int err() const { return err_; }

private:
    int err_;
};

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

bool isSymLink(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

enum class ReadResult { Read, Missing, NotAFile, Failed };

// Reads a whole settings file. Only a regular file is read: a FIFO, a device or a folder in its place
// (or a file in place of its folder) is NotAFile, found without waiting for a writer that never comes.
// Failed sets *err.
ReadResult readFile(const QString& path, QByteArray* out, int* err) {
    Fd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        *err = errno;
        if (*err == ENOENT)
            return ReadResult::Missing;
        return *err == ENOTDIR || *err == ENXIO ? ReadResult::NotAFile : ReadResult::Failed;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        *err = errno;
        return ReadResult::Failed;
    }
    if (!S_ISREG(st.st_mode))
        return ReadResult::NotAFile;
    QByteArray data;
    char buffer[16384];
    // One byte more than a settings file may hold is enough to see that it is damaged.
    while (data.size() <= Registry::kMaxFileSize) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *err = errno;
            return ReadResult::Failed;
        }
        if (n == 0)
            break;
        data.append(buffer, n);
    }
    *out = data;
    return ReadResult::Read;
}

// Whether the settings folder is in the way: something other than a folder under its name.
bool folderIsNoFolder(const QString& folder) {
    struct stat st {};
    return ::stat(QFile::encodeName(folder).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

struct CacheEntry {
    QByteArray content;
    std::shared_ptr<const Hive> hive;
};
std::mutex g_cacheMutex;
QHash<QString, CacheEntry> g_cache;

Registry::DamageHandler& damageHandler() {
    static Registry::DamageHandler handler;
    return handler;
}
std::mutex g_damageMutex;

void reportDamage(const QString& text) {
    Registry::DamageHandler handler;
    {
        std::lock_guard lock(g_damageMutex);
        handler = damageHandler();
    }
    if (handler)
        handler(text);
    else
        debugOutput(text);
}

// Exclusive lock of one root's file across processes and threads (flock on a separate open file).
class FileLock {
public:
    explicit FileLock(const QString& lockPath) {
        const QByteArray name = QFile::encodeName(lockPath);
        fd_ = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0 &&
            errno == EACCES) { // another user's lock file in a shared folder: flock needs no write access
            fd_ = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
            if (fd_ < 0 && errno == ENOENT)
                errno = EACCES; // none there, and none may be made: the folder is what refuses
        }
        if (fd_ < 0)
            throw StoreFailure(QStringLiteral("Cannot open the lock file"), lockPath, errno);
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                const int err = errno;
                ::close(fd_);
                throw StoreFailure(QStringLiteral("Cannot lock"), lockPath, err);
            }
        }
    }
    ~FileLock() { ::close(fd_); } // closing drops the lock
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

QString lockPathOf(const QString& path) {
    const QFileInfo info(path);
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".lock");
}

// Moves a damaged file aside under a time-stamped name beside it; the caller holds the root's lock.
// Returns the new name, empty when the file could not be moved (it is then left as it is, *err says why).
// A free name beside the file: "<file>.<tag>-<time>", with "-<n>" for a second one within the same second.
QString asideName(const QString& path, const QString& tag) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = path + QLatin1Char('.') + tag + QLatin1Char('-') + stamp;
    QString target = base;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = base + QStringLiteral("-%1").arg(n);
    return target;
}

QString setAside(const QString& path, int* err) {
    const QString target = asideName(path, QStringLiteral("damaged"));
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0) {
        *err = errno;
        return {};
    }
    Fd dir(::open(QFile::encodeName(QFileInfo(path).path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
    return target;
}

// The current content of a root's file, parsed. Parsing is skipped when the bytes are those seen last.
// A damaged file is set aside (under the root's lock; lockHeld says the caller holds it already) and the
// root reads as empty.
// Roots whose file is no file the store can read or replace (a FIFO, a device, a folder, a settings
// folder that is a file, a file the user may not read, a damaged file that cannot be set aside, a file
// or folder that cannot be written): they live in memory for the rest of the run, and nothing is written
// to the disk for them, so whatever stands there stays as it is. They start empty, or with what was read
// when only writing failed. The user is told once, also that changes are not kept; a root that went into
// memory because only defaults could not be written is told at the first change kept there, as until
// then nothing anyone chose is lost.
std::mutex g_memoryMutex;
QHash<QString, std::shared_ptr<const Hive>> g_memoryOnly;
QHash<QString, QString> g_untold; // path -> what the user is told at the first change kept in memory

std::shared_ptr<const Hive> memoryOnlyHive(const QString& path) {
    std::lock_guard lock(g_memoryMutex);
    return g_memoryOnly.value(path);
}

// Roots whose writes are held (Registry::holdWrites): what this run reads of them, by file path.
QHash<QString, std::shared_ptr<const Hive>> g_held;

std::shared_ptr<const Hive> heldHive(const QString& path) {
    std::lock_guard lock(g_memoryMutex);
    return g_held.value(path);
}

const QString kDefaultsInMemory = QStringLiteral(
    "Das Programm arbeitet mit den Standardeinstellungen; Änderungen an den Einstellungen werden nicht "
    "gespeichert und gehen beim Beenden verloren.");

// A settings folder in the way holds both roots: the user hears of it once.
void tellOnce(const QString& what) {
    {
        std::lock_guard lock(g_memoryMutex);
        static QSet<QString> told;
        if (told.contains(what))
            return;
        told.insert(what);
    }
    reportDamage(what);
}

void tellUntold(const QString& path) {
    QString what;
    {
        std::lock_guard lock(g_memoryMutex);
        what = g_untold.take(path);
    }
    if (!what.isEmpty())
        tellOnce(what);
}

std::shared_ptr<const Hive>
enterMemoryOnly(const QString& path, const QString& what,
                std::shared_ptr<const Hive> start = std::make_shared<const Hive>(), bool tell = true) {
    {
        std::lock_guard lock(g_memoryMutex);
        if (auto hive = g_memoryOnly.value(path))
            return hive;
        g_memoryOnly.insert(path, start);
        if (!tell) {
            g_untold.insert(path, what);
            return start;
        }
    }
    tellOnce(what);
    return memoryOnlyHive(path);
}

// Why a root's settings were not taken from its file in this run, by file path.
std::mutex g_troubleMutex;
QHash<QString, Registry::ReadTrouble> g_readTrouble;

void recordReadTrouble(const QString& path, const QString& cause, const QString& told) {
    std::lock_guard lock(g_troubleMutex);
    g_readTrouble.insert(path, Registry::ReadTrouble{cause, told});
}

// A file that is there but cannot be read: the run goes on with the defaults in memory.
std::shared_ptr<const Hive> notReadable(const QString& path, const QString& cause) {
    const QString told = cause + QLatin1Char(' ') + kDefaultsInMemory;
    recordReadTrouble(path, cause, told);
    return enterMemoryOnly(path, told);
}

QString beforeWriteCopyOf(const QString& file);
bool hasSeveralNames(const QString& file);
QString fileBehind(const QString& path);
void restoreCutShortWrite(const QString& path);

std::shared_ptr<const Hive> loadHive(const QString& path, bool lockHeld = false) {
    if (auto hive = memoryOnlyHive(path))
        return hive;
    if (auto hive = heldHive(path))
        return hive;
    // A file written in place is read under the lock, never while a write is under way; a write cut short
    // is put back first.
    if (!lockHeld && (hasSeveralNames(path) || QFileInfo::exists(beforeWriteCopyOf(fileBehind(path))))) {
        std::optional<FileLock> lock;
        try {
            lock.emplace(lockPathOf(path));
        } catch (const StoreFailure&) {
        }
        if (lock)
            return loadHive(path, true);
    }
    if (lockHeld) {
        try {
            restoreCutShortWrite(path);
        } catch (const StoreFailure&) {
        }
    }
    QByteArray content;
    int err = 0;
    switch (readFile(path, &content, &err)) {
    case ReadResult::Read:
        break;
    case ReadResult::Missing:
        // A link to settings on a share that is not mounted: the settings are there, only out of reach.
        if (isSymLink(path))
            return notReadable(path,
                               QStringLiteral("Die Einstellungsdatei %1 ist ein Verweis auf %2, das nicht "
                                              "erreichbar ist (etwa auf einem nicht eingebundenen "
                                              "Laufwerk); der Verweis wurde nicht verändert.")
                                   .arg(path, QFileInfo(path).symLinkTarget()));
        content.clear();
        break;
    case ReadResult::NotAFile: {
        const QString folder = QFileInfo(path).path();
        return notReadable(path,
                           folderIsNoFolder(folder)
                               ? QStringLiteral("Der Einstellungsordner %1 ist kein Ordner; die "
                                                "Einstellungen können nicht gelesen werden, und er wurde "
                                                "nicht verändert.")
                                     .arg(folder)
                               : QStringLiteral("Die Einstellungsdatei %1 ist keine gewöhnliche Datei und "
                                                "kann nicht gelesen werden; sie wurde nicht verändert.")
                                     .arg(path));
    }
    case ReadResult::Failed:
        // Never the defaults written over settings that are there but cannot be read (a file left by a
        // start under another user).
        return notReadable(path,
                           QStringLiteral("Die Einstellungsdatei %1 kann nicht gelesen werden (%2); sie "
                                          "wurde nicht verändert.")
                               .arg(path, causeText(err)));
    }
    {
        std::lock_guard lock(g_cacheMutex);
        auto it = g_cache.find(path);
        if (it != g_cache.end() && it->content == content)
            return it->hive;
    }
    Parsed parsed = parse(content, path);
    if (!parsed.damage.isEmpty()) {
        const auto notSetAside = [&](int cause) {
            return notReadable(path,
                               QStringLiteral("Die Einstellungsdatei %1 ist beschädigt (%2) und kann nicht "
                                              "beiseitegelegt werden (%3); sie wurde nicht verändert.")
                                   .arg(path, parsed.damage, causeText(cause)));
        };
        if (!lockHeld) {
            // Looked at again under the lock: a writer may have replaced the file in between.
            std::optional<FileLock> lock;
            try {
                lock.emplace(lockPathOf(path));
            } catch (const StoreFailure& failure) {
                return notSetAside(failure.err());
            }
            return loadHive(path, true);
        }
        // The file behind a link may be the settings of other workstations too: it stays where it is.
        if (isSymLink(path))
            return notReadable(path,
                               QStringLiteral("Die Einstellungsdatei %1 ist beschädigt (%2); sie ist ein "
                                              "Verweis auf %3 und wird daher nicht beiseitegelegt; sie wurde "
                                              "nicht verändert.")
                                   .arg(path, parsed.damage, QFileInfo(path).symLinkTarget()));
        const QString aside = setAside(path, &err);
        if (aside.isEmpty())
            return notSetAside(err);
        const QString cause =
            QStringLiteral("Die Einstellungsdatei %1 war beschädigt (%2) und wurde als %3 beiseitegelegt.")
                .arg(path, parsed.damage, aside);
        const QString told = cause + QStringLiteral(" Das Programm arbeitet mit den Standardeinstellungen.");
        recordReadTrouble(path, cause, told);
        reportDamage(told);
        content.clear();
        parsed = Parsed{};
    }
    auto hive = std::make_shared<const Hive>(std::move(parsed.hive));
    std::lock_guard lock(g_cacheMutex);
    g_cache.insert(path, CacheEntry{content, hive});
    return hive;
}

void remember(const QString& path, const QByteArray& content, const Hive& hive) {
    std::lock_guard lock(g_cacheMutex);
    g_cache.insert(path, CacheEntry{content, std::make_shared<const Hive>(hive)});
}

void writeAll(int fd, const char* data, qsizetype size, const QString& path) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw StoreFailure(QStringLiteral("Cannot write"), path, errno);
        }
        data += n;
        size -= n;
    }
}

// A settings file with more than one name (a hard link an administrator made) is written in place, so
// every name keeps seeing the same file. The file as it stood is copied beside it first, byte for byte, and
// removed once the new content is on the disk; a copy still there tells of a write cut short (the program
// killed, the power gone), and the next access puts it back, so the file holds either the old content or
// the new one, never part of each.
QString beforeWriteCopyOf(const QString& file) {
    return file + QStringLiteral(".before-write");
}

bool hasSeveralNames(const QString& file) {
    struct stat st {};
    return ::stat(QFile::encodeName(file).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1;
}

// The file a settings path stands for: the one a link points to, or the path itself.
QString fileBehind(const QString& path) {
    if (!isSymLink(path))
        return path;
    const QString target = QFileInfo(path).canonicalFilePath();
    return target.isEmpty() ? path : target;
}

void syncFolderOf(const QString& file) {
    Fd dir(::open(QFile::encodeName(QFileInfo(file).path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
}

// Overwrites the file's bytes where it stands; the caller holds the root's lock.
void overwriteInPlace(const QString& file, const QByteArray& content, bool interruptible) {
    Fd fd(::open(QFile::encodeName(file).constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        throw StoreFailure(QStringLiteral("Cannot write"), file, errno);
    const qsizetype half = content.size() / 2;
    writeAll(fd.get(), content.constData(), half, file);
    if (auto hook = interruptible ? g_interruptHook.load() : nullptr)
        hook();
    writeAll(fd.get(), content.constData() + half, content.size() - half, file);
    if (::ftruncate(fd.get(), content.size()) != 0 || ::fsync(fd.get()) != 0)
        throw StoreFailure(QStringLiteral("Cannot write"), file, errno);
}

// Puts back a file whose write in place was cut short; the caller holds the root's lock.
void restoreCutShortWrite(const QString& path) {
    const QString file = fileBehind(path);
    const QString copy = beforeWriteCopyOf(file);
    QByteArray before;
    int err = 0;
    if (readFile(copy, &before, &err) != ReadResult::Read)
        return;
    overwriteInPlace(file, before, false);
    ::unlink(QFile::encodeName(copy).constData());
    syncFolderOf(copy);
}

void writeInPlace(const QString& file, const QByteArray& content) {
    QByteArray before;
    int err = 0;
    if (readFile(file, &before, &err) != ReadResult::Read)
        throw StoreFailure(QStringLiteral("Cannot read"), file, err != 0 ? err : EIO);
    const QString copy = beforeWriteCopyOf(file);
    const QString partial = copy + QStringLiteral(".tmp");
    {
        struct stat st {};
        const mode_t mode = ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_mode & 07777 : 0600;
        ::unlink(QFile::encodeName(partial).constData());
        Fd fd(::open(QFile::encodeName(partial).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (fd.get() < 0)
            throw StoreFailure(QStringLiteral("Cannot create"), partial, errno);
        try {
            writeAll(fd.get(), before.constData(), before.size(), partial);
            if (::fsync(fd.get()) != 0)
                throw StoreFailure(QStringLiteral("Cannot write"), partial, errno);
        } catch (const StoreFailure&) {
            ::unlink(QFile::encodeName(partial).constData());
            throw;
        }
    }
    // Complete before it counts: only a whole copy is ever put back.
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(copy).constData()) != 0) {
        const int e = errno;
        ::unlink(QFile::encodeName(partial).constData());
        throw StoreFailure(QStringLiteral("Cannot create"), copy, e);
    }
    syncFolderOf(copy);
    try {
        overwriteInPlace(file, content, true);
    } catch (const StoreFailure&) {
        try {
            restoreCutShortWrite(file);
        } catch (const StoreFailure&) {
        }
        throw;
    }
    ::unlink(QFile::encodeName(copy).constData());
    syncFolderOf(copy);
}

// Replaces the file by content: temporary file beside it, flushed to disk, renamed over it, folder synced.
// A link is followed: the file it points to is replaced, and the link stays as it was made.
void replaceFile(const QString& settingsFolder, const QString& settingsPath, const QByteArray& content) {
    QString folder = settingsFolder;
    QString path = settingsPath;
    if (isSymLink(settingsPath)) {
        path = QFileInfo(settingsPath).canonicalFilePath();
        if (path.isEmpty())
            throw StoreFailure(QStringLiteral("Cannot replace"), settingsPath, ENOENT);
        folder = QFileInfo(path).path();
    }
    if (hasSeveralNames(path)) {
        if (::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) != 0)
            throw StoreFailure(QStringLiteral("Cannot write"), path, errno);
        writeInPlace(path, content);
        return;
    }
    const QString tempPath = path + QStringLiteral(".tmp");
    const QByteArray tempName = QFile::encodeName(tempPath);
    mode_t mode = 0600; // settings hold passwords: a new file is its user's alone
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        mode = st.st_mode & 07777;
        // A file its user may not write (made read-only by the administrator) is not replaced through
        // a folder that happens to be writable.
        if (::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) != 0)
            throw StoreFailure(QStringLiteral("Cannot write"), path, errno);
    }
    ::unlink(tempName.constData()); // left by a writer that died; we hold the lock
    Fd fd(::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd.get() < 0)
        throw StoreFailure(QStringLiteral("Cannot create"), tempPath, errno);
    if (st.st_mode != 0)
        ::fchmod(fd.get(), mode);
    try {
        const qsizetype half = content.size() / 2;
        writeAll(fd.get(), content.constData(), half, tempPath);
        if (auto hook = g_interruptHook.load())
            hook();
        writeAll(fd.get(), content.constData() + half, content.size() - half, tempPath);
    } catch (const StoreFailure&) {
        ::unlink(tempName.constData()); // a full disk must not leave a half file behind
        throw;
    }
    if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
        const int err = errno;
        ::unlink(tempName.constData());
        throw StoreFailure(QStringLiteral("Cannot write"), tempPath, err);
    }
    if (::rename(tempName.constData(), QFile::encodeName(path).constData()) != 0) {
        const int err = errno;
        ::unlink(tempName.constData());
        throw StoreFailure(QStringLiteral("Cannot replace"), path, err);
    }
    Fd dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
}

void ensureFolder(const QString& folder) {
    QDir dir(folder);
    if (dir.exists())
        return;
    // Made on the local disk in place of a share's, it would be taken for the practice's settings.
    if (!Registry::configFolderOutOfReach().isEmpty())
        throw StoreFailure(QStringLiteral("Cannot create the configuration folder"), folder, ENOENT);
    errno = 0;
    if (!QDir().mkpath(folder))
        throw StoreFailure(QStringLiteral("Cannot create the configuration folder"), folder,
                           errno != 0 ? errno : EACCES);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QString rootPath(RegRoot root) {
    return Registry::configFolder() + QLatin1Char('/') + Registry::rootFileName(root);
}

} // namespace

// ---- Registry ------------------------------------------------------------------------------------------

Registry::Registry(RegRoot root, RegWrite writes) : root_(root), writes_(writes) {}
Registry::~Registry() = default;

QString Registry::setConfigFolder(const QString& path) {
    std::lock_guard lock(g_registryFolderMutex);
    return std::exchange(g_configFolder, path);
}

QString Registry::configFolder() {
    std::lock_guard lock(g_registryFolderMutex);
    return g_configFolder.isEmpty() ? defaultFolder() : g_configFolder;
}

QString Registry::configFolderOutOfReach() {
    const QString folder = configFolder();
    const QFileInfo info(folder);
    if (info.isSymLink() && !info.exists())
        return QStringLiteral(
                   "Der Einstellungsordner %1 ist ein Verweis auf %2, das nicht erreichbar ist (etwa "
                   "auf einem nicht eingebundenen Laufwerk); der Verweis wurde nicht verändert.")
            .arg(folder, info.symLinkTarget());
    if (info.exists())
        return {};
    const QString parent = info.absolutePath();
    const bool perUserDefault =
        qEnvironmentVariableIsEmpty("ORV_CONFIG_DIR") && qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME") &&
        QDir::cleanPath(folder) == QDir::cleanPath(defaultFolder()) && QFileInfo(QDir::homePath()).isDir();
    if (QFileInfo(parent).isDir() || perUserDefault)
        return {};
    return QStringLiteral("Der Einstellungsordner %1 fehlt, und mit ihm der Ordner %2, in dem er liegen soll "
                          "(etwa auf einem nicht eingebundenen Laufwerk); er wurde nicht angelegt.")
        .arg(folder, parent);
}

QString Registry::rootFileName(RegRoot root) {
    return root == RegRoot::LocalMachine ? QStringLiteral("HKEY_LOCAL_MACHINE.ini")
                                         : QStringLiteral("HKEY_CURRENT_USER.ini");
}

Registry::DamageHandler Registry::setDamageHandler(DamageHandler handler) {
    std::lock_guard lock(g_damageMutex);
    return std::exchange(damageHandler(), std::move(handler));
}

void Registry::setWriteInterruptHookForTesting(WriteInterruptHook hook) {
    g_interruptHook = hook;
}

QString Registry::resolve(const QString& key) const {
    if (key.startsWith(QLatin1Char('\\')) || !open_ || current_.isEmpty())
        return normalizePath(key);
    return normalizePath(current_ + QLatin1Char('\\') + key);
}

// Runs fn on the freshly read hive under the root's lock and stores the result when fn reports a change.
template <class Fn> void Registry::modify(RegWrite kind, Fn&& fn) {
    const QString folder = configFolder();
    const QString path = folder + QLatin1Char('/') + rootFileName(root_);
    // A root that lives in memory is changed there, and never written over what stands in its place.
    auto changeInMemory = [&](const std::shared_ptr<const Hive>& current) {
        Hive hive = *current;
        if (!fn(hive))
            return;
        {
            std::lock_guard memoryLock(g_memoryMutex);
            g_memoryOnly.insert(path, std::make_shared<const Hive>(std::move(hive)));
        }
        if (kind == RegWrite::Change)
            tellUntold(path);
    };
    if (auto memory = memoryOnlyHive(path); memory || folderIsNoFolder(folder)) {
        changeInMemory(memory ? memory : loadHive(path));
        return;
    }
    if (auto held = heldHive(path)) {
        Hive hive = *held;
        if (!fn(hive))
            return;
        std::lock_guard memoryLock(g_memoryMutex);
        if (g_held.contains(path))
            g_held.insert(path, std::make_shared<const Hive>(std::move(hive)));
        return;
    }
    // A file that cannot be written keeps what it holds; the run goes on with what was read, in memory,
    // and the user is told that changes are not kept. Only a real change finds out: a write of the value
    // already stored changes nothing and needs no file, and a default that cannot be written is derived
    // again at the next start (a file the administrator made read-only warns of nothing at each start).
    const auto keepInMemory = [&](const std::shared_ptr<const Hive>& current, const StoreFailure& failure) {
        changeInMemory(enterMemoryOnly(
            path,
            QStringLiteral("Die Einstellungsdatei %1 kann nicht gespeichert werden (%2). Das Programm "
                           "arbeitet mit den gelesenen Einstellungen weiter; Änderungen an den "
                           "Einstellungen werden nicht gespeichert und gehen beim Beenden verloren.")
                .arg(path, causeText(failure.err())),
            current, kind == RegWrite::Change));
    };
    std::optional<FileLock> lock;
    try {
        ensureFolder(folder);
        lock.emplace(lockPathOf(path));
    } catch (const StoreFailure& failure) {
        const auto current = loadHive(path);
        if (auto memory = memoryOnlyHive(path)) {
            changeInMemory(memory);
            return;
        }
        Hive hive = *current;
        if (fn(hive))
            keepInMemory(current, failure);
        return;
    }
    const auto current = loadHive(path, true);
    if (auto memory = memoryOnlyHive(path)) {
        changeInMemory(memory);
        return;
    }
    Hive hive = *current;
    if (!fn(hive))
        return;
    WriteInProgress schreibt;
    const QByteArray content = serialize(hive, root_);
    try {
        replaceFile(folder, path, content);
    } catch (const StoreFailure& failure) {
        keepInMemory(current, failure);
        return;
    }
    // Read back as the next reader will: the document then holds the lines as they now stand.
    remember(path, content, parse(content, path).hive);
}

void Registry::holdWrites(RegRoot root) {
    const QString path = rootPath(root);
    std::shared_ptr<const Hive> hive;
    try {
        hive = loadHive(path);
    } catch (const RegistryError&) {
        return;
    }
    std::lock_guard lock(g_memoryMutex);
    if (!g_memoryOnly.contains(path) && !g_held.contains(path))
        g_held.insert(path, std::move(hive));
}

void Registry::releaseWrites(RegRoot root) {
    std::lock_guard lock(g_memoryMutex);
    g_held.remove(rootPath(root));
}

bool Registry::isKeptInMemory(RegRoot root) {
    const QString path = rootPath(root);
    std::lock_guard lock(g_memoryMutex);
    return g_memoryOnly.contains(path) && !g_untold.contains(path);
}

Registry::ReadTrouble Registry::readTrouble(RegRoot root) {
    std::lock_guard lock(g_troubleMutex);
    return g_readTrouble.value(rootPath(root));
}

QStringList Registry::setAsideFiles(RegRoot root) {
    const QString prefix = rootFileName(root) + QStringLiteral(".damaged-");
    QStringList names = QDir(configFolder()).entryList({prefix + QLatin1Char('*')}, QDir::Files);
    // "<stamp>" and "<stamp>-<n>" (a second file set aside within the same second), newest first.
    const auto order = [&prefix](const QString& name) {
        const QString rest = name.mid(prefix.size());
        const qsizetype dash = rest.indexOf(QLatin1Char('-'), 9);
        return std::make_pair(dash < 0 ? rest : rest.left(dash), dash < 0 ? 1 : rest.mid(dash + 1).toInt());
    };
    std::sort(names.begin(), names.end(),
              [&order](const QString& a, const QString& b) { return order(b) < order(a); });
    QStringList files;
    for (const QString& name : std::as_const(names))
        files.append(configFolder() + QLatin1Char('/') + name);
    return files;
}

QString Registry::damageOf(const QString& file) {
    QByteArray content;
    int err = 0;
    switch (readFile(file, &content, &err)) {
    case ReadResult::Read:
        return parse(content, file).damage;
    case ReadResult::Missing:
    case ReadResult::Failed:
        return causeText(err);
    case ReadResult::NotAFile:
        break;
    }
    return QStringLiteral("keine gewöhnliche Datei");
}

bool Registry::openKey(const QString& key, bool canCreate) {
    const QString path = resolve(key);
    std::shared_ptr<const Hive> hive;
    try {
        hive = loadHive(rootPath(root_));
    } catch (const RegistryError&) {
        return false;
    }
    if (const KeyNode* node = hive->find(path)) {
        current_ = hive->pathOf(*node);
    } else {
        if (!canCreate || !keyPathDamage(path).isEmpty())
            return false;
        QString created;
        try {
            modify(RegWrite::Default, [&](Hive& fresh) {
                const bool existed = fresh.find(path) != nullptr;
                created = fresh.pathOf(*fresh.create(path));
                return !existed;
            });
        } catch (const RegistryError&) {
            return false;
        }
        current_ = created;
    }
    open_ = true;
    readOnly_ = false;
    return true;
}

bool Registry::openKeyReadOnly(const QString& key) {
    const QString path = resolve(key);
    std::shared_ptr<const Hive> hive;
    try {
        hive = loadHive(rootPath(root_));
    } catch (const RegistryError&) {
        return false;
    }
    const KeyNode* node = hive->find(path);
    if (!node)
        return false;
    current_ = hive->pathOf(*node);
    open_ = true;
    readOnly_ = true;
    return true;
}

void Registry::closeKey() {
    current_.clear();
    open_ = false;
    readOnly_ = false;
}

bool Registry::keyExists(const QString& key) const {
    return loadHive(rootPath(root_))->find(resolve(key)) != nullptr;
}

bool Registry::lookup(const QString& name, RegType* type, QByteArray* data) const {
    const auto hive = loadHive(rootPath(root_));
    const KeyNode* node = hive->find(current_);
    if (!node)
        return false;
    const int i = node->indexOf(name);
    if (i < 0)
        return false;
    *type = node->values[i].type;
    *data = node->values[i].data;
    return true;
}

bool Registry::valueExists(const QString& name) const {
    RegType type;
    QByteArray data;
    return lookup(name, &type, &data);
}

RegType Registry::valueType(const QString& name) const {
    RegType type = RegType::Unknown;
    QByteArray data;
    return lookup(name, &type, &data) ? type : RegType::Unknown;
}

int Registry::dataSize(const QString& name) const {
    RegType type = RegType::Unknown;
    QByteArray data;
    if (!lookup(name, &type, &data))
        return -1;
    if (type == RegType::String)
        return int((QString::fromUtf8(data).size() + 1) * 2);
    return int(data.size());
}

namespace {
[[noreturn]] void readError(const QString& name) {
    throw RegistryError(QStringLiteral("Ungültiger Datentyp für '%1'").arg(name));
}
} // namespace

namespace {
const char* typeName(RegType type) {
    switch (type) {
    case RegType::String:
        return "text";
    case RegType::Integer:
        return "integer";
    case RegType::Binary:
        return "binary";
    default:
        return "unknown";
    }
}
} // namespace

namespace {
// One debug line per settings file and text in a run.
void debugOutputOnce(const QString& file, const QString& text) {
    static std::mutex toldMutex;
    static QSet<QString> told;
    {
        std::lock_guard lock(toldMutex);
        const QString key = file + QLatin1Char('\n') + fold(text);
        if (told.contains(key))
            return;
        told.insert(key);
    }
    debugOutput(text);
}
} // namespace

template <class T, class Convert>
SettingRead Registry::readTyped(const QString& name, RegType expected, T* value, Convert&& convert) const {
    RegType type = RegType::Unknown;
    QByteArray data;
    try {
        if (!lookup(name, &type, &data))
            return SettingRead::Missing;
    } catch (const RegistryError&) {
        return SettingRead::Missing; // an unreadable file: as if nothing were set
    }
    if (type != expected || (expected == RegType::Integer && data.size() != 4)) {
        // Told once per run and setting: the settings are read again by every component that uses them.
        const QString text =
            QStringLiteral("Setting \"%1\\%2\" is stored as %3, expected %4: its default is used")
                .arg(current_, name, QLatin1String(typeName(type)), QLatin1String(typeName(expected)));
        debugOutputOnce(rootPath(root_), text);
        return SettingRead::WrongType;
    }
    *value = convert(data);
    return SettingRead::Read;
}

SettingRead Registry::readSetting(const QString& name, QString* value) const {
    return readTyped(name, RegType::String, value, [](const QByteArray& d) { return QString::fromUtf8(d); });
}

SettingRead Registry::readSetting(const QString& name, qint32* value) const {
    return readTyped(name, RegType::Integer, value,
                     [](const QByteArray& d) { return qFromLittleEndian<qint32>(d.constData()); });
}

SettingRead Registry::readSetting(const QString& name, bool* value) const {
    return readTyped(name, RegType::Integer, value,
                     [](const QByteArray& d) { return qFromLittleEndian<qint32>(d.constData()) != 0; });
}

QString Registry::readString(const QString& name) const {
    RegType type = RegType::Unknown;
    QByteArray data;
    if (!lookup(name, &type, &data) || type != RegType::String)
        readError(name);
    return QString::fromUtf8(data);
}

qint32 Registry::readInteger(const QString& name) const {
    RegType type = RegType::Unknown;
    QByteArray data;
    if (!lookup(name, &type, &data) || type != RegType::Integer || data.size() != 4)
        readError(name);
    return qFromLittleEndian<qint32>(data.constData());
}

bool Registry::readBool(const QString& name) const {
    return readInteger(name) != 0;
}

double Registry::readFloat(const QString& name) const {
    RegType type = RegType::Unknown;
    QByteArray data;
    if (!lookup(name, &type, &data) || type != RegType::Binary || data.size() != int(sizeof(double)))
        readError(name);
    return qFromLittleEndian<double>(data.constData());
}

QByteArray Registry::readBinary(const QString& name) const {
    RegType type = RegType::Unknown;
    QByteArray data;
    if (!lookup(name, &type, &data) || type != RegType::Binary)
        readError(name);
    return data;
}

void Registry::requireWritable(const QString& name) const {
    if (readOnly_)
        throw RegistryError(QStringLiteral("Fehler beim Setzen der Daten für '%1': Schlüssel nur zum Lesen "
                                           "geöffnet")
                                .arg(name));
}

void Registry::writeValue(const QString& name, RegType type, const QByteArray& data) {
    requireWritable(name);
    const QString key = current_;
    modify(writes_, [&](Hive& hive) {
        KeyNode* node = hive.find(key);
        if (!node)
            throw RegistryError(
                QStringLiteral("Fehler beim Setzen der Daten für '%1': Schlüssel '%2' existiert nicht mehr")
                    .arg(name, key));
        const int i = node->indexOf(name);
        if (i >= 0) {
            ValueEntry& v = node->values[i];
            if (v.type == type && v.data == data)
                return false;
            v.type = type;
            v.data = data;
        } else {
            node->append(ValueEntry{name, type, data});
        }
        return true;
    });
}

void Registry::writeString(const QString& name, const QString& value) {
    writeValue(name, RegType::String, value.toUtf8());
}

void Registry::writeInteger(const QString& name, qint32 value) {
    QByteArray data(4, '\0');
    qToLittleEndian<qint32>(value, data.data());
    writeValue(name, RegType::Integer, data);
}

void Registry::writeBool(const QString& name, bool value) {
    writeInteger(name, value ? 1 : 0);
}

void Registry::writeFloat(const QString& name, double value) {
    QByteArray data(int(sizeof(double)), '\0');
    qToLittleEndian<double>(value, data.data());
    writeValue(name, RegType::Binary, data);
}

void Registry::writeBinary(const QString& name, const QByteArray& value) {
    writeValue(name, RegType::Binary, value);
}

bool Registry::deleteValue(const QString& name) {
    requireWritable(name);
    bool removed = false;
    const QString key = current_;
    modify(RegWrite::Change, [&](Hive& hive) {
        KeyNode* node = hive.find(key);
        const int i = node ? node->indexOf(name) : -1;
        if (i < 0)
            return false;
        node->removeAt(i);
        removed = true;
        return true;
    });
    return removed;
}

bool Registry::deleteKey(const QString& key) {
    const QString path = resolve(key);
    if (path.isEmpty())
        return false;
    bool removed = false;
    modify(RegWrite::Change, [&](Hive& hive) {
        removed = hive.remove(path);
        return removed;
    });
    return removed;
}

QStringList Registry::subKeyNames() const {
    const auto hive = loadHive(rootPath(root_));
    return hive->find(current_) ? hive->children(current_) : QStringList();
}

QStringList Registry::valueNames() const {
    const auto hive = loadHive(rootPath(root_));
    QStringList names;
    if (const KeyNode* node = hive->find(current_))
        for (const ValueEntry& v : node->values)
            names.append(v.name);
    return names;
}

QList<UnreadableLine> Registry::unreadableLines() const {
    const auto hive = loadHive(rootPath(root_));
    QList<UnreadableLine> lines;
    if (const KeyNode* node = open_ ? hive->find(current_) : nullptr)
        for (const UnparsedLine& line : node->unparsed)
            lines.append(line.where);
    return lines;
}

namespace {
// A byte-exact copy of a settings file beside it, flushed to disk; the caller holds the root's lock.
QString copyBeside(const QString& path, const QString& tag) {
    QByteArray content;
    int err = 0;
    if (readFile(path, &content, &err) != ReadResult::Read)
        throw StoreFailure(QStringLiteral("Cannot read"), path, err != 0 ? err : EIO);
    const QString copy = asideName(path, tag);
    const QByteArray name = QFile::encodeName(copy);
    struct stat st {};
    const mode_t mode = ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0600;
    Fd fd(::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd.get() < 0)
        throw StoreFailure(QStringLiteral("Cannot create"), copy, errno);
    try {
        writeAll(fd.get(), content.constData(), content.size(), copy);
        if (::fsync(fd.get()) != 0)
            throw StoreFailure(QStringLiteral("Cannot write"), copy, errno);
    } catch (const StoreFailure&) {
        ::unlink(name.constData());
        throw;
    }
    return copy;
}
} // namespace

bool Registry::removeUnreadableLines(const QStringList& keys) {
    QStringList paths;
    for (const QString& key : keys)
        paths.append(resolve(key));
    bool changed = false;
    modify(RegWrite::Change, [&](Hive& hive) {
        for (const QString& key : std::as_const(paths)) {
            KeyNode* node = hive.find(key);
            if (node && !node->unparsed.isEmpty()) {
                node->unparsed.clear();
                changed = true;
            }
        }
        return changed;
    });
    return changed;
}

QString Registry::keepCopy(RegRoot root, const QString& tag) {
    const QString path = rootPath(root);
    if (memoryOnlyHive(path) || !QFileInfo::exists(path))
        return {};
    try {
        FileLock lock(lockPathOf(path));
        return copyBeside(path, tag);
    } catch (const StoreFailure& failure) {
        throw RegistryError(QStringLiteral("Die Einstellungsdatei %1 kann nicht kopiert werden (%2).")
                                .arg(path, causeText(failure.err())));
    }
}

QList<Registry::NamedValue> Registry::valuesNamed(RegRoot root, const QStringList& names) {
    QSet<QString> wanted;
    for (const QString& name : names)
        wanted.insert(fold(name));
    QList<NamedValue> found;
    std::shared_ptr<const Hive> hive;
    try {
        hive = loadHive(rootPath(root));
    } catch (const RegistryError&) {
        return found;
    }
    for (const DocLine& line : hive->doc) {
        const KeyNode* node = line.key >= 0 ? &hive->keys[line.key] : &hive->keys[0];
        if (node->removed)
            continue;
        QString name;
        if (line.kind == DocLine::Value) {
            name = node->values.value(node->indexOf(line.name)).name;
        } else if (line.kind == DocLine::Unparsed) {
            for (const UnparsedLine& u : node->unparsed)
                if (u.doc == int(&line - hive->doc.constData()))
                    name = u.where.name;
        }
        if (!name.isEmpty() && wanted.contains(fold(name)))
            found.append(NamedValue{line.key >= 0 ? hive->pathOf(*node) : QString(), name});
    }
    return found;
}

namespace {
QVariant variantOf(const ValueEntry& v) {
    switch (v.type) {
    case RegType::String:
        return QString::fromUtf8(v.data);
    case RegType::Integer:
        return qFromLittleEndian<qint32>(v.data.constData());
    default:
        return v.data;
    }
}
} // namespace

QList<Registry::StoredValue> Registry::readFileValues(const QString& file, QString* damage) {
    QList<StoredValue> values;
    QByteArray content;
    int err = 0;
    switch (readFile(file, &content, &err)) {
    case ReadResult::Read:
        break;
    case ReadResult::Missing:
        damage->clear();
        return values;
    case ReadResult::NotAFile:
        *damage = QStringLiteral("keine gewöhnliche Datei");
        return values;
    case ReadResult::Failed:
        *damage = causeText(err);
        return values;
    }
    const Parsed parsed = parse(content, file);
    *damage = parsed.damage;
    for (const KeyNode& node : parsed.hive.keys)
        for (const ValueEntry& v : node.values)
            values.append(StoredValue{parsed.hive.pathOf(node), v.name, variantOf(v)});
    return values;
}

QHash<QString, QVariant> Registry::salvageValues(const QString& file, const QString& key) {
    QByteArray content;
    int err = 0;
    if (readFile(file, &content, &err) != ReadResult::Read)
        return {};
    if (const TextEncoding encoding = encodingOf(content); encoding != TextEncoding::Utf8)
        content = decodeUtf16(content.left(content.size() & ~qsizetype(1)), encoding).toUtf8();
    // A NUL block left by a crash ends the line it cuts into; the lines around it can still be read.
    content.replace('\0', '\n');
    Parsed parsed;
    parseLines(content, hiveNameOf(file), true, &parsed);
    QHash<QString, QVariant> values;
    const KeyNode* node = parsed.hive.find(normalizePath(key));
    if (!node)
        return values;
    for (const ValueEntry& v : node->values) {
        switch (v.type) {
        case RegType::String:
            values.insert(fold(v.name), QString::fromUtf8(v.data));
            break;
        case RegType::Integer:
            values.insert(fold(v.name), qFromLittleEndian<qint32>(v.data.constData()));
            break;
        default:
            values.insert(fold(v.name), v.data);
            break;
        }
    }
    return values;
}

} // namespace orv
