#include "ui/patient/edfmParAusw.h"

#include "controls/SuperButtonKomp.h"
#include "db/edcEigenschaft.h"
#include "db/extdb.h"
#include "exams/edcLBDM.h"
#include "exams/edcLBDMPar.h"
#include "holter/edcLZEKG.h"
#include "holter/edcLZEKGPar.h"
#include "platform/Error.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "records/edcPatADat.h"
#include "records/edcPatient.h"
#include "records/edcUntersuchung.h"
#include "records/edcUParAusw.h"
#include "training/edcRTAuswBef.h"
#include "training/edcRTAuswertung.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTextEdit>

#include <memory>

namespace orv {

namespace {

constexpr int kModalOK = 1;
constexpr int kModalCancel = 2;
constexpr int kClientWidth = 690;
constexpr int kClientHeight = 519;
constexpr int kButtonPanelHeight = 49;
const QColor kWindowColour(0x33, 0x33, 0x33); // 3355443
const QString kSettingsKey = QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB");
const QString kDatumZeit = QStringLiteral("dd.MM.yyyy hh:mm");

QString messageOf(const std::exception& e) {
    if (const auto* err = dynamic_cast<const Error*>(&e))
        return err->message();
    return QString::fromLocal8Bit(e.what());
}

} // namespace

QString LZEKGZusammenfassung(TLangzeitEKG& lzekg) {
    return lzekg.GetasBefundText();
}

// ---------------------------------------------------------------------------------------------------
// Pop-up

void miAnamBefundDrawItem(QPainter& canvas, const QRect& rect, const QString& caption, bool selected) {
    canvas.save();
    canvas.fillRect(rect, selected ? QColor(Qt::gray) : kWindowColour);
    canvas.setPen(Qt::white);
    if (caption == QLatin1String("-")) {
        const int y = rect.top() + rect.height() / 2;
        canvas.drawLine(rect.left() + 3, y, rect.right() - 3, y);
    } else {
        canvas.drawText(rect.adjusted(5, 0, 0, 0),
                        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic,
                        caption);
    }
    canvas.restore();
}

TParAuswPopupMenu::TParAuswPopupMenu(QWidget* parent) : QMenu(parent) {}

void TParAuswPopupMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kWindowColour);
    for (QAction* a : actions()) {
        if (!a->isVisible())
            continue;
        const QRect r = actionGeometry(a);
        if (r.isEmpty())
            continue;
        miAnamBefundDrawItem(p, r, a->isSeparator() ? QStringLiteral("-") : a->text(), a == activeAction());
    }
}

// ---------------------------------------------------------------------------------------------------
// Window

