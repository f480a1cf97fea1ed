/*
 * Takes event and app pictures from the JPEG encoder channel and writes them to the card or to a
 * caller's buffer. Snapshot only posts a message whose second word packs the type above bit 8 and
 * the notify flag in bit 0. The thread unpacks it in ProcessSnapshot, which, like Capture, holds
 * m_CaptureMutex from draining stale pictures through CaptureImage. CaptureImage waits on the
 * encoder descriptor and takes the stream. It then either copies the stream out, or picks a free
 * name with CreateSnapshotFileName and writes it with SaveToFile, moving to the next index when
 * the name was taken meanwhile. The SD callback updates m_SDState and m_SDPath under m_Mutex,
 * which naming reads.
 */
#include "Snapshot/Snapshot.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "Function/SystemTime.h"
#include "Function/XLog.h"
#include "Function/common.h"
#include "MultiTask/Msg.h"
#include "Periphery/SD/SDManager.h"
#include "Platform/BoardRoot.h"
#include "Platform/MpiVenc.h"
#include "PlayAudio/PcmIndex.h"

namespace {

constexpr mode_t kSnapDirMode = 0777;
// Appended directly to m_SDPath in CreateSnapshotFileName, with no separator added between them.
constexpr const char* kSnapDir = "DCIM/104snap";

// Whether prompt 2 goes with an image of this type.
BOOL XSnapshotPromptWanted(CSettings* ini, unsigned long type)
{
    // Without settings every type gets the prompt; so does any type outside G, A, M and P, such as
    // 'R' or 'U'.
    if (ini == nullptr) {
        return TRUE;
    }
    switch (type) {
    // Each of these types has its own setting, and only the value 1 turns its prompt on; any other
    // value silences it.
    case 'G': return ini->GetGSnapVoiceCfg() == 1;
    case 'A': return ini->GetASnapVoiceCfg() == 1;
    case 'M': return ini->GetMSnapVoiceCfg() == 1;
    case 'P': return ini->GetParkingVoiceCfg() == 1;
    default: return TRUE;
    }
}

}  // namespace


// Channel 2 is the encoder channel for every MPI call and the only wpa ThreadProc accepts; the
// descriptor starts at -1 so OpenJpegFd fetches it on first use.
CSnapshotManager::CSnapshotManager()
    : CThread(FALSE, kMsgQueueSize, 0),
      m_SnapChannel(2),
      m_SDState(0),
      m_JpegChnFD(-1),
      m_PauseSnapshot(FALSE),
      m_lpTmpBuff(nullptr),
      m_nTmpBuffLen(0),
      m_bRegistered(FALSE)
{
    m_SDPath[0] = '\0';
}

CSnapshotManager::~CSnapshotManager()
{
    // The thread stops before the callback is unregistered and the pack buffer is freed, so no
    // request still running can touch either.
    DestroyThread(TRUE);
    if (m_bRegistered) {
        m_Roles.card->UnregisterSDStateCallback(SDCardStateChange, this);
    }
    free(m_lpTmpBuff);
}

BOOL CSnapshotManager::Init()
{
    if (!m_bRegistered) {
        // Registration happens once: a second Init after a successful one keeps the existing
        // registration instead of adding another.
        m_bRegistered = m_Roles.card != nullptr && m_Roles.card->RegisterSDStateCallback(SDCardStateChange, this);
    }
    // When the thread cannot start, the registration made here is undone, so a failed Init leaves
    // no callback pointing at this object.
    if (!m_bRegistered || !CreateThread(0)) {
        if (m_bRegistered) {
            m_Roles.card->UnregisterSDStateCallback(SDCardStateChange, this);
            m_bRegistered = FALSE;
        }
        return FALSE;
    }
    return TRUE;
}

BOOL CSnapshotManager::CleanUp()
{
    BOOL ok = TRUE;
    if (m_bRegistered) {
        ok = m_Roles.card->UnregisterSDStateCallback(SDCardStateChange, this);
        m_bRegistered = FALSE;
    }
    return DestroyThread(TRUE) && ok;
}

