// The complete database component: construction, exclusive operations, the software version and the
// Holter settings.
#include "storage/extdbKomplett.h"

#include "db/eddmPatient.h"
#include "fb/CancelWatch.h"
#include "fb/DatabaseInfo.h"
#include "fb/FbError.h"
#include "fb/HeldConnections.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "holter/LZEKGEinstellungen.h"
#include "platform/DebugOutput.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "records/edcPatient.h"
#include "records/edcUntersuchung.h"
#include "storage/StorageInternal.h"

#include <QThread>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>

namespace orv {

namespace {

std::mutex& factoryMutex() {
    static std::mutex m;
    return m;
}
MergePatWarnungFactory& mergeFactory() {
    static MergePatWarnungFactory f;
    return f;
}

} // namespace

namespace storage_detail {

std::unique_ptr<MergePatWarnungWindow> createMergePatWarnung(TExtDB* owner, TPatient* patAlt,
                                                             TPatient* patNeu) {
    MergePatWarnungFactory factory;
    {
        std::lock_guard lock(factoryMutex());
        factory = mergeFactory();
    }
    return factory ? factory(owner, patAlt, patNeu) : nullptr;
}

NachsehVerbindung::NachsehVerbindung(fb::Attachment& db)
    : ruhig_(db), bound_(db.answerBound().count() > 0 ? db.answerBound() : std::chrono::milliseconds(30000)) {
    // Where the commit went, not where the next connect of db would go.
    verbindung_.setDatabaseName(db.connectedDatabaseName());
    verbindung_.setParams(db.connectedParams());
    verbindung_.setSqlDialect(db.sqlDialect());
    verbindung_.setConnectTimeout(db.connectTimeout());
    verbindung_.setAnswerBound(bound_, std::min(bound_, std::chrono::milliseconds(fb::CancelWatch::kGrace)));
    verbindung_.setAnswerWait(db.answerWait());
    fb::setHolder(verbindung_, fb::holderOf(db));
    verbindung_.connect();
}

} // namespace storage_detail

MergePatWarnungFactory setMergePatWarnungFactory(MergePatWarnungFactory factory) {
    std::lock_guard lock(factoryMutex());
    std::swap(mergeFactory(), factory);
    return factory;
}

TExtDBKomplett::TExtDBKomplett(QObject* owner) : TExtDB(owner) {}

QString TExtDBKomplett::VerbindungUnterbrochenText(DbVorgang vorgang) {
    return connectionLostText(vorgang);
}

qint64 TExtDBKomplett::ServerVerbindung() {
    fb::Attachment& db = dmPat->ibdbZelkova;
    if (db.connectionNumber() != nVerbindungFuerNummer_) {
        nServerVerbindung_ = fb::DatabaseInfo(db).attachmentId();
        nVerbindungFuerNummer_ = db.connectionNumber();
    }
    return nServerVerbindung_;
}

// The commit went out and no answer came back: the server may have carried it out, or may still do so once
// it reads what was sent, even after this side closed the connection. Only once the server has let go of
// that connection is the outcome settled (the engine commits a transaction whole or not at all and rolls
// back what an ended connection left open), and the row's key, taken from the generator before the insert
// and never handed out again, then tells which. A connection the server still keeps is ended here (a
// login may end its own connections in MON$ATTACHMENTS; the server numbers its connections once, so the
// number names no other), which settles its transaction at once.
TExtDBKomplett::Speicherstand TExtDBKomplett::SpeicherstandKlaeren(qint64 alteVerbindung,
                                                                   const TDBObject& satz) const {
    return ZeileNachsehen(alteVerbindung,
                          QStringLiteral("select count(*) from %1 where %2 = :SUR")
                              .arg(satz.asTabellenname, satz.esPK->asFeldName),
                          keyText(satz.esPK.get()));
}

TExtDBKomplett::Speicherstand TExtDBKomplett::ZeileNachsehen(qint64 alteVerbindung, const QString& zaehlen,
                                                             const QString& key) const {
    return ZeileNachsehen(dmPat->ibdbZelkova, alteVerbindung, zaehlen, key);
}

TExtDBKomplett::Speicherstand TExtDBKomplett::ZeileNachsehen(fb::Attachment& db, qint64 alteVerbindung,
                                                             const QString& zaehlen, const QString& key,
                                                             const std::vector<std::pair<QString, QString>>&
                                                                 weitere) const {
    if (key.isEmpty() || alteVerbindung <= 0)
        return Speicherstand::Unbekannt;
    debugOutput(QStringLiteral("Speicherstand: Verbindung %1 ohne Antwort beim Commit, %2 wird nachgesehen")
                    .arg(alteVerbindung)
                    .arg(key));
    try {
        // Staff giving the look-up up leave the outcome unknown, which the box then says.
        storage_detail::NachsehVerbindung verbindung(db);
        fb::Attachment& nachsehen = verbindung.db();
        const std::chrono::milliseconds bound = verbindung.bound();
        const auto ende = std::chrono::steady_clock::now() + bound;
        // Between two looks: the window kept alive as during a call; false once staff gave the look-up up.
        const auto beginn = std::chrono::steady_clock::now();
        std::unique_ptr<fb::AnswerWaitWindow> fenster;
        auto fensterWachHalten = [&](std::chrono::milliseconds pause) {
            if (!db.answerWait() || !fb::onWindowThread()) {
                QThread::msleep(static_cast<unsigned long>(pause.count()));
                return true;
            }
            if (!fenster)
                fenster = db.answerWait()();
            const auto bis = std::chrono::steady_clock::now() + pause;
            do {
                if (fenster && !fenster->waiting(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - beginn)))
                    return false;
                QThread::msleep(40);
            } while (std::chrono::steady_clock::now() < bis);
            return true;
        };
        for (bool beendet = false;;) {
            fb::Transaction tr(&nachsehen);
            tr.start();
            fb::Statement offen(
                tr, QStringLiteral("select count(*) from MON$ATTACHMENTS where MON$ATTACHMENT_ID = :ID"));
            offen.param(QStringLiteral("ID")).setValue(alteVerbindung);
            offen.execute();
            const bool haeltNoch = offen.next() && offen.field(0).asInt64() > 0;
            offen.close();
            if (!haeltNoch) {
                fb::Statement zeile(tr, zaehlen);
                zeile.param(QStringLiteral("SUR")).setString(key);
                for (const auto& [name, wert] : weitere)
                    zeile.param(name).setString(wert);
                zeile.execute();
                const bool da = zeile.next() && zeile.field(0).asInt64() > 0;
                zeile.close();
                tr.commit();
                debugOutput(
                    QStringLiteral("Speicherstand: %1 %2")
                        .arg(key, da ? QStringLiteral("gespeichert") : QStringLiteral("nicht gespeichert")));
                return da ? Speicherstand::Gespeichert : Speicherstand::NichtGespeichert;
            }
            if (!beendet) {
                fb::Statement beenden(
                    tr, QStringLiteral("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID = :ID"));
                beenden.param(QStringLiteral("ID")).setValue(alteVerbindung);
                beenden.execute();
                beendet = true;
            }
            tr.commit();
            if (std::chrono::steady_clock::now() > ende)
                break;
            if (!fensterWachHalten(std::chrono::milliseconds(100))) {
                debugOutput(QStringLiteral("Speicherstand: Nachsehen abgebrochen"));
                return Speicherstand::Unbekannt;
            }
        }
        debugOutput(
            QStringLiteral("Speicherstand: der Server hält die Verbindung %1 noch").arg(alteVerbindung));
    } catch (const std::exception& e) {
        debugOutput(QStringLiteral("Speicherstand: %1").arg(messageOf(e)));
    }
    return Speicherstand::Unbekannt;
}

