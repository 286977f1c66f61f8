#pragma once
// Whether the web view draws the page with the graphics card. WebKitGTK composites the page through
// OpenGL; on a machine without a GPU that OpenGL is a software rasterizer (Mesa's llvmpipe), which
// compiles a program with LLVM for each new kind of drawing. At start that is about two seconds of
// processor time in the web process while the first frames are drawn, and the page's calls and
// their replies wait behind it (a start took 400-500 ms from the page's first byte to ui_ready
// instead of 130-200). Without a GPU the view therefore paints with the processor, which needs no
// such programs; with one, WebKit's own choice stands.

#include <filesystem>
#include <optional>
#include <string_view>

namespace vellicor::gtk {

// True when `dev` (the device folder, /dev) holds a GPU's device node, a DRM render node
// (dri/renderD*) or the NVIDIA driver's control node, and `always_software` (the value of Mesa's
// LIBGL_ALWAYS_SOFTWARE, if set) does not ask for software rendering.
bool gpu_rendering_available(const std::filesystem::path& dev, std::optional<std::string_view> always_software);

// For this machine: /dev and this process's environment.
bool gpu_rendering_available();

}  // namespace vellicor::gtk
