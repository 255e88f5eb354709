// Signals, delegates and tracked objects: emission order and values, changes
// to the list during an emission, targets dying at awkward moments, blocking
// and deferred deletion. Lifetimes are checked by counters here and by the
// address sanitizer in the test build.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/signal.h"

namespace
{
// A tracked listener that records what reaches it.
class Listener : public CTrackable
{
public:
    // Without a log the listener records nothing, which suits tests that look only at return
    // values or lifetimes.
    explicit Listener(std::vector<std::string>* log = nullptr, std::string name = "L")
        : m_log(log), m_name(std::move(name))
    {
        s_alive++;
    }
    ~Listener() override { s_alive--; }

    void OnNoArgs() { Note("0"); }
    void OnValue(int v) { Note(std::to_string(v)); }
    // The value is noted before it is changed, so the log shows what this handler received and the
    // next one shows the effect of the addition.
    void OnRef(int& v)
    {
        Note("ref" + std::to_string(v));
        v += 10;
    }
    void OnTwo(int a, const std::string& b) { Note(std::to_string(a) + b); }
    void OnThree(int a, int b, int c) { Note(std::to_string(a + b + c)); }
    std::string GetText() { return m_name; }
    std::string GetBytes(std::string& name) { return m_name + ":" + name; }

    std::function<void()> m_action; // run by OnAction, for changes mid-emission
    // Runs the action from a local copy, because the action may delete this listener or reset
    // m_action, and either would destroy the function object while it runs. The note comes first
    // since no member may be touched once the action has returned.
    void OnAction()
    {
        Note("act");
        if (std::function<void()> action = m_action) // may delete this listener
            action();
    }

    // Every construction through the constructor above adds one and every destruction takes one
    // away, so a value other than zero after a test means a leaked listener.
    static int s_alive;

private:
    void Note(const std::string& s)
    {
        if (m_log)
            m_log->push_back(m_name + s);
    }
    std::vector<std::string>* m_log;
    std::string m_name;
};
int Listener::s_alive = 0;

// A listener that reaches CTrackable through a virtual base, as controls and
// services with several tracked bases do.
class VbaseTracked : public virtual CTrackable
{
};
// Both paths to CTrackable are virtual, so the object holds a single tracked base. C++ does not
// allow a static_cast from a virtual base down to the derived class, which is why such targets
// need their own kind of delegate.
class VbaseListener : public VbaseTracked, public virtual CTrackable
{
public:
    int m_calls = 0;
    void OnTick() { m_calls++; }
};

struct Emitter
{
    CSignalPtr<void()> m_onPush;
    CSignalPtr<void(int)> m_onValue;
};

void FreeHandler(int v);
// Shared by the whole process, so a test that reads it sets it to zero first.
int g_freeSum = 0;
void FreeHandler(int v)
{
    g_freeSum += v;
}

class SignalTest : public testing::Test
{
protected:
    // Runs after the test body has returned, when its local listeners are already gone. What is
    // still counted here can only be a heap listener that nobody deleted.
    void TearDown() override { EXPECT_EQ(Listener::s_alive, 0); }
    std::vector<std::string> m_log;
};
} // namespace

// An emitter pays one pointer per signal until something connects.
static_assert(sizeof(CSignalPtr<void(int)>) == sizeof(void*));

TEST_F(SignalTest, EmitWithoutConnectionsCreatesNothing)
{
    Emitter e;
    CSignal::EmitNoArgs(e.m_onPush);
    CSignal::EmitOneArg(5, e.m_onValue);
    // Emitting must leave the pointer empty: the signal is made by the first successful Connect,
    // not by an emission.
    EXPECT_FALSE(e.m_onPush.Get());
    EXPECT_EQ(CSignal::EmitGetStr(CSignalPtr<std::string()>()), "");
}

