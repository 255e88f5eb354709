// rdsgen: writes a station's RDS group stream, as text lines a serial RDS
// receiver sends (traffic/rds_groups.h), from a scenario file
// (traffic/rds_broadcast.h): station name, radiotext, clock, the traffic
// service's identification and timed traffic messages, at 11.4 groups a
// second with ":<ms>" lines that pace a replay.
//
// usage: rdsgen SCENARIO OUTPUT      ("-" as OUTPUT writes to stdout)
//        rdsgen --sample=N OUTPUT    a busy station with N messages
#include "traffic/rds_broadcast.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: rdsgen SCENARIO OUTPUT\n");
        return 2;
    }
    RdsScenario scenario;
    if (std::string(argv[1]).rfind("--sample=", 0) == 0)
    {
        const long n = std::strtol(argv[1] + 9, nullptr, 10);
        if (n < 1 || n > 60000)
        {
            std::fprintf(stderr, "rdsgen: --sample=N wants 1..60000 messages\n");
            return 2;
        }
        scenario = SampleRdsScenario(static_cast<uint32_t>(n));
    }
    else
    {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in)
        {
            std::fprintf(stderr, "rdsgen: cannot read %s\n", argv[1]);
            return 1;
        }
        std::stringstream text;
        text << in.rdbuf();
        std::string error;
        std::string folder = argv[1];
        const size_t slash = folder.rfind('/');
        folder = slash == std::string::npos ? "." : folder.substr(0, slash);
        if (!ParseRdsScenario(text.str(), scenario, error, folder))
        {
            std::fprintf(stderr, "rdsgen: %s: %s\n", argv[1], error.c_str());
            return 1;
        }
    }
    const std::string broadcast = WriteRdsBroadcast(scenario);
    if (std::string(argv[2]) == "-")
    {
        std::cout << broadcast;
        return std::cout ? 0 : 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << broadcast;
    if (!out.flush())
    {
        std::fprintf(stderr, "rdsgen: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
