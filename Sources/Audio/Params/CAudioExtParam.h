// Host-visible parameters: each binds one element of one group of a collector
// parameter to one host parameter (normalised value, title, unit, texts), applies
// host changes and reports changes made elsewhere back to the host through the
// host bridge, never under a parameter lock. The list ("plugin.ext-param-list")
// keeps them in document order: the position is the host index.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CUpdateNotifier.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace zun
{

class CAudioExtParamHostBridge;
class CAudioParam;
class CAudioParamCollector;
class CAudioParamConverter;
class CAudioParamInfo;

class CAudioExtParam : public CObject, public CUpdateListener
{
public:
    using CObject::operator new;
    using CObject::operator delete;

    // Reads "param-collector" (required), "ext-name" (1 to 7 characters),
    // "element-index" and "group" (0 or more), "param-name" and "ext-title" (the
    // title a host shows, of any length; the name when absent).
    [[nodiscard]] CError* init() override;
    void uninit() override;
    // A change of the bound parameter, under the changer's lock.
    void onUpdate(const CUpdateRecord* update) override;

    // Any thread (host automation on the audio thread): clamps to 0..1 and
    // applies the plain value to the bound element.
    void setNormalizedValue(double value);
    double getDefaultNormalized();
    CString getUnitLabel();
    CString getValueText();
    CString normalizedToText(double value);
    // False when the converter cannot read the text; value is then the
    // default's normalised value.
    bool textToNormalized(const CString& text, double& value);

    // Set by the plug-in core once the tree is built.
    void connect(CAudioExtParamHostBridge* bridge, int32_t index) noexcept
    {
        m_hostBridge = bridge;
        m_extIndex = index;
    }

    int32_t group() const noexcept { return m_group; }
    int32_t elementIndex() const noexcept { return m_elementIndex; }
    const CString& extName() const noexcept { return m_extName; }
    const CString& extTitle() const noexcept { return m_extTitle.length() > 0 ? m_extTitle : m_extName; }
    CAudioParam* param() const noexcept { return m_param; }
    double normalizedValue() const noexcept { return m_normalizedValue; }

private:
    // The converter of value position 0 when the bound parameter has a usable
    // record (one value per element), else null.
    const CAudioParamConverter* converter(const CAudioParamInfo*& info) const;
    double currentValue() const;
    double defaultValue() const;
    void refreshFromParam();

    int32_t m_group = 0;
    int32_t m_elementIndex = 0;
    CString m_extName;
    CString m_extTitle;
    CAudioParamCollector* m_collector = nullptr;
    CAudioParam* m_param = nullptr;
    int32_t m_extIndex = 0;
    CAudioExtParamHostBridge* m_hostBridge = nullptr;
    double m_normalizedValue = 0.0;
};

class CAudioExtParamList : public CObject
{
public:
    [[nodiscard]] CError* onChildAdded(CObject* child) override;
    void removeChild(CObject* child) override;

    const CArray<CAudioExtParam*>& params() const noexcept { return m_params; }

private:
    CArray<CAudioExtParam*> m_params;
};

} // namespace zun
