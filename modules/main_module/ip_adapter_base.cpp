/*
 * Runs one TCP connection as a small state machine that is polled and never waits for the peer.
 * OpenSockets picks listening or connecting and leaves state_ at kWaiting; AcceptClient or
 * ConnectToServer then moves it to kConnected, and ConnectionLost takes it back. While connected,
 * MoveData first sends what QueueByte and QueueText have gathered, then hands received bytes to
 * the derived class through Deliver. The queue, the session flag and the drop flag are shared with
 * the writer of the stream and guarded by queueLock_. Methods that take this lock must not be
 * called while it is held.
 */
#include "modules/main_module/ip_adapter_base.h"

#include <cstdarg>
#include <netdb.h>
#include <utility>

#include "platform/os/time.h"
#include "sorvex/config_interface.h"
#include "sorvex/lng.h"
#include "sorvex/string_format.h"

namespace {

constexpr int kDecimal = 0;
constexpr int kConfigMode = 0;
constexpr int kPortLimit = 65523;
// An empty Listen_on_IP listens on this machine only: the line behind it feeds a machine whose
// monitor writes memory. "0.0.0.0" asks for every local address.
constexpr char kLoopback[] = "127.0.0.1";
constexpr char kEveryAddress[] = "0.0.0.0";

}  // namespace

// ObjectClass can be named here only as a virtual base, so the most derived class initializes it.
// This class is abstract, so its own ObjectClass initializer is never the one that runs. The
// receive buffer has one byte more than a full receive, because Deliver may write to data[size].
IP_AdapterBaseClass::IP_AdapterBaseClass(const char* streamType, bool renewedNoDelay)
    : ObjectClass(FallbackTag{}, "IP_AdapterBaseClass"), Input("stream", streamType, "", this, {}),
      Output("stream", streamType, "", this), Log("stream", "TextStream", "Log", this, 100),
      Listen_on_IP("Listen_on_IP", "", this, "", kConfigMode, false),
      Listen_on_Port("Listen_on_Port", "", this, 0, 0, kPortLimit, {}, kDecimal, kConfigMode, false),
      Connect_to_IP("Connect_to_IP", "", this, "", kConfigMode, false),
      Connect_to_Port("Connect_to_Port", "", this, 0, 0, kPortLimit, {}, kDecimal, kConfigMode, false),
      Extended_Log("Extended_Log", "", this, 0, 0, 1, {}, kDecimal, kConfigMode, false), received_(kReceiveSize + 1),
      renewedNoDelay_(renewedNoDelay)
{
}

IP_AdapterBaseClass::~IP_AdapterBaseClass()
{
    // Closed by hand because NetCleanup runs in this body, before the destructors of the socket
    // members.
    listener_.Close();
    connector_.Close();
    client_.Close();
    if (netStarted_)
        NetCleanup();
}

void IP_AdapterBaseClass::LogLine(bool translate, const char* format, ...)
{
    // Only one of the two formatters runs, so the argument list is read once.
    va_list args;
    va_start(args, format);
    std::string text = translate ? FormatTranslatedV(format, args) : FormatTextV(format, args);
    va_end(args);
    Log.WriteLine(text.c_str());
}

std::string IP_AdapterBaseClass::BoundAddress() const
{
    return *Listen_on_IP.GetValue() ? Listen_on_IP.GetValue() : kLoopback;
}

std::string IP_AdapterBaseClass::ListeningAddressText() const
{
    std::string address = BoundAddress();
    return address == kEveryAddress ? "ALL LOCAL IPs" : address;
}

