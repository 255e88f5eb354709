// Polls a condition until it holds or the time is up: for tests that wait
// for work done on other threads.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

// True as soon as done() is; false after seconds without.
inline bool WaitUntil(const std::function<bool()>& done, int seconds = 60)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
