/*
 * Checks the conversion between RTF bytes and the RichTextDocument model, whose paragraphs hold
 * runs of equally formatted text, in both directions. Small builders assemble models by hand;
 * writeRichText turns a model into bytes, readRichText turns bytes back into a model, and
 * richTextPlain flattens either bytes or a model to text with CRLF line ends. Writer tests compare
 * exact bytes, while reader tests feed handwritten RTF, plain Windows-1252 text and malformed
 * input. The round-trip cases tie both sides together, so a change to one side usually needs a
 * matching change to the other. The tests share no mutable state and can run in any order.
 */
#include "platform/RichText.h"

#include "platform/Win1252.h"

#include <gtest/gtest.h>

using namespace orv;

namespace {

// Starts from the default format and lets the callback alter it, so a case states only what
// differs. The parameter is a plain function pointer: the generic lambdas passed here convert to
// it because they capture nothing, and one with a capture would not compile.
RichCharFormat fmt(void (*change)(RichCharFormat&) = nullptr) {
    RichCharFormat f;
    if (change)
        change(f);
    return f;
}

RichParagraph para(QList<RichRun> runs, RichParagraphFormat format = {}) {
    return RichParagraph{format, std::move(runs)};
}

RichTextDocument doc(QList<RichParagraph> paragraphs) {
    return RichTextDocument{std::move(paragraphs)};
}

// Renders a model as one line per paragraph so that a failed comparison prints a readable
// difference instead of just "false". The run text fills the last placeholder, %8, so a percent
// sequence inside the text can't be taken for a marker by a later arg() call.
QString describe(const RichTextDocument& d) {
    QString s;
    for (const RichParagraph& p : d.paragraphs) {
        s += QString("[%1 li%2 ri%3 fi%4]")
                 .arg(int(p.format.alignment))
                 .arg(p.format.leftIndent)
                 .arg(p.format.rightIndent)
                 .arg(p.format.firstLineIndent);
        for (const RichRun& r : p.runs)
            s += QString("(%1%2%3%4 %5 %6 %7 \"%8\")")
                     .arg(r.format.bold ? "b" : "")
                     .arg(r.format.italic ? "i" : "")
                     .arg(r.format.underline ? "u" : "")
                     .arg(r.format.strike ? "s" : "")
                     .arg(r.format.font)
                     .arg(r.format.halfPoints)
                     .arg(r.format.color)
                     .arg(r.text);
        s += "\n";
    }
    return s;
}

// The name is only a label for the failure trace; the model serves as both input and expected
// result.
struct RoundTripCase {
    const char* name;
    RichTextDocument model;
};

// Models that must survive writing and reading unchanged. Neighbouring runs in a paragraph differ
// in format, because the written RTF marks a run boundary only by a format change; two equal
// neighbours would come back as one run. The control character case needs escaping by the writer,
// since a raw carriage return in RTF is not text.
std::vector<RoundTripCase> roundTripCases() {
    const RichCharFormat plain;
    return {
        {"empty document", doc({})},
        {"empty paragraphs", doc({para({}), para({{"Mitte", plain}}), para({})})},
        {"bold",
         doc({para({{"normal ", plain}, {"fett", fmt([](auto& f) { f.bold = true; })}, {"5", plain}})})},
        {"italic", doc({para({{"x", fmt([](auto& f) { f.italic = true; })}, {"y", plain}})})},
        {"underline",
         doc({para({{"unter", fmt([](auto& f) { f.underline = true; })}, {"strichen", plain}})})},
        {"strike-out",
         doc({para({{"durch", fmt([](auto& f) { f.strike = true; })}, {" gestrichen", plain}})})},
        {"all styles at once",
         doc({para({{"alles", fmt([](auto& f) { f.bold = f.italic = f.underline = f.strike = true; })},
                    {"nichts", plain}})})},
        {"font faces", doc({para({{"Arial ", fmt([](auto& f) { f.font = "Arial"; })},
                                  {"Courier New", fmt([](auto& f) { f.font = "Courier New"; })}}),
                            para({{"Standard", plain}})})},
        {"sizes", doc({para({{"12 pt ", fmt([](auto& f) { f.halfPoints = 24; })},
                             {"10,5 pt", fmt([](auto& f) { f.halfPoints = 21; })}})})},
        {"colours", doc({para({{"rot", fmt([](auto& f) { f.color = 0xFF0000; })},
                               {"blau", fmt([](auto& f) { f.color = 0x0000FF; })},
                               {"auto", plain},
                               {"rot", fmt([](auto& f) { f.color = 0xFF0000; })}})})},
        {"alignments",
         doc({para({{"links", plain}}), para({{"mitte", plain}}, {RichAlignment::Centre, 0, 0, 0}),
              para({{"rechts", plain}}, {RichAlignment::Right, 0, 0, 0}),
              para({{"Block", plain}}, {RichAlignment::Justified, 0, 0, 0}), para({{"links", plain}})})},
        {"indents",
         doc({para({{"eingerückt", plain}}, {RichAlignment::Left, 720, 360, -360}),
              para({{"gleich", plain}}, {RichAlignment::Left, 720, 360, -360}), para({{"zurück", plain}})})},
        {"tabs and line breaks", doc({para({{"Größe\t180 cm\nGewicht\t80 kg", plain}})})},
        {"umlauts and sharp s", doc({para({{"ÄÖÜ äöü ß Größe Übelkeit", plain}})})},
        {"euro sign", doc({para({{"Zuzahlung 10 €", plain}})})},
        {"outside the code page", doc({para({{"Ω ≤ 5 µV → ok 😀", plain}})})},
        {"braces and backslashes",
         doc({para({{"{Wert} \\ C:\\Daten\\{x}", fmt([](auto& f) { f.bold = true; })}})})},
        {"digits and spaces after words",
         doc({para({{" 1", fmt([](auto& f) { f.bold = true; })}, {"2 ", plain}, {"  ", fmt([](auto& f) {
                                                                                     // This run is just two spaces. RTF swallows one
                                                                                     // space after a control word as its delimiter, so
                                                                                     // the writer has to emit that delimiter in addition
                                                                                     // to both spaces of text.
                                                                                     f.italic = true;
                                                                                 })}})})},
        {"control characters", doc({para({{QString("a") + QChar(0x01) + "b" + QChar('\r') + "c", plain}})})},
    };
}

} // namespace

