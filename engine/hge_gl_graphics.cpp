// hge_gl_graphics.cpp: the real engine's drawing: the GL state set at
// graphics start-up, 2D scenes with the set-up cache (curTarget, sceneMode),
// the one primitive batch with its rejection test and flushing, the 2D
// primitives, Gfx_Clear, the clipping rectangle and the 2D transform.
//
// The batch holds primitives of one kind (lines, triples, quads, or the shape
// instances of hge_gl_shapes.cpp) with one GL texture and one blend mode; it
// is drawn with one GL call when a
// primitive of another kind, texture or blend mode comes, when it is full,
// and when a scene ends or anything changes the GL state it would be drawn
// with. Small textures of one atlas count as one GL texture.
//
// Depends on hge_gl_internal.h. 3D scenes and the depth twins live in
// hge_gl_scene3d.cpp; textures in hge_gl_texture.cpp.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/hge_gl_internal.h"

namespace hgegl {

void GLEngine::InitGraphics() {
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_BLEND);
    glEnable(GL_SCISSOR_TEST);
    glDepthFunc(GL_LEQUAL);
    glClearDepth(1.0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);

    // Texture coordinates: ty 0 is the image's top edge, which is GL's t = 1
    // (texel rows are kept bottom row first).
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glTranslatef(0, 1, 0);
    glScalef(1, -1, 1);

    // BLEND_COLORADD: texture colour + vertex colour, alpha multiplied.
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_ADD);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_RGB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_RGB, GL_PRIMARY_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_ALPHA, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_ALPHA, GL_PRIMARY_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    // The batch is the one vertex source, read in place.
    const GLsizei stride = sizeof(hgeVertex);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, stride, &vb_[0].x);
    glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, stride, &vb_[0].col);
    glTexCoordPointer(2, GL_FLOAT, stride, &vb_[0].tx);

    glDisable(GL_TEXTURE_2D);
    texEnabled_ = false;
    boundTexName_ = 0;
    appliedBlend_ = -1;
    prim_ = kPrimNone;
    nPrims_ = 0;
    shapeRuns_.clear();
    batchTex_ = 0;
    batchAtlas_ = -1;
    batchBlend_ = BLEND_DEFAULT;
    sceneOpen_ = false;
    presentPending_ = false;
    drawCalls_ = setups_ = uploads_ = 0;
    lastDrawVertices_ = 0;

    InitShapes();

    // The 2D set-up for the window; the window starts black.
    BindTarget(0, nullptr);
    SetProjection2D(curW_, curH_);
    sceneMode_ = SceneMode::TwoD;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void GLEngine::ShutdownGraphics() {
    targets_.ForEachHandle([this](uint32_t h) {
        TargetRec* r = targets_.Find(h);
        glDeleteFramebuffers(1, &r->fbo);
        if (r->depth) glDeleteRenderbuffers(1, &r->depth);
    });
    textures_.ForEachHandle([this](uint32_t h) {
        TextureRec* t = textures_.Find(h);
        if (t->name) glDeleteTextures(1, &t->name);
    });
    if (!namePool_.empty()) glDeleteTextures(static_cast<GLsizei>(namePool_.size()), namePool_.data());
    namePool_.clear();
    for (Atlas& a : atlases_) glDeleteTextures(1, &a.name);
    atlases_.clear();
    cellUploads_.clear();
    releasedCells_.clear();
    keptCells_.clear();
    keptByHash_.clear();
    ShutdownShapes();
    targets_ = HandleTable<TargetRec>();
    textures_ = HandleTable<TextureRec>();
    nPrims_ = 0;
    shapeRuns_.clear();
    sceneOpen_ = false;
    cacheValid_ = false;
}

// ---- scene set-up --------------------------------------------------------

void GLEngine::BindFramebuffer(GLuint fbo) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    boundFbo_ = fbo;
}

