// Long-term ECG examinations in the complete component: save, update, the copy into the destination
// with its raw-data file, and the creation from a recorder file.
#include "storage/extdbKomplett.h"

#include "db/edcblob.h"
#include "db/edcEigenschaft.h"
#include "db/eddmPatient.h"
#include "db/ExtDBScopes.h"
#include "db/RawFolder.h"
#include "db/SchemaScripts.h"
#include "fb/Transaction.h"
#include "holter/edcLZEKG.h"
#include "holter/LZEKGImportDaten.h"
#include "platform/DebugOutput.h"
#include "platform/FolderSync.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "platform/Win1252.h"
#include "platform/WriteInProgress.h"
#include "records/edcPatient.h"
#include "storage/StorageInternal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace orv {

namespace {

constexpr int kStrRohdatenNichtKopiert = 15339;
constexpr int kStrKopiereRohdaten = 15400;
const QString kLangzeitEKGNewSur = QStringLiteral("NEWSUR");

// The text with its first "%s" replaced by a, the next by b.
QString zweiNamen(QString text, const QString& a, const QString& b) {
    qsizetype at = text.indexOf(QLatin1String("%s"));
    if (at >= 0) {
        text.replace(at, 2, a);
        at = text.indexOf(QLatin1String("%s"), at + a.size());
        if (at >= 0)
            text.replace(at, 2, b);
    }
    return text;
}

QString mitSchraegstrich(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// Copies source to a new file target (never over an existing one) and puts it on the disk together
// with its folder entry. False when anything failed; a target this call created is removed again.
bool kopiereNeu(const QString& source, const QString& target) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QFile out(target);
    // Made for its owner alone, whatever the umask gives; the group rule then adds the practice's group.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    // Read by every workstation of the destination's practice.
    shareWithFolderGroup(out.handle(), target);
    bool ok = true;
    constexpr qint64 kBlock = 4 << 20;
    QByteArray puffer;
    while (ok && !in.atEnd()) {
        puffer = in.read(kBlock);
        if (puffer.isEmpty() && in.error() != QFileDevice::NoError)
            ok = false;
        else
            ok = out.write(puffer) == puffer.size();
    }
    ok = ok && in.error() == QFileDevice::NoError && out.flush() && ::fsync(out.handle()) == 0;
    out.close();
    ok = ok && out.error() == QFileDevice::NoError && syncFolderOf(target);
    if (!ok)
        QFile::remove(target);
    return ok;
}

// The source's name with a suffix of its own before the extension.
QString eigenerName(const QString& name) {
    const QString zusatz = QLatin1Char('_') + QUuid::createUuid().toString(QUuid::Id128).left(12).toUpper();
    const qsizetype punkt = name.lastIndexOf(QLatin1Char('.'));
    return punkt > 0 ? name.left(punkt) + zusatz + name.mid(punkt) : name + zusatz;
}

enum class Abgelegt { Ok, NameBelegt, Fehler };

// The recording under the new name `ziel`: a second name of the source's file where both lie on one
// file system, else a copy. Never over an existing file.
Abgelegt verknuepfeOderKopiere(const QString& quelle, const QString& ziel) {
    if (::link(QFile::encodeName(quelle).constData(), QFile::encodeName(ziel).constData()) == 0) {
        if (syncFolderOf(ziel))
            return Abgelegt::Ok;
        QFile::remove(ziel);
        return Abgelegt::Fehler;
    }
    if (errno == EEXIST)
        return Abgelegt::NameBelegt;
    // Another file system, or one without a second name for a file: a copy.
    if (QFileInfo::exists(ziel))
        return Abgelegt::NameBelegt;
    return kopiereNeu(quelle, ziel) ? Abgelegt::Ok : Abgelegt::Fehler;
}

} // namespace

void kopiereLZEKGFlags(const TExtDB& ext, TLangzeitEKG& lzekg, bool bMitKanInv) {
    lzekg.bLZEKGStatOrgSave = ext.bLZEKGStatOrgSave;
    lzekg.bLZEKGEStatOrgSave = ext.bLZEKGEStatOrgSave;
    lzekg.bLZEKGCKSave = ext.bLZEKGCKSave;
    if (bMitKanInv)
        lzekg.bLZEKGKanInvSave = ext.bLZEKGKanInvSave;
    lzekg.bLZEKGAIVR = ext.bLZEKGAIVR;
}

