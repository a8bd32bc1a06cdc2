/*
 * Prepares, runs and checks a HES analysis of one recording. The setters keep the folder and file
 * names; Execute turns them into fixed-size blocks and a configuration file, hands a copy to a
 * worker thread, reports progress while polling, then checks return codes and result files. The
 * two steps are linked through files: STA's input slots carry the same .btf, .etf and .qtf names
 * that LTE gets as outputs. RunLTE and RunSTA instead run a single step on the object's own
 * blocks. FillHeader is independent of this and lays out a record header in the caller's buffer.
 */
#include "ecg/HESInterpretation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "ecg/HESThread.h"
#include "platform/MessageService.h"
#include "platform/NamedMutex.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"
#include "platform/Win1252.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace orv {

namespace {

// Counts characters, while a slot counts bytes. In UTF-8, 250 characters with five umlauts take
// 255 bytes, one more than a slot holds, so Execute measures the encoded names again.
constexpr int kMaxNameChars = 250;
constexpr int kStrHESAnalyse = 11101;

QString cut(const QString& value, int n) {
    return value.size() > n ? value.left(n) : value;
}

// Creates the folder and its missing parents, private to this user; existing folders
// are left as they are.
void makePrivatePath(const QString& path) {
    // An absolute path such as /a/b splits into an empty part, "a" and "b", so the loop sees an
    // empty string, /a and /a/b; the empty one is skipped.
    const QString clean = QDir::cleanPath(path);
    QString sofar;
    const QStringList parts = clean.split(QLatin1Char('/'));
    for (int i = 0; i < parts.size(); ++i) {
        sofar += (i == 0 ? QString() : QStringLiteral("/")) + parts[i];
        if (sofar.isEmpty() || QFileInfo(sofar).isDir())
            continue;
        // EEXIST is accepted because another process may create the folder between the test above
        // and this call.
        if (mkdir(QFile::encodeName(sofar).constData(), 0700) != 0 && errno != EEXIST)
            throw EHESError(QStringLiteral("HES: Verzeichnis kann nicht angelegt werden: %1 (%2)")
                                .arg(sofar, QString::fromLocal8Bit(std::strerror(errno)))
                                .toStdString());
    }
}

void putInt32(char* p, std::int32_t v) {
    std::memcpy(p, &v, sizeof v); // little-endian host
}

void putInt16(char* p, std::int16_t v) {
    std::memcpy(p, &v, sizeof v);
}

// A path slot: at most 254 bytes of the file-system name, NUL, zeros.
void putSlot(char* slot, const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    // The slot is one byte longer than the largest copy, so the zero fill always leaves a
    // terminating NUL. Longer names are cut silently here; Execute refuses them beforehand.
    const int n = std::min<int>(bytes.size(), hes::kSlotMaxChars);
    std::memset(slot, 0, hes::kSlotSize);
    std::memcpy(slot, bytes.constData(), n);
}

// Text of "%3i" cut to its first three characters.
QByteArray threeChars(int v) {
    // Keeps fixed-width fields in step: 7 becomes two blanks and "7", 1234 becomes "123".
    return QByteArray::number(v).rightJustified(3, ' ').left(3);
}

// Waiting time for the mutex in milliseconds. A missing setting is written with its default; a
// negative value or a registry error yields the default of 1800 s, that is 1800000 ms.
int mutexTimeoutMs() {
    try {
        orv::Registry reg(orv::RegRoot::LocalMachine, orv::RegWrite::Default);
        if (reg.openKey(QString::fromLatin1(hes::kRegKey), true)) {
            const QString name = QString::fromLatin1(hes::kRegMutexTimeout);
            if (!reg.valueExists(name))
                reg.writeInteger(name, hes::kDefaultMutexTimeoutSek);
            const qint32 sek = reg.readInteger(name);
            // The cap keeps the product inside a 32-bit int: 2000000 s gives 2000000000 ms, just
            // below the limit of 2147483647.
            if (sek >= 0)
                return sek > 2000000 ? 2000000000 : sek * 1000;
        }
    } catch (const orv::RegistryError&) {
    }
    return hes::kDefaultMutexTimeoutSek * 1000;
}

} // namespace

THESInterpretation::THESInterpretation() : orv::VersionBlockA("THESInterpretation") {}

THESInterpretation::~THESInterpretation() = default;

