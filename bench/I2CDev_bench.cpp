// Cost of the sensor thread's work: proximity and accelerometer polls
// against the simulated chips on bus 2, the sleeps left out. Prints the CPU
// time per cycle and the bus system calls (one read or write each) per cycle.
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "Periphery/Sensor/GSensor.h"
#include "Periphery/Sensor/I2CDevPorts.h"
#include "Periphery/Sensor/IRSensor.h"
#include "Platform/BoardRoot.h"
#include "Platform/host/devices/I2cSensorModels.h"
#include "tests/support/FakeRoles.h"

namespace {

// Run in blocks of 1000, so this count should be a multiple of 1000.
constexpr int kCycles = 20000;

// One object stands in for all three roles the sensors take. Every check returns yes, and time is
// faked.
class CBenchPorts : public CI2CDevPorts, public CAlarmTasks, public CTestSettings {
public:
    // Each call moves the fake clock 20 ms, so the sensors see time pass without sleeping; the
    // first call returns 100,020.
    uint32_t MSCount() override { return m_Ms += 20; }
    uint32_t MonoSeconds() override { return m_Ms / 1000; }
    void SleepUs(unsigned) override {}
    BOOL PutAlarmTask(TASK*) override { return TRUE; }
    BOOL SendParkingSnapshot() override { return TRUE; }
    BOOL ParkingMonitorEnabled() override { return TRUE; }
    unsigned ParkingTimeThreshold() override { return 10; }
    unsigned SnapshotChannelFps() override { return 30; }
    BOOL ParkingMonitoringEnable(int) override { return TRUE; }
    BOOL GetIsCanbeRecord() override { return TRUE; }
    int GetIsPauseRecord() override { return 0; }
    // Only the "gensor_level" key is answered, with 12; every other key gets its default.
    int GetInt(const char*, const char* key, int default_int) override
    {
        return std::string(key) == "gensor_level" ? 12 : default_int;
    }

private:
    uint32_t m_Ms = 100000;
};

// User plus system CPU time of the whole process, in milliseconds.
double CpuMs()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return (static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e6 +
            static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec)) / 1e3;
}

}  // namespace

int main()
{
    char dir[] = "/tmp/i2cdev-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        perror("mkdtemp");
        return 1;
    }
    const std::string board = std::string(dir) + "/board";
    // The simulator script builds the board folder that the chip models use.
    const std::string init = std::string(DASHCAM_SOURCE_DIR) + "/sim/board init '" + board + "' > /dev/null";
    if (system(init.c_str()) != 0) {
        fprintf(stderr, "sim/board init failed\n");
        return 1;
    }
    PlatformSetBoardRoot(board.c_str());

    CBenchPorts ports;
    const I2CDevRoles roles = {&ports, &ports, &ports};
    CIRSensor ir(roles);
    CGSensor g(roles);
    if (!ir.Init() || !g.Init() || !ir.DevCorrect()) {
        fprintf(stderr, "sensors did not start\n");
        return 1;
    }
    CI2cSensorModel::ClearLog();
    double cpu = 0;
    size_t transfers = 0;
    for (int block = 0; block < kCycles / 1000; ++block) {  // the model's log keeps a bounded tail
        const double t0 = CpuMs();
        for (int i = 0; i < 1000; ++i) {
            ir.DoDevAlarmScan();
            g.DoDevAlarmScan();
        }
        cpu += CpuMs() - t0;
        // The log's size after a block is the number of bus transfers in that block.
        transfers += CI2cSensorModel::Log().size();
        CI2cSensorModel::ClearLog();
    }
    printf("cycles %d\n", kCycles);
    // `cpu` is in milliseconds, so × 1000 / cycles gives microseconds; for example, 400 ms over
    // 20,000 cycles is 20 µs.
    printf("cpu per cycle %.2f us (host, with the chip models)\n", cpu * 1000.0 / kCycles);
    printf("bus system calls per cycle %.2f\n", static_cast<double>(transfers) / kCycles);
    ir.Shutdown();
    g.Shutdown();
    const std::string cmd = "rm -rf '" + std::string(dir) + "'";
    return system(cmd.c_str()) == 0 ? 0 : 1;
}
