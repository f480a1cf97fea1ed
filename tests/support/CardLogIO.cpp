/*
 * Mirrors every change made through the card I/O calls under one root folder as a log of ops on
 * numbered nodes, while each call still goes to the CCardIO implementation. A node indexes
 * parallel vectors holding its kind, path, device/inode key, expected bytes and expected child
 * names; folders are found by relative path in m_Dirs and files by key in m_Files, so a file keeps
 * its node across renames. The constructor records the existing tree as a synced base. Calls stat
 * their target before delegating and log only once the delegated call succeeds. At each sync the
 * model is compared with the disk, and changes made without this layer are logged ahead of the
 * sync and noted in the around list.
 */
#include "support/CardLogIO.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace {

// Set while this thread is in one of the layer's own syncs.
thread_local bool t_bInLayerSync = false;

// Sets the flag for the scope of the layer's own Sync and SyncData, so SyncedAround, if reached on
// the same thread, returns before locking m_Mutex again, which that thread already holds.
class CInLayerSync {
public:
    CInLayerSync() { t_bInLayerSync = true; }
    ~CInLayerSync() { t_bInLayerSync = false; }
    CInLayerSync(const CInLayerSync&) = delete;
    CInLayerSync& operator=(const CInLayerSync&) = delete;
};

// Keeps the delegated call's errno over the logging.
class CErrnoKeeper {
public:
    // Built right after the delegated call, so errno is taken from that call; lstat, fstat or
    // readlink failures during the logging cannot change what the caller sees.
    CErrnoKeeper() : m_nErrno(errno) {}
    ~CErrnoKeeper() { errno = m_nErrno; }
    CErrnoKeeper(const CErrnoKeeper&) = delete;
    CErrnoKeeper& operator=(const CErrnoKeeper&) = delete;

private:
    int m_nErrno;
};

// "a/b/c" gives "a/b"; a bare name gives "", the root's own relative path.
std::string XParentOf(const std::string& rel)
{
    const size_t slash = rel.rfind('/');
    return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

// "a/b/c" gives "c"; a name without a slash comes back whole.
std::string XNameOf(const std::string& rel)
{
    const size_t slash = rel.rfind('/');
    return slash == std::string::npos ? rel : rel.substr(slash + 1);
}

// An empty dir means the root, so "x" stays "x" instead of becoming "/x".
std::string XJoin(const std::string& dir, const std::string& name)
{
    return dir.empty() ? name : dir + "/" + name;
}

// The bytes of an open file, from its start.
bool XReadFd(int fd, std::string& out)
{
    // Uses pread from offset 0, so the descriptor's file position is left alone for the caller.
    out.clear();
    char buf[65536];
    for (off_t at = 0;;) {
        const ssize_t n = pread(fd, buf, sizeof(buf), at);
        // An interrupted read is retried at the same offset.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // End of file ends with true; an error, such as EBADF on a write-only descriptor, ends
        // with false and leaves the bytes read so far in out.
        if (n <= 0) {
            return n == 0;
        }
        out.append(buf, static_cast<size_t>(n));
        at += n;
    }
}

bool XReadPath(const std::string& path, std::string& out)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = XReadFd(fd, out);
    close(fd);
    return ok;
}

// A listing error ends the walk early and returns what was read; the result is sorted because
// ReconcileDir uses binary_search on it.
std::vector<std::string> XListDir(const std::string& path)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// One readable line per op; a 3-byte write at offset 10 of "a/b" reads "write 3 bytes at 10 of
// a/b", and the root folder shows as "/".
std::string XDescribeCardOp(const tagCardOp& op)
{
    switch (op.op) {
    case emCardOp_MakeDir:
        return "mkdir " + op.path;
    case emCardOp_Create:
        return "create " + op.path;
    case emCardOp_Rename:
        return "rename " + op.path + " -> " + op.toName;
    case emCardOp_Unlink:
        return "unlink " + op.path;
    case emCardOp_RemoveDir:
        return "rmdir " + op.path;
    case emCardOp_Write:
        return "write " + std::to_string(op.bytes.size()) + " bytes at " + std::to_string(op.offset) + " of " +
               op.path;
    case emCardOp_Truncate:
        return "truncate " + op.path + " to " + std::to_string(op.offset);
    case emCardOp_SyncFile:
        return std::string(op.bDataOnly ? "fdatasync " : "fsync ") + op.path;
    case emCardOp_SyncDir:
        return "fsync folder " + (op.path.empty() ? std::string("/") : op.path);
    case emCardOp_Mark:
        return "-- " + op.bytes;
    }
    return "?";
}