TEST(RichText, ModelWrittenAndReadBackIsUnchangedAndOurOutputIsStable) {
    for (const RoundTripCase& c : roundTripCases()) {
        SCOPED_TRACE(c.name);
        const QByteArray written = writeRichText(c.model);
        ASSERT_TRUE(written.startsWith("{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1031{\\fonttbl"));
        // The output must be pure ASCII, with other characters escaped. The cast matters where
        // char is signed: byte 0xE4 would be negative there and would slip through the comparison
        // with 0x80.
        for (const char ch : written)
            ASSERT_TRUE(static_cast<unsigned char>(ch) < 0x80) << written.constData();
        const RichTextDocument read = readRichText(written);
        // The text form comes first for its readable message; the operator== check below remains
        // the authoritative comparison of the models.
        EXPECT_EQ(describe(read), describe(c.model)) << written.constData();
        EXPECT_TRUE(read == c.model);
        // Writing the reread model must give identical bytes, so loading and saving an unchanged
        // text doesn't alter what is stored.
        EXPECT_EQ(writeRichText(read), written);
    }
}

TEST(RichText, WriterUsesTheShapeOfARichEdit) {
    RichCharFormat bold;
    bold.bold = true;
    const RichTextDocument d = doc({para({{"Gr\u00f6\u00dfe {1} \\", RichCharFormat{}}, {"fett", bold}}),
                                    para({{"10 \u20ac \u03a9", RichCharFormat{}}})});
    EXPECT_EQ(
        writeRichText(d),
        QByteArray("{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1031{\\fonttbl{\\f0\\fnil\\fcharset0 MS Sans "
                   "Serif;}}\r\n"
                   "\\viewkind4\\uc1\\pard\\f0\\fs16 Gr\\'f6\\'dfe \\{1\\} \\\\\\b fett\\par\r\n"
                   "\\b0 10 \\'80 \\u937?\\par\r\n"
                   "}"));

    // The colour is packed as 0xRRGGBB, so 0xC00000 gives \red192\green0\blue0. The colour table
    // opens with an empty entry for the automatic colour at index 0, which makes the first real
    // colour \cf1. The size is the same in both runs, so no second \fs appears.
    RichCharFormat red;
    red.color = 0xC00000;
    red.font = "Arial";
    EXPECT_EQ(
        writeRichText(doc({para({{"a", RichCharFormat{}}, {"b", red}}, {RichAlignment::Centre, 0, 0, 0})})),
        QByteArray("{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1031{\\fonttbl{\\f0\\fnil\\fcharset0 MS Sans "
                   "Serif;}{\\f1\\fnil\\fcharset0 Arial;}}\r\n"
                   "{\\colortbl ;\\red192\\green0\\blue0;}\r\n"
                   "\\viewkind4\\uc1\\pard\\qc\\f0\\fs16 a\\f1\\cf1 b\\par\r\n"
                   "}"));
    // A document without paragraphs has no \par at all, which lets the reader tell it from one
    // holding a single empty paragraph.
    EXPECT_EQ(
        writeRichText(RichTextDocument{}),
        QByteArray("{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1031{\\fonttbl{\\f0\\fnil\\fcharset0 MS Sans "
                   "Serif;}}\r\n\\viewkind4\\uc1\\pard}"));
}

