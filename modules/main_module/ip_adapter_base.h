// What the two TCP adapters share: one TCP connection, listening on a local port (one client at a
// time) or connecting to a remote one, served from the user-interface clock without blocking; the
// send queue filled by the input socket's writer; the "Log" output with every step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/tcp_socket.h"
#include "sorvex/main_classes.h"
#include "sorvex/params.h"
#include "sorvex/sockets.h"
#include "sorvex/spin_lock.h"

class IP_AdapterBaseClass : public ToolClass, public TicksUserClass {
public:
    // While the send queue holds kQueueLimit bytes, nothing more is taken from the peer, so that a
    // peer that asks faster than it reads waits for its replies. What the stream sends past
    // kQueueDropLimit (a peer that reads nothing) is dropped, and the log says so once.
    static constexpr size_t kQueueLimit = 0x20000;
    static constexpr size_t kQueueDropLimit = 8 * kQueueLimit;
    static constexpr size_t kReceiveSize = 0x20000;
    enum ConnectionState { kUnusable = 0, kWaiting = 1, kConnected = 2 };

    ~IP_AdapterBaseClass() override;

    int GetConnectionState() const { return state_; }
    bool IsListening() const { return listener_.IsOpen(); }
    // The port a listener is bound to (tests listen on port numbers they pick).
    uint16_t GetListeningPort() const { return listener_.LocalPort(); }

    Input_SocketClass Input;
    Output_SocketClass Output;
    TextOutput_SocketClass Log;
    StringConstant Listen_on_IP;
    IntegerConstant Listen_on_Port;
    StringConstant Connect_to_IP;
    IntegerConstant Connect_to_Port;
    IntegerConstant Extended_Log;

protected:
    // streamType: "ByteStream" or "TextStream"; renewedNoDelay: TCP_NODELAY on a connecting socket
    // made anew after a lost connection.
    IP_AdapterBaseClass(const char* streamType, bool renewedNoDelay);

    // Construction: opens the listening or the connecting socket; false when the object failed
    // (its error text and init state are set).
    bool OpenSockets();
    bool IsConnectingMode() const { return !listener_.IsOpen() && connector_.IsOpen(); }
    bool HasConnectingSocket() const { return connector_.IsOpen(); }
    void AcceptClient();
    void ConnectToServer();
    // The send and receive step of a connected adapter.
    void MoveData();
    void ConnectionLost();
    // A connection ended: what was queued for its peer and what its peer sent that was not
    // delivered yet are dropped, and so is what the stream sends until the next connection.
    void EndSession();
    // A new connecting socket in place of the old one; false (logged) when none could be made.
    bool RenewConnectingSocket();
    // After the load: with neither stream linked, the sockets are closed.
    void CheckLinks();

    // Appends under the lock while a session is open: a byte only while the queue is below
    // kQueueDropLimit, a text whole while it is below it.
    void QueueByte(uint8_t byte);
    void QueueText(const char* text);
    bool QueueIsFull();  // at kQueueLimit: no more input from the peer for now

    // Formats and writes a line on "Log"; the format is translated first when asked.
    void LogLine(bool translate, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // "\n" with Extended_Log, else "\r".
    const char* TrafficEnd() const { return Extended_Log.GetValue() != 0 ? "\n" : "\r"; }

    // What the two adapters do their own way.
    // Writes received bytes on the output, the first ones at least; how many. data[size] may be
    // written.
    virtual size_t Deliver(char* data, size_t size) = 0;
    virtual void OnConnectionUp() {}
    virtual void OnConnectionDown() {}
    // The reconnect gate before a connect; true lets the connect go on.
    virtual bool MayConnect() { return true; }

    int state_ = kUnusable;
    int messageCounter_ = 0;

private:
    void Connected(const char* format);
    void OpenSession();
    // Delivers what was received and not delivered while the queue has room; true when all is.
    bool DeliverReceived();
    void ReportDrops();
    // Shown in the listening line.
    std::string ListeningAddressText() const;
    std::string BoundAddress() const;

    platform::TcpSocket listener_;
    platform::TcpSocket connector_;
    platform::TcpSocket client_;
    uint32_t connectAddress_ = 0;  // Connect_to_IP resolved
    // Under queueLock_: the queue, whether a session takes what the stream sends (from the start
    // until the first connection ends, then while connected), and whether bytes were dropped.
    std::string queue_;
    bool sessionOpen_ = true;
    bool dropped_ = false;
    SpinLock queueLock_;
    bool dropsReported_ = false;
    std::vector<char> received_;
    size_t receivedStart_ = 0, receivedEnd_ = 0;  // not yet delivered
    bool renewedNoDelay_;
    bool netStarted_ = false;
};
