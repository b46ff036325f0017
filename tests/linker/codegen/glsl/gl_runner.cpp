/*
 * Runs fragment shader text on an off-screen OpenGL context and hands back either an error string
 * or the drawn pixels as floats. The constructor brings up EGL step by step and fills one
 * process-wide table of entry points, through which the later OpenGL calls go. Both compiling and
 * drawing first build a program from the fixed vertex shader and the caller's text; drawing then
 * binds textures, sets uniforms, renders into a float texture and reads it back. The context
 * belongs to the thread that constructed the runner, so use and destroy the runner there, one at a
 * time. A failure in construction is remembered and returned by each later call.
 */
#include "tests/linker/codegen/glsl/gl_runner.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include <bit>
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
    PFNGLGETACTIVEUNIFORMPROC GetActiveUniform;
    PFNGLGETUNIFORMLOCATIONPROC GetUniformLocation;
    PFNGLUNIFORM1IPROC Uniform1i;
    // Each of the three arrays is indexed by component count minus one: entry 0 is the
    // one-component call and entry 3 the four-component call. setUniforms computes this index from
    // the uniform's type.
    PFNGLUNIFORM4FVPROC Uniform4fv[4];
    PFNGLUNIFORM4UIVPROC Uniform4uiv[4];
    PFNGLUNIFORM4IVPROC Uniform4iv[4];
    PFNGLACTIVETEXTUREPROC ActiveTexture;
    PFNGLTEXPARAMETERIPROC TexParameteri;
};

// F is deduced from the table field, so the cast always matches the field it fills.
template <class F>
bool resolve(F& function, const char* name)
{
    function = reinterpret_cast<F>(eglGetProcAddress(name));
    return function != nullptr;
}

// The chain stops at the first name that fails and leaves the entries after it as they were, so
// the table may be used only when this returns true.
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
           resolve(gl.Finish, "glFinish") && resolve(gl.GetActiveUniform, "glGetActiveUniform") &&
           resolve(gl.GetUniformLocation, "glGetUniformLocation") && resolve(gl.Uniform1i, "glUniform1i") &&
           resolve(gl.Uniform4fv[0], "glUniform1fv") && resolve(gl.Uniform4fv[1], "glUniform2fv") &&
           resolve(gl.Uniform4fv[2], "glUniform3fv") && resolve(gl.Uniform4fv[3], "glUniform4fv") &&
           resolve(gl.Uniform4uiv[0], "glUniform1uiv") && resolve(gl.Uniform4uiv[1], "glUniform2uiv") &&
           resolve(gl.Uniform4uiv[2], "glUniform3uiv") && resolve(gl.Uniform4uiv[3], "glUniform4uiv") &&
           resolve(gl.Uniform4iv[0], "glUniform1iv") && resolve(gl.Uniform4iv[1], "glUniform2iv") &&
           resolve(gl.Uniform4iv[2], "glUniform3iv") && resolve(gl.Uniform4iv[3], "glUniform4iv") &&
           resolve(gl.ActiveTexture, "glActiveTexture") && resolve(gl.TexParameteri, "glTexParameteri");
}

