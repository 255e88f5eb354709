/*
 * Runs command lines through ExecuteCommand and compares the calls that reach a Recorder, which
 * notes each one as name and argument. A line is split into a name and an argument, the name is
 * looked up in a registry shared by the whole process, and the command found there invokes its
 * delegate. Because that registry outlives a test, the fixture destroys it after each one. The
 * last test follows names that match no command into the debug log, which is another shared object
 * and has to be switched off again.
 */
#include "shell/command.h"

#include "core/log.h"
#include "core/text_convert.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Records every argument its commands receive, tagged with the command.
class Recorder : public CTrackable
{
public:
    // Takes its argument by value while OnStop takes a const reference, so registering both shows
    // that MakeDelegate accepts either form of handler.
    void OnGo(CStr argument) { calls.push_back("Go:" + Narrow(argument)); }
    void OnStop(const CStr& argument) { calls.push_back("Stop:" + Narrow(argument)); }

    // Cuts each character down to one char, which is exact only for the plain ASCII text used
    // here. It exists so that failures print readable strings.
    static std::string Narrow(const CStr& text)
    {
        std::string s;
        for (u32 i = 0; i < text.GetLength(); i++)
            s.push_back(static_cast<char>(text[i]));
        return s;
    }

    std::vector<std::string> calls;
};

class CommandTest : public testing::Test
{
protected:
    // Without this, commands of one test would still be found by the next, and the registry size
    // checked further down would depend on the test order.
    void TearDown() override { DestroyCommandRegistry(); }

    void RegisterBoth(Recorder& r)
    {
        RegisterCommand(u"Go", MakeDelegate(&r, &Recorder::OnGo));
        RegisterCommand(u"Stop", MakeDelegate(&r, &Recorder::OnStop));
    }
};

TEST_F(CommandTest, SplitsAtTheFirstBlank)
{
    struct Case
    {
        const char16_t* text;
        std::vector<std::string> calls;
    };
    // Only the first blank separates, and everything behind it is passed on untouched: "Go -bt
    // now" gives the name "Go" and the argument "-bt now". An empty list means that no handler may
    // run.
    const Case cases[] = {
        {u"Go CHOOSE", {"Go:CHOOSE"}},
        {u"Go -bt now", {"Go:-bt now"}},
        {u"Go  two", {"Go: two"}},     // the argument keeps its leading blank
        {u"Go", {"Go:"}},
        {u"Go ", {"Go:"}},
        {u"Stop x", {"Stop:x"}},
        {u" Go x", {}},                // a leading blank is no command
        {u"go x", {}},                 // names match case-sensitively
        {u"GoX", {}},
        {u"Unknown arg", {}},
        {u"", {}},
        {nullptr, {}},
    };
    Recorder r;
    RegisterBoth(r);
    for (const Case& c : cases)
    {
        // The null case gets a label of its own, so that the trace text is not built from a null
        // pointer.
        SCOPED_TRACE(c.text ? Recorder::Narrow(CStr(c.text)) : std::string("(null)"));
        // One recorder serves all the cases, so calls left from the previous one would spoil the
        // comparison.
        r.calls.clear();
        ExecuteCommand(c.text);
        EXPECT_EQ(r.calls, c.calls);
    }
}

TEST_F(CommandTest, FindsOnlyExactNames)
{
    Recorder r;
    RegisterBoth(r);
    // An assertion rather than an expectation, because the next line dereferences the result.
    ASSERT_NE(FindCommand(u"Go"), nullptr);
    EXPECT_EQ(FindCommand(u"Go")->GetName(), CStr(u"Go"));
    EXPECT_EQ(FindCommand(u"GO"), nullptr);
    EXPECT_EQ(FindCommand(u"Go "), nullptr);
    EXPECT_EQ(FindCommand(nullptr), nullptr);
    EXPECT_EQ(FindCommand(u""), nullptr);
    // An empty name is refused at registration as well, and the caller gets null instead of a
    // command.
    EXPECT_EQ(RegisterCommand(u"", MakeDelegate(&r, &Recorder::OnGo)), nullptr);
}

TEST_F(CommandTest, CommandWithoutHandlerIsFoundAndDoesNothing)
{
    // Constructing the command is enough to enter it in the registry; no call to RegisterCommand
    // is needed. It has no delegate, so executing it must cope with an unset handler.
    new CCommand(u"DumpLeaks");
    ASSERT_NE(FindCommand(u"DumpLeaks"), nullptr);
    ExecuteCommand(u"DumpLeaks now");
}

TEST_F(CommandTest, NothingRunsBeforeRegistrationOrAfterDestruction)
{
    Recorder r;
    ExecuteCommand(u"Go early");
    RegisterBoth(r);
    ExecuteCommand(u"Go on");
    DestroyCommandRegistry();
    // Asking for the registry after its destruction is allowed and gives an empty one, so a late
    // ExecuteCommand finds nothing and "Go late" is not recorded.
    EXPECT_TRUE(GetCommandRegistry().empty());
    ExecuteCommand(u"Go late");
    EXPECT_EQ(r.calls, std::vector<std::string>{"Go:on"});

    // A later registration starts a fresh registry.
    RegisterBoth(r);
    ExecuteCommand(u"Stop again");
    EXPECT_EQ(r.calls.back(), "Stop:again");
}