BOOL CSnapshotManager::Snapshot(int channel, int notify, unsigned long type)
{
    // Packs the request into one word: type 'G' (0x47) with notify set gives 0x4701, and
    // ProcessSnapshot gets 'G' back by shifting right by 8 and the flag from bit 0.
    const uint32_t lpa = static_cast<uint32_t>(type << 8) | (notify ? 1u : 0u);
    return SendMsg(XM_SNAPSHOT, static_cast<unsigned>(channel), lpa, MSG_PRIORITY_NORMAL);
}

BOOL CSnapshotManager::PauseSnapshot()
{
    // Only a flag: a capture already past IsRunnable finishes, while ThreadProc and IsRunnable
    // turn new requests away until ResumeSnapshot.
    m_PauseSnapshot = TRUE;
    return TRUE;
}

BOOL CSnapshotManager::ResumeSnapshot()
{
    m_PauseSnapshot = FALSE;
    return TRUE;
}

int CSnapshotManager::SDCardStateChange(int state, void* priv)
{
    static_cast<CSnapshotManager*>(priv)->OnSDCardStateChange(state);
    return 0;
}

void CSnapshotManager::OnSDCardStateChange(int state)
{
    puts("IN Snapshot SD STATE CALLBACK...");
    CGuard guard(m_Mutex);
    m_SDState = state;
    CCardFiles* card = m_Roles.card;
    // The path is kept only while the state is writable and the card reports a mount path;
    // otherwise it is emptied, which makes CreateSnapshotFileName refuse every name.
    if (!XSDStateWritable(state) || card == nullptr || !card->GetSDMountPath(m_SDPath, sizeof(m_SDPath))) {
        m_SDPath[0] = '\0';
    }
}

BOOL CSnapshotManager::IsCardUsable()
{
    CGuard guard(m_Mutex);
    return XSDStateWritable(m_SDState);
}

BOOL CSnapshotManager::IsRunnable() const
{
    // A capture that was waiting for the capture lock gives up once the thread's loop flag is
    // cleared or a pause is set.
    return m_bLoop && !m_PauseSnapshot;
}

char CSnapshotManager::ImageLetter(unsigned long type)
{
    switch (type) {
    case 'A':
    case 'G':
    case 'M':
    case 'P':
    case 'R':
    case 'V':
    case 'W':
        // Known types name themselves; every other value, including any above 255, becomes 'U'.
        return static_cast<char>(type);
    default:
        return 'U';
    }
}

void CSnapshotManager::FormatSnapshotName(char* name, size_t size, char letter, const RECTIME& t, int index,
                                          BOOL bCounted, int count)
{
    const int year = static_cast<int>(t.year()) + 2000;
    const int month = static_cast<int>(t.month());
    const int day = static_cast<int>(t.day());
    const int hour = static_cast<int>(t.hour());
    const int minute = static_cast<int>(t.minute());
    const int second = static_cast<int>(t.second());
    // bCounted adds _count and a positive index adds (index): with count 3 and index 2 the name
    // ends in _3(2).JPG, and with neither it goes straight from the seconds to .JPG.
    if (bCounted && index > 0) {
        snprintf(name, size, "%c%04d%02d%02d%02d%02d%02d_%d(%d).JPG", letter, year, month, day, hour, minute, second,
                 count, index);
    } else if (bCounted) {
        snprintf(name, size, "%c%04d%02d%02d%02d%02d%02d_%d.JPG", letter, year, month, day, hour, minute, second,
                 count);
    } else if (index > 0) {
        snprintf(name, size, "%c%04d%02d%02d%02d%02d%02d(%d).JPG", letter, year, month, day, hour, minute, second,
                 index);
    } else {
        snprintf(name, size, "%c%04d%02d%02d%02d%02d%02d.JPG", letter, year, month, day, hour, minute, second);
    }
}

