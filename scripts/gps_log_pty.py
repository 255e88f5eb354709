#!/usr/bin/env python3
"""Plays a receiver log on a pseudo-terminal, as a receiver on a serial port.

usage: gps_log_pty.py LOG
Prints the terminal's path on the first line of its output, then sends the
log at its pace: an NMEA log one epoch (the sentences of one time of day) per
second, the first at once; a binary log (SiRF) at the 4800 baud a receiver
sends it with. The "#" lines at the head of a log are left out. The terminal
stays open after the log until the player is killed.
"""
import os
import pty
import re
import sys
import time
import tty

TIME = re.compile(rb"^\$(?:GP|GN|GL)(?:GGA|RMC|GLL|ZDA),(\d{6})")


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    # The comment lines at the head.
    while data.startswith(b"#"):
        end = data.find(b"\n")
        data = data[end + 1:] if end >= 0 else b""
    master, slave = pty.openpty()
    tty.setraw(slave)
    print(os.ttyname(slave), flush=True)
    lines = data.splitlines(keepends=True)
    if any(TIME.match(l) for l in lines):
        last = None
        for line in lines:
            m = TIME.match(line)
            if m:
                stamp = m.group(1)
                if last is not None and stamp != last:
                    time.sleep(1.0)
                last = stamp
            os.write(master, line)
    else:
        # 4800 baud: 480 bytes a second.
        for start in range(0, len(data), 48):
            os.write(master, data[start:start + 48])
            time.sleep(0.1)
    while True:
        time.sleep(60)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (BrokenPipeError, KeyboardInterrupt):
        sys.exit(0)
