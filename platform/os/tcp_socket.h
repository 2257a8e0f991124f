// Non-blocking IPv4 TCP sockets. Every call returns at once; failures are errno values, and
// "would block" is EAGAIN (no data, no client, no room) or EINPROGRESS (a connect under way).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class TcpSocket {
public:
    TcpSocket() = default;
    ~TcpSocket() { Close(); }
    TcpSocket(TcpSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    TcpSocket& operator=(TcpSocket&& other) noexcept;
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // A new non-blocking stream socket (closing what this one held); TCP_NODELAY when asked, and
    // SO_REUSEADDR for a listener. 0 or the errno value.
    int Open(bool noDelay, bool listener);
    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    void Close();

    // host in dotted form or a host name (ResolveIpv4); one that names no address gives
    // EADDRNOTAVAIL.
    int Bind(const std::string& host, uint16_t port);
    int Listen(int backlog);
    // A waiting client becomes the client socket, non-blocking with TCP_NODELAY; EAGAIN when none.
    int Accept(TcpSocket* client);
    // The peer's address in dotted form.
    int PeerAddress(std::string* ip) const;
    // 0 once connected; EINPROGRESS for the first call of a connect under way, EALREADY while it
    // goes on, EISCONN after it succeeded; another value when it failed (the socket is then spent).
    // address as ResolveIpv4 gives it.
    int Connect(uint32_t address, uint16_t port);

    // Bytes sent or received (0 from Receive: the peer closed), or minus the errno value. A send
    // to a closed peer gives -EPIPE, never a signal.
    long Send(const void* data, size_t size);
    long Receive(void* buffer, size_t size);

    // The local port (of a socket bound to port 0, say); 0 when unknown.
    uint16_t LocalPort() const;

private:
    int fd_ = -1;
};

// The IPv4 address (network byte order) of host: a dotted address, or a host name looked up with
// getaddrinfo (which may wait for the name service). Digits and dots that are no dotted address
// are not looked up. 0 or the getaddrinfo error (EAI_...), whose text gai_strerror gives.
int ResolveIpv4(const std::string& host, uint32_t* address);

inline bool IsWouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

// The peer is gone: the connection must be dropped.
bool IsConnectionLost(int error);

}  // namespace platform
