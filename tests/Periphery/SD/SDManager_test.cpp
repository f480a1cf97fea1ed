/*
 * Drives a single CSDManager over the in-memory system calls through each stage of a card's life:
 * the first poll and mount, the handling of the mount table, the check and repair of a dirty card,
 * read-only states, removal, callback registration, format, and the free-space policy towards a
 * recording client. Each test either uses the fixture's manager with its one registered SDStateLog
 * or builds its own system and manager per table row. It then checks the returned state bits, the
 * ordered log of calls made through the system calls, the callbacks, and the lines printed to
 * standard output and error. Board paths come from XBoardPath, and a test that moves the board
 * root sets it back before it ends.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Periphery/SD/SDManager.h"
#include "Platform/BoardRoot.h"
#include "support/TestBoard.h"
#include "tests/Periphery/SD/SDTestSupport.h"

namespace {

// State bits as the manager reports them, combined with | in the expected values.
const int I = emSDState_Insert;
const int M = emSDState_Mount;
const int RO = emSDState_ReadOnly;
const int WP = emSDState_WriteProtect;

// Searches again from one past each hit, so overlapping matches count as well: "aa" in "aaa"
// counts 2.
size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// A manager on the in-memory system calls, with the board's /dev and /sys
// files for the card's nodes and read-only attribute, and one recording
// callback.
class SDManagerTest : public ::testing::Test {
protected:
    // Every fixture test starts with m_Log registered, so its States hold each notification of
    // m_SD.
    void SetUp() override { ASSERT_TRUE(m_SD.RegisterSDStateCallback(SDStateLog::Record, &m_Log)); }

    std::string Dev() const { return XBoardPath("/dev/mmcblk0p1"); }
    std::string Dir() const { return XBoardPath("/tmp/mmc0"); }
    // Writes the board's sysfs read-only attribute; this is one shared file, so each table row
    // that builds its own manager sets it again.
    void SetSysReadOnly(bool ro) const { std::ofstream(m_Board.Path("/sys/block/mmcblk0/ro")) << (ro ? "1\n" : "0\n"); }

    // One poll with its standard output and error.
    int Poll(std::string* out = nullptr, std::string* err = nullptr)
    {
        // Captures both streams around one poll so tests can check the messages, and so a test's
        // output stays quiet when it passes none in.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int r = m_SD.CheckSDCard();
        std::string o = testing::internal::GetCapturedStdout();
        std::string e = testing::internal::GetCapturedStderr();
        if (out != nullptr) {
            *out = o;
        }
        if (err != nullptr) {
            *err = e;
        }
        return r;
    }
    int Format(std::string* out = nullptr)
    {
        testing::internal::CaptureStdout();
        int r = m_SD.Format();
        std::string o = testing::internal::GetCapturedStdout();
        if (out != nullptr) {
            *out = o;
        }
        return r;
    }
    // Turns a failed lookup into "(none)", so an unmounted card compares as a plain string.
    std::string MountPath()
    {
        char path[257];
        return m_SD.GetSDMountPath(path, sizeof(path)) ? std::string(path) : std::string("(none)");
    }
    // A mounted card with its first callback seen and the call log emptied.
    void MountCard()
    {
        // Asserts both the returned state and a single callback, then clears the call log, so a
        // test's later Calls queries see only what follows.
        ASSERT_EQ(Poll(), I | M);
        ASSERT_EQ(m_Log.States(), std::vector<int>({I | M}));
        m_Sys.ClearCalls();
    }

    // m_SD holds a pointer to m_Sys, so m_Sys must be declared before it.
    CTestBoard m_Board;
    CFakeSDSystem m_Sys;
    CSDManager m_SD{&m_Sys};
    SDStateLog m_Log;
};

// ---- insertion and the first poll ----

TEST_F(SDManagerTest, FirstPollReportsTheCardInOneCallback)
{
    struct tagCase {
        const char* name;
        bool inserted;
        bool writeProtect;
        bool sysReadOnly;
        std::vector<int> mountErrors;
        int state;
        const char* line;
    };
    // Each row is a fresh card at its first poll: the state expected, the one line expected on
    // standard output, and whether a mount path is offered, which it is exactly when M is set.
    const tagCase cases[] = {
        {"plain card", true, false, false, {}, I | M, "SD Card Not Read Only.\n"},
        {"write-protect switch on", true, true, false, {}, I | M | WP, "SD Card Write Protect.\n"},
        {"read-only block device", true, false, true, {}, I | M | RO, "SD Card Read Only.\n"},
        {"refused read-write, mounted read-only", true, false, false, {EACCES}, I | M | RO, "SD Card Read Only.\n"},
        {"no file system", true, false, false, {EINVAL}, I, "SD Card Mount Error.\n"},
        {"no card", false, false, false, {}, 0, "SD Card Removed.\n"},
    };
    for (const tagCase& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeSDSystem sys;
        sys.m_bInserted = c.inserted;
        sys.m_bProtected = c.writeProtect;
        // Each error queued here is returned by one mount attempt in turn; EACCES on the
        // read-write mount leads to a read-only mount, and EINVAL leaves the card unmounted.
        sys.m_MountErrors.assign(c.mountErrors.begin(), c.mountErrors.end());
        SetSysReadOnly(c.sysReadOnly);
        CSDManager sd(&sys);
        SDStateLog log;
        ASSERT_TRUE(sd.RegisterSDStateCallback(SDStateLog::Record, &log));
        testing::internal::CaptureStdout();
        int state = sd.CheckSDCard();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(sd.GetSDSate(), c.state);
        EXPECT_EQ(log.States(), std::vector<int>({c.state}));
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        char path[257];
        EXPECT_EQ(sd.GetSDMountPath(path, sizeof(path)), (c.state & M) ? TRUE : FALSE);
        // a second poll with nothing changed tells nobody
        sd.CheckSDCard();
        // A second poll with nothing changed adds no callback, so the log keeps exactly one entry.
        EXPECT_EQ(log.States().size(), 1u);
    }
}

TEST_F(SDManagerTest, MountRunsTheDeviceCommandsOnTheBoardFolder)
{
    std::string out;
    ASSERT_EQ(Poll(&out), I | M);
    // The full order of a mount: create the folder, clear whatever was mounted there, mount
    // read-write through the system call, force read-write with a remount, then read the file
    // system's size.
    const std::vector<std::string> expected = {
        "exec mkdir -p " + Dir() + " \n",
        "exec umount " + Dir() + " \n",
        "mount " + Dev() + " " + Dir() + " rw",
        "exec mount -oremount,rw " + Dir() + " \n",
        "statfs " + Dir(),
    };
    EXPECT_EQ(m_Sys.Calls(), expected);
    EXPECT_NE(out.find("mount -t ext2 " + Dev() + " " + Dir() + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("SD Card Mounted.Block Size:4096 Byte\n"), std::string::npos) << out;
    EXPECT_NE(out.find("SD Card Inserted.\n"), std::string::npos);
    EXPECT_NE(out.find("SD Card Write/Read.\n"), std::string::npos);
    // handed out as the device's path, not the board's
    EXPECT_EQ(MountPath(), "/tmp/mmc0/");
}

TEST_F(SDManagerTest, LatePartitionNodeIsRetriedWithoutStateChanges)
{
    // With the partition node gone, each poll fails to find it, reports an error, changes no state
    // and tries no mount; the card is mounted at the first poll after the node appears.
    ASSERT_EQ(unlink(m_Board.Path("/dev/mmcblk0p1").c_str()), 0);
    for (int i = 0; i < 3; ++i) {
        std::string err;
        EXPECT_EQ(Poll(nullptr, &err), 0);
        EXPECT_NE(err.find("Error["), std::string::npos);
        EXPECT_NE(err.find("Get SD Dev Node Name Error..."), std::string::npos) << err;
    }
    EXPECT_TRUE(m_Log.States().empty());
    EXPECT_TRUE(m_Sys.Calls("mount").empty());
    std::ofstream(m_Board.Path("/dev/mmcblk0p1")).close();
    EXPECT_EQ(Poll(), I | M);
    EXPECT_EQ(m_Log.States(), std::vector<int>({I | M}));
}

TEST_F(SDManagerTest, FirstPartitionOfTheFirstDiskPresent)
{
    // no mmcblk0 at all; mmcblk1 has only its second partition
    unlink(m_Board.Path("/dev/mmcblk0").c_str());
    unlink(m_Board.Path("/dev/mmcblk0p1").c_str());
    std::ofstream(m_Board.Path("/dev/mmcblk1")).close();
    std::ofstream(m_Board.Path("/dev/mmcblk1p2")).close();
    std::ofstream(m_Board.Path("/dev/mmcblk1p3")).close();
    EXPECT_EQ(Poll(), I | M);
    // The lowest partition present, p2, is taken, and the folder is named after disk 1.
    EXPECT_EQ(m_Sys.Calls("mount "), std::vector<std::string>(
                                         {"mount " + XBoardPath("/dev/mmcblk1p2") + " " + XBoardPath("/tmp/mmc1") + " rw"}));
    EXPECT_EQ(MountPath(), "/tmp/mmc1/");
}

TEST_F(SDManagerTest, UnreadableControllerChangesNothing)
{
    MountCard();
    // While the controller's registers cannot be read, the poll keeps the last state rather than
    // treating the card as removed.
    m_Sys.m_bRegistersFail = true;
    std::string err;
    EXPECT_EQ(Poll(nullptr, &err), I | M);
    EXPECT_NE(err.find("Error["), std::string::npos);
    EXPECT_TRUE(m_Sys.Calls("umount").empty());
    EXPECT_TRUE(m_Sys.Calls("detach").empty());
    EXPECT_EQ(m_Log.States().size(), 1u);
}

TEST_F(SDManagerTest, StaleMountAtInsertionIsReplaced)
{
    struct tagCase {
        const char* name;
        int busy;           // plain unmounts that fail
        bool detachFails;
        std::vector<std::string> calls;  // unmount and mount calls
    };
    // A mount of the card's node on its folder is already in the table before the first poll. The
    // manager must clear it with a plain unmount, a detach if that stays busy, and only then mount
    // again. If both fail, the mount already there is kept.
    const std::string dir = Dir();
    const std::string dev = Dev();
    const tagCase cases[] = {
        {"idle", 0, false, {"umount " + dir, "mount " + dev + " " + dir + " rw"}},
        {"busy", 1, false, {"umount " + dir, "detach " + dir, "mount " + dev + " " + dir + " rw"}},
        // the unmount fails for good: the mount there is taken as the card's
        {"stuck", -1, true, {"umount " + dir, "detach " + dir}},
    };
    for (const tagCase& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeSDSystem sys;
        // The table line's format: device, folder, type, options and two numbers.
        sys.m_strTable = dev + " " + dir + " ext2 rw,relatime 0 0\n";
        sys.m_nUmountBusy = c.busy;
        sys.m_bDetachFails = c.detachFails;
        CSDManager sd(&sys);
        testing::internal::CaptureStdout();
        EXPECT_EQ(sd.CheckSDCard(), I | M);
        std::string out = testing::internal::GetCapturedStdout();
        std::vector<std::string> calls;
        for (const std::string& call : sys.Calls()) {
            if (call.compare(0, 6, "umount") == 0 || call.compare(0, 6, "detach") == 0 ||
                call.compare(0, 5, "mount") == 0) {
                calls.push_back(call);
            }
        }
        EXPECT_EQ(calls, c.calls);
        // Exactly one line for the folder stays in every row, so the card is never mounted twice
        // on it.
        EXPECT_EQ(Count(sys.m_strTable, dir), 1u) << sys.m_strTable;
        EXPECT_EQ(out.find("UMOUNT ERROR[") != std::string::npos, c.detachFails) << out;
    }
}

TEST_F(SDManagerTest, AnotherDeviceOnTheMountFolderMakesTheCardReadOnly)
{
    // Another device on the card's folder makes the card count as read-only.
    m_Sys.m_strTable = "tmpfs " + Dir() + " tmpfs rw 0 0\n";
    EXPECT_EQ(Poll(), I | M | RO);
}

TEST_F(SDManagerTest, MountTableFieldsAreDecoded)
{
    // a board folder with a blank, written by the kernel as \040
    std::string root = m_Board.Dir() + "/with blank";
    // Builds a board root whose path holds a blank, so the kernel-style table writes the folder
    // with \040 and the manager must decode it to recognise its own mount.
    ASSERT_EQ(XTestRun("mkdir -p '" + root + "/dev' '" + root + "/sys/block/mmcblk0' && touch '" + root +
                       "/dev/mmcblk0' '" + root + "/dev/mmcblk0p1' && echo ok"),
              "ok\n");
    PlatformSetBoardRoot(root.c_str());
    CFakeSDSystem sys;
    CSDManager sd(&sys);
    testing::internal::CaptureStdout();
    EXPECT_EQ(sd.CheckSDCard(), I | M);
    // Shows that the table really holds the escaped form the manager had to match.
    EXPECT_NE(sys.m_strTable.find("/with\\040blank/tmp/mmc0 ext2 rw"), std::string::npos) << sys.m_strTable;
    sd.CheckSDCard();
    EXPECT_EQ(sd.GetSDSate(), I | M);
    sys.m_strTable.clear();  // and its loss is seen as well
    sd.CheckSDCard();
    testing::internal::GetCapturedStdout();
    // Once the line is gone, the next poll drops M and keeps I.
    EXPECT_EQ(sd.GetSDSate(), I);
    PlatformSetBoardRoot(m_Board.Dir().c_str());
}

// A board folder of its own inside the test board, with the card's nodes.
std::string XMakeBoardRoot(const std::string& root)
{
    // Creates the nodes of disk 0, its first partition and a writable read-only attribute, so a
    // poll under this root mounts normally.
    std::filesystem::create_directories(root + "/dev");
    std::filesystem::create_directories(root + "/sys/block/mmcblk0");
    std::ofstream(root + "/dev/mmcblk0").close();
    std::ofstream(root + "/dev/mmcblk0p1").close();
    std::ofstream(root + "/sys/block/mmcblk0/ro") << "0\n";
    return root;
}

// The kernel escapes only blank, tab, newline and backslash: every other byte
// of a name (\r, \v, \f, ...) stands raw inside its field.
TEST_F(SDManagerTest, MountTableFieldsSplitOnBlanksAndTabsOnly)
{
    typedef std::function<std::string(const std::string& dev, const std::string& dir)> Lines;
    const Lines none = [](const std::string&, const std::string&) { return std::string(); };
    // Escapes a path as it would appear in the table, so the rows' lines differ from the card's
    // only where the row means them to.
    const auto E = CFakeSDSystem::Escape;
    struct tagCase {
        const char* name;
        std::string leaf;  // a board folder of that name, or the test board
        Lines before;      // lines in the table before the first poll
        int state;
    };
    // The first four rows put raw control bytes, or an escaped tab and backslash, into the board
    // path; these must not split a field. The last three place lines that share text with the
    // card's device or folder; only real blanks and tabs separate fields, so only the
    // tab-separated row names the card's folder and makes the card read-only.
    const tagCase cases[] = {
        {"form feed in the board folder", "form\ffeed", none, I | M},
        {"carriage return in the board folder", "carriage\rreturn", none, I | M},
        {"vertical tab in the board folder", "vertical\vtab", none, I | M},
        {"tab and backslash in the board folder", "tab\tand\\backslash", none, I | M},
        {"another device on a folder named like the card's and more", "",
         [&](const std::string&, const std::string& dir) { return "tmpfs " + E(dir) + "\f/x tmpfs rw 0 0\n"; }, I | M},
        {"a source holding the card's node and folder", "",
         [&](const std::string& dev, const std::string& dir) { return E(dev) + "\v" + E(dir) + " /mnt/x ext2 rw 0 0\n"; },
         I | M},
        {"another device on the card's folder, fields apart by tabs", "",
         [&](const std::string&, const std::string& dir) { return "tmpfs\t" + E(dir) + "\ttmpfs\trw 0 0\n"; },
         I | M | RO},
    };
    for (const tagCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty leaf keeps the test board as the root.
        if (!c.leaf.empty()) {
            PlatformSetBoardRoot(XMakeBoardRoot(m_Board.Dir() + "/" + c.leaf).c_str());
        }
        CFakeSDSystem sys;
        sys.m_strTable = c.before(Dev(), Dir());
        CSDManager sd(&sys);
        testing::internal::CaptureStdout();
        EXPECT_EQ(sd.CheckSDCard(), c.state);
        EXPECT_EQ(sd.CheckSDCard(), c.state);  // and the next poll reads the same
        std::string out = testing::internal::GetCapturedStdout();
        // no line was taken for a stale mount of the card
        EXPECT_TRUE(sys.Calls("umount").empty()) << out;
        PlatformSetBoardRoot(m_Board.Dir().c_str());
    }
}

// Board paths reach the shell as one word each: read by a real shell, the
// device commands name exactly the board's card folder and partition.
TEST_F(SDManagerTest, DeviceCommandsQuoteTheBoardPaths)
{
    // A board root with a quote, a command substitution, a semicolon and an ampersand, so any
    // unquoted path would change what a shell runs.
    const std::string root = XMakeBoardRoot(m_Board.Dir() + "/it's a $(board);x & y");
    PlatformSetBoardRoot(root.c_str());
    CFakeSDSystem sys;
    CSDManager sd(&sys);
    testing::internal::CaptureStdout();
    ASSERT_EQ(sd.CheckSDCard(), I | M);
    // After the first poll, the line is marked read-only so that the second poll runs its remount;
    // the hook then marks it read-write again, as a successful remount would.
    sys.SetLineMode(Dir(), "ro");  // the poll remounts it read-write
    sys.m_ExecHook = [&](const std::string& cmd) {
        if (cmd.find("remount,rw") != std::string::npos) {
            sys.SetLineMode(Dir(), "rw");
        }
        return 0;
    };
    EXPECT_EQ(sd.CheckSDCard(), I | M);
    EXPECT_EQ(sd.Format(), 0);
    testing::internal::GetCapturedStdout();
    const struct {
        const char* program;
        std::string path;
    } commands[] = {
        {"mkdir -p ", Dir()}, {"umount ", Dir()}, {"mount -oremount,rw ", Dir()}, {"mkdosfs -v ", Dev()}};
    std::vector<std::string> seen;
    // Each exec command's argument text is handed to a real shell's printf, which must print
    // exactly one bracketed word equal to the board path.
    for (const std::string& call : sys.Calls("exec ")) {
        const std::string cmd = call.substr(5);
        for (const auto& c : commands) {
            if (cmd.compare(0, strlen(c.program), c.program) == 0) {
                seen.push_back(c.program);
                EXPECT_EQ(XTestRun("printf '[%s]\\n' " + cmd.substr(strlen(c.program))), "[" + c.path + "]\n") << cmd;
            }
        }
    }
    // The remount comes twice, once after the first mount and once from the second poll; the
    // format's unmount goes through the system call, not exec, so only the poll's umount shows up.
    EXPECT_EQ(seen, std::vector<std::string>({"mkdir -p ", "umount ", "mount -oremount,rw ",
                                              "mount -oremount,rw ", "mkdosfs -v "}));
    PlatformSetBoardRoot(m_Board.Dir().c_str());
}

TEST_F(SDManagerTest, MissingMountTableIsAnError)
{
    m_Sys.m_bTableMissing = true;
    std::string out, err;
    EXPECT_EQ(Poll(&out, &err), I);
    EXPECT_NE(err.find("/proc/mounts not found. Is the /proc filesystem mounted?"), std::string::npos) << err;
    EXPECT_NE(out.find("CHECK MOUNTED STATUS FAILED 2.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("SD Card Mount Error.\n"), std::string::npos) << out;
}

TEST_F(SDManagerTest, MountWhoseCheckFailsLeavesNothingMounted)
{
    struct tagCase {
        const char* name;
        std::vector<int> mountErrors;
        int busy;
        bool detachFails;
        std::vector<std::string> unmounts;  // after the mount
        size_t linesLeft;
    };
    // In every row the table cannot be read after the mount, so the manager undoes the mount it
    // could not confirm. A busy mount is detached, and when even the detach fails one line stays
    // in the table.
    const std::string dir = Dir();
    const tagCase cases[] = {
        {"idle", {}, 0, false, {"umount " + dir}, 0},
        {"busy", {}, -1, false, {"umount " + dir, "detach " + dir}, 0},
        {"mounted read-only", {EACCES}, 0, false, {"umount " + dir}, 0},
        {"cannot be unmounted", {}, -1, true, {"umount " + dir, "detach " + dir}, 1},
    };
    for (const tagCase& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeSDSystem sys;
        sys.m_bTableMissing = true;
        sys.m_MountErrors.assign(c.mountErrors.begin(), c.mountErrors.end());
        sys.m_nUmountBusy = c.busy;
        sys.m_bDetachFails = c.detachFails;
        CSDManager sd(&sys);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(sd.CheckSDCard(), I);
        std::string out = testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find("CHECK MOUNTED STATUS FAILED 2.\n"), std::string::npos) << out;
        EXPECT_NE(out.find("SD Card Mount Error.\n"), std::string::npos) << out;
        std::vector<std::string> unmounts = sys.Calls("umount");
        for (const std::string& d : sys.Calls("detach")) {
            unmounts.push_back(d);
        }
        EXPECT_EQ(unmounts, c.unmounts);
        EXPECT_EQ(Count(sys.m_strTable, dir), c.linesLeft) << sys.m_strTable;
        EXPECT_EQ(out.find("UMOUNT ERROR[") != std::string::npos, c.detachFails) << out;
    }
}

TEST_F(SDManagerTest, FailedMountWaitsForTheCardToComeBack)
{
    // Only the first mount attempt fails; the polls that follow make no second attempt while the
    // card stays in.
    m_Sys.m_MountErrors = {EINVAL};
    EXPECT_EQ(Poll(), I);
    Poll();
    Poll();
    EXPECT_EQ(m_Sys.Calls("mount ").size(), 1u);
    // A removal and a reinsertion clear the failure, and the next poll mounts the card; the
    // callbacks are I, then 0, then I | M.
    m_Sys.m_bInserted = false;
    EXPECT_EQ(Poll(), 0);
    m_Sys.m_bInserted = true;
    EXPECT_EQ(Poll(), I | M);
    EXPECT_EQ(m_Log.States(), std::vector<int>({I, 0, I | M}));
}

// ---- a card left dirty ----

// The first bytes of an ext2 partition whose superblock has the state `state`.
std::vector<uint8_t> Ext2Start(uint16_t state)
{
    // 2048 zero bytes with the superblock at byte 1024; the state goes little-endian into its
    // bytes 58 and 59, so state 3 writes 0x03 and 0x00.
    std::vector<uint8_t> b(2048, 0);
    b[1024 + 56] = 0x53;
    b[1024 + 57] = 0xEF;
    b[1024 + 58] = static_cast<uint8_t>(state);
    b[1024 + 59] = static_cast<uint8_t>(state >> 8);
    return b;
}

// The exit statuses, as the shell hands them back, of the automatic check
// ("e2fsck -p") and of the full repair ("e2fsck -fy"); negative: killed by
// that signal. Other commands exit 0; any other e2fsck is a fault.
std::function<int(const std::string&)> ToolExits(int check, int repair, std::vector<std::string>* runs = nullptr)
{
    // Returns a shell-style wait status, the exit code shifted into the high byte or the signal
    // number as it is: exit 4 gives 1024 and -9 gives 9, which matches the status the manager
    // prints.
    return [check, repair, runs](const std::string& cmd) {
        if (cmd.compare(0, 7, "e2fsck ") != 0) {
            return 0;
        }
        if (runs != nullptr) {
            runs->push_back(cmd);
        }
        int code;
        if (cmd.compare(0, 10, "e2fsck -p ") == 0) {
            code = check;
        } else if (cmd.compare(0, 11, "e2fsck -fy ") == 0) {
            code = repair;
        } else {
            // Any other e2fsck form counts as a test failure and is answered with 16.
            ADD_FAILURE() << "unexpected check command: " << cmd;
            code = 16;
        }
        return code < 0 ? -code : code << 8;
    };
}

// Marks a repairExit that the row never reaches because the automatic check already settled the
// card.
const int kNotRun = 0;  // a repair the case never reaches

TEST_F(SDManagerTest, DirtyCardIsCheckedAndRepairedBeforeTheMount)
{
    struct tagCase {
        const char* name;
        uint16_t fsState;
        int readError;
        int checkExit;
        int repairExit;
        bool writeProtect;
        bool sysReadOnly;
        bool checked;
        bool repaired;  // the full repair ran
        int state;
        const char* line;  // on stdout, or (not mounted) on stderr
    };
    // fsState and readError set what the superblock read returns. Dirty states lead to "e2fsck
    // -p"; exit codes 0 to 3 settle the card, while 4, 8 and a kill lead to "e2fsck -fy". If the
    // repair exits 4, 8 or is killed, the card is not mounted and the wait status computed by
    // ToolExits is printed. A write-protected or read-only card is mounted unchecked.
    const tagCase cases[] = {
        {"clean", 1, 0, 0, kNotRun, false, false, false, false, I | M, "SD Card Not Read Only.\n"},
        {"held by a file system", 0, EBUSY, 0, kNotRun, false, false, false, false, I | M, "SD Card Not Read Only.\n"},
        {"dirty, no errors", 0, 0, 0, kNotRun, false, false, true, false, I | M, "SD Card Checked: No Errors.\n"},
        {"dirty, repaired", 0, 0, 1, kNotRun, false, false, true, false, I | M,
         "SD Card Checked: Errors Repaired.\n"},
        {"errors recorded, repaired", 3, 0, 2, kNotRun, false, false, true, false, I | M,
         "SD Card Checked: Errors Repaired.\n"},
        {"repaired, reboot asked for", 0, 0, 3, kNotRun, false, false, true, false, I | M,
         "SD Card Checked: Errors Repaired.\n"},
        {"check refuses, repair mends", 0, 0, 4, 1, false, false, true, true, I | M,
         "SD Card Checked: Errors Repaired.\n"},
        {"check refuses, repair asks a reboot", 0, 0, 4, 3, false, false, true, true, I | M,
         "SD Card Checked: Errors Repaired.\n"},
        {"check did not run, repair finds nothing", 0, 0, 8, 0, false, false, true, true, I | M,
         "SD Card Checked: No Errors.\n"},
        {"check killed, repair mends", 0, 0, -9, 1, false, false, true, true, I | M,
         "SD Card Checked: Errors Repaired.\n"},
        {"repair leaves errors", 0, 0, 4, 4, false, false, true, true, I,
         "SD card check failed, the card is not mounted[status=1024]: e2fsck -fy "},
        {"repair did not run", 0, 0, 4, 8, false, false, true, true, I, "not mounted[status=2048]: e2fsck -fy "},
        {"repair killed", 0, 0, 4, -9, false, false, true, true, I, "not mounted[status=9]: e2fsck -fy "},
        {"dirty, write-protected", 0, 0, 4, 4, true, false, false, false, I | M | WP, "Not Checked: Read Only.\n"},
        {"dirty, read-only block device", 0, 0, 4, 4, false, true, false, false, I | M | RO,
         "Not Checked: Read Only.\n"},
    };
    const std::string check = "exec e2fsck -p " + Dev() + " \n";
    const std::string repair = "exec e2fsck -fy " + Dev() + " \n";
    for (const tagCase& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeSDSystem sys;
        sys.m_Partition = Ext2Start(c.fsState);
        // EBUSY on reading the partition skips the check, and the card is mounted as it is.
        sys.m_nPartitionError = c.readError;
        sys.m_bProtected = c.writeProtect;
        sys.m_ExecHook = ToolExits(c.checkExit, c.repairExit);
        SetSysReadOnly(c.sysReadOnly);
        CSDManager sd(&sys);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(sd.CheckSDCard(), c.state);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        const bool mounted = (c.state & M) != 0;
        EXPECT_NE((mounted ? out : err).find(c.line), std::string::npos) << out << err;
        // A failed repair raises the check-failed mark, so a mounted card must have it clear.
        EXPECT_EQ(sd.GetCardCheckFailed(), mounted ? FALSE : TRUE);
        EXPECT_EQ(err.find("Error[") != std::string::npos, !mounted) << err;
        // the check, then the repair, after the folder is free and before the mount
        std::vector<std::string> calls;
        for (const std::string& call : sys.Calls()) {
            if (call.compare(0, 5, "exec ") == 0 || call.compare(0, 6, "mount ") == 0) {
                calls.push_back(call);
            }
        }
        // The folder is created and cleared first, then the check and repair run, and only then
        // comes the mount with its remount.
        std::vector<std::string> expected = {"exec mkdir -p " + Dir() + " \n", "exec umount " + Dir() + " \n"};
        if (c.checked) {
            expected.push_back(check);
        }
        if (c.repaired) {
            expected.push_back(repair);
        }
        if (mounted) {
            expected.push_back("mount " + Dev() + " " + Dir() + " rw");
            expected.push_back("exec mount -oremount,rw " + Dir() + " \n");
        }
        EXPECT_EQ(calls, expected);
        const std::string checking = "SD Card Not Cleanly Unmounted, Checking: e2fsck -p " + Dev() + " \n";
        const std::string repairing = "SD Card Check Refused, Repairing: e2fsck -fy " + Dev() + " \n";
        EXPECT_EQ(out.find(checking) != std::string::npos, c.checked) << out;
        EXPECT_EQ(out.find(repairing) != std::string::npos, c.repaired) << out;
        if (c.repaired) {
            // The checking line must come before the repairing line.
            EXPECT_LT(out.find(checking), out.find(repairing)) << out;
        }
        // one verdict, after the last tool ran
        EXPECT_EQ(out.find("SD Card Checked: ") != std::string::npos, c.checked && mounted) << out;
    }
}

TEST_F(SDManagerTest, CardWhoseRepairFailedWaitsForTheCardToComeBack)
{
    std::vector<std::string> runs;
    m_Sys.m_Partition = Ext2Start(0);
    m_Sys.m_ExecHook = ToolExits(4, 4, &runs);
    // Check and repair both exit 4, so the card stays unmounted and marked.
    EXPECT_EQ(Poll(), I);
    EXPECT_TRUE(m_SD.GetCardCheckFailed());
    EXPECT_EQ(MountPath(), "(none)");
    EXPECT_EQ(runs, std::vector<std::string>({"e2fsck -p " + Dev() + " \n", "e2fsck -fy " + Dev() + " \n"}));
    // the polls that follow neither check, repair nor mount again
    EXPECT_EQ(Poll(), I);
    EXPECT_EQ(Poll(), I);
    // Still only the first check and repair, so the mark stops further tries while the card stays
    // in.
    EXPECT_EQ(runs.size(), 2u);
    EXPECT_TRUE(m_Sys.Calls("mount ").empty());
    EXPECT_TRUE(m_SD.GetCardCheckFailed());

    // taken out: the mark goes with it; put back: checked afresh, and
    // repaired this time
    m_Sys.m_bInserted = false;
    EXPECT_EQ(Poll(), 0);
    EXPECT_FALSE(m_SD.GetCardCheckFailed());
    m_Sys.m_bInserted = true;
    // This time the repair exits 1, so the reinserted card ends up mounted after a second check
    // and repair pair, four runs in all.
    m_Sys.m_ExecHook = ToolExits(4, 1, &runs);
    EXPECT_EQ(Poll(), I | M);
    EXPECT_EQ(runs.size(), 4u);
    EXPECT_FALSE(m_SD.GetCardCheckFailed());
    EXPECT_EQ(m_Log.States(), std::vector<int>({I, 0, I | M}));
}

TEST_F(SDManagerTest, CardWhoseRepairFailedCanBeFormatted)
{
    m_Sys.m_Partition = Ext2Start(0);
    m_Sys.m_ExecHook = ToolExits(4, 4);
    EXPECT_EQ(Poll(), I);
    ASSERT_TRUE(m_SD.GetCardCheckFailed());
    EXPECT_EQ(Format(), 0);
    EXPECT_FALSE(m_SD.GetCardCheckFailed());
    // Format is allowed on a marked card and clears the mark.
    EXPECT_EQ(m_Sys.Calls("exec mkdosfs").size(), 1u);
    // the fresh file system is clean: mounted without a check
    m_Sys.m_Partition = Ext2Start(1);
    std::vector<std::string> runs;
    // Tools that would fail if run, so an empty runs list shows that the clean superblock skipped
    // the check.
    m_Sys.m_ExecHook = ToolExits(4, 4, &runs);
    EXPECT_EQ(Poll(), I | M);
    EXPECT_TRUE(runs.empty());
}

// ---- a card that stays in ----

TEST_F(SDManagerTest, ReadOnlyMountIsRemountedBeforeItCounts)
{
    struct tagCase {
        int failures;   // remount runs that fail before one succeeds (3: all fail)
        int state;
        size_t runs;
        size_t sleeps;
    };
    // failures is how many remount runs fail before the hook marks the line read-write. Runs are
    // capped at three, with a sleep between runs, so two failures give three runs and two sleeps.
    // Three failures use up every try and set RO.
    const tagCase cases[] = {
        {0, I | M, 1, 0},
        {2, I | M, 3, 2},
        {3, I | M | RO, 3, 2},
    };
    for (const tagCase& c : cases) {
        SCOPED_TRACE("failures " + std::to_string(c.failures));
        CFakeSDSystem sys;
        CSDManager sd(&sys);
        SDStateLog log;
        ASSERT_TRUE(sd.RegisterSDStateCallback(SDStateLog::Record, &log));
        testing::internal::CaptureStdout();
        ASSERT_EQ(sd.CheckSDCard(), I | M);
        sys.ClearCalls();
        sys.SetLineMode(Dir(), "ro");
        int runs = 0;
        sys.m_ExecHook = [&](const std::string& cmd) {
            if (cmd.find("remount,rw") == std::string::npos) {
                return 0;
            }
            if (++runs > c.failures) {
                sys.SetLineMode(Dir(), "rw");
                return 0;
            }
            // Failing runs exit 32 in wait-status form.
            return 32 << 8;
        };
        EXPECT_EQ(sd.CheckSDCard(), c.state);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(sys.Calls("exec mount -oremount,rw " + Dir() + " \n").size(), c.runs);
        EXPECT_EQ(sys.Calls("sleep 1000").size(), c.sleeps);
        // The remount command is printed once per poll, however many times it runs.
        EXPECT_EQ(Count(out, "mount -oremount,rw " + Dir() + " \n"), 1u) << out;
        if (c.state & RO) {
            EXPECT_EQ(log.States(), std::vector<int>({I | M, I | M | RO}));
            // while the bit is set no remount is tried
            sys.ClearCalls();
            // While RO is set the poll tries no remount at all.
            sd.CheckSDCard();
            EXPECT_TRUE(sys.Calls("exec").empty());
            // read-write again clears it
            sys.SetLineMode(Dir(), "rw");
            EXPECT_EQ(sd.CheckSDCard(), I | M);
            EXPECT_EQ(log.States(), std::vector<int>({I | M, I | M | RO, I | M}));
        } else {
            EXPECT_EQ(log.States(), std::vector<int>({I | M}));
        }
    }
}

TEST_F(SDManagerTest, BlockDeviceTurnedReadOnlyWhileMounted)
{
    MountCard();
    SetSysReadOnly(true);
    EXPECT_EQ(Poll(), I | M | RO);
    // The attribute comes from the block device itself, so the poll sets RO without running any
    // command.
    EXPECT_TRUE(m_Sys.Calls("exec").empty());  // a remount cannot help
    EXPECT_EQ(m_Log.States(), std::vector<int>({I | M, I | M | RO}));
    SetSysReadOnly(false);
    EXPECT_EQ(Poll(), I | M);
}

TEST_F(SDManagerTest, VanishedMountLineClearsMount)
{
    MountCard();
    m_Sys.RemoveMountLine(Dir());
    EXPECT_EQ(Poll(), I);
    EXPECT_EQ(m_Log.States(), std::vector<int>({I | M, I}));
    EXPECT_EQ(MountPath(), "(none)");
    // Seeded with 1 to show that a failed query writes zero to both outputs.
    uint64_t total = 1, freeBytes = 1;
    EXPECT_FALSE(m_SD.GetDiskSpaceInfo(&total, &freeBytes));
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(freeBytes, 0u);
    // A second poll after the loss adds no callback.
    Poll();
    EXPECT_EQ(m_Log.States().size(), 2u);
}

TEST_F(SDManagerTest, UnreadableMountTableLeavesTheStateAlone)
{
    struct tagCase {
        const char* name;
        bool readOnlyLine;  // the table goes at the read after a remount
    };
    // A table that cannot be read, either at the poll's own check or at the check right after a
    // remount, must leave the mounted state, its path, its space and its callbacks untouched, and
    // must trigger no unmount.
    const tagCase cases[] = {
        {"poll", false},
        {"read after a remount", true},
    };
    for (const tagCase& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeSDSystem sys;
        CSDManager sd(&sys);
        SDStateLog log;
        ASSERT_TRUE(sd.RegisterSDStateCallback(SDStateLog::Record, &log));
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        ASSERT_EQ(sd.CheckSDCard(), I | M);
        sys.ClearCalls();
        if (c.readOnlyLine) {
            sys.SetLineMode(Dir(), "ro");
            sys.m_ExecHook = [&](const std::string& cmd) {
                if (cmd.find("remount,rw") != std::string::npos) {
                    sys.SetLineMode(Dir(), "rw");
                    sys.m_bTableMissing = true;
                }
                return 0;
            };
        } else {
            sys.m_bTableMissing = true;
        }
        EXPECT_EQ(sd.CheckSDCard(), I | M);
        EXPECT_EQ(sd.CheckSDCard(), I | M);
        char path[257];
        EXPECT_TRUE(sd.GetSDMountPath(path, sizeof(path)));
        uint64_t total = 0, freeBytes = 0;
        EXPECT_TRUE(sd.GetDiskSpaceInfo(&total, &freeBytes));
        sys.m_bTableMissing = false;
        sys.m_ExecHook = nullptr;
        EXPECT_EQ(sd.CheckSDCard(), I | M);
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out.find("SD Card Umounted."), std::string::npos) << out;
        EXPECT_NE(err.find("/proc/mounts not found."), std::string::npos) << err;
        EXPECT_EQ(log.States(), std::vector<int>({I | M}));
        EXPECT_TRUE(sys.Calls("umount").empty());
        EXPECT_TRUE(sys.Calls("detach").empty());
    }
}

// ---- removal ----

TEST_F(SDManagerTest, RemovalUnmountsTheFolderAndDetachesWhenBusy)
{
    struct tagCase {
        const char* name;
        int busy;
        std::vector<std::string> unmounts;
    };
    const tagCase cases[] = {
        {"idle", 0, {"umount " + Dir()}},
        {"file held open", -1, {"umount " + Dir(), "detach " + Dir()}},
    };
    for (const tagCase& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeSDSystem sys;
        CSDManager sd(&sys);
        SDStateLog log;
        ASSERT_TRUE(sd.RegisterSDStateCallback(SDStateLog::Record, &log));
        testing::internal::CaptureStdout();
        ASSERT_EQ(sd.CheckSDCard(), I | M);
        sys.ClearCalls();
        // -1 makes every plain unmount fail, so the busy row also needs a detach.
        sys.m_nUmountBusy = c.busy;
        sys.m_bInserted = false;
        EXPECT_EQ(sd.CheckSDCard(), 0);
        std::string out = testing::internal::GetCapturedStdout();
        std::vector<std::string> unmounts = sys.Calls("umount");
        for (const std::string& d : sys.Calls("detach")) {
            unmounts.push_back(d);
        }
        EXPECT_EQ(unmounts, c.unmounts);
        EXPECT_TRUE(sys.Calls("sleep").empty());  // the loop is not held up
        // Removal notifies twice, before the unmount and after it, both times with state 0.
        EXPECT_EQ(log.States(), std::vector<int>({I | M, 0, 0}));
        EXPECT_NE(out.find("SD Card Removed.\n"), std::string::npos);
        EXPECT_NE(out.find("[UMOUNT SD] umount " + Dir() + " \n"), std::string::npos) << out;
        EXPECT_NE(out.find("SD Card Umounted.\n"), std::string::npos);
        char path[257];
        EXPECT_FALSE(sd.GetSDMountPath(path, sizeof(path)));
        // back in: mounted again
        sys.m_nUmountBusy = 0;
        sys.m_bInserted = true;
        EXPECT_EQ(sd.CheckSDCard(), I | M);
        EXPECT_EQ(log.States(), std::vector<int>({I | M, 0, 0, I | M}));
    }
}

TEST_F(SDManagerTest, RemovalWhoseUnmountFailsKeepsMountUntilReinserted)
{
    MountCard();
    m_Sys.m_nUmountBusy = -1;
    m_Sys.m_bDetachFails = true;
    m_Sys.m_bInserted = false;
    // Left mounted after the failed unmount and detach, the card reports M alone, and the
    // callbacks show 0 and then M.
    EXPECT_EQ(Poll(), M);
    EXPECT_EQ(m_Log.States(), std::vector<int>({I | M, 0, M}));
    char path[257];
    EXPECT_FALSE(m_SD.GetSDMountPath(path, sizeof(path)));  // not inserted: unusable
    // the next insertion finds the stale mount and mounts afresh
    m_Sys.m_nUmountBusy = 0;
    m_Sys.m_bDetachFails = false;
    m_Sys.m_bInserted = true;
    // The reinsertion clears the stale mount and mounts again; a single table line shows it did
    // not mount twice.
    EXPECT_EQ(Poll(), I | M);
    EXPECT_EQ(Count(m_Sys.m_strTable, Dir()), 1u);
}

// ---- callbacks ----

struct tagNamed {
    std::vector<std::string>* order;
    std::string name;
    // Appends its name, so the order of the entries is the order of the calls.
    static int Call(int, void* priv)
    {
        tagNamed* n = static_cast<tagNamed*>(priv);
        n->order->push_back(n->name);
        return 0;
    }
};

TEST_F(SDManagerTest, CallbackTableHoldsSixteenInRegistrationOrder)
{
    CFakeSDSystem sys;
    CSDManager sd(&sys);
    std::vector<std::string> order;
    std::vector<std::unique_ptr<tagNamed>> named;
    for (int i = 0; i < 17; ++i) {
        named.emplace_back(new tagNamed{&order, "cb" + std::to_string(i)});
    }
    for (int i = 0; i < 16; ++i) {
        EXPECT_TRUE(sd.RegisterSDStateCallback(tagNamed::Call, named[i].get())) << i;
    }
    // The table has sixteen slots; the seventeenth registration is refused, and an unregistration
    // of a pair never registered fails.
    EXPECT_FALSE(sd.RegisterSDStateCallback(tagNamed::Call, named[16].get()));
    EXPECT_FALSE(sd.UnregisterSDStateCallback(tagNamed::Call, named[16].get()));
    // The data pointer matches cb3, but the function does not, so nothing is removed.
    EXPECT_FALSE(sd.UnregisterSDStateCallback(SDStateLog::Record, named[3].get()));  // function must match too
    // a free slot is reused; the newcomer is called last
    EXPECT_TRUE(sd.UnregisterSDStateCallback(tagNamed::Call, named[3].get()));
    EXPECT_TRUE(sd.RegisterSDStateCallback(tagNamed::Call, named[16].get()));
    EXPECT_FALSE(sd.RegisterSDStateCallback(tagNamed::Call, named[0].get()));  // full again
    testing::internal::CaptureStdout();
    sd.CheckSDCard();
    testing::internal::GetCapturedStdout();
    std::vector<std::string> expected;
    for (int i = 0; i < 17; ++i) {
        if (i != 3) {
            expected.push_back("cb" + std::to_string(i));
        }
    }
    EXPECT_EQ(order, expected);
}

// A callback may unregister itself or one due later in the same pass: the
// later one is not called any more, and nobody waits.
TEST_F(SDManagerTest, CallbacksUnregisteredDuringANotification)
{
    struct tagUnregistering {
        CSDManager* sd;
        std::vector<std::string>* order;
        std::string name;
        SD_STATE_CALLBACK_FUN fun;
        void* victim;
        std::vector<BOOL> results;
        static int Call(int, void* priv)
        {
            tagUnregistering* u = static_cast<tagUnregistering*>(priv);
            u->order->push_back(u->name);
            // Each result is what the unregistration returned during the notification: first
            // removes later once, then gets FALSE.
            u->results.push_back(u->sd->UnregisterSDStateCallback(u->fun, u->victim));
            return 0;
        }
    };
    CFakeSDSystem sys;
    CSDManager sd(&sys);
    std::vector<std::string> order;
    tagNamed later{&order, "later"};
    tagNamed last{&order, "last"};
    // first unregisters later, which is due after it in the same pass; self unregisters itself.
    tagUnregistering first{&sd, &order, "first", tagNamed::Call, &later, {}};
    tagUnregistering self{&sd, &order, "self", tagUnregistering::Call, nullptr, {}};
    self.victim = &self;
    for (std::pair<SD_STATE_CALLBACK_FUN, void*> cb : std::vector<std::pair<SD_STATE_CALLBACK_FUN, void*>>{
             {tagUnregistering::Call, &first}, {tagUnregistering::Call, &self}, {tagNamed::Call, &later},
             {tagNamed::Call, &last}}) {
        ASSERT_TRUE(sd.RegisterSDStateCallback(cb.first, cb.second));
    }
    testing::internal::CaptureStdout();
    sd.CheckSDCard();
    sys.m_bInserted = false;
    sd.CheckSDCard();
    testing::internal::GetCapturedStdout();
    // later is never called, self only in the first pass, and removal's two notifications reach
    // first and last alone.
    EXPECT_EQ(order, std::vector<std::string>({"first", "self", "last",     // inserted
                                               "first", "last",             // removed, before the unmount
                                               "first", "last"}));          // removed
    EXPECT_EQ(first.results, std::vector<BOOL>({TRUE, FALSE, FALSE}));
    EXPECT_EQ(self.results, std::vector<BOOL>({TRUE}));
}

TEST_F(SDManagerTest, DuplicateAndNullRegistrationsAreRefused)
{
    // The same pair twice, and a null function, are both refused.
    EXPECT_FALSE(m_SD.RegisterSDStateCallback(SDStateLog::Record, &m_Log));
    EXPECT_FALSE(m_SD.RegisterSDStateCallback(nullptr, &m_Log));
    SDStateLog other;
    EXPECT_TRUE(m_SD.RegisterSDStateCallback(SDStateLog::Record, &other));  // same function, other data
    Poll();
    EXPECT_EQ(m_Log.States(), std::vector<int>({I | M}));
    EXPECT_EQ(other.States(), std::vector<int>({I | M}));
}

struct tagListener {
    CSDManager* sd;
    std::vector<std::string> seen;
    // Records state:path:free bytes:format flag, with - for a failed query, as the listener sees
    // them from inside its own notification.
    static int Call(int state, void* priv)
    {
        tagListener* l = static_cast<tagListener*>(priv);
        char path[257];
        uint64_t total = 0, freeBytes = 0;
        BOOL hasPath = l->sd->GetSDMountPath(path, sizeof(path));
        BOOL hasSpace = l->sd->GetDiskSpaceInfo(&total, &freeBytes);
        l->seen.push_back(std::to_string(state) + ":" + (hasPath ? path : "-") + ":" +
                          (hasSpace ? std::to_string(freeBytes) : "-") + ":" +
                          std::to_string(l->sd->GetFormatStatusFlag()));
        return 0;
    }
};

TEST_F(SDManagerTest, ListenersSeeTheStateTheyAreToldAbout)
{
    tagListener l{&m_SD, {}};
    ASSERT_TRUE(m_SD.RegisterSDStateCallback(tagListener::Call, &l));
    Poll();
    EXPECT_EQ(Format(), 0);
    Poll();
    const std::string space = std::to_string(m_Sys.m_Fs.free_bytes);
    // The middle entry comes from the format's notification, before it runs, and the last from the
    // poll that remounts the card.
    EXPECT_EQ(l.seen, std::vector<std::string>({
                          "3:/tmp/mmc0/:" + space + ":0",
                          "1:-:-:1",  // the format has begun: no path, the flag is up
                          "3:/tmp/mmc0/:" + space + ":0",
                      }));
}

TEST_F(SDManagerTest, ListenersFindTheCardBackAfterAFailedFormat)
{
    tagListener l{&m_SD, {}};
    ASSERT_TRUE(m_SD.RegisterSDStateCallback(tagListener::Call, &l));
    Poll();
    // Every unmount fails, so the format gives up with -2 and restores the mounted card.
    m_Sys.m_nUmountBusy = -1;
    EXPECT_EQ(Format(), -2);
    const std::string space = std::to_string(m_Sys.m_Fs.free_bytes);
    // The flag is still up at the card-back notification because the format has not yet returned.
    EXPECT_EQ(l.seen, std::vector<std::string>({
                          "3:/tmp/mmc0/:" + space + ":0",
                          "1:-:-:1",
                          "3:/tmp/mmc0/:" + space + ":1",  // told the card is back, and it is
                      }));
}

// ---- format ----

TEST_F(SDManagerTest, FormatResults)
{
    struct tagCase {
        const char* name;
        bool inserted;
        int mountError;   // at the card's first mount
        int busy;         // plain unmounts that fail
        int mkdosFailures;
        int result;
        std::vector<int> states;  // callbacks from the format on
        size_t mkdosRuns;
        size_t sleeps;
    };
    // states holds only callbacks from the format on, since the log is registered after the first
    // poll. mkdosfs runs until it succeeds, up to five times, with sleeps between runs. An unmount
    // that never succeeds gives -2, with the card restored and told I | M. The card that failed to
    // mount still formats.
    const tagCase cases[] = {
        {"no card", false, 0, 0, 0, -1, {}, 0, 0},
        {"formatted", true, 0, 0, 0, 0, {I}, 1, 0},
        {"formatted at the third run", true, 0, 0, 2, 0, {I}, 3, 2},
        {"card held open", true, 0, -1, 0, -2, {I, I | M}, 0, 4},
        {"mkdosfs fails", true, 0, 0, 5, -3, {I}, 5, 4},
        {"unmountable card", true, EINVAL, 0, 0, 0, {I}, 1, 0},
    };
    for (const tagCase& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeSDSystem sys;
        sys.m_bInserted = c.inserted;
        if (c.mountError != 0) {
            sys.m_MountErrors = {c.mountError};
        }
        CSDManager sd(&sys);
        testing::internal::CaptureStdout();
        const int before = sd.CheckSDCard();
        SDStateLog log;
        ASSERT_TRUE(sd.RegisterSDStateCallback(SDStateLog::Record, &log));
        sys.ClearCalls();
        sys.m_nUmountBusy = c.busy;
        int runs = 0;
        // The first mkdosFailures runs exit 1 in wait-status form (256), which the message for -3
        // prints.
        sys.m_ExecHook = [&](const std::string& cmd) { return cmd.find("mkdosfs") == 0 && ++runs <= c.mkdosFailures ? 1 << 8 : 0; };
        EXPECT_EQ(sd.Format(), c.result);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(log.States(), c.states);
        EXPECT_EQ(sys.Calls("exec mkdosfs -v " + Dev() + " \n").size(), c.mkdosRuns);
        EXPECT_EQ(sys.Calls("sleep 1000").size(), c.sleeps);
        EXPECT_FALSE(sd.GetFormatStatusFlag());
        for (const std::string& call : sys.Calls("umount")) {
            EXPECT_EQ(call, "umount " + Dir());  // by folder, never by device node
        }
        EXPECT_TRUE(sys.Calls("detach").empty());
        // After a failed unmount the state is put back as it was; after any format that ran, it is
        // 0 until the next poll.
        if (c.result == -2) {
            EXPECT_EQ(sd.GetSDSate(), before);
            EXPECT_NE(out.find("umount sd error.\n"), std::string::npos);
        } else if (c.result != -1) {
            EXPECT_EQ(sd.GetSDSate(), 0);
            EXPECT_NE(out.find("[FORMAT SD] mkdosfs -v " + Dev() + " \n"), std::string::npos) << out;
        }
        if (c.result == -3) {
            EXPECT_NE(out.find("SD Format try count = 5(ret = 256,"), std::string::npos) << out;
        }
        // the poll runs again afterwards and sees the card as newly arrived
        sys.m_nUmountBusy = 0;
        // The poll after the format sees the card as newly arrived and mounts it, except when it
        // was never inserted or the format restored the old state.
        log.states.clear();
        testing::internal::CaptureStdout();
        const int after = sd.CheckSDCard();
        testing::internal::GetCapturedStdout();
        if (c.result == -1) {
            EXPECT_EQ(after, 0);
        } else if (c.result == -2) {
            EXPECT_EQ(after, before);
            EXPECT_TRUE(log.States().empty());
        } else {
            EXPECT_EQ(after, I | M);
            EXPECT_EQ(log.States(), std::vector<int>({I | M}));
        }
    }
}

TEST_F(SDManagerTest, FormatNeverRunsMkdosfsOnAMountedPartition)
{
    struct tagCase {
        const char* name;
        std::function<void(CFakeSDSystem&, CSDManager&)> steps;  // from a fresh card to the format
        int busy;                 // plain unmounts at the format that fail
        bool tableMissing;        // at the format
        int result;
        bool folderUnmounted;     // an unmount of the card's folder was asked for
    };
    const std::string dev = Dev();
    // the mount is not seen in the table and cannot be undone: Mount stays clear
    auto lostMount = [](CFakeSDSystem& sys, CSDManager& sd) {
        sys.m_bTableMissing = true;
        sys.m_nUmountBusy = -1;
        sys.m_bDetachFails = true;
        sd.CheckSDCard();
        sys.m_bTableMissing = false;
        sys.m_nUmountBusy = 0;
        sys.m_bDetachFails = false;
        sd.CheckSDCard();
    };
    const tagCase cases[] = {
        {"mount, one unreadable table read, polls",
         [](CFakeSDSystem& sys, CSDManager& sd) {
             sd.CheckSDCard();
             sys.m_bTableMissing = true;
             sd.CheckSDCard();
             sys.m_bTableMissing = false;
             sd.CheckSDCard();
             sd.CheckSDCard();
         },
         0, false, 0, true},
        {"Mount bit clear, folder mounted", lostMount, 0, false, 0, true},
        {"Mount bit clear, folder mounted and busy", lostMount, -1, false, -2, true},
        {"partition mounted on another folder",
         [dev](CFakeSDSystem& sys, CSDManager& sd) {
             sys.m_MountErrors = {EINVAL};
             sd.CheckSDCard();
             sys.m_strTable = dev + " /mnt/other ext2 rw 0 0\n";
         },
         0, false, -2, false},
        {"unreadable table, Mount bit clear",
         [](CFakeSDSystem& sys, CSDManager& sd) {
             sys.m_MountErrors = {EINVAL};
             sd.CheckSDCard();
         },
         0, true, -2, false},
        {"unreadable table after the folder's unmount", [](CFakeSDSystem&, CSDManager& sd) { sd.CheckSDCard(); }, 0,
         true, 0, true},
    };
    for (const tagCase& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeSDSystem sys;
        CSDManager sd(&sys);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        c.steps(sys, sd);
        const int before = sd.GetSDSate();
        ASSERT_NE(before & I, 0);
        sys.ClearCalls();
        sys.m_nUmountBusy = c.busy;
        sys.m_bTableMissing = c.tableMissing;
        int runs = 0, runsMounted = 0;
        // runsMounted counts mkdosfs runs made while the table still names the partition, which
        // must never happen.
        sys.m_ExecHook = [&](const std::string& cmd) {
            if (cmd.find("mkdosfs") == 0) {
                ++runs;
                std::lock_guard<std::mutex> lock(sys.m_Lock);
                runsMounted += sys.m_strTable.find(dev) != std::string::npos ? 1 : 0;
            }
            return 0;
        };
        EXPECT_EQ(sd.Format(), c.result);
        std::string out = testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(runsMounted, 0);
        // mkdosfs runs only when the format succeeds; when the partition is mounted elsewhere or
        // its status is unknown, the format refuses with -2 and unmounts nothing there.
        EXPECT_EQ(runs, c.result == 0 ? 1 : 0);
        EXPECT_EQ(!sys.Calls("umount " + Dir()).empty(), c.folderUnmounted);
        EXPECT_TRUE(sys.Calls("umount /mnt/other").empty());
        if (c.result == -2) {
            EXPECT_NE(out.find("umount sd error.\n"), std::string::npos) << out;
            EXPECT_EQ(sd.GetSDSate(), before);
        }
    }
}

TEST_F(SDManagerTest, FormatFlagIsRestoredForTheCaller)
{
    MountCard();
    // A flag the caller raised before the format is still up afterwards.
    m_SD.SetFormatStatusFlag(TRUE);
    EXPECT_EQ(Format(), 0);
    EXPECT_TRUE(m_SD.GetFormatStatusFlag());
    m_SD.SetFormatStatusFlag(FALSE);
    EXPECT_FALSE(m_SD.GetFormatStatusFlag());
}

TEST_F(SDManagerTest, PollAndFreeSpacePassStandStillDuringFormat)
{
    MountCard();
    CRecordDouble record(&m_Sys);
    record.m_nFiles = 10;
    m_Sys.m_Fs.free_bytes = 0;
    m_SD.SetRecordClient(&record);
    std::vector<int> polls;
    // Polls and runs a free-space pass from inside the format's own mkdosfs, on the same thread;
    // each must return at once without mounting or trimming.
    m_Sys.m_ExecHook = [&](const std::string& cmd) {
        if (cmd.find("mkdosfs") == 0) {
            polls.push_back(m_SD.CheckSDCard());
            m_SD.CheckSDCardFreeSpace();
        }
        return 0;
    };
    EXPECT_EQ(Format(), 0);
    EXPECT_EQ(polls, std::vector<int>({1}));
    EXPECT_TRUE(m_Sys.Calls("mount ").empty());
    EXPECT_EQ(record.m_nOverflowChecks, 0);
    EXPECT_EQ(record.m_nDeleted, 0);
}

// ---- free space ----

TEST_F(SDManagerTest, FreeSpacePolicy)
{
    const uint64_t T = SD_FREE_SPACE_THRESHOLD;
    const uint64_t MiB = 1ULL << 20;
    struct tagCase {
        const char* name;
        uint64_t freeBytes;
        int files;
        uint64_t freedPerDelete;
        bool paused;
        bool writeProtect;
        int overflowChecks;
        int deleted;
        size_t stops;
        size_t lines;   // "SD FREE SPACE = ..." lines
    };
    // A pass trims only when free space is at or below the floor, one block or one byte above does
    // nothing. It deletes one file per step, printing a line each time, until the space is above
    // the floor: 3 MiB below with 1 MiB per deletion takes four. Without files it stops recording
    // and logs the error. Deletions that free nothing end after 256. Pauses and write protection
    // skip the pass.
    const tagCase cases[] = {
        {"one block above", T + 4096, 5, MiB, false, false, 0, 0, 0, 0},
        {"one byte above", T + 1, 5, MiB, false, false, 0, 0, 0, 0},
        {"exactly at the floor", T, 5, MiB, false, false, 1, 1, 0, 1},
        {"three MiB below", T - 3 * MiB, 9, MiB, false, false, 1, 4, 0, 4},
        {"nothing left to delete", T, 0, MiB, false, false, 1, 0, 1, 1},
        {"runs out while deleting", T - 3 * MiB, 2, MiB, false, false, 1, 2, 1, 3},
        {"recording paused", T - MiB, 5, MiB, true, false, 0, 0, 0, 0},
        {"write-protected card", T - MiB, 5, MiB, false, true, 0, 0, 0, 0},
        {"deletions that free nothing", T, 100000, 0, false, false, 1, 256, 0, 256},
    };
    for (const tagCase& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeSDSystem sys;
        sys.m_bProtected = c.writeProtect;
        CSDManager sd(&sys);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        sd.CheckSDCard();
        CRecordDouble record(&sys);
        record.m_nFiles = c.files;
        record.m_nFreedPerDelete = c.freedPerDelete;
        record.m_bPaused = c.paused;
        sys.m_Fs.free_bytes = c.freeBytes;
        sd.SetRecordClient(&record);
        sd.CheckSDCardFreeSpace();
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(record.m_nOverflowChecks, c.overflowChecks);
        EXPECT_EQ(record.m_nDeleted, c.deleted);
        // Each stop made by the policy is recorded as this string.
        EXPECT_EQ(record.m_Stops, std::vector<std::string>(c.stops, "0,1"));
        EXPECT_EQ(Count(out, "SD FREE SPACE = "), c.lines);
        EXPECT_EQ(Count(err, "NOT ANY COMMON RECORD FILE TO DELETE..."), c.stops);
        if (c.lines > 0) {
            EXPECT_NE(out.find("SD FREE SPACE = " + std::to_string(c.freeBytes) + ", THRESHOLD = 536870912\n"),
                      std::string::npos)
                << out;
        }
    }
}

// Recording the policy stopped for want of room starts again at the first
// pass that finds more than the floor free; a stop or pause of anyone else
// is left alone.
TEST_F(SDManagerTest, NoRoomStopEndsWhenAPassFindsRoom)
{
    const uint64_t T = SD_FREE_SPACE_THRESHOLD;
    // freeBytes and statFails apply to the second pass. The first pass either leaves the policy's
    // own stop at the floor or the engine is stopped by someone else; only the policy's stop is
    // lifted, once the pass finds room, even if the engine was paused meanwhile.
    struct tagCase {
        const char* name;
        bool stoppedByPolicy;  // else stopped by someone else
        bool paused;           // paused as well before the pass
        uint64_t freeBytes;    // when the pass runs
        bool statFails;
        int starts;
        bool noSpaceAfter;
    };
    const tagCase cases[] = {
        {"room again", true, false, T + 1, false, 1, false},
        {"still at the floor", true, false, T, false, 0, true},
        {"space unknown", true, false, T + (1ULL << 30), true, 0, true},
        {"paused meanwhile", true, true, T + 1, false, 1, false},
        {"stopped by a card change", false, false, T + 1, false, 0, false},
        {"paused by the app", false, true, T + 1, false, 0, false},
    };
    for (const tagCase& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeSDSystem sys;
        CSDManager sd(&sys);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        sd.CheckSDCard();
        CRecordDouble record(&sys);
        sd.SetRecordClient(&record);
        sys.m_Fs.free_bytes = T;
        // At the floor with no files, this pass stops recording and raises the no-space flag.
        if (c.stoppedByPolicy) {
            sd.CheckSDCardFreeSpace();
        } else {
            record.m_bStopped = true;
        }
        testing::internal::GetCapturedStdout();
        const std::string stopErr = testing::internal::GetCapturedStderr();
        ASSERT_EQ(record.m_Stops.size(), c.stoppedByPolicy ? 1u : 0u) << stopErr;
        ASSERT_EQ(sd.GetNoSpaceFlag(), c.stoppedByPolicy ? TRUE : FALSE);

        record.m_bPaused = c.paused;
        sys.m_Fs.free_bytes = c.freeBytes;
        sys.m_bStatFails = c.statFails;
        const int checks = record.m_nOverflowChecks;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        sd.CheckSDCardFreeSpace();
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(record.m_nStarts, c.starts);
        EXPECT_EQ(sd.GetNoSpaceFlag(), c.noSpaceAfter ? TRUE : FALSE);
        EXPECT_EQ(record.m_bStopped, c.starts == 0);
        EXPECT_EQ(Count(out, "SD FREE SPACE = " + std::to_string(c.freeBytes) + ", RECORDING AGAIN\n"),
                  static_cast<size_t>(c.starts))
            << out;
        // a stopped engine is not trimmed and not stopped again
        EXPECT_EQ(record.m_nOverflowChecks, checks);
        // The second pass neither trims nor stops the engine again.
        EXPECT_EQ(record.m_Stops.size(), c.stoppedByPolicy ? 1u : 0u);
        EXPECT_EQ(Count(err, "NOT ANY COMMON RECORD FILE TO DELETE..."), 0u) << err;
    }
}

TEST_F(SDManagerTest, FreeSpacePolicyNeedsAnEngineAndAFileSystem)
{
    MountCard();
    m_Sys.m_Fs.free_bytes = 0;
    // Without a record client the pass has nobody to ask and does nothing.
    m_SD.CheckSDCardFreeSpace();  // no engine: nothing to ask
    CRecordDouble record(&m_Sys);
    record.m_nFiles = 3;
    record.m_nFreedPerDelete = 1ULL << 30;
    m_SD.SetRecordClient(&record);
    // Without a readable file system the pass does nothing either; once it is readable, one
    // deletion of 1 GiB lifts the space above the floor.
    m_Sys.m_bStatFails = true;
    m_SD.CheckSDCardFreeSpace();
    EXPECT_EQ(record.m_nOverflowChecks, 0);
    EXPECT_EQ(record.m_nDeleted, 0);
    m_Sys.m_bStatFails = false;
    testing::internal::CaptureStdout();
    m_SD.CheckSDCardFreeSpace();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(record.m_nDeleted, 1);
}

// ---- getters ----

TEST_F(SDManagerTest, MountPathNeedsRoomForTheSlash)
{
    MountCard();
    char path[11];
    // "/tmp/mmc0/" is ten characters plus the terminating zero, so a length of 10 is refused and
    // 11 succeeds.
    EXPECT_FALSE(m_SD.GetSDMountPath(path, 10));  // "/tmp/mmc0/" needs 11 bytes
    EXPECT_TRUE(m_SD.GetSDMountPath(path, 11));
    EXPECT_STREQ(path, "/tmp/mmc0/");
    EXPECT_FALSE(m_SD.GetSDMountPath(nullptr, 11));
}

TEST_F(SDManagerTest, DiskSpaceOfTheMountedCard)
{
    // Before a mount the query fails and zeroes total.
    uint64_t total = 1, freeBytes = 1;
    EXPECT_FALSE(m_SD.GetDiskSpaceInfo(&total, &freeBytes));
    EXPECT_EQ(total, 0u);
    MountCard();
    EXPECT_TRUE(m_SD.GetDiskSpaceInfo(&total, &freeBytes));
    EXPECT_EQ(total, m_Sys.m_Fs.total_bytes);
    EXPECT_EQ(freeBytes, m_Sys.m_Fs.free_bytes);
    // MountCard cleared the log, so this single statfs on the folder comes from the query itself.
    EXPECT_EQ(m_Sys.Calls("statfs"), std::vector<std::string>({"statfs " + Dir()}));
}

}  // namespace