// The root is normalized and stripped of trailing slashes so Relative can compare it as a prefix;
// "/" itself keeps its slash.
CCardLogIO::CCardLogIO(const std::string& root)
    : m_strRoot(std::filesystem::path(root).lexically_normal().string())
{
    while (m_strRoot.size() > 1 && m_strRoot.back() == '/') {
        m_strRoot.pop_back();
    }
    struct stat st;
    // Node 0 is always the root, with path ""; a root that cannot be stat'ed gets a default
    // FileKey.
    const int node = NewNode(true, "", lstat(m_strRoot.c_str(), &st) == 0 ? FileKey(st.st_dev, st.st_ino) : FileKey());
    m_Dirs[""] = node;
    // Adopts the whole existing tree, logging a mkdir, create and write for each folder and file
    // found.
    ReconcileDir(node, "");
    // All of it on the card.
    for (size_t i = 0; i < m_Log.ops.size(); ++i) {
        if (m_Log.ops[i].op == emCardOp_Create) {
            Log(emCardOp_SyncFile, m_Log.ops[i].node, "");
        }
    }
    // A sync for every folder node, so the base folder entries count as durable.
    for (size_t i = 0; i < m_Log.nodeIsDir.size(); ++i) {
        if (m_Log.nodeIsDir[i]) {
            Log(emCardOp_SyncDir, static_cast<int>(i), "");
        }
    }
    // baseOps marks where the base ends, and m_Around is cleared because the adoption above added
    // "made" notes that are not changes made around the layer.
    m_Log.baseOps = m_Log.ops.size();
    m_Around.clear();
}

// Purely lexical, with no symlink resolution: with root "/card", "/card/a/../b/" gives "b", the
// root itself gives "", and "/cardx/b" is refused by the check for '/' after the prefix.
bool CCardLogIO::Relative(const char* path, std::string& rel) const
{
    if (path == nullptr) {
        return false;
    }
    std::filesystem::path p(path);
    if (p.is_relative()) {
        std::error_code ec;
        p = std::filesystem::current_path(ec) / p;
    }
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') {
        s.pop_back();
    }
    if (s == m_strRoot) {
        rel.clear();
        return true;
    }
    if (s.size() > m_strRoot.size() && s.compare(0, m_strRoot.size(), m_strRoot) == 0 &&
        s[m_strRoot.size()] == '/') {
        rel = s.substr(m_strRoot.size() + 1);
        return true;
    }
    return false;
}

// Appends to every parallel vector at once, so the returned index addresses all of them; the key
// is registered in m_DirKeys or m_Files, replacing any node that had it.
int CCardLogIO::NewNode(bool bDir, const std::string& rel, const FileKey& key)
{
    m_Log.nodeIsDir.push_back(bDir);
    m_NodePath.push_back(rel);
    m_NodeKey.push_back(key);
    m_Live.emplace_back();
    m_LiveNames.emplace_back();
    const int node = static_cast<int>(m_Log.nodeIsDir.size()) - 1;
    (bDir ? m_DirKeys : m_Files)[key] = node;
    return node;
}

// An empty rel takes the node's current path; Mark passes node -1. The returned reference lasts
// only until the next op is pushed.
tagCardOp& CCardLogIO::Log(emCardOp op, int node, const std::string& rel)
{
    tagCardOp o;
    o.op = op;
    o.stamp = m_nStamp;
    o.node = node;
    o.path = rel.empty() && node >= 0 ? m_NodePath[static_cast<size_t>(node)] : rel;
    m_Log.ops.push_back(std::move(o));
    return m_Log.ops.back();
}

