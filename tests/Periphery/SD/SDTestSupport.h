/*
 * In-memory test doubles for the SD manager and its recording client. CFakeSDSystem guards all its
 * state with one mutex, m_Lock. Mount appends kernel-style escaped lines to a mount-table text;
 * ReadMountTable returns that text, and Umount or RemoveMountLine take lines out of it. Tests
 * inject failures through flags, queued errno values and counters, and read back the logged calls
 * through Calls(). SDStateLog gathers the states passed to a void* callback. CRecordDouble shares
 * the fake's lock and raises its free bytes on each deletion, so a later StatFs sees the space the
 * policy freed.
 */
#ifndef TESTS_PERIPHERY_SD_SDTESTSUPPORT_H
#define TESTS_PERIPHERY_SD_SDTESTSUPPORT_H

#include <errno.h>

#include <cstdint>
#include <cstring>

#include <deque>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Periphery/SD/SDManager.h"
#include "Periphery/SD/SDRecordClient.h"
#include "Periphery/SD/SDSystem.h"
#include "Platform/BoardRoot.h"

// The system calls of the SD manager in memory: register words, a mount
// table text that Mount and Umount keep, and a log of every call
// ("mount DEV DIR rw", "umount DIR", "detach DIR", "exec CMD", "sleep MS").
class CFakeSDSystem : public CSDSystem {
public:
    // Any address other than the two known registers fails. The upper bits are set either way, so
    // a reader that checks the whole word rather than bit 0 would notice.
    BOOL ReadPhyAddr(unsigned phy_addr, int& value) override
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_bRegistersFail) {
            return FALSE;
        }
        if (phy_addr == SD_CARD_DETECT_ADDR) {
            value = m_bInserted ? 0x2 : 0x3;  // only bit 0 counts
            return TRUE;
        }
        if (phy_addr == SD_WRITE_PROTECT_ADDR) {
            // Write protect is bit 0 set (0x5) when protected and cleared (0x4) when not, the
            // opposite polarity of card detect.
            value = m_bProtected ? 0x5 : 0x4;
            return TRUE;
        }
        return FALSE;
    }

    BOOL Mount(const char* dev, const char* dir, const char* fstype, BOOL bReadOnly, int& err) override
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // The call is logged before the injected error is taken, so failed mounts also show up in
        // Calls("mount").
        m_Calls.push_back(std::string("mount ") + dev + " " + dir + (bReadOnly ? " ro" : " rw"));
        err = 0;
        // Each Mount consumes one queued errno from the front, and an empty queue means success. A
        // queued 0 succeeds but is still used up.
        if (!m_MountErrors.empty()) {
            err = m_MountErrors.front();
            m_MountErrors.pop_front();
        }
        if (err != 0) {
            return FALSE;
        }
        // Device and directory are escaped, but fstype is not. For example, mounting
        // "/dev/mmcblk0p1" on "/mnt/sd card" as vfat read-write adds "/dev/mmcblk0p1
        // /mnt/sd\040card vfat rw,relatime 0 0".
        m_strTable += Escape(dev) + " " + Escape(dir) + " " + fstype + (bReadOnly ? " ro" : " rw") + ",relatime 0 0\n";
        return TRUE;
    }

    BOOL Umount(const char* dir, BOOL bDetach, int& err) override
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Calls.push_back(std::string(bDetach ? "detach " : "umount ") + dir);
        err = 0;
        // A detach fails only while m_bDetachFails is set. A plain unmount fails while
        // m_nUmountBusy is nonzero: a positive count drops by one per failure, so 2 fails twice
        // and the third call proceeds, while -1 never reaches zero.
        if (bDetach ? m_bDetachFails : m_nUmountBusy != 0) {
            if (!bDetach && m_nUmountBusy > 0) {
                --m_nUmountBusy;
            }
            err = EBUSY;
            return FALSE;
        }
        // Unmounting a directory with no table line gives EINVAL. Only the first matching line is
        // removed.
        if (!RemoveLine(dir)) {
            err = EINVAL;
            return FALSE;
        }
        return TRUE;
    }

    BOOL StatFs(const char* dir, SDFsInfo& info) override
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Calls.push_back(std::string("statfs ") + dir);
        if (m_bStatFails) {
            return FALSE;
        }
        // The copy reflects any free space CRecordDouble has added under the same lock.
        info = m_Fs;
        return TRUE;
    }

    BOOL ReadMountTable(const char*, std::string& text) override
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        text = m_strTable;
        // The text is filled in even when the table is reported missing.
        return m_bTableMissing ? FALSE : TRUE;
    }

    int ReadPartition(const char*, uint64_t offset, void* buf, size_t len) override
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // An injected error wins over the bounds check.
        if (m_nPartitionError != 0) {
            return m_nPartitionError;
        }
        // Offset is checked first so that size - offset cannot wrap. With 512 bytes, offset 500
        // and len 20, 20 > 12 gives EIO; len 0 at offset 512 succeeds without copying.
        if (offset > m_Partition.size() || len > m_Partition.size() - offset) {
            return EIO;
        }
        memcpy(buf, m_Partition.data() + offset, len);
        return 0;
    }

    int Exec(const char* cmd) override
    {
        // The hook is copied under the lock and run after releasing it. This lets a hook call back
        // into the fake (Calls, SetLineMode) without deadlocking on the non-recursive mutex.
        std::function<int(const std::string&)> hook;
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Calls.push_back(std::string("exec ") + cmd);
            hook = m_ExecHook;
        }
        // Without a hook every command succeeds with 0; otherwise the hook's return is Exec's
        // result.
        return hook ? hook(cmd) : 0;
    }

    void Sleep(unsigned ms) override
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // Sleep only records the delay and never waits, so timed retries run instantly.
        m_Calls.push_back("sleep " + std::to_string(ms));
    }

    // Calls that start with `prefix`.
    std::vector<std::string> Calls(const std::string& prefix = "")
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        std::vector<std::string> out;
        for (const std::string& c : m_Calls) {
            // An empty prefix matches every call.
            if (c.compare(0, prefix.size(), prefix) == 0) {
                out.push_back(c);
            }
        }
        return out;
    }
    void ClearCalls()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Calls.clear();
    }
    // Sets the options of the line mounted on `dir` ("ro" / "rw").
    void SetLineMode(const std::string& dir, const char* mode)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // Every line whose mount point matches is rewritten, not only the first. The first three
        // fields are kept and the options are replaced. Lines with fewer than three fields pass
        // through unchanged.
        std::istringstream in(m_strTable);
        std::string line, out;
        while (std::getline(in, line)) {
            std::vector<std::string> w = Fields(line);
            if (w.size() >= 3 && w[1] == Escape(dir)) {
                line = w[0] + " " + w[1] + " " + w[2] + " " + mode + ",relatime 0 0";
            }
            out += line + "\n";
        }
        m_strTable = out;
    }
    void RemoveMountLine(const std::string& dir)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        RemoveLine(dir.c_str());
    }

    std::mutex m_Lock;
    bool m_bInserted = true;
    bool m_bProtected = false;
    bool m_bRegistersFail = false;
    bool m_bTableMissing = false;
    bool m_bDetachFails = false;
    bool m_bStatFails = false;
    int m_nUmountBusy = 0;  // the next N plain unmounts fail with EBUSY (-1: all)
    // Consumed front first, one per Mount call.
    std::deque<int> m_MountErrors;
    // Receives the exact command string given to Exec.
    std::function<int(const std::string&)> m_ExecHook;
    std::vector<uint8_t> m_Partition;  // the partition's first bytes (none: nothing to read)
    int m_nPartitionError = 0;         // ReadPartition's error (EBUSY: a file system holds it)
    std::string m_strTable;
    // 8ULL << 30 is 8 GiB and 4ULL << 30 is 4 GiB.
    SDFsInfo m_Fs = {4096, 8ULL << 30, 4ULL << 30};
    std::vector<std::string> m_Calls;

    // Names as the kernel writes them in its mount table: blank, tab,
    // newline and backslash in octal, every other byte as it is.
    static std::string Escape(const std::string& s)
    {
        std::string out;
        for (char c : s) {
            switch (c) {
            case ' ': out += "\\040"; break;
            case '\t': out += "\\011"; break;
            case '\n': out += "\\012"; break;
            case '\\': out += "\\134"; break;
            default: out += c;
            }
        }
        return out;
    }
    // The fields of a table line as the kernel separates them (by blanks).
    static std::vector<std::string> Fields(const std::string& line)
    {
        // Only spaces separate fields, and runs of spaces give no empty fields. The appended space
        // flushes the last field. Escaped names contain no raw spaces, so each stays one field.
        std::vector<std::string> out;
        std::string field;
        for (char c : line + " ") {
            if (c == ' ') {
                if (!field.empty()) {
                    out.push_back(field);
                }
                field.clear();
            } else {
                field += c;
            }
        }
        return out;
    }

