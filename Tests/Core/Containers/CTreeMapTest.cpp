/*
 * Checks the tree map against std::map as an oracle: both get the same random operations, and at
 * intervals the entries are compared in order and the tree is walked to test its red-black rules.
 * checkSubtree and isValidRedBlack look at structure alone, while expectSameAs looks at count,
 * order and values, so the random tests call both. The other tests pin down single promises:
 * entries keep their address when others are erased, key types sort by their own order, and a copy
 * repeats the tree node for node.
 */
#include "Core/Containers/CTreeMap.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

using zun::CTreeMap;
using zun::CTreeMapBase;
using zun::CTreeNodeBase;

namespace
{

// Returns the black height, or -1 when a red-black invariant or a parent link is broken.
int checkSubtree(const CTreeNodeBase* n, const CTreeNodeBase* parent)
{
    // An empty subtree counts 1, so a lone black node gives 2 and a valid tree, even an empty one,
    // gives more than 0. That leaves -1 free to mean failure.
    if (!n)
        return 1;
    if (n->parent != parent)
        return -1;
    if (n->colour == CTreeMapBase::kRed && ((n->left && n->left->colour == CTreeMapBase::kRed) ||
                                            (n->right && n->right->colour == CTreeMapBase::kRed)))
        return -1;
    const int l = checkSubtree(n->left, n);
    const int r = checkSubtree(n->right, n);
    // The test for negative heights is needed besides l != r: two broken sides both return -1 and
    // would pass as equal.
    if (l < 0 || r < 0 || l != r)
        return -1;
    return l + (n->colour == CTreeMapBase::kBlack ? 1 : 0);
}

template <typename K, typename V>
bool isValidRedBlack(const CTreeMap<K, V>& map)
{
    const CTreeNodeBase* root = map.rootNode();
    if (root && root->colour != CTreeMapBase::kBlack)
        return false;
    return checkSubtree(root, nullptr) > 0;
}

template <typename K, typename V>
void expectSameAs(const CTreeMap<K, V>& map, const std::map<K, V>& oracle)
{
    // A failed ASSERT leaves this helper but not the calling test, which goes on with its next
    // step.
    ASSERT_EQ(map.count(), int(oracle.size()));
    auto it = oracle.begin();
    for (const auto& node : map)
    {
        // Stops before the iterator is dereferenced, should the map yield more nodes than the
        // oracle has.
        ASSERT_NE(it, oracle.end());
        EXPECT_EQ(node.key, it->first);
        EXPECT_EQ(node.value, it->second);
        ++it;
    }
    EXPECT_EQ(it, oracle.end());
}

TEST(TreeMapTest, RandomInsertEraseMatchesStdMapAndKeepsInvariants)
{
    for (const uint32_t seed : {0x1234u, 7u, 99u})
    {
        // Fixed seeds make a failing step come back in the next run.
        std::mt19937 rng(seed);
        CTreeMap<int32_t, int32_t> map;
        std::map<int32_t, int32_t> oracle;
        for (int step = 0; step < 4000; ++step)
        {
            // A small key range forces many hits on present keys and erasures of inner nodes.
            const int32_t key = int32_t(rng() % 300) - 150;
            if (rng() % 3 == 0)
            {
                map.erase(key);
                oracle.erase(key);
            }
            else
            {
                map[key] = step;
                oracle[key] = step;
            }
            if (step % 97 == 0)
            {
                ASSERT_TRUE(isValidRedBlack(map)) << "step " << step;
                expectSameAs(map, oracle);
            }
        }
        ASSERT_TRUE(isValidRedBlack(map));
        expectSameAs(map, oracle);
        while (!oracle.empty())
        {
            // Draws a key that is present, so each pass removes one entry and the tree is checked
            // at every size down to empty.
            const int32_t key = std::next(oracle.begin(), rng() % oracle.size())->first;
            map.erase(key);
            oracle.erase(key);
            ASSERT_TRUE(isValidRedBlack(map));
        }
        EXPECT_EQ(map.count(), 0);
        EXPECT_EQ(map.rootNode(), nullptr);
    }
}

// Nodes made apart from the map and linked, unlinked and linked again (the same
// node: its old links and colour must not survive) keep the map as insertion and
// erasure would; linking a present key leaves the map as it was.
TEST(TreeMapTest, LinkedAndUnlinkedNodesMatchStdMapAndKeepInvariants)
{
    using Map = CTreeMap<int32_t, int32_t>;
    std::mt19937 rng(0x5eed);
    Map map;
    std::map<int32_t, int32_t> oracle;
    std::vector<Map::Node*> spare;
    for (int step = 0; step < 4000; ++step)
    {
        const int32_t key = int32_t(rng() % 200);
        if (rng() % 3 == 0)
        {
            if (Map::Node* n = map.find(key))
            {
                // unlink takes the node out without freeing it. From here spare owns it, until it
                // is linked again or freed.
                map.unlink(n);
                EXPECT_EQ(map.find(key), nullptr);
                oracle.erase(key);
                spare.push_back(n);
            }
            continue;
        }
        Map::Node* made = nullptr;
        // A reused node keeps the key it was made with, so from here on made->key counts and not
        // the key drawn for this step.
        if (!spare.empty() && rng() % 2 == 0)
        {
            made = spare.back();
            spare.pop_back();
        }
        else
            made = Map::makeNode(key);
        made->value = step;
        Map::Node* in = map.link(made);
        // emplace, unlike operator[], leaves a present value alone, which matches link: it returns
        // the node already there, and the refused one stays with the caller, who frees it.
        if (oracle.emplace(made->key, step).second)
            EXPECT_EQ(in, made);
        else
        {
            EXPECT_NE(in, made);
            EXPECT_EQ(in->key, made->key);
            Map::freeNode(made);
        }
        if (step % 97 == 0)
        {
            ASSERT_TRUE(isValidRedBlack(map)) << "step " << step;
            expectSameAs(map, oracle);
        }
    }
    ASSERT_TRUE(isValidRedBlack(map));
    expectSameAs(map, oracle);
    // The map does not own unlinked nodes, so its destructor cannot free these.
    for (Map::Node* n : spare)
        Map::freeNode(n);
}

TEST(TreeMapTest, ErasingNeverMovesOtherEntries)
{
    CTreeMap<int32_t, int32_t> map;
    std::vector<std::pair<int32_t, int32_t*>> addresses;
    for (int32_t k = 0; k < 200; ++k)
    {
        map[k] = k * 3;
        addresses.emplace_back(k, &map.find(k)->value);
    }
    // Erase every third key, including many with two children.
    for (int32_t k = 0; k < 200; k += 3)
        map.erase(k);
    for (auto [k, address] : addresses)
    {
        if (k % 3 == 0)
            EXPECT_EQ(map.find(k), nullptr);
        else
        {
            ASSERT_NE(map.find(k), nullptr);
            // An erase that copied a neighbour's key and value into the erased node would fail
            // here; the node itself has to take over the place in the tree.
            EXPECT_EQ(&map.find(k)->value, address);
            EXPECT_EQ(*address, k * 3);
        }
    }
    EXPECT_TRUE(isValidRedBlack(map));
}

TEST(TreeMapTest, FindOrInsertOfPresentKeyKeepsValueAndCount)
{
    CTreeMap<int32_t, double> map;
    map[5] = 2.5;
    auto* node = map.findOrInsert(5);
    EXPECT_EQ(node->value, 2.5);
    EXPECT_EQ(map.count(), 1);
    EXPECT_EQ(map[6], 0.0); // a missing key is inserted with a zeroed value
    EXPECT_EQ(map.count(), 2);
    map.erase(42); // missing: nothing happens
    EXPECT_EQ(map.count(), 2);
}

TEST(TreeMapTest, KeyOrders)
{
    CTreeMap<int32_t, int> signedMap;
    signedMap[0] = 0;
    signedMap[-1] = 0;
    // Compared as unsigned numbers, -1 would be the largest key and come after 0.
    EXPECT_EQ(signedMap.first()->key, -1);

    CTreeMap<uint64_t, int> threadIds;
    threadIds[uint64_t(1) << 63] = 0;
    threadIds[1] = 0;
    // The opposite case: read as signed, a key with the top bit set would be negative and come
    // before 1.
    EXPECT_EQ(threadIds.first()->key, 1u);

    CTreeMap<double, int> doubles;
    for (double d : {2.5, -1.0, 0.25})
        doubles[d] = 0;
    std::vector<double> order;
    for (const auto& n : doubles)
        order.push_back(n.key);
    EXPECT_EQ(order, (std::vector<double>{-1.0, 0.25, 2.5}));
}

TEST(TreeMapTest, CopyHasSameShapeAndColours)
{
    CTreeMap<int32_t, int32_t> map;
    // 37 and 50 share no factor, so the keys 0 to 49 each come once but out of order: 0, 37, 24,
    // 11 and so on.
    for (int32_t k = 0; k < 50; ++k)
        map[(k * 37) % 50] = k;
    CTreeMap<int32_t, int32_t> copy(map);
    EXPECT_EQ(copy.count(), map.count());
    std::vector<const CTreeNodeBase*> a{map.rootNode()}, b{copy.rootNode()};
    while (!a.empty())
    {
        const CTreeNodeBase* x = a.back();
        const CTreeNodeBase* y = b.back();
        a.pop_back();
        b.pop_back();
        // Both stacks are pushed and popped in step, null children included, so a child missing on
        // one side shows up here as a difference in shape.
        ASSERT_EQ(x == nullptr, y == nullptr);
        if (!x)
            continue;
        EXPECT_NE(x, y);
        EXPECT_EQ(x->colour, y->colour);
        using Node = CTreeMap<int32_t, int32_t>::Node;
        EXPECT_EQ(static_cast<const Node*>(x)->key, static_cast<const Node*>(y)->key);
        a.push_back(x->left);
        a.push_back(x->right);
        b.push_back(y->left);
        b.push_back(y->right);
    }
    CTreeMap<int32_t, int32_t> empty;
    CTreeMap<int32_t, int32_t> emptyCopy(empty);
    EXPECT_EQ(emptyCopy.count(), 0);
    EXPECT_EQ(emptyCopy.rootNode(), nullptr);
}

TEST(TreeMapTest, ErasingTheOnlyEntryLeavesAnEmptyMap)
{
    CTreeMap<int32_t, int32_t> map;
    map[1] = 1;
    map.erase(1);
    EXPECT_EQ(map.count(), 0);
    EXPECT_EQ(map.rootNode(), nullptr);
    EXPECT_EQ(map.first(), nullptr);
}

} // namespace
