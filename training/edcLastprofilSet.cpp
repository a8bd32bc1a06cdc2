// The set of the twenty load profiles: one query to read them, single saves, the editor window.
#include "db/eddmPatient.h"
#include "db/StoredValue.h"
#include "db/VariantType.h"
#include "fb/FbError.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/DebugOutput.h"
#include "platform/EditControls.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "training/edcLastprofil.h"
#include "training/LastProfilWindows.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QThread>

#include <cstring>
#include <mutex>
#include <utility>

namespace orv {

namespace {

constexpr int kLastprofilSetStrFehler = 15101;

void errorBoxLastprofilSet(const QString& text) {
    messageService().messageBox(text, LoadStr(kLastprofilSetStrFehler), MB_ICONERROR | MB_TASKMODAL);
}

// The binding and fill loops let the window system breathe between profiles.
void letMessagesRun() {
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    QThread::yieldCurrentThread();
}

std::mutex& windowFactoryMutex() {
    static std::mutex m;
    return m;
}

LastProfileWindowFactory& windowFactoryLastprofilSet() {
    static LastProfileWindowFactory factory;
    return factory;
}

// A profile from the current row of a query over the table, completed as a read completes it.
std::unique_ptr<TLastProfil> profileOfRowLastprofilSet(const fb::Statement& query, fb::Attachment* db,
                                                       fb::Transaction* tr) {
    auto profile = std::make_unique<TLastProfil>();
    profile->esPK->vWert = query.field(profile->esPK->asFeldName).asVariant();
    profile->ReadRow(query);
    profile->bNeu = false;
    profile->AfterRead(db, tr);
    return profile;
}

// Everything of a profile that a save writes: the values, the blobs' contents and the treadmill
// protocols (their stage 10 goes into a blob only when written).
QByteArray profileImageLastprofilSet(TLastProfil& p) {
    QByteArray image;
    QDataStream out(&image, QIODevice::WriteOnly);
    for (int i = 0; i < p.elEigenschaften->Count(); ++i) {
        TEigenschaft* e = p.elEigenschaften->Objects(i);
        if (e->bBlob) {
            QByteArray content;
            if (e->stAkt && e->stAkt->isOpen()) {
                const qint64 at = e->stAkt->pos();
                e->stAkt->seek(0);
                content = e->stAkt->readAll();
                e->stAkt->seek(at);
            }
            out << content;
        } else {
            out << e->vWert;
        }
    }
    out << p.LBProfileBytes();
    return image;
}

QByteArray blobContentLastprofilSet(TEigenschaft* e) {
    if (!e->stAkt || !e->stAkt->isOpen())
        return QByteArray();
    const qint64 at = e->stAkt->pos();
    e->stAkt->seek(0);
    const QByteArray content = e->stAkt->readAll();
    e->stAkt->seek(at);
    return content;
}

// Whether two profiles hold the same values, whether each was read from a row or is new in memory.
// Stage 10 of the treadmill protocols counts as its speeds and grades (what a save keeps of it); the
// blob that carries them is made from them at each save and is not compared itself.
bool sameProfileLastprofilSet(TLastProfil& a, TLastProfil& b) {
    for (int i = 0; i < a.elEigenschaften->Count(); ++i) {
        TEigenschaft* x = a.elEigenschaften->Objects(i);
        TEigenschaft* y = b.elEigenschaften->Objects(i);
        if (x->asName == QLatin1String("Divers1"))
            continue;
        if (x->bBlob ? blobContentLastprofilSet(x) != blobContentLastprofilSet(y)
                     : !sameStoredValue(x->vWert, y->vWert))
            return false;
    }
    for (size_t p = 0; p < a.LBProfile.size(); ++p) {
        const TLBStufe& x = a.LBProfile[p].Stufen[kLBStufeErholung];
        const TLBStufe& y = b.LBProfile[p].Stufen[kLBStufeErholung];
        if (x.dGeschwindigkeit != y.dGeschwindigkeit || x.dSteigung != y.dSteigung)
            return false;
    }
    return true;
}

// A profile as staff know it: its number and its short name ("(leer)" for none).
QString shownProfileLastprofilSet(TLastProfil& p, int position) {
    const QString name = p.EsName(QStringLiteral("Kuerzel"))->vWert.toString();
    return QStringLiteral("Lastprofil %1 \u201E%2\u201C")
        .arg(position + 1)
        .arg(name.trimmed().isEmpty() ? QStringLiteral("(leer)") : name);
}

// isc_unique_key_violation and isc_no_dup: the key is taken by a row another transaction committed.
constexpr qint64 kLastprofilSetUniqueViolation = 335544665;
constexpr qint64 kLastprofilSetNoDup = 335544349;
// How long the first save of a missing profile waits for another workstation that is making its row.
constexpr int kLastprofilSetClaimWaitMs = 30000;
constexpr int kLastprofilSetClaimStepMs = 20;

// The key the row of a missing profile takes. Two workstations filling the same number at once thus
// meet on the primary key, and the second takes the first one's row instead of making a second row
// with that number (a unique number in the table would fail on databases that hold two already).
QString newProfileKeyLastprofilSet(int number) {
    return QStringLiteral("LASTPROFIL-%1").arg(number, 2, 10, QLatin1Char('0'));
}

// The key of a row numbered so, as committed now; empty without one.
QString rowOfNumberLastprofilSet(fb::Attachment* db, fb::Transaction* tr, const QString& table, int number) {
    fb::Statement st(db, tr);
    st.setSql(QStringLiteral("select first 1 vcSurrogat_ from ") + table +
              QStringLiteral(" where nNummer_ = :n order by vcSurrogat_"));
    st.param(QStringLiteral("n")).setInteger(number);
    st.execute();
    const QString key = st.next() ? st.field(0).asString() : QString();
    st.close();
    return key;
}

// The row of a missing profile, made now in tr holding only its key and number when no row has the
// number; answers the key of the row with the number and whether it was made here. Another workstation
// making the same row meanwhile is waited for, and its row is taken.
QString claimProfileRowLastprofilSet(fb::Attachment* db, fb::Transaction* tr, const QString& table,
                                     int number, bool& made) {
    made = false;
    const QString own = newProfileKeyLastprofilSet(number);
    for (int waited = 0;; waited += kLastprofilSetClaimStepMs) {
        const QString found = rowOfNumberLastprofilSet(db, tr, table, number);
        if (!found.isEmpty())
            return found;
        try {
            fb::Statement st(db, tr);
            st.setSql(QStringLiteral("insert into ") + table +
                      QStringLiteral(" (vcSurrogat_, nNummer_) values (:s, :n)"));
            st.param(QStringLiteral("s")).setString(own);
            st.param(QStringLiteral("n")).setInteger(number);
            st.execute();
            made = true;
            return own;
        } catch (const fb::FbError& e) {
            if (!e.isLockConflict() && !e.hasCode(kLastprofilSetUniqueViolation) &&
                !e.hasCode(kLastprofilSetNoDup))
                throw;
        }
        if (waited == 0)
            debugOutput(QStringLiteral("Lastprofil %1: warte auf einen anderen Arbeitsplatz").arg(number));
        if (waited >= kLastprofilSetClaimWaitMs)
            throw Error(
                QStringLiteral("Das Lastprofil %1 wird gerade an anderer Stelle angelegt. "
                               "Bitte versuchen Sie es gleich noch einmal.")
                    .arg(number));
        QThread::msleep(kLastprofilSetClaimStepMs);
    }
}

} // namespace

LastProfileWindowFactory setLastProfileWindowFactory(LastProfileWindowFactory factory) {
    std::lock_guard lock(windowFactoryMutex());
    return std::exchange(windowFactoryLastprofilSet(), std::move(factory));
}

std::unique_ptr<LastProfileWindow> createLastProfileWindow() {
    LastProfileWindowFactory factory;
    {
        std::lock_guard lock(windowFactoryMutex());
        factory = windowFactoryLastprofilSet();
    }
    return factory ? factory() : nullptr;
}

TLastProfile::TLastProfile(TdmPat* dm) : TDBObject(dm) {
    for (auto& p : profiles_)
        p = std::make_unique<TLastProfil>();
    asTabellenname = profiles_[0]->asTabellenname;
    if (dm)
        ReadFromDB(&dm->ibdbZelkova, &dm->ibtaDefault);
    fmLastProfile_ = createLastProfileWindow();
}

TLastProfile::~TLastProfile() {
    // The frames point at the profiles: the window goes first.
    fmLastProfile_.reset();
}

TLastProfil* TLastProfile::Profil(int position) const {
    if (position < 0 || position >= nProfile)
        return nullptr;
    return profiles_[static_cast<size_t>(position)].get();
}

bool TLastProfile::ReadFromDB(fb::Attachment* db, fb::Transaction* tr) {
    if (!db)
        return false;
    bool created = false;
    fb::Transaction* used = CheckCreateIBTransaction(db, tr, created);
    std::unique_ptr<fb::Transaction> own(created ? used : nullptr);
    // A transaction that is not running is started here and ended here.
    const bool startedHere = used && !used->active();
    std::array<bool, nProfile> placed{};
    bool ok = false;
    try {
        if (!used)
            throw Error(QStringLiteral("Keine Transaktion für die Lastprofile."));
        fb::Statement query(db, used);
        try {
            query.setSql(QStringLiteral("Select * from ") + asTabellenname +
                         QStringLiteral(" order by nNummer_;"));
            if (startedHere)
                used->start();
            query.prepare();
            query.execute();
            while (query.next()) {
                std::unique_ptr<TLastProfil> profile = profileOfRowLastprofilSet(query, db, used);
                const QVariant number = profile->EsName(QStringLiteral("Nummer"))->vWert;
                const int n = number.isNull() ? 0 : number.toInt();
                if (n >= 1 && n <= nProfile) {
                    const QByteArray image = profileImageLastprofilSet(*profile);
                    profiles_[static_cast<size_t>(n - 1)] = std::move(profile);
                    placed[static_cast<size_t>(n - 1)] = true;
                    localImage_[static_cast<size_t>(n - 1)] = image;
                    storedImage_[static_cast<size_t>(n - 1)] = image;
                }
            }
            query.close();
            query.unprepare();
        } catch (...) {
            try {
                query.close();
                query.unprepare();
            } catch (...) {
            }
            throw;
        }
        // A number the table lacks: the new profile in that position takes it, so the next save inserts
        // the missing row once instead of a row numbered 0 that the next read would drop.
        for (int i = 0; i < nProfile; ++i) {
            TLastProfil* p = profiles_[static_cast<size_t>(i)].get();
            if (!placed[static_cast<size_t>(i)] && p->bNeu)
                p->EsName(QStringLiteral("Nummer"))->vWert = qint32(i + 1);
        }
        if (startedHere && used->active())
            used->commit();
        ok = true;
    } catch (const std::exception& e) {
        try {
            if (startedHere && used->active())
                used->rollback();
        } catch (...) {
        }
        errorBoxLastprofilSet(
            failureText(e, db, DbVorgang::Laden, QStringLiteral("\u201ELastprofile\u201C")));
    }
    bGelesen_ = ok;
    return ok;
}

bool TLastProfile::SaveToDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    bool all = true;
    for (int i = 0; i < nProfile; ++i) {
        bool lost = false;
        all = saveProfile(i, db, datasets, tr, lost) && all;
        // The profiles after it would meet the same lost connection, each with a box of its own: they
        // stay as typed for the next save, and the one box said so.
        if (lost)
            return false;
    }
    return all;
}

