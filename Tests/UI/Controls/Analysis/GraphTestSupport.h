// The response-graph editor of GraphEditorSupport.h with what the tests add:
// PNGs beside the binary (png/) and bitmap comparison.
#pragma once

#include "GraphEditorSupport.h"

#include "Core/Objects/CRootObjectInfo.h"
#include "Core/Objects/CSenderListeners.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace graphtest
{

inline void writePng(const CLinearBitmap& bitmap, const std::string& name)
{
    const std::filesystem::path folder = std::filesystem::path(ZUN_TEST_PNG_DIR);
    std::filesystem::create_directories(folder);
    const int w = int(bitmap.width()), h = int(bitmap.height());
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, w);
    std::vector<uint8_t> bytes(size_t(stride) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const uint8_t* p = bitmap.pixels() + size_t(y) * bitmap.stride() + size_t(x) * 4;
            const uint32_t word = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            std::memcpy(bytes.data() + size_t(y) * size_t(stride) + size_t(x) * 4, &word, 4);
        }
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(bytes.data(), CAIRO_FORMAT_RGB24, w, h, stride);
    const std::string path = (folder / (name + ".png")).string();
    EXPECT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS) << path;
    cairo_surface_destroy(surface);
}

// Listener records registered for the object at path (below "ui."), by anybody.
inline int listenerCount(GraphEditor& e, const std::string& path)
{
    CObject* sender = e.find<CObject>(path);
    if (!sender)
        return -1;
    CSenderListeners* entry = e.root->rootInfo()->acquireSender(sender->getFullName());
    if (!entry)
        return 0;
    int n = 0;
    for (const auto& event : entry->events)
        for (const auto& record : event.value)
        {
            (void)record;
            ++n;
        }
    e.root->rootInfo()->releaseSender(entry);
    return n;
}

// Where two bitmaps first differ, or "".
inline std::string firstDifference(const CLinearBitmap& a, const CLinearBitmap& b)
{
    if (a.width() != b.width() || a.height() != b.height())
        return "size";
    for (int y = 0; y < int(a.height()); ++y)
        for (int x = 0; x < int(a.width()); ++x)
            if (a.row(y)[x] != b.row(y)[x])
            {
                char text[96];
                std::snprintf(text, sizeof text, "pixel (%d, %d): %08x, want %08x", x, y, a.row(y)[x],
                              b.row(y)[x]);
                return text;
            }
    return "";
}

} // namespace graphtest
