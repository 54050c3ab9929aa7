/*
 * Connects one named parameter of the interface client to the UI: it listens for its description
 * and values, answers reads from a local copy and sends writes back through the client. Setting
 * "param" starts listening; onParamInfo() then supplies m_info, without which reads give neutral
 * results and writes do nothing, and onParamValue() fills m_values and sends "param-change". Most
 * writes meet in sendValues(), which files them under m_openUndoId, the undo entry opened by
 * beginChangeUndo() or taken over by setUndoGroup() until endUndo() submits it.
 */
#include "UI/Params/CParamBridge.h"

#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Core/Containers/CBuffer.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Tools/Numbers.h"
#include "Messages/CParamInterfaceClientConnector.h"

#include <algorithm>

namespace zun
{

namespace
{

// String and raw parameters store item ids in the same double arrays that numeric ones use for
// values; this turns such a number back into an id.
int32_t idOf(double v) noexcept
{
    return CAudioParamConverter::round32(v);
}

} // namespace

CParamBridge::~CParamBridge()
{
    // The bridge owns m_info, and uninit() doesn't free it.
    delete m_info;
}

void CParamBridge::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
    desc.addAttr<CParamBridge, &CParamBridge::attrParam>("param");
    desc.addEventWithArgs<CParamBridge, &CParamBridge::onReset>("reset");
}

CError* CParamBridge::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    m_client.init(this, CString(), CString(), nullptr, CString("interface-client"));
    m_client.isRequired = true;
    return nullptr;
}

void CParamBridge::uninit()
{
    // Both calls need the client, so they must come before m_client is released. An undo entry
    // still open is removed, not submitted, so an unfinished edit leaves no entry behind.
    if (CAudioInterfaceClient* c = m_client.get())
    {
        if (m_listenId != kNone)
            c->unlistenParam(m_listenId);
        if (m_openUndoId != kNone)
            c->removeUndoData(m_openUndoId);
    }
    m_listenId = kNone;
    m_openUndoId = kNone;
    m_client.release();
    CObject::uninit();
}

CString CParamBridge::undoName() const
{
    if (!m_info)
        return CString();
    return m_info->visualName.isEmpty() ? m_info->name : m_info->visualName;
}

CAudioInterfaceClient* CParamBridge::client()
{
    return m_client.get();
}

void CParamBridge::stopListening()
{
    if (m_listenId != kNone)
    {
        if (CAudioInterfaceClient* c = client())
            c->unlistenParam(m_listenId);
        m_listenId = kNone;
    }
    // m_values keeps its old content, but with m_info gone the read methods no longer reach it.
    delete m_info;
    m_info = nullptr;
}

CError* CParamBridge::attrParam(CAttrValue& value)
{
    const CString name = value.getString();
    // The old subscription ends before the name is looked at, so an empty name simply disconnects
    // the bridge.
    stopListening();
    if (name.isEmpty())
        return nullptr;
    if (CAudioInterfaceClient* c = client())
    {
        const uint32_t id = c->listenParam(name, this);
        // The client answers 0 when it gives no id, while this class marks "none" with kNone, so
        // the two are matched here.
        m_listenId = id ? id : kNone;
    }
    return nullptr;
}

CError* CParamBridge::onReset(CAttrMap& args)
{
    CAttrValue* undo = findAttr(args, "undo-id");
    uint32_t undoId = kNone;
    if (undo)
    {
        bool ok = false;
        const int32_t id = undo->getString().toInt(-1, &ok);
        // A missing, unreadable or -1 "undo-id" all end as kNone, which leaves the choice to
        // "do-create-undo" in resetValues().
        if (ok && id != -1)
            undoId = uint32_t(id);
    }
    if (hasInfo())
        resetValues(argInt(args, "group"), argInt(args, "element"), undoId, argBool(args, "do-create-undo"),
                    argBool(args, "use-first-element"));
    return nullptr;
}