void CSnapshotManager::ThreadProc()
{
    // One GPS buffer serves the thread's whole life; if it cannot be allocated, every XM_SNAPSHOT
    // is ignored rather than served without it.
    std::unique_ptr<char[]> gps(new (std::nothrow) char[kGPSBufferSize]);
    while (m_bLoop) {
        XMSG msg;
        if (!RecvMsg(&msg, TRUE)) {
            fprintf(stderr, "CSnapshotManager RecvMsg error...\n");
            break;
        }
        if (msg.msg == XM_QUIT) {
            m_bLoop = FALSE;
        } else if (msg.msg == XM_SNAPSHOT && !m_PauseSnapshot && static_cast<int>(msg.wpa) == m_SnapChannel &&
                   gps) {
            // Requests for any channel other than m_SnapChannel, or that arrive while paused, are
            // dropped, not kept for later.
            ProcessSnapshot(msg.lpa, gps.get());
        }
    }
    gps.reset();
    fprintf(stderr, "CSnapshotManager RecvMsg Quiting...\n");
}

void CSnapshotManager::ProcessSnapshot(uint32_t lpa, char* gps)
{
    // This request's line only: empty when the fetch gives none.
    memset(gps, 0, kGPSBufferSize);
    unsigned len = kGPSBufferSize - 1;
    // len carries the room in and the line's length out; a line is used only if the fetch succeeds
    // and returns at least one byte.
    BOOL bHasGPS = m_Roles.ports != nullptr && m_Roles.ports->GetGPSData(gps, &len) && len > 0;
    if (bHasGPS) {
        // Clamped so the terminator always lands inside the buffer, even if the port reports more
        // than the room it was given.
        len = len < kGPSBufferSize - 1 ? len : kGPSBufferSize - 1;
        gps[len] = '\0';
    } else {
        gps[0] = '\0';
    }
    const unsigned long type = lpa >> 8;
    const char letter = ImageLetter(type);

    // Held across the whole capture so that Capture on the app's thread cannot take this picture
    // or slip its own steps in between these.
    CGuard capture(m_CaptureMutex);
    if (!IsRunnable()) {
        return;
    }
    // A picture left over from an earlier failed request is removed first; otherwise CaptureImage
    // would save it in place of the new one.
    DrainPictures();
    if (bHasGPS) {
        // The GPS line goes into the encoder before the picture is asked for, so it travels with
        // the next picture; if the insert fails, no picture is taken at all.
        const HI_S32 ret =
            HI_MPI_VENC_InsertUserData(m_SnapChannel, reinterpret_cast<HI_U8*>(gps), static_cast<HI_U32>(len));
        if (ret != HI_SUCCESS) {
            XERROR("[IMAGE SNAPSHOT]HI_MPI_VENC_InsertUserData(%d, %d) faild with %#x\n", m_SnapChannel,
                   static_cast<int>(len), static_cast<unsigned>(ret));
            return;
        }
    }
    // The prompt plays only while the card is writable, so no capture sound comes with a picture
    // that has nowhere to be saved.
    if (IsCardUsable() && XSnapshotPromptWanted(m_Roles.settings, type) && m_Roles.prompts != nullptr) {
        m_Roles.prompts->PlayPrompt(PCM_IMAGECAPTURE);
    }
    if (!OpenJpegFd()) {
        return;
    }
    if (!EnableEnc()) {
        XERROR("ENABLE SNAPSHOT ENCOCE ERROR...\n");
        return;
    }
    // Bit 0 of lpa is the notify flag that Snapshot packed. After a failure the picture may still
    // arrive, so it is drained before the next request can take it.
    if (!CaptureImage(nullptr, nullptr, gps, (lpa & 1) ? TRUE : FALSE, letter)) {
        DrainPictures();
    }
}

BOOL CSnapshotManager::Capture(unsigned char* buffer, unsigned* length)
{
    if (buffer == nullptr || length == nullptr) {
        return FALSE;
    }
    CGuard capture(m_CaptureMutex);
    if (!IsRunnable()) {
        return FALSE;
    }
    // Same order as ProcessSnapshot, without the GPS data or the prompt.
    DrainPictures();
    if (!OpenJpegFd() || !EnableEnc()) {
        return FALSE;
    }
    // With *length at 0, CaptureImage saves a file instead of filling buffer, and this returns the
    // result of that.
    if (!CaptureImage(buffer, length, "", FALSE, 'U')) {
        DrainPictures();
        return FALSE;
    }
    return TRUE;
}

