/*
 * Builds the load-profile window and moves values between its frames, the profiles and the
 * database. The frames start parked outside the window; choosing a combo entry runs cbxLPChange,
 * which brings the frame of the same index onto its page and shows that page. FormShow rebuilds
 * the combo list from the frames that hold a profile, so the profiles have to be bound before the
 * window is shown. Saving needs the attachment and transaction given through SetDatenbank and
 * leaves the window open. Positions count from 0, profile numbers from 1.
 */
#include "ui/training/edflastprofil.h"

#include "controls/SuperButtonKomp.h"
#include "fb/Transaction.h"
#include "platform/StringTable.h"
#include "training/edcLastprofil.h"
#include "ui/training/edfrLP.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace orv {

TfmLastProfile::TfmLastProfile(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fmLastProfile"));
    setWindowTitle(QStringLiteral("Lastprofile"));
    setFixedSize(407, 579);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(51, 51, 51));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(4, 4, 4, 4);
    auto* top = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Lastprofilauswahl:"));
    label->setObjectName(QStringLiteral("Label1"));
    top->addWidget(label);
    cbxLP_ = new QComboBox;
    cbxLP_->setObjectName(QStringLiteral("cbxLP"));
    cbxLP_->setEditable(false);
    top->addWidget(cbxLP_, 1);
    l->addLayout(top);

    pcLastProfil_ = new QTabWidget;
    pcLastProfil_->setObjectName(QStringLiteral("pcLastProfil"));
    pcLastProfil_->setTabPosition(QTabWidget::South);
    // Has no parent and is not shown, so the frames in it stay unpolished. It carries the dark
    // palette so that its frames inherit the same colours as the window.
    parking_ = std::make_unique<QWidget>();
    parking_->setPalette(pal);
    for (int i = 0; i < nFrames; ++i) {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("tsLP%1").arg(i + 1));
        auto* pl = new QVBoxLayout(page);
        pl->setContentsMargins(0, 0, 0, 0);
        auto* frame = new TfrLastprofil(parking_.get());
        frame->setObjectName(QStringLiteral("frLastprofil%1").arg(i + 1));
        FrameListe_[static_cast<size_t>(i)] = frame;
        // Pages are added in frame order, so page index i is also the index into FrameListe_;
        // attachFrame and cbxLPChange rely on that.
        pcLastProfil_->addTab(page, QString::number(i + 1));
        // Enter in a frame's memo confirms the window as well.
        for (QWidget* child : frame->findChildren<QWidget*>())
            child->installEventFilter(this);
    }
    // Only the combo box reaches a profile.
    pcLastProfil_->tabBar()->setVisible(false);
    l->addWidget(pcLastProfil_, 1);

    auto* linie = new QFrame;
    linie->setObjectName(QStringLiteral("Linie"));
    linie->setFixedHeight(1);
    linie->setStyleSheet(QStringLiteral("background: white"));
    l->addWidget(linie);
    auto button = [this](const char* name, const char* caption, void (TfmLastProfile::*handler)()) {
        auto* b = new TSuperButton;
        b->setObjectName(QLatin1String(name));
        b->SetCaption(QString::fromUtf8(caption));
        b->setFixedSize(113, 25);
        // The help button passes nullptr and gets no click action.
        if (handler)
            b->SetOnClick([this, handler](QObject*) { (this->*handler)(); });
        return b;
    };
    auto* upper = new QHBoxLayout;
    upper->addWidget(button("bbtnUebernehmen", "Übernehmen", &TfmLastProfile::bbtnUebernehmenClick));
    upper->addWidget(button("bbtnUndo", "Rückgängig", &TfmLastProfile::bbtnUndoClick));
    upper->addStretch();
    l->addLayout(upper);
    auto* lower = new QHBoxLayout;
    TSuperButton* help = button("bbtnHelp", "Hilfe", nullptr);
    help->setVisible(false);
    lower->addWidget(help);
    lower->addStretch();
    lower->addWidget(button("bbtnOK", "OK", &TfmLastProfile::bbtnOKClick));
    lower->addWidget(button("bbtnCancel", "Abbrechen", &TfmLastProfile::bbtnCancelClick));
    l->addLayout(lower);

    connect(cbxLP_, &QComboBox::currentIndexChanged, this, [this] { cbxLPChange(); });
}

// FrameListe_ owns nothing: a frame still parked is deleted with parking_, an attached one with
// its page.
TfmLastProfile::~TfmLastProfile() = default;

// Takes a position from 0 to 19 and returns nullptr outside it, unlike frame(), which does not
// check.
LastProfilFrame* TfmLastProfile::Frame(int position) {
    return position >= 0 && position < nFrames ? FrameListe_[static_cast<size_t>(position)] : nullptr;
}

// A count outside 1..20 means all twenty, so 0 and 25 both give 20. Lowering the count trims the
// combo at once; raising it adds entries only at the next FormShow. Set it before SetnAktProfil,
// which measures its number against it.
void TfmLastProfile::SetnProfilAnzahl(int count) {
    if (count > nFrames || count < 1)
        count = nFrames;
    nProfilAnzahl_ = count;
    while (cbxLP_->count() > count)
        cbxLP_->removeItem(cbxLP_->count() - 1);
}

// A number out of range becomes 1. Before the first FormShow the combo is empty, so only the
// number is stored and FormShow selects it later. cbxLPChange is called directly because
// setCurrentIndex sends no signal when the index stays the same.
void TfmLastProfile::SetnAktProfil(int number) {
    if (number > nFrames || number < 1 || number > nProfilAnzahl_)
        number = 1;
    nAktProfil_ = number;
    if (cbxLP_->count() >= number) {
        cbxLP_->setCurrentIndex(number - 1);
        cbxLPChange();
    }
}

