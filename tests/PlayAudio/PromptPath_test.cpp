// The file of each prompt number by language, card and model.

#include <gtest/gtest.h>

#include <string>

#include "FactoryTest/FactoryTest.h"
#include "IniConfig/IniConfig.h"
#include "Periphery/SD/SDManager.h"
#include "Periphery/SD/SDManager.h"
#include "Platform/Mtd.h"
#include "PlayAudio/PromptPath.h"
#include "support/TestBoard.h"

namespace {

// One lookup: prompt number, language, card folder and devmodel in; the expected return value and
// path out.
struct tagPathCase {
    int index;
    int language;
    const char* card;      // null: no card
    const char* devmodel;  // null: unset
    // 0 when the number has a file, -1 otherwise.
    int result;
    const char* path;
};

// Language 1 gives "en", 2 gives "ja", and 0, 7 and -1 all give "zh". Prompts 8 and 17 are under
// the card's "tavika-ft" folder, so without a card the path stays empty while the result is still
// 0. Prompt 17 matches devmodel case-sensitively: an unset one gives "modelerror.wav", and an
// unlisted one, lower-case or empty, gives the card folder itself.
const tagPathCase kPathCases[] = {
    {9, 1, nullptr, nullptr, 0, "/pcmsource/en/gps.wav"},
    {9, 2, nullptr, nullptr, 0, "/pcmsource/ja/gps.wav"},
    {9, 0, nullptr, nullptr, 0, "/pcmsource/zh/gps.wav"},
    {9, 7, nullptr, nullptr, 0, "/pcmsource/zh/gps.wav"},
    {9, -1, nullptr, nullptr, 0, "/pcmsource/zh/gps.wav"},
    {2, 1, nullptr, nullptr, 0, "/pcmsource/en/imagecapture.wav"},
    {7, 1, nullptr, nullptr, 0, "/pcmsource/en/2015.wav"},
    {11, 0, nullptr, nullptr, 0, "/pcmsource/zh/off.wav"},
    {15, 1, nullptr, nullptr, 0, "/pcmsource/en/updaterestart.wav"},
    {18, 1, nullptr, nullptr, 0, "/pcmsource/en/0.wav"},
    {27, 1, nullptr, nullptr, 0, "/pcmsource/en/9.wav"},
    {29, 1, nullptr, nullptr, 0, "/pcmsource/en/systemreset.wav"},
    {30, 1, nullptr, nullptr, 0, "/pcmsource/en/systemready.wav"},
    {31, 1, nullptr, nullptr, 0, "/pcmsource/en/startparkingmonitor.wav"},
    {35, 2, nullptr, nullptr, 0, "/pcmsource/ja/longtimealarm.wav"},
    // the card's files; no card leaves the path empty
    {8, 1, "/tmp/mmc0/", nullptr, 0, "/tmp/mmc0/tavika-ft/speaker-test.wav"},
    {8, 1, nullptr, nullptr, 0, ""},
    {17, 1, "/tmp/mmc0/", "ZQ2PRO", 0, "/tmp/mmc0/tavika-ft/zq2pro.wav"},
    {17, 1, "/tmp/mmc0/", "ZQ2", 0, "/tmp/mmc0/tavika-ft/zq2.wav"},
    {17, 1, "/tmp/mmc0/", "ZQ6PRO", 0, "/tmp/mmc0/tavika-ft/zq6pro.wav"},
    {17, 1, "/tmp/mmc0/", "ZV1", 0, "/tmp/mmc0/tavika-ft/zv1.wav"},
    {17, 1, "/tmp/mmc0/", nullptr, 0, "/tmp/mmc0/tavika-ft/modelerror.wav"},
    {17, 1, "/tmp/mmc0/", "ZQ2PR", 0, "/tmp/mmc0/"},   // not in the table: the card's folder
    {17, 1, "/tmp/mmc0/", "zq2pro", 0, "/tmp/mmc0/"},
    {17, 1, "/tmp/mmc0/", "", 0, "/tmp/mmc0/"},
    {17, 1, nullptr, "ZQ2PRO", 0, ""},
    // numbers without a file
    {0, 1, "/tmp/mmc0/", nullptr, -1, ""},
    {1, 1, "/tmp/mmc0/", nullptr, -1, ""},
    {6, 1, "/tmp/mmc0/", nullptr, -1, ""},
    {36, 1, "/tmp/mmc0/", nullptr, -1, ""},
    {-1, 1, "/tmp/mmc0/", nullptr, -1, ""},
    {1000, 1, nullptr, nullptr, -1, ""},
};

TEST(PromptPath, TableByLanguageCardAndModel)
{
    for (const tagPathCase& c : kPathCases) {
        SCOPED_TRACE("prompt " + std::to_string(c.index) + " language " + std::to_string(c.language) + " model " +
                     (c.devmodel != nullptr ? c.devmodel : "unset"));
        char path[256];
        // Filling with 'x' makes any path the function leaves unwritten fail the comparison, so
        // the empty expectations show that a terminator is written.
        memset(path, 'x', sizeof(path));  // cleared first
        // Prompt 17 prints the devmodel it chose on standard output.
        testing::internal::CaptureStdout();
        const int r = XPromptPath(path, sizeof(path), c.index, c.language, c.card, c.devmodel);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r, c.result);
        EXPECT_STREQ(path, c.path);
        // Only prompt 17 with a card prints; a null devmodel prints as "(null)".
        if (c.index == 17 && c.card != nullptr) {
            EXPECT_EQ(out, std::string("devmodel: ") + (c.devmodel != nullptr ? c.devmodel : "(null)") + "\n");
        }
    }
}

