/*
 * Carries out the card calls for the simulated board and keeps them inside its folder. Each call
 * resolves its paths with realpath and refuses a target not strictly inside the board's real root.
 * A regular file as mount source makes a plain folder card: FolderMount and FolderUmount add and
 * remove a line in the board's own mount table file. They hold g_TableLock for that and rewrite
 * the file through a temporary copy. Otherwise mount(2) and umount2(2) run only for a loop device
 * backed under the board, in the namespace recorded for the board.
 */
#include "Platform/Card.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/BoardRoot.h"

namespace {

// Guards the plain folder card's mount table file.
std::mutex g_TableLock;

bool RealPath(const std::string& path, std::string& out)
{
    char buf[PATH_MAX];
    // This fails when any part of the path is missing, so targets and sources must already exist.
    // Links are followed, so a link cannot point a path out of the board.
    if (realpath(path.c_str(), buf) == nullptr) {
        return false;
    }
    out = buf;
    return true;
}

// The real path of the board folder, or empty without a board.
std::string BoardReal()
{
    const std::string root = PlatformBoardRoot();
    std::string real;
    // A root that resolves to / is refused, since every absolute path would lie under it.
    if (root.empty() || !RealPath(root, real) || real == "/") {
        return std::string();
    }
    return real;
}

bool IsUnder(const std::string& path, const std::string& dir)
{
    // The path must be strictly below dir: dir itself is not under dir, and /boardX is not under
    // /board because the next byte must be a slash.
    return !dir.empty() && path.size() > dir.size() + 1 && path.compare(0, dir.size(), dir) == 0 &&
           path[dir.size()] == '/';
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str();
    // A missing file gives an empty string. Trailing newlines and blanks are trimmed so that a
    // recorded value compares equal to the link text.
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) {
        s.pop_back();
    }
    return s;
}

// The process runs in the mount namespace the card rig made for this board.
bool InBoardNamespace()
{
    const std::string expected = ReadText(XBoardPath("/card/mntns"));
    if (expected.empty()) {
        return false;
    }
    char buf[128];
    // The link text has the form mnt:[number] and must equal the recorded text exactly.
    ssize_t n = readlink("/proc/self/ns/mnt", buf, sizeof(buf) - 1);
    if (n <= 0) {
        return false;
    }
    // readlink does not terminate its text, so the terminator is added here.
    buf[n] = '\0';
    return expected == buf;
}

