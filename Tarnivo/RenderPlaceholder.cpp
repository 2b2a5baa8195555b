// The render layer's sources are listed in CMakeLists.txt; this file keeps the
// library non-empty until the first painter lands.
namespace tarnivo_render_placeholder { int Anchor = 0; }
