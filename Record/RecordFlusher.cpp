/*
 * Runs periodic flushes of a source's recovery data on its own thread. Each flush collects under
 * the engine lock and then writes outside it. FlushSoon wakes only a running thread, and a period
 * of 0 stops it.
 */
#include "Record/RecordFlusher.h"

#include "Function/XLog.h"

CRecordFlusher::CRecordFlusher(CRecordFlushSource* source, CMutex& lock)
    : m_lpSource(source), m_EngineLock(lock), m_bRunning(FALSE), m_Thread(kDefaultPeriodMs, kPriority)
{
}

CRecordFlusher::~CRecordFlusher()
{
    Stop();
}

void CRecordFlusher::Start()
{
    if (m_bRunning) {
        return;
    }
    // If the thread fails to start, m_bRunning stays FALSE and FlushSoon does nothing.
    m_bRunning = m_Thread.Start([this] { Flush(); }) ? TRUE : FALSE;
    if (!m_bRunning) {
        XERROR("THE RECOVERY FLUSHER DID NOT START: FLUSHED AT FILE CHANGES ONLY\n");
    }
}

BOOL CRecordFlusher::Flush()
{
    // Only Collect holds the lock, so the engine is not blocked during the card write. FlushLocked
    // holds the lock for both steps.
    m_EngineLock.Enter();
    m_lpSource->CollectRecoveryData();
    m_EngineLock.Leave();
    return m_lpSource->WriteRecoveryData();
}

BOOL CRecordFlusher::FlushLocked()
{
    CGuard guard(m_EngineLock);
    m_lpSource->CollectRecoveryData();
    return m_lpSource->WriteRecoveryData();
}

void CRecordFlusher::SetPeriod(unsigned ms)
{
    if (ms == 0) {
        Stop();
        return;
    }
    m_Thread.SetPeriod(ms);
}

void CRecordFlusher::FlushSoon()
{
    if (m_bRunning) {
        m_Thread.RunSoon();
    }
}

void CRecordFlusher::Stop()
{
    m_Thread.Stop();
    m_bRunning = FALSE;
}
