/*
 * Plays the outside program in tests of the command interface. A request is framed as
 * little-endian fields plus payload, sent over a fresh loopback connection, and the reply is
 * whatever arrives before the server closes. Callbacks go the other way: a python3 child listens,
 * prints its port and then one hex line per callback, and those lines are read through a pipe and
 * turned back into bytes.
 */
#include "tests/support/commapi_peer.h"

#include "tests/support/python_runner.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

std::optional<std::string> CommExchange(uint16_t port, const std::string& request, bool endWriting, int timeoutMs)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    {
        close(fd);
        return std::nullopt;
    }
    size_t sent = 0;
    while (sent < request.size())
    {
        // MSG_NOSIGNAL makes a send to a closed peer fail here instead of killing the test process
        // with SIGPIPE. After a failure the reading still runs, since a reply may already be
        // waiting.
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    // Closes only the sending half, so the server sees the end of input while its reply can still
    // come in.
    if (endWriting)
        shutdown(fd, SHUT_WR);
    std::string reply;
    // One deadline covers the whole reply; bytes that arrive do not extend it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
        {
            close(fd);
            return std::nullopt;
        }
        pollfd p{fd, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, and the check of the time left
        // decides whether to give up.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[65536];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n > 0)
        {
            reply.append(buffer, static_cast<size_t>(n));
            continue;
        }
        break; // closed (or reset)
    }
    close(fd);
    return reply;
}

// An odd last digit is dropped, and std::stoi throws on a pair that does not start as a number.
std::string FromHex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string ToHex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The bytes must be unsigned: a negative char would index outside the digits. 0xAF gives "af".
    for (const unsigned char c : bytes)
    {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

namespace
{
void PutLe(std::string& s, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; i++)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
} // namespace

// The first field counts the 16 header bytes too: a 4-byte payload gives 20, stored as 14 00 00
// 00.
std::string CommRequest(uint32_t code, const std::string& payload)
{
    std::string s;
    PutLe(s, static_cast<uint32_t>(16 + payload.size()), 4);
    PutLe(s, 1, 2);
    PutLe(s, 16, 2);
    PutLe(s, code, 4);
    PutLe(s, 0, 4);
    return s + payload;
}

// Gives 0 when fewer than four bytes remain at offset, which looks the same as a stored 0.
uint32_t ReadLe32(const std::string& bytes, size_t offset)
{
    if (offset + 4 > bytes.size())
        return 0;
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--)
        v = v << 8 | static_cast<unsigned char>(bytes[offset + static_cast<size_t>(i)]);
    return v;
}

std::string CommTestPython()
{
    static const std::string python = FindPython();
    return python;
}

CallbackListener::CallbackListener(int count, double seconds)
{
    const std::string command = CommTestPython() + " " + VQ_TEST_DATA_DIR + "/../traffic/callback_listener.py " +
                                std::to_string(count) + " " + std::to_string(seconds);
    m_pipe = popen(command.c_str(), "r");
    if (!m_pipe)
        return;
    // Blocks until the script prints its first line, so the port is set once the constructor
    // returns; it stays 0 if no line comes.
    char line[64];
    if (fgets(line, sizeof line, m_pipe))
        m_port = static_cast<uint16_t>(std::atoi(line));
}

CallbackListener::~CallbackListener()
{
    if (m_pipe)
        pclose(m_pipe);
}

std::vector<std::string> CallbackListener::Received()
{
    std::vector<std::string> out;
    if (!m_pipe)
        return out;
    char line[1 << 16];
    while (fgets(line, sizeof line, m_pipe))
    {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        if (text == "end")
            break;
        out.push_back(FromHex(text));
    }
    pclose(m_pipe);
    // Keeps the destructor from closing the pipe again, and makes a second call return an empty
    // list.
    m_pipe = nullptr;
    return out;
}
