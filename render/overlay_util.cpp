/*
 * Turns scene points into window positions using matrices and viewport copied once at
 * construction, so later context changes don't affect a projection, and binds icon textures.
 */
#include "render/overlay_util.h"

#include "render/scene_hooks.h"
#include "sgl/context.h"
#include "sgl/project.h"
#include "sgl/texture.h"

#include <cstring>

SceneProjection::SceneProjection()
{
    std::memcpy(m_modelview, g_sglContext.modelview, sizeof m_modelview);
    std::memcpy(m_projection, g_sglContext.projection, sizeof m_projection);
    SglGetViewport(GL_VIEWPORT, m_viewport);
    SglMatrixProduct(m_modelview, m_projection, m_combined);
}

bool SceneProjection::Project(const CVector3& p, CFixed& x, CFixed& y) const
{
    if (!SglProject(p.x, p.y, p.z, m_modelview, m_projection, m_viewport, &x, &y, nullptr))
        return false;
    // The clip w: positive in front of the eye.
    const CFixed* m = m_combined;
    // Points behind the eye can still divide to plausible window coordinates, so the sign of w
    // rejects them; x and y are already written by then.
    const CFixed w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
    return w.raw > 0;
}

// On false the previously bound texture stays bound; only negative ids count as failure.
bool BindIcon(IIconCache* iconCache, const CStr& imageName)
{
    if (!iconCache || imageName.IsEmpty())
        return false;
    const i32 texture = iconCache->GetIconTexture(imageName, nullptr);
    if (texture < 0)
        return false;
    SglBindTexture(GL_TEXTURE_2D, static_cast<u32>(texture));
    return true;
}
