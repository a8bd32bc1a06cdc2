/*
 * Lets the user choose one database from a numbered list in the registry. The first show fills the
 * table, one row per entry with description, name and RAW path; OK copies the current row into
 * asBeschreibung, asDBName and asRAWPath and makes Execute return true. Rows are added through
 * setRowCount, because the filling code writes to the cell items without checking that they exist.
 */
#include "ui/patient/edfmAskAltDB.h"

#include "controls/KitTypes.h"
#include "controls/SuperButtonKomp.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTableWidget>

namespace orv {

namespace {

constexpr TColor kBackground = 3355443;

} // namespace

TfmAskAltDB::TfmAskAltDB(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fmAskAltDB"));
    setWindowTitle(QStringLiteral("Datenbank auswählen"));
    setFixedSize(880, 431);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colorFromTColor(kBackground));
    setPalette(pal);

    sgDB = new QTableWidget(this);
    sgDB->setObjectName(QStringLiteral("sgDB"));
    sgDB->setGeometry(0, 0, 880, 385);
    sgDB->setColumnCount(3);
    sgDB->setColumnWidth(0, 250);
    sgDB->setColumnWidth(1, 368);
    sgDB->setColumnWidth(2, 250);
    sgDB->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgDB->setSelectionMode(QAbstractItemView::SingleSelection);
    sgDB->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgDB->verticalHeader()->hide();
    sgDB->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background-color: %1; color: white; }")
            .arg(colorFromTColor(kBackground).name()));
    // The design rows: the header and one empty row.
    setRowCount(1);

    btnOK = new TSuperButton(this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->SetCaption(QStringLiteral("&OK"));
    btnOK->setGeometry(560, 393, 150, 30);
    btnOK->SetOnClick([this](QObject*) { btnOKClick(); });

    btnCancel = new TSuperButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->SetCaption(QStringLiteral("&Abbrechen"));
    btnCancel->setGeometry(720, 393, 150, 30);
    btnCancel->SetOnClick([this](QObject*) { btnCancelClick(); });
}

// QTableWidget creates new rows without items, so the added cells get theirs here; the table owns
// them. Going from 1 to 3 rows makes 6 items, while shrinking skips the loop and the table deletes
// what falls away.
void TfmAskAltDB::setRowCount(int rows) {
    const int before = sgDB->rowCount();
    sgDB->setRowCount(rows);
    for (int r = before; r < rows; ++r)
        for (int c = 0; c < 3; ++c)
            sgDB->setItem(r, c, new QTableWidgetItem());
    // Keeps a row current whenever there is one, so OK has something to read.
    if (sgDB->currentRow() < 0 && rows > 0)
        sgDB->setCurrentCell(0, 0);
}

bool TfmAskAltDB::Execute() {
    return exec() == QDialog::Accepted;
}

void TfmAskAltDB::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Filling happens once per dialog, so showing it again keeps the rows and the selection. The
    // flag is set before the read, so a failed read is not repeated either.
    if (!filled_) {
        filled_ = true;
        FormShow();
    }
}

// Without the key or the count value this returns early and leaves the single empty row from the
// constructor.
void TfmAskAltDB::FormShow() {
    try {
        Registry reg(RegRoot::LocalMachine, RegWrite::Default);
        if (!reg.openKey(QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB\\AltDB"), false))
            return;
        if (!reg.valueExists(QStringLiteral("nAltDBCount")))
            return;
        nAnzahl = reg.readInteger(QStringLiteral("nAltDBCount"));
        // Going through 0 discards the old items. The one fresh row stays blank when the count is
        // 0, as the loop then does not run.
        sgDB->setRowCount(0);
        setRowCount(1);
        sgDB->setHorizontalHeaderLabels({LoadStr(15198), LoadStr(15197), LoadStr(15399)});
        // A missing numbered value is written as an empty text, so the list can be completed by hand.
        auto text = [&reg](const QString& name) {
            if (!reg.valueExists(name)) {
                reg.writeString(name, QString());
                return QString();
            }
            return reg.readString(name);
        };
        for (int i = 1; i <= nAnzahl; ++i) {
            setRowCount(i);
            // Registry numbers start at 1 and have at least two digits, table rows start at 0:
            // entry 1 is read from asAltDBName01 into row 0, entry 12 from asAltDBName12 into row
            // 11.
            const QString n = QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
            sgDB->item(i - 1, 0)->setText(text(QStringLiteral("asAltDBBeschreibung") + n));
            sgDB->item(i - 1, 1)->setText(text(QStringLiteral("asAltDBName") + n));
            sgDB->item(i - 1, 2)->setText(text(QStringLiteral("asAltDBRAWPath") + n));
        }
        sgDB->setCurrentCell(0, 0);
    } catch (const std::exception& e) {
        showError(messageOf(e));
    }
}

// A missing row or item yields an empty text, and the dialog is accepted all the same. OK on the
// blank row therefore returns true from Execute with three empty texts.
void TfmAskAltDB::btnOKClick() {
    const int row = sgDB->currentRow();
    auto cell = [this, row](int column) {
        const QTableWidgetItem* item = row >= 0 ? sgDB->item(row, column) : nullptr;
        return item ? item->text() : QString();
    };
    asBeschreibung = cell(0);
    asDBName = cell(1);
    asRAWPath = cell(2);
    accept();
}

// The three result fields are left untouched, so they mean something only after Execute has
// returned true.
void TfmAskAltDB::btnCancelClick() {
    reject();
}

// Enter and Escape are taken before QDialog's own key handling and follow the same path as the two
// buttons.
void TfmAskAltDB::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        btnOKClick();
        return;
    case Qt::Key_Escape:
        event->accept();
        btnCancelClick();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

// The factory ignores the database component it is handed; the dialog has no parent and belongs to
// the caller.
void installAskAltDBDialog() {
    setAskAltDBDialogFactory(
        [](TExtDB*) -> std::unique_ptr<AskAltDBDialog> { return std::make_unique<TfmAskAltDB>(); });
}

} // namespace orv
