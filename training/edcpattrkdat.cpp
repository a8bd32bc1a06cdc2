// The patient's training key data: the property table, the defaults from the settings and the
// database component the record stores for.
#include "training/edcpattrkdat.h"

#include "db/eddmPatient.h"
#include "db/extdb.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "training/edcLastprofil.h"
#include "training/PatTrKDatInternal.h"

#include <cstring>
#include <mutex>
#include <utility>

namespace orv {

namespace pattrkdat_detail {

// Builds a patient's training key data with defaults taken from the registry, and holds the hooks
// through which dialogs are supplied from outside. The constructor first loads the settings into
// RegistryDefaults, then walks the column table and gives each property a value from its setting,
// from a converted speed, from the owning component or plain zero. Reading a setting also writes
// it when it is missing, so the first run fills the registry with the fallbacks. LadeRegistry can
// be called again later to refresh the settings, but it does not touch property values already
// set. The dialog factories are process-wide state behind one mutex, apart from the records.
const QString kKeyTrainingsKennDaten = QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB\\Trainingskenndaten");
const QString kKeyEinstellungen = QStringLiteral("\\SOFTWARE\\Orvelle\\Moltra\\Einstellungen");

} // namespace pattrkdat_detail

namespace {

constexpr char kDefaultPassPhrase[] = "LimpOx";

// Selects the reader in readValue and the starting zero in zeroOf; a new kind needs a case in
// both.
enum class RegKind { Text, Integer, Bool, Float };

// One value of the first settings group: its name, type and the fallback written when it is missing.
struct RegValue {
    const char* name;
    RegKind kind;
    // One double serves the three numeric kinds: readValue casts 100.0 to the integer 100 and
    // takes a non-zero number as true. It is not used for Text.
    double fallback;
    // The fallback of a Text row, which has to be set there because readValue passes it on as the
    // text to store.
    const char* text = nullptr;
};

// The first group of "Trainingskenndaten", in reading order. All but the last are property defaults.
constexpr RegValue kFirstGroup[TPatTrKDat::nRegistryDefaults] = {
    {"Trainingsart", RegKind::Text, 0, "TRBFKL"},
    {"HFMax", RegKind::Integer, 100},
    {"PMax", RegKind::Integer, 40},
    {"Anfangslast", RegKind::Integer, 10},
    {"LastAnstieg", RegKind::Integer, 5},
    {"TrLastAnstieg", RegKind::Integer, 15},
    {"Intervall1", RegKind::Integer, 0},
    {"Intervall2", RegKind::Integer, 0},
    {"Rampe", RegKind::Integer, 15},
    {"Trainingsdauer", RegKind::Integer, 15},
    {"BDMIntervall", RegKind::Integer, 2},
    {"AGHF", RegKind::Integer, 140},
    {"AGLast", RegKind::Integer, 400},
    {"AGSystole", RegKind::Integer, 220},
    {"AGDiastole", RegKind::Integer, 100},
    {"IDEWirktest", RegKind::Bool, 0},
    {"AKIDE", RegKind::Float, 0.0},
    {"LBA1M", RegKind::Float, 0.0},
    {"LBA1V", RegKind::Float, 1.0},
    {"LBA2dM", RegKind::Float, 1.0},
    {"LBA2dV", RegKind::Float, 1.0},
    {"LBTPM", RegKind::Float, 5.0},
    {"LBTPV", RegKind::Float, 2.0},
    {"LBPSSHFMin", RegKind::Integer, 80},
    {"LBPSSHFMax", RegKind::Integer, 90},
    {"LBPSSMaxV", RegKind::Float, 6.0},
    {"FreiEKGDauer", RegKind::Integer, 15},
};

// Gives the value a setting has before the registry is read, in the type its reader would return.
// Float settings are held as double here and narrowed to single precision later by valueAs.
QVariant zeroOf(RegKind kind) {
    switch (kind) {
    case RegKind::Text:
        return QString();
    case RegKind::Integer:
        return qint32(0);
    case RegKind::Bool:
        return false;
    case RegKind::Float:
        return 0.0;
    }
    return {};
}

// A value of the open key with its type; a missing one is written back with the fallback at once. A
// value stored with another type gives the fallback for this run and is left as it is.
qint32 readInteger(Registry& reg, const QString& name, qint32 fallback) {
    // Starts as the fallback because the code below acts on a missing value alone; in the other
    // cases the function returns whatever v holds by then.
    qint32 v = fallback;
    if (reg.readSetting(name, &v) == SettingRead::Missing)
        reg.writeInteger(name, fallback);
    return v;
}

bool readBool(Registry& reg, const QString& name, bool fallback) {
    bool v = fallback;
    if (reg.readSetting(name, &v) == SettingRead::Missing)
        reg.writeBool(name, fallback);
    return v;
}

QString readText(Registry& reg, const QString& name, const QString& fallback) {
    QString v = fallback;
    if (reg.readSetting(name, &v) == SettingRead::Missing)
        reg.writeString(name, fallback);
    return v;
}

// Floating-point settings are kept as the 8 raw bytes of a double, so this reader checks type and
// size itself instead of using readSetting.
double readFloat(Registry& reg, const QString& name, double fallback) {
    if (!reg.valueExists(name)) {
        reg.writeFloat(name, fallback);
        return fallback;
    }
    // Both checks must pass before the bytes are read as a double. A binary value of 4 bytes or
    // one stored as an integer gives the fallback, and the registry entry stays as it was.
    if (reg.valueType(name) == RegType::Binary && reg.dataSize(name) == int(sizeof(double)))
        return reg.readFloat(name);
    return fallback;
}

// Picks the reader by the row's kind, so reading a row can also write it. The row LBTPV, when
// missing, is stored as 2.0 and returned as the double 2.0; HFMax is stored and returned as the
// integer 100.
QVariant readValue(Registry& reg, const RegValue& v) {
    const QString name = QLatin1String(v.name);
    switch (v.kind) {
    case RegKind::Text:
        return readText(reg, name, QLatin1String(v.text));
    case RegKind::Integer:
        return readInteger(reg, name, static_cast<qint32>(v.fallback));
    case RegKind::Bool:
        return readBool(reg, name, v.fallback != 0);
    case RegKind::Float:
        return readFloat(reg, name, v.fallback);
    }
    return {};
}

// How a property holds its value and where its default comes from.
enum class PatTrKDatRowKind {
    Text,
    Integer,
    // Treated like Integer by valueAs; the separate name records that the column itself is
    // floating-point, as with Trainingsdauer and BDMIntervall.
    IntegerInFloat, // an integer value in a floating-point column
    Single,         // 32-bit floating point
    Bool,
    Blob,
};
// Tells the constructor where a property's first value comes from.
enum class Default {
    Registry,     // the setting of the property's name
    Zero,         // 0, 0.0, false or the empty text
    KmhOf,        // the setting named in `from` times 3.6, held in single precision
    SoftwareName, // the owning component's software name, no value without one
};

// One property of the record with its column, value type and source of the default.
struct PatTrKDatRowColumn {
    const char* property;
    const char* column;
    PatTrKDatRowKind kind;
    // Handed on to TEigenschaft; it plays no part in working out the default, which is not rounded
    // to it.
    int decimals;
    Default source;
    // Set for KmhOf rows and must name a row of kFirstGroup. A name not found there gives an
    // invalid QVariant, which converts to 0 and would show as a speed of 0 km/h.
    const char* from = nullptr;
};

// A row marked Registry is matched with its setting by the property name, so renaming one side
// alone turns the default into zero without any error. Row order is the declaration order. Each
// property here also has its caption in kPatTrKDatCaptions, and a new row needs one there too.
constexpr PatTrKDatRowColumn kPatTrKDatRowColumns[TPatTrKDat::nPropertyCount] = {
    {"Trainingsart", "vcTrainingsart_", PatTrKDatRowKind::Text, 0, Default::Registry},
    {"HFMax", "nHFMax_", PatTrKDatRowKind::Integer, 0, Default::Registry},
    {"PMax", "nPMax_", PatTrKDatRowKind::Integer, 0, Default::Registry},
    {"Anfangslast", "nAnfangslast_", PatTrKDatRowKind::Integer, 0, Default::Registry},
    {"LastAnstieg", "nLastAnstieg_", PatTrKDatRowKind::Integer, 0, Default::Registry},
    {"TrLastAnstieg", "nTrLastAnstieg_", PatTrKDatRowKind::Integer, 0, Default::Registry},
    {"Intervall1", "nIntervall1_", PatTrKDatRowKind::Integer, 0, Default::Registry},
    {"Intervall2", "nIntervall2_", PatTrKDatRowKind::Integer, 0, Default::Registry},
    {"Rampe", "nRampe_", PatTrKDatRowKind::Integer, 0, Default::Registry},
    {"Trainingsdauer", "fTrainingsdauer_", PatTrKDatRowKind::IntegerInFloat, 0, Default::Registry},
    {"BDMIntervall", "fBDMIntervall_", PatTrKDatRowKind::IntegerInFloat, 0, Default::Registry},
    {"AGHF", "nAGHF_", PatTrKDatRowKind::Integer, 0, Default::Registry},
    {"AGLast", "nAGLast_", PatTrKDatRowKind::Integer, 0, Default::Registry},
    {"AGSystole", "nAGSystole_", PatTrKDatRowKind::Integer, 0, Default::Registry},
    {"AGDiastole", "nAGDiastole_", PatTrKDatRowKind::Integer, 0, Default::Registry},
    {"FreiesProfil", "blFreiesProfil_", PatTrKDatRowKind::Blob, 0, Default::Zero},
    {"IDEWirktest", "bIDEWIRKTEST_", PatTrKDatRowKind::Bool, 0, Default::Registry},
    {"AKIDE", "fAKIDE_", PatTrKDatRowKind::Single, 0, Default::Registry},
    {"LBA1M", "fLBA1Steigung_", PatTrKDatRowKind::Single, 1, Default::Registry},
    {"LBA1V", "fLBA1Geschwindigkeit_", PatTrKDatRowKind::Single, 1, Default::Registry},
    {"LBA1Vkmh", "fLBA1Vkmh_", PatTrKDatRowKind::Single, 1, Default::KmhOf, "LBA1V"},
    {"LBA2dM", "fLBA2SteigungsAnstieg_", PatTrKDatRowKind::Single, 1, Default::Registry},
    {"LBA2dV", "fLBA2GeschwAnstieg_", PatTrKDatRowKind::Single, 1, Default::Registry},
    {"LBA2dVkmh", "fLBA2dVkmh_", PatTrKDatRowKind::Single, 1, Default::KmhOf, "LBA2dV"},
    {"LBTPM", "fLBTPSteigung_", PatTrKDatRowKind::Single, 1, Default::Registry},
    {"LBTPV", "fLBTPGeschwindigkeit_", PatTrKDatRowKind::Single, 1, Default::Registry},
    {"LBTPVkmh", "fLBTPVkmh_", PatTrKDatRowKind::Single, 1, Default::KmhOf, "LBTPV"},
    {"ChipKartenID", "nChipKarte_", PatTrKDatRowKind::Integer, 0, Default::Zero},
    {"LBPSSHFMin", "nLBPSSZielHFMin_", PatTrKDatRowKind::Integer, 0, Default::Registry},
    {"LBPSSHFMax", "nLBPSSZielHFMax_", PatTrKDatRowKind::Integer, 0, Default::Registry},
    {"LBPSSMaxV", "fLBPSSMaxGeschwindigkeit_", PatTrKDatRowKind::Single, 1, Default::Registry},
    {"LBPSSMaxVkmh", "fLBPSSMaxVkmh_", PatTrKDatRowKind::Single, 1, Default::KmhOf, "LBPSSMaxV"},
    {"Ergometrie", "blErgometrie_", PatTrKDatRowKind::Blob, 0, Default::Zero},
    {"HFBestimmung", "nHFBestimmung_", PatTrKDatRowKind::Integer, 0, Default::Zero},
    {"A2AnstiegsZeit", "nA2AnstiegsZeit_", PatTrKDatRowKind::Integer, 0, Default::Zero},
    {"A2AnstiegsModus", "nA2AnstiegsModus_", PatTrKDatRowKind::Integer, 0, Default::Zero},
    {"UnteresLastNiveau", "nUnteresLastNiveau_", PatTrKDatRowKind::Integer, 0, Default::Zero},
    {"UnteresLastNiveauModus", "nUnteresLastNiveauModus_", PatTrKDatRowKind::Integer, 0, Default::Zero},
    {"TAnstiegsZeit", "nTAnstiegsZeit_", PatTrKDatRowKind::Integer, 0, Default::Zero},
    {"TAnstiegsModus", "nTAnstiegsModus_", PatTrKDatRowKind::Integer, 0, Default::Zero},
    {"GeraeteTyp", "vcGeraeteTyp_", PatTrKDatRowKind::Text, 0, Default::Zero},
    {"StairAnfangsGang", "fStairAnfangsGang_", PatTrKDatRowKind::Single, 1, Default::Zero},
    {"StairGangAnstieg", "fStairGangAnstieg_", PatTrKDatRowKind::Single, 1, Default::Zero},
    {"StairTrainingsGang", "fStairTrainingsGang_", PatTrKDatRowKind::Single, 1, Default::Zero},
    {"StairRelLastRed", "NSTAIRRELLASTRED_", PatTrKDatRowKind::Integer, 0, Default::Zero},
    {"Aktiv", "bAktiv_", PatTrKDatRowKind::Bool, 0, Default::Zero},
    {"SpeicherArt", "vcSpeicherArt_", PatTrKDatRowKind::Text, 0, Default::SoftwareName},
};

// The values as the key data window shows them: a label with its group or page where the label alone
// would name several ("Steigung" of each treadmill phase). The values the window does not show (carried for
// the host programs, or moved by other windows) by what they hold.
constexpr PropertyCaption kPatTrKDatCaptions[] = {
    {u"Trainingsart", u"Trainingsprogramm"},
    {u"HFMax", u"Trainingsherzfrequenz"},
    {u"PMax", u"Trainingslast"},
    {u"Anfangslast", u"Last (Aufwärmphase 1)"},
    {u"LastAnstieg", u"Lastanstieg (Aufwärmphase 2)"},
    {u"TrLastAnstieg", u"Anstiegsrate (steigende Flanke)"},
    {u"Intervall1", u"Mindestzeit (oberes Lastniveau)"},
    {u"Intervall2", u"Zeit (unteres Lastniveau)"},
    {u"Rampe", u"relative Lastreduzierung"},
    {u"Trainingsdauer", u"Trainingsdauer"},
    {u"BDMIntervall", u"Blutdruckmessung alle"},
    {u"AGHF", u"Alarmgrenze Herzfrequenz"},
    {u"AGLast", u"Maximale Last (Lastbegrenzung)"},
    {u"AGSystole", u"Alarmgrenze Blutdruck systolisch"},
    {u"AGDiastole", u"Alarmgrenze Blutdruck diastolisch"},
    {u"FreiesProfil", u"Freies Lastprofil"},
    {u"IDEWirktest", u"Abbruch nach Verbrauch von IDE"},
    {u"AKIDE", u"IDE bis zum Abbruch (IDE - Training)"},
    {u"LBA1M", u"Steigung (Laufband Aufwärmphase 1)"},
    {u"LBA1V", u"Geschwindigkeit in m/s (Laufband Aufwärmphase 1)"},
    {u"LBA1Vkmh", u"Geschwindigkeit in km/h (Laufband Aufwärmphase 1)"},
    {u"LBA2dM", u"Erhöhung pro min in % (Laufband Aufwärmphase 2)"},
    {u"LBA2dV", u"Erhöhung pro min in m/s (Laufband Aufwärmphase 2)"},
    {u"LBA2dVkmh", u"Erhöhung pro min in km/h (Laufband Aufwärmphase 2)"},
    {u"LBTPM", u"Steigung (Laufband Trainingsphase)"},
    {u"LBTPV", u"Geschwindigkeit in m/s (Laufband Trainingsphase)"},
    {u"LBTPVkmh", u"Geschwindigkeit in km/h (Laufband Trainingsphase)"},
    {u"ChipKartenID", u"Chipkarte"},
    {u"LBPSSHFMin", u"Ziel-Herzfrequenz-Korridor Min."},
    {u"LBPSSHFMax", u"Ziel-Herzfrequenz-Korridor Max"},
    {u"LBPSSMaxV", u"Max. Geschwindigkeit in m/s (Laufband Puls Steady State)"},
    {u"LBPSSMaxVkmh", u"Max. Geschwindigkeit in km/h (Laufband Puls Steady State)"},
    {u"Ergometrie", u"Ergometrie"},
    {u"HFBestimmung", u"Herzfrequenz von"},
    {u"A2AnstiegsZeit", u"Anstiegszeit der Aufwärmphase 2"},
    {u"A2AnstiegsModus", u"Anstiegsart der Aufwärmphase 2"},
    {u"UnteresLastNiveau", u"unteres Lastniveau"},
    {u"UnteresLastNiveauModus", u"Art des unteren Lastniveaus"},
    {u"TAnstiegsZeit", u"Anstiegszeit der Trainingsphase"},
    {u"TAnstiegsModus", u"Anstiegsart der Trainingsphase"},
    {u"GeraeteTyp", u"Gerätetyp"},
    {u"StairAnfangsGang", u"Gang (Stair Aufwärmphase 1)"},
    {u"StairGangAnstieg", u"Lastanstieg (Stair Aufwärmphase 2)"},
    {u"StairTrainingsGang", u"Trainingsgang (Stair Trainingsphase)"},
    {u"StairRelLastRed", u"relative Gangreduzierung (Stair Trainingsphase)"},
    {u"Aktiv", u"Aktiv"},
    {u"SpeicherArt", u"Gespeichert von"},
};

// Brings a value into the type its property holds, whatever type the setting had. An invalid
// QVariant becomes an empty text, 0, 0.0f or false, so a default that was not found still has the
// right type. A blob gets no value.
QVariant valueAs(PatTrKDatRowKind kind, const QVariant& v) {
    switch (kind) {
    case PatTrKDatRowKind::Text:
        return v.toString();
    case PatTrKDatRowKind::Integer:
    case PatTrKDatRowKind::IntegerInFloat:
        return qint32(v.toInt());
    case PatTrKDatRowKind::Single:
        return static_cast<float>(v.toDouble());
    case PatTrKDatRowKind::Bool:
        return v.toBool();
    case PatTrKDatRowKind::Blob:
        break;
    }
    return {};
}

// Text needs its own start value: the number 0 converted to text would give "0" and not an empty
// string.
QVariant zeroOf(PatTrKDatRowKind kind) {
    return valueAs(kind, kind == PatTrKDatRowKind::Text ? QVariant(QString()) : QVariant(0));
}

// One lock for all three factories. As a local static it is created on first use, so a factory can
// be set even while other static objects are still being initialised.
std::mutex& factoryMutexPatTrKDat() {
    static std::mutex m;
    return m;
}

// The functions that make the dialogs, each empty until one is set.
struct Factories {
    PatTrKDatEditorFactory editor;
    PatTrKDatChooserFactory chooser;
    PasswordDialogFactory password;
};

// To be called with the mutex held, as the functions below do, since the reference gives direct
// access to the shared factories.
Factories& factories() {
    static Factories f;
    return f;
}

} // namespace

// Swaps the factory and returns the previous one, so a caller can put it back later. Passing an
// empty factory removes the dialog.
PatTrKDatEditorFactory setPatTrKDatEditorFactory(PatTrKDatEditorFactory factory) {
    std::lock_guard lock(factoryMutexPatTrKDat());
    return std::exchange(factories().editor, std::move(factory));
}

PatTrKDatChooserFactory setPatTrKDatChooserFactory(PatTrKDatChooserFactory factory) {
    std::lock_guard lock(factoryMutexPatTrKDat());
    return std::exchange(factories().chooser, std::move(factory));
}

PasswordDialogFactory setPasswordDialogFactory(PasswordDialogFactory factory) {
    std::lock_guard lock(factoryMutexPatTrKDat());
    return std::exchange(factories().password, std::move(factory));
}

// Gives null when no factory is set, so callers must test the result before using it.
std::unique_ptr<PatTrKDatEditor> createPatTrKDatEditor() {
    PatTrKDatEditorFactory f;
    {
        std::lock_guard lock(factoryMutexPatTrKDat());
        // The factory is copied under the lock and called after it is released. If it ran with the
        // lock held, a factory that set or created another dialog would block on the same mutex,
        // which is not recursive.
        f = factories().editor;
    }
    return f ? f() : nullptr;
}

// Works as createPatTrKDatEditor does: copy under the lock, call outside it, null without a
// factory.
std::unique_ptr<PatTrKDatChooser> createPatTrKDatChooser() {
    PatTrKDatChooserFactory f;
    {
        std::lock_guard lock(factoryMutexPatTrKDat());
        f = factories().chooser;
    }
    return f ? f() : nullptr;
}

std::unique_ptr<PasswordDialog> createPasswordDialog() {
    PasswordDialogFactory f;
    {
        std::lock_guard lock(factoryMutexPatTrKDat());
        f = factories().password;
    }
    return f ? f() : nullptr;
}

// Also used by TUTrKDat::windowLabel, which takes an empty result as "no caption here" and looks
// further. A placeholder text for unknown names would cut that search short.
QString patTrKDatWindowLabel(const QString& property) {
    return captionIn(kPatTrKDatCaptions, property);
}

// Has no step to the base class, unlike the session records, so the caption table alone decides
// what is shown.
QString TPatTrKDat::windowLabel(const TEigenschaft& e) const {
    return patTrKDatWindowLabel(e.asName);
}

// The caller keeps the index between 0 and nPropertyCount - 1; out of that range the table is read
// past its ends.
QString TPatTrKDat::PropertyName(int index) {
    return QLatin1String(kPatTrKDatRowColumns[static_cast<size_t>(index)].property);
}

QString TPatTrKDat::ColumnName(int index) {
    return QLatin1String(kPatTrKDatRowColumns[static_cast<size_t>(index)].column);
}

// The order matters: the settings are loaded first because the column loop reads its defaults from
// them, and the statements are built once the foreign key and all columns are declared. patOwner
// is set before the body runs, which LadeRegistry and GetedbOwner rely on.
TPatTrKDat::TPatTrKDat(TPatient* patient) : TDBObject(nullptr), patOwner(patient) {
    asTabellenname = QStringLiteral("tbPatTrKDat_");
    // What a failed reading leaves: zero, false or the empty text.
    for (int i = 0; i < nRegistryDefaults; ++i)
        RegistryDefaults[static_cast<size_t>(i)] = zeroOf(kFirstGroup[i].kind);
    // Loads the whole set, including the first group. An exception is caught inside, so
    // construction goes on with the zeros set above for whatever was not read.
    LadeRegistry(false);

    auto fk = std::make_unique<TEigenschaft>(QStringLiteral("FKPatient"), QStringLiteral("vcPatSur_"),
                                             QStringLiteral("vcPatSur_"), false, false, -1, 0, nullptr,
                                             nullptr, false);
    // An empty text and not an invalid value, so the key already has its type before a patient
    // number is known.
    fk->vWert = QString();
    AddForeignKey(std::move(fk));

    // May be null, for instance for a record made without a patient or database; SpeicherArt then
    // stays without a value.
    TExtDB* owner = GetedbOwner();
    for (const PatTrKDatRowColumn& c : kPatTrKDatRowColumns) {
        const QString column = QLatin1String(c.column);
        auto e = std::make_unique<TEigenschaft>(QLatin1String(c.property), column, column, false,
                                                c.kind == PatTrKDatRowKind::Blob, -1, c.decimals, nullptr,
                                                nullptr, false);
        switch (c.source) {
        case Default::Registry:
            // Converts the setting to the column's type: LBTPM is read as the double 5.0 and
            // stored as a float, HFMax stays an integer.
            e->vWert = valueAs(c.kind, registryDefault(c.property));
            break;
        case Default::Zero:
            // A blob property is left without a vWert, as its content belongs in the stream.
            if (c.kind != PatTrKDatRowKind::Blob)
                e->vWert = zeroOf(c.kind);
            break;
        case Default::KmhOf:
            // The product of the exact factor, held in single precision (6.0 gives 21.6, not the
            // 21.599998 of a product of two singles).
            e->vWert = static_cast<float>(registryDefault(c.from).toDouble() * 3.6);
            break;
        case Default::SoftwareName:
            if (owner)
                e->vWert = owner->asSoftwareName;
            break;
        }
        AddEigenschaft(std::move(e));
    }
    BuildQuerySQL();
    lpProfil = std::make_unique<TLastProfil>();
    std::memset(&QarvLT, 0, sizeof QarvLT);
    // Copies the four letters without a terminating zero, so the tag must not be read as a C
    // string.
    std::memcpy(QarvLT.nTag, "QARV", 4);
}

TPatTrKDat::~TPatTrKDat() = default;

// Finds a setting by its exact name, upper and lower case included, and gives an invalid QVariant
// for an unknown one. FreiEKGDauer is a special case: LadeRegistry puts its value into
// nFreiEKGDauerDefault, so asking for it here gives the starting 0 and not the 15 of the table.
QVariant TPatTrKDat::registryDefault(const char* name) const {
    for (int i = 0; i < nRegistryDefaults; ++i)
        if (std::strcmp(kFirstGroup[i].name, name) == 0)
            return RegistryDefaults[static_cast<size_t>(i)];
    return {};
}

// The database the record is attached to comes first; the patient's component is the substitute
// while edbAkt is not set. Null when there is neither, so callers have to check.
TExtDB* TPatTrKDat::GetedbOwner() const {
    if (edbAkt)
        return edbAkt->extDB();
    return patOwner ? patientComponent(patOwner) : nullptr;
}

// With bNurTestwerte set, the first group is skipped and RegistryDefaults keeps its values, while
// the Qarv values and the switches after them are read again. The two keys are opened
// independently, so the second is tried even if the first cannot be opened. An exception ends the
// loading with a message; what was read before it stays, the rest keeps its old values.
void TPatTrKDat::LadeRegistry(bool bNurTestwerte) {
    try {
        // Local machine settings apply to all users of the computer. As missing values are stored
        // during reading, loading can change the registry too.
        Registry reg(RegRoot::LocalMachine, RegWrite::Default);
        if (reg.openKey(pattrkdat_detail::kKeyTrainingsKennDaten, true)) {
            if (!bNurTestwerte) {
                for (int i = 0; i < nRegistryDefaults; ++i) {
                    const QVariant v = readValue(reg, kFirstGroup[i]);
                    // The last row is no property default and goes into its own field. This works
                    // by position, so new rows of kFirstGroup belong before FreiEKGDauer.
                    if (i == nRegistryDefaults - 1)
                        nFreiEKGDauerDefault = v.toInt();
                    else
                        RegistryDefaults[static_cast<size_t>(i)] = v;
                }
            }
            QarvLT.nAL = readInteger(reg, QStringLiteral("QarvAL"), 50);
            QarvLT.nSH = readInteger(reg, QStringLiteral("QarvSH"), 25);
            QarvLT.nSD = readInteger(reg, QStringLiteral("QarvSD"), 2);
            QarvLT.nMaxL = readInteger(reg, QStringLiteral("QarvMaxL"), 400);
            // Stored as 1 or 0 in the structure, while the registry keeps it as a boolean setting.
            QarvLT.bAGHF = readBool(reg, QStringLiteral("QarvAGHF"), true) ? 1 : 0;
            // A missing value is written as 0, which stands for "from the patient's age".
            QarvLT.nHF = readInteger(reg, QStringLiteral("QarvHF"), 0);
            // Catches negative settings as well as 0. For a patient aged 60 the limit becomes 220
            // - 60 = 160; without a patient the value stays below 1. The result is not written
            // back, so the setting remains 0 and the limit is worked out again from the age at the
            // next loading.
            if (QarvLT.nHF < 1 && patOwner)
                QarvLT.nHF = 220 - patientAge(patOwner);
            bTKBedingtesSpeichernAktiv = readBool(reg, QStringLiteral("TKBedingtesSpeichernAktiv"), false);
            readText(reg, QStringLiteral("BedingtesSpeichernPasswort"), QLatin1String(kDefaultPassPhrase));
            reg.closeKey();
        }
        // These two settings belong to another key, so the first one is closed before this one is
        // opened on the same Registry object.
        if (reg.openKey(pattrkdat_detail::kKeyEinstellungen, true)) {
            bShowTPHFBest = readBool(reg, QStringLiteral("bShowTPHFBest"), false);
            nTPHFBest = readInteger(reg, QStringLiteral("nTPHFBest"), 0);
            reg.closeKey();
        }
    } catch (const std::exception& e) {
        showError(messageOf(e));
    }
}

QString TPatTrKDat::BedingtesSpeichernPasswort() {
    Registry reg(RegRoot::LocalMachine, RegWrite::Default);
    if (!reg.openKey(pattrkdat_detail::kKeyTrainingsKennDaten, true))
        return QLatin1String(kDefaultPassPhrase);
    return readText(reg, QStringLiteral("BedingtesSpeichernPasswort"), QLatin1String(kDefaultPassPhrase));
}

// Stores the layout for the simple form of the dialog and opens nothing itself, so it has to be
// called before the code that reads these fields.
void TPatTrKDat::SimpleDlgKonf(bool bSimple, int nTop, int nLeft, TPTKSButtons buttons) {
    bSimpleDlg = bSimple;
    nSimpleDlgTop = nTop;
    nSimpleDlgLeft = nLeft;
    SimpleDlgButtons = buttons;
}

} // namespace orv