// Finding the parent with DirNode may first log a mkdir for an unknown parent. Create and mkdir
// bind the name to the node; a removal unbinds it only if the name still points to this node, so a
// name retaken by another node is kept.
void CCardLogIO::LogName(emCardOp op, int node, const std::string& rel)
{
    const int dir = DirNode(XParentOf(rel));
    const std::string name = XNameOf(rel);
    std::map<std::string, int>& names = m_LiveNames[static_cast<size_t>(dir)];
    if (op == emCardOp_MakeDir || op == emCardOp_Create) {
        names[name] = node;
        m_NodePath[static_cast<size_t>(node)] = rel;
    } else if (names.count(name) != 0 && names[name] == node) {
        names.erase(name);
    }
    tagCardOp& o = Log(op, node, rel);
    o.dir = dir;
    o.name = name;
}

// The expected bytes grow as needed and any gap is zero-filled: with 4 bytes known, a 2-byte write
// at 10 leaves 12 bytes, with bytes 4 to 9 zero, as a read of the file would show.
void CCardLogIO::LogData(int node, uint64_t offset, const char* data, size_t len)
{
    std::string& live = m_Live[static_cast<size_t>(node)];
    if (live.size() < offset + len) {
        live.resize(static_cast<size_t>(offset) + len);
    }
    std::copy(data, data + len, live.begin() + static_cast<std::ptrdiff_t>(offset));
    tagCardOp& op = Log(emCardOp_Write, node, "");
    op.offset = offset;
    op.bytes.assign(data, len);
}

void CCardLogIO::LogTruncate(int node, uint64_t len)
{
    // Growing by resize also zero-fills, as ftruncate does.
    m_Live[static_cast<size_t>(node)].resize(static_cast<size_t>(len));
    Log(emCardOp_Truncate, node, "").offset = len;
}

// Keeps each note once, in the order first seen.
void CCardLogIO::Around(const std::string& what)
{
    if (std::find(m_Around.begin(), m_Around.end(), what) == m_Around.end()) {
        m_Around.push_back(what);
    }
}

// An unknown folder path gets a new node and a logged mkdir; lstat supplies its key, or a default
// key if it is gone.
int CCardLogIO::DirNode(const std::string& rel)
{
    const auto it = m_Dirs.find(rel);
    if (it != m_Dirs.end()) {
        return it->second;
    }
    struct stat st;
    const FileKey key = lstat((m_strRoot + "/" + rel).c_str(), &st) == 0 ? FileKey(st.st_dev, st.st_ino) : FileKey();
    const int node = NewNode(true, rel, key);
    m_Dirs[rel] = node;
    LogName(emCardOp_MakeDir, node, rel);
    return node;
}

// An unknown inode is a file made around this layer, so it is noted and adopted with its present
// bytes.
int CCardLogIO::FileNode(const std::string& rel, const struct stat& st)
{
    const auto it = m_Files.find(FileKey(st.st_dev, st.st_ino));
    if (it != m_Files.end()) {
        return it->second;
    }
    Around("made " + rel);
    return AdoptFile(rel, st);
}

// Logged as a create plus one write of the whole content; an unreadable file is listed as a
// problem but still gets its node, with no bytes.
int CCardLogIO::AdoptFile(const std::string& rel, const struct stat& st)
{
    const int node = NewNode(false, rel, FileKey(st.st_dev, st.st_ino));
    LogName(emCardOp_Create, node, rel);
    std::string bytes;
    if (!XReadPath(m_strRoot + "/" + rel, bytes)) {
        m_Problems.push_back("cannot read " + rel);
    }
    if (!bytes.empty()) {
        LogData(node, 0, bytes.data(), bytes.size());
    }
    return node;
}

// Drops the folder and everything below it from the path and key maps; the nodes and their ops
// remain. Matching on rel + "/" keeps "a" from removing "ab".
void CCardLogIO::ForgetDirs(const std::string& rel)
{
    for (auto it = m_Dirs.begin(); it != m_Dirs.end();) {
        if (it->first == rel || it->first.compare(0, rel.size() + 1, rel + "/") == 0) {
            m_DirKeys.erase(m_NodeKey[static_cast<size_t>(it->second)]);
            it = m_Dirs.erase(it);
        } else {
            ++it;
        }
    }
}