TEST_F(CommandTest, SecondRegistrationTakesOverTheNameAndKeepsTheFirstAlive)
{
    Recorder first;
    Recorder second;
    // The pointer is kept because the name will soon lead to the second command, leaving this as
    // the way to reach the first.
    CCommand* old = RegisterCommand(u"Go", MakeDelegate(&first, &Recorder::OnGo));
    RegisterCommand(u"Go", MakeDelegate(&second, &Recorder::OnGo));
    ExecuteCommand(u"Go x");
    EXPECT_TRUE(first.calls.empty());
    EXPECT_EQ(second.calls, std::vector<std::string>{"Go:x"});
    // The replaced command still works through its pointer; the registry frees it.
    old->Invoke(u"direct");
    EXPECT_EQ(first.calls, std::vector<std::string>{"Go:direct"});
    // The size counts names, not commands: two were registered, but both under "Go".
    EXPECT_EQ(GetCommandRegistry().size(), 1u);
}

TEST_F(CommandTest, HandlerThatDiedIsNotCalled)
{
    auto r = std::make_unique<Recorder>();
    RegisterBoth(*r);
    // Destroying the recorder, a CTrackable, disconnects the delegates bound to it, while the
    // commands themselves stay registered under their names.
    r.reset();
    ExecuteCommand(u"Go x"); // the delegate was cut with its target
    EXPECT_NE(FindCommand(u"Go"), nullptr);
}

TEST_F(CommandTest, HandlerMayRunFurtherCommandsNested)
{
    struct Chain : Recorder
    {
        void OnOuter(CStr argument)
        {
            calls.push_back("Outer:" + Narrow(argument));
            ExecuteCommand(u"Go inner");
            calls.push_back("Outer:end");
        }
    } r;
    // OnGo is a member of Recorder, not of Chain, so the object is cast to that class and the
    // signature is spelled out.
    RegisterCommand(u"Go", MakeDelegate<void(CStr)>(static_cast<Recorder*>(&r), &Recorder::OnGo));
    RegisterCommand(u"Outer", MakeDelegate(&r, &Chain::OnOuter));
    ExecuteCommand(u"Outer a");
    // The inner call stands between the two outer ones: ExecuteCommand runs the handler at once
    // and returns when it is done, rather than queueing it.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"Outer:a", "Go:inner", "Outer:end"}));
}
}

// An unknown name used to vanish without a trace.
TEST_F(CommandTest, UnknownNamesGoToTheDebugLogOncePerName)
{
    Recorder r;
    RegisterBoth(r);
    // Lines added from here on, as text.
    auto newLines = [](size_t before) {
        // Fetches the log's lines again and keeps those from index before onwards. The 1000 asked
        // for leaves ample room for the 257 lines this test adds, so the index still points at the
        // same place.
        std::vector<CStr> lines;
        Log::Instance().GetLastLines(lines, 1000);
        std::vector<std::string> out;
        for (size_t i = before; i < lines.size(); i++)
            out.push_back(WideToUtf8String(lines[i]));
        return out;
    };
    std::vector<CStr> lines;
    // Only the number of lines matters here; it marks where this test's own output will begin.
    Log::Instance().GetLastLines(lines, 1000);
    ExecuteCommand(u"Nowhere 1"); // the log is off: nothing, not even remembered
    Log::Instance().SetEnabled(true);
    const size_t before = lines.size();
    // Had the call with the log off remembered the name, this one would stay silent and the first
    // expected line would be missing. "Nowhere 3" has another argument but the same name, so it
    // adds nothing.
    ExecuteCommand(u"Nowhere 2");
    ExecuteCommand(u"Nowhere 3");
    ExecuteCommand(u"Go x");
    ExecuteCommand(u"Elsewhere");
    ExecuteCommand(u"Elsewhere");
    // Taken before the flood of names below, so that the exact comparison covers just the first
    // two names.
    std::vector<std::string> logged = newLines(before);
    // Each distinct name once; a very long one cut short.
    ExecuteCommand(std::u16string(300, u'A').c_str());
    // Makes 400 different names by varying the last character, starting at '!' so that none
    // contains the separating blank.
    for (int i = 0; i < 400; i++)
        ExecuteCommand((u"Name" + std::u16string(1, static_cast<char16_t>(u'!' + i))).c_str());
    std::vector<std::string> all = newLines(before);
    // The log is shared by the process, so it is switched off before the checks; the assertion
    // below may leave the test early.
    Log::Instance().SetEnabled(false);

    EXPECT_EQ(logged, (std::vector<std::string>{"unknown command \"Nowhere\"", "unknown command \"Elsewhere\""}));
    EXPECT_EQ(r.calls, (std::vector<std::string>{"Go:x"}));
    ASSERT_GE(all.size(), 3u);
    // Third in line after Nowhere and Elsewhere. Of the 300 letters, 64 are kept.
    EXPECT_EQ(all[2], "unknown command \"" + std::string(64, 'A') + "\"");
    // The log keeps a bounded number of names and says so once.
    EXPECT_EQ(all.size(), 256u + 1u);
    // The 256 names are Nowhere, Elsewhere, the long one and the first 253 of the 400. The next
    // new name produces this notice, and the rest produce nothing.
    EXPECT_EQ(all.back(), "unknown commands: no more are logged");
}
