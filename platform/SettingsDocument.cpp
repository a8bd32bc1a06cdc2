#include "platform/SettingsDocument.h"

#include "platform/Win1252.h"

#include <QSet>

#include <algorithm>

namespace orv::settings {

namespace {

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

} // namespace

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

// The hive as the file's bytes, in the encoding the file was read in.
QByteArray serialize(const Hive& hive, RegRoot root) {
    return encodeText(serializeText(hive, root), hive.encoding);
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

} // namespace orv::settings
