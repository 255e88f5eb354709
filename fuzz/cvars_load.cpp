// The variable file loader. The input is taken two ways: as a file image as
// it is (almost always refused by its checksum), and as a plain image whose
// header is made consistent (size, checksum, reserved word) and which is then
// scrambled, so that the record parser and every variable reader meet it.
// Each variable reader also gets the raw input as its binary form.
#include <cstddef>
#include <cstdint>

#include "core/cvar.h"
#include "core/cvar_file.h"

namespace
{
CBoolCVar g_bool(u"f.bool");
CIntCVar g_int(u"f.int");
CInt64CVar g_int64(u"f.int64");
CStringCVar g_text(u"f.text");
CIntListCVar g_ints(u"f.ints");
CStringListCVar g_texts(u"f.texts");
CIntCVar g_transient(u"f.transient");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    g_transient.SetTransient(true);
    const CStrA input(data, static_cast<u32>(size));
    CVarRegistry::Instance().LoadImage(input);

    if (size >= kCVarHeaderSize)
    {
        CStrA plain = input;
        plain.PutU32At(static_cast<u32>(size), 0);
        plain.PutU32At(0, 8);
        plain.PutU32At(CVarFileChecksum(plain), 4);
        ScrambleCVarImage(plain);
        CVarRegistry::Instance().LoadImage(plain);
    }

    for (CVar* var : {static_cast<CVar*>(&g_bool), static_cast<CVar*>(&g_int), static_cast<CVar*>(&g_int64),
                      static_cast<CVar*>(&g_text), static_cast<CVar*>(&g_ints), static_cast<CVar*>(&g_texts)})
    {
        u32 position = 0;
        var->LoadBinary(input, position);
    }
    return 0;
}
