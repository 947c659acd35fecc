// hge_gl_texture.cpp: the real engine's textures and render targets.
//
// A texture is a shadow copy of its texels (bottom row first, bytes R, G, B,
// A) that the batch sends to GL the first time it draws with the texture
// after a change: glTexImage2D at the texture's exact size on a fresh name,
// glTexSubImage2D after that. Creating, locking, unlocking and freeing touch
// no GL at all, and a texture freed before it is drawn never reaches GL. GL
// names are recycled through a pool (their filtering set once).
//
// Glyph-sized textures (up to 30 x 30) take a 32 x 32 cell of a shared
// 1024 x 1024 atlas instead: their texels, with a border repeating their
// edges, are written into the cell when the batch draws, and the batch draws
// primitives with different small textures of one atlas in one call, so the
// text overlay's hundreds of glyph textures a frame cost one draw call and a
// small upload each. A freed texture's cell is reused only after the queued
// primitives that show it have been drawn; until it is needed it keeps its
// texels, and a new small texture with the very same texels (checked in
// full, found by a hash) takes it over without an upload, so text that is
// printed again each frame mostly uploads nothing.
//
// A render target is a framebuffer object with an RGB texture of its size
// (alpha reads as 1) and, if asked, a 24-bit depth renderbuffer; it starts
// black with depth 1. Locking a target's texture reads it back from GL.
//
// Depends on hge_gl_internal.h and hge_png.h (PNG files, or PNG data in
// memory when Texture_Load is given a size; an image larger than
// kMaxImageSide or GL_MAX_TEXTURE_SIZE a side is refused before anything is
// allocated for it, and the load fails).
#include <algorithm>
#include <cstring>
#include <tuple>

#include "engine/hge_gl_internal.h"
#include "engine/hge_png.h"
#include "io/safe_output.h"

namespace hgegl {

namespace {
// Names and shadow buffers of textures up to this many texels are kept for
// reuse when the texture is freed; bigger ones are given back. A pooled name
// keeps its last image until reused: at most 256 of 128 x 128, 16 MB.
constexpr size_t kKeepTexels = 128 * 128;
constexpr size_t kMaxPooledNames = 256;
constexpr int kNameChunk = 64;

void SetSamplerDefaults() {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}
}  // namespace

// ---- GL names ------------------------------------------------------------

GLuint GLEngine::TakeTextureName() {
    if (namePool_.empty()) {
        GLuint names[kNameChunk];
        glGenTextures(kNameChunk, names);
        for (GLuint n : names) {
            glBindTexture(GL_TEXTURE_2D, n);
            SetSamplerDefaults();
            namePool_.push_back(n);
        }
        boundTexName_ = names[kNameChunk - 1];
    }
    GLuint n = namePool_.back();
    namePool_.pop_back();
    return n;
}

void GLEngine::ReturnTextureName(TextureRec& t) {
    if (!t.name) return;
    bool keep = !t.mipmap && !t.targetFbo && static_cast<size_t>(t.w) * t.h <= kKeepTexels &&
                namePool_.size() < kMaxPooledNames;
    if (keep) {
        namePool_.push_back(t.name);
    } else {
        glDeleteTextures(1, &t.name);
        if (boundTexName_ == t.name) boundTexName_ = 0;
    }
    t.name = 0;
}

void GLEngine::Upload(TextureRec& t) {
    bool fresh = t.name == 0;
    if (fresh) t.name = TakeTextureName();
    if (boundTexName_ != t.name) {
        glBindTexture(GL_TEXTURE_2D, t.name);
        boundTexName_ = t.name;
    }
    if (fresh) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.w, t.h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     t.pixels.data());
        if (t.mipmap) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, t.w, t.h, GL_RGBA, GL_UNSIGNED_BYTE,
                        t.pixels.data());
    }
    if (t.mipmap) glGenerateMipmap(GL_TEXTURE_2D);
    t.dirty = false;
    uploads_++;
}

// ---- the atlas of small textures -----------------------------------------

uint64_t GLEngine::HashTexels(const TextureRec& t) {
    // Two interleaved multiply-mix lanes over the texels.
    uint64_t a = 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(t.w),
             b = 0xC2B2AE3D27D4EB4Full ^ static_cast<uint64_t>(t.h);
    const size_t n = t.pixels.size();
    size_t i = 0;
    for (; i + 1 < n; i += 2) {
        a = (a ^ t.pixels[i]) * 0xFF51AFD7ED558CCDull;
        b = (b ^ t.pixels[i + 1]) * 0xC4CEB9FE1A85EC53ull;
    }
    if (i < n) a = (a ^ t.pixels[i]) * 0xFF51AFD7ED558CCDull;
    uint64_t h = a ^ (b >> 29) ^ (b << 35);
    return h ^ (h >> 31);
}

