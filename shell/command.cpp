/*
 * Keeps the map from command names to command objects and runs command texts through it.
 * ExecuteCommand splits a text, looks its name up and fires the command's signal; a name without a
 * command goes to the debug log. The map, the replaced commands and the names already reported sit
 * in one state object made on first use. Commands enter the map from their own constructor, and
 * DestroyCommandRegistry frees them all together.
 */
#include "shell/command.h"

#include "core/log.h"
#include "core/text_convert.h"

#include <set>
#include <vector>

namespace
{
struct RegistryState
{
    CommandRegistry* map = nullptr;
    // Commands whose name was taken over by a later one; freed with the registry.
    std::vector<CCommand*> replaced;
    // Unknown names already written to the debug log.
    std::set<CStr> reportedUnknown;
};

// Names come from menus, skins and the external command interface: the log
// keeps a bounded number of them, each cut short.
constexpr size_t kMaxReportedUnknown = 256;
constexpr u32 kMaxLoggedNameUnits = 64;

RegistryState& State()
{
    static RegistryState state;
    return state;
}
}

CCommand::CCommand(const char16_t* name) : m_name(name)
{
    if (m_name.IsEmpty())
        return;
    CommandRegistry& registry = GetCommandRegistry();
    auto [it, inserted] = registry.emplace(m_name, this);
    if (!inserted)
    {
        // emplace leaves a taken entry as it was, so the iterator still gives the older command
        // here. It has to be saved before the entry is overwritten, or nothing would free it.
        State().replaced.push_back(it->second);
        it->second = this;
    }
}

void CCommand::Invoke(const char16_t* argument)
{
    CSignal::EmitOneArg(CStr(argument), m_handler);
}

// Leaves the map and the replaced list alone, so the caller must see to it that neither is used to
// reach this command afterwards.
void CCommand::Delete()
{
    m_handler.Release();
    m_name.Clear();
    delete this;
}

CommandRegistry& GetCommandRegistry()
{
    RegistryState& state = State();
    if (!state.map)
        state.map = new CommandRegistry;
    return *state.map;
}

CCommand* FindCommand(const char16_t* name)
{
    if (!name)
        return nullptr;
    CommandRegistry& registry = GetCommandRegistry();
    auto it = registry.find(CStr(name));
    return it == registry.end() ? nullptr : it->second;
}

bool SplitCommandText(const char16_t* text, CStr& name, CStr& argument)
{
    name.Clear();
    argument.Clear();
    if (!text || !*text || *text == u' ')
        return false;
    const char16_t* p = text;
    while (*p && *p != u' ')
        p++;
    // For "GPSSearch -bt" the scan stops at offset 9: the name is the first 9 units, and the
    // argument starts one unit after the blank.
    name.Assign(text, static_cast<u32>(p - text));
    if (*p == u' ')
        argument = p + 1;
    return true;
}

void ExecuteCommand(const char16_t* text)
{
    CStr name;
    CStr argument;
    if (!SplitCommandText(text, name, argument))
        return;
    if (CCommand* command = FindCommand(name))
    {
        command->Invoke(argument);
        return;
    }
    ReportUnknownCommand(name);
}

void ReportUnknownCommand(const CStr& name)
{
    // Only while the log is on, so turning it on later still shows a name.
    RegistryState& state = State();
    if (!Log::Instance().IsEnabled() || state.reportedUnknown.size() > kMaxReportedUnknown)
        return;
    if (!state.reportedUnknown.insert(name).second)
        return;
    // The 257th new name brings the set above 256. It gets this notice in place of its own line,
    // and later calls return at the size check above.
    if (state.reportedUnknown.size() > kMaxReportedUnknown)
    {
        LogPrintf("unknown commands: no more are logged");
        return;
    }
    const CStr shown = name.GetLength() > kMaxLoggedNameUnits ? name.Left(kMaxLoggedNameUnits) : name;
    LogPrintf("unknown command \"%s\"", WideToUtf8String(shown).c_str());
}

void DestroyCommandRegistry()
{
    RegistryState& state = State();
    CommandRegistry* map = state.map;
    // The shared state is emptied before any command is deleted, so code that runs while a handler
    // is released cannot find a half-freed command through it.
    std::vector<CCommand*> replaced;
    replaced.swap(state.replaced);
    state.map = nullptr;
    state.reportedUnknown.clear();
    if (map)
    {
        for (auto& [name, command] : *map)
            command->Delete();
        delete map;
    }
    for (CCommand* command : replaced)
        command->Delete();
}
