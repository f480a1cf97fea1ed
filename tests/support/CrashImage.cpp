/*
 * Replays a CCardLogIO log into an in-memory model of the card as a power cut would leave it, one
 * operation at a time. AdvanceTo walks forward through the log, holding writes per file and name
 * changes per folder as pending until a sync of that file or folder applies them; with bAllDurable
 * it applies each at once. Names walks the applied folder names from node 0 to give paths, and
 * Files or Signature turn them into contents or a compact key, optionally with one torn write.
 * WriteTree and ReadTree carry such a path-to-bytes map into a real folder and back. m_Log is a
 * reference, so the log must outlive this object.
 */
#include "support/CrashImage.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

// Per-node tables are sized by nodeIsDir and m_Applied by the operation count; m_LastDirSync
// starts at -1 so no rename counts as synced before its folder is.
CCrashImage::CCrashImage(const tagCardLog& log, bool bAllDurable)
    : m_Log(log),
      m_bAllDurable(bAllDurable),
      m_nNext(0),
      m_Content(log.nodeIsDir.size()),
      m_DataApplied(log.nodeIsDir.size(), 0),
      m_PendingData(log.nodeIsDir.size()),
      m_Names(log.nodeIsDir.size()),
      m_PendingNames(log.nodeIsDir.size()),
      m_LastDirSync(log.nodeIsDir.size(), -1),
      m_Applied(log.ops.size(), false)
{
}

void CCrashImage::ApplyData(const tagCardOp& op, std::string& content) const
{
    // A truncation sets the length outright; growing pads with zero bytes.
    if (op.op == emCardOp_Truncate) {
        content.resize(static_cast<size_t>(op.offset));
        return;
    }
    // A write past the end pads the gap with zeros: "abc" with "XY" at offset 5 gives end 7 and
    // "abc\0\0XY".
    const size_t end = static_cast<size_t>(op.offset) + op.bytes.size();
    if (content.size() < end) {
        content.resize(end);
    }
    memcpy(&content[static_cast<size_t>(op.offset)], op.bytes.data(), op.bytes.size());
}

void CCrashImage::ApplyName(size_t index)
{
    const tagCardOp& op = m_Log.ops[index];
    std::map<std::string, int>& names = m_Names[static_cast<size_t>(op.dir)];
    switch (op.op) {
    case emCardOp_MakeDir:
    case emCardOp_Create:
        names[op.name] = op.node;
        break;
    case emCardOp_Rename: {
        // The old name is erased only while it still maps to this node, so a name since given to
        // another node stays.
        const auto it = names.find(op.name);
        if (it != names.end() && it->second == op.node) {
            names.erase(it);
        }
        m_Names[static_cast<size_t>(op.toDir)][op.toName] = op.node;
        break;
    }
    case emCardOp_Unlink:
    case emCardOp_RemoveDir: {
        const auto it = names.find(op.name);
        if (it != names.end() && it->second == op.node) {
            names.erase(it);
        }
        break;
    }
    default:
        break;
    }
    // A rename is queued in both of its folders, so this flag keeps the second folder's sync from
    // applying it again.
    m_Applied[index] = true;
}

void CCrashImage::AdvanceTo(size_t index)
{
    // m_nNext never goes back, so an index already passed does nothing, and one past the log stops
    // at its end.
    for (; m_nNext <= index && m_nNext < m_Log.ops.size(); ++m_nNext) {
        const tagCardOp& op = m_Log.ops[m_nNext];
        if (m_bAllDurable) {
            if (op.op == emCardOp_Write || op.op == emCardOp_Truncate) {
                ApplyData(op, m_Content[static_cast<size_t>(op.node)]);
                ++m_DataApplied[static_cast<size_t>(op.node)];
            } else if (op.op != emCardOp_SyncFile && op.op != emCardOp_SyncDir && op.op != emCardOp_Mark) {
                ApplyName(m_nNext);
            }
            continue;
        }
        switch (op.op) {
        case emCardOp_MakeDir:
        case emCardOp_Create:
        case emCardOp_Unlink:
        case emCardOp_RemoveDir:
            m_PendingNames[static_cast<size_t>(op.dir)].push_back(m_nNext);
            break;
        case emCardOp_Rename:
            m_PendingNames[static_cast<size_t>(op.dir)].push_back(m_nNext);
            if (op.toDir != op.dir) {
                m_PendingNames[static_cast<size_t>(op.toDir)].push_back(m_nNext);
            }
            break;
        case emCardOp_Write:
        case emCardOp_Truncate:
            m_PendingData[static_cast<size_t>(op.node)].push_back(m_nNext);
            break;
        // Pending writes are applied in log order, fdatasync the same as fsync; the count kept
        // makes the content a prefix of the node's data operations.
        case emCardOp_SyncFile: {
            std::vector<size_t>& pending = m_PendingData[static_cast<size_t>(op.node)];
            for (size_t i : pending) {
                ApplyData(m_Log.ops[i], m_Content[static_cast<size_t>(op.node)]);
            }
            m_DataApplied[static_cast<size_t>(op.node)] += pending.size();
            pending.clear();
            break;
        }
        case emCardOp_SyncDir: {
            // Recorded before the scan so a rename within this folder, and every other name
            // operation, finds its folder synced. Example: a rename from folder 2 to 3 at op 10
            // stays pending at a sync of 2 at op 12 (folder 3 still -1) and is applied at a sync
            // of 3 at op 15, since 12 ≥ 10.
            m_LastDirSync[static_cast<size_t>(op.node)] = static_cast<long>(m_nNext);
            std::vector<size_t>& pending = m_PendingNames[static_cast<size_t>(op.node)];
            std::vector<size_t> left;
            for (size_t i : pending) {
                if (m_Applied[i]) {
                    continue;
                }
                const tagCardOp& n = m_Log.ops[i];
                const int other = n.op == emCardOp_Rename ? (n.dir == op.node ? n.toDir : n.dir) : op.node;
                if (m_LastDirSync[static_cast<size_t>(other)] < static_cast<long>(i)) {
                    left.push_back(i);  // a rename whose other folder is not synced yet
                    continue;
                }
                ApplyName(i);
            }
            pending.swap(left);
            break;
        }
        case emCardOp_Mark:
            break;
        }
    }
}

