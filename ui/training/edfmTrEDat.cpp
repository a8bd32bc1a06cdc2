/*
 * Builds the findings window of one training session on top of FindingsDialog, whose text boxes,
 * findings row and buttons the constructor places before it adds the two Borg lists. The session
 * itself is reached through dboAkt, cast to the training record type. Showing the window and
 * clicking the findings check box both refresh the buttons and the findings row, and the click
 * also marks the record as changed.
 */
#include "ui/training/edfmTrEDat.h"

#include "training/edcRehaTraining.h"
#include "training/edcUTrEDat.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTextEdit>

#include <tuple>

namespace orv {

namespace {

constexpr int kClientWidth = 687;
constexpr int kClientHeight = 509;
constexpr int kScrollBoxHeight = 450;

} // namespace

TfmTrEDatForm::TfmTrEDatForm(QWidget* owner)
    : FindingsDialog(owner, QStringLiteral("fmTrEDat"), QStringLiteral("Training"), true) {
    setFixedSize(kClientWidth, kClientHeight);
    ScrollBox1->setGeometry(0, 0, kClientWidth, kScrollBoxHeight);
    ScrollBox1Inhalt->setFixedSize(kClientWidth - 4, kScrollBoxHeight - 4);

    // The four texts two by two: comment and findings on the left, medication and diagnosis on the right.
    const int w = (kClientWidth - 4) / 2 - 15;
    const int h = 170;
    // The inner width is 683, so rechts is 341 and w is 326: the left boxes end at 336, which
    // leaves 5 pixels before the right column.
    const int rechts = (kClientWidth - 4) / 2;
    for (auto [box, x, y] : {std::tuple{gbKommentar, 10, 4}, std::tuple{gbBefund, 10, h + 10},
                             std::tuple{gbMedikation, rechts, 4}, std::tuple{gbDiagnose, rechts, h + 10}}) {
        box->setGeometry(x, y, w, h);
        box->findChild<QTextEdit*>()->setGeometry(8, 20, w - 16, h - 28);
    }

    // With h = 170 the lower boxes end at 350 and this row starts at 360. The Borg group follows
    // at 388 and ends at 440, just inside the content height of 446.
    const int zeile = 2 * h + 20;
    cbxBefundet->setGeometry(10, zeile, 85, 22);
    lbAm->setGeometry(100, zeile, 25, 22);
    edBefundetAm->setGeometry(125, zeile, 120, 22);
    lbDurch->setGeometry(255, zeile, 40, 22);
    edBefundetDurch->setGeometry(295, zeile, 230, 22);
    cbxPathologisch->setGeometry(550, zeile, 110, 22);

    gbBorg = new QGroupBox(QStringLiteral("Subjektive Bewertung nach Borg"), ScrollBox1Inhalt);
    gbBorg->setObjectName(QStringLiteral("gbBorg"));
    gbBorg->setGeometry(10, zeile + 28, kClientWidth - 4 - 20, 52);
    cbxBorgOrg = new QComboBox(gbBorg);
    cbxBorgOrg->setObjectName(QStringLiteral("cbxBorgOrg"));
    for (const char16_t* item : kBorgOrgEintraege)
        cbxBorgOrg->addItem(QString::fromUtf16(item));
    cbxBorgMod = new QComboBox(gbBorg);
    cbxBorgMod->setObjectName(QStringLiteral("cbxBorgMod"));
    for (const char16_t* item : kBorgModEintraege)
        cbxBorgMod->addItem(QString::fromUtf16(item));
    for (QComboBox* c : {cbxBorgOrg, cbxBorgMod}) {
        c->setGeometry(10, 20, 260, 24);
        c->setMaxVisibleItems(15);
        // A combo box selects its first entry as soon as one is added, so the choice is taken back
        // after filling.
        c->setCurrentIndex(-1);
    }
    cbxBorgMod->setVisible(false);

    auto* linie = new QFrame(this);
    linie->setObjectName(QStringLiteral("Panel1"));
    linie->setGeometry(0, kScrollBoxHeight, kClientWidth, 1);
    linie->setStyleSheet(QStringLiteral("background: white"));
    KnoepfeAnlegen(this, kScrollBoxHeight + 15);

    // Enter and Escape reach the window from every control.
    TastenVorschau();
}

TfmTrEDatForm::~TfmTrEDatForm() = default;

// The cast yields null when dboAkt is null or holds another kind of record, and the result is then
// null too.
TUntersuchung* TfmTrEDatForm::GetUntersuchung() const {
    const auto* r = dynamic_cast<TUTrEDat*>(dboAkt);
    return r ? r->rtrTraining : nullptr;
}

TExtDB* TfmTrEDatForm::GetedbUntersuchung() const {
    return orv::GetedbUntersuchung(dynamic_cast<TUTrEDat*>(dboAkt));
}

void TfmTrEDatForm::showEvent(QShowEvent* event) {
    FindingsDialog::showEvent(event);
    // Cleared after the base class has run, so that nothing set before the window appears counts
    // as a change.
    bGeaendert = false;
    KnoepfeAktualisieren();
    BefundetAnzeigen();
}

void TfmTrEDatForm::EditFelderLeeren() {
    EinfacheFelderLeeren();
}

void TfmTrEDatForm::BefundetAnzeigen() {
    BefundetZustand();
}

void TfmTrEDatForm::cbxBefundetClick() {
    bGeaendert = true;
    BefundetAnzeigen();
    KnoepfeAktualisieren();
}

void installTrEDatWindow() {
    setTfmTrEDatFactory([] { return std::make_unique<TfmTrEDatForm>(); });
}

} // namespace orv
