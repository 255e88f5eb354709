// Signals and delegates.
//
// An object announces events through a signal member (CSignalPtr<Sig>, empty
// until something connects). Interested objects connect delegates: a delegate
// binds one tracked object (CTrackable) and one of its member functions.
// Emitting calls every connected callable in connection order. When a
// delegate's target dies, the delegate is cut and its connections leave their
// signals, so a signal never calls a dead object.
//
//     class CVolumeDlg : public CDialog            // CDialog derives from CTrackable
//     {
//         void OnVolume(int& volume);
//         CConnectionPtr m_conn;
//     };
//     m_conn = CSignal::Connect(slider.m_onChange, MakeDelegate(this, &CVolumeDlg::OnVolume));
//     CSignal::EmitOneArg(m_value, m_onChange);    // in the slider
//
// Sig names the emitted values: CSignalPtr<void(int)> emits an int. A handler
// may take each value by value, by const reference or by reference; a
// reference handler sees (and may change) the emitter's own value when the
// emitter passes a modifiable variable, so later callables see the change.
// Signals whose callables return a value (CStr(), CStrA(CStr&)) give the
// value of the last callable called (EmitGetStr, EmitGetBytes).
//
// Emission allocates nothing and tolerates any change during it: callables
// connected during an emission are reached in the same emission; removed ones
// are only flagged, and the list is compacted when the outermost emission
// ends. Nothing here takes a lock: one signal is used by one thread at a time.
//
// Making delegates: MakeDelegate (and its named forms) for a member function of
// a tracked object, MakeFunctionDelegate for a free function, MakeBoundDelegate
// with bound values. Emitting: CSignal::EmitNoArgs, EmitOneArg, EmitTwoArgs,
// EmitThreeArgs, EmitGetStr, EmitGetBytes. CConnectionPtr can Disconnect and
// Block its connection. An emitter may die in the middle of its own emission.
// Other threads never emit: they post work to the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/ref_ptr.h"
#include "core/trackable.h"

class CSignal;
class CConnection;

// Whatever a connection can call.
class CCallable : public CRefCounted
{
public:
    // args: the addresses of the emitted values; result: where a call that
    // returns a value stores it, or null when the emitter wants none.
    using InvokeFn = void (*)(void* const* args, void* result, CCallable* self);

    // Calls the target unless the callable is dead.
    void Invoke(void* const* args, void* result)
    {
        if (m_invoke && !IsDead())
            m_invoke(args, result, this);
    }

    // Marks the callable dead and takes every user (connection, adaptor) out
    // of service.
    void Destroy();
    void Dispose(int byCallable) override
    {
        (void)byCallable;
        Destroy();
    }

    // The users list: the connections and adaptors that use this callable.
    void AddUser(CRefCounted* user);
    void RemoveUser(CRefCounted* user);
    bool HasUsers() const { return m_users != nullptr; }

protected:
    explicit CCallable(InvokeFn invoke) : m_invoke(invoke) {}
    ~CCallable() override = default;

private:
    InvokeFn m_invoke;
    CRefCounted* m_users = nullptr;
};

// Holds one callable (one reference) and stands in its users list.
class CDelegateHolder : public CRefCounted
{
public:
    explicit CDelegateHolder(CCallable* callable);

    CCallable* Callable() const { return m_callable; }
    CUserLink* UserLink() override { return &m_link; }
    void Dispose(int byCallable) override { Disconnect(byCallable); }
    // Lets go of the callable and marks the holder dead.
    virtual void Disconnect(int byCallable);

protected:
    ~CDelegateHolder() override;

private:
    CUserLink m_link;
    CCallable* m_callable = nullptr;
};

// One link of a callable into one signal.
class CConnection : public CDelegateHolder
{
public:
    explicit CConnection(CCallable* callable) : CDelegateHolder(callable) {}

    void Disconnect(int byCallable) override;
    // The signal the connection is listed in; null once out of the list.
    CSignal* Signal() const { return m_signal; }

private:
    friend class CSignal;
    ~CConnection() override = default;

    CSignal* m_signal = nullptr; // no reference
    CConnection* m_next = nullptr;
    CConnection* m_prev = nullptr;
};

// A handle to a connection kept by whoever made it.
class CConnectionPtr : public CRefPtr<CConnection>
{
public:
    using CRefPtr<CConnection>::CRefPtr;

    // Disconnects the connection and releases the handle.
    void Disconnect();
    // Makes emissions pass over the connection (true) or reach it again
    // (false). Returns the previous state; false for a dead connection, whose
    // handle is then released.
    bool Block(bool block);
};

