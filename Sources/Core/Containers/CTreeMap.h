// Ordered map held as a red-black tree of pooled nodes. A node's key and value
// never move: inserting or erasing other entries leaves pointers to it valid.
#pragma once

#include "Core/Memory/CZunMemAllocator.h"

#include <cstdint>
#include <type_traits>

namespace zun
{

struct CTreeNodeBase
{
    CTreeNodeBase* left = nullptr;
    CTreeNodeBase* right = nullptr;
    CTreeNodeBase* parent = nullptr;
    int32_t colour = 1; // 1 red, 0 black
};

// Link and colour work shared by every instantiation.
class CTreeMapBase
{
public:
    static constexpr int32_t kRed = 1;
    static constexpr int32_t kBlack = 0;

    int count() const noexcept { return m_count; }
    bool isEmpty() const noexcept { return m_count == 0; }
    const CTreeNodeBase* rootNode() const noexcept { return m_root; }

    static CTreeNodeBase* leftmost(CTreeNodeBase* n) noexcept;
    static CTreeNodeBase* successor(CTreeNodeBase* n) noexcept;

protected:
    void insertFixup(CTreeNodeBase* x) noexcept;
    // Takes a node out of the tree and rebalances; returns the node's final parent.
    CTreeNodeBase* unlinkNode(CTreeNodeBase* z) noexcept;
    // Rebalancing before a black node leaves the tree; x is still linked.
    void eraseFixup(CTreeNodeBase* x) noexcept;
    void rotateLeft(CTreeNodeBase* x) noexcept;
    void rotateRight(CTreeNodeBase* x) noexcept;
    void replaceChild(CTreeNodeBase* parent, CTreeNodeBase* old, CTreeNodeBase* replacement) noexcept;

    CTreeNodeBase* m_root = nullptr;
    int m_count = 0;
};

// Three-way key order: a static K::compare(a, b) when the key has one (strings),
// otherwise the natural order (signed, unsigned, double and pointer keys alike).
template <typename K>
struct CTreeMapOrder
{
    static int compare(const K& a, const K& b) noexcept
    {
        if constexpr (requires { K::compare(a, b); })
            return K::compare(a, b);
        else
            return a < b ? -1 : (b < a ? 1 : 0);
    }
};

template <typename K, typename V>
class CTreeMap : public CTreeMapBase
{
public:
    struct Node : CTreeNodeBase
    {
        template <typename KK>
        explicit Node(KK&& k)
            : key(static_cast<KK&&>(k))
            , value()
        {
        }
        Node(const Node& other)
            : CTreeNodeBase()
            , key(other.key)
            , value(other.value)
        {
        }
        K key;
        V value;
    };

    class Iterator
    {
    public:
        explicit Iterator(CTreeNodeBase* n) noexcept
            : m_node(n)
        {
        }
        Node& operator*() const noexcept { return *static_cast<Node*>(m_node); }
        Node* operator->() const noexcept { return static_cast<Node*>(m_node); }
        Iterator& operator++() noexcept
        {
            m_node = successor(m_node);
            return *this;
        }
        bool operator!=(const Iterator& o) const noexcept { return m_node != o.m_node; }

    private:
        CTreeNodeBase* m_node;
    };

    CTreeMap() noexcept = default;
    CTreeMap(const CTreeMap& other)
    {
        m_root = copyNodes(other.m_root, nullptr);
        m_count = other.m_count;
    }
    CTreeMap& operator=(const CTreeMap& other)
    {
        if (this != &other)
        {
            clear();
            m_root = copyNodes(other.m_root, nullptr);
            m_count = other.m_count;
        }
        return *this;
    }
    ~CTreeMap() { clear(); }
    // Exchanges the contents without copying a node: the root's parent is null in
    // both maps, so only the root and the count change hands.
    void swap(CTreeMap& other) noexcept
    {
        CTreeNodeBase* root = m_root;
        m_root = other.m_root;
        other.m_root = root;
        const int count = m_count;
        m_count = other.m_count;
        other.m_count = count;
    }

    // Finds the node of a key or inserts one with a default value.
    template <typename Key>
    Node* findOrInsert(const Key& key)
    {
        CTreeNodeBase* parent = nullptr;
        int side = 0;
        if (Node* n = findSlot(key, parent, side))
            return n;
        Node* n = poolNew<Node>(K(key));
        attach(n, parent, side);
        return n;
    }

