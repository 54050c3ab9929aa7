// The static description of one parameter: format, role flags, names, the
// converter and range of every value position, state names, special switch values
// and defaults. A definition fills its record once at start-up; the editor side
// rebuilds a copy from the stream form. Nothing changes a record once it is filled,
// and no operation takes a lock.
#pragma once

#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/Containers/CArray.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace zun
{

class CAudioParamConverter;
class CError;
class CInputStream;
class CObject;
class COutputStream;

class CAudioParamInfo : public CZunMemAllocator
{
public:
    static constexpr uint32_t kStreamVersion = 1;
    // The range that every string and raw value position gets (item ids).
    static constexpr double kItemIdMax = 8388608.0;
    // The longest short state name built from text.
    static constexpr int kShortNameLength = 7;

    CAudioParamInfo() noexcept = default;
    CAudioParamInfo(const CAudioParamInfo&) = delete;
    CAudioParamInfo& operator=(const CAudioParamInfo&) = delete;

    CAudioParamFormat format() const noexcept
    {
        return CAudioParamFormat{elementSize, uint32_t(dataType), isSingleGroup, isSingleElement};
    }

    // \name Filling from a definition (each appends its own message, empty context)
    // Resolves converterNames in the shared object tree into converters.
    [[nodiscard]] CError* parseConverterNames();
    [[nodiscard]] CError* parseMinMaxValues(const CString& minText, const CString& maxText);
    // A ';' list of "long|short" names, or '@' (product store) or "@/" (maker's
    // store) and the name of an app-data item that holds a bank whose preset names
    // are the states. Errors carry the definition's full name.
    [[nodiscard]] CError* parseStateNames(const CObject& definition, const CString& text);

    // \name Special values (only the first pair takes part in conversion)
    bool switchNameToValue(const CString& text, double& value) const noexcept;
    bool switchValueToName(double value, CString& text) const;

    // \name Stream form
    [[nodiscard]] CError* save(COutputStream& stream) const;
    // Loads over this record; converters are found by name in this process's
    // shared object tree.
    [[nodiscard]] CError* load(CInputStream& stream);
    // Makes a record in an empty holder, then loads it; on failure the held record
    // is destroyed and the holder emptied.
    [[nodiscard]] static CError* create(CAudioParamInfo*& holder, CInputStream& stream);

    // Converter of a value position, or null.
    CAudioParamConverter* converter(int position) const noexcept
    {
        return position >= 0 && position < converters.count() ? converters[position] : nullptr;
    }

    int32_t elementSize = 0;
    int32_t dataType = 0;
    bool isSingleGroup = false;
    bool isSingleElement = false;
    bool isGlobal = false;
    bool isStorable = false;
    bool isPersistent = false;
    // Recorded for undo while kept out of presets and host state (the editor's
    // colours). Set from the definition on the audio side only; not in the
    // stream form, which the editor side reads for display.
    bool isUndoable = false;
    CString visualName;
    CString name;
    CString registryName;
    CObjArray<CString> converterNames;
    CArray<CAudioParamConverter*> converters; // borrowed from the shared tree
    CArray<double> maxValues;
    CArray<double> minValues;
    CObjArray<CString> stateNames;
    CObjArray<CString> stateShortNames;
    CArray<double> switchValues;
    CObjArray<CString> switchNames;
    CAudioParamStorage defaults;
};

} // namespace zun
