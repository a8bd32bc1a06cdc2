/*
 * Keeps a patient's anamnesis sheet as four binary records in the blob columns of one row and
 * moves them between database, memory and window. AfterRead decodes each blob with FromBytes and
 * sets aside a copy of the diagnoses; BeforeWrite encodes the records again. UpdateInDB compares
 * that copy with the diagnoses held here and those stored now, so changes made at two workstations
 * can be joined. Edit passes the records through the sheet, while the summaries use a separate
 * window that is not shown. Bytes that could not be decoded stay in baUnlesbar, and bGeaendert
 * decides whether they or a new record are written.
 */
#include "records/edcPatADat.h"

#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/DebugOutput.h"
#include "platform/MessageService.h"
#include "platform/Win1252.h"
#include "records/edcPatient.h"
#include "records/PatADatWindow.h"
#include "records/SubRecordColumns.h"

#include <utility>

namespace orv {

// A diagnoses record with eight empty texts comes out as 72 + 8 * 4 = 104 bytes; the records
// without texts are just their fixed part, 24 or 32 bytes.
template <int F, int T> QByteArray TAnamneseRecord<F, T>::ToBytes() {
    // The raw setter stamps the version without marking the record as changed. The record itself
    // is altered: one cleared for an empty blob holds version 0 until this point.
    setIntRaw(0, 1);
    QByteArray out(reinterpret_cast<const char*>(fixed_.data()), F);
    for (const QString& text : texts_) {
        const QByteArray bytes = toWin1252(text);
        // The count is that of the encoded bytes, not of the QString's characters, and goes out
        // lowest byte first: 300 becomes 2C 01 00 00.
        const auto n = static_cast<quint32>(bytes.size());
        for (int i = 0; i < 4; ++i)
            out.append(static_cast<char>((n >> (8 * i)) & 0xFF));
        out.append(bytes);
    }
    return out;
}

template <int F, int T> bool TAnamneseRecord<F, T>::FromBytes(const QByteArray& bytes) {
    Clear();
    baUnlesbar.clear();
    bGeaendert = false;
    // Starts at the highest byte and works down to the lowest, so 2C 01 00 00 gives 300. It checks
    // no bounds: the caller must know that four bytes remain at pos.
    auto int32At = [&bytes](qsizetype pos) {
        quint32 v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | static_cast<quint8>(bytes.at(pos + i));
        return static_cast<qint32>(v);
    };
    // The size test must stand before int32At. An empty blob leaves baUnlesbar empty too, so it
    // counts as a blank record that the next write replaces; the bytes of another version are
    // kept.
    if (bytes.size() < 4 || int32At(0) != 1) {
        baUnlesbar = bytes;
        return false;
    }
    try {
        if (bytes.size() < F)
            throw Error(QStringLiteral("Anamnesedaten: der Datensatz ist nach %1 von %2 Bytes abgeschnitten")
                            .arg(bytes.size())
                            .arg(F));
        // Texts are gathered here, and the members are filled only once the whole blob has been
        // parsed. Bytes left over behind the last text are ignored.
        std::array<QString, T> texts{};
        qsizetype pos = F;
        for (int i = 0; i < T; ++i) {
            if (bytes.size() - pos < 4)
                throw Error(QStringLiteral("Anamnesedaten: Text %1 fehlt").arg(i + 1));
            const qint32 n = int32At(pos);
            pos += 4;
            // Compared with the bytes that remain after the count: at pos 76 of an 80-byte blob a
            // count of 4 passes and 5 raises.
            if (n < 0 || n > bytes.size() - pos)
                throw Error(QStringLiteral("Anamnesedaten: Text %1 mit %2 Bytes passt nicht in den Datensatz")
                                .arg(i + 1)
                                .arg(n));
            QByteArray text = bytes.mid(pos, n);
            // A text ends at its first zero byte, yet pos moves on by the full count: of five
            // bytes "ab", zero, "cd" the text is "ab", and the next count is read behind all five.
            const qsizetype zero = text.indexOf('\0');
            if (zero >= 0)
                text.truncate(zero);
            texts[static_cast<size_t>(i)] = fromWin1252(text);
            pos += n;
        }
        std::copy(bytes.constBegin(), bytes.constBegin() + F, fixed_.begin());
        texts_ = texts;
        return true;
    } catch (...) {
        // Clear leaves baUnlesbar alone, so the damaged bytes are kept beside an empty record and
        // an unchanged save can write them back. The exception goes on so that AfterRead can
        // report it.
        Clear();
        baUnlesbar = bytes;
        throw;
    }
}

// The bodies of ToBytes and FromBytes are visible in this unit only, so other units link just
// against the sizes instantiated here. A new or changed record size in the header needs its line
// here as well.
template class TAnamneseRecord<72, 8>;
template class TAnamneseRecord<16, 1>;
template class TAnamneseRecord<24, 0>;
template class TAnamneseRecord<32, 0>;

namespace {

QByteArray contentOf(TEigenschaft* e) {
    // A property without a stream counts as an empty blob, which FromBytes turns into a blank
    // record without raising.
    if (e->stAkt == nullptr)
        return {};
    e->stAkt->seek(0);
    const QByteArray bytes = e->stAkt->readAll();
    e->stAkt->seek(0);
    return bytes;
}

void setContent(TEigenschaft* e, const QByteArray& bytes) {
    e->Clear();
    // Which property failed is for the debug output; staff are told what was not stored.
    const QString text = QStringLiteral("Der Anamnesebogen kann nicht gespeichert werden.");
    if (e->stAkt == nullptr) {
        debugOutput(QStringLiteral("Anamnesedaten: %1 hat keinen Inhalt").arg(e->asName));
        throw Error(text);
    }
    e->stAkt->seek(0);
    // A QIODevice may take fewer bytes than offered or return -1; both raise here, so a partly
    // written record is not taken for a complete one.
    if (e->stAkt->write(bytes) != bytes.size()) {
        debugOutput(QStringLiteral("Anamnesedaten: %1 kann nicht geschrieben werden").arg(e->asName));
        throw Error(text);
    }
    e->stAkt->seek(0);
}

// The kept bytes win only while no setter has touched the record. A blob cut off after 30 bytes
// goes back as those 30 bytes; after one SetFlag a full version-1 record replaces it.
template <typename R> void writeRecord(TEigenschaft* e, R& record) {
    if (!record.baUnlesbar.isEmpty() && !record.bGeaendert)
        setContent(e, record.baUnlesbar);
    else
        setContent(e, record.ToBytes());
}

} // namespace

namespace {

// The anamnesis window's panels and the examinations' check boxes on its panel "Untersuchungen".
constexpr PropertyCaption kPatADatCaptions[] = {
    {u"Diagnosen", u"Diagnosen"},
    {u"Medikamente", u"Medikamente"},
    {u"Echo", u"Echokardiographie"},
    {u"BEKG", u"Belastungs-EKG"},
};

} // namespace

QString TPatADat::windowLabel(const TEigenschaft& e) const {
    return captionIn(kPatADatCaptions, e.asName);
}

QString TPatADat::shownInBox() const {
    return patOwner != nullptr ? patOwner->shownInBox() : shownAs;
}

TPatADat::TPatADat(TPatient* owner) : TDBObject(nullptr), patOwner(owner) {
    asTabellenname = QStringLiteral("tbPatTrADat_");
    using C = ColumnDecl;
    // The property names are also the keys that BeforeWrite, AfterRead and UpdateInDB pass to
    // EsName, so a renamed property must be changed there too.
    declareColumns(*this, {
                              {C::ForeignKey, u"FKPatient", u"vcPatSur_", QString()},
                              {C::Property, u"Diagnosen", u"blDiagDivers_", QVariant(), false, true},
                              {C::Property, u"Medikamente", u"blMedikDivers_", QVariant(), false, true},
                              {C::Property, u"Echo", u"blEchoDivers_", QVariant(), false, true},
                              {C::Property, u"BEKG", u"blBEKGDivers_", QVariant(), false, true},
                          });
    BuildQuerySQL();
}

// Defined here because the header only declares PatADatWindow, and the unique_ptr member needs the
// complete type to destroy it.
TPatADat::~TPatADat() = default;

TExtDB* TPatADat::GetedbOwner() const {
    return patOwner ? patOwner->GetedbOwner() : nullptr;
}

// A blob that cannot take its record raises, so the write that called this fails and rolls back
// instead of storing what the blob held before.
bool TPatADat::BeforeWrite(fb::Attachment*, fb::Transaction*) {
    writeRecord(EsName(QStringLiteral("Diagnosen")), Diagnosen);
    writeRecord(EsName(QStringLiteral("Medikamente")), Medikamente);
    writeRecord(EsName(QStringLiteral("Echo")), Echo);
    writeRecord(EsName(QStringLiteral("BEKG")), BEKG);
    return true;
}

bool TPatADat::AfterRead(fb::Attachment*, fb::Transaction*) {
    // Each record on its own: a damaged one stays empty and is reported, the others are read.
    QStringList problems;
    // Only Error is collected. Any other exception leaves AfterRead at once, with the records that
    // follow not yet read.
    auto read = [&problems, this](const char* name, auto& record) {
        try {
            record.FromBytes(contentOf(EsName(QLatin1String(name))));
        } catch (const Error& e) {
            problems << e.message();
        }
    };
    read("Diagnosen", Diagnosen);
    read("Medikamente", Medikamente);
    read("Echo", Echo);
    read("BEKG", BEKG);
    // The base for the merge in UpdateInDB. A blank record from an empty blob gets one as well; an
    // unreadable blob gets none, because its entries are unknown and cannot be compared.
    readDiagnosen_ = Diagnosen.baUnlesbar.isEmpty() ? std::make_unique<TDiagnosenStruct>(Diagnosen) : nullptr;
    if (problems.isEmpty())
        return true;
    showError(problems.join(QLatin1Char('\n')));
    return false;
}

namespace {

// One entry of the diagnoses as the sheet shows it: a number or switch at its offset, or a text.
struct DiagnoseEintrag {
    int offset; // -1 for a text
    // Index of the text, used only when offset is -1; the 0 in the other rows has no meaning.
    int text;
    // True for a four-byte number, false for a one-byte flag. VWI at offset 13 read as a number
    // would take in its neighbours up to offset 16.
    bool number;
    const char* caption;
};

// The merge sees only what is listed here: a field of the record without a row would silently keep
// the stored value and lose the change made at this workstation.
constexpr DiagnoseEintrag kDiagnoseEintraege[] = {
    {anamnese::AnginaPectoris, 0, true, "Angina pectoris"},
    {anamnese::GE, 0, true, "GE"},
    {anamnese::ZnHerzinfarkt, 0, false, "Z. n. Herzinfarkt"},
    {anamnese::VWI, 0, false, "VWI"},
    {anamnese::HWI, 0, false, "HWI"},
    {anamnese::KHKSonstige, 0, false, "KHK: Sonstige"},
    {anamnese::RhythmusStoerungen, 0, false, "Rhythmusstörungen"},
    {anamnese::VArrhythmien, 0, false, "V-Arrhythmien"},
    {anamnese::SVArrhythmien, 0, false, "SV-Arrhythmien"},
    {anamnese::Vorhofflimmern, 0, false, "Vorhofflimmern"},
    {anamnese::AVBlock, 0, true, "AV-Block"},
    {anamnese::AVBlockGrad, 0, true, "AV-Block: Grad"},
    {anamnese::ArrhythmiaAbsoluta, 0, false, "Arrhythmia absoluta"},
    {anamnese::Schrittmacher, 0, false, "Schrittmacher"},
    {anamnese::ICD, 0, false, "ICD"},
    {anamnese::RhythmusSonstige, 0, false, "Rhythmusstörungen: Sonstige"},
    {anamnese::PCI, 0, false, "PCI"},
    {anamnese::PCIStent, 0, false, "PCI + Stent"},
    {anamnese::ACB, 0, false, "ACB"},
    {anamnese::IMA, 0, false, "IMA"},
    {anamnese::MKErsatz, 0, false, "MK-Ersatz"},
    {anamnese::AKErsatz, 0, false, "AK-Ersatz"},
    {anamnese::TKErsatz, 0, false, "TK-Ersatz"},
    {anamnese::PKErsatz, 0, false, "PK-Ersatz"},
    {anamnese::EingriffeSonstige, 0, false, "Eingriffe: Sonstige"},
    {anamnese::DCM, 0, false, "DCM"},
    {anamnese::HCM, 0, false, "HCM"},
    {anamnese::RCM, 0, false, "RCM"},
    {anamnese::ARVC, 0, false, "ARVC"},
    {anamnese::NichtKlassifizierteCM, 0, false, "Nicht klassifizierte CM"},
    {anamnese::SpezifischeCM, 0, false, "Spezifische CM"},
    {anamnese::CMSonstige, 0, false, "CM: Sonstige"},
    {anamnese::Vitien, 0, false, "Vitien"},
    {anamnese::SonstigeHerzerkrankungen, 0, false, "Sonstige Herzerkrankungen"},
    {anamnese::PAVK, 0, false, "pAVK"},
    {anamnese::ArterielleHypertonie, 0, false, "Arterielle Hypertonie"},
    {anamnese::DiabetesMellitus, 0, true, "Diabetes mellitus"},
    {anamnese::DiabetesTyp, 0, true, "Diabetes-Typ"},
    {anamnese::COPD, 0, false, "COPD"},
    {anamnese::Niereninsuffizienz, 0, false, "Niereninsuffizienz"},
    {anamnese::BAA, 0, false, "BAA"},
    {anamnese::Aneurysma, 0, false, "Aneurysma"},
    {anamnese::Orthopaedisch, 0, false, "Orthopädische Erkr."},
    {anamnese::ErkrankungenSonstige, 0, false, "Erkrankungen: Sonstige"},
    {anamnese::NYHA, 0, true, "NYHA"},
    {-1, anamnese::TextKHKSonstige, false, "KHK: Sonstige (Text)"},
    {-1, anamnese::TextRhythmusSonstige, false, "Rhythmusstörungen: Sonstige (Text)"},
    {-1, anamnese::TextEingriffeSonstige, false, "Eingriffe: Sonstige (Text)"},
    {-1, anamnese::TextSpezifischeCM, false, "Spezifische CM (Text)"},
    {-1, anamnese::TextCMSonstige, false, "CM: Sonstige (Text)"},
    {-1, anamnese::TextVitien, false, "Vitien (Text)"},
    {-1, anamnese::TextSonstigeHerzerkrankungen, false, "Sonstige Herzerkrankungen (Text)"},
    {-1, anamnese::TextErkrankungenSonstige, false, "Erkrankungen: Sonstige (Text)"},
};

// Gives numbers, flags and texts one comparable form. Flags are reduced to 0 or 1, so stored bytes
// 1 and 255 count as the same entry.
QString diagnoseWert(const TDiagnosenStruct& d, const DiagnoseEintrag& e) {
    if (e.offset < 0)
        return d.Text(e.text);
    return e.number ? QString::number(d.Int(e.offset)) : QString::number(d.Flag(e.offset) ? 1 : 0);
}

void diagnoseUebernehmen(TDiagnosenStruct& to, const TDiagnosenStruct& from, const DiagnoseEintrag& e) {
    if (e.offset < 0)
        to.SetText(e.text, from.Text(e.text));
    else if (e.number)
        to.SetInt(e.offset, from.Int(e.offset));
    else
        to.SetFlag(e.offset, from.Flag(e.offset));
}

// Restores the flag of the diagnoses column when the update leaves.
class DiagnosenAside {
public:
    // The old value is remembered, not assumed to be false, and the destructor puts it back even
    // when the update throws.
    explicit DiagnosenAside(TEigenschaft* e) : e_(e), was_(std::exchange(e->bNoUpdate, true)) {}
    ~DiagnosenAside() { e_->bNoUpdate = was_; }
    DiagnosenAside(const DiagnosenAside&) = delete;
    DiagnosenAside& operator=(const DiagnosenAside&) = delete;

private:
    TEigenschaft* e_;
    bool was_;
};

} // namespace

// The row's own update and the merged diagnoses share one transaction, so an exception in either
// rolls back both. Without a database, a copy as read or a changed diagnosis, the base class does
// the update alone.
bool TPatADat::UpdateInDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    TEigenschaft* column = EsName(QStringLiteral("Diagnosen"));
    // An unreadable sheet goes back as it was read, through the record.
    if (db == nullptr || !readDiagnosen_ || !column || !Diagnosen.baUnlesbar.isEmpty() ||
        Diagnosen.GleicherInhalt(*readDiagnosen_))
        return TDBObject::UpdateInDB(db, datasets, tr);
    TDiagnosenStruct merged = Diagnosen;
    QStringList conflicts;
    bool ok = false;
    {
        OperationTransaction tx(*this, db, tr);
        try {
            tx.startAny();
            const QString gone =
                QStringLiteral("Der Anamnesebogen wurde inzwischen gelöscht.");
            TDiagnosenStruct stored;
            const QByteArray bytes = lockRowColumns(db, tx.get(), {column}, gone).first();
            // FromBytes also returns false for an empty blob, so that case is excluded first;
            // stored then stays blank and the entries are merged onto it. A damaged blob raises by
            // itself.
            if (!bytes.isEmpty() && !stored.FromBytes(bytes))
                throw Error(
                    QStringLiteral("Die Diagnosen wurden mit einer anderen Programmversion gespeichert "
                                   " und werden hier nicht überschrieben."));
            // Starting from the stored record keeps entries ticked elsewhere, and also its
            // reserved bytes; only entries changed here are laid over it.
            merged = stored;
            for (const DiagnoseEintrag& e : kDiagnoseEintraege) {
                const QString mine = diagnoseWert(Diagnosen, e);
                const QString read = diagnoseWert(*readDiagnosen_, e);
                if (mine == read)
                    continue;
                const QString there = diagnoseWert(stored, e);
                // With NYHA read as 2 and set to 3 here, a stored 2 or 3 yields 3. A stored 4 was
                // changed elsewhere too: it stays, and NYHA is listed as a conflict.
                if (there == read || there == mine)
                    diagnoseUebernehmen(merged, Diagnosen, e);
                else
                    conflicts << QString::fromUtf8(e.caption);
            }
            {
                // The record stores the rest of the row; the diagnoses are written after it, so that a
                // statement of all columns cannot leave them empty.
                DiagnosenAside aside(column);
                ok = TDBObject::UpdateInDB(db, datasets, tx.get());
            }
            if (ok) {
                writeRowColumns(db, tx.get(), {{column, merged.ToBytes()}}, gone);
                tx.commit();
            }
        } catch (const std::exception& e) {
            tx.rollback();
            showError(messageOf(e));
            // The base update may already have returned true before writing the diagnoses or the
            // commit threw.
            ok = false;
        }
    }
    // On success the record takes over the other workstation's entries too, and the copy moves
    // along so that the next save compares with what was just stored. After a failure both stay,
    // and with them the user's input.
    if (ok) {
        Diagnosen = merged;
        readDiagnosen_ = std::make_unique<TDiagnosenStruct>(merged);
    }
    if (ok && !conflicts.isEmpty()) {
        const QString patient = patOwner ? patOwner->GetasAnzeigeName() : QString();
        showMessage(
            QStringLiteral("Diese Diagnosen%1 wurden inzwischen an anderer Stelle anders "
                           "eingetragen:\n%2\n\nIhre Eingaben zu diesen Diagnosen wurden nicht "
                           "gespeichert; dort steht jetzt der andere Eintrag. Ihre übrigen Änderungen "
                           "wurden gespeichert.")
                .arg(patient.isEmpty() ? QString() : QStringLiteral(" von ") + patient,
                     conflicts.join(QLatin1Char('\n'))),
            QStringLiteral("Anamnese"), MB_OK | MB_ICONWARNING | MB_TASKMODAL);
    }
    return ok;
}

