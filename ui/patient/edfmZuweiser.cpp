/*
 * Builds the referrer window in code and keeps its grid page and form page on one in-memory
 * dataset. setDataSource puts a watch on that dataset: its events run refreshEdits, which copies
 * the current row into the form, while typing takes the opposite way through editField, which
 * opens an edit on the row when none is open. Sorting, the active filter and undo go to the list
 * object given in setZuweiserAdressen and skip it while it is null. Choosing a referrer or none
 * posts a pending edit first and keeps the window open when that fails; cancelling drops the edit
 * and closes in either case.
 */
#include "ui/patient/edfmZuweiser.h"

#include "controls/extdbgrid.h"
#include "controls/ExtDBNavigator.h"
#include "controls/ShellLook.h"
#include "controls/SuperButtonKomp.h"
#include "platform/Error.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>

namespace orv {

namespace {

constexpr int kStrFehler = 15101;
const QString kSurrogat = QStringLiteral("Surrogat");
const QString kAktiv = QStringLiteral("Aktiv");

void errorBox(const QString& text) {
    messageService().messageBox(text, LoadStr(kStrFehler), MB_ICONERROR | MB_TASKMODAL);
}

struct ZuweiserSpalte {
    const char* field;
    const char* title; // null: the field name
    int width;
    bool visible;
};
// The order is the column index in the grid, and hidden columns count too: Surrogat is 0, Aktiv 1,
// ZID 2. FormShow addresses ZID by that index, so a column inserted before it shifts the width set
// there.
const ZuweiserSpalte kZuweiserSpalten[] = {
    {"Surrogat", nullptr, 64, false},
    {"Aktiv", nullptr, 50, true},
    {"ZID", nullptr, 64, true},
    {"MatchCode", "Matchcode", 100, true},
    {"Praxis1", "Praxis (1)", 200, true},
    {"Praxis2", "Praxis (2)", 200, true},
    {"Praxis3", "Praxis (3)", 200, true},
    {"Praxis4", "Praxis (4)", 200, true},
    {"StrasseNr", "Strasse Nr.", 200, true},
    {"PLZ", nullptr, 50, true},
    {"Ort", nullptr, 200, true},
    {"Telefon", nullptr, 100, true},
    {"Fax", nullptr, 100, true},
    {"Email", nullptr, 100, true},
};

// The form page: label, edit name, field.
struct FormFeld {
    const char* label;
    const char* edit;
    const char* field;
};
// Rows are laid out top down in this order, 26 pixels apart from y = 12. With twelve rows the
// check box below them lands at 12 + 12 * 26 = 324. pcZuweiserChange looks up DBEdit12 by name, so
// that entry has to stay.
const FormFeld kFormular[] = {
    {"Matchcode", "DBEdit1", "MatchCode"},
    {"Praxisname 1", "DBEdit2", "Praxis1"},
    {"Praxisname 2", "DBEdit3", "Praxis2"},
    {"Praxisname 3", "DBEdit4", "Praxis3"},
    {"Praxisname 4", "DBEdit5", "Praxis4"},
    {"Strasse Nr.", "DBEdit6", "StrasseNr"},
    {"PLZ", "DBEdit7", "PLZ"},
    {"Ort", "DBEdit8", "Ort"},
    {"Telefon", "DBEdit9", "Telefon"},
    {"Fax", "DBEdit10", "Fax"},
    {"Email", "DBEdit11", "Email"},
    {"ZID", "DBEdit12", "ZID"},
};

// Changes the WindowText role only, which labels, check boxes and radio buttons draw with. The
// line edits are not passed here and keep their normal text colour.
void weiss(QWidget* w) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    w->setPalette(p);
}

} // namespace