QString TExtDBKomplett::NachUnbeantwortetemCommit(const char* operation, TUntersuchung* usDaten,
                                                  TPatient* patDaten, const QString& key,
                                                  qint64 alteVerbindung) {
    const Speicherstand stand = SpeicherstandKlaeren(alteVerbindung, *usDaten);
    // The connection that lost the answer counts as lost: the next operation lets go of it and connects
    // anew (VerloreneVerbindungErneuern). Let go of here, it would be connected again at once by the
    // caller putting its state back, waiting for a server that may still not answer.
    debugOutput(QStringLiteral("%1: Speicherstand %2")
                    .arg(QString::fromLatin1(operation))
                    .arg(stand == Speicherstand::Gespeichert        ? QStringLiteral("gespeichert")
                         : stand == Speicherstand::NichtGespeichert ? QStringLiteral("nicht gespeichert")
                                                                    : QStringLiteral("unbekannt")));
    // The patient follows ("von …"): the examination is named alone.
    const QString untersuchung =
        usDaten->shownAs.isEmpty() ? QStringLiteral("Die Untersuchung")
                                   : QStringLiteral("Die Untersuchung \u201E%1\u201C").arg(usDaten->shownAs);
    const QString patient = patDaten ? shownPatient(*patDaten) : QString();
    const QString desPatienten =
        patient.isEmpty() ? QStringLiteral("des Patienten") : QStringLiteral("von %1").arg(patient);
    QString text = QString::fromUtf8("Die Verbindung zum Datenbankserver ist beim Abschließen des Speicherns "
                                     "unterbrochen worden. ");
    switch (stand) {
    case Speicherstand::Gespeichert:
        text += QString::fromUtf8("%1 %2 ist trotzdem vollständig gespeichert; Sie brauchen sie nicht noch "
                                  "einmal zu speichern.")
                    .arg(untersuchung, desPatienten);
        break;
    case Speicherstand::NichtGespeichert:
        text += QString::fromUtf8("%1 %2 wurde nicht gespeichert. Die Daten bleiben im Programm erhalten: "
                                  "Bitte wiederholen Sie den Vorgang, sobald die Verbindung wieder steht.")
                    .arg(untersuchung, desPatienten);
        break;
    case Speicherstand::Unbekannt:
        text +=
            QString::fromUtf8("Ob %1 %2 gespeichert wurde, ist nicht bekannt. Die Daten bleiben im "
                              "Programm erhalten. Bitte sehen Sie, sobald die Verbindung wieder steht, in "
                              "den Untersuchungen %3 nach, ob sie dort steht, bevor Sie sie erneut "
                              "speichern.")
                .arg(untersuchung.at(0).toLower() + untersuchung.mid(1), desPatienten,
                     patient.isEmpty() ? QStringLiteral("des Patienten")
                                       : QStringLiteral("des Patienten %1").arg(patient));
        break;
    }
    showError(text);
    return stand == Speicherstand::Gespeichert ? key : QString();
}

