// Keys typed through the on-screen keys of a lookup screen in the
// application in-process, one key per frame, each timed from its tap to the
// next presented frame. With collect, callgrind collects from each tap to its
// frame only (the program runs under callgrind with collection off).
#pragma once

#include "dialogs/destination/lookup_dialog.h"
#include "shell/command.h"
#include "tests/support/scripted_app.h"

#include <valgrind/callgrind.h>

#include <chrono>
#include <string>
#include <vector>

class BenchKeyTyping
{
public:
    // Each text `repeats` times, the input cleared before each.
    BenchKeyTyping(ScriptedApp& app, const std::vector<std::u16string>& texts, int repeats, bool collect)
        : m_app(app), m_collect(collect)
    {
        for (int r = 0; r < repeats; r++)
            for (const std::u16string& text : texts)
            {
                m_keys.push_back(CStr());
                for (char16_t c : text)
                    m_keys.push_back(CStr(std::u16string(1, c).c_str()));
            }
        app.onPresent = [this](const plat::Display&) {
            if (m_waiting && m_app.GetPendingTestKeys().IsEmpty())
            {
                if (m_collect)
                    CALLGRIND_TOGGLE_COLLECT;
                times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - m_tapped).count());
                m_waiting = false;
            }
        };
    }

    // Whether a typed key waits for its frame (the script does nothing then).
    bool Waiting() const { return m_waiting; }

    // One frame's step with the lookup on top: clears the input or taps the
    // next key; after the last key the program is asked to quit.
    void Step(CLookupDialog& lookup)
    {
        if (m_next == m_keys.size())
        {
            m_app.PostQuit(0);
            return;
        }
        const CStr key = m_keys[m_next++];
        if (key.IsEmpty())
        {
            lookup.ClearInput(false);
            return;
        }
        m_tapped = Clock::now();
        m_waiting = true;
        if (m_collect)
            CALLGRIND_TOGGLE_COLLECT;
        ExecuteCommand((CStr(u"TestKeys ") + key).GetString());
    }

    std::vector<double> times; // milliseconds per key

private:
    using Clock = std::chrono::steady_clock;
    ScriptedApp& m_app;
    bool m_collect;
    std::vector<CStr> m_keys;
    size_t m_next = 0;
    bool m_waiting = false;
    Clock::time_point m_tapped;
};
