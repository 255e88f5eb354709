// An independent check of the decoder: Debian's gr-rds parser (python3 with
// GNU Radio) reads the same rdsgen broadcast of 200 messages, and its user
// messages (event, location, extent, direction) equal the decoder's, message
// by message. Skipped when gr-rds is not installed.
#include "tests/support/python_runner.h"
#include "traffic/rds_broadcast.h"
#include "traffic/rds_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace
{
// Posts each group line to the parser as a 12-byte message (the four blocks
// big-endian, then the offset words) and waits until it has read them all;
// the parser's log goes to standard output.
const char* kParserScript = R"(
import sys, time, pmt, rds
from gnuradio import gr, blocks
tb = gr.top_block()
parser = rds.parser(True, False, 0)
sink = blocks.message_debug()
tb.msg_connect((parser, 'out'), (sink, 'store'))
tb.start()
block = parser.to_basic_block()
port = pmt.intern('in')
for line in sys.stdin:
    words = line.split()
    if len(words) != 4:
        continue
    data = []
    for w in words:
        v = int(w, 16)
        data += [v >> 8, v & 0xFF]
    data += [0, 1, 2, 3]
    block._post(port, pmt.cons(pmt.PMT_NIL, pmt.init_u8vector(12, data)))
deadline = time.time() + 60
while block.nmsgs(port) > 0 and time.time() < deadline:
    time.sleep(0.05)
time.sleep(0.2)
tb.stop()
tb.wait()
sys.stdout.flush()
)";

// (event, location, extent, direction)
using UserMessage = std::tuple<int, int, int, int>;
}

TEST(RdsIndependent, GrRdsReadsTheSameMessages)
{
    const std::string python = FindPython("rds");
    if (python.empty())
        GTEST_SKIP() << "gr-rds (python3 with GNU Radio) is not installed";

    const std::vector<TimedRdsGroup> broadcast = MakeRdsBroadcast(SampleRdsScenario(200));
    std::string input;
    for (const TimedRdsGroup& g : broadcast)
        input += FormatRdsGroup(g.group) + "\n";

    // Ours: every message added or updated, read back from its record.
    std::vector<UserMessage> ours;
    RdsDecoder* self = nullptr;
    RdsDecoder decoder([&](uint32_t message, int64_t value) {
        TmcMessageRecord r;
        if ((message == kRdsMsgTmcAdded || message == kRdsMsgTmcUpdated)
            && self->ReadRecord(static_cast<uint32_t>(value), r))
            ours.emplace_back(r.Event(), r.Location(), r.Extent(), r.Direction());
    });
    self = &decoder;
    decoder.BeginSession(1000);
    for (const TimedRdsGroup& g : broadcast)
        decoder.Feed(g.group, 1000 + g.atMs);
    ASSERT_EQ(ours.size(), 200u);

    // Theirs: "#user msg# ..., single-grp, ..., extent:-3 segments, event101:..., location:12",
    // the extent signed by direction and counting the primary location. The
    // parser reads every group of a multi-group message as a message of its
    // own; rdsgen sends two groups a message, so of the lines of one
    // continuity index every second one is the further group. Repeats are
    // dropped as the decoder does.
    std::vector<UserMessage> theirs;
    std::set<UserMessage> seen;
    std::map<int, bool> secondDue;
    for (const std::string& line : RunPythonText(python, kParserScript, input))
    {
        if (line.rfind("#user msg#", 0) != 0)
            continue;
        const bool multi = line.find("multi-grp") != std::string::npos;
        int index = -1, extent = 0, event = 0, location = 0;
        const size_t ci = line.find("continuity index:");
        if (ci != std::string::npos)
            std::sscanf(line.c_str() + ci, "continuity index:%d", &index);
        const size_t ex = line.find("extent:");
        const size_t ev = line.find("event");
        const size_t lo = line.find("location:");
        ASSERT_TRUE(ex != std::string::npos && ev != std::string::npos && lo != std::string::npos) << line;
        std::sscanf(line.c_str() + ex, "extent:%d", &extent);
        std::sscanf(line.c_str() + ev, "event%d", &event);
        std::sscanf(line.c_str() + lo, "location:%d", &location);
        if (multi)
        {
            const bool second = secondDue[index];
            secondDue[index] = !second;
            if (second)
                continue;
        }
        const UserMessage m(event, location, (extent < 0 ? -extent : extent) - 1, extent < 0 ? 1 : 0);
        if (seen.insert(m).second)
            theirs.push_back(m);
    }
    EXPECT_EQ(theirs, ours);
}
