#include "gui/resource_provider.h"

#include "gui/timer.h"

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
