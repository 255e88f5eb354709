// Where the receiver library's groups come from: a serial RDS receiver (group
// text lines, tuner commands written back as lines), a recorded file of the
// same lines (paced by its ":<ms>" lines), or a V4L2 radio device (RDS blocks
// read as struct v4l2_rds_data, assembled into groups; tuning by ioctl).
//
// A source belongs to the library's reader thread: Poll and Tune are called
// there only.
//
// Here: RDS groups from a receiver port: a serial RDS receiver
// (plat::SerialPort, 8N1 at the driver's baud rate) speaking group text lines
// ("2401 0408 E0CD 4142", "----" for a failed block, "F <100 kHz>" frequency
// reports; lines over 128 characters or with anything else dropped), a
// recorded file of the same lines (paced by ":<ms>" lines), or a V4L2 radio
// device (plat::RadioDevice: struct v4l2_rds_data blocks assembled A-B-C-D).
// Port n = the n-th of [traffic] "receiverPorts" (settings.ini,
// comma-separated paths, relative ones below the program folder: the kit names
// its recording "traffic/berlin.rds") when set, else of the serial ports (port
// table order) followed by /dev/radio0….
//
// Here: the three port kinds and the port list.
#pragma once

#include "traffic/rds_groups.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Tuner commands written to a serial receiver: command 1 "TUNE <f>", 0x4F
// "SEEK", any other "CMD <hex> <f>" (f in 100 kHz units).
constexpr int kRdsTuneCommand = 1;
constexpr int kRdsSeekCommand = 0x4F;
std::string RdsTunerLine(int command, int frequency);

class RdsSourceSink
{
public:
    virtual ~RdsSourceSink() = default;
    virtual void OnGroup(const RdsGroup& group) = 0;
    // The receiver is tuned to this frequency (100 kHz units).
    virtual void OnFrequency(uint32_t frequency) = 0;
};

class RdsSource
{
public:
    virtual ~RdsSource() = default;
    // Hands on what came within waitMs; false when the port failed or closed.
    virtual bool Poll(RdsSourceSink& sink, uint32_t waitMs) = 0;
    // Sends a tuner command; false when the receiver cannot take it.
    virtual bool Tune(int command, int frequency, RdsSourceSink& sink) = 0;
};

// Opens the receiver on a path: a regular file is replayed, a V4L2 radio
// device is read as such, anything else is opened as a serial port at the
// baud rate (8N1). Null when it cannot be opened.
std::unique_ptr<RdsSource> OpenRdsSource(const std::string& path, int baudRate);

// The receiver ports, port n being entry n - 1: [traffic] "receiverPorts" of
// settings.ini when set (paths separated by commas, a relative one taken
// from the program folder), else the serial ports
// present in the port table's order, then the radio devices /dev/radio0….
std::vector<std::string> RdsReceiverPorts();

// Assembles RDS blocks as a V4L2 radio device delivers them (struct
// v4l2_rds_data: low byte, high byte, block number in the low three bits,
// 0x80 when the block failed its check) into groups, by their A-B-C-D order
// (C' counts as C). A block out of order drops the group begun.
class RdsBlockAssembler
{
public:
    // Takes one 3-byte block; true when it completed a group (in out).
    bool Push(const uint8_t block[3], RdsGroup& out);

private:
    RdsGroup m_group;
    int m_next = 0;
};
