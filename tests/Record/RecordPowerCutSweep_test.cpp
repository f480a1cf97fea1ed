// Power cuts at every sync point of a recording. The real engine, writer and
// packer record a scenario (a loop file's change, an alarm and its file's
// end, the card pulled and back, parking mode on and off) with the recovery
// data flushed once per recorded second, on a card whose every operation is
// logged (CCardLogIO). The card is then rebuilt as a cut right after each
// sync would have left it (CCrashImage), once as synced and once with the
// write in flight torn, and a fresh engine mounts it. What its three lists
// name must be sound (our own reader everywhere; ffprobe and a full ffmpeg
// decode on the host, around every file change and at every tenth point);
// every frame that a completed flush covered (but its last frame) and that
// the engine records at all (a clean run of the same scenario keeps it)
// must be in a listed file, once; and no journal, spill or recording name
// may be left on the card.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Function/CardIO.h"
#include "Record/MP4/MP4File.h"
#include "Record/Record.h"
#include "Record/RecordPacker.h"
#include "RecordSweepFeeder.h"
#include "RecordTestCard.h"
#include "support/CardLogIO.h"
#include "support/CrashImage.h"
#include "support/MP4Structure.h"
#include "support/TestBoard.h"

namespace {

const int kCard = emSDState_Insert | emSDState_Mount;
// A low rate: a loop file's 180 s are 360 frames.
const int kFps = 2;
const unsigned kWidth = 320;
const unsigned kHeight = 240;
const uint32_t kRing = 256 * 1024;
const uint32_t kScanRing = 64 * 1024;

enum emSweepEvent {
    emSweepEvent_Alarm,
    emSweepEvent_Snapshot,
    emSweepEvent_CardOut,
    emSweepEvent_CardIn,
    emSweepEvent_ParkingOn,
    emSweepEvent_ParkingOff,
};

struct tagSweepStep {
    int second;  // before that second is fed
    emSweepEvent event;
    const char* note;
};

// The loop file changes at 182 s of video (when its closing I-frame leaves
// the 6 s cache, at 188 s).
const tagSweepStep kScenario[] = {
    {195, emSweepEvent_Alarm, "acceleration alarm"},
    {198, emSweepEvent_Snapshot, "snapshot record"},
    {216, emSweepEvent_CardOut, "card pulled"},
    {221, emSweepEvent_CardIn, "card back"},
    {222, emSweepEvent_Alarm, "alarm before the file the card's return began opens"},
    {233, emSweepEvent_ParkingOn, "parking mode on"},
    {250, emSweepEvent_ParkingOff, "parking mode off"},
};
const int kSeconds = 266;

// Standard output to /dev/null while it lives (the engine's lines).
class CQuietStdout {
public:
    CQuietStdout()
    {
        fflush(stdout);
        m_nSaved = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            close(null);
        }
    }
    ~CQuietStdout()
    {
        fflush(stdout);
        if (m_nSaved >= 0) {
            dup2(m_nSaved, STDOUT_FILENO);
            close(m_nSaved);
        }
    }
    CQuietStdout(const CQuietStdout&) = delete;
    CQuietStdout& operator=(const CQuietStdout&) = delete;

private:
    int m_nSaved;
};

// The card layer in use while it lives.
class CCardIOScope {
public:
    explicit CCardIOScope(CCardIO* io) { XSetCardIO(io); }
    ~CCardIOScope() { XSetCardIO(nullptr); }
    CCardIOScope(const CCardIOScope&) = delete;
    CCardIOScope& operator=(const CCardIOScope&) = delete;
};

// What a mount of one card showed.
struct tagMountResult {
    std::vector<std::string> problems;       // unsound listed files, names left over
    std::map<int64_t, std::string> frames;   // frame -> listed file holding it
    std::vector<std::string> videos;         // listed videos, card paths
};

// One sync point that failed.
struct tagFailure {
    size_t point;
    bool bTorn;
    std::string where;                   // the operation and the scenario around it
    std::vector<int64_t> lost;
    std::vector<std::string> problems;
};

