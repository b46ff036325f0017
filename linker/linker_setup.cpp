/*
 * Gives a new setup its starting option values; option 0 and every callback stay zero through the
 * member initialisers.
 */
#include "linker/linker_setup.h"

LinkerSetup::LinkerSetup(std::uint32_t version, std::uint32_t platform) : apiVersion(version), platformId(platform)
{
    options[LINKER_OPT_DEDUP] = 255;
    options[LINKER_OPT_MAX_NODE_SIZE] = 0;
    options[LINKER_OPT_SHARED_BUILTINS] = 255;
    options[LINKER_OPT_CPU_CAPS] = 0x10000;
}