TEST_F(SignalTest, CallsInConnectionOrderWithEveryEmitForm)
{
    Listener a(&m_log, "a"), b(&m_log, "b");
    CSignalPtr<void()> s0;
    CSignalPtr<void(int)> s1;
    CSignalPtr<void(int, std::string)> s2;
    CSignalPtr<void(int, int, int)> s3;
    CSignal::Connect(s0, MakeDelegate(&a, &Listener::OnNoArgs));
    CSignal::Connect(s0, MakeDelegate(&b, &Listener::OnNoArgs));
    // Connected as b, free function, a, which differs from the order the listeners were declared
    // in. The log must therefore read b7 before a7, while the free function shows only in the sum.
    CSignal::Connect(s1, MakeDelegate(&b, &Listener::OnValue));
    CSignal::Connect(s1, MakeFunctionDelegate(&FreeHandler));
    CSignal::Connect(s1, MakeDelegate(&a, &Listener::OnValue));
    CSignal::Connect(s2, MakeDelegate(&a, &Listener::OnTwo));
    CSignal::Connect(s3, MakeDelegate(&b, &Listener::OnThree));

    g_freeSum = 0;
    CSignal::EmitNoArgs(s0);
    CSignal::EmitOneArg(7, s1);
    CSignal::EmitTwoArgs(3, std::string("x"), s2);
    CSignal::EmitThreeArgs(1, 2, 3, s3);
    EXPECT_EQ(m_log, (std::vector<std::string>{"a0", "b0", "b7", "a7", "a3x", "b6"}));
    EXPECT_EQ(g_freeSum, 7);
}

TEST_F(SignalTest, ReferenceHandlerChangesTheValueForLaterCallables)
{
    Listener a(&m_log, "a"), b(&m_log, "b");
    CSignalPtr<void(int)> s;
    CSignal::Connect(s, MakeDialogDelegateRef(&a, &Listener::OnRef));
    CSignal::Connect(s, MakeDelegate(&b, &Listener::OnRef));
    CSignal::Connect(s, MakeDelegate(&a, &Listener::OnValue));

    int value = 1;
    CSignal::EmitOneArg(value, s); // a modifiable variable: handlers change it
    // Traced: a receives 1 and makes it 11, b receives 11 and makes it 21, and the by-value
    // handler then sees 21. The caller's variable ends with the same value.
    EXPECT_EQ(value, 21);
    CSignal::EmitOneArg(1, s); // a temporary: a copy is changed
    EXPECT_EQ(m_log, (std::vector<std::string>{"aref1", "bref11", "a21", "aref1", "bref11", "a21"}));
}

TEST_F(SignalTest, ReturningEmitsGiveTheLastValue)
{
    Listener a(nullptr, "a"), b(nullptr, "b"), c(nullptr, "c");
    CSignalPtr<std::string()> text;
    CSignalPtr<std::string(std::string&)> bytes;
    EXPECT_EQ(CSignal::EmitGetStr(text), "");
    EXPECT_EQ(CSignal::EmitGetBytes(bytes, std::string("n")), "");
    for (Listener* l : {&a, &b, &c})
    {
        CSignal::Connect(text, MakeDelegate(l, &Listener::GetText));
        CSignal::Connect(bytes, MakeDelegate(l, &Listener::GetBytes));
    }
    // All three handlers run in the order a, b, c, and each result replaces the one before, so c's
    // remains.
    EXPECT_EQ(CSignal::EmitGetStr(text), "c");
    EXPECT_EQ(CSignal::EmitGetBytes(bytes, std::string("n")), "c:n");
}

TEST_F(SignalTest, SelfDisconnectDuringEmissionIsFinal)
{
    Listener a(&m_log, "a"), b(&m_log, "b");
    CSignalPtr<void()> s;
    CConnectionPtr conn = CSignal::Connect(s, MakeDelegate(&a, &Listener::OnAction));
    CSignal::Connect(s, MakeDelegate(&b, &Listener::OnNoArgs));
    // Expected trace: a notes "aact" and disconnects itself, the nested emission skips a and calls
    // b, then the outer emission goes on to b. That gives two "b0" entries.
    a.m_action = [&] {
        conn.Disconnect();
        CSignal::EmitNoArgs(s); // nested: a is passed over
        EXPECT_EQ(s.Get()->ConnectionCount(), 2u); // only flagged so far
    };
    CSignal::EmitNoArgs(s);
    EXPECT_EQ(m_log, (std::vector<std::string>{"aact", "b0", "b0"}));
    // Flagged entries are taken out once the emission is over, so the count drops from two to one
    // only here.
    EXPECT_EQ(s.Get()->ConnectionCount(), 1u);
    m_log.clear();
    CSignal::EmitNoArgs(s);
    EXPECT_EQ(m_log, (std::vector<std::string>{"b0"}));
}