void THESInterpretation::SetasWorkingDir(const QString& value) {
    QString v = value;
    // A lone "/" is kept, since cutting it would turn the root folder into an empty path.
    if (v.endsWith(QLatin1Char('/')) && v.size() > 1)
        v.chop(1);
    if (v != m_asWorkingDir)
        m_asWorkingDir = v;
    // Runs even when the value is unchanged, so setting the same folder again recreates it if it
    // has been removed. A failure throws after the new value has been stored.
    if (!v.isEmpty() && !QFileInfo(v).isDir())
        makePrivatePath(v);
}

void THESInterpretation::SetasFileName(const QString& value) {
    m_asFileName = cut(value, kMaxNameChars);
}

void THESInterpretation::SetasECGFile(const QString& value) {
    m_asECGFile = cut(value, kMaxNameChars);
}

void THESInterpretation::SetasPMFile(const QString& value) {
    m_asPMFile = cut(value, kMaxNameChars);
}

QString THESInterpretation::resultFileName(const char* ext) const {
    // Folder "/w" and name "rec" with ".btf" give "/w/rec.btf".
    return m_asWorkingDir + QLatin1Char('/') + m_asFileName + QString::fromLatin1(ext);
}

void THESInterpretation::BuildFileNamesAndFillStructs() {
    // Clearing first leaves every word not set below at zero, including the progress word at
    // offset 8 of LTEPar.
    blocks = hes::Blocks{};
    putInt32(blocks.LTEPar.data() + 12, nLTEWert1);
    putInt32(blocks.LTEPar.data() + 16, nLTEWert2);
    putInt32(blocks.LTEPar.data() + 20, nLTEWert3);
    const std::int32_t staPar[5] = {1, 0, 0, 6, 0};
    for (int i = 0; i < 5; ++i)
        putInt32(blocks.STAPar.data() + 4 * i, staPar[i]);
    const std::int32_t staIn[10] = {0, 1, 1, 0, 1, 1, 0, 1, 0, 0};
    // Five slots of 255 bytes end at 1275; the integers start at the next multiple of four, 1276,
    // and ten of them fill the block to its 1316 bytes.
    for (int i = 0; i < 10; ++i)
        putInt32(blocks.STAIn.data() + 1276 + 4 * i, staIn[i]);
    BuildFileNamesInStruct();
}

void THESInterpretation::BuildFileNamesInStruct() {
    putSlot(blocks.LTEIn.data(), m_asECGFile);
    putSlot(blocks.LTEIn.data() + hes::kSlotSize, m_asPMFile);
    // Two slots end at 510, so the duration sits at the aligned offset 512 and closes the 516-byte
    // block.
    putInt32(blocks.LTEIn.data() + 512, nDauerSek);
    for (int i = 0; i < 4; ++i)
        putSlot(blocks.LTEOut.data() + i * hes::kSlotSize, resultFileName(hes::kLTEOutExt[i]));
    for (int i = 0; i < 5; ++i)
        putSlot(blocks.STAIn.data() + i * hes::kSlotSize, resultFileName(hes::kSTAInExt[i]));
    for (int i = 0; i < 8; ++i)
        putSlot(blocks.STAOut.data() + i * hes::kSlotSize, resultFileName(hes::kSTAOutExt[i]));
}

// The length is fixed: two fields and 17 zero fields of three characters make 57, the single "0"
// 58, the last field 61 and the line end 63, which is kCfgFileSize. Changing a field's width makes
// SchreibeCFGFile fail.
QByteArray THESInterpretation::cfgFileContents() const {
    QByteArray text;
    text += threeChars(bDebug ? 1 : 0);
    text += threeChars(bRepCycl ? 1 : 0);
    for (int i = 0; i < 17; ++i)
        text += "  0";
    text += "0";
    text += "  0";
    text += "\r\n";
    return text;
}