    // A node's life apart from the map, for a caller that changes the map where
    // it must neither allocate nor free (under a spin lock): it makes the node
    // before, links or unlinks it there, and frees what is left over after.
    template <typename Key>
    [[nodiscard]] static Node* makeNode(const Key& key)
    {
        return poolNew<Node>(K(key));
    }
    static void freeNode(Node* n) noexcept { poolDelete(n); }
    // Puts a made node in unless its key is there; returns the map's node of
    // that key (the given one when it went in).
    Node* link(Node* made) noexcept
    {
        CTreeNodeBase* parent = nullptr;
        int side = 0;
        if (Node* n = findSlot(made->key, parent, side))
            return n;
        attach(made, parent, side);
        return made;
    }
    // Takes a node out without freeing it.
    void unlink(Node* n) noexcept
    {
        unlinkNode(n);
        --m_count;
    }

    template <typename Key>
    V& operator[](const Key& key)
    {
        return findOrInsert(key)->value;
    }

    template <typename Key>
    Node* find(const Key& key) const noexcept
    {
        CTreeNodeBase* at = m_root;
        while (at)
        {
            const int side = compareKey(key, static_cast<Node*>(at)->key);
            if (side == 0)
                return static_cast<Node*>(at);
            at = side < 0 ? at->left : at->right;
        }
        return nullptr;
    }

    // The first node whose key is greater than the given one, or null. Lets a walk
    // go on by key while the map changes under it.
    template <typename Key>
    Node* upperBound(const Key& key) const noexcept
    {
        CTreeNodeBase* at = m_root;
        Node* best = nullptr;
        while (at)
        {
            if (compareKey(key, static_cast<Node*>(at)->key) < 0)
            {
                best = static_cast<Node*>(at);
                at = at->left;
            }
            else
                at = at->right;
        }
        return best;
    }

    template <typename Key>
    bool contains(const Key& key) const noexcept
    {
        return find(key) != nullptr;
    }

    template <typename Key>
    void erase(const Key& key)
    {
        if (Node* n = find(key))
            eraseNode(n);
    }

    void eraseNode(Node* n)
    {
        unlink(n);
        poolDelete(n);
    }

    void clear()
    {
        freeNodes(m_root);
        m_root = nullptr;
        m_count = 0;
    }

    Node* first() const noexcept { return m_root ? static_cast<Node*>(leftmost(m_root)) : nullptr; }
    static Node* next(Node* n) noexcept { return static_cast<Node*>(successor(n)); }
    Iterator begin() const noexcept { return Iterator(first()); }
    Iterator end() const noexcept { return Iterator(nullptr); }

private:
    // The node of a key, else null with the parent a new node hangs from (null
    // in an empty tree) and the side (negative: left).
    template <typename Key>
    Node* findSlot(const Key& key, CTreeNodeBase*& parent, int& side) const noexcept
    {
        for (CTreeNodeBase* at = m_root; at; at = side < 0 ? at->left : at->right)
        {
            side = compareKey(key, static_cast<Node*>(at)->key);
            if (side == 0)
                return static_cast<Node*>(at);
            parent = at;
        }
        return nullptr;
    }

    void attach(Node* n, CTreeNodeBase* parent, int side) noexcept
    {
        n->left = n->right = nullptr;
        n->parent = parent;
        ++m_count;
        if (!parent)
        {
            n->colour = kBlack;
            m_root = n;
            return;
        }
        n->colour = kRed;
        (side < 0 ? parent->left : parent->right) = n;
        insertFixup(n);
    }

    template <typename Key>
    static int compareKey(const Key& key, const K& nodeKey)
    {
        if constexpr (std::is_same_v<Key, K>)
            return CTreeMapOrder<K>::compare(key, nodeKey);
        else if constexpr (requires { K::compare(key, nodeKey); })
            return K::compare(key, nodeKey);
        else
            return CTreeMapOrder<K>::compare(K(key), nodeKey);
    }

    static void freeNodes(CTreeNodeBase* n)
    {
        if (!n)
            return;
        freeNodes(n->left);
        freeNodes(n->right);
        poolDelete(static_cast<Node*>(n));
    }

    static CTreeNodeBase* copyNodes(const CTreeNodeBase* n, CTreeNodeBase* parent)
    {
        if (!n)
            return nullptr;
        Node* copy = poolNew<Node>(*static_cast<const Node*>(n));
        copy->colour = n->colour;
        copy->parent = parent;
        copy->left = copyNodes(n->left, copy);
        copy->right = copyNodes(n->right, copy);
        return copy;
    }
};

} // namespace zun
