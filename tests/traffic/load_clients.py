# Loopback clients of the command interface for the load tests; each mode
# prints one result line.
#   burst PORT N      N clients at once, alternately 4102 and 4097: "replies K"
#   malformed PORT N  N malformed connections in a row (seeded), a good 4102
#                     after every 250th: "good K of M"
#   slow PORT         a silent client and one sending a byte every 100 ms
#                     stay open while a good request is timed: "latency MS"
import random
import socket
import struct
import sys
import threading
import time


def message(code, payload=b""):
    return struct.pack("<IHHII", 16 + len(payload), 1, 16, code, 0) + payload


def exchange(port, data, timeout=30.0):
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    s.sendall(data)
    reply = b""
    while True:
        piece = s.recv(65536)
        if not piece:
            break
        reply += piece
    s.close()
    return reply


def good(port, code=4102):
    reply = exchange(port, message(code))
    want = 16 if code == 4102 else 272
    return len(reply) == want and struct.unpack_from("<I", reply, 8)[0] == 0x10000001


mode, port = sys.argv[1], int(sys.argv[2])
if mode == "burst":
    n = int(sys.argv[3])
    results = [False] * n
    start = threading.Barrier(n)

    def client(i):
        try:
            start.wait()
            results[i] = good(port, 4102 if i % 2 == 0 else 4097)
        except Exception:
            results[i] = False

    threads = [threading.Thread(target=client, args=(i,)) for i in range(n)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print("replies", sum(results))
elif mode == "malformed":
    n = int(sys.argv[3])
    rng = random.Random(20100401)
    asked = answered = 0
    for i in range(n):
        kind = rng.randrange(8)
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=10)
            if kind == 0:      # random bytes of a random length
                s.sendall(bytes(rng.randrange(256) for _ in range(rng.randrange(1, 64))))
            elif kind == 1:    # a length below 4
                s.sendall(struct.pack("<I", rng.randrange(4)) + b"xyz")
            elif kind == 2:    # a length above 1 MiB
                s.sendall(struct.pack("<I", (1 << 20) + 1 + rng.randrange(1 << 30)) + b"\0" * 12)
            elif kind == 3:    # fewer bytes than announced
                s.sendall(message(4102, b"\0" * 8)[:20])
            elif kind == 4:    # more bytes than announced
                s.sendall(message(4102) + b"tail")
            elif kind == 5:    # half a header
                s.sendall(message(4102)[:2])
            elif kind == 6:    # a random header with a random code
                s.sendall(message(rng.randrange(4090, 4110), bytes(rng.randrange(256) for _ in range(rng.randrange(0, 40))))[:rng.randrange(1, 60)])
            else:              # nothing at all
                pass
            s.close()          # a disconnect, mid-message where one was begun
        except OSError:
            pass
        if i % 250 == 249:
            asked += 1
            try:
                answered += good(port)
            except OSError:
                pass
    print("good", answered, "of", asked)
elif mode == "slow":
    silent = socket.create_connection(("127.0.0.1", port))
    slow = socket.create_connection(("127.0.0.1", port))
    stop = threading.Event()

    def drip():
        data = message(4102)
        i = 0
        while not stop.is_set() and i < len(data):
            slow.sendall(data[i:i + 1])
            i += 1
            time.sleep(0.1)

    dripper = threading.Thread(target=drip)
    dripper.start()
    time.sleep(0.3)
    worst = 0.0
    for _ in range(5):
        t = time.time()
        ok = good(port)
        worst = max(worst, (time.time() - t) * 1000.0)
        if not ok:
            worst = 1e9
    stop.set()
    dripper.join()
    silent.close()
    slow.close()
    print("latency", int(worst))
