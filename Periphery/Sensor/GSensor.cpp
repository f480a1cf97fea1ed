/*
 * Drives the accelerometer through CI2CDev. Init reads the product code and runs the matching
 * register setup. Each DoDevAlarmScan then reads the tilt byte and the three axes in that chip's
 * layout, sign-extends them and passes them to Scan. Scan feeds the parking check, tracks
 * front/back orientation and splits each axis with a low-pass gravity filter. It posts an
 * acceleration alarm when the remaining acceleration exceeds the threshold, with a time debounce
 * and a rearm on a quiet sample. Each chip keeps its own filter state.
 */
#include "Periphery/Sensor/GSensor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Alarm/AlarmTypes.h"
#include "Function/XLog.h"

namespace {

enum : unsigned {
    MC32XX_XOUT_REG = 0x00,
    MC32XX_YOUT_REG = 0x01,
    MC32XX_ZOUT_REG = 0x02,
    MC32XX_TILT_REG = 0x03,
    MC3232_SLEEP_CONTER_REG = 0x05,
    MC3232_INTERRUPT_ENABLE_REG = 0x06,
    MC3232_MODE_REG = 0x07,
    MC3232_SAMP_RATE_REG = 0x08,
    MC3232_TAP_ENABLE_REG = 0x09,
    MC3232_TAP_PULSE_REG = 0x0A,
    MC3232_DROP_REG = 0x0B,
    MC3232_SHAKE_DEBOUND_REG = 0x0C,
    MC3213_XOUT_EX_L_REG = 0x0D,
    MC3232_CHIPID_REG = 0x18,
    MC3232_SHAKE_THRESHOLD_REG = 0x2B,
    MC3232_TAP_THRESHOLD_REG = 0x32,
    MC32XX_PRODUCT_CODE_REG = 0x3B,
};

constexpr unsigned kMC3213 = 0x90;
constexpr unsigned kMC3232 = 0x19;

// Register/value pairs written in this order by MC3213_Init, between its mode-3 and mode-1 writes.
const unsigned kMC3213Setup[14][2] = {
    {0x06, 0xE7}, {0x09, 0xE0}, {0x0A, 0x00}, {0x0B, 0x00}, {0x0C, 0x04}, {0x20, 0x97}, {0x2B, 0x00},
    {0x2C, 0x00}, {0x2D, 0x00}, {0x2E, 0x00}, {0x2F, 0x00}, {0x30, 0x00}, {0x31, 0x00}, {0x32, 0x00},
};

struct tagNamedReg {
    unsigned reg;
    unsigned value;
    const char* name;
};

// Written in this order by MC3232_Init, with the mode register last. The name only goes into the
// failure log.
const tagNamedReg kMC3232Setup[] = {
    {MC3232_SLEEP_CONTER_REG, 0x00, "MC3232_SLEEP_CONTER_REG"},
    {MC3232_SAMP_RATE_REG, 0x60, "MC3232_SAMP_RATE_REG"},
    {MC3232_TAP_ENABLE_REG, 0x00, "MC3232_TAP_ENABLE_REG"},
    {MC3232_TAP_PULSE_REG, 0x07, "MC3232_TAP_PULSE_REG"},
    {MC3232_TAP_THRESHOLD_REG, 0x80, "MC3232_TAP_THRESHOLD_REG"},
    {MC3232_DROP_REG, 0x00, "MC3232_DROP_REG"},
    {MC3232_SHAKE_THRESHOLD_REG, 0x00, "MC3232_SHAKE_THRESHOLD_REG"},
    {MC3232_SHAKE_DEBOUND_REG, 0x04, "MC3232_SHAKE_DEBOUND_REG"},
    {MC3232_INTERRUPT_ENABLE_REG, 0xE3, "MC3232_INTERRUPT_ENABLE_REG"},
    {MC3232_MODE_REG, 0x01, "MC3232_MODE_REG"},
};

}  // namespace

// Indexed by the orientation enum 0..6. Scan only ever prints Front or Back.
const char* const CGSensor::curOrienStr[7] = {"Unknown", "Front", "Back", "Up", "Down", "Left", "Right"};

