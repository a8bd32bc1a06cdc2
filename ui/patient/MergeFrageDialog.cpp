/*
 * Builds a fixed-size dark question window and turns its radio buttons into the dialog's result
 * code. The answers share one button group whose ids are the result codes, so a click on OK and an
 * immediate answer both end in bbtnOKClick, which reads the checked id. On show the subclass's
 * FormShow runs before the window is measured, so texts set there count towards the width.
 */
#include "ui/patient/MergeFrageDialog.h"

#include "controls/SuperButtonKomp.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>

#include <algorithm>

namespace orv {

TMergeFrageDialog::TMergeFrageDialog(const char* name, QSize size) : QDialog(nullptr) {
    setObjectName(QLatin1String(name));
    setWindowTitle(QStringLiteral("Hinweis"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(size);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(51, 51, 51));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    antworten_ = new QButtonGroup(this);
}

TMergeFrageDialog::~TMergeFrageDialog() = default;

QLabel* TMergeFrageDialog::zeile(const char* name, const QString& text, const QRect& geometry) {
    auto* l = new QLabel(text, this);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(geometry);
    // A height up to 17 pixels counts as one line. RaumGeben measures just these unwrapped labels,
    // since a wrapped one can break its text instead.
    l->setWordWrap(geometry.height() > 17);
    return l;
}

QRadioButton* TMergeFrageDialog::antwort(const char* name, const QString& text, const QRect& geometry,
                                         int nAntwort, bool bSofort) {
    auto* r = new QRadioButton(text, this);
    r->setObjectName(QLatin1String(name));
    r->setGeometry(geometry);
    QPalette p = r->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    r->setPalette(p);
    // The id must be above 0: checkedId gives -1 when nothing is checked, and bbtnOKClick ignores
    // 0 as well.
    antworten_->addButton(r, nAntwort);
    if (bSofort)
        connect(r, &QRadioButton::clicked, this, [this] { bbtnOKClick(); });
    return r;
}

void TMergeFrageDialog::OKKnopf(const QRect& geometry) {
    bbtnOK_ = new TSuperButton(this);
    bbtnOK_->setObjectName(QStringLiteral("bbtnOK"));
    bbtnOK_->SetCaption(QStringLiteral("OK"));
    bbtnOK_->setGeometry(geometry);
    bbtnOK_->SetOnClick([this](QObject*) { bbtnOKClick(); });
    // bbtnOK_ is set before the filters go in, because eventFilter uses it without a null check.
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
}

void TMergeFrageDialog::bbtnOKClick() {
    const int nAntwort = antworten_->checkedId();
    if (nAntwort > 0)
        done(nAntwort);
}

void TMergeFrageDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
    RaumGeben();
}

void TMergeFrageDialog::RaumGeben() {
    constexpr int kRand = 16;
    int breite = width();
    // An answer at x 20 with a size hint of 400 needs 20 + 400 + 16 = 436 pixels; a 420 wide
    // window grows to that, and a wider one keeps its width.
    for (QRadioButton* r : findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
        breite = std::max(breite, r->x() + r->sizeHint().width() + kRand);
    for (QLabel* l : findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (!l->wordWrap())
            breite = std::max(breite, l->x() + QFontMetrics(l->font()).horizontalAdvance(l->text()) + kRand);
    if (breite == width())
        return;
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (qobject_cast<QRadioButton*>(w) || qobject_cast<QLabel*>(w))
            w->resize(breite - w->x() - kRand, w->height());
    setFixedSize(breite, height());
    if (bbtnOK_)
        bbtnOK_->move((breite - bbtnOK_->width()) / 2, bbtnOK_->y());
}

// QDialog's close handling calls reject, so the close box ends with 2 instead of the usual
// Rejected, which is 0.
void TMergeFrageDialog::reject() {
    done(2);
}

bool TMergeFrageDialog::eventFilter(QObject* watched, QEvent* event) {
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

} // namespace orv