CError* CParamBridge::onParamInfo(CInputStream& stream)
{
    uint32_t present = 0;
    if (CError* e = stream.read(&present, 4))
        return passError(e, getFullName());
    // A zero flag says the parameter has no description, so its values are dropped too.
    if (!present)
    {
        delete m_info;
        m_info = nullptr;
        m_values.clear();
        return nullptr;
    }
    if (!m_info)
        return passError(CAudioParamInfo::create(m_info, stream), getFullName());
    if (CError* e = m_info->load(stream))
    {
        // A description that failed halfway through loading must not stay in use; with null, the
        // methods take their no-info paths.
        delete m_info;
        m_info = nullptr;
        return passError(e, getFullName());
    }
    return nullptr;
}

void CParamBridge::onParamValue(const CAudioParamValueChange& change)
{
    // Values in another format can't be read with the current description, so they are dropped
    // before they reach m_values.
    if (!m_info || !(change.format() == m_info->format()))
        return;
    m_values.setValues(change);
    CAttrMap args;
    // The event carries the range that changed, so a listener can refresh just those elements.
    args["group"].setInt(change.group);
    args["element-offset"].setInt(change.start);
    args["element-count"].setInt(change.count);
    args["is-replacing"].setBool(change.endsList);
    if (CError* e = sendEvent(CString("param-change"), args, false))
    {
        reportAndDeleteErrors(e);
    }
}

// ---------------------------------------------------------------------------
// Reads

bool CParamBridge::isSingleGroup() const noexcept
{
    return m_info && m_info->isSingleGroup;
}

int CParamBridge::elementSize() const noexcept
{
    // Capped at 4 because callers read an item into arrays of four doubles; a larger size would
    // write past them.
    return m_info ? std::clamp(int(m_info->elementSize), 0, 4) : 0;
}

int CParamBridge::dataType() const noexcept
{
    return m_info ? int(m_info->dataType) : 0;
}

int CParamBridge::effectiveGroup(int group) const noexcept
{
    // A single-group parameter answers for any group, even -1, from group 0. Otherwise the group
    // passes unchanged, and getItemCount(-1) gives 0.
    return isSingleGroup() ? 0 : group;
}

int CParamBridge::getItemCount(int group) const noexcept
{
    const int g = effectiveGroup(group);
    if (!m_info || g < 0 || g >= m_values.groupCount())
        return 0;
    return m_values.elementCount(g);
}

double CParamBridge::defaultOf(int item, int component) const noexcept
{
    if (!m_info)
        return 0.0;
    const int size = std::max(1, int(m_info->elementSize));
    const int count = m_values.defaultValueCount() / size;
    if (count > 0)
    {
        // An item beyond the received defaults uses those of item 0. With defaults {1, 2, 3, 4}
        // and size 2 there are two items: item 1, component 0 reads index 2 and gives 3, while
        // item 7 falls back to index 0 and gives 1.
        const int from = item >= 0 && item < count ? item : 0;
        return m_values.defaultValues()[from * size + component];
    }
    // Used when no defaults came with the values: the description's own defaults, with a negative
    // item read as item 0.
    return m_info->defaults.getValue(0, item < 0 ? 0 : item, component, 0.0);
}

void CParamBridge::readItem(int group, int item, double* out) const noexcept
{
    const int size = elementSize();
    const int g = effectiveGroup(group);
    // Each bound is checked because callers may ask for items that don't exist yet; these read as
    // defaults, so a display can show an item before it is stored.
    const bool stored = item >= 0 && g >= 0 && g < m_values.groupCount() && item < m_values.elementCount(g);
    const double* values =
        stored ? m_values.groupValues(g) + item * std::max(1, int(m_info->elementSize)) : nullptr;
    for (int p = 0; p < size; ++p)
        out[p] = values ? values[p] : defaultOf(item, p);
}

int CParamBridge::getValues(int group, int item, double* out) const noexcept
{
    // Returns how many components were written; on 0 the caller's array is untouched.
    if (!m_info)
        return 0;
    readItem(group, item, out);
    return elementSize();
}

int CParamBridge::getNormValues(int group, int item, double* out) const noexcept
{
    if (!m_info)
        return 0;
    readItem(group, item, out);
    const int size = elementSize();
    for (int p = 0; p < size; ++p)
        out[p] = valueToNorm(p, out[p]);
    return size;
}

