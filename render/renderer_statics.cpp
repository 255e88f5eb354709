#include "render/renderer_statics.h"

CStringCVar g_currentDbVar(u"gldraw.cvCurrentDb");

CStr g_unitTextKm;
CStr g_unitTextM;
CStr g_unitTextAltitude;
CStr g_unitTextSpeed;

std::vector<CVector3> g_scratchVertices;

u32 g_lineSegmentCount = 0;
u32 g_lineStripCount = 0;
