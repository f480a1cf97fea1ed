/*
 * Drives an STK3410 proximity sensor over I2C and turns near readings into gesture alarms. Init
 * only reads the product ID and marks the chip active. DevCorrect resets and sets up the chip,
 * averages 32 samples of its proximity channel and two gesture channels, and sets the trigger
 * threshold from the highest proximity sample plus a margin taken from the gesture trigger level.
 * DoDevAlarmScan then polls the flag register: an interrupt at or above the threshold posts an
 * alarm and disarms the sensor until a reading falls below the initial offset, and quiet armed
 * periods derive both levels again from the latest readings. Every method that touches the chip
 * holds the recursive m_Lock, which SetIRSensorParam takes again when a scan calls it.
 */
#include "Periphery/Sensor/IRSensor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Alarm/AlarmTypes.h"
#include "Function/XLog.h"

namespace {

// In each 16-bit value the LSB register directly follows the MSB register, and DevCorrect relies
// on this when it reads channel + 1.
enum : unsigned {
    STK3410_STATE_REG = 0x00,
    STK3410_PSCTRL_REG = 0x01,
    STK3410_INT_REG = 0x04,
    STK3410_WAIT_REG = 0x05,
    STK3410_PS_THDH_MSB_REG = 0x06,
    STK3410_PS_THDH_LSB_REG = 0x07,
    STK3410_PS_THDL_MSB_REG = 0x08,
    STK3410_PS_THDL_LSB_REG = 0x09,
    STK3410_FLAG_REG = 0x10,
    STK3410_PS_DATA_MSB_REG = 0x11,
    STK3410_PS_DATA_LSB_REG = 0x12,
    STK3410_PS_DATE_OFFSET_MSB_REG = 0x15,
    STK3410_PS_DATE_OFFSET_LSB_REG = 0x16,
    STK3410_GS0_MSB_REG = 0x24,
    STK3410_GS1_MSB_REG = 0x26,
    STK3410_PRODUCT_ID_REG = 0x3E,
    STK3410_SOFT_RESET_REG = 0x80,
};

// In the flag register, kFlagData marks a fresh reading and kFlagInt a pending threshold
// interrupt.
constexpr unsigned kFlagData = 0x40;
constexpr unsigned kFlagInt = 0x10;
// Readings and levels are 16-bit, so every derived level is clamped to this value.
constexpr unsigned kMaxLevel = 0xFFFF;
// DevCorrect divides by this count with a shift of 5, and adaptive recalibration waits for more
// readings than this.
constexpr unsigned kSamples = 32;
// kMaxMisses bounds the data-flag polls for each calibration sample; kMaxErrors bounds the polls
// without data allowed before the chip is reset.
constexpr int kMaxMisses = 6;
constexpr int kMaxErrors = 20;

// The calibration's set-up, in order.
const unsigned kSetup[][2] = {
    {STK3410_STATE_REG, 0x05},
    {STK3410_PSCTRL_REG, 0x73},
    {STK3410_INT_REG, 0x00},
    {STK3410_WAIT_REG, 0x00},
    {STK3410_PS_THDH_MSB_REG, 0x00},
    {STK3410_PS_THDH_LSB_REG, 0x00},
    {STK3410_PS_THDL_MSB_REG, 0x00},
    {STK3410_PS_THDL_LSB_REG, 0x00},
    {STK3410_PS_DATE_OFFSET_MSB_REG, 0x00},
    {STK3410_PS_DATE_OFFSET_LSB_REG, 0x00},
};

const char* RegName(unsigned reg)
{
    switch (reg) {
    case STK3410_STATE_REG: return "STK3410_STATE_REG";
    case STK3410_PSCTRL_REG: return "STK3410_PSCTRL_REG";
    case STK3410_INT_REG: return "STK3410_INT_REG";
    case STK3410_WAIT_REG: return "STK3410_WAIT_REG";
    case STK3410_PS_THDH_MSB_REG: return "STK3410_PS_THDH_MSB_REG";
    case STK3410_PS_THDH_LSB_REG: return "STK3410_PS_THDH_LSB_REG";
    case STK3410_PS_THDL_MSB_REG: return "STK3410_PS_THDL_MSB_REG";
    case STK3410_PS_THDL_LSB_REG: return "STK3410_PS_THDL_LSB_REG";
    case STK3410_PS_DATE_OFFSET_MSB_REG: return "STK3410_PS_DATE_OFFSET_MSB_REG";
    case STK3410_PS_DATE_OFFSET_LSB_REG: return "STK3410_PS_DATE_OFFSET_LSB_REG";
    default: return "UNKNOWN";
    }
}

}  // namespace