TfmParAusw::TfmParAusw(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fmParAusw"));
    setWindowTitle(QStringLiteral("Untersuchung"));
    resize(kClientWidth, kClientHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kWindowColour);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    ScrollBox1->setWidgetResizable(true);
    ScrollBox1Inhalt = new QWidget;
    ScrollBox1Inhalt->setObjectName(QStringLiteral("ScrollBox1Inhalt"));
    ScrollBox1Inhalt->setAutoFillBackground(true);
    ScrollBox1Inhalt->setPalette(pal);
    ScrollBox1->setWidget(ScrollBox1Inhalt);

    redKommentar =
        richEdit(ScrollBox1Inhalt, gbKommentar, "gbKommentar", "redKommentar", QStringLiteral("Kommentar"));
    redBefund = richEdit(ScrollBox1Inhalt, gbBefund, "gbBefund", "redBefund", QStringLiteral("Befund"));
    redMedikation = richEdit(ScrollBox1Inhalt, gbMedikation, "gbMedikation", "redMedikation",
                             QStringLiteral("Medikation"));
    redDiagnose =
        richEdit(ScrollBox1Inhalt, gbDiagnose, "gbDiagnose", "redDiagnose", QStringLiteral("Diagnose"));

    cbxBefundet = new QCheckBox(QStringLiteral("Befundet"), ScrollBox1Inhalt);
    cbxBefundet->setObjectName(QStringLiteral("cbxBefundet"));
    lbAm = new QLabel(QStringLiteral("am"), ScrollBox1Inhalt);
    lbAm->setObjectName(QStringLiteral("lbAm"));
    edBefundetAm = new QLineEdit(ScrollBox1Inhalt);
    edBefundetAm->setObjectName(QStringLiteral("edBefundetAm"));
    lbDurch = new QLabel(QStringLiteral("durch"), ScrollBox1Inhalt);
    lbDurch->setObjectName(QStringLiteral("lbDurch"));
    edBefundetDurch = new QLineEdit(ScrollBox1Inhalt);
    edBefundetDurch->setObjectName(QStringLiteral("edBefundetDurch"));
    // The reporter's column holds 60 characters.
    edBefundetDurch->setMaxLength(60);
    cbxPathologisch = new QCheckBox(QStringLiteral("Pathologisch"), ScrollBox1Inhalt);
    cbxPathologisch->setObjectName(QStringLiteral("cbxPathologisch"));
    lbZustand = new QLabel(QStringLiteral("Zustand"), ScrollBox1Inhalt);
    lbZustand->setObjectName(QStringLiteral("lbZustand"));
    cbxZustand = new QComboBox(ScrollBox1Inhalt);
    cbxZustand->setObjectName(QStringLiteral("cbxZustand"));
    cbxZustand->addItems(TLZEKGParAusw::ZustandTexte());
    cbxZustand->setCurrentIndex(-1);

    auto* linie = new QFrame(this);
    linie->setObjectName(QStringLiteral("Panel1"));
    linie->setStyleSheet(QStringLiteral("background: white"));
    linie->setFixedHeight(1);

    panButtons = new QWidget(this);
    panButtons->setObjectName(QStringLiteral("panButtons"));
    panButtons->setFixedHeight(kButtonPanelHeight);
    auto button = [this](const char* name, const char* caption, int x, void (TfmParAusw::*handler)()) {
        auto* b = new TSuperButton(panButtons);
        b->setObjectName(QLatin1String(name));
        b->SetCaption(QString::fromUtf8(caption));
        b->setGeometry(x, 10, 113, 30);
        if (handler)
            b->SetOnClick([this, handler](QObject*) { guarded([this, handler] { (this->*handler)(); }); });
        b->Loaded();
        return b;
    };
    bbtnPrint = button("bbtnPrint", "&Drucken", 10, &TfmParAusw::bbtnPrintClick);
    bbtnUndo = button("bbtnUndo", "&Rückgängig", 131, &TfmParAusw::bbtnUndoClick);
    bbtnHelp = button("bbtnHelp", "&Hilfe", 322, nullptr);
    bbtnHelp->setVisible(false);
    bbtnOK = button("bbtnOK", "&OK", 443, &TfmParAusw::bbtnOKClick);
    bbtnCancel = button("bbtnCancel", "&Abbrechen", 564, &TfmParAusw::bbtnCancelClick);

    pmTextbausteine = new TParAuswPopupMenu(this);
    pmTextbausteine->setObjectName(QStringLiteral("pmTextbausteine"));
    auto item = [this](const char* name, const char* caption, void (TfmParAusw::*handler)()) {
        QAction* a = pmTextbausteine->addAction(QString::fromUtf8(caption));
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this,
                [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
        return a;
    };
    miTextBausteine = item("miTextBausteine", "Textbausteine", &TfmParAusw::miTextBausteineClick);
    miLZEKGZus = item("miLZEKGZus", "LZEKG-Zusammenfassung", &TfmParAusw::miLZEKGZusClick);
    miLZEKGZus->setVisible(false);
    miAnamDiag = item("miAnamDiag", "Diagnosen aus Anamnesebogen", &TfmParAusw::miAnamDiagClick);
    miAnamMedik = item("miAnamMedik", "Medikation aus Anamnesebogen", &TfmParAusw::miAnamMedikClick);
    miAnamBefund = item("miAnamBefund", "Echo/BEKG-Befund aus Anamnesebogen", &TfmParAusw::miAnamBefundClick);

    // A click is the user's: filling the window sets the boxes without these handlers, but "am" and
    // "durch" follow the box however it changes.
    connect(cbxBefundet, &QCheckBox::clicked, this, [this] { guarded([this] { cbxBefundetClick(); }); });
    connect(cbxBefundet, &QCheckBox::toggled, this, [this](bool befundet) {
        for (QWidget* w : {static_cast<QWidget*>(lbAm), static_cast<QWidget*>(lbDurch),
                           static_cast<QWidget*>(edBefundetAm), static_cast<QWidget*>(edBefundetDurch)})
            w->setEnabled(befundet);
    });
    connect(cbxPathologisch, &QCheckBox::clicked, this,
            [this] { guarded([this] { cbxPathologischClick(); }); });

    // FormCreate
    lbZustand->setVisible(false);
    cbxZustand->setVisible(false);
    LadeEinstellungen();
    for (QAction* a : {miAnamDiag, miAnamMedik, miAnamBefund})
        a->setVisible(bDiagnostikButton);

    // Key preview, the scroll box's resize and the panel's click reach the window.
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);

    // The window's layout: scroll box above the white line above the button panel.
    const int oben = kClientHeight - kButtonPanelHeight - 1;
    ScrollBox1->setGeometry(0, 0, kClientWidth, oben);
    linie->setGeometry(0, oben, kClientWidth, 1);
    panButtons->setGeometry(0, oben + 1, kClientWidth, kButtonPanelHeight);
    FelderAnordnen();
}

