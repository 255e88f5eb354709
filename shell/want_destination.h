// The application's want-destination flag: set while a destination search
// was opened to give the route its destination (the "AddressBook" command and
// its kin with a destination form), read by the search dialogs when they hand
// a chosen point on and by the application's handling of dialog results.
// One process-wide value; main thread only.
//
// Here: The want-destination flag (want_destination.*): one process-wide
// value, set by the destination commands, read by the search dialogs and the
// handling of dialog results.
#pragma once

bool IsDestinationWanted();
void SetDestinationWanted(bool wanted);
