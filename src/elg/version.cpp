/*
 * Gives the version as a string literal fixed at compile time.
 */
#include "elg/elg.h"

const char* elg_version(void) {
    return ELG_VERSION_STRING;
}
