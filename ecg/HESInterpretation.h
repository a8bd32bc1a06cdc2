#pragma once

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

#include "ecg/HESBlocks.h"
#include "platform/VersionBlock.h"

namespace orv {

class THESThread;

// Raised when a run cannot even be set up (working folder, "RUN_LTE.CFG").
class EHESError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs the outside HES ECG analysis on a long-term ECG written to files: builds the
// exchange blocks, writes "RUN_LTE.CFG", runs the engine on a worker thread and reports
// progress while the caller waits.
class THESInterpretation : public QObject, public orv::VersionBlockA {
public:
    using ProgressEvent =
        std::function<void(THESInterpretation* sender, const QString&, const QString&, const QString&, int)>;

    THESInterpretation();
    ~THESInterpretation() override;
    THESInterpretation(const THESInterpretation&) = delete;
    THESInterpretation& operator=(const THESInterpretation&) = delete;

    QString asWorkingDir() const { return m_asWorkingDir; }
    QString asFileName() const { return m_asFileName; }
    QString asECGFile() const { return m_asECGFile; }
    QString asPMFile() const { return m_asPMFile; }
    void SetasWorkingDir(const QString& value);
    void SetasFileName(const QString& value);
    void SetasECGFile(const QString& value);
    void SetasPMFile(const QString& value);

    qint32 nLTEWert1 = 0;
    qint32 nLTEWert2 = 0;
    qint32 nLTEWert3 = 0;
    qint32 nLTEResult = 0;
    qint32 nSTAResult = 0;
    qint32 nDauerSek = 0;
    bool bDebug = false;
    bool bRepCycl = false;
    ProgressEvent OnHESProgress;

    // The component's own blocks (kept between runs).
    hes::Blocks blocks;

    void BuildFileNamesAndFillStructs();
    void BuildFileNamesInStruct();
    virtual bool SchreibeCFGFile();
    virtual qint32 RunLTE();
    virtual qint32 RunSTA();
    // Runs the requested parts on a worker and waits for it. Returns false when HES
    // analysis is unavailable, another run holds the lock too long, the engine fails or
    // its result files are missing; the reason is shown through the message service and
    // kept in asLastError(). Setup failures raise EHESError.
    virtual bool Execute(bool bLTE, bool bSTA);
    void HESProgress(const QString& s1, const QString& s2, const QString& s3, int percent);

    QString asLastError() const { return m_asLastError; }
    const THESThread* hesThread() const { return m_hesThread.get(); }

    // Fills the 1024-byte header placed at the head of the ECG file for the library.
    static void FillHeader(char* header, const QString& patientId, char sex, const QDate& birthDate, int age,
                           int weight, int height, const QDateTime& start, bool markerFlag, char marker,
                           int nWert900, qint16 nWert992, qint16 nWert994, qint16 nWert998, quint32 nWert1002,
                           qint16 nWert1006, qint16 nWert1008, qint16 nWert1010, quint16 nWert1012);

    // "RUN_LTE.CFG" as written for the current flags.
    QByteArray cfgFileContents() const;
    // Full name of a result file: working folder, base name, extension.
    QString resultFileName(const char* ext) const;

    void EVI(QStringList* slInfo, int nLevel) const;

    // Poll period of Execute; 2000 ms in use, shorter in tests.
    int nPollIntervalMs = 2000;

private:
    void CopyStructures(THESThread& worker) const;
    bool fail(const QString& text);

    QString m_asWorkingDir;
    QString m_asFileName;
    QString m_asECGFile;
    QString m_asPMFile;
    QString m_asLastError;
    std::unique_ptr<THESThread> m_hesThread;
};

} // namespace orv
