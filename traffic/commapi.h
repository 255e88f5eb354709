// The command interface: another program on the device (the controlling
// program) drives the navigator with binary messages (traffic/commapi_format.h)
// and gets a reply to each; the navigator sends it callbacks of the same
// form. One object of class commapi exists while [application] "commapi" is
// "true"; it is connected to the message signal of each transport and runs
// Dispatch on the transport's thread.
//
// What Dispatch does to the rest of the program goes through a host
// (ICommApiHost): commands posted by text, the current GPS fix, and jobs run
// on the main thread (the route editor, bringing the window forward or
// handing the screen back, reading the confirmation box's answer) that the
// transport thread waits for, at most kMainThreadWaitMs. Address lookups run
// on the transport thread under the address database's lock.
//
// Every length, count and offset of a message is checked against the bytes
// received before it is used.
//
// Threads: Dispatch on the transports' threads (one at a time per
// transport); SendCallback on the main thread (and any other, serialised by
// the object's lock); construction, SetGeocoder and destruction on the main
// thread. The destructor ends every wait of Dispatch and stops the TCP server
// it started before the object goes.
//
// Here: binary messages of a controlling program on this device (16-byte
// header: total length, version 1, header size 16, code, 0; layouts in
// commapi_format.h), over TCP on 127.0.0.1 only ([application] "commapiPort",
// default 27022; 0 takes a free port); the application through ICommApiHost
// (CAppCommApiHost: posted commands, CMyApp::GetCurrentFix, main-thread jobs
// of shell/main_thread_jobs.h, the route editor "rtedDlg" through
// shell/route_editor_access.h, the confirmation box "confirmDlg"); the address
// database (CGeocoder, its lock held per lookup). Out: replies (0x10000001
// success, 0x10000002 failure; 4097 a 256-byte CommPositionRecord, 4100 with
// wait the box's answer, 4104 a count and 500-byte CommAddressResult records);
// posted commands ("Navigate", "Quit FORCE", "ShowCoordsOnMap %i, %i[#%i]",
// "ShowMessageBoxEx %02d__~text", "SendCommAPICBK 261#query"); route editor
// calls as one main-thread job per navigation request; callbacks
// (SendCallback, sent by the application's "SendCommAPICBK") on new
// connections to 127.0.0.1:"commapiCallbackPort" (27025), connect 1000 ms,
// send 2000 ms. every count and length of a message is checked against the
// bytes received (64-bit products); 4101/4103 with too few bytes fail and
// leave the route alone; 4100's text is shown literally ("~"); one message box
// wait at a time across transports, ended by the box or by the interface's
// end; a main-thread job not started within 10 s is answered with failure and
// never runs. Lookups: an unknown city (no name fits) gives nothing (callback
// 261), not the closest names. the server's poll and dispatch threads
// (Dispatch runs on the latter); SendCallback under the object's lock (main
// thread); the log under its lock. ~commapi ends Dispatch's waits and stops
// the server before the object goes (CMyApp::OnExit deletes it first).
#pragma once

#include "addressdb/geocoder.h"
#include "core/str.h"
#include "core/trackable.h"
#include "core/types.h"
#include "gps/gps_fix.h"
#include "platform/sync.h"
#include "shell/route_editor_access.h"
#include "traffic/commapi_format.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CTrafficClient;

// One result of an address lookup, as sent (500 bytes).
struct CommAddressResult
{
    std::array<u8, kCommAddressResultSize> bytes{};

    static CommAddressResult Make(i32 latitude, i32 longitude, u32 kind, const CStr& text);
    i32 Latitude() const;
    i32 Longitude() const;
    u32 Kind() const;
    CStr Text() const;
};

// The position record of request 4097, as sent (256 bytes).
struct CommPositionRecord
{
    std::array<u8, kCommPositionRecordSize> bytes{};
};

// What the dispatcher needs of the application.
class ICommApiHost
{
public:
    virtual ~ICommApiHost() = default;
    // Any thread.
    virtual void PostCommand(const CStr& text) = 0;
    virtual void GetCurrentFix(CGpsFix& fix) = 0;
    // Runs job on the main thread and waits up to timeoutMs for it; false
    // when it did not run in time (it never runs then).
    virtual bool RunOnMainThread(const std::function<void()>& job, u32 timeoutMs) = 0;
    // The main thread only (inside jobs).
    virtual void ExecuteCommand(const CStr& text) = 0;
    virtual IRouteEditor* FindRouteEditor() = 0;
    virtual void BringToFront() = 0;
    virtual void MinimizeToShell() = 0;
    // The answer of the dialog "confirmDlg"; false when there is none.
    virtual bool GetConfirmResult(i32& result) = 0;
};

