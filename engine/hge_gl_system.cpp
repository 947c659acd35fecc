// hge_gl_system.cpp: the real engine's system side: hgeCreate and the
// reference count, states, System_Initiate / System_Shutdown, the frame loop
// of System_Start with its timer and pacing, the keyboard events, the engine
// log, screenshots and the window read-back.
//
// The log is the file named by HGE_LOGFILE ("hge.log" in the working
// directory unless set; an empty name turns it off), truncated at the first
// message of a run, one line per message, flushed at once. When it cannot be
// created that is said once on standard error. Screenshots are written whole
// (io/safe_output.h); a failed one is said in the log and on standard error. Messages start with
// the operation or module that writes them ("Gfx_BeginScene: ...").
//
// Depends on SDL2, OpenGL and the engine's rule files; drawing lives in
// hge_gl_graphics.cpp, textures in hge_gl_texture.cpp.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "engine/hge_gl_internal.h"
#include "engine/hge_gl_keymap.h"
#include "engine/hge_gl_snapshot.h"
#include "io/safe_output.h"

namespace hgegl {

namespace {
// The one engine instance, null until the first Create and again after the last Release. Create
// and Release change it without a lock, so both belong on one thread.
GLEngine* g_engine = nullptr;

// Formats into a stack buffer first and allocates only when the text doesn't fit: 511 characters
// still fit beside the terminator, 512 take the second pass. The first pass runs on a copy because
// vsnprintf uses up its va_list, and the second pass needs args untouched. A formatting error
// gives an empty string.
std::string Format(const char* format, va_list args) {
    char small[512];
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return {};
    if (n < static_cast<int>(sizeof small)) return std::string(small, n);
    std::string big(n + 1, '\0');
    vsnprintf(big.data(), big.size(), format, args);
    big.resize(n);
    return big;
}
}  // namespace

GLEngine* GLEngine::Current() { return g_engine; }

// Every call adds a reference to the same instance, so each one needs its own Release.
HGE* GLEngine::Create() {
    if (!g_engine) g_engine = new GLEngine();
    g_engine->refs_++;
    return g_engine;
}

// The index buffer never changes, so it is filled once: each quad is two triangles sharing the
// corners v and v + 2. Quad 1 has vertices 4 to 7 and gets the indices 4, 5, 6, 6, 7, 4. The
// indices are 16 bits wide, so kBatchQuads * 4 must not exceed 65536.
GLEngine::GLEngine()
    : vb_(new hgeVertex[kBatchVertices]), quadIndices_(new GLushort[kBatchQuads * 6]) {
    for (int q = 0; q < kBatchQuads; q++) {
        GLushort* i = &quadIndices_[q * 6];
        GLushort v = static_cast<GLushort>(q * 4);
        i[0] = v, i[1] = v + 1, i[2] = v + 2, i[3] = v + 2, i[4] = v + 3, i[5] = v;
    }
}

GLEngine::~GLEngine() {
    if (log_) fclose(log_);
}

// Only the last reference tears the engine down. The window goes first, while the object and its
// log are still usable; the destructor closes the log. The caller's pointer is dead after that.
void GLEngine::Release() {
    if (--refs_ > 0) return;
    System_Shutdown();
    g_engine = nullptr;
    delete this;
}

// ---- log and errors ------------------------------------------------------

void GLEngine::WriteLog(const char* line) {
    if (logName_.empty()) return;
    // The file is opened at the first message, not when the name is set, so a run that logs
    // nothing leaves an older log alone. logUnwritable_ stops a new attempt at every later
    // message.
    if (!log_ && !logUnwritable_) {
        log_ = fopen(logName_.c_str(), "w");
        if (!log_) {
            // Said once; the messages meant for the log are lost.
            logUnwritable_ = true;
            fprintf(stderr, "System_Log: Can't create the log file %s: %s\n",
                    QuoteText(logName_).c_str(), strerror(errno));
        }
    }
    if (!log_) return;
    // Trailing newlines are dropped and exactly one is written, so callers may end a message with
    // or without one.
    size_t n = strlen(line);
    while (n > 0 && line[n - 1] == '\n') n--;
    fwrite(line, 1, n, log_);
    fputc('\n', log_);
    fflush(log_);
}

void GLEngine::System_Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string line = Format(format, args);
    va_end(args);
    WriteLog(line.c_str());
}

