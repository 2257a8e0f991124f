// [links] statements of a configuration: socket links between its objects (signs '>', '<', '&',
// '<>', lists with '|', groups in parentheses) and attach statements ('+'), with their reports on
// the configuration console. Also the line reports that [export] shares.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class ObjectClass;
class ConfigInterface;
class SocketOwnerInterface;

// One name of a statement, Alias{SocketType}[SocketAlias], and the direction its socket must have.
struct LinkElement {
    ObjectClass* object = nullptr;
    std::string alias;
    std::string socketType;
    std::string socketAlias;
    int direction = 0;
};

// What the lexers and the alias lookup say follows an element.
enum LinkToken : int {
    kLinkTokenInput = -1,        // '<'
    kLinkTokenBothWays = 0,      // '&'
    kLinkTokenOutput = 1,        // '>'
    kLinkTokenTwoWay = 2,        // '<>' or '<=...=>'
    kLinkTokenSyntaxError = 10,  // at the current position
    kLinkTokenListNext = 20,     // '|'
    kLinkTokenEnd = 30,          // end of line, ';' or the ')' closing a group
    kLinkTokenAttach = 333,      // '+'
    kLinkTokenNoObject = 40,     // alias names no object
    kLinkTokenNoAlias = 50,      // element without alias
    kLinkTokenNoObjectInList = 60,
    kLinkTokenNoAliasInList = 70,
};

// A socket direction in messages: "Input", "IO", "Output", else the number.
std::string SocketDirectionText(int direction);

// Removes blanks and tabs at both ends in place; the result is the new start.
char* TrimBlanks(char* text);

// The start of a report about a configuration line: records the error time, prints "\n" when
// asked, then quotes the whole line ("Wrong CFG [links] line: '...'" or the [export] form).
void BeginLineReport(ConfigInterface& console, const char* lineStart, bool exportLine, bool leadingBlank);
// The marker line under a quoted line: a dot prefix as long as the quote's prefix, then one '~'
// per character before the position and a '^' under it.
void PrintLineErrorCaret(ConfigInterface& console, const char* lineStart, const char* position, bool exportLine);

// Parses [links] statements of one configuration and makes their links. Objects are found by
// alias through the lookup (the configuration's object table).
class LinkStatements {
public:
    using ObjectLookup = std::function<ObjectClass*(const std::string& alias)>;
    // Groups deeper than this are refused like a misplaced sign.
    static constexpr int kMaxGroupDepth = 64;

    LinkStatements(ConfigInterface& console, ObjectLookup lookup);

    // One line of the section; true when an error was reported for it.
    bool ParseLine(const char* line);

    // One statement from the position (advanced), working in the element (none: its own one).
    bool ParseLinksLine(const char*& position, LinkElement* element);
    // One element and the sign after it.
    int LexLinkElement(const char*& position, LinkElement& element);
    // The same where no group and no direction sign may appear.
    int LexAttachElement(const char*& position, LinkElement& element);
    // An element read with one of the lexers, its alias looked up.
    int NextLinkToken(LinkElement& element, const char*& position, bool attachLexer);
    // The next sign from the text on, without reading elements.
    static int ScanNextLinkSign(const char* text);
    // An attach statement from the '+' after its root on.
    bool ParseAttachLine(LinkElement& root, const char*& position);
    // Offers the element's object to the root object's attach points that the root's brackets name.
    bool AttachLinkedObject(LinkElement& element, ObjectClass* rootObject, const LinkElement& root);

private:
    // The statement being parsed by one ParseLinksLine.
    struct Statement {
        LinkElement& current;  // the element being read
        std::vector<LinkElement> elements;
        LinkElement root;
        int previous = kLinkTokenEnd;  // the code after the first part
        int tailDirection = 0;
        bool error = false;  // a report was printed for this statement
    };
    // Where a statement goes on after a part of it.
    enum class LinkStep { Root, Tail, TwoWay, Attach, Link, Failed };

    LinkStep ReadFirstPart(Statement& statement, const char*& position);
    LinkStep ReadRoot(Statement& statement, const char*& position);
    LinkStep ReadTail(Statement& statement, const char*& position);
    LinkStep ReadTwoWay(Statement& statement, const char*& position);

    // A report of a link statement: "\n" before its first one, the quoted line, an optional marker
    // and the message.
    void Report(Statement& statement, const char* caret, const std::string& message);
    // A report of an attach statement: no leading "\n".
    void ReportAttach(const char* caret, const std::string& message);
    void ReportMissingObject(Statement& statement);
    void ReportSyntaxError(Statement& statement, const char* position);
    void ReportMissingRoot(Statement& statement, const char* position);
    // A report that ends the statement, followed by "\n".
    void ReportAndEnd(Statement& statement, const std::string& message);
    bool LinkStatement(Statement& statement);
    void LinkElementToRoot(Statement& statement, SocketOwnerInterface& rootOwner, const LinkElement& element);
    std::string ConnectFailureReason(int code, const LinkElement& element, ObjectClass* rootObject);

    ConfigInterface& console_;
    ObjectLookup lookup_;
    const char* lineStart_ = "";
    const char* groupEnd_ = "";
    int groupDepth_ = 0;
};