TfmParAusw::~TfmParAusw() = default;

QTextEdit* TfmParAusw::richEdit(QWidget* parent, QGroupBox*& box, const char* boxName, const char* name,
                                const QString& caption) {
    box = new QGroupBox(caption, parent);
    box->setObjectName(QLatin1String(boxName));
    auto* red = new QTextEdit(box);
    red->setObjectName(QLatin1String(name));
    red->setAcceptRichText(true);
    red->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    red->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    red->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(red, &QTextEdit::customContextMenuRequested, this,
            [this, red](const QPoint& pos) { redContextPopup(red, pos); });
    return red;
}

QObject* TfmParAusw::control(const QString& name) {
    return findChild<QObject*>(name);
}

int TfmParAusw::ShowModal() {
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    return exec();
}

void TfmParAusw::setReadOnly(const QString& controlName, bool readOnly) {
    if (auto* e = findChild<QLineEdit*>(controlName))
        e->setReadOnly(readOnly);
    else if (auto* r = findChild<QTextEdit*>(controlName))
        r->setReadOnly(readOnly);
}

void TfmParAusw::setEnabled(const QString& controlName, bool enabled) {
    if (auto* w = findChild<QWidget*>(controlName))
        w->setEnabled(enabled);
}

bool TfmParAusw::guarded(const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        showError(messageOf(e));
    }
    return false;
}

void TfmParAusw::LadeEinstellungen() {
    Registry reg;
    if (!reg.openKey(kSettingsKey, true))
        return;
    bool diagnostik = false;
    if (reg.readSetting(QStringLiteral("DiagnostikButton"), &diagnostik) == SettingRead::Missing)
        reg.writeBool(QStringLiteral("DiagnostikButton"), false);
    bDiagnostikButton = diagnostik;
    qint32 formMax = 1;
    if (reg.readSetting(QStringLiteral("nKMBDFormMax"), &formMax) == SettingRead::Missing)
        reg.writeInteger(QStringLiteral("nKMBDFormMax"), 1);
    nKMBDFormMax = formMax;
    bool feldMax = true;
    if (reg.readSetting(QStringLiteral("bKMBDFeldMax"), &feldMax) == SettingRead::Missing)
        reg.writeInteger(QStringLiteral("bKMBDFeldMax"), 1);
    bKMBDFeldMax = feldMax;
}

void TfmParAusw::FelderAnordnen() {
    const int w = ScrollBox1->width();
    const int h = ScrollBox1->height();
    const int breite = w / 2 - 15;
    const int hoehe = (h - 88) / 2;
    gbKommentar->setGeometry(10, 4, breite, hoehe);
    gbBefund->setGeometry(10, hoehe + 6, breite, hoehe);
    gbMedikation->setGeometry(w / 2, 4, breite, hoehe);
    gbDiagnose->setGeometry(w / 2, hoehe + 6, breite, hoehe);
    for (QGroupBox* gb : {gbKommentar, gbBefund, gbMedikation, gbDiagnose}) {
        gb->setProperty("ausgerichtet", false);
        gb->setVisible(true);
        gb->findChild<QTextEdit*>()->setGeometry(8, 20, qMax(0, breite - 16), qMax(0, hoehe - 28));
    }
    // The line below the texts keeps its distance to the bottom.
    const int zeile = h - 70;
    cbxBefundet->setGeometry(10, zeile, 85, 22);
    lbAm->setGeometry(100, zeile, 25, 22);
    edBefundetAm->setGeometry(125, zeile, 120, 22);
    lbDurch->setGeometry(255, zeile, 40, 22);
    edBefundetDurch->setGeometry(295, zeile, 230, 22);
    cbxPathologisch->setGeometry(550, zeile, 110, 22);
    lbZustand->setGeometry(10, zeile + 32, 60, 22);
    cbxZustand->setGeometry(75, zeile + 30, 170, 24);
}

