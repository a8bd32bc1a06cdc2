#include <gtest/gtest.h>

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextEdit>

#include "controls/myspin.h"
#include "controls/QtEditControls.h"

using namespace orv;

TEST(QtEditControls, KindFollowsTheWidgetClassOrItsNamedKind) {
    QtEditControlAccess access;
    QLineEdit edit;
    QLineEdit mask;
    mask.setInputMask(QStringLiteral("99.99.9999"));
    TFloatSpinEdit fse;
    QSpinBox spin;
    QSpinBox cspin;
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
    for (const auto& [control, kind] : cases)
        EXPECT_EQ(access.kind(control), kind) << (control ? control->metaObject()->className() : "null");
}

TEST(QtEditControls, ValuesMoveInAndOut) {
    QtEditControlAccess access;
    QLineEdit edit;
    access.setText(&edit, QStringLiteral("Müller"));
    EXPECT_EQ(access.text(&edit), QStringLiteral("Müller"));

    TFloatSpinEdit fse;
    fse.MaxFloatValue = 100;
    access.setFloatValue(&fse, 72.5);
    EXPECT_DOUBLE_EQ(access.floatValue(&fse), 72.5);

    QSpinBox spin;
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

TEST(QtEditControls, RichTextIsStoredAsWindows1252TextUnlessAConverterIsSet) {
    QtEditControlAccess access;
    QTextEdit rich;
    QBuffer in;
    in.setData(QByteArray("Befund: \xE4rztlich"));
    in.open(QIODevice::ReadOnly);
    access.loadRichText(&rich, in);
    EXPECT_EQ(rich.toPlainText(), QStringLiteral("Befund: ärztlich"));
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    access.saveRichText(&rich, out);
    EXPECT_EQ(out.data(), QByteArray("Befund: \xE4rztlich"));

    access.setRichTextConverter({[](const QByteArray&) { return QStringLiteral("<b>fett</b>"); },
                                 [](const QString&, const QString& plain) { return plain.toUtf8() + "!"; }});
    in.seek(0);
    access.loadRichText(&rich, in);
    EXPECT_EQ(rich.toPlainText(), QStringLiteral("fett"));
    QBuffer out2;
    out2.open(QIODevice::WriteOnly);
    access.saveRichText(&rich, out2);
    EXPECT_EQ(out2.data(), QByteArray("fett!"));
}
