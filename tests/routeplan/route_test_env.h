// Route files and variables under test: one program folder for the test
// process (a temporary device root), route file images built byte by byte,
// and an application frame whose confirmation box answers as the test says
// while a recording frame keeps the commands that are posted.
#pragma once

#include "core/app_folder.h"
#include "core/text_convert.h"
#include "platform/paths.h"
#include "routeplan/route_files.h"
#include "routeplan/route_plan.h"
#include "shell/app_frame.h"
#include "tests/support/app_test_doubles.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The program folder of the test process; its "routes" folder starts empty
// for each test that calls ResetRouteFolder.
inline const std::string& RouteTestRoot()
{
    static TempDir dir;
    static const std::string root = [] {
        plat::SetDeviceRoot(dir.Root());
        GetAppFolder();
        return WideToUtf8String(GetAppFolder());
    }();
    return root;
}

inline std::string RoutesPath(const std::string& name = std::string())
{
    return RouteTestRoot() + "/routes/" + name;
}

inline void ResetRouteFolder()
{
    std::filesystem::remove_all(RoutesPath());
    std::filesystem::create_directories(RoutesPath());
}

inline CStr W(const std::string& s)
{
    return Utf8ToWide(s.data(), s.size());
}

// Little-endian bytes, appended.
struct Bytes
{
    std::string s;
    Bytes& U32(u32 v)
    {
        for (int i = 0; i < 4; i++)
            s += static_cast<char>(v >> (8 * i));
        return *this;
    }
    Bytes& U8(u8 v)
    {
        s += static_cast<char>(v);
        return *this;
    }
    // A u32 length, then the text's units (ASCII here).
    Bytes& Text(const std::string& text) { return Text(static_cast<u32>(text.size()), text); }
    Bytes& Text(u32 length, const std::string& units)
    {
        U32(length);
        for (char c : units)
            U8(static_cast<u8>(c)).U8(0);
        return *this;
    }
    // A point record of a version, without the trailing bytes of version 2.
    Bytes& Point(u32 version, const std::string& icon, const std::string& text, i32 lat, i32 lon, u8 dontRoute,
                 u8 hasPosition)
    {
        U32(version).Text(icon).Text(text).U32(static_cast<u32>(lat)).U32(static_cast<u32>(lon));
        if (version != 0)
            U8(dontRoute);
        return U8(hasPosition);
    }
    Bytes& Pad(size_t n, char c = 0)
    {
        s.append(n, c);
        return *this;
    }
};

// A current-layout file head: magic, plan version, flag.
inline Bytes RouteFileHead(u32 version = 1, u8 startFromGps = 0)
{
    Bytes b;
    b.U32(kRouteFileMagic).U32(version).U8(startFromGps);
    return b;
}

inline RoutePoint MakePoint(const char16_t* icon, const char16_t* text, i32 lat, i32 lon, u8 dontRoute = 0)
{
    RoutePoint p;
    p.icon = icon;
    p.text = text;
    p.position = CGeoPoint(lat, lon);
    p.dontRoute = dontRoute;
    p.hasPosition = 1;
    return p;
}

// The application frame as far as the route operations use it: the
// confirmation box answers with `answer` and counts the questions, and the
// commands posted are recorded.
class AnsweringFrame : public CAppFrame
{
public:
    AnsweringFrame() : CAppFrame(u"Velquor", u"VelquorAppClass") {}
    i32 RunConfirmBox(i32 boxType, const CStr& message, i32, i32) override
    {
        questions.push_back(std::to_string(boxType) + " " + WideToUtf8String(message));
        return answer;
    }
    i32 answer = 1;
    std::vector<std::string> questions;
};

struct RouteFrames
{
    AnsweringFrame app;
    // After the application frame: the posted commands come here.
    CTestAppFrame recorder;
};
