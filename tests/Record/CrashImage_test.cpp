// The sweep's own tools: what the logged card layer and the crash image
// make of a few operations, against the durability rules they claim.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <string>

#include "RecordFileTestSupport.h"
#include "support/CardLogIO.h"
#include "support/CrashImage.h"
#include "support/MP4Structure.h"

namespace {

// Runs `steps` through a logged layer on a fresh folder holding "old" (as
// found); the card after the last sync, and with the write after it torn.
struct tagCrashCase {
    const char* name;
    std::string steps;  // one letter an operation, below
    std::map<std::string, std::string> expect;
    std::map<std::string, std::string> expectTorn;  // empty: no torn write
};

// c: create a/f; w: write "hello" to it; W: write 600 bytes "x"; s: fsync it;
// d: fsync folder a; r: rename a/f to a/g; R: fsync the card folder;
// u: unlink a/g; o: unlink "old"; m: make folder a.
std::map<std::string, std::string> XRun(const std::string& steps, bool torn)
{
    CRecTempDir dir;
    XRecWriteFile(dir / "old", "was");
    CCardLogIO io(dir.Path());
    int fd = -1;
    for (char c : steps) {
        switch (c) {
        case 'm':
            io.MakeDir((dir / "a").c_str(), 0777);
            break;
        case 'c':
            fd = io.Open((dir / "a/f").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
            break;
        case 'w':
            io.Write(fd, "hello", 5);
            break;
        case 'W':
            io.Write(fd, std::string(600, 'x').data(), 600);
            break;
        case 's':
            io.Sync(fd);
            break;
        case 'd': {
            const int d = io.Open((dir / "a").c_str(), O_RDONLY | O_DIRECTORY, 0);
            io.Sync(d);
            io.Close(d);
            break;
        }
        case 'R': {
            const int d = io.Open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY, 0);
            io.Sync(d);
            io.Close(d);
            break;
        }
        case 'r':
            io.Rename((dir / "a/f").c_str(), (dir / "a/g").c_str());
            break;
        case 'u':
            io.Unlink((dir / "a/g").c_str());
            break;
        case 'o':
            io.Unlink((dir / "old").c_str());
            break;
        }
    }
    if (fd >= 0) {
        io.Close(fd);
    }
    const tagCardLog log = io.GetLog();
    size_t last = log.baseOps - 1;
    for (size_t i = 0; i < log.ops.size(); ++i) {
        if (log.ops[i].op == emCardOp_SyncFile || log.ops[i].op == emCardOp_SyncDir) {
            last = i;
        }
    }
    CCrashImage image(log);
    image.AdvanceTo(last);
    const long t = torn ? image.TornWriteAfter(last) : -1;
    if (torn && t < 0) {
        return {};
    }
    return image.Files(t);
}

TEST(CrashImage, KeepsOnlyWhatSyncsMadeDurable)
{
    const std::string x512(512, 'x');
    const tagCrashCase cases[] = {
        {"nothing synced", "mcwsd", {{"old", "was"}}, {}},
        {"folder made and synced, file name not", "mRcws", {{"old", "was"}, {"a/", ""}}, {}},
        {"name synced, data not", "mRcdw", {{"old", "was"}, {"a/", ""}, {"a/f", ""}},
         {{"old", "was"}, {"a/", ""}, {"a/f", "hello"}}},
        {"name and data synced", "mRcwsd", {{"old", "was"}, {"a/", ""}, {"a/f", "hello"}}, {}},
        {"data synced before the name", "mRcwds", {{"old", "was"}, {"a/", ""}, {"a/f", "hello"}}, {}},
        {"write after the last sync torn at 512 bytes", "mRcdsW", {{"old", "was"}, {"a/", ""}, {"a/f", ""}},
         {{"old", "was"}, {"a/", ""}, {"a/f", x512}}},
        {"rename not synced keeps the old name", "mRcwsdr", {{"old", "was"}, {"a/", ""}, {"a/f", "hello"}}, {}},
        {"rename synced", "mRcwsdrd", {{"old", "was"}, {"a/", ""}, {"a/g", "hello"}}, {}},
        {"unlink synced", "mRcwsdrdud", {{"old", "was"}, {"a/", ""}}, {}},
        {"unlink of a file found, not synced", "o", {{"old", "was"}}, {}},
        {"unlink of a file found, synced", "oR", {}, {}},
    };
    for (const tagCrashCase& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(XRun(k.steps, false), k.expect);
        EXPECT_EQ(XRun(k.steps, true), k.expectTorn);
    }
}

// Writes made around the layer count from the next sync through it.
TEST(CrashImage, WritesAroundTheLayerCountFromTheNextSync)
{
    CRecTempDir dir;
    CCardLogIO io(dir.Path());
    const int fd = io.Open((dir / "f").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    ASSERT_EQ(write(fd, "plain", 5), 5);
    io.Sync(fd);
    const int d = io.Open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY, 0);
    io.Sync(d);
    io.Close(d);
    ASSERT_EQ(write(fd, "more", 4), 4);
    io.Close(fd);
    io.TakeAround();
    const tagCardLog log = io.GetLog();
    CCrashImage image(log);
    image.AdvanceTo(log.ops.size());
    EXPECT_EQ(image.Files(-1), (std::map<std::string, std::string>{{"f", "plain"}}));
    CCrashImage all(log, true);
    all.AdvanceTo(log.ops.size());
    EXPECT_EQ(all.Files(-1), (std::map<std::string, std::string>{{"f", "plainmore"}}));
    EXPECT_EQ(io.GetAround().size(), 1u);
}

// A box header cut short, a sample table pointing past mdat, a video
// sample that is not a whole unit: each is named.
TEST(MP4Structure, NamesWhatIsWrong)
{
    const auto box = [](const std::string& type, const std::string& body) {
        const uint32_t n = static_cast<uint32_t>(8 + body.size());
        return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                           static_cast<char>(n)} +
               type + body;
    };
    const auto u32 = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    const auto file = [&](const std::string& sample, uint32_t offset, uint32_t size) {
        const std::string ftyp = box("ftyp", "isom" + u32(0));
        const std::string mdat = box("mdat", sample);
        const std::string avc1 = box("avc1", std::string(78, '\0') + box("avcC", std::string(8, '\0')));
        const std::string stbl =
            box("stbl", box("stsd", u32(0) + u32(1) + avc1) + box("stts", u32(0) + u32(1) + u32(1) + u32(3000)) +
                            box("stss", u32(0) + u32(1) + u32(1)) +
                            box("stsc", u32(0) + u32(1) + u32(1) + u32(1) + u32(1)) +
                            box("stsz", u32(0) + u32(size) + u32(1)) + box("stco", u32(0) + u32(1) + u32(offset)));
        const std::string hdlr = box("hdlr", u32(0) + u32(0) + "vide" + std::string(13, '\0'));
        const std::string mdhd = box("mdhd", u32(0) + u32(0) + u32(0) + u32(90000) + u32(3000) + u32(0));
        const std::string trak =
            box("trak", box("tkhd", std::string(84, '\0')) + box("mdia", mdhd + hdlr + box("minf", stbl)));
        return ftyp + mdat + box("moov", box("mvhd", std::string(100, '\0')) + trak);
    };
    const std::string idr = u32(4) + std::string("\x65\x88\x84\x00", 4);
    const uint32_t at = 16 + 8;  // ftyp, then mdat's header
    struct tagReadCase {
        const char* name;
        std::string bytes;
        const char* problem;  // part of the first problem; null: none
    } cases[] = {
        {"sound", file(idr, at, 8), nullptr},
        {"cut short", file(idr, at, 8).substr(0, 60), "does not fit"},
        {"sample past mdat", file(idr, at + 4, 8), "not inside mdat"},
        {"unit longer than its sample", file(u32(9) + std::string("\x65\x88\x84\x00", 4), at, 8), "passes the sample"},
        {"key sample without IDR", file(u32(4) + std::string("\x41\x9A\x00\x00", 4), at, 8), "without IDR"},
    };
    for (const tagReadCase& k : cases) {
        SCOPED_TRACE(k.name);
        CMP4StructureReader reader;
        const bool ok = reader.Read(k.bytes);
        if (k.problem == nullptr) {
            EXPECT_TRUE(ok) << (reader.GetProblems().empty() ? "" : reader.GetProblems()[0]);
            continue;
        }
        ASSERT_FALSE(ok);
        ASSERT_FALSE(reader.GetProblems().empty());
        EXPECT_NE(reader.GetProblems()[0].find(k.problem), std::string::npos) << reader.GetProblems()[0];
    }
}

}  // namespace
