// The card scan on a card folder of a simulated board: what it repairs,
// deletes, keeps and indexes, and that its lists do not depend on the order
// the folder hands out its entries.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Record/Index/AssociatedData.h"
#include "Record/Index/RecordFileIndex.h"
#include "Record/Index/RecordScan.h"
#include "Record/MP4/MP4TestFile.h"
#include "Record/RecordFileTestSupport.h"
#include "support/TestBoard.h"

namespace {

using mp4test::CBytes;

// Expected state of a row's file after one scan. Kept and LeftAlone are checked the same way, as
// still present at their path. A Renamed file must be gone from its path and present under
// `renamed` in the same folder.
enum emOutcome { Kept, Deleted, Renamed, LeftAlone };

// `file` is relative to the card root, so the same rows can build a card under any root.
struct tagScanCase {
    const char* name;  // what the row shows
    std::string file;  // path under the mount folder
    size_t size;       // bytes written; an alarm video gets a private box in front
    emOutcome outcome;
    std::string renamed;  // the new name, for Renamed
};

// An alarm video whose private box holds triggers 2 and 4 and two records.
std::string AlarmVideo(size_t size)
{
    // Builds one 73-byte record: a type byte, the packed time 2024/01/05 09:00:sec, the index, and
    // the GPS text zero-padded to 64 bytes. `gps` must be at most 64 bytes long.
    auto rec = [](char type, unsigned sec, uint32_t index, const char* gps) {
        std::vector<uint8_t> r = CBytes().u8(static_cast<uint8_t>(type)).u32(RECTIME::Make(24, 1, 5, 9, 0, sec).value)
                                     .u32(index).Data();
        std::vector<uint8_t> text(64, 0);
        memcpy(text.data(), gps, strlen(gps));
        r.insert(r.end(), text.begin(), text.end());
        return r;
    };
    CBytes skip;
    // The skip box is its 8-byte head plus a 16-byte altg box plus an asct box of 16 + 2 * 73 =
    // 162 bytes, so 186 in all. altg holds 6, which is 2 + 4.
    skip.u32(8 + 16 + 16 + 2 * 73).tag("skip").u32(16).tag("altg").u32(0).u32(6);
    // asct holds a count of 2 and then the two records. The G record is at second 2 with index 0,
    // and the A record at second 1 with index 1. The expected summary lists them as
    // G20240105090002.JPG and A20240105090001(1).JPG.
    skip.u32(16 + 2 * 73).tag("asct").u32(0).u32(2).raw(rec('G', 2, 0, "N1")).raw(rec('A', 1, 1, "N2"));
    std::vector<uint8_t> bytes = CBytes().u32(16).tag("ftyp").tag("isom").u32(0x200).raw(skip.Data()).Data();
    // Pads so the file has exactly `size` bytes. For 600, the ftyp (16) and skip (186) boxes take
    // 202, pad is 600 - 202 - 8 = 390, and the 398-byte moov box brings the total to 600. Any size
    // of 210 or less gives an empty moov and a file larger than `size`.
    const size_t pad = size > bytes.size() + 8 ? size - bytes.size() - 8 : 0;
    bytes = CBytes().raw(bytes).u32(static_cast<uint32_t>(8 + pad)).tag("moov").zeros(pad).Data();
    return std::string(bytes.begin(), bytes.end());
}

// 18 + 228 + 4 = 250 characters; the row using it expects the file deleted.
const std::string kLong = "20240105083000_180" + std::string(228, 'x') + ".MP4";  // 250 characters

// Every row is checked after one scan. "canonical name taken" and "its owner" make the (0) rename
// fail because the target already exists. "title of a deleted recording" belongs to the unfinished
// 083300 video, so a title goes when its video is removed in the same scan.
const std::vector<tagScanCase> kCases = {
    {"loop video", "DCIM/100video/20240105083000_180.MP4", 1000, Kept, ""},
    {"unfinished recording", "DCIM/100video/20240105083300_0.MP4", 1000, Deleted, ""},
    {"unfinished second recording", "DCIM/100video/20240105083300_0(1).MP4", 1000, Deleted, ""},
    {"written index 0", "DCIM/100video/20240105083600_180(0).MP4", 1000, Renamed, "20240105083600_180.MP4"},
    {"720p parking with index", "DCIM/100video/20240105083900_180(1)_720p_P.MP4", 1000, Kept, ""},
    {"same second, index 0", "DCIM/100video/20240105083900_180.MP4", 1000, Kept, ""},
    {"leading zeros", "DCIM/100video/20240105084200_0180.MP4", 1000, Renamed, "20240105084200_180.MP4"},
    {"lower-case extension and suffix", "DCIM/100video/20240105084500_180_720P.mp4", 1000, Renamed,
     "20240105084500_180_720p.MP4"},
    {"empty file", "DCIM/100video/20240105084800_180.MP4", 0, Deleted, ""},
    {"foreign name", "DCIM/100video/IMG_0001.MP4", 1000, Deleted, ""},
    {"foreign suffix", "DCIM/100video/20240105083000_180_1080p.MP4", 1000, Deleted, ""},
    {"no such day", "DCIM/100video/20240230083000_180.MP4", 1000, Deleted, ""},
    {"no such hour", "DCIM/100video/20240105250000_180.MP4", 1000, Deleted, ""},
    {"year outside the packed time", "DCIM/100video/20640105083000_180.MP4", 1000, Deleted, ""},
    {"index above 255", "DCIM/100video/20240105083000_180(256).MP4", 1000, Deleted, ""},
    {"duration above 32 bits", "DCIM/100video/20240105083000_4294967296.MP4", 1000, Deleted, ""},
    {"250-character name", "DCIM/100video/" + kLong, 1000, Deleted, ""},
    {"canonical name taken", "DCIM/100video/20240105085400_180(0).MP4", 1000, Deleted, ""},
    {"its owner", "DCIM/100video/20240105085400_180.MP4", 1000, Kept, ""},
    {"other file", "DCIM/100video/notes.txt", 10, LeftAlone, ""},
    {"empty other file", "DCIM/100video/empty.txt", 0, LeftAlone, ""},
    {"title", "DCIM/103thumb/20240105083000.JPG", 50, Kept, ""},
    {"title with index", "DCIM/103thumb/20240105083900(1).JPG", 50, Kept, ""},
    {"title, index 0 written", "DCIM/103thumb/20240105083600(0).JPG", 50, Renamed, "20240105083600.JPG"},
    {"orphan title", "DCIM/103thumb/20240105093000.JPG", 50, Deleted, ""},
    {"title of a deleted recording", "DCIM/103thumb/20240105083300.JPG", 50, Deleted, ""},
    {"archive", "DCIM/102thumb/20240105083000.TGZ", 70, Kept, ""},
    {"orphan archive", "DCIM/102thumb/20240105093000(2).TGZ", 70, Deleted, ""},
    {"partial archive", "DCIM/102thumb/20240105083000.TGZ.part", 70, LeftAlone, ""},
    {"archive cut off while written", "DCIM/102thumb/20240105083000_0.TGZ", 70, Deleted, ""},
    {"title cut off while copied", "DCIM/103thumb/20240105083900_0(1).JPG", 50, Deleted, ""},
    {"alarm video", "DCIM/101video/20240105090000_10.MP4", 600, Kept, ""},
    {"unfinished alarm video", "DCIM/101video/20240105090100_0(1).MP4", 600, Deleted, ""},
    {"alarm title", "DCIM/105thumb/20240105090000.JPG", 40, Kept, ""},
    {"orphan alarm title", "DCIM/105thumb/20240105090500.JPG", 40, Deleted, ""},
    {"image", "DCIM/104snap/A20240105090001.JPG", 30, Kept, ""},
    {"image with index", "DCIM/104snap/G20240105090001(1).JPG", 30, Kept, ""},
    {"image, same second, other letter", "DCIM/104snap/M20240105090001.JPG", 30, Kept, ""},
    {"image, index 0 written", "DCIM/104snap/R20240105090004(0).JPG", 30, Renamed, "R20240105090004.JPG"},
    {"image without letter", "DCIM/104snap/20240105090005.JPG", 30, Deleted, ""},
    {"image, lower-case letter", "DCIM/104snap/w20240105090007.jpg", 30, Renamed, "W20240105090007.JPG"},
    {"empty image", "DCIM/104snap/A20240105090006.JPG", 0, Deleted, ""},
    {"other file among images", "DCIM/104snap/readme.txt", 5, LeftAlone, ""},
};

// One card of files and the three indexes it is scanned into.
class CScanCard {
public:
    // Each index takes one record type: ordinary videos, alarm videos or alarm images.
    explicit CScanCard(const std::string& root)
        : m_strRoot(root),
          m_Common(emRecFileType_CommonVideo),
          m_Alarm(emRecFileType_AlarmVideo),
          m_Image(emRecFileType_AlarmImage)
    {
    }
    // Writes every row's file. Rows under DCIM/101video/ get a real alarm video of that size; all
    // others get `size` bytes of 'd'.
    void Create(const std::vector<tagScanCase>& cases) const
    {
        for (const tagScanCase& c : cases) {
            // rfind from position 0 can only match at the start, so this is a prefix test.
            const bool alarm = c.file.rfind("DCIM/101video/", 0) == 0;
            XRecWriteFile(m_strRoot + c.file, alarm ? AlarmVideo(c.size) : std::string(c.size, 'd'));
        }
        // A folder with a video's name is not a video.
        XCreateFullPathDir((m_strRoot + "DCIM/100video/20240105085100_180.MP4").c_str(), 0777);
    }
    // Empties the three indexes before scanning, so a second Scan of the same card lists what is
    // on the card now rather than adding to the earlier entries.
    void Scan()
    {
        m_Common.CleanAllFile();
        m_Alarm.CleanAllFile();
        m_Image.CleanAllFile();
        CRecordScan scan(m_Common, m_Alarm, m_Image);
        scan.ScanCard(m_strRoot.c_str());
    }
    // Reads the index as JSON into a 64 KiB buffer. A negative return becomes the text "(-1)", so
    // a failure shows up in the compared lists instead of as empty text.
    std::string Json(CRecordFileIndex& index) const
    {
        std::vector<char> buf(1 << 16);
        int n = index.GetFileInfoAsJSON(buf.data(), static_cast<int>(buf.size()));
        return n < 0 ? std::string("(-1)") : std::string(buf.data(), static_cast<size_t>(n));
    }
    // The three lists, one per line, always in the order common, alarm, image.
    std::string Lists() { return Json(m_Common) + "\n" + Json(m_Alarm) + "\n" + Json(m_Image); }