void CSnapshotManager::DrainPictures()
{
    // At most VENC_MAX_QUEUED_PICTURES + 1 rounds, so the loop ends even if pictures keep coming;
    // it stops early when the query fails or nothing is left.
    for (int i = 0; i <= VENC_MAX_QUEUED_PICTURES; ++i) {
        VENC_CHN_STAT_S stat;
        if (HI_MPI_VENC_Query(m_SnapChannel, &stat) != HI_SUCCESS || stat.u32LeftStreamFrames == 0 ||
            stat.u32CurPacks == 0) {
            return;
        }
        std::unique_ptr<VENC_PACK_S[]> packs(new (std::nothrow) VENC_PACK_S[stat.u32CurPacks]);
        if (!packs) {
            return;
        }
        VENC_STREAM_S stream;
        memset(&stream, 0, sizeof(stream));
        stream.pstPack = packs.get();
        stream.u32PackCount = stat.u32CurPacks;
        // Timeout 0 makes the call return at once, so an empty channel ends the drain instead of
        // blocking it; each picture taken is given straight back unread.
        if (HI_MPI_VENC_GetStream(m_SnapChannel, &stream, 0) != HI_SUCCESS) {
            return;
        }
        HI_MPI_VENC_ReleaseStream(m_SnapChannel, &stream);
    }
}

