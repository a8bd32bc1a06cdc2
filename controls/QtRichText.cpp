/*
 * Turns stored rich text into a QTextDocument for editing and back into bytes. Loading parses the
 * bytes into paragraphs and runs and inserts them as blocks and formatted text; saving walks the
 * blocks and their fragments and rebuilds the same model. The two directions share the kStored
 * properties: loading attaches the original font name and indents to the formats, and saving
 * writes them back as long as the displayed value still matches. For that match both directions
 * must use the same displayFamily() and the same pixel scale.
 */
#include "controls/QtRichText.h"

#include "controls/ShellLook.h"
#include "platform/EditControls.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include <cmath>

namespace orv {

namespace {

// The stored values kept beside Qt's own, so that what the user did not change is written back
// exactly: the font name (Qt may substitute another family), and indents in twips (Qt keeps pixels).
constexpr int kStoredFontName = QTextFormat::UserProperty + 1;
// The ids must stay distinct, since the three indents are kept in the same block format.
constexpr int kStoredLeftIndent = QTextFormat::UserProperty + 2;
constexpr int kStoredRightIndent = QTextFormat::UserProperty + 3;
constexpr int kStoredFirstLineIndent = QTextFormat::UserProperty + 4;

// Screen pixels at 96 per inch; 15 twips each.
constexpr double kTwipsPerPixel = 15.0;

// Taken from the model's default format, so the name is kept in one place.
const QString& richEditDefaultFont() {
    static const QString name = RichCharFormat{}.font;
    return name;
}

QString systemSansFamily() {
    return shellFontFamily(QString());
}

QFont defaultDocumentFont() {
    QFont font(systemSansFamily());
    font.setPointSizeF(RichCharFormat{}.halfPoints / 2.0);
    return font;
}

// Used when loading and again in fromCharFormat() to test whether the family is still the one
// loaded. It has to give the same answer both times, or untouched text would lose its stored name.
QString displayFamily(const QString& stored) {
    return stored.isEmpty() || stored.compare(richEditDefaultFont(), Qt::CaseInsensitive) == 0
               ? systemSansFamily()
               : shellFontFamily(stored);
}

QTextCharFormat toCharFormat(const RichCharFormat& f) {
    QTextCharFormat c;
    c.setFontFamilies({displayFamily(f.font)});
    c.setProperty(kStoredFontName, f.font);
    // Sizes are stored in half points: 17 shows as 8.5 pt.
    c.setFontPointSize(f.halfPoints / 2.0);
    c.setFontWeight(f.bold ? QFont::Bold : QFont::Normal);
    c.setFontItalic(f.italic);
    c.setFontUnderline(f.underline);
    c.setFontStrikeOut(f.strike);
    // A negative colour means the text has none of its own. The foreground then stays unset, which
    // fromCharFormat() can tell from an explicit black, stored as 0.
    if (f.color >= 0)
        c.setForeground(QColor(QRgb(f.color)));
    return c;
}

Qt::Alignment toAlignment(RichAlignment a) {
    switch (a) {
    case RichAlignment::Centre:
        return Qt::AlignHCenter;
    case RichAlignment::Right:
        return Qt::AlignRight;
    case RichAlignment::Justified:
        return Qt::AlignJustify;
    case RichAlignment::Left:
        break;
    }
    return Qt::AlignLeft;
}

// The bits are tested one by one because Qt can combine them with vertical or absolute flags.
// Whatever has none of the three counts as left.
RichAlignment fromAlignment(Qt::Alignment a) {
    if (a & Qt::AlignHCenter)
        return RichAlignment::Centre;
    if (a & Qt::AlignJustify)
        return RichAlignment::Justified;
    if (a & Qt::AlignRight)
        return RichAlignment::Right;
    return RichAlignment::Left;
}

// The margins are set in pixels for display and the exact twips kept beside them: 720 twips show
// as 48 pixels.
QTextBlockFormat toBlockFormat(const RichParagraphFormat& f) {
    QTextBlockFormat b;
    b.setAlignment(toAlignment(f.alignment));
    b.setLeftMargin(f.leftIndent / kTwipsPerPixel);
    b.setRightMargin(f.rightIndent / kTwipsPerPixel);
    b.setTextIndent(f.firstLineIndent / kTwipsPerPixel);
    b.setProperty(kStoredLeftIndent, f.leftIndent);
    b.setProperty(kStoredRightIndent, f.rightIndent);
    b.setProperty(kStoredFirstLineIndent, f.firstLineIndent);
    return b;
}

// The twips read unless the user changed the indent since.
int twips(const QTextBlockFormat& b, int property, double pixels) {
    if (b.hasProperty(property)) {
        const int stored = b.intProperty(property);
        // Half a pixel is 7.5 twips of slack. A stored 700 shows as 46.67 pixels and comes back as
        // 700, while a margin moved to 60 pixels is 13.33 away and is written as 900.
        if (std::abs(stored / kTwipsPerPixel - pixels) < 0.5)
            return stored;
    }
    return int(std::lround(pixels * kTwipsPerPixel));
}

RichParagraphFormat fromBlockFormat(const QTextBlockFormat& b) {
    RichParagraphFormat f;
    f.alignment = fromAlignment(b.alignment());
    f.leftIndent = twips(b, kStoredLeftIndent, b.leftMargin());
    f.rightIndent = twips(b, kStoredRightIndent, b.rightMargin());
    f.firstLineIndent = twips(b, kStoredFirstLineIndent, b.textIndent());
    return f;
}

RichCharFormat fromCharFormat(const QTextCharFormat& c, const QFont& documentFont) {
    RichCharFormat f;
    // Attributes the fragment does not set itself are filled in from the document's default font.
    const QFont font = c.font().resolve(documentFont);
    const QString family = font.families().isEmpty() ? font.family() : font.families().first();
    const QString stored = c.property(kStoredFontName).toString();
    // The stored name is kept while its display family is still the one in use, so "Tahoma" shown
    // in a substitute is saved as "Tahoma". Another family means the font was changed, and that
    // name is written; the system's sans font leaves the model's default name.
    if (c.hasProperty(kStoredFontName) && displayFamily(stored) == family)
        f.font = stored;
    else if (family != systemSansFamily())
        f.font = family;
    const double points = font.pointSizeF();
    // A font sized in pixels reports -1 here, and the model's default size then stays. The clamp
    // holds the result between 0.5 and 1638 pt.
    if (points > 0)
        f.halfPoints = std::clamp(int(std::lround(points * 2)), 1, 3276);
    // The model knows only bold or not, so semi-bold and heavier weights count as bold.
    f.bold = font.weight() >= QFont::DemiBold;
    f.italic = font.italic();
    f.underline = font.underline();
    f.strike = font.strikeOut();
    // The mask drops the alpha byte. Opaque red is 0xFFFF0000, which would be negative as a qint32
    // and read as no colour; masked it is 0xFF0000.
    if (c.hasProperty(QTextFormat::ForegroundBrush) && c.foreground().style() != Qt::NoBrush)
        f.color = qint32(c.foreground().color().rgb() & 0xFFFFFF);
    return f;
}

} // namespace

void richTextToQTextDocument(const RichTextDocument& text, QTextDocument& document) {
    // Loading is no edit the user could undo.
    const bool undo = document.isUndoRedoEnabled();
    document.setUndoRedoEnabled(false);
    document.clear();
    document.setDefaultFont(defaultDocumentFont());
    QTextCursor cursor(&document);
    for (qsizetype i = 0; i < text.paragraphs.size(); ++i) {
        const RichParagraph& paragraph = text.paragraphs[i];
        const QTextBlockFormat block = toBlockFormat(paragraph.format);
        // The block's own character format comes from its first run, or from the default when
        // there is none, so an empty paragraph has a font too.
        const QTextCharFormat first =
            toCharFormat(paragraph.runs.isEmpty() ? RichCharFormat{} : paragraph.runs.first().format);
        // A cleared document already holds one block, which the first paragraph takes over;
        // inserting a block for it would leave an empty line on top.
        if (i == 0) {
            cursor.setBlockFormat(block);
            cursor.setBlockCharFormat(first);
        } else {
            cursor.insertBlock(block, first);
        }
        // A newline inside a run is a line break within the paragraph. insertText() would start a
        // new block at it, so it goes in as a line separator, which saving turns back.
        for (const RichRun& run : paragraph.runs) {
            QString s = run.text;
            s.replace(QLatin1Char('\n'), QChar(QChar::LineSeparator));
            cursor.insertText(s, toCharFormat(run.format));
        }
    }
    document.setUndoRedoEnabled(undo);
    document.setModified(false);
}

RichTextDocument richTextFromQTextDocument(const QTextDocument& document) {
    RichTextDocument text;
    const QFont documentFont = document.defaultFont();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        RichParagraph paragraph;
        paragraph.format = fromBlockFormat(block.blockFormat());
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            QString s = fragment.text();
            s.replace(QChar(QChar::LineSeparator), QLatin1Char('\n'));
            // This character stands for an embedded object such as an image, which a run of text
            // cannot hold; a fragment of nothing else is skipped.
            s.remove(QChar(QChar::ObjectReplacementCharacter));
            if (s.isEmpty())
                continue;
            RichCharFormat format = fromCharFormat(fragment.charFormat(), documentFont);
            // Qt may split text over differences the model does not record, so neighbours whose
            // formats are equal after conversion are joined into one run.
            if (!paragraph.runs.isEmpty() && paragraph.runs.last().format == format)
                paragraph.runs.last().text += s;
            else
                paragraph.runs.append(RichRun{s, std::move(format)});
        }
        // A block without text is kept as a paragraph without runs, so blank lines survive saving.
        text.paragraphs.append(std::move(paragraph));
    }
    // An empty editor is no text at all.
    if (text.paragraphs.size() == 1 && text.paragraphs.first().runs.isEmpty())
        text.paragraphs.clear();
    return text;
}

void loadRichTextDocument(const QByteArray& stored, QTextDocument& document) {
    richTextToQTextDocument(readRichText(stored), document);
}

QByteArray saveRichTextDocument(const QTextDocument& document) {
    return writeRichText(richTextFromQTextDocument(document));
}

QtEditControlAccess::RichTextConverter qtRichTextConverter() {
    return {loadRichTextDocument, saveRichTextDocument};
}

// Does nothing unless a QtEditControlAccess is installed already. Its constructor sets this same
// converter, so the call matters only after setRichTextConverter() has put in another.
void installQtRichTextConverter() {
    if (auto* access = dynamic_cast<QtEditControlAccess*>(editControlAccess()))
        access->setRichTextConverter(qtRichTextConverter());
}

} // namespace orv
