/*
 * Tracks one SD card through a bit mask of emSDState flags. It polls the card-detect register
 * (CheckSDCard), checks and mounts the first partition, follows the mount table, formats the card
 * and frees recording space. Device access, mounts and command execution go through m_pSystem;
 * paths pass through XBoardPath before any system use. m_Mutex guards the partition and mount-path
 * names, and m_CallbackLock guards the listener table and in-progress calls. The recursive
 * m_CardLock serializes polling, formatting and space checks. m_PauseSD makes polls and path
 * queries back off while a format runs.
 */
#include "Periphery/SD/SDManager.h"

#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Function/common.h"
#include "Periphery/SD/SDFsState.h"
#include "Periphery/SD/SDRecordClient.h"
#include "Platform/BoardRoot.h"
#include "Platform/Card.h"

namespace {

// Device nodes mmcblk0 to mmcblk9 are scanned, with partitions p1 to p4 on each; SDReadOnly
// rejects disk numbers outside this range.
const int kMaxDisks = 10;
const int kMaxPartitions = 4;
// These are attempt counts. Every failed attempt except the last is followed by a pause of
// kRetryPauseMs.
const int kFormatTries = 5;
const int kUnmountTries = 5;
const int kRemountTries = 3;
const unsigned kRetryPauseMs = 1000;
// Bound of one free-space pass, against an engine that reports deletions
// that free nothing; the next pass goes on.
const int kMaxDeletesPerPass = 256;

// Copies `src` into a buffer of `size` bytes, cut to fit and NUL-ended.
void XCopyName(char* dst, size_t size, const char* src)
{
    if (size == 0) {
        return;
    }
    // A null source gives an empty name, and a longer source is cut to size - 1 bytes.
    snprintf(dst, size, "%s", src != nullptr ? src : "");
}

// Decodes the octal escapes (\040 for a blank, ...) of a mount table field.
std::string XDecodeMountField(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Only a backslash followed by three octal digits, the first 0 to 3, is decoded, so the
        // value fits in a byte: "a\040b" becomes "a b". A lone or trailing backslash is copied
        // unchanged.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
            s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
            out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The path with every symbolic link resolved, or the path itself when it
// cannot be resolved (a source such as "tmpfs").
std::string XCanonicalPath(const std::string& path)
{
    char buf[PATH_MAX];
    if (realpath(path.c_str(), buf) == nullptr) {
        return path;
    }
    return buf;
}

bool XSamePath(const std::string& a, const std::string& b)
{
    // Plain equality is tried first. Resolving on disk lets a symbolic link and its target count
    // as the same path.
    return a == b || XCanonicalPath(a) == XCanonicalPath(b);
}

// The first `count` fields of a mount table line, their octal escapes
// decoded. The kernel separates fields by blanks and escapes only blank,
// tab, newline and backslash, so every other byte (\r, \v, \f, ...) belongs
// to a field. False when the line has fewer fields.
bool XMountFields(const std::string& line, size_t count, std::vector<std::string>& fields)
{
    fields.clear();
    size_t i = 0;
    while (fields.size() < count) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        // Running out of characters before `count` fields gives false. Fields past `count` are
        // never split.
        if (i == line.size()) {
            return false;
        }
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            ++i;
        }
        fields.push_back(XDecodeMountField(line.substr(start, i - start)));
    }
    return true;
}

// Whether a line of the mount table `text` has the source `dev`.
bool XTableListsSource(const std::string& text, const std::string& dev)
{
    std::istringstream lines(text);
    std::string line;
    std::vector<std::string> fields;
    while (std::getline(lines, line)) {
        // Only the source field is compared, so the card counts at whatever folder it is mounted
        // on.
        if (XMountFields(line, 2, fields) && XSamePath(fields[0], dev)) {
            return true;
        }
    }
    return false;
}

// A device command on one path, as the camera's shell gets it ("umount
// /tmp/mmc0 \n"): the path quoted when it holds anything the shell would
// split or expand.
std::string XPathCommand(const char* words, const std::string& path)
{
    return std::string(words) + " " + XShellQuote(path) + " \n";
}