// The threshold starts at the 16-bit maximum and the minimum extreme starts above any reading.
// Before a calibration only a reading of 0xFFFF triggers, and the first reading sets both
// extremes.
CIRSensor::CIRSensor(const I2CDevRoles& roles)
    : CI2CDev(2, 0x90, 1, 1, roles),
      m_InitialPSOffset(0),
      m_TriggerThreshold(kMaxLevel),
      m_CurPSOffset(0),
      m_MaxPSOffset(0),
      m_MinPSOffset(kMaxLevel),
      m_PSCorrectionData{},
      m_GS0CorrectionData{},
      m_GS1CorrectionData{},
      m_NextValid(TRUE),
      m_nErrors(0)
{
}

CIRSensor::~CIRSensor() = default;

BOOL CIRSensor::Init()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    unsigned id = 0;
    // Product IDs 0x00 and 0xFF are refused just like a failed read. Activity is set here without
    // any set-up of the chip.
    if (Open() && Read(STK3410_PRODUCT_ID_REG, id) && id != 0x00 && id != 0xFF) {
        printf("PS/GS IR SENSOR(PRODUCT ID = 0x%02x)\n", id);
        m_DevActive = TRUE;
        return TRUE;
    }
    XERROR("STK3410 Was Not Active(Product id = 0x%02x)...\n", id);
    return FALSE;
}

BOOL CIRSensor::Shutdown()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // Standby is written only while the device is open; Close runs either way and gives the
    // result.
    if (m_FD >= 0 && !Write(STK3410_STATE_REG, 0)) {
        printf("IR W REG = %#x(STK3410_STATE_REG) FAILED.\n", STK3410_STATE_REG);
    }
    return Close();
}

BOOL CIRSensor::WriteSetup(const unsigned (*table)[2], unsigned count)
{
    // The loop stops at the first failed write, and the writes before it stay on the chip.
    for (unsigned i = 0; i < count; ++i) {
        if (!Write(table[i][0], table[i][1])) {
            XERROR("IR W REG = %#x(%s) FAILED.\n", table[i][0], RegName(table[i][0]));
            return FALSE;
        }
    }
    return TRUE;
}

unsigned CIRSensor::Margin()
{
    // This is the margin added to the highest reading: level 0 gives 1300, level 2 gives 200 and
    // any other level gives 500. Without settings, level 1 is used, so the margin is 500.
    switch ((m_Roles.settings != nullptr ? m_Roles.settings->GetGestureTriggerLevel() : 1)) {
    case 0: return 1300;
    case 2: return 200;
    default: return 500;
    }
}

void CIRSensor::ResetExtremes()
{
    // Max starts at 0 and min at the 16-bit maximum, so the next reading becomes both. The count
    // restarts the wait for adaptive recalibration.
    m_MaxPSOffset = 0;
    m_MinPSOffset = kMaxLevel;
    m_CheckCount = 0;
}

