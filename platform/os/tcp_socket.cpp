/*
 * Wraps one IPv4 TCP descriptor and returns failures as values. A server calls Open, Bind and
 * Listen and then repeats Accept; a client calls Open and then Connect, and both then use Send and
 * Receive. Host names are resolved by a separate function that may wait and has its own error
 * codes.
 */
#include "platform/os/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace platform {

namespace {

int SetOption(int fd, int level, int name)
{
    int one = 1;
    return setsockopt(fd, level, name, &one, sizeof one) == 0 ? 0 : errno;
}

// address is already in network byte order, so only the port is converted.
sockaddr_in MakeAddress(uint32_t address, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = address;
    return a;
}

}  // namespace

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept
{
    if (this != &other) {
        Close();
        // Leaves the source at -1, so that only one object closes the descriptor.
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

int TcpSocket::Open(bool noDelay, bool listener)
{
    Close();
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
        return errno;
    // The descriptor stays local until every option is set; after a failure the object is simply
    // closed.
    int error = noDelay ? SetOption(fd, IPPROTO_TCP, TCP_NODELAY) : 0;
    if (error == 0 && listener)
        error = SetOption(fd, SOL_SOCKET, SO_REUSEADDR);
    if (error != 0) {
        ::close(fd);
        return error;
    }
    fd_ = fd;
    return 0;
}

void TcpSocket::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

int TcpSocket::Bind(const std::string& host, uint16_t port)
{
    uint32_t address = 0;
    // Lookup errors are EAI_ codes, not errno values, so they are replaced by one errno value
    // here.
    if (ResolveIpv4(host, &address) != 0)
        return EADDRNOTAVAIL;
    sockaddr_in a = MakeAddress(address, port);
    return bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : errno;
}

int TcpSocket::Listen(int backlog)
{
    return listen(fd_, backlog) == 0 ? 0 : errno;
}

int TcpSocket::Accept(TcpSocket* client)
{
    // On Linux an accepted socket does not inherit non-blocking mode from the listener, so it is
    // asked for again.
    int fd = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return errno;
    // Closed only once a new connection exists; on EAGAIN the client object keeps what it had.
    client->Close();
    client->fd_ = fd;
    return SetOption(fd, IPPROTO_TCP, TCP_NODELAY);
}

int TcpSocket::PeerAddress(std::string* ip) const
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return errno;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    *ip = text;
    return 0;
}

int TcpSocket::Connect(uint32_t address, uint16_t port)
{
    sockaddr_in a = MakeAddress(address, port);
    return connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : errno;
}

long TcpSocket::Send(const void* data, size_t size)
{
    // May take only part of the data: if 600 of 1000 bytes are accepted, the caller has to send
    // the other 400 later.
    ssize_t n = send(fd_, data, size, MSG_NOSIGNAL);
    return n >= 0 ? long(n) : -long(errno);
}

long TcpSocket::Receive(void* buffer, size_t size)
{
    ssize_t n = recv(fd_, buffer, size, 0);
    return n >= 0 ? long(n) : -long(errno);
}

uint16_t TcpSocket::LocalPort() const
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

int ResolveIpv4(const std::string& host, uint32_t* address)
{
    in_addr numeric{};
    if (inet_pton(AF_INET, host.c_str(), &numeric) == 1) {
        *address = numeric.s_addr;
        return 0;
    }
    if (host.empty() || host.find_first_not_of("0123456789.") == std::string::npos)
        return EAI_NONAME;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (int error = getaddrinfo(host.c_str(), nullptr, &hints, &found))
        return error;
    *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    // The first address has been copied out by now, since the list owns it.
    freeaddrinfo(found);
    return 0;
}

bool IsConnectionLost(int error)
{
    return error == ECONNRESET || error == ECONNABORTED || error == EPIPE || error == ETIMEDOUT;
}

}  // namespace platform
