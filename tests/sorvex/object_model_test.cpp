/*
 * Checks the object base class as a caller sees it: initialisation, the parameter and interface
 * registries, attach points, named functions, after-init callbacks and release. Failure is read in
 * two steps, a false or null result first and then the error text kept by the object the call was
 * made on. The helper classes are built with a null configuration, so no test here needs stored
 * settings. Board serves the attach tests: it hands its handlers to the base as callbacks, and
 * AttachObject() calls them and gathers their texts.
 */
#include "sorvex/main_classes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Probe : public ObjectClass {
public:
    // An empty name is what lets a Probe initialise without a configuration; with a name, the same
    // null configuration makes IsInitOK() return 0.
    explicit Probe(const char* name = "") : ObjectClass(nullptr, "device", "Probe", name, nullptr, false) {}
};

class SampleInterface : public InterfaceClass {
public:
    SampleInterface(ObjectClass* owner, unsigned generation, unsigned version)
        : InterfaceClass(owner, "SampleInterface", generation, version)
    {
    }
};

// An attach point owner whose handlers refuse or accept as told, leaving a reason.
class Board : public ObjectClass {
public:
    Board() : ObjectClass(nullptr, "device", "Board", "Board1", nullptr, false) {}

    struct Handler {
        Board* board;
        bool accept;
        std::string reason;
        int calls = 0;
        // The reason is set even when the handler accepts, and it is set on the board because
        // AttachObject() gathers refusals from the board's own error text.
        bool Attach(ObjectClass*)
        {
            ++calls;
            board->SetErrorText(reason.c_str());
            return accept;
        }
    };

    Handler* AddPoint(const char* alias, const char* type, bool accept, const char* reason)
    {
        // Each handler has its own heap block because the callback keeps its address; held by
        // value, the handlers would move when the vector grows and earlier callbacks would point
        // to freed memory.
        handlers_.push_back(new Handler{this, accept, reason});
        AddAttachPoint({alias, type, MakeCallback<&Handler::Attach>(handlers_.back())});
        return handlers_.back();
    }
    ~Board() override
    {
        for (Handler* h : handlers_)
            delete h;
    }

private:
    std::vector<Handler*> handlers_;
};

}  // namespace

TEST(ObjectModel, NamedObjectWithoutAReadyConfigurationFailsWithTheGenerationText)
{
    Probe unnamed;
    EXPECT_EQ(unnamed.IsInitOK(), 1);
    EXPECT_STREQ(unnamed.GetErrorText(), "");
    Probe named("P1");
    EXPECT_EQ(named.IsInitOK(), 0);
    EXPECT_STREQ(named.GetErrorText(), "Incompatible generations of [ConfigInterface] class !!!");
}

TEST(ObjectModel, RegistryKindsOutsideTheRangeGiveNone)
{
    Probe p;
    EXPECT_EQ(p.GetParameterMap(7), nullptr);
    EXPECT_EQ(p.GetParameterMap(-1), nullptr);
    EXPECT_EQ(p.FindParameter(-1, "x"), nullptr);
    EXPECT_NE(p.GetParameterMap(0), nullptr);
    GlobalClass value;
    p.RegisterParameter(kIntegerParameterKind, "Speed", &value);
    EXPECT_EQ(p.FindParameter(kIntegerParameterKind, "Speed"), &value);
    EXPECT_EQ(p.FindParameter(kStringParameterKind, "Speed"), nullptr);
}

TEST(ObjectModel, SecondInterfaceUnderOneNameReplacesTheFirstAndIsListedTwice)
{
    Probe p;
    // The constructors do the registering: lookup keeps the latest object, while the name list
    // gains an entry for each construction.
    SampleInterface first(&p, 1, 1), second(&p, 1, 1);
    EXPECT_EQ(p.FindInterface("SampleInterface"), &second);
    EXPECT_EQ(p.GetInterfaceNames(), (std::vector<std::string>{"SampleInterface", "SampleInterface"}));
}

