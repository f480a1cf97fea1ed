/*
 * Counts pause holds for each reason and runs the caller's pause or resume action when a hold is
 * added or the last hold is dropped. Add and Remove hold m_ActionLock across their action, so
 * their actions run one at a time. The counts change under m_Lock, which they release before the
 * action runs. ResumeIfClear takes only m_Lock and runs its action while holding it. After Release
 * no resume runs until Reset.
 */
#include "Record/PauseReasonSet.h"


// Caller holds m_Lock; true when no reason has a positive count.
bool CPauseReasonSet::EmptyLocked() const
{
    for (int n : m_Holds) {
        if (n > 0) {
            return false;
        }
    }
    return true;
}

void CPauseReasonSet::Add(emPauseReason reason, const Action& pause)
{
    if (reason < 0 || reason >= emPauseReason_MAX) {
        return;
    }
    std::lock_guard<std::recursive_mutex> actions(m_ActionLock);
    {
        std::lock_guard<std::recursive_mutex> hold(m_Lock);
        // Only speed tests stack: two downloads need two Removes. A repeated Add of any other
        // reason stays at one hold.
        if (reason == emPauseReason_SpeedTest) {
            ++m_Holds[reason];
        } else {
            m_Holds[reason] = 1;
        }
    }
    if (pause) {
        pause();
    }
}

BOOL CPauseReasonSet::Remove(emPauseReason reason, const Action& resume)
{
    if (reason < 0 || reason >= emPauseReason_MAX) {
        return FALSE;
    }
    std::lock_guard<std::recursive_mutex> actions(m_ActionLock);
    {
        std::lock_guard<std::recursive_mutex> hold(m_Lock);
        // Removing a reason that is not held drops nothing but can still resume when the set is
        // empty.
        if (m_Holds[reason] > 0) {
            --m_Holds[reason];
        }
        if (m_bReleased || !EmptyLocked()) {
            return FALSE;
        }
    }
    if (resume) {
        resume();
    }
    return TRUE;
}

BOOL CPauseReasonSet::ResumeIfClear(const Action& resume)
{
    // m_Lock stays held across `resume`, so an Add must wait for the resume to finish before it
    // can count its hold.
    std::lock_guard<std::recursive_mutex> hold(m_Lock);
    if (m_bReleased || !EmptyLocked()) {
        return FALSE;
    }
    if (resume) {
        resume();
    }
    return TRUE;
}

BOOL CPauseReasonSet::Holds(emPauseReason reason) const
{
    return Count(reason) > 0;
}

BOOL CPauseReasonSet::IsEmpty() const
{
    std::lock_guard<std::recursive_mutex> hold(m_Lock);
    return EmptyLocked();
}

int CPauseReasonSet::Count(emPauseReason reason) const
{
    if (reason < 0 || reason >= emPauseReason_MAX) {
        return 0;
    }
    std::lock_guard<std::recursive_mutex> hold(m_Lock);
    return m_Holds[reason];
}

void CPauseReasonSet::Release()
{
    std::lock_guard<std::recursive_mutex> hold(m_Lock);
    m_bReleased = true;
}

void CPauseReasonSet::Reset()
{
    std::lock_guard<std::recursive_mutex> hold(m_Lock);
    for (int& n : m_Holds) {
        n = 0;
    }
    m_bReleased = false;
}