CGSensor::CGSensor(const I2CDevRoles& roles)
    : CI2CDev(2, 0x98, 1, 1, roles),
      m_zOrien(emUnknown),
      m_xyOrien(5),
      m_TriggerThreshold(10.0f),
      m_NextValid(TRUE),
      m_ProductId(0),
      m_MC3213Filter{{0, 0, 0}, {0, 0, 0}, 0.8f},
      m_MC3232Filter{{0, 0, 0}, {0, 0, 0}, 0.8f},
      m_bFirstCheck(FALSE),
      m_ParkTime(0),
      m_LastSum(0),
      m_bParkingFlag(FALSE)
{
    // Sets m_Sensitivity to Medium and the threshold to 12.0, replacing the 10.0 given in the
    // initializer list.
    CGSensor::SetSensitivity(emSenstivity_Medium);
}

CGSensor::~CGSensor() = default;

void CGSensor::SetSensitivity(int sensitivity)
{
    m_Sensitivity = sensitivity;
    // Medium gives 12.0, High gives 7.81, and any other value (Low included) gives 19.0. Scan
    // checks y and z against this value and x against three times it.
    m_TriggerThreshold = sensitivity == emSenstivity_Medium ? 12.0f : sensitivity == emSenstivity_Height ? 7.81f : 19.0f;
}

BOOL CGSensor::Init()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!Open()) {
        return FALSE;
    }
    unsigned id = 0;
    // The product code picks the path: 0x90 goes to MC3213_Init, and any other value goes to
    // MC3232_Init, which then checks the code itself.
    if (!Read(MC32XX_PRODUCT_CODE_REG, id)) {
        XERROR("G R REG = %#x(MC3232_CHIPID_REG) FAILED.\n", MC32XX_PRODUCT_CODE_REG);
        return FALSE;
    }
    m_ProductId = id;
    printf("=======G Sensor ProductId: 0x%x =======\n", m_ProductId);
    if (m_ProductId == kMC3213) {
        if (!MC3213_Init()) {
            XERROR("MC3213 Init error.\n");
            return FALSE;
        }
    } else if (!MC3232_Init()) {
        XERROR("MC3232 Init error.\n");
        return FALSE;
    }
    // Scans only act after this is set. The threshold then comes from the funcset value
    // gensor_level (default 0), replacing the one SetSensitivity chose.
    m_DevActive = TRUE;
    m_TriggerThreshold = static_cast<float>(Setting("gensor_level", 0));
    return TRUE;
}

BOOL CGSensor::MC3213_Init()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // Writes mode 3, waits 10 ms, writes the setup registers, then mode 1. The first failing write
    // ends the sequence, leaving the chip in the mode it had reached.
    if (!Write(MC3232_MODE_REG, 3)) {
        XERROR("G W REG = %#x(MC3213_MODE_REG) FAILED.\n", MC3232_MODE_REG);
        return FALSE;
    }
    m_lpPorts->SleepUs(10000);
    for (const auto& r : kMC3213Setup) {
        if (!Write(r[0], r[1])) {
            XERROR("MC3213 Write %u error...\n", r[0]);
            return FALSE;
        }
    }
    if (!Write(MC3232_MODE_REG, 1)) {
        XERROR("G W REG = %#x(MC3213_MODE_REG) FAILED.\n", MC3232_MODE_REG);
        return FALSE;
    }
    return TRUE;
}

BOOL CGSensor::MC3232_Init()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!Write(MC3232_MODE_REG, 3)) {
        XERROR("G W REG = %#x(MC3232_MODE_REG) FAILED.\n", MC3232_MODE_REG);
        return FALSE;
    }
    m_lpPorts->SleepUs(10000);
    for (const tagNamedReg& r : kMC3232Setup) {
        if (!Write(r.reg, r.value)) {
            XERROR("G W REG = %#x(%s) FAILED.\n", r.reg, r.name);
            return FALSE;
        }
    }
    unsigned chip = 0;
    unsigned code = 0;
    // Both id registers are read back after setup. Only product code 0x19 counts as success; the
    // chip id is only logged.
    if (!Read(MC3232_CHIPID_REG, chip) || !Read(MC32XX_PRODUCT_CODE_REG, code)) {
        XERROR("G R REG = %#x(MC3232_CHIPID_REG) FAILED.\n", MC3232_CHIPID_REG);
        return FALSE;
    }
    if (code == kMC3232) {
        printf("G Sensor MC3232(CHIP ID=0x%02x, CODE ID=0x%02x)\n", chip, code);
        return TRUE;
    }
    XERROR("G Sensor MC3232 Not Active(CHIP ID=0x%02x,CODE ID=0x%02x)\n", chip, code);
    return FALSE;
}

