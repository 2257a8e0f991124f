/*
 * Parses one line of a configuration's [links] section and connects the objects it names. A link
 * statement joins a list of elements to one root object by direction signs, while an attach
 * statement hangs objects onto others with '+'. The lexers cut the text into elements and the sign
 * that ended each, NextLinkToken resolves the aliases, and the reading steps sort the elements
 * into root and list before LinkStatement connects them. The line start, kept for error carets,
 * and the group depth are shared by the recursion that handles parentheses. Parsing results are
 * true for an error. The report helpers also serve the [export] lines.
 */
#include "modules/main_module/config_links.h"

#include "modules/main_module/config_class.h"

#include <cstdarg>
#include <cstdio>

#include "platform/os/time.h"
#include "sorvex/config_interface.h"
#include "sorvex/lng.h"
#include "sorvex/sockets.h"
#include "sorvex/string_format.h"

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The character a report names; the end of the line reads as a blank.
char ShownCharacter(const char* position)
{
    return *position != '\0' ? *position : ' ';
}

// Appends the characters up to the closing bracket, blanks and tabs dropped, and steps past it.
void ReadBracket(const char*& position, char closing, std::string& into)
{
    ++position;
    while (*position != '\0' && *position != closing) {
        if (!IsBlank(*position))
            into += *position;
        ++position;
    }
    if (*position == closing)
        ++position;
}

}  // namespace

std::string SocketDirectionText(int direction)
{
    switch (direction) {
        case kInputSocket: return "Input";
        case kBothWaysSocket: return "IO";
        case kOutputSocket: return "Output";
        default: return std::to_string(direction);
    }
}

// Works in place: the terminator is written into the caller's buffer and the result points into
// that same buffer, so the text must be writable and the result must not be freed on its own. A
// text of blanks alone becomes empty, because the backward scan stops at its start.
char* TrimBlanks(char* text)
{
    char* end = text;
    while (*end != '\0')
        ++end;
    while (end > text && IsBlank(end[-1]))
        --end;
    *end = '\0';
    while (IsBlank(*text))
        ++text;
    return text;
}

// Each report passes through here first, so the time of the last error is updated even if the
// message that follows is short. The header ends its own line; callers then print the caret line,
// if they have a position, and the message.
void BeginLineReport(ConfigInterface& console, const char* lineStart, bool exportLine, bool leadingBlank)
{
    console.SetLastErrorTime(platform::GetTickCount());
    if (leadingBlank)
        console.Print("\n");
    console.PrintError(
        FormatTranslated(exportLine ? "Wrong CFG [export] line: '%s'\n" : "Wrong CFG [links] line: '%s'\n", lineStart)
            .c_str());
}

// The dotted prefix stands in for the header text before the quoted line, so the caret falls under
// the faulty character; the export prefix is one dot longer because "[export]" is one letter
// longer than "[links]". Position must lie in the same string at or after lineStart, as the
// distance becomes an unsigned length. Four characters in, the marker is "~~~~^".
void PrintLineErrorCaret(ConfigInterface& console, const char* lineStart, const char* position, bool exportLine)
{
    console.PrintError(LngTranslate(exportLine ? ".......................:  " : "......................:  "));
    std::string marker(size_t(position - lineStart), '~');
    marker += "^\n";
    console.Print(marker.c_str());
}

LinkStatements::LinkStatements(ConfigInterface& console, ObjectLookup lookup)
    : console_(console), lookup_(std::move(lookup))
{
}

