#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace orv {

// A failed registry operation: a missing value, a value of another type, a write that could not be stored.
class RegistryError : public Error {
public:
    using Error::Error;
};

enum class RegRoot { LocalMachine, CurrentUser };

// Stored data types. Bools are integers (0/1); floats are 8-byte binary values holding a double.
enum class RegType { Unknown, String, Integer, Binary };

// How a setting stood when readSetting looked for it.
enum class SettingRead {
    Missing,   // not there: the caller uses its default and may write it back
    Read,      // read into the caller's variable
    WrongType, // there, but of another type: the caller uses its default for this run and leaves the
               // stored value alone (it is never overwritten on the reader's behalf)
};

// What a write stands for. A default written back for a value that is missing, or a value the program
// derives again from what is stored at every read, loses nothing anyone chose when the file cannot take
// it: it then holds in memory for the run without a word. Only a change that cannot be stored is told.
enum class RegWrite { Change, Default };

// A line of a settings file the store cannot read as a value (a value name without quotation marks, a
// text cut short, a value of unknown form). It stays in the file at every later save.
struct UnreadableLine {
    qsizetype number = 0; // in the file as last read or written
    QString name;         // the value name as far as the line tells it; empty when it does not
    QString cause;        // why the line cannot be read, for the user
};

// Configuration store in the shape of the Windows registry as the TRegistry class offers it.
//
// Each root (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER) is one INI-style file in the configuration folder
// (configFolder()). Key paths and value names are case-insensitive; a key keeps the spelling it was
// created with. As with TRegistry, a key path that begins with a backslash is absolute; one without is
// taken relative to the open key (or to the root when none is open). Surplus backslashes are ignored.
//
// Every write re-reads the file under an exclusive lock shared by all processes, applies the change and
// replaces the file atomically (temporary file, fsync, rename), so concurrent writers never lose each
// other's values and a crash leaves either the old or the new file. Reads always see the latest file.
// A file the store creates is private to its user (0600); an existing file keeps its mode.
//
// A byte-order mark before the first line is skipped; every well-formed UTF-8 sequence is read as UTF-8
// and every other byte as Windows-1252 (an editor's umlaut), so no byte makes a file unreadable; the
// store writes UTF-8, in which every value keeps its characters (a byte the code page leaves undefined
// is read as its control character and so keeps its byte in Windows-1252). Lines may end in CR LF, LF or
// a lone CR; byte-order marks at the start of a line are skipped. Value lines the store cannot read (a
// hand-edited value of unknown form) stay in the file at every later save; their key tells them
// (unreadableLines). A file that cannot be
// a settings file at all (NUL blocks left by a crash, more than kMaxFileSize bytes, a line longer than
// kMaxLineLength, a key or value name beyond the registry's limits, a key header that cannot be read) is set
// aside under a time-stamped name, never deleted, and the root starts empty: the readers take their defaults.
// The damage handler is told once per file set aside.
//
// A settings file may be a symbolic link (settings kept on a share): writes replace the file it points to
// and the link stays. A link to a file that is not there (a share not mounted) cannot be read, and a
// damaged file behind a link is not set aside.
//
// A root whose file cannot be read or replaced (no regular file, no permission, a damaged file that
// cannot be set aside, a link to nothing, a file, folder or disk that cannot be written) is kept in memory
// for the rest of the run: with the defaults, or with what was read when only writing failed. Writes change
// it there and are gone at the end of the run; the file stays untouched, and nothing kept in memory is ever
// written to it. The damage handler is told once, with the file, the cause and that changes are not kept;
// when only defaults (RegWrite::Default, and keys made) could not be written, it is told at the first
// change.
class Registry {
public:
    // `writes` says what the object's writes stand for: changes, or (for a load that fills in what is
    // missing) defaults written back.
    explicit Registry(RegRoot root = RegRoot::LocalMachine, RegWrite writes = RegWrite::Change);
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    RegRoot rootKey() const { return root_; }
    // Changes the root, as assigning TRegistry's RootKey does: the open key is closed.
    void setRootKey(RegRoot root) {
        closeKey();
        root_ = root;
    }
    // The open key's path as stored (without leading backslash), empty when no key is open.
    QString currentPath() const { return current_; }
    bool hasOpenKey() const { return open_; }

