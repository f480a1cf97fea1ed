/*
 * Tests CFactoryTest's environment store against a simulated MTD flash. The block lies at kOffset
 * and is kSize bytes: a little-endian CRC-32 of bytes 4 onward, then NUL-separated name=value
 * entries ended by an extra NUL. EnvFixture writes raw blocks into the flash file, builds them
 * with a valid CRC, captures the store's messages and reads the block back through the board
 * simulator's own reader. The tests cover the layout against mkenvimage and a zlib script, entry
 * order, overflow, damaged and erased blocks, what survives a bad CRC, flash type and I/O
 * failures, and the factory flag.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <stdio.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FactoryTest/FactoryTest.h"
#include "Function/common.h"
#include "Main/Version.h"
#include "Platform/Mtd.h"
#include "Platform/host/devices/MtdModel.h"
#include "FactoryTest/FactoryFakes.h"
#include "support/TestBoard.h"

namespace {

// The block's offset in the flash file and its size, 256 KiB.
const long kOffset = 0x80000;
const long kSize = 0x40000;

class EnvFixture : public ::testing::Test {
protected:
    CTestBoard m_Board;
    CFakeFactoryPorts m_Ports;
    CFactoryTest m_Env;
    std::string m_strOut;

    void SetUp() override
    {
        CMtdModel::instance()->ResetModel();
        m_Env.Bind(m_Ports.Roles());
        m_Env.SetServerPorts(0, 0);  // an untested device starts its server
    }
    void TearDown() override { CMtdModel::instance()->ResetModel(); }

    std::string Flash() const { return m_Board.Path(MTD_DEVICE_PATH); }
    std::string ReadBlock() const
    {
        std::ifstream in(Flash(), std::ios::binary);
        in.seekg(kOffset);
        std::string block(kSize, '\0');
        in.read(&block[0], kSize);
        return block;
    }
    void WriteBlock(const std::string& block) const
    {
        std::fstream f(Flash(), std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(kOffset);
        f.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    // A block with the given entry bytes (after the CRC) and a valid CRC.
    static std::string Block(const std::string& env)
    {
        std::string block(kSize, '\0');
        memcpy(&block[4], env.data(), env.size());
        // The CRC covers bytes 4 to the end, zero padding included, and is stored least
        // significant byte first: byte i gets bits 8i to 8i+7.
        const uint32_t c = crc32(0, block.data() + 4, kSize - 4);
        for (int i = 0; i < 4; ++i) {
            block[i] = static_cast<char>(c >> (8 * i));
        }
        return block;
    }
    // Runs fn with stdout and stderr captured into m_strOut.
    template <typename F>
    auto Captured(F fn) -> decltype(fn())
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // m_strOut is replaced on each call, so it holds only the messages of the last captured
        // call.
        auto r = fn();
        m_strOut = testing::internal::GetCapturedStdout();
        m_strOut += testing::internal::GetCapturedStderr();
        return r;
    }
    // The variables as sim/board's own reader sees them (Python, zlib.crc32).
    std::string Listing() const { return m_Board.Sim("env"); }
    BOOL Save()
    {
        // Captures the save's messages into m_strOut for the checks that follow.
        return Captured([&] { return m_Env.SaveEnvData(); });
    }
};

TEST_F(EnvFixture, MkenvimageBlockReadsBack)
{
    const std::string text = m_Board.Path("/tmp/env.txt");
    const std::string image = m_Board.Path("/tmp/env.bin");
    {
        std::ofstream out(text);
        out << "firmware_ver=1.07\ndevmodel=ZQ1\nfactorytest=yes\n";
    }
    int status = -1;
    // mkenvimage from u-boot-tools builds a 0x40000 block from the text file, a layout check that
    // does not depend on the store.
    XTestRun("mkenvimage -s 0x40000 -o '" + image + "' '" + text + "'", &status);
    ASSERT_EQ(status, 0) << "mkenvimage (u-boot-tools) is needed";
    std::ifstream in(image, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    ASSERT_EQ(ss.str().size(), static_cast<size_t>(kSize));
    WriteBlock(ss.str());

    // Init prints firmware_ver and, finding factorytest=yes, reports the test as done.
    EXPECT_TRUE(Captured([&] { return m_Env.Init(); }));
    EXPECT_EQ(m_strOut, "firmware_ver=1.07\nFACTORY TEST WAS DONE.\n");
    EXPECT_TRUE(m_Env.GetFactoryTestOK());
    ASSERT_NE(m_Env.GetEnv("devmodel"), nullptr);
    EXPECT_STREQ(m_Env.GetEnv("devmodel"), "ZQ1");
    EXPECT_EQ(m_Env.GetEnv("devmode"), nullptr);  // a prefix is no match
    EXPECT_EQ(m_Env.GetEnv("devmodelx"), nullptr);
}

TEST_F(EnvFixture, SaveWritesWhatPythonReads)
{
    ASSERT_TRUE(m_Env.ReadEnvData());  // erased flash: empty
    EXPECT_EQ(m_Env.GetEnv("bootcmd"), nullptr);
    EXPECT_TRUE(m_Env.SetEnv("bootcmd", "bootm"));  // an erased block is saved only with both
    EXPECT_TRUE(m_Env.SetEnv("firmware_ver", "1.07"));
    EXPECT_TRUE(m_Env.SetEnv("bootargs", "mem=64M console=ttyAMA0"));
    EXPECT_TRUE(m_Env.SetEnv("empty", ""));
    EXPECT_TRUE(m_Env.SetEnv("firmware_ver", "1.08"));  // moves to the end
    EXPECT_TRUE(m_Env.SetEnv("gone", nullptr));         // deleting an unset one
    ASSERT_TRUE(Save());
    // The save erases the whole block once and prints the erase.
    EXPECT_EQ(m_strOut, "ERASE 80000 40000 OK\n");
    EXPECT_EQ(CMtdModel::instance()->Erases(), 1u);

    // an independent check: zlib's CRC of bytes 4 to the end, stored little-endian
    const std::string script =
        "import struct,sys,zlib\n"
        "f=open(sys.argv[1],'rb'); f.seek(0x80000); b=f.read(0x40000)\n"
        "print(struct.unpack('<I',b[:4])[0]==zlib.crc32(b[4:]))\n"
        "print(b[4:].split(b'\\0\\0')[0].split(b'\\0'))\n";
    const std::string py = m_Board.Path("/tmp/check.py");
    std::ofstream(py) << script;
    // The entries appear in set order, with firmware_ver last after its second set, the empty
    // value as "empty=" and "gone" absent.
    EXPECT_EQ(XTestRun(std::string(DASHCAM_PYTHON " '") + py + "' '" + Flash() + "'"),
              "True\n[b'bootcmd=bootm', b'bootargs=mem=64M console=ttyAMA0', b'empty=', b'firmware_ver=1.08']\n");
    EXPECT_EQ(Listing(), "bootcmd=bootm\nbootargs=mem=64M console=ttyAMA0\nempty=\nfirmware_ver=1.08\n");

    // the erase, unlocked before and locked after, over the whole region
    std::vector<uint32_t> codes;
    for (const MtdRequest& r : CMtdModel::instance()->Requests()) {
        codes.push_back(r.request);
        if (r.request != MEMGETINFO) {
            EXPECT_EQ(r.start, 0x80000u);
            EXPECT_EQ(r.length, 0x40000u);
        }
    }
    const std::vector<uint32_t> want = {MEMGETINFO, MEMGETINFO, MEMUNLOCK, MEMERASE, MEMLOCK};
    EXPECT_EQ(codes, want);

    // and back: sim/board's writer is read by the store
    m_Board.Sim("env", "devmodel ZQ2PRO");
    ASSERT_TRUE(m_Env.ReadEnvData());
    ASSERT_NE(m_Env.GetEnv("devmodel"), nullptr);
    EXPECT_STREQ(m_Env.GetEnv("devmodel"), "ZQ2PRO");
}

TEST_F(EnvFixture, EntriesTable)
{
    WriteBlock(Block(std::string("a=1\0b=2\0c=3\0\0", 14)));
    ASSERT_TRUE(m_Env.ReadEnvData());
    EXPECT_TRUE(m_Env.SetEnv("a", "9"));
    ASSERT_TRUE(Save());
    EXPECT_EQ(Listing(), "b=2\nc=3\na=9\n");  // the others keep their order

    WriteBlock(Block(std::string("only=1\0\0", 8)));
    ASSERT_TRUE(m_Env.ReadEnvData());
    EXPECT_TRUE(m_Env.SetEnv("only", nullptr));
    ASSERT_TRUE(Save());
    // With no entries left, the list is only the terminating pair of NULs at bytes 4 and 5.
    const std::string block = ReadBlock();
    EXPECT_EQ(block[4], '\0');
    EXPECT_EQ(block[5], '\0');
    EXPECT_EQ(Listing(), "");

    // a value that does not fit: the line, and the old entry is gone
    WriteBlock(Block(std::string("big=1\0x=2\0\0", 11)));
    ASSERT_TRUE(m_Env.ReadEnvData());
    const std::string huge(kSize, 'v');
    EXPECT_FALSE(Captured([&] { return m_Env.SetEnv("big", huge.c_str()); }));
    EXPECT_EQ(m_strOut, "Environment overflow, \"big\" deleted\n");
    EXPECT_EQ(m_Env.GetEnv("big"), nullptr);
    ASSERT_TRUE(Save());
    EXPECT_EQ(Listing(), "x=2\n");
    // after "x=2\0": "big=" value NUL NUL exactly to the block's end fits, a byte more not
    const std::string fits(kSize - 8 - 6, 'w');
    EXPECT_TRUE(m_Env.SetEnv("big", fits.c_str()));
    ASSERT_TRUE(Save());
    EXPECT_EQ(ReadBlock().substr(kSize - 3), std::string("w\0\0", 3));
    // One byte more fails and, like the huge value, deletes big.
    EXPECT_FALSE(Captured([&] { return m_Env.SetEnv("big", (fits + "w").c_str()); }));
    EXPECT_EQ(m_strOut, "Environment overflow, \"big\" deleted\n");
}

TEST_F(EnvFixture, RefusesEmptyNamesAndNamesWithEquals)
{
    WriteBlock(Block(std::string("bootcmd=bootm\0\0", 15)));
    ASSERT_TRUE(m_Env.ReadEnvData());
    // A name containing '=', an empty name and a null name are each refused, and none of them
    // touches bootcmd.
    EXPECT_FALSE(m_Env.SetEnv("bootcmd=", "x"));
    EXPECT_FALSE(m_Env.SetEnv("", "x"));
    EXPECT_FALSE(m_Env.SetEnv(nullptr, "x"));
    ASSERT_NE(m_Env.GetEnv("bootcmd"), nullptr);
    EXPECT_STREQ(m_Env.GetEnv("bootcmd"), "bootm");
    ASSERT_TRUE(Save());
    EXPECT_EQ(Listing(), "bootcmd=bootm\n");
}

TEST_F(EnvFixture, NotTerminatedBlock)
{
    std::string block = Block("");
    memset(&block[4], 'z', kSize - 4);  // no NUL at all, good CRC
    // The CRC is recomputed because Block's CRC covered the zeros that memset replaced.
    const uint32_t c = crc32(0, block.data() + 4, kSize - 4);
    for (int i = 0; i < 4; ++i) {
        block[i] = static_cast<char>(c >> (8 * i));
    }
    WriteBlock(block);
    ASSERT_TRUE(m_Env.ReadEnvData());
    // With no NUL anywhere the list has no end, so lookups return null and sets are refused, each
    // printing the same message.
    EXPECT_EQ(Captured([&] { return m_Env.GetEnv("z"); }), nullptr);
    EXPECT_EQ(m_strOut, "## Environment not terminated\n");
    EXPECT_FALSE(Captured([&] { return m_Env.SetEnv("a", "1"); }));
    EXPECT_EQ(m_strOut, "## Environment not terminated\n");
}

TEST_F(EnvFixture, BadCrcDropsTheCamerasVariablesOnEveryLoadPath)
{
    std::string block = Block(std::string("bootargs=keep\0factorytest=yes\0\0", 32));
    // Flipping byte 0 breaks the CRC while leaving the entries readable.
    block[0] ^= 1;
    WriteBlock(block);

    // Only bootargs survives the bad CRC and factorytest is dropped, so the device counts as
    // untested and starts its server.
    EXPECT_TRUE(Captured([&] { return m_Env.Init(); }));
    EXPECT_EQ(m_strOut, "Environment CRC error, 1 variables kept\nDevice Not Init...\nRUN FACTORY TEST TRHEAD.\n");
    EXPECT_FALSE(m_Env.GetFactoryTestOK());
    EXPECT_EQ(m_Env.GetEnv("factorytest"), nullptr);
    ASSERT_NE(m_Env.GetEnv("bootargs"), nullptr);
    EXPECT_STREQ(m_Env.GetEnv("bootargs"), "keep");

    // a later reload, after something was set in memory, is checked too
    EXPECT_TRUE(m_Env.SetEnv("x", "1"));
    EXPECT_TRUE(m_Env.SetEnv("factorytest", "yes"));
    WriteBlock(block);
    // ReadEnvData replaces memory with what the damaged block yields, dropping x and the
    // factorytest that was set only in memory.
    ASSERT_TRUE(Captured([&] { return m_Env.ReadEnvData(); }));
    EXPECT_STREQ(m_Env.GetEnv("bootargs"), "keep");
    EXPECT_EQ(m_Env.GetEnv("x"), nullptr);
    EXPECT_EQ(m_Env.GetEnv("factorytest"), nullptr);

    // the version hand-over: the saved block holds only its three variables
    {
        // version.txt holds '$'-terminated entries. XHandOverVersion saves those three variables,
        // reports success and removes the file.
        std::ofstream(m_Board.Path("/root/version.txt"))
            << "firmware_ver=1.07$bootargs=mem=64M$bootcmd=bootm 0x82000000$";
    }
    Captured([&] {
        XHandOverVersion(&m_Env);
        return 0;
    });
    EXPECT_NE(m_strOut.find("write version ok!\n"), std::string::npos) << m_strOut;
    EXPECT_EQ(Listing(), "firmware_ver=1.07\nbootargs=mem=64M\nbootcmd=bootm 0x82000000\n");
    EXPECT_FALSE(XFilePathExists(m_Board.Path("/root/version.txt").c_str()));
}

// A save after a bad CRC writes the boot loader's own variables back: what
// still parses of the damaged block, less the camera's own. With no bootargs
// or bootcmd left the save is refused and the flash keeps its bytes.
TEST_F(EnvFixture, SaveAfterABadCrcKeepsTheBootLoadersVariables)
{
    using namespace std::string_literals;
    const std::string boot = "bootargs=mem=64M console=ttyAMA0\0bootcmd=bootm 0x82000000\0baudrate=115200\0"s;
    const std::string camera = "devmodel=ZQ1\0factorytest=yes\0firmware_ver=0102\0hwver=v1.0.0\0"s;
    const std::string bootListing = "bootargs=mem=64M console=ttyAMA0\nbootcmd=bootm 0x82000000\nbaudrate=115200\n";
    // Returns a copy with one byte XORed with 0x10. Whether the byte is in the CRC or in the data,
    // the CRC check then fails.
    const auto flipped = [](std::string block, long at) {
        block[static_cast<size_t>(at)] ^= 0x10;
        return block;
    };
    struct {
        const char* what;
        std::string block;
        bool clean;
        bool saved;
        std::string listing;  // after setting devicesn and saving
    } const cases[] = {
        {"clean block", Block(boot + camera), true, true,
         bootListing + "devmodel=ZQ1\nfactorytest=yes\nfirmware_ver=0102\nhwver=v1.0.0\ndevicesn=SN7\n"},
        {"one byte of its padding flipped", flipped(Block(boot + camera), kSize - 1), false, true,
         bootListing + "devicesn=SN7\n"},
        {"its CRC flipped", flipped(Block(camera + boot), 2), false, true, bootListing + "devicesn=SN7\n"},
        {"the list cut by a damaged entry", flipped(Block(boot + "devicesn=SN1\0\x01\x02garbage\0kept=no\0"s), 0),
         false, true, bootListing + "devicesn=SN7\n"},
        {"no bootcmd left", flipped(Block("bootargs=mem=64M\0"s + camera), 9000), false, false, ""},
        {"nothing but the camera's own", flipped(Block(camera), 9000), false, false, ""},
        {"erased flash", std::string(kSize, '\xff'), false, false, ""},
    };
    // A clean block keeps every variable. A failed CRC keeps the boot loader's entries that still
    // parse, drops devmodel, factorytest, firmware_ver and hwver, and loses what follows a damaged
    // entry (kept=no). Without both bootargs and bootcmd the save is refused and the block's bytes
    // must match byte for byte.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset per case so that Erases counts only this case's save.
        CMtdModel::instance()->ResetModel();
        WriteBlock(c.block);
        Captured([&] { return m_Env.Init(); });
        // CheckTestDone reports TRUE only for the clean block, whose factorytest=yes is kept.
        EXPECT_EQ(m_Env.CheckTestDone(), c.clean ? TRUE : FALSE);
        EXPECT_EQ(m_Env.GetEnv("devmodel") != nullptr, c.clean);
        ASSERT_TRUE(m_Env.SetEnv("devicesn", "SN7"));
        EXPECT_EQ(Save(), c.saved ? TRUE : FALSE);
        if (c.saved) {
            EXPECT_EQ(Listing(), c.listing);
        } else {
            EXPECT_NE(m_strOut.find("no bootargs or bootcmd"), std::string::npos) << m_strOut;
            EXPECT_EQ(CMtdModel::instance()->Erases(), 0u);
            EXPECT_TRUE(ReadBlock() == c.block);
        }
    }
}

TEST_F(EnvFixture, ErasedFlashReadsEmpty)
{
    // Erased flash reads as no variables: Init reports the device untested and starts the server,
    // PrintEnv prints only its frame, and CheckTestDone is false.
    ASSERT_TRUE(Captured([&] { return m_Env.Init(); }));
    EXPECT_EQ(m_strOut, "Device Not Init...\nRUN FACTORY TEST TRHEAD.\n");
    EXPECT_TRUE(Captured([&] { return m_Env.PrintEnv(nullptr); }));
    EXPECT_EQ(m_strOut, "-----print uboot env info-----------\n-----print uboot env info done------\n");
    EXPECT_FALSE(m_Env.CheckTestDone());
}

TEST_F(EnvFixture, FlashTypes)
{
    WriteBlock(Block(std::string("a=1\0\0", 5)));
    // The simulated NAND type still reads, but saves are refused before any erase and the flash
    // keeps a=1. The unknown type 7 refuses even reads and leaves nothing loaded.
    m_Board.Sim("mtd", "nand");
    ASSERT_TRUE(m_Env.ReadEnvData());
    EXPECT_STREQ(m_Env.GetEnv("a"), "1");
    EXPECT_TRUE(m_Env.SetEnv("a", "2"));
    EXPECT_FALSE(Save());
    EXPECT_NE(m_strOut.find("Unsupported flash type 4\n"), std::string::npos) << m_strOut;
    EXPECT_EQ(CMtdModel::instance()->Erases(), 0u);
    EXPECT_EQ(Listing(), "a=1\n");

    m_Board.Sim("mtd", "7");
    EXPECT_FALSE(Captured([&] { return m_Env.ReadEnvData(); }));
    EXPECT_NE(m_strOut.find("Unsupported flash type 7\n"), std::string::npos) << m_strOut;
    EXPECT_EQ(m_Env.GetEnv("a"), nullptr);  // nothing loaded
    EXPECT_FALSE(m_Env.SetEnv("a", "3"));
    EXPECT_FALSE(Save());
}

TEST_F(EnvFixture, FlashFailures)
{
    WriteBlock(Block(std::string("a=1\0\0", 5)));
    // A short read fails the load and leaves nothing loaded, while the next ReadEnvData reads the
    // whole block.
    CMtdModel::instance()->ShortRead(100);
    EXPECT_FALSE(Captured([&] { return m_Env.ReadEnvData(); }));
    EXPECT_NE(m_strOut.find("Read error on /dev/mtd0: "), std::string::npos) << m_strOut;
    EXPECT_EQ(m_Env.GetEnv("a"), nullptr);

    ASSERT_TRUE(m_Env.ReadEnvData());
    EXPECT_TRUE(m_Env.SetEnv("a", "2"));
    // A failed erase aborts the save before any write, so the flash keeps a=1.
    CMtdModel::instance()->FailErase(EIO, 1);
    EXPECT_FALSE(Save());
    EXPECT_EQ(m_strOut, "MTD erase error on /dev/mtd0: " + std::string(strerror(EIO)) + "\n");
    EXPECT_EQ(Listing(), "a=1\n");  // untouched

    // A short write leaves the block erased and partly written, so its CRC fails and the listing
    // is empty. The store still holds its copy, so the following save writes a=2 in full.
    CMtdModel::instance()->ShortWrite(1000);
    EXPECT_FALSE(Save());
    EXPECT_NE(m_strOut.find("Write error on /dev/mtd0: "), std::string::npos) << m_strOut;
    EXPECT_EQ(Listing(), "");  // erased, partly written: the CRC fails
    EXPECT_TRUE(Save());       // memory still holds the block
    EXPECT_EQ(Listing(), "a=2\n");
}

TEST_F(EnvFixture, GetModelStringTruncates)
{
    ASSERT_TRUE(m_Env.ReadEnvData());
    char model[40];
    // Fails while devmodel is unset or empty. A 100-character value is cut to 31 characters plus a
    // NUL in a 32-byte buffer, the bytes past the size stay 'x', and GetEnvValue still returns all
    // 100.
    EXPECT_FALSE(m_Env.GetModelString(model, 32));
    EXPECT_TRUE(m_Env.SetEnv("devmodel", ""));
    EXPECT_FALSE(m_Env.GetModelString(model, 32));
    const std::string longName(100, 'M');
    EXPECT_TRUE(m_Env.SetEnv("devmodel", longName.c_str()));
    memset(model, 'x', sizeof(model));
    EXPECT_TRUE(m_Env.GetModelString(model, 32));
    EXPECT_EQ(std::string(model), longName.substr(0, 31));
    EXPECT_EQ(std::string(model + 32, 8), "xxxxxxxx");  // nothing past the size
    std::string copy;
    EXPECT_TRUE(m_Env.GetEnvValue("devmodel", copy));
    EXPECT_EQ(copy, longName);
}

TEST_F(EnvFixture, StartUpStoreAnswersTheFactoryFlag)
{
    // The process-wide instance is bound to the fixture's ports and read through its CFactoryState
    // base, as other services see it.
    CFactoryTest* store = CFactoryTest::instance();
    store->Bind(m_Ports.Roles());
    store->SetServerPorts(0, 0);
    CFactoryState& services = *store;  // the flags as the others read them
    WriteBlock(Block(std::string("factorytest=no\0\0", 16)));
    Captured([&] { return store->Init(); });
    EXPECT_FALSE(services.GetFactoryTestOK());
    WriteBlock(Block(std::string("factorytest=yes\0\0", 17)));
    Captured([&] { return store->Init(); });
    EXPECT_TRUE(services.GetFactoryTestOK());
    // Byte 0 of the CRC is overwritten, so the block fails its check and factorytest is dropped.
    WriteBlock(Block(std::string("factorytest=yes\0\0", 17)).replace(0, 1, "\x01"));
    Captured([&] { return store->Init(); });
    EXPECT_EQ(m_strOut, "Device Not Init...\n");  // its server runs already
    EXPECT_FALSE(services.GetFactoryTestOK());
    // CleanUp and Bind({}) detach the instance from m_Ports, which dies with the fixture while the
    // instance lives on.
    store->CleanUp();
    store->Bind({});
}

TEST_F(EnvFixture, MatchEnvRules)
{
    struct {
        const char* name;
        const char* entry;
        const char* value;  // null: no match
    } const cases[] = {
        {"devmodel", "devmodel=ZQ1", "ZQ1"}, {"devmodel", "devmodelx=1", nullptr},
        {"devmodel", "devmode=1", nullptr},  {"devmode", "devmodel=1", nullptr},
        {"a=", "a=1", "1"},                  {"a", "a", nullptr},
        {"a", "a=", ""},
    };
    for (const auto& c : cases) {
        // MatchEnv returns the value after "name=" only for an exact name. A longer or shorter
        // name fails, a trailing '=' in the name is accepted, an entry without '=' never matches,
        // and "a=" yields an empty value.
        const char* v = CFactoryTest::MatchEnv(c.name, c.entry);
        if (c.value == nullptr) {
            EXPECT_EQ(v, nullptr) << c.name << " / " << c.entry;
        } else {
            ASSERT_NE(v, nullptr) << c.name << " / " << c.entry;
            EXPECT_STREQ(v, c.value);
        }
    }
}

}  // namespace