double CParamBridge::getDefaultValue(int item, int component) const noexcept
{
    if (!m_info || component < 0 || component >= elementSize())
        return 0.0;
    return defaultOf(item, component);
}

double CParamBridge::getNormDefaultValue(int item, int component) const noexcept
{
    // Without a description a control rests in the middle, whereas a component out of range gives
    // 0.
    if (!m_info)
        return 0.5;
    if (component < 0 || component >= elementSize())
        return 0.0;
    return valueToNorm(component, defaultOf(item, component));
}

CString CParamBridge::getValueText(int group, int item, int component, int format) const
{
    if (!m_info || component < 0 || component >= elementSize())
        return CString();
    double values[4] = {};
    readItem(group, item, values);
    const CAudioParamConverter* c = m_info->converter(component);
    // The item store is passed along because for string parameters the value is only an id into
    // it. A negative format, such as the -1 some callers pass, is read as 0.
    return c ? c->valueToText(*m_info, component, m_values.items(), std::max(0, format), values[component])
             : CString();
}

const CByteBuffer& CParamBridge::getValueData(int group, int item, int component) const noexcept
{
    if (!m_info || component < 0 || component >= elementSize())
        return emptyRawData();
    double values[4] = {};
    readItem(group, item, values);
    return m_values.items().getRaw(idOf(values[component]));
}

double CParamBridge::normToValue(int component, double value) const noexcept
{
    const CAudioParamConverter* c = m_info ? m_info->converter(component) : nullptr;
    return c ? c->normalizedToPlain(*m_info, component, value) : 0.0;
}

double CParamBridge::valueToNorm(int component, double value) const noexcept
{
    const CAudioParamConverter* c = m_info ? m_info->converter(component) : nullptr;
    return c ? c->plainToNormalized(*m_info, component, value) : 0.0;
}

double CParamBridge::normToDisplay(int component, double value) const noexcept
{
    const CAudioParamConverter* c = m_info ? m_info->converter(component) : nullptr;
    return c ? c->normalizedToDisplay(*m_info, component, value) : 0.0;
}

double CParamBridge::displayToNorm(int component, double value) const noexcept
{
    const CAudioParamConverter* c = m_info ? m_info->converter(component) : nullptr;
    return c ? c->displayToNormalized(*m_info, component, value) : 0.0;
}

CString CParamBridge::valueToText(int component, int format, double value) const
{
    const CAudioParamConverter* c = m_info ? m_info->converter(component) : nullptr;
    return c ? c->valueToText(*m_info, component, m_values.items(), std::max(0, format), value) : CString();
}

CString CParamBridge::normToText(int component, int format, double value) const
{
    // Converts to a plain value first, since valueToText() expects that and not a 0 to 1 position.
    return m_info ? valueToText(component, format, normToValue(component, value)) : CString();
}

double CParamBridge::textToValue(const CString& text, int component, bool* ok) const
{
    const CAudioParamConverter* c = m_info ? m_info->converter(component) : nullptr;
    if (!c)
    {
        if (ok)
            *ok = false;
        return 0.0;
    }
    bool good = false;
    double v = c->textToValue(*m_info, component, text, &good);
    CString bare;
    // The full text is tried first, and the unit is only cut off when that fails, so input the
    // converter understands by itself is never altered.
    if (!good && withoutUnit(text, c->label(), bare))
        v = c->textToValue(*m_info, component, bare, &good);
    if (ok)
        *ok = good;
    return v;
}

bool CParamBridge::withoutUnit(const CString& text, const CString& label, CString& out)
{
    const CString t = text.trimmed();
    int i = t.length();
    // Walks back over trailing letters and percent signs to find where the unit starts: "12 dB"
    // splits into "12" and "dB".
    while (i > 0)
    {
        const uint32_t ch = t.charAt(i - 1);
        if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '%'))
            break;
        --i;
    }
    const CString number = t.mid(0, i).trimmed();
    const CString unit = t.mid(i).toLower();
    const CString own = label.trimmed().toLower();
    // All three parts are needed; a bare number has no unit to cut, and a parameter without a
    // label has none to compare with.
    if (unit.isEmpty() || number.isEmpty() || own.isEmpty())
        return false;
    if (unit == own)
        out = number;
    else if (own == "hz" && unit == "khz")
        out = number + "k";
    else
        return false;
    return true;
}

