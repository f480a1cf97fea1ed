#ifndef TESTS_SUPPORT_CARDLOGIO_H
#define TESTS_SUPPORT_CARDLOGIO_H

// A card layer for power-cut tests: every operation is done for real, and
// each one that changes the card folder is logged in order, with its bytes,
// the file or folder it concerns and every sync, so that the card can be
// rebuilt as a power cut after any sync would have left it (CrashImage.h).

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Function/CardIO.h"

enum emCardOp {
    emCardOp_MakeDir,    // a folder made under its name
    emCardOp_Create,     // a file made under its name
    emCardOp_Rename,     // a file or folder's name moved
    emCardOp_Unlink,     // a file's name removed
    emCardOp_RemoveDir,  // a folder's name removed
    emCardOp_Write,
    emCardOp_Truncate,
    emCardOp_SyncFile,   // fsync or fdatasync of a file
    emCardOp_SyncDir,    // fsync of a folder
    emCardOp_Mark,       // a note of the test
};

// One logged operation. Files and folders are nodes, numbered in the order
// they were met; node 0 is the card folder.
struct tagCardOp {
    emCardOp op = emCardOp_Mark;
    uint64_t stamp = 0;      // the test's clock when it was done
    int node = -1;           // the file or folder concerned
    int dir = -1;            // name operations: the folder of the name (rename: the old one)
    std::string name;
    int toDir = -1;          // rename: the folder of the new name
    std::string toName;
    uint64_t offset = 0;     // write: where; truncate: the new length
    std::string bytes;       // write: the bytes; mark: the note
    bool bDataOnly = false;  // fdatasync
    std::string path;        // the card path concerned, for reports
};

struct tagCardLog {
    std::vector<tagCardOp> ops;
    std::vector<bool> nodeIsDir;
    // The first operations make the card as it was when logging began, all synced.
    size_t baseOps = 0;
};

// One line describing an operation ("fdatasync DCIM/100video/x.MP4").
std::string XDescribeCardOp(const tagCardOp& op);

// Writes, truncations and names made or removed around this layer (by
// plain calls) are taken as done right before the next sync through it of
// that file or folder, or at TakeAround; a sync around it counts once
// told with SyncedAround.
class CCardLogIO : public CCardIO {
public:
    // Logs what is done under the folder `root`; what it holds now is taken as on the card.
    explicit CCardLogIO(const std::string& root);

    int Open(const char* path, int flags, mode_t mode) override;
    ssize_t Write(int fd, const void* buf, size_t len) override;
    ssize_t Pwrite(int fd, const void* buf, size_t len, off_t offset) override;
    int Truncate(int fd, off_t len) override;
    int Sync(int fd) override;
    int SyncData(int fd) override;
    int Close(int fd) override;
    int Rename(const char* from, const char* to) override;
    int Unlink(const char* path) override;
    int MakeDir(const char* path, mode_t mode) override;
    int RemoveDir(const char* path) override;

    // A plain fsync of `fd` that succeeded (not one of this layer's own).
    void SyncedAround(int fd);
    // The stamp of the operations from now on.
    void SetStamp(uint64_t stamp);
    void Mark(const std::string& note);
    size_t GetOpCount() const;
    // Logs what the card folder has come to around this layer as done now.
    void TakeAround();
    tagCardLog GetLog() const;
    // What the log could not follow.
    std::vector<std::string> GetProblems() const;
    // What was found done around this layer ("written DCIM/x"), once each.
    std::vector<std::string> GetAround() const;

private:
    typedef std::pair<dev_t, ino_t> FileKey;
    struct tagOpenFile {
        int node;
        bool bDir;
        FileKey key;
    };

    // The path below the root ("" the root itself); false outside the card.
    bool Relative(const char* path, std::string& rel) const;
    int NewNode(bool bDir, const std::string& rel, const FileKey& key);
    tagCardOp& Log(emCardOp op, int node, const std::string& rel);
    // A name made or removed at `rel`, in the live names too.
    void LogName(emCardOp op, int node, const std::string& rel);
    void LogData(int node, uint64_t offset, const char* data, size_t len);
    void LogTruncate(int node, uint64_t len);
    void Around(const std::string& what);
    // The node of a folder; one made around this layer is logged as made now.
    int DirNode(const std::string& rel);
    // The node of the file at `rel` whose status is `st`; one made around
    // this layer is logged as made and written now.
    int FileNode(const std::string& rel, const struct stat& st);
    int AdoptFile(const std::string& rel, const struct stat& st);
    void ForgetDirs(const std::string& rel);
    void MoveDirs(const std::string& from, const std::string& to);
    void ForgetFile(int node);
    // Logs the difference between the live model and the card folder: of
    // one file (read through `fd`, or its path when -1), of one folder's
    // names, of everything below a folder.
    void ReconcileFile(int node, int fd);
    void ReconcileDir(int node, std::string rel);
    void ReconcileAll(int node, std::string rel);
    // What the descriptor is on the card, also one opened or duplicated
    // around this layer; false when it is nothing there.
    bool Resolve(int fd, tagOpenFile& out);
    int Synced(int fd, int r, bool bDataOnly);

    std::string m_strRoot;
    mutable std::mutex m_Mutex;
    tagCardLog m_Log;
    uint64_t m_nStamp = 0;
    std::map<std::string, int> m_Dirs;    // live folder path -> node
    std::map<FileKey, int> m_Files;       // live file -> node
    std::map<FileKey, int> m_DirKeys;     // live folder -> node
    std::map<int, tagOpenFile> m_Open;    // descriptor -> what it is
    // By node: its last card path, its inode, its bytes as the folder has
    // them (files), its names as the folder has them (folders).
    std::vector<std::string> m_NodePath;
    std::vector<FileKey> m_NodeKey;
    std::vector<std::string> m_Live;
    std::vector<std::map<std::string, int>> m_LiveNames;
    std::vector<std::string> m_Problems;
    std::vector<std::string> m_Around;
};

#endif