// Renames the folder and its descendants in m_Dirs and the node paths: from "a" to "b", "a/x"
// becomes "b/x". Entries are collected first so that none is moved twice, and map::insert leaves
// any entry already at a new path in place.
void CCardLogIO::MoveDirs(const std::string& from, const std::string& to)
{
    std::map<std::string, int> moved;
    for (auto it = m_Dirs.begin(); it != m_Dirs.end();) {
        if (it->first == from || it->first.compare(0, from.size() + 1, from + "/") == 0) {
            const std::string now = to + it->first.substr(from.size());
            moved[now] = it->second;
            m_NodePath[static_cast<size_t>(it->second)] = now;
            it = m_Dirs.erase(it);
        } else {
            ++it;
        }
    }
    m_Dirs.insert(moved.begin(), moved.end());
}

// Only removes the key if it still maps to this node, so a newer node that took the same inode
// stays found.
void CCardLogIO::ForgetFile(int node)
{
    const auto it = m_Files.find(m_NodeKey[static_cast<size_t>(node)]);
    if (it != m_Files.end() && it->second == node) {
        m_Files.erase(it);
    }
}

// Logs the difference between the file's bytes and the expected ones: with "abcdef" expected and
// "abXd" read, it logs a truncate to 4, skips the common "ab" and writes "Xd" at 2. live is a
// reference, so it already reflects the truncate when the prefix is compared.
void CCardLogIO::ReconcileFile(int node, int fd)
{
    std::string now;
    // A write-only descriptor is read through a new one of the same file.
    const bool ok = fd >= 0 ? XReadFd(fd, now) || XReadPath("/proc/self/fd/" + std::to_string(fd), now)
                            : XReadPath(m_strRoot + "/" + m_NodePath[static_cast<size_t>(node)], now);
    const std::string& live = m_Live[static_cast<size_t>(node)];
    // An unreadable file, or one that matches, logs nothing.
    if (!ok || now == live) {
        return;
    }
    Around("written " + m_NodePath[static_cast<size_t>(node)]);
    if (now.size() < live.size()) {
        LogTruncate(node, now.size());
    }
    size_t same = 0;
    while (same < now.size() && same < live.size() && now[same] == live[same]) {
        ++same;
    }
    if (same < now.size()) {
        LogData(node, same, now.data() + same, now.size() - same);
    }
}

// rel is taken by value because callers pass entries of m_NodePath, which NewNode may reallocate
// during the walk.
void CCardLogIO::ReconcileDir(int node, std::string rel)
{
    const std::vector<std::string> now = XListDir(m_strRoot + "/" + rel);
    // Names gone, or naming another file or folder now.
    const std::map<std::string, int> live = m_LiveNames[static_cast<size_t>(node)];
    for (const auto& e : live) {
        const std::string child = XJoin(rel, e.first);
        struct stat st;
        // A name still counts only if it is listed and its inode matches the node's key, so a name
        // replaced around the layer logs a removal here and a create below.
        const bool there = std::binary_search(now.begin(), now.end(), e.first) &&
                           lstat((m_strRoot + "/" + child).c_str(), &st) == 0 &&
                           FileKey(st.st_dev, st.st_ino) == m_NodeKey[static_cast<size_t>(e.second)];
        if (there) {
            continue;
        }
        Around("removed " + child);
        const bool dir = m_Log.nodeIsDir[static_cast<size_t>(e.second)];
        LogName(dir ? emCardOp_RemoveDir : emCardOp_Unlink, e.second, child);
        if (dir) {
            ForgetDirs(child);
        } else {
            ForgetFile(e.second);
        }
    }
    for (const std::string& name : now) {
        const std::string child = XJoin(rel, name);
        struct stat st;
        // Names still bound after the removals above are skipped, and so is anything that fails
        // lstat; types other than folder and regular file are ignored.
        if (m_LiveNames[static_cast<size_t>(node)].count(name) != 0 ||
            lstat((m_strRoot + "/" + child).c_str(), &st) != 0) {
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            Around("made " + child);
            const int dir = DirNode(child);
            ReconcileDir(dir, child);
        } else if (S_ISREG(st.st_mode)) {
            Around("made " + child);
            const auto known = m_Files.find(FileKey(st.st_dev, st.st_ino));
            if (known != m_Files.end()) {
                ForgetFile(known->second);  // another name of it: taken as a file of its own
            }
            AdoptFile(child, st);
        }
    }
}