// ---------------------------------------------------------------------------
// Writes

void CParamBridge::processQueued(CAudioInterfaceClient* c)
{
    // Run after each change or reset sent to the client. The writers return nothing, so an error
    // ends here.
    if (CParamInterfaceClientConnector* connector = c->connector())
        if (CError* e = connector->pollBaseData())
        {
            reportAndDeleteErrors(e);
        }
}

// Every write of new values ends here. The values are plain, not normalised, and hold count times
// the element size; for string and raw parameters they are ids that belong to source. Negative
// positions and groups beyond the limit are refused, except kAllGroups.
void CParamBridge::sendValues(int group, int first, int count, const double* values, bool replace,
                              bool applyLocally, const CAudioParamData& source)
{
    if (!m_info)
        return;
    const int g = effectiveGroup(group);
    const int size = std::max(1, int(m_info->elementSize));
    if (g < 0 || first < 0 || count < 0 || (g >= CAudioParamStorage::kMaxGroups && g != kAllGroups))
        return;
    CAudioInterfaceClient* c = client();
    if (!c)
        return;
    m_changed = true;
    const int current = g < m_values.groupCount() ? m_values.elementCount(g) : 0;
    // A write past the end must leave no hole, so it starts at the current end and fills up with
    // defaults. With 2 items stored and first 5, start is 2 and gap 3, so writing one value sends
    // 4 items.
    const int start = std::min(first, current);
    const int gap = first - start;
    // Summed in 64 bits, since a large first plus count could overflow an int before the limit is
    // checked.
    const int64_t total = int64_t(gap) + count;
    if (total * size > CAudioParamChange::kMaxElements)
        return;
    const bool items = m_info->format().hasItems();
    CArray<double> record;
    record.setCountUninitialised(int(total) * size);
    CAudioParamData recordItems;
    for (int i = 0; i < gap; ++i)
        for (int p = 0; p < size; ++p)
        {
            const double v = defaultOf(start + i, p);
            // The defaults' ids belong to m_values, so the items are copied into recordItems and
            // the record holds the new ids.
            record[i * size + p] = items ? double(recordItems.copyItem(idOf(v), m_values.items())) : v;
        }
    for (int i = 0; i < count * size; ++i)
    {
        const int p = i % size;
        const double v = values[i];
        // Item ids come from source and are copied like the defaults above, while numbers are
        // limited to the range of their own component, p.
        record[gap * size + i] = items ? double(recordItems.copyItem(idOf(v), source))
                                       : CAudioParamConverter::clampToRange(*m_info, p, v);
    }
    CAudioParamValueChange change;
    change.group = g;
    change.start = start;
    change.count = int32_t(total);
    change.endsList = replace;
    change.sender = this;
    change.setFormat(m_info->format());
    // The change only points at record and recordItems, so both must stay alive until the calls
    // below have returned.
    change.values = record.count() ? record.begin() : nullptr;
    change.items = items ? &recordItems : nullptr;
    c->changeParam(m_listenId, change, m_openUndoId);
    // Takes the same path as a change coming from the client, so m_values is updated and listeners
    // hear "param-change" at once.
    if (applyLocally)
        onParamValue(change);
    processQueued(c);
}

void CParamBridge::setValues(int group, int first, int count, const double* values, bool replace,
                             bool applyLocally)
{
    sendValues(group, first, count, values, replace, applyLocally, m_values.items());
}

void CParamBridge::setItemValues(int group, int item, const double* values)
{
    setValues(group, item, 1, values, false, true);
}

