/*
 * Defines the state that the renderers share, and looks up numeric settings in the variable
 * registry afresh on each call, keeping no copy.
 */
#include "render/renderer_statics.h"

CStringCVar g_currentDbVar(u"gldraw.cvCurrentDb");

CStr g_unitTextKm;
CStr g_unitTextM;
CStr g_unitTextAltitude;
CStr g_unitTextSpeed;

std::vector<CVector3> g_scratchVertices;

std::atomic<u8> g_showDirections{1};
std::atomic<u8> g_showDrivingBans{1};

u32 g_lineSegmentCount = 0;
u32 g_lineStripCount = 0;

i32 ReadCVarInt(const char16_t* name, i32 fallback)
{
    // Compared with the literal as it stands: the per-position callers
    // make no string on the heap.
    CVar* var = nullptr;
    for (CVar* v : CVarRegistry::Instance().Variables())
    {
        if (!name || !*name)
            break;
        if (v->GetName() == name)
        {
            var = v;
            break;
        }
    }
    // A missing name leaves var null, which fails both casts and so reaches the fallback, as does
    // a variable of another type.
    if (const auto* i = dynamic_cast<const CIntCVar*>(var))
        return i->Get();
    if (const auto* b = dynamic_cast<const CBoolCVar*>(var))
        return b->Get() ? 1 : 0;
    return fallback;
}
