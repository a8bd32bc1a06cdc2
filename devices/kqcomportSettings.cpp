// Storing and loading the port's settings, and the port list of the machine.
#include "devices/kqcomport.h"

#include "platform/IniFile.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>

#include <cerrno>
#include <dirent.h>
#include <system_error>

namespace orv {

namespace {

// --- Stored values, in the order they are written and read --------------------------------------

enum class Kind { Integer, Text, Boolean };

// One row per stored value, shared by the four store and load methods below, so a new setting
// needs only a new row. A row fills the accessor pair of its kind and leaves the other pair null;
// callers must look at the kind before calling. The lambdas capture nothing, which lets them
// convert to plain function pointers, and get the port as an argument.
struct StoredValue {
    // Both the key in the store and the link to settings already saved: a renamed row no longer
    // finds its old value.
    const char* name;
    Kind kind;
    // Integer and Boolean values use the number, Text values the text.
    qint32 (*getNumber)(TMinComPort&);
    // Unsigned values pass through qint32 and come back unchanged: an interval of 0xFFFFFFFF is
    // stored as -1, and the cast to quint32 restores it. The flow characters are stored signed in
    // the same way, so 0x93 becomes -109 and char(-109) is 0x93 again. Booleans travel as 0 and 1,
    // and any other number counts as true.
    void (*setNumber)(TMinComPort&, qint32);
    QString (*getText)(TMinComPort&);
    // Receives the stored text as it is. The rows for enum settings turn it into a value with the
    // StrTo functions, which replace unknown text by a default instead of failing.
    void (*setText)(TMinComPort&, const QString&);
};

TMComFlowControl& fc(TMinComPort& p) {
    return *p.cfcFlowControl();
}
TMComTimeouts& to(TMinComPort& p) {
    return *p.ctoTimeouts();
}

// clang-format off
const StoredValue kStoredValues[] = {
    {"ComNr", Kind::Integer,
     [](TMinComPort& p) { return p.nComNr(); }, [](TMinComPort& p, qint32 v) { p.SetnComNr(v); }, nullptr, nullptr},
    {"BaudRate", Kind::Integer,
     [](TMinComPort& p) { return p.mcpbrBaudRate(); }, [](TMinComPort& p, qint32 v) { p.SetmcpbrBaudRate(v); }, nullptr, nullptr},
    {"StopBits", Kind::Text, nullptr, nullptr,
     [](TMinComPort& p) { return TMinComPort::StopBitsToStr(p.mcpsbStopBits()); },
     [](TMinComPort& p, const QString& s) { p.SetmcpsbStopBits(TMinComPort::StrToStopBits(s)); }},
    {"DataBits", Kind::Text, nullptr, nullptr,
     [](TMinComPort& p) { return TMinComPort::DataBitsToStr(p.mcpdbDataBits()); },
     [](TMinComPort& p, const QString& s) { p.SetmcpdbDataBits(TMinComPort::StrToDataBits(s)); }},
    {"Parity", Kind::Text, nullptr, nullptr,
     [](TMinComPort& p) { return TMinComPort::ParityBitsToStr(p.mcppbParityBits()); },
     [](TMinComPort& p, const QString& s) { p.SetmcppbParityBits(TMinComPort::StrToParityBits(s)); }},
    {"FlowControl", Kind::Text, nullptr, nullptr,
     [](TMinComPort& p) { return TMinComPort::FlowControlToStr(fc(p).mcpfcFlowControl()); },
     [](TMinComPort& p, const QString& s) { fc(p).SetmcpfcFlowControl(TMinComPort::StrToFlowControl(s)); }},
    {"Buffer.OutputSize", Kind::Integer,
     [](TMinComPort& p) { return qint32(p.cbBuffer()->dwOutBufferSize()); },
     [](TMinComPort& p, qint32 v) { p.cbBuffer()->SetdwOutBufferSize(quint32(v)); }, nullptr, nullptr},
    {"Buffer.InputSize", Kind::Integer,
     [](TMinComPort& p) { return qint32(p.cbBuffer()->dwInBufferSize()); },
     [](TMinComPort& p, qint32 v) { p.cbBuffer()->SetdwInBufferSize(quint32(v)); }, nullptr, nullptr},
    {"Timeouts.ReadInterval", Kind::Integer,
     [](TMinComPort& p) { return qint32(to(p).dwReadIntervalTimeout()); },
     [](TMinComPort& p, qint32 v) { to(p).SetdwReadIntervalTimeout(quint32(v)); }, nullptr, nullptr},
    {"Timeouts.ReadTotalMultiplier", Kind::Integer,
     [](TMinComPort& p) { return qint32(to(p).dwReadTotalTimeoutMultiplier()); },
     [](TMinComPort& p, qint32 v) { to(p).SetdwReadTotalTimeoutMultiplier(quint32(v)); }, nullptr, nullptr},
    {"Timeouts.ReadTotalConstant", Kind::Integer,
     [](TMinComPort& p) { return qint32(to(p).dwReadTotalTimeoutConstant()); },
     [](TMinComPort& p, qint32 v) { to(p).SetdwReadTotalTimeoutConstant(quint32(v)); }, nullptr, nullptr},
    {"Timeouts.WriteTotalMultiplier", Kind::Integer,
     [](TMinComPort& p) { return qint32(to(p).dwWriteTotalTimeoutMultiplier()); },
     [](TMinComPort& p, qint32 v) { to(p).SetdwWriteTotalTimeoutMultiplier(quint32(v)); }, nullptr, nullptr},
    {"Timeouts.WriteTotalConstant", Kind::Integer,
     [](TMinComPort& p) { return qint32(to(p).dwWriteTotalTimeoutConstant()); },
     [](TMinComPort& p, qint32 v) { to(p).SetdwWriteTotalTimeoutConstant(quint32(v)); }, nullptr, nullptr},
    {"FlowControl.ControlRTS", Kind::Text, nullptr, nullptr,
     [](TMinComPort& p) { return TMinComPort::RTSToStr(fc(p).mcprtsfcControlRTS()); },
     [](TMinComPort& p, const QString& s) { fc(p).SetmcprtsfcControlRTS(TMinComPort::StrToRTS(s)); }},
    {"FlowControl.ControlDTR", Kind::Text, nullptr, nullptr,
     [](TMinComPort& p) { return TMinComPort::DTRToStr(fc(p).mcpdtrfcControlDTR()); },
     [](TMinComPort& p, const QString& s) { fc(p).SetmcpdtrfcControlDTR(TMinComPort::StrToDTR(s)); }},
    {"FlowControl.DSRSensitivity", Kind::Boolean,
     [](TMinComPort& p) { return qint32(fc(p).bDSRSensitivity()); },
     [](TMinComPort& p, qint32 v) { fc(p).SetbDSRSensitivity(v != 0); }, nullptr, nullptr},
    {"FlowControl.OutCTSFlow", Kind::Boolean,
     [](TMinComPort& p) { return qint32(fc(p).bOutCTSFlow()); },
     [](TMinComPort& p, qint32 v) { fc(p).SetbOutCTSFlow(v != 0); }, nullptr, nullptr},
    {"FlowControl.OutDSRFlow", Kind::Boolean,
     [](TMinComPort& p) { return qint32(fc(p).bOutDSRFlow()); },
     [](TMinComPort& p, qint32 v) { fc(p).SetbOutDSRFlow(v != 0); }, nullptr, nullptr},
    {"FlowControl.TxContinueOnXoff", Kind::Boolean,
     [](TMinComPort& p) { return qint32(fc(p).bTxContinueOnXoff()); },
     [](TMinComPort& p, qint32 v) { fc(p).SetbTxContinueOnXoff(v != 0); }, nullptr, nullptr},
    {"FlowControl.XonXoffIn", Kind::Boolean,
     [](TMinComPort& p) { return qint32(fc(p).bXonXoffIn()); },
     [](TMinComPort& p, qint32 v) { fc(p).SetbXonXoffIn(v != 0); }, nullptr, nullptr},
    {"FlowControl.XonXoffOut", Kind::Boolean,
     [](TMinComPort& p) { return qint32(fc(p).bXonXoffOut()); },
     [](TMinComPort& p, qint32 v) { fc(p).SetbXonXoffOut(v != 0); }, nullptr, nullptr},
    {"FlowControl.XoffChar", Kind::Integer,
     [](TMinComPort& p) { return qint32(qint8(fc(p).cXoffChar())); },
     [](TMinComPort& p, qint32 v) { fc(p).SetcXoffChar(char(v)); }, nullptr, nullptr},
    {"FlowControl.XonChar", Kind::Integer,
     [](TMinComPort& p) { return qint32(qint8(fc(p).cXonChar())); },
     [](TMinComPort& p, qint32 v) { fc(p).SetcXonChar(char(v)); }, nullptr, nullptr},
    // Linux: the device path, which wins over the port number.
    {TMinComPort::kDeviceNameValue, Kind::Text, nullptr, nullptr,
     [](TMinComPort& p) { return p.asDeviceName(); },
     [](TMinComPort& p, const QString& s) { p.SetasDeviceName(s); }},
};
// clang-format on

QString name(const StoredValue& v) {
    return QString::fromLatin1(v.name);
}

// Leading blanks and control characters removed, as the word readers compare.
QString trimLeft(const QString& text) {
    // Blanks at the end stay, so "Odd " matches no word in wordToValue and gives the fallback.
    qsizetype i = 0;
    while (i < text.size() && text[i].unicode() <= 32)
        ++i;
    return text.mid(i);
}

// The position of the word is the enum value: "  even" is found at index 2 of kParityWords and
// returns E(2). Case does not matter, but the whole word has to match. The fallback comes back
// without any sign that the text was unknown.
template <class E, size_t N> E wordToValue(const QString& text, const char* const (&words)[N], E fallback) {
    const QString word = trimLeft(text);
    for (size_t i = 0; i < N; ++i)
        if (word.compare(QLatin1String(words[i]), Qt::CaseInsensitive) == 0)
            return E(i);
    return fallback;
}

// These four tables serve both directions, as index to word when storing and word to index when
// loading. Their order must follow the enum values, and a changed word makes settings saved with
// the old one load as the fallback.
const char* const kParityWords[] = {"None", "Odd", "Even", "Mark", "Space"};
const char* const kFlowWords[] = {"None", "Hardware", "Software", "Custom"};
const char* const kDtrWords[] = {"Disable", "Enable", "Handshake"};
const char* const kRtsWords[] = {"Disable", "Enable", "Handshake", "Toggle"};

// The form library's comma text: words separated by commas or blanks, a word in double quotes may hold
// both (a doubled quote stands for one).
QStringList splitCommaText(const QString& text) {
    // For example, USB,"a ""b"" c",,ACM gives four words: USB, then a "b" c, then an empty one,
    // then ACM.
    QStringList words;
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Moves the shared position i, so every step below goes on where the last one stopped.
    auto skipBlanks = [&] {
        while (i < n && text[i].unicode() <= 32)
            ++i;
    };
    skipBlanks();
    while (i < n) {
        QString word;
        // Quotes count only at the start of a word; inside an unquoted word they are ordinary
        // characters.
        if (text[i] == QLatin1Char('"')) {
            ++i;
            // A missing closing quote is no error: the word then runs to the end of the text.
            while (i < n) {
                if (text[i] == QLatin1Char('"')) {
                    // The doubled quote has to be recognised before the closing one, or the word
                    // would end at its first half.
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        word += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                word += text[i++];
            }
        } else {
            // A comma directly at this place leaves the word empty, and the empty word is still
            // added to the list.
            while (i < n && text[i].unicode() > 32 && text[i] != QLatin1Char(','))
                word += text[i++];
        }
        words << word;
        skipBlanks();
        // Taking the comma is what moves the loop on after an empty word, as at the second comma
        // of "a,,b". A comma at the very end adds no further word, because the loop condition
        // fails first.
        if (i < n && text[i] == QLatin1Char(',')) {
            ++i;
            skipBlanks();
        }
    }
    return words;
}

// Guards the two folder names below, which all ports of the process share.
QMutex g_rootsMutex;
QString g_sysClassTty;
QString g_dev;

} // namespace

// --- Text forms -------------------------------------------------------------------------------------

QString TMinComPort::StopBitsToStr(_TMinComPortStopBits value) {
    switch (value) {
    case mcbsbOneAndAHalfStopBits:
        return QStringLiteral("1.5");
    case mbpsbTwoStopBits:
        return QStringLiteral("2");
    // Breaking out instead of returning gives any value outside the enum the text "1" as well.
    case mcpsbOneStopBit:
        break;
    }
    return QStringLiteral("1");
}

QString TMinComPort::DataBitsToStr(_TMinComPortDataBits value) {
    // Rests on the enum counting up from five data bits at 0: value 3 gives "8". StrToDataBits
    // subtracts the same 5.
    return QString::number(5 + int(value));
}

QString TMinComPort::ParityBitsToStr(_TMinComPortParityBits value) {
    // The value is used as an index without a check, so it must be one the table covers. The same
    // holds for the three functions that follow.
    return QLatin1String(kParityWords[value]);
}

QString TMinComPort::FlowControlToStr(_TMinComPortFlowControl value) {
    return QLatin1String(kFlowWords[value]);
}

QString TMinComPort::DTRToStr(_TMinComPortDTRFlowControl value) {
    return QLatin1String(kDtrWords[value]);
}

QString TMinComPort::RTSToStr(_TMinComPortRTSFlowControl value) {
    return QLatin1String(kRtsWords[value]);
}

_TMinComPortStopBits TMinComPort::StrToStopBits(const QString& text) {
    // Both decimal signs are accepted, while StopBitsToStr writes only the point. The comparison
    // is exact, without the trimming of wordToValue: " 2" falls through to one stop bit.
    if (text == QLatin1String("1.5") || text == QLatin1String("1,5"))
        return mcbsbOneAndAHalfStopBits;
    if (text == QLatin1String("2"))
        return mbpsbTwoStopBits;
    return mcpsbOneStopBit;
}

_TMinComPortDataBits TMinComPort::StrToDataBits(const QString& text) {
    // Compares with the exact texts "5" to "8"; "7" gives 7 - 5 = 2. Anything else, an empty text
    // included, means eight data bits.
    for (int bits = 5; bits <= 8; ++bits)
        if (text == QString::number(bits))
            return _TMinComPortDataBits(bits - 5);
    return mcpdbEightDataBits;
}

_TMinComPortParityBits TMinComPort::StrToParityBits(const QString& text) {
    // Unknown or damaged text turns into no parity, so loading goes on with the remaining values.
    // The next three functions fall back to the first word of their tables in the same sense, none
    // or disabled.
    return wordToValue(text, kParityWords, mcpprNoParity);
}

_TMinComPortFlowControl TMinComPort::StrToFlowControl(const QString& text) {
    return wordToValue(text, kFlowWords, mcpfcNone);
}

_TMinComPortDTRFlowControl TMinComPort::StrToDTR(const QString& text) {
    return wordToValue(text, kDtrWords, mcpdtrDisable);
}

_TMinComPortRTSFlowControl TMinComPort::StrToRTS(const QString& text) {
    return wordToValue(text, kRtsWords, mcprtsDisable);
}

// --- Storing and loading ----------------------------------------------------------------------------

void TMinComPort::StoreSettings(_TSettingsStoreType type, const QString& location,
                                const QString& subLocation) {
    if (type == sstRegistry) {
        Registry registry(RegRoot::CurrentUser);
        // The object name becomes the last part of the key, so ports saved under one location need
        // different names to keep their values apart. A location without a backslash makes
        // SetRegistry return false, and nothing is stored.
        if (SetRegistry(&registry, location, subLocation, objectName()))
            StoreRegistry(&registry);
    } else {
        // The location is the file here, and the sublocation becomes the first part of the section
        // name.
        IniFile ini(location);
        StoreIniFile(&ini, subLocation);
    }
}

void TMinComPort::LoadSettings(_TSettingsStoreType type, const QString& location,
                               const QString& subLocation) {
    // Each loaded value passes through its setter, which would reach an open device at once. Held
    // back like this, 1.5 stop bits, which come before the data bits in the table, are not refused
    // because the port still has eight data bits. The port number and device name are ignored by
    // their setters while the port is connected.
    BeginUpdate();
    try {
        if (type == sstRegistry) {
            Registry registry(RegRoot::CurrentUser, RegWrite::Default);
            // The result can be dropped, since LoadRegistry checks for an open key itself and
            // reports its absence.
            SetRegistry(&registry, location, subLocation, objectName());
            LoadRegistry(&registry);
        } else {
            IniFile ini(location);
            LoadIniFile(&ini, subLocation);
        }
    } catch (...) {
        // Without this the update count would stay raised, and line settings would no longer reach
        // the device.
        EndUpdate();
        throw;
    }
    // Applies the loaded values together; on an open port a refused combination closes the line.
    EndUpdate();
}

bool TMinComPort::SetRegistry(Registry* registry, const QString& path, const QString& subKey,
                              const QString& name) {
    // Splits a path into root and key and opens the key. "HKCU\Software\App" with subkey "Ports"
    // and name "Line1" selects the current user's root and opens "\Software\App\Ports\Line1".
    if (!registry)
        return false;
    const qsizetype slash = path.indexOf(QLatin1Char('\\'));
    // The text up to the first backslash must be the root, so a path without one cannot be split
    // and no key is opened.
    if (slash < 0)
        return false;
    // Upper case makes the comparison with the root names independent of case.
    const QString root = path.left(slash).toUpper();
    if (root == QLatin1String("HKEY_LOCAL_MACHINE") || root == QLatin1String("HKLM"))
        registry->setRootKey(RegRoot::LocalMachine);
    else if (root == QLatin1String("HKEY_CURRENT_USER") || root == QLatin1String("HKCU"))
        registry->setRootKey(RegRoot::CurrentUser);
    else
        registry->setRootKey(RegRoot::CurrentUser); // the registry class's default root
    QString key = path.mid(slash + 1);
    // A path may end with a backslash or not; adding one only where it is missing avoids a doubled
    // separator.
    if (!key.endsWith(QLatin1Char('\\')))
        key += QLatin1Char('\\');
    // Without a subkey the name follows the path directly.
    key += subKey.isEmpty() ? name : subKey + QLatin1Char('\\') + name;
    // Whether the key opened shows at the first read or write.
    registry->openKey(QLatin1Char('\\') + key, true);
    return true;
}

bool TMinComPort::StoreRegistry(Registry* registry) {
    try {
        // Thrown inside the method's own try block, so a missing key takes the same way as a
        // failing write: a message on the main thread and false as the result.
        if (!registry || !registry->hasOpenKey())
            throw RegistryError(QStringLiteral("Kein Registrierungsschlüssel geöffnet"));
        for (const StoredValue& v : kStoredValues) {
            // Booleans take the integer branch here and are stored as 0 or 1; LoadRegistry reads
            // them back with readInteger. The INI methods use a Boolean form instead, so the two
            // must be changed in pairs.
            if (v.kind == Kind::Text)
                registry->writeString(name(v), v.getText(*this));
            else
                registry->writeInteger(name(v), v.getNumber(*this));
        }
        return true;
    } catch (const std::exception& e) {
        // Values written before the failure stay in the registry, so false can mean a partly
        // stored set.
        showException(QString::fromUtf8(e.what()));
        return false;
    }
}

bool TMinComPort::LoadRegistry(Registry* registry) {
    try {
        if (!registry || !registry->hasOpenKey())
            throw RegistryError(QStringLiteral("Kein Registrierungsschlüssel geöffnet"));
        for (const StoredValue& v : kStoredValues) {
            const QString n = name(v);
            // Checked first because a missing value is normal, for instance in settings saved
            // before a row was added, and must not end the load.
            if (registry->valueExists(n)) {
                if (v.kind == Kind::Text)
                    v.setText(*this, registry->readString(n));
                else
                    v.setNumber(*this, registry->readInteger(n));
            } else if (v.kind == Kind::Text) {
                // A missing value keeps the port's current one, which goes through the setter
                // again and is then written to the key. Loading can therefore change the registry,
                // and the key has to allow writing.
                const QString current = v.getText(*this);
                v.setText(*this, current);
                registry->writeString(n, current);
            } else {
                const qint32 current = v.getNumber(*this);
                v.setNumber(*this, current);
                registry->writeInteger(n, current);
            }
        }
        return true;
    } catch (const std::exception& e) {
        // Settings loaded before the failure remain set on the port; nothing is rolled back.
        showException(QString::fromUtf8(e.what()));
        return false;
    }
}

namespace {
QString iniSection(const QString& section, const QString& componentName) {
    // Section "Device" and object name "Line1" give "Device.Line1"; with an empty section the
    // object name stands alone.
    return section.isEmpty() ? componentName : section + QLatin1Char('.') + componentName;
}
} // namespace

bool TMinComPort::StoreIniFile(IniFile* ini, const QString& section) {
    try {
        // A null file gives false without a message, unlike a null registry, which is reported.
        if (!ini)
            return false;
        const QString s = iniSection(section, objectName());
        for (const StoredValue& v : kStoredValues) {
            // Booleans have a case of their own, as the file object has a separate call for them;
            // LoadIniFile needs the same split.
            switch (v.kind) {
            case Kind::Text:
                ini->writeString(s, name(v), v.getText(*this));
                break;
            case Kind::Integer:
                ini->writeInteger(s, name(v), v.getNumber(*this));
                break;
            case Kind::Boolean:
                ini->writeBool(s, name(v), v.getNumber(*this) != 0);
                break;
            }
        }
        return true;
    } catch (const std::exception& e) {
        showException(QString::fromUtf8(e.what()));
        return false;
    }
}

bool TMinComPort::LoadIniFile(IniFile* ini, const QString& section) {
    try {
        if (!ini)
            return false;
        const QString s = iniSection(section, objectName());
        for (const StoredValue& v : kStoredValues) {
            switch (v.kind) {
            case Kind::Text:
                // The current value is passed as the default, so a missing key leaves the setting
                // as it was. Unlike LoadRegistry, nothing is written back.
                v.setText(*this, ini->readString(s, name(v), v.getText(*this)));
                break;
            case Kind::Integer:
                v.setNumber(*this, ini->readInteger(s, name(v), v.getNumber(*this)));
                break;
            case Kind::Boolean:
                // The row's accessors work on numbers, so the flag is converted on the way in and
                // out.
                v.setNumber(*this, ini->readBool(s, name(v), v.getNumber(*this) != 0) ? 1 : 0);
                break;
            }
        }
        return true;
    } catch (const std::exception& e) {
        showException(QString::fromUtf8(e.what()));
        return false;
    }
}

// --- Port list --------------------------------------------------------------------------------------

void TMinComPort::SetEnumerationRoots(const QString& sysClassTty, const QString& dev) {
    // Both names change under one lock, so a listing on another thread cannot combine a new folder
    // with an old one.
    QMutexLocker lock(&g_rootsMutex);
    g_sysClassTty = sysClassTty;
    g_dev = dev;
}

bool TMinComPort::SplitPortDev(const QString& entry, QString& portName, QString& deviceName) {
    // Both outputs are emptied before the entry is read, so neither may be the same string object
    // as the entry.
    portName.clear();
    deviceName.clear();
    // The form is the one EnumComPorts builds: "ttyS0###/dev/ttyS0" gives "ttyS0" and
    // "/dev/ttyS0". Without the marker the whole entry is the port name and the device stays
    // empty. The result is true in both cases.
    const qsizetype marker = entry.indexOf(QLatin1String("###"));
    if (marker < 0) {
        portName = entry;
    } else {
        portName = entry.left(marker);
        deviceName = entry.mid(marker + 3);
    }
    return true;
}

bool TMinComPort::EnumComPorts(const QString& filter, QStringList* matchingPorts,
                               QStringList* matchingDevices, QStringList* otherPorts,
                               QStringList* otherDevices) {
    // The caller's lists are emptied before anything can fail, so they hold no old entries after a
    // false result. The port's own two lists are not emptied, and entries of an earlier call stay
    // in them.
    for (QStringList* list : {matchingPorts, matchingDevices, otherPorts, otherDevices})
        if (list)
            list->clear();

    QString sysRoot, devRoot;
    {
        // The names are copied and the lock is released before the folders are read, so slow file
        // access does not block SetEnumerationRoots.
        QMutexLocker lock(&g_rootsMutex);
        sysRoot = g_sysClassTty.isEmpty() ? QStringLiteral("/sys/class/tty") : g_sysClassTty;
        devRoot = g_dev.isEmpty() ? QStringLiteral("/dev") : g_dev;
    }

    DIR* dir = ::opendir(QFile::encodeName(sysRoot).constData());
    if (!dir) {
        // Saved at once, because the calls that build the message may overwrite errno.
        const int err = errno;
        showMessage(QString::fromStdString(std::generic_category().message(err)), LoadStr(31005),
                    MB_OK | MB_TASKMODAL);
        return false;
    }
    // Collected first and sorted further down, since readdir returns names in no particular order.
    QStringList names;
    while (const dirent* e = ::readdir(dir)) {
        const QString n = QFile::decodeName(e->d_name);
        if (n != QLatin1String(".") && n != QLatin1String(".."))
            names << n;
    }
    ::closedir(dir);

    // The by-id links name USB adapters by what they are; prefer them to the kernel name.
    QHash<QString, QString> byId;
    // Where this folder does not exist the listing is empty, and each port falls back to its plain
    // path below the device folder.
    const QDir byIdDir(devRoot + QStringLiteral("/serial/by-id"));
    // QDir::System is needed because the links lead to device nodes, which Qt does not count as
    // regular files.
    for (const QFileInfo& link :
         byIdDir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!link.isSymLink())
            continue;
        // The key is the last part of the link's target, such as "ttyUSB0", which is the name used
        // in the sysfs folder.
        const QString target = QFileInfo(link.symLinkTarget()).fileName();
        // The listing is sorted by name, so of several links to one device the first by name is
        // kept, and the choice stays the same from call to call.
        if (!target.isEmpty() && !byId.contains(target))
            byId.insert(target, link.absoluteFilePath());
    }

