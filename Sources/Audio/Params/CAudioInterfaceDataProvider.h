// What the audio interface base asks of the plug-in core: the instance's channel
// counts and sample rate for the editor, the host's edit gestures around an
// editor transaction and the import of the host's channel labels. The plug-in
// core implements it and hands it to the base once the host has initialised the
// instance (CAudioInterfaceBase::setDataProvider).
#pragma once

#include <cstdint>

namespace zun
{

class CAudioParam;

class CAudioInterfaceDataProvider
{
public:
    virtual ~CAudioInterfaceDataProvider() = default;

    // \name Counts and rate (any thread but the audio thread's processing)
    // Internal channels and groups never change after the instance's set-up.
    virtual int32_t getInternalChannelCount() = 0;
    virtual int32_t getGroupCount() = 0;
    // Host channels: main input plus sidechain, output, sidechain alone.
    virtual int32_t getInputChannelCount() = 0;
    virtual int32_t getOutputChannelCount() = 0;
    virtual int32_t getSidechainChannelCount() = 0;
    virtual double getSampleRate() = 0;

    // \name Edit gestures (main thread, under the parameter's lock)
    // The first change of an element inside an editor transaction begins the
    // host's gesture of the host parameter behind that element; the end of the
    // transaction ends it.
    virtual void beginParamEdit(CAudioParam* param, int32_t group, int32_t element) = 0;
    virtual void endParamEdit(CAudioParam* param, int32_t group, int32_t element) = 0;

    // Copies the host's channel names into the input channel names (main thread).
    virtual void importChannelLabels() = 0;
};

} // namespace zun
