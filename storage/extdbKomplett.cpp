// The complete database component: construction, exclusive operations, the software version and the
// Holter settings.
#include "storage/extdbKomplett.h"

#include "db/eddmPatient.h"
#include "fb/FbError.h"
#include "holter/LZEKGEinstellungen.h"
#include "platform/DebugOutput.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "storage/StorageInternal.h"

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
