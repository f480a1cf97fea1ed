// The point-list reader over small MIF/MID pairs written for each case.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Periphery/Poi/Poiel.h"
#include "support/TestBoard.h"

namespace {

// Writes in binary mode so NUL bytes, CR characters and a missing final newline reach the file
// exactly as given. The ASSERT returns only from this helper, so the caller still goes on to load.
void XWriteText(const std::string& path, const std::string& text)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    EXPECT_EQ(fwrite(text.data(), 1, text.size(), f), text.size());
    fclose(f);
}

// Copies each node's record by walking pNext from the head. The list's order is kept, and the
// tests compare it with the order of the MID lines. An empty list gives an empty vector.
std::vector<PoielInfo_t> XPoints(const CPoielInfo& poiel)
{
    std::vector<PoielInfo_t> v;
    for (const PoielInfoList_t* n = poiel.GetPoielInfoList(); n != nullptr; n = n->pNext) {
        v.push_back(n->poielInfo);
    }
    return v;
}

// A MIF header made only of non-Point lines, ending in a blank line. The cases that prepend it
// show that these lines are skipped without using up a MID line.
const char kHeader[] = "Version 300\nCharset \"WindowsSimpChinese\"\nDelimiter \",\"\nColumns 9\nData\n\n";

struct tagPointCase {
    const char* name;
    std::string mif;
    std::string mid;
    std::vector<std::vector<float>> points;  // x, y, then the nine attributes
};

class Poiel : public ::testing::Test {
protected:
    // OpenFile takes the MID path first and the MIF path second. Standard output is captured
    // because loading prints the list. It is handed back when asked for, so a caller can count the
    // printed lines.
    BOOL Load(CPoielInfo& poiel, const std::string& mif, const std::string& mid, std::string* out = nullptr)
    {
        XWriteText(m_Board.Dir() + "/p.mif", mif);
        XWriteText(m_Board.Dir() + "/p.mid", mid);
        testing::internal::CaptureStdout();
        const BOOL ok = poiel.OpenFile((m_Board.Dir() + "/p.mid").c_str(), (m_Board.Dir() + "/p.mif").c_str());
        const std::string o = testing::internal::GetCapturedStdout();
        if (out != nullptr) {
            *out = o;
        }
        return ok;
    }

    // Loads the case's pair and compares every point and attribute.
    void ExpectPoints(const tagPointCase& c)
    {
        SCOPED_TRACE(c.name);
        CPoielInfo poiel;
        std::string out;
        ASSERT_TRUE(Load(poiel, c.mif, c.mid, &out));
        const std::vector<PoielInfo_t> got = XPoints(poiel);
        ASSERT_EQ(got.size(), c.points.size());
        for (size_t i = 0; i < got.size(); ++i) {
            const PoielInfo_t& p = got[i];
            const std::vector<float>& e = c.points[i];
            EXPECT_FLOAT_EQ(p.piont.x, e[0]);
            EXPECT_FLOAT_EQ(p.piont.y, e[1]);
            // The attribute order follows the MID columns. The quoted columns (the fourth,
            // seventh, eighth and ninth) must come out as numbers, so "1201" must read as 1201.
            // The float expectations are cast back to int, and every id used is below 2^24, so
            // each cast is exact.
            const int attrs[] = {p.pointId, p.meshId, p.owner, p.featCode, p.roadId, p.sol, p.azimuth, p.limit, p.speech};
            for (int k = 0; k < 9; ++k) {
                EXPECT_EQ(attrs[k], static_cast<int>(e[2 + k])) << "point " << i << " field " << k + 1;
            }
        }
        // The whole list is printed at the end, a line a point.
        size_t lines = 0;
        // A bad line that was dropped prints nothing, so the count must equal the list's length,
        // not the number of Point lines.
        for (char ch : out) {
            lines += ch == '\n';
        }
        EXPECT_EQ(lines, got.size()) << out;
    }

    CTestBoard m_Board;
};