bool TExtDBKomplett::KeineAntwort() const {
    return dmPat && (dmPat->ibdbZelkova.lost() || dmPat->ibdbDestZelkova.lost());
}

bool TExtDBKomplett::VerbindungVerlorenMelden(DbVorgang vorgang) {
    if (!KeineAntwort())
        return false;
    // The connection is let go of by the next operation (VerloreneVerbindungErneuern): one that did
    // it here would be connected again at once by a caller putting its state back, waiting for a
    // server that does not answer.
    showError(VerbindungUnterbrochenText(vorgang));
    return true;
}

bool TExtDBKomplett::OhneAusnahme(const char* operation, const std::function<void()>& body,
                                  DbVorgang vorgang) {
    QString box;
    bool verbindungWeg = false;
    try {
        body();
        return true;
    } catch (const fb::FbError& e) {
        debugOutput(QStringLiteral("%1: %2").arg(QString::fromLatin1(operation), e.message()));
        // A call the answer bound cancelled fails with whatever the cancel gave (a cancelled statement, a
        // connection closed on this side): the server did not answer, whatever the code says.
        verbindungWeg = e.isConnectionLost() || KeineAntwort();
        // A commit whose answer did not come back may have happened: its own sentence says so.
        const bool commitOffen = e.message().contains(QStringLiteral("ist nicht sicher"));
        box = verbindungWeg && !commitOffen ? VerbindungUnterbrochenText(vorgang) : e.message();
    } catch (const std::exception& e) {
        debugOutput(QStringLiteral("%1: %2").arg(QString::fromLatin1(operation), messageOf(e)));
        verbindungWeg = KeineAntwort();
        box = verbindungWeg ? VerbindungUnterbrochenText(vorgang) : messageOf(e);
    } catch (...) {
        box = QString::fromUtf8("Der Vorgang wurde wegen eines unerwarteten Fehlers abgebrochen; es wurde "
                                "nichts gespeichert.");
        debugOutput(QStringLiteral("%1: unbekannter Fehler").arg(QString::fromLatin1(operation)));
    }
    if (verbindungWeg && dmPat) {
        // Nothing more goes over the broken connection; the next operation connects anew.
        try {
            dmPat->DisconnectDB();
        } catch (const std::exception& e) {
            debugOutput(QStringLiteral("%1: Trennen: %2").arg(QString::fromLatin1(operation), messageOf(e)));
        }
        bAktiv = false;
    }
    showError(box);
    return false;
}