// Another workstation may have saved other profiles of the set since this one read it: only the
// profiles changed here are written, each only while its row still holds what was read here.
bool TLastProfile::saveProfile(int position, fb::Attachment* db, const TDataSetList& datasets,
                               fb::Transaction* tr, bool& lost) {
    const auto i = static_cast<size_t>(position);
    TLastProfil* p = profiles_[i].get();
    const QByteArray now = profileImageLastprofilSet(*p);
    if (!p->bNeu && now == localImage_[i])
        return true;
    if (db == nullptr)
        return false;
    QString conflict;
    bool ok = false;
    // A missing profile whose row another workstation made meanwhile: nothing of it was changed here.
    bool takeStored = false;
    const bool wasNew = p->bNeu;
    const QVariant newKey = p->esPK->vWert;
    {
        OperationTransaction tx(*this, db, tr);
        try {
            tx.startAny();
            if (p->bNeu) {
                const int number = position + 1;
                bool made = false;
                p->esPK->vWert = claimProfileRowLastprofilSet(db, tx.get(), asTabellenname, number, made);
                // The row holds the number now: the profile is written into it.
                p->bNeu = false;
                if (!made) {
                    std::unique_ptr<TLastProfil> stored = storedProfile(*p, db, tx.get(), true);
                    // What this workstation showed for the missing profile: a new one of that number.
                    TLastProfil shown;
                    shown.EsName(QStringLiteral("Nummer"))->vWert = qint32(number);
                    if (!stored)
                        conflict = QStringLiteral("gelöscht");
                    else if (sameProfileLastprofilSet(*p, shown) || sameProfileLastprofilSet(*p, *stored))
                        takeStored = true;
                    else if (!sameProfileLastprofilSet(*stored, shown))
                        conflict = QStringLiteral("angelegt");
                }
            } else {
                std::unique_ptr<TLastProfil> stored = storedProfile(*p, db, tx.get(), true);
                if (!stored)
                    conflict = QStringLiteral("gelöscht");
                else if (const QByteArray there = profileImageLastprofilSet(*stored);
                         there != storedImage_[i] && there != now)
                    conflict = QStringLiteral("geändert");
            }
            if (takeStored) {
                tx.commit();
                ok = true;
            } else if (conflict.isEmpty() && p->SaveToDB(db, datasets, tx.get())) {
                std::unique_ptr<TLastProfil> stored = storedProfile(*p, db, tx.get(), false);
                localImage_[i] = profileImageLastprofilSet(*p);
                storedImage_[i] = stored ? profileImageLastprofilSet(*stored) : QByteArray();
                tx.commit();
                ok = true;
            }
        } catch (const std::exception& e) {
            tx.rollback();
            const auto* fe = dynamic_cast<const fb::FbError*>(&e);
            lost = (fe != nullptr && fe->isConnectionLost()) || db->lost();
            errorBoxLastprofilSet(
                failureText(e, db, DbVorgang::Speichern, shownProfileLastprofilSet(*p, position)));
        }
        // A row made here and undone is missing again; the next save makes it.
        if (!ok && wasNew && conflict.isEmpty()) {
            p->bNeu = true;
            p->esPK->vWert = newKey;
        }
    }
    if (takeStored)
        refreshProfile(position, db);
    if (!conflict.isEmpty()) {
        messageService().messageBox(
            QStringLiteral("Das %1 wurde inzwischen an anderer Stelle "
                           "%2.\n\nIhre Änderungen an diesem Lastprofil wurden nicht gespeichert; es zeigt "
                           "jetzt den dort gespeicherten Stand. Ihre Änderungen an den übrigen "
                           "Lastprofilen bleiben erhalten.")
                .arg(shownProfileLastprofilSet(*p, position), conflict),
            LoadStr(kLastprofilSetStrFehler), MB_ICONWARNING | MB_TASKMODAL);
        refreshProfile(position, db);
    }
    return ok;
}

