// Layout of a 2,000-view tree: the first full update cycle, and the incremental
// update after one child changes its width.
#include "Core/Text/CError.h"
#include "UI/Layout/CViewArea.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace zun;

namespace
{

constexpr int kPanels = 40;
constexpr int kPerPanel = 49; // with the panels and the root: 2,000 views

// A root of docked panels, each with rows of inline children, a compact height and
// a balanced width, so that sizes flow both ways through the solver.
struct Tree
{
    std::vector<std::unique_ptr<CViewAreaUpdateHandler>> handlers;
    std::vector<std::unique_ptr<CViewArea>> areas;

    CViewArea* add(CViewArea* parent)
    {
        handlers.push_back(std::make_unique<CViewAreaUpdateHandler>());
        areas.push_back(std::make_unique<CViewArea>(handlers.back().get(), parent, false));
        return areas.back().get();
    }

    Tree()
    {
        CViewArea* root = add(nullptr);
        root->setWindowSize(1.5, 1.0);
        root->setWidth(1800);
        root->setHeight(1200);
        for (int p = 0; p < kPanels; ++p)
        {
            CViewArea* panel = add(root);
            panel->setPlacement(p % 4 == 3 ? CViewArea::kPlaceLeft : CViewArea::kPlaceTop);
            panel->setWidthBalanced();
            panel->setHeightCompact();
            panel->setInnerBorderLeft(2);
            panel->setInlineAlignmentH(-1);
            for (int c = 0; c < kPerPanel; ++c)
            {
                CViewArea* child = add(panel);
                child->setPlacement(CViewArea::kPlaceInline);
                child->setNewInlineRow(c % 10 == 0);
                child->setWidth(30 + c % 7);
                child->setHeight(22);
                child->setOuterBorderLeft(3);
            }
        }
    }
    ~Tree()
    {
        while (!areas.empty())
            areas.pop_back();
    }
};

void BM_FullLayout2000(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto tree = std::make_unique<Tree>();
        state.ResumeTiming();
        CError* error = tree->areas[0]->update();
        state.PauseTiming();
        deleteError(error);
        tree.reset();
        state.ResumeTiming();
    }
    state.SetLabel("2000 views");
}
BENCHMARK(BM_FullLayout2000)->Unit(benchmark::kMicrosecond);

void BM_BuildAndLayout2000(benchmark::State& state)
{
    for (auto _ : state)
    {
        auto tree = std::make_unique<Tree>();
        CError* error = tree->areas[0]->update();
        deleteError(error);
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildAndLayout2000)->Unit(benchmark::kMicrosecond);

void BM_IncrementalUpdate2000(benchmark::State& state)
{
    Tree tree;
    deleteError(tree.areas[0]->update());
    // A child in the middle of a panel: its row's positions, the panel's compact
    // height and every panel below it follow.
    CViewArea* child = tree.areas[size_t(1 + 10 * (kPerPanel + 1) + 5)].get();
    double width = 30;
    for (auto _ : state)
    {
        width = width == 30 ? 45 : 30;
        child->setWidth(width);
        CError* error = tree.areas[0]->update();
        deleteError(error);
        CLayoutSolver::freeQueue(tree.areas[0]->solver()->takeRedrawQueue());
    }
}
BENCHMARK(BM_IncrementalUpdate2000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