// ---------------------------------------------------------------------------------------------------
// Save and update

QString TExtDBKomplett::SpeichereLangzeitEKG(TLangzeitEKG* lbdmDaten, TPatient* patDaten) {
    if (lbdmDaten != nullptr && lbdmDaten->RohdatenVerworfen()) {
        debugOutput(QStringLiteral("SpeichereLangzeitEKG: Rohdaten verworfen"));
        showError(QStringLiteral("Das Langzeit-EKG wird nicht gespeichert: Seine "
                                 "Rohdatendatei wurde nach dem gescheiterten Speichern entfernt. Bitte "
                                 "übernehmen Sie es erneut aus der Aufzeichnung."));
        return {};
    }
    // Up to the raw-data copy's mark removed after the commit.
    WriteInProgress schreibt;
    SaveSteps steps;
    // The findings text reads the examination's patient; both references name the one saved for.
    steps.nachKomponente = [lbdmDaten, patDaten] {
        lbdmDaten->patAkt = patDaten;
        lbdmDaten->patPatient = patDaten;
    };
    steps.stempel = [this, lbdmDaten](const QString& pat) {
        Stempel(lbdmDaten->lzekgParAufn, pat, QStringLiteral("ULZEKGPARAUFN"));
        Stempel(lbdmDaten->lzekgParAusw, pat, QStringLiteral("ULZEKGPARAUSW"));
        Stempel(lbdmDaten->bdSignal, pat, QStringLiteral("ULZEKGSIGNAL"));
        Stempel(lbdmDaten->bdAnalyse, pat, QStringLiteral("ULZEKGANAL"));
        Stempel(lbdmDaten->lzekgHES, pat, QStringLiteral("ULZEKGHES"));
    };
    steps.nachInsert = [lbdmDaten](fb::Transaction& tr) {
        lbdmDaten->RohdatenZuordnen(tr);
        return true;
    };
    const QString key =
        Speichere({"SpeichereLangzeitEKG", "lbdmDaten", SaveGuard::BQuiet}, lbdmDaten, patDaten, steps);
    // Committed: a raw-data copy the import made is referred to now and no longer unfinished.
    if (!key.isEmpty() && lbdmDaten != nullptr)
        lbdmDaten->RohdatenFertig();
    return key;
}

bool TExtDBKomplett::UpdateLangzeitEKG(TLangzeitEKG* lzekgDaten) {
    if (lzekgDaten == nullptr)
        return false;
    return Aktualisiere("UpdateLangzeitEKG", lzekgDaten,
                        {{lzekgDaten->lzekgParAufn, "ULZEKGPARAUFN"},
                         {lzekgDaten->lzekgParAusw, "ULZEKGPARAUSW"},
                         {lzekgDaten->bdSignal, "ULZEKGSIGNAL"},
                         {lzekgDaten->bdAnalyse, "ULZEKGANAL"}});
}

// ---------------------------------------------------------------------------------------------------
// The copy into the destination

