/*
 * Fills, queries and streams the information record of a parameter. A record is filled either from
 * a definition, through the parse methods, or by load from what save wrote. Both routes look up
 * the converters by name, because the stream holds names and not pointers. The element size and
 * data type must be set before converters and limits are handled, and converters must be resolved
 * before limits are parsed. save and load have to go through the fields in the same order, so a
 * change to one needs the same change in the other.
 */
#include "Audio/Params/CAudioParamInfo.h"

#include "Audio/Params/AudioStream_p.h"
#include "Audio/Params/CAudioParamConverter.h"
#include "Core/App/CAppData.h"
#include "Core/Objects/CObject.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Text/CError.h"

#include <cmath>

namespace zun
{

using namespace audiostream;

// ---------------------------------------------------------------------------
// Filling from a definition

CError* CAudioParamInfo::parseConverterNames()
{
    for (int i = 0; i < converterNames.count(); ++i)
    {
        const CString& path = converterNames[i];
        // A blank path, a missing shared object, an unknown path and an object of another class
        // all lead to the same error. The converters belong to the shared document; the record
        // only points at them.
        CObject* found = path.isEmpty() || !g_sharedObject ? nullptr : g_sharedObject->findObject(path);
        auto* converter = found ? objectAs<CAudioParamConverter>(found) : nullptr;
        if (!converter)
            return raiseError("@zunstr_CAudioParamInfo_parseConverterNames_ConverterNotFound Audio parameter "
                              "converter '%1' not found.",
                              {path});
        converters.add(converter);
    }
    // Later code asks for a converter by value position, so there must be one for each. An element
    // size of 3 with two names fails and reports 2 and 3.
    if (converters.count() < elementSize)
        return raiseError(
            "@zunstr_CAudioParamInfo_parseConverterNames_NotEnoughConverters Not enough converters "
            "defined %1 (should be %2).",
            {CString(converters.count()), CString(elementSize)});
    return nullptr;
}

CError* CAudioParamInfo::parseMinMaxValues(const CString& minText, const CString& maxText)
{
    minValues.clear();
    maxValues.clear();
    // Strings and raw data have no limits to parse: both texts are ignored, and each position gets
    // the range from 0 to kItemIdMax.
    if (dataType != CAudioParamFormat::kNumeric)
    {
        for (int p = 0; p < elementSize; ++p)
        {
            minValues.add(0.0);
            maxValues.add(kItemIdMax);
        }
        return nullptr;
    }
    CObjArray<CString> parts;
    minText.split(parts, ' ', true, true);
    // Too few limits are an error, while parts beyond the element size are ignored.
    if (parts.count() < elementSize)
        return raiseError("@zunstr_CAudioParamInfo_parseMinMaxValues_NotEnoughMin Not enough minimum values "
                          "defined %1 (should be %2).",
                          {CString(parts.count()), CString(elementSize)});
    for (int p = 0; p < elementSize; ++p)
    {
        const CAudioParamConverter* c = converter(p);
        // Each limit is read by the converter of its own position, so the text must be in the form
        // that converter parses. Without a converter the limit is 0.
        minValues.add(c ? c->parseValue(*this, p, parts[p], nullptr) : 0.0);
    }
    maxText.split(parts, ' ', true, true);
    if (parts.count() < elementSize)
        return raiseError("@zunstr_CAudioParamInfo_parseMinMaxValues_NotEnoughMax Not enough maximum values "
                          "defined %1 (should be %2).",
                          {CString(parts.count()), CString(elementSize)});
    for (int p = 0; p < elementSize; ++p)
    {
        const CAudioParamConverter* c = converter(p);
        maxValues.add(c ? c->parseValue(*this, p, parts[p], nullptr) : 0.0);
        // Only an exactly empty range is refused: 5 and 5 fail, while 10 and 2 differ by -8 and
        // pass.
        if (maxValues[p] - minValues[p] == 0.0)
            return raiseError("@zunstr_CAudioParamInfo_parseMinMaxValues_Zero Zero default min-max values "
                              "difference detected in element %1.",
                              {CString(p)});
    }
    return nullptr;
}

namespace
{

// "long" or "long|short" (list form) and "long;short" (preset names) alike.
void addStateName(CAudioParamInfo& info, const CString& entry, uint32_t separator, bool keepWhenEmpty)
{
    CObjArray<CString> parts;
    entry.split(parts, separator, true, true);
    // An entry without parts still adds a name, so the states after it keep their index. The flag
    // decides whether its raw text or a blank is stored.
    if (parts.count() == 0)
    {
        info.stateNames.add(keepWhenEmpty ? entry : g_emptyString);
        info.stateShortNames.add(g_emptyString);
        return;
    }
    const CString longName = parts[0].trimmed();
    // Without a second part the long name serves as the short one too. "Low Pass|LP" gives "Low
    // Pass" and "LP", and "Bell" gives "Bell" twice; the short form is then cut to
    // kShortNameLength.
    const CString shortSource = parts.count() >= 2 ? parts[1].trimmed() : longName;
    info.stateNames.add(longName);
    info.stateShortNames.add(shortSource.mid(0, CAudioParamInfo::kShortNameLength));
}

// The preset names of a bank record: name, preset count, then per preset its
// name and entries (each a name and a block of bytes), which are skipped.
CError* readBankPresetNames(CInputStream& in, CObjArray<CString>& names)
{
    // Scratch text: the bank name and the entry names are read only to move the stream forward.
    CString text;
    if (CError* e = in.readString(text))
        return passError(e);
    uint32_t presets = 0;
    if (CError* e = readU32(in, presets))
        return passError(e);
    for (uint32_t i = 0; i < presets; ++i)
    {
        if (CError* e = in.readString(names.add()))
            return passError(e);
        uint32_t entries = 0;
        if (CError* e = readU32(in, entries))
            return passError(e);
        // The entries have to be walked one by one although nothing of them is kept, because the
        // next preset's name starts right after the last block.
        for (uint32_t k = 0; k < entries; ++k)
        {
            uint32_t length = 0;
            if (CError* e = in.readString(text))
                return passError(e);
            if (CError* e = readU32(in, length))
                return passError(e);
            // skip is given a signed 32-bit count, and a larger length would turn negative in the
            // cast below.
            if (length > 0x7FFFFFFFu)
                return raiseError(
                    "@zunstr_CAudioParamInfo_parseStateNames_BadBank Invalid preset data length "
                    "%1.",
                    {CString(int64_t(length))});
            if (CError* e = in.skip(int32_t(length)))
                return passError(e);
        }
    }
    return nullptr;
}

} // namespace

CError* CAudioParamInfo::parseStateNames(const CObject& definition, const CString& text)
{
    stateNames.clear();
    stateShortNames.clear();
    // No text means a parameter without named states, which is not an error.
    if (text.isEmpty())
        return nullptr;
    // Plain text is the list itself, such as "Off|0;On|1", while a leading '@' refers to an item
    // in the application data.
    if (text.charAt(0) != '@')
    {
        CObjArray<CString> entries;
        text.split(entries, ';', true, true);
        for (int i = 0; i < entries.count(); ++i)
            addStateName(*this, entries[i], '|', true);
        return nullptr;
    }
    // "@/modes" reads the item "modes" from the global store, and "@modes" reads the same item
    // from the local one.
    const bool global = text.length() > 1 && text.charAt(1) == '/';
    const CString item = text.mid(global ? 2 : 1);
    CAppData* store =
        global ? static_cast<CAppData*>(appDataGlobal()) : static_cast<CAppData*>(appDataLocal());
    CByteBuffer data;
    if (store)
    {
        if (CError* e = store->readData(item, data, CAppData::kTagList, false))
            return passError(e, definition.getFullName());
    }
    // A missing store ends up here as well, since it leaves the buffer empty.
    if (data.size() == 0)
        return passError(raiseError("@zunstr_CAudioParamInfo_parseStateNames_NoData No state names data "
                                    "available in '%1'.",
                                    {text}),
                         definition.getFullName());
    CMemoryReader reader(data.data(), data.size());
    uint32_t banks = 0;
    if (CError* e = readU32(reader, banks))
        return passError(e, definition.getFullName());
    // Data that holds no banks is valid and gives no names. Otherwise only the first bank is read
    // and any others are ignored.
    if (banks == 0)
        return nullptr;
    CObjArray<CString> presetNames;
    if (CError* e = readBankPresetNames(reader, presetNames))
        return passError(e, definition.getFullName());
    for (int i = 0; i < presetNames.count(); ++i)
    {
        CString prefix, rest;
        // Only the part after the colon names the state. A preset called "1:Low Shelf;LS" gives
        // the long name "Low Shelf" and the short source "LS".
        presetNames[i].splitAtColon(prefix, rest);
        addStateName(*this, rest, ';', false);
    }
    return nullptr;
}

bool CAudioParamInfo::switchNameToValue(const CString& text, double& value) const noexcept
{
    // Only the first switch name takes part, and it must match exactly. On false the caller's
    // value is left as it was.
    if (switchValues.count() == 0 || switchNames.count() == 0 || !(text == switchNames[0]))
        return false;
    value = switchValues[0];
    return true;
}

bool CAudioParamInfo::switchValueToName(double value, CString& text) const
{
    if (switchValues.count() == 0)
        return false;
    const double s = switchValues[0];
    const double d = std::fabs(value - s);
    // A value matches within 0.5 percent of the switch value or within 0.005, whichever is wider.
    // For 100 the limit is 0.5, so 99.6 matches and 99.4 does not; for zero or a negative switch
    // value only the fixed 0.005 applies. The negated test also turns away a value that is not a
    // number.
    if (!(d < 0.005 * s || d < 0.005))
        return false;
    text = switchNames.count() > 0 ? switchNames[0] : g_emptyString;
    return true;
}

// ---------------------------------------------------------------------------
// Stream form

CError* CAudioParamInfo::save(COutputStream& stream) const
{
    const auto flag = [](bool b)
    {
        return b ? 1u : 0u;
    };
    // The version goes first so that load can refuse a record before it interprets anything else.
    const uint32_t head[4] = {kStreamVersion, flag(isGlobal), flag(isStorable), flag(isPersistent)};
    for (uint32_t v : head)
        if (CError* e = writeU32(stream, v))
            return passError(e);
    for (const CString* s : {&visualName, &name, &registryName})
        if (CError* e = stream.writeString(*s))
            return passError(e);
    const uint32_t format[4] = {uint32_t(elementSize), uint32_t(dataType), flag(isSingleGroup),
                                flag(isSingleElement)};
    for (uint32_t v : format)
        if (CError* e = writeU32(stream, v))
            return passError(e);
    // Each position writes a name and two limits even where a list is shorter, since load expects
    // exactly elementSize such triples and would otherwise lose its place.
    for (int p = 0; p < elementSize; ++p)
    {
        if (CError* e = stream.writeString(p < converterNames.count() ? converterNames[p] : g_emptyString))
            return passError(e);
        if (CError* e = writeF64(stream, p < minValues.count() ? minValues[p] : 0.0))
            return passError(e);
        if (CError* e = writeF64(stream, p < maxValues.count() ? maxValues[p] : 0.0))
            return passError(e);
    }
    if (CError* e = writeU32(stream, uint32_t(stateNames.count())))
        return passError(e);
    // The count written is that of the long names, so a missing short name has to go out as a
    // blank to keep the pairs whole. The switch values below follow the same rule with their
    // names.
    for (int i = 0; i < stateNames.count(); ++i)
    {
        if (CError* e = stream.writeString(stateNames[i]))
            return passError(e);
        if (CError* e = stream.writeString(i < stateShortNames.count() ? stateShortNames[i] : g_emptyString))
            return passError(e);
    }
    if (CError* e = writeU32(stream, uint32_t(switchValues.count())))
        return passError(e);
    for (int i = 0; i < switchValues.count(); ++i)
    {
        if (CError* e = writeF64(stream, switchValues[i]))
            return passError(e);
        if (CError* e = stream.writeString(i < switchNames.count() ? switchNames[i] : g_emptyString))
            return passError(e);
    }
    return passError(defaults.save(stream, -1));
}

CError* CAudioParamInfo::load(CInputStream& stream)
{
    uint32_t version = 0;
    if (CError* e = readU32(stream, version))
        return passError(e);
    // The version must match exactly; no other layout is converted.
    if (version != kStreamVersion)
        return raiseError("@zunstr_CAudioParamInfo_load_VersionError Unsupported data set version %1.",
                          {CString(int64_t(version))});
    uint32_t v[4] = {};
    // Only three flags are read here. The array is then reused for the four format fields, which
    // is why the second loop runs over all of it.
    for (int i = 0; i < 3; ++i)
        if (CError* e = readU32(stream, v[i]))
            return passError(e);
    isGlobal = v[0] != 0;
    isStorable = v[1] != 0;
    isPersistent = v[2] != 0;
    for (CString* s : {&visualName, &name, &registryName})
        if (CError* e = stream.readString(*s))
            return passError(e);
    for (uint32_t& x : v)
        if (CError* e = readU32(stream, x))
            return passError(e);
    elementSize = int32_t(v[0]);
    dataType = int32_t(v[1]);
    isSingleGroup = v[2] != 0;
    isSingleElement = v[3] != 0;
    // The record comes from another side of the process; a format no definition
    // can have would break every later user of the record.
    const bool formatOk = elementSize >= 1 && elementSize <= CAudioParamChange::kMaxElements &&
                          dataType >= 0 && dataType <= int32_t(CAudioParamFormat::kRaw) &&
                          (dataType == int32_t(CAudioParamFormat::kNumeric) || elementSize == 1) &&
                          fitsInStream(stream, uint64_t(elementSize), 20);
    // Checked before elementSize drives any loop. A numeric record with 3 values per element can
    // pass, while a string record with 2 is refused, as it is when a definition is read.
    if (!formatOk)
        return raiseError("@zunstr_CAudioParamInfo_load_FormatError Unsupported parameter format (esize=%1, "
                          "dtype=%2).",
                          {CString(elementSize), CString(dataType)});
    converterNames.clear();
    minValues.clear();
    maxValues.clear();
    for (int p = 0; p < elementSize; ++p)
    {
        if (CError* e = stream.readString(converterNames.add()))
            return passError(e);
        if (CError* e = readF64(stream, minValues.add()))
            return passError(e);
        if (CError* e = readF64(stream, maxValues.add()))
            return passError(e);
    }
    // The names are looked up again on this side, so a converter unknown here fails the load. The
    // limits arrive as finished numbers and don't need parsing.
    converters.clear();
    if (CError* e = parseConverterNames())
        return passError(e);
    stateNames.clear();
    stateShortNames.clear();
    uint32_t n = 0;
    if (CError* e = readU32(stream, n))
        return passError(e);
    for (uint32_t i = 0; i < n; ++i)
    {
        if (CError* e = stream.readString(stateNames.add()))
            return passError(e);
        if (CError* e = stream.readString(stateShortNames.add()))
            return passError(e);
    }
    switchValues.clear();
    switchNames.clear();
    if (CError* e = readU32(stream, n))
        return passError(e);
    for (uint32_t i = 0; i < n; ++i)
    {
        if (CError* e = readF64(stream, switchValues.add()))
            return passError(e);
        if (CError* e = stream.readString(switchNames.add()))
            return passError(e);
    }
    // The storage needs the format before it reads its values, and format() is usable only now
    // that the size and type are read and checked.
    defaults.reset(format());
    if (CError* e = defaults.load(stream))
        return passError(e);
    // This has to follow the load, so that the values just read are the ones captured.
    defaults.captureDefaults();
    return nullptr;
}

// Loads into the record the caller holds, or into a new one if the holder is null. On failure the
// record is deleted even if the caller supplied it, and the holder becomes null, so no half-filled
// record remains; other pointers to it must not be used after that.
CError* CAudioParamInfo::create(CAudioParamInfo*& holder, CInputStream& stream)
{
    if (!holder)
        holder = new CAudioParamInfo;
    if (CError* e = holder->load(stream))
    {
        delete holder;
        holder = nullptr;
        return passError(e);
    }
    return nullptr;
}

} // namespace zun
