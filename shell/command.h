// The command language. Most actions of the program are short texts: a
// command name, optionally a blank and an argument ("SetDestAddr CHOOSE",
// "GPSSearch -bt", "CloseDialog"). Menus carry them, dialog buttons post
// them, the tick and the hardware keys issue them and the external command
// interface forwards them.
//
// Each name maps to one CCommand in a process-wide registry; a command's
// handler is a delegate connected to its signal. ExecuteCommand runs a text
// at once; the application frame's PostCommand queues it for the next frame.
//
// Grammar: the name is the text up to the first blank (U+0020); the argument
// is everything after that blank, further blanks included. A text without a
// blank is a name alone (empty argument); a text that begins with a blank is
// no command. Names match exactly, case included. No quoting or escaping.
//
// Main thread only: nothing here takes a lock. Other threads post.
//
// Here: Command language (command.*): CCommand, RegisterCommand, FindCommand,
// ExecuteCommand, SplitCommandText, DestroyCommandRegistry.
#pragma once

#include "core/signal.h"
#include "core/str.h"

#include <map>

class CCommand
{
public:
    // Stores the name and enters the command in the registry under it (a
    // non-empty name only), creating the registry when needed. A command made
    // under a name already taken replaces the entry; the older command stays
    // alive (pointers to it remain valid) until DestroyCommandRegistry.
    // Commands are made with new and freed only through the registry.
    explicit CCommand(const char16_t* name);
    CCommand(const CCommand&) = delete;
    CCommand& operator=(const CCommand&) = delete;

    const CStr& GetName() const { return m_name; }

    // Runs the handlers with the argument (a null argument is the empty text),
    // synchronously on the calling thread.
    void Invoke(const char16_t* argument);

    // Frees the handler signal, the name and the command itself.
    void Delete();

    // The handler signal; registration connects one delegate to it.
    CSignalPtr<void(CStr)> m_handler;

private:
    ~CCommand() = default;

    CStr m_name;
};

using CommandRegistry = std::map<CStr, CCommand*>;

// The registry, created empty on first call.
CommandRegistry& GetCommandRegistry();

// The command registered under exactly that name; null for a null or unknown name.
CCommand* FindCommand(const char16_t* name);

// Makes a command under the name and connects the handler (taking the
// argument text by value or const reference) to it. Returns the command
// (owned by the registry), or null for an empty name.
template <class Sig>
CCommand* RegisterCommand(const char16_t* name, const CDelegatePtr<Sig>& handler)
{
    if (!name || !*name)
        return nullptr;
    CCommand* command = new CCommand(name);
    // The signal keeps the connection; no handle is needed.
    CSignal::Connect(command->m_handler, handler);
    return command;
}

// Splits a command text into name and argument. False when the text is no
// command (null, empty, or beginning with a blank).
bool SplitCommandText(const char16_t* text, CStr& name, CStr& argument);

// Parses the text and runs the named command at once. Null, empty and
// blank-led texts do nothing; an unknown name goes to ReportUnknownCommand.
void ExecuteCommand(const char16_t* text);
// What ExecuteCommand does with a name no command has: the first time a name
// comes while the debug log is on, the log gets the line
// unknown command "NAME" (at most 256 names are kept, each cut to 64 units).
void ReportUnknownCommand(const CStr& name);

// Deletes every command (also the ones replaced under a name) and forgets the
// registry; a later use starts with an empty one.
void DestroyCommandRegistry();
