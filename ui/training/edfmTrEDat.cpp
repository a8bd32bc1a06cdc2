#include "ui/training/edfmTrEDat.h"

#include "controls/SuperButtonKomp.h"
#include "db/edcEigenschaft.h"
#include "db/extdb.h"
#include "platform/MessageService.h"
#include "training/edcRehaTraining.h"
#include "training/edcUTrEDat.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTextEdit>

namespace orv {

namespace {

constexpr int kModalOK = 1;
constexpr int kModalCancel = 2;
constexpr int kClientWidth = 687;
constexpr int kClientHeight = 509;
const QColor kWindowColour(0x33, 0x33, 0x33); // 3355443

} // namespace

TfmTrEDatForm::TfmTrEDatForm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fmTrEDat"));
    setWindowTitle(QStringLiteral("Training"));
    setFixedSize(kClientWidth, kClientHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kWindowColour);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setGeometry(0, 0, kClientWidth, 450);
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    auto* inhalt = new QWidget;
    inhalt->setObjectName(QStringLiteral("ScrollBox1Inhalt"));
    inhalt->setFixedSize(kClientWidth - 4, 446);
    inhalt->setAutoFillBackground(true);
    inhalt->setPalette(pal);
    ScrollBox1->setWidget(inhalt);

    // The four texts two by two: comment and findings on the left, medication and diagnosis on the right.
    const int w = (kClientWidth - 4) / 2 - 15;
    const int h = 170;
    redKommentar = richEdit(inhalt, "gbKommentar", "redKommentar", QStringLiteral("Kommentar"), 10, 4, w, h);
    redBefund = richEdit(inhalt, "gbBefund", "redBefund", QStringLiteral("Befund"), 10, h + 10, w, h);
    redMedikation = richEdit(inhalt, "gbMedikation", "redMedikation", QStringLiteral("Medikation"),
                             (kClientWidth - 4) / 2, 4, w, h);
    redDiagnose = richEdit(inhalt, "gbDiagnose", "redDiagnose", QStringLiteral("Diagnose"),
                           (kClientWidth - 4) / 2, h + 10, w, h);

    const int zeile = 2 * h + 20;
    cbxBefundet = new QCheckBox(QStringLiteral("Befundet"), inhalt);
    cbxBefundet->setObjectName(QStringLiteral("cbxBefundet"));
    cbxBefundet->setGeometry(10, zeile, 85, 22);
    lbAm = new QLabel(QStringLiteral("am"), inhalt);
    lbAm->setObjectName(QStringLiteral("lbAm"));
    lbAm->setGeometry(100, zeile, 25, 22);
    edBefundetAm = new QLineEdit(inhalt);
    edBefundetAm->setObjectName(QStringLiteral("edBefundetAm"));
    edBefundetAm->setGeometry(125, zeile, 120, 22);
    lbDurch = new QLabel(QStringLiteral("durch"), inhalt);
    lbDurch->setObjectName(QStringLiteral("lbDurch"));
    lbDurch->setGeometry(255, zeile, 40, 22);
    edBefundetDurch = new QLineEdit(inhalt);
    edBefundetDurch->setObjectName(QStringLiteral("edBefundetDurch"));
    edBefundetDurch->setGeometry(295, zeile, 230, 22);
    // The reporter's column holds 60 characters.
    edBefundetDurch->setMaxLength(60);
    cbxPathologisch = new QCheckBox(QStringLiteral("Pathologisch"), inhalt);
    cbxPathologisch->setObjectName(QStringLiteral("cbxPathologisch"));
    cbxPathologisch->setGeometry(550, zeile, 110, 22);