long CCrashImage::TornWriteAfter(size_t index) const
{
    // Any sync ends the search, so a write is torn only when no sync of any file or folder comes
    // between the cut and it.
    for (size_t i = index + 1; i < m_Log.ops.size(); ++i) {
        const emCardOp op = m_Log.ops[i].op;
        if (op == emCardOp_SyncFile || op == emCardOp_SyncDir) {
            return -1;
        }
        if (op == emCardOp_Write) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

void CCrashImage::Collect(int dir, const std::string& prefix, std::vector<bool>& seen,
                          std::vector<std::pair<std::string, int>>& out) const
{
    // A folder reached under a second name is listed only under the first one met; m_Names
    // iterates names in sorted order.
    if (seen[static_cast<size_t>(dir)]) {
        return;
    }
    seen[static_cast<size_t>(dir)] = true;
    for (const auto& e : m_Names[static_cast<size_t>(dir)]) {
        if (m_Log.nodeIsDir[static_cast<size_t>(e.second)]) {
            // Folders get their own "/" entry so empty ones still appear.
            out.emplace_back(prefix + e.first + "/", e.second);
            Collect(e.second, prefix + e.first + "/", seen, out);
        } else {
            out.emplace_back(prefix + e.first, e.second);
        }
    }
}

std::vector<std::pair<std::string, int>> CCrashImage::Names() const
{
    std::vector<std::pair<std::string, int>> out;
    std::vector<bool> seen(m_Log.nodeIsDir.size(), false);
    Collect(0, "", seen, out);
    return out;
}

std::map<std::string, std::string> CCrashImage::Files(long torn) const
{
    std::map<std::string, std::string> out;
    for (const auto& n : Names()) {
        // Folders keep an empty value; each file name reaching the same node gets its content.
        std::string& content = out[n.first];
        if (m_Log.nodeIsDir[static_cast<size_t>(n.second)]) {
            continue;
        }
        content = m_Content[static_cast<size_t>(n.second)];
        // Only the first kTornBytes of the torn write land, at its offset: a 2000-byte write at
        // 4096 adds bytes 4096 to 4607.
        if (torn >= 0 && m_Log.ops[static_cast<size_t>(torn)].node == n.second) {
            tagCardOp part = m_Log.ops[static_cast<size_t>(torn)];
            part.bytes.resize(std::min(part.bytes.size(), kTornBytes));
            ApplyData(part, content);
        }
    }
    return out;
}

std::string CCrashImage::Signature(long torn) const
{
    std::string sig;
    for (const auto& n : Names()) {
        const size_t node = static_cast<size_t>(n.second);
        // Content is fixed by the node and its count of applied data operations, so equal
        // signatures give equal Files, e.g. "DCIM/:1:0;DCIM/x.MP4:2:3;".
        sig += n.first + ":" + std::to_string(node) + ":" + std::to_string(m_DataApplied[node]);
        if (torn >= 0 && m_Log.ops[static_cast<size_t>(torn)].node == n.second) {
            sig += "+" + std::to_string(torn);
        }
        sig += ";";
    }
    return sig;
}

bool CCrashImage::WriteTree(const std::map<std::string, std::string>& files, const std::string& folder,
                            std::string& error)
{
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    // create_directories returns false also when the folder exists, so only a set error code
    // fails.
    if (!std::filesystem::create_directories(folder, ec) && ec) {
        error = "cannot make " + folder + ": " + ec.message();
        return false;
    }
    for (const auto& f : files) {
        const std::string path = folder + "/" + f.first;
        // The map sorts "A/" before "A/b", so each folder is made before its files are opened.
        if (!f.first.empty() && f.first.back() == '/') {
            if (!std::filesystem::create_directories(path, ec) && ec) {
                error = "cannot make " + path + ": " + ec.message();
                return false;
            }
            continue;
        }
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            error = "cannot write " + path;
            return false;
        }
        size_t done = 0;
        while (done < f.second.size()) {
            const ssize_t w = write(fd, f.second.data() + done, f.second.size() - done);
            // A failed or zero-length write stops the loop and is reported as a short write.
            if (w <= 0) {
                break;
            }
            done += static_cast<size_t>(w);
        }
        close(fd);
        if (done != f.second.size()) {
            error = "short write of " + path;
            return false;
        }
    }
    return true;
}

std::map<std::string, std::string> CCrashImage::ReadTree(const std::string& folder)
{
    std::map<std::string, std::string> out;
    std::error_code ec;
    // An iteration error ends the walk quietly, returning what was read so far.
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string rel = it->path().lexically_relative(folder).string();
        if (it->is_directory(ec)) {
            out[rel + "/"];
            continue;
        }
        // A file that cannot be opened appears with empty content.
        const int fd = open(it->path().c_str(), O_RDONLY | O_CLOEXEC);
        std::string& content = out[rel];
        char buf[65536];
        ssize_t n;
        while (fd >= 0 && (n = read(fd, buf, sizeof(buf))) > 0) {
            content.append(buf, static_cast<size_t>(n));
        }
        if (fd >= 0) {
            close(fd);
        }
    }
    return out;
}