class commapi : public virtual CTrackable
{
public:
    // The longest a transport thread waits for the main thread.
    static constexpr u32 kMainThreadWaitMs = 10000;
    // The callback port's default and the limits of a callback.
    static constexpr u16 kDefaultCallbackPort = 27025;
    static constexpr u32 kCallbackConnectMs = 1000;
    static constexpr u32 kCallbackSendMs = 2000;
    // The named event the message box command sets when its box has closed.
    static constexpr const char* kMessageBoxEvent = "commapi::hmsg";

    explicit commapi(ICommApiHost& host);
    ~commapi() override;
    commapi(const commapi&) = delete;
    commapi& operator=(const commapi&) = delete;

    // The address database for lookups (null: none), and the text shown for
    // a street without a name (the translated "__munic_center").
    void SetGeocoder(CGeocoder* geocoder, const CStr& unnamedStreetText);
    void SetCallbackPort(u16 port) { m_callbackPort = port; }
    u16 GetCallbackPort() const { return m_callbackPort; }

    // Ends the waits of Dispatch (the message box, the main thread, the
    // address database) for good, so that transport threads return; the
    // destructor does it too. For owners that stop transports first.
    void EndWaits();

    // The handler of every transport's message signal. message holds
    // exactly the received bytes; reply is empty on entry and sent when it
    // is not empty afterwards.
    void Dispatch(const CStrA& message, const u32& transport, CStrA& reply);

    // Sends a callback (header and payload) on the transport of the last
    // message dispatched; true when it was delivered.
    bool SendCallback(u32 code, const CStrA& payload);
    u32 GetTransport() const { return m_transport.load(); }

    // The address lookup of requests 4103 and 4104: the query's fields are
    // country, city, street and house number. Appends to results; true when
    // the query resolved to exactly one result, or a house number was asked
    // for and matched.
    bool LookupAddress(const CStr& query, std::vector<CommAddressResult>& results);

    static CommPositionRecord MakePositionRecord(const CGpsFix& fix);
    // The field of text from position to the next "," (or the end); position
    // moves past that comma (field length plus one). At or past the end: an
    // empty field and position unchanged.
    static CStr NextField(const CStr& text, u32& position);
    // A callback payload: the text as UTF-16LE with its terminator.
    static CStrA TextPayload(const CStr& text);
    // "Navigate" with the argument CommRouteFlags choose.
    static CStr NavigateCommand(u32 flags);

    // The TCP transport: starts the client's server on 127.0.0.1:port (0: a
    // free port), whose messages go to the client's message signal with
    // transport 1. False when it cannot listen. A server already running is
    // kept.
    bool StartServer(CTrafficClient& client, u16 port);
    // The client whose server this object started is going first.
    void ForgetServer(const CTrafficClient* client);
    // Sends one message on a new connection to 127.0.0.1 at the callback
    // port: connect within kCallbackConnectMs, send within kCallbackSendMs.
    // True when all of it was sent.
    bool SendTcp(const CStrA& message);

private:
    void Reply(CStrA& reply, u32 code) const;
    void Navigate(u32 code, const u8* payload, u32 size, bool& success);
    void MessageBox(const u8* payload, u32 size, CStrA& reply, bool& success);
    void Lookup(const u8* payload, u32 size, CStrA& reply, bool& success);
    void ShowOnMap(const u8* payload, u32 size, bool& success);
    void PostAddressNotFound(const CStr& query);
    bool TakeGeocoderLock(CGeocoder& geocoder);

    ICommApiHost& m_host;
    // Set on the main thread, read by the transports' threads.
    std::atomic<CGeocoder*> m_geocoder{nullptr};
    std::mutex m_unnamedStreetLock;
    CStr m_unnamedStreet;
    // Written by every transport's thread: atomic.
    std::atomic<u32> m_transport{kCommTransportTcp};
    plat::CountedCriticalSection m_lock; // serialises SendCallback
    u32 m_busy = 0;
    u16 m_callbackPort = kDefaultCallbackPort;
    CTrafficClient* m_serverClient = nullptr;
    // Set by the destructor: waits of Dispatch end.
    std::atomic<bool> m_closing{false};
    plat::Event m_closingEvent{true, false};
};
