/*
 * Builds a frame of parameter controls with a row of buttons beneath and passes the clicks on. The
 * controls come from the RTAuswParFelder base, and the buttons join the same layout below them.
 * Undo is handled by the frame itself, while OK and Cancel only forward to callbacks, so whoever
 * installed those decides what follows.
 */
#include "ui/training/edfrRTAuswPar.h"

#include "training/edcRTAuswPar.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace orv {

TfrRTAuswParFrame::TfrRTAuswParFrame(TRTAuswPar* record) : RTAuswParFelder(this), rtaPar(record) {
    setObjectName(QStringLiteral("frRTAuswPar"));
    buildRTAuswParControls(this);
    auto* knoepfe = new QHBoxLayout;
    const auto knopf = [&](const char* name, const char* caption, void (TfrRTAuswParFrame::*handler)()) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(QString::fromUtf8(caption));
        b->setAutoRaise(true);
        b->setFixedSize(100, 26);
        b->setStyleSheet(QStringLiteral(
            "QToolButton { color: white; background: rgb(89, 89, 89); border: none; }"
            "QToolButton:disabled { color: rgb(208, 208, 208); background: rgb(121, 121, 121); }"));
        if (handler)
            connect(b, &QToolButton::clicked, this, [this, handler] { (this->*handler)(); });
        knoepfe->addWidget(b);
        return b;
    };
    knopf("btnUndo", "&Rückgängig", &TfrRTAuswParFrame::btnUndoClick);
    knoepfe->addStretch();
    // There is no help to show: disabled, not a button that does nothing.
    knopf("btnHelp", "&Hilfe", nullptr)->setEnabled(false);
    knopf("btnOK", "&OK", &TfrRTAuswParFrame::btnOKClick);
    knopf("btnCancel", "&Abbrechen", &TfrRTAuswParFrame::btnCancelClick);
    // The cast is unchecked: buildRTAuswParControls has to have given this frame a QVBoxLayout
    // before this point.
    static_cast<QVBoxLayout*>(layout())->addLayout(knoepfe);
}

QObject* TfrRTAuswParFrame::control(const QString& name) {
    return findChild<QObject*>(name);
}

void TfrRTAuswParFrame::setParent(QObject* parent) {
    // A parent that is no widget casts to null and leaves the frame without one.
    // QWidget::setParent hides the widget, so show() has to come after it.
    QFrame::setParent(qobject_cast<QWidget*>(parent));
    adjustSize();
    show();
}

void TfrRTAuswParFrame::btnOKClick() {
    if (OnOKClick)
        OnOKClick(this);
}

void TfrRTAuswParFrame::btnCancelClick() {
    if (OnCancelClick)
        OnCancelClick(this);
}

void TfrRTAuswParFrame::FelderAusRecord(TRTAuswPar& record) {
    record.FelderFuellen(*this);
}

} // namespace orv
