// CSV curve files: the active layer's points to and from a table of
// frequency/gain rows (format 1) or whole bands (format 2), through the layer's
// UI parameters, and the file dialogs that choose the file. A file is outside
// input: a bad one, or one without a row the layer can take, runs
// "error-csv-load" and changes nothing.
//
// Format 2 rows continue after the type with the band's dynamics settings
// (threshold, ratio, knee, attack, release, sidechain) as stored values in
// their shortest exact decimal form, so that a file gives every value back to
// the bit. Files without those columns load as before, the settings taking
// their defaults; an empty field is a default too, any other text that is not
// a number makes the file unreadable.
#include "UI/Controls/CurveEditor/CControlSurfaceEvents.h"
#include "UI/Controls/CurveEditor/CControlSurfaceSelection.h"

#include "Core/Files/CFileWriter.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Text/CError.h"
#include "Audio/Params/CAudioParamConverter.h"
#include "Other/CCSVTable.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Windows/CFileDialog.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace zun
{

namespace
{

// Items a layer without a count parameter may take from a file.
constexpr uint32_t kFallbackMaximum = 999;
// Text mode of the converters' precise, unit-less form.
constexpr int kPreciseText = 3;
// Format 2: the band's type is column 4, its further settings follow.
constexpr int kFirstExtraColumn = 5;
constexpr int kExtraColumns = 6;

CUIParam* CControlSurfaceLayerData::*const kExtraParams[kExtraColumns] = {
    &CControlSurfaceLayerData::UIParamDynThreshold, &CControlSurfaceLayerData::UIParamDynRatio,
    &CControlSurfaceLayerData::UIParamDynKnee,      &CControlSurfaceLayerData::UIParamDynAttack,
    &CControlSurfaceLayerData::UIParamDynRelease,   &CControlSurfaceLayerData::UIParamDynSidechain,
};

struct CCSVPointRecord
{
    double x = 0.0;
    CString yText;
    double y = 0.0;
    double bw = 0.0;
    double dyn = 0.0;
    CString filterType;
    // A stored value per extra column; NaN: the parameter's default.
    double extra[kExtraColumns] = {};
};

// The shortest text that reads back as exactly v.
CString exactText(double v)
{
    char text[40];
    const std::to_chars_result r = std::to_chars(text, text + sizeof(text) - 1, v);
    *r.ptr = 0;
    return CString(text);
}

// An extra column: empty is the default (NaN), a finite number is taken
// exactly; false for anything else.
bool readExtra(const CString& field, double& out)
{
    if (field.isEmpty())
    {
        out = std::nan("");
        return true;
    }
    const CString narrow = field.toNarrow();
    const char* begin = narrow.c_str();
    const char* end = begin + std::strlen(begin);
    double v = 0.0;
    const std::from_chars_result r = std::from_chars(begin, end, v);
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

// A finite number, or false: "1e999" is no more a number than "abc".
bool readNumber(const CObjArray<CString>& row, int field, double& out)
{
    if (field >= row.count())
        return false;
    bool ok = false;
    const double v = row[field].toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

int32_t tableFormat(const CObject& control)
{
    return control.getAttrString("csv-table-format").toInt(0);
}

// The error window's message: the file by name and why it was refused. The
// chain, when given, is consumed and its first line is the cause.
CAttrMap fileErrorArgs(const CString& path, const char* verb, const CString& why, CError* chain = nullptr)
{
    CString cause = why;
    CString text;
    if (chain)
        takeErrorText(chain, text, false);
    if (!text.trimmed().isEmpty())
        cause = text.trimmed();
    CString name = path;
    for (int i = path.length() - 1; i >= 0; --i)
        if (path.charAt(i) == '/')
        {
            name = path.mid(i + 1);
            break;
        }
    CAttrMap args;
    args["title-message"].setText(CString("\"") + name + "\" " + CString(verb) + ": " + cause + "\n\n" +
                                  path);
    return args;
}

// Format 1: the curve must reach both ends of the audible range.
void addMissingEnds(CCSVTable& table)
{
    bool hasLow = false;
    bool hasHigh = false;
    for (int r = 0; r < table.count(); ++r)
    {
        double f = 0.0;
        if (!readNumber(table[r], 0, f) || !(f > 19.99 && f < 20000.01))
            continue;
        hasLow = hasLow || std::fabs(f - 20.0) < 0.01;
        hasHigh = hasHigh || std::fabs(f - 20000.0) < 0.01;
    }
    if (!hasLow)
    {
        CObjArray<CString>& row = table.addRow();
        row.add("20.0");
        row.add("0.0");
    }
    if (!hasHigh)
    {
        CObjArray<CString>& row = table.addRow();
        row.add("20000.0");
        row.add("0.0");
    }
}

void buildFrequencyGainRecords(const CCSVTable& table, const CParamBridge* xyBridge,
                               CObjArray<CCSVPointRecord>& records)
{
    for (int r = 0; r < table.count(); ++r)
    {
        const CObjArray<CString>& row = table[r];
        double f = 0.0;
        if (row.count() < 2 || !readNumber(row, 0, f))
            continue;
        if (std::fabs(f - 20.0) < 0.1)
            f = 20.0;
        else if (std::fabs(f - 20000.0) < 0.1)
            f = 20000.0;
        if (f < 20.0 || f > 20000.0)
            continue;
        // A gain the converter cannot read is a row that does not parse.
        if (xyBridge)
        {
            bool ok = false;
            const double gain = xyBridge->textToValue(row[1], 1, &ok);
            if (!ok || !std::isfinite(gain))
                continue;
        }
        for (int i = records.count() - 1; i >= 0; --i)
            if (std::fabs(records[i].x - f) < 0.1)
                records.remove(i);
        CCSVPointRecord& record = records.add();
        record.x = f;
        record.yText = row[1];
    }
}

// False when a row the layer would take holds an extra field that is neither
// empty nor a number: such a file was not written for this editor.
bool buildBandRecords(const CCSVTable& table, CControlSurfaceLayerData& data,
                      CObjArray<CCSVPointRecord>& records)
{
    double defaultDyn = 0.0;
    if (data.UIParamDyn)
    {
        bool ok = false;
        const double v = data.UIParamDyn->getDefaultValueText(0, 0, kPreciseText).toDouble(&ok);
        defaultDyn = ok && std::isfinite(v) ? v : 0.0;
    }
    const CParamBridge* typeBridge = data.UIParamFilterMode ? data.UIParamFilterMode->bridge() : nullptr;
    for (int r = 0; r < table.count(); ++r)
    {
        const CObjArray<CString>& row = table[r];
        CCSVPointRecord candidate;
        if (row.count() < 3 || !readNumber(row, 0, candidate.x) || candidate.x < 20.0 ||
            candidate.x > 96000.0 || !readNumber(row, 1, candidate.y) || !readNumber(row, 2, candidate.bw))
            continue;
        if (row.count() >= 4)
        {
            if (!readNumber(row, 3, candidate.dyn))
                candidate.dyn = 0.0;
        }
        else
        {
            candidate.dyn = defaultDyn;
        }
        candidate.filterType = CString("Peaking");
        if (row.count() >= 5)
        {
            // A type that is neither a number nor a label ("", "Reserve") is the
            // default type, as a missing column is.
            bool ok = typeBridge == nullptr;
            if (typeBridge)
                (void)typeBridge->textToValue(row[4], 0, &ok);
            if (ok)
                candidate.filterType = row[4];
        }
        for (int c = 0; c < kExtraColumns; ++c)
        {
            const int field = kFirstExtraColumn + c;
            if (field >= row.count())
                candidate.extra[c] = std::nan("");
            else if (!readExtra(row[field], candidate.extra[c]))
                return false;
        }
        records.add(candidate);
    }
    return true;
}

// A normalised value for the bridge; a converter's NaN (a value below a
// logarithmic range) counts as the bottom of the range.
double unitInterval(double v) noexcept
{
    return v >= 0.0 ? (v <= 1.0 ? v : 1.0) : 0.0;
}

} // namespace

CError* CControlSurfaceEvents::onCsvLoad()
{
    CFileDialogParams params;
    params.mode = CFileDialogParams::kModeOpen;
    params.filters[CString("csv")] = CString("Comma-separated values file");
    params.resultEvent = CString("on-csv-load");
    return passError(CFileDialog::show(this, params), getFullName());
}

CError* CControlSurfaceEvents::onCsvSave()
{
    CFileDialogParams params;
    params.mode = CFileDialogParams::kModeSave;
    params.filters[CString("csv")] = CString("Comma-separated values file");
    params.resultEvent = CString("on-csv-save");
    return passError(CFileDialog::show(this, params), getFullName());
}

CError* CControlSurfaceEvents::onPerformCsvLoad(CAttrMap& args)
{
    const CString path = CFileDialog::chosenPath(args);
    const int32_t format = tableFormat(*this);
    if (format != 1 && format != 2)
        return nullptr;
    CControlSurfaceLayerData* data = layer(activeLayer);
    if (!data)
        return nullptr;

    CCSVTable table;
    if (CError* e = table.load(path))
    {
        CAttrMap why =
            fileErrorArgs(path, "could not be imported", CString("the file could not be read."), e);
        return passError(runCommand(CString("error-csv-load"), &why), getFullName());
    }
    // A file without one row this layer can take is no curve: loading it would
    // clear the user's bands (format 2) or flatten them (format 1, whose ends
    // are added below), so it is refused like a file that does not open.
    const CParamBridge* xyBridge = data->UIParamXY ? data->UIParamXY->bridge() : nullptr;
    CObjArray<CCSVPointRecord> records;
    if (format == 2)
        table.sortByColumn(0, true);
    bool readable = true;
    if (format == 1)
        buildFrequencyGainRecords(table, xyBridge, records);
    else
        readable = buildBandRecords(table, *data, records);
    if (!readable || records.count() == 0)
    {
        CAttrMap why =
            fileErrorArgs(path, "could not be imported",
                          CString("it holds no row of frequency, gain and width the editor can read."));
        return passError(runCommand(CString("error-csv-load"), &why), getFullName());
    }
    if (format == 1)
    {
        addMissingEnds(table);
        table.sortByColumn(0, true);
        records.clear();
        buildFrequencyGainRecords(table, xyBridge, records);
    }

    // More records than the layer holds would write items past its parameters.
    uint32_t count = 0;
    uint32_t maximum = kFallbackMaximum;
    if (CError* e = getPointCount(activeLayer, count, maximum, -1))
    {
        deleteError(e);
        maximum = kFallbackMaximum;
    }
    const int32_t n = records.count();
    if (uint32_t(n) > maximum)
    {
        CAttrMap why =
            fileErrorArgs(path, "could not be imported",
                          CString("it holds ") + CString(int64_t(n)) + " bands; the editor takes at most " +
                              CString(int64_t(maximum)) + ".");
        return passError(runCommand(CString("error-csv-load"), &why), getFullName());
    }

    // Leaving freeform drawing joins the load's entry: one file, one undo step.
    if (CError* e = setFreeformDrawing(activeLayer, false, false))
        return passError(e, getFullName());

    CUIParam* const formatOne[] = {data->UIParamXY};
    CUIParam* const formatTwo[] = {data->UIParamX, data->UIParamY, data->UIParamBW, data->UIParamDyn,
                                   data->UIParamFilterMode};
    CUIParam* const* list = format == 1 ? formatOne : formatTwo;
    const int listSize = format == 1 ? 1 : 5;
    for (int p = 0; p < listSize; ++p)
        if (list[p])
            changeGroup.addParam(list[p]);
    if (data->UIParamCount)
    {
        // In the group, so that undoing the load also restores the count.
        changeGroup.addParam(data->UIParamCount);
        CUIParamValue value;
        value.v[0] = double(n);
        data->UIParamCount->setValue(0, -1, value);
    }
    // Without a count parameter the item list itself is the point count, so it
    // must end with the file's last record.
    const bool replace = data->UIParamCount == nullptr;

    CArray<CUIParamValue> values;
    for (int p = 0; p < listSize; ++p)
    {
        CUIParam* const param = list[p];
        const CParamBridge* const bridge = param ? param->bridge() : nullptr;
        if (!bridge)
            continue;
        values.clear();
        for (int i = 0; i < n; ++i)
        {
            const CCSVPointRecord& r = records[i];
            CUIParamValue& v = values.add();
            v = CUIParamValue{};
            if (param == data->UIParamXY)
            {
                v.v[0] = bridge->displayToNorm(0, r.x);
                v.v[1] = bridge->valueToNorm(1, bridge->textToValue(r.yText, 1));
            }
            else if (param == data->UIParamX)
                v.v[0] = bridge->displayToNorm(0, r.x);
            else if (param == data->UIParamY)
                v.v[0] = bridge->displayToNorm(0, r.y);
            else if (param == data->UIParamBW)
                v.v[0] = bridge->displayToNorm(0, r.bw);
            else if (param == data->UIParamDyn)
                v.v[0] = bridge->displayToNorm(0, r.dyn);
            else
            {
                bool ok = false;
                const double type = bridge->textToValue(r.filterType, 0, &ok);
                v.v[0] = ok ? bridge->valueToNorm(0, type) : bridge->getNormDefaultValue(i, 0);
            }
            for (double& component : v.v)
                component = unitInterval(component);
        }
        if (n > 0 || replace)
            param->setNormValues(0, n, values.begin(), replace, -1);
    }
    // The extra settings as stored values, so that they arrive to the bit; a
    // default where the file has none, within the parameter's range otherwise.
    for (int c = 0; format == 2 && c < kExtraColumns; ++c)
    {
        CUIParam* const param = data->*kExtraParams[c];
        const CParamBridge* const bridge = param ? param->bridge() : nullptr;
        if (!bridge || !bridge->info())
            continue;
        changeGroup.addParam(param);
        // A range may run downwards (a ratio held as its slope).
        const double a = CAudioParamConverter::minOf(*bridge->info(), 0);
        const double b = CAudioParamConverter::maxOf(*bridge->info(), 0);
        const double lo = a < b ? a : b;
        const double hi = a < b ? b : a;
        for (int i = 0; i < n; ++i)
        {
            double v = records[i].extra[c];
            v = std::isnan(v) ? bridge->getDefaultValue(i, 0) : (v < lo ? lo : (v > hi ? hi : v));
            CUIParamValue value;
            value.v[0] = v;
            param->setValue(i, -1, value);
        }
    }
    changeGroup.commit(CString("CSV file load"));
    // The imported bands are what the user looks at next: with none of them
    // selected, the band panel would show no values, so the first one is.
    if (selection && n > 0 &&
        (selection->currentPoint.layer != activeLayer || selection->currentPoint.point < 0 ||
         selection->currentPoint.point >= n))
        selection->selectOnly(CPointRef{activeLayer, 0});
    return nullptr;
}

CError* CControlSurfaceEvents::onPerformCsvSave(CAttrMap& args)
{
    const CString path = CFileDialog::chosenPath(args);
    const int32_t format = tableFormat(*this);
    if (format != 1 && format != 2)
        return nullptr;
    CControlSurfaceLayerData* data = layer(activeLayer);
    if (!data || !data->minMaxX.get() || !data->minMaxY.get())
        return nullptr;

    CCSVTable table;
    CUIParam* const columns[] = {data->UIParamX, data->UIParamY, data->UIParamBW, data->UIParamDyn,
                                 data->UIParamFilterMode};
    int lastColumn = -1;
    for (int c = 0; c < 5; ++c)
        if (columns[c])
            lastColumn = c;
    for (int i = 0; i < data->pointCount; ++i)
    {
        CObjArray<CString>& row = table.addRow();
        if (format == 1)
        {
            if (data->UIParamXY)
            {
                row.add(data->UIParamXY->getValueText(i, kPreciseText, -1, 0));
                row.add(data->UIParamXY->getValueText(i, kPreciseText, -1, 1));
            }
            continue;
        }
        for (int c = 0; c <= lastColumn; ++c)
            row.add(columns[c] ? columns[c]->getValueText(i, kPreciseText, -1, 0) : CString());
        int lastExtra = -1;
        for (int c = 0; c < kExtraColumns; ++c)
            if (data->*kExtraParams[c])
                lastExtra = c;
        if (lastExtra < 0)
            continue;
        while (row.count() < kFirstExtraColumn)
            row.add(CString());
        for (int c = 0; c <= lastExtra; ++c)
        {
            CUIParam* const param = data->*kExtraParams[c];
            row.add(param && param->isActive() ? exactText(param->getValue(i, -1).v[0]) : CString());
        }
    }
    table.sortByColumn(0, true);

    CWriteSeqBuffer buffer;
    CError* e = table.write(buffer);
    // Written beside the target and renamed over it, so a failure leaves the old file whole.
    if (!e)
        e = CFileWriter::replaceFile(path, [&buffer](CFileWriter& writer) { return buffer.writeTo(writer); });
    if (e)
    {
        CAttrMap why =
            fileErrorArgs(path, "could not be written", CString("the file could not be written."), e);
        return passError(runCommand(CString("error-csv-save"), &why), getFullName());
    }
    return nullptr;
}

} // namespace zun
