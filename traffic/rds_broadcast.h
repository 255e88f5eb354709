// A station's RDS group stream made from a scenario, as tools/rdsgen writes
// it: station name (0A), radiotext (2A), the traffic service's identification
// (3A), the clock once a minute (4A), and traffic messages with the
// provider's name (8A), interleaved at 11.4 groups a second as a station
// sends them.
//
// Scenario text, one statement a line ("#" starts a comment):
//     pi 2401                    station (hex); its top digit is the country code
//     ps VQ TRAFF                station name, up to 8 characters
//     radiotext Traffic news     up to 64 characters
//     clock 2026-12-16 08:30 +60 UTC date and time at the start, local offset in minutes
//     table 1                    location table number (0..63)
//     service 5                  service identifier (0..63)
//     provider VQ TMC            provider name, up to 8 characters
//     frequency 875              an "F 875" line at the start (100 kHz units)
//     length 600                 seconds of broadcast (at least to the last message)
//     message at=0 event=101 location=12 direction=0 extent=2 duration=3 repeats=2 every=30 [multi=1] [diversion=1]
//     cancel at=300 location=12 direction=0 [repeats=2 every=30]
//     locations tmc_locations.txt    a location list (the map compiler's); then
//     message ... road="Rudower Chaussee" junction="Am Studio" ...
//                                names the location instead of location=
// A message is sent at its time and again every "every" seconds, "repeats"
// times in all; "multi=1" sends it as a two-group message; "cancel" sends the
// null event for the location and direction.
//
// Here: a station's group stream from a scenario (tools/rdsgen).
#pragma once

#include "traffic/rds_groups.h"

#include <cstdint>
#include <string>
#include <vector>

struct RdsScenarioMessage
{
    uint32_t atMs = 0;
    uint16_t event = 0;
    uint16_t location = 0;
    uint8_t direction = 0;
    uint8_t extent = 0;
    uint8_t duration = 0;
    uint32_t repeats = 1;
    uint32_t everyMs = 30000;
    bool multi = false;
    bool diversion = false;
};

struct RdsScenario
{
    uint16_t pi = 0xD001;
    std::string ps = "VELQUOR";
    std::string radiotext;
    bool hasClock = false;
    int year = 2026, month = 1, day = 1, hour = 0, minute = 0;
    int offsetMinutes = 0;
    int table = 1;
    int service = -1;
    std::string provider;
    uint32_t frequency = 0;
    uint32_t lengthMs = 60000;
    std::vector<RdsScenarioMessage> messages;
};

// False with a message (line number and what is wrong) for a bad scenario.
// A "locations" file is read from the folder given (the scenario's own).
bool ParseRdsScenario(const std::string& text, RdsScenario& out, std::string& error,
                      const std::string& folder = {});

struct TimedRdsGroup
{
    uint32_t atMs = 0;
    RdsGroup group;
};

// A busy station for demonstrations and measurements ("rdsgen --sample N"):
// n messages of the kit's kinds (queues, slow traffic, accidents, closures,
// lane closures, roadworks) on locations 1..n of table 1, one every second,
// each sent twice.
RdsScenario SampleRdsScenario(uint32_t messages);

// The groups of the broadcast in order, each with its time from the start.
std::vector<TimedRdsGroup> MakeRdsBroadcast(const RdsScenario& scenario);
// The broadcast as text: an "F" line when a frequency is given, then a ":<ms>"
// line before each group.
std::string WriteRdsBroadcast(const RdsScenario& scenario);