private:
    // The caller must hold m_Lock. Only the first line whose second field matches is dropped,
    // every kept line is rewritten with a trailing newline, and the result tells whether a line
    // was found.
    bool RemoveLine(const char* dir)
    {
        std::istringstream in(m_strTable);
        std::string line, out;
        bool removed = false;
        while (std::getline(in, line)) {
            std::vector<std::string> w = Fields(line);
            if (!removed && w.size() >= 2 && w[1] == Escape(dir)) {
                removed = true;
                continue;
            }
            out += line + "\n";
        }
        m_strTable = out;
        return removed;
    }
};

// Every state a callback was called with, in order.
typedef struct tagSDStateLog {
    std::mutex lock;
    std::vector<int> states;
    std::vector<std::string> order;  // names of the callbacks in call order
    std::string name;

    // Used as a C callback with priv pointing at the log. It fills only states, never order or
    // name, and always returns 0.
    static int Record(int state, void* priv)
    {
        tagSDStateLog* log = static_cast<tagSDStateLog*>(priv);
        std::lock_guard<std::mutex> guard(log->lock);
        log->states.push_back(state);
        return 0;
    }
    // Returns a copy taken under the lock, so a test can read while callbacks keep arriving.
    std::vector<int> States()
    {
        std::lock_guard<std::mutex> guard(lock);
        return states;
    }
} SDStateLog;

