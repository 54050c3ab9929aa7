// The editor side: the editor size, the editor's edit gestures, the counts and
// rate it asks for, and the messages to its clients.
#include "Plugin/CAudioWrapper.h"

#include "Messages/CAudioInterfaceBase.h"

#include <utility>

namespace zun
{

// Publishes the audio thread's work before the size is updated, the same order setWindowSize()
// keeps.
void CAudioWrapper::updateWindowSize()
{
    publishAudioThreadWork();
    m_editor.size.update();
}

bool CAudioWrapper::getMinWindowSize(uint32_t& width, uint32_t& height) const
{
    return m_editor.size.minSize(width, height);
}

bool CAudioWrapper::getMaxWindowSize(uint32_t& width, uint32_t& height) const
{
    return m_editor.size.maxSize(width, height);
}

void CAudioWrapper::setWindowSize(int32_t width, int32_t height)
{
    publishAudioThreadWork();
    m_editor.size.setSize(width, height, this);
}

// False means there was no parameter size to take. True says nothing about the host: the answer of
// requestHostResize() is dropped.
bool CAudioWrapper::onWindowSizeParamChanged()
{
    if (!m_editor.size.takeParamSize())
        return false;
    // Before the host link is initialized the size is still taken, but no resize is requested.
    if (m_hostLink.initialized)
        (void)requestHostResize(m_editor.size.width(), m_editor.size.height());
    return true;
}

void CAudioWrapper::CWinSizeParamListener::onUpdate(const CUpdateRecord*)
{
    (void)owner()->onWindowSizeParamChanged();
}

// \name Data provider

int32_t CAudioWrapper::getInputChannelCount()
{
    // The const view selects the const overload; a plain call would resolve to this same method
    // and recurse without end.
    return std::as_const(*this).getInputChannelCount();
}

int32_t CAudioWrapper::getOutputChannelCount()
{
    return std::as_const(*this).getOutputChannelCount();
}

int32_t CAudioWrapper::getSidechainChannelCount()
{
    return std::as_const(*this).getSidechainChannelCount();
}

double CAudioWrapper::getSampleRate()
{
    return sampleRate();
}

int32_t CAudioWrapper::externalIndexOf(CAudioParam* p, int32_t group, int32_t element) const
{
    // Two look-ups: the parameter's pointer finds its inner map, then the packed group and element
    // find the index. A miss in either gives -1.
    const auto* inner = m_editor.editMap.find(p);
    if (!inner)
        return -1;
    // The group sits in the low 8 bits with the element above it: group 2, element 3 gives 3 * 256
    // + 2 = 770. Keys stay distinct while the group is within 0 to 255.
    const auto* entry = inner->value.find(int32_t(uint32_t(element) << 8 | uint32_t(group)));
    return entry ? entry->value : -1;
}

void CAudioWrapper::beginParamEdit(CAudioParam* p, int32_t group, int32_t element)
{
    const int32_t index = externalIndexOf(p, group, element);
    // An index of -1 marks a parameter the edit map does not hold, so its gesture is not passed to
    // the host.
    if (index >= 0 && m_hostLink.initialized)
        hostBeginEdit(index);
}

void CAudioWrapper::endParamEdit(CAudioParam* p, int32_t group, int32_t element)
{
    const int32_t index = externalIndexOf(p, group, element);
    if (index >= 0 && m_hostLink.initialized)
        hostEndEdit(index);
}

void CAudioWrapper::importChannelLabels()
{
    m_routing.importChannelLabels(m_objects.interfaceBase);
}

// \name Messages to the editor side

void CAudioWrapper::sendStartViz()
{
    m_objects.interfaceBase->sendStartViz();
}

void CAudioWrapper::sendStopViz()
{
    m_objects.interfaceBase->sendStopViz();
}

void CAudioWrapper::sendClearClient()
{
    m_objects.interfaceBase->sendClearClient();
}

void CAudioWrapper::sendUpdateIOChannelCounts()
{
    m_objects.interfaceBase->sendUpdateIOChannelCounts();
}

void CAudioWrapper::sendUpdateSampleRate()
{
    m_objects.interfaceBase->sendUpdateSampleRate();
}

} // namespace zun
