/*
 * Drives Qt widgets through one access object that reads and writes them by pointer and works out
 * the kind of each widget itself. The tests cover kinds, captions taken from buddy labels, plain
 * values, rich text, radio groups, visibility and pages. Rich text takes the longest path: stored
 * bytes are loaded into a QTextEdit, and saving turns its document back into bytes, which have to
 * match what was stored. Several cases pass null or a plain QObject, for which the access gives a
 * neutral answer.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

#include "controls/myspin.h"
#include "controls/QtEditControls.h"
#include "controls/QtRichText.h"
#include "controls/ShellLook.h"

using namespace orv;

TEST(QtEditControls, KindFollowsTheWidgetClassOrItsNamedKind) {
    QtEditControlAccess access;
    QLineEdit edit;
    QLineEdit mask;
    // An input mask is all that separates a MaskEdit from an Edit, as both are QLineEdit.
    mask.setInputMask(QStringLiteral("99.99.9999"));
    TFloatSpinEdit fse;
    QSpinBox spin;
    QSpinBox cspin;
    // Two kinds share the class QSpinBox, so the property names the one that the class alone
    // cannot tell.
    cspin.setProperty("editKind", QStringLiteral("CSpinEdit"));
    QLabel label;
    QPlainTextEdit memo;
    QTextEdit rich;
    QCheckBox check;
    QComboBox combo;
    QObject other;
    const std::pair<QObject*, EditControlKind> cases[] = {
        {&edit, EditControlKind::Edit},         {&mask, EditControlKind::MaskEdit},
        {&fse, EditControlKind::FloatSpinEdit}, {&spin, EditControlKind::SpinEdit},
        {&cspin, EditControlKind::CSpinEdit},   {&label, EditControlKind::Label},
        {&memo, EditControlKind::Memo},         {&rich, EditControlKind::RichEdit},
        {&check, EditControlKind::CheckBox},    {&combo, EditControlKind::ComboBox},
        {&other, EditControlKind::None},        {nullptr, EditControlKind::None},
    };
    // The null entry has no meta object, hence the choice in the failure text.
    for (const auto& [control, kind] : cases)
        EXPECT_EQ(access.kind(control), kind) << (control ? control->metaObject()->className() : "null");
}

// What the window shows for a control: its label (the one whose buddy it is) or its own text, without
// accelerator marks; nothing for a control without either.
TEST(QtEditControls, CaptionIsTheLabelOrTheButtonTextWithoutAcceleratorMarks) {
    QtEditControlAccess access;
    QWidget window;
    auto* gewicht = new QLineEdit(&window);
    (new QLabel(QStringLiteral("Akt. Gewic&ht"), &window))->setBuddy(gewicht);
    // A doubled ampersand stands for a literal one, and the closing colon is dropped: "Telefon &&
    // Fax:" gives "Telefon & Fax".
    auto* telefon = new QLineEdit(&window);
    (new QLabel(QStringLiteral("Telefon && Fax:"), &window))->setBuddy(telefon);
    auto* ohne = new QLineEdit(&window);
    // This label has no buddy, so the edit field before it keeps an empty caption even though they
    // share a window.
    new QLabel(QStringLiteral("Daneben"), &window);
    auto* pathologisch = new QCheckBox(QStringLiteral("&Pathologisch"), &window);
    QObject other;
    const std::pair<QObject*, QString> cases[] = {
        {gewicht, QStringLiteral("Akt. Gewicht")},
        {telefon, QStringLiteral("Telefon & Fax")},
        {ohne, QString()},
        {pathologisch, QStringLiteral("Pathologisch")},
        {&other, QString()},
        {nullptr, QString()},
    };
    for (const auto& [control, caption] : cases)
        EXPECT_EQ(access.caption(control), caption) << caption.toStdString();
}

// The labels change while the window lives: what is asked after the change (a new text at once, a new buddy,
// a new or removed label from the next turn of the event loop on) is what the window then shows, also
// in a second window asked in between.
TEST(QtEditControls, CaptionFollowsTheWindowsLabelsAsTheyChange) {
    // One access object serves both windows throughout, so anything it remembers about labels has
    // to stay correct for each of them.
    QtEditControlAccess access;
    QWidget window;
    auto* gewicht = new QLineEdit(&window);
    auto* groesse = new QLineEdit(&window);
    auto* label = new QLabel(QStringLiteral("Gewicht"), &window);
    label->setBuddy(gewicht);
    QWidget other;
    auto* puls = new QLineEdit(&other);
    (new QLabel(QStringLiteral("Puls"), &other))->setBuddy(puls);
    EXPECT_EQ(access.caption(gewicht), QStringLiteral("Gewicht"));
    EXPECT_EQ(access.caption(groesse), QString());
    EXPECT_EQ(access.caption(puls), QStringLiteral("Puls"));

    // Read back without running the event loop, unlike the buddy changes below.
    label->setText(QStringLiteral("Akt. Gewicht"));
    EXPECT_EQ(access.caption(gewicht), QStringLiteral("Akt. Gewicht"));
    label->setBuddy(groesse);
    // A changed buddy needs one turn of the event loop before the captions follow it.
    QCoreApplication::processEvents();
    EXPECT_EQ(access.caption(gewicht), QString());
    EXPECT_EQ(access.caption(groesse), QStringLiteral("Akt. Gewicht"));

    (new QLabel(QStringLiteral("Gewicht neu"), &window))->setBuddy(gewicht);
    QCoreApplication::processEvents();
    EXPECT_EQ(access.caption(gewicht), QStringLiteral("Gewicht neu"));
    // With its label gone, groesse has to fall back to an empty caption; the access must not go on
    // using the deleted label.
    delete label;
    QCoreApplication::processEvents();
    EXPECT_EQ(access.caption(groesse), QString());
    EXPECT_EQ(access.caption(puls), QStringLiteral("Puls"));
}

TEST(QtEditControls, ValuesMoveInAndOut) {
    QtEditControlAccess access;
    QLineEdit edit;
    access.setText(&edit, QStringLiteral("Müller"));
    EXPECT_EQ(access.text(&edit), QStringLiteral("Müller"));

    TFloatSpinEdit fse;
    // Raises the upper limit so that 72.5 lies within it.
    fse.MaxFloatValue = 100;
    access.setFloatValue(&fse, 72.5);
    EXPECT_DOUBLE_EQ(access.floatValue(&fse), 72.5);

    QSpinBox spin;
    // QSpinBox starts with the range 0 to 99, which would turn -7 into 0.
    spin.setRange(-100, 100);
    access.setIntValue(&spin, -7);
    EXPECT_EQ(access.intValue(&spin), -7);
    EXPECT_EQ(access.spinValueType(&spin), SpinValueType::Integer);

    QCheckBox check;
    access.setChecked(&check, true);
    EXPECT_TRUE(access.checked(&check));

    QComboBox combo;
    combo.addItems({QStringLiteral("a"), QStringLiteral("b")});
    access.setItemIndex(&combo, 1);
    EXPECT_EQ(access.itemIndex(&combo), 1);
    access.setItemIndex(&combo, 5); // out of range selects nothing
    EXPECT_EQ(access.itemIndex(&combo), -1);
}

namespace {

// Returns exactly the bytes the access writes, so tests can compare them with stored ones.
QByteArray save(QtEditControlAccess& access, QTextEdit& rich) {
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    access.saveRichText(&rich, out);
    return out.data();
}

// The data is set before opening, because QBuffer ignores setData() while it is open.
void load(QtEditControlAccess& access, QTextEdit& rich, const QByteArray& stored) {
    QBuffer in;
    in.setData(stored);
    in.open(QIODevice::ReadOnly);
    access.loadRichText(&rich, in);
}

} // namespace

TEST(QtEditControls, RichEditSavesBoldUmlautsAsRtfAndLoadsThemBackIdentical) {
    QtEditControlAccess access;
    QTextEdit typed;
    load(access, typed, QByteArray()); // as a record fills an empty findings field
    QTextCursor cursor(typed.document());
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.insertText(QStringLiteral("Gr\u00f6\u00dfe \u00fcber Ma\u00df"), bold);
    cursor.insertText(QStringLiteral(" normal \u20ac \u03a9 {x}\\"), QTextCharFormat());
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("zweite\tZeile"));
    const QByteArray stored = save(access, typed);
    EXPECT_TRUE(stored.startsWith("{\\rtf1\\ansi\\ansicpg1252")) << stored.constData();
    // Of the two blanks after \b0 the first ends the control word and the second belongs to the
    // text.
    EXPECT_TRUE(stored.contains("\\b Gr\\'f6\\'dfe \\'fcber Ma\\'df\\b0  normal \\'80 \\u937? \\{x\\}\\\\"))
        << stored.constData();

    QTextEdit shown;
    load(access, shown, stored);
    EXPECT_EQ(shown.toPlainText(), typed.toPlainText());
    // Compares the models as well, since equal plain text would not reveal lost formatting.
    EXPECT_TRUE(richTextFromQTextDocument(*shown.document()) == richTextFromQTextDocument(*typed.document()));
    QTextCursor first(shown.document());
    // A cursor reports the format of the character before it, so it has to step past the first
    // letter.
    first.movePosition(QTextCursor::Right);
    EXPECT_EQ(first.charFormat().fontWeight(), QFont::Bold);
    // Saving what was loaded gives the same bytes, so opening and storing a record does not alter
    // it.
    EXPECT_EQ(save(access, shown), stored);
}

TEST(QtEditControls, OurOwnRtfPassesThroughARichEditByteForByte) {
    // The runs mix default formatting, a fully formatted Arial run at 20 half-points, which is 10
    // pt, and an uncommon font name. The name has to survive the trip whatever font is used on
    // screen.
    RichCharFormat plain;
    RichCharFormat arial;
    arial.font = QStringLiteral("Arial");
    arial.halfPoints = 20;
    arial.color = 0xC00000;
    arial.italic = arial.underline = arial.strike = true;
    RichCharFormat unknownFont;
    unknownFont.font = QStringLiteral("Frutiger Roman Praxis");
    // The paragraphs use all four alignments; the second holds a line break and a tab inside one
    // run, and the third is empty, so each of these has to come back from the document unchanged.
    const RichTextDocument model{{
        {{RichAlignment::Centre, 0, 0, 0}, {{QStringLiteral("Befund"), arial}}},
        {{RichAlignment::Left, 720, 300, -360},
         {{QStringLiteral("Zeile\nneue Zeile\tTab "), plain}, {QStringLiteral("fremd"), unknownFont}}},
        {{RichAlignment::Justified, 0, 0, 0}, {}},
        {{RichAlignment::Right, 1, 7, 0}, {{QStringLiteral("rechts"), plain}}},
    }};
    const QByteArray stored = writeRichText(model);
    QtEditControlAccess access;
    QTextEdit rich;
    load(access, rich, stored);
    EXPECT_EQ(save(access, rich), stored);
}

TEST(QtEditControls, RichEditShowsTheDefaultFontInTheProgramsSansAndReadsPlainBlobs) {
    QtEditControlAccess access;
    QTextEdit rich;
    // Without an RTF header the bytes are read as Windows-1252 text, where E4 is ä, and the CR LF
    // pair becomes one paragraph break.
    load(access, rich, QByteArray("Befund: \xE4rztlich\r\nZeile 2"));
    EXPECT_EQ(rich.toPlainText(), QStringLiteral("Befund: \u00e4rztlich\nZeile 2"));
    QTextCursor cursor(rich.document());
    cursor.movePosition(QTextCursor::Right);
    const QFont font = cursor.charFormat().font();
    // Only the display uses the substitute family; the saved font table below still names MS Sans
    // Serif.
    EXPECT_EQ(font.families().value(0), shellFontFamily(QStringLiteral("MS Sans Serif")));
    EXPECT_EQ(font.pointSizeF(), 8.0);
    const QByteArray stored = save(access, rich);
    EXPECT_TRUE(stored.contains("{\\f0\\fnil\\fcharset0 MS Sans Serif;}")) << stored.constData();
    // RTF counts font sizes in half-points, so 8 pt is written as \fs16.
    EXPECT_TRUE(stored.contains("\\f0\\fs16 Befund: \\'e4rztlich\\par\r\nZeile 2\\par"))
        << stored.constData();
    // The plain text has CR LF between the lines but none at the end, although the last paragraph
    // also closes with \par.
    EXPECT_EQ(richTextPlain(stored), QStringLiteral("Befund: \u00e4rztlich\r\nZeile 2"));
}

TEST(QtEditControls, AnEmptyConverterStoresPlainWindows1252) {
    QtEditControlAccess access;
    // With no converter set, loading and saving bypass RTF, and the E4 byte comes back as it went
    // in.
    access.setRichTextConverter({});
    QTextEdit rich;
    load(access, rich, QByteArray("Befund: \xE4rztlich"));
    EXPECT_EQ(rich.toPlainText(), QStringLiteral("Befund: \u00e4rztlich"));
    EXPECT_EQ(save(access, rich), QByteArray("Befund: \xE4rztlich"));
}

TEST(QtEditControls, RadioButtonsOfAGroupCanBeSelectedAndAllCleared) {
    QtEditControlAccess access;
    QWidget group;
    auto* a = new QRadioButton(&group);
    auto* b = new QRadioButton(&group);
    EXPECT_EQ(access.kind(a), EditControlKind::RadioButton);
    access.setChecked(a, true);
    access.setChecked(b, true);
    EXPECT_FALSE(access.checked(a)); // the group keeps one selected
    EXPECT_TRUE(access.checked(b));
    // Qt ignores setChecked(false) on the checked button of an exclusive group, so the access has
    // to work around that. Exclusivity must be on again afterwards, which the check of
    // autoExclusive() confirms.
    access.setChecked(b, false); // a group may also have none selected
    EXPECT_FALSE(access.checked(a));
    EXPECT_FALSE(access.checked(b));
    EXPECT_TRUE(b->autoExclusive());
    access.setChecked(a, true);
    EXPECT_TRUE(access.checked(a));
}

TEST(QtEditControls, VisibleEnabledAndThePageOfAPageControl) {
    QtEditControlAccess access;
    QWidget window;
    auto* box = new QCheckBox(&window);
    // QWidget::isVisible() would be false here, so the answer has to rest on whether the box
    // itself was hidden.
    EXPECT_TRUE(access.visible(box)); // before the window is shown
    access.setVisible(box, false);
    EXPECT_FALSE(access.visible(box));
    access.setEnabled(box, false);
    EXPECT_FALSE(access.enabled(box));
    access.setEnabled(box, true);
    EXPECT_TRUE(access.enabled(box));

    QTabWidget tabs;
    auto* first = new QWidget;
    auto* second = new QWidget;
    // addTab() makes the tab widget the parent of the page, which it then deletes; the same holds
    // for the pages of the stack below.
    tabs.addTab(first, QStringLiteral("Allgemein"));
    tabs.addTab(second, QStringLiteral("Profil"));
    EXPECT_EQ(access.currentPage(&tabs), first);
    access.setCurrentPage(&tabs, second);
    EXPECT_EQ(access.currentPage(&tabs), second);
    QWidget stranger;
    access.setCurrentPage(&tabs, &stranger); // not one of its pages: no change
    EXPECT_EQ(access.currentPage(&tabs), second);

    QStackedWidget stack;
    auto* p1 = new QWidget;
    auto* p2 = new QWidget;
    stack.addWidget(p1);
    stack.addWidget(p2);
    access.setCurrentPage(&stack, p2);
    EXPECT_EQ(access.currentPage(&stack), p2);
    // An object without pages gives null instead of a page.
    QObject plain;
    EXPECT_EQ(access.currentPage(&plain), nullptr);
}
