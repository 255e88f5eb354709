// The start-up sequence: one fixed order, on the main thread, before the
// first frame. Configuration variables are loaded with change notifications
// off, the dialogs are set up while nothing reacts to changes, and one
// notification pass at the end brings every dependant up to date. Every
// stage advances the splash screen.
//
// Here: InitInstance: switches, splash and its steps, configuration with
// notifications off, packs, first-run language, the screen skin (before the
// splash's first paint: it gives the bar, fonts and background), device model
// and description, NotifyAll, configuration saved; InitFavoritesFolder scans
// "<program folder>/favorites" into the favourites store and answers the
// resource locator's "$/" + set name with the set's icon, else "/fav.png"; the
// alert sound names filled when empty, the category switches built.
#include "shell/app/my_app.h"

#include "core/app_folder.h"
#include "core/fsys.h"
#include "core/log.h"
#include "core/text_convert.h"
#include "gui/dialog_manager.h"
#include "gui/keyboard_dialog.h"
#include "gui/localize.h"
#include "platform/paths.h"
#include "poi/alert_sounds.h"
#include "shell/base_packs.h"
#include "shell/command.h"
#include "shell/frame_state.h"
#include "shell/shell_services.h"

#include <cstdio>
#include <new>
#include <string>

namespace
{
// Steps of the splash besides one per configuration variable: room for every
// counted stage up to the map databases, which count their own.
constexpr i32 kSplashStartSteps = 106;
// The text language when settings.ini names none the language table knows.
constexpr i32 kDefaultLanguage = 9;
// A first run on a screen this narrow or narrower keeps road names short.
constexpr i32 kNarrowScreen = 320;
// The command interface's TCP port unless [application] "commapiPort" names another.
constexpr i32 kCommApiPort = 27022;
// [traffic] "trafficProvider" of our own traffic service, whose splash shows
// no partner logo.
constexpr char16_t kOwnTrafficProvider[] = u"velquor";
// Where the device maker's phone dialer is installed, when it is.
constexpr char kPhoneDialerPath[] = "\\My Flash disk\\Program Files\\MobilePhone\\Dialer.exe";

// A switch of settings.ini: "true" or "false" exactly; any other text
// leaves the target as it was.
void ReadSwitch(const char16_t* section, const char16_t* key, bool& target, bool falseClears = true)
{
    const CStr value = GetIniString(section, key);
    if (value == u"true")
        target = true;
    else if (value == u"false" && falseClears)
        target = false;
}

bool IniIsTrue(const char16_t* section, const char16_t* key)
{
    return GetIniString(section, key) == u"true";
}

// Device models with a behaviour of their own. None is known on this
// platform; a model name added here takes effect at the next start.
const std::initializer_list<const char16_t*> kModelsWithoutQuit = {};     // no quit item, no quit question
const std::initializer_list<const char16_t*> kModelsQuitUnasked = {};     // no quit question
const std::initializer_list<const char16_t*> kModelsWithPhone = {};       // the phone item shown

bool ModelIn(const CStr& model, std::initializer_list<const char16_t*> list)
{
    for (const char16_t* entry : list)
    {
        if (model == entry)
            return true;
    }
    return false;
}

// The splash's loading text, built once per run.
const CStr& GetSplashLoadingText()
{
    static const CStr text = [] {
        CStr t = TranslatedText(CStr(u"splash_loading_ui"));
        // The program file carries no version string here, so nothing follows.
        return t;
    }();
    return text;
}

void Fatal(BasePacksResult result)
{
    FatalAppError(BasePacksFailureText(result));
}
} // namespace

