#ifndef RECORD_PAUSEREASONSET_H
#define RECORD_PAUSEREASONSET_H

#include <mutex>

#include "MultiTask/Singleton.h"
#include "Record/PauseReasons.h"

// The process's pause reasons. Add and Remove run their actions one at a
// time, so a resume never overtakes a pause that came after it. A switch
// ending under a manager's own lock calls only ResumeIfClear, which never
// waits for those actions: an Add during it pauses after its resume.
class CPauseReasonSet : public CPauseReasons, public CSingleton<CPauseReasonSet> {
public:
    CPauseReasonSet() = default;
    CPauseReasonSet(const CPauseReasonSet&) = delete;
    CPauseReasonSet& operator=(const CPauseReasonSet&) = delete;

    void Add(emPauseReason reason, const Action& pause) override;
    // Once released, nothing resumes.
    BOOL Remove(emPauseReason reason, const Action& resume) override;
    BOOL ResumeIfClear(const Action& resume) override;

    BOOL Holds(emPauseReason reason) const;
    BOOL IsEmpty() const;
    int Count(emPauseReason reason) const;

    // Shut-down: from now on nothing resumes.
    void Release();
    // Tests: an empty set, not released.
    void Reset();

private:
    bool EmptyLocked() const;

    // Order: m_ActionLock, then managers' locks; m_Lock is held briefly, or
    // around a switch's resume (whose caller may hold a manager's lock).
    std::recursive_mutex m_ActionLock;
    mutable std::recursive_mutex m_Lock;
    int m_Holds[emPauseReason_MAX] = {};
    bool m_bReleased = false;
};

#endif
