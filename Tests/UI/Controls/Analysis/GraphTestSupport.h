// The response-graph editor of GraphEditorSupport.h with what the tests add:
// PNGs beside the binary (png/) and bitmap comparison.
#pragma once

#include "GraphEditorSupport.h"

#include "Core/Objects/CRootObjectInfo.h"
#include "Core/Objects/CSenderListeners.h"
#include "Support/PngFile.h"
#include "Support/TestViews.h"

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
    zuntest::writeBitmapPng(bitmap, name);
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

using zuntest::firstDifference;

} // namespace graphtest