void CMyApp::InitInstance()
{
    ReadStartupSwitches();
    TraceCheckpoint("app-ppc", u"entered InitInstance()");
    TraceCheckpoint("app-ppc", u"Creating splash dialog");
    CreateSplash();
    // The link "app" names the folder the configuration file is read from.
    fsys::CFileSystem::Instance().AddLink(u"app", GetAppLinkTarget());
    TraceCheckpoint("app-ppc", u"Loading cvars...");
    LoadConfiguration();
    TraceCheckpoint("app-ppc", u"Initializing fsys paths");
    MountPacks();
    TraceCheckpoint("app-ppc", u"Showing splash dialog");
    SetUpSplash();

    TraceCheckpoint("app-ppc", u"Initializing myGPS class");
    m_gps.SetApp(this);
    SplashStep();
    SetBacklightKeepAlive(true);
    TraceCheckpoint("app-ppc", u"Creating player class");
    CreatePlayer();
    SplashStep();

    TraceCheckpoint("app-ppc", u"Initializing dialogs...");
    SetUpDialogs();
    SplashStep();
    InitFavoritesFolder();
    if (m_adjustEnabled)
        SplashStep(); // the adjustment dialog's skin comes with that dialog
    SplashStep();     // the speed-restriction dialog's skin likewise

    // Every dependant takes up the loaded values at once.
    CVar::SetNotificationsEnabled(true);
    CVarRegistry::Instance().NotifyAll();

    SplashStep(); // voice packages
    ScanVoices();
    SplashStep();
    m_gps.SnapshotSettings();
    SplashStep(); // point-of-interest alert categories
    InitAlertCategories();
    SplashStep();
    SplashStep();
    SplashStep(); // home and office
    SplashStep(); // hardware keys
    SplashStep();
    DetectDeviceModel();
    SplashStep();
    ReadDeviceDescription();
    SplashStep(); // map style and icon names
    RecordCategoryIcons();
    SplashStep();
    StartSkins();
    // The screen takes the stored orientation (the result is not used).
    m_rotation.ApplyRotation();
    // The map view at the saved camera; whether raster maps exist.
    RestoreMapViewStep();
    CheckRasterMapsStep();
    // The automatic day/night switch follows the clock again.
    m_skin.AllowAutoSwitch();
    for (int i = 0; i < 4; i++)
        SplashStep();
    UnlockKeyboardLayout();
    if (m_splash && GetTopDialog() == m_splash)
        CloseTopDialog();
    // The command interface's address lookups wait for the map databases:
    // the address database's lock is held from before the server starts
    // until the first database start-up is over.
    m_geocoder.Lock();
    StartCommandInterface();

    // A first run chooses the language first; the tick takes it on from
    // there (the licence, the receiver, then the map databases) and lets go
    // of the address database's lock after that start-up.
    m_addressLockHeld = true;
    if (m_startMode == 1)
    {
        ExecuteCommand(u"SelectLanguage first");
    }
    else
    {
        RunDatabaseStartup(CStr());
        ReleaseStartupAddressLock();
        ResetNavigationScreenStep();
    }
    ApplyRunGpsPort();

    StartPowerThread();
    UnlockKeyboardLayout();
    ReadNmeaParseSwitch();
    // A first start applied the start-up language after the categories
    // were first built.
    if (m_startMode == 1)
        m_poiAlertList.RebuildCategories();
    // The adjustment values reach their users.
    ExecuteCommand(u"AdjSet onchange");
    if (m_configPath.IsNotEmpty())
        SaveConfiguration(m_configPath);
}

void CMyApp::ReadStartupSwitches()
{
    MenuConditions& menu = m_mainMenu.m_conditions;
    ReadSwitch(u"application", u"adjEnabled", m_adjustEnabled, /*falseClears=*/false);
    menu.adjustmentEnabled = m_adjustEnabled;
    ReadSwitch(u"application", u"tourismEnabled", menu.tourismEnabled);
    ReadSwitch(u"application", u"drawGPSdots", m_drawGpsDots);
    bool glonass = m_gps.Parser().GlonassEnabled();
    ReadSwitch(u"application", u"glonassEnabled", glonass);
    m_gps.Parser().SetGlonassEnabled(glonass);
    m_gpsTest.m_glonassEnabled = glonass;
    ReadSwitch(u"application", u"scrbtn", g_frameState.screenshotButton, /*falseClears=*/false);
    ReadSwitch(u"application", u"scrbtnimage", g_frameState.screenshotButtonImage, /*falseClears=*/false);
    ReadSwitch(u"application", u"dataManager", menu.dataManagerEnabled, /*falseClears=*/false);

    const CStr nmeaLog = GetIniString(u"logger", u"nmealog");
    if (nmeaLog == u"true")
    {
        if (!m_gps.SppReader().ReplaySwitch())
            m_gps.SppReader().SetLogSwitch(true);
        m_gps.BthReader().SetLogSwitch(true);
    }
    else if (nmeaLog == u"false")
    {
        m_gps.SppReader().SetLogSwitch(false);
        m_gps.BthReader().SetLogSwitch(false);
    }
}

void CMyApp::CreateSplash()
{
    m_splash = new (std::nothrow) CSplashDialog();
    if (!m_splash)
        FatalAppError("not enough memory");
}