// A nonzero Listen_on_Port wins: the Connect_to values are then not looked at. Connecting needs
// both an address and a port, and with neither mode configured the object fails.
bool IP_AdapterBaseClass::OpenSockets()
{
    if (const char* error = NetStartup()) {
        SetErrorText(error);
        SetInitState(0);
        return false;
    }
    // Set before any socket is opened, so that the destructor undoes NetStartup even when a later
    // step fails.
    netStarted_ = true;
    auto fail = [this](platform::TcpSocket& socket, const std::string& text) {
        socket.Close();
        SetErrorText(text.c_str());
        SetInitState(0);
        return false;
    };
    if (Listen_on_Port.GetValue() != 0) {
        if (int error = listener_.Open(true, true))
            return fail(listener_, FormatTranslated("WSASocket failed with error code [%u] !!!", error));
        if (int error = listener_.Bind(BoundAddress(), uint16_t(Listen_on_Port.GetValue()))) {
            if (error == EADDRINUSE)
                return fail(listener_,
                            FormatTranslated("Port [%u] already in use !!!", unsigned(Listen_on_Port.GetValue())));
            if (error == EADDRNOTAVAIL)
                return fail(listener_, FormatTranslated("No local IP address [%s] !!!", Listen_on_IP.GetValue()));
            return fail(listener_, FormatTranslated("Socket bind failed with error code [%u] !!!", error));
        }
        if (int error = listener_.Listen(1))
            return fail(listener_, FormatTranslated("Socket listen failed with error code [%u] !!!", error));
        state_ = kWaiting;
        // Finding no client yet is the normal result and not a failure: the state stays kWaiting
        // and AcceptClient tries again later.
        int error = listener_.Accept(&client_);
        if (error == 0) {
            LogLine(false, "Connection Accepted !!!\n");
            state_ = kConnected;
            OpenSession();
            OnConnectionUp();
        } else if (!platform::IsWouldBlock(error)) {
            return fail(listener_, FormatTranslated("WSAAccept failed with error code [%u] !!!", error));
        }
        return true;
    }
    if (*Connect_to_IP.GetValue() && Connect_to_Port.GetValue() != 0) {
        // Looked up once: a name service that keeps the clock waiting does so at the load only.
        if (int error = platform::ResolveIpv4(Connect_to_IP.GetValue(), &connectAddress_))
            return fail(connector_, FormatTranslated("IP address [%s] not found: %s !!!", Connect_to_IP.GetValue(),
                                                     gai_strerror(error)));
        if (int error = connector_.Open(true, false))
            return fail(connector_, FormatTranslated("WSASocket failed with error code [%u] !!!", error));
        state_ = kWaiting;
        return true;
    }
    SetErrorText(LngTranslate("No valid data for IP connection !!!\n"));
    SetInitState(0);
    return false;
}

// One polling step, which does nothing while a client is being served, so a second peer is not
// accepted until ConnectionLost has closed the first.
void IP_AdapterBaseClass::AcceptClient()
{
    if (!listener_.IsOpen() || state_ != kWaiting || client_.IsOpen())
        return;
    int error = listener_.Accept(&client_);
    if (error == 0) {
        // The "?" remains when the peer's address cannot be read; the connection is kept all the
        // same.
        std::string peer = "?";
        if (int peerError = client_.PeerAddress(&peer))
            LogLine(true, "%s: getpeername failed with error code [%u] !!!\n", GetName(), unsigned(peerError));
        LogLine(true, "%s: Accepted connection from IP [%s]\n", GetName(), peer.c_str());
        state_ = kConnected;
        OpenSession();
        OnConnectionUp();
    } else if (platform::IsWouldBlock(error)) {
        // Logged on the first idle poll only. ConnectionLost sets the counter back to 0, so the
        // line appears again after each lost client.
        if (messageCounter_++ == 0)
            LogLine(true, "%s: Listening on IP [%s] ; port [%u]\n", GetName(), ListeningAddressText().c_str(),
                    unsigned(Listen_on_Port.GetValue()));
    } else {
        client_.Close();
        LogLine(true, "WSAAccept failed with error code [%u] !!!", unsigned(error));
    }
}

// The format must take the object's name, the address and the port, in that order. The session is
// opened before OnConnectionUp, so anything that hook queues is accepted.
void IP_AdapterBaseClass::Connected(const char* format)
{
    state_ = kConnected;
    LogLine(true, format, GetName(), Connect_to_IP.GetValue(), unsigned(Connect_to_Port.GetValue()));
    OpenSession();
    OnConnectionUp();
}

