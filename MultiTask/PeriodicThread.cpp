/*
 * Runs a function repeatedly on its own thread. Start creates the thread; Run waits on m_Wake for
 * one period or until RunSoon, SetPeriod or Stop wakes it, then runs the work with the lock
 * released. The flags and the period are shared under m_Lock. Stop is final, so Start after it
 * does nothing.
 */
#include "MultiTask/PeriodicThread.h"

#include <string.h>

#include <chrono>

#include "Function/XLog.h"
#include "Platform/Thread.h"

// A zero period becomes 1000 ms and a negative priority becomes 0.
CPeriodicThread::CPeriodicThread(unsigned periodMs, int rtPriority)
    : m_nPeriodMs(periodMs > 0 ? periodMs : 1000),
      m_nRtPriority(rtPriority > 0 ? rtPriority : 0),
      m_bStop(false),
      m_bSoon(false),
      m_bJoinable(false),
      m_Thread()
{
}

CPeriodicThread::~CPeriodicThread()
{
    Stop();
}

bool CPeriodicThread::Start(std::function<void()> work)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // If the thread is already running this returns true, and if it was stopped it returns false;
    // neither case starts a second thread.
    if (m_bJoinable || m_bStop) {
        return m_bJoinable;
    }
    m_Work = std::move(work);
    const int ret = PlatformCreateThread(&m_Thread, m_nRtPriority, Body, this);
    if (ret != 0) {
        XERROR("periodic thread not started[priority=%d]: %s\n", m_nRtPriority, strerror(ret));
        m_Work = nullptr;
        return false;
    }
    m_bJoinable = true;
    return true;
}

void CPeriodicThread::SetPeriod(unsigned periodMs)
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (periodMs > 0) {
            m_nPeriodMs = periodMs;
        }
    }
    m_Wake.notify_all();
}

void CPeriodicThread::RunSoon()
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_bSoon = true;
    }
    m_Wake.notify_all();
}

void CPeriodicThread::Stop()
{
    bool join;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_bStop = true;
        // Reading and clearing m_bJoinable under the lock lets only the first Stop join, so the
        // destructor's Stop after an explicit one joins nothing.
        join = m_bJoinable;
        m_bJoinable = false;
    }
    m_Wake.notify_all();
    if (join) {
        // The join happens outside the lock, because Run needs the lock to see m_bStop.
        pthread_join(m_Thread, nullptr);
    }
}

void* CPeriodicThread::Body(void* arg)
{
    static_cast<CPeriodicThread*>(arg)->Run();
    return nullptr;
}

void CPeriodicThread::Run()
{
    std::unique_lock<std::mutex> lock(m_Lock);
    while (!m_bStop) {
        const std::chrono::milliseconds period(m_nPeriodMs);
        m_Wake.wait_for(lock, period, [this] { return m_bStop || m_bSoon; });
        // Cleared after any wake, so several RunSoon calls before one wake give a single run.
        m_bSoon = false;
        if (m_bStop) {
            break;
        }
        lock.unlock();
        m_Work();
        lock.lock();
    }
}