Gl& gl()
{
    // All entries are null until a constructor has run resolveAll, and all runners share this one
    // table.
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

// GL_INFO_LOG_LENGTH counts the terminating null, so the returned string ends in a null character
// that is part of its size. With no log the length is 0; the buffer still gets one byte and
// nothing is written to it.
std::string shaderLog(GLuint shader)
{
    GLint length = 0;
    gl().GetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
    gl().GetShaderInfoLog(shader, length, nullptr, log.data());
    return log;
}

// On success the caller owns the returned shader and error is left untouched; on failure the
// shader is already deleted, error holds the log and 0 comes back.
GLuint compileShader(GLenum stage, const std::string& source, std::string& error)
{
    const GLuint shader = gl().CreateShader(stage);
    const char* text = source.c_str();
    // A null length array makes OpenGL read the text up to its terminating null.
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
        // Nothing is attached yet, so the vertex shader has to be deleted here by hand.
        gl().DeleteShader(vertex);
        return 0;
    }
    const GLuint program = gl().CreateProgram();
    gl().AttachShader(program, vertex);
    gl().AttachShader(program, pixel);
    gl().LinkProgram(program);
    // Deleting an attached shader only marks it; it lives until the program goes. From here on,
    // deleting the program frees all three objects, on the link failure path too.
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

// Each step that fails records its reason in unavailable_ and stops. The display and context are
// stored as soon as they are obtained, so the destructor releases just what was reached. The final
// 0 passed to setenv keeps a value the environment already has.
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
    // EGL creates contexts for the currently bound API, which is OpenGL ES by default, so this
    // must come before eglCreateContext.
    if (eglBindAPI(EGL_OPENGL_API) == EGL_FALSE) {
        unavailable_ = "no desktop OpenGL through EGL";
        return;
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    // No EGL surface is ever drawn to, so the context is made without a config.
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        unavailable_ = "no OpenGL 3.3 core context";
        return;
    }
    context_ = context;
    // The order matters: entry points are resolved only once the context is current. Without a
    // surface there is no usable default framebuffer, which is why draw renders into its own
    // texture.
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_FALSE || !resolveAll(gl())) {
        unavailable_ = "context not current or functions missing";
    }
}

GlRunner::~GlRunner()
{
    if (display_ != nullptr) {
        // A context that is still current would only be marked for destruction, so it is released
        // first.
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (context_ != nullptr) {
            eglDestroyContext(display_, context_);
        }
        // The display stays initialised: terminating it unloads the driver,
        // whose allocations would then read as leaks.
    }
}

// An empty result means the text compiled and also linked against the vertex shader, so a mismatch
// between the two stages is reported as well.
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

GlRun GlRunner::draw(const std::string& fragment, int width) { return draw(fragment, width, 1, {}); }

namespace {

// Sets every active uniform of the program in use from the inputs.
void setUniforms(GLuint program, const GlDrawInputs& inputs)
{
    GLint count = 0;
    gl().GetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    // Only uniforms the linker kept are visited; an input naming any other uniform is ignored.
    for (GLint k = 0; k < count; ++k) {
        // Room for 63 characters and the terminator; a longer name would be cut and then match
        // neither the inputs nor a location.
        char name[64] = {};
        GLint size = 0;
        GLenum type = 0;
        gl().GetActiveUniform(program, static_cast<GLuint>(k), sizeof name, nullptr, &size, &type, name);
        const GLint location = gl().GetUniformLocation(program, name);
        if (type == GL_SAMPLER_2D) {
            // Skips the letter and reads the rest as hexadecimal: "s0002" selects unit 2 and
            // "s000a" unit 10. draw binds texture n to unit n.
            gl().Uniform1i(location, static_cast<GLint>(std::strtoul(name + 1, nullptr, 16)));
            continue;
        }
        std::array<std::uint32_t, 4> words{};
        const auto found = inputs.uniforms.find(name);
        if (found != inputs.uniforms.end()) {
            words = found->second;
        }
        // A type not listed here, such as a signed integer, keeps the value it has after linking.
        switch (type) {
        case GL_FLOAT:
        case GL_FLOAT_VEC2:
        case GL_FLOAT_VEC3:
        case GL_FLOAT_VEC4: {
            float values[4];
            for (int i = 0; i < 4; ++i) {
                // The words carry the bits of the float, not its numeric value: 0x3F800000 becomes
                // 1.0.
                values[i] = std::bit_cast<float>(words[static_cast<std::size_t>(i)]);
            }
            // The vector types have consecutive enum values but GL_FLOAT lies apart from them,
            // hence the special case. GL_FLOAT_VEC3 gives 1 + 1 = 2, the three-component call.
            gl().Uniform4fv[type == GL_FLOAT ? 0 : type - GL_FLOAT_VEC2 + 1](location, 1, values);
            break;
        }
        case GL_UNSIGNED_INT:
        case GL_UNSIGNED_INT_VEC2:
        case GL_UNSIGNED_INT_VEC3:
        case GL_UNSIGNED_INT_VEC4:
            gl().Uniform4uiv[type == GL_UNSIGNED_INT ? 0 : type - GL_UNSIGNED_INT_VEC2 + 1](location, 1,
                                                                                             words.data());
            break;
        case GL_BOOL:
        case GL_BOOL_VEC2:
        case GL_BOOL_VEC3:
        case GL_BOOL_VEC4: {
            GLint values[4];
            for (int i = 0; i < 4; ++i) {
                // Any nonzero word counts as true, so a mask of all ones and a plain 1 set the
                // same value.
                values[i] = words[static_cast<std::size_t>(i)] != 0 ? 1 : 0;
            }
            // GL_BOOL directly precedes its vector types, so one subtraction is enough:
            // GL_BOOL_VEC4 gives index 3.
            gl().Uniform4iv[type - GL_BOOL](location, 1, values);
            break;
        }
        default:
            break;
        }
    }
}

} // namespace

