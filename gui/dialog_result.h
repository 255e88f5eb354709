// Two process-wide mailboxes for positions chosen on screens.
//
// The dialog result: a dialog that lets the user choose a position (an
// address, a point of interest, a map point) leaves it here for the dialog or
// command that asked; the asker takes it once.
//
// Pick mode: while a command has a search or map dialog open for picking, a
// picked location is submitted here, checked against the kinds the request
// accepts, and handed to the one handler the command installed.
//
// Commands run through the application frame (gui/app_hooks.h); without a
// frame none are run. Main thread only.
//
// The mailbox: SetDialogResult(Ex), TakeDialogResult (once), the destination
// request, DialogResultSignal. Pick mode: PickRequest; SetPickMode runs
// "SaveMenuStartPos" / "RestoreMenuStartPos"; SubmitPickedLocation runs
// "CloseDialog" unless kPickKeep; TakePickedLocation; one handler through
// ConnectPickHandler; the menu's choose-search flag (SetMenuChooseSearch).
#pragma once

#include "core/geo.h"
#include "core/signal.h"
#include "core/str.h"
#include "core/types.h"

// ---- Dialog result ----

// Stores a position and two texts (name, description), marks the result
// available and emits DialogResultSignal. A plain result has no second
// position: an earlier result's one would name another place.
void SetDialogResult(const CGeoPoint& position, const CStr& text1, const CStr& text2);
// The same with a second position.
void SetDialogResultEx(const CGeoPoint& position, const CGeoPoint& secondPosition, const CStr& text1,
                       const CStr& text2);
// Hands out the waiting result once: copies it out, empties the stored
// texts, clears the available and destination-request flags. False, with
// nothing changed, when no result waits. The second position stays.
bool TakeDialogResult(CGeoPoint& position, CStr& text1, CStr& text2);

bool IsDialogResultAvailable();
// The second position of the last result (unset after a plain
// SetDialogResult).
CGeoPoint GetDialogResultSecondPosition();
// Set by the shell when it asks the search dialogs for a destination.
void SetDestinationRequest(bool request);
bool IsDestinationRequest();
// Emitted without values whenever a result is stored.
CSignalPtr<void()>& DialogResultSignal();

// ---- Pick mode ----

// Bits of PickRequest::flags.
constexpr u32 kPickKeep = 16; // a pick stays after it is taken, and closes no dialog

// What the command that opened a dialog for picking asked for.
struct PickRequest
{
    u32 flags = 0;
    u32 acceptedKinds = 0; // a mask; a pick's kind must share a bit with it
    u32 labelFixed = 0;    // non-zero: the pick label must not be replaced
};

// The request the next picks are checked against; the shell fills it before
// opening the dialog.
PickRequest& CurrentPickRequest();

// Switches pick mode. With runMenuCommands, a change runs "SaveMenuStartPos"
// (entering) or "RestoreMenuStartPos" (leaving), so the menu comes back where
// it was.
void SetPickMode(bool on, bool runMenuCommands);
bool IsPickMode();

// Stores a picked location when pick mode is on and the kind is accepted;
// then runs "CloseDialog" when asked to and the request does not keep picks,
// and emits the pick signal to the installed handler. False when refused.
bool SubmitPickedLocation(u32 kind, const CGeoPoint& position, const CStr& text1, const CStr& text2,
                          bool closeDialog);
// Copies out the picked location. Unless the request keeps picks, the
// location is cleared and the handler released. False when nothing was
// picked (both coordinates at 0x70000000 or above).
bool TakePickedLocation(CGeoPoint& position, CStr& text1, CStr& text2);

// The second position of the next pick, set by the picking dialog before
// SubmitPickedLocation; it is cleared with the pick.
void SetPickedSecondPosition(const CGeoPoint& position);
// TakePickedLocation with the pick's second position.
bool TakePickedLocation(CGeoPoint& position, CGeoPoint& secondPosition, CStr& text1, CStr& text2);

// Installs the one pick handler (releasing an earlier one).
void ConnectPickHandler(const CDelegatePtr<void()>& handler);
void ReleasePickHandler();
bool HasPickHandler();

// The text id of the action offered while picking; "dlg_address_showmap"
// at first.
const CStr& GetPickLabel();
void SetPickLabel(const CStr& label);
// Back to "dlg_address_showmap" unless the label is fixed.
void UseShowMapPickLabel();
// Set by the destination commands when they start a search in choose mode
// from the main menu; the main menu clears it when it closes.
void SetMenuChooseSearch(bool on);
bool IsMenuChooseSearch();
