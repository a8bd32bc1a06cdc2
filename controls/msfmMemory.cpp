/*
 * Builds a small tool window around a table of seven rows and two columns, then writes the row
 * labels from the string table. The constructor creates every cell item before FormCreate runs,
 * because FormCreate sets texts on existing items. The second column stays empty here.
 */
#include "controls/msfmMemory.h"

#include "controls/KitTypes.h"
#include "platform/StringTable.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTableWidget>

namespace orv {

namespace {
constexpr int kMemoryCaption = 19070;
// Row n takes string id 19071 + n, so row 6 uses 19077.
constexpr int kFirstRowLabel = 19071; // seven labels, rows 0 to 6
} // namespace

TfmMemory::TfmMemory(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setObjectName(QStringLiteral("fmMemory"));
    setWindowTitle(LoadStr(kMemoryCaption));
    setFont(TFont(QStringLiteral("MS Sans Serif"), 8, clWindowText).toQFont());
    resize(329, 164);
    // Needs the size set just above, as rect() supplies the half width and height to subtract.
    // With no screen the position is left to the platform.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    sgMemory = new QTableWidget(7, 2, this);
    sgMemory->setObjectName(QStringLiteral("sgMemory"));
    sgMemory->setGeometry(16, 8, 305, 145);
    sgMemory->horizontalHeader()->hide();
    sgMemory->verticalHeader()->hide();
    sgMemory->horizontalHeader()->setDefaultSectionSize(100);
    // A style's minimum row height can be larger than 18 pixels and would then win over the
    // default size set next.
    sgMemory->verticalHeader()->setMinimumSectionSize(1);
    sgMemory->verticalHeader()->setDefaultSectionSize(18);
    sgMemory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int row = 0; row < 7; ++row) {
        // Column 0 is the fixed column: button face, not selectable.
        auto* label = new QTableWidgetItem;
        label->setFlags(Qt::ItemIsEnabled);
        label->setBackground(colorFromTColor(clBtnFace));
        sgMemory->setItem(row, 0, label);
        // Created without text, so that item(row, 1) is never null for code that fills in values.
        auto* value = new QTableWidgetItem;
        value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        sgMemory->setItem(row, 1, value);
    }
    FormCreate();
}

void TfmMemory::FormCreate() {
    // Doubles the default width of 100: the label column gets 200 and the value column keeps 100,
    // which together fit the 305 pixel wide table.
    sgMemory->setColumnWidth(0, 2 * sgMemory->horizontalHeader()->defaultSectionSize());
    for (int row = 0; row < 7; ++row)
        sgMemory->item(row, 0)->setText(LoadStr(kFirstRowLabel + row));
}

} // namespace orv
