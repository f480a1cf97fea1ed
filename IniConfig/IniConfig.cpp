/*
 * Keeps the device's integer settings file in memory behind one mutex, creating it from a built-in
 * template when absent and moving an unreadable one aside. OpenFuncSetting loads or creates the
 * parsed config, fills in missing keys, saves it and refreshes atomic copies of chosen "funcset"
 * values. Each SetInt writes through to memory, to that cache and by default to disk, and
 * ResetIniConfig writes factory values the same way. Until Init succeeds, GetInt and SetInt return
 * -1; Unload returns to that state with the cache at its built-in defaults.
 */
#include "IniConfig/IniConfig.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Function/common.h"
#include "Platform/BoardRoot.h"

namespace {

const char* const kIniFile = "/root/system.ini";
const char* const kBadSuffix = ".bad";
const char* const kFuncSet = "funcset";
const char* const kStorageSet = "storageset";
const char* const kDefault = "default";

// Parsed when the settings file does not exist.
const char kTemplate[] =
    "version=3\n [storageset]\n commonvideoonsdquota=65\n alarmvideoonsdquota=30\n alarmimageonsdquota=5 \n"
    " [funcset]\n                    connectauth=0\n  volume=13 \n snapshot_associate_video = 0\n"
    " audiorecord=1\n  gensor_level=12\n voice_powerup=1\n voice_powerdown=1\n voice_gps=1\n"
    "                           voice_g_snapshot=1\n   voice_a_snapshot=1\n voice_m_snapshot=1\n\n";
// Pins the template's length: any edit to the text above must also update this count, or the build
// fails.
static_assert(sizeof(kTemplate) == 356 + 1, "the built-in template is 356 characters");

// One setting, as its section, its key and the integer to write; the creation, load and reset
// tables all use it.
struct tagIniKeyValue {
    const char* section;
    const char* key;
    int value;
};
typedef tagIniKeyValue IniKeyValue;

// Keys a created file gains beyond the template, in order.
const IniKeyValue kCreated[] = {
    {kFuncSet, "gesture_capture", 1},     {kFuncSet, "gesture_trigger_level", 1},
    {kFuncSet, "res_mode", 1},            {kFuncSet, "enableparkingmonitor", 0},
    {kFuncSet, "parkingtimethreshold", 3}, {kFuncSet, "voice_parking", 1},
    {kFuncSet, "language", 1},
};

// Rewritten on every load, with these values when missing from the file.
const IniKeyValue kMissingOnLoad[] = {
    {kStorageSet, "commonvideoonsdquota", 65},
    {kStorageSet, "alarmvideoonsdquota", 30},
    {kStorageSet, "alarmimageonsdquota", 5},
    {kFuncSet, "gesture_capture", 1},
    {kFuncSet, "gesture_trigger_level", 1},
    {kFuncSet, "connectauth", 0},
    {kFuncSet, "volume", 13},
    {kFuncSet, "snapshot_associate_video", 0},
    {kFuncSet, "audiorecord", 0},
    {kFuncSet, "gensor_level", 12},
    {kFuncSet, "voice_powerup", 1},
    {kFuncSet, "voice_powerdown", 1},
    {kFuncSet, "voice_gps", 1},
    {kFuncSet, "voice_g_snapshot", 1},
    {kFuncSet, "voice_a_snapshot", 1},
    {kFuncSet, "voice_m_snapshot", 1},
    {kFuncSet, "res_mode", 1},
    {kFuncSet, "enableparkingmonitor", 0},
    {kFuncSet, "parkingtimethreshold", 10},
    {kFuncSet, "voice_parking", 1},
    {kFuncSet, "language", 0},
};

// Factory reset, in order.
const IniKeyValue kReset[] = {
    {kStorageSet, "commonvideoonsdquota", 65},
    {kStorageSet, "alarmvideoonsdquota", 30},
    {kStorageSet, "alarmimageonsdquota", 5},
    {kFuncSet, "connectauth", 0},
    {kFuncSet, "volume", 13},
    {kFuncSet, "snapshot_associate_video", 0},
    {kFuncSet, "audiorecord", 1},
    {kFuncSet, "gesture_capture", 1},
    {kFuncSet, "gesture_trigger_level", 1},
    {kFuncSet, "gensor_level", 12},
    {kFuncSet, "voice_powerup", 1},
    {kFuncSet, "voice_powerdown", 1},
    {kFuncSet, "voice_gps", 1},
    {kFuncSet, "voice_g_snapshot", 1},
    {kFuncSet, "voice_a_snapshot", 1},
    {kFuncSet, "voice_m_snapshot", 1},
    {kFuncSet, "res_mode", 1},
    {kFuncSet, "enableparkingmonitor", 0},
    {kFuncSet, "parkingtimethreshold", 3},
    {kFuncSet, "voice_parking", 1},
    {kFuncSet, "language", 1},
};

// Each open, save and read of the settings file goes through XBoardPath here.
std::string XIniPath()
{
    return XBoardPath(kIniFile);
}

// The whole file; false when it cannot be opened or read.
bool XReadWholeFile(const std::string& path, std::string& data)
{
    // O_CLOEXEC keeps the descriptor out of any child process started while the read is in
    // progress.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    data.clear();
    char buf[4096];
    bool ok = true;
    for (;;) {
        // Reads in 4 KiB pieces until end of file, and any read error fails the whole load; a
        // 10000-byte file takes reads of 4096, 4096 and 1808 bytes, then one of 0.
        ssize_t n = SafeRead(fd, buf, sizeof(buf));
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        data.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return ok;
}

// A settings file as the store writes it: parsed, or null when it cannot be
// read, is empty or does not end with its last line's line feed (cut off).
INI_CONFIG* XLoadSettingsFile(const std::string& path)
{
    std::string data;
    // A missing final line feed counts as a file cut off mid-write, and the size cap keeps the
    // length within the int the parser takes.
    if (!XReadWholeFile(path, data) || data.empty() || data.back() != '\n' ||
        data.size() > static_cast<size_t>(INT32_MAX)) {
        return nullptr;
    }
    return ini_config_create_from_string(data.data(), static_cast<int>(data.size()), 0);
}

}  // namespace


// The cached fields hold their built-in defaults from construction until Init loads the file.
CIniConfig::CIniConfig() : m_lpConfig(nullptr)
{
    ResetCache();
}

CIniConfig::~CIniConfig()
{
    CGuard guard(m_IniMutex);
    ini_config_destroy(m_lpConfig);
    m_lpConfig = nullptr;
}

BOOL CIniConfig::Init()
{
    return OpenFuncSetting();
}

BOOL CIniConfig::CleanUp()
{
    return SaveFuncSetting();
}

int CIniConfig::GetInt(const char* section, const char* key, int default_int)
{
    CGuard guard(m_IniMutex);
    // Returns -1 rather than default_int when nothing is loaded, so a stored -1 and an unloaded
    // config look the same to callers.
    if (m_lpConfig == nullptr) {
        fprintf(stderr, "InitConfig not Init  %s,%d\n", __FILE__, __LINE__);
        return -1;
    }
    return ini_config_get_int(m_lpConfig, section, key, default_int);
}

int CIniConfig::SetInt(const char* section, const char* key, int key_len, int value)
{
    CGuard guard(m_IniMutex);
    return SetIntLocked(section, key, key_len, value, true);
}

// key_len 0 means the key is read up to its terminating NUL.
int CIniConfig::SetInt(const char* section, const char* key, int value)
{
    return SetInt(section, key, 0, value);
}

// The caller holds m_IniMutex. A zero from the setter is returned at once and leaves the cache
// alone; otherwise the cache is updated and, with save, the whole file is rewritten, and a failed
// save makes the result 0.
int CIniConfig::SetIntLocked(const char* section, const char* key, int key_len, int value, bool save)
{
    if (m_lpConfig == nullptr) {
        fprintf(stderr, "InitConfig not Init  %s,%d\n", __FILE__, __LINE__);
        return -1;
    }
    int ret = ini_config_set_int(m_lpConfig, section, key, key_len, value);
    if (ret == 0) {
        return 0;
    }
    UpdateCache(section, key, key_len, value);
    if (save && !ini_config_save(m_lpConfig, XIniPath().c_str())) {
        return 0;
    }
    return ret;
}

void CIniConfig::UpdateCache(const char* section, const char* key, int key_len, int value)
{
    // The cache mirrors "funcset" only.
    if (section == nullptr || strcmp(section, kFuncSet) != 0 || key == nullptr || key_len < 0) {
        // Only the "funcset" keys listed below are mirrored; another section, a null key or a
        // negative key_len changes nothing, and keys such as volume or gensor_level are stored but
        // never cached.
        return;
    }
    // key_len 0 takes the whole NUL-terminated key, otherwise exactly key_len bytes: "language"
    // with key_len 4 looks up "lang" and matches no slot.
    const std::string name = key_len == 0 ? std::string(key) : std::string(key, static_cast<size_t>(key_len));
    struct tagCacheSlot {
        const char* key;
        std::atomic<int>* field;
    } const slots[] = {
        {"voice_g_snapshot", &m_voice_g_snapshot},
        {"voice_a_snapshot", &m_voice_a_snapshot},
        {"voice_m_snapshot", &m_voice_m_snapshot},
        {"voice_gps", &m_voice_gpsworking},
        {"audiorecord", &m_audiorecord},
        {"gesture_capture", &m_gesturecapture},
        {"gesture_trigger_level", &m_gesture_trigger_level},
        {"connectauth", &m_connectauth},
        {"snapshot_associate_video", &m_snapshot_associate_video},
        {"res_mode", &m_ResMode},
        {"enableparkingmonitor", &m_ParkingEnable},
        {"parkingtimethreshold", &m_ParkingTimeTh},
        {"voice_parking", &m_voice_parking},
        {"language", &m_language},
    };
    for (const tagCacheSlot& slot : slots) {
        if (name == slot.key) {
            // Stored atomically, so the field can be read without taking m_IniMutex.
            slot.field->store(value);
            return;
        }
    }
}

// These are the values while nothing is loaded, and several differ from RefreshCache's defaults
// for a missing key: voice_gps is 0 here but 1 after loading a file that lacks it.
void CIniConfig::ResetCache()
{
    m_voice_g_snapshot.store(0);
    m_voice_a_snapshot.store(0);
    m_voice_m_snapshot.store(0);
    m_voice_gpsworking.store(0);
    m_audiorecord.store(0);
    m_connectauth.store(0);
    m_language.store(0);
    m_speed_unit.store(0);
    m_snapshot_associate_video.store(0);
    m_gesturecapture.store(1);
    m_gesture_trigger_level.store(1);
    m_ResMode.store(1);
    m_ParkingEnable.store(0);
    m_ParkingTimeTh.store(3);
    m_voice_parking.store(0);
}

// Copies each cached "funcset" value from the loaded config, using the given default when the key
// is absent; m_speed_unit is not read here.
void CIniConfig::RefreshCache()
{
    if (m_lpConfig == nullptr) {
        return;
    }
    auto get = [this](const char* key, int def) { return ini_config_get_int(m_lpConfig, kFuncSet, key, def); };
    m_voice_g_snapshot.store(get("voice_g_snapshot", 1));
    m_voice_a_snapshot.store(get("voice_a_snapshot", 1));
    m_voice_m_snapshot.store(get("voice_m_snapshot", 1));
    m_voice_gpsworking.store(get("voice_gps", 1));
    m_gesturecapture.store(get("gesture_capture", 1));
    m_gesture_trigger_level.store(get("gesture_trigger_level", 1));
    m_audiorecord.store(get("audiorecord", 1));
    m_connectauth.store(get("connectauth", 0));
    m_snapshot_associate_video.store(get("snapshot_associate_video", 0));
    m_ResMode.store(get("res_mode", 1));
    m_ParkingEnable.store(get("enableparkingmonitor", 0));
    m_ParkingTimeTh.store(get("parkingtimethreshold", 3));
    m_voice_parking.store(get("voice_parking", 1));
    m_language.store(get("language", 0));
}

// The caller holds m_IniMutex. Writes the whole in-memory config to the settings path, and returns
// FALSE when nothing is loaded or the write fails.
BOOL CIniConfig::SaveLocked()
{
    if (m_lpConfig == nullptr || !ini_config_save(m_lpConfig, XIniPath().c_str())) {
        fprintf(stderr, "save function setting ini file error  %s,%d\n", __FILE__, __LINE__);
        return FALSE;
    }
    return TRUE;
}

BOOL CIniConfig::CreateFromTemplate(bool save)
{
    // The template is parsed before the current config is destroyed, so a failed parse leaves
    // whatever was loaded in place.
    INI_CONFIG* created = ini_config_create_from_string(kTemplate, 0, 0);
    if (created == nullptr) {
        fprintf(stderr, "create function setting ini data error  %s,%d\n", __FILE__, __LINE__);
        return FALSE;
    }
    ini_config_destroy(m_lpConfig);
    m_lpConfig = created;
    // Adds the keys the template lacks; with save, each one also rewrites the file, so there are
    // seven writes before the final save.
    for (const IniKeyValue& kv : kCreated) {
        SetIntLocked(kv.section, kv.key, 0, kv.value, save);
    }
    ini_config_print(m_lpConfig, stdout);
    // Without save the defaults stay loaded in memory, yet FALSE is returned, so OpenFuncSetting
    // reports failure.
    if (!save || !ini_config_save(m_lpConfig, XIniPath().c_str())) {
        fprintf(stderr, "create function setting ini file error  %s,%d\n", __FILE__, __LINE__);
        return FALSE;
    }
    printf("create iniconfig file\n");
    return TRUE;
}

void CIniConfig::CompleteLoaded()
{
    // A missing version reads as 3, so only files stating version 2 or lower are upgraded, and
    // that upgrade also resets two funcset values.
    if (ini_config_get_int(m_lpConfig, kDefault, "version", 3) <= 2) {
        SetIntLocked(kDefault, "version", 0, 3, true);
        SetIntLocked(kFuncSet, "snapshot_associate_video", 0, 0, true);
        SetIntLocked(kFuncSet, "gensor_level", 0, 12, true);
    }
    // Each listed key is written back with its stored value, or with the table's value when
    // absent: a file with volume=7 keeps 7, and one without volume gains volume=13. Every write
    // saves the file.
    for (const IniKeyValue& kv : kMissingOnLoad) {
        int value = ini_config_get_int(m_lpConfig, kv.section, kv.key, kv.value);
        if (strcmp(kv.key, "voice_parking") == 0) {
            // voice_parking is always forced to 1, whatever the file or the table holds.
            value = 1;
        }
        SetIntLocked(kv.section, kv.key, 0, value, true);
    }
}

BOOL CIniConfig::OpenFuncSetting()
{
    CGuard guard(m_IniMutex);
    const std::string path = XIniPath();
    BOOL ok = TRUE;
    // A missing file is recreated from the template even when a config is already loaded,
    // replacing that config.
    if (!XFilePathExists(path.c_str())) {
        ok = CreateFromTemplate(true);
    } else if (m_lpConfig == nullptr) {
        printf("ini_config_create_from_file\n");
        INI_CONFIG* loaded = XLoadSettingsFile(path);
        if (loaded == nullptr) {
            fprintf(stderr, "read function setting ini file error  %s,%d\n", __FILE__, __LINE__);
            // Keep the unreadable file for inspection and start afresh; when
            // it cannot be moved, nothing is written over it.
            const std::string bad = path + kBadSuffix;
            // rename replaces any earlier .bad file, so only the latest unreadable copy is kept;
            // when the rename fails the fresh config is never saved, and the original file stays
            // untouched.
            bool kept = rename(path.c_str(), bad.c_str()) == 0;
            if (kept) {
                printf("unreadable settings kept as %s, creating a fresh file\n", bad.c_str());
            } else {
                printf("unreadable settings cannot be moved aside, defaults for this run only\n");
            }
            ok = CreateFromTemplate(kept);
        } else {
            m_lpConfig = loaded;
            CompleteLoaded();
            // A failed save here makes Init report FALSE even though the config stays loaded.
            ok = SaveLocked();
            ini_config_print(m_lpConfig, stdout);
        }
    } else {
        // When the file exists and a config is already loaded, nothing is reread and the in-memory
        // config is kept.
        ini_config_print(m_lpConfig, stdout);
    }
    // Runs after every branch, so the cache follows whatever config ended up loaded and stays
    // unchanged when none is.
    RefreshCache();
    // FALSE whenever no config is loaded, otherwise the chosen branch's own result.
    return m_lpConfig != nullptr ? ok : FALSE;
}

BOOL CIniConfig::SaveFuncSetting()
{
    CGuard guard(m_IniMutex);
    return SaveLocked();
}

// After this, GetInt and SetInt return -1 until OpenFuncSetting loads again.
void CIniConfig::Unload()
{
    CGuard guard(m_IniMutex);
    ini_config_destroy(m_lpConfig);
    m_lpConfig = nullptr;
    ResetCache();
}

BOOL CIniConfig::ResetIniConfig()
{
    CGuard guard(m_IniMutex);
    if (m_lpConfig == nullptr) {
        return FALSE;
    }
    printf("ResetIniConfig\n");
    // Factory values overwrite the stored ones in table order, each saved as it is written. Some
    // differ from the load defaults: parkingtimethreshold becomes 3, where a missing one is filled
    // with 10.
    for (const IniKeyValue& kv : kReset) {
        SetIntLocked(kv.section, kv.key, 0, kv.value, true);
    }
    return SaveLocked();
}

int CIniConfig::GetIniConfig(char* buf, int len)
{
    CGuard guard(m_IniMutex);
    if (buf == nullptr) {
        return -1;
    }
    // Reads the file on disk, not the in-memory config; holding the lock keeps this class's own
    // saves from rewriting the file mid-read.
    int fd = open(XIniPath().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    int count = 0;
    // Copies at most len bytes with no terminating NUL; a larger file is cut off at len without
    // notice, and len 0 or less returns 0.
    while (count < len) {
        ssize_t n = SafeRead(fd, buf + count, static_cast<size_t>(len - count));
        if (n < 0) {
            close(fd);
            return -1;
        }
        if (n == 0) {
            break;
        }
        count += static_cast<int>(n);
    }
    close(fd);
    printf("iniconfig len : %d\n", count);
    return count;
}