    gbBorg = new QGroupBox(QStringLiteral("Subjektive Bewertung nach Borg"), inhalt);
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
        c->setCurrentIndex(-1);
    }
    cbxBorgMod->setVisible(false);

    auto* linie = new QFrame(this);
    linie->setObjectName(QStringLiteral("Panel1"));
    linie->setGeometry(0, 450, kClientWidth, 1);
    linie->setStyleSheet(QStringLiteral("background: white"));
    auto button = [this](const char* name, const char* caption, int x, void (TfmTrEDatForm::*handler)()) {
        auto* b = new TSuperButton(this);
        b->setObjectName(QLatin1String(name));
        b->SetCaption(QString::fromUtf8(caption));
        b->setGeometry(x, 465, 113, 30);
        if (handler)
            b->SetOnClick([this, handler](QObject*) { (this->*handler)(); });
        b->Loaded();
        return b;
    };
    bbtnPrint = button("bbtnPrint", "&Drucken", 10, &TfmTrEDatForm::bbtnPrintClick);
    bbtnUndo = button("bbtnUndo", "&Rückgängig", 131, &TfmTrEDatForm::bbtnUndoClick);
    bbtnHelp = button("bbtnHelp", "&Hilfe", 322, nullptr);
    bbtnOK = button("bbtnOK", "&OK", 443, &TfmTrEDatForm::bbtnOKClick);
    bbtnCancel = button("bbtnCancel", "&Abbrechen", 564, &TfmTrEDatForm::bbtnCancelClick);

    pmTextbausteine = new QMenu(this);
    pmTextbausteine->setObjectName(QStringLiteral("pmTextbausteine"));
    pmTextbausteine->setStyleSheet(QStringLiteral("QMenu { background: #333333; color: white; }"
                                                  "QMenu::item { padding: 3px 12px 3px 5px; }"
                                                  "QMenu::item:selected { background: gray; }"));
    QAction* mi = pmTextbausteine->addAction(QStringLiteral("Textbausteine"));
    mi->setObjectName(QStringLiteral("miTextBausteine"));
    connect(mi, &QAction::triggered, this, [this] { miTextBausteineClick(); });

    // A click is the user's: filling the window sets the boxes without these handlers.
    connect(cbxBefundet, &QCheckBox::clicked, this, [this] { cbxBefundetClick(); });
    connect(cbxPathologisch, &QCheckBox::clicked, this, [this] { cbxPathologischClick(); });

    // Key preview: Enter and Escape reach the window from every control.
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
}

TfmTrEDatForm::~TfmTrEDatForm() = default;

QTextEdit* TfmTrEDatForm::richEdit(QWidget* parent, const char* box, const char* name, const QString& caption,
                                   int x, int y, int w, int h) {
    auto* gb = new QGroupBox(caption, parent);
    gb->setObjectName(QLatin1String(box));
    gb->setGeometry(x, y, w, h);
    auto* red = new QTextEdit(gb);
    red->setObjectName(QLatin1String(name));
    red->setGeometry(8, 20, w - 16, h - 28);
    red->setAcceptRichText(true);
    red->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    red->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    red->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(red, &QTextEdit::customContextMenuRequested, this,
            [this, red](const QPoint& pos) { openTextModules(red, pos); });
    return red;
}

QObject* TfmTrEDatForm::control(const QString& name) {
    return findChild<QObject*>(name);
}

int TfmTrEDatForm::ShowModal() {
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    return exec();
}

void TfmTrEDatForm::setReadOnly(const QString& controlName, bool readOnly) {
    if (auto* e = findChild<QLineEdit*>(controlName))
        e->setReadOnly(readOnly);
    else if (auto* r = findChild<QTextEdit*>(controlName))
        r->setReadOnly(readOnly);
}

void TfmTrEDatForm::setEnabled(const QString& controlName, bool enabled) {
    if (auto* w = findChild<QWidget*>(controlName))
        w->setEnabled(enabled);
}

TUntersuchung* TfmTrEDatForm::GetUntersuchung() const {
    const auto* r = dynamic_cast<TUTrEDat*>(dboAkt);
    return r ? r->rtrTraining : nullptr;
}

TExtDB* TfmTrEDatForm::GetedbUntersuchung() const {
    return orv::GetedbUntersuchung(dynamic_cast<TUTrEDat*>(dboAkt));
}

void TfmTrEDatForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    bGeaendert = false;
    KnoepfeAktualisieren();
    BefundetAnzeigen();
}

