// The controlling program's side of the command interface, for tests: one
// request on a loopback connection with its reply, and a python3 listener
// that takes callbacks (tests/traffic/callback_listener.py).
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// Connects to 127.0.0.1:port, sends the bytes (and, with endWriting, says
// that no more come), and reads until the server closes. The bytes read;
// nullopt when the connection failed or nothing ended it within timeoutMs.
std::optional<std::string> CommExchange(uint16_t port, const std::string& request, bool endWriting = false,
                                        int timeoutMs = 15000);

// Bytes from hex and back.
std::string FromHex(const std::string& hex);
std::string ToHex(const std::string& bytes);

// A request frame: the header (16 + payload, 1, 16, code, 0) and the payload.
std::string CommRequest(uint32_t code, const std::string& payload = {});
uint32_t ReadLe32(const std::string& bytes, size_t offset);

// A python3 process listening on 127.0.0.1 for up to count callbacks within
// seconds. Port() is known once it started; Received() waits for its end
// and gives each connection's bytes in order.
class CallbackListener
{
public:
    CallbackListener(int count, double seconds);
    ~CallbackListener();
    CallbackListener(const CallbackListener&) = delete;
    CallbackListener& operator=(const CallbackListener&) = delete;

    uint16_t Port() const { return m_port; }
    std::vector<std::string> Received();

private:
    FILE* m_pipe = nullptr;
    uint16_t m_port = 0;
};

// The python3 interpreter of the tests (empty when there is none).
std::string CommTestPython();