TEST_F(SignalTest, ConnectionMadeDuringEmissionIsCalledInTheSameEmission)
{
    Listener a(&m_log, "a"), b(&m_log, "b");
    CSignalPtr<void()> s;
    CSignal::Connect(s, MakeDelegate(&a, &Listener::OnAction));
    a.m_action = [&] {
        // Clearing the member while its function runs works only because OnAction calls a local
        // copy. The captured references would otherwise be destroyed before the Connect below uses
        // them.
        a.m_action = nullptr;
        CSignal::Connect(s, MakeDelegate(&b, &Listener::OnNoArgs));
    };
    // The emission walks the live list rather than a snapshot, so an entry appended behind the
    // running one still gets its turn.
    CSignal::EmitNoArgs(s);
    EXPECT_EQ(m_log, (std::vector<std::string>{"aact", "b0"}));
}

TEST_F(SignalTest, DisconnectAllDuringEmissionStopsTheRest)
{
    Listener a(&m_log, "a"), b(&m_log, "b");
    CSignalPtr<void()> s;
    CSignal::Connect(s, MakeDelegate(&a, &Listener::OnAction));
    CConnectionPtr kept = CSignal::Connect(s, MakeDelegate(&b, &Listener::OnNoArgs));
    // b stands behind a in the list and is cut before its turn, so it must not be called although
    // the emission has already begun.
    a.m_action = [&] { s.Get()->DisconnectAll(); };
    CSignal::EmitNoArgs(s);
    EXPECT_EQ(m_log, (std::vector<std::string>{"aact"}));
    EXPECT_EQ(s.Get()->ConnectionCount(), 0u);
    // The handle can still be followed to the connection object, but that object no longer belongs
    // to a signal.
    EXPECT_EQ(kept->Signal(), nullptr);
}

TEST_F(SignalTest, DeletedTargetLeavesTheSignal)
{
    Listener keep(&m_log, "k");
    CSignalPtr<void()> s;
    auto* gone = new Listener(&m_log, "g");
    CConnectionPtr conn = CSignal::Connect(s, MakeDelegate(gone, &Listener::OnNoArgs));
    CSignal::Connect(s, MakeDelegate(&keep, &Listener::OnNoArgs));
    // No emission is running, so the listener's destructor can take the entry out at once instead
    // of flagging it, and the count is right without another emission.
    delete gone;

    EXPECT_EQ(s.Get()->ConnectionCount(), 1u);
    EXPECT_FALSE(conn.IsAlive());
    EXPECT_FALSE(conn.Get());
    CSignal::EmitNoArgs(s);
    EXPECT_EQ(m_log, (std::vector<std::string>{"k0"}));
}

TEST_F(SignalTest, TargetDeletedDuringItsOwnCallIsFlaggedAndEmissionGoesOn)
{
    Listener keep(&m_log, "k");
    auto* gone = new Listener(&m_log, "g");
    CSignalPtr<void()> s;
    CSignal::Connect(s, MakeDelegate(gone, &Listener::OnAction));
    CSignal::Connect(s, MakeDelegate(gone, &Listener::OnNoArgs)); // a second delegate to the dying target
    CSignal::Connect(s, MakeDelegate(&keep, &Listener::OnNoArgs));
    // The pointer is captured by value and OnAction runs a copy of the closure, so deleting the
    // listener, and m_action with it, does not pull the running function away.
    gone->m_action = [gone] { delete gone; };
    CSignal::EmitNoArgs(s);
    // There is no "g0": the destructor cut both of the listener's connections, so the second is
    // passed over. The unrelated listener behind them is still called.
    EXPECT_EQ(m_log, (std::vector<std::string>{"gact", "k0"}));
    EXPECT_EQ(s.Get()->ConnectionCount(), 1u);
}

TEST_F(SignalTest, EmitterDestroyedMidEmissionDefersTheSignal)
{
    Listener a(&m_log, "a"), b(&m_log, "b");
    auto* emitter = new Emitter;
    CSignal::Connect(emitter->m_onPush, MakeDelegate(&a, &Listener::OnAction));
    CSignal::Connect(emitter->m_onPush, MakeDelegate(&b, &Listener::OnNoArgs));
    a.m_action = [&] {
        delete emitter;
        emitter = nullptr;
    };
    // The argument is a reference to a member of the emitter, which a's handler deletes. The
    // emission has to keep the signal itself alive and must not go back to that reference.
    CSignal::EmitNoArgs(emitter->m_onPush);
    EXPECT_EQ(emitter, nullptr);
    // Destroying the owner does not stop a running emission: b is still called, unlike after
    // DisconnectAll.
    EXPECT_EQ(m_log, (std::vector<std::string>{"aact", "b0"}));
}

