// The far end of a TCP adapter in tests: a blocking client or a one-client server on 127.0.0.1,
// with reads that wait up to a time limit.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace tcp_peer {

// A port that was free a moment ago.
inline uint16_t FreePort()
{
    // The address keeps port 0, which makes the system choose a free port at bind; getsockname
    // then reads back the choice.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    close(fd);
    return ntohs(a.sin_port);
}

// Owns one descriptor, with -1 for none. Declaring the moves rules out copies, and a moved-from
// object is left at -1, so a descriptor is closed by one owner only.
class Connection {
public:
    Connection() = default;
    explicit Connection(int fd) : fd_(fd) {}
    ~Connection() { Close(); }
    Connection(Connection&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Connection& operator=(Connection&& o) noexcept
    {
        Close();
        fd_ = o.fd_;
        o.fd_ = -1;
        return *this;
    }

    // A client of 127.0.0.1:port; receiveBuffer > 0 sets SO_RCVBUF first.
    static Connection To(uint16_t port, int receiveBuffer = 0)
    {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        // Set before connect, because TCP settles the window scaling during the handshake.
        if (receiveBuffer > 0)
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        // Without Nagle's delay small sends go out at once, not held back to be merged with later
        // ones.
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        // A refused connection gives an object whose IsOpen is false.
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            fd = -1;
        }
        return Connection(fd);
    }

    bool IsOpen() const { return fd_ >= 0; }
    void Close()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }
    bool Send(const std::string& bytes)
    {
        // send may take only a part: of 10 bytes with 4 taken, the next round sends 6 from offset
        // 4. MSG_NOSIGNAL turns a closed peer into an error result in place of a SIGPIPE that
        // would end the test process. After false, a leading part may already have gone out.
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }
    // Reads until count bytes came or timeoutMs passed.
    std::string Read(size_t count, int timeoutMs = 5000)
    {
        std::string got;
        // The deadline is fixed once for the whole call: with 5000 ms and first bytes after 3000,
        // the next poll waits at most 2000.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got.size() < count) {
            int left = int(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
            if (left <= 0)
                break;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, left) <= 0)
                break;
            char buffer[65536];
            // Asks for no more than is missing, so surplus bytes stay queued in the socket for the
            // next Read.
            ssize_t n = recv(fd_, buffer, std::min(sizeof buffer, count - got.size()), 0);
            if (n <= 0)
                break;
            got.append(buffer, size_t(n));
        }
        return got;
    }
    // True when the peer closed within timeoutMs.
    bool WaitForClose(int timeoutMs = 5000)
    {
        // End of stream also makes the socket readable, and recv then gives 0. Unread data gives 1
        // and so false at once, so read what is expected first; the peek leaves it in place.
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return false;
        char c;
        return recv(fd_, &c, 1, MSG_PEEK) == 0;
    }

private:
    int fd_ = -1;
};

// A listener on 127.0.0.1:port.
class Server {
public:
    explicit Server(uint16_t port)
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        // Lets the port be bound again while connections of an earlier server linger in TIME_WAIT.
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // The backlog lets clients connect before the test calls Accept.
        listen(fd_, 4);
    }
    ~Server() { close(fd_); }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // A client that came within timeoutMs, else a closed connection.
    Connection Accept(int timeoutMs = 5000)
    {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return Connection();
        // A failed accept gives -1, which is a closed connection as well.
        return Connection(accept(fd_, nullptr, nullptr));
    }

private:
    int fd_ = -1;
};

}  // namespace tcp_peer
