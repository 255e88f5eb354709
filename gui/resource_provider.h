// The shared services of a control tree: it makes timers, translates texts
// into the current language and tells the screen's dots per inch. Every
// control of a tree points to the same provider (CControl::SetResourceProvider).
#pragma once

#include "core/signal.h"
#include "core/str.h"
#include "core/types.h"

class CTimer;

class ResourceProvider
{
public:
    ResourceProvider() = default;
    virtual ~ResourceProvider() = default;
    ResourceProvider(const ResourceProvider&) = delete;
    ResourceProvider& operator=(const ResourceProvider&) = delete;

    // A new timer holding one reference for the caller.
    virtual CTimer* CreateTimer();
    // A copy of the text after every callable of the text signal has
    // rewritten it in place; unchanged without callables.
    virtual CStr TranslateText(const CStr& text);
    virtual i32 GetDpi() { return m_dpi; }

    // The process-wide provider, which the screen set-up installs in the
    // desktop (and with it in every control attached to it).
    static ResourceProvider& Instance();

    void SetDpi(i32 dpi) { m_dpi = dpi; }

    // Callables that rewrite a text in place (the localisation connects here).
    CSignalPtr<void(CStr&)> m_onTranslateText;

private:
    // The screen's vertical dots per inch, stored when the screen is set up.
    i32 m_dpi = 96;
};