TEST_F(SignalTest, BlockedConnectionIsPassedOver)
{
    Listener a(&m_log, "a");
    CSignalPtr<void(int)> s;
    CConnectionPtr conn = CSignal::Connect(s, MakeDelegate(&a, &Listener::OnValue));
    // Block returns the previous state, not the new one: false at first, true when blocked again,
    // and true once more when the block is lifted.
    EXPECT_FALSE(conn.Block(true));
    EXPECT_TRUE(conn.Block(true));
    CSignal::EmitOneArg(1, s);
    EXPECT_TRUE(conn.Block(false));
    CSignal::EmitOneArg(2, s);
    EXPECT_EQ(m_log, (std::vector<std::string>{"a2"}));

    conn.Disconnect();
    EXPECT_FALSE(conn.Get());
    CConnectionPtr dead = CSignal::Connect(s, MakeDelegate(&a, &Listener::OnValue));
    // Both handles refer to one connection. Disconnecting through the first kills it for the copy
    // too, which finds out when it is next used.
    CConnectionPtr copy = dead;
    dead.Disconnect();
    EXPECT_FALSE(copy.Block(true)); // a dead connection: the handle lets go
    EXPECT_FALSE(copy.Get());
    EXPECT_EQ(s.Get()->ConnectionCount(), 0u);
}

TEST_F(SignalTest, BoundDelegateReachesOneArgumentHandlerAndDiesWithItsTarget)
{
    auto* l = new Listener(&m_log, "l");
    CSignalPtr<void()> s;
    // The adaptor fits a one-argument handler to a signal without arguments by supplying the
    // stored 42 at each call.
    CConnectionPtr conn = CSignal::Connect(s, MakeBoundDelegate(MakeDelegate(l, &Listener::OnValue), 42));
    CSignal::EmitNoArgs(s);
    EXPECT_EQ(m_log, (std::vector<std::string>{"l42"}));
    // The signal holds the adaptor, not the listener's own delegate, so the target's death has to
    // pass through the adaptor to reach the connection.
    delete l;
    EXPECT_FALSE(conn.IsAlive());
    EXPECT_EQ(s.Get()->ConnectionCount(), 0u);
    CSignal::EmitNoArgs(s);
    EXPECT_EQ(m_log.size(), 1u);
}

TEST_F(SignalTest, BoundValueIsReleasedWithTheAdaptor)
{
    struct Holder : CTrackable
    {
        long m_seen = 0;
        void Take(std::shared_ptr<int> p) { m_seen = p.use_count(); }
    } h;
    auto value = std::make_shared<int>(1);
    CSignalPtr<void()> s;
    CConnectionPtr conn = CSignal::Connect(s, MakeBoundDelegate(MakeDelegate(&h, &Holder::Take), value));
    // One reference is the local variable's and one is the value stored in the adaptor.
    EXPECT_EQ(value.use_count(), 2);
    CSignal::EmitNoArgs(s);
    EXPECT_EQ(h.m_seen, 3); // ours, the adaptor's, the handler's copy
    conn.Disconnect();
    // The connection was the last owner of the adaptor, so disconnecting frees the stored value at
    // once, even though the handle conn still exists.
    EXPECT_EQ(value.use_count(), 1);
}

TEST_F(SignalTest, DeadDelegatesConnectNothing)
{
    auto* l = new Listener;
    CDelegatePtr<void()> d = MakeDelegate(l, &Listener::OnNoArgs);
    CDelegatePtr<void(int)> inner = MakeDelegate(l, &Listener::OnValue);
    // Neither delegate is connected yet, so the listener's destructor must reach delegates that no
    // signal knows of.
    delete l;
    CSignalPtr<void()> s;
    // The delegate is checked before the signal is made, so a refused connection leaves the
    // emitter's pointer empty.
    EXPECT_EQ(CSignal::Connect(s, d), nullptr);
    EXPECT_FALSE(s.Get()); // no signal made either
    EXPECT_FALSE(d.IsAlive());
    // An adaptor over a dead delegate forwards nothing.
    CConnectionPtr conn = CSignal::Connect(s, MakeBoundDelegate(inner, 1));
    // The listener is already freed, so a call that got through would touch dead memory.
    CSignal::EmitNoArgs(s);
    EXPECT_EQ(CSignal::Connect(s, CDelegatePtr<void()>()), nullptr);
}

TEST_F(SignalTest, VirtualBaseTargetIsCalledAndCut)
{
    CSignalPtr<void()> s;
    auto* v = new VbaseListener;
    CSignal::Connect(s, MakeVbaseDelegate0(v, &VbaseListener::OnTick));
    CSignal::EmitNoArgs(s);
    EXPECT_EQ(v->m_calls, 1);
    delete v;
    // Deleting through the derived type still runs the shared tracked base's destructor, which
    // cuts the connection.
    EXPECT_EQ(s.Get()->ConnectionCount(), 0u);
}