QString TExtDBKomplett::SpeichereDestLangzeitEKG(TLangzeitEKG* lbdmDaten, TPatient* patAkt) {
    static const DestKind kind{
        "SpeichereDestLangzeitEKG", "lbdmDaten",
        [](TUntersuchung* u) -> std::vector<std::pair<TDBObject*, QString>> {
            auto* x = static_cast<TLangzeitEKG*>(u);
            return {{x->lzekgParAufn, QStringLiteral("ULZEKGPARAUFN")},
                    {x->lzekgParAusw, QStringLiteral("ULZEKGPARAUSW")},
                    {x->bdSignal, QStringLiteral("ULZEKGSIGNAL")},
                    {x->bdAnalyse, QStringLiteral("ULZEKGANAL")},
                    {x->lzekgHES, QStringLiteral("ULZEKGHES")}};
        },
        [](TExtDBKomplett& ext, const QString& key, TUntersuchung* into) -> TUntersuchung* {
            return ext.LadeLangzeitEKG(key, static_cast<TLangzeitEKG*>(into));
        },
        [](TExtDBKomplett& ext, TUntersuchung* u, fb::Transaction& zielTr,
           std::function<void()>& rueckgaengig, std::function<void()>& fertig) {
            return ext.LZEKGRohdatenKopieren(static_cast<TLangzeitEKG*>(u), zielTr, rueckgaengig, fertig);
        },
        // The record writes its examination row's creator only; the sub-records follow one by one.
        [](TUntersuchung* u, fb::Attachment* db, fb::Transaction* tr) {
            auto* x = static_cast<TLangzeitEKG*>(u);
            if (!x->ChangeCreateUserDate(db, tr))
                return false;
            for (TDBObject* teil :
                 {static_cast<TDBObject*>(x->lzekgParAufn), static_cast<TDBObject*>(x->lzekgParAusw),
                  static_cast<TDBObject*>(x->bdSignal), static_cast<TDBObject*>(x->bdAnalyse),
                  static_cast<TDBObject*>(x->lzekgHES)})
                if (teil != nullptr && !teil->ChangeCreateUserDate(db, tr))
                    return false;
            return true;
        }};
    return KopiereInZiel(kind, lbdmDaten, patAkt);
}

// The examination is committed in the destination only with its raw-data file there: a Holter whose
// recording never reached the central raw-data folder would be a day of ECG lost once the source is
// marked as transferred. No file is needed when either folder is not set or the signal is held in the
// database.
//
// The copy always refers to a file of its own, also where both databases use one raw-data folder: a
// recording both referred to would go with the first examination deleted, in either database. Its name
// is the source's with the destination's tag where that is free in the destination folder, else one of
// its own with that tag; the file is a
// second name of the source's file where both folders lie on one file system (a recording is never
// written after its creation), else a copy. Until the commit it carries the mark of an unfinished copy
// made for the destination, so that a copy whose commit never happened is removed by the destination's
// clean-up.
bool TExtDBKomplett::LZEKGRohdatenKopieren(TLangzeitEKG* lzekgDaten, fb::Transaction& zielTr,
                                           std::function<void()>& rueckgaengig,
                                           std::function<void()>& fertig) {
    TEigenschaft* inhalt = lzekgDaten->bdSignal != nullptr ? lzekgDaten->bdSignal->Inhalt : nullptr;
    QString quellOrdner = RohdatenOrdner();
    if (quellOrdner.isEmpty() || asDestRawFilePath.isEmpty())
        return true;
    quellOrdner = mitSchraegstrich(quellOrdner);
    asDestRawFilePath = mitSchraegstrich(asDestRawFilePath);
    if (inhalt == nullptr || !inhalt->bRawFile())
        return true;

    // Name and extension only: the reference never leads out of the folders.
    const QString name = QFileInfo(inhalt->asRawFileName).fileName();
    const QString quelle = quellOrdner + name;
    QString ziel = asDestRawFilePath + name;
    try {
        DBProgress(LoadStr(kStrKopiereRohdaten), QString(), QString(), -1);
        // Only from the source's own folder: a file of the recording's name on an empty mount point is no
        // recording of the source.
        const QString quelleAbgelehnt = rawFolderReadRefusal(quellOrdner);
        if (!quelleAbgelehnt.isEmpty()) {
            showError(zweiNamen(LoadStr(kStrRohdatenNichtKopiert), quelle, ziel) + QLatin1Char('\n') +
                      quelleAbgelehnt);
            return false;
        }
        if (name.isEmpty() || !QFileInfo(quelle).isFile()) {
            showError(zweiNamen(LoadStr(kStrRohdatenNichtKopiert), quelle, ziel));
            return false;
        }
        // The mark names the destination, whose clean-up alone can tell whether the copy was committed;
        // an embedded destination of this computer that carries none yet is given its identity now.
        QString kennung = schema::databaseIdentity(zielTr);
        if (kennung.isEmpty() && dmPat)
            kennung = schema::establishDatabaseIdentity(dmPat->ibdbDestZelkova);
        // Only into the destination's own folder, as a creation: its marker names the destination (the
        // administrator marked it, also a folder the source shares), or it is the folder beside the
        // destination file this computer's embedded engine opened (not a name set since for the next
        // connect).
        if (dmPat) {
            const QString eigener = rawfolder::ownFolderOf(
                dmPat->ibdbDestZelkova.connected() ? dmPat->ibdbDestZelkova.connectedDatabaseName()
                                                   : QString());
            const rawfolder::Check pruefung = rawfolder::claim(asDestRawFilePath, kennung, eigener);
            if (pruefung != rawfolder::Check::Ours) {
                debugOutput(QStringLiteral("Rohdaten: Zielordner %1 nicht für die Ziel-Datenbank %2")
                                .arg(asDestRawFilePath, kennung));
                showError(zweiNamen(LoadStr(kStrRohdatenNichtKopiert), quelle, ziel) + QLatin1Char('\n') +
                          rawfolder::refusal(pruefung, asDestRawFilePath));
                return false;
            }
        }
        // The copy's name carries the destination, which made it and alone may delete it; the source's
        // own name is kept apart from it.
        const QString stamm = rawfolder::withoutOwner(name);
        for (int versuch = 0; versuch < 16; ++versuch) {
            const QString zielName = rawfolder::withOwner(versuch == 0 ? stamm : eigenerName(stamm), kennung);
            ziel = asDestRawFilePath + zielName;
            if (QFileInfo::exists(ziel) || QFileInfo::exists(ziel + QStringLiteral(".unfinished")))
                continue;
            auto marke =
                std::make_shared<std::unique_ptr<QFile>>(schema::markRawFileUnfinished(ziel, kennung));
            const Abgelegt abgelegt = verknuepfeOderKopiere(quelle, ziel);
            if (abgelegt == Abgelegt::NameBelegt) {
                // Taken by another copy since the look: that file is not ours, only the mark.
                schema::finishRawFile(*marke);
                continue;
            }
            if (abgelegt == Abgelegt::Fehler) {
                schema::finishRawFile(*marke);
                break;
            }
            debugOutput(QStringLiteral("Rohdaten: %1 als %2").arg(quelle, ziel));
            inhalt->asRawFileName = zielName;
            rueckgaengig = [ziel, marke] {
                QFile::remove(ziel);
                schema::finishRawFile(*marke);
            };
            fertig = [marke] { schema::finishRawFile(*marke); };
            return true;
        }
        showError(zweiNamen(LoadStr(kStrRohdatenNichtKopiert), quelle, ziel));
        return false;
    } catch (const std::exception& e) {
        showError(zweiNamen(LoadStr(kStrRohdatenNichtKopiert), quelle, ziel) + QLatin1Char('\n') +
                  messageOf(e));
        return false;
    }
}

