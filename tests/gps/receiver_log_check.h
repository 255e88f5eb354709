// Checks of parsed receiver logs against the reference decoder's output:
// each tests/data/gps/X.log has an X.log.chk whose TPV lines give the
// positions, times, speeds and courses that decoder reported.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "gps/gps_fix.h"

struct Tpv
{
    int mode = 0; // 1 no fix, 2 two-dimensional, 3 three-dimensional
    bool hasTime = false;
    int year = 0, month = 0, day = 0;
    double secondOfDay = 0; // with the fraction
    bool hasPosition = false;
    double lat = 0, lon = 0;
    bool hasSpeed = false, hasTrack = false;
    double speed = 0, track = 0;
};

// How a log's fixes are compared with its reference.
struct Compare
{
    bool date = false; // NMEA dates have two-digit years: the reference guesses the century
    int lag = 0;       // seconds the reference's clock runs behind
    // Whether a fix without a fix type must meet a reference without a fix.
    // A binary receiver's "no solution" is not seen by the reference, which
    // goes on with what it had.
    bool noFixAgrees = true;
    // Whether speed, course and date must be those of the fix's second.
    bool velocity = true;
};

// The reference's TPV lines of a log.
std::vector<Tpv> ReadTpv(const std::string& name);
// The receiver's bytes of a log: without the comment header (and, in text
// logs, without any other comment line).
std::string ReadLog(const std::string& name);
// Checks each released fix against the reference: a fix with a position and
// a fix type against a TPV line of the same second; a fix without a fix type
// against the reference's having no fix then. Returns how many had a position.
size_t CheckFixes(const std::vector<GpsFixEvent>& fixes, const std::vector<Tpv>& reference, Compare how);
// Expects the two lists of released fixes to be the same, field by field.
void ExpectSameFixes(const std::vector<GpsFixEvent>& actual, const std::vector<GpsFixEvent>& expected);