TEST(PromptPath, LongCardPathIsCutToTheBuffer)
{
    // A card folder of 302 characters: the result fits the 256 bytes as 255 characters plus the
    // terminator, and the call still returns 0.
    const std::string card = "/" + std::string(300, 'c') + "/";
    char path[256];
    EXPECT_EQ(XPromptPath(path, sizeof(path), 8, 1, card.c_str(), nullptr), 0);
    EXPECT_EQ(strlen(path), 255u);
}

// The live inputs: the language setting, the card manager and the boot
// environment of a board.
TEST(PromptPath, LiveSettingsCardAndEnvironment)
{
    CTestBoard board;
    ASSERT_TRUE(CIniConfig::instance()->Init());
    CFactoryTest* env = CFactoryTest::instance();
    env->SetEnvLocation(MTD_DEVICE_PATH, 0x80000, 0x40000);
    // Only the card manager, the boot environment and the settings are given; the first three
    // roles stay null, and every lookup below resolves without them.
    const PromptRoles roles = {nullptr, nullptr, nullptr, CSDManager::instance(), env, CIniConfig::instance()};
    char path[256];

    // get_file_path takes the language from "language" in the section "funcset".
    CIniConfig::instance()->SetInt("funcset", "language", 2);
    EXPECT_EQ(get_file_path(path, 9, roles), 0);
    EXPECT_STREQ(path, "/pcmsource/ja/gps.wav");
    CIniConfig::instance()->SetInt("funcset", "language", 1);
    EXPECT_EQ(get_file_path(path, 9, roles), 0);
    EXPECT_STREQ(path, "/pcmsource/en/gps.wav");
    EXPECT_EQ(get_file_path(path, 0, roles), -1);

    // the manager may hold an earlier board's card: this one goes out and in
    char card[257] = "";
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    board.Sim("card", "remove");
    CSDManager::instance()->CheckSDCard();
    board.Sim("card", "insert");
    // The manager may need several checks after insertion; at most 20 are made before the
    // assertion.
    for (int i = 0; i < 20 && !CSDManager::instance()->GetSDMountPath(card, sizeof(card)); ++i) {
        CSDManager::instance()->CheckSDCard();
    }
    // The captured output is discarded; capturing only keeps the card manager's messages out of
    // the test log.
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    ASSERT_STREQ(card, "/tmp/mmc0/");

    // prompt 17 by devmodel, each printing the value it chose
    struct {
        const char* devmodel;
        const char* path;
        const char* printed;
    } const models[] = {
        {nullptr, "/tmp/mmc0/tavika-ft/modelerror.wav", "devmodel: (null)\n"},
        {"ZQ2PRO", "/tmp/mmc0/tavika-ft/zq2pro.wav", "devmodel: ZQ2PRO\n"},
        {"ZX9", "/tmp/mmc0/", "devmodel: ZX9\n"},
    };
    for (const auto& m : models) {
        // The null row comes first, before any devmodel is simulated, so it reads the board's
        // environment without one.
        if (m.devmodel != nullptr) {
            board.Sim("env", std::string("devmodel ") + m.devmodel);
        }
        // The environment is read again so the newly simulated devmodel is seen.
        ASSERT_TRUE(env->ReadEnvData());
        testing::internal::CaptureStdout();
        // An unlisted devmodel such as "ZX9" still returns 0 and gives the card folder.
        const int r = get_file_path(path, 17, roles);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), m.printed);
        EXPECT_EQ(r, 0);
        EXPECT_STREQ(path, m.path);
    }
    EXPECT_EQ(get_file_path(path, 8, roles), 0);
    EXPECT_STREQ(path, "/tmp/mmc0/tavika-ft/speaker-test.wav");
    env->SetEnvLocation(MTD_DEVICE_PATH, 0x80000, 0x40000);
}

}  // namespace