    // Opens the key; with canCreate the key and its missing parents are created (as a default is written:
    // a key made holds nothing anyone chose). False when the key does not exist (and may not be created)
    // or cannot be created.
    bool openKey(const QString& key, bool canCreate);
    bool openKeyReadOnly(const QString& key);
    void closeKey();

    bool keyExists(const QString& key) const;
    bool valueExists(const QString& name) const;
    // Unknown when the value does not exist.
    RegType valueType(const QString& name) const;
    // Size of the stored data in bytes (text: UTF-16 with terminator like the registry's), -1 when missing.
    int dataSize(const QString& name) const;

    // Reads a setting of the expected type. A value of another type is reported with one debug line and
    // leaves *value untouched, as a missing one does. Never throws for a missing or mistyped value.
    SettingRead readSetting(const QString& name, QString* value) const;
    SettingRead readSetting(const QString& name, qint32* value) const;
    SettingRead readSetting(const QString& name, bool* value) const;

    // Reads throw RegistryError when the value is missing or of another type; they never convert.
    QString readString(const QString& name) const;
    qint32 readInteger(const QString& name) const;
    bool readBool(const QString& name) const;
    double readFloat(const QString& name) const; // an 8-byte binary value
    QByteArray readBinary(const QString& name) const;

    // Writes replace the value (whatever its type) in the open key; throw RegistryError on failure or
    // when the key was opened read-only. They are of the kind this object was made for.
    void writeString(const QString& name, const QString& value);
    void writeInteger(const QString& name, qint32 value);
    void writeBool(const QString& name, bool value);
    void writeFloat(const QString& name, double value);
    void writeBinary(const QString& name, const QByteArray& value);

    // False when the value did not exist.
    bool deleteValue(const QString& name);
    // Deletes the key with all its subkeys and values; false when it did not exist.
    bool deleteKey(const QString& key);

    // Names of the direct subkeys and of the values of the open key, in stored order.
    QStringList subKeyNames() const;
    QStringList valueNames() const;
    // The lines of the open key the store cannot read, in file order.
    QList<UnreadableLine> unreadableLines() const;
    // Removes the unreadable lines of the given keys (paths as for openKey), once what they meant has been
    // given anew (keep a copy of the file first); false when there were none. Throws RegistryError when
    // the change cannot be stored.
    bool removeUnreadableLines(const QStringList& keys);
    // A byte-exact copy of the root's file beside it, "<file>.<tag>-<time>", made under the root's lock;
    // returns its path, empty when there is no file (or the root lives in memory). Throws RegistryError
    // when the copy cannot be made.
    static QString keepCopy(RegRoot root, const QString& tag);

    // Where values of the given names stand in the root's file, readable or not: the key's path as stored
    // (empty before the first key) and the name as written, in file order.
    struct NamedValue {
        QString key;
        QString name;
    };
    static QList<NamedValue> valuesNamed(RegRoot root, const QStringList& names);

    // Every readable value of a settings file, read as the store reads it, without changing anything (a
    // damaged file is not set aside): key path, value name and a QString, qint32 or QByteArray by type.
    // *damage says why the file cannot be read as settings; empty when it can.
    struct StoredValue {
        QString key;
        QString name;
        QVariant value;
    };
    // *unreadable, when given, receives where the lines stand that the store cannot read (their key and the
    // name as far as the line tells it).
    static QList<StoredValue> readFileValues(const QString& file, QString* damage,
                                             QList<NamedValue>* unreadable = nullptr);

