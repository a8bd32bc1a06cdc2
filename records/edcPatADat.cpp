#include "records/edcPatADat.h"

#include "platform/MessageService.h"
#include "platform/Win1252.h"
#include "records/edcPatient.h"
#include "records/PatADatWindow.h"
#include "records/SubRecordColumns.h"

namespace orv {

template <int F, int T> QByteArray TAnamneseRecord<F, T>::ToBytes() {
    setIntRaw(0, 1);
    QByteArray out(reinterpret_cast<const char*>(fixed_.data()), F);
    for (const QString& text : texts_) {
        const QByteArray bytes = toWin1252(text);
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
    auto int32At = [&bytes](qsizetype pos) {
        quint32 v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | static_cast<quint8>(bytes.at(pos + i));
        return static_cast<qint32>(v);
    };
    if (bytes.size() < 4 || int32At(0) != 1) {
        baUnlesbar = bytes;
        return false;
    }
    try {
        if (bytes.size() < F)
            throw Error(QStringLiteral("Anamnesedaten: der Datensatz ist nach %1 von %2 Bytes abgeschnitten")
                            .arg(bytes.size())
                            .arg(F));
        std::array<QString, T> texts{};
        qsizetype pos = F;
        for (int i = 0; i < T; ++i) {
            if (bytes.size() - pos < 4)
                throw Error(QStringLiteral("Anamnesedaten: Text %1 fehlt").arg(i + 1));
            const qint32 n = int32At(pos);
            pos += 4;
            if (n < 0 || n > bytes.size() - pos)
                throw Error(QStringLiteral("Anamnesedaten: Text %1 mit %2 Bytes passt nicht in den Datensatz")
                                .arg(i + 1)
                                .arg(n));
            QByteArray text = bytes.mid(pos, n);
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
        Clear();
        baUnlesbar = bytes;
        throw;
    }
}

template class TAnamneseRecord<72, 8>;
template class TAnamneseRecord<16, 1>;
template class TAnamneseRecord<24, 0>;
template class TAnamneseRecord<32, 0>;

namespace {

QByteArray contentOf(TEigenschaft* e) {
    if (e->stAkt == nullptr)
        return {};
    e->stAkt->seek(0);
    const QByteArray bytes = e->stAkt->readAll();
    e->stAkt->seek(0);
    return bytes;
}

void setContent(TEigenschaft* e, const QByteArray& bytes) {
    e->Clear();
    if (e->stAkt == nullptr)
        throw Error(QStringLiteral("Anamnesedaten: %1 hat keinen Inhalt").arg(e->asName));
    e->stAkt->seek(0);
    if (e->stAkt->write(bytes) != bytes.size())
        throw Error(QStringLiteral("Anamnesedaten: %1 kann nicht geschrieben werden").arg(e->asName));
    e->stAkt->seek(0);
}

template <typename R> void writeRecord(TEigenschaft* e, R& record) {
    if (!record.baUnlesbar.isEmpty() && !record.bGeaendert)
        setContent(e, record.baUnlesbar);
    else
        setContent(e, record.ToBytes());
}

} // namespace

TPatADat::TPatADat(TPatient* owner) : TDBObject(nullptr), patOwner(owner) {
    asTabellenname = QStringLiteral("tbPatTrADat_");
    using C = ColumnDecl;
    declareColumns(*this, {
                              {C::ForeignKey, u"FKPatient", u"vcPatSur_", QString()},
                              {C::Property, u"Diagnosen", u"blDiagDivers_", QVariant(), false, true},
                              {C::Property, u"Medikamente", u"blMedikDivers_", QVariant(), false, true},
                              {C::Property, u"Echo", u"blEchoDivers_", QVariant(), false, true},
                              {C::Property, u"BEKG", u"blBEKGDivers_", QVariant(), false, true},
                          });
    BuildQuerySQL();
}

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
    if (problems.isEmpty())
        return true;
    showError(problems.join(QLatin1Char('\n')));
    return false;
}

namespace {

// The owning patient's display name, the sheet's caption.
QString anzeigeName(TPatient* patient) {
    return patient ? patient->GetasAnzeigeName() : QString();
}

// Takes what the sheet read back; a record it left as it was keeps its state (an unreadable blob
// that nobody changed is written back byte for byte).
template <typename R> void uebernehmen(R& record, const R& gelesen) {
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
        for (;;) {
            result = window->ShowModal();
            if (result != 1 || EditFelderLesen())
                break;
        }
    } catch (const std::exception& e) {
        showError(messageOf(e));
    }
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
