#ifndef FACTORYTEST_ENVSALVAGE_H
#define FACTORYTEST_ENVSALVAGE_H

#include <cstddef>

// What a block whose CRC does not match still holds for the boot loader:
// the entries up to the first one that is not a name=value text, less the
// variables the camera writes itself (those read as unset, as on an empty
// block). The kept entries move to the front of the list, in their order,
// and the bytes after the list are zeroed. `env` is the list area (the
// block after its CRC), `size` its length. Returns the number kept.
int XSalvageEnvList(unsigned char* env, size_t size);

#endif