    // Public so the tests can read the indexes' counts, sizes and nodes directly.
    std::string m_strRoot;
    CRecordFileIndex m_Common;
    CRecordFileIndex m_Alarm;
    CRecordFileIndex m_Image;
};

// The lists as an independent parser reads them: one line per file.
std::string Summary(const std::string& lists)
{
    // Runs the Python script on the lists and returns what it prints. A nonzero exit status fails
    // the test, with the script's output shown.
    int status = 0;
    std::string out = XRecRunPython("RecordLists_summary.py", lists, &status);
    EXPECT_EQ(0, status) << out;
    return out;
}

class RecordScanTest : public ::testing::Test {
protected:
    // Card root as the test board maps /tmp/mmc0/. It ends in a slash, so relative names append
    // straight onto it.
    std::string Card() const { return m_Board.Path("/tmp/mmc0/"); }
    CTestBoard m_Board;
};

TEST_F(RecordScanTest, RepairsDeletesAndIndexes)
{
    CScanCard card(Card());
    card.Create(kCases);
    // The scan prints its renames and index errors. Stdout is captured so the messages can be
    // searched below.
    testing::internal::CaptureStdout();
    card.Scan();
    const std::string out = testing::internal::GetCapturedStdout();
    for (const tagScanCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = Card() + c.file;
        // The file's folder with its trailing slash, which is where a renamed file is looked for.
        const std::string dir = path.substr(0, path.rfind('/') + 1);
        switch (c.outcome) {
        case Kept:
        case LeftAlone:
            EXPECT_TRUE(XRecExists(path));
            break;
        case Deleted:
            EXPECT_FALSE(XRecExists(path));
            break;
        case Renamed:
            EXPECT_FALSE(XRecExists(path));
            EXPECT_TRUE(XRecExists(dir + c.renamed));
            break;
        }
    }
    struct stat st;
    // The folder named like a video must still exist, and still as a folder.
    EXPECT_EQ(0, stat((Card() + "DCIM/100video/20240105085100_180.MP4").c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The (0) file whose canonical name already exists. The rename fails and is reported, and its
    // row expects the file deleted while the owner is kept.
    EXPECT_NE(std::string::npos,
              out.find("RENAME FILE " + Card() + "DCIM/100video/20240105085400_180(0).MP4 to " + Card() +
                       "DCIM/100video/20240105085400_180.MP4 FAILED.\n"))
        << out;
    // An orphan title is reported as a failed AddRecFile carrying the time parsed from its name. A
    // common title goes to the common index and an alarm title (below) to the alarm index.
    EXPECT_NE(std::string::npos,
              out.find("m_CommonRecordFileIndex.AddRecFile(" + Card() +
                       "DCIM/103thumb/20240105093000.JPG) ERROR[2024/01/05 09:30:00,0,0]...\n"))
        << out;
    EXPECT_NE(std::string::npos,
              out.find("m_AlarmRecordFileIndex.AddRecFile(" + Card() +
                       "DCIM/105thumb/20240105090500.JPG) ERROR[2024/01/05 09:05:00,0,0]...\n"))
        << out;

    // Newest first; among files of one second the higher index first.
    EXPECT_EQ("commonvideo 7\n"
              "  20240105085400_180.MP4|180|1000||0||0\n"
              "  20240105084500_180_720p.MP4|180|1000||0||0\n"
              "  20240105084200_180.MP4|180|1000||0||0\n"
              "  20240105083900_180(1)_720p_P.MP4|180|1000|20240105083900(1).JPG|50||0\n"
              "  20240105083900_180.MP4|180|1000||0||0\n"
              "  20240105083600_180.MP4|180|1000|20240105083600.JPG|50||0\n"
              "  20240105083000_180.MP4|180|1000|20240105083000.JPG|50|20240105083000.TGZ|70\n"
              "alarmvideo 1\n"
              "  20240105090000_10.MP4|10|600|20240105090000.JPG|40|GA|G20240105090002.JPG@N1|"
              "A20240105090001(1).JPG@N2\n"
              "snapshot 5\n"
              "  W20240105090007.JPG|30\n"
              "  R20240105090004.JPG|30\n"
              "  G20240105090001(1).JPG|30\n"
              "  M20240105090001.JPG|30\n"
              "  A20240105090001.JPG|30\n",
              Summary(card.Lists()));
    // Titles and archives count towards their index. Seven videos of 1000, three titles of 50 and
    // one archive of 70 make 7220.
    EXPECT_EQ(7 * 1000u + 3 * 50u + 70u, card.m_Common.GetTotalSize());
    // The alarm video of 600 bytes and its title of 40.
    EXPECT_EQ(600u + 40u, card.m_Alarm.GetTotalSize());
    // Five kept or renamed images of 30 bytes each.
    EXPECT_EQ(5 * 30u, card.m_Image.GetTotalSize());
}

// A second scan of the same card lists the same bytes, and so does a card
// holding the same files made in the opposite order.
TEST_F(RecordScanTest, ListsDependOnTheFilesOnly)
{
    // Stdout stays captured over all three scans and is discarded at the end.
    CScanCard card(Card());
    card.Create(kCases);
    testing::internal::CaptureStdout();
    card.Scan();
    const std::string first = card.Lists();
    // A second scan of the card the first scan already repaired; its lists must match the first
    // byte for byte.
    card.Scan();
    const std::string second = card.Lists();
    // The same rows made in reverse order under another root, so the folder hands out entries in
    // another order. The comparison also needs lists that do not contain the root path.
    std::vector<tagScanCase> reversed(kCases.rbegin(), kCases.rend());
    CScanCard other(m_Board.Path("/tmp/other/"));
    other.Create(reversed);
    other.Scan();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, other.Lists());
}

// An alarm file of 64 MiB of 8-byte boxes (a good skip box at its very end)
// is entered like any other, without triggers or records.
TEST_F(RecordScanTest, AlarmFileOfTinyBoxesHasNoRecords)
{
    // The `_10` in the name is the duration checked at the end.
    const std::string path = Card() + "DCIM/101video/20240105090000_10.MP4";
    XCreateFullPathDir((Card() + "DCIM/101video").c_str(), 0777);
    // The same 16-byte ftyp box that AlarmVideo starts with.
    const std::vector<uint8_t> ftyp = CBytes().u32(16).tag("ftyp").tag("isom").u32(0x200).Data();
    const std::string alarm = AlarmVideo(300);
    // The rest of a 300-byte alarm video after its ftyp: the skip box with triggers and records,
    // then a moov box padded by 300 - 202 - 8 = 90 bytes.
    const std::vector<uint8_t> tail(alarm.begin() + static_cast<std::ptrdiff_t>(ftyp.size()), alarm.end());
    // Writes the ftyp, then 64 MiB of tiny boxes, then this tail, so the good skip box lies past
    // all of them.
    ASSERT_TRUE(mp4test::XWriteTinyBoxFile(path, ftyp, 64u << 20, tail));
    CScanCard card(Card());
    testing::internal::CaptureStdout();
    card.Scan();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(XRecExists(path));
    // The file is still indexed as one entry, with trigger 0, no associated data, and the duration
    // taken from its name.
    ASSERT_EQ(1, card.m_Alarm.GetFileCount());
    const CRecordFileIndexNode* node = card.m_Alarm.GetFileListHead();
    EXPECT_EQ(0u, node->GetRecTrigger());
    EXPECT_EQ(nullptr, node->GetAssociatedData());
    EXPECT_EQ(10u, node->GetRecDuration());
}

// A folder that is not there, or a card without DCIM, gives empty lists.
TEST_F(RecordScanTest, MissingFolders)
{
    // A card root that exists but holds no DCIM folder.
    CScanCard card(Card());
    XCreateFullPathDir(Card().c_str(), 0777);
    card.Scan();
    EXPECT_EQ(0, card.m_Common.GetFileCount());
    CRecordScan scan(card.m_Common, card.m_Alarm, card.m_Image);
    // ScanDir returns 1 alike for a folder that is not there, a null path and an unknown file
    // type.
    EXPECT_EQ(1, scan.ScanDir((Card() + "nowhere").c_str(), emFileType_Video));
    EXPECT_EQ(1, scan.ScanDir(nullptr, emFileType_Video));
    EXPECT_EQ(1, scan.ScanDir(Card().c_str(), emFileType_Unknown));
}

// The extension must equal the one the type uses, in any letter case. A shorter or longer
// extension, an empty or null one, or the Unknown type does not match.
TEST(RecordScanNames, MatchFileType)
{
    struct {
        const char* ext;
        emFileType type;
        BOOL match;
    } cases[] = {
        {"MP4", emFileType_Video, 1},        {"mp4", emFileType_AlarmVideo, 1},   {"JPG", emFileType_TitleImg, 1},
        {"jpg", emFileType_AlarmTitleImg, 1}, {"Jpg", emFileType_AlarmImg, 1},    {"TGZ", emFileType_TimestampImg, 1},
        {"JPG", emFileType_Video, 0},        {"MP4", emFileType_TitleImg, 0},     {"TGZ", emFileType_AlarmImg, 0},
        {"MP", emFileType_Video, 0},         {"MP44", emFileType_Video, 0},       {"", emFileType_Video, 0},
        {"MP4", emFileType_Unknown, 0},      {nullptr, emFileType_Video, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.match, MatchFileType(c.ext, c.type)) << (c.ext ? c.ext : "(null)") << " " << c.type;
    }
}

// Parsed fields and the canonical name they give.
TEST(RecordScanNames, ParseAndCanonicalName)
{
    // One row per name: the name, its type, the canonical name (or null when refused) and the
    // fields the parse must give.
    struct {
        const char* name;
        emFileType type;
        const char* canonical;  // null: refused
        unsigned duration;
        int index;
        int resolution;
        BOOL parking;
        char letter;
    } cases[] = {
        {"20240105083000_180.MP4", emFileType_Video, "20240105083000_180.MP4", 180, 0, 1080, 0, 0},
        {"20240105083000_180(3)_720p_P.MP4", emFileType_AlarmVideo, "20240105083000_180(3)_720p_P.MP4", 180, 3, 720, 1,
         0},
        {"20240105083000_7_P.mp4", emFileType_Video, "20240105083000_7_P.MP4", 7, 0, 1080, 1, 0},
        {"20240229235959_1(255).MP4", emFileType_Video, "20240229235959_1(255).MP4", 1, 255, 1080, 0, 0},
        {"20240105083000_0000000009(007).MP4", emFileType_Video, "20240105083000_9(7).MP4", 9, 7, 1080, 0, 0},
        {"20240105083000_4294967295.MP4", emFileType_Video, "20240105083000_4294967295.MP4", 4294967295u, 0, 1080, 0, 0},
        {"20240105083000(2).TGZ", emFileType_TimestampImg, "20240105083000(2).TGZ", 0, 2, 1080, 0, 0},
        {"20240105083000.jpg", emFileType_TitleImg, "20240105083000.JPG", 0, 0, 1080, 0, 0},
        {"W20240105083000(0).JPG", emFileType_AlarmImg, "W20240105083000.JPG", 0, 0, 1080, 0, 'W'},
        {"20230229083000_180.MP4", emFileType_Video, nullptr, 0, 0, 0, 0, 0},
        {"19991231235959_180.MP4", emFileType_Video, nullptr, 0, 0, 0, 0, 0},
        {"20240105083000_00000000001.MP4", emFileType_Video, nullptr, 0, 0, 0, 0, 0},
        {"20240105083000_180(1000).MP4", emFileType_Video, nullptr, 0, 0, 0, 0, 0},
        {"20240105083000_180()(1).MP4", emFileType_Video, nullptr, 0, 0, 0, 0, 0},
        {"20240105083000_180_P_720p.MP4", emFileType_Video, nullptr, 0, 0, 0, 0, 0},
        {"20240105083000_180.MP4.MP4", emFileType_Video, nullptr, 0, 0, 0, 0, 0},
        {"20240105083000_-1.MP4", emFileType_Video, nullptr, 0, 0, 0, 0, 0},
        {"2024010508300_180.MP4", emFileType_Video, nullptr, 0, 0, 0, 0, 0},
        {"20240105083000.MP4", emFileType_Video, nullptr, 0, 0, 0, 0, 0},
        {"20240105083000_180.JPG", emFileType_TitleImg, nullptr, 0, 0, 0, 0, 0},
        {"20240105083000_720p.JPG", emFileType_TitleImg, nullptr, 0, 0, 0, 0, 0},
        {"m20240105083000.jpg", emFileType_AlarmImg, "M20240105083000.JPG", 0, 0, 1080, 0, 'M'},
        {"120240105083000.JPG", emFileType_AlarmImg, nullptr, 0, 0, 0, 0, 0},
        {"AA20240105083000.JPG", emFileType_AlarmImg, nullptr, 0, 0, 0, 0, 0},
        {"", emFileType_Video, nullptr, 0, 0, 0, 0, 0},
    };
    // An accepted row must rebuild its canonical name. For example,
    // "20240105083000_0000000009(007).MP4" parses to duration 9 and index 7 and rebuilds as
    // "20240105083000_9(7).MP4". Names without a resolution suffix give 1080.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecFileNameFields f;
        const BOOL ok = XParseCardFileName(c.name, c.type, f);
        EXPECT_EQ(c.canonical != nullptr, ok != 0);
        // Stops on a refused row, and also when the parse result disagrees with the row, so no
        // fields are compared from a failed parse.
        if (!ok || c.canonical == nullptr) {
            continue;
        }
        char buf[RECORD_NAME_BUF_SIZE];
        ASSERT_TRUE(XMakeCardFileName(buf, sizeof(buf), c.type, f));
        EXPECT_STREQ(c.canonical, buf);
        EXPECT_EQ(c.duration, static_cast<unsigned>(f.duration));
        EXPECT_EQ(c.index, f.index);
        EXPECT_EQ(c.resolution, f.resolution);
        EXPECT_EQ(c.parking, f.bParking);
        // `type` holds the upper-cased letter of an alarm image name, and 0 for the other types.
        EXPECT_EQ(c.letter, f.type);
    }
    RecFileNameFields f;
    // A null name and a 300-character name are both refused.
    EXPECT_FALSE(XParseCardFileName(nullptr, emFileType_Video, f));
    EXPECT_FALSE(XParseCardFileName(std::string(300, '2').c_str(), emFileType_Video, f));
}

}  // namespace