std::pair<int, int> GLEngine::DropOldestKept() {
    const KeptCell& old = keptCells_.front();
    auto range = keptByHash_.equal_range(old.hash);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == keptCells_.begin()) {
            keptByHash_.erase(it);
            break;
        }
    std::pair<int, int> place{old.atlas, old.cell};
    keptCells_.pop_front();
    return place;
}

void GLEngine::KeepCell(KeptCell&& kept) {
    if (!kept.valid) {
        ReleaseCell(kept.atlas, kept.cell);
        return;
    }
    if (keptCells_.size() >= kMaxKeptCells) {
        auto [atlas, cell] = DropOldestKept();
        ReleaseCell(atlas, cell);
    }
    uint64_t hash = kept.hash;
    keptCells_.push_back(std::move(kept));
    keptByHash_.emplace(hash, std::prev(keptCells_.end()));
}

void GLEngine::PlaceInAtlas(TextureRec& t) {
    // A kept cell with exactly these texels needs no upload.
    if (!t.hashValid) t.hash = HashTexels(t);
    t.hashValid = true;
    auto range = keptByHash_.equal_range(t.hash);
    for (auto it = range.first; it != range.second; ++it) {
        KeptCell& k = *it->second;
        if (k.w == t.w && k.h == t.h && k.pixels == t.pixels) {
            t.atlas = k.atlas;
            t.cell = k.cell;
            t.dirty = false;
            keptCells_.erase(it->second);
            keptByHash_.erase(it);
            return;
        }
    }
    size_t a = 0;
    while (a < atlases_.size() && atlases_[a].freeCells.empty()) a++;
    if (a == atlases_.size() && !keptCells_.empty()) {
        // Every cell is taken or kept: the oldest kept one goes.
        std::tie(t.atlas, t.cell) = DropOldestKept();
        t.dirty = true;
        return;
    }
    if (a == atlases_.size()) {
        Atlas atlas;
        glGenTextures(1, &atlas.name);
        glBindTexture(GL_TEXTURE_2D, atlas.name);
        boundTexName_ = atlas.name;
        SetSamplerDefaults();
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kAtlasSide, kAtlasSide, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
        // Highest cell last, so cells are handed out from the first.
        for (int c = kCellsPerRow * kCellsPerRow - 1; c >= 0; c--) atlas.freeCells.push_back(c);
        atlases_.push_back(std::move(atlas));
    }
    t.atlas = static_cast<int>(a);
    t.cell = atlases_[a].freeCells.back();
    atlases_[a].freeCells.pop_back();
    t.dirty = true;
}

void GLEngine::FillCell(TextureRec& t) {
    // The texels with a border that repeats their edges.
    const int bw = t.w + 2, bh = t.h + 2;
    DWORD block[kCellSide * kCellSide];
    for (int r = 0; r < bh; r++) {
        const DWORD* src = &t.pixels[static_cast<size_t>(std::clamp(r - 1, 0, t.h - 1)) * t.w];
        DWORD* dst = &block[r * bw];
        dst[0] = src[0];
        memcpy(dst + 1, src, t.w * sizeof(DWORD));
        dst[bw - 1] = src[t.w - 1];
    }
    GLuint name = atlases_[t.atlas].name;
    if (boundTexName_ != name) glBindTexture(GL_TEXTURE_2D, name);
    boundTexName_ = name;
    glTexSubImage2D(GL_TEXTURE_2D, 0, (t.cell % kCellsPerRow) * kCellSide,
                    (t.cell / kCellsPerRow) * kCellSide, bw, bh, GL_RGBA, GL_UNSIGNED_BYTE, block);
    t.dirty = false;
    uploads_++;
}

void GLEngine::MapIntoCell(const TextureRec& t, hgeVertex* v, int n) {
    // The cell's texels start one in from its corner (GL's bottom left). The
    // texture matrix flips ty (t = 1 - ty), so the cell's rows are mapped
    // through the same flip.
    const float x0 = static_cast<float>((t.cell % kCellsPerRow) * kCellSide + 1);
    const float y0 = static_cast<float>((t.cell / kCellsPerRow) * kCellSide + 1);
    const float inv = 1.0f / kAtlasSide;
    for (int i = 0; i < n; i++) {
        v[i].tx = (x0 + v[i].tx * t.w) * inv;
        v[i].ty = 1.0f - (y0 + (1.0f - v[i].ty) * t.h) * inv;
    }
}