// The profile as its row holds it now, read in tr (and locked there when asked); null without a row.
std::unique_ptr<TLastProfil> TLastProfile::storedProfile(const TLastProfil& p, fb::Attachment* db,
                                                         fb::Transaction* tr, bool lock) {
    fb::Statement query(db, tr);
    query.setSql(QStringLiteral("select * from ") + asTabellenname + QStringLiteral(" where ") +
                 p.esPK->asFeldName + QStringLiteral(" = :") + p.esPK->asParameterName +
                 (lock ? QStringLiteral(" with lock") : QString()));
    query.param(p.esPK->asParameterName).setString(keyText(p.esPK.get()));
    query.prepare();
    query.execute();
    std::unique_ptr<TLastProfil> stored;
    if (query.next())
        stored = profileOfRowLastprofilSet(query, db, tr);
    query.close();
    query.unprepare();
    return stored;
}

// After a refused save the profile shows what the other workstation stored, the other profiles keep
// what was typed here.
void TLastProfile::refreshProfile(int position, fb::Attachment* db) {
    const auto i = static_cast<size_t>(position);
    try {
        OperationTransaction tx(*this, db, nullptr);
        tx.readOnly();
        tx.startAny();
        std::unique_ptr<TLastProfil> stored = storedProfile(*profiles_[i], db, tx.get(), false);
        tx.commit();
        if (!stored)
            return;
        LastProfilFrame* frame = profiles_[i]->GetfrLastprofil();
        profiles_[i] = std::move(stored);
        localImage_[i] = profileImageLastprofilSet(*profiles_[i]);
        storedImage_[i] = localImage_[i];
        if (frame) {
            profiles_[i]->SetfrLastprofil(frame);
            frame->SetLastProfil(profiles_[i].get());
            profiles_[i]->BindFrameControls();
        }
    } catch (const std::exception& e) {
        errorBoxLastprofilSet(
            failureText(e, db, DbVorgang::Laden, shownProfileLastprofilSet(*profiles_[i], position)));
    }
}