void GLEngine::BindTarget(HTARGET handle, TargetRec* t) {
    BindFramebuffer(t ? t->fbo : 0);
    if ((t && t->zbuffer) || zbufferState_)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
    curW_ = t ? t->w : screenW_;
    curH_ = t ? t->h : screenH_;
    glScissor(0, 0, curW_, curH_);
    glViewport(0, 0, curW_, curH_);
    curTarget_ = handle;
    cacheValid_ = true;
    setups_++;
}

void GLEngine::SetProjection2D(int w, int h) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, w, 0, h, -1, 1);
    transform_ = false;
    clip_ = ClipRect{0, 0, w, h};
}

bool GLEngine::CheckBegin(HTARGET target, TargetRec** rec) {
    if (sceneOpen_) {
        PostError("Gfx_BeginScene: Scene is already being rendered");
        return false;
    }
    if (!window_) {
        PostError("Gfx_BeginScene: System_Initiate wasn't called");
        return false;
    }
    *rec = nullptr;
    if (target) {
        *rec = targets_.Find(target);
        if (!*rec) {
            PostError("Gfx_BeginScene: Invalid render target");
            return false;
        }
    } else {
        PresentIfPending();  // a new frame on the window
    }
    return true;
}

bool GLEngine::Gfx_BeginScene(HTARGET target) {
    TargetRec* t;
    if (!CheckBegin(target, &t)) return false;
    if (!cacheValid_ || target != curTarget_ || sceneMode_ != SceneMode::TwoD) {
        BindTarget(target, t);
        SetProjection2D(curW_, curH_);
        sceneMode_ = SceneMode::TwoD;
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    sceneOpen_ = true;
    return true;
}

void GLEngine::Gfx_EndScene() {
    if (!sceneOpen_) return;
    Flush();
    if (curTarget_ == 0) presentPending_ = true;
    sceneOpen_ = false;
}

void GLEngine::Gfx_Clear(DWORD color) {
    if (!window_) return;
    Flush();
    glClearColor(((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f,
                 (color & 0xFF) / 255.0f, (color >> 24) / 255.0f);
    glDepthMask(GL_TRUE);  // depth writes must be on for the depth clear
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    appliedBlend_ = -1;
}

// ---- the batch -----------------------------------------------------------

TextureRec* GLEngine::Prepare(Prim prim, HTEXTURE tex, int blend) {
    TextureRec* t = tex ? textures_.Find(tex) : nullptr;
    int atlas = -1;
    if (t && Small(*t)) {
        if (t->atlas < 0) PlaceInAtlas(*t);
        atlas = t->atlas;
    }
    const HTEXTURE key = atlas >= 0 ? 0 : tex;
    if (prim_ != prim || batchTex_ != key || batchAtlas_ != atlas || batchBlend_ != blend ||
        (nPrims_ + 1) * prim > kBatchVertices) {
        Flush();
        prim_ = prim;
        batchTex_ = key;
        batchAtlas_ = atlas;
        batchBlend_ = blend;
    }
    return atlas >= 0 ? t : nullptr;
}

void GLEngine::QueuedInCell(TextureRec& t, HTEXTURE tex, hgeVertex* dst, int n) {
    MapIntoCell(t, dst, n);
    t.queued = batchSerial_;
    if (t.dirty && !t.uploadListed) {
        cellUploads_.push_back(tex);
        t.uploadListed = true;
    }
}

void GLEngine::Queue(Prim prim, const hgeVertex* v, HTEXTURE tex, int blend) {
    if (!sceneOpen_) return;
    if (!transform_ && RejectPrimitive(v, prim, clip_)) return;
    TextureRec* small = Prepare(prim, tex, blend);
    hgeVertex* dst = &vb_[nPrims_ * prim];
    memcpy(dst, v, prim * sizeof(hgeVertex));
    if (small) QueuedInCell(*small, tex, dst, prim);
    nPrims_++;
}

// The batch is prepared once for the reservation, and the caller writes into
// it in place. At the commit the quads the rejection test drops are closed
// up; a quad whose first corner lies inside the clipping rectangle is kept
// without the rest of the test, as the test itself would keep it.
hgeVertex* GLEngine::Gfx_ReserveQuads3D(HTEXTURE tex, int blend, int count, int* room) {
    reservedRoom_ = 0;
    if (!sceneOpen_ || count < 1) {
        *room = 0;
        return nullptr;
    }
    reservedSmall_ = Prepare(kPrimQuads, tex, blend);
    reservedTex_ = tex;
    reservedRoom_ = std::min(count, kBatchQuads - nPrims_);
    *room = reservedRoom_;
    return &vb_[nPrims_ * kPrimQuads];
}

void GLEngine::Gfx_CommitQuads3D(int n) {
    n = std::clamp(n, 0, reservedRoom_);
    reservedRoom_ = 0;
    hgeVertex* const first = &vb_[nPrims_ * kPrimQuads];
    hgeVertex* kept = first;
    for (int i = 0; i < n; i++) {
        const hgeVertex* q = first + i * kPrimQuads;
        if (!transform_ && !VertexInside(q[0], clip_) && RejectPrimitive(q, kPrimQuads, clip_))
            continue;
        if (kept != q) memmove(kept, q, kPrimQuads * sizeof(hgeVertex));
        kept += kPrimQuads;
    }
    const int queued = static_cast<int>(kept - first) / kPrimQuads;
    if (queued == 0) return;
    if (reservedSmall_) QueuedInCell(*reservedSmall_, reservedTex_, first, queued * kPrimQuads);
    nPrims_ += queued;
}

void GLEngine::QueueLine(const hgeVertex v[2]) {
    if (!sceneOpen_) return;
    if (prim_ != kPrimLines || batchTex_ != 0 || batchAtlas_ >= 0 ||
        batchBlend_ != BLEND_DEFAULT || (nPrims_ + 1) * kPrimLines > kBatchVertices) {
        Flush();
        prim_ = kPrimLines;
        batchTex_ = 0;
        batchAtlas_ = -1;
        batchBlend_ = BLEND_DEFAULT;
    }
    memcpy(&vb_[nPrims_ * kPrimLines], v, 2 * sizeof(hgeVertex));
    if (transform_ || !RejectLine(v, clip_)) nPrims_++;
}

void GLEngine::Flush() {
    if (nPrims_ == 0) return;
    int n = nPrims_ * prim_;
    if (sceneMode_ == SceneMode::TwoD && prim_ != kPrimShapes) {
        // Top-left pixels to GL's bottom-left convention.
        const float h = static_cast<float>(curH_);
        for (int i = 0; i < n; i++) {
            vb_[i].y = h - vb_[i].y;
            vb_[i].z = -vb_[i].z;
        }
    }
    ApplyTexture(batchTex_);
    ApplyBlend(batchBlend_);
    switch (prim_) {
        case kPrimLines: glDrawArrays(GL_LINES, 0, n); break;
        case kPrimTriples: glDrawArrays(GL_TRIANGLES, 0, n); break;
        case kPrimQuads:
            // The range spares GL a scan of the indices for their bounds.
            glDrawRangeElements(GL_TRIANGLES, 0, n - 1, nPrims_ * 6, GL_UNSIGNED_SHORT,
                                quadIndices_.get());
            break;
        case kPrimShapes: n = DrawShapes() * kPrimQuads; break;
        case kPrimNone: break;
    }
    drawCalls_++;
    lastDrawVertices_ = n;
    lastDrawShapes_ = prim_ == kPrimShapes;
    nPrims_ = 0;
    batchSerial_++;
    for (KeptCell& k : releasedCells_) KeepCell(std::move(k));
    releasedCells_.clear();
}

void GLEngine::ApplyTexture(HTEXTURE tex) {
    GLuint name = 0;
    if (batchAtlas_ >= 0) {
        for (HTEXTURE h : cellUploads_)
            if (TextureRec* t = textures_.Find(h)) {
                t->uploadListed = false;
                if (t->dirty && t->atlas >= 0) FillCell(*t);
            }
        cellUploads_.clear();
        name = atlases_[batchAtlas_].name;
    } else if (TextureRec* t = tex ? textures_.Find(tex) : nullptr) {
        if (!t->name || t->dirty) Upload(*t);
        name = t->name;
    }
    if (!name) {
        if (texEnabled_) glDisable(GL_TEXTURE_2D);
        texEnabled_ = false;
        return;
    }
    if (boundTexName_ != name) {
        glBindTexture(GL_TEXTURE_2D, name);
        boundTexName_ = name;
    }
    if (!texEnabled_) glEnable(GL_TEXTURE_2D);
    texEnabled_ = true;
}

void GLEngine::ApplyBlend(int blend) {
    if (blend == appliedBlend_) return;
    int changed = appliedBlend_ < 0 ? ~0 : (blend ^ appliedBlend_);
    if (changed & BLEND_ALPHABLEND)
        glBlendFunc(GL_SRC_ALPHA, (blend & BLEND_ALPHABLEND) ? GL_ONE_MINUS_SRC_ALPHA : GL_ONE);
    if (changed & BLEND_COLORADD)
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE,
                  (blend & BLEND_COLORADD) ? GL_COMBINE : GL_MODULATE);
    if (changed & BLEND_ZWRITE) glDepthMask((blend & BLEND_ZWRITE) ? GL_TRUE : GL_FALSE);
    appliedBlend_ = blend;
}

// ---- 2D primitives -------------------------------------------------------

void GLEngine::Gfx_RenderLine(float x1, float y1, float x2, float y2, DWORD color, float z) {
    const hgeVertex v[2] = {{x1, y1, z, color, 0, 0}, {x2, y2, z, color, 0, 0}};
    QueueLine(v);
}

void GLEngine::Gfx_RenderTriple(const hgeTriple* triple) {
    if (triple) Queue(kPrimTriples, triple->v, triple->tex, triple->blend);
}

void GLEngine::Gfx_RenderQuad(const hgeQuad* quad) {
    if (quad) Queue(kPrimQuads, quad->v, quad->tex, quad->blend);
}

// ---- clipping and the 2D transform ---------------------------------------

void GLEngine::Gfx_SetClipping(int x, int y, int w, int h) {
    if (!window_) return;
    Flush();
    ClipRect r{0, 0, curW_, curH_};
    if (w != 0 && h != 0) {
        int x0 = std::max(x, 0), y0 = std::max(y, 0);
        int x1 = std::min(x + w, curW_), y1 = std::min(y + h, curH_);
        r = ClipRect{x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
    }
    clip_ = r;
    glScissor(r.x, curH_ - r.y - r.h, r.w, r.h);
}

void GLEngine::Gfx_SetTransform(float x, float y, float dx, float dy, float rot, float hscale,
                                float vscale) {
    // Pixel space (y down): p -> centre + shift + R(rot) S(hscale, vscale)
    // (p - centre), rot turning +x towards +y. A 3D scene has its camera
    // instead and ignores this.
    if (!window_ || sceneMode_ != SceneMode::TwoD) return;
    Flush();
    glMatrixMode(GL_MODELVIEW);
    if (hscale == 0 && vscale == 0) {
        glLoadIdentity();
        transform_ = false;
        return;
    }
    if (vscale == 0) vscale = hscale;
    float c = std::cos(rot), s = std::sin(rot);
    float a00 = hscale * c, a01 = -vscale * s, a10 = hscale * s, a11 = vscale * c;
    float tx = x + dx - (a00 * x + a01 * y), ty = y + dy - (a10 * x + a11 * y);
    // The same map seen through the vertex conversion (y -> H - y) on both
    // sides, since the matrix acts on converted positions.
    float H = static_cast<float>(curH_);
    const float m[16] = {a00,           -a10, 0, 0, -a01, a11, 0, 0, 0, 0, 1, 0,
                         a01 * H + tx, H - a11 * H - ty, 0, 1};
    glLoadMatrixf(m);
    transform_ = true;
}

}  // namespace hgegl
