// Text views in a headless editor window with the built fonts: a list of 2,000
// items (a large preset bank) from its value list to the first frame, and one
// keystroke in a 10-paragraph field through layout, clip areas, preparation and
// the dirty sectors' drawing.
#include "TextViewTestSupport.h"

#include <benchmark/benchmark.h>

namespace
{

using namespace zun;
using namespace textviewtest;

// The test fixture's shared tree (fonts, image sets), outside any test.
struct Environment : TextViewTest
{
    Environment() { SetUp(); }
    ~Environment() override { TearDown(); }
    void TestBody() override {}
};

std::string bank(int items)
{
    std::string body = "<ui:value-list-manual _name=\"bank\">";
    for (int i = 0; i < items; ++i)
        body += "<ui:textview-p content=\"Preset " + std::to_string(i) + " [C1]Factory[/C1]\"/>";
    return body + "</ui:value-list-manual>";
}

void BM_ListFirstLayoutAndFrame(benchmark::State& state)
{
    Environment env;
    Window w(bank(2000), 2.0, 400, 300);
    if (!w.win)
    {
        state.SkipWithError(w.loadError.c_str());
        return;
    }
    for (auto _ : state)
    {
        w.e.add(w.root, "ui:textview", "list",
                {{"font-name", "shared::font.micro"},
                 {"text-source", "^bank"},
                 {"text-source-single-value", "-1"},
                 {"placement", "overlay"},
                 {"width", "380"},
                 {"height", "280"},
                 {"text-alignment", "left"},
                 {"is-paragraph-selectable", "true"},
                 {"text-color", "/Text"},
                 {"paragraph-select-color", "/Select"}});
        deleteError(w.root->updateLayout());
        w.paintAll();
        state.PauseTiming();
        if (CObject* list = w.root->findObject(CString(".list")))
        {
            list->detachFromParent();
            list->release();
        }
        deleteError(w.root->updateLayout());
        w.paintAll();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_ListFirstLayoutAndFrame)->Unit(benchmark::kMillisecond);

void BM_KeystrokeInATenParagraphField(benchmark::State& state)
{
    Environment env;
    std::string paragraphs;
    for (int i = 0; i < 10; ++i)
        paragraphs += "<ui:textview-p content=\"Line " + std::to_string(i) + " of an editable note field\"/>";
    Window w(
        "<ui:textview _name=\"field\" font-name=\"shared::font.micro\" placement=\"overlay\" width=\"380\" "
        "height=\"280\" text-alignment=\"left\" is-text-wrapped=\"true\" text-color=\"/Text\">" +
            paragraphs + "</ui:textview>",
        2.0, 400, 300);
    auto* field = w.as("field");
    if (!w.win || !field)
    {
        state.SkipWithError(w.loadError.c_str());
        return;
    }
    CTextWrapper& text = *field->wrapper();
    text.beginEditing(false, false);
    text.placePositionAtIndex(4, 4, text.caret, true, true, false);
    w.paintAll();
    bool typed = false;
    for (auto _ : state)
    {
        bool handled = false;
        // A character, then a backspace: the text keeps its size from round to round.
        text.onKeyPress(typed ? int32_t(CTextWrapper::kKeyBackspace) : int32_t('x'), false, false, handled);
        typed = !typed;
        deleteError(field->updateCompactSize());
        deleteError(w.win->collectDirtyViews());
        const CRectI dirty = w.win->getDirtyBounds();
        CAttrMap args;
        args["x"].setDouble(dirty.x / w.scale);
        args["y"].setDouble(dirty.y / w.scale);
        args["width"].setDouble(dirty.width / w.scale);
        args["height"].setDouble(dirty.height / w.scale);
        deleteError(w.win->runEvent(CString("paint"), args));
    }
}

BENCHMARK(BM_KeystrokeInATenParagraphField)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