std::string XStringOf(const char* data, int n)
{
    return n > 0 ? std::string(data, static_cast<size_t>(n)) : std::string();
}

// The values of `"key":"..."` in a list document, in order.
std::vector<std::string> XJsonValues(const std::string& doc, const std::string& key)
{
    std::vector<std::string> out;
    const std::string k = "\"" + key + "\":\"";
    for (size_t at = doc.find(k); at != std::string::npos; at = doc.find(k, at)) {
        at += k.size();
        const size_t end = doc.find('"', at);
        if (end == std::string::npos) {
            break;
        }
        out.push_back(doc.substr(at, end - at));
        at = end;
    }
    return out;
}

// A journal, a spill file or a recording name: "T_0.EXT" or "T_0(n).EXT", T 14 digits.
bool XIsRecordingLeftover(const std::string& name)
{
    const auto ends = [&name](const char* tail) {
        const size_t n = strlen(tail);
        return name.size() > n && name.compare(name.size() - n, n, tail) == 0;
    };
    if (name[0] == '.' && (ends(".jnl") || ends(".spl"))) {
        return true;
    }
    size_t i = 0;
    while (i < name.size() && isdigit(static_cast<unsigned char>(name[i]))) {
        ++i;
    }
    if (i != 14 || name.compare(i, 2, "_0") != 0) {
        return false;
    }
    i += 2;
    if (i < name.size() && name[i] == '(') {
        const size_t close = name.find(')', i);
        if (close == std::string::npos || close == i + 1) {
            return false;
        }
        for (size_t k = i + 1; k < close; ++k) {
            if (!isdigit(static_cast<unsigned char>(name[k]))) {
                return false;
            }
        }
        i = close + 1;
    }
    return i < name.size() && name[i] == '.';
}

// `text` with every run of digits as "#".
std::string XWithoutNumbers(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (!isdigit(static_cast<unsigned char>(c))) {
            out += c;
        } else if (out.empty() || out.back() != '#') {
            out += '#';
        }
    }
    return out;
}