    QStringList entries;
    for (const QString& n : std::as_const(names)) {
        const QString node = sysRoot + QLatin1Char('/') + n;
        if (!QFileInfo::exists(node + QStringLiteral("/device")))
            continue; // virtual terminals, the console, pseudo-terminals
        if (n.startsWith(QLatin1String("ttyS"))) {
            // The kernel lists every possible on-board port; type 0 is a placeholder without a UART.
            QFile type(node + QStringLiteral("/type"));
            // A port whose type cannot be read is left out, like one without a UART.
            if (!type.open(QIODevice::ReadOnly))
                continue;
            bool ok = false;
            // toInt has to stand before the test of ok, which it fills in. Text that is no number
            // is left out just like type 0.
            if (type.readAll().trimmed().toInt(&ok) == 0 || !ok)
                continue;
        }
        const QString device = byId.value(n, devRoot + QLatin1Char('/') + n);
        // Name and path are joined so that one sort keeps them together; SplitPortDev takes them
        // apart again below.
        entries << n + QStringLiteral("###") + device;
    }
    // Compares text, not numbers: "ttyS10" comes before "ttyS2". "ttyS1" still precedes "ttyS10",
    // because the marker's "#" sorts before "0".
    std::sort(entries.begin(), entries.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });

    QStringList words = splitCommaText(filter);
    // An empty word, as from "USB,,ACM", is contained in every path and would make all ports
    // match.
    words.removeAll(QString());
    for (const QString& entry : std::as_const(entries)) {
        QString port, device;
        SplitPortDev(entry, port, device);
        // Without filter words every port counts as matching.
        bool match = words.isEmpty();
        // One matching word is enough: "USB,ACM" accepts "/dev/ttyACM0". The words are compared
        // with the device path, which is the by-id link where there is one, so "ttyUSB" can miss
        // an adapter whose link does not contain it.
        for (const QString& w : std::as_const(words))
            match = match || device.contains(w, Qt::CaseSensitive);
        if (match) {
            // Name and path are added in the same pass, so equal positions in the two lists belong
            // to the same port when the caller passes both.
            if (matchingPorts)
                *matchingPorts << port;
            if (matchingDevices)
                *matchingDevices << device;
            // The list takes over the new object; these lists are filled even when the caller
            // passes no text lists.
            matching_->Add(std::make_unique<TComPortDev>(port, device));
        } else {
            if (otherPorts)
                *otherPorts << port;
            if (otherDevices)
                *otherDevices << device;
            others_->Add(std::make_unique<TComPortDev>(port, device));
        }
    }
    // Finding no ports is also a success; only a folder that cannot be opened gives false.
    return true;
}

} // namespace orv
