// Command texts arrive from outside (the external command interface, menus
// read from files): split them, run them against a small registry, and read
// their arguments as numbers the way the handlers do.
#include "shell/command.h"
#include "shell/shell_services.h"

#include <cstddef>
#include <cstdint>

namespace
{
class Sink : public CTrackable
{
public:
    void OnArgument(const CStr& argument)
    {
        i32 value = 0;
        ParseIntAuto(argument, value);
        total += argument.GetLength() + static_cast<u32>(value);
    }
    u32 total = 0;
};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Sink sink;
    static bool registered = false;
    if (!registered)
    {
        registered = true;
        for (const char16_t* name : {u"A", u"Zoom", u"SetDestAddr", u"GPSSearch", u"\u0100"})
            RegisterCommand(name, MakeDelegate(&sink, &Sink::OnArgument));
    }
    // Bytes in pairs make UTF-16 units; a 0 unit ends the text.
    CStr text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text.AppendChar(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    ExecuteCommand(text);
    CStr name;
    CStr argument;
    // A command's name is never empty and never holds a blank.
    if (SplitCommandText(text, name, argument) && (name.IsEmpty() || name.Find(u' ') != name.GetLength()))
        __builtin_trap();
    return 0;
}
