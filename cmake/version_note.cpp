// The version note every executable carries (see cmake/VersionNote.cmake).
// Written in assembler so that no compiler instrumentation pads or moves it.
#include "version_info.h"

#define VQ_STR2(x) #x
#define VQ_STR(x) VQ_STR2(x)

asm(".pushsection .note.vqversion,\"a\",%note\n"
    ".balign 4\n"
    ".long 10\n"                             // owner name size, with its zero
    ".long " VQ_STR(VQ_VERSION_DESC_SIZE) "\n" // descriptor size
    ".long 1\n"                              // type
    ".asciz \"VQVersion\"\n"
    ".balign 4\n"
    ".short " VQ_STR(VQ_VERSION_MAJOR) ", " VQ_STR(VQ_VERSION_MINOR) ", " VQ_STR(VQ_VERSION_PATCH) ", " VQ_STR(
        VQ_VERSION_TWEAK) "\n"
    ".long " VQ_STR(VQ_VERSION_FLAGS) "\n"
    ".asciz \"" VQ_BUILD_LABEL "\"\n"
    ".balign 4\n"
    ".popsection\n");
