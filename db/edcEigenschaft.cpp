/*
 * Holds one named value of a record, as a variant or, for a blob, as a stream, and carries it
 * through a binary stream as text or raw bytes. WriteToStream and LoadFromStream are the entry
 * points: they handle the optional name frame first, then branch on bBlob to the variant or the
 * blob pair. The helpers below report failure by throwing; the stream methods of the class catch
 * that, show the message and return false. The frames do not say whether a name was written, so
 * reader and writer must agree on bMitName and bBlob and go through the properties in the same
 * order.
 */
#include "db/edcEigenschaft.h"

#include "db/edcblob.h"
#include "db/edcEigenschaftsliste.h"
#include "db/ExtDBSettings.h"
#include "db/RawDataSettings.h"
#include "platform/DateTime.h"
#include "platform/GermanFormat.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "platform/Win1252.h"

#include <QIODevice>
#include <QRegularExpression>
#include <QtEndian>

#include <cmath>
#include <vector>

namespace orv {

namespace {

constexpr qint32 kDefaultCompLevel = 3;
constexpr qint32 kDefaultMaxMemoryStreamSize = 524288;
// Upper bound of the copy buffer, 1 MiB, so that neither a large blob nor a false length in a
// stream is allocated in one piece.
constexpr qint64 kCopyChunk = 1 << 20;

// Delphi-style "%s" formatting of the numbered texts: each "%s" takes the next argument.
QString formatS(const QString& format, const QStringList& args) {
    // One pass over the format: a "%s" inside an argument is not expanded again. A placeholder
    // without an argument becomes empty, and surplus arguments are ignored.
    QString result;
    int next = 0;
    for (int i = 0; i < format.size(); ++i) {
        if (format[i] == QLatin1Char('%') && i + 1 < format.size() && format[i + 1] == QLatin1Char('s')) {
            result += next < args.size() ? args[next] : QString();
            ++next;
            ++i;
        } else {
            result += format[i];
        }
    }
    return result;
}

// A short write counts as a failure just like a missing target, because a frame cut off in the
// middle would shift everything read after it.
void writeBytes(QIODevice* target, const char* data, qint64 size) {
    if (target == nullptr || target->write(data, size) != size)
        throw EStreamReadError(QStringLiteral("Stream-Schreibfehler"));
}

void writeInt32(QIODevice* target, qint32 value) {
    char bytes[4];
    qToLittleEndian<qint32>(value, bytes);
    writeBytes(target, bytes, 4);
}

// Fewer than four bytes left is an error, so the end of the stream is never taken for a value.
qint32 readInt32(QIODevice* source) {
    char bytes[4];
    if (source == nullptr || source->read(bytes, 4) != 4)
        throw EStreamReadError(QStringLiteral("Stream-Lesefehler"));
    return qFromLittleEndian<qint32>(bytes);
}

// A text frame's bytes up to the first zero byte. A length beyond the end yields what remains, and
// no more than that is ever allocated; a negative length cannot be.
QByteArray readTextFrame(QIODevice* source) {
    const qint32 length = readInt32(source);
    if (length < 0)
        throw EStreamReadError(QStringLiteral("Stream-Lesefehler: ungültige Textlänge %1").arg(length));
    // A sequential device has no usable size or position, so only what is available now counts as
    // the rest.
    const qint64 remaining =
        source->isSequential() ? source->bytesAvailable() : source->size() - source->pos();
    QByteArray bytes = source->read(std::min<qint64>(length, std::max<qint64>(remaining, 0)));
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return bytes;
}

// The length counts the encoded bytes, not the characters of the original text, and no terminating
// zero is written.
void writeTextFrame(QIODevice* target, const QByteArray& bytes) {
    writeInt32(target, static_cast<qint32>(bytes.size()));
    writeBytes(target, bytes.constData(), bytes.size());
}

// The general number format of the value streams: up to 15 significant digits, the decimal comma,
// the exponent form ("1E20", "1,5E-7") below 0.0001 and from 1E15 on.
QString floatText(double value) {
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (value == 0.0)
        return QStringLiteral("0"); // also for -0
    // For 0.00000015 the format gives "1.5E-07": the point becomes a comma, the exponent part
    // "-07" is split into its sign and "07", the leading zero goes, and "1,5E-7" is put together.
    // For 1E20 the plus sign of "1E+20" is dropped.
    QString text = QString::asprintf("%.15G", value);
    text.replace(QLatin1Char('.'), de::kDecimalSeparator);
    const qsizetype e = text.indexOf(QLatin1Char('E'));
    if (e >= 0) {
        QString exponent = text.mid(e + 1);
        const bool negative = exponent.startsWith(QLatin1Char('-'));
        if (exponent.startsWith(QLatin1Char('+')) || negative)
            exponent.remove(0, 1);
        // The last digit is kept even if it is a zero, so the exponent never ends up empty.
        while (exponent.size() > 1 && exponent.startsWith(QLatin1Char('0')))
            exponent.remove(0, 1);
        text = text.left(e + 1) + (negative ? QStringLiteral("-") : QString()) + exponent;
    }
    return text;
}

// Reads a number written under either decimal separator.
double parseFloatText(const QString& text) {
    // The three words that floatText writes for non-finite values are recognised before the number
    // parser sees them, here in either case. An empty text is not treated specially and is left to
    // the parser.
    const QString trimmed = text.trimmed();
    if (trimmed.compare(QLatin1String("NAN"), Qt::CaseInsensitive) == 0)
        return std::nan("");
    if (trimmed.compare(QLatin1String("INF"), Qt::CaseInsensitive) == 0)
        return HUGE_VAL;
    if (trimmed.compare(QLatin1String("-INF"), Qt::CaseInsensitive) == 0)
        return -HUGE_VAL;
    bool ok = false;
    const double value = de::parseFloat(trimmed, &ok);
    if (!ok)
        throw VariantConvertError(QStringLiteral("'%1' ist kein gültiger Gleitkommawert").arg(text));
    return value;
}

// Short date, a blank and the long time; no time at exactly midnight.
QString dateTimeText(const QVariant& value) {
    QDateTime dt = wallClockFromVariant(value);
    if (!dt.isValid())
        dt = wallClock(tDateTimeEpoch()); // an unset date is day 0
    // The time can be left out at midnight because parseDateTimeText reads a date without a time
    // as 00:00.
    const QTime time = dt.time();
    if (time == QTime(0, 0))
        return de::formatDate(dt.date());
    return de::formatDate(dt.date()) + QLatin1Char(' ') + de::formatTime(time);
}

QDateTime parseDateTimeText(const QString& text) {
    // Accepts day and month with one or two digits, a four-digit year and an optional time whose
    // seconds may be missing. Blanks around the text are allowed.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*(\d{1,2}\.\d{1,2}\.\d{4})(?:\s+(\d{1,2}:\d{1,2}(?::\d{1,2})?))?\s*$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (match.hasMatch()) {
        const QDate date = de::parseDate(match.captured(1));
        const QTime time = match.capturedLength(2) > 0 ? de::parseTime(match.captured(2)) : QTime(0, 0);
        // The pattern checks only the shape: "31.02.2020" matches it but is no date. Such texts
        // fall through to the same error as those that do not match.
        if (date.isValid() && time.isValid())
            return wallClock(date, time);
    }
    throw VariantConvertError(QStringLiteral("'%1' ist kein gültiges Datum und Uhrzeit").arg(text));
}

// A value as floating point, as the rounding converts it: integers, floats, booleans (true is -1),
// dates (days since 30.12.1899) and numeric texts.
double variantToDouble(const QVariant& value) {
    // Empty and null are not listed and therefore throw; Runden replaces them by 0 before it calls
    // this.
    switch (varType(value)) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64:
    case varSingle:
    case varDouble:
        return value.toDouble();
    case varBoolean:
        return value.toBool() ? -1.0 : 0.0;
    case varDate:
        return toTDateTime(wallClockFromVariant(value));
    case varString:
        return parseFloatText(value.toString());
    default:
        throw VariantConvertError(QStringLiteral("Ungültige Variant-Typumwandlung"));
    }
}

