#include "Core/Containers/CTreeMap.h"

namespace zun
{

namespace
{
bool isRed(const CTreeNodeBase* n) noexcept
{
    return n && n->colour == CTreeMapBase::kRed;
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
    while (n->parent && n->parent->right == n)
        n = n->parent;
    return n->parent;
}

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

void CTreeMapBase::rotateLeft(CTreeNodeBase* x) noexcept
{
    CTreeNodeBase* y = x->right;
    x->right = y->left;
    if (y->left)
        y->left->parent = x;
    y->parent = x->parent;
    replaceChild(x->parent, x, y);
    y->left = x;
    x->parent = y;
}

void CTreeMapBase::rotateRight(CTreeNodeBase* x) noexcept
{
    CTreeNodeBase* y = x->left;
    x->left = y->right;
    if (y->right)
        y->right->parent = x;
    y->parent = x->parent;
    replaceChild(x->parent, x, y);
    y->right = x;
    x->parent = y;
}

void CTreeMapBase::insertFixup(CTreeNodeBase* x) noexcept
{
    while (isRed(x->parent))
    {
        CTreeNodeBase* p = x->parent;
        CTreeNodeBase* g = p->parent; // a red node is never the root
        CTreeNodeBase* u = g->left == p ? g->right : g->left;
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
    for (;;)
    {
        CTreeNodeBase* p = x->parent;
        if (!p)
            return;
        const bool xLeft = p->left == x;
        CTreeNodeBase* s = xLeft ? p->right : p->left;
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
            s->colour = kRed;
            if (p->colour == kBlack)
            {
                x = p;
                continue;
            }
            p->colour = kBlack;
            return;
        }
        if (xLeft)
        {
            if (isRed(s->left) && !isRed(s->right))
            {
                s->colour = kRed;
                s->left->colour = kBlack;
                rotateRight(s);
                s = p->right;
            }
            s->colour = p->colour;
            p->colour = kBlack;
            s->right->colour = kBlack;
            rotateLeft(p);
        }
        else
        {
            if (isRed(s->right) && !isRed(s->left))
            {
                s->colour = kRed;
                s->right->colour = kBlack;
                rotateLeft(s);
                s = p->left;
            }
            s->colour = p->colour;
            p->colour = kBlack;
            s->left->colour = kBlack;
            rotateRight(p);
        }
        return;
    }
}

} // namespace zun
