#include "shell/want_destination.h"

namespace
{
bool g_destinationWanted = false;
}

bool IsDestinationWanted()
{
    return g_destinationWanted;
}

void SetDestinationWanted(bool wanted)
{
    g_destinationWanted = wanted;
}