// ---- textures ------------------------------------------------------------

HTEXTURE GLEngine::NewTexture(int w, int h, TextureRec** rec, std::vector<DWORD>* texels) {
    HTEXTURE handle = textures_.Add(rec);
    TextureRec& t = **rec;
    t.w = w;
    t.h = h;
    t.name = 0;
    if (texels)
        t.pixels.swap(*texels);
    else
        t.pixels.assign(static_cast<size_t>(w) * h, 0);
    t.dirty = true;
    t.targetFbo = 0;
    t.mipmap = false;
    t.locked = false;
    t.atlas = t.cell = -1;
    t.uploadListed = false;
    t.hashValid = false;
    return handle;
}

HTEXTURE GLEngine::Texture_Create(int width, int height) {
    if (width <= 0 || height <= 0) {
        PostError("Texture_Create: Invalid size %dx%d", width, height);
        return 0;
    }
    TextureRec* t;
    return NewTexture(width, height, &t);
}

HTEXTURE GLEngine::Texture_Load(const char* filename, DWORD size, bool mipmap) {
    const std::string what =
        size ? "(memory)" : (filename ? QuoteText(filename) : std::string("(null)"));
    // The header is checked before anything is allocated for the texels.
    const int maxSide =
        maxTextureSide_ > 0 ? std::min(kMaxImageSide, maxTextureSide_) : kMaxImageSide;
    PngPixels png;
    std::string why;
    if (!(size ? DecodePngMemory(filename, size, maxSide, png, why)
               : DecodePngFile(filename, maxSide, png, why))) {
        PostError("Texture_Load: Can't load texture %s: %s", what.c_str(), why.c_str());
        return 0;
    }
    TextureRec* t;
    HTEXTURE handle = NewTexture(png.width, png.height, &t, &png.texels);
    t->mipmap = mipmap;
    return handle;
}

void GLEngine::Texture_Free(HTEXTURE tex) {
    TextureRec* t = textures_.Find(tex);
    if (!t || t->targetFbo) return;  // a target's texture goes with the target
    if (t->atlas >= 0) {
        // The cell is kept with its texels for a texture that has the same
        // ones. Queued primitives still show it: its texels go to the cell
        // now and it is kept only once they are drawn.
        bool queued = BatchUses(tex, *t);
        if (queued && t->dirty) FillCell(*t);
        KeptCell k;
        k.atlas = t->atlas, k.cell = t->cell, k.w = t->w, k.h = t->h;
        k.valid = !t->dirty;
        if (k.valid) {
            k.hash = t->hashValid ? t->hash : HashTexels(*t);
            k.pixels.swap(t->pixels);
        }
        if (queued)
            releasedCells_.push_back(std::move(k));
        else
            KeepCell(std::move(k));
    } else {
        if (BatchUses(tex, *t)) Flush();
        ReturnTextureName(*t);
    }
    if (t->pixels.capacity() > kKeepTexels) std::vector<DWORD>().swap(t->pixels);
    if (t->lockBuf.capacity() > kKeepTexels) std::vector<DWORD>().swap(t->lockBuf);
    textures_.Remove(tex);
}

int GLEngine::Texture_GetWidth(HTEXTURE tex, bool) {
    TextureRec* t = textures_.Find(tex);
    return t ? t->w : 0;
}

int GLEngine::Texture_GetHeight(HTEXTURE tex, bool) {
    TextureRec* t = textures_.Find(tex);
    return t ? t->h : 0;
}