    // The readable values of one key of a file outside the store, such as a damaged file set aside: what
    // can still be read of it, passing over NUL blocks, over-long and unreadable lines, and the values
    // below a key header that cannot be read. Keys are case-folded value names; values are a QString, a
    // qint32 or a QByteArray by their type. Empty when the file cannot be read.
    static QHash<QString, QVariant> salvageValues(const QString& file, const QString& key);

    // The folder holding the configuration files. Default: $ORV_CONFIG_DIR when set, otherwise the
    // per-user $XDG_CONFIG_HOME/orvelle (~/.config/orvelle). setConfigFolder overrides it for the process;
    // an empty path returns to the default. Returns the override that was set before (empty: none).
    static QString setConfigFolder(const QString& path);
    static QString configFolder();
    // Why the settings folder is out of reach, empty when it is not: a link to a folder that is not there
    // (a share not mounted), or a folder that is missing with the folder it should lie in (other than the
    // per-user default, whose parent a new login may not have yet). Such a folder is never made.
    static QString configFolderOutOfReach();
    // The file that holds one root, in configFolder().
    static QString rootFileName(RegRoot root);
    // Whether the root lives in memory for this run and the user has been told: what is written to it is
    // not kept. A root that holds in memory only defaults its file could not take is not counted until a
    // change is kept there: nothing chosen is lost before.
    static bool isKeptInMemory(RegRoot root);
    // Holds the root's writes: until released, what is written changes only what this run reads, and the
    // file stays as it is, byte for byte (settings that are to be looked at as they were found). Released,
    // the file is read again; what was written meanwhile is forgotten. Holding a root that lives in memory
    // changes nothing.
    static void holdWrites(RegRoot root);
    static void releaseWrites(RegRoot root);

    // Why a root's settings were not taken from its file in this run: the file is there but could not be
    // read (it is no regular file, may not be read, or is damaged and could not be set aside; the run holds
    // the defaults in memory), or it was damaged and set aside. `cause` names the file and the cause;
    // `told` is the whole text the damage handler was given. Both are empty when the file was read as it
    // is, or was not there.
    struct ReadTrouble {
        QString cause;
        QString told;
    };
    static ReadTrouble readTrouble(RegRoot root);
    // The files a root's damaged settings were set aside as, in this run or an earlier one, with their
    // folder, newest first.
    static QStringList setAsideFiles(RegRoot root);
    // Why a file cannot be read as settings (the damage a file was set aside for); empty when it can.
    static QString damageOf(const QString& file);

    // Limits beyond which a settings file counts as damaged.
    static constexpr qint64 kMaxFileSize = 8 * 1024 * 1024;
    static constexpr qint64 kMaxLineLength = 2 * 1024 * 1024;
    static constexpr int kMaxKeyPathLength = 32767;
    static constexpr int kMaxValueNameLength = 16383;

    // Told once for every damaged file the store sets aside, with a text for the user that names both
    // files, and once for every root kept in memory, naming its file and the cause. The default handler
    // writes it to the debug output; the program shows it in a box. Returns the previous handler. The handler
    // must not read or write settings itself.
    using DamageHandler = std::function<void(const QString& text)>;
    static DamageHandler setDamageHandler(DamageHandler handler);

    // For crash tests only: called after part of the new file has been written, before it replaces the
    // old one. Not thread-safe; set it before writing starts.
    using WriteInterruptHook = void (*)();
    static void setWriteInterruptHookForTesting(WriteInterruptHook hook);

private:
    QString resolve(const QString& key) const;
    void requireWritable(const QString& name) const;
    struct Value;
    template <class Fn> void modify(RegWrite kind, Fn&& fn);
    void writeValue(const QString& name, RegType type, const QByteArray& data);
    bool lookup(const QString& name, RegType* type, QByteArray* data) const;
    template <class T, class Convert>
    SettingRead readTyped(const QString& name, RegType expected, T* value, Convert&& convert) const;

    RegRoot root_;
    RegWrite writes_;
    QString current_;
    bool open_ = false;
    bool readOnly_ = false;
};

} // namespace orv
