# Listens on 127.0.0.1 (a free port, printed first), takes up to COUNT
# connections within SECONDS and prints each one's bytes in hex, one line per
# connection, in the order they came. Stands for the controlling program's
# callback listener.
import socket
import sys
import time

count = int(sys.argv[1])
seconds = float(sys.argv[2])
server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.bind(("127.0.0.1", 0))
server.listen(16)
print(server.getsockname()[1], flush=True)
deadline = time.time() + seconds
got = 0
while got < count and time.time() < deadline:
    server.settimeout(max(0.01, deadline - time.time()))
    try:
        conn, _ = server.accept()
    except socket.timeout:
        break
    conn.settimeout(2.0)
    data = b""
    try:
        while True:
            piece = conn.recv(65536)
            if not piece:
                break
            data += piece
    except socket.timeout:
        pass
    conn.close()
    print(data.hex(), flush=True)
    got += 1
print("end", flush=True)
