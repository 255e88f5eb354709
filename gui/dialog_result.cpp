/*
 * Keeps two independent sets of state, the waiting dialog result and the pick in progress, in
 * statics that Result() and Pick() build on first use. Storing a result fills the fields, marks it
 * available and emits its signal; taking it resets the flags. A pick must pass the mode and kind
 * checks in SubmitPickedLocation before it is stored and announced, so the request and the pick
 * mode have to be set first. Taking a pick ends it, handler included, unless the request has
 * kPickKeep.
 */
#include "gui/dialog_result.h"

#include "gui/app_hooks.h"

namespace
{
const char16_t kShowMapPickLabel[] = u"dlg_address_showmap";

// Coordinates at or above this (both of them) mean "nothing picked".
constexpr i32 kNoPickThreshold = 0x70000000;

struct DialogResultState
{
    CGeoPoint position;
    CGeoPoint secondPosition;
    CStr text1;
    CStr text2;
    bool available = false;
    bool destinationRequest = false;
    CSignalPtr<void()> onResult;
};

struct PickState
{
    bool pickMode = false;
    PickRequest request;
    CStr label = kShowMapPickLabel;
    bool menuChooseSearch = false;
    CGeoPoint picked;  // unset: both coordinates 0x7fffffff
    CGeoPoint picked2; // cleared together with picked
    CStr text1;
    CStr text2;
    CSignalPtr<void()> onPick;
    CConnectionPtr handler;
};

DialogResultState& Result()
{
    static DialogResultState state;
    return state;
}

PickState& Pick()
{
    static PickState state;
    return state;
}

void ExecuteIfApp(const char16_t* command)
{
    if (IAppFrameHooks* app = GetAppFrameHooks())
        app->ExecuteCommand(command);
}
} // namespace

// ---- Dialog result ----

namespace
{
void StoreDialogResult(const CGeoPoint& position, const CGeoPoint& secondPosition, const CStr& text1,
                       const CStr& text2)
{
    DialogResultState& r = Result();
    r.position = position;
    r.secondPosition = secondPosition;
    r.text1 = text1;
    r.text2 = text2;
    r.available = true;
    // Emitted last, so a handler that calls TakeDialogResult at once finds the new values and the
    // available flag set.
    CSignal::EmitNoArgs(r.onResult);
}
} // namespace

void SetDialogResult(const CGeoPoint& position, const CStr& text1, const CStr& text2)
{
    StoreDialogResult(position, CGeoPoint(), text1, text2);
}

void SetDialogResultEx(const CGeoPoint& position, const CGeoPoint& secondPosition, const CStr& text1,
                       const CStr& text2)
{
    StoreDialogResult(position, secondPosition, text1, text2);
}

bool TakeDialogResult(CGeoPoint& position, CStr& text1, CStr& text2)
{
    DialogResultState& r = Result();
    if (!r.available)
        return false;
    position = r.position;
    text1 = r.text1;
    text2 = r.text2;
    r.text1.Clear();
    r.text2.Clear();
    r.available = false;
    // The request ends with this result, so IsDestinationRequest answers false until it is set
    // again.
    r.destinationRequest = false;
    return true;
}

bool IsDialogResultAvailable()
{
    return Result().available;
}

CGeoPoint GetDialogResultSecondPosition()
{
    return Result().secondPosition;
}

void SetDestinationRequest(bool request)
{
    Result().destinationRequest = request;
}

bool IsDestinationRequest()
{
    return Result().destinationRequest;
}

CSignalPtr<void()>& DialogResultSignal()
{
    return Result().onResult;
}

// ---- Pick mode ----

PickRequest& CurrentPickRequest()
{
    return Pick().request;
}

void SetPickMode(bool on, bool runMenuCommands)
{
    PickState& p = Pick();
    // The old mode is compared before it is overwritten below, so asking for the mode that is
    // already set runs no command.
    if (p.pickMode != on && runMenuCommands)
        ExecuteIfApp(on ? u"SaveMenuStartPos" : u"RestoreMenuStartPos");
    p.pickMode = on;
}

bool IsPickMode()
{
    return Pick().pickMode;
}

bool SubmitPickedLocation(u32 kind, const CGeoPoint& position, const CStr& text1, const CStr& text2,
                          bool closeDialog)
{
    PickState& p = Pick();
    // One shared bit is enough: with acceptedKinds 6, kind 4 gives 4 and passes, while kind 1
    // gives 0 and is refused. The default mask 0 refuses every kind.
    if (!p.pickMode || (kind & p.request.acceptedKinds) == 0)
        return false;
    p.picked = position;
    p.text1 = text1;
    p.text2 = text2;
    // The pick is stored before the command runs, so whatever reacts to the closing dialog can
    // already take it.
    if (closeDialog && !(p.request.flags & kPickKeep))
        ExecuteIfApp(u"CloseDialog");
    if (p.handler.Get())
        CSignal::EmitNoArgs(p.onPick);
    return true;
}

void SetPickedSecondPosition(const CGeoPoint& position)
{
    Pick().picked2 = position;
}

bool TakePickedLocation(CGeoPoint& position, CStr& text1, CStr& text2)
{
    // The second position is dropped here, yet it is cleared along with the pick unless picks are
    // kept.
    CGeoPoint second;
    return TakePickedLocation(position, second, text1, text2);
}

bool TakePickedLocation(CGeoPoint& position, CGeoPoint& secondPosition, CStr& text1, CStr& text2)
{
    PickState& p = Pick();
    // Both coordinates must reach the threshold, so one large value alone still counts as a pick.
    // An unset position has 0x7fffffff twice and is turned away.
    if (p.picked.lat >= kNoPickThreshold && p.picked.lon >= kNoPickThreshold)
        return false;
    position = p.picked;
    secondPosition = p.picked2;
    text1 = p.text1;
    text2 = p.text2;
    if (!(p.request.flags & kPickKeep))
    {
        p.picked = CGeoPoint();
        p.picked2 = CGeoPoint();
        ReleasePickHandler();
    }
    return true;
}

void ConnectPickHandler(const CDelegatePtr<void()>& handler)
{
    PickState& p = Pick();
    // Released before connecting, so one pick does not reach two handlers.
    ReleasePickHandler();
    p.handler.Reset(CSignal::Connect(p.onPick, handler));
}

void ReleasePickHandler()
{
    CConnectionPtr& handler = Pick().handler;
    if (handler.IsAlive())
        handler.Disconnect();
    handler.Release();
}

bool HasPickHandler()
{
    return Pick().handler.Get() != nullptr;
}

const CStr& GetPickLabel()
{
    return Pick().label;
}

void SetPickLabel(const CStr& label)
{
    Pick().label = label;
}

void UseShowMapPickLabel()
{
    PickState& p = Pick();
    if (p.request.labelFixed == 0)
        p.label = kShowMapPickLabel;
}

void SetMenuChooseSearch(bool on)
{
    Pick().menuChooseSearch = on;
}

bool IsMenuChooseSearch()
{
    return Pick().menuChooseSearch;
}