void TfmParAusw::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    bGeaendert = false;
    KnoepfeAktualisieren();
    BefundetGeaendert();
    if (nKMBDFormMax == 2)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TfmParAusw::BefundetGeaendert() {
    const bool befundet = cbxBefundet->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(lbAm), static_cast<QWidget*>(lbDurch),
                       static_cast<QWidget*>(edBefundetAm), static_cast<QWidget*>(edBefundetDurch)})
        w->setEnabled(befundet);
    // A stored findings date stays: looking at an old report again must not change when it was made.
    if (befundet && edBefundetAm->text().trimmed().isEmpty())
        edBefundetAm->setText(QDateTime::currentDateTime().toString(kDatumZeit));
}

void TfmParAusw::KnoepfeAktualisieren() {
    bbtnUndo->SetEnabled(bGeaendert);
    bool text = false;
    for (QTextEdit* r : {redKommentar, redMedikation, redBefund, redDiagnose})
        text = text || !r->document()->isEmpty();
    bbtnPrint->SetEnabled(text);
}

void TfmParAusw::cbxBefundetClick() {
    bGeaendert = true;
    // Ticking the box is the report being made now.
    if (cbxBefundet->isChecked())
        edBefundetAm->setText(QDateTime::currentDateTime().toString(kDatumZeit));
    BefundetGeaendert();
    KnoepfeAktualisieren();
}

void TfmParAusw::cbxPathologischClick() {
    bGeaendert = true;
    KnoepfeAktualisieren();
}

TUntersuchung* TfmParAusw::GetUntersuchung() const {
    if (auto* r = dynamic_cast<TUParAusw*>(dboAkt))
        return r->untAkt;
    if (auto* r = dynamic_cast<TRTAuswBef*>(dboAkt))
        return r->rtaAuswertung;
    if (auto* r = dynamic_cast<TLBDMParAusw*>(dboAkt))
        return r->lbdmOwner;
    if (auto* r = dynamic_cast<TLZEKGParAusw*>(dboAkt))
        return r->lzekgOwner;
    return nullptr;
}

TExtDB* TfmParAusw::GetedbUntersuchung() const {
    TUntersuchung* u = GetUntersuchung();
    return u && u->edbAkt ? u->edbAkt->extDB() : nullptr;
}

void TfmParAusw::bbtnPrintClick() {
    // What is printed is what the window shows: a read that fails has said why and prints nothing.
    if (!dboAkt || !dboAkt->EditFelderLesen())
        return;
    TExtDB* edb = GetedbUntersuchung();
    TUntersuchung* u = GetUntersuchung();
    if (edb && u)
        edb->BefundDrucken(u->FKPatient->vWert.toString(), u);
}

void TfmParAusw::bbtnUndoClick() {
    if (!dboAkt || dboAkt->bNeu)
        FelderLoeschen();
    else
        dboAkt->EditFelderFuellen();
    bGeaendert = false;
    KnoepfeAktualisieren();
}

void TfmParAusw::FelderLoeschen() {
    for (QLineEdit* e : findChildren<QLineEdit*>()) {
        // The combo box's own line edit goes with its choice.
        if (!qobject_cast<QComboBox*>(e->parent()))
            e->clear();
    }
    for (QPlainTextEdit* m : findChildren<QPlainTextEdit*>())
        m->clear();
    for (QSpinBox* s : findChildren<QSpinBox*>())
        s->setValue(s->minimum());
    for (QComboBox* c : findChildren<QComboBox*>())
        c->setCurrentIndex(-1);
}

void TfmParAusw::bbtnOKClick() {
    // The record's own check names the missing field.
    if (dboAkt && !dboAkt->MussFelderChecken())
        return;
    done(kModalOK);
}

void TfmParAusw::bbtnCancelClick() {
    done(kModalCancel);
}

void TfmParAusw::reject() {
    done(kModalCancel);
}

void TfmParAusw::redContextPopup(QTextEdit* edit, const QPoint& pos) {
    redAktiv = edit;
    pmTextbausteine->popup(edit->viewport()->mapToGlobal(pos));
}