TEST_F(SignalTest, SignalDestroyedBeforeItsConnectionHandles)
{
    Listener a;
    CConnectionPtr conn;
    {
        Emitter e;
        conn = CSignal::Connect(e.m_onPush, MakeDelegate(&a, &Listener::OnNoArgs));
    }
    ASSERT_TRUE(conn.Get());
    // The handle keeps the connection object past the signal's end, with its link to the signal
    // cleared. The Disconnect that follows must therefore cope with having no signal.
    EXPECT_EQ(conn->Signal(), nullptr);
    conn.Disconnect();
}

TEST(RefPtr, DeadObjectReadsAsEmpty)
{
    Listener l;
    CDelegatePtr<void()> d = MakeDelegate(&l, &Listener::OnNoArgs);
    CRefPtr<CCallable> keep = d;
    CRefPtr<CCallable> target;
    // Ends the callable while d and keep still refer to it. From here on a handle must read as
    // empty instead of giving out the dead object.
    d->Destroy();
    target = keep; // a dead source gives an empty target
    EXPECT_FALSE(target.Get());
    EXPECT_FALSE(keep.Get());
    EXPECT_FALSE(keep.IsAlive());
    EXPECT_FALSE(keep.IsAlive()); // already let go
}

// ---- tracked objects ----

namespace
{
class Counted : public CTrackable
{
public:
    // The counter belongs to the test, so it can be read after the object is gone.
    explicit Counted(int* deleted) : m_deleted(deleted) {}
    ~Counted() override { (*m_deleted)++; }

private:
    int* m_deleted;
};
} // namespace

TEST(Trackable, MarkedDestroyedIsDeletedByTheLastReleaseUse)
{
    int deleted = 0;
    auto* obj = new Counted(&deleted);
    obj->AddUse();
    obj->AddUse();
    // Two uses are open, so marking deletes nothing. The first release leaves one use and the
    // second brings the count to zero, which triggers the deletion.
    obj->MarkDestroyed();
    obj->ReleaseUse();
    EXPECT_EQ(deleted, 0);
    obj->ReleaseUse();
    EXPECT_EQ(deleted, 1);
}

TEST(Trackable, DestroyedOutrightWhileInUseLeavesTheBlockForTheUse)
{
    int deleted = 0;
    auto* obj = new Counted(&deleted);
    {
        CTrackableUse use(*obj);
        delete obj; // the owner goes; the use still holds the block
        EXPECT_EQ(deleted, 1);
    }
    // The destructor already ran at the explicit delete. The end of the use may only give back the
    // memory, and a second destructor run would show as 2.
    EXPECT_EQ(deleted, 1);
}

TEST(Trackable, DeferredDeletionOfATargetInUseDuringEmission)
{
    int deleted = 0;
    struct Dlg : Counted
    {
        using Counted::Counted;
        int m_calls = 0;
        void OnClose()
        {
            m_calls++;
            DestroyWhenUnused(); // we are in use: only marked
            // Reading a member after the request shows that the object is still whole. Without the
            // use held by the test it would have been deleted inside its own handler.
            EXPECT_EQ(m_calls, 1);
        }
    };
    auto* dlg = new Dlg(&deleted);
    CSignalPtr<void()> s;
    CSignal::Connect(s, MakeDelegate(dlg, &Dlg::OnClose));
    {
        CTrackableUse use(*dlg);
        CSignal::EmitNoArgs(s);
        EXPECT_EQ(deleted, 0);
    }
    // The end of the use carries out the deletion that was asked for during the emission, and the
    // connection goes with it.
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(s.Get()->ConnectionCount(), 0u);

    auto* idle = new Counted(&deleted);
    // Nothing uses this object, so the same call deletes it on the spot and the counter goes from
    // 1 to 2.
    idle->DestroyWhenUnused();
    EXPECT_EQ(deleted, 2);
}

TEST(Trackable, UnbalancedReleaseUseIsIgnored)
{
    int deleted = 0;
    auto* obj = new Counted(&deleted);
    // The count is zero here and must stay there. If it fell to -1, the AddUse and ReleaseUse
    // below would go to 0 and back to -1, and the object would never be deleted.
    obj->ReleaseUse();
    obj->MarkDestroyed();
    obj->AddUse();
    obj->ReleaseUse();
    EXPECT_EQ(deleted, 1);
}
