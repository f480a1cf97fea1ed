#include "FactoryTest/EnvSalvage.h"

#include <cstring>

namespace {

// The variables the camera writes: identity, test verdict, version.
const char* const kCameraNames[] = {"firmware_ver", "factorytest", "devmodel", "manufacturedate", "hwver",
                                    "devicesn"};

bool XNameByte(unsigned char c)
{
    return c > ' ' && c < 0x7F && c != '=';
}

// Printable text, tabs and line ends, and bytes of other encodings; never
// the 0xFF of erased flash.
bool XValueByte(unsigned char c)
{
    return (c >= ' ' && c != 0x7F && c != 0xFF) || c == '\t' || c == '\n' || c == '\r';
}

// Length of the name when the entry of `len` bytes is name=value text, else 0.
size_t XEntryName(const unsigned char* entry, size_t len)
{
    size_t n = 0;
    while (n < len && XNameByte(entry[n])) {
        ++n;
    }
    if (n == 0 || n == len || entry[n] != '=') {
        return 0;
    }
    for (size_t i = n + 1; i < len; ++i) {
        if (!XValueByte(entry[i])) {
            return 0;
        }
    }
    return n;
}

bool XIsCameraEnvName(const char* name, size_t len)
{
    for (const char* own : kCameraNames) {
        if (strlen(own) == len && memcmp(own, name, len) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

int XSalvageEnvList(unsigned char* env, size_t size)
{
    size_t in = 0;
    size_t out = 0;
    int kept = 0;
    while (in < size && env[in] != '\0') {
        const void* nul = memchr(env + in, 0, size - in);
        if (nul == nullptr) {
            break;  // runs off the block
        }
        const size_t len = static_cast<size_t>(static_cast<const unsigned char*>(nul) - (env + in));
        const size_t name = XEntryName(env + in, len);
        if (name == 0) {
            break;  // the rest of the list is not to be trusted
        }
        if (!XIsCameraEnvName(reinterpret_cast<const char*>(env + in), name)) {
            memmove(env + out, env + in, len + 1);
            out += len + 1;
            ++kept;
        }
        in += len + 1;
    }
    memset(env + out, 0, size - out);
    return kept;
}
