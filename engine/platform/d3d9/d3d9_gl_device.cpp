// The OpenGL Direct3D device: objects it makes, render targets, clearing, copies between
// surfaces and presenting the back buffer into the window.
#include "platform/d3d9/d3d9_gl_device.h"

#include <time.h>

#include <cstring>

#include "platform/user/user.h"

namespace {

// dynamic_cast gives null for a null pointer or for any surface that is not a GlSurface, so each
// caller below turns a foreign surface into an invalid call.
GlSurface* AsSurface(V_IDirect3DSurface9* surface) {
    return dynamic_cast<GlSurface*>(surface);
}

// Value-initialising the matrix zeroes all sixteen entries; only the four diagonal ones are then
// set to 1.
V_D3DMATRIX Identity() {
    V_D3DMATRIX m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

// A reference-counted object with no behaviour beyond V_RefCounted; vertex declarations are handed
// out as these.
template <class Interface>
class GlPlainObject : public V_RefCounted<Interface> {};

// Vertex and index buffers keep their bytes in a CPU vector. Lock hands back a pointer into it and
// Unlock does nothing, so writes land straight in the stored bytes.
template <class Interface>
class GlBuffer : public V_RefCounted<Interface> {
public:
    explicit GlBuffer(V_UINT length) : bytes_(length) {}
    V_HRESULT GetDevice(V_IDirect3DDevice9**) override { return V_E_NOTIMPL; }
    // Only the offset is checked. An offset equal to the length passes and yields the pointer one
    // past the last byte; the size and flags arguments are not read.
    V_HRESULT Lock(V_UINT offset, V_UINT, void** data, V_DWORD) override {
        if (data == nullptr || offset > bytes_.size()) return V_D3DERR_INVALIDCALL;
        *data = bytes_.data() + offset;
        return V_S_OK;
    }
    V_HRESULT Unlock() override { return V_S_OK; }

private:
    std::vector<uint8_t> bytes_;
};

// Forwards presenting and back-buffer queries to the device. The constructor's AddRef and the
// destructor's Release keep the device alive as long as any swap chain from GetSwapChain exists.
class GlSwapChain : public V_RefCounted<V_IDirect3DSwapChain9> {
public:
    explicit GlSwapChain(V_IDirect3DDevice9* device) : device_(device) { device_->AddRef(); }
    ~GlSwapChain() override { device_->Release(); }
    V_HRESULT Present(const V_RECT* source, const V_RECT* dest, V_HWND window,
                      const void* dirtyRegion, V_DWORD) override {
        return device_->Present(source, dest, window, dirtyRegion);
    }
    // The swap chain's index is passed through as the back-buffer index on swap chain 0, so only
    // index 0 succeeds.
    V_HRESULT GetBackBuffer(V_UINT index, uint32_t type, V_IDirect3DSurface9** surface) override {
        return device_->GetBackBuffer(0, index, type, surface);
    }

private:
    V_IDirect3DDevice9* device_;
};

// A program text compiled as a shader of the kind; the shader is kept but never drawn with.
template <class Interface>
class GlShaderObject : public V_RefCounted<Interface> {
public:
    // Takes ownership of a compiled shader name. The destructor deletes it only when the context
    // can be made current.
    GlShaderObject(const GlContextRef& context, GLuint shader)
        : context_(context), shader_(shader) {}
    ~GlShaderObject() override {
        if (context_->MakeCurrent()) context_->gl.DeleteShader(shader_);
    }

private:
    GlContextRef context_;
    GLuint shader_;
};

// The function pointer is read as NUL-terminated GLSL source text, not as tokens. It returns 0 for
// a null text, for a context that cannot be made current, or after deleting a shader that failed
// to compile; both callers turn 0 into an invalid call.
GLuint CompileShaderText(const GlContextRef& context, GLenum kind, const V_DWORD* function) {
    if (function == nullptr || !context->MakeCurrent()) return 0;
    const GlApi& gl = context->gl;
    const char* text = reinterpret_cast<const char*>(function);
    GLuint shader = gl.CreateShader(kind);
    gl.ShaderSource(shader, 1, &text, nullptr);
    gl.CompileShader(shader);
    GLint ok = 0;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        gl.DeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

// The back buffer is a drawable one-level texture image of the presented size and format. If that
// image cannot be made, the constructor returns at once, leaving no back buffer and skipping the
// render states, draw objects, target and flush hook below.
GlDevice::GlDevice(const GlContextRef& context, const V_D3DPRESENT_PARAMETERS& parameters)
    : context_(context),
      parameters_(parameters),
      fixed_(DefaultGlFixedState()),
      programs_([this](const GlProgramKey& key) { return BuildProgram(key); }) {
    int width = static_cast<int>(parameters.BackBufferWidth);
    int height = static_cast<int>(parameters.BackBufferHeight);
    GlImageRef image =
        CreateGlTextureImage(context, width, height, 1, parameters.BackBufferFormat, true);
    if (!image) return;
    V_D3DSURFACE_DESC desc{parameters.BackBufferFormat,
                           V_D3DRTYPE_SURFACE,
                           V_D3DUSAGE_RENDERTARGET,
                           V_D3DPOOL_DEFAULT,
                           0,
                           0,
                           parameters.BackBufferWidth,
                           parameters.BackBufferHeight};
    // The back buffer is lockable only when the presentation flags ask for it.
    backBuffer_ =
        new GlSurface(desc, GlSurfaceKind::BackBuffer,
                      (parameters.Flags & V_D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0, image, 0);
    // World, view and projection all start as the identity, so untransformed vertices pass
    // straight to the projection.
    world_ = view_ = projection_ = Identity();
    // The platform's render-state defaults that the draws read.
    renderStates_[V_D3DRS_ZENABLE] = V_D3DZB_FALSE;
    renderStates_[V_D3DRS_ZWRITEENABLE] = V_TRUE;
    renderStates_[V_D3DRS_ZFUNC] = V_D3DCMP_LESSEQUAL;
    renderStates_[V_D3DRS_SRCBLEND] = V_D3DBLEND_ONE;
    renderStates_[V_D3DRS_DESTBLEND] = V_D3DBLEND_ZERO;
    renderStates_[V_D3DRS_BLENDOP] = V_D3DBLENDOP_ADD;
    renderStates_[V_D3DRS_CULLMODE] = V_D3DCULL_CCW;
    renderStates_[V_D3DRS_SHADEMODE] = V_D3DSHADE_GOURAUD;
    renderStates_[V_D3DRS_ALPHAFUNC] = V_D3DCMP_ALWAYS;
    // An all-ones texture factor is opaque white.
    renderStates_[V_D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    // Every sampler stage starts with wrap addressing, point filtering, no mipmap filtering and
    // anisotropy 1.
    for (auto& stage : samplerStates_) {
        stage[V_D3DSAMP_ADDRESSU] = stage[V_D3DSAMP_ADDRESSV] = V_D3DTADDRESS_WRAP;
        stage[V_D3DSAMP_MAGFILTER] = stage[V_D3DSAMP_MINFILTER] = V_D3DTEXF_POINT;
        stage[V_D3DSAMP_MIPFILTER] = V_D3DTEXF_NONE;
        stage[V_D3DSAMP_MAXANISOTROPY] = 1;
    }
    // The draw objects are made before the first target is bound.
    CreateDrawObjects();
    // ReplaceTarget takes its own reference on the back buffer. target_ and backBuffer_ each hold
    // one, and the destructor releases both.
    ReplaceTarget(backBuffer_);
    // Lets whoever holds the context ask this device to flush queued draws that use a given
    // texture. The destructor clears the hook before the device goes away.
    context_->flushDraws = [this](GLuint texture) { FlushDrawsUsing(texture); };
}

// Queued draws are flushed first, while the targets and textures they use are still held. After
// that the hook, the stage textures, the target, the depth surface and the back buffer are
// released, and then the draw objects.
GlDevice::~GlDevice() {
    FlushDraws();
    context_->flushDraws = nullptr;
    for (GlTexture*& texture : textures_)
        if (texture != nullptr) texture->Release();
    if (target_ != nullptr) target_->Release();
    if (depth_ != nullptr) depth_->Release();
    if (backBuffer_ != nullptr) backBuffer_->Release();
    ReleaseDrawObjects();
    // In full-screen mode the display settings are handed back by passing null settings.
    if (!parameters_.Windowed) V_ChangeDisplaySettingsA(nullptr, 0);
}

// AddRef comes before Release, so setting the current target again cannot drop its last reference.
// For a 640x480 target, the viewport becomes {0,0,640,480,0,1} and the scissor becomes
// {0,0,640,480}.
void GlDevice::ReplaceTarget(GlSurface* surface) {
    surface->AddRef();
    if (target_ != nullptr) target_->Release();
    target_ = surface;
    // As on the platform, a new render target resets the viewport and the scissor rectangle.
    viewport_ = {0, 0, surface->Desc().Width, surface->Desc().Height, 0.0f, 1.0f};
    scissor_ = {0, 0, static_cast<V_LONG>(surface->Desc().Width),
                static_cast<V_LONG>(surface->Desc().Height)};
}

V_HRESULT GlDevice::TestCooperativeLevel() {
    return GlDeviceLost() ? V_D3DERR_DEVICELOST : V_S_OK;
}

// Rejects null parameters and a lost device. Otherwise it reports success and keeps the present
// back buffer and all states as they are.
V_HRESULT GlDevice::Reset(V_D3DPRESENT_PARAMETERS* parameters) {
    if (parameters == nullptr || GlDeviceLost()) return V_D3DERR_INVALIDCALL;
    return V_S_OK;
}

V_HRESULT GlDevice::GetDeviceCaps(V_D3DCAPS9* caps) {
    if (caps == nullptr) return V_D3DERR_INVALIDCALL;
    *caps = MakeGlCaps();
    return V_S_OK;
}

// There is one swap chain with one back buffer. The caller gets its own reference and must release
// it.
V_HRESULT GlDevice::GetBackBuffer(V_UINT swapChain, V_UINT index, uint32_t,
                                  V_IDirect3DSurface9** surface) {
    if (surface == nullptr || swapChain != 0 || index != 0) return V_D3DERR_INVALIDCALL;
    backBuffer_->AddRef();
    *surface = backBuffer_;
    return V_S_OK;
}

// Each call makes a new wrapper whose only reference goes to the caller.
V_HRESULT GlDevice::GetSwapChain(V_UINT index, V_IDirect3DSwapChain9** swapChain) {
    if (swapChain == nullptr || index != 0) return V_D3DERR_INVALIDCALL;
    *swapChain = new GlSwapChain(this);
    return V_S_OK;
}

// Queued draws are flushed before anything is read, so the back buffer holds the whole frame. The
// window framebuffer is then cleared and the back buffer is blitted into it, swapped, counted and
// paced.
V_HRESULT GlDevice::Present(const V_RECT* source, const V_RECT* dest, V_HWND, const void*) {
    if (GlDeviceLost()) return V_D3DERR_DEVICELOST;
    if (!context_->MakeCurrent()) return V_D3DERR_DEVICELOST;
    FlushDraws();
    const GlApi& gl = context_->gl;
    GLuint framebuffer = backBuffer_->Image()->Framebuffer();
    int backWidth = static_cast<int>(parameters_.BackBufferWidth);
    int backHeight = static_cast<int>(parameters_.BackBufferHeight);
    int windowWidth = 0, windowHeight = 0;
    SDL_GL_GetDrawableSize(context_->window, &windowWidth, &windowHeight);
    V_RECT from = source != nullptr ? *source : V_RECT{0, 0, backWidth, backHeight};
    V_RECT to = dest != nullptr ? *dest : V_RECT{0, 0, windowWidth, windowHeight};
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Clear and blit both obey the scissor test and colour mask. Turning both off lets the black
    // clear reach every window pixel, so any part of the window outside the destination rectangle
    // stays black.
    gl.Disable(GL_SCISSOR_TEST);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    // The back buffer's framebuffer is the blit source; framebuffer 0 is the window.
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    // Nearest filtering applies only when the sizes match, so an unscaled present copies pixels
    // exactly. For example, a 640x480 back buffer into a 1280x960 window counts as scaled and uses
    // linear filtering. The blit then writes destination rows from y=960 down to y=0.
    bool scaled = from.right - from.left != to.right - to.left ||
                  from.bottom - from.top != to.bottom - to.top;
    // The stored rows run top first; the window's run bottom first.
    gl.BlitFramebuffer(from.left, from.top, from.right, from.bottom, to.left, windowHeight - to.top,
                       to.right, windowHeight - to.bottom, GL_COLOR_BUFFER_BIT,
                       scaled ? GL_LINEAR : GL_NEAREST);
    SDL_GL_SwapWindow(context_->window);
    GlEndCountedFrame(vertexStream_.capacity + indexStream_.capacity +
                      context_->pixelStream.capacity);
    // Pacing runs after the swap, so any wait the swap itself made is already counted in the time
    // read below.
    PaceFrames();
    return V_S_OK;
}

// A present that waits for the vertical blank never runs faster than the display's refresh,
// also where the GL driver ignores the swap interval (virtual displays, some compositors):
// presents closer together than one refresh period wait out the rest of it. Where the swap
// already waited, the period has passed and nothing more is waited.
void GlDevice::PaceFrames() {
    // An immediate presentation interval never waits.
    if (parameters_.PresentationInterval == V_D3DPRESENT_INTERVAL_IMMEDIATE) return;
    SDL_DisplayMode mode{};
    int display = SDL_GetWindowDisplayIndex(context_->window);
    // When the display index, its mode or a positive refresh rate cannot be read, 60 Hz is
    // assumed.
    int refresh =
        display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0
            ? mode.refresh_rate
            : 60;
    uint64_t frequency = SDL_GetPerformanceFrequency();
    // Periods are in performance-counter ticks. At a frequency of 1,000,000,000 and 60 Hz, the
    // period is 16,666,666 ticks and the slack is 1,000,000 ticks.
    uint64_t period = frequency / static_cast<uint64_t>(refresh);
    uint64_t slack = frequency / 1000;  // a present this close to the period counts as on time
    uint64_t now = SDL_GetPerformanceCounter();
    // The wait sleeps to the microsecond: spinning out the last millisecond would cost the
    // thread's time.
    while (nextFrame_ != 0 && now + slack < nextFrame_) {
        // Multiplying before dividing keeps precision below a tick. For example, 5,000,000 ticks
        // left at frequency 1,000,000,000 gives 5,000,000 ns, so the sleep is {0 s, 5,000,000 ns}.
        uint64_t left = (nextFrame_ - now) * 1000000000 / frequency;
        timespec wait{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
        nanosleep(&wait, nullptr);
        // The next target then follows. If due at T and now is T+2 ms, it becomes T+period; if now
        // is past T+period, it becomes now+period.
        now = SDL_GetPerformanceCounter();
    }
    // Keep to a steady rhythm, but start afresh after a long frame.
    nextFrame_ = nextFrame_ != 0 && now < nextFrame_ + period ? nextFrame_ + period : now + period;
}

// Sizes are limited by the caps, and the format must be one GL textures support. A drawable
// texture also needs the default pool and a format GL can render to.
V_HRESULT GlDevice::CreateTexture(V_UINT width, V_UINT height, V_UINT levels, V_DWORD usage,
                                  V_D3DFORMAT format, uint32_t pool, V_IDirect3DTexture9** texture,
                                  void*) {
    V_D3DCAPS9 caps = MakeGlCaps();
    if (texture == nullptr || width == 0 || height == 0 || width > caps.MaxTextureWidth ||
        height > caps.MaxTextureHeight || !GlTextureFormatSupported(format))
        return V_D3DERR_INVALIDCALL;
    bool drawable = (usage & V_D3DUSAGE_RENDERTARGET) != 0;
    if (drawable && (pool != V_D3DPOOL_DEFAULT || !GlTargetFormatSupported(format)))
        return V_D3DERR_INVALIDCALL;
    int full = 1;
    // Counts the levels of a full mip chain down to 1x1. For 256x64 the pairs run (256,64),
    // (128,32) … (2,0), giving 9 levels.
    for (V_UINT w = width, h = height; w > 1 || h > 1; w /= 2, h /= 2) ++full;
    // Zero levels, or more than the full chain, means the full chain. A drawable texture always
    // gets one level.
    int count = levels == 0 || static_cast<int>(levels) > full ? full : static_cast<int>(levels);
    if (drawable) count = 1;
    GlImageRef image = CreateGlTextureImage(context_, static_cast<int>(width),
                                            static_cast<int>(height), count, format, drawable);
    // A failed GL image is reported as out of video memory.
    if (!image) return V_D3DERR_OUTOFVIDEOMEMORY;
    *texture = new GlTexture(image, static_cast<int>(width), static_cast<int>(height), count, usage,
                             format, pool);
    return V_S_OK;
}

// Multisampling is refused. The surface is always a one-level drawable image in the default pool,
// and lockable is kept only as the surface's flag.
V_HRESULT GlDevice::CreateRenderTarget(V_UINT width, V_UINT height, V_D3DFORMAT format,
                                       uint32_t multiSample, V_DWORD, V_BOOL lockable,
                                       V_IDirect3DSurface9** surface, void*) {
    if (surface == nullptr || width == 0 || height == 0 || multiSample != 0 ||
        !GlTargetFormatSupported(format))
        return V_D3DERR_INVALIDCALL;
    GlImageRef image = CreateGlTextureImage(context_, static_cast<int>(width),
                                            static_cast<int>(height), 1, format, true);
    if (!image) return V_D3DERR_OUTOFVIDEOMEMORY;
    V_D3DSURFACE_DESC desc{
        format, V_D3DRTYPE_SURFACE, V_D3DUSAGE_RENDERTARGET, V_D3DPOOL_DEFAULT, 0, 0, width,
        height};
    *surface = new GlSurface(desc, GlSurfaceKind::RenderTarget, lockable != 0, image, 0);
    return V_S_OK;
}

// Only D16, D24X8 and D32 are accepted. The format is kept in the description only; the GL depth
// image is made from the size alone.
V_HRESULT GlDevice::CreateDepthStencilSurface(V_UINT width, V_UINT height, V_D3DFORMAT format,
                                              uint32_t multiSample, V_DWORD, V_BOOL,
                                              V_IDirect3DSurface9** surface, void*) {
    if (surface == nullptr || width == 0 || height == 0 || multiSample != 0 ||
        (format != V_D3DFMT_D16 && format != V_D3DFMT_D24X8 && format != V_D3DFMT_D32))
        return V_D3DERR_INVALIDCALL;
    GlImageRef image =
        CreateGlDepthImage(context_, static_cast<int>(width), static_cast<int>(height));
    if (!image) return V_D3DERR_OUTOFVIDEOMEMORY;
    V_D3DSURFACE_DESC desc{
        format, V_D3DRTYPE_SURFACE, V_D3DUSAGE_DEPTHSTENCIL, V_D3DPOOL_DEFAULT, 0, 0, width,
        height};
    *surface = new GlSurface(desc, GlSurfaceKind::Depth, false, image, 0);
    return V_S_OK;
}

// The surface gets no GL image and so no framebuffer. It is made lockable and keeps the requested
// pool, and the copy routines reach its pixels through Memory().
V_HRESULT GlDevice::CreateOffscreenPlainSurface(V_UINT width, V_UINT height, V_D3DFORMAT format,
                                                uint32_t pool, V_IDirect3DSurface9** surface,
                                                void*) {
    if (surface == nullptr || width == 0 || height == 0 || !GlTextureFormatSupported(format))
        return V_D3DERR_INVALIDCALL;
    V_D3DSURFACE_DESC desc{format, V_D3DRTYPE_SURFACE, 0, pool, 0, 0, width, height};
    *surface = new GlSurface(desc, GlSurfaceKind::Memory, true, nullptr, 0);
    return V_S_OK;
}

// Only the length is checked; usage, FVF and pool are not read.
V_HRESULT GlDevice::CreateVertexBuffer(V_UINT length, V_DWORD, V_DWORD, uint32_t,
                                       V_IDirect3DVertexBuffer9** buffer, void*) {
    if (buffer == nullptr || length == 0) return V_D3DERR_INVALIDCALL;
    *buffer = new GlBuffer<V_IDirect3DVertexBuffer9>(length);
    return V_S_OK;
}

// Only the length is checked; the index format and pool are not read.
V_HRESULT GlDevice::CreateIndexBuffer(V_UINT length, V_DWORD, V_D3DFORMAT, uint32_t,
                                      V_IDirect3DIndexBuffer9** buffer, void*) {
    if (buffer == nullptr || length == 0) return V_D3DERR_INVALIDCALL;
    *buffer = new GlBuffer<V_IDirect3DIndexBuffer9>(length);
    return V_S_OK;
}

// The elements are checked for null but not read.
V_HRESULT GlDevice::CreateVertexDeclaration(const V_D3DVERTEXELEMENT9* elements,
                                            V_IDirect3DVertexDeclaration9** declaration) {
    if (elements == nullptr || declaration == nullptr) return V_D3DERR_INVALIDCALL;
    *declaration = new GlPlainObject<V_IDirect3DVertexDeclaration9>;
    return V_S_OK;
}

// The given function is compiled as GLSL vertex source.
V_HRESULT GlDevice::CreateVertexShader(const V_DWORD* function, V_IDirect3DVertexShader9** shader) {
    if (shader == nullptr) return V_D3DERR_INVALIDCALL;
    GLuint compiled = CompileShaderText(context_, GL_VERTEX_SHADER, function);
    if (compiled == 0) return V_D3DERR_INVALIDCALL;
    *shader = new GlShaderObject<V_IDirect3DVertexShader9>(context_, compiled);
    return V_S_OK;
}

// The given function is compiled as GLSL fragment source.
V_HRESULT GlDevice::CreatePixelShader(const V_DWORD* function, V_IDirect3DPixelShader9** shader) {
    if (shader == nullptr) return V_D3DERR_INVALIDCALL;
    GLuint compiled = CompileShaderText(context_, GL_FRAGMENT_SHADER, function);
    if (compiled == 0) return V_D3DERR_INVALIDCALL;
    *shader = new GlShaderObject<V_IDirect3DPixelShader9>(context_, compiled);
    return V_S_OK;
}

namespace {

// The rectangle of a surface, or the whole surface; false when it is empty or reaches outside.
bool SurfaceRect(const GlSurface* surface, const V_RECT* rect, V_RECT* out) {
    int width = static_cast<int>(surface->Desc().Width);
    int height = static_cast<int>(surface->Desc().Height);
    *out = rect != nullptr ? *rect : V_RECT{0, 0, width, height};
    // For a 640x480 surface, a null rectangle gives {0,0,640,480}, while {600,0,700,10} fails
    // because its right edge, 700, is past 640.
    return out->left >= 0 && out->top >= 0 && out->left < out->right && out->top < out->bottom &&
           out->right <= width && out->bottom <= height;
}

// The framebuffer of a surface that lives in GL (level 0 only).
GLuint SurfaceFramebuffer(GlSurface* surface) {
    // Returns 0 for memory surfaces (no image), for mip levels above 0 and for depth surfaces.
    // Callers treat 0 as a surface they cannot blit, read or draw to.
    if (surface == nullptr || !surface->Image() || surface->Level() != 0 ||
        surface->Kind() == GlSurfaceKind::Depth)
        return 0;
    return surface->Image()->Framebuffer();
}

}  // namespace

// Surfaces of other pixel formats are copied converted, as long as neither is compressed: the
// GL texels behind a 16-bit format may hold 8 bits a channel, which an A8R8G8B8 memory surface
// takes out and gives back whole.
V_HRESULT GlDevice::UpdateSurface(V_IDirect3DSurface9* source, const V_RECT* sourceRect,
                                  V_IDirect3DSurface9* dest, const V_POINT* destPoint) {
    // Only a memory surface into a texture level is accepted. Differing formats pass only when the
    // destination has a bytes-per-pixel size; the source format is checked the same way below.
    GlSurface* from = AsSurface(source);
    GlSurface* to = AsSurface(dest);
    if (from == nullptr || to == nullptr || from->Kind() != GlSurfaceKind::Memory ||
        to->Kind() != GlSurfaceKind::TextureLevel ||
        (from->Desc().Format != to->Desc().Format && GlBytesPerPixel(to->Desc().Format) == 0))
        return V_D3DERR_INVALIDCALL;
    const V_D3DFORMAT format = from->Desc().Format, toFormat = to->Desc().Format;
    const int bytes = GlBytesPerPixel(format);
    V_RECT a;
    if (bytes == 0 || !SurfaceRect(from, sourceRect, &a)) return V_D3DERR_INVALIDCALL;
    const int width = a.right - a.left, height = a.bottom - a.top;
    const int x = destPoint != nullptr ? destPoint->x : 0;
    const int y = destPoint != nullptr ? destPoint->y : 0;
    // The destination rectangle is the source's size placed at destPoint, or at 0,0 when no point
    // is given, and it must lie inside the level.
    V_RECT b{x, y, x + width, y + height};
    V_RECT checked;
    if (!SurfaceRect(to, &b, &checked) || !to->Image() || to->Image()->texture == 0 ||
        !context_->MakeCurrent())
        return V_D3DERR_INVALIDCALL;
    // Queued draws that sample this texture are drawn before its texels change, so they use the
    // old contents.
    FlushDrawsUsing(to->Image()->texture);
    const int pitch = GlPitch(format, static_cast<int>(from->Desc().Width));
    // Points at the rectangle's top-left pixel. With a.top=2, a.left=3 and 4 bytes a pixel, that
    // is 2 pitches plus 12 bytes in.
    const uint8_t* first = from->Memory().data() + static_cast<size_t>(a.top) * pitch +
                           static_cast<size_t>(a.left) * bytes;
    // Whole rows of A8R8G8B8 into a level without a memory copy go to GL as they are.
    if (format == V_D3DFMT_A8R8G8B8 && to->Memory().empty() && width * 4 == pitch) {
        // GL_BGRA with bytes matches A8R8G8B8 memory order, so no conversion is needed. width*4
        // equal to pitch means the rectangle spans whole source rows, so its bytes are contiguous.
        GlUploadRgba(*to->Image(), to->Level(), x, y, width, height, first, GL_BGRA);
        return V_S_OK;
    }
    // The context's scratch vector is reused across calls and resized to 4 RGBA bytes per copied
    // pixel.
    std::vector<uint8_t>& rgba = context_->scratch;
    rgba.resize(static_cast<size_t>(width) * height * 4);
    GlLogicalToRgba(format, first, pitch, width, height, rgba.data());
    // A lockable level keeps its memory copy in step.
    if (!to->Memory().empty()) {
        const int toPitch = GlPitch(toFormat, static_cast<int>(to->Desc().Width));
        uint8_t* at = to->Memory().data() + static_cast<size_t>(y) * toPitch +
                      static_cast<size_t>(x) * GlBytesPerPixel(toFormat);
        // The loop condition means the original bytes are copied row by row only when both formats
        // match. Otherwise the RGBA pixels are converted into the destination format, so the
        // memory copy holds what the GL level now holds.
        for (int row = 0; row < height && format == toFormat; ++row)
            std::memcpy(at + static_cast<size_t>(row) * toPitch,
                        first + static_cast<size_t>(row) * pitch, static_cast<size_t>(width) * bytes);
        if (format != toFormat) GlRgbaToLogical(toFormat, rgba.data(), width, height, at, toPitch);
    }
    // The GL level always receives the RGBA form, whatever the memory copy received.
    GlUploadRgba(*to->Image(), to->Level(), x, y, width, height, rgba.data());
    return V_S_OK;
}

// Both surfaces need a level-0 colour framebuffer, and the destination also needs render-target
// usage. Only a linear filter request blits with GL_LINEAR; every other filter blits with
// GL_NEAREST.
V_HRESULT GlDevice::StretchRect(V_IDirect3DSurface9* source, const V_RECT* sourceRect,
                                V_IDirect3DSurface9* dest, const V_RECT* destRect,
                                uint32_t filter) {
    GlSurface* from = AsSurface(source);
    GlSurface* to = AsSurface(dest);
    if (from == nullptr || to == nullptr || !context_->MakeCurrent()) return V_D3DERR_INVALIDCALL;
    V_RECT a, b;
    if (!SurfaceRect(from, sourceRect, &a) || !SurfaceRect(to, destRect, &b))
        return V_D3DERR_INVALIDCALL;
    // The destination must be drawable, as on the platform.
    bool drawable = (to->Desc().Usage & V_D3DUSAGE_RENDERTARGET) != 0;
    GLuint read = SurfaceFramebuffer(from), draw = drawable ? SurfaceFramebuffer(to) : 0;
    if (read == 0 || draw == 0) return V_D3DERR_INVALIDCALL;
    // Queued draws are flushed first, so the source includes everything drawn before this copy.
    FlushDraws();
    const GlApi& gl = context_->gl;
    // With the scissor test off, the blit writes the whole destination rectangle whatever scissor
    // the draws use.
    gl.Disable(GL_SCISSOR_TEST);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, read);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, draw);
    gl.BlitFramebuffer(a.left, a.top, a.right, a.bottom, b.left, b.top, b.right, b.bottom,
                       GL_COLOR_BUFFER_BIT, filter == V_D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    return V_S_OK;
}

V_HRESULT GlDevice::ColorFill(V_IDirect3DSurface9* surface, const V_RECT* rect, V_D3DCOLOR color) {
    GlSurface* target = AsSurface(surface);
    V_RECT r;
    if (target == nullptr || !SurfaceRect(target, rect, &r)) return V_D3DERR_INVALIDCALL;
    // A memory surface is filled on the CPU. Each pixel gets the colour encoded in the surface's
    // format, copied at that format's byte size.
    if (target->Kind() == GlSurfaceKind::Memory) {
        int bytes = GlBytesPerPixel(target->Desc().Format);
        if (bytes == 0) return V_D3DERR_INVALIDCALL;
        uint32_t value = GlEncodeColor(target->Desc().Format, color);
        int pitch = GlPitch(target->Desc().Format, static_cast<int>(target->Desc().Width));
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                std::memcpy(target->Memory().data() + static_cast<size_t>(y) * pitch + x * bytes,
                            &value, static_cast<size_t>(bytes));
        return V_S_OK;
    }
    // Any other surface is cleared through its GL framebuffer; memory-only and depth surfaces are
    // refused here.
    GLuint framebuffer = SurfaceFramebuffer(target);
    if (framebuffer == 0 || !context_->MakeCurrent()) return V_D3DERR_INVALIDCALL;
    FlushDraws();
    // The whole rectangle, whatever the viewport and scissor say.
    const GlApi& gl = context_->gl;
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.Enable(GL_SCISSOR_TEST);
    gl.Scissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The colour is unpacked as A8R8G8B8. For example, 0x80FF0000 clears to red 1.0, green 0, blue
    // 0, alpha 128/255.
    gl.ClearColor(((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f,
                  (color & 0xFF) / 255.0f, ((color >> 24) & 0xFF) / 255.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    // A fill of a texture level tells what its alphas can be now, as an upload does.
    const V_D3DCOLOR alpha = color >> 24;
    // Bit 0 stands for level 0. An alpha of 0x80 sets it, while 0x00 and 0xFF leave the flags as
    // they were.
    if (alpha != 0 && alpha != 0xFF) target->Image()->partialAlphaLevels |= 1u;
    return V_S_OK;
}

// Into a memory surface of the target's format, or of another format that is not compressed
// (A8R8G8B8 takes the GL texels as they are).
V_HRESULT GlDevice::GetRenderTargetData(V_IDirect3DSurface9* target, V_IDirect3DSurface9* dest) {
    // The destination must be a memory surface of exactly the source's size, and neither format
    // may lack a bytes-per-pixel size.
    GlSurface* from = AsSurface(target);
    GlSurface* to = AsSurface(dest);
    if (from == nullptr || to == nullptr || to->Kind() != GlSurfaceKind::Memory ||
        from->Desc().Width != to->Desc().Width || from->Desc().Height != to->Desc().Height ||
        GlBytesPerPixel(from->Desc().Format) == 0 || GlBytesPerPixel(to->Desc().Format) == 0)
        return V_D3DERR_INVALIDCALL;
    GLuint framebuffer = SurfaceFramebuffer(from);
    if (framebuffer == 0 || !context_->MakeCurrent()) return V_D3DERR_INVALIDCALL;
    // Queued draws are flushed first, so the read sees everything drawn into the target.
    FlushDraws();
    int width = static_cast<int>(from->Desc().Width),
        height = static_cast<int>(from->Desc().Height);
    const GlApi& gl = context_->gl;
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    if (to->Desc().Format == V_D3DFMT_A8R8G8B8) {
        // An A8R8G8B8 destination takes the GL_BGRA bytes directly, with no scratch buffer.
        gl.ReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, to->Memory().data());
        return V_S_OK;
    }
    std::vector<uint8_t>& rgba = context_->scratch;
    rgba.resize(static_cast<size_t>(width) * height * 4);
    // Any other format is read as RGBA into the scratch buffer and then converted into the
    // destination's format and pitch.
    gl.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    GlRgbaToLogical(to->Desc().Format, rgba.data(), width, height, to->Memory().data(),
                    GlPitch(to->Desc().Format, width));
    return V_S_OK;
}

// Only slot 0 exists. Null is refused, so there is always a target, and the surface must have a
// framebuffer and render-target usage.
V_HRESULT GlDevice::SetRenderTarget(V_DWORD index, V_IDirect3DSurface9* surface) {
    GlSurface* target = AsSurface(surface);
    if (index != 0 || target == nullptr || SurfaceFramebuffer(target) == 0 ||
        (target->Desc().Usage & V_D3DUSAGE_RENDERTARGET) == 0)
        return V_D3DERR_INVALIDCALL;
    ReplaceTarget(target);
    return V_S_OK;
}

// Null detaches the depth surface; a non-null surface must be a depth surface. AddRef before
// Release keeps a surface that is set again alive.
V_HRESULT GlDevice::SetDepthStencilSurface(V_IDirect3DSurface9* surface) {
    GlSurface* depth = AsSurface(surface);
    if (surface != nullptr && (depth == nullptr || depth->Kind() != GlSurfaceKind::Depth))
        return V_D3DERR_INVALIDCALL;
    if (depth != nullptr) depth->AddRef();
    if (depth_ != nullptr) depth_->Release();
    depth_ = depth;
    return V_S_OK;
}

// Scenes need no work here; draws are queued and flushed by the calls that read or present.
V_HRESULT GlDevice::BeginScene() {
    return V_S_OK;
}
V_HRESULT GlDevice::EndScene() {
    return V_S_OK;
}

// Binds the current target's framebuffer. The depth renderbuffer is attached only when it is at
// least the target's size, so an 800x600 depth surface gives a 1024x768 target no depth.
// attachedDepth is cached on the image so the attachment call runs only when it changes.
bool GlDevice::BindTarget() {
    if (!context_->MakeCurrent()) return false;
    GlImage* image = target_->Image().get();
    GLuint framebuffer = image->Framebuffer();
    if (framebuffer == 0) return false;
    const GlApi& gl = context_->gl;
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // The depth surface serves targets it covers.
    GLuint depth = 0;
    if (depth_ != nullptr && depth_->Image()->width >= image->width &&
        depth_->Image()->height >= image->height)
        depth = depth_->Image()->depth;
    if (image->attachedDepth != depth) {
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
        image->attachedDepth = depth;
    }
    return true;
}

// The viewport, and the scissor rectangle when its test is on, cut out of a rectangle.
void GlDevice::ClipRect(int* x0, int* y0, int* x1, int* y1) const {
    // The cut only shrinks the rectangle, never grows it.
    auto cut = [&](int left, int top, int right, int bottom) {
        if (*x0 < left) *x0 = left;
        if (*y0 < top) *y0 = top;
        if (*x1 > right) *x1 = right;
        if (*y1 > bottom) *y1 = bottom;
    };
    // For example, with viewport {100,100,200,200} and the unbounded rectangle Clear uses, the
    // result is x 100..300 and y 100..300.
    cut(static_cast<int>(viewport_.X), static_cast<int>(viewport_.Y),
        static_cast<int>(viewport_.X + viewport_.Width),
        static_cast<int>(viewport_.Y + viewport_.Height));
    if (renderStates_[V_D3DRS_SCISSORTESTENABLE])
        cut(scissor_.left, scissor_.top, scissor_.right, scissor_.bottom);
    // The last cut keeps the rectangle inside the target even when the scissor rectangle is
    // outside it.
    cut(0, 0, static_cast<int>(target_->Desc().Width), static_cast<int>(target_->Desc().Height));
}

V_HRESULT GlDevice::Clear(V_DWORD count, const V_D3DRECT* rects, V_DWORD flags, V_D3DCOLOR color,
                          float z, V_DWORD stencil) {
    // Flushing first makes queued draws land before the clear, not over it.
    if (context_->MakeCurrent()) FlushDraws();
    if (!BindTarget()) return V_D3DERR_INVALIDCALL;
    const GlApi& gl = context_->gl;
    GLbitfield mask = 0;
    if (flags & V_D3DCLEAR_TARGET) {
        mask |= GL_COLOR_BUFFER_BIT;
        gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl.ClearColor(((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f,
                      (color & 0xFF) / 255.0f, ((color >> 24) & 0xFF) / 255.0f);
    }
    // Depth is cleared only when BindTarget attached a depth renderbuffer to this target.
    if ((flags & V_D3DCLEAR_ZBUFFER) && target_->Image()->attachedDepth != 0) {
        mask |= GL_DEPTH_BUFFER_BIT;
        gl.DepthMask(GL_TRUE);
        gl.ClearDepth(z);
    }
    (void)stencil;
    // With nothing to clear, the scissor test and masks are left as they were.
    if (mask == 0) return V_S_OK;
    gl.Enable(GL_SCISSOR_TEST);
    // Null rectangles or a count of 0 clear once with an unbounded rectangle, which ClipRect cuts
    // to the viewport, scissor and target.
    V_DWORD pieces = rects != nullptr && count != 0 ? count : 1;
    for (V_DWORD i = 0; i < pieces; ++i) {
        int x0 = 0, y0 = 0, x1 = 1 << 30, y1 = 1 << 30;
        if (rects != nullptr && count != 0) {
            x0 = rects[i].x1, y0 = rects[i].y1, x1 = rects[i].x2, y1 = rects[i].y2;
        }
        ClipRect(&x0, &y0, &x1, &y1);
        // A rectangle cut to nothing is skipped; glScissor never gets an empty or negative size.
        if (x0 >= x1 || y0 >= y1) continue;
        gl.Scissor(x0, y0, x1 - x0, y1 - y0);
        gl.Clear(mask);
    }
    // The depth clear forced depth writes on, so the write mask goes back to ZWRITEENABLE, which
    // draws read.
    gl.DepthMask(renderStates_[V_D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    return V_S_OK;
}

// World, view and projection are stored; any other transform state is accepted and not kept.
V_HRESULT GlDevice::SetTransform(uint32_t state, const V_D3DMATRIX* matrix) {
    if (matrix == nullptr) return V_D3DERR_INVALIDCALL;
    if (state == V_D3DTS_WORLD)
        world_ = *matrix;
    else if (state == V_D3DTS_VIEW)
        view_ = *matrix;
    else if (state == V_D3DTS_PROJECTION)
        projection_ = *matrix;
    return V_S_OK;
}

// The viewport must fit inside the current target.
V_HRESULT GlDevice::SetViewport(const V_D3DVIEWPORT9* viewport) {
    if (viewport == nullptr || viewport->X + viewport->Width > target_->Desc().Width ||
        viewport->Y + viewport->Height > target_->Desc().Height)
        return V_D3DERR_INVALIDCALL;
    viewport_ = *viewport;
    return V_S_OK;
}

// The rectangle is stored unchecked; ClipRect still cuts every cleared area to the target.
V_HRESULT GlDevice::SetScissorRect(const V_RECT* rect) {
    if (rect == nullptr) return V_D3DERR_INVALIDCALL;
    scissor_ = *rect;
    return V_S_OK;
}

// Every state below 256 is stored for the draws and ClipRect to read. Shade mode, specular, alpha
// test, alpha function and fog are also copied into fixed_.
V_HRESULT GlDevice::SetRenderState(uint32_t state, V_DWORD value) {
    if (state >= 256) return V_D3DERR_INVALIDCALL;
    renderStates_[state] = value;
    switch (state) {
        case V_D3DRS_SHADEMODE:
            fixed_.shadeMode = value;
            break;
        case V_D3DRS_SPECULARENABLE:
            fixed_.specularEnable = value;
            break;
        case V_D3DRS_ALPHATESTENABLE:
            fixed_.alphaTestEnable = value;
            break;
        case V_D3DRS_ALPHAFUNC:
            fixed_.alphaFunc = value;
            break;
        case V_D3DRS_FOGENABLE:
            fixed_.fogEnable = value;
            break;
        default:
            break;
    }
    return V_S_OK;
}

// Null unbinds the stage; a texture not made by this device is refused. The stage's new texture
// gains a reference before the old one loses its own, and textureBound mirrors whether the stage
// holds one.
V_HRESULT GlDevice::SetTexture(V_DWORD stage, V_IDirect3DTexture9* texture) {
    if (stage >= kGlStages) return V_D3DERR_INVALIDCALL;
    GlTexture* gl = texture != nullptr ? dynamic_cast<GlTexture*>(texture) : nullptr;
    if (texture != nullptr && gl == nullptr) return V_D3DERR_INVALIDCALL;
    if (gl != nullptr) gl->AddRef();
    if (textures_[stage] != nullptr) textures_[stage]->Release();
    textures_[stage] = gl;
    fixed_.textureBound[stage] = gl != nullptr;
    return V_S_OK;
}

// Only the colour and alpha operations and arguments and the coordinate index are kept; other
// types succeed without effect.
V_HRESULT GlDevice::SetTextureStageState(V_DWORD stage, uint32_t type, V_DWORD value) {
    if (stage >= kGlStages) return V_D3DERR_INVALIDCALL;
    switch (type) {
        case V_D3DTSS_COLOROP:
            fixed_.colorOp[stage] = value;
            break;
        case V_D3DTSS_COLORARG1:
            fixed_.colorArg1[stage] = value;
            break;
        case V_D3DTSS_COLORARG2:
            fixed_.colorArg2[stage] = value;
            break;
        case V_D3DTSS_ALPHAOP:
            fixed_.alphaOp[stage] = value;
            break;
        case V_D3DTSS_ALPHAARG1:
            fixed_.alphaArg1[stage] = value;
            break;
        case V_D3DTSS_ALPHAARG2:
            fixed_.alphaArg2[stage] = value;
            break;
        case V_D3DTSS_TEXCOORDINDEX:
            fixed_.texCoordIndex[stage] = value;
            break;
        default:
            break;
    }
    return V_S_OK;
}

V_HRESULT GlDevice::SetSamplerState(V_DWORD sampler, uint32_t type, V_DWORD value) {
    // Each stage holds 16 sampler states, so types from 16 upward are refused.
    if (sampler >= kGlStages || type >= 16) return V_D3DERR_INVALIDCALL;
    samplerStates_[sampler][type] = value;
    return V_S_OK;
}

V_HRESULT GlDevice::SetFVF(V_DWORD fvf) {
    fvf_ = fvf;
    return V_S_OK;
}

// The caller owns the returned reference. A device that is not Valid() is released at once and
// null is returned.
V_IDirect3DDevice9* CreateGlDevice(const GlContextRef& context,
                                   const V_D3DPRESENT_PARAMETERS& parameters) {
    auto* device = new GlDevice(context, parameters);
    if (!device->Valid()) {
        device->Release();
        return nullptr;
    }
    return device;
}
