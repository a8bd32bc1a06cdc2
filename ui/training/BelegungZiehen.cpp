/*
 * Tags a drag with the list it came from and the window and process it belongs to, and reads that
 * tag back for a drop. Both directions use the same two text helpers, so they agree on its form.
 * Starting a drag goes through one replaceable function kept for the whole program.
 */
#include "ui/training/BelegungZiehen.h"

#include <QCoreApplication>
#include <QDrag>
#include <QMimeData>
#include <QWidget>

namespace orv {

namespace {

const char* artText(BelegungQuelle art) {
    switch (art) {
    case BelegungQuelle::Patient:
        return "Patient";
    case BelegungQuelle::Gruppe:
        return "Gruppe";
    case BelegungQuelle::Platz:
        break;
    }
    return "Platz";
}

// Program and window of a drag: the process id and the address of the source's top-level window.
QByteArray herkunft(const QWidget* fenster) {
    return QByteArray::number(QCoreApplication::applicationPid()) + ';' +
           QByteArray::number(quintptr(fenster), 16);
}

void standardStart(QWidget* quelle, BelegungQuelle art) {
    // Owned by the source until the drag ends; Qt deletes it then.
    auto* drag = new QDrag(quelle);
    // QDrag takes ownership of the data, hence the release; exec then blocks until the drop or a
    // cancel.
    drag->setMimeData(BelegungMimeDaten(quelle, art).release());
    drag->exec(Qt::MoveAction);
}

BelegungZiehenStart& installiert() {
    static BelegungZiehenStart start = standardStart;
    return start;
}

} // namespace

// The tag reads like Patient;4711;1f3a0: the kind, the process id in decimal and the window
// address in hex.
std::unique_ptr<QMimeData> BelegungMimeDaten(const QWidget* quelle, BelegungQuelle art) {
    auto daten = std::make_unique<QMimeData>();
    daten->setData(QLatin1String(kBelegungMimeTyp),
                   QByteArray(artText(art)) + ';' + herkunft(quelle ? quelle->window() : nullptr));
    return daten;
}

std::optional<BelegungQuelle> BelegungQuelleVon(const QMimeData* daten, const QWidget* fenster) {
    if (daten == nullptr || fenster == nullptr || !daten->hasFormat(QLatin1String(kBelegungMimeTyp)))
        return std::nullopt;
    const QByteArray text = daten->data(QLatin1String(kBelegungMimeTyp));
    const qsizetype trenner = text.indexOf(';');
    // Cut at the first semicolon, as the origin holds one itself. The process id matters because
    // the same address can occur in another program.
    if (trenner < 0 || text.mid(trenner + 1) != herkunft(fenster->window()))
        return std::nullopt;
    const QByteArray art = text.left(trenner);
    for (BelegungQuelle q : {BelegungQuelle::Patient, BelegungQuelle::Gruppe, BelegungQuelle::Platz})
        if (art == artText(q))
            return q;
    return std::nullopt;
}

void BelegungZiehenStarten(QWidget* quelle, BelegungQuelle art) {
    // A copy: the start may install another one while it runs.
    const BelegungZiehenStart start = installiert();
    start(quelle, art);
}

BelegungZiehenStart setBelegungZiehenStart(BelegungZiehenStart start) {
    BelegungZiehenStart vorher = installiert();
    // Calling an empty std::function throws, so the default takes its place.
    installiert() = start ? std::move(start) : BelegungZiehenStart(standardStart);
    return vorher;
}

void BelegungZiehenAbbrechen() {
    QDrag::cancel();
}

} // namespace orv
