// The layout under any sequence of attribute values and tree changes, as documents
// and controls can deliver them: areas made and destroyed (leaves first, as the
// object tree does), every setter with extreme numbers, scale changes and update
// cycles. Nothing may crash, and no layout variable may end up not finite.
#include "Core/Text/CError.h"
#include "UI/Layout/CViewArea.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace zun;

namespace
{

// Past the end, byte() gives 0 rather than failing, so an operation cut off by the end of the
// input still completes; only the main loop asks done().
class CReader
{
public:
    CReader(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool done() const { return m_pos >= m_size; }
    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    double number()
    {
        static const double kSpecial[] = {0.0,
                                          -0.0,
                                          1.0,
                                          -1.0,
                                          0.5,
                                          1e-300,
                                          1e300,
                                          -1e9,
                                          999999,
                                          2.5,
                                          std::numeric_limits<double>::infinity(),
                                          std::numeric_limits<double>::quiet_NaN()};
        // A byte below 12 picks a special value and is the only one used. Others take a second
        // byte for a factor of 1 to 8: 130 and 3 give (130 - 128) * 4 = 8.
        const uint8_t b = byte();
        if (b < 12)
            return kSpecial[b];
        return (double(b) - 128.0) * (1 + byte() % 8);
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Both objects live on the heap, so pointers to an area or a handler survive when the vector moves
// its nodes.
struct Node
{
    std::unique_ptr<CViewAreaUpdateHandler> handler;
    std::unique_ptr<CViewArea> area;
};

void apply(CViewArea& a, uint8_t op, CReader& in, std::vector<Node>& nodes)
{
    // Read before the switch, also for setters that take no number, so every operation consumes
    // it.
    const double v = in.number();
    switch (op % 40)
    {
    case 0: a.setWidth(v); break;
    case 1: a.setHeight(v); break;
    case 2: a.setWidthPercent(v); break;
    case 3: a.setHeightPercent(v); break;
    case 4: a.setWidthBalanced(); break;
    case 5: a.setHeightBalanced(); break;
    case 6: a.setWidthCompact(); break;
    case 7: a.setHeightCompact(); break;
    case 8: a.setWidthCompactPercent(v); break;
    case 9: a.setHeightFullSimple(); break;
    case 10: a.setMinWidth(v); break;
    case 11: a.setMaxHeight(v); break;
    case 12: a.setMinHeightPercent(v); break;
    case 13: a.setMaxWidthPercent(v); break;
    case 14: a.setMinWidthCompact(); break;
    case 15: a.setMinHeightBalanced(); break;
    case 16: a.setPlacement(int32_t(in.byte() % 14)); break;
    case 17: a.setAlignmentH(int32_t(in.byte() % 3) - 1); break;
    case 18: a.setAlignmentV(int32_t(in.byte() % 3) - 1); break;
    case 19: a.setInlineAlignmentH(int32_t(in.byte() % 3) - 1); break;
    case 20: a.setInlineAlignmentV(int32_t(in.byte() % 3) - 1); break;
    case 21: a.setInlineVertical(in.byte() & 1); break;
    case 22: a.setNewInlineRow(in.byte() & 1); break;
    case 23: a.setVisibleSelf(in.byte() & 1); break;
    case 24: a.setCompactWidth(v); break;
    case 25: a.setCompactHeight(v); break;
    case 26: a.setInnerBorderLeft(v); break;
    case 27: a.setInnerBorderTop(v); break;
    case 28: a.setOuterBorderRight(v); break;
    case 29: a.setOuterBorderBottom(v); break;
    case 30: a.setSpreadLeft(v); break;
    case 31: a.setUnclipLevel(int32_t(in.byte() % 5) - 2); break;
    case 32: a.setScrollerWidth(v); break;
    case 33: a.setOffsetX(v); break;
    case 34: a.setRatioY(v); break;
    case 35: a.setMinRatioX(v); break;
    // Any node may be picked, the area itself, its parent or its child included, so the matching
    // can be circular.
    case 36: a.setMatchArea(nodes[in.byte() % nodes.size()].area.get()); break;
    case 37: a.setWidthFullSimple(); break;
    case 38: a.setHeightCompactPercent(v); break;
    default: a.setSpreadBottom(v); break;
    }
}

bool hasChildren(const CViewArea& a)
{
    return a.children().count() > 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CReader in(data, size);
    std::vector<Node> nodes;
    // Node 0 is the root: it has no parent and the main loop never erases it, so nodes is never
    // empty and the modulo by its size is defined.
    nodes.push_back(Node{std::make_unique<CViewAreaUpdateHandler>(), nullptr});
    nodes[0].area = std::make_unique<CViewArea>(nodes[0].handler.get(), nullptr, false);
    int steps = 0;
    // At most 399 steps run, which bounds the time spent on a long input.
    while (!in.done() && ++steps < 400)
    {
        const uint8_t op = in.byte();
        CViewArea& target = *nodes[in.byte() % nodes.size()].area;
        // The top three bits pick the action: 0 to 31 adds an area, 32 to 63 removes one, 64 to 95
        // changes the scale, 96 to 127 updates, and 128 upwards calls a setter. There apply()
        // takes op % 40, so 156 is case 36.
        switch (op >> 5)
        {
        case 0:
            if (nodes.size() < 64)
            {
                Node n{std::make_unique<CViewAreaUpdateHandler>(), nullptr};
                n.area = std::make_unique<CViewArea>(n.handler.get(), &target, (op & 1) != 0);
                nodes.push_back(std::move(n));
            }
            break;
        case 1:
        {
            // Only a leaf goes, as the object tree destroys children first.
            const size_t i = 1 + in.byte() % nodes.size();
            // The index runs from 1 to the node count, so it never names the root. An index equal
            // to the count does nothing, which also covers the root standing alone.
            if (i < nodes.size() && !hasChildren(*nodes[i].area))
                nodes.erase(nodes.begin() + long(i));
            break;
        }
        case 2:
        {
            // Gives 0.25 to 4.0 in quarter steps; a byte of 7 gives 2.0.
            const double s = 0.25 + (in.byte() % 16) * 0.25;
            nodes[0].area->setWindowSize(s, (in.byte() & 1) ? 2.0 : 1.0);
            break;
        }
        case 3: deleteError(nodes[0].area->update()); break;
        default: apply(target, op, in, nodes); break;
        }
    }
    // One more update, so that setters called since the last one are worked in before the values
    // are checked.
    deleteError(nodes[0].area->update());
    for (const Node& n : nodes)
    {
        // Only a scrollable area is asked for the variables from kPlainVarCount upwards.
        const int count = n.area->isScrollable() ? int(CViewArea::kVarCount) : int(CViewArea::kPlainVarCount);
        for (int var = 0; var < count; ++var)
        {
            if (!std::isfinite(n.area->value(var)))
                std::abort();
        }
    }
    // Leaves first: the newest node never has children younger than itself.
    while (nodes.size() > 1)
    {
        // New nodes are appended and erase() keeps the order, so a parent stands before its
        // children. The last node is thus a leaf, and the root goes last, with the vector.
        size_t i = nodes.size() - 1;
        while (hasChildren(*nodes[i].area))
            --i;
        nodes.erase(nodes.begin() + long(i));
    }
    return 0;
}

extern "C" void zunFuzzSeeds(void (*add)(const uint8_t* data, size_t size))
{
    // A root with docked, inline and scrollable children, sizes and an update.
    static const uint8_t kTree[] = {0, 0,   0,       0,       1, 1,  0, 1,  128 + 16, 1, 3, 128,
                                    1, 40,  60,      128 + 1, 1, 20, 0, 2,  128 + 16, 3, 1, 128,
                                    3, 200, 128 + 6, 2,       0, 96, 0, 64, 1,        1};
    // Decoded: two children of the root; on node 2, 164 is case 4, setWidthBalanced(), and 144 is
    // case 24, setCompactWidth() with special value 9, which is 2.5; an update; node 1 erased; a
    // second update.
    static const uint8_t kMatch[] = {0, 0, 0, 0, 128 + 36, 2, 1, 128 + 16, 2, 9, 96, 0, 32, 1, 0, 96, 0};
    add(kTree, sizeof kTree);
    add(kMatch, sizeof kMatch);
}
