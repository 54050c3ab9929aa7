// Whether captions and read-outs hold their whole text: shared by the main
// window's and the dialogs' composition tests.
#pragma once
#include "Core/Objects/CObject.h"
#include "UI/Controls/Panels/CCaption.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Views/CView.h"

#include <cmath>
#include <string>
#include <vector>

namespace compositiontest
{

using namespace zun;

// A caption or read-out whose text needs more room than its area has: the
// area clips its descenders or its last letters.
struct TextFit
{
    std::string name;
    double needW, needH; // pixels
    double haveW, haveH;
};

// Every shown caption and text view under o, with what its text needs and
// what its area inside the inner border has.
inline void collectTexts(CObject* o, std::vector<TextFit>& r)
{
    if (auto* v = dynamic_cast<CView*>(o); v && v->viewArea()->isVisible())
    {
        CViewArea* area = v->viewArea();
        const CAreaRect& a = area->totalArea();
        const double haveW =
            a.width - area->value(CViewArea::kInnerBorderLeft) - area->value(CViewArea::kInnerBorderRight);
        const double haveH =
            a.height - area->value(CViewArea::kInnerBorderTop) - area->value(CViewArea::kInnerBorderBottom);
        double w = 0.0, h = 0.0;
        if (auto* c = dynamic_cast<CCaption*>(o))
            c->measureText(w, h, false);
        else if (auto* t = dynamic_cast<CTextView*>(o); t && t->wrapper())
            t->wrapper()->getTextSize(w, h);
        if (h > 0.0)
            r.push_back({v->getFullName().toNarrow().c_str(), w, std::ceil(h), haveW, haveH});
    }
    for (int i = 0; i < o->childCount(); ++i)
        collectTexts(o->child(i), r);
}

inline std::vector<TextFit> textsOf(CView* root)
{
    std::vector<TextFit> r;
    collectTexts(root, r);
    return r;
}

} // namespace compositiontest
