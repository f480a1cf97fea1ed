#ifndef RECORD_RECORDFLUSHER_H
#define RECORD_RECORDFLUSHER_H

// The recording engine's flusher: once a period (and at once when asked)
// it takes, under the engine's lock, what the open file's recovery data
// gained, and puts it on the card off that lock. The capture thread never
// waits for the card.

#include <atomic>

#include "Function/types.h"
#include "MultiTask/Mutex.h"
#include "MultiTask/PeriodicThread.h"

// What the flusher takes from the engine.
class CRecordFlushSource {
public:
    virtual ~CRecordFlushSource() = default;
    // Under the engine's lock.
    virtual void CollectRecoveryData() = 0;
    // Off it, right after the collect on the same thread.
    virtual BOOL WriteRecoveryData() = 0;
};

class CRecordFlusher {
public:
    // What a power cut may lose of the data written.
    static constexpr unsigned kDefaultPeriodMs = 1000;
    // Below the capture thread's, above everything else.
    static constexpr int kPriority = 90;

    // `lock` is the engine's.
    CRecordFlusher(CRecordFlushSource* source, CMutex& lock);
    // Stops the thread: not with the engine's lock held.
    ~CRecordFlusher();
    CRecordFlusher(const CRecordFlusher&) = delete;
    CRecordFlusher& operator=(const CRecordFlusher&) = delete;

    // Starts the thread (once; nothing after Stop).
    void Start();
    // One flush on the calling thread; not with the engine's lock held. 1
    // when everything reached the card.
    BOOL Flush();
    // The same with the engine's lock held by the caller: the card's
    // writes happen under it (a file change that cannot wait, shut-down).
    BOOL FlushLocked();
    // From the next wait on; 0 stops the thread for good (tools flush per
    // recorded second instead).
    void SetPeriod(unsigned ms);
    // A flush as soon as the thread is free (a file begun, an alarm).
    void FlushSoon();
    // Ends the thread after the flush in progress; not with the lock held.
    void Stop();
    BOOL IsRunning() const { return m_bRunning.load(); }

private:
    CRecordFlushSource* m_lpSource;
    CMutex& m_EngineLock;
    std::atomic<BOOL> m_bRunning;
    CPeriodicThread m_Thread;  // last: stopped before the rest goes
};

#endif