// Thousands of names to repair in one folder: each file is renamed once and
// entered once, although the folder changes while the scan goes through it.
TEST_F(RecordScanTest, LargeFolderOfRenamesIsEnteredOnce)
{
    // 3000 names one second apart from 08:00:00. i / 3600 stays 0, minutes i / 60 % 60 run 0 to
    // 49, and seconds are i % 60, so the last name, for i = 2999, is 08:49:59.
    const int kFiles = 3000;
    for (int i = 0; i < kFiles; ++i) {
        char name[64];
        snprintf(name, sizeof(name), "DCIM/100video/20240105%02d%02d%02d_180(0).MP4", 8 + i / 3600, i / 60 % 60,
                 i % 60);
        // Each file carries index (0), so every one must be renamed to its canonical name; each
        // holds 4 bytes.
        XRecWriteFile(Card() + name, "dddd");
    }
    CScanCard card(Card());
    testing::internal::CaptureStdout();
    card.Scan();
    testing::internal::GetCapturedStdout();
    // A file entered twice while the folder changes under the scan would push the count above 3000
    // and the size above 12000.
    EXPECT_EQ(card.m_Common.GetFileCount(), kFiles);
    EXPECT_EQ(card.m_Common.GetTotalSize(), 4u * kFiles);
    // After the scan the folder holds exactly the 3000 canonical names, from 080000 to 084959.
    const std::vector<std::string> names = XRecListDir(Card() + "DCIM/100video");
    ASSERT_EQ(names.size(), static_cast<size_t>(kFiles));
    EXPECT_EQ(names.front(), "20240105080000_180.MP4");
    EXPECT_EQ(names.back(), "20240105084959_180.MP4");
}