void CMyApp::LoadConfiguration()
{
    CVar::SetNotificationsEnabled(false);
    SaveConfigurationAtExit();
    m_configPath = CStr(u"app/cvars.bin");
    // A missing or damaged file leaves the defaults.
    CVarRegistry::Instance().Load(m_configPath);
    // The command line's settings win over the saved ones (checked by the
    // entry point, so each is taken).
    for (const auto& [name, value] : GetRunOptions().startSettings)
    {
        if (CVar* var = CVarRegistry::Instance().Find(name))
            var->FromString(value);
    }
}

void CMyApp::MountPacks()
{
    const BasePacksResult base = MountBasePacks();
    if (base != BasePacksResult::Ok)
        Fatal(base);
    if (g_langID.Get() == 0)
    {
        m_startMode = 1;
        ChooseFirstRunLanguage();
    }
    LoadStringsXml();
    ReadLicenceSwitch();
    const BasePacksResult engine = MountEnginePack();
    if (engine != BasePacksResult::Ok)
        Fatal(engine);
    GetAppIniString(u"splash", m_splashPackName);
    const BasePacksResult splash = MountSplashPack(m_splashPackName);
    if (splash != BasePacksResult::Ok)
        Fatal(splash);
    m_splash->SetSkinName(u"splash");
}

void CMyApp::ChooseFirstRunLanguage()
{
    i32 language = 0;
    const CStr code = GetIniString(u"application", u"language");
    if (code.IsNotEmpty())
        language = FindLanguageByCode(code);
    SetLanguage(language != 0 ? language : kDefaultLanguage);
    // Long road names take two lines unless the screen is narrow.
    if (g_frameState.screenWidth <= kNarrowScreen)
    {
        if (auto* oneLine = dynamic_cast<CBoolCVar*>(CVarRegistry::Instance().Find(CStr(u"displaydlg.roadNamesOnOneLine"))))
        {
            if (oneLine->Get())
                oneLine->Set(false);
        }
    }
}

void CMyApp::ReadLicenceSwitch()
{
    // The licence-agreement text is offered where [licence] "showLicense"
    // asks for it: the display settings show their option, and the text
    // screen is registered. It counts as agreed while that option is off,
    // and everywhere the switch is off.
    m_showLicence = IniIsTrue(u"licence", u"showLicense");
    if (m_showLicence)
    {
        m_licenceText.SetAgreed(!g_displayShowLicenceText.Get());
        m_licenceText.SetSkinName(u"licence");
        RegisterDialog(&m_licenceText, CStr(u"licenceTextDlg"));
    }
    else
    {
        m_licenceText.SetAgreed(true);
    }
}

void CMyApp::SetUpSplash()
{
    if (GetIniString(u"traffic", u"trafficProvider") == kOwnTrafficProvider)
    {
        m_partnerLogo = false;
    }
    else
    {
        m_partnerLogo = IniIsTrue(u"traffic", u"showPartnerLogo");
        m_splash->ShowLogo(m_partnerLogo);
    }
    // The screen skin gives the splash its bar, fonts and background: it is
    // read before the splash is first painted.
    LoadScreenSkinStep();
    ShowDialog(m_splash);
    CSignal::Connect(CVarRegistry::s_notifyProgress, MakeDelegate(this, &CMyApp::OnCVarNotified));
    m_splashTotal = static_cast<i32>(CVarRegistry::Instance().Variables().size()) + kSplashStartSteps;
    m_splashSteps = 0;
    m_splash->SetSteps(0, m_splashTotal);
}

void CMyApp::SplashStep()
{
    if (!m_splash)
        return;
    m_splashSteps++;
    m_splash->SetProgress(GetSplashLoadingText(), -1);
}

void CMyApp::OnCVarNotified(u32)
{
    SplashStep();
}

void CMyApp::InitFavoritesFolder()
{
    // The favourites databases keep their journals beside them: a journal
    // left by a crash is how SQLite puts a database back, so none is ever
    // deleted here; opening the set rolls it back.
    m_favorites.SetFolder(GetAppFolder() + u"/favorites");
    m_favorites.ScanFolder();
    m_specialNameConnection =
        CSignal::Connect(ResourceLocator::Instance().m_onSpecialName, MakeDelegate(this, &CMyApp::OnSpecialImageName));
}

CStrA CMyApp::OnSpecialImageName(CStr& name)
{
    return ResolveSpecialImageName(&m_favorites, &m_poiCategories, name);
}