TExtDBKomplett::~TExtDBKomplett() {
    RahmenFreigeben();
    // The patient list's handler reaches members that are gone once this destructor has run.
    if (dmPat)
        dmPat->mdPatList.afterAction = nullptr;
}

QString TExtDBKomplett::GetasSoftwareVersion() const {
    return QString::asprintf("%i.%02i.%03i", nMajorVersion, nMinorVersion, nBuild);
}

// ---------------------------------------------------------------------------------------------------
// Exclusive operations

TExtDBKomplett::ExklusiverVorgang::ExklusiverVorgang(TExtDBKomplett& component, const char* operation)
    : component_(component) {
    if (component_.nExklusivTiefe_ > 0 && !component_.bEigenerAufruf_) {
        debugOutput(
            QStringLiteral("%1: abgewiesen, ein anderer Vorgang läuft").arg(QString::fromLatin1(operation)));
        showError(LoadStr(storage_detail::kStrVorgangLaeuft));
        return;
    }
    component_.bEigenerAufruf_ = false;
    if (component_.nExklusivTiefe_ == 0)
        component_.VerloreneVerbindungErneuern();
    ++component_.nExklusivTiefe_;
    entered_ = true;
}

TExtDBKomplett::ExklusiverVorgang::~ExklusiverVorgang() {
    if (entered_)
        --component_.nExklusivTiefe_;
}

TExtDBKomplett::EigenerAufruf::EigenerAufruf(TExtDBKomplett& component)
    : component_(component), previous_(component.bEigenerAufruf_) {
    component_.bEigenerAufruf_ = true;
}

TExtDBKomplett::EigenerAufruf::~EigenerAufruf() {
    component_.bEigenerAufruf_ = previous_;
}

// ---------------------------------------------------------------------------------------------------
// Holter settings

bool TExtDBKomplett::EditLZEKGAnalyseParameter(TLZEKGEditParameter& parameter) {
    return ::orv::EditLZEKGAnalyseParameter(this, bLZEKGAIVR, parameter);
}

bool TExtDBKomplett::LZEKGStreifenAuswahlInRegistrySchreiben(const TLZEKGStreifenAuswahl& auswahl) {
    return ::orv::LZEKGStreifenAuswahlInRegistrySchreiben(auswahl);
}

bool TExtDBKomplett::LZEKGAnalyseParameterInRegistrySchreiben(const TLZEKGAnalyseParameterSatz& parameter) {
    return ::orv::LZEKGAnalyseParameterInRegistrySchreiben(parameter);
}

bool TExtDBKomplett::LZEKGStreifenAuswahlAusRegistryLesen(TLZEKGStreifenAuswahl& auswahl) {
    return ::orv::LZEKGStreifenAuswahlAusRegistryLesen(auswahl);
}

bool TExtDBKomplett::LZEKGAnalyseParameterAusRegistryLesen(TLZEKGAnalyseParameterSatz& parameter) {
    return ::orv::LZEKGAnalyseParameterAusRegistryLesen(parameter);
}

} // namespace orv