std::string XReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class RecordPowerCutSweep : public ::testing::Test {
protected:
    std::string Card() const { return m_Board.Path("/tmp/mmc0"); }

    // Seconds on the test clock, as "12.5 s".
    std::string At(int64_t frame) const
    {
        char buf[32];
        snprintf(buf, sizeof(buf), "%.1f s", static_cast<double>(m_lpFeeder->FrameTimeUs(frame)) / 1e6);
        return buf;
    }

    // "380-391 (190.0-195.5 s), 400 (200.0 s)"
    std::string Ranges(const std::vector<int64_t>& frames) const
    {
        std::string out;
        for (size_t i = 0; i < frames.size();) {
            size_t j = i;
            while (j + 1 < frames.size() && frames[j + 1] == frames[j] + 1) {
                ++j;
            }
            out += out.empty() ? "" : ", ";
            out += j == i ? std::to_string(frames[i]) + " (" + At(frames[i]) + ")"
                          : std::to_string(frames[i]) + "-" + std::to_string(frames[j]) + " (" + At(frames[i]) +
                                "-" + At(frames[j]) + ")";
            i = j + 1;
        }
        return out;
    }

    // Records the scenario on the logged card, ending as shut-down does.
    void Record()
    {
        std::filesystem::create_directories(Card());
        CCardLogIO io(Card());
        CCardIOScope scope(&io);
        CQuietStdout quiet;
        CFolderCard card;
        CRecord record(new CMP4File(), new CRecordPacker(), card.Roles(), kRing);
        record.SetRecoveryPeriod(0);
        ASSERT_TRUE(record.Init(kFps, kFps, kWidth, kHeight));
        // Init keeps a cache of 180 frames; leaving parking mode sets 6 s of this rate.
        record.SetParkingMode(FALSE);
        m_lpFeeder.reset(new CSweepFeeder(record, kFps, kWidth, kHeight));
        ASSERT_TRUE(m_lpFeeder->Ok());
        m_lpFeeder->SetFrameHook([&io](int64_t f) { io.SetStamp(static_cast<uint64_t>(f)); });
        card.Notify(kCard);
        record.ResumeCommonRecord();
        bool bCardIn = true;
        for (int s = 0; s < kSeconds; ++s) {
            for (const tagSweepStep& step : kScenario) {
                if (step.second != s) {
                    continue;
                }
                io.Mark(std::string(step.note) + " at " + std::to_string(s) + " s");
                switch (step.event) {
                case emSweepEvent_Alarm:
                    record.StartAlarmRecord(emAlarmType_Accelerate, 'A');
                    break;
                case emSweepEvent_Snapshot: {
                    CAssociatedData* d = CAssociatedDataManager::instance()->GetNode();
                    d->SetRecType('A');
                    d->SetRecTime(RECTIME::Make(2024, 1, 5, 8, 33, 18));
                    d->SetRecIndex(0);
                    d->SetGPSPosition("N22.5,E114.0");
                    if (!record.SetAssociatedData(d)) {
                        XPutAssociatedDataList(d);
                    }
                    break;
                }
                case emSweepEvent_CardOut:
                    card.Notify(0);
                    bCardIn = false;
                    break;
                case emSweepEvent_CardIn:
                    card.Notify(kCard);
                    bCardIn = true;
                    break;
                case emSweepEvent_ParkingOn:
                case emSweepEvent_ParkingOff: {
                    // As capture switches: paused (the cache flushed when
                    // entering), the encoder made anew, resumed.
                    const bool on = step.event == emSweepEvent_ParkingOn;
                    record.PauseAllRecord(on ? TRUE : FALSE, TRUE);
                    record.SetParkingMode(on ? TRUE : FALSE);
                    m_lpFeeder->SetRate(on ? 1 : kFps);
                    record.ResumeCommonRecord();
                    break;
                }
                }
            }
            m_lpFeeder->FeedSecond();
            ASSERT_TRUE(m_lpFeeder->Ok());
            io.SetStamp(static_cast<uint64_t>(m_lpFeeder->FramesFed()));
            if (record.FlushRecoveryData()) {
                io.Mark("second " + std::to_string(s) + " flushed");
                // Without a card a flush puts nothing anywhere: what comes
                // meanwhile is covered by the first flush with the card back.
                if (bCardIn) {
                    m_Flushes.emplace_back(io.GetOpCount() - 1, m_lpFeeder->FramesFed());
                }
            } else {
                io.Mark("second " + std::to_string(s) + ": the flush failed");
            }
        }
        io.Mark("shut-down");
        record.StopAllRecord(1, 1);
        record.CleanUp();
        io.TakeAround();
        m_Log = io.GetLog();
        m_Problems = io.GetProblems();
        m_Around = io.GetAround();
    }

    // A fresh engine mounts the card folder as it is (its scan runs) and
    // lists it; the lists' videos are read back.
    tagMountResult Mount(bool bDecode)
    {
        tagMountResult r;
        // /tmp is RAM: what waited there is gone with the power.
        std::error_code ec;
        for (std::filesystem::directory_iterator it(m_Board.Path("/tmp"), ec), end; !ec && it != end;
             it.increment(ec)) {
            if (it->path().filename() != "mmc0") {
                std::filesystem::remove_all(it->path(), ec);
            }
        }
        std::string lists[3];
        {
            CQuietStdout quiet;
            CFolderCard card;
            CRecord record(new CMP4File(), new CRecordPacker(), card.Roles(), kScanRing);
            if (!record.Init(kFps, kFps, kWidth, kHeight)) {
                r.problems.push_back("the engine did not start");
                return r;
            }
            card.Notify(kCard);
            std::vector<char> buf(1 << 20);
            const int size = static_cast<int>(buf.size());
            lists[0] = XStringOf(buf.data(), record.GetCommonVideoFileAsJson(buf.data(), size));
            lists[1] = XStringOf(buf.data(), record.GetAlarmVideoFileAsJSON(buf.data(), size));
            lists[2] = XStringOf(buf.data(), record.GetAlarmImgFileAsJSON(buf.data(), size));
            record.CleanUp();
        }
        for (int k = 0; k < 3; ++k) {
            if (lists[k].empty()) {
                r.problems.push_back("list " + std::to_string(k) + " could not be made");
                continue;
            }
            const bool image = k == 2;
            const std::vector<std::string> folder = XJsonValues(lists[k], image ? "jpgfolder" : "mp4folder");
            const std::vector<std::string> titles = XJsonValues(lists[k], "titlefolder");
            for (const std::string& name : XJsonValues(lists[k], "filename")) {
                const std::string rel = (folder.empty() ? std::string() : folder[0]) + "/" + name;
                if (image) {
                    CheckJpeg(rel, r);
                } else {
                    r.videos.push_back(rel);
                    CheckVideo(rel, bDecode, r);
                }
            }
            for (const std::string& name : XJsonValues(lists[k], "title")) {
                if (!name.empty() && !titles.empty()) {
                    CheckJpeg(titles[0] + "/" + name, r);
                }
            }
        }
        // Nothing of the recording's own is left.
        for (std::filesystem::recursive_directory_iterator it(Card(), ec), end; !ec && it != end; it.increment(ec)) {
            if (XIsRecordingLeftover(it->path().filename().string())) {
                r.problems.push_back("left on the card: " + it->path().lexically_relative(Card()).string());
            }
        }
        return r;
    }

    void CheckJpeg(const std::string& rel, tagMountResult& r)
    {
        const std::string b = XReadAll(Card() + "/" + rel);
        if (b.size() < 4 || b.compare(0, 2, "\xFF\xD8") != 0 || b.compare(b.size() - 2, 2, "\xFF\xD9") != 0) {
            r.problems.push_back(rel + ": listed, not a whole JPEG (" + std::to_string(b.size()) + " bytes)");
        }
    }

    void CheckVideo(const std::string& rel, bool bDecode, tagMountResult& r)
    {
        const std::string path = Card() + "/" + rel;
        const std::string bytes = XReadAll(path);
        CMP4StructureReader reader;
        if (!reader.Read(bytes)) {
            for (const std::string& p : reader.GetProblems()) {
                r.problems.push_back(rel + ": " + p);
            }
            return;
        }
        const tagMP4Track& video = *reader.GetVideo();
        int64_t last = -1;
        for (const tagMP4Sample& s : video.samples) {
            const int64_t f = m_lpFeeder->FrameOf(bytes.substr(static_cast<size_t>(s.offset) + 4, s.size - 4));
            if (f < 0) {
                r.problems.push_back(rel + ": a sample at " + std::to_string(s.offset) + " is no frame fed");
                return;
            }
            if (f <= last) {
                r.problems.push_back(rel + ": frame " + std::to_string(f) + " after " + std::to_string(last));
            }
            last = f;
            const auto was = r.frames.emplace(f, rel);
            if (!was.second) {
                r.problems.push_back("frame " + std::to_string(f) + " in " + was.first->second + " and " + rel);
            }
        }
        if (!bDecode || !m_lpFeeder->RealCodecs()) {
            return;
        }
        const size_t key = std::hash<std::string>()(bytes);
        auto done = m_Decoded.find(key);
        if (done == m_Decoded.end()) {
            std::string verdict;
            const std::string quoted = "'" + path + "'";
            const std::string count = XTestRun("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                                               "stream=nb_read_packets -of csv=p=0 " + quoted + " 2>&1");
            if (count != std::to_string(video.samples.size()) + "\n") {
                verdict = "ffprobe counts " + count + " video packets, the tables " +
                          std::to_string(video.samples.size());
            }
            int status = 0;
            const std::string errors =
                XTestRun("ffmpeg -nostdin -v error -xerror -i " + quoted + " -f null - 2>&1", &status);
            if (status != 0 || !errors.empty()) {
                verdict += (verdict.empty() ? "" : "; ") + std::string("ffmpeg: ") + errors.substr(0, 300);
            }
            done = m_Decoded.emplace(key, verdict).first;
            ++m_nDecodes;
        }
        if (!done->second.empty()) {
            r.problems.push_back(rel + ": " + done->second);
        }
    }

    CTestBoard m_Board;
    std::unique_ptr<CSweepFeeder> m_lpFeeder;
    tagCardLog m_Log;
    std::vector<std::string> m_Problems;
    std::vector<std::string> m_Around;  // what the engine did around the card layer
    std::vector<std::pair<size_t, int64_t>> m_Flushes;  // log index of each completed flush, frames fed
    std::unordered_map<size_t, std::string> m_Decoded;   // file digest -> what ffprobe and ffmpeg said
    int m_nDecodes = 0;
};

TEST_F(RecordPowerCutSweep, EverySyncPointKeepsWhatWasFlushed)
{
    using XClock = std::chrono::steady_clock;
    const XClock::time_point t0 = XClock::now();
    Record();
    ASSERT_FALSE(HasFatalFailure());
    for (const std::string& p : m_Problems) {
        ADD_FAILURE() << "the log could not follow: " << p;
    }
    for (const std::string& a : m_Around) {
        printf("around the card layer: %s\n", a.c_str());
    }
    // The log replayed whole gives the card as it is: nothing reached it around the layer.
    {
        CCrashImage all(m_Log, true);
        all.AdvanceTo(m_Log.ops.size());
        const std::map<std::string, std::string> replayed = all.Files(-1);
        const std::map<std::string, std::string> real = CCrashImage::ReadTree(Card());
        for (const auto& f : real) {
            const auto it = replayed.find(f.first);
            EXPECT_TRUE(it != replayed.end() && it->second == f.second) << "the log misses " << f.first;
        }
        for (const auto& f : replayed) {
            EXPECT_TRUE(real.count(f.first) != 0) << "the log has " << f.first << " too";
        }
    }
    // What the engine records at all: the frames a clean end keeps.
    const tagMountResult clean = Mount(true);
    for (const std::string& p : clean.problems) {
        ADD_FAILURE() << "after a clean end: " << p;
    }
    std::vector<int64_t> recorded;
    for (const auto& f : clean.frames) {
        recorded.push_back(f.first);
    }
    ASSERT_FALSE(recorded.empty());
    const XClock::time_point t1 = XClock::now();

    // The points: the card as found, then every sync.
    std::vector<size_t> points{m_Log.baseOps - 1};
    for (size_t i = m_Log.baseOps; i < m_Log.ops.size(); ++i) {
        if (m_Log.ops[i].op == emCardOp_SyncFile || m_Log.ops[i].op == emCardOp_SyncDir) {
            points.push_back(i);
        }
    }
    // Decoded: the points near a video's name made, moved or removed, and every tenth.
    std::vector<bool> decode(points.size(), false);
    for (size_t i = m_Log.baseOps; i < m_Log.ops.size(); ++i) {
        const tagCardOp& op = m_Log.ops[i];
        const bool name = op.op == emCardOp_Create || op.op == emCardOp_Rename || op.op == emCardOp_Unlink;
        if (name && op.path.find(".MP4") != std::string::npos) {
            const size_t at = static_cast<size_t>(std::lower_bound(points.begin(), points.end(), i) - points.begin());
            for (size_t k = at >= 4 ? at - 4 : 0; k < std::min(points.size(), at + 4); ++k) {
                decode[k] = true;
            }
        }
    }
    for (size_t k = 0; k < points.size(); k += 10) {
        decode[k] = true;
    }

    CCrashImage image(m_Log);
    std::map<std::string, std::pair<bool, tagMountResult>> seen;  // by card signature: decoded, what it showed
    std::vector<tagFailure> failures;
    size_t mounts = 0;
    std::string lastMark;
    size_t markScan = 0;
    for (size_t k = 0; k < points.size(); ++k) {
        const size_t p = points[k];
        image.AdvanceTo(p);
        for (; markScan <= p; ++markScan) {
            if (m_Log.ops[markScan].op == emCardOp_Mark) {
                lastMark = m_Log.ops[markScan].bytes;
            }
        }
        // Frames a completed flush before the cut had covered, but its last.
        int64_t covered = 0;
        for (const auto& f : m_Flushes) {
            if (f.first < p) {
                covered = f.second;
            }
        }
        const std::string whole = image.Signature(-1);
        for (int pass = 0; pass < 2; ++pass) {
            const long torn = pass == 0 ? -1 : image.TornWriteAfter(p);
            if (pass == 1 && (torn < 0 || image.Signature(torn) == whole)) {
                continue;
            }
            const std::string sig = pass == 0 ? whole : image.Signature(torn);
            auto it = seen.find(sig);
            if (it == seen.end() || (decode[k] && !it->second.first)) {
                std::string error;
                if (!CCrashImage::WriteTree(image.Files(torn), Card(), error)) {
                    FAIL() << error;
                }
                it = seen.insert_or_assign(sig, std::make_pair(decode[k], Mount(decode[k]))).first;
                ++mounts;
            }
            const tagMountResult& r = it->second.second;
            tagFailure failure;
            failure.point = k;
            failure.bTorn = pass == 1;
            failure.problems = r.problems;
            for (int64_t f : recorded) {
                if (f < covered - 1 && r.frames.count(f) == 0) {
                    failure.lost.push_back(f);
                }
            }
            if (failure.lost.empty() && failure.problems.empty()) {
                continue;
            }
            failure.where = "after " + XDescribeCardOp(m_Log.ops[p]) + " (op " + std::to_string(p) + ", " +
                            lastMark + ", frame " + std::to_string(m_Log.ops[p].stamp) + ")";
            if (pass == 1) {
                failure.where += ", torn: " + XDescribeCardOp(m_Log.ops[static_cast<size_t>(torn)]);
            }
            failures.push_back(failure);
        }
    }
    const XClock::time_point t2 = XClock::now();
    const auto secs = [](XClock::duration d) { return std::chrono::duration<double>(d).count(); };
    printf("%zu operations, %zu sync points, %zu cards mounted, %d files decoded; recording %.1f s, sweep %.1f s\n",
           m_Log.ops.size(), points.size() - 1, mounts, m_nDecodes, secs(t1 - t0), secs(t2 - t1));
    printf("recorded at all: frames %s\n", Ranges(recorded).c_str());

    // Every failing point, and runs of points that failed alike once.
    const std::string reportPath = std::string(DASHCAM_BINARY_DIR) + "/power-cut-sweep.txt";
    FILE* report = fopen(reportPath.c_str(), "w");
    // By pass: the kind and point of the last failure.
    std::string lastKind[2];
    size_t lastPoint[2] = {0, 0};
    for (const tagFailure& f : failures) {
        std::string line = "point " + std::to_string(f.point) + (f.bTorn ? " torn" : "") + " " + f.where + ":";
        std::string kind;
        if (!f.lost.empty()) {
            line += " lost " + std::to_string(f.lost.size()) + " frames " + Ranges(f.lost) + ";";
            kind += "lost;";
        }
        for (const std::string& p : f.problems) {
            line += " " + p + ";";
            kind += XWithoutNumbers(p) + ";";
        }
        if (report != nullptr) {
            fprintf(report, "%s\n", line.c_str());
        }
        const int pass = f.bTorn ? 1 : 0;
        if (kind != lastKind[pass] || f.point > lastPoint[pass] + 1) {
            printf("%s\n", line.c_str());
        }
        lastKind[pass] = kind;
        lastPoint[pass] = f.point;
    }
    if (report != nullptr) {
        fclose(report);
    }
    EXPECT_TRUE(failures.empty()) << failures.size() << " crash states fail (each listed in " << reportPath
                                  << "; above the first of each run of alike ones at adjacent points)";
}

}  // namespace