// Keeps the message in error_ as well as in the log. It prints nothing to standard error; a caller
// that wants that does it itself, as WriteSnapshot does.
void GLEngine::PostError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    error_ = Format(format, args);
    va_end(args);
    WriteLog(error_.c_str());
}

// Always returns false, so System_Initiate can return it directly. The text is formatted before
// UndoInitiate runs, because the arguments may point at SDL's error text, which the clean-up calls
// can replace.
bool GLEngine::FailInitiate(const char* format, ...) {
    va_list args;
    va_start(args, format);
    error_ = Format(format, args);
    va_end(args);
    fprintf(stderr, "%s\n", error_.c_str());
    WriteLog(error_.c_str());
    UndoInitiate();
    return false;
}

// Unlike FailInitiate this prints nothing to standard error, and error_ holds the bare reason;
// only the log line gets the "System_Initiate: " prefix.
bool GLEngine::FailNoDisplay(const std::string& why) {
    error_ = "no display to open the window on (" + why + ")";
    WriteLog(("System_Initiate: " + error_).c_str());
    UndoInitiate();
    return false;
}

// Releases just what a partial System_Initiate got, in reverse order: the context needs its
// window, and the window needs the video subsystem. Clearing the fields lets System_Initiate be
// tried again.
void GLEngine::UndoInitiate() {
    if (context_) SDL_GL_DeleteContext(context_);
    if (window_) SDL_DestroyWindow(window_);
    if (sdlUp_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    context_ = nullptr;
    window_ = nullptr;
    sdlUp_ = false;
}

// ---- states --------------------------------------------------------------

void GLEngine::System_SetState(hgeBoolState state, bool value) {
    switch (state) {
        case HGE_WINDOWED: break;  // the engine only has windowed mode
        case HGE_ZBUFFER: zbufferState_ = value; break;
        case HGE_DONTSUSPEND: dontSuspend_ = value; break;
        case HGE_NEEDDISPLAY: needDisplay_ = value; break;
    }
}

void GLEngine::System_SetState(hgeFuncState state, hgeCallback value) {
    if (state == HGE_FRAMEFUNC) frameFunc_ = value;
}

// Sizes of zero or less, and any size or depth given while the window exists, are ignored without
// an error; System_GetState shows what is in force.
void GLEngine::System_SetState(hgeIntState state, int value) {
    // The window's size and depth are fixed once it exists.
    switch (state) {
        case HGE_SCREENWIDTH:
            if (!window_ && value > 0) screenW_ = value;
            break;
        case HGE_SCREENHEIGHT:
            if (!window_ && value > 0) screenH_ = value;
            break;
        case HGE_SCREENBPP:
            if (!window_) screenBpp_ = value;
            break;
        case HGE_FPS:
            // Any negative rate means vsync, so -5 is stored as HGEFPS_VSYNC. Without a window
            // ApplyFrameRate does nothing, and System_Initiate applies the stored rate later.
            hgeFps_ = value < 0 ? HGEFPS_VSYNC : value;
            ApplyFrameRate();
            break;
    }
}

void GLEngine::System_SetState(hgeStringState state, const char* value) {
    switch (state) {
        case HGE_TITLE:
            title_ = value ? value : "";
            if (window_) SDL_SetWindowTitle(window_, title_.c_str());
            break;
        case HGE_LOGFILE:
            // Closing the file here makes the next message open the new name, truncating it even
            // if the name is the same. Clearing logUnwritable_ gives the new name its own attempt
            // and its own error message.
            if (log_) fclose(log_);
            log_ = nullptr;
            logUnwritable_ = false;
            logName_ = value ? value : "";
            break;
    }
}

bool GLEngine::System_GetState(hgeBoolState state) {
    switch (state) {
        case HGE_WINDOWED: return true;
        case HGE_ZBUFFER: return zbufferState_;
        case HGE_DONTSUSPEND: return dontSuspend_;
        case HGE_NEEDDISPLAY: return needDisplay_;
    }
    return false;
}

hgeCallback GLEngine::System_GetState(hgeFuncState state) {
    return state == HGE_FRAMEFUNC ? frameFunc_ : nullptr;
}

int GLEngine::System_GetState(hgeIntState state) {
    switch (state) {
        case HGE_SCREENWIDTH: return screenW_;
        case HGE_SCREENHEIGHT: return screenH_;
        case HGE_SCREENBPP: return screenBpp_;
        case HGE_FPS: return hgeFps_;
    }
    return 0;
}

// The pointer refers to the engine's own string and holds only until that state is set again or
// the engine is deleted.
const char* GLEngine::System_GetState(hgeStringState state) {
    switch (state) {
        case HGE_TITLE: return title_.c_str();
        case HGE_LOGFILE: return logName_.c_str();
    }
    return "";
}

// ---- start-up and shut-down ----------------------------------------------

bool GLEngine::System_Initiate() {
    if (window_) return true;
    keys_.Reset();
    closed_ = false;
    focusLost_ = minimized_ = false;
    // Before SDL looks: its fallback to the offscreen driver says things of
    // its own on the way (XDG_RUNTIME_DIR), and runs a window no one sees.
    const auto unset = [](const char* name) {
        const char* v = getenv(name);
        return !v || !*v;
    };
    // A variable that is set but empty counts as unset. One of the two is enough to go on.
    if (needDisplay_ && unset("DISPLAY") && unset("WAYLAND_DISPLAY"))
        return FailNoDisplay("DISPLAY is not set");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return FailInitiate("System_Initiate: Can't open the display: %s", SDL_GetError());
    // From here on a failure must also close the video subsystem, which UndoInitiate does only
    // when this flag is set.
    sdlUp_ = true;
    // The variables alone don't settle it: SDL can still end up on a driver without a visible
    // window, for example when SDL_VIDEODRIVER=dummy is set, so the driver actually chosen is
    // checked too.
    if (needDisplay_) {
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0))
            return FailNoDisplay(std::string("SDL's video driver is ") + driver);
    }
    // The attributes must be set before the window is created, since SDL picks the window's pixel
    // format from them.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               screenW_, screenH_, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!window_)
        return FailInitiate("System_Initiate: Can't create the window: %s", SDL_GetError());
    context_ = SDL_GL_CreateContext(window_);
    if (!context_)
        return FailInitiate("System_Initiate: Can't create an OpenGL context: %s", SDL_GetError());

    // glGetString needs a current context; SDL_GL_CreateContext has just made the new one current.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 0, minor = 0;
    // Only the leading numbers count: "4.6.0" gives 4 and 6. A string that starts with words, as
    // "OpenGL ES 3.2" does, fails here.
    if (!version || sscanf(version, "%d.%d", &major, &minor) != 2)
        return FailInitiate("System_Initiate: OpenGL gives no version");
    // Framebuffer objects are core from OpenGL 3.0 and BGRA vertex arrays from 3.2; older contexts
    // need the extension. So 3.1 passes this test but must have the extension for the next one,
    // and 3.2 passes both by its version.
    if (major < 3 && !SDL_GL_ExtensionSupported("GL_ARB_framebuffer_object"))
        return FailInitiate("System_Initiate: OpenGL %s has no framebuffer objects", version);
    if ((major < 3 || (major == 3 && minor < 2)) &&
        !SDL_GL_ExtensionSupported("GL_ARB_vertex_array_bgra"))
        return FailInitiate("System_Initiate: OpenGL %s has no BGRA vertex colours", version);

    SDL_DisplayMode mode;
    // 0 stands for an unknown refresh rate. It has to be set before ApplyFrameRate, which hands it
    // to the pacer.
    refreshHz_ = SDL_GetWindowDisplayMode(window_, &mode) == 0 ? mode.refresh_rate : 0;
    // Zero point of Now(), and so of Timer_GetTime, the frame clock and the pacer's wake times.
    epoch_ = std::chrono::steady_clock::now();
    InitGraphics();
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSide_);
    ApplyFrameRate();
    System_Log("System_Initiate: %dx%d window, OpenGL %s, %s, video driver %s, refresh %s",
               screenW_, screenH_, version,
               reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
               SDL_GetCurrentVideoDriver(),
               refreshHz_ > 0 ? std::to_string(static_cast<int>(refreshHz_)).c_str()
                              : "unknown");
    return true;
}

