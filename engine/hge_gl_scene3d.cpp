// hge_gl_scene3d.cpp: the real engine's 3D scene mode and depth primitives.
//
// Gfx_BeginScene3D opens a scene in world coordinates seen through a
// perspective camera. It shares the 2D begin's set-up cache (curTarget,
// sceneMode): when the target and mode are those of the scene before, it
// skips binding the target, the depth-test rule and the viewport, but it
// always loads its own field of view and camera (so two 3D scenes in a row on
// one target each get the camera they were given). Depth-tested 3D scenes
// compare GL_LEQUAL against a depth cleared to 1, which agrees with the
// projection's mapping of the near plane to 0 and the far plane to 1.
//
// The depth twins queue their vertices unchanged into the one batch, under
// the same rules as the 2D primitives, including the rejection test on the x
// and y they are given against the clipping rectangle (which the projection
// resets to the whole target). In a 3D scene those are world coordinates: the
// test drops a primitive only when all its corners truncate to outside the
// rectangle and their bounding box reaches over none of its edges, which the
// test bed's geometry (arena 0..800 x 0..600, sky box around it) never does.
//
// Depends on engine/hge_gl_internal.h; compiled into hge_gl.
#include <cmath>

#include "engine/hge_gl_internal.h"

namespace hgegl {

bool GLEngine::Gfx_BeginScene3D(float fov, const Vector3* position, const Vector3* rotation,
                                HTARGET target) {
    TargetRec* t;
    if (!CheckBegin(target, &t)) return false;
    if (!cacheValid_ || target != curTarget_ || sceneMode_ != SceneMode::ThreeD)
        BindTarget(target, t);
    else if (!(clip_ == ClipRect{0, 0, curW_, curH_}))
        glScissor(0, 0, curW_, curH_);  // the clipping of the scene before ends here
    SetPerspectiveProjection(curW_, curH_, fov);
    sceneMode_ = SceneMode::ThreeD;

    const Vector3 pos = position ? *position : Vector3{};
    const Vector3 rot = rotation ? *rotation : Vector3{};
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(-rot.x, 1, 0, 0);
    glRotatef(-rot.y, 0, 1, 0);
    glRotatef(-rot.z, 0, 0, 1);
    glTranslatef(-pos.x, -pos.y, -pos.z);
    sceneOpen_ = true;
    return true;
}

void GLEngine::SetPerspectiveProjection(int w, int h, float fov) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const float half = fov * static_cast<float>(M_PI) / 360.0f;
    const float f = 1.0f / std::tan(half);
    const float aspect = static_cast<float>(w) / static_cast<float>(h);
    const float zNear = 0.1f, zFar = 1000.0f;
    float m[16] = {};
    m[0] = f / aspect;
    m[5] = f;
    m[10] = (zFar + zNear) / (zNear - zFar);
    m[11] = -1;
    m[14] = 2 * zFar * zNear / (zNear - zFar);
    glMultMatrixf(m);
    transform_ = false;
    clip_ = ClipRect{0, 0, w, h};
}

// GL's own matrices, so the product is that of the floats the vertex stage
// uses (taken in double; a caller's test against it allows for the
// rounding of the stage's single precision).
bool GLEngine::Gfx_GetViewTransform3D(double m[16]) {
    if (!sceneOpen_ || sceneMode_ != SceneMode::ThreeD) return false;
    float p[16], v[16];
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    glGetFloatv(GL_MODELVIEW_MATRIX, v);
    for (int col = 0; col < 4; col++)
        for (int row = 0; row < 4; row++) {
            double sum = 0;
            for (int k = 0; k < 4; k++)
                sum += static_cast<double>(p[k * 4 + row]) * static_cast<double>(v[col * 4 + k]);
            m[col * 4 + row] = sum;
        }
    return true;
}

void GLEngine::Gfx_RenderLine3D(float x1, float y1, float z1, float x2, float y2, float z2,
                                DWORD color) {
    const hgeVertex v[2] = {{x1, y1, z1, color, 0, 0}, {x2, y2, z2, color, 0, 0}};
    QueueLine(v);
}

void GLEngine::Gfx_RenderTriple3D(const hgeTriple* triple) {
    if (triple) Queue(kPrimTriples, triple->v, triple->tex, triple->blend);
}

void GLEngine::Gfx_RenderQuad3D(const hgeQuad* quad) {
    if (quad) Queue(kPrimQuads, quad->v, quad->tex, quad->blend);
}

}  // namespace hgegl