namespace {

// Notes what the scan hands over; finishes the videos named in `m_Finish`
// as a recoverer does (a final name), deletes the others.
class CNoteRecoverer : public CRecordScanRecoverer {
public:
    // Records each call as name|journal and deletes any journal it is given. A video not in
    // m_Finish is deleted and 0 is returned. A listed video is renamed to its first 14 characters
    // plus "_7.MP4", that name goes into finalName, and 1 is returned; for example,
    // "20240105083000_0.MP4" becomes "20240105083000_7.MP4".
    BOOL RecoverVideo(const std::string& folder, const std::string& name, const std::string& journal, emFileType,
                      const RecFileNameFields&, std::string& finalName) override
    {
        m_Calls.push_back(name + "|" + journal);
        if (!journal.empty()) {
            XDeleteFile((folder + journal).c_str());
        }
        if (std::find(m_Finish.begin(), m_Finish.end(), name) == m_Finish.end()) {
            XDeleteFile((folder + name).c_str());
            return 0;
        }
        finalName = name.substr(0, 14) + "_7.MP4";
        XRenameFile((folder + name).c_str(), (folder + finalName).c_str());
        return 1;
    }
    // One entry per call, in the order the scan made them.
    std::vector<std::string> m_Calls;
    // Videos to finish; any other video handed over is deleted.
    std::vector<std::string> m_Finish;
};

}  // namespace

