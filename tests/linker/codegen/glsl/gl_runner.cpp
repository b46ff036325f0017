#include "tests/linker/codegen/glsl/gl_runner.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include <cstdlib>

namespace {

// The OpenGL entry points the runner calls, resolved through EGL.
struct Gl {
    PFNGLCREATESHADERPROC CreateShader;
    PFNGLSHADERSOURCEPROC ShaderSource;
    PFNGLCOMPILESHADERPROC CompileShader;
    PFNGLGETSHADERIVPROC GetShaderiv;
    PFNGLGETSHADERINFOLOGPROC GetShaderInfoLog;
    PFNGLDELETESHADERPROC DeleteShader;
    PFNGLCREATEPROGRAMPROC CreateProgram;
    PFNGLATTACHSHADERPROC AttachShader;
    PFNGLLINKPROGRAMPROC LinkProgram;
    PFNGLGETPROGRAMIVPROC GetProgramiv;
    PFNGLGETPROGRAMINFOLOGPROC GetProgramInfoLog;
    PFNGLDELETEPROGRAMPROC DeleteProgram;
    PFNGLUSEPROGRAMPROC UseProgram;
    PFNGLGENTEXTURESPROC GenTextures;
    PFNGLBINDTEXTUREPROC BindTexture;
    PFNGLTEXIMAGE2DPROC TexImage2D;
    PFNGLDELETETEXTURESPROC DeleteTextures;
    PFNGLGENFRAMEBUFFERSPROC GenFramebuffers;
    PFNGLBINDFRAMEBUFFERPROC BindFramebuffer;
    PFNGLFRAMEBUFFERTEXTURE2DPROC FramebufferTexture2D;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus;
    PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers;
    PFNGLGENVERTEXARRAYSPROC GenVertexArrays;
    PFNGLBINDVERTEXARRAYPROC BindVertexArray;
    PFNGLDELETEVERTEXARRAYSPROC DeleteVertexArrays;
    PFNGLVIEWPORTPROC Viewport;
    PFNGLDRAWARRAYSPROC DrawArrays;
    PFNGLREADPIXELSPROC ReadPixels;
    PFNGLFINISHPROC Finish;
};

template <class F>
bool resolve(F& function, const char* name)
{
    function = reinterpret_cast<F>(eglGetProcAddress(name));
    return function != nullptr;
}

bool resolveAll(Gl& gl)
{
    return resolve(gl.CreateShader, "glCreateShader") && resolve(gl.ShaderSource, "glShaderSource") &&
           resolve(gl.CompileShader, "glCompileShader") && resolve(gl.GetShaderiv, "glGetShaderiv") &&
           resolve(gl.GetShaderInfoLog, "glGetShaderInfoLog") && resolve(gl.DeleteShader, "glDeleteShader") &&
           resolve(gl.CreateProgram, "glCreateProgram") && resolve(gl.AttachShader, "glAttachShader") &&
           resolve(gl.LinkProgram, "glLinkProgram") && resolve(gl.GetProgramiv, "glGetProgramiv") &&
           resolve(gl.GetProgramInfoLog, "glGetProgramInfoLog") && resolve(gl.DeleteProgram, "glDeleteProgram") &&
           resolve(gl.UseProgram, "glUseProgram") && resolve(gl.GenTextures, "glGenTextures") &&
           resolve(gl.BindTexture, "glBindTexture") && resolve(gl.TexImage2D, "glTexImage2D") &&
           resolve(gl.DeleteTextures, "glDeleteTextures") && resolve(gl.GenFramebuffers, "glGenFramebuffers") &&
           resolve(gl.BindFramebuffer, "glBindFramebuffer") &&
           resolve(gl.FramebufferTexture2D, "glFramebufferTexture2D") &&
           resolve(gl.CheckFramebufferStatus, "glCheckFramebufferStatus") &&
           resolve(gl.DeleteFramebuffers, "glDeleteFramebuffers") &&
           resolve(gl.GenVertexArrays, "glGenVertexArrays") && resolve(gl.BindVertexArray, "glBindVertexArray") &&
           resolve(gl.DeleteVertexArrays, "glDeleteVertexArrays") && resolve(gl.Viewport, "glViewport") &&
           resolve(gl.DrawArrays, "glDrawArrays") && resolve(gl.ReadPixels, "glReadPixels") &&
           resolve(gl.Finish, "glFinish");
}

Gl& gl()
{
    static Gl functions{};
    return functions;
}

// One triangle covering the target; uv0 runs from 0 to 1 across it.
constexpr const char* kVertexShader = "#version 330\n"
                                      "out vec2 uv0;\n"
                                      "void main(){\n"
                                      "vec2 p=vec2(gl_VertexID==1?3.0:-1.0,gl_VertexID==2?3.0:-1.0);\n"
                                      "uv0=p*0.5+0.5;\n"
                                      "gl_Position=vec4(p,0.0,1.0);\n"
                                      "}\n";

std::string shaderLog(GLuint shader)
{
    GLint length = 0;
    gl().GetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
    gl().GetShaderInfoLog(shader, length, nullptr, log.data());
    return log;
}

GLuint compileShader(GLenum stage, const std::string& source, std::string& error)
{
    const GLuint shader = gl().CreateShader(stage);
    const char* text = source.c_str();
    gl().ShaderSource(shader, 1, &text, nullptr);
    gl().CompileShader(shader);
    GLint status = 0;
    gl().GetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == 0) {
        error = "compile: " + shaderLog(shader);
        gl().DeleteShader(shader);
        return 0;
    }
    return shader;
}