TEST_F(Poiel, ReadsPointsWithTheirAttributes)
{
    // These 27 characters hold all nine fields, with a delimiter after the ninth. The 'z' padding
    // makes the whole line exactly 255 characters; it must still be read whole and leave the next
    // line as the second record.
    const std::string prefix = "7,1,2,\"3\",4,5,\"6\",\"60\",\"9\",";
    const std::string longMid = prefix + std::string(255 - prefix.size(), 'z');
    // 'two points': header and Symbol lines are skipped, a Point line may be indented, and spaces
    // around a MID value are dropped. 'fewer MID lines': only as many points are listed as there
    // are MID lines. 'a double space': the empty token between the two spaces is read as x, so x
    // is 0, y takes 116.5 and 39.9 is lost.
    const tagPointCase cases[] = {
        {"two points", std::string(kHeader) + "Point 116.397 39.908\n    Symbol (35,0,12)\n  Point 121.5 31.25\n",
         "1,595673,0,\"1201\",77,1,\"180\",\"60\",\"12\"\n2, 595674 ,0,\"1202\",78,0,\"90\",\"80\",\"13\"\n",
         {{116.397f, 39.908f, 1, 595673, 0, 1201, 77, 1, 180, 60, 12},
          {121.5f, 31.25f, 2, 595674, 0, 1202, 78, 0, 90, 80, 13}}},
        {"fewer MID lines than points", std::string(kHeader) + "Point 1.5 2.5\nPoint 3.5 4.5\nPoint 5.5 6.5\n",
         "1,2,3,\"4\",5,6,\"7\",\"8\",\"9\"\n",
         {{1.5f, 2.5f, 1, 2, 3, 4, 5, 6, 7, 8, 9}}},
        {"a double space", "Point  116.5 39.9\n", "1,2,3,\"4\",5,6,\"7\",\"8\",\"9\"\n",
         {{0.0f, 116.5f, 1, 2, 3, 4, 5, 6, 7, 8, 9}}},
        {"short MID lines", "Point 1 2\nPoint 3 4\nPoint 5 6\n",
         "11,12,13,\"14\"\n21,22,23,4,25,26,7,,\n\n",
         {{1, 2, 11, 12, 13, 14, 0, 0, 0, 0, 0}, {3, 4, 21, 22, 23, 0, 25, 26, 0, 0, 0},
          {5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"a 255-character line", "Point 8 9\nPoint 10 11\n", longMid + "\n" + "2,0,0,\"0\",0,0,\"0\",\"0\",\"0\"\n",
         {{8, 9, 7, 1, 2, 3, 4, 5, 6, 60, 9}, {10, 11, 2, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"longer lines lose their tail", "Point 8 9 " + std::string(400, '9') + "\nPoint 10 11\n",
         "1,2,3,\"4\",5,6,\"7\",\"8\",\"9\"" + std::string(400, ' ') + "\n2\n",
         {{8, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 2, 0, 0, 0, 0, 0, 0, 0, 0}}},
    };
    // 'short MID lines': missing columns read as 0, and an unquoted value in a quoted column (the
    // 4 and the 7) also reads as 0. An empty MID line still makes a point with all zeros. 'longer
    // lines lose their tail': text past the 400-character run is dropped instead of being read as
    // another line.
    for (const tagPointCase& c : cases) {
        ExpectPoints(c);
    }
}

TEST_F(Poiel, ALineWithANulByteIsOneBadLine)
{
    using namespace std::string_literals;
    const std::string three = "Point 1 2\nPoint 3 4\nPoint 5 6\n";
    const std::string attrs = "1,1,1,\"1\",1,1,\"1\",\"1\",\"1\"\n2\n3\n";
    const std::vector<std::vector<float>> lastTwo = {{3, 4, 2, 0, 0, 0, 0, 0, 0, 0, 0},
                                                     {5, 6, 3, 0, 0, 0, 0, 0, 0, 0, 0}};
    // A NUL anywhere in a line spoils just that line. A spoiled non-Point MIF line costs nothing.
    // A spoiled Point line or MID line drops that record on both sides, so the two remaining
    // points take ids 2 and 3 from the second and third MID lines.
    const tagPointCase cases[] = {
        {"MIF: a NUL ending another line", "a\0\nPoint 1 2\n"s, "1\n", {{1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"MIF: a NUL starting a point", "\0"s + three, attrs, lastTwo},
        {"MIF: a NUL inside a point", "Point 1\0 2\nPoint 3 4\nPoint 5 6\n"s, attrs, lastTwo},
        {"MIF: a NUL ending a point", "Point 1 2\0\nPoint 3 4\nPoint 5 6\n"s, attrs, lastTwo},
        {"MID: a NUL starting a line", three, "\0"s + attrs, lastTwo},
        {"MID: a NUL inside a line", three, "1,1,1,\"1\0\",1,1,\"1\",\"1\",\"1\"\n2\n3\n"s, lastTwo},
        {"MID: a NUL ending a line", three, "1,1,1,\"1\",1,1,\"1\",\"1\",\"1\"\0\r\n2\n3\n"s, lastTwo},
        {"MIF: a line of NULs before the last line", "Point 1 2\n\0\0\0\nPoint 3 4"s, "1\n2\n",
         {{1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0}, {3, 4, 2, 0, 0, 0, 0, 0, 0, 0, 0}}},
    };
    // The last case also shows that a final Point line with no newline is still read.
    for (const tagPointCase& c : cases) {
        ExpectPoints(c);
    }
    CPoielInfo poiel;
    // A delimiter line holding a NUL leaves the delimiter empty, and an empty MID still lets the
    // load succeed.
    ASSERT_TRUE(Load(poiel, "Delimiter \"\0;\"\n"s, ""));
    EXPECT_STREQ(poiel.GetDelimiter(), "");
}

TEST_F(Poiel, PrintsEachPointAndKeepsTheDelimiter)
{
    CPoielInfo poiel;
    std::string out;
    ASSERT_TRUE(Load(poiel, std::string(kHeader) + "Point 116.5 39.25\n", "1,595673,0,\"1201\",77,1,\"180\",\"60\",\"12\"\n",
                     &out));
    // Every value but the last is followed by two spaces; the last gets one space before the
    // newline. Coordinates print with six decimals.
    EXPECT_EQ(out, "116.500000  39.250000  1  595673  0  1201  77  1  180  60  12 \n");
    // The delimiter is kept together with its surrounding quotes.
    EXPECT_STREQ(poiel.GetDelimiter(), "\",\"");
    CPoielInfo longDelimiter;
    // A longer quoted delimiter is cut to its first three characters, the opening quote included.
    // With an empty MID no list is built at all.
    ASSERT_TRUE(Load(longDelimiter, "Delimiter \"::::\"\n", ""));
    EXPECT_STREQ(longDelimiter.GetDelimiter(), "\"::");
    EXPECT_EQ(longDelimiter.GetPoielInfoList(), nullptr);
}

TEST_F(Poiel, FindsExactCoordinatesOnly)
{
    CPoielInfo poiel;
    ASSERT_TRUE(Load(poiel, "Point 116.397 39.908\nPoint 121.5 31.25\n", "1\n2\n"));
    // The lookup compares both coordinates with exact float equality.
    PoielInfoList_t* hit = poiel.FindPoielInfoList(poiel.GetPoielInfoList(), 121.5f, 31.25f);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->poielInfo.pointId, 2);
    testing::internal::CaptureStdout();
    // An x one ULP above a stored value already misses, and a miss prints NOT FOUND on standard
    // output.
    EXPECT_EQ(poiel.FindPoielInfoList(poiel.GetPoielInfoList(), std::nextafter(116.397f, 200.0f), 39.908f), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "NOT FOUND !\n");
    testing::internal::CaptureStderr();
    // A null head returns null, with a message on standard error.
    EXPECT_EQ(poiel.FindPoielInfoList(nullptr, 1, 2), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("PoielInfoList phead is null ."), std::string::npos);
}

TEST_F(Poiel, ConvertsNmeaCoordinates)
{
    CPoielInfo poiel;
    float x = 0, y = 0;
    // The input is NMEA degrees and minutes. 3954.5 is 39 + 54.5/60 = 39.908333, and 11623.82 is
    // 116 + 23.82/60 = 116.397. The first argument fills the first output.
    ASSERT_TRUE(poiel.GPSCoordinateToMap(3954.5f, 11623.82f, &x, &y));
    EXPECT_NEAR(x, 39.908333f, 1e-5);
    EXPECT_NEAR(y, 116.397f, 1e-4);
    testing::internal::CaptureStderr();
    // A null output pointer makes the call return FALSE with a message.
    EXPECT_FALSE(poiel.GPSCoordinateToMap(1, 2, &x, nullptr));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("mapX or mapY is null."), std::string::npos);

    // Accepted values reach up to 180 degrees of either sign; for example, 5959.99 is 59 +
    // 59.99/60 = 59.99983. Refused are minutes of 60 or more (3960 is 39 degrees 60 minutes, and
    // -9999 has 99 minutes), more than 180 degrees (18000.5, 18100), and huge, infinite or NaN
    // values.
    const struct {
        float value;
        bool ok;
        float degrees;
    } cases[] = {
        {18000.0f, true, 180.0f},   {-3954.5f, true, -39.908333f}, {0.0f, true, 0.0f},
        {5959.99f, true, 59.99983f}, {1e30f, false, 0},            {-1e30f, false, 0},
        {INFINITY, false, 0},       {-INFINITY, false, 0},         {NAN, false, 0},
        {18000.5f, false, 0},       {18100.0f, false, 0},          {3960.0f, false, 0},
        {-9999.0f, false, 0},
    };
    // standard error is left alone here: a sanitizer report stays in sight
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Each value is tried on both axes while the other axis stays valid, so either argument
        // alone can make the call fail.
        for (int axis = 0; axis < 2; ++axis) {
            float mx = -1;
            float my = -1;
            const BOOL ok = axis == 0 ? poiel.GPSCoordinateToMap(c.value, 3954.5f, &mx, &my)
                                      : poiel.GPSCoordinateToMap(3954.5f, c.value, &mx, &my);
            ASSERT_EQ(ok, c.ok ? TRUE : FALSE) << "axis " << axis;
            if (c.ok) {
                EXPECT_NEAR(axis == 0 ? mx : my, c.degrees, 1e-4) << "axis " << axis;
            } else {
                EXPECT_EQ(mx, -1.0f);  // the outputs stay as they were
                EXPECT_EQ(my, -1.0f);
            }
        }
    }
    testing::internal::CaptureStderr();
    // NaN gets a message of its own on standard error.
    EXPECT_FALSE(poiel.GPSCoordinateToMap(3954.5f, NAN, &x, &y));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("gpsX or gpsY is no coordinate"), std::string::npos) << err;
}

TEST_F(Poiel, OpenErrorsAndTheBoardFiles)
{
    CPoielInfo poiel;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(poiel.Init());  // no /root/poiel on a fresh board
    EXPECT_FALSE(poiel.OpenFile(nullptr, "x.mif"));
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(err.find("fopen() error !"), std::string::npos);
    EXPECT_NE(err.find("open file error."), std::string::npos);
    // Init builds both paths under the board root and prints them, MID first, even when the open
    // then fails.
    EXPECT_NE(out.find("fnameMid: " + m_Board.Path("/root/poiel/Poiel.mid") + "\n fnameMif: " +
                       m_Board.Path("/root/poiel/Poiel.mif") + "\n"),
              std::string::npos)
        << out;
    testing::internal::CaptureStderr();
    // ParseFile refuses null streams itself, not only through OpenFile.
    EXPECT_FALSE(poiel.ParseFile(nullptr, nullptr));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("fp_mid or fp_mif is null !"), std::string::npos);

    // With both files in place under the board root, Init loads them, and the list holds the
    // single MID record.
    mkdir(m_Board.Path("/root/poiel").c_str(), 0755);
    XWriteText(m_Board.Path("/root/poiel/Poiel.mif"), "Point 1 2\n");
    XWriteText(m_Board.Path("/root/poiel/Poiel.mid"), "5,0,0,\"0\",0,0,\"0\",\"0\",\"0\"\n");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(poiel.Init());
    testing::internal::GetCapturedStdout();
    ASSERT_NE(poiel.GetPoielInfoList(), nullptr);
    EXPECT_EQ(poiel.GetPoielInfoList()->poielInfo.pointId, 5);
}

TEST(PoielParseLine, BoundsTheSegment)
{
    CPoielInfo poiel;
    // Eight bytes, so at most seven characters plus the terminator fit.
    char seg[8];
    const char* rest = nullptr;
    // Spaces are dropped from the segment, and rest points just past the delimiter.
    EXPECT_TRUE(poiel.ParseLine("a b,cd", seg, sizeof(seg), &rest, ","));
    EXPECT_STREQ(seg, "ab");
    EXPECT_STREQ(rest, "cd");
    // With no delimiter left, the whole rest becomes the segment and rest becomes null, which ends
    // a loop over the fields.
    EXPECT_TRUE(poiel.ParseLine(rest, seg, sizeof(seg), &rest, ","));
    EXPECT_STREQ(seg, "cd");
    EXPECT_EQ(rest, nullptr);
    // A longer segment is cut to seven characters, yet rest still skips to the real delimiter.
    EXPECT_TRUE(poiel.ParseLine("0123456789abc,z", seg, sizeof(seg), &rest, ","));
    EXPECT_STREQ(seg, "0123456");
    EXPECT_STREQ(rest, "z");
    // A trailing delimiter leaves rest on the empty string, not null.
    EXPECT_TRUE(poiel.ParseLine("x,", seg, sizeof(seg), &rest, ","));
    EXPECT_STREQ(rest, "");
    // Empty or null input returns FALSE.
    EXPECT_FALSE(poiel.ParseLine("", seg, sizeof(seg), &rest, ","));
    EXPECT_FALSE(poiel.ParseLine(nullptr, seg, sizeof(seg), &rest, ","));
}

}  // namespace
