/*
 * Drives the GPIO manager singleton from several threads at once and then checks the results
 * through the board's /dev/mem register file. One test races two threads onto groups that are not
 * yet mapped, expecting exactly one mapping per group, and repeats this for 40 rounds. The other
 * toggles six pins of shared groups from six threads, expecting no pin to change another's bit.
 * The manager is cleaned up before and after each test, so every round starts with no mappings.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "Periphery/GPIO/GPIO.h"
#include "support/TestBoard.h"
#include "tests/Periphery/GPIO/GPIOTestSupport.h"

namespace {

class GPIOThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_lpGpio = CGPIOManager::instance();
        m_lpGpio->CleanUp();
    }
    void TearDown() override { m_lpGpio->CleanUp(); }

    uint32_t PinWord(int pin) const
    {
        // The masked data register of a pin lies at 0x20140000 plus 0x10000 per group (pin/10),
        // plus 4 shifted left by the pin's bit. Pin 73 gives 0x201B0020. The word that register
        // holds has only the pin's bit, 1<<(pin%10).
        uint32_t reg = 0x20140000u + static_cast<uint32_t>(pin / 10) * 0x10000u + (1u << (pin % 10 + 2));
        return XFileWord(m_Board.Path("/dev/mem"), reg);
    }

    CTestBoard m_Board;
    CGPIOManager* m_lpGpio = nullptr;
};

// Two threads reach groups nobody has mapped yet at the same moment: every
// group ends up with exactly one window and every access lands.
TEST_F(GPIOThreads, FirstAccessesOfNewGroupsAtOnce)
{
    const int kRounds = 40;
    for (int round = 0; round < kRounds; ++round) {
        m_lpGpio->CleanUp();
        std::atomic<int> ready(0);
        std::atomic<int> failures(0);
        auto worker = [&](int firstGroup) {
            // A spin barrier: neither thread starts until both are running, so their first
            // accesses to new groups overlap.
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            // Thread a takes groups 0, 2, 4, 6 and 8, and thread b takes 1, 3, 5 and 7.
            for (int g = firstGroup; g < 9; g += 2) {
                // The bit moves with the round. In round 3, group 2 uses pin 25.
                int pin = g * 10 + (g + round) % 8;
                int value = -1;
                if (!m_lpGpio->Write(pin, 1) || !m_lpGpio->Read(pin, value) || value != 1) {
                    failures.fetch_add(1);
                }
            }
        };
        std::thread a(worker, 0);
        std::thread b(worker, 1);
        a.join();
        b.join();
        ASSERT_EQ(failures.load(), 0) << "round " << round;
        // Nine groups were touched, so exactly nine mappings must exist, one per group, despite
        // the race.
        ASSERT_EQ(XCountMappings(m_Board.Path("/dev/mem")), 9) << "round " << round;
        for (int g = 0; g < 9; ++g) {
            int pin = g * 10 + (g + round) % 8;
            ASSERT_EQ(PinWord(pin), 1u << (pin % 10)) << "pin " << pin;
            // Set back low, so the next round's check sees only its own pins.
            ASSERT_TRUE(m_lpGpio->Write(pin, 0));
        }
    }
}

// Six threads, as in the running camera, each toggling its own pin of shared
// groups: no pin disturbs another.
TEST_F(GPIOThreads, SixThreadsOnTheirOwnPins)
{
    // Pins 0 and 1 share group 0, and 71 and 73 share group 7, so neighbouring bits of one
    // register are written concurrently.
    const int pins[] = {0, 1, 67, 71, 73, 80};
    const int kToggles = 2000;
    std::vector<std::thread> threads;
    std::atomic<int> failures(0);
    for (int pin : pins) {
        threads.emplace_back([&, pin] {
            for (int i = 0; i < kToggles; ++i) {
                int value = -1;
                if (!m_lpGpio->Write(pin, i & 1) || !m_lpGpio->Read(pin, value) || value != (i & 1)) {
                    failures.fetch_add(1);
                }
            }
            // End high on odd pins, low on even ones.
            m_lpGpio->Write(pin, pin & 1);
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(XCountMappings(m_Board.Path("/dev/mem")), 4) << "groups 0, 6, 7 and 8";
    for (int pin : pins) {
        // Odd pins end high with only their own bit set. Pin 71, for example, reads 1<<1.
        EXPECT_EQ(PinWord(pin), (pin & 1) ? (1u << (pin % 10)) : 0u) << "pin " << pin;
    }
}

}  // namespace