// Walks the whole subtree: the folder's names first, then the copy taken afterwards, so children
// adopted just now are visited too and compare equal to their new contents.
void CCardLogIO::ReconcileAll(int node, std::string rel)
{
    ReconcileDir(node, rel);
    const std::map<std::string, int> live = m_LiveNames[static_cast<size_t>(node)];
    for (const auto& e : live) {
        if (m_Log.nodeIsDir[static_cast<size_t>(e.second)]) {
            ReconcileAll(e.second, XJoin(rel, e.first));
        } else {
            ReconcileFile(e.second, -1);
        }
    }
}

// Maps a descriptor to its node, caching by fd; a cached entry is used only while the inode is
// unchanged, since the fd number may have been reused for another file.
bool CCardLogIO::Resolve(int fd, tagOpenFile& out)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return false;
    }
    const FileKey key(st.st_dev, st.st_ino);
    const auto it = m_Open.find(fd);
    if (it != m_Open.end() && it->second.key == key) {
        out = it->second;
        return true;
    }
    m_Open.erase(fd);
    const bool dir = S_ISDIR(st.st_mode);
    if (!dir && !S_ISREG(st.st_mode)) {
        return false;
    }
    const std::map<FileKey, int>& known = dir ? m_DirKeys : m_Files;
    const auto k = known.find(key);
    if (k != known.end()) {
        out = {k->second, dir, key};
    } else {
        // Made around this layer: where it is now.
        char target[4096];
        // Linux's /proc link gives the descriptor's present path; readlink does not terminate the
        // string, hence the room for the '\0' below.
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
        if (n <= 0) {
            return false;
        }
        target[n] = '\0';
        std::string rel;
        if (!Relative(target, rel)) {
            return false;
        }
        out = {dir ? DirNode(rel) : FileNode(rel, st), dir, key};
    }
    m_Open[fd] = out;
    return true;
}

// Paths outside the root pass straight through.
int CCardLogIO::Open(const char* path, int flags, mode_t mode)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::string rel;
    if (!Relative(path, rel)) {
        return CCardIO::Open(path, flags, mode);
    }
    struct stat before;
    // lstat sees a symlink as itself, so only a regular file at the path itself is bound here,
    // before the open.
    const bool existed = lstat(path, &before) == 0;
    int node = -1;
    if (existed && S_ISREG(before.st_mode)) {
        // Before O_TRUNC: one made around this layer is taken with its bytes.
        node = FileNode(rel, before);
    }
    const int fd = CCardIO::Open(path, flags, mode);
    CErrnoKeeper keep;
    struct stat st;
    // A failed open returns with its errno, restored by keep.
    if (fd < 0 || fstat(fd, &st) != 0) {
        return fd;
    }
    const FileKey key(st.st_dev, st.st_ino);
    if (S_ISDIR(st.st_mode)) {
        m_Open[fd] = {DirNode(rel), true, key};
        return fd;
    }
    if (!S_ISREG(st.st_mode)) {
        return fd;
    }
    if (!existed) {
        node = NewNode(false, rel, key);
        LogName(emCardOp_Create, node, rel);
    } else if (node < 0) {
        node = FileNode(rel, st);
    }
    // A truncating open of an existing file is logged only when the mode allows writing, matching
    // when the open truncates.
    if (existed && (flags & O_TRUNC) && (flags & O_ACCMODE) != O_RDONLY) {
        LogTruncate(node, 0);
    }
    m_Open[fd] = {node, false, key};
    return fd;
}

// Resolving before the write lets an unknown file be adopted with its old bytes, so the new ones
// are logged as a write rather than folded into the adoption.
ssize_t CCardLogIO::Write(int fd, const void* buf, size_t len)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    tagOpenFile f;
    if (!Resolve(fd, f) || f.bDir) {
        return CCardIO::Write(fd, buf, len);
    }
    off_t at = lseek(fd, 0, SEEK_CUR);
    struct stat st;
    const int fl = fcntl(fd, F_GETFL);
    // With O_APPEND the kernel writes at the end, so the size before the write is the real offset,
    // not the position from lseek.
    if (fl >= 0 && (fl & O_APPEND) && fstat(fd, &st) == 0) {
        at = st.st_size;
    }
    const ssize_t r = CCardIO::Write(fd, buf, len);
    CErrnoKeeper keep;
    // Only the r bytes actually written are logged, at the offset found before the write.
    if (r > 0) {
        if (at < 0) {
            m_Problems.push_back("no position for a write to " + m_NodePath[static_cast<size_t>(f.node)]);
        } else {
            LogData(f.node, static_cast<uint64_t>(at), static_cast<const char*>(buf), static_cast<size_t>(r));
        }
    }
    return r;
}

