#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace orv {

// Character format of a run. A colour is 0xRRGGBB, or -1 for the automatic (window text) colour.
struct RichCharFormat {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    // The rich edit's default font; a name read from a stored text is kept as it was written.
    QString font = QStringLiteral("MS Sans Serif");
    int halfPoints = 16;
    qint32 color = -1;

    friend bool operator==(const RichCharFormat&, const RichCharFormat&) = default;
};

// Text of one format. Inside a paragraph a tab is '\t' and a line break '\n'.
struct RichRun {
    QString text;
    RichCharFormat format;

    friend bool operator==(const RichRun&, const RichRun&) = default;
};

enum class RichAlignment { Left, Centre, Right, Justified };

// Indents in twips (1/1440 inch); the first-line indent is relative to the left indent.
struct RichParagraphFormat {
    RichAlignment alignment = RichAlignment::Left;
    int leftIndent = 0;
    int rightIndent = 0;
    int firstLineIndent = 0;

    friend bool operator==(const RichParagraphFormat&, const RichParagraphFormat&) = default;
};

struct RichParagraph {
    RichParagraphFormat format;
    QList<RichRun> runs;

    QString text() const;
    friend bool operator==(const RichParagraph&, const RichParagraph&) = default;
};

// A findings text as the windows show it: paragraphs of formatted runs. The reader never puts two
// runs of the same format side by side, and the writer's output reads back to the same model.
struct RichTextDocument {
    QList<RichParagraph> paragraphs;

    bool isEmpty() const { return paragraphs.isEmpty(); }
    friend bool operator==(const RichTextDocument&, const RichTextDocument&) = default;
};

// A stored text as the model. Bytes that do not begin with "{\rtf" are plain Windows-1252 text, one
// paragraph per line in the rich edit's default format. Anything else is read as RTF; a damaged or
// hostile text gives what could be read, never an error, in memory proportional to its size.
RichTextDocument readRichText(const QByteArray& stored);

// The model as RTF in the shape a rich edit writes (Windows-1252, "\uN?" for what the code page
// cannot hold). The same model always gives the same bytes.
QByteArray writeRichText(const RichTextDocument& document);

// A model of plain text, one paragraph per line (CR LF, LF or CR), in the default format.
RichTextDocument richTextFromPlain(const QString& text);

// The text of the model, paragraphs and line breaks as CR LF.
QString richTextPlain(const RichTextDocument& document);
// The text of a stored text (plain or RTF).
QString richTextPlain(const QByteArray& stored);

} // namespace orv