TEST(ObjectModel, CheckedInterfaceLookupReportsWhyItFails)
{
    // The generation must match, but the version may be higher than asked: version 1 passes a
    // minimum of 0 or 1 and fails 2, while generation 2 fails a request for 1 although it is
    // newer.
    struct Case {
        unsigned generation, version, wantedGeneration, minimumVersion;
        bool found;
        const char* error;
    } cases[] = {
        {1, 1, 1, 1, true, ""},
        {1, 1, 1, 0, true, ""},
        {1, 1, 1, 2, false, "Incompatible versions of [SampleInterface] class !!!"},
        {2, 1, 1, 1, false, "Incompatible generations of [SampleInterface] class !!!"},
    };
    for (const Case& c : cases) {
        Probe owner, requester;
        SampleInterface sample(&owner, c.generation, c.version);
        InterfaceClass* got =
            requester.GetCheckedInterface(&owner, "SampleInterface", c.wantedGeneration, c.minimumVersion);
        EXPECT_EQ(got != nullptr, c.found);
        EXPECT_STREQ(requester.GetErrorText(), c.error);
    }
    Probe owner("Dev"), requester;
    EXPECT_EQ(requester.GetCheckedInterface(&owner, "Nothing"), nullptr);
    EXPECT_STREQ(requester.GetErrorText(), "Object [Dev] has no Nothing interface !!!");
}

// A mixin built as the most-derived object reaches the fallback and fails every generation check.
TEST(ObjectModel, MixinBuiltAloneHasGenerationZero)
{
    ToolClass broken;
    ObjectClass& object = broken;
    EXPECT_EQ(object.GetGeneration(), 0u);
    EXPECT_EQ(object.GetVersion(), 0u);
    EXPECT_STREQ(object.GetName(), "");
    Board board;
    // An accepting point is needed here: without it the attach would already fail for lack of
    // points, and the generation check would not be reached.
    board.AddPoint("", "T", true, "");
    EXPECT_FALSE(board.AttachObject(&broken, "", "T"));
    EXPECT_STREQ(board.GetErrorText(), "Incompatible generations of [ObjectClass] class !!!");
}

TEST(ObjectModel, AttachObjectWithoutPointsComesBeforeTheGenerationCheck)
{
    // Both causes of failure are present, no points and generation zero, so the text shows which
    // one is tested first.
    Probe board;
    ToolClass broken;
    EXPECT_FALSE(board.AttachObject(&broken, "", ""));
    EXPECT_STREQ(board.GetErrorText(), "No objects can be attached !!!");
}

TEST(ObjectModel, AttachObjectTriesOnlyPointsOfTheGivenAlias)
{
    Board board;
    Probe other;
    // An empty type matches a point of any type, but an empty alias matches only points without
    // one: the first call reaches plain and leaves named untouched.
    Board::Handler* plain = board.AddPoint("", "Keyboard", false, "");
    Board::Handler* named = board.AddPoint("K", "Keyboard", true, "");
    EXPECT_FALSE(board.AttachObject(&other, "", ""));
    EXPECT_EQ(plain->calls, 1);
    EXPECT_EQ(named->calls, 0);
    EXPECT_FALSE(board.AttachObject(&other, "", "Mouse"));
    EXPECT_STREQ(board.GetErrorText(), "Object [Board1] has no attach point of type [Mouse] !!!");
    EXPECT_FALSE(board.AttachObject(&other, "Z", ""));
    EXPECT_STREQ(board.GetErrorText(), "Object [Board1] has no attach point with alias [Z] !!!");
    EXPECT_TRUE(board.AttachObject(&other, "K", "Keyboard"));
}

