// The application's network service object: the network log (a text file
// under "MLOGGER/" of the program folder, written when [logger] "network" is
// "true"), the command interface's TCP server with the signal through which
// it delivers messages, and the settings and counters of a traffic server
// connection (kept and saved; no traffic server protocol uses them).
//
// Threads: the log is written under its lock from any thread; the server's
// threads emit the message signal (connected once at start-up, before the
// server starts); the rest belongs to the main thread.
//
// Here: CTrafficClient: the network log ("<program
// folder>/MLOGGER/n%d-%d-%d_%d-%d-%d.log" when [logger] "network" is "true"),
// the TCP server and its message signal (the last of 14 signals), the traffic
// server's settings ("49500", status "Disconnected"), request queue and
// counters "traffic.allUpdCnt", "traffic.allDownB", "traffic.allUpB".
#pragma once

#include "core/cvar.h"
#include "core/signal.h"
#include "core/str.h"
#include "core/trackable.h"
#include "core/types.h"
#include "platform/sync.h"
#include "traffic/command_server.h"

#include <list>
#include <memory>

class commapi;

// A request for the traffic server connection.
struct TrafficRequest
{
    u32 kind = 0; // 2: stop
    u32 word = 0;
    CStrA text;
};

class CTrafficClient : public virtual CTrackable
{
public:
    CTrafficClient();
    // Stops the command interface's server, then Stop.
    ~CTrafficClient() override;
    CTrafficClient(const CTrafficClient&) = delete;
    CTrafficClient& operator=(const CTrafficClient&) = delete;

    // Sets the network log flag; when enabled, creates "<folder>/MLOGGER/"
    // and the log named "n%d-%d-%d_%d-%d-%d.log" from the UTC time (no
    // leading zeros) with the first line: the tick count and " Log Started".
    // Sockets need no start-up here, so it reports true.
    static bool OpenLog(const CStrA& folder, bool enabled);
    static bool IsLogEnabled();
    static CStrA GetLogPath();
    // Appends "%d/%d/%d %d:%d:%d:%d" (UTC, milliseconds), a blank and the
    // text as one line, under the log lock, when the log is on; a file that
    // does not open is skipped.
    void Log(const char* text);
    // Queues a stop request (kind 2) and logs "stopped".
    void Stop();

    // The command interface's TCP server (commapi::StartServer); stopping
    // it joins its threads.
    void StopServer();
    CCommandServer* GetServer() const { return m_server.get(); }

    std::list<TrafficRequest> GetRequests();
    CStr GetStatus() const { return m_status; }
    const CStrA& GetServerHost() const { return m_serverHost; }
    const CStrA& GetServerPort() const { return m_serverPort; }

    // The client's event signals; the last is the command interface's
    // message signal: (message, transport, reply), emitted on the TCP
    // server's dispatch thread.
    static constexpr u32 kEventSignals = 13;
    CSignalPtr<void()> m_events[kEventSignals];
    CSignalPtr<void(const CStrA&, const u32&, CStrA&)> m_onCommApiMessage;

private:
    friend class commapi;

    plat::CountedCriticalSection m_logLock;
    // The "server thread": the command interface's TCP server, and the
    // command interface that started it (told when this object goes first).
    std::unique_ptr<CCommandServer> m_server;
    commapi* m_serverStarter = nullptr;
    CStrA m_serverHost; // no traffic provider is known
    CStrA m_serverPort{"49500"};
    int m_socket = -1;
    plat::CountedCriticalSection m_requestLock;
    std::list<TrafficRequest> m_requests;
    CStr m_status{u"Disconnected"};
};

// The traffic server's counters, saved with the configuration.
extern CIntCVar g_trafficAllUpdCnt;  // "traffic.allUpdCnt", 0
extern CInt64CVar g_trafficAllDownB; // "traffic.allDownB", 0
extern CInt64CVar g_trafficAllUpB;   // "traffic.allUpB", 0
