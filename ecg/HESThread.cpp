/*
 * Runs the requested engine entry points on a background thread and lets the caller wait for them
 * with a time limit. Start launches the thread, Execute fills the outcomes in the shared blocks'
 * owner, and the finished flag is then set under csFertig. A caller that saw true from WaitFertig
 * or bFertig can read the results, because the same mutex orders the accesses.
 */
#include "ecg/HESThread.h"

#include <chrono>
#include <cstring>

namespace orv {

THESThread::THESThread(THESInterpretation* owner, bool lte, bool sta, QString library, QString workingDir)
    : hesOwner(owner), bLTE(lte), bSTA(sta), m_library(std::move(library)),
      m_workingDir(std::move(workingDir)) {}

THESThread::~THESThread() {
    if (m_thread.joinable())
        m_thread.join();
}

void THESThread::Start() {
    m_thread = std::thread([this] {
        Execute();
        {
            std::lock_guard lock(csFertig);
            m_bFertig = true;
        }
        m_cvFertig.notify_all();
    });
}

bool THESThread::WaitFertig(int ms) {
    std::unique_lock lock(csFertig);
    // The predicate lets the wait return at once if the worker finished earlier, and ignores
    // spurious wakeups.
    return m_cvFertig.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_bFertig; });
}

bool THESThread::bFertig() const {
    std::lock_guard lock(csFertig);
    return m_bFertig;
}

void THESThread::Execute() {
    // The statistics run reads what the long-term run wrote, so it only follows a
    // long-term run that succeeded.
    bool ok = true;
    if (bLTE) {
        std::int32_t one = 1;
        std::memcpy(blocks().LTEPar.data() + 4, &one, sizeof one);
        lteOutcome = hes::Engine::run(m_library, hes::Entry::LTE, m_mapping, m_workingDir);
        nLTEResult = lteOutcome.result;
        ok = lteOutcome.completed && lteOutcome.result == 0;
    }
    if (bSTA && ok) {
        staOutcome = hes::Engine::run(m_library, hes::Entry::STA, m_mapping, m_workingDir);
        nSTAResult = staOutcome.result;
    }
}

} // namespace orv