namespace {

// The owning patient's display name, the sheet's caption.
QString anzeigeName(TPatient* patient) {
    return patient ? patient->GetasAnzeigeName() : QString();
}

// Takes what the sheet read back; a record it left as it was keeps its state (an unreadable blob
// that nobody changed is written back byte for byte).
template <typename R> void uebernehmen(R& record, const R& gelesen) {
    // Compared by content because setters mark the copy as changed even when they set the value it
    // already had; taking that copy over would make writeRecord replace an unreadable blob.
    if (!record.GleicherInhalt(gelesen))
        record = gelesen;
}

} // namespace

int TPatADat::Edit() {
    int result = 0;
    // A sheet already open (Edit called again from within it) is used and left to its opener.
    const bool own = !fmPatADat;
    try {
        if (own) {
            fmPatADat = createPatADatWindow();
            if (!fmPatADat)
                return 0;
        }
        PatADatWindow* window = fmPatADat.get();
        window->setRecord(this);
        window->setCaption(anzeigeName(patOwner));
        EditFelderFuellen();
        window->place(nEditLeft, nEditTop);
        // Only OK with a failed read-back shows the sheet again, with the input still in it; any
        // other result ends the loop.
        for (;;) {
            result = window->ShowModal();
            if (result != 1 || EditFelderLesen())
                break;
        }
    } catch (const std::exception& e) {
        showError(messageOf(e));
    }
    // A nested call must not destroy the window, since the outer ShowModal is still running on it.
    if (own)
        fmPatADat.reset();
    return result;
}

