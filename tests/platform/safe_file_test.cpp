#include "platform/safe_file.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

// A move that must never replace: the target's contents survive a refused
// move, and a refused move leaves the source where it was.
TEST(RenameNoReplace, MovesOnlyOntoAFreeName)
{
    struct Case
    {
        const char* name;
        bool sourceExists;
        bool targetExists;
        bool moved;
    };
    const Case cases[] = {
        {"free target", true, false, true},
        {"taken target", true, true, false},
        {"missing source", false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.sourceExists)
            ASSERT_TRUE(dir.WriteFile("from", "source"));
        if (c.targetExists)
            ASSERT_TRUE(dir.WriteFile("to", "target"));
        EXPECT_EQ(plat::RenameNoReplace(dir.Path("from"), dir.Path("to")), c.moved);
        EXPECT_EQ(dir.ReadFile("from"), c.moved || !c.sourceExists ? "" : "source");
        EXPECT_EQ(dir.ReadFile("to"), c.moved ? "source" : (c.targetExists ? "target" : ""));
    }
}