// The two pointers are borrowed and have to stay valid while the window can save.
void TfmLastProfile::SetDatenbank(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    Datenbank_ = db;
    DataSetListe_ = datasets;
    Transaktion_ = tr;
}

// Returns 1 after OK and 2 after cancel. rect().center() is half the window's size, (203, 289)
// here, so a screen centre of (959, 519) puts the top left corner at (756, 230).
int TfmLastProfile::ShowModal() {
    // Centred on the screen.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    return exec();
}

// The number is padded to two digits, so profile 3 reads "03". A frame without a profile gives an
// empty name.
QString TfmLastProfile::comboText(int number) const {
    TLastProfil* profile = FrameListe_[static_cast<size_t>(number - 1)]->GetLastProfil();
    const QString name = profile ? profile->EsName(QStringLiteral("Kuerzel"))->vWert.toString() : QString();
    return QStringLiteral("%1 %2: %3").arg(LoadStr(15423)).arg(number, 2, 10, QLatin1Char('0')).arg(name);
}

void TfmLastProfile::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TfmLastProfile::FormShow() {
    // Signals are blocked so that clearing and refilling do not switch pages for passing indices.
    // Entries are matched to frames by position, which holds as long as the frames with a profile
    // come first without a gap.
    cbxLP_->blockSignals(true);
    cbxLP_->clear();
    for (int i = 1; i <= nProfilAnzahl_; ++i)
        if (FrameListe_[static_cast<size_t>(i - 1)]->GetLastProfil())
            cbxLP_->addItem(comboText(i));
    cbxLP_->blockSignals(false);
    if (nAktProfil_ - 1 < cbxLP_->count())
        cbxLP_->setCurrentIndex(nAktProfil_ - 1);
    // Called directly: the first addItem has already made index 0 current, so choosing profile 1
    // sends no signal and its frame would stay parked.
    cbxLPChange();
    for (int i = 0; i < nProfilAnzahl_; ++i)
        FrameListe_[static_cast<size_t>(i)]->AnzeigeAktualisieren();
}

// Renames the entries in place, which keeps the selection, unlike the rebuild in FormShow.
void TfmLastProfile::ComboTexteAktualisieren() {
    for (int i = 1; i <= nProfilAnzahl_ && i <= cbxLP_->count(); ++i)
        if (FrameListe_[static_cast<size_t>(i - 1)]->GetLastProfil())
            cbxLP_->setItemText(i - 1, comboText(i));
}

void TfmLastProfile::attachFrame(int index) {
    TfrLastprofil* frame = FrameListe_[static_cast<size_t>(index)];
    // A frame that has left the parking widget is already on its page, so repeated choices do
    // nothing.
    if (frame->parentWidget() != parking_.get())
        return;
    QWidget* page = pcLastProfil_->widget(index);
    // Changing the parent hides a widget in Qt, hence the show() after it is in the layout.
    frame->setParent(page);
    page->layout()->addWidget(frame);
    frame->show();
}

void TfmLastProfile::cbxLPChange() {
    const int index = cbxLP_->currentIndex();
    if (index >= 0 && index < nFrames) {
        // The frame is attached before the page is switched, so the page does not appear empty. An
        // empty combo gives index -1 and changes nothing.
        attachFrame(index);
        pcLastProfil_->setCurrentIndex(index);
    }
}

// Enter arrives here without the focus leaving the grid, so the grid's exit handler is run by hand
// for the chosen frame. Nothing is saved here.
void TfmLastProfile::bbtnOKClick() {
    const int index = cbxLP_->currentIndex();
    if (index >= 0 && index < nFrames)
        FrameListe_[static_cast<size_t>(index)]->sgLBErholungExit();
    done(QDialog::Accepted);
}

void TfmLastProfile::bbtnCancelClick() {
    // Escape ends here too, so it gives 2 and not the 0 of QDialog::Rejected.
    done(2);
}

void TfmLastProfile::bbtnUebernehmenClick() {
    if (!Datenbank_ || !Transaktion_)
        return;
    // Goes through all twenty frames, not just the first nProfilAnzahl_. A profile that fails to
    // read back is skipped while the others are still saved and committed together.
    for (TfrLastprofil* frame : FrameListe_) {
        TLastProfil* profile = frame->GetLastProfil();
        // A profile that does not read back has shown its own message and is not saved.
        if (profile && profile->EditFelderLesen())
            profile->SaveToDB(Datenbank_, DataSetListe_, Transaktion_);
    }
    if (Transaktion_->active())
        Transaktion_->commit();
    // Restarted after the commit so that the next save finds an active transaction.
    Transaktion_->start();
    ComboTexteAktualisieren();
}

void TfmLastProfile::bbtnUndoClick() {
    for (TfrLastprofil* frame : FrameListe_)
        if (TLastProfil* profile = frame->GetLastProfil())
            profile->EditFelderFuellen();
}

void TfmLastProfile::keyPressEvent(QKeyEvent* event) {
    // Handled before QDialog, which would press a default button on Enter and call reject() on
    // Escape.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        bbtnOKClick();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        bbtnCancelClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TfmLastProfile::eventFilter(QObject* watched, QEvent* event) {
    // Key preview: Enter and Escape act on the window wherever the focus is.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape) {
            // Returning true afterwards keeps the key from the focused child, so a memo does not
            // insert a line break.
            keyPressEvent(key);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void installLastProfileWindow() {
    setLastProfileWindowFactory([] { return std::make_unique<TfmLastProfile>(); });
}

} // namespace orv
