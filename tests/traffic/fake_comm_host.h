// The application as the command interface sees it, for tests: posted and
// executed commands are recorded, the route editor records its calls, main-
// thread jobs run on the calling thread under one lock (the test's stand-in
// for the main thread), and the fix and the box's answer are set by the test.
#pragma once

#include "traffic/commapi.h"
#include "traffic/traffic_client.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class FakeRouteEditor : public IRouteEditor
{
public:
    void EnsureStartPoint() override { Add("EnsureStartPoint"); }
    void RefreshWaypointList() override { Add("RefreshWaypointList"); }
    void ClearRoute() override { Add("ClearRoute"); }
    void ClearWaypoints() override { Add("ClearWaypoints"); }
    void SetDestination(const CGeoPoint& p, const CStr& icon, const CStr& text, bool ask) override
    {
        // Only the presence of icon and text is recorded, not their content: latitude 10,
        // longitude 20 with an icon and ask set gives "SetDestination 10,20 icon ask".
        Add("SetDestination " + std::to_string(p.lat) + "," + std::to_string(p.lon) + (icon.IsEmpty() ? "" : " icon") +
            (text.IsEmpty() ? "" : " text") + (ask ? " ask" : ""));
    }
    void AddWaypoint(const CGeoPoint& p, const CStr&, const CStr&, u32 options) override
    {
        Add("AddWaypoint " + std::to_string(p.lat) + "," + std::to_string(p.lon) + " " + std::to_string(options));
    }
    void SetStartFromGps(bool on) override { Add(on ? "StartFromGps 1" : "StartFromGps 0"); }

    std::vector<std::string> calls;

private:
    void Add(const std::string& call) { calls.push_back(call); }
};

class FakeCommHost : public ICommApiHost
{
public:
    void PostCommand(const CStr& text) override
    {
        std::lock_guard<std::mutex> guard(lock);
        posted.push_back(Utf8(text));
        // Runs with lock still held, and std::mutex is not recursive, so the callback must not
        // call back into PostCommand, GetCurrentFix, Posted or Clear.
        if (onPost)
            onPost(Utf8(text));
    }
    void GetCurrentFix(CGpsFix& out) override
    {
        std::lock_guard<std::mutex> guard(lock);
        out = fix;
    }
    bool RunOnMainThread(const std::function<void()>& job, u32) override
    {
        std::lock_guard<std::mutex> guard(mainThread);
        // A refused job is neither run nor counted in jobs.
        if (refuseJobs)
            return false;
        job();
        jobs++;
        return true;
    }
    // Takes no lock because a job already holds mainThread when it calls this; locking again would
    // deadlock.
    void ExecuteCommand(const CStr& text) override { executed.push_back(Utf8(text)); }
    IRouteEditor* FindRouteEditor() override { return hasEditor ? &editor : nullptr; }
    void BringToFront() override { executed.push_back("<front>"); }
    void MinimizeToShell() override { executed.push_back("<minimize>"); }
    bool GetConfirmResult(i32& result) override
    {
        result = boxResult;
        return true;
    }

    // Waits for a running job to end and returns a copy, so it must not be called from inside a
    // job.
    std::vector<std::string> Executed()
    {
        std::lock_guard<std::mutex> guard(mainThread);
        return executed;
    }
    std::vector<std::string> EditorCalls()
    {
        std::lock_guard<std::mutex> guard(mainThread);
        return editor.calls;
    }
    std::vector<std::string> Posted()
    {
        std::lock_guard<std::mutex> guard(lock);
        return posted;
    }
    // Empties the recordings only; the fix, the switches, the box result and the job count keep
    // their values.
    void Clear()
    {
        std::lock_guard<std::mutex> guard(lock);
        std::lock_guard<std::mutex> main(mainThread);
        posted.clear();
        executed.clear();
        editor.calls.clear();
    }

    static std::string Utf8(const CStr& text)
    {
        std::string out;
        for (u32 i = 0; i < text.GetLength(); i++)
        {
            const char16_t c = text[i];
            // Works per UTF-16 unit, so a character outside ASCII becomes one '?' and a surrogate
            // pair becomes two.
            out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
        }
        return out;
    }

    std::mutex lock;
    std::mutex mainThread;
    CGpsFix fix;
    std::vector<std::string> posted;
    std::vector<std::string> executed; // on the "main thread"
    FakeRouteEditor editor;
    std::atomic<bool> hasEditor{true};
    std::atomic<bool> refuseJobs{false};
    std::atomic<i32> boxResult{1};
    std::function<void(const std::string&)> onPost;
    std::atomic<int> jobs{0};
};

// A command interface serving the fake application on a free loopback port.
struct ServedCommApi
{
    ServedCommApi()
    {
        // Connected before the server starts, so the first message already has a receiver.
        CSignal::Connect(client.m_onCommApiMessage, MakeDelegate(api.get(), &commapi::Dispatch));
        started = api->StartServer(client, 0);
        port = started ? client.GetServer()->Port() : 0;
    }
    // The interface goes first, while the client and host it works with still exist.
    ~ServedCommApi() { api.reset(); }

    FakeCommHost host;
    CTrafficClient client;
    // Must stay declared after host: members are initialized in declaration order and this
    // initializer uses host.
    std::unique_ptr<commapi> api = std::make_unique<commapi>(host);
    bool started = false;
    uint16_t port = 0;
};