ssize_t CCardLogIO::Pwrite(int fd, const void* buf, size_t len, off_t offset)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    tagOpenFile f;
    // Resolved before the write for the same reason as in Write: an unknown file must be adopted
    // with its old bytes first.
    const bool known = Resolve(fd, f) && !f.bDir;
    const ssize_t r = CCardIO::Pwrite(fd, buf, len, offset);
    CErrnoKeeper keep;
    if (r > 0 && known) {
        LogData(f.node, static_cast<uint64_t>(offset), static_cast<const char*>(buf), static_cast<size_t>(r));
    }
    return r;
}

int CCardLogIO::Truncate(int fd, off_t len)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    tagOpenFile f;
    const bool known = Resolve(fd, f) && !f.bDir;
    const int r = CCardIO::Truncate(fd, len);
    CErrnoKeeper keep;
    if (r == 0 && known) {
        LogTruncate(f.node, static_cast<uint64_t>(len));
    }
    return r;
}

// Runs with m_Mutex held. A failed sync, or an fd that does not resolve, logs nothing; otherwise
// changes made around the layer are logged before the sync op, so the sync covers them.
int CCardLogIO::Synced(int fd, int r, bool bDataOnly)
{
    CErrnoKeeper keep;
    tagOpenFile f;
    if (r != 0 || !Resolve(fd, f)) {
        return r;
    }
    // What was done around this layer before the sync goes with it.
    if (f.bDir) {
        ReconcileDir(f.node, m_NodePath[static_cast<size_t>(f.node)]);
    } else {
        ReconcileFile(f.node, fd);
    }
    Log(f.bDir ? emCardOp_SyncDir : emCardOp_SyncFile, f.node, "").bDataOnly = bDataOnly;
    return r;
}

int CCardLogIO::Sync(int fd)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Set before the delegated sync, so a SyncedAround it leads to on this thread returns at once.
    CInLayerSync inside;
    return Synced(fd, CCardIO::Sync(fd), false);
}

int CCardLogIO::SyncData(int fd)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    CInLayerSync inside;
    return Synced(fd, CCardIO::SyncData(fd), true);
}

// Handles a sync done outside the layer: it is noted as around and logged as a full sync, never as
// data-only.
void CCardLogIO::SyncedAround(int fd)
{
    if (t_bInLayerSync) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    tagOpenFile f;
    if (Resolve(fd, f)) {
        Around("synced " + m_NodePath[static_cast<size_t>(f.node)]);
    }
    Synced(fd, 0, false);
}

// Dropping the cache makes a reused fd number resolve afresh.
int CCardLogIO::Close(int fd)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Open.erase(fd);
    return CCardIO::Close(fd);
}