void IP_AdapterBaseClass::ConnectToServer()
{
    // MayConnect comes last so that the gate is asked only when a connect would really follow.
    if (!connector_.IsOpen() || state_ != kWaiting || !MayConnect())
        return;
    // Calling connect again is how a pending attempt is polled. The first call usually gives
    // EINPROGRESS and later ones EALREADY, which is passed over silently; 0 or EISCONN means the
    // connection is up.
    int error = connector_.Connect(connectAddress_, uint16_t(Connect_to_Port.GetValue()));
    if (error == 0) {
        Connected("%s: Connected to IP [%s] ; port [%u] !!!\n");
    } else if (error == EINPROGRESS || platform::IsWouldBlock(error)) {
        // Logs on counts 0, 30, 60 and so on; EALREADY does not advance the counter.
        if (messageCounter_++ % 30 == 0)
            LogLine(true, "%s: Connecting to IP [%s] ; port [%u]..\n", GetName(), Connect_to_IP.GetValue(),
                    unsigned(Connect_to_Port.GetValue()));
    } else if (error == EALREADY) {
    } else if (error == EISCONN) {
        Connected("%s: CONNECTED  to IP [%s] ; port [%u] !!!\n");
    } else {
        LogLine(true, "%s: Socket connect failed with error code [%u] !!!\n", GetName(), unsigned(error));
        // A socket whose connect failed is spent: the next try starts on a new one.
        RenewConnectingSocket();
    }
}

// Sending comes before receiving, so a queue that was full may gain room within the same step.
// Send and Receive give a byte count or a negated error code, hence the sign changes below.
void IP_AdapterBaseClass::MoveData()
{
    if (state_ != kConnected)
        return;
    ReportDrops();
    // client_ is open only in listening mode; otherwise the connection is on connector_.
    platform::TcpSocket& socket = client_.IsOpen() ? client_ : connector_;
    ScopedSpinLock hold(&queueLock_);
    if (!queue_.empty()) {
        size_t queued = queue_.size();
        long sent = socket.Send(queue_.data(), queued);
        if (sent > 0)
            queue_.erase(0, size_t(sent));  // a short send keeps the rest for the next step
        // Released before logging and before ConnectionLost, whose EndSession takes the same lock.
        hold.Unlock();
        if (sent > 0) {
            // With 5000 bytes queued and 3000 taken, this logs send[5000:3000] and 2000 bytes stay
            // at the front of the queue.
            LogLine(false, "%s: send[%u:%u]", GetName(), unsigned(queued), unsigned(sent));
            Log.WriteLine(TrafficEnd());
        } else if (platform::IsConnectionLost(int(-sent))) {
            ConnectionLost();
            return;
        } else if (!platform::IsWouldBlock(int(-sent))) {
            LogLine(true, "%s: ERROR: send failed with code [%u] !!!\n", GetName(), unsigned(-sent));
        }
    }
    // Releases the lock when the queue was empty; the calls below take it themselves.
    hold.Unlock();
    // Back-pressure: while replies wait in the queue, the peer's further requests wait in its
    // socket.
    if (!DeliverReceived() || QueueIsFull())
        return;
    long got = socket.Receive(received_.data(), kReceiveSize);
    if (got > 0) {
        LogLine(false, "%s: recv[%u]", GetName(), unsigned(got));
        Log.WriteLine(TrafficEnd());
        // Overwriting the buffer is possible only because DeliverReceived returned true above, so
        // nothing undelivered is left in it.
        receivedStart_ = 0;
        receivedEnd_ = size_t(got);
        DeliverReceived();
    } else if (got == 0 || platform::IsConnectionLost(int(-got))) {
        ConnectionLost();
    } else if (!platform::IsWouldBlock(int(-got))) {
        LogLine(true, "%s: ERROR: recv failed with code [%u] !!!\n", GetName(), unsigned(-got));
    }
}