// An open scene is ended and a finished frame presented while the context still exists; the
// graphics objects go next, then context, window and subsystem. Without a window it does nothing,
// so a second call is harmless. The frame function may call it, as System_Start checks window_
// afterwards.
void GLEngine::System_Shutdown() {
    if (!window_) return;
    if (sceneOpen_) Gfx_EndScene();
    PresentIfPending();
    ShutdownGraphics();
    SDL_GL_DeleteContext(context_);
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    context_ = nullptr;
    window_ = nullptr;
    sdlUp_ = false;
    keys_.Reset();
}

// ---- the frame loop ------------------------------------------------------

double GLEngine::Now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - epoch_).count();
}

float GLEngine::Timer_GetTime() { return window_ ? static_cast<float>(Now()) : 0.0f; }

// Asks the driver for vsync or turns it off, then tells the pacer whether the driver agreed.
// swapIntervalAccepted_ is true only in vsync mode; at a fixed rate the interval is 0 and the
// pacer sets the pace.
void GLEngine::ApplyFrameRate() {
    if (!window_) return;
    bool vsync = hgeFps_ == HGEFPS_VSYNC;
    int result = SDL_GL_SetSwapInterval(vsync ? 1 : 0);
    swapIntervalAccepted_ = vsync && result == 0;
    pacer_.Configure(hgeFps_, refreshHz_, swapIntervalAccepted_);
}