// A linked program of the vertex shader and the fragment text; 0 on failure.
GLuint linkProgram(const std::string& fragment, std::string& error)
{
    const GLuint vertex = compileShader(GL_VERTEX_SHADER, kVertexShader, error);
    if (vertex == 0) {
        return 0;
    }
    const GLuint pixel = compileShader(GL_FRAGMENT_SHADER, fragment, error);
    if (pixel == 0) {
        gl().DeleteShader(vertex);
        return 0;
    }
    const GLuint program = gl().CreateProgram();
    gl().AttachShader(program, vertex);
    gl().AttachShader(program, pixel);
    gl().LinkProgram(program);
    gl().DeleteShader(vertex);
    gl().DeleteShader(pixel);
    GLint status = 0;
    gl().GetProgramiv(program, GL_LINK_STATUS, &status);
    if (status == 0) {
        GLint length = 0;
        gl().GetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        std::string log(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
        gl().GetProgramInfoLog(program, length, nullptr, log.data());
        error = "link: " + log;
        gl().DeleteProgram(program);
        return 0;
    }
    return program;
}

} // namespace

GlRunner::GlRunner()
{
    // The software rasteriser draws on the calling thread and keeps no shader
    // cache on disk: the tests stay hermetic, and no helper threads are still
    // winding down when the leak checker stops the process at its exit.
    ::setenv("LP_NUM_THREADS", "0", 0);
    ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    const auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
        unavailable_ = "no eglGetPlatformDisplayEXT";
        return;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || eglInitialize(display, nullptr, nullptr) == EGL_FALSE) {
        unavailable_ = "no surfaceless EGL display";
        return;
    }
    display_ = display;
    if (eglBindAPI(EGL_OPENGL_API) == EGL_FALSE) {
        unavailable_ = "no desktop OpenGL through EGL";
        return;
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        unavailable_ = "no OpenGL 3.3 core context";
        return;
    }
    context_ = context;
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_FALSE || !resolveAll(gl())) {
        unavailable_ = "context not current or functions missing";
    }
}

GlRunner::~GlRunner()
{
    if (display_ != nullptr) {
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (context_ != nullptr) {
            eglDestroyContext(display_, context_);
        }
        // The display stays initialised: terminating it unloads the driver,
        // whose allocations would then read as leaks.
    }
}

std::string GlRunner::compile(const std::string& fragment)
{
    std::string error = unavailable_;
    if (!error.empty()) {
        return error;
    }
    const GLuint program = linkProgram(fragment, error);
    if (program != 0) {
        gl().DeleteProgram(program);
    }
    return error;
}

GlRun GlRunner::draw(const std::string& fragment, int width)
{
    GlRun run;
    run.error = unavailable_;
    if (!run.error.empty()) {
        return run;
    }
    const GLuint program = linkProgram(fragment, run.error);
    if (program == 0) {
        return run;
    }
    GLuint texture = 0;
    GLuint framebuffer = 0;
    GLuint vertexArray = 0;
    gl().GenTextures(1, &texture);
    gl().BindTexture(GL_TEXTURE_2D, texture);
    gl().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, 1, 0, GL_RGBA, GL_FLOAT, nullptr);
    gl().GenFramebuffers(1, &framebuffer);
    gl().BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl().FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    if (gl().CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        run.error = "framebuffer incomplete";
    } else {
        gl().GenVertexArrays(1, &vertexArray);
        gl().BindVertexArray(vertexArray);
        gl().Viewport(0, 0, width, 1);
        gl().UseProgram(program);
        gl().DrawArrays(GL_TRIANGLES, 0, 3);
        gl().Finish();
        run.pixels.resize(static_cast<std::size_t>(width) * 4);
        gl().ReadPixels(0, 0, width, 1, GL_RGBA, GL_FLOAT, run.pixels.data());
        gl().DeleteVertexArrays(1, &vertexArray);
    }
    gl().BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl().DeleteFramebuffers(1, &framebuffer);
    gl().DeleteTextures(1, &texture);
    gl().DeleteProgram(program);
    return run;
}
