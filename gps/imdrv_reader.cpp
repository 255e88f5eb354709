/*
 * Polls the driver library on the reader thread and passes each whole record on through the
 * parser. Start loads the library and resolves its functions before the thread exists, so Run can
 * call them unchecked.
 */
#include "gps/imdrv_reader.h"

CGpsImDrvReader::CGpsImDrvReader() = default;

CGpsImDrvReader::~CGpsImDrvReader()
{
    Stop();
}

void CGpsImDrvReader::ForgetFunctions()
{
    m_openDevice = nullptr;
    m_getPosition = nullptr;
    m_closeDevice = nullptr;
    m_getDeviceStatus = nullptr;
}

void CGpsImDrvReader::UnloadLibrary()
{
    // The thread calls through the function pointers, so it must have ended before they are
    // cleared and the library goes.
    Stop();
    ForgetFunctions();
    m_library.Unload();
}

bool CGpsImDrvReader::Start(CNmeaParser* parser)
{
    Stop();
    if (!m_library.IsLoaded())
    {
        RegisterGpsdDriverLibrary();
        if (!m_library.Load(kImDrvLibraryName))
            return false;
        m_openDevice = reinterpret_cast<ImDrvGPSOpenDeviceFn>(m_library.Find("ImDrvGPSOpenDevice"));
        m_getPosition = reinterpret_cast<ImDrvGPSGetPositionFn>(m_library.Find("ImDrvGPSGetPosition"));
        m_closeDevice = reinterpret_cast<ImDrvGPSCloseDeviceFn>(m_library.Find("ImDrvGPSCloseDevice"));
        m_getDeviceStatus = reinterpret_cast<ImDrvGetDeviceStatusFn>(m_library.Find("ImDrvGetDeviceStatus"));
    }
    if (!m_openDevice || !m_getPosition || !m_closeDevice || !m_getDeviceStatus)
    {
        // Unloading a library that lacks a function makes the next Start load and resolve afresh.
        ForgetFunctions();
        m_library.Unload();
        return false;
    }
    m_parser = parser;
    return CGpsReaderThread::Start() == kStarted;
}

void CGpsImDrvReader::Run(uint32_t)
{
    // Comes before the open, so Start succeeds without waiting for the device. A failed open shows
    // only in the state, which ThreadMain sets back to stopped.
    SignalStarted();
    SetState(GPS_READER_CONNECTING);
    const intptr_t device = m_openDevice(0, 0, 0, 0);
    if (device == kImDrvNoDevice)
        return;

    SetState(GPS_READER_CONNECTED);
    CGpsFix record;
    m_parser->ResetReceiverState();
    while (ShouldRun())
    {
        uint32_t word = 0;
        if (m_getPosition(device, &record, /*waitMs=*/-1, /*flags=*/0, &word) == kImDrvOk)
        {
            SetState(GPS_READER_VALID_GPS);
            m_parser->CurrentGpsFix() = record;
            m_parser->EmitGpsFix(record.mask);
        }
        else
        {
            // Every result but kImDrvOk lands here, a mere time-out included.
            m_parser->ResetReceiverState();
            bool stop = false;
            OnConnectionLost(stop);
        }
        Pause(kPassPauseMs);
    }
    // The device is closed, so the library lets go of its connection.
    m_closeDevice(device);
}
