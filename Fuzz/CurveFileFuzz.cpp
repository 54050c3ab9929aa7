// CSV curve files imported into the curve editor's band layer on the real
// product: the first byte picks the table format (odd: frequency/gain, even:
// whole bands), the rest is the file. After each input either nothing changed
// (the file was refused), or one undo entry exists, every band item is finite
// and inside its parameter's range, and undoing it restores every item.
#include "CurveEditorFixture.h"
#include "FuzzSupport.h"

#include "Audio/Params/CAudioParam.h"
#include "Messages/CAudioInterfaceBase.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

using namespace zun;
using namespace zuntest;

namespace
{

// Entry k of kParams and entry k of kBindings name the same quantity, and the range check walks
// both with one index, so an addition or reorder must be made in both lists and in that loop's
// count of 6.
const char* const kParams[] = {"band-count", "freq", "gain", "bw", "dyn", "type"};
const char* const kBindings[] = {"ui-param-count", "ui-param-x",   "ui-param-y",
                                 "ui-param-bw",    "ui-param-dyn", "ui-param-filter-mode"};

struct Setup
{
    ProductInstance w;
    CurveEditor editor[2]; // table formats 1 and 2
    std::string folder;
};

Setup& setup()
{
    // Built on the first call and never deleted, so the exit handler can still reach the folder
    // name through setup().
    static Setup* made = []
    {
        auto* s = new Setup;
        zunfuzz::check(registerCurveEditorCreators().empty());
        zunfuzz::check(s->w.start(48000.0).empty());
        for (int f = 0; f < 2; ++f)
            zunfuzz::check(s->editor[f]
                               .open(s->w, "", 1.0, std::string("csv-table-format=\"") + char('1' + f) + "\"")
                               .empty());
        // mkdtemp overwrites the X characters in place, so this has to be a writable array.
        char pattern[] = "/tmp/zun-curve-fuzz-XXXXXX";
        zunfuzz::check(::mkdtemp(pattern) != nullptr);
        s->folder = std::string(pattern) + "/";
        std::atexit(
            []
            {
                // The file goes first, because rmdir removes only an empty folder.
                std::remove((setup().folder + "in.csv").c_str());
                ::rmdir(setup().folder.c_str());
            });
        return s;
    }();
    return *made;
}

// Flattens the parameters into one list, each as its element count followed by its values: two
// elements 5 and 7 give 2, 5, 7. Comparing two such lists therefore catches a changed count as
// well as a changed value.
std::vector<double> items()
{
    std::vector<double> out;
    for (const char* name : kParams)
    {
        CAudioParam* p = setup().w.param(std::string("eq.") + name);
        CAudioParamLock lock(p);
        out.push_back(p->values.elementCount(0));
        for (int i = 0; i < p->values.elementCount(0); ++i)
            out.push_back(p->values.groupValues(0)[i]);
    }
    return out;
}

int historyPosition(int& count)
{
    CObjArray<CString> names;
    int32_t position = 0;
    setup().w.interfaceBase()->getHistory(names, position);
    count = names.count();
    return position;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    Setup& s = setup();
    // An odd first byte takes editor[0], which was opened with table format 1; an even one takes
    // editor[1], format 2.
    CurveEditor& editor = s.editor[data[0] & 1 ? 0 : 1];
    const std::string file = s.folder + "in.csv";
    if (FILE* out = std::fopen(file.c_str(), "wb"))
    {
        zunfuzz::check(std::fwrite(data + 1, 1, size - 1, out) == size - 1);
        std::fclose(out);
    }
    // Both editors deliver before the snapshot, since they outlive each input and anything still
    // pending would look like a change made by this import.
    for (CurveEditor& e : s.editor)
        e.deliver();
    const std::vector<double> before = items();
    int entriesBefore = 0;
    const int positionBefore = historyPosition(entriesBefore);

    CAttrMap args;
    args[CString("path")].setText(CString(s.folder.c_str()));
    args[CString("filename")].setText(CString("in.csv"));
    CError* e = editor.cs->runEvent(CString("perform-csv-load"), args);
    // A refused file must not surface as an error either; refusal is recognised below by an
    // unmoved history position.
    zunfuzz::check(e == nullptr);
    for (CurveEditor& ed : s.editor)
        ed.deliver();

    int entries = 0;
    const int position = historyPosition(entries);
    if (position == positionBefore)
    {
        zunfuzz::check(items() == before);
        return 0;
    }
    zunfuzz::check(position == positionBefore + 1 || entries == entriesBefore);
    for (int k = 0; k < 6; ++k)
    {
        CUIParam* bound = editor.param("bands", kBindings[k]);
        zunfuzz::check(bound != nullptr);
        CAudioParam* p = s.w.param(std::string("eq.") + kParams[k]);
        CAudioParamLock lock(p);
        // fmin and fmax order the two ends, so a binding whose minimum exceeds its maximum still
        // gives a valid interval. The slack is relative: an end of 20000 allows 0.00002, an end of
        // 0 allows none.
        const double lo = std::fmin(bound->getMinValue(0), bound->getMaxValue(0));
        const double hi = std::fmax(bound->getMinValue(0), bound->getMaxValue(0));
        for (int i = 0; i < p->values.elementCount(0); ++i)
        {
            const double v = p->values.groupValues(0)[i];
            zunfuzz::check(std::isfinite(v) && v >= lo - 1e-9 * std::fabs(lo) &&
                           v <= hi + 1e-9 * std::fabs(hi));
        }
    }
    // The entry undoes the whole import.
    s.w.interfaceBase()->setPosition(position - 1, true);
    for (CurveEditor& ed : s.editor)
        ed.deliver();
    // Exact equality is intended.
    zunfuzz::check(items() == before);
    return 0;
}