TEST(ObjectModel, AttachObjectCollectsTheReasonsOfEveryRefusal)
{
    {
        Board board;
        Probe other;
        board.AddPoint("", "T", false, "first");
        // A refusal without a reason adds neither text nor separator, so three refusals give two
        // reasons.
        board.AddPoint("", "T", false, "");
        board.AddPoint("", "T", false, "second");
        EXPECT_FALSE(board.AttachObject(&other, "", "T"));
        EXPECT_STREQ(board.GetErrorText(), "first ; second");
    }
    {
        Board board;
        Probe other;
        board.AddPoint("", "T", false, "first");
        Board::Handler* accepting = board.AddPoint("", "T", true, "");
        EXPECT_TRUE(board.AttachObject(&other, "", "T"));
        EXPECT_EQ(accepting->calls, 1);
        // Success wipes the text gathered on the way; the refusal "first" is no longer reported.
        EXPECT_STREQ(board.GetErrorText(), "");
    }
    {
        Board board;
        Probe other;
        board.AddPoint("", "T", false, "");
        EXPECT_FALSE(board.AttachObject(&other, "", ""));
        EXPECT_STREQ(board.GetErrorText(), "");
    }
}

TEST(ObjectModel, CallFunctionRunsOnlyRegisteredNames)
{
    struct Target {
        int calls = 0;
        uint64_t seen = 0;
        bool Run(FunctionCall* call)
        {
            ++calls;
            seen = call->arguments;
            return true;
        }
    } target;
    Probe p;
    p.RegisterFunction("RegisterRW", MakeCallback<&Target::Run>(&target));
    FunctionCall unknown{"Other", 0};
    EXPECT_FALSE(p.CallFunction(&unknown));
    EXPECT_EQ(target.calls, 0);
    FunctionCall known{"RegisterRW", 42};
    EXPECT_TRUE(p.CallFunction(&known));
    EXPECT_EQ(target.seen, 42u);
}

TEST(ObjectModel, AfterInitCallbacksRunInOrderAndEmptyOnesAreSkipped)
{
    struct Recorder {
        std::vector<int>* order;
        int id;
        void Run() { order->push_back(id); }
    };
    std::vector<int> order;
    Recorder a{&order, 1}, b{&order, 2};
    Probe p;
    p.AddAfterInitCallback(MakeCallback<&Recorder::Run>(&a));
    p.AddAfterInitCallback(VoidCallback());
    p.AddAfterInitCallback(MakeCallback<&Recorder::Run>(&b));
    p.LoadInitialStates();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(ObjectModel, ReleaseOfNoObjectDoesNothing)
{
    // Static because a local class cannot use automatic variables of its function; it is therefore
    // zeroed below, as a repeated run would start from the old count.
    static int destroyed;
    struct Counted : Probe {
        ~Counted() override { ++destroyed; }
    };
    destroyed = 0;
    ObjectClass::Release(nullptr);
    EXPECT_EQ(destroyed, 0);
    ObjectClass::Release(new Counted);
    EXPECT_EQ(destroyed, 1) << "an object is destroyed by its release";
}

// A callback through a virtual base keeps the object's own type.
namespace {
struct Mixin : virtual ObjectClass {
    Mixin() : ObjectClass(ObjectClass::FallbackTag{}, "Mixin") {}
    int hits = 0;
    void Hit(int n) { hits += n; }
};
struct Device : virtual ObjectClass, Mixin {
    // The most-derived class constructs a virtual base, so this initialiser is the one that runs
    // and the fallback in Mixin is ignored. That is why the generation reads 1 and not 0.
    Device() : ObjectClass(nullptr, "device", "Device", "", nullptr, false) {}
};
}  // namespace

TEST(ObjectModel, CallbackToAMemberOfAClassWithAVirtualBase)
{
    Device d;
    // The callback needs a Mixin pointer: C++ has no static_cast from a virtual base back down, so
    // a stored ObjectClass pointer could not reach Hit() that way.
    Callback<void(int)> cb = MakeCallback<&Mixin::Hit>(static_cast<Mixin*>(&d));
    EXPECT_TRUE(cb.IsSet());
    cb(3);
    EXPECT_EQ(d.hits, 3);
    EXPECT_EQ(static_cast<ObjectClass&>(d).GetGeneration(), 1u);
    EXPECT_FALSE(Callback<void(int)>().IsSet());
}