void CParamBridge::setNormValues(int group, int item, const double* values)
{
    if (!m_info)
        return;
    double plain[4] = {};
    const int size = elementSize();
    // Positions are limited to 0..1 before conversion, so a drag beyond the end of a control stops
    // at the limit.
    for (int p = 0; p < size; ++p)
        plain[p] = normToValue(p, clamp01(values[p]));
    setItemValues(group, item, plain);
}

void CParamBridge::setNormValues(int group, int first, int count, const CUIParamValue* values, bool replace)
{
    if (!m_info || count < 0 || first < 0)
        return;
    const int size = elementSize();
    CArray<double> plain;
    plain.setCountUninitialised(count * size);
    for (int i = 0; i < count; ++i)
        for (int p = 0; p < size; ++p)
            plain[i * size + p] = normToValue(p, clamp01(values[i].v[p]));
    setValues(group, first, count, plain.count() ? plain.begin() : nullptr, replace, true);
}

void CParamBridge::setComponentText(int group, int item, int component, const CString& text)
{
    if (!m_info || component < 0 || component >= elementSize() || item < 0)
        return;
    double values[4] = {};
    // The whole item is read first, because a write always sends all components and the others
    // must keep their values.
    readItem(group, item, values);
    const int type = dataType();
    if (type == int(CAudioParamFormat::kNumeric))
    {
        bool ok = false;
        const double v = textToValue(text, component, &ok);
        // Text that can't be read as a number leaves the parameter as it was.
        if (!ok)
            return;
        values[component] = v;
        setValues(group, item, 1, values, false, true);
    }
    else if (type == int(CAudioParamFormat::kString))
    {
        CAudioParamData source;
        // sendValues() looks up all ids in one store, so the untouched components are copied into
        // source beside the new text. Their old ids would point to the wrong items there.
        for (int p = 0; p < elementSize(); ++p)
            values[p] =
                p == component ? source.addString(text) : source.copyItem(idOf(values[p]), m_values.items());
        sendValues(group, item, 1, values, false, true, source);
    }
}

void CParamBridge::setComponentData(int group, int item, int component, CByteBuffer& data)
{
    if (!m_info || dataType() != int(CAudioParamFormat::kRaw) || component < 0 ||
        component >= elementSize() || item < 0)
        return;
    double values[4] = {};
    readItem(group, item, values);
    CAudioParamData source;
    // As with text, every component has to live in source before sending, not only the one being
    // replaced.
    for (int p = 0; p < elementSize(); ++p)
        values[p] =
            p == component ? source.adoptRaw(data) : source.copyItem(idOf(values[p]), m_values.items());
    sendValues(group, item, 1, values, false, true, source);
}

void CParamBridge::copyGroupValues(int sourceGroup, int targetGroup, uint32_t undoId)
{
    if (!m_info || isSingleGroup() || sourceGroup < 0 || targetGroup < 0 ||
        targetGroup >= CAudioParamStorage::kMaxGroups)
        return;
    CAudioInterfaceClient* c = client();
    if (!c)
        return;
    // A source group without stored items gives 0, and the change then goes out empty with a null
    // value pointer.
    const int count = getItemCount(sourceGroup);
    CAudioParamValueChange change;
    change.group = targetGroup;
    change.start = 0;
    change.count = count;
    // Ends the target's list after the copied items, so a longer target keeps nothing of its old
    // tail.
    change.endsList = true;
    change.sender = this;
    change.setFormat(m_info->format());
    change.values = count ? m_values.groupValues(sourceGroup) : nullptr;
    change.items = m_info->format().hasItems() ? &m_values.items() : nullptr;
    m_changed = true;
    // Uses the caller's undo entry, not m_openUndoId, so one entry can cover copies made by
    // several bridges.
    c->changeParam(m_listenId, change, undoId);
    processQueued(c);
}

