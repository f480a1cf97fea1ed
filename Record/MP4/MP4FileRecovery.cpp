// The open file's recovery data on its way to the card, and the trailer of
// a file cut back that waits for the next file (the handover).

#include <cstdio>
#include <cstring>

#include "Function/CardIO.h"
#include "Function/XLog.h"
#include "Function/common.h"
#include "Record/MP4/MP4File.h"
#include "Record/MP4/MP4SkipBox.h"

void XRemoveVideoAndJournal(const std::string& video, CMP4Journal* journal)
{
    // The video's name first, then the journal's with the folder synced: a
    // cut between them leaves a journal without its video (the scan deletes
    // it), never a video without its journal (which it would recover).
    XCardIO().Unlink(video.c_str());
    if (journal == nullptr || !journal->Remove()) {
        XSyncDirectory(video.substr(0, video.rfind('/') + 1).c_str());
    }
}

CMP4File::tagHandover::~tagHandover()
{
    if (fd >= 0) {
        XCardIO().Close(fd);
    }
}

BOOL CMP4File::tagHandover::Commit()
{
    BOOL ok = fd >= 0;
    if (ok && journal && !journal->WriteCut(cut)) {
        ok = FALSE;
    }
    CCardIO& io = XCardIO();
    for (const CByteIOFile::tagPatch& p : patches) {
        if (!ok) {
            break;
        }
        ok = XCardPwriteAll(fd, p.bytes.data(), p.bytes.size(), static_cast<off_t>(p.offset)) ==
             static_cast<ssize_t>(p.bytes.size());
    }
    if (ok && size >= 0 && io.Truncate(fd, static_cast<off_t>(size)) != 0) {
        ok = FALSE;
    }
    if (ok && io.Sync(fd) != 0) {
        ok = FALSE;
    }
    if (fd >= 0 && io.Close(fd) != 0) {
        ok = FALSE;
    }
    fd = -1;
    patches.clear();
    if (!ok) {
        XERROR("THE TRAILER OF %s NOT WRITTEN\n", path.c_str());
    }
    state = ok ? emHandover_Done : emHandover_Failed;
    return ok;
}

void CMP4File::SetRecoveryStart(uint64_t firstSeq)
{
    m_nStartSeq = firstSeq;
}

void CMP4File::SetRecoveryInfo(int resFlag, BOOL bParking, int titleIndex)
{
    if (m_lpJournal && (m_Flag & emRecordFileFlag_Recording)) {
        m_lpJournal->SetNames(resFlag, bParking, titleIndex);
    }
}

CRecordFile::emHandover CMP4File::GetHandover()
{
    return m_lpHandover ? static_cast<emHandover>(m_lpHandover->state.load()) : emHandover_None;
}

void CMP4File::ForgetHandover()
{
    // A flush in progress holds a reference of its own.
    m_lpHandover.reset();
}

void CMP4File::DropRecoveryData()
{
    if (m_lpClosedJournal) {
        m_lpClosedJournal->Remove();
        m_lpClosedJournal.reset();
    }
}

void CMP4File::ReleaseRecoveryData()
{
    m_lpClosedJournal.reset();
    m_lpHandover.reset();
}

void CMP4File::SetRecoveryNext(uint8_t flags, const TimeTypeMapping* pending, const TimeTypeMapping* left,
                               const CAssociatedData* records)
{
    tagMP4JournalNext next;
    next.flags = flags;
    if (flags != 0) {
        for (const TimeTypeMapping* list : {pending, left}) {
            for (const TimeTypeMapping* t = list; t != nullptr; t = t->next) {
                bool known = t->trigger == emRecordTriggerType_Common;
                for (const tagMP4JournalTrigger& k : next.triggers) {
                    known = known || k.trigger == static_cast<uint32_t>(t->trigger);
                }
                if (!known && next.triggers.size() < tagMP4JournalLimits::kMaxTriggers) {
                    next.triggers.push_back(tagMP4JournalTrigger{static_cast<uint32_t>(t->trigger), t->lefttime});
                }
            }
        }
        uint32_t count = 0;
        for (const CAssociatedData* d = records; d != nullptr && count < tagMP4JournalLimits::kMaxSnapshots;
             d = d->GetNext(), ++count) {
            uint8_t rec[MP4_ASCT_RECORD_SIZE];
            XMP4EncodeAsctRecord(*d, rec);
            next.snapshots.insert(next.snapshots.end(), rec, rec + sizeof(rec));
        }
        // The change falls on the first key frame still cached; none written
        // yet: the first one after what is written.
        next.keyOffset = m_lpMP4Muxer && m_lpMP4Muxer->IsOpen() ? static_cast<uint64_t>(m_lpMP4Muxer->URLFTell()) : 0;
        for (size_t i = 0; i < m_nAheadCount; ++i) {
            const tagAheadRecord& r = m_Ahead[(m_nAheadFirst + i) % m_Ahead.size()];
            if (r.bKey && r.outcome == emAhead_Written) {
                next.keyOffset = r.offset;
                next.keyTime = r.time;
                break;
            }
        }
    }
    m_Next = next;
    m_bNextSet = TRUE;
}

void CMP4File::CollectRecoveryData()
{
    m_FlushLock.lock();
    if (m_lpJournal && IsFileOpen() && m_lpMP4Muxer) {
        tagMP4JournalHeld held;
        m_lpMP4Muxer->CopyHeldAudio(held);
        m_lpJournal->SetHeld(held);
        if (m_bNextSet) {
            m_lpJournal->SetNext(m_Next);
        }
        m_lpJournal->Collect();
        m_lpFlushJournal = m_lpJournal;
    }
    if (m_lpHandover && m_lpHandover->state == emHandover_Waiting) {
        m_lpFlushHandover = m_lpHandover;
    }
    if (m_lpEarlyGone && m_lpEarlyGone->bGone) {
        m_lpEarlyGone.reset();
    }
    m_lpFlushEarlyGone = m_lpEarlyGone;
}

BOOL CMP4File::WriteRecoveryData()
{
    std::shared_ptr<CMP4Journal> journal = std::move(m_lpFlushJournal);
    std::shared_ptr<tagHandover> handover = std::move(m_lpFlushHandover);
    std::shared_ptr<tagEarlyGone> gone = std::move(m_lpFlushEarlyGone);
    m_lpFlushJournal.reset();
    m_lpFlushHandover.reset();
    m_lpFlushEarlyGone.reset();
    BOOL ok = journal ? journal->WriteCollected() : 1;
    if (gone && ok) {
        // The file that holds it is on the card.
        XRemoveVideoAndJournal(gone->path, gone->journal.get());
        printf("EARLY FILE %s GAVE WAY\n", gone->path.c_str());
        gone->bGone = true;
    }
    if (handover) {
        // The next file and its journal are on the card now (or the card
        // fails anyway): the tail may go from this one.
        if (!ok) {
            XERROR("THE FILE AFTER %s NOT ON THE CARD: ITS TRAILER GOES IN ANYWAY\n", handover->path.c_str());
        }
        if (!handover->Commit()) {
            ok = FALSE;
        }
    }
    m_FlushLock.unlock();
    return ok;
}