TfmZuweiser::TfmZuweiser(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fmZuweiser"));
    setWindowTitle(QStringLiteral("Zuweiser-Verwaltung"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(760, 520);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(51, 51, 51));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    pcZuweiser_ = new QTabWidget(this);
    pcZuweiser_->setObjectName(QStringLiteral("pcZuweiser"));
    pcZuweiser_->setGeometry(8, 8, 744, 400);
    // Tabs as the window draws them: maroon, the active one bold; on light tabs, where maroon reads.
    pcZuweiser_->tabBar()->setStyleSheet(
        QStringLiteral("QTabBar::tab { width: 150px; height: 20px; color: maroon; font-weight: normal; "
                       "background: %1; }"
                       "QTabBar::tab:selected { font-weight: bold; background: %2; }")
            .arg(shellTabColour(false).name(), shellTabColour(true).name()));
    auto* tsGitter = new QWidget;
    tsGitter->setObjectName(QStringLiteral("tsGitter"));
    auto* tsFormular = new QWidget;
    tsFormular->setObjectName(QStringLiteral("tsFormular"));
    for (QWidget* page : {tsGitter, tsFormular}) {
        page->setPalette(pal);
        page->setAutoFillBackground(true);
    }
    pcZuweiser_->addTab(tsGitter, QStringLiteral("Liste"));
    pcZuweiser_->addTab(tsFormular, QStringLiteral("Formular"));

    dbgZuweiser_ = new TExtDBGrid(tsGitter);
    dbgZuweiser_->setObjectName(QStringLiteral("dbgZuweiser"));
    dbgZuweiser_->setGeometry(4, 4, 730, 364);
    dbgZuweiser_->bSortOnTitleClick = true;
    dbgZuweiser_->bDrawSortArrow = true;
    QPalette gp = dbgZuweiser_->palette();
    gp.setColor(QPalette::Base, QColor(51, 51, 51));
    gp.setColor(QPalette::Text, Qt::white);
    dbgZuweiser_->setPalette(gp);
    TFont titel = dbgZuweiser_->TitleFont();
    titel.Bold = true;
    dbgZuweiser_->SetTitleFont(titel);
    // The field name is read through the column pointer, so a sort reported without a column is
    // ignored.
    dbgZuweiser_->OnColumnSort = [this](TExtDBGrid*, TColumn* column, bool desc) {
        if (column)
            dbgZuweiserColumnSort(column->FieldName, desc);
    };
    connect(dbgZuweiser_, &QTableView::doubleClicked, this, [this] { BitBtn2Click(); });

    buildFormular(tsFormular);
    // The form page is made current before the signal is connected, so pcZuweiserChange does not
    // run during construction.
    pcZuweiser_->setCurrentWidget(tsFormular);
    connect(pcZuweiser_, &QTabWidget::currentChanged, this, [this] { pcZuweiserChange(); });

    ExtDBNavigator1_ = new TExtDBNavigator(this);
    ExtDBNavigator1_->setObjectName(QStringLiteral("ExtDBNavigator1"));
    ExtDBNavigator1_->setGeometry(8, 416, 270, 25);
    ExtDBNavigator1_->SetVisibleButton(nbRefresh, false);

    rbtnAlle_ = new QRadioButton(QStringLiteral("alle"), this);
    rbtnAlle_->setObjectName(QStringLiteral("rbtnAlle"));
    rbtnAlle_->setGeometry(300, 418, 60, 19);
    rbtnNurAktive_ = new QRadioButton(QStringLiteral("nur aktive"), this);
    rbtnNurAktive_->setObjectName(QStringLiteral("rbtnNurAktive"));
    rbtnNurAktive_->setGeometry(370, 418, 100, 19);
    rbtnAlle_->setChecked(true);
    // clicked reports user clicks but not setChecked, so neither the preset above nor
    // setNurAktiveChecked triggers the filter through this connection.
    for (QRadioButton* r : {rbtnAlle_, rbtnNurAktive_}) {
        weiss(r);
        connect(r, &QRadioButton::clicked, this, [this] { rbtnFilterClick(); });
    }

    auto button = [this](const char* name, const QString& caption, int x, void (TfmZuweiser::*handler)()) {
        auto* b = new TSuperButton(this);
        b->setObjectName(QLatin1String(name));
        b->SetCaption(caption);
        b->setGeometry(x, 480, 140, 25);
        b->SetOnClick([this, handler](QObject*) { (this->*handler)(); });
        return b;
    };
    button("bbtnUndo", QStringLiteral("&Rückgängig"), 8, &TfmZuweiser::bbtnUndoClick);
    button("BitBtn2", QStringLiteral("&Zuweiser auswählen"), 456, &TfmZuweiser::BitBtn2Click);
    button("BitBtn1", QStringLiteral("&Kein Zuweiser"), 608, &TfmZuweiser::BitBtn1Click);
    // Created hidden. Its handler still serves Esc and the title bar's close button, which arrive
    // through reject.
    button("bbtnCancel", QStringLiteral("&Abbrechen"), 304, &TfmZuweiser::bbtnCancelClick)->setVisible(false);
}

// The watch callback captures this, so it has to be removed from a dataset that outlives the
// window. After a Destroyed event the pointer is already null and there is nothing to unregister.
TfmZuweiser::~TfmZuweiser() {
    if (dsZwAdr_)
        dsZwAdr_->unwatch(watchId_);
}

void TfmZuweiser::buildFormular(QWidget* page) {
    int y = 12;
    for (const FormFeld& f : kFormular) {
        auto* l = new QLabel(QString::fromUtf8(f.label), page);
        l->setGeometry(12, y + 3, 100, 17);
        weiss(l);
        auto* e = new QLineEdit(page);
        e->setObjectName(QLatin1String(f.edit));
        e->setFrame(false);
        e->setGeometry(120, y, 400, 21);
        l->setBuddy(e);
        const QString field = QLatin1String(f.field);
        // textEdited fires for typing but not for setText, so filling the form from the dataset
        // does not come back as an edit.
        connect(e, &QLineEdit::textEdited, this,
                [this, field](const QString& text) { editField(field, text); });
        edits_.push_back({e, field});
        y += 26;
    }
    DBCheckBox2_ = new QCheckBox(QStringLiteral("Aktiv"), page);
    DBCheckBox2_->setObjectName(QStringLiteral("DBCheckBox2"));
    DBCheckBox2_->setGeometry(120, y, 100, 19);
    // Stored as the field's true and false ("Wahr", "Falsch" on the box).
    DBCheckBox2_->setProperty("ValueChecked", QStringLiteral("Wahr"));
    DBCheckBox2_->setProperty("ValueUnchecked", QStringLiteral("Falsch"));
    weiss(DBCheckBox2_);
    connect(DBCheckBox2_, &QCheckBox::clicked, this, [this](bool on) { editField(kAktiv, on); });
}

// The old watch is removed before the pointer and id are overwritten, since the id belongs to the
// old dataset. A null dataset detaches the grid and the navigator and leaves the form empty.
void TfmZuweiser::setDataSource(MemoryDataSet* dataSet) {
    if (dsZwAdr_)
        dsZwAdr_->unwatch(watchId_);
    dsZwAdr_ = dataSet;
    dbgZuweiser_->SetDataSource(dataSet);
    ExtDBNavigator1_->SetDataSource(dataSet);
    if (dataSet) {
        watchId_ = dataSet->watch([this](DataSet::Event e) {
            // Only the pointer is dropped here: the dataset is going away and its fields must not
            // be read any more.
            if (e == DataSet::Destroyed) {
                dsZwAdr_ = nullptr;
                return;
            }
            refreshEdits();
        });
        dbgZuweiser_->ClearColumns();
        for (const ZuweiserSpalte& s : kZuweiserSpalten) {
            TColumn* c =
                dbgZuweiser_->AddColumn(QLatin1String(s.field), QLatin1String(s.title ? s.title : s.field));
            c->Width = s.width;
            c->Visible = s.visible;
            // 3355443 is 0x333333, so each channel is 51, the same dark grey as the window and the
            // grid's base colour.
            c->Color = 3355443;
            c->Font.Color = clWhite;
            c->Title.Font.Bold = true;
        }
        for (int i = 0; i < dbgZuweiser_->ColumnCount(); ++i) {
            dbgZuweiser_->setColumnWidth(i, dbgZuweiser_->Column(i)->Width);
            dbgZuweiser_->setColumnHidden(i, !dbgZuweiser_->Column(i)->Visible);
        }
    }
    refreshEdits();
}

// Does nothing while refreshing_ is set. editField sets the flag around its own write, so the
// event caused by a keystroke does not rewrite the box being typed in.
void TfmZuweiser::refreshEdits() {
    if (refreshing_)
        return;
    refreshing_ = true;
    // Without an open dataset or a current row the boxes are emptied and the check box is cleared.
    const bool zeile = dsZwAdr_ && dsZwAdr_->active() && dsZwAdr_->recNo() >= 0;
    for (const DataEdit& d : edits_) {
        const QString text = zeile ? dsZwAdr_->fieldValue(d.field).toString() : QString();
        // setText moves the cursor to the end and drops the undo history, so it is called only
        // when the text differs.
        if (d.edit->text() != text)
            d.edit->setText(text);
    }
    DBCheckBox2_->setChecked(zeile && dsZwAdr_->fieldValue(kAktiv).toBool());
    refreshing_ = false;
}

// Writes one control's value into the current row. Typing "80" into the PLZ box calls this twice:
// "8" opens the edit and is stored, then "80" is stored in the edit already open. Nothing is
// posted here.
void TfmZuweiser::editField(const QString& field, const QVariant& value) {
    if (!dsZwAdr_ || refreshing_)
        return;
    try {
        // An edit already in progress is accepted whatever recNo reports; only opening a new one
        // needs a current row.
        if (!dsZwAdr_->editing() && dsZwAdr_->recNo() < 0) {
            // Without a row there is nothing to edit: the control shows the dataset again.
            refreshEdits();
            return;
        }
        // The controls keep what is being typed while the dataset reports the edit.
        refreshing_ = true;
        if (!dsZwAdr_->editing())
            dsZwAdr_->edit();
        dsZwAdr_->setFieldValue(field, value);
        refreshing_ = false;
    } catch (const std::exception& e) {
        // The flag has to be cleared on failure too, otherwise refreshEdits and editField would
        // return at once from then on.
        refreshing_ = false;
        errorBox(messageOf(e));
    }
}

// setChecked does not emit clicked, so the filter is applied by an explicit call. It reaches the
// list only if setZuweiserAdressen was called before.
void TfmZuweiser::setNurAktiveChecked(bool nurAktive) {
    (nurAktive ? rbtnNurAktive_ : rbtnAlle_)->setChecked(true);
    rbtnFilterClick();
}

void TfmZuweiser::setGridSortDesc(bool desc) {
    dbgZuweiser_->SetbSortDesc(desc);
}

void TfmZuweiser::setGridSortFieldName(const QString& field) {
    dbgZuweiser_->SetstrSortFieldName(field);
}

void TfmZuweiser::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TfmZuweiser::FormShow() {
    if (dbgZuweiser_->ColumnCount() > 2) {
        // Sets the width in the column object and in the view, so that both agree on 64.
        dbgZuweiser_->Column(2)->Width = 64;
        dbgZuweiser_->setColumnWidth(2, 64);
    }
}

void TfmZuweiser::pcZuweiserChange() {
    if (pcZuweiser_->currentWidget()->objectName() == QLatin1String("tsFormular"))
        findChild<QLineEdit*>(QStringLiteral("DBEdit12"))->setFocus();
}

// The list is told the sort field and direction, and the dataset is sorted separately. A field the
// dataset does not have is skipped there, though the list has already received it.
void TfmZuweiser::dbgZuweiserColumnSort(const QString& fieldName, bool bSortDesc) {
    try {
        if (zaListe_) {
            zaListe_->SetasSortField(fieldName);
            zaListe_->SetbSortDesc(bSortDesc);
        }
        if (dsZwAdr_ && dsZwAdr_->findField(fieldName) >= 0)
            dsZwAdr_->sortOnField(fieldName, true, bSortDesc);
    } catch (const std::exception& e) {
        errorBox(messageOf(e));
    }
}

// Serves both radio buttons. They exclude each other, so the state of one is enough to tell which
// is chosen.
void TfmZuweiser::rbtnFilterClick() {
    try {
        if (zaListe_)
            zaListe_->SetbNurAktive(rbtnNurAktive_->isChecked());
    } catch (const std::exception& e) {
        errorBox(messageOf(e));
    }
}

// Also true when there is nothing to post, so callers can close on true alone.
bool TfmZuweiser::postPending() {
    if (!dsZwAdr_ || !dsZwAdr_->editing())
        return true;
    try {
        dsZwAdr_->post();
        return true;
    } catch (const std::exception& e) {
        errorBox(messageOf(e));
        return false;
    }
}

void TfmZuweiser::BitBtn2Click() {
    if (postPending())
        done(1);
}

void TfmZuweiser::BitBtn1Click() {
    if (postPending())
        done(7);
}

void TfmZuweiser::bbtnUndoClick() {
    if (!zaListe_ || !dsZwAdr_)
        return;
    try {
        // An open edit is cancelled before List2MD runs. The locate comes last and looks for the
        // row whose Surrogat equals the list's asAktSurrogat.
        if (dsZwAdr_->editing())
            dsZwAdr_->cancel();
        zaListe_->List2MD();
        dsZwAdr_->locate(kSurrogat, zaListe_->asAktSurrogat);
    } catch (const std::exception& e) {
        errorBox(messageOf(e));
    }
}

void TfmZuweiser::bbtnCancelClick() {
    // A row being edited is dropped, never left half-edited for the copy back into the list.
    if (dsZwAdr_ && dsZwAdr_->editing()) {
        try {
            dsZwAdr_->cancel();
        } catch (const std::exception& e) {
            errorBox(messageOf(e));
        }
    }
    // Reached even when the cancel failed, so the window can be left in any case.
    done(2);
}

// QDialog sends Esc and the title bar's close button here. The base version would end with 0 and
// leave an open edit untouched.
void TfmZuweiser::reject() {
    bbtnCancelClick();
}

void installZuweiserDialog() {
    // Each call of the factory makes a new window without a parent, owned by the caller.
    setZuweiserDialogFactory([] { return std::make_unique<TfmZuweiser>(); });
}

} // namespace orv
