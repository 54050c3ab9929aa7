// The editor's size in pixels: the "main-window-size" parameter's size times the
// user's interface scale ("ui-scale"), held between the project's minimum and
// maximum. Main
// thread only.
#pragma once

#include <cstdint>

namespace zun
{

class CAudioParam;
class CObject;

class CAudioEditorSize
{
public:
    // The project gives the minimum; without the parameter the size stays 400 x 300
    // (scaled) and the host cannot change it.
    void init(CObject* project, CAudioParam* windowSizeParam) noexcept
    {
        m_project = project;
        m_param = windowSizeParam;
    }
    void setResizable(bool resizable) noexcept { m_resizable = resizable; }

    // Reads the scale again and takes the parameter's size.
    void update();
    // False when the project declares no minimum.
    bool minSize(uint32_t& width, uint32_t& height) const;
    // False when the project declares no maximum.
    bool maxSize(uint32_t& width, uint32_t& height) const;
    // Within the scaled minimum and maximum the project declares.
    void clamp(int32_t& width, int32_t& height) const;
    // A size the host chose, into the parameter (unscaled), as sender's change.
    // Only when resizable.
    void setSize(int32_t width, int32_t height, const void* sender);
    // The parameter changed: takes its size. True when the size changed.
    bool takeParamSize();

    CAudioParam* param() const noexcept { return m_param; }
    bool isResizable() const noexcept { return m_resizable; }
    int32_t width() const noexcept { return m_width; }
    int32_t height() const noexcept { return m_height; }
    double scale() const noexcept { return m_scale; }

private:
    CObject* m_project = nullptr;
    CAudioParam* m_param = nullptr;
    bool m_resizable = false;
    double m_scale = 1.0;
    int32_t m_width = 0;
    int32_t m_height = 0;
};

} // namespace zun