BOOL CGSensor::Shutdown()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // Writes mode 3 only while the device is open. A failed write is only logged, and Close always
    // runs and gives the result.
    if (m_FD >= 0 && !Write(MC3232_MODE_REG, 3)) {
        printf(m_ProductId == kMC3213 ? "G W REG = %#x(MC3213_MODE_REG) FAILED.\n"
                                      : "G W REG = %#x(MC3232_MODE_REG) FAILED.\n",
               MC3232_MODE_REG);
    }
    return Close();
}

BOOL CGSensor::DoDevAlarmScan()
{
    if (m_ProductId == kMC3213) {
        if (!MC3213_DevAlarmScan()) {
            XERROR("MC3213_DevAlarmScan error. \n");
            return FALSE;
        }
        return TRUE;
    }
    if (!MC3232_DevAlarmScan()) {
        XERROR("MC32132_DevAlarmScan error. \n");
        return FALSE;
    }
    return TRUE;
}

BOOL CGSensor::MC3232_DevAlarmScan()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!m_DevActive) {
        return TRUE;
    }
    unsigned tilt = 0;
    unsigned raw[3] = {0, 0, 0};
    if (!Read(MC32XX_TILT_REG, tilt) || !Read(MC32XX_XOUT_REG, raw[0]) || !Read(MC32XX_YOUT_REG, raw[1]) ||
        !Read(MC32XX_ZOUT_REG, raw[2])) {
        return FALSE;
    }
    // Four 0xFF bytes fail the scan just as a read error does.
    if (tilt == 0xFF && raw[0] == 0xFF && raw[1] == 0xFF && raw[2] == 0xFF) {
        return FALSE;
    }
    int axis[3];
    for (int i = 0; i < 3; ++i) {
        // Treats each byte as 8-bit two's complement. For example, 0xF0 has bit 7 set and becomes
        // 240 - 256 = -16, while 0x10 stays 16.
        axis[i] = (raw[i] & 0x80) ? static_cast<int>(raw[i] & 0xFF) - 256 : static_cast<int>(raw[i] & 0xFF);
    }
    return Scan(m_MC3232Filter, axis, tilt, 256.0);
}

BOOL CGSensor::MC3213_DevAlarmScan()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!m_DevActive) {
        return FALSE;
    }
    unsigned tilt = 0;
    if (!Read(MC32XX_TILT_REG, tilt)) {
        return FALSE;
    }
    int axis[3];
    for (int i = 0; i < 3; ++i) {
        unsigned lo = 0;
        unsigned hi = 0;
        if (!Read(MC3213_XOUT_EX_L_REG + 2 * i, lo) || !Read(MC3213_XOUT_EX_L_REG + 2 * i + 1, hi)) {
            return FALSE;
        }
        // The low byte is at 0x0D + 2i and the high byte at the next register. Only 10 bits count,
        // with bit 9 as the sign; for example, 0x3FE gives 0x1FE - 512 = -2.
        const unsigned v = (hi << 8 | lo) & 0xFFFF;
        axis[i] = (v & 0x200) ? static_cast<int>(v & 0x1FF) - 512 : static_cast<int>(v & 0x1FF);
    }
    return Scan(m_MC3213Filter, axis, tilt, 512.0);
}

