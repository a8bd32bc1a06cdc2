/*
 * Shows training sessions from an in-memory table in a grid and lets the user turn the "Aktiv"
 * flag of each one. The constructor defines the fields, opens the table, connects the grid and
 * gives the flag column its own delegate. A click or the space bar goes from the delegate to
 * AktivUmschalten, which writes the table, and painting reads the flag from that same table. Grid
 * rows and record numbers therefore have to stay in the same order.
 */
#include "ui/training/edfmRTAusw.h"

#include "controls/extdbgrid.h"
#include "controls/SuperButtonKomp.h"
#include "ui/training/DialogKeys.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <iterator>

namespace orv {

namespace {

const QColor kRTAuswFensterFarbe(0x33, 0x33, 0x33); // 3355443
const QString kAktiv = QStringLiteral("Aktiv");

// The "Aktiv" column: a check box instead of a text, turned by a click or the space bar; no editor.
class AktivSpalte : public QStyledItemDelegate {
public:
    explicit AktivSpalte(TfmRTAuswForm* form) : QStyledItemDelegate(form), form_(form) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        // The base class's painting is not called, so the whole cell is filled here, in the
        // highlight colour when selected.
        painter->fillRect(option.rect, option.palette.color(selected ? QPalette::Highlight : QPalette::Base));
        QStyleOptionButton box;
        // Only the size of the style's indicator rectangle matters, as the next step moves it to
        // the middle of the cell.
        box.rect = QApplication::style()->subElementRect(QStyle::SE_CheckBoxIndicator, &box, option.widget);
        box.rect.moveCenter(option.rect.center());
        box.state =
            QStyle::State_Enabled |
            (form_->jvmdRTA.value(index.row(), kAktiv).toBool() ? QStyle::State_On : QStyle::State_Off);
        QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, option.widget);
    }
    QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override {
        return nullptr;
    }
    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        // Reacting to the release and not to the press as well makes one click turn the flag once.
        const bool klick = event->type() == QEvent::MouseButtonRelease &&
                           static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
                           option.rect.contains(static_cast<QMouseEvent*>(event)->position().toPoint());
        const bool leertaste =
            event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space;
        // False leaves other events, such as the arrow keys, to the grid's usual handling.
        if (!klick && !leertaste)
            return false;
        form_->AktivUmschalten(index.row());
        return true;
    }

private:
    TfmRTAuswForm* form_;
};

} // namespace

TfmRTAuswForm::TfmRTAuswForm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fmRTAusw"));
    setWindowTitle(QStringLiteral("Reha-Trainings-Auswertung Trainingsauswahl"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kRTAuswFensterFarbe);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    using Kind = MemoryDataSet::FieldKind;
    jvmdRTA.setObjectName(QStringLiteral("jvmdRTA"));
    // The order of the fields is the order of the grid columns, and the widths below rely on it.
    // The last argument true marks a column the user cannot edit.
    jvmdRTA.addField(QStringLiteral("Nummer"), Kind::LargeInt);
    jvmdRTA.addField(QStringLiteral("Datum"), Kind::Text, 20);
    jvmdRTA.addField(QStringLiteral("Uhrzeit"), Kind::Text, 20, true);
    jvmdRTA.addField(QStringLiteral("Trainingsphasendauer"), Kind::Text, 20, true);
    jvmdRTA.addField(QStringLiteral("Trainingsart"), Kind::Text, 20, true);
    jvmdRTA.addField(kAktiv, Kind::Boolean);
    jvmdRTA.open();

    dbgRTA = new TExtDBGrid(this);
    dbgRTA->setObjectName(QStringLiteral("dbgRTA"));
    dbgRTA->SetDataSource(&jvmdRTA);
    dbgRTA->setItemDelegateForColumn(jvmdRTA.findField(kAktiv), new AktivSpalte(this));
    // One width per field in the order above, from 70 for "Nummer" to 50 for "Aktiv"; together
    // 600, which fits the window width of 640. The loop stops at the shorter of the two counts.
    const int breiten[] = {70, 90, 130, 150, 110, 50};
    for (int i = 0; i < dbgRTA->ColumnCount() && i < int(std::size(breiten)); ++i)
        dbgRTA->setColumnWidth(i, breiten[i]);

    auto* knoepfe = new QHBoxLayout;
    const auto knopf = [&](const char* name, const char* caption, std::function<void()> handler) {
        auto* b = new TSuperButton(this);
        b->setObjectName(QLatin1String(name));
        b->SetCaption(QString::fromUtf8(caption));
        b->setFixedSize(100, 28);
        // A nullptr handler becomes an empty std::function, and calling that would throw, so such
        // a button gets no click handler.
        if (handler)
            b->SetOnClick([handler](QObject*) { handler(); });
        b->Loaded();
        knoepfe->addWidget(b);
        return b;
    };
    knopf("bbtnUndo", "&Rückgängig", nullptr);
    knoepfe->addStretch();
    // There is no help to show: disabled, not a button that does nothing.
    knopf("bbtnHelp", "&Hilfe", nullptr)->SetEnabled(false);
    bbtnOK = knopf("bbtnOK", "&OK", [this] { bbtnOKClick(); });
    bbtnCancel = knopf("bbtnCancel", "&Abbrechen", [this] { bbtnCancelClick(); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(dbgRTA);
    layout->addLayout(knoepfe);
    resize(640, 400);
    // The keys go through the buttons' Click, so keyboard and mouse end the dialog by the same
    // handlers.
    new DialogKeyPreview(
        this, [this] { bbtnOK->Click(); }, [this] { bbtnCancel->Click(); });
}

// The table is a member and is destroyed right after this body, while the grid is a child widget
// that QWidget's destructor deletes later. Without this step the grid would still point to a
// destroyed table.
TfmRTAuswForm::~TfmRTAuswForm() {
    // The grid lets go of the table before the table goes.
    dbgRTA->SetDataSource(nullptr);
}

int TfmRTAuswForm::ShowModal() {
    // Subtracting the window's own centre gives its top left corner: 640 x 400 on a free area of
    // 1920 x 1040 at the origin gives (959, 519) - (319, 199) = (640, 320).
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    return exec();
}

// Rows count from 0, and a row outside the table changes nothing. The record becomes the current
// one first, because edit, fieldValue and post work on the current record; it stays current
// afterwards.
void TfmRTAuswForm::AktivUmschalten(int row) {
    if (row < 0 || row >= jvmdRTA.recordCount())
        return;
    jvmdRTA.setRecNo(row);
    jvmdRTA.edit();
    jvmdRTA.setFieldValue(kAktiv, !jvmdRTA.fieldValue(kAktiv).toBool());
    jvmdRTA.post();
}

} // namespace orv
