// The want-destination flags. The dialogs' flag is set while a destination
// search was opened to give the route its destination (the "AddressBook"
// command and its kin with a destination form) or to hand a chosen point back
// to the dialog that asked for it; the search dialogs read it when they hand
// a chosen point on (as a dialog result rather than a point on the map).
// The application keeps a copy, read by its handling of dialog results: a
// result becomes the route's destination only while the copy is set. The copy
// follows the flag, except while "PushAppWantDest" has saved it: a dialog that
// waits for a chosen point of its own (the favourite and point-of-interest
// searches near an address) sets the flag and clears the copy, so that the
// point comes back to it and is not routed to. "PopAppWantDest" restores the
// copy saved last. Process-wide values; main thread only.
//
// Here: The want-destination flags (want_destination.*): the dialogs' flag
// and the application's copy with its stack of saved values.
#pragma once

bool IsDestinationWanted();
// Sets the dialogs' flag, and the application's copy too while none is saved.
void SetDestinationWanted(bool wanted);

// The application's copy.
bool IsAppDestinationWanted();
void SetAppDestinationWanted(bool wanted);
// Saves the copy and sets it; the dialogs' flag is left as it is.
void PushAppDestinationWanted(bool wanted);
// Restores the copy saved last; false (and nothing changed) when none is saved.
bool PopAppDestinationWanted();
// Both flags cleared and the saved values dropped (a fresh start).
void ResetDestinationWanted();
