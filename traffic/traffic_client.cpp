/*
 * Holds a client's request queue and its server object, and writes a timestamped log whose flag
 * and path are shared by the whole process. OpenLog sets that shared state, and Log copies it and
 * reopens the file for each line. Stop only queues a request, while StopServer stops and releases
 * the server.
 */
#include "traffic/traffic_client.h"

#include "platform/clock.h"
#include "traffic/commapi.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

CIntCVar g_trafficAllUpdCnt(u"traffic.allUpdCnt", 0);
CInt64CVar g_trafficAllDownB(u"traffic.allDownB", 0);
CInt64CVar g_trafficAllUpB(u"traffic.allUpB", 0);

namespace
{
// The process-wide network log flag and path.
std::mutex g_logStateLock;
bool g_logEnabled = false;
std::string g_logPath;
} // namespace

CTrafficClient::CTrafficClient() = default;

CTrafficClient::~CTrafficClient()
{
    // This call comes before StopServer, while m_server has not yet been released.
    if (m_serverStarter)
        m_serverStarter->ForgetServer(this);
    StopServer();
    Stop();
}

bool CTrafficClient::OpenLog(const CStrA& folder, bool enabled)
{
    std::lock_guard<std::mutex> guard(g_logStateLock);
    g_logEnabled = enabled;
    // Switching the log off keeps the last path, so GetLogPath still returns it.
    if (!enabled)
        return true;
    const plat::DateTime t = plat::UtcNow();
    CStrA name;
    name.Format("n%d-%d-%d_%d-%d-%d.log", t.year, t.month, t.day, t.hour, t.minute, t.second);
    const std::filesystem::path dir = std::filesystem::path(std::string(folder.GetData())) / "MLOGGER";
    // The error code form reports a failed create without throwing. OpenLog returns true even
    // then, and Log tries the path again at each call.
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    g_logPath = (dir / std::string(name.GetData())).string();
    if (FILE* f = std::fopen(g_logPath.c_str(), "wb"))
    {
        std::fprintf(f, "%d Log Started\n", static_cast<int>(plat::TickMs()));
        std::fclose(f);
    }
    return true;
}

bool CTrafficClient::IsLogEnabled()
{
    std::lock_guard<std::mutex> guard(g_logStateLock);
    return g_logEnabled;
}

CStrA CTrafficClient::GetLogPath()
{
    std::lock_guard<std::mutex> guard(g_logStateLock);
    return CStrA(g_logPath.c_str());
}

void CTrafficClient::Log(const char* text)
{
    // Held through the write to keep this client's lines whole and in order; the shared state lock
    // is held only while flag and path are copied.
    plat::CountedCsLock lock(m_logLock);
    std::string path;
    {
        std::lock_guard<std::mutex> guard(g_logStateLock);
        if (!g_logEnabled)
            return;
        path = g_logPath;
    }
    FILE* f = std::fopen(path.c_str(), "ab");
    if (!f)
        return;
    const plat::DateTime t = plat::UtcNow();
    std::fprintf(f, "%d/%d/%d %d:%d:%d:%d %s\n", t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond,
                 text ? text : "");
    std::fflush(f);
    std::fclose(f);
}

void CTrafficClient::Stop()
{
    {
        plat::CountedCsLock lock(m_requestLock);
        m_requests.push_back(TrafficRequest{2, 0, CStrA()});
    }
    Log("stopped");
}

void CTrafficClient::StopServer()
{
    if (m_server)
        m_server->Stop();
    // With the pointer cleared, a repeated call, such as the destructor's, does nothing.
    m_server.reset();
}

std::list<TrafficRequest> CTrafficClient::GetRequests()
{
    plat::CountedCsLock lock(m_requestLock);
    return m_requests;
}