void showStreamError(const std::exception& e) {
    // An Error carries its message as a QString; any other exception offers only the bytes of
    // what(), which are decoded in the local 8-bit encoding.
    if (const auto* error = dynamic_cast<const Error*>(&e))
        showError(error->message());
    else
        showError(QString::fromLocal8Bit(e.what()));
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Construction

TEigenschaft::TEigenschaft()
    : msInhalt(std::make_unique<QBuffer>()), msRawFileRef(std::make_unique<QBuffer>()), nNummer(0) {
    // Both buffers are opened at once, since the stream methods read and write through stAkt
    // without opening it. stAkt only points to the current content; msInhalt keeps the ownership.
    msInhalt->open(QIODevice::ReadWrite);
    msRawFileRef->open(QIODevice::ReadWrite);
    stAkt = msInhalt.get();
}

TEigenschaft::TEigenschaft(const QString& asName_, const QString& asFeldName_,
                           const QString& asParameterName_, bool bMussFeld_, bool bBlob_, int nResID_arg,
                           int nNachkommastellen_, QObject* ctlEdit_, QObject* ctlEdit2_,
                           bool bForceFileStream_arg)
    : TEigenschaft() {
    // The name has to be set before SetnResID runs, which falls back to it for the caption.
    asName = asName_;
    asFeldName = asFeldName_;
    // Without a parameter name of its own the property uses its column name for the parameter.
    asParameterName = asParameterName_.isEmpty() ? asFeldName_ : asParameterName_;
    ctlEdit = ctlEdit_;
    ctlEdit2 = ctlEdit2_;
    // No number yet; the list that takes the property assigns it.
    nNummer = -1;
    SetnResID(nResID_arg);
    bMussFeld = bMussFeld_;
    bBlob = bBlob_;
    nNachkommastellen = nNachkommastellen_;
    bForceFileStream_ = bForceFileStream_arg; // only stored: nothing moves to a file yet
    if (bBlob)
        readBlobDefaults();
}

// Each entry gives the setting's name, its default and the member that receives the value. Called
// for blobs only, so other properties are built without looking up the settings.
void TEigenschaft::readBlobDefaults() {
    readExtDBIntegers({{"nCompLevel", kDefaultCompLevel, &nCompLevel},
                       {"nMaxMemoryStreamSize", kDefaultMaxMemoryStreamSize, &nMaxMemoryStreamSize}});
}

TEigenschaft::~TEigenschaft() {
    // The file stream is closed and released before the file is removed, because Windows refuses
    // to delete a file that is still open this way. Only a file marked as temporary is deleted;
    // any other file stays on disk.
    if (fsInhalt)
        fsInhalt->close();
    fsInhalt.reset();
    if (bTempFile && !asFileName_.isEmpty())
        QFile::remove(asFileName_);
    DeleteZipFile();
}

// With -1 no text is loaded and an existing caption stays. If the caption is empty after that,
// also because the loaded text was empty, the property's name takes its place.
void TEigenschaft::SetnResID(int value) {
    nResID_ = value;
    if (value != -1)
        asBezeichner = LoadStr(value);
    if (asBezeichner.isEmpty())
        asBezeichner = asName;
}

double TEigenschaft::Runden() {
    // Empty, null and varOleStr values count as 0. A varString is parsed instead and throws if it
    // is no number, in which case vWert keeps its value.
    const int type = varType(vWert);
    if (type == varEmpty || type == varNull || type == varOleStr)
        vWert = 0;
    const double value = variantToDouble(vWert);
    // Halves go up, towards positive infinity: with one decimal place 1.25 becomes 12.5,
    // floor(13.0) gives 13 and the result is 1.3, while -1.25 becomes floor(-12.0) and so -1.2.
    // The result also replaces vWert, which is a double from then on, even if it held an integer
    // or a text.
    const double f = std::pow(10.0, nNachkommastellen);
    const double x = value * f;
    const double r = std::floor(x + 0.5) / f;
    vWert = r;
    return r;
}

// The settings come from the record that owns the list, so there are none while the property is in
// no list or its list has no owner. GetedbAkt follows the same path, and callers of both must
// expect null.
const RawDataSettings* TEigenschaft::rawDataSettings() const {
    if (elListe == nullptr || elListe->dboOwner == nullptr)
        return nullptr;
    return elListe->dboOwner->ownerRawDataSettings();
}

TExtDB* TEigenschaft::GetedbAkt() {
    if (elListe == nullptr || elListe->dboOwner == nullptr)
        return nullptr;
    return elListe->dboOwner->ownerExtDB();
}

// ---------------------------------------------------------------------------------------------------
// Value streams: frames of int32 lengths and Windows-1252 texts, little-endian, no header.

bool TEigenschaft::StringToStream(const QString& text, QIODevice* target) {
    try {
        writeTextFrame(target, toWin1252(text));
        return true;
    } catch (const std::exception& e) {
        showStreamError(e);
        return false;
    }
}

bool TEigenschaft::StringFromStream(QString& text, QIODevice* source) {
    try {
        // The text is assigned only after the whole frame was read; on a failure the caller's text
        // stays as it was.
        text = fromWin1252(readTextFrame(source));
        return true;
    } catch (const std::exception& e) {
        showStreamError(e);
        return false;
    }
}

bool TEigenschaft::VariantToStream(QVariant& value, QIODevice* target) {
    try {
        // The frame is the type code followed by the value as text. The text is built completely
        // before the first write, so a value that cannot be converted leaves the target untouched.
        const int type = varType(value);
        QString text;
        switch (type) {
        case varInteger:
            text = QString::number(value.toInt());
            break;
        case varSingle:
            text = floatText(static_cast<double>(value.toFloat()));
            break;
        case varDouble:
            text = floatText(value.toDouble());
            break;
        case varDate:
            text = dateTimeText(value);
            break;
        case varBoolean:
            text = value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            break;
        case varString:
            text = value.toString();
            break;
        default:
            break; // empty, null, other integer widths, ...: an empty text
        }
        writeInt32(target, type);
        writeTextFrame(target, toWin1252(text));
        return true;
    } catch (const std::exception& e) {
        showStreamError(e);
        return false;
    }
}

bool TEigenschaft::VariantFromStream(QVariant& value, QIODevice* source) {
    try {
        const qint32 type = readInt32(source);
        // The text is read before the type is looked at, so the source stands behind the frame
        // even for a type that the switch does not handle, and the next value can still be read.
        const QString text = fromWin1252(readTextFrame(source));
        switch (type) {
        case varInteger: {
            bool ok = false;
            const int number = text.toInt(&ok);
            // An unreadable integer becomes 0, whereas an unreadable float or date throws and
            // makes the method return false.
            value = ok ? number : 0;
            break;
        }
        case varSingle:
            value = static_cast<float>(parseFloatText(text));
            break;
        case varDouble:
            value = parseFloatText(text);
            break;
        case varDate:
            value = parseDateTimeText(text);
            break;
        case varBoolean:
            // The comparison is exact: any text other than "TRUE" gives false.
            value = text == QLatin1String("TRUE");
            break;
        case varString:
            value = text;
            break;
        default:
            break; // the value stays as it was
        }
        return true;
    } catch (const std::exception& e) {
        showStreamError(e);
        return false;
    }
}

bool TEigenschaft::StreamToStream(QIODevice* source, QIODevice* target) {
    try {
        if (source == nullptr)
            throw EStreamReadError(QStringLiteral("Stream-Lesefehler"));
        const qint64 size = source->size();
        // The length field is a signed 32-bit integer; a larger content is refused before anything
        // is written.
        if (size > std::numeric_limits<qint32>::max())
            throw EStreamReadError(
                QStringLiteral("Stream-Schreibfehler: Inhalt zu groß (%1 Bytes)").arg(size));
        // A blob frame is the marker -1, the length and then the raw bytes.
        writeInt32(target, -1);
        writeInt32(target, static_cast<qint32>(size));
        // The content is copied from its start, wherever the source stood; afterwards the source
        // stands behind the last byte copied.
        if (!source->seek(0))
            throw EStreamReadError(QStringLiteral("Stream-Lesefehler"));
        // The buffer has at least one byte, also for an empty content, and at most one chunk. A
        // content of 2.5 MiB takes at least three reads, the last of them for the remaining 0.5
        // MiB.
        std::vector<char> buffer(
            static_cast<size_t>(std::min<qint64>(std::max<qint64>(size, 1), kCopyChunk)));
        qint64 left = size;
        while (left > 0) {
            const qint64 n = source->read(buffer.data(), std::min<qint64>(left, kCopyChunk));
            // A read that yields nothing while bytes are still due is an error; without this check
            // the loop would not end.
            if (n <= 0)
                throw EStreamReadError(QStringLiteral("Stream-Lesefehler"));
            writeBytes(target, buffer.data(), n);
            left -= n;
        }
        return true;
    } catch (const std::exception& e) {
        showStreamError(e);
        return false;
    }
}

bool TEigenschaft::StreamFromStream(QIODevice* target, QIODevice* source) {
    try {
        const qint32 marker = readInt32(source);
        // Any other first number means that this is no blob frame; it is refused before the target
        // is touched.
        if (marker != -1)
            throw EStreamReadError(formatS(LoadStr(15370), {QStringLiteral("-1"), QString::number(marker)}));
        const qint32 size = readInt32(source);
        if (size < 0)
            throw EStreamReadError(QStringLiteral("Stream-Lesefehler: ungültige Länge %1").arg(size));
        if (target == nullptr || !target->seek(0))
            throw EStreamReadError(QStringLiteral("Stream-Schreibfehler"));
        // The length comes from the stream and may be larger than what follows. The buffer stays
        // within one chunk all the same, and the loop fails as soon as the source runs dry.
        std::vector<char> buffer(
            static_cast<size_t>(std::min<qint64>(std::max<qint32>(size, 1), kCopyChunk)));
        qint64 left = size;
        while (left > 0) {
            const qint64 n = source->read(buffer.data(), std::min<qint64>(left, kCopyChunk));
            if (n <= 0)
                throw EStreamReadError(QStringLiteral("Stream-Lesefehler"));
            writeBytes(target, buffer.data(), n);
            left -= n;
        }
        return true;
    } catch (const std::exception& e) {
        showStreamError(e);
        return false;
    }
}

bool TEigenschaft::WriteToStream(QIODevice* target, bool bMitName) {
    if (bMitName && !StringToStream(asName, target))
        return false;
    if (bBlob)
        return StreamToStream(stAkt, target);
    return VariantToStream(vWert, target);
}

bool TEigenschaft::LoadFromStream(QIODevice* source, bool bMitName, bool bPruefen) {
    if (bMitName) {
        try {
            // The name frame is consumed even if it is not checked, since the value follows
            // directly behind it.
            const QByteArray name = readTextFrame(source);
            // Compared as encoded bytes: a name with characters that Windows-1252 lacks went
            // through the same conversion when it was written, and so still matches.
            if (bPruefen && name != toWin1252(asName))
                throw EStreamReadError(formatS(LoadStr(15368), {asName, fromWin1252(name)}));
        } catch (const std::exception& e) {
            showStreamError(e);
            return false;
        }
    }
    if (bBlob)
        return StreamFromStream(stAkt, source);
    return VariantFromStream(vWert, source);
}

} // namespace orv