bool THESInterpretation::SchreibeCFGFile() {
    QFile file(m_asWorkingDir + QStringLiteral("/RUN_LTE.CFG"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text = cfgFileContents();
    // The flush brings a write error to light here, before the engine reads the file.
    return file.write(text) == hes::kCfgFileSize && file.flush();
}

void THESInterpretation::HESProgress(const QString& s1, const QString& s2, const QString& s3, int percent) {
    if (OnHESProgress)
        OnHESProgress(this, s1, s2, s3, percent);
}

void THESInterpretation::CopyStructures(THESThread& worker) const {
    // The worker gets its own copy, so later changes to this object's blocks do not reach a run in
    // progress.
    worker.blocks() = blocks;
}

bool THESInterpretation::fail(const QString& text) {
    m_asLastError = text;
    orv::showError(text);
    return false;
}

// Uses the blocks as they stand, so BuildFileNamesAndFillStructs has to come first. They are
// copied into the shared mapping and back, also after a failed run, so that what the engine wrote
// is visible here. The return value -1 stands for a run that did not complete.
qint32 THESInterpretation::RunLTE() {
    std::int32_t one = 1;
    std::memcpy(blocks.LTEPar.data() + 4, &one, sizeof one);
    const QString library = hes::Engine::configuredLibrary();
    hes::SharedRunMapping mapping;
    mapping.run().blocks = blocks;
    const hes::RunOutcome outcome = hes::Engine::run(library, hes::Entry::LTE, mapping, m_asWorkingDir);
    blocks = mapping.run().blocks;
    nLTEResult = outcome.completed ? outcome.result : -1;
    return nLTEResult;
}

qint32 THESInterpretation::RunSTA() {
    const QString library = hes::Engine::configuredLibrary();
    hes::SharedRunMapping mapping;
    mapping.run().blocks = blocks;
    const hes::RunOutcome outcome = hes::Engine::run(library, hes::Entry::STA, mapping, m_asWorkingDir);
    blocks = mapping.run().blocks;
    nSTAResult = outcome.completed ? outcome.result : -1;
    return nSTAResult;
}

// Returns false with a message for expected failures and throws EHESError when the configuration
// file cannot be written. The library and the names are checked before the mutex is taken, so a
// refused call neither waits nor touches the working folder.
bool THESInterpretation::Execute(bool bLTE, bool bSTA) {
    m_asLastError.clear();
    const QString library = hes::Engine::configuredLibrary();
    const QString refused = hes::Engine::checkLibrary(library);
    if (!refused.isEmpty())
        return fail(QStringLiteral("HES-Analyse nicht verfügbar: %1").arg(refused));
    // The name is joined to the working folder; separators or ".." could lead the result files out
    // of it.
    if (m_asFileName.isEmpty() || m_asFileName.contains(QLatin1Char('/')) ||
        m_asFileName.contains(QLatin1Char('\\')) || m_asFileName.contains(QStringLiteral("..")))
        return fail(QStringLiteral("HES-Analyse: ungültiger Dateiname: %1").arg(m_asFileName));
    // A cut name would make the engine read or write another file.
    QStringList names{m_asECGFile, m_asPMFile};
    // The .ubf and .uef input names need no test of their own: their extensions are as long as the
    // ones listed here.
    for (const char* ext : hes::kSTAOutExt)
        names << resultFileName(ext);
    for (const char* ext : hes::kLTEOutExt)
        names << resultFileName(ext);
    for (const QString& name : names)
        if (QFile::encodeName(name).size() > hes::kSlotMaxChars)
            return fail(QStringLiteral("HES-Analyse: Pfad zu lang (höchstens %1 Zeichen): %2")
                            .arg(hes::kSlotMaxChars)
                            .arg(name));

    orv::NamedMutex mutex(QStringLiteral("HESMUTEX"), false);
    if (!mutex.wait(mutexTimeoutMs()))
        return fail(
            QStringLiteral("HES-Analyse: eine andere Analyse läuft noch; bitte später erneut versuchen."));
    // Gives the mutex back on every way out from here, including the exception below. It is
    // declared after the mutex and therefore destroyed before it.
    struct Release {
        orv::NamedMutex& m;
        ~Release() { m.release(); }
    } release{mutex};

    BuildFileNamesAndFillStructs();
    m_hesThread = std::make_unique<THESThread>(this, bLTE, bSTA, library, m_asWorkingDir);
    // The blocks and the configuration file must both be in place before Start.
    CopyStructures(*m_hesThread);
    if (!SchreibeCFGFile())
        throw EHESError(QStringLiteral("HES: %1 kann nicht geschrieben werden")
                            .arg(m_asWorkingDir + QStringLiteral("/RUN_LTE.CFG"))
                            .toStdString());

    m_hesThread->Start();
    // The caller's thread stays in this loop until the worker is done, so the progress handler is
    // called on that thread. The outcomes are read only after the loop.
    while (!m_hesThread->bFertig()) {
        HESProgress(orv::LoadStr(kStrHESAnalyse), QString(), QString(), m_hesThread->progress());
        m_hesThread->WaitFertig(nPollIntervalMs);
    }
    THESThread& worker = *m_hesThread;

    if (bLTE) {
        // Three stages are tested in order: whether the run completed, whether the engine returned
        // 0, and whether each result file exists.
        if (!worker.lteOutcome.completed)
            return fail(worker.lteOutcome.error);
        if (worker.nLTEResult != 0)
            return fail(QStringLiteral("HES-Analyse (LTE) meldet Fehler %1").arg(worker.nLTEResult));
        for (const char* ext : hes::kLTEOutExt)
            if (!QFileInfo::exists(resultFileName(ext)))
                return fail(QStringLiteral("HES-Analyse: Ergebnisdatei fehlt: %1").arg(resultFileName(ext)));
    }
    if (bSTA) {
        if (!worker.staOutcome.completed)
            return fail(worker.staOutcome.error);
        if (worker.nSTAResult != 0)
            return fail(QStringLiteral("HES-Analyse (STA) meldet Fehler %1").arg(worker.nSTAResult));
        for (const char* ext : hes::kSTAOutExt)
            if (!QFileInfo::exists(resultFileName(ext)))
                return fail(QStringLiteral("HES-Analyse: Ergebnisdatei fehlt: %1").arg(resultFileName(ext)));
    }
    return true;
}

// The buffer must hold kHeaderSize (1024) bytes. Text fields take the first 900 bytes and are
// padded with blanks, without terminating NULs; the rest is binary and starts as zeros.
void THESInterpretation::FillHeader(char* header, const QString& patientId, char sex, const QDate& birthDate,
                                    int age, int weight, int height, const QDateTime& start, bool markerFlag,
                                    char marker, int nWert900, qint16 nWert992, qint16 nWert994,
                                    qint16 nWert998, quint32 nWert1002, qint16 nWert1006, qint16 nWert1008,
                                    qint16 nWert1010, quint16 nWert1012) {
    std::memset(header, ' ', 900);
    std::memset(header + 900, 0, hes::kHeaderSize - 900);
    // Copies without a length check, so each text must already fit its field.
    auto put = [header](int offset, const QByteArray& text) {
        std::memcpy(header + offset, text.constData(), text.size());
    };

    // Windows-1252 uses one byte per character, so the cut at 40 bytes cannot split one.
    put(0, orv::toWin1252(patientId).left(40));
    // 5 March 2024 at 07:08:09 becomes "05032024" and "070809", filling offsets 40 to 53 without a
    // gap.
    put(40, start.date().toString(QStringLiteral("ddMMyyyy")).toLatin1());
    put(48, start.time().toString(QStringLiteral("hhmmss")).toLatin1());
    // An invalid date formats as an empty string, which leaves the field blank.
    put(56, birthDate.toString(QStringLiteral("ddMMyyyy")).toLatin1());
    put(96, threeChars(weight));
    put(99, threeChars(height));
    put(102, threeChars(age));
    header[105] = sex;
    // Without the flag both bytes keep their blanks.
    if (markerFlag) {
        header[138] = 'P';
        header[139] = marker;
    }
    header[140] = 'H';
    put(152, "11");
    header[159] = '1';
    // Six characters from 894 end exactly at 900, where the binary part begins.
    put(894, "zHYeWs");
    header[900] = static_cast<char>(nWert900 & 0xFF);
    header[901] = static_cast<char>(nWert900 & 0xFF);
    header[990] = 'm';
    putInt16(header + 992, nWert992);
    putInt16(header + 994, nWert994);
    putInt16(header + 996, nWert994);
    putInt16(header + 998, nWert998);
    // Offset 1002 is not a multiple of four; memcpy avoids a misaligned 32-bit store.
    std::memcpy(header + 1002, &nWert1002, 4);
    putInt16(header + 1006, nWert1006);
    putInt16(header + 1008, nWert1008);
    putInt16(header + 1010, nWert1010);
    std::memcpy(header + 1012, &nWert1012, 2);
    header[1022] = '\r';
    header[1023] = '\n';
}

void THESInterpretation::EVI(QStringList* slInfo, int nLevel) const {
    orv::VersionBlockA::EVI(slInfo, nLevel);
}

} // namespace orv