// Swaps at most once per pending frame. A pass that finished no scene swaps nothing, and the
// window keeps its picture.
void GLEngine::PresentIfPending() {
    if (!presentPending_ || !window_) return;
    SDL_GL_SwapWindow(window_);
    presentPending_ = false;
}

// Empties the whole queue even after a close request. closed_ stays set until the next
// System_Initiate, so a later System_Start on the same window returns without running a frame.
bool GLEngine::PumpEvents() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT: closed_ = true; break;
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_CLOSE: closed_ = true; break;
                    case SDL_WINDOWEVENT_FOCUS_LOST: focusLost_ = true; break;
                    case SDL_WINDOWEVENT_FOCUS_GAINED: focusLost_ = false; break;
                    case SDL_WINDOWEVENT_MINIMIZED: minimized_ = true; break;
                    case SDL_WINDOWEVENT_RESTORED:
                    case SDL_WINDOWEVENT_MAXIMIZED: minimized_ = false; break;
                }
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                // Auto-repeat is dropped, so a held key gives one press and one release. Keys that
                // map to 0 have no engine code and are ignored.
                if (!e.key.repeat)
                    if (int key = HgeKeyFromSDL(e.key.keysym.sym))
                        keys_.OnEvent(key, e.type == SDL_KEYDOWN);
                break;
        }
    }
    return !closed_;
}

bool GLEngine::System_Start() {
    if (!window_) {
        PostError("System_Start: System_Initiate wasn't called");
        return false;
    }
    if (!frameFunc_) {
        PostError("System_Start: No frame function defined");
        return false;
    }
    // Configures the pacer afresh, so it carries nothing over from an earlier run of the loop.
    ApplyFrameRate();
    if (hgeFps_ == HGEFPS_VSYNC && pacer_.Software())
        System_Log("System_Start: the driver takes no swap interval; frames paced to %.0f Hz",
                   1.0 / pacer_.Period());
    frameClock_.Start(Now());
    while (window_ && PumpEvents()) {
        if ((focusLost_ || minimized_) && !dontSuspend_) {
            // Suspended: no frame runs, and the wait ends at the next event or after 100 ms. The
            // null pointer leaves the event in the queue for PumpEvents to handle.
            SDL_WaitEventTimeout(nullptr, 100);
            continue;
        }
        frameClock_.Tick(Now(), hgeFps_ == HGEFPS_VSYNC);
        bool stop = frameFunc_();
        // Presenting waits until the frame function is done, so a screenshot taken inside it still
        // finds the frame in the back buffer. It comes before the stop test, so the last frame is
        // shown as well.
        PresentIfPending();
        keys_.EndFrame();
        // The frame function may have shut the engine down, so the loop must leave before the
        // pacing code touches GL again.
        if (stop || !window_) break;
        double wake = pacer_.AfterFrame(Now());
        if (pacer_.TakeSwitchedToSoftware()) {
            // With the pacer now sleeping between frames, the driver's interval is turned off so
            // that the two don't both wait.
            SDL_GL_SetSwapInterval(0);
            System_Log("System_Start: the driver ignores the swap interval; frames paced to %.0f Hz",
                       1.0 / pacer_.Period());
        }
        // wake is in seconds on the scale of Now(), so 2.5 means epoch_ plus 2.5 s. Sleeping until
        // a point in time rather than for a duration keeps the time spent on the way here from
        // adding to the frame. A wake time already past means no sleep.
        if (wake > Now())
            std::this_thread::sleep_until(
                epoch_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(wake)));
    }
    return true;
}

