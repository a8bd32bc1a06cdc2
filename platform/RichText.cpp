#include "platform/RichText.h"

#include "platform/Win1252.h"

#include <QHash>

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orv {

QString RichParagraph::text() const {
    QString s;
    for (const RichRun& run : runs)
        s += run.text;
    return s;
}

namespace {

// Deeper groups are still counted but share the state of the deepest saved one, so that a text of
// nested braces needs no memory per brace.
constexpr int kMaxSavedGroups = 256;
// Longer control words are read to their end and ignored.
constexpr int kMaxWordLength = 32;
// A rich edit shows at most 1638 pt.
constexpr int kMaxHalfPoints = 3276;
constexpr int kMaxFallbackCount = 255;
constexpr int kDefaultHalfPoints = 24;

// Bytes of one Windows code page other than 1252, through iconv.
class CodePageDecoder {
public:
    explicit CodePageDecoder(int codePage) {
        const QByteArray name = "CP" + QByteArray::number(codePage);
        handle_ = iconv_open("UTF-8", name.constData());
    }
    ~CodePageDecoder() {
        if (valid())
            iconv_close(handle_);
    }
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;

    bool valid() const { return handle_ != iconv_t(-1); }

    // A byte iconv rejects is taken as Windows-1252, so no text is dropped.
    QString decode(const QByteArray& bytes) {
        QString result;
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        QByteArray out(bytes.size() * 4 + 16, Qt::Uninitialized);
        char* in = const_cast<char*>(bytes.constData());
        size_t inLeft = size_t(bytes.size());
        while (inLeft > 0) {
            char* o = out.data();
            size_t outLeft = size_t(out.size());
            const size_t r = iconv(handle_, &in, &inLeft, &o, &outLeft);
            result += QString::fromUtf8(out.constData(), o - out.constData());
            if (r == size_t(-1) && errno != E2BIG) {
                // Invalid or incomplete sequence: this byte as Windows-1252, then go on.
                result += fromWin1252(QByteArray(in, 1));
                ++in;
                --inLeft;
                iconv(handle_, nullptr, nullptr, nullptr, nullptr);
            }
        }
        return result;
    }

private:
    iconv_t handle_;
};

// The code page of a font's character set; 0 means the document's ANSI code page.
int codePageOfCharset(int charset) {
    switch (charset) {
    case 77:
        return 10000;
    case 128:
        return 932;
    case 129:
        return 949;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    default:
        return 0;
    }
}

enum class Word {
    Rtf,
    Ansicpg,
    Deff,
    Fonttbl,
    Colortbl,
    SkipDestination,
    F,
    Fcharset,
    Red,
    Green,
    Blue,
    Par,
    Line,
    Tab,
    Pard,
    Plain,
    B,
    I,
    Ul,
    Ulnone,
    Strike,
    Fs,
    Cf,
    Ql,
    Qc,
    Qr,
    Qj,
    Li,
    Ri,
    Fi,
    Emdash,
    Endash,
    Lquote,
    Rquote,
    Ldblquote,
    Rdblquote,
    Bullet,
    U,
    Uc,
    Bin
};

const std::unordered_map<std::string_view, Word>& words() {
    static const std::unordered_map<std::string_view, Word> table = {
        {"rtf", Word::Rtf},
        {"ansicpg", Word::Ansicpg},
        {"deff", Word::Deff},
        {"fonttbl", Word::Fonttbl},
        {"colortbl", Word::Colortbl},
        {"stylesheet", Word::SkipDestination},
        {"info", Word::SkipDestination},
        {"pict", Word::SkipDestination},
        {"object", Word::SkipDestination},
        {"nonshppict", Word::SkipDestination},
        {"header", Word::SkipDestination},
        {"headerl", Word::SkipDestination},
        {"headerr", Word::SkipDestination},
        {"headerf", Word::SkipDestination},
        {"footer", Word::SkipDestination},
        {"footerl", Word::SkipDestination},
        {"footerr", Word::SkipDestination},
        {"footerf", Word::SkipDestination},
        {"footnote", Word::SkipDestination},
        {"f", Word::F},
        {"fcharset", Word::Fcharset},
        {"red", Word::Red},
        {"green", Word::Green},
        {"blue", Word::Blue},
        {"par", Word::Par},
        {"line", Word::Line},
        {"tab", Word::Tab},
        {"pard", Word::Pard},
        {"plain", Word::Plain},
        {"b", Word::B},
        {"i", Word::I},
        {"ul", Word::Ul},
        {"ulnone", Word::Ulnone},
        {"strike", Word::Strike},
        {"fs", Word::Fs},
        {"cf", Word::Cf},
        {"ql", Word::Ql},
        {"qc", Word::Qc},
        {"qr", Word::Qr},
        {"qj", Word::Qj},
        {"li", Word::Li},
        {"ri", Word::Ri},
        {"fi", Word::Fi},
        {"emdash", Word::Emdash},
        {"endash", Word::Endash},
        {"lquote", Word::Lquote},
        {"rquote", Word::Rquote},
        {"ldblquote", Word::Ldblquote},
        {"rdblquote", Word::Rdblquote},
        {"bullet", Word::Bullet},
        {"u", Word::U},
        {"uc", Word::Uc},
        {"bin", Word::Bin},
    };
    return table;
}

enum class Destination { Text, FontTable, ColorTable, Skip };

struct GroupState {
    int font = -1;
    int halfPoints = kDefaultHalfPoints;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    int colorIndex = 0;
    int fallbackCount = 1;
    Destination destination = Destination::Text;
};

struct FontEntry {
    QString name;
    int codePage = 0;
};

class RtfReader {
public:
    explicit RtfReader(const QByteArray& bytes) : p_(bytes.constData()), end_(p_ + bytes.size()) {}

    RichTextDocument read() {
        while (p_ < end_) {
            const char c = *p_++;
            switch (c) {
            case '{':
                openGroup();
                break;
            case '}':
                closeGroup();
                if (depth_ == 0)
                    p_ = end_; // what follows the document's closing brace is no part of it
                break;
            case '\\':
                controlSequence();
                break;
            case '\r':
            case '\n':
            case '\0':
                break;
            default:
                addByte(static_cast<unsigned char>(c));
            }
        }
        flushText();
        if (!paragraph_.runs.isEmpty())
            finishParagraph();
        return std::move(document_);
    }

private:
    void openGroup() {
        flushText();
        ++depth_;
        if (saved_.size() < kMaxSavedGroups)
            saved_.push_back(state_);
        fallbackToSkip_ = 0;
    }

    void closeGroup() {
        flushText();
        if (depth_ == 0)
            return;
        if (qsizetype(saved_.size()) == depth_) {
            const Destination closed = state_.destination;
            state_ = saved_.back();
            saved_.pop_back();
            if (closed == Destination::FontTable)
                fontTableDone();
        }
        --depth_;
        fallbackToSkip_ = 0;
    }

    void controlSequence() {
        if (p_ >= end_)
            return;
        const char c = *p_;
        if (!isLetter(c)) {
            ++p_;
            controlSymbol(c);
            return;
        }
        const char* start = p_;
        while (p_ < end_ && isLetter(*p_))
            ++p_;
        const std::string_view name(start, size_t(p_ - start));
        bool hasParam = false;
        qint64 param = 0;
        bool negative = false;
        if (p_ < end_ && *p_ == '-' && p_ + 1 < end_ && isDigit(p_[1])) {
            negative = true;
            ++p_;
        }
        while (p_ < end_ && isDigit(*p_)) {
            hasParam = true;
            if (param <= INT_MAX)
                param = param * 10 + (*p_ - '0');
            ++p_;
        }
        if (p_ < end_ && *p_ == ' ')
            ++p_;
        if (negative)
            param = -param;
        const int value = int(std::clamp<qint64>(param, INT_MIN, INT_MAX));
        if (name.size() > size_t(kMaxWordLength))
            return;
        controlWord(name, hasParam, value);
    }

    static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static int hexValue(char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    bool skippingFallback() {
        if (fallbackToSkip_ <= 0)
            return false;
        --fallbackToSkip_;
        return true;
    }

    void controlSymbol(char c) {
        switch (c) {
        case '\\':
        case '{':
        case '}':
            addByte(static_cast<unsigned char>(c));
            return;
        case '\'': {
            if (end_ - p_ < 2)
                return void(p_ = end_);
            const int hi = hexValue(p_[0]);
            const int lo = hexValue(p_[1]);
            if (hi < 0 || lo < 0)
                return;
            p_ += 2;
            addByte(static_cast<unsigned char>(hi * 16 + lo));
            return;
        }
        case '*':
            flushText();
            state_.destination = Destination::Skip;
            return;
        case '\r':
        case '\n':
            if (skippingFallback())
                return;
            if (state_.destination == Destination::Text) {
                flushText();
                finishParagraph();
            }
            return;
        }
        if (skippingFallback())
            return;
        switch (c) {
        case '~':
            addChar(0x00A0);
            break;
        case '-':
            addChar(0x00AD);
            break;
        case '_':
            addChar(0x2011);
            break;
        default:
            break;
        }
    }

    void controlWord(std::string_view name, bool hasParam, int value) {
        const auto it = words().find(name);
        if (it == words().end()) {
            skippingFallback();
            return;
        }
        const Word word = it->second;
        if (word == Word::Bin) {
            // Binary data is skipped wherever it is; it never ends a fallback early.
            skippingFallback();
            if (hasParam && value > 0)
                p_ += std::min<qint64>(value, end_ - p_);
            return;
        }
        if (word != Word::U && skippingFallback())
            return;
        const bool on = !hasParam || value != 0;
        switch (state_.destination) {
        case Destination::Skip:
            return;
        case Destination::FontTable:
            fontTableWord(word, hasParam, value);
            return;
        case Destination::ColorTable:
            colorTableWord(word, value);
            return;
        case Destination::Text:
            break;
        }
        switch (word) {
        case Word::Ansicpg:
            flushText();
            if (hasParam && value > 0)
                ansiCodePage_ = value;
            break;
        case Word::Deff:
            if (hasParam)
                defaultFont_ = value;
            break;
        case Word::Fonttbl:
            flushText();
            state_.destination = Destination::FontTable;
            break;
        case Word::Colortbl:
            flushText();
            state_.destination = Destination::ColorTable;
            colors_.clear();
            break;
        case Word::SkipDestination:
            flushText();
            state_.destination = Destination::Skip;
            break;
        case Word::F:
            setFormat(state_.font, hasParam ? value : defaultFont_);
            break;
        case Word::Par:
            flushText();
            finishParagraph();
            break;
        case Word::Line:
            addChar('\n');
            break;
        case Word::Tab:
            addChar('\t');
            break;
        case Word::Pard:
            flushText();
            paragraphFormat_ = RichParagraphFormat{};
            break;
        case Word::Plain: {
            flushText();
            GroupState plain;
            plain.font = defaultFont_;
            plain.fallbackCount = state_.fallbackCount;
            plain.destination = state_.destination;
            state_ = plain;
            break;
        }
        case Word::B:
            setFormat(state_.bold, on);
            break;
        case Word::I:
            setFormat(state_.italic, on);
            break;
        case Word::Ul:
            setFormat(state_.underline, on);
            break;
        case Word::Ulnone:
            setFormat(state_.underline, false);
            break;
        case Word::Strike:
            setFormat(state_.strike, on);
            break;
        case Word::Fs:
            setFormat(state_.halfPoints,
                      hasParam && value > 0 ? std::min(value, kMaxHalfPoints) : kDefaultHalfPoints);
            break;
        case Word::Cf:
            setFormat(state_.colorIndex, hasParam ? value : 0);
            break;
        case Word::Ql:
            setAlignment(RichAlignment::Left);
            break;
        case Word::Qc:
            setAlignment(RichAlignment::Centre);
            break;
        case Word::Qr:
            setAlignment(RichAlignment::Right);
            break;
        case Word::Qj:
            setAlignment(RichAlignment::Justified);
            break;
        case Word::Li:
            flushText();
            paragraphFormat_.leftIndent = hasParam ? value : 0;
            break;
        case Word::Ri:
            flushText();
            paragraphFormat_.rightIndent = hasParam ? value : 0;
            break;
        case Word::Fi:
            flushText();
            paragraphFormat_.firstLineIndent = hasParam ? value : 0;
            break;
        case Word::Emdash:
            addChar(0x2014);
            break;
        case Word::Endash:
            addChar(0x2013);
            break;
        case Word::Lquote:
            addChar(0x2018);
            break;
        case Word::Rquote:
            addChar(0x2019);
            break;
        case Word::Ldblquote:
            addChar(0x201C);
            break;
        case Word::Rdblquote:
            addChar(0x201D);
            break;
        case Word::Bullet:
            addChar(0x2022);
            break;
        case Word::U: {
            fallbackToSkip_ = 0;
            const qint64 code = value < 0 ? qint64(value) + 65536 : value;
            if (!hasParam)
                break;
            if (code >= 0 && code <= 0xFFFF)
                addChar(char16_t(code));
            fallbackToSkip_ = state_.fallbackCount;
            break;
        }
        case Word::Uc:
            state_.fallbackCount = std::clamp(hasParam ? value : 1, 0, kMaxFallbackCount);
            break;
        default:
            break;
        }
    }

    template <typename T> void setFormat(T& field, T value) {
        if (field == value)
            return;
        flushText();
        field = value;
    }

    void setAlignment(RichAlignment alignment) {
        flushText();
        paragraphFormat_.alignment = alignment;
    }

    void fontTableWord(Word word, bool hasParam, int value) {
        if (word == Word::F && hasParam) {
            fontName_.clear();
            currentFont_ = value;
            fonts_[value] = FontEntry{};
        } else if (word == Word::Fcharset && hasParam) {
            fonts_[currentFont_].codePage = codePageOfCharset(value);
        }
    }

    void colorTableWord(Word word, int value) {
        const int component = std::clamp(value, 0, 255);
        if (word == Word::Red)
            red_ = component;
        else if (word == Word::Green)
            green_ = component;
        else if (word == Word::Blue)
            blue_ = component;
        else
            return;
        colorSet_ = true;
    }

    // Text of a font-table or colour-table entry, decoded in the ANSI code page.
    void tableText(unsigned char b) {
        if (state_.destination == Destination::FontTable) {
            if (b == ';') {
                fonts_[currentFont_].name = decode(fontName_, ansiCodePage_).trimmed();
                fontName_.clear();
            } else {
                fontName_.append(char(b));
            }
        } else if (b == ';') {
            colors_.push_back(colorSet_ ? (red_ << 16) | (green_ << 8) | blue_ : -1);
            red_ = green_ = blue_ = 0;
            colorSet_ = false;
        }
    }

    void fontTableDone() {
        if (!fontName_.isEmpty() && fonts_.contains(currentFont_))
            fonts_[currentFont_].name = decode(fontName_, ansiCodePage_).trimmed();
        fontName_.clear();
    }

    void addByte(unsigned char b) {
        if (skippingFallback())
            return;
        switch (state_.destination) {
        case Destination::Text:
            pendingBytes_.append(char(b));
            return;
        case Destination::FontTable:
        case Destination::ColorTable:
            tableText(b);
            return;
        case Destination::Skip:
            return;
        }
    }

    void addChar(char16_t c) {
        if (state_.destination != Destination::Text)
            return;
        if (skippingFallback())
            return;
        flushBytes();
        pendingText_.append(QChar(c));
    }

    int codePageOfState() const {
        const auto it = fonts_.find(state_.font);
        const int cp = it != fonts_.end() ? it->second.codePage : 0;
        return cp != 0 ? cp : ansiCodePage_;
    }

    QString decode(const QByteArray& bytes, int codePage) {
        if (codePage == 1252)
            return fromWin1252(bytes);
        auto it = decoders_.find(codePage);
        if (it == decoders_.end())
            it = decoders_.emplace(codePage, std::make_unique<CodePageDecoder>(codePage)).first;
        return it->second->valid() ? it->second->decode(bytes) : fromWin1252(bytes);
    }

    void flushBytes() {
        if (pendingBytes_.isEmpty())
            return;
        pendingText_ += decode(pendingBytes_, codePageOfState());
        pendingBytes_.clear();
    }

    RichCharFormat currentFormat() const {
        RichCharFormat f;
        f.bold = state_.bold;
        f.italic = state_.italic;
        f.underline = state_.underline;
        f.strike = state_.strike;
        f.halfPoints = state_.halfPoints;
        auto font = fonts_.find(state_.font);
        if (font == fonts_.end())
            font = fonts_.find(defaultFont_);
        f.font = font != fonts_.end() ? font->second.name : QString();
        f.color = state_.colorIndex > 0 && state_.colorIndex < qsizetype(colors_.size())
                      ? colors_[size_t(state_.colorIndex)]
                      : -1;
        return f;
    }

    void flushText() {
        flushBytes();
        if (pendingText_.isEmpty())
            return;
        RichCharFormat format = currentFormat();
        if (!paragraph_.runs.isEmpty() && paragraph_.runs.last().format == format)
            paragraph_.runs.last().text += pendingText_;
        else
            paragraph_.runs.append(RichRun{pendingText_, std::move(format)});
        pendingText_.clear();
    }

    void finishParagraph() {
        paragraph_.format = paragraphFormat_;
        document_.paragraphs.append(std::move(paragraph_));
        paragraph_ = RichParagraph{};
    }

    const char* p_;
    const char* end_;
    qsizetype depth_ = 0;
    std::vector<GroupState> saved_;
    GroupState state_;
    RichParagraphFormat paragraphFormat_;
    int fallbackToSkip_ = 0;

    int ansiCodePage_ = 1252;
    int defaultFont_ = 0;
    std::map<int, FontEntry> fonts_;
    int currentFont_ = 0;
    QByteArray fontName_;
    std::vector<qint32> colors_;
    int red_ = 0, green_ = 0, blue_ = 0;
    bool colorSet_ = false;
    std::map<int, std::unique_ptr<CodePageDecoder>> decoders_;

    QByteArray pendingBytes_;
    QString pendingText_;
    RichParagraph paragraph_;
    RichTextDocument document_;
};

// ---- writer

class RtfWriter {
public:
    QByteArray write(const RichTextDocument& document) {
        collectTables(document);
        out_.reserve(256 + document.paragraphs.size() * 64);
        out_ += "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1031{\\fonttbl";
        for (qsizetype i = 0; i < fonts_.size(); ++i) {
            out_ += "{\\f" + QByteArray::number(i) + "\\fnil\\fcharset0 ";
            pendingWord_ = false;
            for (const QChar c : fonts_[i])
                character(c.unicode());
            out_ += ";}";
        }
        out_ += "}\r\n";
        if (!colors_.isEmpty()) {
            out_ += "{\\colortbl ;";
            for (const qint32 rgb : colors_)
                out_ += "\\red" + QByteArray::number((rgb >> 16) & 0xFF) + "\\green" +
                        QByteArray::number((rgb >> 8) & 0xFF) + "\\blue" + QByteArray::number(rgb & 0xFF) +
                        ";";
            out_ += "}\r\n";
        }
        out_ += "\\viewkind4\\uc1\\pard";
        pendingWord_ = true;
        RichParagraphFormat previous;
        for (qsizetype i = 0; i < document.paragraphs.size(); ++i) {
            const RichParagraph& paragraph = document.paragraphs[i];
            if (i > 0 && paragraph.format != previous) {
                out_ += "\\pard";
                pendingWord_ = true;
            }
            if (i == 0 || paragraph.format != previous)
                paragraphWords(paragraph.format);
            previous = paragraph.format;
            for (const RichRun& run : paragraph.runs) {
                formatWords(run.format);
                for (const QChar c : run.text)
                    character(c.unicode());
            }
            out_ += "\\par\r\n";
            pendingWord_ = false;
        }
        out_ += "}";
        return std::move(out_);
    }

private:
    void collectTables(const RichTextDocument& document) {
        for (const RichParagraph& paragraph : document.paragraphs)
            for (const RichRun& run : paragraph.runs) {
                if (!fontIndex_.contains(run.format.font)) {
                    fontIndex_.insert(run.format.font, int(fonts_.size()));
                    fonts_.append(run.format.font);
                }
                if (run.format.color >= 0 && !colorIndex_.contains(run.format.color)) {
                    colorIndex_.insert(run.format.color, int(colors_.size()) + 1);
                    colors_.append(run.format.color);
                }
            }
        if (fonts_.isEmpty())
            fonts_.append(RichCharFormat{}.font);
    }

    void word(const char* name, int value) {
        out_ += name;
        out_ += QByteArray::number(value);
        pendingWord_ = true;
    }
    void flag(const char* name, bool on) {
        out_ += name;
        if (!on)
            out_ += '0';
        pendingWord_ = true;
    }

    void paragraphWords(const RichParagraphFormat& f) {
        if (f.firstLineIndent != 0)
            word("\\fi", f.firstLineIndent);
        if (f.leftIndent != 0)
            word("\\li", f.leftIndent);
        if (f.rightIndent != 0)
            word("\\ri", f.rightIndent);
        static constexpr std::array<const char*, 4> kAlignment = {nullptr, "\\qc", "\\qr", "\\qj"};
        if (const char* a = kAlignment[size_t(f.alignment)]) {
            out_ += a;
            pendingWord_ = true;
        }
    }

    // Only what differs from the reader's state at this point; font and size are always written
    // with the first run, as a rich edit does.
    void formatWords(const RichCharFormat& f) {
        const int font = fontIndex_.value(f.font);
        if (font != font_)
            word("\\f", font_ = font);
        if (f.halfPoints != halfPoints_)
            word("\\fs", halfPoints_ = f.halfPoints);
        const int color = f.color >= 0 ? colorIndex_.value(f.color) : 0;
        if (color != color_)
            word("\\cf", color_ = color);
        if (f.bold != bold_)
            flag("\\b", bold_ = f.bold);
        if (f.italic != italic_)
            flag("\\i", italic_ = f.italic);
        if (f.underline != underline_) {
            out_ += (underline_ = f.underline) ? "\\ul" : "\\ulnone";
            pendingWord_ = true;
        }
        if (f.strike != strike_)
            flag("\\strike", strike_ = f.strike);
    }

    void character(char16_t c) {
        if (c == '\t' || c == '\n') {
            out_ += c == '\t' ? "\\tab" : "\\line";
            pendingWord_ = true;
            return;
        }
        if (c >= 0x20 && c < 0x7F) {
            if (pendingWord_)
                out_ += ' ';
            pendingWord_ = false;
            if (c == '\\' || c == '{' || c == '}')
                out_ += '\\';
            out_ += char(c);
            return;
        }
        pendingWord_ = false;
        bool ok = true;
        const QByteArray b =
            c < 0x80 || (c >= 0xA0 && c <= 0xFF) ? QByteArray(1, char(c)) : toWin1252(QString(QChar(c)), &ok);
        if (ok) {
            static constexpr char kHex[] = "0123456789abcdef";
            const auto v = static_cast<unsigned char>(b[0]);
            out_ += "\\'";
            out_ += kHex[v >> 4];
            out_ += kHex[v & 0xF];
        } else {
            // Signed 16 bits, as rich edits write it; the "?" is the fallback other readers show.
            out_ += "\\u" + QByteArray::number(int(qint16(c))) + '?';
        }
    }

    QByteArray out_;
    QList<QString> fonts_;
    QHash<QString, int> fontIndex_;
    QList<qint32> colors_;
    QHash<qint32, int> colorIndex_;
    bool pendingWord_ = false;
    // The reader's state after the header: default font, 12 pt, automatic colour. Font and size
    // start unknown so that the first run names them.
    int font_ = -1;
    int halfPoints_ = -1;
    int color_ = 0;
    bool bold_ = false;
    bool italic_ = false;
    bool underline_ = false;
    bool strike_ = false;
};

} // namespace

RichTextDocument richTextFromPlain(const QString& text) {
    RichTextDocument document;
    if (text.isEmpty())
        return document;
    qsizetype start = 0;
    const qsizetype n = text.size();
    while (true) {
        qsizetype end = start;
        while (end < n && text[end] != '\r' && text[end] != '\n')
            ++end;
        RichParagraph paragraph;
        if (end > start)
            paragraph.runs.append(RichRun{text.mid(start, end - start), RichCharFormat{}});
        document.paragraphs.append(std::move(paragraph));
        if (end >= n)
            break;
        start = end + (text[end] == '\r' && end + 1 < n && text[end + 1] == '\n' ? 2 : 1);
    }
    return document;
}

RichTextDocument readRichText(const QByteArray& stored) {
    if (!stored.startsWith("{\\rtf"))
        return richTextFromPlain(fromWin1252(stored));
    return RtfReader(stored).read();
}

QByteArray writeRichText(const RichTextDocument& document) {
    return RtfWriter().write(document);
}

QString richTextPlain(const RichTextDocument& document) {
    QString text;
    for (qsizetype i = 0; i < document.paragraphs.size(); ++i) {
        if (i > 0)
            text += QLatin1String("\r\n");
        for (const RichRun& run : document.paragraphs[i].runs) {
            if (!run.text.contains(QLatin1Char('\n'))) {
                text += run.text;
                continue;
            }
            QString lines = run.text;
            text += lines.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
        }
    }
    return text;
}

QString richTextPlain(const QByteArray& stored) {
    return richTextPlain(readRichText(stored));
}

} // namespace orv