// ---------------------------------------------------------------------------------------------------
// Creation from a recorder file

void TExtDBKomplett::UnfertigeRohdatenEntfernen() {
    const QString folder = RohdatenOrdner();
    if (folder.isEmpty() || !dmPat)
        return;
    try {
        OnDemand verbindung(*this);
        if (!verbindung.connected())
            return;
        const int n = schema::removeUnfinishedRawFiles(dmPat->ibdbZelkova, folder);
        if (n > 0)
            debugOutput(QStringLiteral("Rohdaten: %1 unfertige Kopien entfernt").arg(n));
    } catch (const std::exception& e) {
        // The marks stay; the next start or creation tries again.
        debugOutput(QStringLiteral("Rohdaten: ") + messageOf(e));
    }
}

// After a save that failed: the database the save went to tells whether the copy was committed after
// all.
void TExtDBKomplett::RohkopieAufgeben(TLangzeitEKG& lzekg) {
    try {
        OnDemand verbindung(*this);
        lzekg.RohdatenVerwerfen(dmPat ? &dmPat->ibdbZelkova : nullptr);
    } catch (const std::exception& e) {
        debugOutput(QStringLiteral("Rohdaten: ") + messageOf(e));
    }
}

TLangzeitEKG* TExtDBKomplett::ErzeugeLangzeitEKG(TPatient* patDaten, const TLZEKGImportDaten& d) {
    TLangzeitEKG* result = nullptr;
    OhneAusnahme("ErzeugeLangzeitEKG", [&] { result = ErzeugeLangzeitEKGUngeschuetzt(patDaten, d); });
    return result;
}