void CParamBridge::resetValues(int group, int item, uint32_t undoId, bool createUndo, bool useFirstElement)
{
    if (!m_info)
        return;
    CAudioInterfaceClient* c = client();
    if (!c)
        return;
    // -1 is kept apart before effectiveGroup() would turn it into 0 for a single-group parameter;
    // it goes out as kNone, as does a negative item.
    const int g = group == -1 ? -1 : effectiveGroup(group);
    const uint32_t wireGroup = g < 0 ? kNone : uint32_t(g);
    const uint32_t wireItem = item < 0 ? kNone : uint32_t(item);
    // The caller's entry wins over createUndo. With neither, the reset is sent without any undo
    // entry.
    if (undoId != kNone)
    {
        c->resetParam(m_listenId, wireGroup, wireItem, undoId, useFirstElement);
    }
    else if (createUndo)
    {
        // Outside an edit the reset gets its own entry, submitted at once; during one it joins the
        // open entry, so both are undone together.
        if (m_openUndoId == kNone)
        {
            CString name = undoName();
            if (!isSingleGroup() && g != -1)
            {
                name.append(" reset (");
                name.append(c->getElementText(g));
                name.append(")");
            }
            else
            {
                name.append(" reset");
            }
            const uint32_t id = c->createUndoData(name, false, kNone);
            // Without an undo entry the reset is not carried out at all, since the caller asked
            // for one that can be undone.
            if (!id)
                return;
            c->resetParam(m_listenId, wireGroup, wireItem, id, useFirstElement);
            c->submitUndoData(id, CString());
        }
        else
        {
            m_changed = true;
            c->resetParam(m_listenId, wireGroup, wireItem, m_openUndoId, useFirstElement);
        }
    }
    else
    {
        c->resetParam(m_listenId, wireGroup, wireItem, kNone, useFirstElement);
    }
    processQueued(c);
}

// ---------------------------------------------------------------------------
// Undo entries

void CParamBridge::beginChangeUndo(int group, bool merge, uint32_t parentUndoId,
                                   const CArray<int32_t>* groups, bool noUndo)
{
    if (!m_info)
        return;
    // No entry is created in this case; only m_changed starts afresh.
    if (noUndo)
    {
        m_changed = false;
        return;
    }
    CAudioInterfaceClient* c = client();
    if (!c)
        return;
    // Only one entry can be open at a time, so one that was never ended is removed, not submitted,
    // before the new one is created.
    if (m_openUndoId != kNone)
    {
        c->removeUndoData(m_openUndoId);
        m_openUndoId = kNone;
    }
    CString name = undoName();
    name.append(" change");
    if (!isSingleGroup())
    {
        name.append(" (");
        // Several groups are listed by their texts: a parameter "Gain" with groups "A" and "B"
        // gives "Gain change (A, B)". Without a list, the single group is named.
        if (groups && groups->count() > 0)
        {
            for (int i = 0; i < groups->count(); ++i)
            {
                if (i > 0)
                    name.append(", ");
                name.append(c->getElementText((*groups)[i]));
            }
        }
        else
        {
            name.append(c->getElementText(group));
        }
        name.append(")");
    }
    const uint32_t id = c->createUndoData(name, merge, parentUndoId);
    // 0: the client's ids ran out and nothing was created.
    m_openUndoId = id ? id : kNone;
    m_changed = false;
}

void CParamBridge::endUndo()
{
    if (m_openUndoId == kNone)
        return;
    if (CAudioInterfaceClient* c = client())
        c->submitUndoData(m_openUndoId, CString());
    // Later writes then carry no entry, and uninit() won't remove the one just submitted.
    m_openUndoId = kNone;
}

void CParamBridge::setUndoGroup(uint32_t undoId)
{
    // Returning early matters: going on would remove the very entry that is to be used.
    if (undoId == m_openUndoId)
        return;
    if (undoId == kNone)
    {
        // kNone lets go of the entry without submitting or removing it, which suits an entry that
        // someone else will finish.
        m_openUndoId = kNone;
        return;
    }
    if (!m_info)
        return;
    if (m_openUndoId != kNone)
        if (CAudioInterfaceClient* c = client())
            c->removeUndoData(m_openUndoId);
    // From here the entry is treated as if opened by this bridge: endUndo() submits it and
    // uninit() removes it.
    m_openUndoId = undoId;
    m_changed = false;
}

} // namespace zun