BOOL CIRSensor::DevCorrect()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!m_DevActive) {
        return FALSE;
    }
    // The reset must come before the set-up table, because the reset would otherwise undo the
    // table's writes.
    if (!Write(STK3410_SOFT_RESET_REG, 1)) {
        XERROR("STK3410 Soft Reset Error.\n");
        return FALSE;
    }
    if (!WriteSetup(kSetup, sizeof(kSetup) / sizeof(kSetup[0]))) {
        return FALSE;
    }
    const unsigned kChannels[3] = {STK3410_PS_DATA_MSB_REG, STK3410_GS0_MSB_REG, STK3410_GS1_MSB_REG};
    unsigned maxv[3] = {0, 0, 0};
    unsigned minv[3] = {kMaxLevel, kMaxLevel, kMaxLevel};
    unsigned sum[3] = {0, 0, 0};
    for (unsigned n = 0; n < kSamples; ++n) {
        int misses = 0;
        // Waits for the data flag with up to 6 reads, 5 ms apart, which is 25 ms of sleep. The
        // sixth miss marks the chip inactive, and from then on scans and calibrations return FALSE
        // at once.
        for (;;) {
            unsigned flag = 0;
            // A flag value of 0xFF is handled as a failed read.
            if (!Read(STK3410_FLAG_REG, flag) || flag == 0xFF) {
                return FALSE;
            }
            if (flag & kFlagData) {
                break;
            }
            if (++misses >= kMaxMisses) {
                printf("CORRECTION PS/GS SENSOR FAILED...\n");
                m_DevActive = FALSE;
                return FALSE;
            }
            m_lpPorts->SleepUs(5000);
        }
        for (int c = 0; c < 3; ++c) {
            unsigned hi = 0;
            unsigned lo = 0;
            if (!Read(kChannels[c], hi) || !Read(kChannels[c] + 1, lo)) {
                return FALSE;
            }
            // Example: hi 0x01 and lo 0x2C give 0x012C, which is 300.
            const unsigned v = (hi << 8 | lo) & 0xFFFF;
            maxv[c] = std::max(maxv[c], v);
            minv[c] = std::min(minv[c], v);
            sum[c] += v;
        }
    }
    tagCorrection* records[3] = {&m_PSCorrectionData, &m_GS0CorrectionData, &m_GS1CorrectionData};
    const char* names[3] = {"PS ", "GS0", "GS1"};
    for (int c = 0; c < 3; ++c) {
        // The shift divides by the 32 samples: 32 samples of 0x0100 sum to 0x2000 and average
        // 0x0100. The sum cannot overflow, since 32 × 0xFFFF fits in 32 bits.
        const unsigned avg = sum[c] >> 5;
        printf("IR SENSOR CORRECTION[%s]: AVG OFFSET = 0x%04x, MAX OFFSET = 0x%04x, MIN OFFSET = 0x%04x\n",
               names[c], avg, maxv[c], minv[c]);
        records[c]->max_offset = maxv[c];
        records[c]->min_offset = minv[c];
        records[c]->avg_offset = avg;
        records[c]->correction = avg;
    }
    // Example: a highest PS sample of 0x0200 (512) with margin 500 gives 1012 (0x03F4), written
    // below as MSB 0x03 and LSB 0xF4. The initial offset becomes 612, and readings must fall below
    // it to re-arm.
    const unsigned trigger = std::min(maxv[0] + Margin(), kMaxLevel);
    m_TriggerThreshold = trigger;
    m_InitialPSOffset = std::min(maxv[0] + 100, kMaxLevel);
    // The extremes restart, so adaptive recalibration only measures readings taken after this
    // calibration.
    ResetExtremes();
    const unsigned kRun[][2] = {
        {STK3410_PS_THDH_MSB_REG, trigger >> 8},
        {STK3410_PS_THDH_LSB_REG, trigger & 0xFF},
        {STK3410_STATE_REG, 0x11},
        {STK3410_INT_REG, 0x05},
    };
    if (!WriteSetup(kRun, 4)) {
        return FALSE;
    }
    // The threshold, state and interrupt registers are read back only to log them; the result does
    // not depend on their values.
    unsigned hi = 0;
    unsigned lo = 0;
    unsigned state = 0;
    unsigned intr = 0;
    if (!Read(STK3410_PS_THDH_MSB_REG, hi) || !Read(STK3410_PS_THDH_LSB_REG, lo) || !Read(STK3410_STATE_REG, state) ||
        !Read(STK3410_INT_REG, intr)) {
        return FALSE;
    }
    printf("IR SENSOR CORRECTION SUCCESS(0x%04x, 0x%02x, 0x%02x)...\n", hi << 8 | lo, state, intr);
    return TRUE;
}