bool TLastProfile::SaveToDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr) {
    TDataSetList list;
    if (dataset)
        list << dataset;
    return SaveToDB(db, list, tr);
}

bool TLastProfile::DeleteFromDB(fb::Attachment*, const TDataSetList&, fb::Transaction*) {
    return false;
}

bool TLastProfile::DeleteFromDB(fb::Attachment*, DataSet*, fb::Transaction*) {
    return false;
}

void TLastProfile::EditFelderZuweisen() {
    if (!fmLastProfile_)
        fmLastProfile_ = createLastProfileWindow();
    if (!fmLastProfile_)
        throw Error(QStringLiteral("Das Fenster der Lastprofile ist in diesem Programm nicht verfügbar."));
    fmLastProfile_->SetDatenbank(dbEdit_, dsEdit_, trEdit_);
    for (int i = 0; i < nProfile; ++i) {
        letMessagesRun();
        LastProfilFrame* frame = fmLastProfile_->Frame(i);
        if (!frame)
            throw Error(QStringLiteral("Das Fenster der Lastprofile hat keinen Rahmen %1.").arg(i + 1));
        TLastProfil* p = profiles_[static_cast<size_t>(i)].get();
        p->SetfrLastprofil(frame);
        frame->SetLastProfil(p);
        p->BindFrameControls();
    }
}