int CCardLogIO::Rename(const char* from, const char* to)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::string relFrom;
    std::string relTo;
    // Either side under the root is enough to log anything.
    const bool inFrom = Relative(from, relFrom);
    const bool inTo = Relative(to, relTo);
    if (!inFrom && !inTo) {
        return CCardIO::Rename(from, to);
    }
    struct stat src;
    struct stat dst;
    const bool hasSrc = lstat(from, &src) == 0;
    const bool hasDst = lstat(to, &dst) == 0;
    const bool bDir = hasSrc && S_ISDIR(src.st_mode);
    int node = -1;
    if (inFrom && hasSrc) {
        // The source's node is found before the rename, adopting an unknown file with its bytes.
        node = bDir ? DirNode(relFrom) : FileNode(relFrom, src);
    }
    int replaced = -1;
    // An existing non-folder target under the root, other than the source's own inode, is bound to
    // a node before the rename replaces it.
    if (inTo && hasDst && !S_ISDIR(dst.st_mode) && !(dst.st_dev == src.st_dev && dst.st_ino == src.st_ino)) {
        replaced = FileNode(relTo, dst);
    }
    const int r = CCardIO::Rename(from, to);
    CErrnoKeeper keep;
    if (r != 0 || !hasSrc) {
        return r;
    }
    // Its key is dropped only when the overwritten name was its last link, because only then can
    // the inode serve a new file.
    if (replaced >= 0 && dst.st_nlink == 1) {
        ForgetFile(replaced);
    }
    if (inFrom && inTo) {
        const int fromDir = DirNode(XParentOf(relFrom));
        const int toDir = DirNode(XParentOf(relTo));
        std::map<std::string, int>& names = m_LiveNames[static_cast<size_t>(fromDir)];
        if (names.count(XNameOf(relFrom)) != 0 && names[XNameOf(relFrom)] == node) {
            names.erase(XNameOf(relFrom));
        }
        // Binding the new name also replaces any name binding of the file that was overwritten.
        m_LiveNames[static_cast<size_t>(toDir)][XNameOf(relTo)] = node;
        tagCardOp& op = Log(emCardOp_Rename, node, relFrom);
        op.dir = fromDir;
        op.name = XNameOf(relFrom);
        op.toDir = toDir;
        op.toName = XNameOf(relTo);
        m_NodePath[static_cast<size_t>(node)] = relTo;
        if (bDir) {
            MoveDirs(relFrom, relTo);
        }
        return r;
    }
    // A move out of the root is logged as a removal.
    if (inFrom) {
        // Gone from the card.
        LogName(bDir ? emCardOp_RemoveDir : emCardOp_Unlink, node, relFrom);
        if (bDir) {
            ForgetDirs(relFrom);
        }
        return r;
    }
    // Come onto the card from elsewhere: made and written there now.
    if (bDir) {
        m_Problems.push_back("a folder moved onto the card: " + relTo);
        return r;
    }
    struct stat now;
    if (lstat(to, &now) == 0) {
        AdoptFile(relTo, now);
    }
    return r;
}

int CCardLogIO::Unlink(const char* path)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::string rel;
    struct stat st;
    // Only regular files under the root are logged; anything else is passed through unrecorded.
    if (!Relative(path, rel) || lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
        return CCardIO::Unlink(path);
    }
    const int node = FileNode(rel, st);
    const int r = CCardIO::Unlink(path);
    CErrnoKeeper keep;
    if (r == 0) {
        LogName(emCardOp_Unlink, node, rel);
        if (st.st_nlink == 1) {
            // Its inode may serve a new file from now on.
            ForgetFile(node);
        }
    }
    return r;
}

int CCardLogIO::MakeDir(const char* path, mode_t mode)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::string rel;
    if (!Relative(path, rel)) {
        return CCardIO::MakeDir(path, mode);
    }
    const int r = CCardIO::MakeDir(path, mode);
    CErrnoKeeper keep;
    // Stale entries at this path, such as a folder removed around the layer, are dropped first so
    // DirNode makes a fresh node and logs the mkdir; the root itself is never logged.
    if (r == 0 && !rel.empty()) {
        ForgetDirs(rel);
        DirNode(rel);
    }
    return r;
}

int CCardLogIO::RemoveDir(const char* path)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::string rel;
    if (!Relative(path, rel) || rel.empty()) {
        return CCardIO::RemoveDir(path);
    }
    struct stat st;
    // The node is found, or made with a logged mkdir, before the folder is gone.
    const int node = lstat(path, &st) == 0 && S_ISDIR(st.st_mode) ? DirNode(rel) : -1;
    const int r = CCardIO::RemoveDir(path);
    CErrnoKeeper keep;
    if (r == 0 && node >= 0) {
        LogName(emCardOp_RemoveDir, node, rel);
        ForgetDirs(rel);
    }
    return r;
}

// Every op logged afterwards carries this stamp.
void CCardLogIO::SetStamp(uint64_t stamp)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_nStamp = stamp;
}

// A note op with node -1, shown as "-- " and the note.
void CCardLogIO::Mark(const std::string& note)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    Log(emCardOp_Mark, -1, "").bytes = note;
}

size_t CCardLogIO::GetOpCount() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Log.ops.size();
}

// Reconciles the whole tree from node 0 without logging any sync.
void CCardLogIO::TakeAround()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    ReconcileAll(0, "");
}

tagCardLog CCardLogIO::GetLog() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Log;
}

std::vector<std::string> CCardLogIO::GetProblems() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Problems;
}

std::vector<std::string> CCardLogIO::GetAround() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Around;
}
