// Builds an image set from PNG files (Tools/ImageSetMaker): the artwork of the
// interface's image sets is drawn at backing scale 2.0 and stored as raw layers.
//
// Items, in order:
//   range:<name>:<first>:<last>
//   image:<index>:<kind>:<colour index>:<offset x>:<offset y>:<align flags>:<file.png>
// An image item for an index that already has an image adds a layer to it. Kind
// 1 keeps the PNG's alpha (a mask), 2 its red channel as the value and its alpha,
// 4 blue, green, red and alpha.
#pragma once

#include <string>
#include <vector>

namespace zun
{
class CImageSet;
}

namespace imagesetmaker
{

// False with a message naming the item on the first bad item or unreadable file.
bool makeImageSet(const std::vector<std::string>& items, zun::CImageSet& set, std::string& error);

} // namespace imagesetmaker