// Every call builds its objects anew and deletes them at the end. When error is set, pixels stays
// empty.
GlRun GlRunner::draw(const std::string& fragment, int width, int height, const GlDrawInputs& inputs)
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
    std::vector<GLuint> textures(inputs.textures.size(), 0);
    if (!textures.empty()) {
        gl().GenTextures(static_cast<GLsizei>(textures.size()), textures.data());
    }
    for (std::size_t i = 0; i < textures.size(); ++i) {
        const GlTexture& t = inputs.textures[i];
        gl().ActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + i));
        gl().BindTexture(GL_TEXTURE_2D, textures[i]);
        // OpenGL reads straight from the vector, so texels must hold at least width * height *
        // channels floats. Rows of four-byte floats meet the default row alignment and need no
        // padding.
        gl().TexImage2D(GL_TEXTURE_2D, 0, t.grey ? GL_R32F : GL_RGBA32F, t.width, t.height, 0,
                        t.grey ? GL_RED : GL_RGBA, GL_FLOAT, t.texels.data());
        const GLint filter = t.linear ? GL_LINEAR : GL_NEAREST;
        const GLint wrap = t.clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
        // The default minifying filter expects mipmaps; with only level 0 uploaded the texture
        // would be incomplete and not sample its texels.
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    }
    // The target is bound on the unit after the last input, so that it does not displace one: with
    // three textures it takes unit 3.
    gl().ActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(textures.size()));
    GLuint target = 0;
    GLuint framebuffer = 0;
    GLuint vertexArray = 0;
    gl().GenTextures(1, &target);
    gl().BindTexture(GL_TEXTURE_2D, target);
    // The float format keeps negative values and values above 1 unclamped. The storage starts
    // undefined, but the triangle covers every pixel, so no clear is needed.
    gl().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
    gl().GenFramebuffers(1, &framebuffer);
    gl().BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl().FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    if (gl().CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        run.error = "framebuffer incomplete";
    } else {
        // The core profile refuses to draw without a bound vertex array, even though the vertex
        // shader reads no attributes.
        gl().GenVertexArrays(1, &vertexArray);
        gl().BindVertexArray(vertexArray);
        gl().Viewport(0, 0, width, height);
        // The uniform calls write to the program in use, so this must precede setUniforms.
        gl().UseProgram(program);
        setUniforms(program, inputs);
        // Vertex numbers 0, 1 and 2 give the corners (-1,-1), (3,-1) and (-1,3). The long edge
        // passes through (1,1), so the whole viewport is covered; at width 8, pixel i has u = (i +
        // 0.5) / 8.
        gl().DrawArrays(GL_TRIANGLES, 0, 3);
        gl().Finish();
        // ReadPixels writes through a raw pointer, so the vector gets its full size first: 8 x 1
        // pixels need 32 floats. Pixel (x, y) starts at 4 * (y * width + x).
        run.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        gl().ReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, run.pixels.data());
        gl().DeleteVertexArrays(1, &vertexArray);
    }
    // Both branches meet here, so an incomplete framebuffer also gets its objects released.
    gl().BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl().DeleteFramebuffers(1, &framebuffer);
    gl().DeleteTextures(1, &target);
    if (!textures.empty()) {
        gl().DeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
    }
    // After a draw the program is still in use, so it is only marked now and freed once another
    // program replaces it or the context goes.
    gl().DeleteProgram(program);
    return run;
}