void TfmTrEDatForm::EditFelderLeeren() {
    for (QLineEdit* e : findChildren<QLineEdit*>())
        e->clear();
    for (QPlainTextEdit* m : findChildren<QPlainTextEdit*>())
        m->clear();
    for (QSpinBox* s : findChildren<QSpinBox*>())
        s->setValue(0);
    for (QComboBox* c : findChildren<QComboBox*>())
        c->setCurrentIndex(-1);
}

void TfmTrEDatForm::BefundetAnzeigen() {
    const bool befundet = cbxBefundet->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(lbAm), static_cast<QWidget*>(lbDurch),
                       static_cast<QWidget*>(edBefundetAm), static_cast<QWidget*>(edBefundetDurch)})
        w->setEnabled(befundet);
    // A date written before stays.
    if (befundet && edBefundetAm->text().trimmed().isEmpty())
        edBefundetAm->setText(QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm")));
}

void TfmTrEDatForm::KnoepfeAktualisieren() {
    bbtnUndo->SetEnabled(bGeaendert);
    bool text = false;
    for (QTextEdit* r : {redKommentar, redMedikation, redBefund, redDiagnose})
        text = text || !r->document()->isEmpty();
    bbtnPrint->SetEnabled(text);
}

void TfmTrEDatForm::cbxBefundetClick() {
    bGeaendert = true;
    BefundetAnzeigen();
    KnoepfeAktualisieren();
}

void TfmTrEDatForm::cbxPathologischClick() {
    bGeaendert = true;
    KnoepfeAktualisieren();
}

void TfmTrEDatForm::bbtnPrintClick() {
    // What is printed is what the window shows: a read that fails has said why and prints nothing.
    if (!dboAkt || !dboAkt->EditFelderLesen())
        return;
    TExtDB* edb = GetedbUntersuchung();
    TUntersuchung* u = GetUntersuchung();
    if (edb && u)
        edb->BefundDrucken(u->FKPatient->vWert.toString(), u);
}

void TfmTrEDatForm::bbtnUndoClick() {
    if (!dboAkt || dboAkt->bNeu)
        EditFelderLeeren();
    else
        dboAkt->EditFelderFuellen();
    bGeaendert = false;
    KnoepfeAktualisieren();
}

void TfmTrEDatForm::bbtnOKClick() {
    // The record's own check shows which field is missing.
    if (dboAkt && !dboAkt->MussFelderChecken())
        return;
    done(kModalOK);
}

void TfmTrEDatForm::bbtnCancelClick() {
    done(kModalCancel);
}

void TfmTrEDatForm::reject() {
    done(kModalCancel);
}

void TfmTrEDatForm::openTextModules(QTextEdit* edit, const QPoint& pos) {
    redAktiv = edit;
    pmTextbausteine->popup(edit->viewport()->mapToGlobal(pos));
}

void TfmTrEDatForm::miTextBausteineClick() {
    TExtDB* edb = GetedbUntersuchung();
    const QString text = edb ? edb->GetTextBausteine(QString(), QString()) : QString();
    // A cancelled choice brings no text and leaves the field as it is (its selection too).
    if (redAktiv && !text.isEmpty()) {
        redAktiv->textCursor().insertText(text);
        bGeaendert = true;
        KnoepfeAktualisieren();
    }
}

bool TfmTrEDatForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Consumed: a rich edit gets no new line, Enter is OK.
            bbtnOK->Click();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            bbtnCancel->Click();
            return true;
        }
        bool textControl = watched == edBefundetAm || watched == edBefundetDurch;
        for (QTextEdit* r : {redBefund, redDiagnose, redMedikation, redKommentar})
            textControl = textControl || watched == r || watched == r->viewport();
        if (textControl) {
            const bool result = QDialog::eventFilter(watched, event);
            bGeaendert = true;
            // The key reaches the control first, so "Drucken" follows the text it produces.
            QMetaObject::invokeMethod(
                this, [this] { KnoepfeAktualisieren(); }, Qt::QueuedConnection);
            return result;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void installTrEDatWindow() {
    setTfmTrEDatFactory([] { return std::make_unique<TfmTrEDatForm>(); });
}

} // namespace orv
