/*
 * Keeps the map's red-black tree balanced through links and colours alone, without touching keys
 * or values. insertFixup repairs the tree after a node has been linked in; unlinkNode takes a node
 * out, calling eraseFixup first when a black node is lost. Both rely on the rotations, which
 * update the root through replaceChild. No red node may have a red child, and every path down must
 * hold equally many black nodes.
 */
#include "Core/Containers/CTreeMap.h"

namespace zun
{

namespace
{
bool isRed(const CTreeNodeBase* n) noexcept
{
    // A missing child counts as black, so callers need no null test.
    return n && n->colour == CTreeMapBase::kRed;
}

// One side of a node; a rotation and its mirror differ only in which is which.
using Side = CTreeNodeBase* CTreeNodeBase::*;

// Turns x down to its `down` side under its child y on the other side, which
// takes x's parent; linking y into that parent is left to the caller.
CTreeNodeBase* turnDown(CTreeNodeBase* x, Side down, Side up) noexcept
{
    CTreeNodeBase* y = x->*up;
    x->*up = y->*down;
    // This subtree lies between x and y in key order, so it can change parents without upsetting
    // the order.
    if (y->*down)
        (y->*down)->parent = x;
    y->parent = x->parent;
    y->*down = x;
    return y;
}
} // namespace

CTreeNodeBase* CTreeMapBase::leftmost(CTreeNodeBase* n) noexcept
{
    while (n->left)
        n = n->left;
    return n;
}

CTreeNodeBase* CTreeMapBase::successor(CTreeNodeBase* n) noexcept
{
    if (n->right)
        return leftmost(n->right);
    // Without a right subtree, the next node is the first ancestor reached from a left child; null
    // after the last node.
    while (n->parent && n->parent->right == n)
        n = n->parent;
    return n->parent;
}

// Sets only the downward link; the replacement's parent pointer is left to the caller.
void CTreeMapBase::replaceChild(CTreeNodeBase* parent, CTreeNodeBase* old,
                                CTreeNodeBase* replacement) noexcept
{
    if (!parent)
        m_root = replacement;
    else if (parent->left == old)
        parent->left = replacement;
    else
        parent->right = replacement;
}

// With 10 above 20 and 15 as 20's left child, 20 ends on top, 10 becomes its left child and 15
// becomes 10's right child.
void CTreeMapBase::rotateLeft(CTreeNodeBase* x) noexcept
{
    CTreeNodeBase* parent = x->parent;
    CTreeNodeBase* y = turnDown(x, &CTreeNodeBase::left, &CTreeNodeBase::right);
    replaceChild(parent, x, y);
    x->parent = y;
}

void CTreeMapBase::rotateRight(CTreeNodeBase* x) noexcept
{
    CTreeNodeBase* parent = x->parent;
    CTreeNodeBase* y = turnDown(x, &CTreeNodeBase::right, &CTreeNodeBase::left);
    replaceChild(parent, x, y);
    x->parent = y;
}

void CTreeMapBase::insertFixup(CTreeNodeBase* x) noexcept
{
    // A node without a parent leaves at once with its colour unchanged, so the first node must
    // come in black for the grandparent below to exist.
    while (isRed(x->parent))
    {
        CTreeNodeBase* p = x->parent;
        CTreeNodeBase* g = p->parent; // a red node is never the root
        CTreeNodeBase* u = g->left == p ? g->right : g->left;
        // A red uncle allows recolouring without rotation, but g may now clash with its own
        // parent, so the check moves up two levels.
        if (isRed(u))
        {
            p->colour = kBlack;
            u->colour = kBlack;
            if (g == m_root)
                return;
            g->colour = kRed;
            x = g;
            continue;
        }
        // Straightens a bent line first. For 10, 30, 20 the turn puts 20 above 30, and the final
        // rotation puts 20 above 10 and 30.
        if (x == p->right && p == g->left)
        {
            rotateLeft(p);
            x = p;
        }
        else if (x == p->left && p == g->right)
        {
            rotateRight(p);
            x = p;
        }
        p = x->parent;
        p->colour = kBlack;
        g->colour = kRed;
        if (p == g->left)
            rotateRight(g);
        else
            rotateLeft(g);
        return;
    }
}

CTreeNodeBase* CTreeMapBase::unlinkNode(CTreeNodeBase* z) noexcept
{
    // Two children are reduced to at most one. To remove 20 whose right child 30 has 25 at its
    // left, 25 takes the place and colour of 20, and 20 becomes the left child of 30.
    if (z->left && z->right)
    {
        // Swap places with the successor so that keys and values never move.
        CTreeNodeBase* y = leftmost(z->right);
        const int32_t colour = z->colour;
        z->colour = y->colour;
        y->colour = colour;

        CTreeNodeBase* zp = z->parent;
        CTreeNodeBase* zl = z->left;
        CTreeNodeBase* zr = z->right;
        CTreeNodeBase* yp = y->parent;
        CTreeNodeBase* yr = y->right;

        replaceChild(zp, z, y);
        y->parent = zp;
        y->left = zl;
        zl->parent = y;
        // When the successor is z's own right child, it must take z as its child, or it would
        // point to itself.
        if (yp == z)
        {
            y->right = z;
            z->parent = y;
        }
        else
        {
            y->right = zr;
            zr->parent = y;
            yp->left = z;
            z->parent = yp;
        }
        z->left = nullptr;
        z->right = yr;
        if (yr)
            yr->parent = z;
    }

    CTreeNodeBase* c = z->right ? z->right : z->left;
    if (z->colour == kBlack)
    {
        z->colour = c ? c->colour : kBlack;
        // Runs while z is still linked, because the sibling is found through z's parent. That
        // parent ends up black, so a red child may take z's place.
        eraseFixup(z);
    }
    CTreeNodeBase* parent = z->parent;
    replaceChild(parent, z, c);
    if (c)
    {
        c->parent = parent;
        if (!parent)
            c->colour = kBlack;
    }
    z->left = z->right = z->parent = nullptr;
    return parent;
}

void CTreeMapBase::eraseFixup(CTreeNodeBase* x) noexcept
{
    // On each pass the paths through x are one black node short of those through its sibling.
    for (;;)
    {
        CTreeNodeBase* p = x->parent;
        if (!p)
            return;
        const bool xLeft = p->left == x;
        CTreeNodeBase* s = xLeft ? p->right : p->left;
        // Turning a red sibling up gives x a black sibling, which the cases below need.
        if (isRed(s))
        {
            p->colour = kRed;
            s->colour = kBlack;
            if (xLeft)
                rotateLeft(p);
            else
                rotateRight(p);
            s = xLeft ? p->right : p->left;
        }
        if (!isRed(s->left) && !isRed(s->right))
        {
            // This makes both sides of p equally short. A red p makes up for it by turning black;
            // a black p passes the shortage upwards.
            s->colour = kRed;
            if (p->colour == kBlack)
            {
                x = p;
                continue;
            }
            p->colour = kBlack;
            return;
        }
        // The same steps for x on either side, with the sides swapped.
        const Side near = xLeft ? &CTreeNodeBase::left : &CTreeNodeBase::right;
        const Side far = xLeft ? &CTreeNodeBase::right : &CTreeNodeBase::left;
        // Moves the red child to the far side, where the last rotation needs it.
        if (isRed(s->*near) && !isRed(s->*far))
        {
            s->colour = kRed;
            (s->*near)->colour = kBlack;
            if (xLeft)
                rotateRight(s);
            else
                rotateLeft(s);
            s = p->*far;
        }
        // The sibling rises into p's place with p's colour, and p comes down black on x's side,
        // supplying the missing black node. The far child turns black to replace the sibling on
        // its own side.
        s->colour = p->colour;
        p->colour = kBlack;
        (s->*far)->colour = kBlack;
        if (xLeft)
            rotateLeft(p);
        else
            rotateRight(p);
        return;
    }
}

} // namespace zun