// Handles to callables, typed by what their signal emits.
template <class Sig>
class CDelegatePtr : public CRefPtr<CCallable>
{
public:
    CDelegatePtr() = default;
    explicit CDelegatePtr(CCallable* callable) : CRefPtr<CCallable>(callable) {}
};

// The handle by which an object owns the signal it emits. Empty until the
// first connection. It is not copyable: a copied emitter starts unconnected.
template <class Sig>
class CSignalPtr : public CRefPtr<CSignal>
{
public:
    CSignalPtr() = default;
    CSignalPtr(const CSignalPtr&) = delete;
    CSignalPtr& operator=(const CSignalPtr&) = delete;
    CSignalPtr(CSignalPtr&&) noexcept = default;
    CSignalPtr& operator=(CSignalPtr&&) noexcept = default;
};

namespace sig_detail
{
// A delegate fits a signal when it takes the same values (by any kind of
// reference) and, for a signal that wants a result, returns the same type.
template <class SigS, class SigD>
struct Fits : std::false_type
{
};
template <class RS, class... PS, class RD, class... PD>
struct Fits<RS(PS...), RD(PD...)>
{
    static constexpr bool Values()
    {
        if constexpr (sizeof...(PS) != sizeof...(PD))
            return false;
        else
            return (std::is_same_v<std::remove_cvref_t<PS>, std::remove_cvref_t<PD>> && ...);
    }
    static constexpr bool value = Values() && (std::is_void_v<RS> || std::is_same_v<RS, RD>);
};

// Calls fn with the emitted values read from args and stores its result.
template <class R, class... P, class Fn, size_t... I>
void CallWith(void* const* args, void* result, Fn&& fn, std::index_sequence<I...>)
{
    (void)args;
    if constexpr (std::is_void_v<R>)
    {
        (void)result;
        fn(*static_cast<std::remove_cvref_t<P>*>(args[I])...);
    }
    else if (result)
        *static_cast<R*>(result) = fn(*static_cast<std::remove_cvref_t<P>*>(args[I])...);
    else
        fn(*static_cast<std::remove_cvref_t<P>*>(args[I])...);
}

template <class R, class... P, class Fn>
void Call(void* const* args, void* result, Fn&& fn)
{
    CallWith<R, P...>(args, result, std::forward<Fn>(fn), std::index_sequence_for<P...>{});
}
} // namespace sig_detail

class CSignal final : public CCallable
{
public:
    // Connects a callable at the tail of the signal's list, creating the
    // signal when the handle is empty. The list holds the connection's only
    // reference; keep it in a CConnectionPtr to disconnect it later. An empty
    // or dead callable connects nothing and gives null.
    template <class SigS, class SigD>
    static CConnection* Connect(CSignalPtr<SigS>& signal, const CDelegatePtr<SigD>& callable)
    {
        static_assert(sig_detail::Fits<SigS, SigD>::value,
                      "the delegate does not take what the signal emits");
        return ConnectCallable(signal, callable.Get());
    }
    static CConnection* ConnectCallable(CRefPtr<CSignal>& signal, CCallable* callable);

    // Emission. The first value is passed by address: a modifiable variable is
    // passed as is (reference handlers may change it); anything else is copied
    // first. Further values are copied.
    template <class R>
    static void EmitNoArgs(const CSignalPtr<R()>& signal)
    {
        Run<R>(signal, nullptr);
    }
    template <class R, class P>
    static void EmitOneArg(std::remove_cvref_t<P>& a, const CSignalPtr<R(P)>& signal)
    {
        void* args[] = {std::addressof(a)};
        Run<R>(signal, args);
    }
    template <class R, class P>
    static void EmitOneArg(const std::remove_cvref_t<P>& a, const CSignalPtr<R(P)>& signal)
    {
        std::remove_cvref_t<P> copy(a);
        EmitOneArg(copy, signal);
    }
    template <class R, class P1, class P2>
    static void EmitTwoArgs(std::remove_cvref_t<P1>& a, const std::remove_cvref_t<P2>& b,
                            const CSignalPtr<R(P1, P2)>& signal)
    {
        std::remove_cvref_t<P2> b2(b);
        void* args[] = {std::addressof(a), std::addressof(b2)};
        Run<R>(signal, args);
    }
    template <class R, class P1, class P2>
    static void EmitTwoArgs(const std::remove_cvref_t<P1>& a, const std::remove_cvref_t<P2>& b,
                            const CSignalPtr<R(P1, P2)>& signal)
    {
        std::remove_cvref_t<P1> copy(a);
        EmitTwoArgs(copy, b, signal);
    }
    template <class R, class P1, class P2, class P3>
    static void EmitThreeArgs(std::remove_cvref_t<P1>& a, const std::remove_cvref_t<P2>& b,
                              const std::remove_cvref_t<P3>& c, const CSignalPtr<R(P1, P2, P3)>& signal)
    {
        std::remove_cvref_t<P2> b2(b);
        std::remove_cvref_t<P3> c2(c);
        void* args[] = {std::addressof(a), std::addressof(b2), std::addressof(c2)};
        Run<R>(signal, args);
    }
    template <class R, class P1, class P2, class P3>
    static void EmitThreeArgs(const std::remove_cvref_t<P1>& a, const std::remove_cvref_t<P2>& b,
                              const std::remove_cvref_t<P3>& c, const CSignalPtr<R(P1, P2, P3)>& signal)
    {
        std::remove_cvref_t<P1> copy(a);
        EmitThreeArgs(copy, b, c, signal);
    }
    // For callables that return a text: the text of the last one called, or
    // the empty text when none was called.
    template <class R>
    static R EmitGetStr(const CSignalPtr<R()>& signal)
    {
        return Run<R>(signal, nullptr);
    }
    // For callables that take a name by reference and return bytes: the bytes
    // of the last one called, or empty bytes when none was called.
    template <class R, class P>
    static R EmitGetBytes(const CSignalPtr<R(P)>& signal, std::remove_cvref_t<P>& name)
    {
        void* args[] = {std::addressof(name)};
        return Run<R>(signal, args);
    }
    template <class R, class P>
    static R EmitGetBytes(const CSignalPtr<R(P)>& signal, const std::remove_cvref_t<P>& name)
    {
        std::remove_cvref_t<P> copy(name);
        return EmitGetBytes(signal, copy);
    }