DWORD* GLEngine::Texture_Lock(HTEXTURE tex, bool readOnly, int left, int top, int width,
                              int height) {
    TextureRec* t = textures_.Find(tex);
    if (!t || t->locked) return nullptr;
    if (width <= 0 || height <= 0) left = 0, top = 0, width = t->w, height = t->h;
    if (left < 0 || top < 0 || left + width > t->w || top + height > t->h) return nullptr;
    // Primitives queued with the texture are drawn with the texels they saw.
    if (!readOnly && BatchUses(tex, *t)) Flush();
    t->locked = true;
    t->lockReadOnly = readOnly;
    t->lx = left;
    t->ly = t->h - top - height;  // GL rows run bottom up
    t->lw = width;
    t->lh = height;
    t->lockWhole = !t->targetFbo && width == t->w && height == t->h;
    if (t->lockWhole) return t->pixels.data();
    t->lockBuf.resize(static_cast<size_t>(width) * height);
    if (t->targetFbo) {
        Flush();  // whatever is queued for the target lands first
        glBindFramebuffer(GL_READ_FRAMEBUFFER, t->targetFbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(t->lx, t->ly, width, height, GL_RGBA, GL_UNSIGNED_BYTE, t->lockBuf.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, boundFbo_);
    } else {
        for (int r = 0; r < height; r++)
            memcpy(&t->lockBuf[static_cast<size_t>(r) * width],
                   &t->pixels[static_cast<size_t>(t->ly + r) * t->w + left], width * sizeof(DWORD));
    }
    return t->lockBuf.data();
}

void GLEngine::Texture_Unlock(HTEXTURE tex) {
    TextureRec* t = textures_.Find(tex);
    if (!t || !t->locked) return;
    t->locked = false;
    if (t->lockReadOnly) return;
    if (t->targetFbo) {
        if (boundTexName_ != t->name) glBindTexture(GL_TEXTURE_2D, t->name);
        boundTexName_ = t->name;
        glTexSubImage2D(GL_TEXTURE_2D, 0, t->lx, t->ly, t->lw, t->lh, GL_RGBA, GL_UNSIGNED_BYTE,
                        t->lockBuf.data());
        return;
    }
    t->hashValid = false;
    if (!t->lockWhole)
        for (int r = 0; r < t->lh; r++)
            memcpy(&t->pixels[static_cast<size_t>(t->ly + r) * t->w + t->lx],
                   &t->lockBuf[static_cast<size_t>(r) * t->lw], t->lw * sizeof(DWORD));
    t->dirty = true;
}

// ---- render targets ------------------------------------------------------

HTARGET GLEngine::Target_Create(int width, int height, bool zbuffer) {
    if (!window_) {
        PostError("Target_Create: System_Initiate wasn't called");
        return 0;
    }
    if (width <= 0 || height <= 0) {
        PostError("Target_Create: Invalid size %dx%d", width, height);
        return 0;
    }
    TargetRec* r;
    HTARGET handle = targets_.Add(&r);
    *r = TargetRec{};
    r->w = width;
    r->h = height;
    r->zbuffer = zbuffer;

    TextureRec* t;
    r->tex = textures_.Add(&t);
    t->w = width;
    t->h = height;
    t->pixels.clear();
    t->dirty = false;
    t->mipmap = false;
    t->locked = false;
    t->atlas = t->cell = -1;
    t->uploadListed = false;
    glGenTextures(1, &t->name);
    glBindTexture(GL_TEXTURE_2D, t->name);
    boundTexName_ = t->name;
    SetSamplerDefaults();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);

    glGenFramebuffers(1, &r->fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, r->fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->name, 0);
    if (zbuffer) {
        glGenRenderbuffers(1, &r->depth);
        glBindRenderbuffer(GL_RENDERBUFFER, r->depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, r->depth);
    }
    t->targetFbo = r->fbo;
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        glBindFramebuffer(GL_FRAMEBUFFER, boundFbo_);
        FreeTarget(handle, *r);
        PostError("Target_Create: Can't create a %dx%d target (framebuffer status 0x%x)", width,
                  height, status);
        return 0;
    }
    // Black, depth 1: the whole surface, whatever the scissor says.
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    appliedBlend_ = -1;
    glBindFramebuffer(GL_FRAMEBUFFER, boundFbo_);
    return handle;
}

void GLEngine::FreeTarget(HTARGET handle, TargetRec& r) {
    if (TextureRec* t = textures_.Find(r.tex)) {
        if (BatchUses(r.tex, *t)) Flush();
        ReturnTextureName(*t);
        t->targetFbo = 0;
        textures_.Remove(r.tex);
    }
    glDeleteFramebuffers(1, &r.fbo);
    if (r.depth) glDeleteRenderbuffers(1, &r.depth);
    targets_.Remove(handle);
}

void GLEngine::Target_Free(HTARGET target) {
    TargetRec* r = targets_.Find(target);
    if (!r || !window_) return;
    if (cacheValid_ && curTarget_ == target) {
        // Drawing queued for it lands, then the window is bound and the
        // next scene runs its full set-up.
        Flush();
        BindFramebuffer(0);
        cacheValid_ = false;
    }
    FreeTarget(target, *r);
}

HTEXTURE GLEngine::Target_GetTexture(HTARGET target) {
    TargetRec* r = targets_.Find(target);
    return r ? r->tex : 0;
}

}  // namespace hgegl
