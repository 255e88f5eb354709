/*
 * Hands a control tree its timers and translated texts; listeners rewrite a copy, so the caller's
 * text stays unchanged.
 */
#include "gui/resource_provider.h"

#include "gui/timer.h"

ResourceProvider& ResourceProvider::Instance()
{
    static ResourceProvider provider;
    return provider;
}

CTimer* ResourceProvider::CreateTimer()
{
    return new CTimer();
}

CStr ResourceProvider::TranslateText(const CStr& text)
{
    CStr copy = text;
    CSignal::EmitOneArg(copy, m_onTranslateText);
    return copy;
}
