// The patient and examination lists a host places in one of its own windows.
#include "storage/EingebetteteListen.h"
#include "storage/extdbKomplett.h"

#include "db/ComponentOwner.h"
#include "db/eddmPatient.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "storage/StorageInternal.h"

#include <mutex>
#include <utility>

namespace orv {

namespace {

// String table numbers for LoadStr: the first is the caption of the hint box, the other three are
// its possible texts, one of which is picked when the count of a patient's entries is 0.
constexpr int kEingebettetStrHinweis = 15102;
constexpr int kEingebettetStrKeineUntersuchungen = 15116;
constexpr int kEingebettetStrKeineTrainings = 15122;
constexpr int kEingebettetStrKeineNotfallEKGs = 15134;

// One mutex guards both factories. As a function-local static it is built on first use, so a
// factory can be installed during static initialisation too.
std::mutex& factoryMutexEingebettet() {
    static std::mutex m;
    return m;
}
PatListeRahmenFactory& patFactory() {
    static PatListeRahmenFactory f;
    return f;
}
UListeRahmenFactory& uFactory() {
    static UListeRahmenFactory f;
    return f;
}

// Connects on demand and puts the state found back at the end, unless a list shown needs the
// connection: a list left without one fails at its next re-sort or preview.
class Verbindung {
public:
    // Remembers the state found before changing it. Whether connecting worked is not reported
    // here; the caller has to ask connected().
    explicit Verbindung(TExtDB& component) : component_(component), warAktiv_(component.GetbAktiv()) {
        if (!warAktiv_)
            component_.SetbAktiv(true);
    }
    // Compares with the state found: if the component was inactive and is active now, it is
    // switched off; if it was active and still is, nothing happens. After behalten() the
    // connection stays as it is.
    ~Verbindung() {
        if (!behalten_ && component_.GetbAktiv() != warAktiv_)
            component_.SetbAktiv(warAktiv_);
    }
    Verbindung(const Verbindung&) = delete;
    Verbindung& operator=(const Verbindung&) = delete;
    bool connected() const { return component_.GetbAktiv(); }
    void behalten() { behalten_ = true; }

private:
    TExtDB& component_;
    bool warAktiv_;
    bool behalten_ = false;
};

} // namespace

// Hands back the factory installed so far, so a caller can put it back later. Installing an empty
// one makes patListeRahmen return null.
PatListeRahmenFactory setPatListeRahmenFactory(PatListeRahmenFactory factory) {
    std::lock_guard lock(factoryMutexEingebettet());
    return std::exchange(patFactory(), std::move(factory));
}

UListeRahmenFactory setUListeRahmenFactory(UListeRahmenFactory factory) {
    std::lock_guard lock(factoryMutexEingebettet());
    return std::exchange(uFactory(), std::move(factory));
}

std::unique_ptr<PatListeRahmen> patListeRahmen(TfrPatVerw* frame, TExtDB* owner) {
    // The factory is copied under the lock and called after it is released. std::mutex is not
    // recursive, so a factory that itself installs or asks for one would otherwise block on its
    // own thread.
    PatListeRahmenFactory f;
    {
        std::lock_guard lock(factoryMutexEingebettet());
        f = patFactory();
    }
    return f ? f(frame, owner) : nullptr;
}

std::unique_ptr<UListeRahmen> uListeRahmen(TfrUAusw* frame, TExtDB* owner) {
    UListeRahmenFactory f;
    {
        std::lock_guard lock(factoryMutexEingebettet());
        f = uFactory();
    }
    return f ? f(frame, owner) : nullptr;
}

// Entries whose object has been destroyed are dropped first, so showing and deleting frames
// repeatedly does not make the list grow.
void TExtDBKomplett::RahmenMerken(QObject* rahmen, std::function<void()> freigeben) {
    std::erase_if(eigeneRahmen_, [](const EigenerRahmen& r) { return r.objekt.isNull(); });
    eigeneRahmen_.push_back({QPointer<QObject>(rahmen), std::move(freigeben)});
}

void TExtDBKomplett::RahmenFreigeben() {
    // The frames this component placed go with it, before its data module does.
    for (EigenerRahmen& r : eigeneRahmen_)
        if (!r.objekt.isNull() && r.freigeben)
            r.freigeben();
    eigeneRahmen_.clear();
}

// Shows the patient list in parent, creating a frame if frPatVerw is null. A list already shown is
// closed first, even when parent is null, so such a call closes the list and returns false. After
// an error further down the frame stays in frPatVerw, and the host can pass it to
// PatAuswahlFrameLoeschen.
bool TExtDBKomplett::PatAuswahlFrameAnzeigen(TfrPatVerw*& frPatVerw, QObject* parent, int nLeft, int nTop,
                                             bool bEdit, bool bNeu, bool bLoeschen, bool bParameter,
                                             bool bChipKarte, bool bEKG, bool bParamExport, bool bHilfe,
                                             TNotifyHandler OnDblClick, TPatSurEvent OnPatAuswahl,
                                             TPatientEvent OnPatient) {
    Q_UNUSED(OnPatient);
    if (frPatVerw != nullptr) {
        if (std::unique_ptr<PatListeRahmen> alt = patListeRahmen(frPatVerw, this))
            alt->ListeSchliessen();
    }
    if (parent == nullptr)
        return false;
    std::unique_ptr<PatListeRahmen> rahmen = patListeRahmen(frPatVerw, this);
    if (!rahmen) {
        showError(QString::fromUtf8("Die Patientenliste steht nicht zur Verfügung."));
        return false;
    }
    if (frPatVerw == nullptr) {
        // A view of its own, so that the frame can be freed whatever factory is installed by then.
        std::shared_ptr<PatListeRahmen> eigen = patListeRahmen(rahmen->Rahmen(), this);
        if (eigen)
            RahmenMerken(rahmen->Objekt(), [eigen] {
                eigen->ListeSchliessen();
                eigen->Freigeben();
            });
    }
    // Set before anything is opened, because ibquPatListAfterScroll finds its frame through these
    // two members. The QPointer beside the raw pointer tells whether the frame still exists.
    frPatAuswahl = rahmen->Rahmen();
    frPatAuswahlObjekt_ = rahmen->Objekt();
    frPatVerw = frPatAuswahl;
    try {
        rahmen->Platzieren(parent, nLeft, nTop);
        rahmen->SetawTyp(awTyp);
        rahmen->SetKnoepfeSichtbar(
            {bEdit, bNeu, bLoeschen, bParameter, bChipKarte, bEKG, bParamExport, bHilfe});
        if (OnDblClick)
            rahmen->SetDoppelklick(OnDblClick);
        // Read back from the frame instead of copied from OnDblClick: if the host gave no handler,
        // the one the frame has is remembered. ibquPatListAfterScroll takes it away on the
        // emergency patient and needs this copy to restore it.
        OnPatListDblClick = rahmen->Doppelklick();
        OnPatAuswahlGeaendert = OnPatAuswahl;
        // Must be known before the first ibquPatListAfterScroll, which compares the current row
        // with it.
        asPKNotfall = GetPKNotfall();
        if (!dmPat)
            throw Error(QString::fromUtf8("Kein Datenmodul vorhanden."));
        rahmen->SetDatenmodul(dmPat.get());
        dmPat->ibtaDefault.startIfInactive();
        rahmen->SetErstesOeffnen(true);
        rahmen->ListeOeffnen(false, QString());
        rahmen->SortierungLaden();
        rahmen->SuchfeldFokussieren();
        rahmen->SetErstesOeffnen(false);
        // Edits and posts leave the current row where it is; everything else may move it.
        dmPat->mdPatList.afterAction = [this](DataSetAction action) {
            if (action == DataSetAction::Edit || action == DataSetAction::Post)
                return;
            // An error is shown here so that it does not travel up into the data set operation
            // that triggered the handler.
            try {
                ibquPatListAfterScroll(&dmPat->mdPatList);
            } catch (const std::exception& e) {
                showError(messageOf(e));
            }
        };
        // Called once by hand so that buttons, double click and the host's OnPatAuswahl match the
        // row that is current after opening.
        ibquPatListAfterScroll(&dmPat->mdPatList);
        return true;
    } catch (const std::exception& e) {
        showError(messageOf(e));
        return false;
    }
}

void TExtDBKomplett::ibquPatListAfterScroll(DataSet* DataSet) {
    Q_UNUSED(DataSet);
    // The host may have destroyed the frame along with its window while the data set still reports
    // actions.
    if (frPatAuswahl == nullptr || frPatAuswahlObjekt_.isNull())
        return;
    std::unique_ptr<PatListeRahmen> rahmen = patListeRahmen(frPatAuswahl, this);
    if (!rahmen)
        return;
    const QString key = rahmen->AktuellerPatient();
    const bool notfall = key == asPKNotfall;
    // On the emergency patient a double click does nothing, and editing is off except under
    // awVetEKG. For any other patient both are restored.
    rahmen->SetDoppelklick(notfall ? TNotifyHandler() : OnPatListDblClick);
    rahmen->SetBearbeitbar(rahmen->awTyp() == awVetEKG || !notfall);
    if (OnPatAuswahlGeaendert)
        OnPatAuswahlGeaendert(this, key);
}

void TExtDBKomplett::PatAuswahlFrameLoeschen(TfrPatVerw*& frPatVerw) {
    // Forgotten before the list is closed, so that a row change reported during closing ends at
    // the first check of ibquPatListAfterScroll and does not touch a frame about to be freed.
    if (frPatVerw == frPatAuswahl) {
        frPatAuswahl = nullptr;
        frPatAuswahlObjekt_.clear();
    }
    if (frPatVerw == nullptr)
        return;
    if (std::unique_ptr<PatListeRahmen> rahmen = patListeRahmen(frPatVerw, this)) {
        rahmen->ListeSchliessen();
        rahmen->Freigeben();
    }
    frPatVerw = nullptr;
}

// Shows the examinations or trainings of patient asPatPK in woHost. frUAusw receives a new frame
// only on success; most failures after placing free the frame, even one the host passed in, and
// set frUAusw to null. Without a connection, a frame passed in stays with the host, its list
// closed.
bool TExtDBKomplett::UAuswahlFrameAnzeigen(TfrUAusw*& frUAusw, QObject* woHost, int nLeft, int nTop,
                                           QString asPatPK, bool bNotfall, bool bEditieren, bool bLoeschen,
                                           bool bHinweis, TNotifyHandler OnDblClick,
                                           TNotifyHandler OnResize) {
    if (frUAusw != nullptr) {
        if (std::unique_ptr<UListeRahmen> alt = uListeRahmen(frUAusw, this))
            alt->ListeSchliessen();
    }
    if (woHost == nullptr)
        return false;
    std::unique_ptr<UListeRahmen> rahmen = uListeRahmen(frUAusw, this);
    if (!rahmen) {
        showError(QString::fromUtf8("Die Untersuchungsliste steht nicht zur Verfügung."));
        return false;
    }
    // Noted now because verwerfen and the end of the method change frUAusw.
    const bool neu = frUAusw == nullptr;
    // Ends every failure: the frame goes (with the list it shows) and the host's reference is emptied.
    auto verwerfen = [&] {
        rahmen->ListeSchliessen();
        rahmen->Freigeben();
        frUAusw = nullptr;
        return false;
    };
    try {
        rahmen->Platzieren(woHost, nLeft, nTop);
        rahmen->SetHandler(OnDblClick, OnResize);
    } catch (const std::exception& e) {
        showMessage(messageOf(e), QStringLiteral("Fehler"), MB_OK | MB_ICONERROR | MB_TASKMODAL);
        return verwerfen();
    }
    if (neu) {
        std::shared_ptr<UListeRahmen> eigen = uListeRahmen(rahmen->Rahmen(), this);
        if (eigen)
            RahmenMerken(rahmen->Objekt(), [eigen] {
                eigen->ListeSchliessen();
                eigen->Freigeben();
            });
    }

    // Its destructor runs after verwerfen() in a return statement, so the list is closed while the
    // connection is still up.
    Verbindung verbindung(*this);
    if (!verbindung.connected() || !dmPat) {
        // A frame this call made would stay on the host's window with nobody holding it.
        if (neu) {
            rahmen->ListeSchliessen();
            rahmen->Freigeben();
        }
        return false;
    }
    TdmPat& dm = *dmPat;
    fb::Statement* zaehler = nullptr;
    FbQueryModel* liste = nullptr;
    // The three ECG types share one count and one list; awReha has its own pair. Both pairs take
    // the patient through the parameter vcSelPatSur_.
    switch (awTyp) {
    case awEKG:
    case awVetEKG:
    case awEKGHL7:
        zaehler = &dm.ibquUCount;
        liste = &dm.mdUList;
        break;
    case awReha:
        zaehler = &dm.ibquTrCount;
        liste = &dm.ibquTrList;
        break;
    default:
        showError(
            EAnwendungNichtDefiniert(QStringLiteral("Der Anwendungstyp ist nicht definiert!")).message());
        return verwerfen();
    }

    // -2 means the count failed, as opposed to 0 for a patient without entries. Any negative value
    // discards the frame below, while 0 still opens an empty list.
    int anzahl = -2;
    try {
        dm.ibtaDefault.startIfInactive();
        zaehler->prepare();
        zaehler->param(QStringLiteral("vcSelPatSur_")).setString(asPatPK);
        zaehler->execute();
        anzahl = zaehler->next() ? zaehler->field(0).asInteger() : 0;
    } catch (const std::exception&) {
        anzahl = -2;
    }
    // Also runs after a failed execute. An error on closing is ignored, since anzahl already holds
    // the result.
    try {
        zaehler->close();
    } catch (const std::exception&) {
    }
    if (anzahl < 0)
        return verwerfen();

    // Without a patient key there is nobody to report on, so no hint appears. For awReha the text
    // is 15122 whatever bNotfall says; otherwise it is 15134 with bNotfall and 15116 without.
    if (anzahl == 0 && !asPatPK.isEmpty() && bHinweis) {
        const int text = awTyp == awReha ? kEingebettetStrKeineTrainings
                                         : (bNotfall ? kEingebettetStrKeineNotfallEKGs
                                                     : kEingebettetStrKeineUntersuchungen);
        showMessage(LoadStr(text), LoadStr(kEingebettetStrHinweis), MB_OK | MB_ICONWARNING | MB_TASKMODAL);
    }

    rahmen->SetDatenmodul(&dm);
    try {
        rahmen->SetawTyp(awTyp);
        // The key has to be in place before ListeOeffnen opens the list.
        liste->setParamValue(QStringLiteral("vcSelPatSur_"), asPatPK);
        // With bEditieren and bNotfall both true and 3 entries, this passes false, true,
        // bLoeschen, true, false: emergency entries cannot be edited, and two of the buttons
        // depend on there being a row.
        rahmen->SetKnoepfe(bEditieren && !bNotfall, anzahl > 0, bLoeschen, anzahl > 0, false);
        dm.ibtaDefault.startIfInactive();
        rahmen->SortierungLaden();
        rahmen->ListeOeffnen(false, QString());
        rahmen->LetzteZeile();
    } catch (const std::exception&) {
        return verwerfen();
    }
    // Reached only with the list open. Each earlier return leaves the destructor to restore the
    // connection state found.
    verbindung.behalten();
    frUAusw = rahmen->Rahmen();
    return true;
}

void TExtDBKomplett::UAuswahlFrameLoeschen(TfrUAusw*& frUAusw) {
    if (frUAusw == nullptr)
        return;
    // Without a factory no view exists to free the frame through; the host's reference is emptied
    // all the same.
    if (std::unique_ptr<UListeRahmen> rahmen = uListeRahmen(frUAusw, this)) {
        rahmen->ListeSchliessen();
        rahmen->Freigeben();
    }
    frUAusw = nullptr;
}

} // namespace orv