// `real` is a loop device whose backing file lies under the board folder.
bool IsBoardLoopDevice(const std::string& real, const std::string& board)
{
    const std::string prefix = "/dev/loop";
    // Only /dev/loop followed by digits alone is accepted, so a name such as /dev/loop0p1 is
    // refused.
    if (real.compare(0, prefix.size(), prefix) != 0 || real.size() == prefix.size()) {
        return false;
    }
    for (size_t i = prefix.size(); i < real.size(); ++i) {
        if (real[i] < '0' || real[i] > '9') {
            return false;
        }
    }
    struct stat st;
    if (stat(real.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) {
        return false;
    }
    // substr(5) drops /dev/, so /dev/loop3 reads /sys/block/loop3/loop/backing_file. A loop device
    // with no such file yields an empty string and is refused.
    std::string backing = ReadText("/sys/block/" + real.substr(5) + "/loop/backing_file");
    std::string backingReal;
    return !backing.empty() && RealPath(backing, backingReal) && IsUnder(backingReal, board);
}

// Mount table files escape blanks, newlines and backslashes as octal.
std::string Escape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
            char buf[8];
            // Example: a blank becomes \040, a tab \011, a newline \012 and a backslash \134, so a
            // path with blanks stays one field.
            snprintf(buf, sizeof(buf), "\\%03o", static_cast<unsigned>(static_cast<unsigned char>(c)));
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

// The board's mount table is a file of its own (the plain folder card), not
// the kernel's table.
bool TableIsFile(const std::string& table)
{
    struct stat st;
    // lstat is used, so a symbolic link such as one to the kernel's table is not a table file, and
    // the real mount path is taken instead.
    return lstat(table.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ReadLines(const std::string& path, std::vector<std::string>& lines)
{
    std::ifstream in(path);
    if (!in) {
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        // Empty lines are dropped; the result is false only when the file cannot be opened.
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return true;
}

int WriteLines(const std::string& path, const std::vector<std::string>& lines)
{
    // Writing to path.new and then renaming means a reader sees either the whole old table or the
    // whole new one.
    const std::string tmp = path + ".new";
    {
        std::ofstream out(tmp, std::ios::trunc);
        for (const std::string& l : lines) {
            out << l << '\n';
        }
        out.flush();
        // A failed write or flush gives EIO and leaves the table itself untouched.
        if (!out) {
            return EIO;
        }
    }
    return rename(tmp.c_str(), path.c_str()) == 0 ? 0 : errno;
}

// The second field (the folder, still escaped): fields are apart by blanks
// and tabs only, every other byte belongs to a name.
std::string SecondWord(const std::string& line)
{
    const char* const blanks = " \t";
    // Skips the leading blanks, the first field and the blanks after it; fewer than two fields
    // give an empty string. Example: src /b/card ext2 rw,relatime 0 0 gives /b/card.
    size_t a = line.find_first_not_of(blanks);
    a = a == std::string::npos ? a : line.find_first_of(blanks, a);
    a = a == std::string::npos ? a : line.find_first_not_of(blanks, a);
    if (a == std::string::npos) {
        return std::string();
    }
    const size_t end = line.find_first_of(blanks, a);
    return line.substr(a, end == std::string::npos ? std::string::npos : end - a);
}

int FolderMount(const std::string& table, const std::string& source, const std::string& targetReal,
                const char* fstype, int bReadOnly)
{
    // The lock spans the read, the check and the rewrite, so two mounts cannot both pass the busy
    // check.
    std::lock_guard<std::mutex> lock(g_TableLock);
    std::vector<std::string> lines;
    if (!ReadLines(table, lines)) {
        return ENODEV;
    }
    const std::string target = Escape(targetReal);
    for (const std::string& l : lines) {
        // Targets are compared in escaped form, as they are stored, and a target already listed
        // gives EBUSY.
        if (SecondWord(l) == target) {
            return EBUSY;
        }
    }
    // Example: a target of /b/card, read-only, gives the line: source /b/card ext2 ro,relatime 0
    // 0, with the source as given and the target resolved.
    lines.push_back(Escape(source) + " " + target + " " + fstype + (bReadOnly ? " ro" : " rw") + ",relatime 0 0");
    return WriteLines(table, lines);
}

int FolderUmount(const std::string& table, const std::string& targetReal)
{
    std::lock_guard<std::mutex> lock(g_TableLock);
    std::vector<std::string> lines;
    if (!ReadLines(table, lines)) {
        return EINVAL;
    }
    const std::string target = Escape(targetReal);
    // The search runs from the end, so the latest mount on the target is removed; a target not
    // listed gives EINVAL.
    for (size_t i = lines.size(); i-- > 0;) {
        if (SecondWord(lines[i]) == target) {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
            return WriteLines(table, lines);
        }
    }
    return EINVAL;
}

}  // namespace

const char* PlatformCardFsType()
{
    return "ext2";
}

int PlatformCardMount(const char* source, const char* target, const char* fstype, int bReadOnly)
{
    if (source == nullptr || target == nullptr || fstype == nullptr) {
        return EINVAL;
    }
    // The order of the checks decides the error: no board gives EPERM, missing paths ENOENT, a
    // target outside the board EPERM, and a target that is not a folder ENOTDIR.
    const std::string board = BoardReal();
    std::string targetReal;
    std::string sourceReal;
    if (board.empty()) {
        return EPERM;
    }
    if (!RealPath(target, targetReal)) {
        return ENOENT;
    }
    if (!RealPath(source, sourceReal)) {
        return ENOENT;
    }
    struct stat st;
    if (!IsUnder(targetReal, board) || stat(targetReal.c_str(), &st) != 0) {
        fprintf(stderr, "card mount refused, %s is not a folder of the board\n", target);
        return EPERM;
    }
    if (!S_ISDIR(st.st_mode)) {
        return ENOTDIR;
    }
    if (stat(sourceReal.c_str(), &st) != 0) {
        return ENOENT;
    }
    // A regular file as source needs to lie under the board and the table must be a file;
    // otherwise the result is ENOTBLK.
    if (S_ISREG(st.st_mode)) {
        const std::string table = XBoardPath("/proc/mounts");
        if (!IsUnder(sourceReal, board) || !TableIsFile(table)) {
            return ENOTBLK;
        }
        return FolderMount(table, source, targetReal, fstype, bReadOnly);
    }
    if (!S_ISBLK(st.st_mode)) {
        return ENOTBLK;
    }
    // Both refusals below log a line and give EPERM, and mount(2) runs only after both checks
    // pass.
    if (!IsBoardLoopDevice(sourceReal, board)) {
        fprintf(stderr, "card mount refused, %s is not a loop device of the board's card\n", source);
        return EPERM;
    }
    if (!InBoardNamespace()) {
        fprintf(stderr, "card mount refused, not in the board's own mount namespace\n");
        return EPERM;
    }
    unsigned long flags = bReadOnly ? MS_RDONLY : 0;
    // The source goes to mount(2) as given, and the target as resolved.
    return mount(source, targetReal.c_str(), fstype, flags, nullptr) == 0 ? 0 : errno;
}

int PlatformCardUmount(const char* target, int bDetach)
{
    if (target == nullptr) {
        return EINVAL;
    }
    const std::string board = BoardReal();
    std::string targetReal;
    if (board.empty()) {
        return EPERM;
    }
    if (!RealPath(target, targetReal)) {
        return ENOENT;
    }
    if (!IsUnder(targetReal, board)) {
        fprintf(stderr, "card unmount refused, %s is not a folder of the board\n", target);
        return EPERM;
    }
    const std::string table = XBoardPath("/proc/mounts");
    // When the table is a file, the unmount only edits the table and bDetach has no effect; the
    // namespace check applies only to real unmounts.
    if (TableIsFile(table)) {
        return FolderUmount(table, targetReal);
    }
    if (!InBoardNamespace()) {
        fprintf(stderr, "card unmount refused, not in the board's own mount namespace\n");
        return EPERM;
    }
    return umount2(targetReal.c_str(), bDetach ? MNT_DETACH : 0) == 0 ? 0 : errno;
}

const char* PlatformCardCheckCommand()
{
    return "e2fsck -p";
}

const char* PlatformCardRepairCommand()
{
    return "e2fsck -fy";
}

int PlatformCardCheckRepairedMax()
{
    // e2fsck: 1 errors corrected, 2 corrected and a reboot asked for (of a
    // mounted root only), 3 both; 4 and up errors left or the check failed.
    return 3;
}