void CMyApp::DetectDeviceModel()
{
    CStr platformType;
    CStr deviceName;
    CStr maker;
    GetPlatformInfo(platformType, deviceName, maker);
    m_deviceInfo.deviceId = deviceName;
    m_deviceInfo.platform = platformType;
    MenuConditions& menu = m_mainMenu.m_conditions;
    if (ModelIn(deviceName, kModelsWithoutQuit))
    {
        menu.quitAllowed = false;
        m_askBeforeQuit = 0;
    }
    else if (ModelIn(deviceName, kModelsQuitUnasked))
    {
        m_askBeforeQuit = 0;
    }
    else if (ModelIn(deviceName, kModelsWithPhone))
    {
        menu.phoneAvailable = true;
    }
    else
    {
        // The dialer at its fixed place only: a program found by searching
        // folders is never started.
        const std::string dialer = plat::ResolvePath(plat::DevicePath(kPhoneDialerPath));
        if (!dialer.empty() && plat::FileExists(dialer))
        {
            m_phoneDialerPath = Utf8ToWide(dialer.c_str(), dialer.size());
            menu.phoneAvailable = true;
        }
    }
    m_deviceInfo.dlg = 0;
}

void CMyApp::ReadDeviceDescription()
{
    CStr error;
    if (LoadDeviceInfo(m_deviceInfo, &error) == DeviceInfoResult::Malformed)
        std::fprintf(stderr, "velquor: %s (the GPS receiver is detected instead)\n", WideToUtf8String(error).c_str());
}

void CMyApp::UnlockKeyboardLayout()
{
    // The keyboard takes the layout of the current language; from here on it
    // follows the text-entry screens' choices.
    if (CKeyboardDialog* keyboard = GetKeyboardDialog())
    {
        keyboard->SetSuspended(false);
        keyboard->ShowLayout(/*reload=*/true);
    }
}

void CMyApp::StartCommandInterface()
{
    // The network log, then the command interface over TCP when
    // [application] "commapi" is "true", with its Bluetooth socket channel
    // when "commapibth" is "true" and its virtual serial channel when
    // "commapibthvirtspp" reads as true.
    CTrafficClient::OpenLog(WideToUtf8(GetAppFolder()), GetIniString(u"logger", u"network") == u"true");
    CStr enabled;
    if (!GetAppIniString(u"commapi", enabled) || enabled != u"true")
        return;
    // The server listens on 127.0.0.1 only; 0 takes a free port.
    i32 port = kCommApiPort;
    GetAppIniInt(u"commapiPort", port);
    if (port < 0 || port > 65535)
        port = kCommApiPort;
    i32 callbackPort = commapi::kDefaultCallbackPort;
    GetAppIniInt(u"commapiCallbackPort", callbackPort);
    if (callbackPort <= 0 || callbackPort > 65535)
        callbackPort = commapi::kDefaultCallbackPort;
    m_commapi = std::make_unique<commapi>(m_commapiHost);
    m_commapi->SetCallbackPort(static_cast<u16>(callbackPort));
    CSignal::Connect(m_trafficClient.m_onCommApiMessage, MakeDelegate(m_commapi.get(), &commapi::Dispatch));
    if (!m_commapi->StartServer(m_trafficClient, static_cast<u16>(port)))
        LogPrintf("command interface: port %d cannot be listened on", port);
    m_commapi->SetGeocoder(&m_geocoder, TranslatedText(CStr(u"__munic_center")));
    StartBluetoothChannels();
}

void CMyApp::StartBluetoothChannels()
{
    SetBthChannelLog(&m_trafficClient);
    CStr socketChannel;
    if (GetAppIniString(u"commapibth", socketChannel) && socketChannel == u"true")
    {
        m_bthChannel = std::make_unique<bthChannelIn>();
        CSignal::Connect(m_bthChannel->m_onMessage, MakeDelegate(m_commapi.get(), &commapi::Dispatch));
        m_bthChannel->Start(); // "not available" goes to the network log
    }
    bool serialChannel = false;
    if (GetIniBool(u"application", u"commapibthvirtspp", serialChannel) && serialChannel)
    {
        m_bthSppChannel = std::make_unique<bthVirtSppChannelIn>();
        CSignal::Connect(m_bthSppChannel->m_onMessage, MakeDelegate(m_commapi.get(), &commapi::Dispatch));
        m_bthSppChannel->Start();
    }
}

void CMyApp::ReadNmeaParseSwitch()
{
    const CStr parse = GetIniString(u"logger", u"parsenmea");
    if (parse == u"true")
    {
        if (!m_gps.SppReader().LogSwitch())
            m_gps.SppReader().SetReplaySwitch(true);
    }
    else if (parse == u"false")
    {
        m_gps.SppReader().SetReplaySwitch(false);
    }
}
