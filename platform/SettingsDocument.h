#pragma once

// A settings file read into a document that keeps every line: the keys as a tree, each line as it was
// read, so that a change patches the lines it concerns and the rest is written back byte for byte.

#include "platform/Registry.h"
#include "platform/RegistryFormat.h"

#include <QHash>
#include <QList>

namespace orv::settings {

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

// A file's content read into a hive, or why it cannot be a settings file.
struct Parsed {
    Hive hive;
    QString damage; // empty: readable
};

// Reads the lines of a settings file into result->hive. Strict, or salvaging what can still be read of a
// file set aside as damaged.
void parseLines(const QByteArray& content, const QString& hiveName, bool salvaging, Parsed* result);
// A file's bytes read as a settings file of the given name.
Parsed parse(const QByteArray& content, const QString& file);
// The hive as the file's bytes, in the encoding the file was read in.
QByteArray serialize(const Hive& hive, RegRoot root);

} // namespace orv::settings