void TPatADat::EditFelderFuellen() {
    if (fmPatADat)
        fmPatADat->FelderFuellen(&Diagnosen, Medikamente, BEKG, Echo);
    TDBObject::EditFelderFuellen();
}

bool TPatADat::EditFelderLesen() {
    if (fmPatADat) {
        // Read into copies first: a sheet that refuses leaves the records untouched.
        TDiagnosenStruct diagnosen = Diagnosen;
        TMedikamenteStruct medikamente = Medikamente;
        TBEKGStruct bekg = BEKG;
        TEchoStruct echo = Echo;
        try {
            fmPatADat->FelderLesen(&diagnosen, medikamente, bekg, echo);
        } catch (const std::exception& e) {
            showError(messageOf(e));
            return false;
        }
        uebernehmen(Diagnosen, diagnosen);
        uebernehmen(Medikamente, medikamente);
        uebernehmen(BEKG, bekg);
        uebernehmen(Echo, echo);
    }
    return TDBObject::EditFelderLesen();
}

QString TPatADat::Zusammenfassung(const std::function<QString(PatADatWindow&)>& text) {
    try {
        // Filled from the records, so input typed into an open sheet but not yet read back does
        // not appear in the summary. The window lives only for this call, and the callback must
        // not keep its reference.
        const std::unique_ptr<PatADatWindow> window = createPatADatWindow();
        if (!window)
            return QString();
        window->setRecord(this);
        window->setCaption(anzeigeName(patOwner));
        window->FelderFuellen(&Diagnosen, Medikamente, BEKG, Echo);
        return text(*window);
    } catch (const std::exception& e) {
        showError(messageOf(e));
        return QString();
    }
}

// Takes all three texts from one window; joining the three getters below would build and fill a
// window for each.
QString TPatADat::GetasDiagnostik() {
    return Zusammenfassung([](PatADatWindow& w) {
        return w.ErzeugeDiagnosenText() + w.ErzeugeMedikationText() + w.ErzeugeUntersuchungenText();
    });
}

QString TPatADat::GetasDiagnosen() {
    return Zusammenfassung([](PatADatWindow& w) { return w.ErzeugeDiagnosenText(); });
}

QString TPatADat::GetasMedikation() {
    return Zusammenfassung([](PatADatWindow& w) { return w.ErzeugeMedikationText(); });
}

QString TPatADat::GetasUntersuchungen() {
    return Zusammenfassung([](PatADatWindow& w) { return w.ErzeugeUntersuchungenText(); });
}

} // namespace orv
