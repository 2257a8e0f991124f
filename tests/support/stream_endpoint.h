// A tool with one input and one output socket of a stream type that records what arrives: data
// (bytes, or texts on "TextStream"), and every command and reply with its value, in order.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sorvex/sockets.h"

// Records everything that reaches either of its two sockets, so a test can drive a peer and then
// check what it sent. Data comes in through Receive, while commands and replies share one event
// list in order of arrival. Recording and reading take the same mutex, and the readers hand out
// copies, so results stay valid while other threads deliver more. Canned answers are sent back
// from within the command handler, so register them before the command is expected.
class StreamEndpoint : public ToolClass {
public:
    struct Event {
        std::string name;  // a command, or "reply:" and a reply
        intptr_t value;
        int64_t atNs = 0;  // steady clock; not compared
        bool operator==(const Event& other) const { return name == other.name && value == other.value; }
    };

    explicit StreamEndpoint(const char* type, const char* alias = "")
        : ObjectClass(nullptr, "tool", "Endpoint", "", nullptr, false),
          in("stream", type, alias, this, MakeCallback<&StreamEndpoint::Receive>(this)),
          out("stream", type, alias, this)
    {
        // Commands and replies can come from the peer of either socket, so both get the same
        // dispatchers.
        for (SocketClass* socket : {static_cast<SocketClass*>(&in), static_cast<SocketClass*>(&out)}) {
            socket->SetCommandDispatcher(MakeCallback<&StreamEndpoint::OnCommand>(this));
            socket->SetReplyDispatcher(MakeCallback<&StreamEndpoint::OnReply>(this));
        }
    }

    std::string Bytes()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return bytes_;
    }
    std::string Text()
    {
        // Joined without separators: "ab" and "c" give "abc". Use Texts when the item boundaries
        // matter.
        std::lock_guard<std::mutex> hold(mutex_);
        std::string all;
        for (const std::string& t : texts_)
            all += t;
        return all;
    }
    std::vector<std::string> Texts()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return texts_;
    }
    std::vector<Event> Events()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return events_;
    }
    void Clear()
    {
        // Only the records go; registered answers stay in force.
        std::lock_guard<std::mutex> hold(mutex_);
        bytes_.clear();
        texts_.clear();
        events_.clear();
    }
    // Answers a command by this reply (to the asking socket) with the value.
    void AnswerWith(const char* command, const char* reply, intptr_t value)
    {
        answers_.push_back({command, reply, value});
    }

    Input_SocketClass in;
    Output_SocketClass out;

private:
    struct Answer {
        std::string command, reply;
        intptr_t value;
    };

    static int64_t Now()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void Receive(SocketData data, SocketClass*)
    {
        // A text is copied into a string of its own, so it doesn't depend on the sender's buffer
        // after this call.
        std::lock_guard<std::mutex> hold(mutex_);
        if (std::string(in.GetType()) == "TextStream")
            texts_.emplace_back(SocketText(data));
        else
            bytes_.push_back(char(data));
    }
    void OnCommand(const char* name, intptr_t value, SocketClass* sender)
    {
        {
            // The lock ends with this block, before any reply is sent: a peer that reacts by
            // calling back into this endpoint would otherwise block on the mutex.
            std::lock_guard<std::mutex> hold(mutex_);
            events_.push_back({name, value, Now()});
        }
        // Each matching answer is sent, in order of registration; a second one for the same
        // command adds to the first.
        for (const Answer& a : answers_)
            if (a.command == name)
                for (SocketClass* socket : {static_cast<SocketClass*>(&in), static_cast<SocketClass*>(&out)})
                    if (socket->HasPeer(sender))
                        socket->SendReply(a.reply.c_str(), a.value, sender);
    }
    void OnReply(const char* name, intptr_t value, SocketClass*)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        events_.push_back({std::string("reply:") + name, value, Now()});
    }

    std::mutex mutex_;
    std::string bytes_;
    std::vector<std::string> texts_;
    std::vector<Event> events_;
    std::vector<Answer> answers_;
};