// The steps after the read, common to both layouts.
BOOL CGSensor::Scan(tagFilter& filter, const int axis[3], unsigned tilt, double scale)
{
    // Parking is checked only while monitoring is on, recording is possible and not paused. It
    // sees the raw signed counts, not the scaled values.
    if (m_lpPorts->ParkingMonitorEnabled() && m_lpPorts->GetIsCanbeRecord() && m_lpPorts->GetIsPauseRecord() == 0) {
        CheckParking(axis[0], axis[1], axis[2]);
    }
    int orien = emUnknown;
    // Only the low two bits count: 1 means front and 2 means back. Values 0 and 3 keep the last
    // orientation.
    if ((tilt & 3) == 1) {
        orien = emFront;
    } else if ((tilt & 3) == 2) {
        orien = emBack;
    }
    if (orien != emUnknown && orien != m_zOrien) {
        printf("CUR Z ORIEN [%s]\n", curOrienStr[orien]);
        m_zOrien = orien;
    }
    float mag[3];
    for (int i = 0; i < 3; ++i) {
        // Computes axis*30/scale. For example, 64 counts give 7.5 on the MC3232 (scale 256) and
        // 3.75 on the MC3213 (scale 512).
        const float a = static_cast<float>(axis[i] * 10 * 3 / scale);
        // Low-pass filter with alpha 0.8: gravity keeps 80% of its old value and takes 20% of the
        // sample. Starting from 0, a = 7.5 gives gravity 1.5 and linear 6.0. sqrt of the square is
        // the absolute value.
        filter.gravity[i] = filter.alpha * filter.gravity[i] + (1 - filter.alpha) * a;
        filter.linear[i] = a - filter.gravity[i];
        mag[i] = static_cast<float>(std::sqrt(static_cast<double>(filter.linear[i]) * filter.linear[i]));
    }
    const float t = m_TriggerThreshold;
    // A quiet sample posts nothing and rearms. x may reach three times the threshold, so with 12.0
    // it may reach 36.0.
    if (mag[1] <= t && mag[2] <= t && mag[0] <= 3 * t) {
        m_NextValid = TRUE;
        return TRUE;
    }
    // A threshold of 254 or more never alarms but still rearms.
    if (t >= 254.0f) {
        m_NextValid = TRUE;
        return TRUE;
    }
    // After a loud sample, further loud samples are ignored until a quiet one rearms, unless
    // m_ContinueAlarm is set.
    if (!m_NextValid && !m_ContinueAlarm) {
        return TRUE;
    }
    // The minimum gap between posted alarms in MSCount units is 2000 for Medium, 1000 for High and
    // 3000 otherwise. The unsigned difference stays correct when the count wraps around.
    const unsigned debounce =
        m_Sensitivity == emSenstivity_Medium ? 2000 : m_Sensitivity == emSenstivity_Height ? 1000 : 3000;
    const uint32_t now = m_lpPorts->MSCount();
    if (static_cast<uint32_t>(now - m_LastCheckTime) >= debounce) {
        TASK task = XMakeAlarmTask(emAlarmType_Accelerate, now, 0, 'A');
        PostAlarm(&task);
        m_LastCheckTime = now;
        printf("ACCELERATE ALARM\n");
    }
    // Disarms even when the debounce skipped the post, so a sustained jolt yields at most one
    // alarm until a quiet sample arrives.
    m_NextValid = FALSE;
    return TRUE;
}

BOOL CGSensor::CheckParking(int x, int y, int z)
{
    const uint32_t now = m_lpPorts->MonoSeconds();
    // The first call starts the stillness timer at the current time.
    if (!m_bFirstCheck) {
        m_ParkTime = now;
        m_bFirstCheck = TRUE;
    }
    const int sum = x + y + z;
    // Movement means x+y+z changed by 3 or more from the sum at the last movement. For example,
    // with a last sum of 10, a sum of 12 still counts as still. Slow drift is compared against
    // that stored sum.
    if (std::abs(sum - m_LastSum) >= 3) {
        m_LastSum = sum;
        m_ParkTime = now;
        // Leaving parking requests a snapshot and waits one frame of the snapshot channel (25 fps
        // gives 40000 us; 0 fps gives 1 s). Only then is monitoring switched off.
        if (m_bParkingFlag) {
            m_lpPorts->SendParkingSnapshot();
            const unsigned fps = m_lpPorts->SnapshotChannelFps();
            m_lpPorts->SleepUs(1000000u / (fps != 0 ? fps : 1));  // one frame of the snapshot channel
            m_lpPorts->ParkingMonitoringEnable(0);
        }
        m_bParkingFlag = FALSE;
    } else if (static_cast<uint32_t>(now - m_ParkTime) > m_lpPorts->ParkingTimeThreshold() * 60u && !m_bParkingFlag) {
        m_bParkingFlag = TRUE;
        m_lpPorts->ParkingMonitoringEnable(1);
    }
    return TRUE;
}

void CGSensor::TESTGetGSensorParam(float& trigger)
{
    trigger = m_TriggerThreshold;
}

void CGSensor::TESTSetGSensorParam(float trigger)
{
    // Takes effect at the next Scan; a later SetSensitivity or Init replaces it.
    m_TriggerThreshold = trigger;
}
