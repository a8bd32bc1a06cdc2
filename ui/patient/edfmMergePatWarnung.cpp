#include "ui/patient/edfmMergePatWarnung.h"

#include "controls/SuperButtonKomp.h"
#include "platform/DateTime.h"
#include "platform/GermanFormat.h"
#include "records/edcPatient.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>

namespace orv {

namespace {

QLabel* zeile(QWidget* parent, const char* name, const QString& text, int y) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(16, y, 389, 17);
    return l;
}

QString wertText(const QVariant& v) {
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

} // namespace

TfmMergePatWarnung::TfmMergePatWarnung(TExtDB*, TPatient* patAlt, TPatient* patNeu)
    : QDialog(nullptr), patAlt_(patAlt), patNeu_(patNeu) {
    setObjectName(QStringLiteral("fmMergePatWarnung"));
    setWindowTitle(QStringLiteral("Hinweis"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(421, 246);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(51, 51, 51));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    QLabel* kopf = zeile(
        this, "Label1",
        QStringLiteral("Eine Patientenzusammenführung hat stattgefunden.  Die Daten des Patienten (alt)"), 8);
    kopf->setWordWrap(true);
    kopf->setFixedHeight(34);
    lbPatSrc_ = zeile(this, "lbPatSrc", QString(), 44);
    zeile(this, "Label4", QStringLiteral("wurden dem Patienten (neu)"), 64);
    lbPatDest_ = zeile(this, "lbPatDest", QString(), 84);
    zeile(this, "Label3", QStringLiteral("zugeordnet."), 104);
    zeile(this, "Label6", QStringLiteral("Was möchten Sie tun?"), 132);
    for (QLabel* l : {lbPatSrc_, lbPatDest_}) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }

    auto* gruppe = new QButtonGroup(this);
    rbtnDestPat_ =
        new QRadioButton(QStringLiteral("Die Untersuchung dem neuen Patientendatensatz zuordnen."), this);
    rbtnDestPat_->setObjectName(QStringLiteral("rbtnDestPat"));
    rbtnDestPat_->setGeometry(16, 154, 389, 19);
    rbtnSrcPat_ = new QRadioButton(
        QStringLiteral("Die Untersuchung dennoch dem alten (obsoleten) Patientendatensatz zuordnen."), this);
    rbtnSrcPat_->setObjectName(QStringLiteral("rbtnSrcPat"));
    rbtnSrcPat_->setGeometry(16, 176, 400, 19);
    gruppe->addButton(rbtnDestPat_);
    gruppe->addButton(rbtnSrcPat_);
    for (QRadioButton* r : {rbtnDestPat_, rbtnSrcPat_}) {
        QPalette rp = r->palette();
        rp.setColor(QPalette::WindowText, Qt::white);
        r->setPalette(rp);
    }
    // Only a user's choice of the old record closes; the selection made on show does not.
    connect(rbtnSrcPat_, &QRadioButton::clicked, this, [this] { bbtnOKClick(); });

    bbtnOK_ = new TSuperButton(this);
    bbtnOK_->setObjectName(QStringLiteral("bbtnOK"));
    bbtnOK_->SetCaption(QStringLiteral("OK"));
    bbtnOK_->setGeometry(154, 208, 113, 25);
    bbtnOK_->SetOnClick([this](QObject*) { bbtnOKClick(); });

    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
}

TfmMergePatWarnung::~TfmMergePatWarnung() = default;

QString TfmMergePatWarnung::PatientenZeile(TPatient* patient) {
    if (!patient)
        return QString();
    try {
        QString geburt;
        const QVariant v = patient->EsName(QStringLiteral("GebDatum"))->vWert;
        const QDateTime dt = v.toDateTime();
        if (v.isValid() && !v.isNull() && dt.isValid() && toTDateTime(dt) != 0.0)
            geburt = de::formatDate(dt.date());
        return patient->GetasAnzeigeName() + QStringLiteral(" (* ") + geburt + QStringLiteral("), ID: ") +
               wertText(patient->EsName(QStringLiteral("IntID"))->vWert) + QStringLiteral(", FNr: ") +
               wertText(patient->EsName(QStringLiteral("ExtID"))->vWert);
    } catch (const std::exception&) {
        // A line that cannot be built stays empty: the question must still be asked.
        return QString();
    }
}

void TfmMergePatWarnung::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TfmMergePatWarnung::FormShow() {
    lbPatSrc_->setText(PatientenZeile(patAlt_));
    lbPatDest_->setText(PatientenZeile(patNeu_));
    rbtnDestPat_->setChecked(true);
    bbtnOK_->setFocus();
}

void TfmMergePatWarnung::bbtnOKClick() {
    if (rbtnDestPat_->isChecked())
        done(1);
    else if (rbtnSrcPat_->isChecked())
        done(2);
}

void TfmMergePatWarnung::reject() {
    done(2);
}

bool TfmMergePatWarnung::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            bbtnOK_->Click();
            return true;
        }
        // The question has no answer on Escape: only the close box leaves it without a choice.
        if (key->key() == Qt::Key_Escape)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void installMergePatWarnung() {
    setMergePatWarnungFactory([](TExtDB* owner, TPatient* patAlt, TPatient* patNeu) {
        return std::make_unique<TfmMergePatWarnung>(owner, patAlt, patNeu);
    });
}

} // namespace orv
