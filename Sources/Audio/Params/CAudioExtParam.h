// Host-visible parameters: each binds one element of one group of a collector
// parameter to one host parameter (normalised value, title, unit, texts), applies
// host changes and reports changes made elsewhere back to the host through the
// host bridge, never under a parameter lock. The list ("plugin.ext-param-list")
// keeps them in document order, the order hosts list them; each one's host index
// is its "ext-id", or its position when the list gives no ids.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CUpdateNotifier.h"
#include "Core/Text/CString.h"

#include <atomic>
#include <cstdint>

namespace zun
{

class CAudioExtParamHostBridge;
class CAudioParam;
class CAudioParamCollector;
class CAudioParamConverter;
class CAudioParamStorage;
struct CAudioParamChange;
class CAudioParamInfo;

class CAudioExtParam : public CObject, public CUpdateListener
{
public:
    using CObject::operator new;
    using CObject::operator delete;

    // Reads "param-collector" (required), "ext-name" (1 to 7 characters, the
    // host's short title), "element-index" and "group" (0 or more), "param-name",
    // "ext-title" (the title a host shows, of any length; the name when absent),
    // "ext-id" (the host index, -1 when absent) and "unit" (the host's group).
    [[nodiscard]] CError* init() override;
    void uninit() override;
    // A change of the bound parameter, under the changer's lock.
    void onUpdate(const CUpdateRecord* update) override;

    // Main thread: clamps to 0..1 and applies the plain value to the bound
    // element through the parameter's whole change path.
    void setNormalizedValue(double value);
    // Audio thread (host automation; no lock, no system allocation): the value
    // goes straight into the parameter's audio side, as the collector's
    // applyChanges writes it, and is parked for the main side.
    void setNormalizedFromAudio(double value) noexcept;
    // Main thread: the parked value's main side (values, undo, listeners, editor
    // messages, filters) through the change path; false when none is parked.
    // toAudioAgain also sends a value the audio side holds once more, after
    // what a preset selector published before it loaded there.
    bool publishHostValue(bool toAudioAgain = false);
    // Whether the bound parameter selects a preset of a list for other parameters.
    bool selectsPreset() const noexcept;
    double getDefaultNormalized();
    CString getUnitLabel();
    CString getValueText();
    // A preset index shows the name of that preset of its list, as the editor's
    // list does; other values the converter's standard text, as the editor's
    // controls and lists show them.
    CString normalizedToText(double value);
    // False when the converter cannot read the text (nor, for a preset index, a
    // preset's name); value is then the default's normalised value.
    bool textToNormalized(const CString& text, double& value);
    // Entries minus one for a discrete value (a switch 1, a list its length less
    // one); 0 for a continuous one.
    int32_t stepCount();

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
    int32_t extId() const noexcept { return m_extId; }
    const CString& unitName() const noexcept { return m_unitName; }
    CAudioParam* param() const noexcept { return m_param; }
    // Any thread.
    double normalizedValue() const noexcept { return m_normalizedValue.load(std::memory_order_relaxed); }

private:
    // The converter of value position 0 when the bound parameter has a usable
    // record (one value per element), else null.
    const CAudioParamConverter* converter(const CAudioParamInfo*& info) const;
    double currentValue() const;
    double defaultValue() const;
    void refreshFromParam();
    // The change that sets the bound element of storage to plain: elements missing
    // before it take their defaults (at most kInlineElements without a pooled buffer).
    static constexpr int kInlineElements = 16;
    CAudioParamChange elementChange(const CAudioParamStorage& storage, double plain, double* inline_,
                                    CArray<double>& spill) const;
    void applyNormalized(double value, bool audioHolds);
    // True when storage's bound element reads as the host value already.
    bool readsAs(const CAudioParamInfo& info, const CAudioParamConverter& c,
                 const CAudioParamStorage& storage, double normalized) const noexcept;

    // A host value parked by the audio thread for the main side.
    enum : uint8_t
    {
        kNoHostValue,
        kHostValueOnAudioSide, // the audio side holds it already
        kHostValueWaiting,     // the main side sends it on, as for any change
    };

    int32_t m_group = 0;
    int32_t m_elementIndex = 0;
    CString m_extName;
    CString m_extTitle;
    int32_t m_extId = -1;
    CString m_unitName;
    CAudioParamCollector* m_collector = nullptr;
    CAudioParam* m_param = nullptr;
    int32_t m_extIndex = 0;
    CAudioExtParamHostBridge* m_hostBridge = nullptr;
    // Written by the audio thread (automation) and the main thread, read by both.
    std::atomic<double> m_normalizedValue{0.0};
    std::atomic<double> m_hostValue{0.0};
    std::atomic<uint8_t> m_hostValueState{kNoHostValue};
};

class CAudioExtParamList : public CObject
{
public:
    [[nodiscard]] CError* onChildAdded(CObject* child) override;
    // Places each parameter at its "ext-id" when they give ids: every one must,
    // and the ids must be 0 to count - 1, each once.
    [[nodiscard]] CError* initChilds() override;
    void removeChild(CObject* child) override;

    // By host index.
    const CArray<CAudioExtParam*>& params() const noexcept { return m_params; }
    // In document order: the order in which hosts list them.
    const CArray<CAudioExtParam*>& listed() const noexcept { return m_listed; }

private:
    CArray<CAudioExtParam*> m_params;
    CArray<CAudioExtParam*> m_listed;
};

} // namespace zun