void TfmParAusw::insertAtCaret(const QString& text) {
    // A cancelled choice or an empty text leaves the field and its selection as they are.
    if (!redAktiv || text.isEmpty())
        return;
    QString zeilen = text;
    zeilen.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    redAktiv->textCursor().insertText(zeilen);
    bGeaendert = true;
    KnoepfeAktualisieren();
}

void TfmParAusw::miTextBausteineClick() {
    TExtDB* edb = GetedbUntersuchung();
    insertAtCaret(edb ? edb->GetTextBausteine(QString(), QString()) : QString());
}

void TfmParAusw::miLZEKGZusClick() {
    if (!redAktiv)
        return;
    if (auto* lzekg = dynamic_cast<TLangzeitEKG*>(GetUntersuchung()))
        insertAtCaret(LZEKGZusammenfassung(*lzekg));
}

void TfmParAusw::AnamneseEinfuegen(int nArt) {
    TExtDB* edb = GetedbUntersuchung();
    TUntersuchung* u = GetUntersuchung();
    if (!redAktiv || !edb || !u)
        return;
    std::unique_ptr<TPatient> patient(edb->LadePatient(u->FKPatient->vWert.toString()));
    if (!patient || !patient->padAkt)
        return;
    switch (nArt) {
    case 1:
        insertAtCaret(patient->padAkt->GetasDiagnosen());
        break;
    case 2:
        insertAtCaret(patient->padAkt->GetasMedikation());
        break;
    case 3:
        insertAtCaret(patient->padAkt->GetasUntersuchungen());
        break;
    default:
        break;
    }
}

QGroupBox* TfmParAusw::boxOf(const QTextEdit* edit) const {
    return edit ? qobject_cast<QGroupBox*>(edit->parentWidget()) : nullptr;
}

void TfmParAusw::redDblClick(QTextEdit* edit) {
    QGroupBox* box = boxOf(edit);
    if (!bKMBDFeldMax || !box)
        return;
    if (!box->property("ausgerichtet").toBool()) {
        const int w = ScrollBox1->width();
        const int h = ScrollBox1->height();
        for (QGroupBox* gb : {gbKommentar, gbBefund, gbMedikation, gbDiagnose})
            gb->setVisible(gb == box);
        box->setGeometry(0, 0, w, h - 88);
        edit->setGeometry(8, 20, qMax(0, w - 16), qMax(0, h - 88 - 28));
        box->setProperty("ausgerichtet", true);
    } else {
        FelderAnordnen();
    }
}

void TfmParAusw::FormDblClick() {
    if (nKMBDFormMax <= 0)
        return;
    if (windowState() & Qt::WindowMaximized)
        setWindowState(windowState() & ~Qt::WindowMaximized);
    else
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TfmParAusw::mouseDoubleClickEvent(QMouseEvent* event) {
    QDialog::mouseDoubleClickEvent(event);
    FormDblClick();
}

bool TfmParAusw::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Resize:
        if (watched == ScrollBox1) {
            // The scroll box has its new size once the event is through.
            const bool result = QDialog::eventFilter(watched, event);
            FelderAnordnen();
            return result;
        }
        if (watched == this) {
            const int oben = height() - kButtonPanelHeight - 1;
            ScrollBox1->setGeometry(0, 0, width(), oben);
            if (auto* linie = findChild<QFrame*>(QStringLiteral("Panel1")))
                linie->setGeometry(0, oben, width(), 1);
            panButtons->setGeometry(0, oben + 1, width(), kButtonPanelHeight);
        }
        break;
    case QEvent::MouseButtonPress:
        if (watched == panButtons) {
            FormDblClick();
            return true;
        }
        break;
    case QEvent::MouseButtonDblClick:
        for (QTextEdit* r : {redBefund, redDiagnose, redMedikation, redKommentar}) {
            if (watched == r->viewport()) {
                redDblClick(r);
                return true;
            }
        }
        break;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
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
            // The key reaches the control first, so "&Drucken" follows the text it produces.
            QMetaObject::invokeMethod(
                this, [this] { KnoepfeAktualisieren(); }, Qt::QueuedConnection);
            return result;
        }
        break;
    }
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void installParAuswWindow() {
    setParAuswWindowFactory([] { return std::make_unique<TfmParAusw>(); });
}

} // namespace orv