// Only the pointer to the line is kept, so the text must outlive the call. The group state is
// reset here and not in ParseLinksLine, which also runs for each nested group and must see the
// depth reached so far.
bool LinkStatements::ParseLine(const char* line)
{
    lineStart_ = line;
    groupEnd_ = line;
    groupDepth_ = 0;
    const char* position = line;
    return ParseLinksLine(position, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Lexers

int LinkStatements::LexLinkElement(const char*& position, LinkElement& element)
{
    // The element is overwritten at each read. Callers that need an element later copy it into the
    // root or the list before asking for the next token.
    element = LinkElement();
    bool seen = false;
    for (;;) {
        const char c = *position;
        if (c == '\0' || c == ';')
            return kLinkTokenEnd;
        switch (c) {
            case ' ':
            case '\t': ++position; break;
            case ')':
                // A closing parenthesis without an open one is an error, and the depth goes back
                // to zero rather than staying negative. The position stays on the character so
                // that the report can point at it.
                if (--groupDepth_ < 0) {
                    groupDepth_ = 0;
                    return kLinkTokenSyntaxError;
                }
                ++position;
                groupEnd_ = position;
                return kLinkTokenEnd;
            case '(':
                // A group may only start an element, not follow an alias. The depth limit also
                // bounds the recursion through ParseLinksLine.
                if (seen || groupDepth_ >= kMaxGroupDepth)
                    return kLinkTokenSyntaxError;
                ++position;
                ++groupDepth_;
                // The group is parsed and linked as a statement of its own, and the last element
                // it read stays in element as the group's value. In "(a | b > c) > d", the inner
                // statement links a and b to c, then c is taken as the element before the second
                // '>' and is linked to d.
                ParseLinksLine(position, &element);
                if (groupEnd_ > position)
                    position = groupEnd_;
                if (*position == '\0')
                    return kLinkTokenEnd;
                if (!element.alias.empty())
                    seen = true;
                break;
            // The position stays on the '+', because ParseAttachLine steps over it itself. No
            // alias is demanded here either; that is also checked there.
            case '+': return kLinkTokenAttach;
            case '<': {
                if (!seen)
                    return kLinkTokenSyntaxError;
                ++position;
                bool equals = false;
                // "<" alone is an input sign, "<>" and "<=>" are two-way signs, and "<=" without
                // the closing '>' is a syntax error.
                while (*position == '=') {
                    ++position;
                    equals = true;
                }
                if (*position == '>') {
                    ++position;
                    return kLinkTokenTwoWay;
                }
                return equals ? kLinkTokenSyntaxError : kLinkTokenInput;
            }
            case '>':
                if (!seen)
                    return kLinkTokenSyntaxError;
                ++position;
                return kLinkTokenOutput;
            case '&':
                if (!seen)
                    return kLinkTokenSyntaxError;
                ++position;
                return kLinkTokenBothWays;
            // Unlike the direction signs, a list separator is accepted without an alias before it.
            // NextLinkToken turns that into kLinkTokenNoAliasInList, and the list readers skip the
            // empty entry.
            case '|': ++position; return kLinkTokenListNext;
            case '{': ReadBracket(position, '}', element.socketType); break;
            case '[': ReadBracket(position, ']', element.socketAlias); break;
            default:
                element.alias += c;
                ++position;
                seen = true;
                break;
        }
        if (*position == '\0')
            return kLinkTokenEnd;
    }
}

// In spite of its name, this lexer reads what follows the root of a link statement, in ReadTail
// and ReadTwoWay, while ParseAttachLine uses LexLinkElement. No further direction sign or group
// may follow there, so those characters are errors, and '+' is an ordinary alias character.
int LinkStatements::LexAttachElement(const char*& position, LinkElement& element)
{
    element = LinkElement();
    for (;;) {
        const char c = *position;
        if (c == '\0' || c == ';')
            return kLinkTokenEnd;
        switch (c) {
            case ' ':
            case '\t': ++position; break;
            case '(':
            case ')':
            case '<':
            case '>':
            case '&': return kLinkTokenSyntaxError;
            case '|': ++position; return kLinkTokenListNext;
            case '{': ReadBracket(position, '}', element.socketType); break;
            case '[': ReadBracket(position, ']', element.socketAlias); break;
            default:
                element.alias += c;
                ++position;
                break;
        }
        if (*position == '\0')
            return kLinkTokenEnd;
    }
}

int LinkStatements::NextLinkToken(LinkElement& element, const char*& position, bool attachLexer)
{
    const int code = attachLexer ? LexAttachElement(position, element) : LexLinkElement(position, element);
    // These two codes are returned before the alias is looked up, so element.object is still null
    // even when an alias was read. ParseAttachLine and AttachLinkedObject make up for it with
    // their own lookup.
    if (code == kLinkTokenAttach || code == kLinkTokenSyntaxError)
        return code;
    if (element.alias.empty())
        return code == kLinkTokenListNext ? kLinkTokenNoAliasInList : kLinkTokenNoAlias;
    element.object = lookup_(element.alias);
    if (element.object != nullptr)
        return code;
    // The missing-object code replaces the sign that ended the element. Only the list separator
    // survives, as the InList variant, because the callers have to know whether more entries
    // follow.
    return code == kLinkTokenListNext ? kLinkTokenNoObjectInList : kLinkTokenNoObject;
}

// Looks ahead without moving the parser, up to the next sign or the end of the current group.
// After "a >", the rest "b" gives the end, "b | c" a list separator and "b > c" another output
// sign; ReadFirstPart chooses the shape of the statement by this.
int LinkStatements::ScanNextLinkSign(const char* text)
{
    for (;; ++text) {
        switch (*text) {
            case '<': return kLinkTokenInput;
            case '>': return kLinkTokenOutput;
            case '&': return kLinkTokenBothWays;
            case '|': return kLinkTokenListNext;
            case ')':
            case '\0': return kLinkTokenEnd;
            default: break;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Reports

void LinkStatements::Report(Statement& statement, const char* caret, const std::string& message)
{
    // Only the first report of a statement starts with a blank line, so several errors of one line
    // stay together. The flag set next also becomes the result of LinkStatement.
    BeginLineReport(console_, lineStart_, false, !statement.error);
    statement.error = true;
    if (caret != nullptr)
        PrintLineErrorCaret(console_, lineStart_, caret, false);
    console_.PrintError(message.c_str());
}

// Attach lines have no Statement to mark as failed, so each caller must return true itself.
void LinkStatements::ReportAttach(const char* caret, const std::string& message)
{
    BeginLineReport(console_, lineStart_, false, false);
    if (caret != nullptr)
        PrintLineErrorCaret(console_, lineStart_, caret, false);
    console_.PrintError(message.c_str());
}

void LinkStatements::ReportSyntaxError(Statement& statement, const char* position)
{
    Report(statement, position,
           FormatTranslated("Config ERROR: Direction sign [%c] at wrong place !!!\n", ShownCharacter(position)));
    console_.Print("\n");
}

void LinkStatements::ReportMissingRoot(Statement& statement, const char* position)
{
    Report(statement, position, LngTranslate("Config ERROR: Link root object is not specified !!!\n"));
    console_.Print("\n");
}

void LinkStatements::ReportAndEnd(Statement& statement, const std::string& message)
{
    Report(statement, nullptr, message);
    console_.Print("\n");
}

// ---------------------------------------------------------------------------------------------
// Statements

bool LinkStatements::ParseLinksLine(const char*& position, LinkElement* element)
{
    // Only a top-level statement works in this local element. A group is given its caller's
    // element, which is how LexLinkElement gets to see the last element read inside the
    // parentheses.
    LinkElement own;
    Statement statement{element != nullptr ? *element : own, {}, {}};
    LinkStep step = ReadFirstPart(statement, position);
    if (step == LinkStep::Attach)
        return ParseAttachLine(statement.current, position);
    if (step == LinkStep::Root)
        step = ReadRoot(statement, position);
    if (step == LinkStep::Tail)
        step = ReadTail(statement, position);
    else if (step == LinkStep::TwoWay)
        step = ReadTwoWay(statement, position);
    // The remaining step is Failed, whose error has been reported already, so the result is true
    // without linking.
    return step == LinkStep::Link ? LinkStatement(statement) : true;
}

void LinkStatements::ReportMissingObject(Statement& statement)
{
    Report(
        statement, nullptr,
        FormatTranslated("Config ERROR: Object with Alias [%s] doesn't exist !!!\n", statement.current.alias.c_str()));
}

// Decides which side the root is on. "a > b | c" makes a the root and leaves b and c to ReadTail;
// "a | b > c" collects a and b and leaves c to ReadRoot; "a > b > c" collects a, makes b the root
// and c the tail; "a <> b" goes to ReadTwoWay.
LinkStatements::LinkStep LinkStatements::ReadFirstPart(Statement& statement, const char*& position)
{
    LinkElement& e = statement.current;
    int count = 0;
    for (;;) {
        const int t = NextLinkToken(e, position, false);
        if (t == kLinkTokenAttach)
            return LinkStep::Attach;
        if (t == kLinkTokenNoAliasInList)
            continue;
        if (t == kLinkTokenSyntaxError) {
            ReportSyntaxError(statement, position);
            return LinkStep::Failed;
        }
        // An unknown object in a list is reported and left out, and the others are still linked.
        // The error flag stays set, so the statement returns true all the same.
        if (t == kLinkTokenNoObject || t == kLinkTokenNoObjectInList) {
            ReportMissingObject(statement);
            if (t == kLinkTokenNoObjectInList)
                continue;
        }
        if (t == kLinkTokenNoObject || t == kLinkTokenNoAlias) {
            statement.previous = t;
            break;
        }
        ++count;
        // A two-way link takes exactly one element on each side. If another sign follows, as in "a
        // <> b | c", control reaches the group error below.
        if (count == 1 && t == kLinkTokenTwoWay && ScanNextLinkSign(position) == kLinkTokenEnd)
            return LinkStep::TwoWay;
        if (t == kLinkTokenTwoWay) {
            ReportAndEnd(statement, LngTranslate("Config ERROR: Double Link not allowed for groups !!!\n"));
            return LinkStep::Failed;
        }
        if (count == 1 && (t == kLinkTokenInput || t == kLinkTokenBothWays || t == kLinkTokenOutput)) {
            const int s = ScanNextLinkSign(position);
            if (s == kLinkTokenEnd || s == kLinkTokenListNext) {
                statement.root = e;
                // The sign is written from the root's side, while the listed elements need the
                // opposite direction: in "a > b" the root a sends, so b must offer an input.
                // Negation works only while the input and output tokens are opposite numbers and
                // agree with the socket direction codes.
                statement.tailDirection = -t;
                return LinkStep::Tail;
            }
            statement.elements.push_back(e);
            statement.previous = t;
            return LinkStep::Root;
        }
        statement.elements.push_back(e);
        if (t != kLinkTokenListNext) {
            statement.previous = t;
            break;
        }
    }
    // An empty or comment-only line also ends here and is reported, so callers should pass only
    // lines that hold a statement.
    if (count == 0) {
        ReportMissingRoot(statement, position);
        return LinkStep::Failed;
    }
    return LinkStep::Root;
}

LinkStatements::LinkStep LinkStatements::ReadRoot(Statement& statement, const char*& position)
{
    LinkElement& e = statement.current;
    const int u = NextLinkToken(e, position, false);
    if (u == kLinkTokenSyntaxError) {
        ReportSyntaxError(statement, position);
        return LinkStep::Failed;
    }
    // Either the list ended without a direction sign, as in "a | b", or the place of the root
    // holds a list or nothing. In "a | b > c | d", c is followed by a separator and is refused,
    // since a statement has a single root.
    if (statement.previous == kLinkTokenEnd || u == kLinkTokenListNext || u == kLinkTokenNoAlias) {
        ReportMissingRoot(statement, position);
        return LinkStep::Failed;
    }
    if (u == kLinkTokenNoObject) {
        ReportAndEnd(statement, FormatTranslated("Config ERROR: Link root object with Alias [%s] doesn't exist !!!\n",
                                                 e.alias.c_str()));
        return LinkStep::Failed;
    }
    // A sign after the root must repeat the one before it: "a > b > c" runs one way through b,
    // while "a > b < c" is refused.
    if (u != kLinkTokenEnd && u != statement.previous) {
        ReportAndEnd(statement, LngTranslate("Config ERROR: Wrong link directions !!!\n"));
        return LinkStep::Failed;
    }
    // The elements before the sign keep its direction unchanged, since they stand on its left: in
    // "a | b > c", a and b must offer outputs.
    for (LinkElement& listed : statement.elements)
        listed.direction = statement.previous;
    statement.root = e;
    if (u == kLinkTokenEnd)
        return LinkStep::Link;
    statement.tailDirection = -u;
    return LinkStep::Tail;
}

LinkStatements::LinkStep LinkStatements::ReadTail(Statement& statement, const char*& position)
{
    LinkElement& e = statement.current;
    for (;;) {
        const int t = NextLinkToken(e, position, true);
        // The list may end in a separator: after "a > b |" the missing last entry just ends the
        // reading, and b is linked.
        if (t == kLinkTokenNoAlias)
            return LinkStep::Link;
        if (t == kLinkTokenNoAliasInList)
            continue;
        if (t == kLinkTokenNoObject || t == kLinkTokenNoObjectInList) {
            ReportMissingObject(statement);
            if (t == kLinkTokenNoObjectInList)
                continue;
            return LinkStep::Link;
        }
        // A syntax error drops the whole statement, including the tail elements already collected,
        // because linking starts only after reading is complete.
        if (t == kLinkTokenSyntaxError) {
            ReportSyntaxError(statement, position);
            return LinkStep::Failed;
        }
        e.direction = statement.tailDirection;
        statement.elements.push_back(e);
        if (t != kLinkTokenListNext)
            return LinkStep::Link;
    }
}

LinkStatements::LinkStep LinkStatements::ReadTwoWay(Statement& statement, const char*& position)
{
    LinkElement& e = statement.current;
    statement.root = e;
    const int t = NextLinkToken(e, position, true);
    if (t == kLinkTokenNoObject || t == kLinkTokenNoObjectInList) {
        ReportMissingObject(statement);
        return LinkStep::Failed;
    }
    if (t == kLinkTokenSyntaxError) {
        ReportSyntaxError(statement, position);
        return LinkStep::Failed;
    }
    // An element without alias adds entries without object, which link nothing.
    e.direction = kOutputSocket;
    // The list takes a copy, so the same element can be entered again with the other direction.
    // For "a <> b", b is matched once by its outputs and once by its inputs, and a missing side is
    // reported on its own.
    statement.elements.push_back(e);
    e.direction = kInputSocket;
    statement.elements.push_back(e);
    return LinkStep::Link;
}

// ---------------------------------------------------------------------------------------------
// Linking

bool LinkStatements::LinkStatement(Statement& statement)
{
    // Unknown objects were reported without a closing blank line, so that several of them stay
    // together; it is printed here before the linking starts.
    if (statement.error)
        console_.Print("\n");
    const LinkElement& root = statement.root;
    if (root.object == nullptr)
        return statement.error;
    SocketOwnerInterface* owner = root.object->GetSocketOwner();
    if (owner == nullptr) {
        Report(statement, nullptr,
               FormatTranslated("Config ERROR: Object [%s] has no interface of type [SocketOwnerInterface] !!!\n",
                                root.object->GetName()));
        return true;
    }
    // Checked before the socket list is touched, so GetSockets is called only on an interface of
    // the expected generation. The message has no line break, as the reason printed next completes
    // it.
    if (owner->GetGeneration() != GlobalClass::kGeneration) {
        Report(statement, nullptr,
               FormatTranslated("Config ERROR: Failed to link object [%s] of type [%s]", root.object->GetName(),
                                root.object->GetClassName()));
        console_.PrintError(FormatTranslated(": %s\n", FormatGenerationError("SocketOwnerInterface")).c_str());
        return true;
    }
    // The root's socket is checked once beforehand, so a wrong type or alias gives one report
    // instead of one for each element. An empty type or alias fits any socket, and direction is
    // left to the later match. A root without sockets fails even with both empty.
    bool rootSocketFound = false;
    for (SocketClass* socket : owner->GetSockets())
        if ((root.socketType.empty() || root.socketType == socket->GetType()) &&
            (root.socketAlias.empty() || root.socketAlias == socket->GetAlias()))
            rootSocketFound = true;
    if (!rootSocketFound) {
        if (!root.socketType.empty())
            Report(statement, nullptr,
                   FormatTranslated("Config ERROR: Object [%s] does not have specified socket: Type: {%s} ; Alias: "
                                    "[%s] !!!\n",
                                    root.alias.c_str(), root.socketType.c_str(), root.socketAlias.c_str()));
        else
            Report(statement, nullptr,
                   FormatTranslated("Config ERROR: Object [%s] does not have socket with alias: [%s] !!!\n",
                                    root.alias.c_str(), root.socketAlias.c_str()));
        return true;
    }
    for (const LinkElement& element : statement.elements)
        if (element.object != nullptr)
            LinkElementToRoot(statement, *owner, element);
    return statement.error;
}

// Offers each fitting socket of the element to the root's Connect, which receives the root's
// socket alias and makes the connection. One success is enough: a refusal of another socket is
// then not reported. An error here does not stop the statement's other elements.
void LinkStatements::LinkElementToRoot(Statement& statement, SocketOwnerInterface& rootOwner,
                                       const LinkElement& element)
{
    ObjectClass* object = element.object;
    SocketOwnerInterface* owner = object->GetSocketOwner();
    if (owner == nullptr) {
        Report(statement, nullptr,
               FormatTranslated("Config ERROR: Object [%s] has no interface of type [SocketOwnerInterface] !!!\n",
                                object->GetName()));
        return;
    }
    if (owner->GetGeneration() != GlobalClass::kGeneration) {
        Report(statement, nullptr,
               FormatTranslated("Config ERROR: Failed to link object [%s] of type [%s]", object->GetName(),
                                object->GetClassName()));
        console_.PrintError(FormatTranslated(": %s\n", FormatGenerationError("SocketOwnerInterface")).c_str());
        return;
    }
    const std::string& rootAlias = statement.root.socketAlias;
    bool matched = false;
    bool linked = false;
    int code = kLinked;
    // Index and size are read again on each pass, so the loop stays valid if the list grows during
    // a Connect call.
    const std::vector<SocketClass*>& sockets = owner->GetSockets();
    for (size_t i = 0; i < sockets.size(); ++i) {
        SocketClass* peer = sockets[i];
        if (!element.socketType.empty() && element.socketType != peer->GetType())
            continue;
        // The alias must be equal, but an element without one also accepts the root's. In "a [bus]
        // > b", the inputs of b with alias bus fit, as do those whose alias is empty; in "a [bus]
        // > b [x]" only x fits.
        if (element.socketAlias != peer->GetAlias() && !(element.socketAlias.empty() && rootAlias == peer->GetAlias()))
            continue;
        if (peer->GetDirection() != element.direction)
            continue;
        matched = true;
        // The code is overwritten for each socket, so if all are refused, the report explains the
        // last refusal.
        code = rootOwner.Connect(peer, rootAlias.c_str());
        if (code == kLinked)
            linked = true;
    }
    // Nothing was offered to the root at all, which is reported apart from a refused connection
    // and names the direction that was looked for.
    if (!matched) {
        if (!element.socketType.empty())
            Report(statement, nullptr,
                   FormatTranslated("Config ERROR: Object [%s] does not have specified socket: Type: {%s} ; Alias: "
                                    "[%s] ; Direction: %s !!!\n",
                                    object->GetName(), element.socketType.c_str(), element.socketAlias.c_str(),
                                    SocketDirectionText(element.direction).c_str()));
        else
            Report(statement, nullptr,
                   FormatTranslated("Config ERROR: Object [%s] does not have specified socket: Alias: [%s] ; "
                                    "Direction: %s !!!\n",
                                    object->GetName(), element.socketAlias.c_str(),
                                    SocketDirectionText(element.direction).c_str()));
        return;
    }
    // A bus refuses a device without an enabled register range silently.
    if (linked || code == 9)
        return;
    Report(statement, nullptr,
           FormatTranslated("Config ERROR: Object [%s] could not be connected to root object [%s]. ", object->GetName(),
                            statement.root.alias.c_str()));
    console_.PrintError(ConnectFailureReason(code, element, statement.root.object).c_str());
}

// Completes the unfinished sentence of the report, so each result must end with a line break. A
// code without a text gives the line break alone. For kLinkObjectGeneration the root object
// supplies the wording.
std::string LinkStatements::ConnectFailureReason(int code, const LinkElement& element, ObjectClass* rootObject)
{
    switch (code) {
        case kLinkPeerGeneration: return LngTranslate("Sockets of different generations !!!\n");
        case kLinkNoMatchingSocket: return LngTranslate("No compatible sockets !!!\n");
        case kLinkNotABus:
            return LngTranslate(
                "\nBus type socket of any object could be connected only to bus type socket of bus object !!!\n");
        case 7: return LngTranslate("Device IO address already in use !!!\n");
        case 8: return FormatTranslated("Inadmissible object type [%s] !!!\n", element.object->GetClassName());
        case 10: return LngTranslate("Only one CPU per bus allowed !!!\n");
        case kLinkOtherBus:
            return FormatTranslated("Object [%s] is already connected to bus !!!\n", element.object->GetName());
        case kLinkObjectGeneration: return FormatTranslated("%s\n", rootObject->GetErrorText());
        default: return "\n";
    }
}

// ---------------------------------------------------------------------------------------------
// Attach statements

bool LinkStatements::ParseAttachLine(LinkElement& root, const char*& position)
{
    // The lookup is needed here because NextLinkToken returns at a '+' without resolving the alias
    // before it.
    root.object = root.alias.empty() ? nullptr : lookup_(root.alias);
    if (root.object == nullptr) {
        if (root.alias.empty())
            ReportAttach(nullptr, LngTranslate("Config ERROR: No attach root object specified !!!\n"));
        else
            ReportAttach(nullptr, FormatTranslated("Config ERROR: Object with Alias [%s] doesn't exist !!!\n",
                                                   root.alias.c_str()));
        return true;
    }
    auto reportMissingObject = [&](const LinkElement& element) {
        ReportAttach(nullptr, FormatTranslated("Config ERROR: Object with Alias [%s] doesn't exist !!!\n",
                                               element.alias.c_str()));
        return true;
    };
    // The character a sign report names: the one at the position for a syntax error, else the one
    // just read.
    auto signCharacter = [&](int t) { return t == kLinkTokenSyntaxError ? ShownCharacter(position) : position[-1]; };

    // Steps over the '+' on which the lexer stopped. This also guarantees a character before the
    // position for signCharacter to read.
    ++position;
    LinkElement e;
    int t = NextLinkToken(e, position, false);
    bool result = false;
    // A chain is attached from right to left: in "a + b + c", the recursion attaches c to b, and
    // then b is attached to a at the end of this call. An error further right does not prevent the
    // attachment here.
    if (t == kLinkTokenAttach) {
        result = ParseAttachLine(e, position);
    } else if (t == kLinkTokenNoObject || t == kLinkTokenNoObjectInList) {
        return reportMissingObject(e);
    } else if (t == kLinkTokenListNext) {
        for (;;) {
            // Each entry of "a + b | c | d" is attached directly to a. The result only collects
            // errors, so one refusal does not stop the rest.
            result |= AttachLinkedObject(e, root.object, root);
            e = LinkElement();
            t = NextLinkToken(e, position, false);
            if (t == kLinkTokenNoObject || t == kLinkTokenNoObjectInList)
                return reportMissingObject(e);
            if (t == kLinkTokenListNext)
                continue;
            // The attach call stands on the left of the || so that the last entry is attached even
            // when an earlier one failed. The return at the end of the method relies on the same
            // order.
            if (t == kLinkTokenEnd)
                return AttachLinkedObject(e, root.object, root) || result;
            if (t == kLinkTokenAttach)
                ReportAttach(position,
                             LngTranslate("Config ERROR: Attach sign '+' is illegal after group attach !!!\n"));
            else
                ReportAttach(position, FormatTranslated("Config ERROR: Illegal sign '%c' in attach line !!!\n",
                                                        signCharacter(t)));
            // The element before the wrong sign is attached all the same: "a + b | c > d" reports
            // the sign, attaches c to a and does not read d.
            AttachLinkedObject(e, root.object, root);
            return true;
        }
    } else if (t != kLinkTokenEnd) {
        // For "a +" the line ends without an alias, and the character just read is the '+' itself,
        // which selects the message about the missing object.
        const char sign = signCharacter(t);
        if (sign == '+')
            ReportAttach(position, LngTranslate("Config ERROR: No object specified after attach sign '+' !!!\n"));
        else
            ReportAttach(position, FormatTranslated("Config ERROR: Illegal sign '%c' in attach line !!!\n", sign));
        result = true;
    }
    return AttachLinkedObject(e, root.object, root) || result;
}

// True means failure, as in the parsing methods. Type and alias in brackets after the root tell
// AttachObject where to attach; those of the attached element are not used.
bool LinkStatements::AttachLinkedObject(LinkElement& element, ObjectClass* rootObject, const LinkElement& root)
{
    if (element.object == nullptr) {
        // There is nothing to attach, and the place that read the empty element has reported it
        // where that is an error, so no second report follows.
        if (element.alias.empty())
            return false;
        element.object = lookup_(element.alias);
        if (element.object == nullptr) {
            ReportAttach(nullptr, FormatTranslated("Config ERROR: Object with Alias [%s] doesn't exist !!!\n",
                                                   element.alias.c_str()));
            return true;
        }
    }
    if (rootObject->AttachObject(element.object, root.socketAlias.c_str(), root.socketType.c_str()))
        return false;
    ReportAttach(nullptr, FormatTranslated("Object [%s] can't be attached to [%s]. ", element.object->GetName(),
                                           rootObject->GetName()));
    // The reason comes from the object that refused, so it is read from the root right after the
    // failed call.
    console_.PrintError(LngTranslate(rootObject->GetErrorText()));
    console_.PrintError("\n");
    return true;
}

bool ConfigClass::ParseLinksLine(const char* line)
{
    // A new parser is made for each line, with the configuration as both the console for reports
    // and the source of objects. Aliases are therefore looked up in this configuration, and the
    // captured pointer is used only during the call.
    LinkStatements statements(*this, [this](const std::string& alias) { return FindObject(alias.c_str()); });
    return statements.ParseLine(line);
}