BOOL CSnapshotManager::OpenJpegFd()
{
    // Before a picture is asked for: a request that ends here leaves none
    // to arrive late and be taken by the next one.
    if (m_JpegChnFD < 0) {
        // Kept once valid; a negative value from the ports is not kept, so the next request asks
        // again.
        m_JpegChnFD = m_Roles.ports != nullptr ? m_Roles.ports->GetVEncFD(m_SnapChannel) : -1;
        if (m_JpegChnFD < 0) {
            XERROR("[JPEG MAIN] fd = %d\n", m_JpegChnFD);
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CSnapshotManager::EnableEnc()
{
    VENC_RECV_PIC_PARAM_S param;
    // The encoder takes exactly one picture for this request and then stops receiving on its own.
    param.s32RecvPicNum = 1;
    const HI_S32 ret = HI_MPI_VENC_StartRecvPicEx(m_SnapChannel, &param);
    if (ret != HI_SUCCESS) {
        XERROR("[IMAGE SNAPSHOT]HI_MPI_VENC_StartRecvPic faild with%#x\n", static_cast<unsigned>(ret));
        return FALSE;
    }
    return TRUE;
}

BOOL CSnapshotManager::CaptureImage(unsigned char* buffer, unsigned* length, const char* gps, BOOL bNotify,
                                    char letter)
{
    // Checked again here, so a pause or quit that came after the caller's check ends the capture
    // before it waits.
    if (m_JpegChnFD < 0 || !IsRunnable()) {
        return FALSE;
    }

    const uint32_t start = SystemGetMSCount();
    for (;;) {
        // Unsigned subtraction keeps spent right across a wrap of the millisecond counter; each
        // poll gets only the time left, so after 1500 ms it waits at most 500 ms.
        const uint32_t spent = SystemGetMSCount() - start;
        if (spent >= static_cast<uint32_t>(kCaptureTimeoutMs)) {
            puts("[IMAGE SNAPSHOT]get venc stream time out");
            return FALSE;
        }
        struct pollfd pfd = {m_JpegChnFD, POLLIN, 0};
        const int n = poll(&pfd, 1, static_cast<int>(kCaptureTimeoutMs - spent));
        if (n > 0 && (pfd.revents & POLLIN)) {
            break;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 || (n > 0 && (pfd.revents & (POLLERR | POLLNVAL)))) {
            XERROR("[IMAGE SNAPSHOT]select failed!\n");
            return FALSE;
        }
    }

    VENC_CHN_STAT_S stat;
    HI_S32 ret = HI_MPI_VENC_Query(m_SnapChannel, &stat);
    if (ret != HI_SUCCESS) {
        XERROR("[IMAGE SNAPSHOT]HI_MPI_VENC_Query failed with %#x!\n", static_cast<unsigned>(ret));
        return FALSE;
    }
    // Room for the current packs, and at least one, so malloc never gets 0; the buffer only grows
    // and is reused by later captures.
    const unsigned need = (stat.u32CurPacks > 0 ? stat.u32CurPacks : 1) * static_cast<unsigned>(sizeof(VENC_PACK_S));
    if (need > m_nTmpBuffLen) {
        free(m_lpTmpBuff);
        m_lpTmpBuff = static_cast<uint8_t*>(malloc(need));
        m_nTmpBuffLen = m_lpTmpBuff != nullptr ? need : 0;
        if (m_lpTmpBuff == nullptr) {
            XERROR("[IMAGE SNAPSHOT]malloc stream pack failed!\n");
            return FALSE;
        }
    }
    VENC_STREAM_S stream;
    memset(&stream, 0, sizeof(stream));
    stream.pstPack = reinterpret_cast<VENC_PACK_S*>(m_lpTmpBuff);
    stream.u32PackCount = stat.u32CurPacks;
    // -1 lets the call wait for the stream, which poll has already reported ready.
    ret = HI_MPI_VENC_GetStream(m_SnapChannel, &stream, -1);
    if (ret != HI_SUCCESS) {
        XERROR("[IMAGE SNAPSHOT]HI_MPI_VENC_GetStream failed with %#x!\n", static_cast<unsigned>(ret));
        return FALSE;
    }

    BOOL ok = TRUE;
    // A caller's buffer with room gets the picture; everything else, including the thread's
    // requests and a Capture with room 0, goes to a file.
    if (buffer != nullptr && length != nullptr && *length > 0) {
        ok = SaveToBuffer(stream, buffer, length);
    } else {
        RECTIME time;
        // The first pack's PTS, read as microseconds, gives the second used in the name; with no
        // packs the name falls back to time 0.
        Second2RECTIME(static_cast<time_t>(stream.u32PackCount > 0 ? stream.pstPack[0].u64PTS / 1000000ULL : 0),
                       time);
        char name[64];
        char path[512];
        int index = 0;
        // Tries free names from index 0 upward; the loop ends on a save or a failure, or when no
        // free name or usable card is left.
        while (CreateSnapshotFileName(name, sizeof(name), path, sizeof(path), &index, time, letter, FALSE, 0)) {
            const int saved = SaveToFile(stream, gps, bNotify, letter, name, path, index, time);
            if (saved >= 0) {
                ok = saved == 1;
                break;
            }
            ++index;  // taken since the name was chosen
        }
    }
    // The stream is released on every path after GetStream, failure included; a failed save
    // returns 0 even when the release succeeds.
    if (!ok) {
        ReleaseStream(stream);
        return FALSE;
    }
    return ReleaseStream(stream);
}

BOOL CSnapshotManager::ReleaseStream(VENC_STREAM_S& stream)
{
    const HI_S32 ret = HI_MPI_VENC_ReleaseStream(m_SnapChannel, &stream);
    if (ret != HI_SUCCESS) {
        XERROR("[IMAGE SNAPSHOT]HI_MPI_VENC_ReleaseStream error with %#x \n", static_cast<unsigned>(ret));
        return FALSE;
    }
    return TRUE;
}

BOOL CSnapshotManager::CreateSnapshotFileName(char* name, size_t nameSize, char* path, size_t pathSize, int* index,
                                              const RECTIME& time, char letter, BOOL bCounted, int count)
{
    std::string dir;
    {
        CGuard guard(m_Mutex);
        // Card state, path and folder are handled together under m_Mutex so they match; the scan
        // for a free name runs after the lock is released, so the SD callback never waits on it.
        if (!XSDStateWritable(m_SDState) || m_SDPath[0] == '\0') {
            return FALSE;
        }
        dir = std::string(m_SDPath) + kSnapDir;
        if (!XCreateFullPathDir(XBoardPath(dir).c_str(), kSnapDirMode)) {
            XERROR("[SNAPSHOT] Create Full Path [%s] Failed.\n", dir.c_str());
            return FALSE;
        }
    }
    // Starts at the caller's index: on a first call, 0 gives the plain name, and if that exists,
    // (1), (2) and so on up to kMaxNameIndex are tried.
    for (int i = *index; i <= kMaxNameIndex; ++i) {
        FormatSnapshotName(name, nameSize, letter, time, i, bCounted, count);
        const int n = snprintf(path, pathSize, "%s/%s", dir.c_str(), name);
        if (n < 0 || static_cast<size_t>(n) >= pathSize) {
            return FALSE;
        }
        if (!XFilePathExists(XBoardPath(path).c_str())) {
            *index = i;
            return TRUE;
        }
    }
    return FALSE;
}

int CSnapshotManager::SaveToFile(const VENC_STREAM_S& stream, const char* gps, BOOL bNotify, char letter,
                                 const char* name, const char* path, int index, const RECTIME& time)
{
    const std::string file = XBoardPath(path);
    // O_EXCL makes creation fail with EEXIST when another writer took the name after
    // CreateSnapshotFileName checked it; that returns -1 so the caller tries the next index.
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return errno == EEXIST ? -1 : 0;
    }
    unsigned long size = 0;
    BOOL written = TRUE;
    for (uint32_t i = 0; i < stream.u32PackCount && written; ++i) {
        const VENC_PACK_S& p = stream.pstPack[i];
        written = FullWrite(fd, p.pu8Addr, p.u32Len) == static_cast<ssize_t>(p.u32Len);
        size += p.u32Len;
    }
    // The picture on the card before the name that lists it.
    if (written && XSyncFileData(fd) != 0) {
        written = FALSE;
    }
    if (close(fd) != 0) {
        written = FALSE;
    }
    if (!written) {
        // A failed write, sync or close removes the file, so no partial picture stays on the card.
        unlink(file.c_str());
        XERROR("[SNAPSHOT] Write File [%s] Failed.\n", path);
        return 0;
    }
    // The folder is synced so the new entry reaches the card as well; its result is not checked.
    XSyncDirectory(file.substr(0, file.rfind('/') + 1).c_str());

    puts("Add Alarm Image File Index .");
    // The index is updated only after the file is on the card; a failure here is logged but the
    // save still counts.
    if (m_Roles.ports == nullptr || !m_Roles.ports->AddAlarmImgIndex(time, letter, index, size)) {
        puts("Add Alarm Image File Index Failed.");
    }
    // The associated record, GPS line included, is added only for requests that asked to be
    // attached.
    if (bNotify) {
        if (m_Roles.ports != nullptr) {
            m_Roles.ports->AddAssociatedData(letter, time, index, gps);
        }
    }
    printf("SANPSHOT[%s]\n", name);
    fflush(stdout);
    return 1;
}

BOOL CSnapshotManager::SaveToBuffer(const VENC_STREAM_S& stream, unsigned char* buffer, unsigned* length)
{
    unsigned used = 0;
    for (uint32_t i = 0; i < stream.u32PackCount; ++i) {
        const VENC_PACK_S& p = stream.pstPack[i];
        // used never exceeds *length, so left cannot underflow; a pack that does not fit fails the
        // copy and leaves *length unchanged.
        const unsigned left = *length - used;
        if (p.u32Len > left) {
            XERROR("[JPEG MAIN] lack of buffer(pkt=%d,used=%u,left=%u,need=%u)\n", static_cast<int>(i), used, left,
                   p.u32Len);
            return FALSE;
        }
        memcpy(buffer + used, p.pu8Addr, p.u32Len);
        used += p.u32Len;
    }
    *length = used;
    return TRUE;
}
