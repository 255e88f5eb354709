// The commands that belong to the command interface: "SendCommAPICBK" sends
// a callback to the controlling program, "ShowMessageBoxEx" shows the
// message box a controlling program asked for and tells its waiting
// transport when the box has closed. Main thread.
//
// Here: ("SendCommAPICBK %u[#text]": a callback, the text as UTF-16LE with its
// terminator; "ShowMessageBoxEx %d__text": the confirmation box on panel 0, a
// type outside 0..7 as 0, then the named event "commapi::hmsg" set);
// start-up's StartCommandInterface (network log by [logger] "network", the
// command interface by [application] "commapi", "commapiPort" 27022,
// "commapiCallbackPort" 27025); OnExit deletes it first; callback 258 after
// the first screen, 1 before the quit work; the map databases change under the
// address database's lock.
#include "shell/app/my_app.h"

#include "platform/sync.h"

namespace
{
// Reads an unsigned decimal number from the start of text; false when there
// is none (or it does not fit 32 bits).
bool ReadNumber(const CStr& text, u32& position, u32& value)
{
    u64 v = 0;
    const u32 start = position;
    while (position < text.GetLength() && text[position] >= u'0' && text[position] <= u'9')
    {
        v = v * 10 + static_cast<u32>(text[position] - u'0');
        if (v > 0xFFFFFFFFu)
            return false;
        position++;
    }
    value = static_cast<u32>(v);
    return position > start;
}
} // namespace

void CMyApp::OnSendCommApiCallback(const CStr& argument)
{
    // "%u" or "%u#%s": the code, then the text after "#" as UTF-16LE with
    // its terminator (a single character too).
    u32 position = 0;
    u32 code = 0;
    if (!ReadNumber(argument, position, code) || !m_commapi)
        return;
    CStrA payload;
    if (position < argument.GetLength() && argument[position] == u'#' && position + 1 < argument.GetLength())
        payload = commapi::TextPayload(argument.Mid(position + 1));
    m_commapi->SendCallback(code, payload);
}

void CMyApp::OnShowMessageBoxEx(const CStr& argument)
{
    // "%d__" then the message; a type outside 0..7 is shown as a notice.
    u32 position = 0;
    bool negative = false;
    if (position < argument.GetLength() && (argument[0] == u'-' || argument[0] == u'+'))
    {
        negative = argument[0] == u'-';
        position++;
    }
    u32 number = 0;
    const bool hasType = ReadNumber(argument, position, number);
    i32 type = hasType && !negative && number <= 7 ? static_cast<i32>(number) : 0;
    if (position + 1 < argument.GetLength() && argument[position] == u'_' && argument[position + 1] == u'_')
        position += 2;
    const CStr message = argument.Mid(position);
    RunConfirmBox(type, message, /*seconds=*/0, /*panel=*/0);
    // The transport that waits for the box's answer goes on, whether the
    // box was shown or another one was already open.
    if (std::shared_ptr<plat::Event> closed =
            plat::OpenNamedEvent(commapi::kMessageBoxEvent, /*manualReset=*/false, /*initialState=*/false))
        closed->Set();
}
