// "audio:modNode": a junction. What arrives at its main port (several links
// combined by the port's mode) goes on unchanged, by reference, to every link
// leaving it. Inside a container graph the container joins links through a node
// without making this process; it runs where a node stands on its own (a switch
// alternative, a sequence child).
#pragma once

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"

namespace zun
{

class CModNode : public CAudioProcessBase
{
public:
    // Audio thread.
    void update() noexcept override;
    // Audio thread.
    void process() noexcept override;
};

class CModNodeDef : public CAudioProcessDefBase
{
public:
    [[nodiscard]] CAudioProcessBase* createProcess() const override { return new CModNode; }
};

} // namespace zun