// Runs a check or repair command: its exit code, or -1 when it did not exit
// (killed, or not run); `status` as the shell gave it.
int XRunCardTool(CSDSystem& sys, const std::string& cmd, int& status)
{
    status = sys.Exec(cmd.c_str());
    // -1 from Exec means the command never ran. An abnormal end, such as being killed by a signal,
    // also gives -1, so callers treat both as failure.
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Delegates with the address of its own member m_OwnSystem, so a default-built manager uses its
// own system object.
CSDManager::CSDManager() : CSDManager(&m_OwnSystem)
{
}

CSDManager::CSDManager(CSDSystem* pSystem)
    : m_SDState(0),
      m_PauseSD(FALSE),
      m_FormatingSD(FALSE),
      m_bNoSpace(FALSE),
      m_CardCheckFailed(FALSE),
      m_nNotifierCount(0),
      m_nOldState(-1),
      m_nDisk(-1),
      m_pSystem(pSystem),
      m_pRecordClient(nullptr)
{
    m_szFirstPartName[0] = '\0';
    m_szMountPath[0] = '\0';
    for (SDStateCBInfo& info : m_StateNotifier) {
        info.cb_fun = nullptr;
        info.priv_data = nullptr;
    }
}

CSDManager::~CSDManager() = default;

int CSDManager::GetSDSate() const
{
    // The result is a bit mask of emSDState_Insert, _Mount, _ReadOnly and _WriteProtect, read
    // without m_Mutex.
    return m_SDState.load();
}

void CSDManager::SetState(int state)
{
    m_SDState.store(state);
}

void CSDManager::SetFormatStatusFlag(BOOL flag)
{
    m_FormatingSD.store(flag ? TRUE : FALSE);
}

BOOL CSDManager::GetFormatStatusFlag()
{
    return m_FormatingSD.load();
}

BOOL CSDManager::GetNoSpaceFlag()
{
    return m_bNoSpace.load();
}

void CSDManager::SetRecordClient(CSDRecordClient* client)
{
    m_pRecordClient.store(client);
}

BOOL CSDManager::GetCardCheckFailed()
{
    return m_CardCheckFailed.load();
}

BOOL CSDManager::GetSDMountPath(char* path, size_t size)
{
    if (path == nullptr) {
        return FALSE;
    }
    CGuard guard(m_Mutex);
    const int state = m_SDState.load();
    // The path is held under m_Mutex, and Format sets the pause under the same mutex. Once a
    // format starts, no caller gets a path.
    if (m_PauseSD.load() || (state & emSDState_Insert) == 0 || (state & emSDState_Mount) == 0 ||
        m_szMountPath[0] == '\0') {
        return FALSE;
    }
    size_t len = strlen(m_szMountPath);
    const bool slash = m_szMountPath[len - 1] == '/';
    // The returned path always ends in exactly one slash. "/tmp/mmc0" (9 bytes) needs size ≥ 11:
    // nine bytes, the added slash and the NUL.
    if (size < len + (slash ? 1 : 2)) {
        return FALSE;
    }
    memcpy(path, m_szMountPath, len);
    if (!slash) {
        path[len++] = '/';
    }
    path[len] = '\0';
    return TRUE;
}

BOOL CSDManager::GetDiskSpaceInfo(uint64_t* total, uint64_t* freeBytes)
{
    uint64_t t = 0;
    uint64_t f = 0;
    BOOL ok = FALSE;
    {
        CGuard guard(m_Mutex);
        const int state = m_SDState.load();
        if (!m_PauseSD.load() && (state & emSDState_Insert) != 0 && (state & emSDState_Mount) != 0 &&
            m_szMountPath[0] != '\0') {
            SDFsInfo info = {};
            // StatFs runs under m_Mutex, so ClearNames cannot empty the path during the query.
            if (m_pSystem->StatFs(XBoardPath(m_szMountPath).c_str(), info)) {
                t = info.total_bytes;
                f = info.free_bytes;
                ok = TRUE;
            }
        }
    }
    // Both outputs are written even on failure (as zeros), and either pointer may be null.
    if (total != nullptr) {
        *total = t;
    }
    if (freeBytes != nullptr) {
        *freeBytes = f;
    }
    return ok;
}

BOOL CSDManager::RegisterSDStateCallback(SD_STATE_CALLBACK_FUN fun, void* priv)
{
    if (fun == nullptr) {
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(m_CallbackLock);
    // A (fun, priv) pair may appear only once. The duplicate test comes before the capacity test,
    // so re-registering on a full table also returns FALSE.
    for (int i = 0; i < m_nNotifierCount; ++i) {
        if (m_StateNotifier[i].cb_fun == fun && m_StateNotifier[i].priv_data == priv) {
            return FALSE;
        }
    }
    if (m_nNotifierCount >= SD_STATE_CALLBACK_MAX) {
        return FALSE;
    }
    m_StateNotifier[m_nNotifierCount].cb_fun = fun;
    m_StateNotifier[m_nNotifierCount].priv_data = priv;
    ++m_nNotifierCount;
    return TRUE;
}

BOOL CSDManager::UnregisterSDStateCallback(SD_STATE_CALLBACK_FUN fun, void* priv)
{
    std::unique_lock<std::mutex> lock(m_CallbackLock);
    for (int i = 0; i < m_nNotifierCount; ++i) {
        if (m_StateNotifier[i].cb_fun == fun && m_StateNotifier[i].priv_data == priv) {
            // Shifting the entries down keeps registration order and keeps the used slots packed
            // at the front, which the notifier copy relies on.
            for (int j = i + 1; j < m_nNotifierCount; ++j) {
                m_StateNotifier[j - 1] = m_StateNotifier[j];
            }
            --m_nNotifierCount;
            m_StateNotifier[m_nNotifierCount].cb_fun = nullptr;
            m_StateNotifier[m_nNotifierCount].priv_data = nullptr;
            // The caller may free `priv` next: let a call still running end.
            const std::thread::id self = std::this_thread::get_id();
            // wait releases m_CallbackLock while blocked. Calls on the calling thread itself are
            // ignored, so a callback that unregisters itself returns instead of waiting on itself.
            m_CallEnded.wait(lock, [&] { return !IsCalledElsewhere(fun, priv, self); });
            return TRUE;
        }
    }
    return FALSE;
}

bool CSDManager::IsRegistered(const SDStateCBInfo& info) const
{
    for (int i = 0; i < m_nNotifierCount; ++i) {
        if (m_StateNotifier[i].cb_fun == info.cb_fun && m_StateNotifier[i].priv_data == info.priv_data) {
            return true;
        }
    }
    return false;
}

bool CSDManager::IsCalledElsewhere(SD_STATE_CALLBACK_FUN fun, void* priv, std::thread::id self) const
{
    // m_Calls lists every callback running now, with its thread. SDStateNotify adds an entry
    // before each call and removes it afterwards.
    for (const tagSDStateCall& call : m_Calls) {
        if (call.info.cb_fun == fun && call.info.priv_data == priv && call.thread != self) {
            return true;
        }
    }
    return false;
}

void CSDManager::SDStateNotify(int state)
{
    m_bNoSpace = FALSE;  // the recording engine starts afresh on any change
    // The table is copied under the lock, and the calls run without it. A callback may therefore
    // register, unregister or notify again without deadlocking on m_CallbackLock.
    SDStateCBInfo table[SD_STATE_CALLBACK_MAX];
    int count = 0;
    {
        std::lock_guard<std::mutex> lock(m_CallbackLock);
        count = m_nNotifierCount;
        for (int i = 0; i < count; ++i) {
            table[i] = m_StateNotifier[i];
        }
    }
    const std::thread::id self = std::this_thread::get_id();
    for (int i = 0; i < count; ++i) {
        {
            // Unregistered since the copy: its owner may have freed it.
            std::lock_guard<std::mutex> lock(m_CallbackLock);
            if (!IsRegistered(table[i])) {
                continue;
            }
            // The call is recorded before the lock is released. An Unregister that removes this
            // entry from now on waits for the call to end.
            m_Calls.push_back(tagSDStateCall{table[i], self});
        }
        table[i].cb_fun(state, table[i].priv_data);
        std::lock_guard<std::mutex> lock(m_CallbackLock);
        // The scan runs from the back and removes a single matching entry. A nested call of the
        // same callback on this thread keeps its own record until it returns.
        for (size_t c = m_Calls.size(); c-- > 0;) {
            if (m_Calls[c].thread == self && m_Calls[c].info.cb_fun == table[i].cb_fun &&
                m_Calls[c].info.priv_data == table[i].priv_data) {
                m_Calls.erase(m_Calls.begin() + static_cast<std::ptrdiff_t>(c));
                break;
            }
        }
        // Wakes every waiting Unregister so it re-tests IsCalledElsewhere.
        m_CallEnded.notify_all();
    }
}

void CSDManager::ClearNames(BOOL bPartName)
{
    CGuard guard(m_Mutex);
    m_szMountPath[0] = '\0';
    // FALSE keeps the partition name, which Unmount's EINVAL check and Format still need after the
    // mount is gone.
    if (bPartName) {
        m_szFirstPartName[0] = '\0';
    }
}

BOOL CSDManager::SDInserted(BOOL& bInserted)
{
    int value = 0;
    if (!m_pSystem->ReadPhyAddr(SD_CARD_DETECT_ADDR, value)) {
        return FALSE;
    }
    // Bit 0 clear reads as inserted: 0x2 means a card is in, 0x3 means none. On a failed read,
    // bInserted is left as the caller set it.
    bInserted = (value & 1) == 0 ? TRUE : FALSE;
    return TRUE;
}

BOOL CSDManager::SDWriteProtect()
{
    int value = 0;
    if (!m_pSystem->ReadPhyAddr(SD_WRITE_PROTECT_ADDR, value)) {
        XERROR("cannot read the write-protect register\n");
        return FALSE;
    }
    // Bit 0 set means write-protected. A register that cannot be read counts as not protected.
    return (value & 1) != 0 ? TRUE : FALSE;
}

BOOL CSDManager::SDReadOnly(int disk)
{
    if (disk < 0 || disk >= kMaxDisks) {
        return FALSE;
    }
    char path[64];
    snprintf(path, sizeof(path), "/sys/block/mmcblk%d/ro", disk);
    int fd = open(XBoardPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return FALSE;
    }
    char c = 0;
    ssize_t n = SafeRead(fd, &c, 1);
    close(fd);
    // Only a first byte of '1' counts as read-only. A missing file, a failed read or a disk number
    // out of range gives FALSE.
    return (n == 1 && c == '1') ? TRUE : FALSE;
}

// Returns the first partition of the first existing disk, with its disk number. If mmcblk0 is
// absent and mmcblk1 has only p2, the name is "/dev/mmcblk1p2" and the result is 1. The name is
// stored without the XBoardPath prefix.
int CSDManager::GetSDFirstPartitionDevNodeName(char* name, size_t size)
{
    char path[64];
    for (int disk = 0; disk < kMaxDisks; ++disk) {
        snprintf(path, sizeof(path), "/dev/mmcblk%d", disk);
        if (!XFilePathExists(XBoardPath(path).c_str())) {
            continue;
        }
        for (int part = 1; part <= kMaxPartitions; ++part) {
            snprintf(path, sizeof(path), "/dev/mmcblk%dp%d", disk, part);
            if (XFilePathExists(XBoardPath(path).c_str())) {
                XCopyName(name, size, path);
                return disk;
            }
        }
    }
    XCopyName(name, size, "");
    return -1;
}

BOOL CSDManager::CheckMountedStatus(const char* devname, const char* mountdir, BOOL& bMounted, BOOL& bReadOnly,
                                    BOOL* pReadable)
{
    bMounted = FALSE;
    bReadOnly = FALSE;
    if (pReadable != nullptr) {
        *pReadable = TRUE;
    }
    std::string text;
    if (!m_pSystem->ReadMountTable(XBoardPath("/proc/mounts").c_str(), text)) {
        XERROR("/proc/mounts not found. Is the /proc filesystem mounted?\n");
        if (pReadable != nullptr) {
            *pReadable = FALSE;
        }
        return FALSE;
    }
    // Arguments are tested after the table read, so bad arguments still leave *pReadable TRUE.
    if (devname == nullptr || mountdir == nullptr || mountdir[0] == '\0') {
        return FALSE;
    }
    const std::string dev = XBoardPath(devname);
    const std::string dir = XBoardPath(mountdir);
    BOOL found = FALSE;
    BOOL other = FALSE;
    std::istringstream lines(text);
    std::string line;
    std::vector<std::string> fields;  // source, folder, type, options
    while (std::getline(lines, line)) {
        if (!XMountFields(line, 4, fields) || !XSamePath(fields[1], dir)) {
            continue;
        }
        if (XSamePath(fields[0], dev)) {
            found = TRUE;
            bMounted = TRUE;
            // Only the options' leading "ro" is tested ("ro,relatime" versus "rw,..."). If several
            // card lines name the folder, the last one sets bReadOnly.
            bReadOnly = strncasecmp(fields[3].c_str(), "ro", 2) == 0 ? TRUE : FALSE;
        } else {
            other = TRUE;
        }
    }
    // Another device on the same folder hides or shares the card: not
    // safely writable.
    if (found && other) {
        bReadOnly = TRUE;
    }
    return found;
}

BOOL CSDManager::CheckFileSystem(const std::string& rdev)
{
    // ReadPartition returning 0 counts as a successful read.
    const emSDFsState fs = XSDFsState(PlatformCardFsType(), [&](uint64_t offset, uint8_t* buf, size_t len) {
        return m_pSystem->ReadPartition(rdev.c_str(), offset, buf, len) == 0;
    });
    // Clean, still held by a file system of the kernel, or nothing readable:
    // mounted as it is.
    if (fs != emSDFsState_Dirty) {
        return TRUE;
    }
    // A card that cannot be written cannot be repaired, so it is mounted unchecked.
    if (SDReadOnly(m_nDisk) || SDWriteProtect()) {
        printf("SD Card Not Cleanly Unmounted, Not Checked: Read Only.\n");
        return TRUE;
    }
    std::string cmd = XPathCommand(PlatformCardCheckCommand(), rdev);
    printf("SD Card Not Cleanly Unmounted, Checking: %s", cmd.c_str());
    fflush(stdout);
    int status = 0;
    int code = XRunCardTool(*m_pSystem, cmd, status);
    // Exit codes from 0 to PlatformCardCheckRepairedMax count as success; anything higher, or -1,
    // triggers the full repair. The same bound judges the repair's result below.
    if (code < 0 || code > PlatformCardCheckRepairedMax()) {
        // The automatic check would not repair it (or did not run): the
        // full repair, which answers every question itself.
        cmd = XPathCommand(PlatformCardRepairCommand(), rdev);
        printf("SD Card Check Refused, Repairing: %s", cmd.c_str());
        fflush(stdout);
        code = XRunCardTool(*m_pSystem, cmd, status);
    }
    if (code < 0 || code > PlatformCardCheckRepairedMax()) {
        XERROR("SD card check failed, the card is not mounted[status=%d]: %s", status, cmd.c_str());
        return FALSE;
    }
    printf("SD Card Checked: %s.\n", code == 0 ? "No Errors" : "Errors Repaired");
    return TRUE;
}

BOOL CSDManager::Mount(const char* dev, const char* target, BOOL& bReadOnly, BOOL* pCheckFailed)
{
    const std::string rdev = XBoardPath(dev);
    const std::string rdir = XBoardPath(target);
    const char* fstype = PlatformCardFsType();
    int ret = -1;
    BOOL bMounted = FALSE;
    BOOL bRO = FALSE;
    int err = 0;
    if (pCheckFailed != nullptr) {
        *pCheckFailed = FALSE;
    }

    if (CheckMountedStatus(dev, target, bMounted, bRO) && bMounted) {
        // A stale mount of the card: drop it and mount afresh.
        m_pSystem->Exec(XPathCommand("mkdir -p", rdir).c_str());
        // A plain unmount is tried first, then a detaching one. If both fail, ret becomes 0: the
        // stale mount is kept and reported as success with the read-only flag the table gave.
        if (!m_pSystem->Umount(rdir.c_str(), FALSE, err) && !m_pSystem->Umount(rdir.c_str(), TRUE, err)) {
            printf("UMOUNT ERROR[ret=%d:errno=%d:%s]\n", -1, err, strerror(err));
            ret = 0;
        }
    }
    if (ret != 0) {
        // The folder is created and anything still on it is unmounted through the shell; both exit
        // codes are ignored.
        m_pSystem->Exec(XPathCommand("mkdir -p", rdir).c_str());
        m_pSystem->Exec(XPathCommand("umount", rdir).c_str());
        // After a failed check nothing is mounted, and *pCheckFailed tells the caller why.
        if (!CheckFileSystem(rdev)) {
            if (pCheckFailed != nullptr) {
                *pCheckFailed = TRUE;
            }
            bReadOnly = FALSE;
            return FALSE;
        }
        // Only shown: the mount itself is a system call.
        const std::string shown = std::string("mount -t ") + fstype + " " + rdev + " " + rdir + "\n";
        printf("%s", shown.c_str());
        BOOL bLocked = FALSE;
        BOOL ok = m_pSystem->Mount(rdev.c_str(), rdir.c_str(), fstype, FALSE, err);
        // EACCES or EROFS on a read-write mount leads to one read-only attempt, and bLocked then
        // skips the read-write remount.
        if (!ok && (err == EACCES || err == EROFS)) {
            // The card is read-only at the block level: mount it read-only.
            ok = m_pSystem->Mount(rdev.c_str(), rdir.c_str(), fstype, TRUE, err);
            bLocked = ok;
        }
        if (!ok) {
            printf("MOUNT ERROR[ret=%d:errno=%d:%s]: %s", -1, err, strerror(err), shown.c_str());
        } else {
            if (!bLocked) {
                m_pSystem->Exec(XPathCommand("mount -oremount,rw", rdir).c_str());
            }
            // Success needs the table to show this partition on this folder. Otherwise the fresh
            // mount is dropped at once.
            BOOL found = CheckMountedStatus(dev, target, bMounted, bRO);
            if (!found) {
                printf("CHECK MOUNTED STATUS FAILED 2.\n");
            } else if (!bMounted) {
                printf("CHECK MOUNTED STATUS FAILED 1.\n");
            } else {
                ret = 0;
            }
            // Mounted but not seen so: nothing may stay mounted behind the state.
            if (ret != 0 &&
                !m_pSystem->Umount(rdir.c_str(), FALSE, err) && !m_pSystem->Umount(rdir.c_str(), TRUE, err)) {
                printf("UMOUNT ERROR[ret=%d:errno=%d:%s]\n", -1, err, strerror(err));
            }
        }
    }
    // bRO comes from the latest table check; it is FALSE when no check found the card.
    bReadOnly = bRO;
    return ret == 0 ? TRUE : FALSE;
}

BOOL CSDManager::Unmount(const char* dir, BOOL bDetach)
{
    if (dir == nullptr || dir[0] == '\0') {
        return FALSE;
    }
    const std::string rdir = XBoardPath(dir);
    printf("[UMOUNT SD] umount %s \n", rdir.c_str());
    // Detaching makes one plain attempt and then detaches. Otherwise up to five plain attempts are
    // made, one second apart.
    const int tries = bDetach ? 1 : kUnmountTries;
    int err = 0;
    for (int i = 1; i <= tries; ++i) {
        if (m_pSystem->Umount(rdir.c_str(), FALSE, err)) {
            return TRUE;
        }
        printf("SD Umount[ret=%d:errno=%d:%s] try count = %d\n", -1, err, strerror(err), i);
        if (err == EINVAL) {
            // Not a mount point (any more): done when the card's line is gone.
            BOOL bMounted = FALSE;
            BOOL bRO = FALSE;
            char part[256];
            {
                CGuard guard(m_Mutex);
                XCopyName(part, sizeof(part), m_szFirstPartName);
            }
            std::string text;
            // CheckMountedStatus gives FALSE both for "not listed" and for "table unreadable". The
            // table is read again so that only a readable table without the card's line counts as
            // unmounted.
            if (!CheckMountedStatus(part, dir, bMounted, bRO) &&
                m_pSystem->ReadMountTable(XBoardPath("/proc/mounts").c_str(), text)) {
                return TRUE;
            }
        }
        if (i < tries) {
            m_pSystem->Sleep(kRetryPauseMs);
        }
    }
    if (bDetach) {
        // The card is gone: detach the folder now, whatever still holds it.
        if (m_pSystem->Umount(rdir.c_str(), TRUE, err)) {
            return TRUE;
        }
        printf("SD Umount[ret=%d:errno=%d:%s] detach\n", -1, err, strerror(err));
    }
    return FALSE;
}

BOOL CSDManager::SDFormat(const char* dev)
{
    if (dev == nullptr || dev[0] == '\0') {
        return FALSE;
    }
    const std::string rdev = XBoardPath(dev);
    const std::string cmd = XPathCommand("mkdosfs -v", rdev);
    printf("[FORMAT SD] mkdosfs -v %s \n", rdev.c_str());
    for (int i = 1; i <= kFormatTries; ++i) {
        // errno is cleared so the printout shows only what Exec itself set.
        errno = 0;
        int ret = m_pSystem->Exec(cmd.c_str());
        if (ret == 0) {
            return TRUE;
        }
        int e = errno;
        printf("SD Format try count = %d(ret = %d,errno=%d[%s])\n", i, ret, e, strerror(e));
        if (i < kFormatTries) {
            m_pSystem->Sleep(kRetryPauseMs);
        }
    }
    return FALSE;
}

BOOL CSDManager::UnmountedForFormat(const char* part, const char* dir, BOOL bJustUnmounted)
{
    if (part == nullptr || part[0] == '\0') {
        return TRUE;  // no partition: SDFormat runs nothing
    }
    BOOL bMounted = FALSE;
    BOOL bRO = FALSE;
    BOOL readable = TRUE;
    // If the partition is mounted on its folder, it is unmounted first, and that unmount then
    // vouches for it.
    if (dir != nullptr && dir[0] != '\0' && CheckMountedStatus(part, dir, bMounted, bRO, &readable)) {
        if (!Unmount(dir, FALSE)) {
            return FALSE;
        }
        bJustUnmounted = TRUE;
    }
    // An unreadable table: only an unmount just done vouches for the partition.
    if (!readable) {
        return bJustUnmounted;
    }
    std::string text;
    if (!m_pSystem->ReadMountTable(XBoardPath("/proc/mounts").c_str(), text)) {
        XERROR("/proc/mounts not found. Is the /proc filesystem mounted?\n");
        return bJustUnmounted;
    }
    // A line for the partition on any folder blocks the format, even a folder the manager does not
    // know.
    return XTableListsSource(text, XBoardPath(part)) ? FALSE : TRUE;
}

BOOL CSDManager::RemountReadWrite(const char* dir)
{
    const std::string rdir = XBoardPath(dir);
    const std::string cmd = XPathCommand("mount -oremount,rw", rdir);
    printf("mount -oremount,rw %s \n", rdir.c_str());
    for (int i = 1; i <= kRemountTries; ++i) {
        if (m_pSystem->Exec(cmd.c_str()) == 0) {
            return TRUE;
        }
        if (i < kRemountTries) {
            m_pSystem->Sleep(kRetryPauseMs);
        }
    }
    return FALSE;
}

// A card seen for the first time since it was put in (or since a format).
BOOL CSDManager::CardArrived()
{
    char part[256];
    const int disk = GetSDFirstPartitionDevNodeName(part, sizeof(part));
    {
        CGuard guard(m_Mutex);
        // The name is stored even when empty, so later lookups and Format see that no partition
        // was found.
        XCopyName(m_szFirstPartName, sizeof(m_szFirstPartName), part);
    }
    if (disk < 0) {
        XERROR("Get SD Dev Node Name Error...\n");
        return FALSE;
    }
    m_nDisk = disk;
    char target[32];
    // The folder follows the disk number, so disk 1 mounts on "/tmp/mmc1".
    snprintf(target, sizeof(target), "/tmp/mmc%d", disk);
    int state = m_SDState.load();
    BOOL bReadOnly = FALSE;
    BOOL bCheckFailed = FALSE;
    const BOOL mounted = Mount(part, target, bReadOnly, &bCheckFailed);
    m_CardCheckFailed.store(bCheckFailed);
    if (mounted) {
        SDFsInfo info = {};
        m_pSystem->StatFs(XBoardPath(target).c_str(), info);
        printf("SD Card Mounted.Block Size:%d Byte\n", static_cast<int>(info.block_size));
        {
            CGuard guard(m_Mutex);
            XCopyName(m_szMountPath, sizeof(m_szMountPath), target);
        }
        state |= emSDState_Mount;
        // The card is read-only when the mount options say "ro" or sysfs marks the block device
        // read-only.
        if (bReadOnly || SDReadOnly(disk)) {
            state |= emSDState_ReadOnly;
            printf("SD Card Read Only.\n");
        } else {
            state &= ~emSDState_ReadOnly;
            printf("SD Card Not Read Only.\n");
        }
    } else {
        ClearNames(FALSE);
        state &= ~emSDState_Mount;
        printf("SD Card Mount Error.\n");
    }
    // Insert is set whether or not the mount worked. The result is TRUE once a partition was
    // found, and the caller sends the notification.
    state |= emSDState_Insert;
    printf("SD Card Inserted.\n");
    if (SDWriteProtect()) {
        state |= emSDState_WriteProtect;
        printf("SD Card Write Protect.\n");
    } else {
        state &= ~emSDState_WriteProtect;
        printf("SD Card Write/Read.\n");
    }
    SetState(state);
    return TRUE;
}

void CSDManager::CardRemoved()
{
    m_CardCheckFailed.store(FALSE);
    int state = m_SDState.load() & ~emSDState_Insert;
    SetState(state);
    printf("SD Card Removed.\n");
    if ((state & emSDState_Mount) == 0) {
        return;
    }
    // Listeners learn that the mount is gone before the folder is detached. If the detach fails,
    // the stored state keeps the Mount bit with Insert cleared.
    SDStateNotify(state & ~emSDState_Mount);
    char dir[256];
    {
        CGuard guard(m_Mutex);
        XCopyName(dir, sizeof(dir), m_szMountPath);
    }
    if (Unmount(dir, TRUE)) {
        SetState(state & ~emSDState_Mount);
        ClearNames(TRUE);
        printf("SD Card Umounted.\n");
    }
}

// The card stays in: follow its mount line.
void CSDManager::CheckMountedCard()
{
    char part[256];
    char dir[256];
    {
        CGuard guard(m_Mutex);
        XCopyName(part, sizeof(part), m_szFirstPartName);
        XCopyName(dir, sizeof(dir), m_szMountPath);
    }
    const int state = m_SDState.load();
    int next = state;
    BOOL bMounted = FALSE;
    BOOL bRO = FALSE;
    BOOL readable = TRUE;
    BOOL found = dir[0] != '\0' && CheckMountedStatus(part, dir, bMounted, bRO, &readable);
    // The table shows "ro", the state does not, and sysfs does not mark the device read-only. A
    // read-write remount is tried, and then the table is read again.
    if (found && bRO && (state & emSDState_ReadOnly) == 0 && !SDReadOnly(m_nDisk)) {
        RemountReadWrite(dir);
        found = CheckMountedStatus(part, dir, bMounted, bRO, &readable);
    }
    if (!readable) {
        // The table says nothing either way: keep the state.
        return;
    }
    if (!found) {
        if ((state & emSDState_Mount) != 0) {
            // The mount went away under us.
            next &= ~emSDState_Mount;
            ClearNames(FALSE);
            printf("SD Card Umounted.\n");
        }
    } else {
        next |= emSDState_Mount;
        if (bRO || SDReadOnly(m_nDisk)) {
            next |= emSDState_ReadOnly;
        } else {
            next &= ~emSDState_ReadOnly;
        }
    }
    // Listeners hear only real changes, so a steady card does not notify on each poll.
    if (next != state) {
        SetState(next);
        SDStateNotify(next);
    }
}

int CSDManager::CheckSDCard()
{
    if (m_PauseSD.load()) {
        return 1;
    }
    // Polls never block behind a format or a space check: a busy lock returns 1 at once. The pause
    // is tested again after the lock is taken.
    std::unique_lock<std::recursive_mutex> card(m_CardLock, std::try_to_lock);
    if (!card.owns_lock() || m_PauseSD.load()) {
        return 1;
    }
    BOOL present = FALSE;
    if (!SDInserted(present)) {
        XERROR("cannot read the card-detect register\n");
        return m_SDState.load();
    }
    // 0 means present and 1 means absent. A change from the previous reading, or from the initial
    // -1, takes the arrival or removal path.
    const int now = present ? 0 : 1;
    if (now != m_nOldState) {
        if (present) {
            // With no partition found, m_nOldState stays unchanged, so the next poll retries the
            // arrival.
            if (!CardArrived()) {
                fflush(stdout);
                return 0;
            }
        } else {
            CardRemoved();
        }
        SDStateNotify(m_SDState.load());
        m_nOldState = now;
    } else if (present) {
        CheckMountedCard();
    }
    fflush(stdout);
    return m_SDState.load();
}

int CSDManager::Format()
{
    // Unlike the poll, this call waits for the card lock, so no poll or space check runs during
    // the format.
    std::lock_guard<std::recursive_mutex> card(m_CardLock);
    // The previous flag is restored on every return path, so a caller-set format flag survives.
    const BOOL prevFlag = m_FormatingSD.exchange(TRUE);
    const int state = m_SDState.load();
    if ((state & emSDState_Insert) == 0) {
        m_FormatingSD.store(prevFlag);
        return -1;
    }
    {
        CGuard guard(m_Mutex);
        // The pause is set under m_Mutex. Path and space queries, which test it under the same
        // mutex, either finish first or see it.
        m_PauseSD.store(TRUE);
    }
    SDStateNotify(state & ~emSDState_Mount);
    char dir[256];
    char part[256];
    {
        CGuard guard(m_Mutex);
        XCopyName(dir, sizeof(dir), m_szMountPath);
        XCopyName(part, sizeof(part), m_szFirstPartName);
    }
    // The card's folder even when the Mount bit is clear.
    char folder[256];
    XCopyName(folder, sizeof(folder), dir);
    // The folder falls back to "/tmp/mmcN" from the last disk number, so a mount the state lost
    // track of is still found and dropped.
    if (folder[0] == '\0' && m_nDisk >= 0) {
        snprintf(folder, sizeof(folder), "/tmp/mmc%d", m_nDisk);
    }
    const BOOL bMountBit = (state & emSDState_Mount) != 0 ? TRUE : FALSE;
    // Returns -2 after restoring the old state for the listeners. Other results are 0 (formatted),
    // -1 (no card) and -3 (format failed, including an empty partition name).
    if ((bMountBit && !Unmount(dir, FALSE)) || !UnmountedForFormat(part, folder, bMountBit)) {
        // Cleared first: the listeners ask for the mount path and space.
        m_PauseSD.store(FALSE);
        SDStateNotify(state);
        printf("umount sd error.\n");
        fflush(stdout);
        m_FormatingSD.store(prevFlag);
        return -2;
    }
    SetState(0);
    ClearNames(TRUE);
    m_CardCheckFailed.store(FALSE);
    // The state is reset and m_nOldState goes back to -1, so the first poll after the pause treats
    // the card as newly arrived and mounts the fresh file system.
    m_nOldState = -1;
    const BOOL ok = SDFormat(part);
    m_PauseSD.store(FALSE);
    fflush(stdout);
    m_FormatingSD.store(prevFlag);
    return ok ? 0 : -3;
}

void CSDManager::CheckSDCardFreeSpace()
{
    if (m_PauseSD.load()) {
        return;
    }
    std::unique_lock<std::recursive_mutex> card(m_CardLock, std::try_to_lock);
    // The check only runs when XSDStateWritable accepts the current state and no poll or format
    // holds the card lock.
    if (!card.owns_lock() || m_PauseSD.load() || !XSDStateWritable(m_SDState.load())) {
        return;
    }
    CSDRecordClient* record = m_pRecordClient.load();
    if (record == nullptr) {
        return;
    }
    // While recording is paused nothing is deleted. A pause caused by lack of space is retried
    // through RestartWhenRoom.
    if (record->GetIsPauseRecord()) {
        if (m_bNoSpace.load()) {
            RestartWhenRoom(*record);
        }
        return;
    }
    m_bNoSpace = FALSE;
    uint64_t total = 0;
    uint64_t freeBytes = 0;
    if (!GetDiskSpaceInfo(&total, &freeBytes)) {
        return;
    }
    if (freeBytes <= SD_FREE_SPACE_THRESHOLD) {
        record->CheckOverflowFile();
    }
    // The oldest common record file is deleted until free space rises above
    // SD_FREE_SPACE_THRESHOLD. At most 256 files are deleted in one pass.
    for (int deleted = 0;; ++deleted) {
        if (!GetDiskSpaceInfo(&total, &freeBytes) || freeBytes > SD_FREE_SPACE_THRESHOLD) {
            break;
        }
        if (deleted >= kMaxDeletesPerPass) {
            XERROR("%d loop videos deleted and still %" PRIu64 " bytes free\n", deleted, freeBytes);
            break;
        }
        printf("SD FREE SPACE = %" PRIu64 ", THRESHOLD = %" PRIu64 "\n", freeBytes,
               static_cast<uint64_t>(SD_FREE_SPACE_THRESHOLD));
        // With nothing left to delete, every recording stops. m_bNoSpace then sends a later pass
        // that finds recording paused to RestartWhenRoom.
        if (!record->DeleteOldestCommonRecordFile()) {
            XERROR("NOT ANY COMMON RECORD FILE TO DELETE...\n");
            record->StopAllRecord(FALSE, TRUE);
            m_bNoSpace = TRUE;
            break;
        }
    }
    fflush(stdout);
}

void CSDManager::RestartWhenRoom(CSDRecordClient& record)
{
    // Files deleted from the app since the stop may have made room.
    uint64_t total = 0;
    uint64_t freeBytes = 0;
    // Recording restarts only when free space is strictly above the threshold, the same bound the
    // deletion loop stops at.
    if (!GetDiskSpaceInfo(&total, &freeBytes) || freeBytes <= SD_FREE_SPACE_THRESHOLD) {
        return;
    }
    printf("SD FREE SPACE = %" PRIu64 ", RECORDING AGAIN\n", freeBytes);
    fflush(stdout);
    m_bNoSpace = FALSE;
    record.StartCommonRecord();
}
