#pragma once

#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "ecg/HESEngine.h"

namespace orv {

class THESInterpretation;

// Worker of one HES run: holds the copies of the blocks (in memory shared with the
// engine's process), the results and the finished flag.
class THESThread {
public:
    THESThread(THESInterpretation* owner, bool lte, bool sta, QString library, QString workingDir);
    virtual ~THESThread();
    THESThread(const THESThread&) = delete;
    THESThread& operator=(const THESThread&) = delete;

    void Start();
    // Waits at most `ms` for the worker to finish; true when it has.
    bool WaitFertig(int ms);
    bool bFertig() const;

    hes::Blocks& blocks() { return m_mapping.run().blocks; }
    std::int32_t progress() const { return m_mapping.progress(); }

    THESInterpretation* hesOwner;
    const bool bLTE;
    const bool bSTA;
    // Results of the two entry points; valid where the matching outcome completed.
    std::int32_t nLTEResult = -1;
    std::int32_t nSTAResult = -1;
    hes::RunOutcome lteOutcome;
    hes::RunOutcome staOutcome;

protected:
    virtual void Execute();

private:
    hes::SharedRunMapping m_mapping;
    QString m_library;
    QString m_workingDir;
    mutable std::mutex csFertig;
    std::condition_variable m_cvFertig;
    bool m_bFertig = false;
    std::thread m_thread;
};

} // namespace orv
