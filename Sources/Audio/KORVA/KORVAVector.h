// Element-wise kernels on blocks of doubles, in the common call frame: args[0] is
// the destination d, args[1..4] the sources a, b, c, e, scalar s, count elements
// (0 does nothing). In-place members accept d overlapping a; the others compute
// element by element in order, so an overlap never reads an element already
// overwritten. Audio thread: no allocation, no lock.
#pragma once

namespace zun
{

struct CKORVACallFrame;

void vecCopy(CKORVACallFrame* f) noexcept;                // d = a
void vecAddScalar(CKORVACallFrame* f) noexcept;           // d = a + s
void vecAddFirstInPlace(CKORVACallFrame* f) noexcept;     // d += a[0]
void vecAdd2(CKORVACallFrame* f) noexcept;                // d = a + b
void vecAddInPlace(CKORVACallFrame* f) noexcept;          // d += a
void vecAdd3(CKORVACallFrame* f) noexcept;                // d = a + b + c
void vecAdd4(CKORVACallFrame* f) noexcept;                // d = a + b + c + e
void vecMulScalarAdd(CKORVACallFrame* f) noexcept;        // d = a s + b
void vecMulScalarAddInPlace(CKORVACallFrame* f) noexcept; // d += a s
void vecSub(CKORVACallFrame* f) noexcept;                 // d = a - b
void vecMax2(CKORVACallFrame* f) noexcept;                // d = max(a, b)
void vecMaxInPlace(CKORVACallFrame* f) noexcept;          // d = a where a > d
void vecMax3(CKORVACallFrame* f) noexcept;
void vecMax4(CKORVACallFrame* f) noexcept; // max(max(a, b), max(c, e))
void vecMin2(CKORVACallFrame* f) noexcept;
void vecMin3(CKORVACallFrame* f) noexcept;
void vecMin4(CKORVACallFrame* f) noexcept;
void vecLerpScalar(CKORVACallFrame* f) noexcept; // d = b + s (a - b)
void vecMix2(CKORVACallFrame* f) noexcept;       // d = a c[0] + b c[1]
void vecLerp(CKORVACallFrame* f) noexcept;       // d = b + c (a - b)
void vecLerpScaled(CKORVACallFrame* f) noexcept; // d = (b + c (a - b)) s
void vecAdd2Scaled(CKORVACallFrame* f) noexcept; // d = (a + b) s
void vecAdd3Scaled(CKORVACallFrame* f) noexcept; // d = (a + b + c) s
void vecMulScalar(CKORVACallFrame* f) noexcept;  // d = a s
void vecMulScalarInPlace(CKORVACallFrame* f) noexcept;
void vecMul(CKORVACallFrame* f) noexcept;
void vecMulInPlace(CKORVACallFrame* f) noexcept;
void vecMulAddInPlace(CKORVACallFrame* f) noexcept; // d += a b
void vecDiv(CKORVACallFrame* f) noexcept;
void vecAbs(CKORVACallFrame* f) noexcept; // sign bit cleared
void vecSqrt(CKORVACallFrame* f) noexcept;
void vecZero(CKORVACallFrame* f) noexcept;
void vecFillScalar(CKORVACallFrame* f) noexcept;
void vecFillFirst(CKORVACallFrame* f) noexcept; // d = a[0]
void vecClamp(CKORVACallFrame* f) noexcept;     // to [-s, s]; NaN gives s

} // namespace zun
