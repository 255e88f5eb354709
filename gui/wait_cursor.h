// Shows the system's wait cursor for the lifetime of the object (searches that
// block the main thread). Nested holders keep it until the outermost ends.
#pragma once

#include "platform/cursor.h"

class CWaitCursor
{
public:
    CWaitCursor() { plat::BeginWaitCursor(); }
    ~CWaitCursor() { plat::EndWaitCursor(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};
