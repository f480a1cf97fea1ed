#ifndef MULTITASK_PERIODICTHREAD_H
#define MULTITASK_PERIODICTHREAD_H

// A thread of its own that runs one piece of work once a period until it is
// stopped (the recording flushers).

#include <pthread.h>

#include <condition_variable>
#include <functional>
#include <mutex>

class CPeriodicThread {
public:
    // rtPriority 0: default scheduling; otherwise SCHED_FIFO at that priority,
    // as CThread::CreateThread gives it (where the simulated board's host
    // refuses it, default scheduling with one warning).
    explicit CPeriodicThread(unsigned periodMs, int rtPriority = 0);
    // Stops the thread (not from inside the work).
    ~CPeriodicThread();
    CPeriodicThread(const CPeriodicThread&) = delete;
    CPeriodicThread& operator=(const CPeriodicThread&) = delete;

    // Starts the thread with `work`, first run one period from now; nothing
    // when it runs already or was stopped. Whether the thread runs: false
    // after Stop or when no thread could be made.
    bool Start(std::function<void()> work);
    // From the next wait on; 0 keeps the period.
    void SetPeriod(unsigned periodMs);
    // The work runs once more as soon as the thread is free (not from
    // inside the work); the period counts from that run.
    void RunSoon();
    // Ends the thread after the work in progress; for good.
    void Stop();

private:
    static void* Body(void* arg);
    void Run();

    std::mutex m_Lock;
    std::condition_variable m_Wake;
    unsigned m_nPeriodMs;
    const int m_nRtPriority;
    bool m_bStop;
    bool m_bSoon;
    bool m_bJoinable;  // m_Thread runs or is not joined yet
    std::function<void()> m_Work;
    pthread_t m_Thread;
};

#endif