// Every video whose recording never ended goes to the recoverer, with its
// journal or without one; only what it finishes is entered.
TEST_F(RecordScanTest, UnfinishedVideosGoToTheRecoverer)
{
    // Four cases: a video with its journal, one without, one the recoverer refuses, and a journal
    // whose video is missing.
    const std::string dir = Card() + "DCIM/100video/";
    XRecWriteFile(dir + "20240105083000_0.MP4", "with its journal");
    XRecWriteFile(dir + ".20240105083000_0.MP4.jnl", "MP4JRN");
    XRecWriteFile(dir + "20240105083300_0.MP4", "without");
    XRecWriteFile(dir + "20240105083600_0.MP4", "not recoverable");
    XRecWriteFile(dir + ".20240105083900_0.MP4.jnl", "without its video");
    CRecordFileIndex common(emRecFileType_CommonVideo);
    CRecordFileIndex alarm(emRecFileType_AlarmVideo);
    CRecordFileIndex image(emRecFileType_AlarmImage);
    CNoteRecoverer recoverer;
    recoverer.m_Finish = {"20240105083000_0.MP4", "20240105083300_0.MP4"};
    // The recoverer is given to the scan as its fourth argument.
    CRecordScan scan(common, alarm, image, &recoverer);
    testing::internal::CaptureStdout();
    scan.ScanCard(Card().c_str());
    testing::internal::GetCapturedStdout();
    // Sorted because calls follow the order in which the folder hands out its entries.
    std::sort(recoverer.m_Calls.begin(), recoverer.m_Calls.end());
    // The orphan journal is never handed over. Each unfinished video is, with an empty journal
    // name when it has none.
    EXPECT_EQ(recoverer.m_Calls, (std::vector<std::string>{"20240105083000_0.MP4|.20240105083000_0.MP4.jnl",
                                                           "20240105083300_0.MP4|", "20240105083600_0.MP4|"}));
    // Only the two finished videos remain, under their final names, and only they are entered.
    EXPECT_EQ(XRecListDir(Card() + "DCIM/100video"),
              (std::vector<std::string>{"20240105083000_7.MP4", "20240105083300_7.MP4"}));
    // The journal without a video is gone even though the recoverer deletes only the journals it
    // is given.
    EXPECT_FALSE(XRecExists(dir + ".20240105083900_0.MP4.jnl"));
    EXPECT_EQ(common.GetFileCount(), 2);
}