BOOL CIRSensor::SetIRSensorParam(unsigned init, unsigned trigger, BOOL reset)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // The levels are stored before any write, so they change even when the writes below fail.
    init = std::min(init, kMaxLevel);
    trigger = std::min(trigger, kMaxLevel);
    m_InitialPSOffset = init;
    m_TriggerThreshold = trigger;
    if (reset) {
        if (!Write(STK3410_SOFT_RESET_REG, 1)) {
            XERROR("STK3410 Soft Reset Error.\n");
            return FALSE;
        }
        // A reset brings every register back to the chip's defaults.
        if (!WriteSetup(kSetup, sizeof(kSetup) / sizeof(kSetup[0]))) {
            return FALSE;
        }
    }
    // Only the high threshold is written. The low threshold stays at zero as the set-up table left
    // it after a reset, or is unchanged otherwise.
    const unsigned kLevels[][2] = {
        {STK3410_PS_THDH_MSB_REG, trigger >> 8},
        {STK3410_PS_THDH_LSB_REG, trigger & 0xFF},
    };
    if (!WriteSetup(kLevels, 2)) {
        return FALSE;
    }
    // Without reset, the state and interrupt registers are left as they are, so adaptive
    // recalibration only moves the threshold.
    if (reset) {
        const unsigned kRun[][2] = {
            {STK3410_INT_REG, 0x05},
            {STK3410_STATE_REG, 0x11},
        };
        if (!WriteSetup(kRun, 2)) {
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CIRSensor::DoDevAlarmScan()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!m_DevActive) {
        return FALSE;
    }
    unsigned flag = 0;
    if (!Read(STK3410_FLAG_REG, flag)) {
        return FALSE;
    }
    if ((flag & kFlagData) == 0) {
        // m_nErrors counts every poll without data since the last successful reset, not only
        // consecutive polls, and the 21st such poll resets the chip with the stored levels. If
        // that reset fails, the chip stays inactive and later scans return FALSE.
        if (++m_nErrors > kMaxErrors) {
            printf("*****************RESET IR SENSOR****************\n");
            m_CurPSOffset = 0;
            m_DevActive = FALSE;
            if (SetIRSensorParam(m_InitialPSOffset, m_TriggerThreshold, TRUE)) {
                m_DevActive = TRUE;
                m_nErrors = 0;
            }
        }
        return FALSE;
    }
    unsigned hi = 0;
    unsigned lo = 0;
    if (!Read(STK3410_PS_DATA_MSB_REG, hi) || !Read(STK3410_PS_DATA_LSB_REG, lo)) {
        return FALSE;
    }
    const unsigned p = (hi << 8 | lo) & 0xFFFF;
    m_CurPSOffset = p;
    if (p > m_MaxPSOffset) {
        m_MaxPSOffset = p;
    }
    if (p < m_MinPSOffset) {
        m_MinPSOffset = p;
    }
    // Counts the readings since the extremes were last reset; the count is compared with kSamples
    // below.
    ++m_CheckCount;

    if (flag & kFlagInt) {
        // On every interrupt, 1 is written to the flag register before the reading is judged. A
        // failed write returns FALSE and skips the alarm.
        if (!Write(STK3410_FLAG_REG, 1)) {
            XERROR("IR W REG = %#x(STK3410_FLAG_REG) FAILED.\n", STK3410_FLAG_REG);
            return FALSE;
        }
        // Gesture capture turned off in the settings suppresses the alarm; without settings the
        // alarm is allowed.
        if (p >= m_TriggerThreshold && (m_Roles.settings == nullptr || m_Roles.settings->GetGestureCaptureCfg() != 0)) {
            // A disarmed sensor stays silent unless m_ContinueAlarm is set, so one approach raises
            // one alarm.
            if (!m_NextValid && !m_ContinueAlarm) {
                return TRUE;
            }
            // This is the least gap between alarms, set by sensitivity: 200 ms for high, 1000 ms
            // for medium and 2000 ms for any other value.
            const unsigned debounce =
                m_Sensitivity == emSenstivity_Medium ? 1000 : m_Sensitivity == emSenstivity_Height ? 200 : 2000;
            const uint32_t now = m_lpPorts->MSCount();
            // The unsigned difference survives the wrap of the millisecond counter: a last time of
            // 0xFFFFFF00 and a now of 0x00000100 give 0x200, which is 512 ms.
            if (static_cast<uint32_t>(now - m_LastCheckTime) >= debounce) {
                TASK task = XMakeAlarmTask(emAlarmType_Gesture, now, p, 'G');
                PostAlarm(&task);
                m_LastCheckTime = now;
                printf("IR SENSOR ALARM(PS=%u, THRESHOLD=%u)\n", p, m_TriggerThreshold.load());
            }
            // The sensor disarms even when the gap held back the alarm.
            m_NextValid = FALSE;
            return TRUE;
        }
        // A reading below the initial offset re-arms the sensor. Coming out of the disarmed state,
        // it also restarts the extremes so the approach's readings do not feed adaptive
        // recalibration.
        if (p < m_InitialPSOffset) {
            if (!m_NextValid) {
                ResetExtremes();
                printf("GESTURE SENSOR RESUME2.\n");
            }
            m_NextValid = TRUE;
        }
        return TRUE;
    }
    if (p < m_InitialPSOffset) {
        if (!m_NextValid) {
            ResetExtremes();
            printf("GESTURE SENSOR RESUME1.\n");
        }
        m_NextValid = TRUE;
    }
    // After more than 32 readings while armed, and on this path without an interrupt only, both
    // levels follow the latest range without a chip reset. Example: min 300 and max 400 with
    // margin 500 give initial offset 400 and threshold 900.
    if (m_CheckCount > kSamples && m_NextValid) {
        SetIRSensorParam(m_MinPSOffset + 100, m_MaxPSOffset + Margin(), FALSE);
        ResetExtremes();
    }
    return FALSE;
}

// The atomics are read without m_Lock, so the five values may come from different scans.
void CIRSensor::TESTGetIRSensorParam(unsigned& init, unsigned& trigger, unsigned& cur, unsigned& max, unsigned& min)
{
    init = m_InitialPSOffset;
    trigger = m_TriggerThreshold;
    cur = m_CurPSOffset;
    max = m_MaxPSOffset;
    min = m_MinPSOffset;
}

// A level set by a test always resets the chip and sets it up again.
BOOL CIRSensor::TESTSetIRSensorParam(unsigned init, unsigned trigger)
{
    return SetIRSensorParam(init, trigger, TRUE);
}
