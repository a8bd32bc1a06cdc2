/*
 * Lets the user edit the training zones of one language: number, name, percent range, colour and a
 * long description. The grid, the navigator and the description memo all work on one dataset of
 * the data module, reached through a wrapper that reports its events. Showing the window attaches
 * the controls, opens the dataset and builds the columns; each reported event then refreshes the
 * memo, and typing in the memo or choosing a colour puts the row into editing and writes the field
 * back. Closing goes through done(), which posts an open row on OK before the dataset is closed.
 * The laden_ flag separates text set by the program from text typed by the user, and geschlossen_
 * keeps the closing work to once per showing.
 */
#include "ui/training/edfmTrainingsBereiche.h"

#include "controls/extdbgrid.h"
#include "controls/ExtDBNavigator.h"
#include "controls/SuperButtonKomp.h"
#include "db/eddmPatient.h"
#include "db/FbQueryModel.h"
#include "platform/Error.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "platform/Win1252.h"
#include "ui/patient/edfmTextBausteine.h"

#include <QApplication>
#include <QColorDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyledItemDelegate>

#include <array>

namespace orv {

namespace {

constexpr int kTrainingsBereicheClientWidth = 600;
constexpr int kTrainingsBereicheClientHeight = 440;
// The navigator's insert button is enabled below this count: on with 9 zones, off with 10.
constexpr int kMaxZonen = 10;
// Must stay the position of the colour field in the column list of showEvent; painting and the
// editing lock both go by this index.
constexpr int kFarbSpalte = 4;
const QColor kWindowColour(0x33, 0x33, 0x33); // 3355443

// Field names shared by the grid columns, the memo and the default rows. Number and colour are
// written as decimal text, the colour as one packed value.
const QString kNummer = QStringLiteral("VCKEY3_");
const QString kFarbe = QStringLiteral("VCKEY5_");
const QString kName = QStringLiteral("VCINHALT_");
const QString kVon = QStringLiteral("NINHALT_");
const QString kBis = QStringLiteral("DPINHALT_");
const QString kText = QStringLiteral("BLINHALT_");

constexpr int kStrFrageDefault = 15420;
// Each id is the first of six consecutive strings, one per default zone: names 15408 to 15413,
// texts 15414 to 15419. A seventh default zone would run into the next block.
constexpr int kStrNameErste = 15408;
constexpr int kStrTextErste = 15414;
// The caption of the form library's confirmation boxes.
constexpr int kStrBestaetigung = 19002;

struct DefaultZone {
    int von;
    int bis;
    int rot, gruen, blau;
};
// The position gives the zone number, so the first entry becomes "1". Neighbouring zones share
// their border (60 ends the first and starts the second), and the colours run from blue to red.
constexpr std::array<DefaultZone, 6> kDefaultZonen{{
    {50, 60, 0, 0, 255},
    {60, 70, 50, 0, 200},
    {70, 80, 100, 0, 150},
    {80, 90, 150, 0, 100},
    {90, 100, 200, 0, 50},
    {100, 110, 255, 0, 0},
}};

// Byte arrays hold Windows-1252 text. QVariant::toString would read them as UTF-8 and spoil the
// umlauts, so they are decoded separately.
QString alsText(const QVariant& value) {
    return value.typeId() == QMetaType::QByteArray ? fromWin1252(value.toByteArray()) : value.toString();
}

// The description as a memo shows it and as it is stored (Windows line breaks).
QString alsAnzeige(const QVariant& value) {
    // The memo's toPlainText returns plain \n breaks; without this conversion a stored text would
    // differ from the identical text shown.
    return alsText(value).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}
QString alsGespeichert(QString text) {
    // Existing pairs are reduced to \n first, otherwise the second step would turn "a\r\nb" into
    // "a\r\r\nb".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
}

// The lowest byte is red, then green, then blue: 255 is pure red and 16711680 (255 * 65536) pure
// blue. Higher bits are ignored.
QColor alsQColor(TColor c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
// The inverse of alsQColor; the alpha channel is dropped.
TColor alsTColor(const QColor& c) {
    return TColor(c.red()) | (TColor(c.green()) << 8) | (TColor(c.blue()) << 16);
}

// One chooser for the whole process, created at the first call and empty until setFarbDialog fills
// it.
FarbDialog& farbDialog() {
    static FarbDialog dialog;
    return dialog;
}

// The zone grid: a read-only colour column, the number edited through a two-digit mask, and a cell
// edit that puts the row into editing first, as the data grid of the form library does. A double click
// chooses the colour and opens no editor.
class ZonenGrid : public TExtDBGrid {
public:
    explicit ZonenGrid(QWidget* parent) : TExtDBGrid(parent) {}
    using TExtDBGrid::edit;

    // Takes the text of an open cell editor into the row (before a post from outside the grid).
    void EditorUebernehmen() {
        if (state() != EditingState)
            return;
        // The open editor is found by the focus: only a focused widget inside the grid is
        // committed. commitData runs the column's delegate, so the number column's trimming
        // applies here too.
        QWidget* editor = QApplication::focusWidget();
        if (editor && isAncestorOf(editor)) {
            commitData(editor);
            closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override {
        if (trigger == QAbstractItemView::DoubleClicked || index.column() == kFarbSpalte)
            return false;
        // Has to come before the dataset is touched: the view also calls this for triggers that
        // are not enabled, such as a change of the current cell, and moving through the grid would
        // then put rows into editing. AllEditTriggers is what a direct edit(index) call passes, so
        // it is let through.
        if (trigger != QAbstractItemView::AllEditTriggers && !(editTriggers() & trigger))
            return false;
        // Only a browsed row needs switching; a row already in edit or insert goes straight to the
        // editor. If the dataset does not reach dsEdit, no editor opens, so nothing can be typed
        // that the row would not take.
        if (state() != EditingState && DataSource() && DataSource()->active() &&
            DataSource()->state() == dsBrowse && index.isValid() && DataSource()->recNo() >= 0) {
            DataSource()->edit();
            if (DataSource()->state() != dsEdit)
                return false;
        }
        return TExtDBGrid::edit(index, trigger, event);
    }
};

// The number column's cells: painted by the grid, edited through the two-digit mask.
class NummerDelegate : public QStyledItemDelegate {
public:
    // The grid becomes the delegate's parent and deletes it; setItemDelegateForColumn itself takes
    // no ownership.
    explicit NummerDelegate(TExtDBGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // A column delegate replaces the view's usual painting, so the selection and focus flags
        // are translated and the cell is handed back to the grid's own routine.
        TGridDrawState state = 0;
        if (option.state & QStyle::State_Selected)
            state |= gdSelected;
        if (option.state & QStyle::State_HasFocus)
            state |= gdFocused;
        painter->save();
        grid_->PaintDataCell(painter, option.rect, index.row(), index.column(), state);
        painter->restore();
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // In a Qt mask "0" allows a digit without requiring it, so "7" and "12" can both be
        // entered, but no letters and no third digit.
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->setInputMask(QStringLiteral("00"));
        return editor;
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        // Trimmed so that unfilled mask positions cannot reach the stored number as blanks.
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            model->setData(index, line->text().trimmed(), Qt::EditRole);
        else
            QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    TExtDBGrid* grid_;
};

} // namespace

// Returns the previous chooser, so a caller can put it back later. With an empty one a double
// click still starts editing but leaves the colour alone.
FarbDialog setFarbDialog(FarbDialog dialog) {
    FarbDialog vorher = std::move(farbDialog());
    farbDialog() = std::move(dialog);
    return vorher;
}

// Reads the decimal colour text. Null, empty or non-numeric values give 0, which is black, so a
// row without a colour can still be painted.
TColor TfmTrainingsBereiche::FarbeAus(const QVariant& value) {
    bool ok = false;
    const int farbe = alsText(value).trimmed().toInt(&ok);
    return ok ? TColor(farbe) : 0;
}

// Builds the controls only; data sources and columns follow in showEvent. dm may be null: then
// there is no dataset wrapper, and the methods that need data return early.
TfmTrainingsBereiche::TfmTrainingsBereiche(TExtDB* owner, const QString& sprache, TdmPat* dm, QWidget* parent)
    : QDialog(parent), asSprache(sprache), dmPat(dm), owner_(owner) {
    setObjectName(QStringLiteral("fmTrainingsBereiche"));
    setWindowTitle(QStringLiteral("Trainings-Bereiche"));
    setFixedSize(kTrainingsBereicheClientWidth, kTrainingsBereicheClientHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kWindowColour);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    auto button = [this](QWidget* eltern, const char* name, const char* caption, const QRect& r,
                         void (TfmTrainingsBereiche::*handler)()) {
        auto* b = new TSuperButton(eltern);
        b->setObjectName(QLatin1String(name));
        b->SetCaption(QString::fromUtf8(caption));
        b->setGeometry(r);
        // An exception must not travel through Qt's event dispatch, so a handler's failure ends
        // here in a message box.
        b->SetOnClick([this, handler](QObject*) {
            try {
                (this->*handler)();
            } catch (const std::exception& e) {
                showError(messageOf(e));
            }
        });
        b->Loaded();
        return b;
    };

    // Behind the top panel: the form's own default button, covered by the panel.
    BitBtn3 = button(this, "BitBtn3", "Default-Werte eintragen", QRect(kTrainingsBereicheClientWidth - 206, 8, 190, 26),
                     &TfmTrainingsBereiche::BitBtn3Click);

    pnlOben = new QWidget(this);
    pnlOben->setObjectName(QStringLiteral("pnlOben"));
    pnlOben->setGeometry(0, 0, kTrainingsBereicheClientWidth, 42);
    pnlOben->setAutoFillBackground(true);
    pnlOben->setPalette(pal);
    dbnavTrBer = TextBausteinNavigator(pnlOben, "dbnavTrBer", QPoint(8, 8));
    dbnavTrBer->OnClick = [this](QObject*, TNavigateBtn) { dbnavTrBerClick(); };
    sbtnDefault = button(pnlOben, "sbtnDefault", "&Default-Werte eintragen",
                         QRect(kTrainingsBereicheClientWidth - 206, 8, 190, 26), &TfmTrainingsBereiche::sbtnDefaultClick);

    Label2 = new QLabel(QStringLiteral("Doppelklicken  zum Auswählen der Farbe"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(8, 46, 400, 18);

    dbgTrainingsBereiche = new ZonenGrid(this);
    dbgTrainingsBereiche->setObjectName(QStringLiteral("dbgTrainingsBereiche"));
    dbgTrainingsBereiche->setGeometry(8, 66, kTrainingsBereicheClientWidth - 16, 190);
    dbgTrainingsBereiche->setItemDelegateForColumn(0, new NummerDelegate(dbgTrainingsBereiche));
    dbgTrainingsBereiche->OnDrawColumnCell = [](TExtDBGrid* grid, QPainter* canvas, const QRect& rect,
                                                int dataCol, TColumn*, TGridDrawState state) {
        // Only data cells of the colour column are filled; the fill covers the cell's number with
        // the colour it stands for.
        if (dataCol != kFarbSpalte || (state & gdFixed) || !grid->DataSource())
            return;
        // The row the cell belongs to: the model row under the rectangle.
        const int row = grid->rowAt(rect.center().y());
        const QVariant farbe = grid->model()->data(grid->model()->index(row, kFarbSpalte));
        canvas->fillRect(rect, alsQColor(FarbeAus(farbe)));
    };
    connect(dbgTrainingsBereiche, &QAbstractItemView::doubleClicked, this,
            [this] { dbgTrainingsBereicheDblClick(); });

    lblBeschreibung = new QLabel(QStringLiteral("Ausführlicher Text"), this);
    lblBeschreibung->setObjectName(QStringLiteral("lblBeschreibung"));
    lblBeschreibung->setGeometry(8, 262, 200, 18);
    dbmTrBerBeschreibung = new QPlainTextEdit(this);
    dbmTrBerBeschreibung->setObjectName(QStringLiteral("dbmTrBerBeschreibung"));
    dbmTrBerBeschreibung->setGeometry(8, 282, kTrainingsBereicheClientWidth - 16, 100);
    // textChanged also fires when the program calls setPlainText; BeschreibungGeaendert tells the
    // two apart by laden_.
    connect(dbmTrBerBeschreibung, &QPlainTextEdit::textChanged, this, [this] { BeschreibungGeaendert(); });

    bbtnOK = button(this, "bbtnOK", "&OK", QRect(kTrainingsBereicheClientWidth - 125, kTrainingsBereicheClientHeight - 46, 113, 30),
                    &TfmTrainingsBereiche::bbtnOKClick);
    bbtnCancel =
        button(this, "bbtnCancel", "&Abbrechen", QRect(kTrainingsBereicheClientWidth - 250, kTrainingsBereicheClientHeight - 46, 113, 30),
               &TfmTrainingsBereiche::bbtnCancelClick);
    bbtnCancel->setVisible(false);

    if (dmPat) {
        dataSet_ = std::make_unique<TextBausteinDataSet>(dmPat->ibdsTrainingsBereiche);
        // Every event except the dataset's own end reloads the memo; at Destroyed there is nothing
        // left to read. The id is kept for the destructor's unwatch.
        watchId_ = dataSet_->watch([this](DataSet::Event e) {
            if (e != DataSet::Destroyed)
                BeschreibungLaden();
        });
    }
}

TfmTrainingsBereiche::~TfmTrainingsBereiche() {
    qApp->removeEventFilter(this);
    // Unregistered first, so that no dataset event reaches BeschreibungLaden while the window is
    // being taken apart.
    if (dataSet_)
        dataSet_->unwatch(watchId_);
    // The controls go before the dataset they show.
    dbgTrainingsBereiche->SetDataSource(nullptr);
    dbnavTrBer->SetDataSource(nullptr);
}

int TfmTrainingsBereiche::ShowModal() {
    // Centres the client area: on a free area of 1920 x 1040 starting at 0,0 the window goes to
    // 959 - 299 = 660 and 519 - 219 = 300.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    return exec();
}

void TfmTrainingsBereiche::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Rearms done(), so a window shown again closes its dataset again.
    geschlossen_ = false;
    // The window previews the keys: Enter is "&OK" and Escape "&Abbrechen" wherever the focus is, the
    // grid's cell editors included.
    qApp->installEventFilter(this);
    // If the dataset is already open, the columns, the current row and any unfinished edit stay as
    // they are.
    if (!dmPat || dataSet_->active())
        return;
    dbnavTrBer->SetDataSource(dataSet_.get());
    dbgTrainingsBereiche->SetDataSource(dataSet_.get());
    dmPat->OpenTrainingsBereiche(asSprache);
    dbgTrainingsBereiche->ClearColumns();
    // The order fixes the column indexes: the number must stay at 0, where its delegate is
    // installed, and the colour at 4, which is kFarbSpalte.
    const struct {
        const QString& feld;
        const char* titel;
        int breite;
    } spalten[] = {{kNummer, "Nr.", 45},
                   {kName, "Bezeichnung", 350},
                   {kVon, "von [%]", 45},
                   {kBis, "bis [%]", 45},
                   {kFarbe, "Farbe", 45}};
    for (const auto& s : spalten)
        dbgTrainingsBereiche->AddColumn(s.feld, QString::fromUtf8(s.titel))->Width = s.breite;
    dbgTrainingsBereiche->SetOptions(dbgTrainingsBereiche->Options());
    // Typing or the edit key opens a cell editor. Double click is left out because it chooses the
    // colour.
    dbgTrainingsBereiche->setEditTriggers(QAbstractItemView::EditKeyPressed |
                                          QAbstractItemView::AnyKeyPressed);
    BeschreibungLaden();
    EinfuegenAktualisieren();
}

void TfmTrainingsBereiche::EinfuegenAktualisieren() {
    if (dmPat)
        dbnavTrBer->Button(nbInsert)->setEnabled(dmPat->nAnzahlTrainingsBereiche < kMaxZonen);
}

// An insert or delete changes the number of zones, so the insert button is checked again after a
// navigator click.
void TfmTrainingsBereiche::dbnavTrBerClick() {
    EinfuegenAktualisieren();
}

// Brings the memo in line with the current row. On the step from browsing to edit or insert it
// loads once, so a new row shows its own text; further events during the same edit return early
// and leave the typed text alone.
void TfmTrainingsBereiche::BeschreibungLaden() {
    const TDataSetState zustand = dataSet_ && dataSet_->active() ? dataSet_->state() : dsInactive;
    const bool hatZeile = zustand != dsInactive && dataSet_->recNo() >= 0;
    const bool editing = zustand == dsEdit || zustand == dsInsert;
    const bool warEditing = letzterZustand_ == dsEdit || letzterZustand_ == dsInsert;
    // Stored before the early return; otherwise the next event of the same edit would again look
    // like its start and overwrite the memo.
    letzterZustand_ = zustand;
    // While a row is edited the memo is its description's source (also when typing started the edit).
    if (editing && (warEditing || laden_))
        return;
    const QString text = hatZeile ? alsAnzeige(dmPat->ibdsTrainingsBereiche.fieldValue(kText)) : QString();
    // setPlainText resets the cursor and the undo history, so an unchanged text is not set again.
    if (dbmTrBerBeschreibung->toPlainText() != text) {
        laden_ = true;
        dbmTrBerBeschreibung->setPlainText(text);
        laden_ = false;
    }
    // Without a row there is no field to write to, so the memo accepts no typing.
    dbmTrBerBeschreibung->setReadOnly(!hatZeile);
}

void TfmTrainingsBereiche::BeschreibungGeaendert() {
    if (laden_ || !dataSet_ || !dataSet_->active() || dataSet_->recNo() < 0)
        return;
    // Typing into the memo edits the row, as a data memo does.
    if (dataSet_->state() == dsBrowse) {
        // edit() can report the new state at once, and BeschreibungLaden would then put the stored
        // text over the character just typed. The flag makes it return.
        laden_ = true;
        dataSet_->edit();
        laden_ = false;
        // The row could not be put into editing, so the stored text is loaded again and the typed
        // change disappears.
        if (dataSet_->state() != dsEdit) {
            BeschreibungLaden();
            return;
        }
    }
    // Each change writes the whole text into the field; it reaches the database only with the
    // row's post.
    dmPat->ibdsTrainingsBereiche.setFieldValue(kText, alsGespeichert(dbmTrBerBeschreibung->toPlainText()));
}

// The row must be in edit or insert before the chooser opens, so a colour is never picked for a
// row that cannot take it. Cancelling leaves the colour unchanged and the row in editing.
void TfmTrainingsBereiche::dbgTrainingsBereicheDblClick() {
    if (!dataSet_ || !dataSet_->active() || dataSet_->recNo() < 0)
        return;
    dataSet_->edit();
    if (dataSet_->state() != dsEdit && dataSet_->state() != dsInsert)
        return;
    FbQueryModel& ds = dmPat->ibdsTrainingsBereiche;
    const QColor vorher = alsQColor(FarbeAus(ds.fieldValue(kFarbe)));
    const FarbDialog& dialog = farbDialog();
    const std::optional<QColor> farbe = dialog ? dialog(this, vorher) : std::nullopt;
    if (farbe) {
        // Stored as decimal text, the form FarbeAus reads: pure green becomes "65280".
        ds.setFieldValue(kFarbe, QString::number(alsTColor(*farbe)));
        // The value is set on the query model directly, so the grid is asked to repaint the colour
        // cell.
        dbgTrainingsBereiche->viewport()->update();
    }
}

bool TfmTrainingsBereiche::DefaultWerteSchreiben() {
    // The old zones go and the six new ones come in one transaction: a failure on the way leaves the
    // zones as they were.
    FbQueryModel& ds = dmPat->ibdsTrainingsBereiche;
    try {
        ds.close();
        // Work still pending is committed first, so a later rollback undoes only the replacement
        // of the zones.
        if (dmPat->ibtaTrainingsBereiche.active())
            dmPat->ibtaTrainingsBereiche.commit();
        dmPat->ibtaTrainingsBereiche.startIfInactive();
        dmPat->ibsqlClearTrainingsBereiche.execute();
        dmPat->ibdsTrainingsBereiche.setParamValue(QStringLiteral("VCSprache"), asSprache);
        ds.open();
        for (int i = 0; i < int(kDefaultZonen.size()); ++i) {
            const DefaultZone& z = kDefaultZonen[size_t(i)];
            // Moves to the end before each insert, so the rows follow one another in the order of
            // the table.
            ds.last();
            ds.insert();
            ds.setFieldValue(kNummer, QString::number(i + 1));
            // The same packing as alsTColor: the second zone gives 50 + 256 * 0 + 65536 * 200 =
            // 13107250.
            ds.setFieldValue(kFarbe, QString::number(z.rot + 256 * z.gruen + 65536 * z.blau));
            ds.setFieldValue(kName, LoadStr(kStrNameErste + i));
            ds.setFieldValue(kVon, z.von);
            ds.setFieldValue(kBis, double(z.bis));
            // The string table spells line breaks as the four characters \r\n; they become real
            // breaks here.
            ds.setFieldValue(
                kText, LoadStr(kStrTextErste + i).replace(QLatin1String("\\r\\n"), QLatin1String("\r\n")));
            ds.post();
        }
        ds.close();
        dmPat->ibtaTrainingsBereiche.commit();
        return true;
    } catch (const std::exception& e) {
        // A second failure while cleaning up is swallowed, so the user sees the message of the
        // first one, which is the cause.
        try {
            ds.close();
            if (dmPat->ibtaTrainingsBereiche.active())
                dmPat->ibtaTrainingsBereiche.rollback();
        } catch (const std::exception&) {
        }
        showError(messageOf(e));
        return false;
    }
}

void TfmTrainingsBereiche::sbtnDefaultClick() {
    // Any answer but Yes leaves the zones untouched.
    if (showMessage(LoadStr(kStrFrageDefault), LoadStr(kStrBestaetigung), MB_YESNO | MB_ICONQUESTION) !=
        IDYES)
        return;
    if (!dmPat)
        return;
    // The result is not needed: the dataset is closed on success and on failure alike, so the list
    // is reopened either way and shows the new zones or the old ones.
    DefaultWerteSchreiben();
    dmPat->OpenTrainingsBereiche(asSprache);
    BeschreibungLaden();
    EinfuegenAktualisieren();
}

// Reopens the zones of the window's language and goes to the last row. The transaction stays
// active on success; ListeSchliessen commits it.
bool TfmTrainingsBereiche::ListeOeffnen() {
    if (!dmPat)
        return false;
    FbQueryModel& ds = dmPat->ibdsTrainingsBereiche;
    try {
        ds.close();
        dmPat->ibtaTrainingsBereiche.startIfInactive();
        // The grid does not repaint while the dataset is reopened and moved. Both exits must
        // switch updates on again, or the grid would stay frozen.
        dbgTrainingsBereiche->setUpdatesEnabled(false);
        ds.setParamValue(QStringLiteral("VCSprache"), asSprache);
        ds.open();
        ds.last();
        dbgTrainingsBereiche->setUpdatesEnabled(true);
        return true;
    } catch (const std::exception& e) {
        dbgTrainingsBereiche->setUpdatesEnabled(true);
        showError(messageOf(e));
        return false;
    }
}

// Closes the dataset before committing its transaction. False means there is no data module or an
// exception was shown.
bool TfmTrainingsBereiche::ListeSchliessen() {
    if (!dmPat)
        return false;
    try {
        dmPat->ibdsTrainingsBereiche.close();
        if (dmPat->ibtaTrainingsBereiche.active())
            dmPat->ibtaTrainingsBereiche.commit();
        return true;
    } catch (const std::exception& e) {
        showError(messageOf(e));
        return false;
    }
}

void TfmTrainingsBereiche::bbtnOKClick() {
    done(IDOK);
}

void TfmTrainingsBereiche::bbtnCancelClick() {
    done(IDCANCEL);
}

// Qt calls this when the window is closed by its title bar. The result becomes IDCANCEL, as with
// the Cancel button, instead of QDialog's own Rejected.
void TfmTrainingsBereiche::reject() {
    done(IDCANCEL);
}

void TfmTrainingsBereiche::done(int result) {
    // A second call for the same showing skips posting and closing and only ends the dialog.
    if (dmPat && !geschlossen_) {
        // "&OK" keeps what the user typed: a row still being edited is posted first, and a post the
        // database refuses (its box shown) keeps the window open with the row.
        if (result == IDOK && dataSet_->active()) {
            // Text in an open cell editor is not yet in the row, so it has to be taken over before
            // the state is checked and the row posted. The cast holds because the constructor
            // creates the grid as a ZonenGrid.
            static_cast<ZonenGrid*>(dbgTrainingsBereiche)->EditorUebernehmen();
            if (dataSet_->state() == dsEdit || dataSet_->state() == dsInsert) {
                dataSet_->post();
                // Leaves before the dataset is closed and the key filter removed, so the window
                // goes on working as before.
                if (!dataSet_->ok())
                    return;
            }
        }
        dmPat->CloseTrainingsBereiche();
        geschlossen_ = true;
    }
    // The filter sits on the application, so it is taken off at every real close, also without a
    // data module.
    qApp->removeEventFilter(this);
    QDialog::done(result);
}

bool TfmTrainingsBereiche::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    // The filter sees the events of the whole application. The window test leaves other windows,
    // such as the colour chooser, their own Enter and Escape; the widget cast skips the same key
    // press on its way through the native window object, so it acts once.
    if (event->type() == QEvent::KeyPress && widget && widget->window() == this && isVisible()) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            bbtnOK->Click();
            // The key is consumed, so Enter does not also reach the focused control; in the memo
            // it therefore adds no line break.
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            bbtnCancel->Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Sets up the colour chooser and the window factory; it has to run before the window is requested
// through the factory. A cancelled chooser returns no value, which the double click takes as "keep
// the colour".
void installTrainingsBereicheWindow() {
    setFarbDialog([](QWidget* parent, const QColor& vorher) -> std::optional<QColor> {
        QColorDialog dialog(vorher, parent);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.selectedColor();
    });
    setTrainingsBereicheWindowFactory([](TExtDB* owner, const QString& asSprache, TdmPat* dmPat) {
        // Created without a parent widget, so the returned pointer alone owns the window.
        return std::make_unique<TfmTrainingsBereiche>(owner, asSprache, dmPat);
    });
}

} // namespace orv