// Deliver may take only part of the data, so the loop advances by what it reports and checks the
// queue again between parts, since delivered requests can produce replies. It ends because Deliver
// takes at least one byte.
bool IP_AdapterBaseClass::DeliverReceived()
{
    while (receivedStart_ < receivedEnd_ && !QueueIsFull())
        receivedStart_ += Deliver(received_.data() + receivedStart_, receivedEnd_ - receivedStart_);
    return receivedStart_ == receivedEnd_;
}

// Leaves queue_ and dropped_ alone: what the stream wrote before the first connection is still
// sent, and a drop from that time is still reported.
void IP_AdapterBaseClass::OpenSession()
{
    ScopedSpinLock hold(&queueLock_);
    sessionOpen_ = true;
    dropsReported_ = false;
}

void IP_AdapterBaseClass::EndSession()
{
    receivedStart_ = receivedEnd_ = 0;
    ScopedSpinLock hold(&queueLock_);
    queue_.clear();
    sessionOpen_ = false;
    dropped_ = false;
}

void IP_AdapterBaseClass::ReportDrops()
{
    ScopedSpinLock hold(&queueLock_);
    // Read and cleared in one go under the lock, so a drop that happens while the line is being
    // logged sets the flag anew.
    const bool dropped = std::exchange(dropped_, false);
    hold.Unlock();
    if (dropped && !dropsReported_) {
        dropsReported_ = true;
        LogLine(true, "%s: Send queue full: data dropped !!!\n", GetName());
    }
}

// The session ends before the hook runs, so text queued from OnConnectionDown is discarded and
// cannot reach the next peer. A listener only closes its client and waits again; a connecting
// adapter needs a new socket, and without one it stays kUnusable.
void IP_AdapterBaseClass::ConnectionLost()
{
    messageCounter_ = 0;
    LogLine(true, "%s: Connection lost !!!\n", GetName());
    EndSession();
    OnConnectionDown();
    if (listener_.IsOpen()) {
        client_.Close();
        state_ = kWaiting;
    } else if (RenewConnectingSocket()) {
        state_ = kWaiting;
    }
}

bool IP_AdapterBaseClass::RenewConnectingSocket()
{
    if (int error = connector_.Open(renewedNoDelay_, false)) {
        LogLine(true, "WSASocket failed with error code [%u] !!!", unsigned(error));
        state_ = kUnusable;
        return false;
    }
    return true;
}

// One linked stream is enough to keep the sockets. Otherwise kUnusable makes the accept, connect
// and move steps return early from then on.
void IP_AdapterBaseClass::CheckLinks()
{
    if (Input.GetPeerCount() != 0 || Output.GetPeerCount() != 0)
        return;
    GetConfig()->SetLastErrorTime(platform::GetTickCount());
    std::string text = FormatTranslated("%s: No input or output stream linked - closing IP sockets..\n", GetName());
    Log.WriteLine(text.c_str());
    PrintError("\n");
    PrintError(text.c_str());
    state_ = kUnusable;
    listener_.Close();
    connector_.Close();
    client_.Close();
}

void IP_AdapterBaseClass::QueueByte(uint8_t byte)
{
    ScopedSpinLock hold(&queueLock_);
    if (!sessionOpen_)
        return;
    if (queue_.size() < kQueueDropLimit)
        queue_.push_back(char(byte));
    else
        dropped_ = true;
}

// The limit is checked before appending, not after, so a text is never cut: a queue one byte below
// kQueueDropLimit still takes a whole text and ends above the limit.
void IP_AdapterBaseClass::QueueText(const char* text)
{
    ScopedSpinLock hold(&queueLock_);
    if (!sessionOpen_)
        return;
    if (queue_.size() < kQueueDropLimit)
        queue_.append(text);
    else
        dropped_ = true;
}

bool IP_AdapterBaseClass::QueueIsFull()
{
    ScopedSpinLock hold(&queueLock_);
    return queue_.size() >= kQueueLimit;
}