// Written by hand in the shape a rich edit stores findings.
TEST(RichText, ReadsAFindingsTextInTheShapeOfARichEdit) {
    // Covers the details that are easy to lose: raw line breaks are not text, the \*\generator
    // group is skipped, and of the two spaces after \b0 the first is the delimiter and the second
    // belongs to the text. \pard resets the paragraph format but not the character format. The
    // closing \par ends the fourth paragraph without opening a fifth.
    const QByteArray fixture =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1031{\\fonttbl{\\f0\\fnil\\fcharset0 MS Sans Serif;}"
        "{\\f1\\fswiss\\fcharset0 Arial;}}\r\n"
        "{\\colortbl ;\\red255\\green0\\blue0;}\r\n"
        "{\\*\\generator Msftedit 5.41.21.2510;}\\viewkind4\\uc1\\pard\\f0\\fs16 Sinusrhythmus, keine "
        "ST-Ver\\'e4nderungen.\\par\r\n"
        "\\b Befund:\\b0  Belastung bis 125 W, Abbruch wegen Ersch\\'f6pfung.\\par\r\n"
        "\\pard\\qc\\cf1\\f1\\fs20 Gr\\'f6\\'dfe\\tab 180 cm\\line Gewicht\\tab 82 kg\\par\r\n"
        "\\pard\\li720\\fi-360\\cf0\\f0\\fs16\\ul\\i Kontrolle\\ulnone\\i0  in 6 Monaten\\par\r\n"
        "}\r\n";
    const RichTextDocument d = readRichText(fixture);
    // The fixture's \f0\fs16 with automatic colour equals the default format, so base needs no
    // changes.
    RichCharFormat base;
    RichCharFormat bold = base;
    bold.bold = true;
    RichCharFormat red;
    red.font = "Arial";
    red.halfPoints = 20;
    red.color = 0xFF0000;
    RichCharFormat ulItalic = base;
    ulItalic.underline = ulItalic.italic = true;
    const RichTextDocument expected =
        doc({para({{"Sinusrhythmus, keine ST-Ver\u00e4nderungen.", base}}),
             para({{"Befund:", bold}, {" Belastung bis 125 W, Abbruch wegen Ersch\u00f6pfung.", base}}),
             para({{"Gr\u00f6\u00dfe\t180 cm\nGewicht\t82 kg", red}}, {RichAlignment::Centre, 0, 0, 0}),
             para({{"Kontrolle", ulItalic}, {" in 6 Monaten", base}}, {RichAlignment::Left, 720, 0, -360})});
    EXPECT_EQ(describe(d), describe(expected));
    // A \line is a newline inside a run in the model, but comes out as CRLF here, just like a
    // paragraph break. Nothing follows the last paragraph.
    EXPECT_EQ(richTextPlain(fixture),
              QString("Sinusrhythmus, keine ST-Ver\u00e4nderungen.\r\n"
                      "Befund: Belastung bis 125 W, Abbruch wegen Ersch\u00f6pfung.\r\n"
                      "Gr\u00f6\u00dfe\t180 cm\r\nGewicht\t82 kg\r\n"
                      "Kontrolle in 6 Monaten"));
}

TEST(RichText, SkipsDestinationsAndUnknownWordsAndKeepsTheText) {
    const QByteArray fixture =
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman{\\*\\panose 02020603}"
        "{\\*\\falt Times};}}"
        "{\\stylesheet{\\s0 Normal;}}{\\info{\\title Befund}{\\author Dr. X}}"
        "{\\header Kopfzeile\\par}{\\footer Fu\\'dfzeile}{\\*\\userprops{\\propname x}}"
        "\\lang1031\\nowidctlpar\\sa200 A{\\pict\\pngblip\\picw10 89504e47}{\\object{\\objdata 0102}}"
        "{\\*\\bkmkstart m}B{\\footnote Fu\\'dfnote}C\\bin4 }}}}D\\par\r\n"
        "\\'80 \\u8364?\\uc2\\u8364\\'3f\\'3fX\\uc0\\u8364 Y\\par\r\n"
        "\\emdash\\endash\\lquote\\rquote\\ldblquote\\rdblquote\\bullet\\~\\-\\_\\\\\\{\\}\\par\r\n"
        "Zeile\\\r\nneu}";
    const RichTextDocument d = readRichText(fixture);
    ASSERT_EQ(d.paragraphs.size(), 5);
    EXPECT_EQ(d.paragraphs[0].text(), "ABCD");
    // The nested \panose and \falt groups must not leak into the font name.
    EXPECT_EQ(d.paragraphs[0].runs[0].format.font, "Times New Roman");
    // Without \fs, RTF text is 24 half-points (12 pt), unlike the 16 of a default RichCharFormat.
    EXPECT_EQ(d.paragraphs[0].runs[0].format.halfPoints, 24);
    EXPECT_EQ(d.paragraphs[1].text(), QString("\u20ac \u20ac\u20acX\u20acY"));
    EXPECT_EQ(d.paragraphs[2].text(),
              QString("\u2014\u2013\u2018\u2019\u201c\u201d\u2022\u00a0\u00ad\u2011\\{}"));
    EXPECT_EQ(d.paragraphs[3].text(), "Zeile");
    EXPECT_EQ(d.paragraphs[4].text(), "neu");
}

TEST(RichText, GroupsRestoreTheCharacterStateAndPlainResetsIt) {
    // Yields one run per letter a to g, except that the closing braces must bring back the earlier
    // state: d matches b again, and e matches a. There is no \deff here, and \plain falls back to
    // the first font, Arial, at 24 half-points rather than to the \fs20 set earlier.
    const RichTextDocument d = readRichText(
        "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1 Symbol;}}\\fs20 a{\\b\\f1 b{\\i c}d}e\\b\\i f\\plain g}");
    ASSERT_EQ(d.paragraphs.size(), 1);
    const auto& runs = d.paragraphs[0].runs;
    ASSERT_EQ(runs.size(), 7) << describe(d).toStdString();
    EXPECT_EQ(runs[0].text, "a");
    EXPECT_EQ(runs[0].format.font, "Arial");
    EXPECT_EQ(runs[0].format.halfPoints, 20);
    EXPECT_EQ(runs[1].text, "b");
    EXPECT_TRUE(runs[1].format.bold);
    EXPECT_EQ(runs[1].format.font, "Symbol");
    EXPECT_TRUE(runs[2].format.italic && runs[2].format.bold);
    EXPECT_TRUE(runs[3].format == runs[1].format);
    EXPECT_TRUE(runs[4].format == runs[0].format);
    EXPECT_EQ(runs[5].text, "f");
    EXPECT_TRUE(runs[5].format.bold && runs[5].format.italic && runs[5].format.halfPoints == 20);
    EXPECT_EQ(runs[6].text, "g");
    EXPECT_FALSE(runs[6].format.bold);
    EXPECT_EQ(runs[6].format.halfPoints, 24);
    EXPECT_EQ(runs[6].format.font, "Arial");
}

TEST(RichText, CodePagesOfTheDocumentAndOfFontsDecodeHexBytes) {
    struct Case {
        const char* name;
        QByteArray rtf;
        QString text;
    };
    // A font's charset overrides the document code page: under charset 238 the bytes B9 E6 read as
    // ą and ć, where Windows-1252 would give ¹ and æ. Leaving the group returns to the outer
    // font's decoding. The Japanese bytes form pairs (93 FA, 96 7B), so successive hex escapes
    // have to be collected before decoding; the 7B is half a character, not an opening brace.
    const Case cases[] = {
        {"cyrillic document", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}",
         QString("\u041f\u0440\u0438\u0432\u0435\u0442")},
        {"central european font",
         "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}{\\f1\\fnil\\fcharset238 Arial "
         "CE;}}"
         "\\f0 \\'e4{\\f1 \\'b9\\'e6}\\'e4}",
         QString("\u00e4\u0105\u0107\u00e4")},
        {"unknown code page falls back", "{\\rtf1\\ansi\\ansicpg99999 \\'e4\\'80}", QString("\u00e4\u20ac")},
        {"missing code page is 1252", "{\\rtf1\\ansi Gr\\'f6\\'dfe}", QString("Gr\u00f6\u00dfe")},
        {"japanese double bytes", "{\\rtf1\\ansi\\ansicpg932 \\'93\\'fa\\'96\\'7b}", QString("\u65e5\u672c")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(richTextPlain(c.rtf), c.text);
    }
}

TEST(RichText, PlainWindows1252BlobIsOneParagraphPerLine) {
    // Without the RTF signature the bytes are read as Windows-1252 text. The blank third line has
    // to survive as a paragraph without runs.
    const QByteArray blob = "Z\xe4hler 1\r\nMa\xdf 2\tcm\r\n\r\nEnde \x80";
    const RichTextDocument d = readRichText(blob);
    ASSERT_EQ(d.paragraphs.size(), 4);
    EXPECT_EQ(d.paragraphs[0].text(), QString("Z\u00e4hler 1"));
    EXPECT_EQ(d.paragraphs[1].text(), QString("Ma\u00df 2\tcm"));
    EXPECT_TRUE(d.paragraphs[2].runs.isEmpty());
    EXPECT_EQ(d.paragraphs[3].runs[0].format, RichCharFormat{});
    EXPECT_EQ(richTextPlain(blob), fromWin1252(blob));
    // A lone LF or CR also ends a line, and the result is normalised to CRLF.
    EXPECT_EQ(richTextPlain(QByteArray("a\nb\rc")), QString("a\r\nb\r\nc"));
    EXPECT_TRUE(readRichText(QByteArray()).isEmpty());
    // Written as RTF, the plain text comes back unchanged.
    EXPECT_EQ(richTextPlain(writeRichText(d)), fromWin1252(blob));
}

TEST(RichText, HostileInputGivesTextWithoutCrashOrHang) {
    struct Case {
        const char* name;
        QByteArray rtf;
        // Null and empty differ here: {} skips the comparison, while "" in the signature-only case
        // is not null and so demands empty text.
        QString expectedPlain; // compared when not null
        QString contains;
    };
    // Far too deep for a reader that recurses once per brace, which would exhaust the stack. The
    // space before the last brace is text as well, hence the check for contained rather than equal
    // text.
    const QByteArray deep =
        "{\\rtf1 " + QByteArray(100000, '{') + "\\b tief" + QByteArray(100000, '}') + " }";
    const QByteArray longWord = "{\\rtf1 vor \\" + QByteArray(10000, 'x') + " nach}";
    // Font numbers are sparse and reach nearly 200 million, so they can't serve as direct array
    // indexes. The text uses \f99991, the entry for i = 1.
    const QByteArray manyFonts = [] {
        QByteArray s = "{\\rtf1{\\fonttbl";
        for (int i = 0; i < 2000; ++i)
            s += "{\\f" + QByteArray::number(i * 99991) + "\\fcharset" + QByteArray::number(i) + " F;}";
        return s + "}\\f99991 \\'e4}";
    }();
    const Case cases[] = {
        {"100000 nested braces", deep, {}, "tief"},
        {"unterminated groups", "{\\rtf1 {\\b offen {\\i noch offener", "offen noch offener", {}},
        {"negative unicode", "{\\rtf1 A\\u-4064?B}", QString("A\uF020B"), {}},
        {"huge font size", "{\\rtf1 \\fs99999999999 gro\\'df}", QString("gro\u00df"), {}},
        {"huge negative parameter", "{\\rtf1 \\li-99999999999999999999 x\\fi-2147483648 y}", "xy", {}},
        {"bin longer than the input", "{\\rtf1 vor\\bin999999 danach}", "vor", {}},
        {"bin with a huge parameter", "{\\rtf1 vor\\bin99999999999999 danach}", "vor", {}},
        {"10000-letter control word", longWord, "vor nach", {}},
        {"ends after a hex digit", "{\\rtf1 Ende\\'4", "Ende", {}},
        {"ends after a backslash", "{\\rtf1 Ende\\", "Ende", {}},
        {"ends inside a word", "{\\rtf1 Ende\\pa", "Ende", {}},
        {"invalid hex", "{\\rtf1 a\\'zzb}", "azzb", {}},
        {"unicode without parameter", "{\\rtf1 a\\u b}", "ab", {}},
        {"unicode out of range", "{\\rtf1 a\\u99999?b\\u-99999?c}", "abc", {}},
        {"huge fallback count", "{\\rtf1 a\\uc99999999999\\u65 bcdef}", "aA", {}},
        {"text after the closing brace", "{\\rtf1 drin}drau\\'dfen{\\b x}", "drin", {}},
        {"stray closing braces", "{\\rtf1 a}}}}}}}", "a", {}},
        {"colour table out of range",
         "{\\rtf1{\\colortbl;\\red999\\green-5\\blue3;}\\cf1 t\\cf-7 u\\cf99999 v}",
         "tuv",
         {}},
        {"huge font numbers", "{\\rtf1{\\fonttbl{\\f99999999999 X;}}\\f99999999999 t\\f-5 u}", "tu", {}},
        {"many fonts", manyFonts, QString("\u00e4"), {}},
        {"only the magic", "{\\rtf", "", {}},
        {"NUL bytes", QByteArray("{\\rtf1 a\0b\\'00c}", 17), QString("ab") + QChar(0) + "c", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RichTextDocument d = readRichText(c.rtf);
        const QString plain = richTextPlain(d);
        if (!c.expectedPlain.isNull()) {
            EXPECT_EQ(plain, c.expectedPlain);
        }
        if (!c.contains.isNull()) {
            EXPECT_TRUE(plain.contains(c.contains)) << plain.left(200).toStdString();
        }
        // What was read can always be written and read again.
        EXPECT_TRUE(readRichText(writeRichText(d)) == d);
    }
    // The loop above compares only text for the huge size, so the limit is checked here: the value
    // is clamped to 3276 half-points, or 1638 pt.
    EXPECT_EQ(readRichText("{\\rtf1 \\fs99999999999 x}").paragraphs[0].runs[0].format.halfPoints, 3276);
}