// ---- screenshots ---------------------------------------------------------

bool GLEngine::System_Snapshot(const char* filename) {
    if (!window_) {
        PostError("System_Snapshot: System_Initiate wasn't called");
        return false;
    }
    std::string name = filename ? filename : SnapshotFileName(ListDirectory("."));
    return WriteSnapshot(name.c_str());
}

bool GLEngine::WriteSnapshot(const char* filename) {
    // Quads still in the batch must be drawn first or they would be missing from the picture. A
    // batch meant for another target is left alone, since it doesn't belong to the window.
    if (sceneOpen_ && curTarget_ == 0) Flush();
    // The back buffer holds the frame last ended on the window (it is
    // presented only after the frame function) or the one being drawn.
    std::vector<uint8_t> rows(static_cast<size_t>(BMPRowBytes(screenW_)) * screenH_);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    // The alignment has to match BMPRowBytes: a row 5 pixels wide is 15 bytes, padded to 16 by
    // both.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, screenW_, screenH_, GL_BGR, GL_UNSIGNED_BYTE, rows.data());
    // Reading changed the read framebuffer behind the drawing code's back, so the binding it
    // expects is put back.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, boundFbo_);
    std::vector<uint8_t> bmp = EncodeBMP24(screenW_, screenH_, rows.data());
    // Whole or not at all: a full disk leaves no truncated screenshot.
    std::string why;
    if (!WriteFileWhole(filename, bmp, why)) {
        PostError("System_Snapshot: Can't write %s: %s", QuoteText(filename).c_str(), why.c_str());
        fprintf(stderr, "%s\n", error_.c_str());
        return false;
    }
    return true;
}

// Copies a rectangle of a target, or of the window when target is 0, into out: w * h pixels, top
// row first, without padding. y counts from the top. Every failure returns false before out is
// touched.
bool GLEngine::Gfx_ReadPixels(HTARGET target, int x, int y, int w, int h, DWORD* out) {
    if (!window_) return false;
    GLuint fbo = 0;
    int sw = screenW_, sh = screenH_;
    if (target) {
        TargetRec* r = targets_.Find(target);
        if (!r) return false;
        fbo = r->fbo, sw = r->w, sh = r->h;
    }
    // The rectangle must lie wholly inside the image; nothing is clipped.
    if (w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > sw || y + h > sh) return false;
    if (sceneOpen_ && curTarget_ == target) Flush();
    std::vector<DWORD> rows(static_cast<size_t>(w) * h);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    // GL_BACK exists only for the window's own framebuffer; naming it for a framebuffer object is
    // a GL error.
    if (!fbo) glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // GL counts rows from the bottom, so the start is the rectangle's lower edge: in a 600 high
    // image, y = 10 and h = 20 read from row 570.
    glReadPixels(x, sh - y - h, w, h, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, boundFbo_);
    // GL rows run bottom up.
    for (int r = 0; r < h; r++)
        memcpy(&out[static_cast<size_t>(r) * w], &rows[static_cast<size_t>(h - 1 - r) * w],
               sizeof(DWORD) * w);
    return true;
}

}  // namespace hgegl

// A caller built for another HGE_VERSION gets null, and no engine or reference is created.
HGE* hgeCreate(int version) {
    return version == HGE_VERSION ? hgegl::GLEngine::Create() : nullptr;
}