    // Takes a connection out of the list; during an emission it is only
    // flagged, and removed when the outermost emission ends.
    void Unlink(CConnection* connection);
    // Removes the connections flagged during an emission.
    void Compact();
    // Empties the list, letting go of every connection.
    void DisconnectAll();

    // The number of connections in the list, flagged ones included.
    size_t ConnectionCount() const;
    uint32_t EmissionDepth() const { return m_depth; }

private:
    CSignal() : CCallable(nullptr) {}
    ~CSignal() override;

    // Calls every connected callable that is not passed over.
    void Walk(void* const* args, void* result);

    template <class R>
    static R Run(const CRefPtr<CSignal>& signal, void* const* args)
    {
        CSignal* s = signal.Get();
        if constexpr (std::is_void_v<R>)
        {
            if (s)
                s->Walk(args, nullptr);
        }
        else
        {
            R result{};
            if (s)
                s->Walk(args, &result);
            return result;
        }
    }

    uint32_t m_depth = 0;
    CConnection* m_head = nullptr;
    CConnection* m_tail = nullptr;
};

// A callable bound to a member function of a tracked object. When the object
// dies the delegate is cut: it leaves the object's block, disconnects every
// connection using it, and is freed when nothing else holds it.
class CDelegate : public CCallable
{
public:
    CUserLink* UserLink() override { return &m_link; } // the link in the target's block
    void Dispose(int byBlock) override { Cut(byBlock); }
    // byBlock 0 unlinks the delegate from its target's block first.
    void Cut(int byBlock);
    // The target's block while the delegate is bound.
    CTrackableBlock* TargetBlock() const { return m_block; }

protected:
    explicit CDelegate(InvokeFn invoke) : CCallable(invoke) {}
    ~CDelegate() override;
    // Links the delegate into the target's block (made when absent).
    void Bind(CTrackable& target);

private:
    void Unbind();

    CTrackableBlock* m_block = nullptr;
    CUserLink m_link;
};

template <class Sig, class T, class F>
class CMemberDelegate;

template <class R, class... P, class T, class F>
class CMemberDelegate<R(P...), T, F> final : public CDelegate
{
public:
    CMemberDelegate(T* target, F fn) : CDelegate(&Invoke), m_target(target), m_fn(fn) { Bind(*target); }

private:
    static void Invoke(void* const* args, void* result, CCallable* self)
    {
        auto* d = static_cast<CMemberDelegate*>(self);
        T* target = d->m_target;
        F fn = d->m_fn;
        sig_detail::Call<R, P...>(args, result,
                                  [target, fn](auto&... a) -> decltype(auto) { return (target->*fn)(a...); });
    }

    T* m_target;
    F m_fn;
};

// A callable over a plain function: no target, never cut.
template <class Sig>
class CFunctionDelegate;

