/*
 * Holds two process-wide flags and a stack of saved values for the second. While the stack is
 * empty, setting the first also sets the second; a push breaks that link until the stack is empty
 * again.
 */
#include "shell/want_destination.h"

#include <vector>

namespace
{
bool g_destinationWanted = false;
bool g_appDestinationWanted = false;
std::vector<bool>& SavedCopies()
{
    static std::vector<bool> saved;
    return saved;
}
} // namespace

bool IsDestinationWanted()
{
    return g_destinationWanted;
}

void SetDestinationWanted(bool wanted)
{
    g_destinationWanted = wanted;
    if (SavedCopies().empty())
        g_appDestinationWanted = wanted;
}

bool IsAppDestinationWanted()
{
    return g_appDestinationWanted;
}

void SetAppDestinationWanted(bool wanted)
{
    g_appDestinationWanted = wanted;
}

void PushAppDestinationWanted(bool wanted)
{
    SavedCopies().push_back(g_appDestinationWanted);
    g_appDestinationWanted = wanted;
}

bool PopAppDestinationWanted()
{
    std::vector<bool>& saved = SavedCopies();
    if (saved.empty())
        return false;
    // The saved value wins over later changes: with both flags true, a push of false,
    // SetDestinationWanted(false) and a pop leave the dialogs' flag false and the copy true.
    g_appDestinationWanted = saved.back();
    saved.pop_back();
    return true;
}

void ResetDestinationWanted()
{
    SavedCopies().clear();
    g_destinationWanted = false;
    g_appDestinationWanted = false;
}