TLangzeitEKG* TExtDBKomplett::ErzeugeLangzeitEKGUngeschuetzt(TPatient* patDaten, const TLZEKGImportDaten& d) {
    // Taken before anything is built: a file that cannot be opened fails the creation with its box.
    qint64 nFileSize = 0;
    {
        QFile f(d.asFileName);
        if (!f.open(QIODevice::ReadOnly))
            throw Error(QStringLiteral("Die Datei %1 kann nicht geöffnet werden: %2")
                            .arg(d.asFileName, f.errorString()));
        nFileSize = f.size();
    }
    // Both divide the sample count.
    if (d.nKanaele < 1 || d.nBytesProPunkt < 1) {
        showError(
            QStringLiteral("Das Langzeit-EKG %1 kann nicht übernommen werden: %2 Kanäle mit %3 Bytes je "
                           "Abtastwert.")
                .arg(d.asFileName)
                .arg(d.nKanaele)
                .arg(d.nBytesProPunkt));
        return nullptr;
    }
    if (d.nMedZeiten > static_cast<int>(d.dMedZeiten.size())) {
        showError(QStringLiteral("Das Langzeit-EKG %1 kann nicht übernommen werden: %2 Medikationszeiten "
                                 "angegeben, %3 übergeben.")
                      .arg(d.asFileName)
                      .arg(d.nMedZeiten)
                      .arg(d.dMedZeiten.size()));
        return nullptr;
    }

    const QString asPatSur = patDaten != nullptr ? keyText(patDaten->esPK.get()) : QString();
    auto lzekg = std::make_unique<TLangzeitEKG>(asPatSur, dmPat.get(), patDaten, d.bHESAnalyse);
    if (d.nMinMaxHFQuelle == 1 || d.nMinMaxHFQuelle == 2) {
        lzekg->bEKGEMinMaxHFAusTrend = d.nMinMaxHFQuelle == 2;
        lzekg->bStatGesamtHFMinMaxAusTrend = d.nMinMaxHFQuelle == 2;
    }
    lzekg->edbUntersuchung = this;
    lzekg->SetedbAkt(this);
    kopiereLZEKGFlags(*this, *lzekg, true);

    if (d.bRohdatenFile) {
        // The folder the import copies the samples into, as the signal finds it. One this workstation
        // does not reach (the share of a server database not mounted) refuses the creation before
        // anything is stored: the raw data would otherwise stay on this computer, out of every other
        // workstation's reach.
        QString ordner;
        try {
            ordner = lzekg->bdSignal->Inhalt->GetasRawFilePath();
        } catch (const std::exception& e) {
            showError(messageOf(e));
            return nullptr;
        }
        // Only into the database's own folder, proven by the administrator's marker (or the folder beside
        // a file this computer's embedded engine opened): a folder that is missing, an empty mount point, a
        // local folder of the same name, a copy, or another database's folder refuse the creation.
        QString abgelehnt;
        try {
            OnDemand verbindung(*this);
            if (!verbindung.connected() || !dmPat)
                return nullptr;
            const QString kennung = schema::establishDatabaseIdentity(dmPat->ibdbZelkova);
            abgelehnt = rawFolderRefusal(dmPat->ibdbZelkova, kennung, ordner);
        } catch (const std::exception& e) {
            abgelehnt = messageOf(e);
        }
        if (!abgelehnt.isEmpty()) {
            showError(QStringLiteral("Das Langzeit-EKG %1 kann nicht übernommen werden: %2 Die Aufzeichnung "
                                     "bleibt in ihrer Datei.")
                          .arg(d.asFileName, abgelehnt));
            return nullptr;
        }
        // Copies of creations cut short before their commit go before a new one is made.
        UnfertigeRohdatenEntfernen();
    }

    const QStringList* texte = d.bPatEventTexte ? &d.slPatEventTexte : nullptr;
    const int nEvents = static_cast<int>(d.nPatEvents.size());
    // The text table: its length word and the lines with CR LF. The event table writes the length word
    // also without texts, so it gets its room whenever there are events (else it would overwrite the
    // first samples).
    int nTextBytes = 0;
    if (texte != nullptr || nEvents > 0) {
        if (texte != nullptr)
            for (const QString& zeile : *texte)
                nTextBytes += static_cast<int>(toWin1252(zeile).size()) + 2;
        nTextBytes += 4;
    }
    const int nSpikes = static_cast<int>(d.nPacerSpikes.size());
    lzekg->SetzeHeaderSonderDatenAufnPar(d.asGeraet, d.nRekorderTyp, nFileSize, d.dtBeginn, d.dtEnde,
                                         d.nKanaele, d.nBytesProPunkt, d.nAbtastRate, d.dMVPerDigit,
                                         d.nPatEvents.data(), nEvents, d.nPacerSpikes.data(), nSpikes,
                                         d.bHESAnalyse, nTextBytes, d.nMedZeiten);
    lzekg->SetzeAuswerteParameter(d.nAnalyseKanal, d.nReferenzKanal, d.dSVorzeit);
    const int nBytes = lzekg->LoadFromFile(d.asFileName, 0, d.bRohdatenFile);
    // A failed import (its box shown) stores nothing: the recorder file stays for another try, and
    // whatever of the copy was made goes now.
    if (nBytes < 0) {
        lzekg->RohdatenVerwerfen(nullptr);
        return lzekg.release();
    }
    // A creation that ends without its examination stored gives its raw-data copy up at once: in the
    // shared folder of a server database, no clean-up at a later connect may take it for abandoned.
    struct KopieAufgeben {
        TLangzeitEKG* lzekg;
        ~KopieAufgeben() {
            if (lzekg != nullptr)
                lzekg->RohdatenVerwerfen(nullptr);
        }
    } kopieAufgeben{lzekg.get()};

    lzekg->SetzePatEventData(d.nPatEvents.data(), nEvents, texte);
    lzekg->SetzeTCMedZeitData(d.dMedZeiten.data(), d.nMedZeiten);
    lzekg->SetzePacerData(d.nPacerSpikes.data(), nSpikes);
    const int nSamples = nBytes / d.nKanaele / d.nBytesProPunkt;
    int nEnde = nSamples - 1 - std::abs(d.nEndeAuslassen);
    if (d.nEndeAuslassen < 0)
        nEnde = -nEnde;
    lzekg->SetzeAnalyseParameter(nBytes, d.nTachykardieSchlaege, d.nBradykardieSchlaege, d.nTachykardieHF,
                                 d.nBradykardieHF, d.nVTachHFWert, d.nSTachHF, d.dPause1, d.dPause2,
                                 d.dPause3, d.bKeineSAusw, d.nKanaele, d.nAnalyseKanal, d.nReferenzKanal,
                                 d.dVVorzeit, d.dSVorzeit, d.ereignisArten, d.nStrMax, d.nStrMaxST,
                                 d.nStrMaxProInt, d.nStrMaxGlBezProInt, d.nStrMaxGlBez, d.nStrMinAbstGlBez,
                                 d.nBytesProPunkt, d.nStart, nEnde);
    lzekg->SetzeMedIndArzt(d.asMedikation, d.asIndikation, d.asArzt);
    lzekg->SetpciAkt(d.pciAkt);
    lzekg->bKanal1Invertiert = d.bKanal1Invertiert;
    lzekg->bKanal2Invertiert = d.bKanal2Invertiert;
    lzekg->bKanal3Invertiert = d.bKanal3Invertiert;
    lzekg->StartAnalyse();

    // The recording exists only in the recorder file until the examination is stored: the file goes
    // only then. A record not stored keeps "NEWSUR", so the host can tell.
    WriteInProgress schreibt;
    kopieAufgeben.lzekg = nullptr;
    const QString key = SpeichereLangzeitEKG(lzekg.get(), patDaten);
    if (key.isEmpty()) {
        RohkopieAufgeben(*lzekg);
        lzekg->MakeNew();
        return lzekg.release();
    }
    if (QFileInfo::exists(d.asFileName))
        QFile::remove(d.asFileName);
    return lzekg.release();
}

} // namespace orv