// The recording engine's part in the free-space policy: each deletion frees
// `m_nFreedPerDelete` bytes of the fake file system until `m_nFiles` runs out;
// a stop holds until StartCommonRecord.
class CRecordDouble : public CSDRecordClient {
public:
    // Without a fake file system, deletions still count but free no space.
    explicit CRecordDouble(CFakeSDSystem* fs = nullptr) : m_pFs(fs) {}

    int GetIsPauseRecord() override
    {
        // A stop reports as a pause until StartCommonRecord clears it.
        return m_bPaused || m_bStopped ? 1 : 0;
    }
    BOOL CheckOverflowFile() override
    {
        // Counts the checks and always reports success.
        ++m_nOverflowChecks;
        return TRUE;
    }
    BOOL DeleteOldestCommonRecordFile() override
    {
        // For example, with m_nFiles 3 and m_nFreedPerDelete 1 GiB, three deletions add 3 GiB to
        // free_bytes and the fourth returns FALSE.
        if (m_nFiles == 0) {
            return FALSE;
        }
        --m_nFiles;
        ++m_nDeleted;
        if (m_pFs != nullptr) {
            // The fake's lock is taken because the fake's StatFs copies m_Fs under it.
            std::lock_guard<std::mutex> lock(m_pFs->m_Lock);
            m_pFs->m_Fs.free_bytes += m_nFreedPerDelete;
        }
        return TRUE;
    }
    BOOL StopAllRecord(BOOL bFlushBuffer, BOOL bImmediately) override
    {
        // Records both flags as numbers, e.g. StopAllRecord(TRUE, FALSE) logs "1,0" when TRUE is
        // 1.
        m_Stops.push_back(std::to_string(bFlushBuffer) + "," + std::to_string(bImmediately));
        m_bStopped = true;
        return TRUE;
    }
    BOOL StartCommonRecord() override
    {
        ++m_nStarts;
        m_bStopped = false;
        return TRUE;
    }

    CFakeSDSystem* m_pFs;
    bool m_bPaused = false;
    bool m_bStopped = false;
    int m_nStarts = 0;
    int m_nFiles = 0;
    uint64_t m_nFreedPerDelete = 0;
    int m_nOverflowChecks = 0;
    int m_nDeleted = 0;
    std::vector<std::string> m_Stops;
};

#endif
