#ifndef TESTS_SUPPORT_CRASHIMAGE_H
#define TESTS_SUPPORT_CRASHIMAGE_H

// The card as a power cut would leave it, rebuilt from a CCardLogIO log.
//
// What is on the card after a cut right after operation i, a conservative
// model of a file system that orders nothing by itself (FAT on the camera):
// - a file's writes and truncations are there, in their order, once a later
//   fsync or fdatasync of that file at or before i was done; the others
//   are not, not even in part;
// - a name made or removed (a file or folder made, renamed, unlinked,
//   removed) is there once its folder was fsynced later, at or before i; a
//   rename once both its folders were (until then the old name stays);
// - a file or folder is there only under names that are there: one whose
//   name never got there is lost with all its data;
// - what was on the card when logging began is there.
// A torn write adds the first kTornBytes of one more write to that.

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "support/CardLogIO.h"

class CCrashImage {
public:
    static constexpr size_t kTornBytes = 512;

    // With `bAllDurable` every operation is on the card at once: the log
    // replayed as the card folder saw it.
    explicit CCrashImage(const tagCardLog& log, bool bAllDurable = false);

    // Goes on to the state right after operation `index` (never back).
    void AdvanceTo(size_t index);
    // The write a cut right after `index` tears: the first write after it
    // before the next sync; -1 when there is none.
    long TornWriteAfter(size_t index) const;
    // Every file and folder on the card now, by path ("DIR/" for folders),
    // with the write `torn` (-1 none) applied in part.
    std::map<std::string, std::string> Files(long torn) const;
    // Tells the cards Files would give apart without making them.
    std::string Signature(long torn) const;
    // Makes `folder` (removed first) hold the card now.
    static bool WriteTree(const std::map<std::string, std::string>& files, const std::string& folder,
                          std::string& error);
    // The files of a real folder in the same form.
    static std::map<std::string, std::string> ReadTree(const std::string& folder);

private:
    void ApplyName(size_t index);
    void ApplyData(const tagCardOp& op, std::string& content) const;
    // Every name on the card now with its node, folders ending in "/".
    void Collect(int dir, const std::string& prefix, std::vector<bool>& seen,
                 std::vector<std::pair<std::string, int>>& out) const;
    std::vector<std::pair<std::string, int>> Names() const;

    const tagCardLog& m_Log;
    bool m_bAllDurable;
    size_t m_nNext;                                  // first operation not taken yet
    std::vector<std::string> m_Content;              // by node: its data on the card
    std::vector<size_t> m_DataApplied;               // by node: writes and truncations in m_Content
    std::vector<std::vector<size_t>> m_PendingData;  // by node: writes not synced yet
    std::vector<std::map<std::string, int>> m_Names; // by folder node: its names on the card
    std::vector<std::vector<size_t>> m_PendingNames; // by folder node: name operations not synced yet
    std::vector<long> m_LastDirSync;                 // by folder node
    std::vector<bool> m_Applied;                     // by operation: a name operation taken
};

#endif