int TLastProfile::Edit() {
    int result = 0;
    try {
        EditFelderZuweisen();
        EditControlAccess* access = editControlAccess();
        for (int i = 0; i < nProfile; ++i) {
            letMessagesRun();
            LastProfilFrame* frame = fmLastProfile_->Frame(i);
            TLastProfil* p = profiles_[static_cast<size_t>(i)].get();
            p->SetfrLastprofil(frame);
            frame->SetLastProfil(p);
            if (access) {
                for (const char* box : {"cbxErgospirometrie", "cbxErgospirometrieLB"})
                    if (QObject* c = frame->Control(QLatin1String(box)))
                        access->setVisible(c, true);
            }
            p->EditFelderFuellen();
            frame->AnzeigeAktualisieren();
        }
        fmLastProfile_->SetnProfilAnzahl(nProfilAnzahl_);
        fmLastProfile_->SetnAktProfil(nAktProfil_);
        for (;;) {
            result = fmLastProfile_->ShowModal();
            if (result != IDOK)
                return result;
            // Every profile is read back, also after one failed, so the next confirmation checks all anew.
            bool all = true;
            for (int i = 0; i < nProfile; ++i) {
                LastProfilFrame* frame = fmLastProfile_->Frame(i);
                frame->sgLBErholungExit();
                all = profiles_[static_cast<size_t>(i)]->EditFelderLesen() && all;
            }
            if (all)
                return IDOK;
        }
    } catch (const std::exception& e) {
        errorBoxLastprofilSet(messageOf(e));
    }
    return result;
}

bool TLastProfile::EditAndSaveToDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr, bool bLesen) {
    TDataSetList list;
    if (dataset)
        list << dataset;
    return EditAndSaveToDB(db, list, tr, bLesen);
}

bool TLastProfile::EditAndSaveToDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr,
                                   bool bLesen) {
    dbEdit_ = db;
    dsEdit_ = datasets;
    trEdit_ = tr;
    return TDBObject::EditAndSaveToDB(db, datasets, tr, bLesen);
}

bool TLastProfile::EditAndSaveToDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr,
                                   int nAnzahlProfile, int nProfil) {
    TDataSetList list;
    if (dataset)
        list << dataset;
    return EditAndSaveToDB(db, list, tr, nAnzahlProfile, nProfil);
}

bool TLastProfile::EditAndSaveToDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr,
                                   int nAnzahlProfile, int nProfil) {
    nProfilAnzahl_ = nAnzahlProfile;
    nAktProfil_ = nProfil;
    return EditAndSaveToDB(db, datasets, tr, false);
}

TLastProfil* TLastProfile::CopyProfile(int nProfil) {
    TLastProfil* source = Profil(nProfil - 1);
    if (!source)
        return nullptr;
    auto copy = std::make_unique<TLastProfil>();
    copy->CopyFrom(source, true, false);
    copy->esPK->vWert = source->esPK->vWert;
    return copy.release();
}

bool TLastProfile::EditProfiles(fb::Attachment* db, fb::Transaction* tr, int nAnzahlProfile, int nProfil) {
    return EditAndSaveToDB(db, TDataSetList{}, tr, nAnzahlProfile, nProfil);
}

void RegisterLastProfileSet() {
    setLoadProfileSetFactory([](TdmPat* dm) { return std::make_unique<TLastProfile>(dm); });
}

} // namespace orv
