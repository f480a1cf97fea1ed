#ifndef RECORD_PAUSEREASONS_H
#define RECORD_PAUSEREASONS_H

#include <functional>

#include "Function/types.h"

// Why recording, capture and snapshots are held paused. Each path adds and
// removes only its own reason; they resume only once no reason is left.
class CPauseReasons {
public:
    enum emPauseReason {
        emPauseReason_PowerLine = 0,  // the supply is cut
        emPauseReason_AppStop,        // the phone's stop on the app channel
        emPauseReason_HttpCommand,    // the web command's pause
        emPauseReason_SpeedTest,      // one per speed-test download (counted)
        emPauseReason_MAX,
    };
    typedef std::function<void()> Action;

    virtual ~CPauseReasons() = default;

    // Adds the reason (a speed test adds one more hold), then runs `pause`.
    virtual void Add(emPauseReason reason, const Action& pause) = 0;
    // Drops one hold of the reason (none held: nothing dropped); when no
    // reason is left, runs `resume`. TRUE when it ran.
    virtual BOOL Remove(emPauseReason reason, const Action& resume) = 0;
    // Runs `resume` only when no reason is held (the end of a switch that
    // paused on its own); TRUE when it ran.
    virtual BOOL ResumeIfClear(const Action& resume) = 0;
};

#endif