template <class R, class... P>
class CFunctionDelegate<R(P...)> final : public CCallable
{
public:
    using Fn = R (*)(P...);
    explicit CFunctionDelegate(Fn fn) : CCallable(&Invoke), m_fn(fn) {}

private:
    static void Invoke(void* const* args, void* result, CCallable* self)
    {
        Fn fn = static_cast<CFunctionDelegate*>(self)->m_fn;
        sig_detail::Call<R, P...>(args, result, [fn](auto&... a) -> decltype(auto) { return fn(a...); });
    }

    Fn m_fn;
};

// A callable that forwards to an inner callable through an invoke function of
// its own. It stands in the inner callable's users list: when the inner one
// is cut, the adaptor and its connections go too.
class CDelegateAdaptor : public CCallable
{
public:
    CUserLink* UserLink() override { return &m_link; }
    void Dispose(int byCallable) override { Disconnect(byCallable); }
    void Disconnect(int byCallable);
    CCallable* Inner() const { return m_inner; }

protected:
    // An empty or dead inner callable leaves the adaptor forwarding nothing.
    CDelegateAdaptor(InvokeFn invoke, CCallable* inner);
    ~CDelegateAdaptor() override;

private:
    CCallable* m_inner = nullptr; // one reference
    CUserLink m_link;
};

// Binds one value to a one-value callable, so that a signal without values
// reaches a handler that takes one. The value is destroyed with the adaptor.
template <class R, class A>
class CBoundDelegateAdaptor final : public CDelegateAdaptor
{
public:
    CBoundDelegateAdaptor(CCallable* inner, A value) : CDelegateAdaptor(&Invoke, inner), m_value(std::move(value)) {}

private:
    static void Invoke(void* const* args, void* result, CCallable* self)
    {
        (void)args;
        auto* a = static_cast<CBoundDelegateAdaptor*>(self);
        CRefPtr<CCallable> inner(a->Inner()); // kept while it runs
        if (!inner)
            return;
        void* innerArgs[] = {std::addressof(a->m_value)};
        inner->Invoke(innerArgs, result);
    }

    A m_value;
};

// Delegate factories. Each makes a callable and returns it in a handle that
// holds its first reference. The signature is the member function's own;
// give Sig explicitly when the handler takes a related type (a base class
// pointer, say).
template <class Sig = void, class T, class C, class R, class... P>
auto MakeDelegate(T* target, R (C::*fn)(P...))
{
    static_assert(std::is_base_of_v<CTrackable, T>, "a delegate's target must be a tracked object");
    using S = std::conditional_t<std::is_void_v<Sig>, R(P...), Sig>;
    if (!target)
        return CDelegatePtr<S>();
    return CDelegatePtr<S>(new CMemberDelegate<S, T, R (C::*)(P...)>(target, fn));
}

template <class Sig = void, class T, class C, class R, class... P>
auto MakeDelegate(T* target, R (C::*fn)(P...) const)
{
    static_assert(std::is_base_of_v<CTrackable, T>, "a delegate's target must be a tracked object");
    using S = std::conditional_t<std::is_void_v<Sig>, R(P...), Sig>;
    if (!target)
        return CDelegatePtr<S>();
    return CDelegatePtr<S>(new CMemberDelegate<S, T, R (C::*)(P...) const>(target, fn));
}

// The named forms used across the program. They differ only in what the
// handler takes; a target whose CTrackable is a virtual base is reached the
// same way as any other.
template <class T, class F>
auto MakeDialogDelegate1(T* target, F fn)
{
    return MakeDelegate(target, fn);
}
template <class T, class F>
auto MakeDialogDelegateRef(T* target, F fn)
{
    return MakeDelegate(target, fn);
}
template <class T, class F>
auto MakeDialogDelegate2(T* target, F fn)
{
    return MakeDelegate(target, fn);
}
template <class T, class F>
auto MakeAppDelegate(T* target, F fn)
{
    return MakeDelegate(target, fn);
}
template <class T, class F>
auto MakeObjectDelegate1(T* target, F fn)
{
    return MakeDelegate(target, fn);
}
template <class T, class F>
auto MakeVbaseDelegate0(T* target, F fn)
{
    return MakeDelegate(target, fn);
}

template <class R, class... P>
CDelegatePtr<R(P...)> MakeFunctionDelegate(R (*fn)(P...))
{
    if (!fn)
        return CDelegatePtr<R(P...)>();
    return CDelegatePtr<R(P...)>(new CFunctionDelegate<R(P...)>(fn));
}

// A callable for a signal without values that calls inner with value.
template <class R, class P, class A>
CDelegatePtr<R()> MakeBoundDelegate(const CDelegatePtr<R(P)>& inner, A&& value)
{
    using V = std::remove_cvref_t<P>;
    return CDelegatePtr<R()>(new CBoundDelegateAdaptor<R, V>(inner.Get(), V(std::forward<A>(value))));
}
